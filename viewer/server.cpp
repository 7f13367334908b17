// The library's server exports: class object, unload check, and registration in the
// machine or the user registry.
#include <string>

#include "platform/com/classfactory.h"
#include "platform/com/cocreate.h"
#include "platform/com/control_registration.h"
#include "platform/com/module.h"
#include "platform/com/text.h"
#include "viewer/guids.h"
#include "viewer/vms_ctrl.h"

namespace {

std::string ModuleFile() { return ModulePathOf(reinterpret_cast<const void*>(&ModuleFile)); }

const ControlClassInfo kClass{CLSID_vms_ctrl,
                              APPID_vms_library,
                              LIBID_vms_libraryLib,
                              IID_Ivms_ctrl,
                              DIID__Ivms_ctrlEvents,
                              kVmsProgId,
                              kVmsProgIdVersion,
                              "vms_ctrl Class",
                              "vms_library",
                              "vms_library 1.0 type library",
                              "Ivms_ctrl",
                              "_Ivms_ctrlEvents"};

}  // namespace

VMS_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!(clsid == CLSID_vms_ctrl)) return CLASS_E_CLASSNOTAVAILABLE;
  static ClassFactory<vms::Cvms_ctrl> factory;
  return factory.QueryInterface(iid, out);
}

VMS_EXPORT HRESULT DllCanUnloadNow() { return ComModuleLockCount() == 0 ? S_OK : S_FALSE; }

VMS_EXPORT HRESULT DllRegisterServer() { return RegisterControlClass(RegScope::Machine, kClass, ModuleFile()); }

VMS_EXPORT HRESULT DllUnregisterServer() { return UnregisterControlClass(RegScope::Machine, kClass, ModuleFile()); }

// "user" in the command text registers for the current user only.
VMS_EXPORT HRESULT DllInstall(int install, LPCOLESTR cmdLine) {
  const bool user = cmdLine && Utf16ToUtf8(cmdLine) == "user";
  const RegScope scope = user ? RegScope::User : RegScope::Machine;
  return install ? RegisterControlClass(scope, kClass, ModuleFile()) : UnregisterControlClass(scope, kClass, ModuleFile());
}
