// The live controls alone: each step is handed what the dialog shows and the device's facts,
// and what it returns (the requests to the control in their order, the messages to post,
// the parts to refresh, the disk use, the backup's end) is checked as plain values.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <utility>
#include <vector>

#include "search/core/live_controls.h"

using namespace search;

namespace search {
// Found by gtest through argument-dependent lookup in the type's namespace, so a mismatch of
// requests prints every field; size is cast to int so it prints as a number.
void PrintTo(const LiveRequest& r, std::ostream* os) {
  *os << "{kind " << r.kind << ", channel " << r.channel << ", code " << r.code << ", value " << r.value << ", on "
      << r.on << ", size " << static_cast<int>(r.size) << "}";
}
}  // namespace search

namespace {

using R = LiveRequest;
using LiveStep = std::function<LiveActions(CLiveControls&, const LiveFacts&)>;

// A recorder of four channels, all connected, showing channel 2 of a model with PTZ.
LiveFacts Recorder() {
  // The connected mask has a bit for each channel, so 0xF connects channels 0 to 3 and a report
  // for channel 5 counts as not connected. Model 53 is the one the cases treat as lacking PTZ; 40
  // has it.
  LiveFacts f;
  f.deviceClass = kRecorder;
  f.connectedMask = 0xF;
  f.alarmSupport = 1;
  f.currentChannel = 2;
  f.modelCode = 40;
  f.family = 1;
  f.protocolVersion = 9;
  return f;
}

// The facts are copied, so each case changes its own copy and Recorder() stays the same for the
// others.
LiveFacts With(LiveFacts f, const std::function<void(LiveFacts&)>& change) {
  change(f);
  return f;
}

std::vector<R> ChannelAudioOnAll() {
  std::vector<R> all;
  // One request per channel up to kMaxChannels, not only the four connected ones; this is what a
  // camera's microphone turned on is expected to send.
  for (int ch = 0; ch < kMaxChannels; ++ch) all.push_back({.kind = R::kSetChannelAudio, .channel = ch, .on = true});
  return all;
}

std::vector<R> DisconnectAll() {
  std::vector<R> all;
  // Likewise for every channel, expected when the search mode's status reports -3.
  for (int ch = 0; ch < kMaxChannels; ++ch) all.push_back({.kind = R::kDisconnectChannel, .channel = ch});
  return all;
}

// A channel status report: channel, live time, video (0: lost), sensor, motion, alarm, disk
// use (used << 16 | total) and the search mode's status.
std::vector<LONG> Status(LONG ch, LONG t, LONG video, LONG sensor, LONG motion, LONG alarm, LONG disk = 0,
                         LONG status = 0) {
  // Eleven values in the report's order. The fourth, seventh and ninth are always zero here, and
  // disk use packs used above total, so (50 << 16) | 200 is 50 of 200.
  return {ch, t, video, 0, sensor, motion, 0, alarm, 0, disk, status};
}

LiveStep ChannelStatus(std::vector<LONG> args) {
  // The report is copied into the step, so the list built by Status outlives the call.
  return [args](CLiveControls& l, const LiveFacts& f) { return l.OnChannelStatus(f, args); };
}

// What a step should return: the requests, the posts, the parts refreshed, the progress
// shown (-1: none) and whether the backup's run ends.
struct Expected {
  // Each default means nothing: no requests or posts, no refresh, progress -1 and no interrupt, so
  // a case written as {} expects a step that does nothing.
  Expected(std::vector<R> requests = {}, std::vector<std::pair<UINT, LPARAM>> posts = {}, unsigned refresh = 0,
           int progress = -1, bool interrupt = false)
      : requests(std::move(requests)), posts(std::move(posts)), refresh(refresh), progress(progress),
        interrupt(interrupt) {}
  std::vector<R> requests;
  std::vector<std::pair<UINT, LPARAM>> posts;
  unsigned refresh;
  int progress;
  bool interrupt;
};

constexpr unsigned kTools = ShownParts::kTools;

// Among the cases, disk use of 50 out of 200 shows progress 25. A lost video, motion or sensor
// posts its mask with the report's bit added: sensor mask 0x1 plus channel 1 gives 0x3, and video
// back on channel 2 posts 0x4. For family 2 an alarm counts only with both nibbles, 0x22; 0x02
// alone does nothing.
TEST(LiveControlsTest, EachStepReturnsItsRequestsMessagesAndRefresh) {
  struct Case {
    const char* name;
    // This runs on a fresh state before the controls are built over it, setting what the dialog
    // shows, such as the mode or live pause.
    std::function<void(SearchState&)> shown;  // what the dialog shows before the step
    LiveFacts device;
    LiveStep step;
    Expected want;
  } cases[] = {
      // Live pause and audio.
      {"live pause on", [](SearchState& s) { s.mode = 1; }, Recorder(),
       [](CLiveControls& l, const LiveFacts&) { return l.OnLivePause(); },
       {{{.kind = R::kPauseLive, .on = true}, {.kind = R::kMuteAudio, .on = true}}, {}, kTools}},
      {"live pause off, audio on", [](SearchState& s) { s.mode = 1, s.livePause = true; }, Recorder(),
       [](CLiveControls& l, const LiveFacts&) { return l.OnLivePause(); },
       {{{.kind = R::kPauseLive, .on = false}, {.kind = R::kMuteAudio, .on = false}}, {}, kTools}},
      {"live pause off, audio off", [](SearchState& s) { s.mode = 2, s.livePause = true, s.audioOn = false; },
       Recorder(), [](CLiveControls& l, const LiveFacts&) { return l.OnLivePause(); },
       {{{.kind = R::kPauseLive, .on = false}}, {}, kTools}},
      {"live pause locked", [](SearchState& s) { s.mode = 1, s.locked = true; }, Recorder(),
       [](CLiveControls& l, const LiveFacts&) { return l.OnLivePause(); }, {}},
      {"live pause without a mode", [](SearchState&) {}, Recorder(),
       [](CLiveControls& l, const LiveFacts&) { return l.OnLivePause(); }, {}},
      {"a size change pauses live pictures", [](SearchState& s) { s.mode = 1, s.livePause = true; }, Recorder(),
       [](CLiveControls& l, const LiveFacts&) { return l.PauseForLayout(true); },
       {{{.kind = R::kPauseLive, .on = true}}}},
      {"and resumes them after", [](SearchState& s) { s.mode = 1; }, Recorder(),
       [](CLiveControls& l, const LiveFacts&) { return l.PauseForLayout(false); },
       {{{.kind = R::kPauseLive, .on = false}}}},
      {"unless the operator paused them", [](SearchState& s) { s.mode = 1, s.livePause = true; }, Recorder(),
       [](CLiveControls& l, const LiveFacts&) { return l.PauseForLayout(false); }, {}},
      {"audio on at the volume", [](SearchState& s) { s.audioOn = false; }, Recorder(),
       [](CLiveControls& l, const LiveFacts&) { return l.SetAudio(true, 60); },
       {{{.kind = R::kMuteAudio, .on = false}, {.kind = R::kSetVolume, .value = 60}}, {}, kTools}},
      {"audio off while paused: muted already", [](SearchState& s) { s.livePause = true; }, Recorder(),
       [](CLiveControls& l, const LiveFacts&) { return l.SetAudio(false, 60); }, {{}, {}, kTools}},

      // The microphone by device class.
      {"mic of a direct device", [](SearchState& s) { s.mode = 1; },
       With(Recorder(), [](LiveFacts& f) { f.deviceClass = kDirectDevice; }),
       [](CLiveControls& l, const LiveFacts& f) { return l.OnMicrophone(f); },
       {{{.kind = R::kEnableAudio, .on = true}}}},
      {"mic on, camera: every channel", [](SearchState& s) { s.mode = 1; },
       With(Recorder(), [](LiveFacts& f) { f.deviceClass = kCamera; }),
       [](CLiveControls& l, const LiveFacts& f) { return l.OnMicrophone(f); }, {ChannelAudioOnAll()}},
      {"mic off, camera: the current channel", [](SearchState& s) { s.mode = 1, s.mic = true; },
       With(Recorder(), [](LiveFacts& f) { f.deviceClass = kCamera; }),
       [](CLiveControls& l, const LiveFacts& f) { return l.OnMicrophone(f); },
       {{{.kind = R::kSetChannelAudio, .channel = 2, .on = false}}}},
      {"mic on, recorder: channel 0", [](SearchState& s) { s.mode = 1; }, Recorder(),
       [](CLiveControls& l, const LiveFacts& f) { return l.OnMicrophone(f); },
       {{{.kind = R::kSetChannelAudio, .channel = 0, .on = true}}}},
      {"mic off, recorder: channel 0 and the uplink", [](SearchState& s) { s.mode = 1, s.mic = true; },
       Recorder(), [](CLiveControls& l, const LiveFacts& f) { return l.OnMicrophone(f); },
       {{{.kind = R::kSetChannelAudio, .channel = 0, .on = false}, {.kind = R::kEnableAudio, .on = false}}}},
      {"mic in search mode", [](SearchState& s) { s.mode = 2; }, Recorder(),
       [](CLiveControls& l, const LiveFacts& f) { return l.OnMicrophone(f); }, {}},
      {"mic without a connection", [](SearchState& s) { s.mode = 1; },
       With(Recorder(), [](LiveFacts& f) { f.connectedMask = 0; }),
       [](CLiveControls& l, const LiveFacts& f) { return l.OnMicrophone(f); }, {}},
      {"the device's audio answer", [](SearchState&) {}, Recorder(),
       [](CLiveControls& l, const LiveFacts&) { return l.OnAudioState(1); },
       {{{.kind = R::kEnableAudio, .on = true}}}},

      // The alarm output by family.
      {"alarm without outputs", [](SearchState& s) { s.mode = 1; },
       With(Recorder(), [](LiveFacts& f) { f.alarmSupport = 0; }),
       [](CLiveControls& l, const LiveFacts& f) { return l.OnAlarmButton(f); }, {{}, {{UM_SEARCH_UNSUPPORTED, 0}}}},
      {"alarm on, direct device", [](SearchState& s) { s.mode = 1; },
       With(Recorder(), [](LiveFacts& f) { f.deviceClass = kDirectDevice; }),
       [](CLiveControls& l, const LiveFacts& f) { return l.OnAlarmButton(f); },
       {{{.kind = R::kSetAlarmOut, .value = 0}}, {}, kTools}},
      {"alarm off, direct device", [](SearchState& s) { s.mode = 1, s.alarmOut = true; },
       With(Recorder(), [](LiveFacts& f) { f.deviceClass = kDirectDevice; }),
       [](CLiveControls& l, const LiveFacts& f) { return l.OnAlarmButton(f); },
       {{{.kind = R::kSetAlarmOut, .value = 1}}, {}, kTools}},
      {"alarm on, family 2 from version 5", [](SearchState& s) { s.mode = 2; },
       With(Recorder(), [](LiveFacts& f) { f.family = 2, f.protocolVersion = 5; }),
       [](CLiveControls& l, const LiveFacts& f) { return l.OnAlarmButton(f); },
       {{{.kind = R::kSetAlarmOut3, .channel = 0, .value = 1, .on = true}}, {}, kTools}},
      {"alarm off, family 2 before version 5", [](SearchState& s) { s.mode = 1, s.alarmOut = true; },
       With(Recorder(), [](LiveFacts& f) { f.family = 2, f.protocolVersion = 4; }),
       [](CLiveControls& l, const LiveFacts& f) { return l.OnAlarmButton(f); },
       {{{.kind = R::kSetAlarmOut2, .channel = 0, .on = false}}, {}, kTools}},
      {"alarm without a mode", [](SearchState&) {}, Recorder(),
       [](CLiveControls& l, const LiveFacts& f) { return l.OnAlarmButton(f); }, {}},

      // PTZ.
      {"PTZ of a model without", [](SearchState& s) { s.mode = 1; },
       With(Recorder(), [](LiveFacts& f) { f.modelCode = 53; }),
       [](CLiveControls& l, const LiveFacts& f) { return l.PtzCommand(f, PTZ_PRESET_GO, 3); },
       {{}, {{UM_SEARCH_UNSUPPORTED, 0}}}},
      {"PTZ on the current channel", [](SearchState& s) { s.mode = 1; }, Recorder(),
       [](CLiveControls& l, const LiveFacts& f) { return l.PtzCommand(f, PTZ_PRESET_GO, 3); },
       {{{.kind = R::kPtzChannelCommand, .channel = 2, .code = PTZ_PRESET_GO, .value = 3}}}},
      {"PTZ of a direct device", [](SearchState& s) { s.mode = 1; },
       With(Recorder(), [](LiveFacts& f) { f.deviceClass = kDirectDevice, f.modelCode = 53; }),
       [](CLiveControls& l, const LiveFacts& f) { return l.PtzPressed(f, PTZ_UP); },
       {{{.kind = R::kPtzCommand, .code = PTZ_UP}}}},
      {"PTZ without a connection", [](SearchState& s) { s.mode = 1; },
       With(Recorder(), [](LiveFacts& f) { f.connectedMask = 0; }),
       [](CLiveControls& l, const LiveFacts& f) { return l.PtzPressed(f, PTZ_UP); }, {}},
      {"a command refused with no direction pressed", [](SearchState&) {}, Recorder(),
       [](CLiveControls& l, const LiveFacts&) { return l.OnCommandResult(-3); }, {{}, {{UM_SEARCH_UNSUPPORTED, 0}}}},

      // The channel status.
      {"disk use", [](SearchState& s) { s.mode = 1; }, Recorder(), ChannelStatus(Status(1, 0, 1, 0, 0, 0, (50 << 16) | 200)),
       {{}, {}, 0, 25}},
      {"video lost, motion, a sensor: the mask with the channel", [](SearchState& s) { s.sensorMask = 0x1; },
       Recorder(), ChannelStatus(Status(1, 0, 0, 1, 1, 0)),
       {{}, {{UM_SEARCH_VIDEO_LOST, 0x2}, {UM_SEARCH_MOTION, 0x2}, {UM_SEARCH_SENSOR, 0x3}}}},
      {"video back", [](SearchState& s) { s.videoLostMask = 0x6; }, Recorder(), ChannelStatus(Status(2, 0, 1, 0, 0, 0)),
       {{}, {{UM_SEARCH_VIDEO_BACK, 0x4}}}},
      {"an alarm of family 2: both nibbles", [](SearchState&) {},
       With(Recorder(), [](LiveFacts& f) { f.family = 2, f.protocolVersion = 5; }),
       ChannelStatus(Status(3, 0, 1, 0, 0, 0x22)), {{}, {{UM_SEARCH_ALARM, 0x8}}}},
      {"an alarm of family 2: the low nibble alone", [](SearchState&) {},
       With(Recorder(), [](LiveFacts& f) { f.family = 2, f.protocolVersion = 5; }),
       ChannelStatus(Status(3, 0, 1, 0, 0, 0x02)), {}},
      {"the last alarm gone: the button off", [](SearchState& s) { s.alarmMask = 0x8, s.alarmOut = true; },
       Recorder(), ChannelStatus(Status(3, 0, 1, 0, 0, 0)), {{}, {}, kTools}},
      {"a live time of a connected channel", [](SearchState& s) { s.mode = 1; }, Recorder(),
       ChannelStatus(Status(0, 1700000000, 1, 0, 0, 0)), {{}, {{UM_SEARCH_PLAY_TIME, 1700000000}}}},
      {"a live time of a channel not connected", [](SearchState& s) { s.mode = 1; }, Recorder(),
       ChannelStatus(Status(5, 1700000000, 1, 0, 0, 0)), {}},
      {"the backup's end of a channel", [](SearchState& s) { s.mode = 2; }, Recorder(),
       ChannelStatus(Status(1, 0, 1, 0, 0, 0, 0, 1)), {{{.kind = R::kStopRemoteBackup, .channel = 1}}}},
      {"the channels dropped: all disconnected, the backup interrupted", [](SearchState& s) { s.mode = 2; },
       Recorder(), ChannelStatus(Status(1, 0, 1, 0, 0, 0, 0, -3)), {DisconnectAll(), {}, 0, -1, true}},
      {"too busy, while the live connections are made", [](SearchState& s) { s.mode = 2; },
       With(Recorder(), [](LiveFacts& f) { f.connectedMask = 0, f.liveRunning = true; }),
       ChannelStatus(Status(1, 0, 1, 0, 0, 0, 0, -4)), {{}, {}, 0, -1, true}},
      {"the backup statuses outside search mode", [](SearchState& s) { s.mode = 1; }, Recorder(),
       ChannelStatus(Status(1, 0, 1, 0, 0, 0, 0, -3)), {}},
      {"a channel outside 0..15", [](SearchState&) {}, Recorder(), ChannelStatus(Status(16, 0, 0, 1, 1, 1, 99 << 16 | 100, -3)),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new state and new controls, so no case sees another case's masks, pause or
    // PTZ numbers.
    SearchState state;
    c.shown(state);
    // The same state object is passed for both of the controls' arguments, so whatever one side
    // writes the other reads.
    CLiveControls live(state, state);
    const LiveActions act = c.step(live, c.device);
    EXPECT_EQ(act.requests, c.want.requests);
    EXPECT_EQ(act.posts, c.want.posts);
    EXPECT_EQ(act.refresh, c.want.refresh);
    EXPECT_EQ(act.progress, c.want.progress);
    // All five parts of the result are compared, so a case that expects nothing also fails on an
    // extra refresh or progress value.
    EXPECT_EQ(act.interruptBackup, c.want.interrupt);
  }
}

// What the steps keep: live pause and the alarm output are shown as asked, the masks follow
// the reports, the microphone follows the device's answer, and a reset forgets the session.
TEST(LiveControlsTest, TheShownStateFollowsTheSteps) {
  SearchState state;
  state.mode = 1;
  CLiveControls live(state, state);
  // Family 2 from version 5 is the case where the alarm output sets the state and an alarm report
  // needs both nibbles.
  const LiveFacts device = With(Recorder(), [](LiveFacts& f) { f.family = 2, f.protocolVersion = 5; });
  (void)live.OnLivePause();
  (void)live.OnAlarmButton(device);
  EXPECT_TRUE(state.livePause);
  EXPECT_TRUE(state.alarmOut);
  (void)live.OnChannelStatus(device, Status(1, 0, 0, 1, 1, 0x11, (30 << 16) | 100));
  EXPECT_EQ(state.videoLostMask, 0x2u);
  EXPECT_EQ(state.sensorMask, 0x2u);
  EXPECT_EQ(state.motionMask, 0x2u);
  EXPECT_EQ(state.alarmMask, 0x2u);
  EXPECT_EQ(state.diskUse, 30);
  (void)live.OnChannelStatus(device, Status(1, 0, 1, 0, 0, 0));
  EXPECT_EQ(state.videoLostMask | state.sensorMask | state.motionMask | state.alarmMask, 0u);
  EXPECT_FALSE(state.alarmOut);
  EXPECT_EQ(state.diskUse, 30);
  (void)live.OnAudioState(1);
  EXPECT_TRUE(state.mic);
  (void)live.OnAudioState(7);
  EXPECT_FALSE(state.mic);
  // A group button shows its number of the current channel (2) on a connected device only;
  // a second press returns to the sub-mode, with no number.
  EXPECT_EQ(live.SelectPtzGroup(With(device, [](LiveFacts& f) { f.connectedMask = 0; }), kPtzPresetGroup).refresh,
            kTools);
  EXPECT_TRUE(state.ptzNumberText.isEmpty());
  (void)live.SelectPtzGroup(device, kPtzPresetGroup);
  EXPECT_NE(live.Ptz().Group(), kPtzPresetGroup);
  EXPECT_TRUE(state.ptzNumberText.isEmpty());
  (void)live.SelectPtzGroup(device, kPtzPresetGroup);
  EXPECT_EQ(state.ptzNumberText, QStringLiteral("1"));
  // Each step up refreshes the tools, taking the current channel's number from 1 to 7.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(live.StepPtzNumber(kPtzPresetGroup, 2, true).refresh, kTools);
  EXPECT_EQ(state.ptzNumberText, QStringLiteral("7"));
  (void)live.StepPtzNumber(kPtzPresetGroup, 0, true);
  EXPECT_EQ(state.ptzNumberText, QStringLiteral("2"));
  EXPECT_EQ(live.ShowPtzNumberOf(2).refresh, kTools);
  EXPECT_EQ(state.ptzNumberText, QStringLiteral("7"));
  (void)live.OnAlarmButton(device);
  ASSERT_TRUE(state.alarmOut);
  // Reset clears pause, alarm output and number text, and puts channel 2's preset number back to
  // 1.
  live.Reset();
  EXPECT_FALSE(state.livePause);
  EXPECT_FALSE(state.alarmOut);
  EXPECT_TRUE(state.ptzNumberText.isEmpty());
  EXPECT_EQ(live.Ptz().Number(kPtzPresetGroup, 2), 1);
}

// A direction pressed clears the flag that shows the device's first "not supported"
// answer: that answer is taken silently, the next one shows the box.
TEST(LiveControlsTest, AFirstRefusalAfterADirectionIsSilent) {
  SearchState state;
  state.mode = 1;
  CLiveControls live(state, state);
  const std::vector<std::pair<UINT, LPARAM>> box{{UM_SEARCH_UNSUPPORTED, 0}};
  // A direction goes to the current channel (2) with a per-channel command, and it arms the silent
  // first refusal.
  EXPECT_EQ(live.PtzPressed(Recorder(), PTZ_UP).requests,
            (std::vector<R>{{.kind = R::kPtzChannelCommand, .channel = 2, .code = PTZ_UP}}));
  // Only the first -3 after a direction is swallowed; the second posts the box, and a success
  // posts nothing.
  EXPECT_TRUE(live.OnCommandResult(-3).posts.empty());
  EXPECT_EQ(live.OnCommandResult(-3).posts, box);
  EXPECT_TRUE(live.OnCommandResult(0).posts.empty());
  // A preset is no direction: its refusal shows the box at once.
  (void)live.PtzPressed(Recorder(), PTZ_PRESET_GO);
  EXPECT_EQ(live.OnCommandResult(-3).posts, box);
}

}  // namespace
