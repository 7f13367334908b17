#include "client/ui/client_run.h"

#include <QApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "client/core/doc/yolpro_doc.h"
#include "platform/win/thread.h"
#include "platform/win/window.h"

namespace client {

namespace {

// The application while its event loop runs; nullptr before and after.
std::atomic<CYolProApp*> g_running{nullptr};

// How long the loader thread is given to see the quit flag when the process is ended from
// inside the event loop.
constexpr auto kLoaderStopTime = std::chrono::seconds(5);
// The status of such an end: Qt's X11 platform ends the process with exit(1) when the
// connection to the X server breaks.
constexpr int kEndedFromTheEventLoop = 1;

// exit() called while the event loop runs would destroy the static objects under the
// client's threads: main's objects are never destroyed, so the loader, the poller and the
// control's engine run on. Here the loader is stopped first, with the window messages it
// waits on served (Qt's events are not run again: the display is gone), and the process
// ends before any static object is destroyed; the other threads end with it.
void EndFromTheEventLoop() {
  CYolProApp* app = g_running.exchange(nullptr);
  if (app == nullptr) return;
  app->SetQuitFlag();
  if (CYolProDoc* doc = app->Document()) {
    const auto deadline = std::chrono::steady_clock::now() + kLoaderStopTime;
    while (doc->SiteTable().IsLoaderRunning() && std::chrono::steady_clock::now() < deadline) {
      if (!PumpPendingMessages()) Sleep(1);
    }
  }
  std::fflush(nullptr);
  std::_Exit(kEndedFromTheEventLoop);
}

}  // namespace

int RunStartedClient(CYolProApp& app) {
  static bool registered = false;
  g_running.store(&app);
  // Registered last, so that it runs before the static objects made so far go.
  if (!registered) {
    registered = true;
    std::atexit(EndFromTheEventLoop);
  }
  const int code = QApplication::exec();
  g_running.store(nullptr);
  return code;
}

}  // namespace client
