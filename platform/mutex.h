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
//
// No box, modal dialog, message pump or send that waits for another thread runs while the
// thread holds one of these locks: what such a loop dispatches may take the same lock. Nor
// does any other wait for another thread or process (an event, a thread's end, a send
// that waits for room or for a port to be mended, the end of a control's calls under
// way, a statement that may wait on the database's busy lock): the lock would be held for
// as long as the other takes, and the other may want it. The analysis cannot see these
// paths, so the test builds (VMS_LOCK_CHECKS) check them as the program runs: every lock
// here tells the calling thread's record where it was taken, and every entry to a nested
// loop or such a wait calls RefuseNestedLoop (RefuseWait), which ends the program naming
// the locks held. A wait on a condition variable lets its lock go and stays legal. Elsewhere
// the record and the check are not built.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "platform/thread_annotations.h"

namespace lockcheck {

#ifdef VMS_LOCK_CHECKS
// Where a lock was taken.
struct Site {
  const char* file;
  const char* function;
  unsigned line;
};
// The calling thread took (or let go) the lock of mutex held by holder.
void Taken(const void* holder, const Site& site, const void* mutex);
void Released(const void* holder);
// How many of these locks the calling thread holds.
int HeldCount();
// Ends the program, naming what was about to run (e.g. "a message box") and the locks the
// calling thread holds, when it holds any; returns at once otherwise.
void RefuseNestedLoop(const char* what);
// The same for a wait for another thread or process, which may hold the lock of mutex
// only (the lock that the wait's own work needs; nullptr: none).
void RefuseWait(const char* what, const void* mutex = nullptr);
// The lock's constructors take the place they are called from as defaulted arguments.
#define VMS_LOCK_SITE_PARAM                                                       \
  , const char *lockFile = __builtin_FILE(), unsigned lockLine = __builtin_LINE(), \
    const char *lockFunction = __builtin_FUNCTION()
#define VMS_LOCK_SITE lockcheck::Site{lockFile, lockFunction, lockLine}
#else
inline int HeldCount() { return 0; }
inline void RefuseNestedLoop(const char*) {}
inline void RefuseWait(const char*, const void* = nullptr) {}
#define VMS_LOCK_SITE_PARAM
#endif

}  // namespace lockcheck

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
#ifdef VMS_LOCK_CHECKS
  explicit MutexLock(Mutex& mu VMS_LOCK_SITE_PARAM) ACQUIRE(mu) : lock_(mu.m_), site_(VMS_LOCK_SITE), mutex_(&mu) {
    lockcheck::Taken(this, site_, mutex_);
  }
  ~MutexLock() RELEASE() {
    if (lock_.owns_lock()) lockcheck::Released(this);
  }
  void Unlock() RELEASE() {
    lock_.unlock();
    lockcheck::Released(this);
  }
  void Lock() ACQUIRE() {
    lock_.lock();
    lockcheck::Taken(this, site_, mutex_);
  }
#else
  explicit MutexLock(Mutex& mu) ACQUIRE(mu) : lock_(mu.m_) {}
  ~MutexLock() RELEASE() {}
  void Unlock() RELEASE() { lock_.unlock(); }
  void Lock() ACQUIRE() { lock_.lock(); }
#endif
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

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
#ifdef VMS_LOCK_CHECKS
  const lockcheck::Site site_;
  const void* const mutex_;  // the Mutex held
#endif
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
  explicit ReaderLock(SharedMutex& mu VMS_LOCK_SITE_PARAM) ACQUIRE_SHARED(mu) : mu_(mu) {
    mu_.m_.lock_shared();
#ifdef VMS_LOCK_CHECKS
    lockcheck::Taken(this, VMS_LOCK_SITE, &mu);
#endif
  }
  ~ReaderLock() RELEASE() {
#ifdef VMS_LOCK_CHECKS
    lockcheck::Released(this);
#endif
    mu_.m_.unlock_shared();
  }
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;

 private:
  SharedMutex& mu_;
};

// Holds a SharedMutex alone to the end of the scope.
class SCOPED_CAPABILITY WriterLock {
 public:
  explicit WriterLock(SharedMutex& mu VMS_LOCK_SITE_PARAM) ACQUIRE(mu) : mu_(mu) {
    mu_.m_.lock();
#ifdef VMS_LOCK_CHECKS
    lockcheck::Taken(this, VMS_LOCK_SITE, &mu);
#endif
  }
  ~WriterLock() RELEASE() {
#ifdef VMS_LOCK_CHECKS
    lockcheck::Released(this);
#endif
    mu_.m_.unlock();
  }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  SharedMutex& mu_;
};

#undef VMS_LOCK_SITE_PARAM
#undef VMS_LOCK_SITE
