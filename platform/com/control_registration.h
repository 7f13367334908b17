// The registry entries of an in-process control class: its ProgIDs, class key, type
// library and interfaces, written and removed as one. Every control library's
// registration exports use it.
#pragma once

#include <string>

#include "platform/com/com.h"
#include "platform/com/registry.h"

struct ControlClassInfo {
  CLSID clsid;
  GUID appId;
  GUID libId;
  IID dispatchIid;  // the control's own dispatch interface; IID_IDispatch when it has none
  IID eventsIid;
  const char16_t* progId;
  const char16_t* progIdVersion;
  const char* className;      // "... Class"
  const char* appName;        // the AppID's name
  const char* libraryText;    // "... type library"
  const char* dispatchName;   // interface names, as the type library gives them
  const char* eventsName;
};

// module: the library's absolute path. S_OK, or SELFREG_E_CLASS when the registry cannot
// be read or written.
HRESULT RegisterControlClass(RegScope scope, const ControlClassInfo& info, const std::string& module);
HRESULT UnregisterControlClass(RegScope scope, const ControlClassInfo& info, const std::string& module);
