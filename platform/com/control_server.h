// What every windowed control and its library share beside the registry entries
// (control_registration.h): the object's interface lookup, type-information and
// connection-point answers, and the library's server exports.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/com/classfactory.h"
#include "platform/com/com.h"
#include "platform/com/connpoint.h"
#include "platform/com/control_registration.h"
#include "platform/com/module.h"

// One interface a control object answers for: its IID and the object's pointer of that
// interface.
struct ControlInterface {
  const IID& iid;
  void* pointer;
};

// QueryInterface over the control's interfaces: the first entry whose IID matches is
// handed out with a reference taken through self. E_POINTER, E_NOINTERFACE.
HRESULT ControlQueryInterface(IUnknown* self, std::initializer_list<ControlInterface> interfaces, REFIID iid,
                              void** out);
// A control without type information and without an enumeration of its connection points.
HRESULT ControlTypeInfoCount(UINT* count);
HRESULT ControlTypeInfo(void** info);
HRESULT ControlEnumConnectionPoints(void** out);
// The control's one connection point, that of its events interface.
HRESULT ControlFindConnectionPoint(ConnectionPoint& events, REFIID eventsIid, REFIID iid, IConnectionPoint** out);

// DllInstall: "user" in the command text registers for the current user only, anything
// else for the machine.
HRESULT ControlInstall(int install, LPCOLESTR cmdLine, const ControlClassInfo& info, const std::string& module);

// The server exports of a library with one control class: class object, unload check,
// registration and install. Expands at namespace scope in the library's own source, so
// that the class factory and the module path are the library's.
#define VMS_CONTROL_SERVER_EXPORTS(ControlClass, kClsid, kClassInfo)                                  \
  namespace {                                                                                         \
  std::string ControlModuleFile() { return ModulePathOf(reinterpret_cast<const void*>(&ControlModuleFile)); } \
  }                                                                                                   \
  VMS_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {                      \
    if (!out) return E_POINTER;                                                                       \
    *out = nullptr;                                                                                   \
    if (!(clsid == (kClsid))) return CLASS_E_CLASSNOTAVAILABLE;                                       \
    static ClassFactory<ControlClass> factory;                                                        \
    return factory.QueryInterface(iid, out);                                                          \
  }                                                                                                   \
  VMS_EXPORT HRESULT DllCanUnloadNow() { return ComModuleLockCount() == 0 ? S_OK : S_FALSE; }         \
  VMS_EXPORT HRESULT DllRegisterServer() {                                                            \
    return RegisterControlClass(RegScope::Machine, (kClassInfo), ControlModuleFile());                \
  }                                                                                                   \
  VMS_EXPORT HRESULT DllUnregisterServer() {                                                          \
    return UnregisterControlClass(RegScope::Machine, (kClassInfo), ControlModuleFile());              \
  }                                                                                                   \
  VMS_EXPORT HRESULT DllInstall(int install, LPCOLESTR cmdLine) {                                     \
    return ControlInstall(install, cmdLine, (kClassInfo), ControlModuleFile());                       \
  }
