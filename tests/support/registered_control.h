// The control library registered for one test process: a registry folder of the
// process's own, the library's registration export called, COM initialised. Containers in
// the test then create the control by its ProgID; the library stays loaded until Release.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/com/cocreate.h"

namespace testing_support {

class RegisteredControl {
 public:
  // False with *error set when the library cannot be loaded or registered.
  bool Register(const char* libraryPath, const std::string& tag, std::string* error) {
    folder_ = std::filesystem::temp_directory_path() / ("vms-" + tag + "-reg-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    setenv("VMS_REGISTRY_DIR", folder_.c_str(), 1);
    library_ = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
      *error = dlerror();
      return false;
    }
    auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(library_, "DllRegisterServer"));
    if (!registerServer || registerServer() != S_OK) {
      *error = "DllRegisterServer failed";
      return false;
    }
    CoInitialize(nullptr);
    return true;
  }

  void Release() {
    CoFreeUnusedLibraries();
    if (library_) dlclose(library_);
    library_ = nullptr;
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  void* Library() const { return library_; }

 private:
  std::filesystem::path folder_;
  void* library_ = nullptr;
};

}  // namespace testing_support
