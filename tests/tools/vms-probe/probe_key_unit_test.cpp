// vms-probe on one screen of a recorder whose key units come as some cameras send them: the
// SPS once more in a STAP-A of its own before each key unit (SPS, SPS, PPS, IDR once
// depacketised), or an SEI between SPS and PPS. The screen decodes them like any other.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/viewer/display/probe_fixture.h"

namespace {

using ProbeKeyUnitTest = probe_test::ProbeFixture;

constexpr int kPictures = 100;   // four groups of pictures, each begun by such a key unit
constexpr int kDeadlineS = 120;  // the probe ends at its condition long before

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
    ASSERT_TRUE(Run(VMS_PROBE_PATH,
                    {"--connect", "127.0.0.1:" + std::to_string(sims_[0].RtspPort()), "--user", "admin",
                     "--password", "1234", "--type", "1", "--live", "--screens", "1", "--split", "1",
                     "--until-decoded", std::to_string(kPictures), "--seconds", std::to_string(kDeadlineS)},
                    {"QT_QPA_PLATFORM=offscreen"}, kDeadlineS * 1000 + probe_test::kProbeMarginMs, &out))
        << out;
    int decoded = -1;
    int errors = -1;
    std::istringstream lines(out);
    for (std::string text; std::getline(lines, text);) {
      int k, site, ch, pictures, dropped;
      double fps;
      if (std::sscanf(text.c_str(), "screen=%d site=%d ch=%d decoded=%d fps=%lf dropped=%d errors=%d", &k, &site,
                      &ch, &pictures, &fps, &dropped, &errors) == 7) {
        decoded = pictures;
        break;
      }
    }
    EXPECT_GE(decoded, kPictures) << out;
    EXPECT_EQ(errors, 0) << out;
  }
}

}  // namespace
