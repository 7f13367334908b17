// yol-probe against a recorder with an archive: the month and the day it prints are the
// archive's, and playing a recorded time at 1x, 2x, 8x and 4x rewind moves the reported
// position at the speed (1x and 2x decoding every picture of the clip).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/xvfb.h"
#include "tools/recorder-sim/simulator.h"

namespace {

constexpr int kRegisterMs = 60000;
constexpr int kProbeMarginMs = 120000;
constexpr int kClipFps = 25;

int64_t DeviceTime(const char* text) {
  int64_t t = 0;
  EXPECT_TRUE(recsim::ParseDeviceTime(text, &t)) << text;
  return t;
}

class YolProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* clips = std::getenv("VMS_CLIP_DIR");
    ASSERT_NE(clips, nullptr) << "VMS_CLIP_DIR is not set: run tests/clips/make_clips.sh";
    dir_ = std::filesystem::temp_directory_path() /
           ("yol-probe-test-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    config_.channels = 4;
    config_.version = 11;
    config_.clip = std::string(clips) + "/cif.h264";
    config_.fps = kClipFps;
    config_.archive.Add(0xF, DeviceTime("2026-03-10T08:00:00"), DeviceTime("2026-03-10T10:00:00"));
    config_.archive.Add(0b0100, DeviceTime("2026-03-11T10:00:00"), DeviceTime("2026-03-11T10:30:00"));
    ASSERT_TRUE(sim_.Start(config_)) << sim_.LastError();
    std::ofstream(dir_ / "password") << "1234\n";
    std::string out;
    ASSERT_TRUE(Run(VMS_REGSVR_PATH, {YOLCTRL_PATH}, kRegisterMs, &out)) << out;
  }
  void TearDown() override {
    sim_.Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Runs exe (its standard input the password file) with the registry folder in its
  // environment; true when it exits with code 0 within timeoutMs. Its output in *out.
  bool Run(const std::string& exe, const std::vector<std::string>& args, int timeoutMs, std::string* out) {
    std::vector<std::string> shArgs = {"-c", "exec \"$0\" \"$@\" < \"" + (dir_ / "password").string() + "\"", exe};
    shArgs.insert(shArgs.end(), args.begin(), args.end());
    const std::filesystem::path log = dir_ / "run.log";
    testing_support::ProcessGroup process;
    std::string end = "not started";
    const bool ended = process.Start("/bin/sh", shArgs, "", log.string(), -1,
                                     {"VMS_REGISTRY_DIR=" + dir_.string(), "ASAN_OPTIONS=detect_leaks=0",
                                      "QT_QPA_PLATFORM=offscreen"}) &&
                       process.WaitEnd(timeoutMs, &end);
    process.Kill(SIGKILL, 0);
    std::ifstream in(log, std::ios::binary);
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (ended && end == "exit code 0") return true;
    *out += "\n(" + (ended ? end : "still running: killed") + ")";
    return false;
  }

  std::vector<std::string> Probe(std::vector<std::string> args, int seconds) {
    std::vector<std::string> all = {"--connect", "127.0.0.1:" + std::to_string(sim_.RtspPort()), "--user", "admin",
                                    "--password-stdin"};
    all.insert(all.end(), args.begin(), args.end());
    std::string out;
    EXPECT_TRUE(Run(YOL_PROBE_PATH, all, seconds * 1000 + kProbeMarginMs, &out)) << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }

  std::filesystem::path dir_;
  recsim::SiteConfig config_;
  recsim::Simulator sim_;
};

TEST_F(YolProbeTest, MonthAndDayAreTheArchives) {
  const auto lines = Probe({"--month", "2026-03", "--day", "2026-03-10"}, 0);
  std::vector<std::string> results;
  for (const std::string& l : lines)
    if (l.rfind("month ", 0) == 0 || l.rfind("day ", 0) == 0) results.push_back(l);
  // The archive's intervals of that day, channel by channel.
  std::vector<std::string> expected = {"month 2026-03 status=0 days=10,11"};
  const int64_t dayStart = DeviceTime("2026-03-10T00:00:00");
  for (int ch = 0; ch < 4; ++ch) {
    std::string recorded;
    for (const recsim::Recording& r : config_.archive.Recordings()) {
      if (r.channel != ch || r.from < dayStart || r.from >= dayStart + 86400) continue;
      char text[32];
      const int from = static_cast<int>(r.from - dayStart), to = static_cast<int>(r.to - dayStart);
      std::snprintf(text, sizeof text, "%02d:%02d:%02d-%02d:%02d:%02d", from / 3600, from / 60 % 60, from % 60,
                    to / 3600, to / 60 % 60, to % 60);
      recorded += (recorded.empty() ? "" : ",") + std::string(text);
    }
    expected.push_back("day 2026-03-10 ch=" + std::to_string(ch) + " status=0 rows=24 recorded=" + recorded);
  }
  EXPECT_EQ(results, expected);
}

struct SpeedCase {
  const char* speed;
  double rate;
  bool everyPicture;
};

void PrintTo(const SpeedCase& c, std::ostream* os) { *os << "speed " << c.speed; }

class YolProbePlayTest : public YolProbeTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(YolProbePlayTest, ThePositionMovesAtTheSpeed) {
  const SpeedCase c = GetParam();
  constexpr int kSeconds = 6;
  const auto lines = Probe({"--play", "1", "--at", "2026-03-10T09:00:00", "--speed", c.speed, "--seconds",
                            std::to_string(kSeconds)},
                           kSeconds);
  int found = 0;
  for (const std::string& l : lines) {
    int ch, reports, decoded, ended;
    long first, last;
    double rate, fps;
    char speed[16];
    if (std::sscanf(l.c_str(), "play ch=%d speed=%15s first=%ld last=%ld reports=%d time_rate=%lf decoded=%d fps=%lf ended=%d",
                    &ch, speed, &first, &last, &reports, &rate, &decoded, &fps, &ended) != 9) {
      continue;
    }
    ++found;
    EXPECT_EQ(ch, 1);
    EXPECT_GE(reports, 3) << l;
    EXPECT_NEAR(rate, c.rate, std::fabs(c.rate) * 0.15) << l;
    const long at = static_cast<long>(DeviceTime("2026-03-10T09:00:00"));
    EXPECT_LE(std::labs(first - at), 2 + std::lround(std::fabs(c.rate))) << l;
    if (c.everyPicture) {
      EXPECT_GE(fps, 0.85 * kClipFps * c.rate) << l;
    }
    EXPECT_EQ(ended, 0) << l;
  }
  EXPECT_EQ(found, 1);
}

INSTANTIATE_TEST_SUITE_P(Speeds, YolProbePlayTest,
                         ::testing::Values(SpeedCase{"1", 1.0, true}, SpeedCase{"2", 2.0, true},
                                           SpeedCase{"8", 8.0, false}, SpeedCase{"-4", -4.0, false}),
                         [](const auto& info) {
                           const std::string s = info.param.speed;
                           return s[0] == '-' ? "Rewind" + s.substr(1) + "x" : "Forward" + s + "x";
                         });

}  // namespace
