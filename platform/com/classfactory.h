// The class factory an in-process server hands out from DllGetClassObject.
#pragma once

#include <atomic>
#include <new>

#include "platform/com/com.h"
#include "platform/com/module.h"

// Creates objects of T, a class whose objects start with no reference (such as a
// ComObject): the new object is AddRef'd, asked for the interface and Released, so it
// is destroyed again when it lacks the interface. The factory has static lifetime and is
// never deleted:
//
//   VMS_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
//     ...
//     static ClassFactory<Thing> factory;
//     return factory.QueryInterface(iid, out);
//   }
//
// While any reference to it is outstanding it holds one module lock, so a client holding
// the factory keeps the library loaded; LockServer adds and removes module locks.
template <class T>
class ClassFactory final : public IClassFactory {
 public:
  ClassFactory() = default;
  ~ClassFactory() = default;
  ClassFactory(const ClassFactory&) = delete;
  ClassFactory& operator=(const ClassFactory&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  ULONG AddRef() override {
    const ULONG refs = refs_.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (refs == 1) ComModuleLock();
    return refs;
  }

  ULONG Release() override {
    ULONG refs = refs_.load(std::memory_order_acquire);
    // An unbalanced Release must not wrap the count or drop a lock it does not hold.
    do {
      if (refs == 0) return 0;
    } while (!refs_.compare_exchange_weak(refs, refs - 1, std::memory_order_acq_rel));
    if (refs == 1) ComModuleUnlock();
    return refs - 1;
  }

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    T* object = new (std::nothrow) T;
    if (object == nullptr) return E_OUTOFMEMORY;
    object->AddRef();
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }

  HRESULT LockServer(BOOL lock) override {
    if (lock) {
      ComModuleLock();
    } else {
      ComModuleUnlock();
    }
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{0};
};
