// Mutexes whose lock rules the compiler checks (thread_annotations.h), over the standard
// ones:
//
//   Mutex m_lock;                          // guards what follows
//   int m_count GUARDED_BY(m_lock) = 0;
//   ...
//   MutexLock lock(m_lock);                // held to the end of the scope
//   lock.Wait(m_cv, [this]() REQUIRES(m_lock) { return m_count > 0; });
//
// A condition variable is a std::condition_variable waited on through the MutexLock that
// holds its mutex. The analysis checks a lambda's body on its own, without the locks of the
// function around it: a wait's predicate that reads guarded data says REQUIRES.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "platform/thread_annotations.h"

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

 private:
  friend class MutexLock;
  std::mutex m_;
};

// Holds a Mutex from its construction to its end; Unlock and Lock let it go and take it
// again within the scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) ACQUIRE(mu) : lock_(mu.m_) {}
  ~MutexLock() RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void Unlock() RELEASE() { lock_.unlock(); }
  void Lock() ACQUIRE() { lock_.lock(); }

  // Waits on cv with the mutex let go, and holds it again on return (as the standard
  // condition variable's waits do; the same predicates, deadlines and results).
  void Wait(std::condition_variable& cv) { cv.wait(lock_); }
  template <class Ready>
  void Wait(std::condition_variable& cv, Ready ready) {
    cv.wait(lock_, std::move(ready));
  }
  template <class Rep, class Period, class Ready>
  bool WaitFor(std::condition_variable& cv, const std::chrono::duration<Rep, Period>& timeout, Ready ready) {
    return cv.wait_for(lock_, timeout, std::move(ready));
  }
  template <class Clock, class Duration, class Ready>
  bool WaitUntil(std::condition_variable& cv, const std::chrono::time_point<Clock, Duration>& deadline,
                 Ready ready) {
    return cv.wait_until(lock_, deadline, std::move(ready));
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

// A mutex that readers share and a writer holds alone.
class CAPABILITY("mutex") SharedMutex {
 public:
  SharedMutex() = default;
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

 private:
  friend class ReaderLock;
  friend class WriterLock;
  std::shared_mutex m_;
};

// Holds a SharedMutex shared to the end of the scope.
class SCOPED_CAPABILITY ReaderLock {
 public:
  explicit ReaderLock(SharedMutex& mu) ACQUIRE_SHARED(mu) : mu_(mu) { mu_.m_.lock_shared(); }
  ~ReaderLock() RELEASE() { mu_.m_.unlock_shared(); }
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;

 private:
  SharedMutex& mu_;
};

// Holds a SharedMutex alone to the end of the scope.
class SCOPED_CAPABILITY WriterLock {
 public:
  explicit WriterLock(SharedMutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.m_.lock(); }
  ~WriterLock() RELEASE() { mu_.m_.unlock(); }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  SharedMutex& mu_;
};
