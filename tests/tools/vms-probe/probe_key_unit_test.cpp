// vms-probe on one screen of a recorder whose key units come as some cameras send them: the
// SPS once more in a STAP-A of its own before each key unit (SPS, SPS, PPS, IDR once
// depacketised), or an SEI between SPS and PPS. The screen decodes them like any other.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/viewer/display/probe_fixture.h"

namespace {

using ProbeKeyUnitTest = probe_test::ProbeFixture;

constexpr int kGroupPictures = 100;   // four groups of pictures, each begun by such a key unit
constexpr int kGroupsDeadlineS = 120;  // the probe ends at its condition long before

struct Form {
  const char* name;
  recsim::KeyUnitForm form;
};

TEST_F(ProbeKeyUnitTest, KeyUnitsWithARepeatedSpsOrAnSeiBeforeThePpsAreDecoded) {
  const Form forms[] = {{"SPS ahead", {true, false}}, {"SEI before the PPS", {false, true}}};
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    recsim::SiteConfig config;
    config.channels = 1;
    config.clip = std::string(std::getenv("VMS_CLIP_DIR")) + "/cif.h264";
    config.keyUnits = f.form;
    sims_[0].Stop();
    ASSERT_TRUE(sims_[0].Start(config)) << sims_[0].LastError();
    std::string out;
    const ScreenLine screen = RunOneScreen(kGroupPictures, kGroupsDeadlineS, &out);
    EXPECT_GE(screen.decoded, kGroupPictures) << out;
    EXPECT_EQ(screen.errors, 0) << out;
  }
}

}  // namespace
