// A diagnostics interface of the control, beside its dispatch interface: the counts of
// each screen's decoding, for tools that measure the control. Obtained with
// QueryInterface; not part of Ivms_ctrl.
#pragma once

#include "platform/com/com.h"

// IVmsScreenStats {6F0B2C4E-93A1-4D58-B7E2-1C5A9D3F8E60}
inline constexpr IID IID_IVmsScreenStats = {
    0x6F0B2C4E, 0x93A1, 0x4D58, {0xB7, 0xE2, 0x1C, 0x5A, 0x9D, 0x3F, 0x8E, 0x60}};

struct VmsScreenStats {
  LONG site;     // the screen's binding, -1 when unbound
  LONG channel;
  LONG decoded;  // pictures decoded by the screen's thread since the display was made
  LONG dropped;  // access units it took from the queue and did not decode
  LONG width;    // size of the screen's last picture, 0 without one
  LONG height;
  LONG errors;   // access units whose decoding reported errors (damaged data)
};

struct IVmsScreenStats : public IUnknown {
  // screen 0..63: S_OK with *out filled; E_INVALIDARG for another screen or a null out;
  // E_FAIL while the control has no display.
  virtual HRESULT GetScreenStats(LONG screen, VmsScreenStats* out) = 0;

 protected:
  ~IVmsScreenStats() = default;
};
