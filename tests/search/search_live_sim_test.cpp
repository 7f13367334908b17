// The main dialog's PTZ panel, alarm button and microphone with the real playback control
// against the recorder simulator: the live worker connects four channels, then each press
// reaches the recorder as the command bytes it received.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <functional>

#include "platform/win/instance.h"
#include "platform/win/thread.h"
#include "search/core/ptz_panel.h"
#include "search/ui/search_dialog.h"
#include "tests/support/recorder_requests.h"
#include "tests/support/registered_control.h"
#include "tools/recorder-sim/simulator.h"
#include "viewer/protocol/command_codes.h"
#include "tests/search/search_test_support.h"

using namespace search;

namespace {

bool RunUntil(const std::function<bool()>& pred, int timeoutMs = 60000) {
  return search_test::RunUntil(pred, timeoutMs);
}

class SearchLiveOnSimulator : public testing::Test {
 protected:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "search_live_sim_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QApplication(argc, argv);
    ASSERT_TRUE(instanceDir.isValid());
    setenv("VMS_INSTANCE_DIR", instanceDir.path().toUtf8().constData(), 1);
    std::string error;
    ASSERT_TRUE(control.Register(YOLCTRL_PATH, "search-live", &error)) << error;
    config.channels = 4;
    config.version = 11;
    config.relays = 4;
    config.audio = true;
    ASSERT_TRUE(sim.Start(config)) << sim.LastError();
  }
  void TearDown() override {
    dlg.reset();
    sim.Stop();
    unsetenv("VMS_INSTANCE_DIR");
  }

  std::vector<std::vector<uint8_t>> Payloads(int stream, int code) {
    return testing_support::Payloads(sim, stream, code);
  }
  // Waits for the count'th payload of a command and gives its first bytes.
  std::vector<uint8_t> Nth(int stream, int code, size_t count, size_t bytes) {
    EXPECT_TRUE(RunUntil([&] { return Payloads(stream, code).size() >= count; })) << "command " << code;
    const auto all = Payloads(stream, code);
    if (all.size() < count) return {};
    return testing_support::PayloadStart(all[count - 1], bytes);
  }

  QTemporaryDir instanceDir;
  testing_support::RegisteredControl control;
  recsim::SiteConfig config;
  recsim::Simulator sim;
  std::unique_ptr<COmbrelDlg> dlg;
};

TEST_F(SearchLiveOnSimulator, PtzAlarmAndMicrophoneReachTheRecorder) {
  dlg = std::make_unique<COmbrelDlg>(StartItems{});
  dlg->show();
  dlg->InitDialog();
  // Live mode, then the live worker connects the site's channels.
  dlg->OnMessage(UM_SEARCH_CHANNEL_MASKS, 0, 2);
  dlg->OnMessage(UM_SEARCH_CHANNEL_MASKS, 0, 1);
  ASSERT_EQ(dlg->State().mode, 1);
  dlg->Connections().SetSite(
      {QStringLiteral("Lobby"), QStringLiteral("127.0.0.1"), QStringLiteral("admin"), QStringLiteral("1234"),
       static_cast<int>(sim.RtspPort())});
  dlg->Connections().connectKind = 2;  // channel by channel, as the Connect button sets it
  dlg->Connections().Start(Purpose::kLive);
  ASSERT_TRUE(RunUntil([&] { return dlg->Connections().ConnectedMask() == 0xF; }));
  dlg->OnMessage(UM_SEARCH_LIVE_SETUP, 0, 0);
  ASSERT_EQ(dlg->State().mode, 1);

  using vmsproto::kCmdAudio;
  using vmsproto::kCmdPtz;
  using vmsproto::kCmdRelay;
  // The current channel is 0: "Up" pressed and released, then preset 3 "Go".
  dlg->OnPtzPress(IDC_PTZ_UP);
  EXPECT_EQ(Nth(0, kCmdPtz, 1, 2), (std::vector<uint8_t>{PTZ_UP, 0}));
  dlg->OnPtzRelease(IDC_PTZ_UP);
  EXPECT_EQ(Nth(0, kCmdPtz, 2, 2), (std::vector<uint8_t>{PTZ_STOP, 0}));
  dlg->OnPtzButton(IDC_PTZ_PRESET);
  dlg->OnPtzButton(IDC_PRESET_UP);
  dlg->OnPtzButton(IDC_PRESET_UP);
  dlg->OnPtzButton(IDC_PRESET_GO);
  EXPECT_EQ(Nth(0, kCmdPtz, 3, 2), (std::vector<uint8_t>{PTZ_PRESET_GO, 3}));

  // Alarm output on and off: output 0 (with its enable bit for a paired call).
  dlg->OnAlarmButton();
  const std::vector<uint8_t> on = Nth(0, kCmdRelay, 1, 2);
  ASSERT_EQ(on.size(), 2u);
  EXPECT_EQ(on[0] & 0x0F, 0x01);
  EXPECT_EQ(on[1], 1);
  EXPECT_TRUE(dlg->State().alarmOut);
  dlg->OnAlarmButton();
  const std::vector<uint8_t> off = Nth(0, kCmdRelay, 2, 2);
  ASSERT_EQ(off.size(), 2u);
  EXPECT_EQ(off[0] & 0x0F, 0x01);
  EXPECT_EQ(off[1], 0);

  // Microphone on for a recorder: channel 0's audio.
  dlg->OnMicrophone();
  EXPECT_EQ(Nth(0, kCmdAudio, 1, 1), (std::vector<uint8_t>{1}));
  // Nothing went to the other channels.
  for (int stream = 1; stream < 4; ++stream)
    for (const int code : {kCmdPtz, kCmdRelay, kCmdAudio}) EXPECT_TRUE(Payloads(stream, code).empty()) << stream;
}

}  // namespace
