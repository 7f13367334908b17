// Every test program runs with a private folder of its own for the programs' shared names
// ($VMS_INSTANCE_DIR, a fresh temporary folder made before main and removed at exit), so
// that its bus ports, single-instance guards and window titles meet neither another test
// nor a run of the programs by the same user. The programs a test starts inherit it; a
// test that sets the variable itself uses its own.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class PrivateInstanceFolder {
 public:
  PrivateInstanceFolder() {
    std::error_code ec;
    std::string path = (std::filesystem::temp_directory_path(ec) / "vms-test-XXXXXX").string();
    if (ec || mkdtemp(path.data()) == nullptr) {
      std::fprintf(stderr, "no private instance folder could be made in the temporary folder\n");
      std::_Exit(1);
    }
    path_ = path;
    setenv("VMS_INSTANCE_DIR", path_.c_str(), 1);
  }
  ~PrivateInstanceFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

 private:
  std::string path_;
};

const PrivateInstanceFolder folder;

}  // namespace
