// The playback control against the recorder simulator: connections by purpose and their
// events, refusals, losses, the device facts, the search replies and the screens.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/com/text.h"
#include "tests/viewer/yolctrl/yol_fixture.h"
#include "tools/recorder-sim/simulator.h"
#include "viewer/display/screen_stats.h"
#include "viewer/site_state.h"

namespace yol_test {
namespace {

// Each test starts its own simulator from config, so a test may change config after SetUp and
// before StartSim to get a different recorder.
class YolDeviceTest : public YolFixture {
 protected:
  void SetUp() override {
    YolFixture::SetUp();
    // The first test expects these facts back from the control (4 channels, model 201, version 11,
    // web port 8080), so changing them here breaks those expectations.
    config.channels = 4;
    config.version = 11;
    config.deviceType = 201;
    config.relays = 2;
    config.webPort = 8080;
  }
  void StartSim() { ASSERT_TRUE(sim.Start(config)) << sim.LastError(); }
  // The RTSP port is read from the running simulator, so it only means something after StartSim.
  int Port() { return sim.RtspPort(); }
  // Connects every channel of the simulator for the purpose and waits for them.
  void ConnectAll(int purpose) {
    for (int ch = 0; ch < config.channels; ++ch) EXPECT_EQ(ConnectChannel(Port(), purpose, ch), 0);
    // WaitEvents counts every kChannelConnected event since the last ClearEvents, so a test that
    // connects a second time must clear first or this wait passes at once on the old events.
    ASSERT_TRUE(WaitEvents(yol::kChannelConnected, static_cast<size_t>(config.channels)));
  }

  recsim::SiteConfig config;
  recsim::Simulator sim;
};

// ConnectChannel returns 0 even for a channel the recorder lacks; the refusal comes later as a
// kRtspConnectFailed event carrying the channel and its code.
TEST_F(YolDeviceTest, EachChannelOfAPurposeIsReportedConnectedAndTheDeviceFactsFollow) {
  StartSim();
  ConnectAll(yol::kPurposeSearch);
  // Channel 5 of a 4-channel recorder is refused with a non-zero code.
  EXPECT_EQ(ConnectChannel(Port(), yol::kPurposeSearch, 5), 0);
  ASSERT_TRUE(WaitEvents(yol::kRtspConnectFailed, 1));
  const auto connected = Events(yol::kChannelConnected);
  ASSERT_EQ(connected.size(), 4u);
  // The connected events come in channel order, each holding the channel and the purpose it was
  // opened for.
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(connected[ch], (std::vector<LONG>{ch, yol::kPurposeSearch}));
  const auto failed = Events(yol::kRtspConnectFailed);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0][0], 5);
  EXPECT_NE(failed[0][1], 0);

  EXPECT_EQ(Call(yol::kGetChannelCount, {AxLong(0)}), 4);
  EXPECT_EQ(Call(yol::kGetModelCode, {AxLong(0)}), 201);
  EXPECT_EQ(Call(yol::kGetProtocolVersion, {AxLong(0)}), 11);
  EXPECT_EQ(Call(yol::kGetWebPort, {AxLong(0)}), 8080);
  EXPECT_EQ(Call(yol::kGetAlarmSupport, {AxLong(0)}), 1);
  EXPECT_EQ(Call(yol::kGetDeviceFamily, {AxLong(0)}), vms::UA_YOLC);  // the "YolC-" user agent
  EXPECT_EQ(CallText(yol::kGetResolvedAddress, {AxLong(0)}), "127.0.0.1");
  EXPECT_EQ(CallText(yol::kGetDdnsAddress, {AxLong(0)}), "127.0.0.1");
  // One device connection carries the four channels.
  EXPECT_EQ(sim.Connections(), 4);

  // The name request only starts the fetch; the name is read after the kChannelNameReady event for
  // that channel, and channel 2 reads back as "Camera 3".
  EXPECT_EQ(Call(yol::kRequestChannelName, {AxLong(2)}), 0);
  ASSERT_TRUE(RunUntil([&] {
    for (const auto& e : Events(yol::kChannelNameReady))
      if (e == std::vector<LONG>{2}) return true;
    return false;
  }));
  EXPECT_EQ(CallText(yol::kGetChannelName, {AxLong(2)}), "Camera 3");
}

TEST_F(YolDeviceTest, RefusedLoginsGiveTheirCodeAndAreNotRetried) {
  // Each refusal code from -1 to -7 gets a fresh simulator; the Stop at the end of the loop lets
  // the next StartSim begin anew.
  for (int code = -1; code >= -7; --code) {
    SCOPED_TRACE(code);
    config.faults.loginResult = code;
    StartSim();
    // Events pile up across iterations, and the checks below index failed[0] and failed[1], so
    // only this iteration's events may be present.
    ClearEvents();
    EXPECT_EQ(ConnectChannel(Port(), yol::kPurposeSearch, 0), 0);
    EXPECT_EQ(ConnectChannel(Port(), yol::kPurposeSearch, 1), 0);
    ASSERT_TRUE(WaitEvents(yol::kRtspConnectFailed, 2));
    const auto failed = Events(yol::kRtspConnectFailed);
    EXPECT_EQ(failed[0], (std::vector<LONG>{0, code}));
    EXPECT_EQ(failed[1], (std::vector<LONG>{1, code}));
    EXPECT_TRUE(Events(yol::kChannelConnected).empty());
    // The site does not try again by itself: the program's workers do. A new request is
    // a new attempt at once.
    EXPECT_EQ(sim.LoginsRefused(), 1);
    EXPECT_EQ(ConnectChannel(Port(), yol::kPurposeSearch, 0), 0);
    ASSERT_TRUE(WaitEvents(yol::kRtspConnectFailed, 3));
    // The two channel requests above shared one refused login, so the new request is the second
    // refusal.
    EXPECT_EQ(sim.LoginsRefused(), 2);
    sim.Stop();
  }
}

// The port comes from a simulator that is then stopped, so nothing listens there and the failure
// code is negative.
TEST_F(YolDeviceTest, ARecorderThatIsNotThereIsAFailureWithACode) {
  StartSim();
  const int port = Port();
  sim.Stop();
  EXPECT_EQ(ConnectChannel(port, yol::kPurposeLive, 3), 0);
  ASSERT_TRUE(WaitEvents(yol::kRtspConnectFailed, 1));
  const auto failed = Events(yol::kRtspConnectFailed);
  EXPECT_EQ(failed[0][0], 3);
  EXPECT_LT(failed[0][1], 0);
}

TEST_F(YolDeviceTest, ALostRecorderGivesNetworkLostPerChannelAndNoRetry) {
  StartSim();
  ConnectAll(yol::kPurposeLive);
  const int accepted = sim.ConnectionsAccepted();
  // Dropping the connections is a loss the control did not ask for, so each of the four channels
  // reports kNetworkLost, in channel order.
  sim.DropConnections();
  ASSERT_TRUE(WaitEvents(yol::kNetworkLost, 4));
  std::vector<LONG> channels;
  for (const auto& e : Events(yol::kNetworkLost)) channels.push_back(e[0]);
  EXPECT_EQ(channels, (std::vector<LONG>{0, 1, 2, 3}));
  // Nothing connects again without a request; a request connects again.
  EXPECT_EQ(sim.ConnectionsAccepted(), accepted);
  // Cleared so that ConnectAll's wait counts only the new connections and not the four from before
  // the drop.
  ClearEvents();
  ConnectAll(yol::kPurposeLive);
  EXPECT_GT(sim.ConnectionsAccepted(), accepted);
}

TEST_F(YolDeviceTest, DisconnectedChannelsAreReportedAndTheLastOneClosesTheSite) {
  StartSim();
  ConnectAll(yol::kPurposeSearch);
  EXPECT_EQ(Call(yol::kDisconnectChannel, {AxLong(1)}), 0);
  ASSERT_TRUE(WaitEvents(yol::kRtspDisconnected, 1));
  EXPECT_EQ(sim.Connections(), 4);  // the other channels stay
  // Channel 7 was never connected: the call still returns 0 but fires no event, so the expected
  // order follows the calls, 1 then 0, 2, 3.
  for (int ch : {0, 2, 3, 7}) EXPECT_EQ(Call(yol::kDisconnectChannel, {AxLong(ch)}), 0);
  ASSERT_TRUE(WaitEvents(yol::kRtspDisconnected, 4));
  std::vector<LONG> channels;
  for (const auto& e : Events(yol::kRtspDisconnected)) channels.push_back(e[0]);
  EXPECT_EQ(channels, (std::vector<LONG>{1, 0, 2, 3}));  // channel 7 was never connected
  // The simulator's connections close only after the last channel goes, and a requested close is
  // never reported as a network loss.
  EXPECT_TRUE(sim.WaitUntil([&] { return sim.Connections() == 0; }, 20000));
  EXPECT_TRUE(Events(yol::kNetworkLost).empty());
}

TEST_F(YolDeviceTest, MonthAndDayAreTheArchivesAndHandedOutAsCopies) {
  // Mask 0b0101 records channels 0 and 2 on the 10th, 0b0010 channel 1 on the 11th; the month
  // result sets bit day minus 1, so the 10th is bit 9 and the 11th is bit 10.
  config.archive.Add(0b0101, DeviceTime("2026-03-10T08:00:00"), DeviceTime("2026-03-10T10:00:00"));
  config.archive.Add(0b0010, DeviceTime("2026-03-11T10:00:00"), DeviceTime("2026-03-11T10:30:00"));
  config.archive.SetDst({DeviceTime("2026-03-29T02:00:00"), DeviceTime("2026-10-25T03:00:00")});
  StartSim();
  const LONG inMonth = static_cast<LONG>(DeviceTime("2026-03-15T12:00:00"));
  const LONG day = static_cast<LONG>(DeviceTime("2026-03-10T00:00:00"));
  // No search without the search connection.
  EXPECT_EQ(Call(yol::kSearchMonth, {AxLong(0), AxLong(inMonth)}), -1);
  ConnectAll(yol::kPurposeSearch);

  EXPECT_EQ(Call(yol::kSearchMonth, {AxLong(0), AxLong(inMonth)}), 0);
  ASSERT_TRUE(WaitEvents(yol::kMonthSearchDone, 1));
  EXPECT_EQ(Events(yol::kMonthSearchDone)[0], (std::vector<LONG>{0, 0}));
  // Day 11 is in the expected mask though only channel 1 recorded then.
  EXPECT_EQ(Call(yol::kGetMonthResult, {AxLong(0)}), (1 << 9) | (1 << 10));
  // A second read gives the same mask, so reading does not consume the result, and it matches the
  // simulator's own MonthMask.
  EXPECT_EQ(Call(yol::kGetMonthResult, {AxLong(0)}), config.archive.MonthMask(inMonth));

  // A channel beyond the four is refused at once with -1, before any request is sent.
  EXPECT_EQ(Call(yol::kSearchDay, {AxLong(9), AxLong(day)}), -1);  // beyond the channels
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(Call(yol::kSearchDay, {AxLong(ch), AxLong(day)}), 0);
  ASSERT_TRUE(WaitEvents(yol::kDaySearchDone, 4));
  for (int ch = 0; ch < 4; ++ch) {
    SCOPED_TRACE(ch);
    // The control writes a newly allocated BSTR through this by-reference variant and returns 1;
    // the test owns the block and frees it after the check.
    BSTR block = nullptr;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_BSTR;
    ref.pbstrVal = &block;
    EXPECT_EQ(Call(yol::kGetDayResult, {AxLong(ch), ref}), 1);
    ASSERT_NE(block, nullptr);
    // The day block is 750 bytes and must match the simulator's DayBlock byte for byte.
    ASSERT_EQ(SysStringByteLen(block), 750u);
    const recsim::DayBlock expected = config.archive.Day(ch, day);
    EXPECT_EQ(std::memcmp(block, expected.data(), 750), 0);
    SysFreeString(block);
  }
  // The device's daylight-saving times come with the day's reply.
  EXPECT_EQ(Call(yol::kGetDstStartTime, {AxLong(0)}), static_cast<LONG>(config.archive.Dst().begin));
  EXPECT_EQ(Call(yol::kGetDstEndTime, {AxLong(0)}), static_cast<LONG>(config.archive.Dst().end));
  // A number in place of the reference is refused, never written to.
  EXPECT_EQ(Call(yol::kGetDayResult, {AxLong(2), AxLong(0x1000)}), -1);
}

TEST_F(YolDeviceTest, ABusyRecorderAnswersBusyAndTheNextRequestIsServed) {
  config.archive.Add(0b0001, DeviceTime("2026-03-10T08:00:00"), DeviceTime("2026-03-10T10:00:00"));
  // The first two requests get the busy answer, shown as -4 in the done event whether month or
  // day; the third request is served normally.
  config.faults.busyAnswers = 2;
  StartSim();
  ConnectAll(yol::kPurposeSearch);
  const LONG t = static_cast<LONG>(DeviceTime("2026-03-10T00:00:00"));
  EXPECT_EQ(Call(yol::kSearchMonth, {AxLong(0), AxLong(t)}), 0);
  ASSERT_TRUE(WaitEvents(yol::kMonthSearchDone, 1));
  EXPECT_EQ(Events(yol::kMonthSearchDone)[0], (std::vector<LONG>{0, -4}));
  EXPECT_EQ(Call(yol::kSearchDay, {AxLong(0), AxLong(t)}), 0);
  ASSERT_TRUE(WaitEvents(yol::kDaySearchDone, 1));
  EXPECT_EQ(Events(yol::kDaySearchDone)[0], (std::vector<LONG>{0, -4}));
  EXPECT_EQ(Call(yol::kSearchMonth, {AxLong(0), AxLong(t)}), 0);
  ASSERT_TRUE(WaitEvents(yol::kMonthSearchDone, 2));
  EXPECT_EQ(Events(yol::kMonthSearchDone)[1], (std::vector<LONG>{0, 0}));
  // Only channel 0 recorded on the 10th, so the served mask is bit 9 alone.
  EXPECT_EQ(Call(yol::kGetMonthResult, {AxLong(0)}), 1 << 9);
}

TEST_F(YolDeviceTest, ChannelMasksChooseTheSiteTheScreensShow) {
  StartSim();
  ConnectAll(yol::kPurposeSearch);
  IVmsScreenStats* stats = nullptr;
  // Screen bindings are read through a second interface of the control, released once the binding
  // checks are done.
  ASSERT_EQ(control->QueryInterface(IID_IVmsScreenStats, reinterpret_cast<void**>(&stats)), S_OK);
  auto binding = [&](int screen) {
    VmsScreenStats st{};
    EXPECT_EQ(stats->GetScreenStats(screen, &st), S_OK);
    return std::vector<LONG>{st.site, st.channel};
  };
  // Played channels 0 and 2 (bits beyond the 4 channels are dropped).
  EXPECT_EQ(Call(yol::kSetSplit, {AxLong(0x10005), AxLong(204)}), 0);
  EXPECT_EQ(binding(0), (std::vector<LONG>{yol::kPurposeSearch, 0}));
  // An unbound screen reads as {-1, -1}, as does screen 16.
  EXPECT_EQ(binding(1), (std::vector<LONG>{-1, -1}));
  EXPECT_EQ(binding(2), (std::vector<LONG>{yol::kPurposeSearch, 2}));
  EXPECT_EQ(binding(16), (std::vector<LONG>{-1, -1}));
  EXPECT_EQ(Call(yol::kSetChannelMask, {AxLong(2), AxLong(0)}), 0);
  EXPECT_EQ(binding(0), (std::vector<LONG>{-1, -1}));
  stats->Release();

  // Layouts: the split count and, alone, the current channel.
  for (LONG split : {4, 9, 10, 16}) {
    EXPECT_EQ(Call(yol::kSetSplit, {AxLong(0), AxLong(split)}), 0);
    EXPECT_EQ(Call(yol::kSplitCount, {}), split);
  }
  EXPECT_EQ(Call(yol::kSetSplit, {AxLong(3), AxLong(1)}), 0);
  EXPECT_EQ(Call(yol::kSplitCount, {}), 1);
  EXPECT_EQ(Call(yol::kCurrentChannel, {}), 3);
  EXPECT_EQ(Call(yol::kSetSplit, {AxLong(0), AxLong(5)}), -1);
  // Screen 16 is refused for a single view, so screens run from 0 to 15.
  EXPECT_EQ(Call(yol::kSetSplit, {AxLong(16), AxLong(1)}), -1);
}

TEST_F(YolDeviceTest, ASnapshotIsWholeWhenTheCallReturns) {
  // A per-process folder keeps parallel runs apart, and the old file is removed first so a
  // leftover file cannot pass the test.
  const std::string file = ::testing::TempDir() + "yol-snapshot-" + std::to_string(getpid()) + "/shot.bmp";
  std::remove(file.c_str());
  const std::u16string wide = Utf8ToUtf16(file);
  BSTR path = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  // The display composes its first frame shortly after the window is made.
  LONG r = -1;
  // The save is retried until it returns 0, since it fails until the display has composed a frame.
  ASSERT_TRUE(RunUntil([&] {
    r = Call(yol::kSaveSnapshot, {AxBstr(path), AxLong(1700000000), AxLong(0)});
    return r == 0;
  }));
  SysFreeString(path);
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in.good());
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 54 bytes are the 14-byte BMP file header and the 40-byte info header.
  ASSERT_GE(bytes.size(), 54u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  // The little-endian size in bytes 2 to 5 must equal the bytes on disk, showing the file was
  // complete when the call returned.
  const uint32_t size = bytes[2] | (bytes[3] << 8) | (bytes[4] << 16) | (static_cast<uint32_t>(bytes[5]) << 24);
  EXPECT_EQ(size, bytes.size());
  std::remove(file.c_str());
}

}  // namespace
}  // namespace yol_test
