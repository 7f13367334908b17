// The control reads its settings once per process from the user's profile. A test that
// needs other values (shorter time limits, resolver endpoints on loopback) points the
// profile at a folder of its own and writes them before the control is made.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace testing_support {

// A folder of the test process that goes when the process ends normally.
inline void RemoveAtExit(const std::filesystem::path& dir) {
  static std::filesystem::path* folder = nullptr;
  if (folder != nullptr) {
    *folder = dir;
    return;
  }
  folder = new std::filesystem::path(dir);
  atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(*folder, ignored);
  });
}

// values: "Section/Key" -> value. Call before anything reads the settings.
inline void UseControlSettings(const std::map<std::string, std::string>& values) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vms-settings-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "Dravel by Halvern");
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  RemoveAtExit(dir);
  std::map<std::string, std::map<std::string, std::string>> sections;
  for (const auto& [key, value] : values) {
    const size_t slash = key.find('/');
    sections[key.substr(0, slash)][key.substr(slash + 1)] = value;
  }
  std::ofstream ini(dir / "Dravel by Halvern" / "yolpro.ini");
  for (const auto& [section, entries] : sections) {
    ini << "[" << section << "]\n";
    for (const auto& [k, v] : entries) ini << k << "=" << v << "\n";
  }
}

}  // namespace testing_support
