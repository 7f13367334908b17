// An owner-drawn button that shows one of its bitmaps for its state: normal, pressed,
// under the mouse, focused, checked or disabled, with its caption drawn over it. It acts as
// a push button, a check box or a radio button.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

namespace client {

class CxSkinButton : public QAbstractButton {
  Q_OBJECT

 public:
  enum Kind { kPush = 0, kCheckBox = 2, kRadio = 4 };
  enum DrawMode { kCopy = 0, kStretch = 1, kTile = 2 };

  explicit CxSkinButton(QWidget* parent = nullptr, Kind kind = kPush);

  // Drops every bitmap and takes these four resource ids (0 for none); the disabled, mask
  // and focus bitmaps become empty. Bitmaps are stretched over the button.
  void SetSkin(int normal, int down, int over, int checked);
  // How the bitmap covers the button: kCopy, kStretch or kTile; other values are refused.
  bool SetDrawMode(int mode);
  // A mask bitmap (resource id, 0 for none): where it is white the button is not drawn.
  void SetMask(int id);

  // Checks (state != 0) or unchecks the button; a push button stays unchecked. A radio
  // button that becomes checked unchecks the other radio buttons of its parent.
  void SetCheck(int state);
  int GetCheck() const { return m_checked ? 1 : 0; }

  bool Hovering() const { return m_hovering; }
  bool Pressed() const { return m_pressed; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  const QPixmap& StateBitmap() const;

  bool m_checked = false;
  Kind m_kind;
  bool m_hovering = false;
  bool m_pressed = false;
  bool m_drawText = true;
  QPixmap m_normal;
  QPixmap m_down;
  QPixmap m_disabled;
  QPixmap m_mask;
  QPixmap m_over;
  QPixmap m_focus;
  QPixmap m_checkedBitmap;
  int m_focusMargin = 0;
  QColor m_textColor;
  int m_drawMode = kStretch;
};

}  // namespace client
