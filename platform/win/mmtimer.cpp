/*
 * Runs a caller's tick on a dedicated Thread, paced by absolute monotonic deadlines in RunTimer.
 * Start gives each run a fresh State shared with the thread's lambda. Stop sets its stop flag
 * under the mutex, which ends the thread's current wait, then joins the thread unless it is called
 * from the tick itself.
 */
#include "platform/win/mmtimer.h"

#include <chrono>
#include <utility>

#include "platform/mutex.h"
#include "platform/win/thread.h"

// Held by the thread's lambda as well, so a thread whose timer was restarted from inside its tick
// still reads its own stop flag.
struct PeriodicTimer::State {
  Mutex m;
  std::condition_variable cv;
  bool stop GUARDED_BY(m) = false;
};

namespace {

// Further behind than this many periods, the timer drops the missed ticks.
constexpr int kMaxLagPeriods = 4;

void RunTimer(PeriodicTimer::State& st, unsigned delayMs, unsigned periodMs, bool oneShot,
              const std::function<void()>& tick) {
  using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC
  const Clock::duration period = std::chrono::milliseconds(periodMs);
  // Waits end at absolute deadlines of the monotonic clock (the condition variable waits
  // with pthread_cond_clockwait on CLOCK_MONOTONIC), so Stop can end a long wait at once.
  Clock::time_point next = Clock::now() + std::chrono::milliseconds(delayMs);
  for (;;) {
    {
      MutexLock lock(st.m);
      // The lock is released before tick runs, so a Stop made from the tick does not deadlock on
      // this mutex.
      if (lock.WaitUntil(st.cv, next, [&st]() REQUIRES(st.m) { return st.stop; })) return;
    }
    tick();
    if (oneShot) return;
    next += period;
    const Clock::duration lag = Clock::now() - next;
    // Example with a 10 ms period: a lag of 57 ms exceeds 40 ms, so next moves by 5 periods (50
    // ms) and is only 7 ms behind, giving one immediate tick instead of six.
    if (lag > kMaxLagPeriods * period) next += (lag / period) * period;
  }
}

}  // namespace

PeriodicTimer::PeriodicTimer() = default;

PeriodicTimer::~PeriodicTimer() { Stop(); }

unsigned PeriodicTimer::MinPeriod() { return 1; }

unsigned PeriodicTimer::MaxPeriod() { return 1000000; }

bool PeriodicTimer::Start(unsigned delayMs, unsigned periodMs, bool oneShot,
                          std::function<void()> tick) {
  if (!tick || delayMs > MaxPeriod()) return false;
  if (!oneShot && (periodMs < MinPeriod() || periodMs > MaxPeriod())) return false;
  Stop();
  auto st = std::make_shared<State>();
  // Created suspended so that st_ and thread_ are assigned before the body can run, because a tick
  // that calls Stop reads both.
  auto thread = Thread::CreateSuspended(
      [st, delayMs, periodMs, oneShot, tick = std::move(tick)]() -> unsigned {
        RunTimer(*st, delayMs, periodMs, oneShot, tick);
        return 0;
      });
  if (!thread) return false;
  st_ = std::move(st);
  thread_ = std::move(thread);
  thread_->Resume();
  return true;
}

void PeriodicTimer::Stop() {
  if (!thread_) return;
  {
    MutexLock lock(st_->m);
    st_->stop = true;
    st_->cv.notify_all();
  }
  // Joining here would wait for this very thread, so thread_ and st_ are kept for a later Stop to
  // join.
  if (thread_->Id() == GetCurrentThreadId()) return;
  thread_->Join(INFINITE);
  thread_.reset();
  st_.reset();
}
