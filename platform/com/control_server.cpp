/*
 * Provides the shared IUnknown, IDispatch and connection-point answers of a windowed control, and
 * the DllInstall step that picks a registry scope. A control forwards its own methods here,
 * passing its interface list or its events connection point, and ControlInstall passes on to the
 * registration functions.
 */
#include "platform/com/control_server.h"

#include "platform/com/text.h"

HRESULT ControlQueryInterface(IUnknown* self, std::initializer_list<ControlInterface> interfaces, REFIID iid,
                              void** out) {
  if (!out) return E_POINTER;
  for (const ControlInterface& i : interfaces) {
    // Entries are tried in list order, so when an IID is listed twice the first entry wins.
    if (iid == i.iid) {
      *out = i.pointer;
      // The reference is counted on self rather than on the returned pointer, so every interface
      // of the object shares one count.
      self->AddRef();
      return S_OK;
    }
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT ControlTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT ControlTypeInfo(void** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT ControlEnumConnectionPoints(void** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

HRESULT ControlFindConnectionPoint(ConnectionPoint& events, REFIID eventsIid, REFIID iid, IConnectionPoint** out) {
  if (!out) return E_POINTER;
  if (!(iid == eventsIid)) {
    *out = nullptr;
    return CONNECT_E_NOCONNECTION;
  }
  *out = &events;
  events.AddRef();
  return S_OK;
}

HRESULT ControlInstall(int install, LPCOLESTR cmdLine, const ControlClassInfo& info, const std::string& module) {
  // Only the exact text "user" selects the per-user file. A null command line or any other text,
  // "User" included, registers for the machine.
  const bool user = cmdLine && Utf16ToUtf8(cmdLine) == "user";
  const RegScope scope = user ? RegScope::User : RegScope::Machine;
  return install ? RegisterControlClass(scope, info, module) : UnregisterControlClass(scope, info, module);
}
