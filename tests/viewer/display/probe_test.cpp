// End to end: vms-probe drives the registered control against two simulated recorders,
// places their channels on screens, and every placed screen decodes; its snapshot is a
// bitmap of the control's size.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/recorder-sim/simulator.h"

namespace {

std::string RunCommand(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* clips = std::getenv("VMS_CLIP_DIR");
    ASSERT_NE(clips, nullptr) << "VMS_CLIP_DIR is not set: run tests/clips/make_clips.sh";
    dir = std::filesystem::temp_directory_path() / ("vms-probe-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    recsim::SiteConfig config;
    config.channels = 4;
    config.clip = std::string(clips) + "/cif.h264";
    for (auto& s : sims) {
      s = std::make_unique<recsim::Simulator>();
      ASSERT_TRUE(s->Start(config)) << s->LastError();
    }
    env = "VMS_REGISTRY_DIR='" + dir.string() + "' QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 ";
    int status = -1;
    RunCommand(env + "'" VMS_REGSVR_PATH "' '" YOLPRO_PATH "' 2>&1", &status);
    ASSERT_EQ(status, 0) << "the control could not be registered";
  }
  void TearDown() override {
    for (auto& s : sims)
      if (s) s->Stop();
    std::filesystem::remove_all(dir);
  }

  std::filesystem::path dir;
  std::unique_ptr<recsim::Simulator> sims[2];
  std::string env;
};

TEST_F(ProbeTest, EveryPlacedChannelDecodesAndTheSnapshotIsWritten) {
  const std::string shot = (dir / "shot.bmp").string();
  const std::string cmd = env + "'" VMS_PROBE_PATH "' --connect 127.0.0.1:" + std::to_string(sims[0]->RtspPort()) +
                          " --connect 127.0.0.1:" + std::to_string(sims[1]->RtspPort()) +
                          " --user admin --password 1234 --type 1 --live --screens 8 --split 9 --seconds 8"
                          " --snapshot '" + shot + "' 2>&1";
  int status = -1;
  const std::string out = RunCommand(cmd, &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;

  int screens = 0;
  std::istringstream lines(out);
  std::string text;
  while (std::getline(lines, text)) {
    int k, site, ch, decoded, dropped;
    double fps;
    if (std::sscanf(text.c_str(), "screen=%d site=%d ch=%d decoded=%d fps=%lf dropped=%d", &k, &site, &ch, &decoded,
                    &fps, &dropped) != 6) {
      continue;
    }
    EXPECT_EQ(site, k / 4) << text;
    EXPECT_EQ(ch, k % 4) << text;
    EXPECT_GT(decoded, 0) << text;
    ++screens;
  }
  EXPECT_EQ(screens, 8) << out;
  EXPECT_NE(out.find("total screens=8"), std::string::npos) << out;

  EXPECT_NE(out.find("snapshot " + shot + " written"), std::string::npos) << out;
  QImage image(QString::fromStdString(shot), "BMP");
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 940);
  EXPECT_EQ(image.height(), 520);
}

}  // namespace
