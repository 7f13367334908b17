// Closing a window as a window manager does (Alt+F4, the title bar's close) on a test's X
// server, which runs none: the WM_DELETE_WINDOW message of its WM_PROTOCOLS, sent over the
// test's X connection (x_driver.h). Link vms_test_x_driver.
#pragma once

#include <cstdlib>
#include <mutex>
#include <string>

#include "tests/support/x_driver.h"

namespace testing_support {

// window: the decimal id (as xdotool prints it). False when the X server cannot be reached
// or has no such window.
inline bool CloseAsTheWindowManager(const std::string& window) {
  std::lock_guard<std::mutex> hold(XDriver::Lock());
  XDriver* x = XDriver::Current();
  return x != nullptr && x->Close(static_cast<uint32_t>(std::strtoul(window.c_str(), nullptr, 10)));
}

}  // namespace testing_support
