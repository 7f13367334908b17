// The lock rules' own check: compiled by the fuzz tree's configuration once per case, with
// the tree's thread safety flags. Case 0 keeps every rule and must compile; every other
// case breaks one and must not.
#include "platform/mutex.h"

namespace {

struct Counter {
  Mutex lock;
  std::condition_variable changed;
  int value GUARDED_BY(lock) = 0;
  SharedMutex tableLock;
  int table GUARDED_BY(tableLock) = 0;

  void AddLocked(int n) REQUIRES(lock) { value += n; }

  int Check() {
#if VMS_CASE == 0
    MutexLock held(lock);
    AddLocked(1);
    held.WaitFor(changed, std::chrono::milliseconds(0), [this]() REQUIRES(lock) { return value > 0; });
    held.Unlock();
    held.Lock();
    value = 2;
    {
      WriterLock writer(tableLock);
      table = value;
    }
    ReaderLock reader(tableLock);
    return table;
#elif VMS_CASE == 1  // written without its lock
    value = 1;
    return 0;
#elif VMS_CASE == 2  // written under a shared lock
    ReaderLock reader(tableLock);
    table = 1;
    return 0;
#elif VMS_CASE == 3  // read after the lock was let go
    MutexLock held(lock);
    held.Unlock();
    return value;
#elif VMS_CASE == 4  // a function that needs the lock, called without it
    AddLocked(1);
    return 0;
#elif VMS_CASE == 5  // a wait's predicate that reads guarded data without saying REQUIRES
    MutexLock held(lock);
    held.Wait(changed, [this] { return value > 0; });
    return 0;
#endif
  }
};

}  // namespace

int ThreadSafetyCheck() { return Counter().Check(); }
