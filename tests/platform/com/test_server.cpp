// A tiny in-process server: one class with a dispatch table.
#include "platform/com/classfactory.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/module.h"
#include "tests/platform/com/test_server_ids.h"

namespace {

// Serves IDispatch through the static DispatchTable; reference counting goes to ComObject's
// InternalAddRef and InternalRelease.
class ComTestObject final : public IDispatch, private ComObject {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return InternalAddRef(); }
  ULONG Release() override { return InternalRelease(); }

  // There is no type information, so the count is zero.
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return Table().GetIDsOfNames(names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT* argErr) override {
    // The table gets this object, so its entries run as member calls on it.
    return Table().Invoke(this, id, flags, params, result, argErr);
  }

  HRESULT Subtract(LONG a, LONG b, LONG* result) {
    *result = a - b;
    return S_OK;
  }

  HRESULT Greet(BSTR name, BSTR* result) {
    std::u16string text = u"hello, ";
    // A null BSTR counts as empty: Greet(null) gives "hello, ".
    if (name != nullptr) text.append(name, SysStringLen(name));
    *result = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *result ? S_OK : E_OUTOFMEMORY;
  }

 private:
  // A function-local static is built once on first use, and the language makes that first build
  // thread-safe.
  static const DispatchTable<ComTestObject>& Table() {
    static const DispatchTable<ComTestObject> table{
        DispatchTable<ComTestObject>::Method(kDispidSubtract, u"Subtract", &ComTestObject::Subtract),
        DispatchTable<ComTestObject>::Method(kDispidGreet, u"Greet", &ComTestObject::Greet)};
    return table;
  }
};

}  // namespace

VMS_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // Only CLSID_ComTestObject is served; ppv is already null for the error return.
  if (!(clsid == CLSID_ComTestObject)) return CLASS_E_CLASSNOTAVAILABLE;
  // One factory lives for the whole process, and its QueryInterface decides which interface the
  // caller receives.
  static ClassFactory<ComTestObject> factory;
  return factory.QueryInterface(riid, ppv);
}

// Reports that the library can be unloaded only while the module lock count is zero.
VMS_EXPORT HRESULT DllCanUnloadNow() { return ComModuleLockCount() == 0 ? S_OK : S_FALSE; }
