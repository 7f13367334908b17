/*
 * Shows the frames the render thread presents and passes the widget's Qt mouse and wheel events to
 * the control's window as window messages, with the buttons, modifiers and position packed as
 * those messages carry them. Repaints may be asked for from any thread through the widget's event
 * loop.
 */
#include "viewer/display/render_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "platform/win/window.h"

namespace vms {
namespace {

// Only the left button and Shift are reported; other buttons and modifiers set no bit.
WPARAM Keys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  WPARAM keys = 0;
  if (buttons & Qt::LeftButton) keys |= kMouseLeftButton;
  if (modifiers & Qt::ShiftModifier) keys |= kMouseShift;
  return keys;
}

// Each coordinate is cut to 16 bits, x in the low word: a point left of the widget at x = -3 is
// sent as 0xFFFD, which a signed 16-bit read turns back into -3.
LPARAM Point(const QPointF& p) {
  const int x = static_cast<int>(p.x());
  const int y = static_cast<int>(p.y());
  return MAKELPARAM(static_cast<uint32_t>(static_cast<uint16_t>(x)), static_cast<uint32_t>(static_cast<uint16_t>(y)));
}

}  // namespace

RenderWidget::RenderWidget(QWidget* parent, HWND control) : QWidget(parent), m_control(control) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
}

RenderWidget::~RenderWidget() {
  if (m_onGone) m_onGone();
}

void RenderWidget::SetFrames(std::shared_ptr<PresentedFrame> frames) { m_frames = std::move(frames); }

void RenderWidget::RequestUpdate() {
  // Queued, so update() runs from the widget's own event loop; the lambda holds this, so the
  // widget must outlive every call still queued.
  QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

void RenderWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The widget is marked opaque, so Qt does not clear it before painting: without frames it must
  // still be filled, here in black.
  if (!m_frames) {
    p.fillRect(rect(), Qt::black);
    return;
  }
  PaintPresented(p, size(), *m_frames);
}

void RenderWidget::Forward(UINT msg, QMouseEvent* event) {
  ::SendMessage(m_control, msg, Keys(event->buttons(), event->modifiers()), Point(event->position()));
  event->accept();
}

void RenderWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Forward(WM_LBUTTONDOWN, event);
}

void RenderWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Forward(WM_LBUTTONUP, event);
}

void RenderWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Forward(WM_LBUTTONDBLCLK, event);
}

void RenderWidget::mouseMoveEvent(QMouseEvent* event) { Forward(WM_MOUSEMOVE, event); }

void RenderWidget::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  // The wheel step goes in the high word as a signed 16-bit value, above the key bits: -120
  // becomes 0xFF88 there.
  const WPARAM wParam = (static_cast<WPARAM>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16) |
                        Keys(event->buttons(), event->modifiers());
  ::SendMessage(m_control, WM_MOUSEWHEEL, wParam, Point(event->position()));
  event->accept();
}

}  // namespace vms
