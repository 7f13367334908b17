// The search program's own controls: the time line (CSearchSlider) with its hour labels,
// and the volume bar (CVolumeBar). Both paint themselves completely.
#pragma once

#include <QPixmap>
#include <QSlider>
#include <QWidget>

#include <memory>

#include "client/widgets/skin_button.h"
#include "search/core/search_logic.h"
#include "search/core/time_line.h"

namespace search {

// The skin faces of the dialog's buttons (res/skin/make_skin.py): normal, pressed, under the
// mouse, selected.
inline constexpr int kFaceNormal = 2401, kFaceDown = 2402, kFaceOver = 2403, kFaceSelected = 2404;

// The time line: a trackbar that shows a CTimeLine: its thumb marks the position and its
// channel the day's recordings from the day table. A whole day (24 or 25 hours) or one hour
// is shown; positions run 0..TrackWidth(). The operator's moves set the model's position.
class CSearchSlider : public QSlider {
  Q_OBJECT

 public:
  static constexpr int kThumbSize = 11;
  // The fill colours of the bar, the recordings and the selection.
  static constexpr QRgb kBarColour = 0xFFF1F3F5;
  static constexpr QRgb kRecordColour = 0xFF2998FC;
  static constexpr QRgb kSelectionColour = 0xFF007300;

  explicit CSearchSlider(CTimeLine& model, QWidget* parent = nullptr);

  CTimeLine& Model() { return m_model; }
  const CTimeLine& Model() const { return m_model; }
  DayTable& Table() { return m_model.Table(); }
  const DayTable& Table() const { return m_model.Table(); }

  // The geometry: x of position 0 and the number of positions (the range's maximum).
  int TrackLeft() const { return m_trackLeft; }
  int TrackWidth() const { return m_model.Range(); }
  // The x of a position in the control.
  int PositionX(int p) const { return m_trackLeft + p; }

  TimeLineView View() const { return m_model.View(); }
  bool HourView() const { return m_model.HourView(); }
  int RepeatedHour() const { return m_model.RepeatedHour(); }
  uint32_t ChannelMask() const { return m_model.ChannelMask(); }
  bool Locked() const { return m_model.Locked(); }
  // Shows the model's position and drawing (its owner calls it on every change).
  void FollowModel();

 signals:
  // The operator moved the thumb to a position (its owner moves the model's).
  void moved(int position);
  // A press below the seek line (more than 23 pixels down): seek there.
  void seekRequested();
  // The model changed and is shown.
  void followed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int PositionFromX(int x) const;

  CTimeLine& m_model;
  int m_trackLeft = kThumbSize / 2 + 1;
  bool m_following = false;
};

// The row of hour (or minute) labels under the time line, at the time line's hour marks:
// the minutes in the hour view, else the day's hours (25 with the repeated hour primed).
class CHourLabels : public QWidget {
 public:
  CHourLabels(const CSearchSlider& slider, QWidget* parent = nullptr);
  // The labels of what the time line shows now.
  void Follow();
  int Rows() const { return m_rows; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const CSearchSlider& m_slider;
  std::vector<HourLabel> m_labels;
  int m_rows = 24;
  bool m_hourView = false;
  int m_repeatedHour = -2;
};

// The pictures of the dialog's buttons, in the order of the skin's glyph strip (2405,
// res/skin/search_art.py), 24 x 24 each.
enum class Glyph : int {
  kNone = -1,
  kConnect,
  kSearch,
  kRemotePlayback,
  kMinimize,
  kMaximize,
  kRestore,
  kExit,
  kFullScreen,
  kRewind,
  kMinuteBack,
  kFrameBack,
  kPlay,
  kPause,
  kFrameForward,
  kMinuteForward,
  kFastForward,
  kMarkIn,
  kMarkOut,
  kMinuteView,
  kTimeSearch,
  kRecord,
  kSplit4,
  kSplit9,
  kSplit10,
  kSplit16,
  kCapture,
  kAudio,
  kAlarm,
};

// A skinned button of the dialog that shows a picture of the skin's glyph strip over its
// face instead of a caption (one pixel lower and to the right while pressed, faded while
// disabled); without a glyph it draws its caption as any skinned button.
class CGlyphButton : public client::CxSkinButton {
 public:
  static constexpr int kGlyphSize = 24;
  explicit CGlyphButton(QWidget* parent = nullptr);
  void SetGlyph(Glyph glyph);
  Glyph GetGlyph() const { return m_glyph; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Glyph m_glyph = Glyph::kNone;
  QPixmap m_picture;
};

// The audio volume: a bar that keeps its own range and position and paints itself,
// horizontal or vertical.
class CVolumeBar : public QSlider {
 public:
  explicit CVolumeBar(Qt::Orientation orientation, QWidget* parent = nullptr);

  bool SetRange(int min, int max);
  int GetValue() const { return m_min + m_pos; }
  // False, and no change, for p above the span.
  bool SetPos(int p);
  int Pos() const { return m_pos; }
  // The position of a point: (coordinate - margin) / usable length * span, clamped.
  void SetPosFromPoint(int x, int y);
  void SetDisabled(bool on) { m_disabled = on; }
  bool Dragging() const { return m_dragging; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int m_min = 0;
  int m_max = 100;
  int m_span = 100;
  int m_pos = 50;
  bool m_dragging = false;
  bool m_hover = false;
  bool m_disabled = false;
  QRect m_thumbRect;
};

}  // namespace search
