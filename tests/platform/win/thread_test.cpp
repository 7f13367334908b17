// Threads created suspended, events and the millisecond timer.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win/mmtimer.h"
#include "tests/platform/win/win_test_support.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

TEST(ThreadTest, BodyRunsOnlyAfterResumeOnItsOwnThread) {
  std::atomic<bool> ran{false};
  std::atomic<uint32_t> idInBody{0};
  std::atomic<Thread*> self{nullptr};
  std::atomic<int> selfJoin{-1};
  auto thread = Thread::CreateSuspended([&]() -> unsigned {
    ran = true;
    idInBody = GetCurrentThreadId();
    selfJoin = static_cast<int>(self.load()->Join(0));
    return 17;
  });
  ASSERT_NE(thread, nullptr);
  self = thread.get();
  EXPECT_NE(thread->Id(), 0u);
  EXPECT_NE(thread->Id(), GetCurrentThreadId());
  EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());

  // However long it is waited for, a suspended body does not start.
  EXPECT_EQ(thread->Join(200), WaitResult::Timeout);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(thread->Finished());

  thread->Resume();
  thread->Resume();
  ASSERT_EQ(thread->Join(kLongWait), WaitResult::Signaled);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(thread->Finished());
  EXPECT_EQ(thread->ExitCode(), 17u);
  EXPECT_EQ(idInBody, thread->Id());
  EXPECT_EQ(selfJoin, static_cast<int>(WaitResult::Failed));
  EXPECT_EQ(thread->Join(0), WaitResult::Signaled);
}

TEST(ThreadTest, NeverResumedThreadIsReleasedWithoutRunningItsBody) {
  std::atomic<bool> ran{false};
  {
    auto thread = Thread::CreateSuspended([&ran]() -> unsigned {
      ran = true;
      return 0;
    });
    ASSERT_NE(thread, nullptr);
  }  // the destructor has joined the OS thread: a body that ran would be visible now
  EXPECT_FALSE(ran);
  EXPECT_EQ(Thread::CreateSuspended(std::function<unsigned()>{}), nullptr);
}

// ---------------------------------------------------------------------------------------

struct EventMode {
  const char* name;
  bool manualReset;
  int releasedByOneSet;  // of two blocked waiters
};

void PrintTo(const EventMode& mode, std::ostream* os) { *os << mode.name; }

class EventModeTest : public ::testing::TestWithParam<EventMode> {};

TEST_P(EventModeTest, StateSurvivesWaitsOnlyWhenManual) {
  const EventMode& mode = GetParam();
  Event event(mode.manualReset, true);
  EXPECT_TRUE(event.IsSet());
  EXPECT_EQ(event.Wait(0), WaitResult::Signaled);
  EXPECT_EQ(event.IsSet(), mode.manualReset);
  EXPECT_EQ(event.Wait(0), mode.manualReset ? WaitResult::Signaled : WaitResult::Timeout);

  event.Reset();
  EXPECT_FALSE(event.IsSet());
  EXPECT_EQ(event.Wait(20), WaitResult::Timeout);
  event.Set();
  EXPECT_EQ(event.Wait(kLongWait), WaitResult::Signaled);
}

TEST_P(EventModeTest, OneSetReleasesOneWaiterWhenAutoAndAllWhenManual) {
  const EventMode& mode = GetParam();
  Event event(mode.manualReset, false);
  Event anyReleased(false, false);
  std::atomic<int> released{0};
  std::vector<std::unique_ptr<Thread>> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.push_back(Thread::CreateSuspended([&]() -> unsigned {
      const WaitResult r = event.Wait(kLongWait);
      ++released;
      anyReleased.Set();
      return r == WaitResult::Signaled ? 1 : 0;
    }));
    ASSERT_NE(waiters.back(), nullptr);
    waiters.back()->Resume();
  }

  event.Set();
  ASSERT_EQ(anyReleased.Wait(kLongWait), WaitResult::Signaled);
  if (mode.releasedByOneSet == 1) {
    // The second waiter stays blocked: the state went to the first one.
    EXPECT_EQ(anyReleased.Wait(200), WaitResult::Timeout);
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(event.IsSet());
    event.Set();
  }
  for (auto& w : waiters) {
    ASSERT_EQ(w->Join(kLongWait), WaitResult::Signaled);
    EXPECT_EQ(w->ExitCode(), 1u);
  }
  EXPECT_EQ(released, 2);
}

INSTANTIATE_TEST_SUITE_P(Modes, EventModeTest,
                         ::testing::Values(EventMode{"Manual", true, 2},
                                           EventMode{"Auto", false, 1}),
                         [](const ::testing::TestParamInfo<EventMode>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------

TEST(PeriodicTimerTest, RejectsBadArguments) {
  EXPECT_EQ(PeriodicTimer::MinPeriod(), 1u);
  EXPECT_EQ(PeriodicTimer::MaxPeriod(), 1000000u);
  PeriodicTimer timer;
  auto tick = [] {};
  EXPECT_FALSE(timer.Start(0, 0, false, tick));
  EXPECT_FALSE(timer.Start(0, 1000001, false, tick));
  EXPECT_FALSE(timer.Start(1000001, 1, true, tick));
  EXPECT_FALSE(timer.Start(0, 1, false, std::function<void()>{}));
  timer.Stop();
}

TEST(PeriodicTimerTest, TicksOnItsOwnThreadUntilStopped) {
  PeriodicTimer timer;
  std::atomic<int> ticks{0};
  std::atomic<uint32_t> tickThread{0};
  Event reached;
  ASSERT_TRUE(timer.Start(1, 1, false, [&] {
    tickThread = GetCurrentThreadId();
    if (++ticks == 20) reached.Set();
  }));
  ASSERT_EQ(reached.Wait(kLongWait), WaitResult::Signaled);
  timer.Stop();
  const int afterStop = ticks;
  EXPECT_GE(afterStop, 20);
  EXPECT_NE(tickThread, GetCurrentThreadId());
  timer.Stop();
  EXPECT_EQ(ticks, afterStop);
}

TEST(PeriodicTimerTest, OneShotTicksOnceAndCanBeStartedAgain) {
  PeriodicTimer timer;
  std::atomic<int> ticks{0};
  Event fired(false, false);
  auto tick = [&] {
    ++ticks;
    fired.Set();
  };
  ASSERT_TRUE(timer.Start(5, 0, true, tick));
  ASSERT_EQ(fired.Wait(kLongWait), WaitResult::Signaled);
  ASSERT_TRUE(timer.Start(1, 0, true, tick));  // the fired one-shot is stopped and replaced
  ASSERT_EQ(fired.Wait(kLongWait), WaitResult::Signaled);
  timer.Stop();
  EXPECT_EQ(ticks, 2);
}

// A timer kept from ticking for many periods must not make up for them in a burst.
TEST(PeriodicTimerTest, SkipsTicksMissedWhileFarBehind) {
  constexpr unsigned kPeriodMs = 10;
  PeriodicTimer timer;
  Event release;
  Event fifthAfterRelease;
  std::atomic<int> ticks{0};
  SteadyClock::time_point fifthAt{};
  ASSERT_TRUE(timer.Start(0, kPeriodMs, false, [&] {
    const int n = ++ticks;
    if (n == 1) release.Wait(kLongWait);
    if (n == 6) {
      fifthAt = SteadyClock::now();
      fifthAfterRelease.Set();
    }
  }));
  Sleep(30 * kPeriodMs);  // lets the timer fall far behind while its first tick blocks
  const SteadyClock::time_point releasedAt = SteadyClock::now();
  release.Set();
  ASSERT_EQ(fifthAfterRelease.Wait(kLongWait), WaitResult::Signaled);
  timer.Stop();
  // On schedule again, the fifth tick comes more than three periods after the release;
  // a burst would deliver it at once.
  EXPECT_GT(fifthAt - releasedAt, std::chrono::milliseconds(3 * kPeriodMs - 5));
}

// Stop waits for the timer's thread with a pumping wait: a tick blocked in SendMessage to
// a window of the stopping thread is served, so Stop returns.
TEST(PeriodicTimerTest, StopServesATickBlockedInSendMessageToTheStoppingThread) {
  std::atomic<bool> stopping{false};
  std::atomic<int> handled{0};
  std::atomic<bool> handledDuringStop{false};
  TestWindow window([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg != WM_USER) return 0;
    ++handled;
    handledDuringStop = stopping.load();
    return 7;
  });
  const HWND hwnd = window.Create(nullptr, kRect);
  ASSERT_NE(hwnd, nullptr);

  std::promise<void> aboutToSend;
  std::future<void> sendComing = aboutToSend.get_future();
  std::atomic<bool> first{true};
  std::atomic<LRESULT> sendResult{0};
  PeriodicTimer timer;
  ASSERT_TRUE(timer.Start(0, 1, false, [&] {
    if (!first.exchange(false)) return;
    aboutToSend.set_value();
    sendResult = SendMessage(hwnd, WM_USER, 0, 0);
  }));
  // A plain future wait: this thread serves no message before Stop.
  ASSERT_EQ(sendComing.wait_for(std::chrono::milliseconds(kLongWait)),
            std::future_status::ready);
  stopping = true;
  timer.Stop();
  EXPECT_EQ(handled, 1);
  EXPECT_TRUE(handledDuringStop);
  EXPECT_EQ(sendResult, 7);
}

}  // namespace
