// What the search program's tests share: one widgets application for the test program,
// the main thread's loop run (Qt's events and the windows' messages) until a condition
// holds, and today's midnight on the device's clock.
#pragma once

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>

#include <cstdint>
#include <functional>
#include <string>

#include "client/core/util/systemtime.h"
#include "platform/win/thread.h"
#include "platform/win/window.h"
#include "search/search_logic.h"

namespace search_test {

// Makes the application once; programName is its name for the whole run.
inline void EnsureApp(const char* programName) {
  static std::string name;
  static int argc = 1;
  static char* argv[] = {nullptr, nullptr};
  if (QCoreApplication::instance() != nullptr) return;
  name = programName;
  argv[0] = name.data();
  new QApplication(argc, argv);
}

inline bool RunUntil(const std::function<bool()>& pred, int timeoutMs = 20000) {
  const uint64_t deadline = GetTickCount64() + static_cast<uint64_t>(timeoutMs);
  while (!pred()) {
    if (GetTickCount64() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    PumpPendingMessages();
  }
  return true;
}

// Today at 00:00:00 as the device's wall clock in Unix seconds (local time taken as UTC).
inline int64_t Today() {
  const QDateTime now = QDateTime::currentDateTime();
  SYSTEMTIME st{};
  ::TimeToSystemTime(now.toSecsSinceEpoch() + now.offsetFromUtc(), &st);
  return ::SystemTimeToTime(search::AtTime(st, 0, 0, 0));
}

}  // namespace search_test
