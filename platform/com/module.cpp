/*
 * Keeps this module's lock count in an atomic and finds the file that holds a given address. Each
 * object's life and each server lock add one lock and later remove it, and DllCanUnloadNow
 * compares the count with zero.
 */
#include "platform/com/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

namespace {

std::atomic<LONG> g_lockCount{0};

}  // namespace

void ComModuleLock() { g_lockCount.fetch_add(1, std::memory_order_acq_rel); }

void ComModuleUnlock() {
  LONG count = g_lockCount.load(std::memory_order_acquire);
  // The count is decremented only while it is positive, so an unmatched unlock leaves 0. A failed
  // exchange reloads count and tries again.
  while (count > 0 && !g_lockCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
  }
}

LONG ComModuleLockCount() { return g_lockCount.load(std::memory_order_acquire); }

std::string ModulePathOf(const void* addressInModule) {
  Dl_info info{};
  if (addressInModule == nullptr || dladdr(addressInModule, &info) == 0 || info.dli_fname == nullptr ||
      info.dli_fname[0] == '\0') {
    return std::string();
  }
  char resolved[PATH_MAX];
  // realpath resolves a relative or symlinked name; if it fails, a name that is already absolute
  // is still returned.
  if (realpath(info.dli_fname, resolved) != nullptr) return std::string(resolved);
  if (info.dli_fname[0] == '/') return std::string(info.dli_fname);
  return std::string();
}
