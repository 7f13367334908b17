#include "platform/com/cocreate.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

#include "platform/com/registry.h"
#include "platform/com/text.h"

namespace {

// Longest ProgID accepted.
constexpr size_t kMaxProgIdLength = 256;

thread_local int t_initCount = 0;

// The server libraries loaded so far, by registered path. The mutex is recursive because
// a server's own code (constructors, DllGetClassObject) runs under it and may create
// objects in turn; it is held across DllGetClassObject so that no library is unloaded
// between being found and handing out its factory.
struct LibraryTable {
  std::recursive_mutex mutex;  // guards handles
  std::map<std::string, void*> handles;
};

LibraryTable& Libraries() {
  static LibraryTable* table = new LibraryTable;  // never destroyed: libraries stay loaded at exit
  return *table;
}

}  // namespace

HRESULT CoInitialize(void* reserved) {
  (void)reserved;
  return t_initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (t_initCount > 0) --t_initCount;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (progId == nullptr || clsid == nullptr) return E_INVALIDARG;
  *clsid = IID_NULL;
  size_t length = 0;
  while (length <= kMaxProgIdLength && progId[length] != 0) ++length;
  if (length == 0 || length > kMaxProgIdLength) return CO_E_CLASSSTRING;
  const std::string name = Utf16ToUtf8(std::u16string_view(progId, length));
  if (name.find('\\') != std::string::npos) return CO_E_CLASSSTRING;
  const std::optional<std::string> value = RegLookup(name + "\\CLSID", "");
  if (!value || !GuidFromString(*value, clsid)) {
    *clsid = IID_NULL;
    return CO_E_CLASSSTRING;
  }
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD ctx, void* reserved, REFIID riid, void** ppv) {
  (void)reserved;
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!(ctx & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  const std::optional<std::string> path = RegLookup("CLSID\\" + GuidToString(clsid) + "\\InprocServer32", "");
  if (!path || path->empty()) return REGDB_E_CLASSNOTREG;

  LibraryTable& table = Libraries();
  std::lock_guard<std::recursive_mutex> lock(table.mutex);
  void* handle = nullptr;
  const auto it = table.handles.find(*path);
  if (it != table.handles.end()) {
    handle = it->second;
  } else {
    handle = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return CO_E_DLLNOTFOUND;
    table.handles.emplace(*path, handle);
  }
  auto getClassObject = reinterpret_cast<PFN_DllGetClassObject>(dlsym(handle, "DllGetClassObject"));
  if (getClassObject == nullptr) return CO_E_ERRORINDLL;
  return getClassObject(clsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD ctx, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  void* object = nullptr;
  HRESULT hr = CoGetClassObject(clsid, ctx, nullptr, IID_IClassFactory, &object);
  if (FAILED(hr)) return hr;
  if (object == nullptr) return E_UNEXPECTED;
  auto* factory = static_cast<IClassFactory*>(object);
  hr = factory->CreateInstance(outer, riid, ppv);
  factory->Release();
  return hr;
}

void CoFreeUnusedLibraries() {
  LibraryTable& table = Libraries();
  std::lock_guard<std::recursive_mutex> lock(table.mutex);
  for (auto it = table.handles.begin(); it != table.handles.end();) {
    auto canUnloadNow = reinterpret_cast<PFN_DllCanUnloadNow>(dlsym(it->second, "DllCanUnloadNow"));
    if (canUnloadNow != nullptr && canUnloadNow() == S_OK) {
      void* handle = it->second;
      it = table.handles.erase(it);
      dlclose(handle);
    } else {
      ++it;
    }
  }
}
