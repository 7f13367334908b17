// Helpers shared by the window-layer tests.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "platform/win/thread.h"
#include "platform/win/window.h"

// Every wait in these tests is bounded by this: long enough for a loaded machine under
// sanitizers, short enough that a deadlock fails the test instead of hanging it.
inline constexpr unsigned kLongWait = 60000;

inline constexpr RECT kRect{0, 0, 320, 240};

// A window whose messages go to a handler given at construction.
class TestWindow : public Window {
 public:
  using Handler = std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam)>;

  explicit TestWindow(Handler handler = {}) : handler_(std::move(handler)) {}
  ~TestWindow() override { Destroy(); }

  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    return handler_ ? handler_(msg, wParam, lParam) : 0;
  }

 private:
  Handler handler_;
};

// A worker thread that owns one window and runs a message loop until it is told to quit.
class WindowThread {
 public:
  explicit WindowThread(TestWindow::Handler handler) {
    thread_ = Thread::CreateSuspended([this, handler]() -> unsigned {
      TestWindow window(handler);
      hwnd_ = window.Create(nullptr, kRect);
      ready_.Set();
      return static_cast<unsigned>(RunMessageLoop());
    });
    EXPECT_NE(thread_, nullptr);
    thread_->Resume();
    EXPECT_EQ(ready_.Wait(kLongWait), WaitResult::Signaled);
    EXPECT_NE(hwnd_, nullptr);
  }

  ~WindowThread() {
    if (thread_) Quit(0);
  }

  HWND hwnd() const { return hwnd_; }
  uint32_t id() const { return thread_->Id(); }

  // Ends the loop (unless it ended already) and joins; returns the thread's exit code.
  unsigned Quit(int code) {
    PostThreadQuit(thread_->Id(), code);
    EXPECT_EQ(thread_->Join(kLongWait), WaitResult::Signaled);
    const unsigned exitCode = thread_->ExitCode();
    thread_.reset();
    return exitCode;
  }

 private:
  std::unique_ptr<Thread> thread_;
  Event ready_;
  HWND hwnd_ = nullptr;
};
