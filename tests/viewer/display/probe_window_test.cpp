// vms-probe with --window: its container is a real top-level window on an X server of the
// test's own (Xvfb, through Qt's xcb platform), the control's window inside it. The
// probe drives the control against two simulated recorders as on the offscreen platform,
// and shows the same: every placed screen decodes, and its snapshot holds the pictures.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "tests/support/xvfb.h"
#include "tests/viewer/display/probe_fixture.h"

namespace {

class ProbeWindowTest : public probe_test::ProbeFixture {
 protected:
  void SetUp() override {
    ProbeFixture::SetUp();
    if (HasFatalFailure()) return;
    std::string error;
    ASSERT_TRUE(server_.Start((dir_ / "xvfb.log").string(), &error)) << error;
  }

  void TearDown() override {
    if (HasFailure()) std::cerr << testing_support::LogTail(dir_ / "xvfb.log") << "\n";
    server_.Stop();
    ProbeFixture::TearDown();
  }

  testing_support::XvfbServer server_;
};

TEST_F(ProbeWindowTest, EveryPlacedChannelDecodesInTheWindowAndTheSnapshotIsWritten) {
  const std::string shot = (dir_ / "shot.bmp").string();
  std::string out;
  // The test process itself stays on the offscreen platform; only the probe uses the server.
  RunProbe({"--window"}, {"DISPLAY=" + server_.Display(), "QT_QPA_PLATFORM=xcb"}, 5, shot, &out);
  ASSERT_FALSE(HasFatalFailure());
  ExpectDecodedAndSnapshot(out, shot);
  std::string end;
  EXPECT_TRUE(server_.Running(&end)) << "the X server ended: " << end;
}

}  // namespace
