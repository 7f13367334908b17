/*
 * Tests in-process object creation against a temporary registry. It covers ProgID lookup, and
 * CoCreateInstance and CoGetClassObject loading the test server library. It also checks that
 * CoFreeUnusedLibraries unloads that library once no object, factory or server lock remains. The
 * fixture writes the ProgID mapping in the machine scope and the library path in the user scope,
 * so a lookup has to consult both scopes. ServerLoaded asks the loader whether the library is
 * mapped without loading it. The last tests cover this program's own module lock count, per-thread
 * CoInitialize counting and ModulePathOf.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include "platform/com/cocreate.h"
#include "platform/com/module.h"
#include "platform/com/registry.h"
#include "platform/com/text.h"
#include "tests/platform/com/temp_registry.h"
#include "tests/platform/com/test_server_ids.h"

namespace {

// RTLD_NOLOAD returns a handle only if the library is already loaded, and that handle adds a
// reference, so it is closed at once to leave the loader's count unchanged.
bool ServerLoaded() {
  void* handle = dlopen(VMS_COM_TEST_SERVER, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

class ComCoCreate : public TempRegistryTest {
 protected:
  void SetUp() override {
    TempRegistryTest::SetUp();
    CoInitialize(nullptr);
    // The ProgID in the machine's registry, the class in the user's: both are looked up.
    RegistryFile machine;
    ASSERT_TRUE(machine.Load(RegScope::Machine));
    // The ProgID's CLSID subkey holds the class's GUID string as its default value, which has an
    // empty value name.
    ASSERT_TRUE(machine.SetValue(Utf16ToUtf8(kComTestProgId) + "\\CLSID", "", GuidToString(CLSID_ComTestObject)));
    ASSERT_TRUE(machine.Save());
    Register(CLSID_ComTestObject, VMS_COM_TEST_SERVER);
  }
  void TearDown() override {
    CoFreeUnusedLibraries();
    CoUninitialize();
    TempRegistryTest::TearDown();
  }

  // A failing ASSERT inside this void helper returns only from the helper, so the calling test
  // goes on.
  static void Register(const CLSID& clsid, const std::string& path) {
    RegistryFile user;
    ASSERT_TRUE(user.Load(RegScope::User));
    ASSERT_TRUE(user.SetValue("CLSID\\" + GuidToString(clsid) + "\\InprocServer32", "", path));
    ASSERT_TRUE(user.Save());
  }

  // Invoke receives arguments last first, so b goes in args[0] and a in args[1], and the server
  // returns a - b.
  static HRESULT Subtract(IDispatch* object, LONG a, LONG b, LONG* result) {
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[0].vt = VT_I4;
    args[0].lVal = b;
    args[1].vt = VT_I4;
    args[1].lVal = a;
    DISPPARAMS params{args, nullptr, 2, 0};
    VARIANT out;
    const HRESULT hr = object->Invoke(kDispidSubtract, IID_NULL, 1024, DISPATCH_METHOD, &params, &out, nullptr, nullptr);
    *result = out.lVal;
    VariantClear(&out);
    return hr;
  }
};

TEST_F(ComCoCreate, CreateByProgIdCallAndUnload) {
  CLSID clsid;
  // The ProgID is resolved through the machine-scope key written in SetUp.
  ASSERT_EQ(CLSIDFromProgID(kComTestProgId, &clsid), S_OK);
  EXPECT_TRUE(clsid == CLSID_ComTestObject);

  IDispatch* object = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&object)),
            S_OK);
  ASSERT_NE(object, nullptr);
  LONG difference = 0;
  ASSERT_EQ(Subtract(object, 50, 8, &difference), S_OK);
  EXPECT_EQ(difference, 42);

  std::u16string name = u"greet";
  // GetIDsOfNames takes writable LPOLESTRs, hence the mutable u16string buffer.
  LPOLESTR names[1] = {name.data()};
  DISPID id = 0;
  ASSERT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 1024, &id), S_OK);
  EXPECT_EQ(id, kDispidGreet);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = SysAllocString(u"world");
  DISPPARAMS params{&arg, nullptr, 1, 0};
  VARIANT result;
  ASSERT_EQ(object->Invoke(id, IID_NULL, 1024, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(BstrToUtf8(result.bstrVal), "hello, world");
  VariantClear(&result);  // a string the server allocated, freed here
  VariantClear(&arg);

  // The object lives in the server's module: this program's own count is untouched.
  EXPECT_EQ(ComModuleLockCount(), 0);
  // While one object is alive the library must stay loaded, and the object still answers calls
  // after the unload attempt.
  CoFreeUnusedLibraries();
  ASSERT_TRUE(ServerLoaded());  // a live object keeps its library
  ASSERT_EQ(Subtract(object, 1, 2, &difference), S_OK);
  EXPECT_EQ(difference, -1);

  // Release returns 0 because this was the only reference; after that nothing holds the server, so
  // the next CoFreeUnusedLibraries unloads it.
  EXPECT_EQ(object->Release(), 0u);
  CoFreeUnusedLibraries();
  EXPECT_FALSE(ServerLoaded());

  // Loaded again on demand.
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)),
            S_OK);
  object->Release();
}

// Here only factory references and LockServer locks hold the library, with no object alive.
TEST_F(ComCoCreate, FactoryReferencesAndServerLocksKeepTheLibrary) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_ComTestObject, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  CoFreeUnusedLibraries();
  ASSERT_TRUE(ServerLoaded());

  // The sentinel 1 shows that a failing CreateInstance writes null to its output.
  void* object = reinterpret_cast<void*>(1);
  // Any outer object is refused before anything is created.
  EXPECT_EQ(factory->CreateInstance(factory, IID_IUnknown, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  // The factory's objects do not offer IClassFactory, so the request fails with E_NOINTERFACE and
  // gives no object.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);

  // The lock keeps the library loaded after the last factory reference is gone; a new factory is
  // then needed to drop the lock with LockServer(0).
  ASSERT_EQ(factory->LockServer(1), S_OK);
  factory->Release();
  CoFreeUnusedLibraries();
  ASSERT_TRUE(ServerLoaded());

  ASSERT_EQ(CoGetClassObject(CLSID_ComTestObject, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  ASSERT_EQ(factory->LockServer(0), S_OK);
  factory->Release();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(ServerLoaded());
}

// Each failure stage has its own code. A ProgID that is unknown, empty or names a key path gives
// CO_E_CLASSSTRING, and a null one gives E_INVALIDARG. After that come an unregistered class, an
// unsupported context, a missing file, a library that is not a server, and a server that does not
// serve the class.
TEST_F(ComCoCreate, LookupFailures) {
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(u"Vms.NoSuchThing", &clsid), CO_E_CLASSSTRING);
  // The CLSID subkey's own path exists in the registry, yet it is not accepted as a ProgID.
  EXPECT_EQ(CLSIDFromProgID(u"Vms.ComTestObject\\CLSID", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(u"", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);

  void* object = reinterpret_cast<void*>(1);
  const CLSID unknown = {0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  // The class is registered only with an InprocServer32 path, so asking for context 4 alone finds
  // no registration.
  EXPECT_EQ(CoCreateInstance(CLSID_ComTestObject, nullptr, 4 /* local server */, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);

  const CLSID missingFile = {0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 9}};
  // The registered path lies in the temporary directory, where no such file exists.
  Register(missingFile, dir_ + "/no-such-library.so");
  EXPECT_EQ(CoCreateInstance(missingFile, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), CO_E_DLLNOTFOUND);

  const CLSID notAServer = {0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 10}};
  Register(notAServer, VMS_COM_NO_SERVER_LIBRARY);
  EXPECT_EQ(CoCreateInstance(notAServer, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), CO_E_ERRORINDLL);

  // A registered library that does not serve the class.
  const CLSID otherClass = {0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 11}};
  Register(otherClass, VMS_COM_TEST_SERVER);
  EXPECT_EQ(CoCreateInstance(otherClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
}

// Private ComObject base adds to this program's module lock count for the object's lifetime.
// QueryInterface always fails, and counting goes to InternalAddRef and InternalRelease, which
// delete the object at zero.
class LocalObject final : public IUnknown, private ComObject {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return InternalAddRef(); }
  ULONG Release() override { return InternalRelease(); }
};

TEST(ComModule, ObjectsLockTheirModuleFromConstructionToDestruction) {
  ASSERT_EQ(ComModuleLockCount(), 0);
  auto* object = new LocalObject;
  EXPECT_EQ(ComModuleLockCount(), 1);
  // Because the first AddRef returns 1, a new object starts with a count of zero.
  EXPECT_EQ(object->AddRef(), 1u);  // the creator's reference is the first
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(object->Release(), 0u);  // deleted (leak check)
  EXPECT_EQ(ComModuleLockCount(), 0);
  ComModuleUnlock();  // unbalanced: the count stays at zero
  EXPECT_EQ(ComModuleLockCount(), 0);
  ComModuleLock();
  EXPECT_EQ(ComModuleLockCount(), 1);
  ComModuleUnlock();
}

// A second CoInitialize on the same thread returns S_FALSE and needs its own CoUninitialize; only
// after both calls does a new one return S_OK.
TEST(ComCoInitialize, CountsPerThread) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

// realpath makes the comparison against the program's canonical path. An address inside the server
// must name the server's file, and a null address gives an empty string.
TEST(ComModulePathOf, NamesTheFileHoldingTheAddress) {
  char self[PATH_MAX];
  ASSERT_NE(realpath("/proc/self/exe", self), nullptr);
  EXPECT_EQ(ModulePathOf(reinterpret_cast<const void*>(&ServerLoaded)), self);

  // The server is loaded directly, outside COM, only to get the address of its exported entry
  // point.
  void* server = dlopen(VMS_COM_TEST_SERVER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(server, nullptr);
  char expected[PATH_MAX];
  ASSERT_NE(realpath(VMS_COM_TEST_SERVER, expected), nullptr);
  EXPECT_EQ(ModulePathOf(dlsym(server, "DllGetClassObject")), expected);
  dlclose(server);
  EXPECT_EQ(ModulePathOf(nullptr), "");
}

}  // namespace
