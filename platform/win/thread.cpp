/*
 * Implements thread ids, sleeping, events and suspended threads on pthreads and CLOCK_MONOTONIC.
 * Each Thread shares a State with its pthread. ThreadEntry parks until Resume sets Run or the
 * destructor sets Release, and it runs the body only on Run. Event::Wait blocks on a condition
 * variable, or, when the caller has a winlayer queue, alternates between serving sent messages and
 * sleeping in WaitForWake, which Set pokes. Join and the destructor wait on the finished event, so
 * they pump the same way.
 */
#include "platform/win/thread.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/mutex.h"
#include "platform/win/thread_queue.h"

namespace {

// Starts at 1 because 0 marks a thread with no id yet; on wraparound the loop below skips 0.
std::atomic<uint32_t> g_nextThreadId{1};
thread_local uint32_t t_threadId = 0;

uint32_t AllocateThreadId() {
  uint32_t id = g_nextThreadId.fetch_add(1, std::memory_order_relaxed);
  while (id == 0) id = g_nextThreadId.fetch_add(1, std::memory_order_relaxed);
  return id;
}

}  // namespace

uint32_t GetCurrentThreadId() {
  // Threads not made by CreateSuspended get an id on their first call here.
  if (t_threadId == 0) t_threadId = AllocateThreadId();
  return t_threadId;
}

void Sleep(unsigned ms) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  // With INFINITE this never returns; the deadline moves on one hour at a time.
  if (ms == INFINITE) {
    for (;;) {
      deadline.tv_sec += 3600;
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
      }
    }
  }
  deadline.tv_sec += static_cast<time_t>(ms / 1000);
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  // For example, 1500 ms added to 3 s plus 700000000 ns gives 4 s plus 1200000000 ns, which
  // carries to 5 s plus 200000000 ns.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  // clock_nanosleep returns the error number itself. After a signal, it resumes toward the same
  // absolute deadline, so the total sleep does not grow.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

uint64_t GetTickCount64() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// ---------------------------------------------------------------------------------------
// Event

struct Event::Impl {
  Mutex m;
  std::condition_variable cv;  // for waiters without a message queue
  const bool manual;
  bool state GUARDED_BY(m);
  std::vector<winlayer::ThreadQueue*> pumping GUARDED_BY(m);  // queues of pumping waiters, to poke on Set

  Impl(bool manualReset, bool initialState) : manual(manualReset), state(initialState) {}

  void Unregister(winlayer::ThreadQueue* q) REQUIRES(m) {
    auto it = std::find(pumping.begin(), pumping.end(), q);
    if (it != pumping.end()) pumping.erase(it);
  }
};

Event::Event(bool manualReset, bool initialState)
    : d_(std::make_unique<Impl>(manualReset, initialState)) {}

Event::~Event() = default;

void Event::Set() {
  // Everything happens under the lock: a waiter released here may destroy the event as
  // soon as it gets the lock back.
  MutexLock lock(d_->m);
  d_->state = true;
  d_->cv.notify_all();
  for (winlayer::ThreadQueue* q : d_->pumping) winlayer::Poke(*q);
}

void Event::Reset() {
  MutexLock lock(d_->m);
  d_->state = false;
}

bool Event::IsSet() const {
  MutexLock lock(d_->m);
  return d_->state;
}

WaitResult Event::Wait(unsigned ms) {
  if (ms != 0) lockcheck::RefuseWait("a wait for an event");
  Impl& d = *d_;
  const bool timed = ms != INFINITE;
  const winlayer::Clock::time_point deadline =
      winlayer::Clock::now() + std::chrono::milliseconds(ms);

  winlayer::ThreadQueue* q = winlayer::CurrentQueue();
  if (q == nullptr) {
    MutexLock lock(d.m);
    auto ready = [&d]() REQUIRES(d.m) { return d.state; };
    if (timed) {
      if (!lock.WaitUntil(d.cv, deadline, ready)) return WaitResult::Timeout;
    } else {
      lock.Wait(d.cv, ready);
    }
    // An auto-reset event clears itself on release, so other waiters woken by the same notify_all
    // find it unset and wait again.
    if (!d.manual) d.state = false;
    return WaitResult::Signaled;
  }

  // Pumping wait: serve sent messages, then test the state; once registered, Set pokes the
  // queue, so a Set after the test cannot be missed by WaitForWake.
  lockcheck::RefuseNestedLoop("a pumping wait");
  bool registered = false;
  for (;;) {
    while (winlayer::DispatchOneSent(*q)) {
    }
    {
      MutexLock lock(d.m);
      if (d.state) {
        if (!d.manual) d.state = false;
        if (registered) d.Unregister(q);
        return WaitResult::Signaled;
      }
      // Tested after the state, so an event that was set by the deadline still counts. With ms 0,
      // the first pass ends here, before registering or sleeping.
      if (timed && winlayer::Clock::now() >= deadline) {
        if (registered) d.Unregister(q);
        return WaitResult::Timeout;
      }
      if (!registered) {
        d.pumping.push_back(q);
        registered = true;
      }
    }
    // Wakes on a poke from Set or on a newly sent message; either way the loop dispatches and
    // tests again.
    winlayer::WaitForWake(*q, timed ? &deadline : nullptr);
  }
}

// ---------------------------------------------------------------------------------------
// Thread

struct Thread::State {
  // Stays Suspended until Resume makes it Run or the destructor makes it Release; the body runs
  // only on Run.
  enum class Start { Suspended, Run, Release };

  std::function<unsigned()> body;
  uint32_t id = 0;
  pthread_t handle{};
  Mutex m;
  std::condition_variable cv;
  Start start GUARDED_BY(m) = Start::Suspended;
  // Manual-reset and never reset, so Finished stays true and every later Join returns Signaled at
  // once.
  Event finished{true, false};
  std::atomic<unsigned> exitCode{0};
};

namespace {

void* ThreadEntry(void* arg) {
  // This is the heap-held shared_ptr from CreateSuspended. Moving out of it and deleting it leaves
  // this thread its own reference to the state.
  auto* holder = static_cast<std::shared_ptr<Thread::State>*>(arg);
  std::shared_ptr<Thread::State> st = std::move(*holder);
  delete holder;
  t_threadId = st->id;  // the id CreateSuspended gave it

  bool run = false;
  {
    MutexLock lock(st->m);
    lock.Wait(st->cv, [&st]() REQUIRES(st->m) { return st->start != Thread::State::Start::Suspended; });
    run = st->start == Thread::State::Start::Run;
  }
  if (run) {
    const unsigned code = st->body();
    // Stored before finished is set, so a caller whose Join returned Signaled reads the final code
    // through ExitCode's acquire load.
    st->exitCode.store(code, std::memory_order_release);
    // Senders still blocked on this thread's windows are released before joiners wake.
    winlayer::ShutdownCurrentQueue();
    st->finished.Set();
  }
  return nullptr;
}

}  // namespace

Thread::Thread(std::shared_ptr<State> state) : st_(std::move(state)) {}

std::unique_ptr<Thread> Thread::CreateSuspended(std::function<unsigned()> body) {
  if (!body) return nullptr;
  auto st = std::make_shared<State>();
  st->body = std::move(body);
  st->id = AllocateThreadId();
  // Freed by ThreadEntry, or below when no thread was created.
  auto* arg = new std::shared_ptr<State>(st);
  pthread_t handle{};
  if (pthread_create(&handle, nullptr, ThreadEntry, arg) != 0) {
    delete arg;
    return nullptr;
  }
  st->handle = handle;
  return std::unique_ptr<Thread>(new Thread(std::move(st)));
}

Thread::~Thread() {
  State& s = *st_;
  bool resumed = false;
  {
    MutexLock lock(s.m);
    // A never-resumed thread is told to leave without running its body. Its finished event is then
    // never set, so only a resumed thread is waited on below.
    if (s.start == State::Start::Suspended) s.start = State::Start::Release;
    resumed = s.start == State::Start::Run;
    s.cv.notify_all();
  }
  if (s.id == GetCurrentThreadId()) {
    // Destroyed by its own body: the thread cannot join itself.
    pthread_detach(s.handle);
    return;
  }
  if (resumed) {
    lockcheck::RefuseWait("a wait for a thread's end");
    // Waiting on the event first makes this a pumping wait when the caller has a queue;
    // pthread_join then only reaps a thread that has already set it.
    s.finished.Wait(INFINITE);
  }
  pthread_join(s.handle, nullptr);
}

void Thread::Resume() {
  MutexLock lock(st_->m);
  if (st_->start == State::Start::Suspended) {
    st_->start = State::Start::Run;
    st_->cv.notify_all();
  }
}

WaitResult Thread::Join(unsigned ms) {
  // A thread waiting for its own end would never return.
  if (st_->id == GetCurrentThreadId()) return WaitResult::Failed;
  if (ms != 0) lockcheck::RefuseWait("a wait for a thread's end");
  return st_->finished.Wait(ms);
}

bool Thread::Finished() const { return st_->finished.IsSet(); }

unsigned Thread::ExitCode() const { return st_->exitCode.load(std::memory_order_acquire); }

uint32_t Thread::Id() const { return st_->id; }
