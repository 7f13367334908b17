/*
 * Implements a button drawn from skin bitmaps. StateBitmap picks the bitmap for the current state,
 * paintEvent draws it in the chosen draw mode with an optional mask, and then draws the caption.
 * The mouse handlers track pressing and hovering in m_pressed and m_hovering instead of calling
 * the base handlers, and emit clicked themselves. SetCheck is the only path that changes the
 * checked state, and it also keeps radio buttons exclusive.
 */
#include "client/widgets/skin_button.h"

#include <QBitmap>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "client/widgets/skin_bitmaps.h"

namespace client {

CxSkinButton::CxSkinButton(QWidget* parent, Kind kind) : QAbstractButton(parent), m_kind(kind) {
  m_textColor = palette().color(QPalette::ButtonText);
  // Moves without a button held tell when the mouse is over the button.
  setMouseTracking(true);
}

void CxSkinButton::SetSkin(int normal, int down, int over, int checked) {
  m_normal = SkinBitmap(normal);
  m_down = SkinBitmap(down);
  m_over = SkinBitmap(over);
  m_checkedBitmap = SkinBitmap(checked);
  m_disabled = QPixmap();
  m_mask = QPixmap();
  m_focus = QPixmap();
  m_drawMode = kStretch;
  m_focusMargin = 4;
  update();
}

bool CxSkinButton::SetDrawMode(int mode) {
  if (mode != kCopy && mode != kStretch && mode != kTile) return false;
  m_drawMode = mode;
  update();
  return true;
}

void CxSkinButton::SetMask(int id) {
  m_mask = SkinBitmap(id);
  update();
}

void CxSkinButton::SetCheck(int state) {
  // A push button can never become checked, whatever state is passed.
  const bool checked = m_kind != kPush && state != 0;
  if (checked != m_checked) {
    m_checked = checked;
    update();
  }
  // Exclusivity covers only radio-kind CxSkinButtons that are direct children of the same parent,
  // and applies only when this button becomes checked.
  if (m_kind != kRadio || !m_checked || parentWidget() == nullptr) return;
  const auto siblings = parentWidget()->findChildren<CxSkinButton*>(Qt::FindDirectChildrenOnly);
  for (CxSkinButton* other : siblings) {
    if (other == this || other->m_kind != kRadio || !other->m_checked) continue;
    other->m_checked = false;
    other->update();
  }
}

const QPixmap& CxSkinButton::StateBitmap() const {
  if (!isEnabled()) return m_disabled.isNull() ? m_normal : m_disabled;
  // The order is disabled, then pressed or checked, then hover, then focus, then normal. A pressed
  // or checked button uses the checked bitmap when there is one, and the down bitmap otherwise.
  if (isDown() || m_checked) return m_checked && !m_checkedBitmap.isNull() ? m_checkedBitmap : m_down;
  if (m_hovering && !m_over.isNull()) return m_over;
  if ((hasFocus() || m_checked) && !m_focus.isNull()) return m_focus;
  return m_normal;
}

void CxSkinButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect item = rect();
  // After SetSkin the focus margin is 4, so the caption is kept 6 pixels inside each side.
  const int inset = m_focusMargin + 2;
  const QRect textRect = item.adjusted(inset, 0, -inset, 0);

  const QPixmap& chosen = StateBitmap();
  if (chosen.isNull()) {
    painter.fillRect(item, palette().color(QPalette::Button));
  } else {
    QPixmap bitmap = chosen;
    if (!m_mask.isNull()) {
      // The mask is scaled to the bitmap's size, and its white pixels become transparent in the
      // drawn bitmap.
      const QPixmap mask = m_mask.size() == bitmap.size() ? m_mask : m_mask.scaled(bitmap.size());
      bitmap.setMask(mask.createMaskFromColor(Qt::white, Qt::MaskInColor));
    }
    switch (m_drawMode) {
      case kCopy:
        // kCopy draws the bitmap at its own size from the top-left corner, so it may not cover the
        // whole button, or may be cut off.
        painter.drawPixmap(0, 0, bitmap);
        break;
      case kTile:
        painter.drawTiledPixmap(item, bitmap);
        break;
      default:
        painter.drawPixmap(item, bitmap);
        break;
    }
  }

  if (!m_drawText) return;
  painter.setFont(font());
  const int flags = Qt::AlignCenter | Qt::TextSingleLine;
  if (isEnabled()) {
    painter.setPen(m_textColor);
    painter.drawText(textRect.translated(0, 2), flags, text());
  } else {
    // The disabled caption is drawn twice: once in the light colour, then in the disabled colour
    // one pixel left of and above that copy, which gives an engraved look.
    painter.setPen(palette().color(QPalette::Light));
    painter.drawText(textRect.translated(0, 2), flags, text());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(textRect.translated(-1, 1), flags, text());
  }
}

void CxSkinButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  // Clearing hover here means a new mouse move is needed before the hover bitmap is shown again.
  m_hovering = false;
  m_pressed = true;
  setDown(true);
  update();
  event->accept();
}

void CxSkinButton::mouseReleaseEvent(QMouseEvent* event) {
  // A release with no press seen by this button is ignored, for example when the press began
  // elsewhere or focus loss cancelled it.
  if (event->button() != Qt::LeftButton || !m_pressed) {
    event->ignore();
    return;
  }
  const bool over = rect().contains(event->position().toPoint());
  if (over && m_kind == kCheckBox) SetCheck(m_checked ? 0 : 1);
  if (over && m_kind == kRadio) SetCheck(1);
  m_pressed = false;
  setDown(false);
  update();
  event->accept();
  // clicked carries the checked state after any toggle above, and is sent only when the release
  // lands inside the button.
  if (over) emit clicked(m_checked);
}

void CxSkinButton::mouseMoveEvent(QMouseEvent* event) {
  if (m_pressed) {
    // While held, the button looks pressed only with the mouse over it.
    const bool over = rect().contains(event->position().toPoint());
    if (over != isDown()) setDown(over);
  } else if (!m_hovering) {
    m_hovering = true;
    update();
  }
  event->accept();
}

// A double click counts as a second press, so each of two quick clicks acts.
void CxSkinButton::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void CxSkinButton::leaveEvent(QEvent* event) {
  m_hovering = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void CxSkinButton::focusOutEvent(QFocusEvent* event) {
  // Losing focus while held cancels the press, so the button is not left drawn down and the later
  // release is ignored.
  if (m_pressed) {
    m_pressed = false;
    setDown(false);
    update();
  }
  QAbstractButton::focusOutEvent(event);
}

void CxSkinButton::keyPressEvent(QKeyEvent* event) {
  // Auto-repeat is skipped so that holding Space toggles the button only once.
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
    if (m_kind == kCheckBox) SetCheck(m_checked ? 0 : 1);
    if (m_kind == kRadio) SetCheck(1);
  }
  QAbstractButton::keyPressEvent(event);
}

}  // namespace client
