// What the test server registers under and serves.
#pragma once

#include "platform/com/com.h"

// {3F2A9C41-7B1E-4D0A-9E55-1C2B3D4E5F60}
inline constexpr CLSID CLSID_ComTestObject = {
    0x3F2A9C41, 0x7B1E, 0x4D0A, {0x9E, 0x55, 0x1C, 0x2B, 0x3D, 0x4E, 0x5F, 0x60}};
inline constexpr char16_t kComTestProgId[] = u"Vms.ComTestObject";

inline constexpr DISPID kDispidSubtract = 1;  // Subtract(LONG a, LONG b) -> a - b
inline constexpr DISPID kDispidGreet = 2;     // Greet(BSTR name) -> "hello, " + name
