// A recorder that restarts under a control's screens: from the loss until pictures come
// again the screens show the idle picture, not their last pictures; the engine logs in
// again by itself, and the control asks again for the live video of the channels its
// screens show (once per channel, mirrors included) and for the device audio that was on,
// so that the screens decode again without anyone touching the control.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/ax/axhost.h"
#include "platform/win/window.h"
#include "tests/support/container_window.h"
#include "tests/support/control_settings.h"
#include "tests/support/qt_app.h"
#include "tools/recorder-sim/simulator.h"
#include "viewer/display/display.h"
#include "viewer/display/screen_stats.h"
#include "viewer/guids.h"
#include "viewer/vms_ctrl.h"
#include "viewer/vms_status.h"

using testing_support::RunUntil;

namespace vms {
namespace {

constexpr int kRetryMs = 500;
// Connecting, logging in and decoding under the sanitizers on a loaded machine: a bound
// far above the retry time that a working control stays well below.
constexpr int kMarginMs = 90000;

using Container = testing_support::ContainerWindow;

struct Case {
  const char* name;
  int autoLive;
  // Screens and the channels of site 0 they show; split 4 shows screens 0..3.
  std::map<int, int> screens;
  std::set<int> asked;  // the channels whose video must be asked for after the restart
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RecorderRestart : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    testing_support::UseControlSettings({{"Timing/HandshakeMs", "3000"}, {"Timing/RetryMs", std::to_string(kRetryMs)}});
  }
  void SetUp() override {
    testing_support::App();
    setenv("VMS_AUDIO_DEVICE", "null", 1);
    const char* dir = getenv("VMS_CLIP_DIR");
    ASSERT_NE(dir, nullptr) << "VMS_CLIP_DIR is not set";
    config.clip = std::string(dir) + "/cif.h264";
    config.channels = 4;
    config.version = 11;
    config.audio = true;
    ASSERT_NE(container.Create(nullptr, RECT{0, 0, 640, 480}), nullptr);
    ctrl = new Cvms_ctrl;
    ctrl->AddRef();
    sink = new AxEventSink(DIID__Ivms_ctrlEvents, [this](DISPID id, const std::vector<LONG>& a) {
      std::lock_guard l(lock);
      if (id == DISPID_VMS_CTRL_EVENT && a.size() == 6 && a[0] == VMS_EV_STATUS) statuses.push_back(a[5]);
    });
    ASSERT_EQ(sink->Advise(static_cast<IDispatch*>(ctrl)), S_OK);
    ASSERT_EQ(ctrl->CreateControlWindow(container.Handle(), nullptr, RECT{0, 0, 640, 480}, nullptr), S_OK);
  }
  void TearDown() override {
    if (ctrl) {
      sink->Unadvise();
      sink->Release();
      ctrl->DestroyControlWindow();
      ctrl->Release();
    }
    sim.Stop();
    unsetenv("VMS_AUDIO_DEVICE");
  }

  // The first status at or after index from for which match holds, waited for.
  bool WaitStatusWhere(size_t from, const std::function<bool(LONG)>& match, size_t* at) {
    return RunUntil(
        [&] {
          std::lock_guard l(lock);
          for (size_t i = from; i < statuses.size(); ++i) {
            if (match(statuses[i])) {
              *at = i;
              return true;
            }
          }
          return false;
        },
        kRetryMs + kMarginMs);
  }
  bool WaitStatus(size_t from, LONG status, size_t* at) {
    return WaitStatusWhere(from, [status](LONG s) { return s == status; }, at);
  }

  // The frame last composed shows the idle picture at the centre of screen position (of
  // split 4 in the 640 x 480 control): the built-in logo, whose lens lies at its centre.
  bool ShowsIdle(int position) {
    const std::shared_ptr<PresentedFrame> frames = ctrl->DisplayForTest()->Frames();
    MutexLock l(frames->lock);
    const QPoint centre(160 + 320 * (position % 2), 120 + 240 * (position / 2));
    return frames->image.rect().contains(centre) &&
           (frames->image.pixel(centre) & 0xFFFFFFu) == (qRgb(40, 150, 210) & 0xFFFFFFu);
  }

  uint32_t Decoded(int screen) {
    VmsScreenStats st{};
    EXPECT_EQ(ctrl->GetScreenStats(screen, &st), S_OK);
    return static_cast<uint32_t>(st.decoded);
  }

  // Live-on requests per channel that the recorder received since its start.
  std::map<int, int> LiveOnRequests() {
    std::map<int, int> on;
    for (int ch = 0; ch < config.channels; ++ch) {
      for (const recsim::ReceivedRequest& r : sim.Requests(ch))
        if (r.code == vmsproto::kCmdLiveVideo && !r.payload.empty() && r.payload[0] != 0) ++on[ch];
    }
    return on;
  }

  recsim::SiteConfig config;
  recsim::Simulator sim;
  Container container;
  Cvms_ctrl* ctrl = nullptr;
  AxEventSink* sink = nullptr;
  std::mutex lock;
  std::vector<LONG> statuses;
};

TEST_P(RecorderRestart, TheShownChannelsAndTheAudioAreAskedForAgainAndDecodeAgain) {
  const Case& c = GetParam();
  ASSERT_TRUE(sim.Start(config)) << sim.LastError();
  const uint16_t port = sim.RtspPort();
  LONG ret = -1;
  ctrl->vms_setautolivestreamtransfer(c.autoLive, &ret);
  ASSERT_EQ(ret, 0);
  BSTR addr = SysAllocString(u"127.0.0.1");
  BSTR user = SysAllocString(u"admin");
  BSTR pwd = SysAllocString(u"1234");
  ctrl->vms_connect(0, addr, port, user, pwd, 1, 1, &ret);
  SysFreeString(addr);
  SysFreeString(user);
  SysFreeString(pwd);
  ASSERT_EQ(ret, 0);
  size_t at = 0;
  ASSERT_TRUE(WaitStatus(0, STATUS_LIVE, &at)) << "no login";
  ctrl->vms_setsplitmode(0, 4, &ret);
  ASSERT_EQ(ret, 1);
  for (const auto& [screen, ch] : c.screens) {
    ctrl->vms_setsplitchannel(screen, 0, ch, 1, &ret);
    ASSERT_EQ(ret, 0);
  }
  for (int ch : c.asked) {
    ctrl->vms_livevideotransfer(0, ch, 1, &ret);
    ASSERT_EQ(ret, 0);
  }
  ctrl->vms_audiotransfer(0, 2, 1, &ret);
  ASSERT_EQ(ret, 0);
  // Screens 0 and 1 show channels asked for in every case.
  ASSERT_TRUE(RunUntil([&] { return Decoded(0) > 0 && Decoded(1) > 0; }, kMarginMs)) << "no pictures at first";
  ASSERT_TRUE(sim.WaitUntil([&] { return sim.AudioOn(2); }, kMarginMs));

  ASSERT_TRUE(RunUntil([&] { return !ShowsIdle(0) && !ShowsIdle(1); }, kMarginMs)) << "no pictures shown";

  sim.Stop();
  // The last pictures do not stay on the screens as if they were live: from the loss
  // until pictures come again, the screens show the idle picture.
  size_t lost = 0;
  ASSERT_TRUE(WaitStatusWhere(at + 1, [](LONG s) { return s < 0; }, &lost)) << "the loss is not reported";
  EXPECT_TRUE(RunUntil([&] { return ShowsIdle(0) && ShowsIdle(1); }, kMarginMs)) << "the last pictures stay";
  size_t retrying = 0;
  ASSERT_TRUE(WaitStatus(lost + 1, STATUS_RETRYING, &retrying)) << "no retry";
  EXPECT_TRUE(ShowsIdle(0) && ShowsIdle(1)) << "a picture of the lost connection shows";
  const uint32_t before[2] = {Decoded(0), Decoded(1)};
  ASSERT_TRUE(sim.Start(config, port)) << sim.LastError();
  size_t live = 0;
  ASSERT_TRUE(WaitStatus(retrying + 1, STATUS_LIVE, &live)) << "no login after the restart";
  EXPECT_TRUE(RunUntil([&] { return Decoded(0) > before[0] && Decoded(1) > before[1]; }, kRetryMs + kMarginMs))
      << "the screens do not decode again";
  EXPECT_TRUE(RunUntil([&] { return !ShowsIdle(0) && !ShowsIdle(1); }, kMarginMs)) << "no pictures shown again";
  EXPECT_TRUE(sim.WaitUntil([&] { return sim.AudioOn(2); }, kMarginMs)) << "the audio is not asked for again";

  std::map<int, int> expected;
  for (int ch : c.asked) expected[ch] = 1;
  EXPECT_EQ(LiveOnRequests(), expected);
  for (int ch = 0; ch < config.channels; ++ch) EXPECT_EQ(sim.VideoOn(ch), c.asked.count(ch) == 1) << "channel " << ch;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecorderRestart,
    ::testing::Values(
        // As the client runs the control: every channel a screen shows, on any page.
        Case{"EveryShownChannel", 0, {{0, 0}, {1, 2}, {2, 0}, {6, 3}}, {0, 2, 3}},
        // Automatic live transfer: the channels on the current page only.
        Case{"TheCurrentPage", 1, {{0, 0}, {1, 2}, {2, 0}, {6, 3}}, {0, 2}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vms
