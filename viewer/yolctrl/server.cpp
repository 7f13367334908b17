// The playback control library's server exports: class object, unload check, and
// registration in the machine or the user registry.
#include <string>

#include "platform/com/classfactory.h"
#include "platform/com/control_registration.h"
#include "platform/com/module.h"
#include "platform/com/text.h"
#include "viewer/yolctrl/yol_ctrl.h"

namespace {

std::string ModuleFile() { return ModulePathOf(reinterpret_cast<const void*>(&ModuleFile)); }

// AppID {5C2E7A41-8D0B-4F6E-9A37-2B1D4C6E8F90}
constexpr GUID kAppId = {0x5C2E7A41, 0x8D0B, 0x4F6E, {0x9A, 0x37, 0x2B, 0x1D, 0x4C, 0x6E, 0x8F, 0x90}};

const ControlClassInfo kClass{yol::CLSID_YolCtrl,
                              kAppId,
                              yol::LIBID_YolCtrlLib,
                              IID_IDispatch,
                              yol::DIID__DYolCtrlEvents,
                              yol::kYolProgId,
                              yol::kYolProgIdVersion,
                              "YolCtrl Control",
                              "YolCtrl",
                              "YolCtrl 1.0 type library",
                              "_DYolCtrl",
                              "_DYolCtrlEvents"};

}  // namespace

VMS_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!(clsid == yol::CLSID_YolCtrl)) return CLASS_E_CLASSNOTAVAILABLE;
  static ClassFactory<yol::CYolCtrl> factory;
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
