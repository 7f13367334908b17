// The main thread's loop for the search program's tests without widgets: Qt's events and
// the platform layer's window messages, run until a condition holds.
#pragma once

#include <functional>

#include "platform/win/window.h"
#include "tests/support/qt_app.h"

namespace search_test {

inline bool RunUntilPumped(const std::function<bool()>& pred, int timeoutMs = 20000) {
  return testing_support::RunUntil(
      [&] {
        PumpPendingMessages();
        return pred();
      },
      timeoutMs);
}

}  // namespace search_test
