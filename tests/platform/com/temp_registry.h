// A fixture whose registry is a fresh temporary directory ($VMS_REGISTRY_DIR).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Each test gets a new mkdtemp directory, and VMS_REGISTRY_DIR points at it; TearDown unsets the
// variable and removes the tree, ignoring errors.
class TempRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vms-com-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in pattern's own buffer, so pattern holds the created path
    // afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_EQ(setenv("VMS_REGISTRY_DIR", dir_.c_str(), 1), 0);
  }
  void TearDown() override {
    unsetenv("VMS_REGISTRY_DIR");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string MachinePath() const { return dir_ + "/machine.reg"; }
  std::string UserPath() const { return dir_ + "/user.reg"; }

  static void WriteFile(const std::string& path, const std::string& text) {
    // Binary mode lets CRLF endings and NUL bytes reach the file unchanged.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir_;
};
