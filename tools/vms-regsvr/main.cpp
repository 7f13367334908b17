// Registers or unregisters a control library: calls its registration exports.
//   vms-regsvr [--user] [--unregister] LIBRARY
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com/com.h"

// Exits 0 when the chosen export succeeds, 1 when the library cannot be loaded, lacks the export
// or returns a failure HRESULT, and 2 for a bad command line.
int main(int argc, char** argv) {
  bool user = false;
  bool unregister = false;
  const char* library = nullptr;
  // Flags may come in any order; a second non-flag argument or any unknown dash option ends the
  // run with the usage text and status 2.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--user") == 0) user = true;
    else if (std::strcmp(argv[i], "--unregister") == 0) unregister = true;
    else if (argv[i][0] != '-' && !library) library = argv[i];
    else {
      std::fprintf(stderr, "usage: vms-regsvr [--user] [--unregister] LIBRARY\n");
      return 2;
    }
  }
  if (!library) {
    std::fprintf(stderr, "usage: vms-regsvr [--user] [--unregister] LIBRARY\n");
    return 2;
  }
  // A bare file name would be searched on the library path; register the file given.
  std::string path = library;
  if (path.find('/') == std::string::npos) path = "./" + path;
  // RTLD_NOW resolves every symbol at load, so a library with unresolved symbols fails here
  // instead of at the registration call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "vms-regsvr: cannot load %s: %s\n", path.c_str(), dlerror());
    return 1;
  }
  HRESULT hr;
  if (user) {
    auto install = reinterpret_cast<HRESULT (*)(int, LPCOLESTR)>(dlsym(handle, "DllInstall"));
    if (!install) {
      std::fprintf(stderr, "vms-regsvr: %s has no DllInstall\n", path.c_str());
      return 1;
    }
    // With --user both directions go through DllInstall: its first argument is 1 to register and 0
    // to unregister, and its command text is "user".
    hr = install(unregister ? 0 : 1, u"user");
  } else {
    // Without --user the argument-free exports are called, and the result is reported as machine
    // scope.
    auto fn = reinterpret_cast<HRESULT (*)()>(dlsym(handle, unregister ? "DllUnregisterServer" : "DllRegisterServer"));
    if (!fn) {
      std::fprintf(stderr, "vms-regsvr: %s has no registration export\n", path.c_str());
      return 1;
    }
    hr = fn();
  }
  if (FAILED(hr)) {
    std::fprintf(stderr, "vms-regsvr: %s failed: 0x%08X\n", unregister ? "unregistration" : "registration",
                 static_cast<unsigned>(hr));
    return 1;
  }
  std::printf("%s %s (%s)\n", unregister ? "unregistered" : "registered", path.c_str(), user ? "user" : "machine");
  return 0;
}
