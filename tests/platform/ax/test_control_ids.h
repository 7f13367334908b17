// What the host tests' control registers under, serves and fires.
#pragma once

#include "platform/com/com.h"

// {0E6B2F3A-9C41-4D7E-8A15-3B2C4D5E6F71}
inline constexpr CLSID CLSID_AxTestControl = {
    0x0E6B2F3A, 0x9C41, 0x4D7E, {0x8A, 0x15, 0x3B, 0x2C, 0x4D, 0x5E, 0x6F, 0x71}};
// {0E6B2F3A-9C41-4D7E-8A15-3B2C4D5E6F72}
inline constexpr IID DIID_AxTestEvents = {0x0E6B2F3A, 0x9C41, 0x4D7E, {0x8A, 0x15, 0x3B, 0x2C, 0x4D, 0x5E, 0x6F, 0x72}};
inline constexpr char16_t kAxTestProgId[] = u"Vms.AxTestControl";
inline constexpr char16_t kAxTestProgIdVersion[] = u"Vms.AxTestControl.1";

inline constexpr DISPID kAxSubtract = 1;    // Subtract(LONG a, LONG b) -> a - b
inline constexpr DISPID kAxEcho = 2;        // Echo(BSTR text) -> the same text
inline constexpr DISPID kAxWindowSize = 3;  // -> width << 16 | height of the window; -1 without one
inline constexpr DISPID kAxIsChildOf = 4;   // IsChildOf(LONGLONG hwnd) -> 1 when the window's parent is hwnd
inline constexpr DISPID kAxFire = 5;        // Fire(LONG a, LONG b): fires kAxEvent(a, b) before it returns

inline constexpr DISPID kAxEvent = 1;
