// Messages to windows of the QCoreApplication's thread, handled by Qt's event loop.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>
#include <ostream>

#include <gtest/gtest.h>

#include "tests/platform/win/win_test_support.h"

namespace {

// QCoreApplication keeps references to its arguments.
int g_argc = 1;
char g_arg0[] = "platform_win_tests";
char* g_argv[] = {g_arg0, nullptr};

enum class QtLoop { EventLoop, Application };

void PrintTo(QtLoop loop, std::ostream* os) {
  *os << (loop == QtLoop::EventLoop ? "QEventLoop" : "QCoreApplication");
}

class QtLoopTest : public ::testing::TestWithParam<QtLoop> {};

// No polling anywhere: the worker's sent and posted messages wake Qt's loop, which
// delivers them on this thread; the posted one ends the loop.
TEST_P(QtLoopTest, WorkerMessagesAreHandledByQtsEventLoop) {
  const QtLoop kind = GetParam();
  QCoreApplication app(g_argc, g_argv);
  QEventLoop loop;
  std::atomic<uint32_t> sentHandledOn{0};
  int postedHandled = 0;
  TestWindow window([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_USER) {
      sentHandledOn = GetCurrentThreadId();
      return 42;
    }
    if (msg == WM_USER + 1) {
      ++postedHandled;
      if (kind == QtLoop::EventLoop) {
        loop.quit();
      } else {
        QCoreApplication::quit();
      }
    }
    return 0;
  });
  const HWND hwnd = window.Create(nullptr, kRect);
  ASSERT_NE(hwnd, nullptr);

  auto worker = Thread::CreateSuspended([hwnd]() -> unsigned {
    const LRESULT result = SendMessage(hwnd, WM_USER, 0, 0);
    return PostMessage(hwnd, WM_USER + 1, 0, 0) ? static_cast<unsigned>(result) : 0;
  });
  ASSERT_NE(worker, nullptr);
  worker->Resume();

  // Ends a loop that was never woken, so a fault fails instead of hanging.
  QTimer::singleShot(static_cast<int>(kLongWait), &app, [&loop, kind] {
    if (kind == QtLoop::EventLoop) {
      loop.exit(1);
    } else {
      QCoreApplication::exit(1);
    }
  });
  const int rc = kind == QtLoop::EventLoop ? loop.exec() : QCoreApplication::exec();
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(worker->Join(kLongWait), WaitResult::Signaled);
  EXPECT_EQ(worker->ExitCode(), 42u);
  EXPECT_EQ(sentHandledOn, GetCurrentThreadId());
  EXPECT_EQ(postedHandled, 1);
}

INSTANTIATE_TEST_SUITE_P(Loops, QtLoopTest,
                         ::testing::Values(QtLoop::EventLoop, QtLoop::Application),
                         [](const ::testing::TestParamInfo<QtLoop>& info) {
                           return info.param == QtLoop::EventLoop ? "QEventLoop"
                                                                  : "QCoreApplication";
                         });

// The thread's messages reach it whether or not an application object exists, and
// through Qt's loop whenever one does, as application objects come and go.
TEST(QtHookTest, FollowsApplicationObjectsComingAndGoing) {
  int posted = 0;
  QEventLoop* running = nullptr;
  TestWindow window([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_USER) return 5;
    if (msg == WM_USER + 1) {
      ++posted;
      if (running != nullptr) running->quit();
    }
    return 0;
  });
  HWND hwnd = nullptr;
  // A worker sends to the window (5 comes back), then posts to it.
  auto startWorker = [&hwnd]() {
    auto worker = Thread::CreateSuspended([hwnd]() -> unsigned {
      const LRESULT result = SendMessage(hwnd, WM_USER, 0, 0);
      return PostMessage(hwnd, WM_USER + 1, 0, 0) ? static_cast<unsigned>(result) : 0;
    });
    EXPECT_NE(worker, nullptr);
    if (worker) worker->Resume();
    return worker;
  };
  // Runs Qt's loop until the worker's posted message ends it; 1 when it never came.
  auto runQtLoopWithWorker = [&]() -> int {
    QEventLoop loop;
    running = &loop;
    QTimer::singleShot(static_cast<int>(kLongWait), &loop, [&loop] { loop.exit(1); });
    auto worker = startWorker();
    const int rc = worker ? loop.exec() : 1;
    running = nullptr;
    if (worker) {
      EXPECT_EQ(worker->Join(kLongWait), WaitResult::Signaled);
      EXPECT_EQ(worker->ExitCode(), 5u);
    }
    return rc;
  };

  // One storage for every application object: each new one has its predecessor's address.
  std::optional<QCoreApplication> app;
  {
    app.emplace(g_argc, g_argv);
    hwnd = window.Create(nullptr, kRect);
    ASSERT_NE(hwnd, nullptr);
    // With no Qt loop running, the pumping functions deliver.
    ASSERT_TRUE(PostMessage(hwnd, WM_USER + 1, 0, 0));
    EXPECT_TRUE(PumpPendingMessages());
    EXPECT_EQ(posted, 1);
    // PumpMessagesFor delivers this thread's messages and Qt's events alike.
    bool qtTimerRan = false;
    QTimer::singleShot(0, &*app, [&qtTimerRan] { qtTimerRan = true; });
    ASSERT_TRUE(PostMessage(hwnd, WM_USER + 1, 0, 0));
    PumpMessagesFor(50);
    EXPECT_EQ(posted, 2);
    EXPECT_TRUE(qtTimerRan);
    app.reset();
  }

  // No application object: the pumping wait in Join serves the worker's send, and nothing
  // touches the hook that went away with the application.
  {
    auto worker = startWorker();
    ASSERT_NE(worker, nullptr);
    ASSERT_EQ(worker->Join(kLongWait), WaitResult::Signaled);
    EXPECT_EQ(worker->ExitCode(), 5u);
    EXPECT_TRUE(PumpPendingMessages());
    EXPECT_EQ(posted, 3);
  }

  {
    app.emplace(g_argc, g_argv);
    EXPECT_FALSE(PumpPendingMessages());  // nothing pending; hooks the new application
    EXPECT_EQ(runQtLoopWithWorker(), 0);
    EXPECT_EQ(posted, 4);
    // Left for Qt's loop, which never runs again: its wake dies with the application.
    ASSERT_TRUE(PostMessage(hwnd, WM_USER + 1, 0, 0));
    app.reset();
  }

  {
    app.emplace(g_argc, g_argv);
    EXPECT_TRUE(PumpPendingMessages());  // the message left behind
    EXPECT_EQ(posted, 5);
    EXPECT_EQ(runQtLoopWithWorker(), 0);
    EXPECT_EQ(posted, 6);
    app.reset();
  }
}

}  // namespace

// A modal loop run from a queued call (a box shown from the event loop) while a message's
// wake waits in Qt's queue behind that call: the loop dispatches that message and the ones
// sent while it runs. Without a fresh wake, Qt's loop on GLib looked at nothing queued
// before the call until the modal loop ended, and no later arrival woke it either.
TEST(QtHookTest, AModalLoopFromAQueuedCallServesTheMessagesQueuedBehindIt) {
  QCoreApplication app(g_argc, g_argv);
  QEventLoop* modal = nullptr;
  int posted = 0;
  int sent = 0;
  TestWindow window([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_USER) ++posted;
    if (msg == WM_USER + 1) ++sent;
    if (modal != nullptr && posted == 1 && sent == 1) modal->quit();
    return 0;
  });
  const HWND hwnd = window.Create(nullptr, kRect);
  ASSERT_NE(hwnd, nullptr);
  std::unique_ptr<Thread> worker;
  int modalResult = -1;
  QMetaObject::invokeMethod(
      &app,
      [&] {
        // While the loop runs, a worker sends as well.
        worker = Thread::CreateSuspended([hwnd]() -> unsigned { return SendMessage(hwnd, WM_USER + 1, 0, 0) == 0; });
        ASSERT_NE(worker, nullptr);
        PrepareModalLoop();
        QEventLoop loop;
        modal = &loop;
        QTimer::singleShot(static_cast<int>(kLongWait), &loop, [&loop] { loop.exit(1); });
        worker->Resume();
        modalResult = loop.exec();
        modal = nullptr;
      },
      Qt::QueuedConnection);
  // Its wake is queued behind the call.
  ASSERT_TRUE(PostMessage(hwnd, WM_USER, 0, 0));
  QCoreApplication::processEvents();
  EXPECT_EQ(modalResult, 0) << "the modal loop's messages waited for its end";
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(sent, 1);
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(worker->Join(kLongWait), WaitResult::Signaled);
}
