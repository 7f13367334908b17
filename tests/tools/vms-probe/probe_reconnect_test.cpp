// vms-probe while its recorders restart: both are stopped under the running probe and
// started again on their ports; the probe's control logs in again by itself and every
// placed screen decodes again, the recorders asked again for the video of exactly the
// placed channels.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tests/support/control_settings.h"
#include "tests/viewer/display/probe_fixture.h"

namespace {

constexpr int kRetryMs = 500;
constexpr int kPicturesAfterRestart = 25;    // a second of the clip after the restart
constexpr int kRestartDeadlineS = 240;  // the probe ends at its condition long before
constexpr int kVideoMs = 120000;

class ProbeReconnectTest : public probe_test::ProbeFixture {
 protected:
  static void SetUpTestSuite() {
    // The probe inherits the test's environment, and with it these settings.
    testing_support::UseControlSettings({{"Timing/RetryMs", std::to_string(kRetryMs)}});
  }
};

TEST_F(ProbeReconnectTest, EveryPlacedScreenDecodesAgainAfterTheRecordersRestart) {
  const uint16_t ports[2] = {sims_[0].RtspPort(), sims_[1].RtspPort()};
  const std::filesystem::path log = dir_ / "probe.log";
  testing_support::ProcessGroup probe;
  ASSERT_TRUE(probe.Start(VMS_PROBE_PATH,
                          {"--connect", "127.0.0.1:" + std::to_string(ports[0]), "--connect",
                           "127.0.0.1:" + std::to_string(ports[1]), "--user", "admin", "--password", "1234",
                           "--type", "1", "--live", "--screens", "8", "--split", "9", "--until-reconnected",
                           std::to_string(kPicturesAfterRestart), "--seconds", std::to_string(kRestartDeadlineS)},
                          "", log.string(), -1,
                          {"QT_QPA_PLATFORM=offscreen", "VMS_REGISTRY_DIR=" + dir_.string(),
                           "ASAN_OPTIONS=detect_leaks=0"}));
  auto output = [&] {
    std::ifstream in(log, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  for (recsim::Simulator& s : sims_) {
    ASSERT_TRUE(s.WaitUntil([&] { return s.VideoOn(0) && s.VideoOn(3); }, kVideoMs)) << output();
  }

  recsim::SiteConfig config;
  config.channels = 4;
  config.clip = std::string(std::getenv("VMS_CLIP_DIR")) + "/cif.h264";
  for (recsim::Simulator& s : sims_) s.Stop();
  for (size_t n = 0; n < 2; ++n) ASSERT_TRUE(sims_[n].Start(config, ports[n])) << sims_[n].LastError();

  std::string end;
  ASSERT_TRUE(probe.WaitEnd(kRestartDeadlineS * 1000 + probe_test::kProbeMarginMs, &end)) << output();
  const std::string out = output();
  ASSERT_EQ(end, "exit code 0") << out;

  int screens = 0;
  std::istringstream lines(out);
  std::string text;
  while (std::getline(lines, text)) {
    int k, site, ch, decoded, dropped, errors, reconnects, after;
    double fps;
    if (std::sscanf(text.c_str(),
                    "screen=%d site=%d ch=%d decoded=%d fps=%lf dropped=%d errors=%d reconnects=%d after_reconnect=%d",
                    &k, &site, &ch, &decoded, &fps, &dropped, &errors, &reconnects, &after) != 9) {
      continue;
    }
    EXPECT_GE(reconnects, 1) << text;
    EXPECT_GE(after, kPicturesAfterRestart) << text;
    ++screens;
  }
  EXPECT_EQ(screens, 8) << out;
  EXPECT_NE(out.find("reconnected site=0"), std::string::npos) << out;
  EXPECT_NE(out.find("reconnected site=1"), std::string::npos) << out;

  // Since the restart each recorder was asked once for the video of each placed channel.
  for (recsim::Simulator& s : sims_) {
    for (int ch = 0; ch < 4; ++ch) {
      int on = 0;
      for (const recsim::ReceivedRequest& r : s.Requests(ch))
        on += r.code == vmsproto::kCmdLiveVideo && !r.payload.empty() && r.payload[0] != 0 ? 1 : 0;
      EXPECT_EQ(on, 1) << "channel " << ch;
    }
  }
}

}  // namespace
