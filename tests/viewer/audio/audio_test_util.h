// A folder of its own per test for the file sound device, chosen through the environment.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace audio_test {

// Each instance owns a temporary folder that its destructor removes; the device files are prefix_
// plus ".in" or ".out". Copying is deleted so only one destructor removes the folder.
class DeviceFolder {
 public:
  DeviceFolder() {
    // The counter is shared by all instances and incremented atomically, so folders within one
    // process never share a name.
    static std::atomic<int> counter{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("vms-audio-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1)));
    std::filesystem::create_directories(dir_);
    prefix_ = (dir_ / "dev").string();
  }
  ~DeviceFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  DeviceFolder(const DeviceFolder&) = delete;
  DeviceFolder& operator=(const DeviceFolder&) = delete;

  const std::string& Prefix() const { return prefix_; }
  // Makes the file device the process's sound device.
  void Choose() const { setenv("VMS_AUDIO_DEVICE", ("file:" + prefix_).c_str(), 1); }

  // Reads what the device played; a missing file gives an empty vector.
  std::vector<uint8_t> Played() const { return Read(prefix_ + ".out"); }
  void ForgetPlayed() const { std::filesystem::remove(prefix_ + ".out"); }
  // Replaces the microphone file's contents; the stream closes at the end of the call, so the
  // bytes are on disk when it returns.
  void Speak(const std::vector<uint8_t>& bytes) const {
    std::ofstream f(prefix_ + ".in", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  static std::vector<uint8_t> Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  std::filesystem::path dir_;
  std::string prefix_;
};

}  // namespace audio_test
