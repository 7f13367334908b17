// vms-probe on Qt's offscreen platform: it drives the registered control against two
// simulated recorders, places their channels on screens, and every placed screen decodes;
// its snapshot is a bitmap of the control's size holding the pictures.
#include <gtest/gtest.h>

#include <string>

#include "tests/viewer/display/probe_fixture.h"

namespace {

using ProbeTest = probe_test::ProbeFixture;

TEST_F(ProbeTest, EveryPlacedChannelDecodesAndTheSnapshotIsWritten) {
  const std::string shot = (dir_ / "shot.bmp").string();
  std::string out;
  RunProbe({}, {"QT_QPA_PLATFORM=offscreen"}, 8, shot, &out);
  ASSERT_FALSE(HasFatalFailure());
  ExpectDecodedAndSnapshot(out, shot);
  // The engine's status changes are in the probe's output.
  EXPECT_NE(out.find("site 0 stream 0: status 1"), std::string::npos) << out;
  EXPECT_NE(out.find("site 1 stream 0: status 1"), std::string::npos) << out;
}

}  // namespace
