// Per-module bookkeeping of an in-process server: the lock count behind DllCanUnloadNow
// and reference counting for its objects. Built into the static library every module
// links, so each shared library and each program has its own count.
#pragma once

#include <atomic>
#include <string>

#include "platform/com/com.h"

// The count of live objects, outstanding class factory references and server locks of
// this module: DllCanUnloadNow may say S_OK exactly when it is zero.
void ComModuleLock();
void ComModuleUnlock();  // never goes below zero
LONG ComModuleLockCount();

// Reference count for an object that implements one or more interfaces. It starts at 0,
// so whoever creates the object takes the first reference with AddRef (or
// QueryInterface); the object keeps the module locked from construction to destruction:
//
//   class Thing final : public IDispatch, private ComObject {
//     ULONG AddRef() override { return InternalAddRef(); }
//     ULONG Release() override { return InternalRelease(); }
//     ...
//   };
class ComObject {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

 protected:
  ComObject() noexcept { ComModuleLock(); }
  virtual ~ComObject() { ComModuleUnlock(); }

  ULONG InternalAddRef() noexcept { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Deletes the object when the count reaches zero.
  ULONG InternalRelease() noexcept {
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> refs_{0};
};

// Absolute path of the executable or shared library that contains the address; empty
// when it cannot be told.
std::string ModulePathOf(const void* addressInModule);
