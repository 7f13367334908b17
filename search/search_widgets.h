// The search program's own controls: the time line (CSearchSlider) with its hour labels,
// and the volume bar (CVolumeBar). Both paint themselves completely.
#pragma once

#include <QSlider>
#include <QWidget>

#include <memory>

#include "search/search_logic.h"

namespace search {

// The time line: a trackbar whose thumb marks the playback position and whose channel
// shows the day's recordings from the day table it owns. A whole day (24 or 25 hours) or
// one hour is shown; positions run 0..TrackWidth().
class CSearchSlider : public QSlider {
  Q_OBJECT

 public:
  static constexpr int kThumbSize = 11;
  // The fill colours of the bar, the recordings and the selection.
  static constexpr QRgb kBarColour = 0xFFF1F3F5;
  static constexpr QRgb kRecordColour = 0xFF2998FC;
  static constexpr QRgb kSelectionColour = 0xFF007300;

  explicit CSearchSlider(QWidget* parent = nullptr);

  DayTable& Table() { return *m_table; }
  const DayTable& Table() const { return *m_table; }
  void ClearDayTable();

  // The geometry: x of position 0 and the number of positions (the range's maximum).
  int TrackLeft() const { return m_trackLeft; }
  int TrackWidth() const { return m_trackWidth; }
  // The x of a position in the control.
  int PositionX(int p) const { return m_trackLeft + p; }

  TimeLineView View() const;
  void SetHourView(bool on);
  bool HourView() const { return m_hourView; }
  void SetShownHour(int h);
  int ShownHour() const { return m_shownHour; }
  void SetRepeatedHour(int h);
  int RepeatedHour() const { return m_repeatedHour; }
  void SetChannelMask(uint32_t mask);
  // While locked, clicks on the control do nothing.
  void SetLocked(bool locked) { m_locked = locked; }
  bool Locked() const { return m_locked; }
  uint32_t ChannelMask() const { return m_channelMask; }

  // Moves the thumb to a time of day (ignored during a drag or while disabled).
  void SetTimePos(int hour, int minute, int second, bool afterChange);
  int NextRecordPosition() const;
  int PreviousRecordPosition() const;

  // Marks: each value 0 or more replaces the start or the end; -1 clears the selection.
  void SetSelection(int start, int end);
  void ClearSelection() { SetSelection(-1, -1); }
  int SelectionStart() const { return m_selStart; }
  int SelectionEnd() const { return m_selEnd; }
  bool MouseDown() const { return m_mouseDown; }

 signals:
  // A press below the seek line (more than 23 pixels down): seek there.
  void seekRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int PositionFromX(int x) const;

  std::unique_ptr<DayTable> m_table;
  int m_trackLeft = kThumbSize / 2 + 1;
  int m_trackWidth = 564;
  bool m_hourView = false;
  int m_shownHour = 0;
  int m_repeatedHour = -1;
  uint32_t m_channelMask = 0xFFFF;
  int m_selStart = -1;
  int m_selEnd = -1;
  bool m_mouseDown = false;
  bool m_locked = false;
};

// The row of hour (or minute) labels under the time line, at the time line's hour marks.
class CHourLabels : public QWidget {
 public:
  CHourLabels(const CSearchSlider& slider, QWidget* parent = nullptr);
  // The day's labels (24 hours, or 25 with the repeated hour primed), or the minutes.
  void SetDay(int repeatedHour);
  void SetMinutes();
  const std::vector<HourLabel>& Labels() const { return m_labels; }
  int Rows() const { return m_rows; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const CSearchSlider& m_slider;
  std::vector<HourLabel> m_labels;
  int m_rows = 24;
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
