// vms-probe end to end: two simulated recorders of four channels each in the test process,
// the control registered in a registry folder of the test's own, and the probe run as a
// process of its own (in a process group that is killed when the test ends) placing the
// recorders' channels on screens. What every run must show: each placed screen decoded,
// without decoding errors, and the snapshot is a bitmap of the control's size holding the
// clip's pictures.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <QImage>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/xvfb.h"
#include "tools/recorder-sim/simulator.h"

namespace probe_test {

// Registration, and the probe's start-up, run and end (connecting, decoding, the snapshot,
// the control's teardown) under AddressSanitizer on a possibly loaded machine: generous
// bounds that a working probe stays far below.
constexpr int kRegisterMs = 60000;
constexpr int kProbeMarginMs = 120000;

class ProbeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* clips = std::getenv("VMS_CLIP_DIR");
    ASSERT_NE(clips, nullptr) << "VMS_CLIP_DIR is not set: run tests/clips/make_clips.sh";
    dir_ = std::filesystem::temp_directory_path() / ("vms-probe-test-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    recsim::SiteConfig config;
    config.channels = 4;
    config.clip = std::string(clips) + "/cif.h264";
    for (recsim::Simulator& s : sims_) ASSERT_TRUE(s.Start(config)) << s.LastError();
    std::string out;
    ASSERT_TRUE(Run(VMS_REGSVR_PATH, {YOLPRO_PATH}, {"QT_QPA_PLATFORM=offscreen"}, kRegisterMs, &out))
        << "the control could not be registered\n" << out;
  }

  void TearDown() override {
    for (recsim::Simulator& s : sims_) s.Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Runs exe with the control's registry folder and env in its environment, its output in
  // *out. True when it exits with code 0 within timeoutMs; otherwise it is killed, with
  // how it ended at the end of *out.
  bool Run(const std::string& exe, const std::vector<std::string>& args, std::vector<std::string> env,
           int timeoutMs, std::string* out) {
    env.push_back("VMS_REGISTRY_DIR=" + dir_.string());
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    const std::filesystem::path log = dir_ / "run.log";
    testing_support::ProcessGroup process;
    std::string end = "not started";
    const bool ended = process.Start(exe, args, "", log.string(), -1, env) && process.WaitEnd(timeoutMs, &end);
    process.Kill(SIGKILL, 0);
    std::ifstream in(log, std::ios::binary);
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (ended && end == "exit code 0") return true;
    *out += "\n(" + (ended ? end : "still running after " + std::to_string(timeoutMs / 1000) + " s: killed") + ")";
    return false;
  }

  // The probe on both recorders: the first 8 channels on the screens of split 9 for
  // seconds, then its snapshot in shot. Its output in *out.
  void RunProbe(const std::vector<std::string>& extraArgs, const std::vector<std::string>& env, int seconds,
                const std::string& shot, std::string* out) {
    std::vector<std::string> args = {"--connect", "127.0.0.1:" + std::to_string(sims_[0].RtspPort()),
                                      "--connect", "127.0.0.1:" + std::to_string(sims_[1].RtspPort()),
                                      "--user", "admin", "--password", "1234", "--type", "1", "--live",
                                      "--screens", "8", "--split", "9", "--seconds", std::to_string(seconds),
                                      "--snapshot", shot};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    ASSERT_TRUE(Run(VMS_PROBE_PATH, args, env, seconds * 1000 + kProbeMarginMs, out)) << *out;
  }

  // What the probe reports of a screen: screen=K site=S ch=C decoded=N fps=F dropped=D
  // errors=E (-1 each when no line gives them).
  struct ScreenLine {
    int screen = -1, site = -1, channel = -1, decoded = -1, dropped = -1, errors = -1;
  };
  static std::vector<ScreenLine> ScreenLines(const std::string& out) {
    std::vector<ScreenLine> screens;
    std::istringstream lines(out);
    for (std::string text; std::getline(lines, text);) {
      ScreenLine s;
      double fps;
      if (std::sscanf(text.c_str(), "screen=%d site=%d ch=%d decoded=%d fps=%lf dropped=%d errors=%d", &s.screen,
                      &s.site, &s.channel, &s.decoded, &fps, &s.dropped, &s.errors) == 7) {
        screens.push_back(s);
      }
    }
    return screens;
  }

  // The probe on one screen showing the first recorder's first channel, until the screen has
  // decoded pictures or deadlineS has passed: screen 0's line, the output in *out.
  ScreenLine RunOneScreen(int pictures, int deadlineS, std::string* out) {
    const bool ran = Run(VMS_PROBE_PATH,
                         {"--connect", "127.0.0.1:" + std::to_string(sims_[0].RtspPort()), "--user", "admin",
                          "--password", "1234", "--type", "1", "--live", "--screens", "1", "--split", "1",
                          "--until-decoded", std::to_string(pictures), "--seconds", std::to_string(deadlineS)},
                         {"QT_QPA_PLATFORM=offscreen"}, deadlineS * 1000 + kProbeMarginMs, out);
    EXPECT_TRUE(ran) << *out;
    const std::vector<ScreenLine> screens = ScreenLines(*out);
    EXPECT_EQ(screens.size(), 1u) << *out;
    return screens.empty() ? ScreenLine{} : screens[0];
  }

  // What the probe reports: screens 0..7 hold channels 0..3 of site 0, then of site 1, each
  // decoded; the snapshot is written, 940 x 520, with the clip's pictures in it.
  static void ExpectDecodedAndSnapshot(const std::string& out, const std::string& shot) {
    const std::vector<ScreenLine> screens = ScreenLines(out);
    for (const ScreenLine& s : screens) {
      EXPECT_EQ(s.site, s.screen / 4) << out;
      EXPECT_EQ(s.channel, s.screen % 4) << out;
      EXPECT_GT(s.decoded, 0) << out;
      EXPECT_EQ(s.errors, 0) << out;  // the clip arrives whole
    }
    EXPECT_EQ(screens.size(), 8u) << out;
    EXPECT_NE(out.find("total screens=8"), std::string::npos) << out;

    EXPECT_NE(out.find("snapshot " + shot + " written"), std::string::npos) << out;
    QImage image(QString::fromStdString(shot), "BMP");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 940);
    EXPECT_EQ(image.height(), 520);
    EXPECT_TRUE(HoldsPictures(image)) << "the snapshot shows none of the clip's colour bars";
  }

  // The clip is ffmpeg's test pattern: bars of strong red, yellow, green, cyan, blue and
  // magenta, each about a sixth of a picture. A screen without pictures shows the logo or a
  // flat colour and the texts are small. In split 9 a screen is about a ninth of the
  // snapshot, so one screen's pictures put about 1.5% of it in each of the six hue sectors;
  // the snapshot holds pictures on most of the 8 screens when at least four of the sectors
  // each cover 6% of it.
  static bool HoldsPictures(const QImage& shot) {
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    std::array<long long, 6> sector{};
    for (int y = 0; y < image.height(); ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const int r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]);
        const int mx = std::max({r, g, b});
        const int d = mx - std::min({r, g, b});
        if (mx < 128 || d < 96) continue;
        double hue = mx == r ? 60.0 * (g - b) / d : mx == g ? 120.0 + 60.0 * (b - r) / d : 240.0 + 60.0 * (r - g) / d;
        if (hue < 0) hue += 360.0;
        ++sector[static_cast<size_t>((static_cast<int>(hue) + 30) / 60 % 6)];
      }
    }
    const long long pixels = static_cast<long long>(image.width()) * image.height();
    int strong = 0;
    for (long long n : sector) strong += 100 * n >= 6 * pixels ? 1 : 0;
    return strong >= 4;
  }

  std::filesystem::path dir_;
  recsim::Simulator sims_[2];
};

}  // namespace probe_test
