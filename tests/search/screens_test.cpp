// The screens alone, over sequences of the operator's and the control's steps: each step is
// handed the device's and the control's facts as plain values, and what it returns (the
// requests to the control in their order, the time line's channels, the playback to pause
// and resume) and what the dialog then shows are checked as plain values.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "search/core/screens.h"

using namespace search;

namespace search {
void PrintTo(const ScreenRequest& r, std::ostream* os) {
  *os << "{kind " << r.kind << ", value 0x" << std::hex << r.value << std::dec << ", code " << r.code << "}";
}
}  // namespace search

namespace {

using SR = ScreenRequest;
using ShownPause = ScreenActions::Pause;

SR Split(uint64_t value, int code) { return {.kind = SR::kSetSplit, .value = value, .code = code}; }
SR Mask(int kind, uint64_t mask) { return {.kind = SR::kSetChannelMask, .value = mask, .code = kind}; }

// A recorder of sixteen channels whose control shows `split` screens at `channel`, at `now`.
ViewFacts Control(int channel, int split, uint64_t now = 0, int channels = 16, int version = 9) {
  ViewFacts f;
  f.deviceClass = kRecorder;
  f.channels = channels;
  f.controlChannel = channel;
  f.controlSplit = split;
  f.now = now;
  f.protocolVersion = version;
  return f;
}

// A step and what it should leave: the requests, then what the dialog shows (the view, the
// channel, the selected button, the filter's entry), the time line's channels, the playback
// paused and resumed, and the shown view's channel and mask as a restart would play them.
struct ScreenStep {
  const char* what;
  std::function<ScreenActions(CScreens&)> op;
  std::vector<SR> requests;
  int view, channel, selected, filter;
  std::optional<uint32_t> timeLine = std::nullopt;
  std::optional<ShownPause> pause = std::nullopt;
  std::pair<int, uint64_t> shown = {-1, 0};  // -1: not checked
};

TEST(ScreensTest, SequencesOfSplitsChannelsAndViewChanges) {
  struct Case {
    const char* name;
    int channels;                             // the device's
    std::function<void(SearchState&)> shown;  // what the dialog shows before the first step
    std::vector<ScreenStep> steps;
  } cases[] = {
      {"search: a split from a later channel, then the control's own view changes", 16,
       [](SearchState& s) { s.mode = 2, s.playState = kPlay; },
       {
           // Four screens from channel 14 run past the last channel: they start at 13.
           {"4 screens at channel 14", [](CScreens& c) { return c.OnSplit(Control(13, 1), 4); },
            {Split(13, 4), Split(0xF000, 204)}, 4, 0, 4, 0, 0xFFFF, ShownPause{0, 0xF000, true}, {0, 0xF000}},
           {"the control shows channel 15 alone", [](CScreens& c) { return c.OnViewChanged(Control(14, 1)); },
            {Split(0x4000, 201)}, 1, 14, 1, 15, 0x4000, ShownPause{14, 0x4000, false}, {14, 0x4000}},
           {"and four screens again", [](CScreens& c) { return c.OnViewChanged(Control(14, 4)); },
            {Split(0xF000, 204), Split(14, 4)}, 4, 0, 4, 0, 0xFFFF, ShownPause{0, 0xF000, true}, {0, 0xF000}},
           {"the filter's channel 3", [](CScreens& c) { return c.OnChannelFilter(3); }, {}, 4, 0, 4, 3, 0x4},
           {"the day changes: the screens let go", [](CScreens& c) { return c.Release(); }, {Mask(2, 0)}, 4, 0, 4,
            3},
           {"a play request takes the split's channels back",
            [](CScreens& c) { return c.TakeBack(Control(14, 4)); }, {Mask(2, 0xF000)}, 4, 0, 4, 3},
           {"the next one finds them taken", [](CScreens& c) { return c.TakeBack(Control(14, 4)); }, {}, 4, 0, 4,
            3},
           {"channel 2 alone", [](CScreens& c) { return c.SelectChannel(Control(14, 4, 1'000'000), 1); },
            {Split(0x2, 201), Split(1, 1), {.kind = SR::kAskCurrentChannel}}, 1, 1, 1, 2, 0x2, std::nullopt,
            {1, 0x2}},
           {"16 screens lay out from the channel shown", [](CScreens& c) { return c.OnSplit(Control(1, 1), 16); },
            {Split(1, 16), Split(0xFFFF, 216)}, 16, 1, 16, 0, 0xFFFF, ShownPause{0, 0xFFFF, true}, {0, 0xFFFF}},
       }},
      {"search on four channels: a split of four starts from the first screen", 4,
       [](SearchState& s) { s.mode = 2; },
       {
           {"4 screens", [](CScreens& c) { return c.OnSplit(Control(2, 1, 0, 4), 4); },
            {Split(0, 16), Split(2, 4), Split(0xF, 204)}, 4, 0, 4, 0, 0xFFFF, std::nullopt, {0, 0xF}},
           {"the control's split of four", [](CScreens& c) { return c.OnViewChanged(Control(3, 4, 0, 4)); },
            {Split(0xF, 204), Split(0, 16), Split(3, 4)}, 4, 0, 4, 0, 0xFFFF},
           {"an older recorder's split is refused",
            [](CScreens& c) {
              ViewFacts f = Control(0, 4, 0, 4, 7);
              f.deviceClass = kNewRecorder;
              return c.OnSplit(f, 9);
            },
            {}, 4, 0, 4, 0},
       }},
      {"live, recording locally: the screens' live channels stay", 8,
       [](SearchState& s) { s.mode = 1, s.localRecording = true; },
       {
           {"9 screens of eight channels", [](CScreens& c) { return c.OnSplit(Control(2, 1, 0, 8), 9); },
            {Split(0, 16), Split(2, 9)}, 9, 0, 9, 0, 0xFFFF, std::nullopt, {0, 0xFF}},
           {"channel 6 alone", [](CScreens& c) { return c.SelectChannel(Control(2, 9, 2'000'000, 8), 5); },
            {Split(5, 1)}, 1, 5, 1, 0},
           {"the same channel again", [](CScreens& c) { return c.SelectChannel(Control(5, 1, 3'000'000, 8), 5); },
            {}, 1, 5, 1, 0},
           {"a channel past the count", [](CScreens& c) { return c.SelectChannel(Control(5, 1, 4'000'000, 8), 8); },
            {}, 1, 5, 1, 0},
       }},
      {"a new recorder playing: channel switches 450 ms apart", 16,
       [](SearchState& s) { s.mode = 3, s.view = 16, s.playState = kPlay; },
       {
           {"channel 1", [](CScreens& c) {
              ViewFacts f = Control(0, 16, 5'000'000);
              f.deviceClass = kNewRecorder;
              return c.SelectChannel(f, 0);
            }, {Split(0, 1)}, 1, 0, 1, 1, 0x1},
           {"channel 2 at once is let be", [](CScreens& c) {
              ViewFacts f = Control(0, 1, 5'000'100);
              f.deviceClass = kNewRecorder;
              return c.SelectChannel(f, 1);
            }, {}, 1, 0, 1, 1},
           {"channel 2 later", [](CScreens& c) {
              ViewFacts f = Control(0, 1, 5'000'450);
              f.deviceClass = kNewRecorder;
              return c.SelectChannel(f, 1);
            }, {Split(1, 1)}, 1, 1, 1, 2, 0x2},
       }},
      {"locked: nothing changes", 16, [](SearchState& s) { s.mode = 2, s.locked = true; },
       {
           {"4 screens", [](CScreens& c) { return c.OnSplit(Control(0, 1), 4); }, {}, 1, 0, 0, 0},
           {"channel 3", [](CScreens& c) { return c.SelectChannel(Control(0, 1, 6'000'000), 2); }, {}, 1, 0, 0, 0},
       }},
      {"stopped, then search again after a backup", 16,
       [](SearchState& s) { s.mode = 2; },
       {
           {"4 screens at channel 9", [](CScreens& c) { return c.OnSplit(Control(9, 1), 4); },
            {Split(9, 4), Split(0x1E00, 204)}, 4, 0, 4, 0, 0xFFFF, std::nullopt, {0, 0x1E00}},
           {"the search connection is back", [](CScreens& c) { return c.ShowViewAgain(Control(9, 4), true); },
            {Split(0x1E00, 204)}, 4, 0, 4, 0},
           {"not while nothing is connected", [](CScreens& c) { return c.ShowViewAgain(Control(9, 4), false); },
            {}, 4, 0, 4, 0},
           {"stopped: sixteen screens from the first", [](CScreens& c) { return c.Stop(); }, {Split(0, 16)}, 16, 0,
            16, 0, std::nullopt, std::nullopt, {0, 0xFFFF}},
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SearchState state;
    CScreens screens(state, state);
    c.shown(state);
    for (const ScreenStep& s : c.steps) {
      SCOPED_TRACE(s.what);
      const ScreenActions act = s.op(screens);
      EXPECT_EQ(act.requests, s.requests);
      EXPECT_EQ(state.view, s.view);
      EXPECT_EQ(state.currentChannel, s.channel);
      EXPECT_EQ(state.selectedView, s.selected);
      EXPECT_EQ(state.filterIndex, s.filter);
      EXPECT_EQ(act.timeLineMask, s.timeLine);
      EXPECT_EQ(act.pauseThenResume, s.pause);
      if (s.shown.first >= 0) {
        EXPECT_EQ(screens.ShownView(Control(0, 1, 0, c.channels)), s.shown);
      }
    }
  }
}

// The control's channel masks follow the mode: search takes the playback mask of all
// channels, and live takes them back after the direct device's playback stops.
TEST(ScreensTest, ChannelMasksFollowTheMode) {
  SearchState state;
  CScreens screens(state, state);
  state.mode = 3;
  const ScreenFacts eight = Control(0, 16, 0, 8);
  ScreenActions act = screens.OnChannelMasks(eight, 2);
  EXPECT_EQ(act.requests, (std::vector<SR>{Mask(1, 0), Mask(2, 0xFF)}));
  EXPECT_EQ(act.mode, 2);
  state.mode = 2;
  act = screens.OnChannelMasks(eight, 1);
  EXPECT_EQ(act.requests, (std::vector<SR>{{.kind = SR::kStopDirectPlayback}, Mask(2, 0), Mask(1, 0xFF)}));
  EXPECT_EQ(act.mode, 1);
  state.mode = 1;
  act = screens.OnChannelMasks(eight, 1);
  EXPECT_TRUE(act.requests.empty());
  EXPECT_EQ(act.mode, -1);
  EXPECT_EQ(act.refresh, unsigned{ShownParts::kModeControls});
}

// The buttons and the filter: a count without a layout leaves the buttons; the filter's
// entries are "All" and the channels; a stop shows sixteen of each again.
TEST(ScreensTest, ChannelButtonsAndFilter) {
  SearchState state;
  CScreens screens(state, state);
  EXPECT_EQ(state.filterEntries.size(), size_t{kMaxChannels + 1});
  EXPECT_EQ(screens.LayoutChannelButtons(4).refresh, unsigned{ShownParts::kModeControls});
  EXPECT_EQ(state.channelButtons, 4);
  EXPECT_EQ(screens.LayoutChannelButtons(0).refresh, 0u);
  EXPECT_EQ(state.channelButtons, 4);
  state.filterIndex = 3;
  (void)screens.FillChannelFilter(4, true);
  EXPECT_EQ(state.filterEntries.size(), size_t{5});
  EXPECT_EQ(state.filterIndex, 0);
  (void)screens.Stop();
  EXPECT_EQ(state.channelButtons, 16);
  EXPECT_EQ(state.filterEntries.size(), size_t{kMaxChannels + 1});
  EXPECT_EQ(state.filterEntries[16], QStringLiteral("16"));
}

// A channel's caption: the name the device gave, kept while a connection that does not know
// it tells none; a channel without one by its number; none out of range; a stop forgets them.
TEST(ScreensTest, CaptionsKeepTheDevicesNames) {
  SearchState state;
  CScreens screens(state, state);
  EXPECT_EQ(screens.CaptionOf(2, QStringLiteral("Gate")), QStringLiteral("Gate"));
  EXPECT_EQ(screens.CaptionOf(2, QString()), std::nullopt);
  EXPECT_EQ(screens.CaptionOf(3, QString()), QStringLiteral("CH-4"));
  EXPECT_EQ(screens.CaptionOf(kMaxChannels, QStringLiteral("x")), std::nullopt);
  EXPECT_EQ(screens.CaptionOf(-1, QStringLiteral("x")), std::nullopt);
  EXPECT_EQ(screens.CaptionOf(4, QString(300, u'n'))->size(), kMaxFieldChars);
  (void)screens.Stop();
  EXPECT_EQ(screens.CaptionOf(2, QString()), QStringLiteral("CH-3"));
}

}  // namespace
