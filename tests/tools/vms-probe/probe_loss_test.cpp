// vms-probe on one screen of a recorder that loses video packets: the screen keeps
// decoding after each loss.
#include <gtest/gtest.h>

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
  const ScreenLine screen = RunOneScreen(kPictures, kDeadlineS, &out);
  EXPECT_EQ(screen.site, 0);
  EXPECT_EQ(screen.channel, 0);
  EXPECT_GE(screen.decoded, kPictures) << out;
  // The pictures span at least 200 packets of the stream: four losses or more.
  EXPECT_GE(sims_[0].VideoPacketsDropped(), 4u);
}

}  // namespace
