// In-place activation of a windowed control, reduced to what our containers need: the
// container hands the control its parent window and rectangle, the control creates its
// own window as a child there, and destroys it when the container lets go.
#pragma once

#include "platform/com/com.h"
#include "platform/win/types.h"

// {8B7F1D55-DF4F-49FF-B3AC-477F3895FF3A}
inline constexpr IID IID_IControlWindow = {
    0x8B7F1D55, 0xDF4F, 0x49FF, {0xB3, 0xAC, 0x47, 0x7F, 0x38, 0x95, 0xFF, 0x3A}};

struct IControlWindow : public IUnknown {
  // parent: the container's window; nativeParent: the container's toolkit widget that
  // shows the control (may be null for a container without a screen).
  virtual HRESULT CreateControlWindow(HWND parent, void* nativeParent, const RECT& rc, HWND* created) = 0;
  virtual HRESULT DestroyControlWindow() = 0;
  virtual HRESULT SetObjectRect(const RECT& rc) = 0;

 protected:
  ~IControlWindow() = default;
};
