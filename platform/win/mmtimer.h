// A periodic or one-shot timer with millisecond resolution, ticking on a thread of its own.
#pragma once

#include <functional>
#include <memory>

class Thread;

class PeriodicTimer {
 public:
  PeriodicTimer();
  // Stops the timer.
  ~PeriodicTimer();
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;

  // Runs tick on the timer's thread delayMs after the call, then (unless oneShot) every
  // periodMs, at absolute deadlines on the monotonic clock. A timer that falls more than a
  // few periods behind skips the missed ticks instead of running them in a burst. A timer
  // still running is stopped first (see Stop). False when tick is empty, delayMs exceeds
  // MaxPeriod(), periodMs is outside [MinPeriod(), MaxPeriod()] for a periodic timer (a
  // one-shot ignores it), or no thread can be made.
  bool Start(unsigned delayMs, unsigned periodMs, bool oneShot, std::function<void()> tick);
  // Ends the ticks and waits for the timer's thread with a pumping wait, so a tick blocked
  // in SendMessage to a window of the calling thread completes. Does nothing when stopped.
  // Called from inside the tick, it only ends the ticks (the thread is joined later).
  void Stop();

  static unsigned MinPeriod();
  static unsigned MaxPeriod();

  struct State;

 private:
  std::shared_ptr<State> st_;
  std::unique_ptr<Thread> thread_;
};
