// The test builds' record of the locks each thread holds (platform/mutex.h).
#include "platform/mutex.h"

#ifdef VMS_LOCK_CHECKS

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VMS_SANITIZER_STACK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VMS_SANITIZER_STACK 1
#endif
#endif
#ifdef VMS_SANITIZER_STACK
#include <sanitizer/common_interface_defs.h>
#else
#include <execinfo.h>
#endif

namespace lockcheck {
namespace {

// The first kNamed locks held are kept with their sites; deeper ones are only counted.
constexpr int kNamed = 16;

struct HeldLock {
  const void* holder;
  Site site;
  const void* mutex;
};

// Trivially destructible, so that it stays usable while the thread ends.
struct ThreadRecord {
  HeldLock held[kNamed];
  int named;
  int unnamed;
};

thread_local ThreadRecord t_record;

}  // namespace

void Taken(const void* holder, const Site& site, const void* mutex) {
  ThreadRecord& r = t_record;
  if (r.named < kNamed) {
    r.held[r.named++] = HeldLock{holder, site, mutex};
  } else {
    ++r.unnamed;
  }
}

void Released(const void* holder) {
  ThreadRecord& r = t_record;
  // Usually the last one taken; Unlock and Lock of a scoped lock can reorder them.
  for (int i = r.named - 1; i >= 0; --i) {
    if (r.held[i].holder != holder) continue;
    for (int j = i + 1; j < r.named; ++j) r.held[j - 1] = r.held[j];
    --r.named;
    return;
  }
  if (r.unnamed > 0) --r.unnamed;
}

int HeldCount() { return t_record.named + t_record.unnamed; }

void RefuseWait(const char* what, const void* mutex) {
  const ThreadRecord& r = t_record;
  int others = r.unnamed;
  for (int i = 0; i < r.named; ++i) {
    if (mutex == nullptr || r.held[i].mutex != mutex) ++others;
  }
  if (others == 0) return;
  // Straight to standard error: the program ends here, and no log handler may keep it.
  std::fprintf(stderr, "Refused: %s while this thread holds %d lock(s):\n", what, r.named + r.unnamed);
  for (int i = r.named - 1; i >= 0; --i) {
    const Site& s = r.held[i].site;
    std::fprintf(stderr, "  the lock taken in %s at %s:%u%s\n", s.function, s.file, s.line,
                 mutex != nullptr && r.held[i].mutex == mutex ? " (the wait's own)" : "");
  }
  if (r.unnamed > 0) std::fprintf(stderr, "  and %d more\n", r.unnamed);
#ifdef VMS_SANITIZER_STACK
  __sanitizer_print_stack_trace();
#else
  void* frames[64];
  backtrace_symbols_fd(frames, backtrace(frames, 64), 2);
#endif
  std::fflush(stderr);
  std::abort();
}

void RefuseNestedLoop(const char* what) { RefuseWait(what, nullptr); }

}  // namespace lockcheck

#endif  // VMS_LOCK_CHECKS
