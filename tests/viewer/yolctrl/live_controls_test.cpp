// The playback control's live and device controls against the recorder simulator: the
// bytes of the live video, PTZ, alarm and audio commands as the recorder received them,
// the PTZ and audio replies as events, and the channel status reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/recorder_requests.h"
#include "tests/viewer/yolctrl/yol_fixture.h"
#include "tools/recorder-sim/simulator.h"
#include "viewer/protocol/command_codes.h"

namespace yol_test {
namespace {

class YolLiveTest : public YolFixture {
 protected:
  void SetUp() override {
    YolFixture::SetUp();
    config.channels = 4;
    config.version = 11;
    config.relays = 4;
    config.audio = true;
  }
  // Connects the simulator's four channels for live view.
  void ConnectLive() {
    ASSERT_TRUE(sim.Start(config)) << sim.LastError();
    for (int ch = 0; ch < config.channels; ++ch) EXPECT_EQ(ConnectChannel(sim.RtspPort(), yol::kPurposeLive, ch), 0);
    ASSERT_TRUE(WaitEvents(yol::kChannelConnected, static_cast<size_t>(config.channels)));
  }
  std::vector<std::vector<uint8_t>> Payloads(int stream, int code) {
    return testing_support::Payloads(sim, stream, code);
  }
  LONG CallLongs(DISPID id, const std::vector<LONG>& args) {
    switch (args.size()) {
      case 1: return Call(id, {AxLong(args[0])});
      case 2: return Call(id, {AxLong(args[0]), AxLong(args[1])});
      case 3: return Call(id, {AxLong(args[0]), AxLong(args[1]), AxLong(args[2])});
      default: ADD_FAILURE() << "no such call"; return -99;
    }
  }

  recsim::SiteConfig config;
  recsim::Simulator sim;
};

struct SentCase {
  const char* name;
  DISPID id;
  std::vector<LONG> args;
  int stream;                  // the channel whose stream carries the command
  int code;                    // the command the recorder received
  std::vector<uint8_t> bytes;  // the start of its payload
};

TEST_F(YolLiveTest, EachLiveAlarmPtzAndAudioCallReachesTheRecorderAsItsCommandBytes) {
  ConnectLive();
  // The selected screen (2) gives PtzCommand its channel.
  EXPECT_EQ(Call(yol::kSetSplit, {AxLong(2), AxLong(1)}), 0);
  ASSERT_EQ(Call(yol::kCurrentChannel, {}), 2);

  // Refused before anything is sent: a channel beyond the recorder's four, an output or a
  // code beyond its byte, a kind the devices do not know.
  const struct {
    DISPID id;
    std::vector<LONG> args;
  } refused[] = {
      {yol::kEnableChannel, {4, 1}},          {yol::kEnableChannel, {-1, 1}},
      {yol::kPtzChannelCommand, {4, 3, 0}},   {yol::kPtzChannelCommand, {0, 256, 0}},
      {yol::kPtzChannelCommand, {0, 14, -1}}, {yol::kPtzChannelCommand, {16, 1, 0}},
      {yol::kSetAlarmOut2, {8, 1}},           {yol::kSetAlarmOut2, {-1, 1}},
      {yol::kSetAlarmOut3, {4, 1, 1}},        {yol::kSetAlarmOut3, {0, 1, 2}},
      {yol::kSetChannelAudio, {4, 1}},        {yol::kSetChannelAudio, {-1, 1}},
      {yol::kSetVolume, {101}},               {yol::kSetVolume, {-1}},
  };
  for (const auto& r : refused) EXPECT_EQ(CallLongs(r.id, r.args), -1) << "DISPID " << r.id << " " << r.args[0];

  using vmsproto::kCmdAudio;
  using vmsproto::kCmdLiveVideo;
  using vmsproto::kCmdPtz;
  using vmsproto::kCmdRelay;
  const SentCase cases[] = {
      {"live video on", yol::kEnableChannel, {1, 1}, 1, kCmdLiveVideo, {1}},
      {"live video off", yol::kEnableChannel, {1, 0}, 1, kCmdLiveVideo, {0}},
      {"PTZ up on channel 3", yol::kPtzChannelCommand, {3, 3, 0}, 3, kCmdPtz, {3, 0}},
      {"PTZ preset go 7", yol::kPtzChannelCommand, {1, 14, 7}, 1, kCmdPtz, {14, 7}},
      {"PTZ tour on 8", yol::kPtzChannelCommand, {0, 21, 8}, 0, kCmdPtz, {21, 8}},
      {"PTZ stop on the selected screen", yol::kPtzCommand, {0}, 2, kCmdPtz, {0, 0}},
      {"alarm output 1 on", yol::kSetAlarmOut2, {1, 1}, 0, kCmdRelay, {0x02, 1}},
      {"alarm output 1 off", yol::kSetAlarmOut2, {1, 0}, 0, kCmdRelay, {0x02, 0}},
      {"paired alarm output 0 on", yol::kSetAlarmOut3, {0, 1, 1}, 0, kCmdRelay, {0x11, 1}},
      {"paired alarm output 2 off", yol::kSetAlarmOut3, {2, 0, 1}, 0, kCmdRelay, {0x44, 0}},
      {"direct alarm on (0)", yol::kSetAlarmOut, {0}, 0, kCmdRelay, {0x01, 1}},
      {"direct alarm off (1)", yol::kSetAlarmOut, {1}, 0, kCmdRelay, {0x01, 0}},
      {"channel 3 audio on", yol::kSetChannelAudio, {3, 1}, 3, kCmdAudio, {1}},
      {"channel 3 audio off", yol::kSetChannelAudio, {3, 0}, 3, kCmdAudio, {0}},
  };
  for (const SentCase& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = Payloads(c.stream, c.code).size();
    ASSERT_EQ(CallLongs(c.id, c.args), 0);
    ASSERT_TRUE(sim.WaitUntil([&] { return Payloads(c.stream, c.code).size() > before; }, 30000));
    const std::vector<uint8_t> got = Payloads(c.stream, c.code).back();
    ASSERT_GE(got.size(), c.bytes.size());
    EXPECT_EQ(testing_support::PayloadStart(got, c.bytes.size()), c.bytes);
  }
  // Nothing else was sent: the refused calls never reached the recorder.
  for (int stream = 0; stream < 4; ++stream) {
    for (const int code : {kCmdPtz, kCmdRelay, kCmdAudio}) {
      size_t want = 0;
      for (const SentCase& c : cases) want += c.stream == stream && c.code == code ? 1 : 0;
      EXPECT_EQ(Payloads(stream, code).size(), want) << "stream " << stream << " command " << code;
    }
  }
}

TEST_F(YolLiveTest, ThePtzReplyIsACommandResultOfTheChannel) {
  // Reply 38: 0 from a recorder with PTZ, -3 (not supported) from one without.
  for (const bool supported : {true, false}) {
    SCOPED_TRACE(supported);
    config.ptzSupported = supported;
    ConnectLive();
    ClearEvents();
    ASSERT_EQ(Call(yol::kPtzChannelCommand, {AxLong(2), AxLong(1), AxLong(0)}), 0);
    ASSERT_TRUE(WaitEvents(yol::kCommandResult, 1));
    EXPECT_EQ(Events(yol::kCommandResult)[0], (std::vector<LONG>{2, supported ? 0 : -3}));
    for (int ch = 0; ch < 4; ++ch) Call(yol::kDisconnectChannel, {AxLong(ch)});
    sim.Stop();
  }
}

TEST_F(YolLiveTest, ChannelAudioFollowsTheDeviceAndTheUplinkConnects) {
  ConnectLive();
  // Reply 50 gives the device's audio state of the channel.
  ASSERT_EQ(Call(yol::kSetChannelAudio, {AxLong(1), AxLong(1)}), 0);
  ASSERT_TRUE(WaitEvents(yol::kAudioStateChanged, 1));
  EXPECT_EQ(Events(yol::kAudioStateChanged)[0], (std::vector<LONG>{1, 1}));
  ASSERT_TRUE(sim.WaitUntil([&] { return sim.AudioOn(1); }, 30000));
  ASSERT_EQ(Call(yol::kSetChannelAudio, {AxLong(1), AxLong(0)}), 0);
  ASSERT_TRUE(WaitEvents(yol::kAudioStateChanged, 2));
  EXPECT_EQ(Events(yol::kAudioStateChanged)[1], (std::vector<LONG>{1, 0}));
  // The volume and the mute act on the players; the calls succeed without a sound device.
  EXPECT_EQ(Call(yol::kSetVolume, {AxLong(40)}), 0);
  EXPECT_EQ(Call(yol::kMuteAudio, {AxLong(1)}), 0);
  EXPECT_EQ(Call(yol::kMuteAudio, {AxLong(0)}), 0);
  EXPECT_EQ(Call(yol::kPauseLive, {AxLong(1)}), 0);
  EXPECT_EQ(Call(yol::kPauseLive, {AxLong(0)}), 0);
  // The microphone's uplink goes to the recorder's port above its RTSP port.
  ASSERT_EQ(Call(yol::kEnableAudio, {AxLong(1)}), 0);
  EXPECT_TRUE(sim.WaitUntil([&] { return sim.Uplink().connections >= 1; }, 30000));
  EXPECT_EQ(Call(yol::kEnableAudio, {AxLong(0)}), 0);
}

TEST_F(YolLiveTest, ClosingALiveChannelReportsItClosed) {
  ConnectLive();
  ClearEvents();
  ASSERT_EQ(Call(yol::kDisconnectChannel, {AxLong(2)}), 0);
  ASSERT_TRUE(WaitEvents(yol::kRtspDisconnected, 1));
  EXPECT_EQ(Events(yol::kLiveChannelClosed), (std::vector<std::vector<LONG>>{{2}}));
  EXPECT_EQ(Events(yol::kRtspDisconnected), (std::vector<std::vector<LONG>>{{2}}));
}

// The snapshot's kind in live mode: the live status's daylight-saving flag (2 in the
// repeated hour), 0 before a live connection.
TEST_F(YolLiveTest, GetStreamModeGivesTheLiveDaylightSavingFlag) {
  EXPECT_EQ(Call(yol::kGetStreamMode, {}), 0);
  vmsproto::StatusRecord repeated;
  repeated.liveTime = 1700000000;
  repeated.liveDlsFlag = 2;
  sim.SetStatus(0, repeated);
  ConnectLive();
  EXPECT_TRUE(RunUntil([&] { return Call(yol::kGetStreamMode, {}) == 2; }));
  repeated.liveDlsFlag = 0;
  sim.SetStatus(0, repeated);
  EXPECT_TRUE(RunUntil([&] { return Call(yol::kGetStreamMode, {}) == 0; }));
}

TEST_F(YolLiveTest, EachStatusRecordIsAChannelStatusEventOfItsTwelveValues) {
  constexpr int32_t kTime = 1700000000;
  // Channel 0 carries the disk use: 30 of 100 units.
  vmsproto::StatusRecord disk;
  disk.liveTime = kTime;
  disk.diskSpace = (30 << 16) | 100;
  sim.SetStatus(0, disk);
  // Channel 1: sensor, motion and both alarm nibbles, recording, no authority, status -3.
  vmsproto::StatusRecord busy;
  busy.status = 0xFD;
  busy.liveTime = kTime + 1;
  busy.sensor = 1;
  busy.motion = 1;
  busy.alarm = 0x11;
  busy.recordingState = 6;
  busy.noAuthority = 1;
  busy.covert = 1;
  sim.SetStatus(1, busy);
  // Channel 2: its video lost.
  vmsproto::StatusRecord lost;
  lost.liveTime = kTime + 2;
  lost.videoLoss = 1;
  lost.recordingState = 6;
  sim.SetStatus(2, lost);
  ConnectLive();

  // The newest event of a channel, and the count of its events.
  auto latest = [&](LONG ch) {
    std::vector<LONG> out;
    for (const auto& e : Events(yol::kChannelStatus))
      if (e.size() == 12 && e[0] == ch) out = e;
    return out;
  };
  auto count = [&](LONG ch) {
    size_t n = 0;
    for (const auto& e : Events(yol::kChannelStatus)) n += e.size() == 12 && e[0] == ch ? 1 : 0;
    return n;
  };
  const LONG diskWord = (30 << 16) | 100;
  // channel, time, video present, recording, sensor, motion, covert, alarm, no authority,
  // disk use, status, backup percent
  const std::vector<LONG> want1{1, kTime + 1, 1, 6, 1, 1, 1, 0x11, 1, diskWord, -3, 0};
  const std::vector<LONG> want2{2, kTime + 2, 0, 6, 0, 0, 0, 0, 0, diskWord, 0, 0};
  EXPECT_TRUE(RunUntil([&] { return latest(1) == want1 && latest(2) == want2; }, 30000));
  EXPECT_EQ(latest(1), want1);
  EXPECT_EQ(latest(2), want2);

  // The same record again is no new event: two more keep-alive answers pass unreported.
  const size_t reported = count(1);
  auto keepAlives = [&] {
    size_t n = 0;
    for (const recsim::ReceivedRequest& r : sim.Requests(1)) n += r.code == vmsproto::kCmdKeepAlive ? 1 : 0;
    return n;
  };
  const size_t asked = keepAlives();
  ASSERT_TRUE(sim.WaitUntil([&] { return keepAlives() >= asked + 2; }, 30000));
  EXPECT_EQ(count(1), reported);
  // A changed record is.
  busy.motion = 0;
  sim.SetStatus(1, busy);
  EXPECT_TRUE(RunUntil([&] { return latest(1).size() == 12 && latest(1)[5] == 0; }, 30000));
  EXPECT_EQ(count(1), reported + 1);
}

// The recorder's no-authority flag locks a channel's backup from protocol version 10;
// older devices have no such flag and lock nothing.
TEST_F(YolLiveTest, TheNoAuthorityFlagLocksTheChannelsBackupFromVersion10) {
  config.noAuthority = 0x2;
  for (const int version : {10, 9}) {
    SCOPED_TRACE(version);
    config.version = version;
    ASSERT_TRUE(sim.Start(config)) << sim.LastError();
    ClearEvents();
    for (int ch = 0; ch < config.channels; ++ch)
      EXPECT_EQ(ConnectChannel(sim.RtspPort(), yol::kPurposeBackup, ch), 0);
    ASSERT_TRUE(WaitEvents(yol::kChannelConnected, static_cast<size_t>(config.channels)));
    std::vector<LONG> locked;
    for (int ch = 0; ch < config.channels; ++ch) locked.push_back(Call(yol::kIsChannelBackupLocked, {AxLong(ch)}));
    EXPECT_EQ(locked, (std::vector<LONG>{0, version >= 10 ? 1 : 0, 0, 0}));
    for (int ch = 0; ch < config.channels; ++ch) Call(yol::kDisconnectChannel, {AxLong(ch)});
    sim.Stop();
  }
}

}  // namespace
}  // namespace yol_test
