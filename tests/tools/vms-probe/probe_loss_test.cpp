// vms-probe on one screen of a recorder that loses video packets: the screen keeps
// decoding after each loss.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "tests/viewer/display/probe_fixture.h"

namespace {

using ProbeLossTest = probe_test::ProbeFixture;

// The clip's units are about two RTP packets each, nearly all of them FU-A fragments, and
// a key unit comes every 25 units. Losing every 50th packet breaks about one unit in each
// group of pictures; the first loss comes before the second key unit, so at most 25
// pictures can be decoded before it. A loss may cost the rest of its group, never more.
constexpr int kDropEvery = 50;
constexpr int kPictures = 100;     // four groups' worth: most decoded after losses
constexpr int kDeadlineS = 120;    // the probe ends at its condition long before

TEST_F(ProbeLossTest, ScreenKeepsDecodingAfterLostFragments) {
  recsim::Faults faults;
  faults.dropEvery = kDropEvery;
  sims_[0].SetFaults(faults);
  std::string out;
  ASSERT_TRUE(Run(VMS_PROBE_PATH,
                  {"--connect", "127.0.0.1:" + std::to_string(sims_[0].RtspPort()), "--user", "admin",
                   "--password", "1234", "--type", "1", "--live", "--screens", "1", "--split", "1",
                   "--until-decoded", std::to_string(kPictures), "--seconds", std::to_string(kDeadlineS)},
                  {"QT_QPA_PLATFORM=offscreen"}, kDeadlineS * 1000 + probe_test::kProbeMarginMs, &out))
      << out;

  int decoded = -1;
  std::istringstream lines(out);
  std::string text;
  while (std::getline(lines, text)) {
    int k, site, ch, pictures, dropped;
    double fps;
    if (std::sscanf(text.c_str(), "screen=%d site=%d ch=%d decoded=%d fps=%lf dropped=%d", &k, &site, &ch,
                    &pictures, &fps, &dropped) == 6) {
      decoded = pictures;
      EXPECT_EQ(k, 0);
      EXPECT_EQ(site, 0);
      EXPECT_EQ(ch, 0);
      break;
    }
  }
  EXPECT_GE(decoded, kPictures) << out;
  // The pictures span at least 200 packets of the stream: four losses or more.
  EXPECT_GE(sims_[0].VideoPacketsDropped(), 4u);
}

}  // namespace
