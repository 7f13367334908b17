/*
 * Writes and removes the registry keys of one in-process control class in the registry text file
 * of the given scope. Registration loads that file and turns the identifiers into braced text and
 * the UTF-16 ProgIDs into UTF-8. It then stages every value in memory and saves them all in one
 * Save. Unregistration deletes whole subtrees under the same key names. Both return
 * SELFREG_E_CLASS for any failure, so the caller learns only whether the set as a whole was
 * written.
 */
#include "platform/com/control_registration.h"

#include "platform/com/guid.h"
#include "platform/com/text.h"

namespace {

// Component categories "safe for scripting" and "safe for initialising".
constexpr char kCatSafeForScripting[] = "{7DD95801-9882-11CF-9FA9-00AA006C42C4}";
constexpr char kCatSafeForInitializing[] = "{7DD95802-9882-11CF-9FA9-00AA006C42C4}";

// Gives the last component of a '/' path, which becomes the module's AppID key name:
// "/opt/x/libctl.so" gives "libctl.so". A path without '/' is returned whole.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Gives the directory of a '/' path, which is written as the type library's HELPDIR:
// "/opt/x/libctl.so" gives "/opt/x", and a bare file name gives ".".
std::string DirName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

HRESULT RegisterControlClass(RegScope scope, const ControlClassInfo& info, const std::string& module) {
  RegistryFile reg;
  // Loading first lets the staged values merge into the existing file. A file that does not exist
  // yet loads as empty.
  if (!reg.Load(scope)) return SELFREG_E_CLASS;
  // Without a module path there is nothing to point InprocServer32, the type library or the AppID
  // at, so nothing is staged or saved.
  if (module.empty()) return SELFREG_E_CLASS;
  const std::string clsid = GuidToString(info.clsid);
  const std::string appid = GuidToString(info.appId);
  const std::string libid = GuidToString(info.libId);
  const std::string progId = Utf16ToUtf8(info.progId);
  const std::string progIdVersion = Utf16ToUtf8(info.progIdVersion);
  const std::string cls = "CLSID\\" + clsid;

  bool ok = true;
  // Staging goes on after a failed SetValue, so one bad value does not hide the rest. ok remembers
  // any failure, and the final check then skips Save.
  auto set = [&](const std::string& key, const std::string& name, const std::string& value) {
    ok = reg.SetValue(key, name, value) && ok;
  };
  set("AppID\\" + appid, "", info.appName);
  set("AppID\\" + BaseName(module), "AppID", appid);

  set(progIdVersion, "", info.className);
  set(progIdVersion + "\\CLSID", "", clsid);
  set(progId, "", info.className);
  set(progId + "\\CLSID", "", clsid);
  set(progId + "\\CurVer", "", progIdVersion);

  set(cls, "", info.className);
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
  set(lib, "", info.libraryText);
  set(lib + "\\0\\linux64", "", module);
  set(lib + "\\FLAGS", "", "0");
  set(lib + "\\HELPDIR", "", DirName(module));
  // A control without its own dispatch interface carries IID_IDispatch here. Writing that key
  // would replace the name and TypeLib of the shared IDispatch interface with this control's.
  if (!(info.dispatchIid == IID_IDispatch)) {
    const std::string ifaceCtrl = "Interface\\" + GuidToString(info.dispatchIid);
    set(ifaceCtrl, "", info.dispatchName);
    set(ifaceCtrl + "\\TypeLib", "", libid);
    set(ifaceCtrl + "\\TypeLib", "Version", "1.0");
  }
  const std::string ifaceEvents = "Interface\\" + GuidToString(info.eventsIid);
  set(ifaceEvents, "", info.eventsName);
  set(ifaceEvents + "\\TypeLib", "", libid);
  set(ifaceEvents + "\\TypeLib", "Version", "1.0");

  // The staged values exist only in reg, so nothing reaches the file unless every SetValue
  // succeeded and Save then succeeds.
  if (!ok || !reg.Save()) return SELFREG_E_CLASS;
  return S_OK;
}

HRESULT UnregisterControlClass(RegScope scope, const ControlClassInfo& info, const std::string& module) {
  RegistryFile reg;
  if (!reg.Load(scope)) return SELFREG_E_CLASS;
  // DeleteTree returns false for an absent key and the results are ignored, so a partly registered
  // class still loses what it has. The Component Categories keys are left in place.
  reg.DeleteTree(Utf16ToUtf8(info.progIdVersion));
  reg.DeleteTree(Utf16ToUtf8(info.progId));
  reg.DeleteTree("CLSID\\" + GuidToString(info.clsid));
  reg.DeleteTree("AppID\\" + GuidToString(info.appId));
  reg.DeleteTree("AppID\\" + BaseName(module));
  reg.DeleteTree("TypeLib\\" + GuidToString(info.libId));
  if (!(info.dispatchIid == IID_IDispatch)) reg.DeleteTree("Interface\\" + GuidToString(info.dispatchIid));
  reg.DeleteTree("Interface\\" + GuidToString(info.eventsIid));
  // Only the final Save decides the result; deletions of absent keys do not count as failures.
  return reg.Save() ? S_OK : SELFREG_E_CLASS;
}
