// Threads, events and time.
//
// Every blocking wait here (Event::Wait, Thread::Join) is a pumping wait when the calling
// thread has a message queue (it created a window, or ran a message loop): while it waits
// it keeps serving the messages SENT to its windows from other threads (posted messages
// wait for the next pump). A thread without a queue just waits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/win/types.h"

enum class WaitResult { Signaled, Timeout, Failed };

// A manual-reset (the default) or auto-reset event. An auto-reset event releases one
// waiter per Set and is reset by the wait it releases.
class Event {
 public:
  explicit Event(bool manualReset = true, bool initialState = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  // Waits at most ms milliseconds (INFINITE: no limit; 0: only tests the state).
  WaitResult Wait(unsigned ms);

  struct Impl;

 private:
  std::unique_ptr<Impl> d_;
};

// A thread created suspended: its body runs only after Resume().
class Thread {
 public:
  // nullptr when body is empty or the thread cannot be created.
  static std::unique_ptr<Thread> CreateSuspended(std::function<unsigned()> body);
  // Joins a thread that was resumed (a pumping wait); a never-resumed thread ends
  // without running its body.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Lets the body run; later calls do nothing.
  void Resume();
  // Waits for the body to end: Signaled when it ended, Timeout when it did not within ms,
  // Failed when called from the thread itself.
  WaitResult Join(unsigned ms);
  bool Finished() const;
  // The body's return value; 0 while it has not finished.
  unsigned ExitCode() const;
  // Never 0; the value GetCurrentThreadId() returns on this thread.
  uint32_t Id() const;

  struct State;

 private:
  explicit Thread(std::shared_ptr<State> state);
  std::shared_ptr<State> st_;
};

// A stable, nonzero id of the calling thread, unique within the process.
uint32_t GetCurrentThreadId();
// Sleeps without serving messages.
void Sleep(unsigned ms);
// Milliseconds of CLOCK_MONOTONIC.
uint64_t GetTickCount64();
