#include "platform/com/cocreate.h"

#include <dlfcn.h>

#include <map>
#include <string>

#include "platform/com/registry.h"
#include "platform/com/text.h"
#include "platform/mutex.h"

namespace {

// Longest ProgID accepted.
constexpr size_t kMaxProgIdLength = 256;

thread_local int t_initCount = 0;

// A loaded server library, and the calls of its DllGetClassObject under way: a library in
// use is never unloaded, so none goes between being found and handing out its factory.
struct Library {
  void* handle = nullptr;
  int inUse = 0;
};

// The server libraries loaded so far, by registered path. A server's constructors (at
// loading) and its DllGetClassObject run with the mutex let go, since they may create
// objects in turn; only the unloading (DllCanUnloadNow, dlclose) runs under it.
struct LibraryTable {
  Mutex mutex;
  std::map<std::string, Library> libraries GUARDED_BY(mutex);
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
  void* handle = nullptr;
  {
    MutexLock lock(table.mutex);
    const auto it = table.libraries.find(*path);
    if (it != table.libraries.end()) {
      handle = it->second.handle;
      ++it->second.inUse;
    }
  }
  if (handle == nullptr) {
    // Loaded with the mutex let go; a thread that loaded it meanwhile keeps its entry and
    // the loader's count of this load is given back.
    void* loaded = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (loaded == nullptr) return CO_E_DLLNOTFOUND;
    MutexLock lock(table.mutex);
    Library& library = table.libraries[*path];
    if (library.handle == nullptr) {
      library.handle = loaded;
    } else {
      dlclose(loaded);  // the same handle: the loader counts each dlopen
    }
    handle = library.handle;
    ++library.inUse;
  }
  auto getClassObject = reinterpret_cast<PFN_DllGetClassObject>(dlsym(handle, "DllGetClassObject"));
  const HRESULT hr = getClassObject != nullptr ? getClassObject(clsid, riid, ppv) : CO_E_ERRORINDLL;
  MutexLock lock(table.mutex);
  --table.libraries[*path].inUse;
  return hr;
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
  MutexLock lock(table.mutex);
  for (auto it = table.libraries.begin(); it != table.libraries.end();) {
    auto canUnloadNow = reinterpret_cast<PFN_DllCanUnloadNow>(dlsym(it->second.handle, "DllCanUnloadNow"));
    if (it->second.inUse == 0 && canUnloadNow != nullptr && canUnloadNow() == S_OK) {
      void* handle = it->second.handle;
      it = table.libraries.erase(it);
      dlclose(handle);
    } else {
      ++it;
    }
  }
}
