// The control's picture on screen: a child widget of the container's widget that shows the
// frames the render thread composes and hands its mouse input to the control's window as
// window messages.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "platform/win/types.h"
#include "viewer/display/display.h"

namespace vms {

class RenderWidget final : public QWidget {
 public:
  // control: the window that receives the mouse messages.
  RenderWidget(QWidget* parent, HWND control);
  ~RenderWidget() override;
  // Called when the widget is deleted (also when its parent deletes it).
  void SetOnGone(std::function<void()> onGone) { m_onGone = std::move(onGone); }
  // The frames to show; until set, the widget is black.
  void SetFrames(std::shared_ptr<PresentedFrame> frames);
  // Asks for a repaint from any thread; the widget must outlive the callers.
  void RequestUpdate();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void Forward(UINT msg, QMouseEvent* event);

  HWND m_control;
  std::function<void()> m_onGone;
  std::shared_ptr<PresentedFrame> m_frames;
};

}  // namespace vms
