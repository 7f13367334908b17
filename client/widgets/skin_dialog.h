// The base of the client's stand-alone dialogs: a frameless dialog drawn from the skin's
// bitmaps, with its own caption bar, caption text, icon and caption buttons (minimize,
// maximize/restore, close), moved by dragging any free point of its face. A resizable
// dialog also has the minimize and maximize buttons, sizing edges at its right and bottom,
// and maximizes on a double click on its caption bar.
#pragma once

#include <QDialog>
#include <QFont>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>

#include "client/widgets/skin_button.h"

namespace client {

// Commands of the caption buttons.
inline constexpr int ID_SKIN_MINIMIZE = 45631;
inline constexpr int ID_SKIN_MAXIMIZE = 45632;
inline constexpr int ID_SKIN_CLOSE = 45633;

class CSkinDlg : public QDialog {
  Q_OBJECT

 public:
  // Heights of the caption bar and the bottom border, widths of the side borders.
  static constexpr int kCaptionHeight = 40;
  static constexpr int kBottomHeight = 17;
  static constexpr int kSideWidth = 10;

  explicit CSkinDlg(int dialogId, QWidget* parent = nullptr);

  int DialogId() const { return m_dialogId; }
  // The caption text; a resizable dialog also takes it as its window title.
  void SetTitle(const QString& text);
  QString Title() const { return m_caption; }
  bool IsResizable() const { return m_resizable; }
  // The caption button of command ID_SKIN_MINIMIZE, ID_SKIN_MAXIMIZE or ID_SKIN_CLOSE;
  // nullptr before the dialog is first shown or for another command.
  CxSkinButton* CaptionButton(int command) const;

 protected:
  // Loads the skin and makes the caption buttons; runs once, as the dialog is first shown.
  // A dialog that overrides it calls this one first.
  virtual bool OnInitDialog();
  // Esc and the close button: the dialog ends with Rejected.
  virtual void OnCancel();
  // A dialog that wants the minimize and maximize buttons, sizing edges and maximizing by
  // a double click on the caption sets this before it is first shown.
  void SetResizable(bool resizable) { m_resizable = resizable; }
  // Runs a caption button's command.
  void OnCaptionCommand(int command);

  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The sizing edges under pos: none, or right, bottom, or both at the corner.
  Qt::Edges SizingEdges(const QPoint& pos) const;
  void PlaceCaptionButtons();

  int m_dialogId;
  bool m_initialized = false;
  CxSkinButton* m_maximizeButton = nullptr;
  CxSkinButton* m_minimizeButton = nullptr;
  CxSkinButton* m_closeButton = nullptr;
  QPixmap m_captionMiddle;
  QPixmap m_captionLeft;
  QPixmap m_captionRight;
  QPixmap m_bottom;
  QPixmap m_left;
  QPixmap m_right;
  QPixmap m_bottomLeft;
  QPixmap m_bottomRight;
  QPixmap m_icon;
  QString m_caption;
  QFont m_captionFont;
  bool m_maximized = false;
  bool m_firstSize = true;
  bool m_resizable = false;

  // Moving and sizing by hand, where the window system does not do it.
  enum class Track { None, Move, Size };
  Track m_track = Track::None;
  Qt::Edges m_trackEdges;
  QPoint m_trackStartGlobal;
  QPoint m_trackStartPos;
  QSize m_trackStartSize;
};

}  // namespace client
