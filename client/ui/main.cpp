// Quelm Pro: the main monitoring client.
#include <QApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "client/core/app/yolpro_app.h"
#include "client/core/doc/yolpro_doc.h"
#include "client/ui/main_frame.h"
#include "client/widgets/desktop_starter.h"
#include "client/widgets/message_box.h"
#include "platform/win/thread.h"
#include "platform/win/window.h"

namespace {

// The application while its event loop runs; nullptr before and after.
std::atomic<client::CYolProApp*> g_running{nullptr};

// How long the loader thread is given to see the quit flag when the process is ended from
// inside the event loop.
constexpr auto kLoaderStopTime = std::chrono::seconds(5);
// The status of such an end: Qt's X11 platform ends the process with exit(1) when the
// connection to the X server breaks.
constexpr int kEndedFromTheEventLoop = 1;

// exit() called while the event loop runs (Qt's X11 platform does so when the X server goes
// away) would destroy the static objects under the client's threads: main's objects are
// never destroyed, so the loader, the poller and the control's engine run on. Here the
// loader is stopped first, with the window messages it waits on served (Qt's events are not
// run again: the display is gone), and the process ends before any static object is
// destroyed; the other threads end with it.
void EndFromTheEventLoop() {
  client::CYolProApp* app = g_running.exchange(nullptr);
  if (app == nullptr) return;
  app->SetQuitFlag();
  if (client::CYolProDoc* doc = app->Document()) {
    const auto deadline = std::chrono::steady_clock::now() + kLoaderStopTime;
    while (doc->SiteTable().IsLoaderRunning() && std::chrono::steady_clock::now() < deadline) {
      if (!PumpPendingMessages()) Sleep(1);
    }
  }
  std::fflush(nullptr);
  std::_Exit(kEndedFromTheEventLoop);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qtApp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quelm Pro"));
  InstallWidgetMessageBoxes();
  InstallDesktopStarter();
  int code = 1;
  {
    client::CYolProApp app;
    client::CMainWindowFactoryImpl ui;
    if (app.InitInstance(ui)) {
      // Registered last, so that it runs before the static objects made so far go.
      g_running.store(&app);
      std::atexit(EndFromTheEventLoop);
      code = QApplication::exec();
      g_running.store(nullptr);
    }
    // The frame goes before the application object: the document's threads stop last.
  }
  return code;
}
