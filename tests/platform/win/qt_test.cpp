// Messages to windows of the QCoreApplication's thread, handled by Qt's event loop.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <memory>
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

// Without a running Qt loop the pumping functions deliver the messages; once the
// application object is gone, its thread's windows keep working through them.
TEST(QtHookTest, PumpsWithoutQtsLoopAndOutlivesTheApplication) {
  int posted = 0;
  TestWindow window([&posted](UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_USER) return 5;
    if (msg == WM_USER + 1) ++posted;
    return 0;
  });
  HWND hwnd = nullptr;
  {
    QCoreApplication app(g_argc, g_argv);
    hwnd = window.Create(nullptr, kRect);
    ASSERT_NE(hwnd, nullptr);
    ASSERT_TRUE(PostMessage(hwnd, WM_USER + 1, 0, 0));
    EXPECT_TRUE(PumpPendingMessages());
    EXPECT_EQ(posted, 1);

    // PumpMessagesFor delivers this thread's messages and runs Qt's events as well.
    bool qtTimerRan = false;
    QTimer::singleShot(0, &app, [&qtTimerRan] { qtTimerRan = true; });
    ASSERT_TRUE(PostMessage(hwnd, WM_USER + 1, 0, 0));
    PumpMessagesFor(50);
    EXPECT_EQ(posted, 2);
    EXPECT_TRUE(qtTimerRan);

    // A wake left pending for Qt when the application goes away must not be used later.
    ASSERT_TRUE(PostMessage(hwnd, WM_USER + 1, 0, 0));
  }
  EXPECT_TRUE(PumpPendingMessages());
  EXPECT_EQ(posted, 3);

  auto worker = Thread::CreateSuspended([hwnd]() -> unsigned {
    const LRESULT result = SendMessage(hwnd, WM_USER, 0, 0);
    return PostMessage(hwnd, WM_USER + 1, 0, 0) ? static_cast<unsigned>(result) : 0;
  });
  ASSERT_NE(worker, nullptr);
  worker->Resume();
  ASSERT_EQ(worker->Join(kLongWait), WaitResult::Signaled);  // serves the sent message
  EXPECT_EQ(worker->ExitCode(), 5u);
  EXPECT_TRUE(PumpPendingMessages());
  EXPECT_EQ(posted, 4);
}

}  // namespace
