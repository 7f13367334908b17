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

// Writes the control's settings under the profile folder configHome (a program's
// XDG_CONFIG_HOME). values: "Section/Key" -> value.
inline void WriteControlSettings(const std::filesystem::path& configHome,
                                 const std::map<std::string, std::string>& values) {
  std::filesystem::create_directories(configHome / "Dravel by Halvern");
  std::map<std::string, std::map<std::string, std::string>> sections;
  for (const auto& [key, value] : values) {
    const size_t slash = key.find('/');
    sections[key.substr(0, slash)][key.substr(slash + 1)] = value;
  }
  std::ofstream ini(configHome / "Dravel by Halvern" / "yolpro.ini");
  for (const auto& [section, entries] : sections) {
    ini << "[" << section << "]\n";
    for (const auto& [k, v] : entries) ini << k << "=" << v << "\n";
  }
}

// The test process's own control settings, in a folder of its own. Call before anything
// reads the settings.
inline void UseControlSettings(const std::map<std::string, std::string>& values) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vms-settings-" + std::to_string(getpid()));
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  RemoveAtExit(dir);
  WriteControlSettings(dir, values);
}

}  // namespace testing_support
