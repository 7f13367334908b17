// The library's server exports: class object, unload check, and registration in the
// machine or the user registry.
#include <string>

#include "platform/com/classfactory.h"
#include "platform/com/cocreate.h"
#include "platform/com/module.h"
#include "platform/com/registry.h"
#include "platform/com/text.h"
#include "viewer/guids.h"
#include "viewer/vms_ctrl.h"

namespace {

// Component categories "safe for scripting" and "safe for initialising".
constexpr char kCatSafeForScripting[] = "{7DD95801-9882-11CF-9FA9-00AA006C42C4}";
constexpr char kCatSafeForInitializing[] = "{7DD95802-9882-11CF-9FA9-00AA006C42C4}";

std::string ModuleFile() { return ModulePathOf(reinterpret_cast<const void*>(&ModuleFile)); }

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

HRESULT Register(RegScope scope) {
  RegistryFile reg;
  if (!reg.Load(scope)) return SELFREG_E_CLASS;
  const std::string module = ModuleFile();
  if (module.empty()) return SELFREG_E_CLASS;
  const std::string clsid = GuidToString(CLSID_vms_ctrl);
  const std::string appid = GuidToString(APPID_vms_library);
  const std::string libid = GuidToString(LIBID_vms_libraryLib);
  const std::string progId = Utf16ToUtf8(kVmsProgId);
  const std::string progIdVersion = Utf16ToUtf8(kVmsProgIdVersion);
  const std::string cls = "CLSID\\" + clsid;

  bool ok = true;
  auto set = [&](const std::string& key, const std::string& name, const std::string& value) {
    ok = reg.SetValue(key, name, value) && ok;
  };
  set("AppID\\" + appid, "", "vms_library");
  set("AppID\\" + BaseName(module), "AppID", appid);

  set(progIdVersion, "", "vms_ctrl Class");
  set(progIdVersion + "\\CLSID", "", clsid);
  set(progId, "", "vms_ctrl Class");
  set(progId + "\\CLSID", "", clsid);
  set(progId + "\\CurVer", "", progIdVersion);

  set(cls, "", "vms_ctrl Class");
  set(cls, "AppID", appid);
  set(cls + "\\ProgID", "", progIdVersion);
  set(cls + "\\VersionIndependentProgID", "", progId);
  set(cls + "\\Programmable", "", "");
  set(cls + "\\InprocServer32", "", module);
  set(cls + "\\InprocServer32", "ThreadingModel", "Apartment");
  set(cls + "\\Elevation", "Enabled", "1");
  set(cls, "LocalizedString", "@" + module + ",-105");
  set(cls + "\\Control", "", "");
  set(cls + "\\Insertable", "", "");
  set(cls + "\\ToolboxBitmap32", "", module + ", 102");
  set(cls + "\\MiscStatus", "", "0");
  set(cls + "\\MiscStatus\\1", "", "131473");
  set(cls + "\\TypeLib", "", libid);
  set(cls + "\\Version", "", "1.0");
  set(cls + "\\Implemented Categories\\" + kCatSafeForScripting, "", "");
  set(cls + "\\Implemented Categories\\" + kCatSafeForInitializing, "", "");
  set(std::string("Component Categories\\") + kCatSafeForScripting, "800", "Controls that are safely scriptable");
  set(std::string("Component Categories\\") + kCatSafeForInitializing, "800",
      "Controls safely initializable from persistent data");

  const std::string lib = "TypeLib\\" + libid + "\\1.0";
  set(lib, "", "vms_library 1.0 type library");
  set(lib + "\\0\\linux64", "", module);
  set(lib + "\\FLAGS", "", "0");
  set(lib + "\\HELPDIR", "", DirName(module));
  const std::string ifaceCtrl = "Interface\\" + GuidToString(IID_Ivms_ctrl);
  set(ifaceCtrl, "", "Ivms_ctrl");
  set(ifaceCtrl + "\\TypeLib", "", libid);
  set(ifaceCtrl + "\\TypeLib", "Version", "1.0");
  const std::string ifaceEvents = "Interface\\" + GuidToString(DIID__Ivms_ctrlEvents);
  set(ifaceEvents, "", "_Ivms_ctrlEvents");
  set(ifaceEvents + "\\TypeLib", "", libid);
  set(ifaceEvents + "\\TypeLib", "Version", "1.0");

  if (!ok || !reg.Save()) return SELFREG_E_CLASS;
  return S_OK;
}

HRESULT Unregister(RegScope scope) {
  RegistryFile reg;
  if (!reg.Load(scope)) return SELFREG_E_CLASS;
  const std::string module = ModuleFile();
  reg.DeleteTree(Utf16ToUtf8(kVmsProgIdVersion));
  reg.DeleteTree(Utf16ToUtf8(kVmsProgId));
  reg.DeleteTree("CLSID\\" + GuidToString(CLSID_vms_ctrl));
  reg.DeleteTree("AppID\\" + GuidToString(APPID_vms_library));
  reg.DeleteTree("AppID\\" + BaseName(module));
  reg.DeleteTree("TypeLib\\" + GuidToString(LIBID_vms_libraryLib));
  reg.DeleteTree("Interface\\" + GuidToString(IID_Ivms_ctrl));
  reg.DeleteTree("Interface\\" + GuidToString(DIID__Ivms_ctrlEvents));
  return reg.Save() ? S_OK : SELFREG_E_CLASS;
}

}  // namespace

VMS_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!(clsid == CLSID_vms_ctrl)) return CLASS_E_CLASSNOTAVAILABLE;
  static ClassFactory<vms::Cvms_ctrl> factory;
  return factory.QueryInterface(iid, out);
}

VMS_EXPORT HRESULT DllCanUnloadNow() { return ComModuleLockCount() == 0 ? S_OK : S_FALSE; }

VMS_EXPORT HRESULT DllRegisterServer() { return Register(RegScope::Machine); }

VMS_EXPORT HRESULT DllUnregisterServer() { return Unregister(RegScope::Machine); }

// "user" in the command text registers for the current user only.
VMS_EXPORT HRESULT DllInstall(int install, LPCOLESTR cmdLine) {
  const bool user = cmdLine && Utf16ToUtf8(cmdLine) == "user";
  const RegScope scope = user ? RegScope::User : RegScope::Machine;
  return install ? Register(scope) : Unregister(scope);
}
