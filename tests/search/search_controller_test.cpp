// The search program's controller without widgets, driven by a scripted control: a
// recorder of four channels that connects at once and answers the month and the day with
// recordings 08:00-12:00 on every channel and 14:00-18:00 on channels 1 and 3, and a
// device stand-in that reports the played channels' positions as the control does (late
// ones included). Tables of the operator's commands against what the controller asks of
// the control and what it shows.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

#include "platform/win/window.h"
#include "client/core/util/message_box.h"
#include "search/core/backup_run.h"
#include "search/core/playback_control.h"
#include "search/core/search_controller.h"
#include "search/core/search_strings.h"
#include "tests/search/pumped_loop.h"
#include "tests/search/scripted_control.h"
#include "tests/support/qt_app.h"
#include "viewer/yolctrl/yolctrl_ids.h"

using namespace search;
using search_test::ScriptedControl;

namespace {

// Today at 00:00:00 on the device's wall clock.
int64_t Today() { return SystemTimeToTime(AtTime(LocalSystemTime(), 0, 0, 0)); }

bool RunUntil(const std::function<bool()>& pred, int timeoutMs = 20000) {
  return search_test::RunUntilPumped(pred, timeoutMs);
}

// Delivers every message posted so far (and those they post).
void Settle() {
  for (int i = 0; i < 4; ++i) {
    QCoreApplication::processEvents();
    PumpPendingMessages();
  }
}

// The dialog as the controller sees it: the parts it was told to show again, and the wait
// box a backup's end shows until the search connections are back.
class FakeView : public SearchView {
 public:
  unsigned refreshed = 0;
  bool waitBox = false;
  bool fullScreen = false;
  int progress = -1;
  std::vector<DISPID> backupEvents;
  int interrupted = 0;

  void Refresh(unsigned parts) override { refreshed |= parts; }
  int Volume() const override { return 50; }
  bool FullScreen() const override { return fullScreen; }
  void LeaveFullScreen() override { fullScreen = false; }
  void ShowProgress(int percent) override { progress = percent; }
  void HideWaitBox() override { waitBox = false; }
  bool WaitBoxShown() const override { return waitBox; }
  CBackupRun* run = nullptr;  // the backup run the events go to, when one is made

  void BackupChannelsReady() override {
    if (run) run->ChannelsReady();
  }
  void BackupCannotStart() override {
    if (run) run->CannotStart();
  }
  void BackupInterrupted() override {
    ++interrupted;
    if (run) run->Interrupted();
  }
  void OnBackupEvent(DISPID id, const std::vector<LONG>& a) override {
    backupEvents.push_back(id);
    if (run) run->OnEvent(id, a);
  }
  LRESULT OnViewMessage(UINT, WPARAM, LPARAM) override { return 0; }
};

// The recorder behind the scripted control: each channel's recorded position moves at the
// speed of the last play request that named it, and the control reports it once a
// second per playing channel. As the control does, the first report after a request
// repeats the channel's last one; with late set, a report the device sent before it took
// the request arrives after it.
class ScriptedDevice {
 public:
  explicit ScriptedDevice(ScriptedControl& control) : m_control(control) {}

  bool late = false;

  void Reset() {
    for (Channel& c : m_ch) c = Channel{};
    m_taken = m_control.playbacks.size();
    repositions = 0;
    late = false;
    m_connected = true;
  }

  // The connection went: nothing more is reported, and requests go nowhere.
  void Disconnected() {
    Take();
    for (Channel& c : m_ch) {
      c.rate = 0;
      c.pending.clear();
    }
    m_connected = false;
  }

  // Takes the requests made since the last call.
  void Take() {
    if (!m_connected) m_taken = m_control.playbacks.size();
    for (; m_taken < m_control.playbacks.size(); ++m_taken) {
      const ScriptedControl::Playback& p = m_control.playbacks[m_taken];
      const uint32_t mask = p.mask != 0 ? static_cast<uint32_t>(p.mask) : 1u << p.channel;
      for (int ch = 0; ch < kChannels; ++ch) {
        if (!(mask & (1u << ch))) continue;
        Channel& c = m_ch[ch];
        if (c.reported != 0) c.pending.push_back(c.reported);
        if (late && c.rate != 0) c.pending.push_back(c.pos + c.rate);
        if (p.time > 0) {
          c.pos = p.time;
          ++repositions;
        }
        switch (p.command) {
          case kMinuteForward: c.pos += 60; break;
          case kMinuteBack: c.pos -= 60; break;
          case kFrameForward:
          case kFrameBack:
            // A picture further in the step's direction, reported; then it stands.
            c.rate = 0;
            c.pos += Direction(p.command);
            c.pending.push_back(c.pos);
            break;
          default: c.rate = Rate(p.command); break;
        }
      }
    }
  }

  // seconds of playback, reported; the controller's requests waiting for the control to
  // settle are made first.
  void Run(CSearchController& ctl, int seconds) {
    EXPECT_TRUE(search_test::RunUntilPumped([&] { return !ctl.Settling(); }));
    Take();
    for (int ch = 0; ch < kChannels; ++ch) {
      for (int64_t t : m_ch[ch].pending) Fire(ctl, ch, t);
      m_ch[ch].pending.clear();
    }
    for (int i = 0; i < seconds; ++i) {
      for (int ch = 0; ch < kChannels; ++ch) {
        Channel& c = m_ch[ch];
        if (c.rate == 0) continue;
        c.pos += c.rate;
        Fire(ctl, ch, c.pos);
      }
    }
    Settle();
  }

  // Time passes on the device without a report (before the operator's next press).
  void Advance(int seconds) {
    for (Channel& c : m_ch) c.pos += c.rate * seconds;
  }

  int64_t Position(int ch) const { return m_ch[ch].pos; }
  // A channel's position moved (it went its own way on the device).
  void Shift(int ch, int64_t seconds) { m_ch[ch].pos += seconds; }
  // The position of the channels of a mask, as the operator reads it: the one ahead in
  // the direction of play.
  int64_t Shown(uint32_t mask) const {
    int64_t t = 0;
    for (int ch = 0; ch < kChannels; ++ch) {
      if (!(mask & (1u << ch))) continue;
      const Channel& c = m_ch[ch];
      if (t == 0 || (c.rate < 0 ? c.pos < t : c.pos > t)) t = c.pos;
    }
    return t;
  }

  int repositions = 0;

 private:
  static constexpr int kChannels = 4;
  // Recorded seconds per second of a play command.
  static int Rate(int command) {
    switch (command) {
      case kPlay: return 1;
      case kFf32x: case kRew32x: return Direction(command) * 32;
      default: return Direction(command) * SpeedFactor(command);
    }
  }
  struct Channel {
    int64_t pos = 0;
    int rate = 0;
    int64_t reported = 0;
    std::vector<int64_t> pending;
  };
  void Fire(CSearchController& ctl, int ch, int64_t t) {
    m_ch[ch].reported = t;
    ctl.OnControlEvent(yol::kPlayTime, {ch, static_cast<LONG>(t), -1, 0});  // whole seconds
  }

  ScriptedControl& m_control;
  size_t m_taken = 0;
  bool m_connected = true;
  Channel m_ch[kChannels];
};

// A channel's day block recorded from hour a to hour b (slots of 15 s).
void Record(std::vector<uint8_t>& block, int fromHour, int toHour) {
  for (int h = fromHour; h < toHour; ++h)
    for (int j = 0; j < kDayResultRowBytes; ++j) block[size_t(h * kDayResultRowBytes + j)] = 0xFF;
}

class ControllerTest : public testing::Test {
 public:  // the tables' steps act on the fixture
  void SetUp() override {
    testing_support::App();
    ASSERT_TRUE(instanceDir.isValid());
    setenv("VMS_INSTANCE_DIR", instanceDir.path().toUtf8().constData(), 1);
    control.answer = ScriptedControl::kConnect;
    control.version = 9;
    const int day = static_cast<int>(DateOf(Today()).wDay);
    control.monthMask = LONG(1) << (day - 1);
    for (int ch = 0; ch < 4; ++ch) {
      std::vector<uint8_t> block(kDayResultBytes, 0);
      Record(block, 8, 12);
      if (ch == 0 || ch == 2) Record(block, 14, 18);
      control.dayBlocks[ch] = block;
    }
  }
  void TearDown() override {
    ctl.reset();
    unsetenv("VMS_INSTANCE_DIR");
  }

  static StartItems Items(const QString& user = QStringLiteral("admin"), int channel = -1) {
    StartItems s;
    s.result = CommandLineResult::kAccepted;
    s.site = SiteItems{QStringLiteral("Lobby"), QStringLiteral("127.0.0.1"), user, QStringLiteral("pw"), 5445, channel, 0};
    return s;
  }

  void Make(const StartItems& start) {
    ControllerTiming timing;
    timing.connect = ConnectTiming{1, 600000};
    timing.settleMs = 1;
    timing.channelNamesMs = 1;
    timing.seekDelayMs = 1;
    timing.guards = guards;
    ctl = std::make_unique<CSearchController>(playback, view, start, timing);
    control.fire = [this](DISPID id, std::vector<LONG> a) { ctl->OnControlEvent(id, a); };
    ctl->Start();
  }

  // Started from a command line: connected, the month and the day answered.
  void MakeSearching(const StartItems& start = Items()) {
    Make(start);
    ASSERT_TRUE(RunUntil([&] { return control.calls[yol::kSearchMonth] >= 1; }));
    ctl->OnControlEvent(yol::kMonthSearchDone, {0, 0});
    ASSERT_TRUE(RunUntil([&] { return control.calls[yol::kSearchDay] >= 4; }));
    for (LONG ch = 0; ch < 4; ++ch) ctl->OnControlEvent(yol::kDaySearchDone, {ch, 0});
    ASSERT_TRUE(RunUntil([&] { return ctl->State().transportEnabled && ctl->TimeLine().Table()[9][0] != 0; }));
    // The search worker has ended once its connections were made.
    ASSERT_TRUE(RunUntil([&] { return !ctl->Connections().Running(Purpose::kSearch); }));
    Settle();
    ASSERT_EQ(ctl->State().mode, 2);
  }

  // A direct device of four channels logged in and searched, channels 1 and 3 recorded at
  // 10:00 of every day it is asked; its answers come from the control.
  void MakeDirectSearching() {
    control.dayTable = std::make_unique<DayTable>();
    for (int slot = 0; slot < 40; ++slot) (*control.dayTable)[10][size_t(slot)] = 0x5;
    Make(Items(QStringLiteral("sdvr")));
    ctl->OnControlEvent(yol::kNotify, {3, 4, 0});  // logged in with four channels
    Settle();
    ASSERT_EQ(ctl->State().mode, 2);
    ctl->OnControlEvent(yol::kNotify, {7, 0, 0});  // ready to search
    ASSERT_TRUE(RunUntil([&] { return ctl->State().transportEnabled && ctl->TimeLine().Table()[10][0] != 0; }));
    Settle();
  }

  // Recorded in every row of the day (25 on the end day), with the device's daylight
  // saving from 2026-03-29 02:00 to 2026-10-25 03:00, searched on date.
  void MakeSearchingDstDay(const SYSTEMTIME& date) {
    control.answers[yol::kGetDstStartTime] = LONG(SystemTimeToTime(Day(2026, 3, 29, 2)));
    control.answers[yol::kGetDstEndTime] = LONG(SystemTimeToTime(Day(2026, 10, 25, 3)));
    for (int ch = 0; ch < 4; ++ch) {
      std::vector<uint8_t> block(kDayResultBytes, 0);
      Record(block, 0, kDayRows);
      control.dayBlocks[ch] = block;
    }
    MakeSearching();
    control.monthMask = LONG(1) << (date.wDay - 1);
    const int days = control.calls[yol::kSearchDay];
    ctl->OnCalendarChosen(date, true);
    ctl->OnControlEvent(yol::kMonthSearchDone, {0, 0});
    ASSERT_TRUE(RunUntil([&] { return control.calls[yol::kSearchDay] >= days + 4; }));
    for (LONG ch = 0; ch < 4; ++ch) ctl->OnControlEvent(yol::kDaySearchDone, {ch, 0});
    ASSERT_TRUE(RunUntil([&] { return !ctl->State().Busy() && ctl->State().transportEnabled; }));
    Settle();
    ASSERT_EQ(ctl->State().calendarDate.wDay, date.wDay);
  }

  static SYSTEMTIME Day(int y, int m, int d, int h = 0, int mi = 0) {
    SYSTEMTIME st{};
    st.wYear = uint16_t(y);
    st.wMonth = uint16_t(m);
    st.wDay = uint16_t(d);
    return DateOf(SystemTimeToTime(AtTime(st, h, mi, 0)));
  }

  // The calls of one DISPID since the log was cleared.
  std::vector<std::vector<LONG>> CallsOf(DISPID id) const {
    std::vector<std::vector<LONG>> r;
    for (const auto& [d, a] : control.log)
      if (d == id) r.push_back(a);
    return r;
  }

  // The fixture again, for the next case of a table.
  void Restart() {
    ctl.reset();
    control.playbacks.clear();
    control.log.clear();
    control.calls.clear();
    control.connects.clear();
    control.splitCount = 1;
    control.currentChannel = 0;
    control.answers.clear();
    control.dayTable.reset();
    control.dayTableReady = false;
    control.holdDirectAnswers = false;
    control.heldAnswers.clear();
    control.statusTexts.clear();
    control.monthMask = LONG(1) << (DateOf(Today()).wDay - 1);
    device.Reset();
  }

  // A recorder of sixteen channels searched and playing at 1x in its sixteen screens.
  void MakeSixteenPlaying() {
    control.channels = 16;
    Make(Items());
    ASSERT_TRUE(RunUntil([&] { return control.calls[yol::kSearchMonth] >= 1; }));
    ctl->OnControlEvent(yol::kMonthSearchDone, {0, 0});
    ASSERT_TRUE(RunUntil([&] { return control.calls[yol::kSearchDay] >= 16; }));
    for (LONG ch = 0; ch < 16; ++ch) ctl->OnControlEvent(yol::kDaySearchDone, {ch, 0});
    ASSERT_TRUE(RunUntil([&] { return ctl->State().transportEnabled && ctl->TimeLine().Table()[9][0] != 0; }));
    Settle();
    ASSERT_EQ(ctl->State().mode, 2);
    ctl->OnPlay();
    Settled();
  }

  // Playing at 1x in the four screens from the first recording, for ten seconds.
  void MakePlaying() {
    MakeSearching();
    ctl->OnPlay();
    ASSERT_EQ(ctl->State().playState, kPlay);
    device.Run(*ctl, 10);
    ASSERT_EQ(ctl->State().shownPlayTime, device.Shown(0xF));
  }

  // The controller's requests that wait for the control to settle are made.
  void Settled() {
    ASSERT_TRUE(RunUntil([&] { return !ctl->Settling(); }));
    Settle();
  }

  // The last play request and the layouts asked for since the log was cleared.
  const ScriptedControl::Playback& LastPlay() const { return control.playbacks.back(); }

  // Waits out the guard of a button pressed less than ms ago.
  static void AfterGuard(unsigned ms) {
    const uint64_t from = GetTickCount64();
    ASSERT_TRUE(RunUntil([&] { return GetTickCount64() - from > ms; }));
  }

  // The shown time as the operator reads it (the repeated hour's prime dropped).
  int64_t ShownTextTime() const {
    QString shown = ctl->State().shownTimeText;
    const QByteArray text = shown.remove(u'\'').toLatin1();
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    if (std::sscanf(text.constData(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &se) != 6) return 0;
    SYSTEMTIME st{};
    st.wYear = uint16_t(y);
    st.wMonth = uint16_t(mo);
    st.wDay = uint16_t(d);
    return SystemTimeToTime(AtTime(st, h, mi, se));
  }

  // The time line released at a time of the calendar's day, as the operator drops the
  // thumb there; with seek, the dialog's seek timer then ticks until its seek has run.
  void DropThumbAt(int hour, int minute, bool seek = true) {
    ctl->OnTimeLineMoved(TimeToPosition(hour, minute, 0, ctl->TimeLine().View(), false));
    ctl->OnTimeLineReleased();
    if (seek) SeekTicks();
  }

  // The dialog's seek timer, once the seek's delay has passed.
  void SeekTicks() {
    const uint64_t from = GetTickCount64();
    ASSERT_TRUE(RunUntil([&] { return GetTickCount64() - from > 2; }));
    ctl->OnMessage(UM_SEARCH_SEEK_TICK, 0, 0);
    Settle();
  }

  PressGuards guards;  // the buttons' as the program has them, unless a test shortens them
  QTemporaryDir instanceDir;
  ScriptedControl control;
  PlaybackControl playback{control};
  ScriptedDevice device{control};
  FakeView view;
  std::unique_ptr<CSearchController> ctl;
};

TEST_F(ControllerTest, ACommandLineConnectsSearchesAndFillsTheTimeLine) {
  MakeSearching();
  EXPECT_EQ(control.connects, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(ctl->Connections().DeviceClass(), kRecorder);
  EXPECT_EQ(ctl->State().markedDays, (std::vector<int64_t>{Today() / 86400}));
  EXPECT_EQ(ctl->TimeLine().Table()[15][0], 0x5u);
  EXPECT_EQ(ctl->TimeLine().Table()[20][0], 0u);
  // A recorder of four channels is searched in four screens, all selected.
  EXPECT_EQ(ctl->State().view, 4);
  EXPECT_EQ(ctl->State().selectedView, 4);
  EXPECT_EQ(ctl->State().channelButtons, 4);
  EXPECT_EQ(ctl->State().filterEntries.size(), 5u);
  EXPECT_EQ(ctl->State().shownTimeText, QString::fromStdString([] {
              const SYSTEMTIME d = DateOf(Today());
              char s[32];
              std::snprintf(s, sizeof s, "%d-%02d-%02d 00:00:00", d.wYear, d.wMonth, d.wDay);
              return std::string(s);
            }()));
  EXPECT_FALSE(ctl->State().Busy());
  EXPECT_TRUE(view.refreshed & SearchView::kTime);
}

TEST_F(ControllerTest, TheModeButtonsMoveBetweenSearchAndStopped) {
  MakeSearching();
  ctl->OnPbButton();
  EXPECT_EQ(ctl->State().mode, 3);
  ctl->OnPbButton();  // within 900 ms of the first press: nothing
  EXPECT_EQ(ctl->State().mode, 3);
  const uint64_t pressed = GetTickCount64();
  ASSERT_TRUE(RunUntil([&] { return GetTickCount64() - pressed > 900; }));
  ctl->OnPbButton();
  EXPECT_EQ(ctl->State().mode, 2);
  ASSERT_TRUE(RunUntil([&] { return !ctl->Connections().Running(Purpose::kSearch); }));
  // The lock stops them both.
  ctl->SetLock(true, QStringLiteral("1234"));
  ASSERT_TRUE(RunUntil([&] { return GetTickCount64() - pressed > 1900; }));
  ctl->OnPbButton();
  EXPECT_EQ(ctl->State().mode, 2);
  EXPECT_TRUE(ctl->TimeLine().Locked());
  EXPECT_TRUE(ctl->State().CalendarClosed());
}

// The screens asked for by the split and channel buttons while nothing plays: the layout
// and the played channels' mask. A split lays its screens out from the channel shown: the
// 4-, 9- and 10-screen buttons from the control's current channel (the last one too), the
// 16-screen button from the dialog's.
TEST_F(ControllerTest, TheSplitAndChannelButtonsAskForTheirScreens) {
  MakeSearching();
  struct Case {
    const char* name;
    std::function<void(CSearchController&)> press;
    std::vector<std::vector<LONG>> splits;
    int view, current;
    uint32_t timeLineMask;
  } cases[] = {
      {"channel 3", [](CSearchController& c) { c.Screens(&CScreens::SelectChannel, 2); }, {{0x4, 201}, {2, 1}}, 1, 2, 0x4},
      {"channel 3 again", [](CSearchController& c) { c.Screens(&CScreens::SelectChannel, 2); }, {}, 1, 2, 0x4},
      {"channel 5 of four", [](CSearchController& c) { c.Screens(&CScreens::SelectChannel, 4); }, {}, 1, 2, 0x4},
      {"16 screens", [](CSearchController& c) { c.Screens(&CScreens::OnSplit, 16); }, {{2, 16}, {0xF, 216}}, 16, 2, 0xFFFF},
      {"channel 4", [](CSearchController& c) { c.Screens(&CScreens::SelectChannel, 3); }, {{0x8, 201}, {3, 1}}, 1, 3, 0x8},
      {"4 screens", [](CSearchController& c) { c.Screens(&CScreens::OnSplit, 4); }, {{0, 16}, {3, 4}, {0xF, 204}}, 4, 0, 0xFFFF},
      {"9 screens", [](CSearchController& c) { c.Screens(&CScreens::OnSplit, 9); }, {{3, 9}, {0xF, 209}}, 9, 0, 0xFFFF},
      {"16 screens after a split", [](CSearchController& c) { c.Screens(&CScreens::OnSplit, 16); }, {{0, 16}, {0xF, 216}}, 16, 0,
       0xFFFF},
      {"channel 2", [](CSearchController& c) { c.Screens(&CScreens::SelectChannel, 1); }, {{0x2, 201}, {1, 1}}, 1, 1, 0x2},
      {"10 screens", [](CSearchController& c) { c.Screens(&CScreens::OnSplit, 10); }, {{1, 10}, {0xF, 210}}, 10, 0, 0xFFFF},
      {"channel 1", [](CSearchController& c) { c.Screens(&CScreens::SelectChannel, 0); }, {{0x1, 201}, {0, 1}}, 1, 0, 0x1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control.log.clear();
    const size_t playbacks = control.playbacks.size();
    c.press(*ctl);
    EXPECT_EQ(CallsOf(yol::kSetSplit), c.splits);
    EXPECT_EQ(ctl->State().view, c.view);
    EXPECT_EQ(ctl->State().currentChannel, c.current);
    EXPECT_EQ(ctl->TimeLine().ChannelMask(), c.timeLineMask);
    EXPECT_EQ(control.playbacks.size(), playbacks);
  }
}

// A recorder of more channels than screens: a split laid out from a channel further on
// plays and shows the channels of its screens, as the control lays them out (a layout
// that would run past the last channel ends at it), and so does the transport after it.
TEST_F(ControllerTest, ASplitFromAChannelFurtherOnPlaysTheChannelsOfItsScreens) {
  guards = PressGuards{1, 1, 1, 1};
  ASSERT_NO_FATAL_FAILURE(MakeSixteenPlaying());
  struct Case {
    const char* name;
    int current;  // the control's current channel
    int screens;
    std::vector<LONG> layout;
    uint64_t played;
  } cases[] = {
      {"4 screens from channel 6", 5, 4, {5, 4}, 0x1E0},
      {"9 screens from channel 3", 2, 9, {2, 9}, 0x7FC},
      {"4 screens from channel 15: the last four", 14, 4, {14, 4}, 0xF000},
      {"10 screens from channel 9: the last ten", 8, 10, {8, 10}, 0xFFC0},
      {"4 screens from channel 1", 0, 4, {0, 4}, 0xF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control.log.clear();
    control.currentChannel = c.current;
    ctl->Screens(&CScreens::OnSplit, c.screens);
    Settled();
    const auto splits = CallsOf(yol::kSetSplit);
    EXPECT_NE(std::find(splits.begin(), splits.end(), c.layout), splits.end());
    EXPECT_NE(std::find(splits.begin(), splits.end(), std::vector<LONG>{LONG(c.played), 200 + c.screens}),
              splits.end());
    EXPECT_EQ(LastPlay().mask, c.played);
    EXPECT_EQ(LastPlay().command, kPlay);
    // The transport plays the same screens.
    ctl->OnFastForward();
    Settled();
    EXPECT_EQ(LastPlay().mask, c.played);
    ctl->OnPlay();
    Settled();
    EXPECT_EQ(LastPlay().mask, c.played);
    EXPECT_EQ(LastPlay().command, kPlay);
  }
}

// On a recorder of more channels than screens, the control's own return to a split (its
// double click) after a channel shown alone is laid out from that channel, and the
// channels played and shown are those of its screens, whatever split button came before.
TEST_F(ControllerTest, TheControlsReturnToASplitIsLaidOutFromItsChannel) {
  guards = PressGuards{1, 1, 1, 1};
  ASSERT_NO_FATAL_FAILURE(MakeSixteenPlaying());
  const struct {
    const char* name;
    int splitFrom, alone, screens;
    uint64_t played;
  } cases[] = {
      {"4 screens from channel 6, channel 11 alone, back to 4", 5, 10, 4, 0x3C00},
      {"9 screens from channel 3, channel 16 alone, back to 9", 2, 15, 9, 0xFF80},
      {"4 screens from channel 11, channel 2 alone, back to 4", 10, 1, 4, 0x1E},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    control.currentChannel = c.splitFrom;
    ctl->Screens(&CScreens::OnSplit, c.screens);
    Settled();
    ctl->Screens(&CScreens::SelectChannel, c.alone);
    Settled();
    control.log.clear();
    control.splitCount = c.screens;  // the control's double click on the screen
    ctl->OnControlEvent(yol::kViewChanged, {c.screens, c.alone});
    Settled();
    const auto splits = CallsOf(yol::kSetSplit);
    EXPECT_NE(std::find(splits.begin(), splits.end(), std::vector<LONG>{c.alone, c.screens}), splits.end());
    EXPECT_NE(std::find(splits.begin(), splits.end(), std::vector<LONG>{LONG(c.played), 200 + c.screens}),
              splits.end());
    EXPECT_EQ(LastPlay().mask, c.played);
    EXPECT_EQ(LastPlay().command, kPlay);
    EXPECT_EQ(ctl->State().view, c.screens);
    // The transport plays the same screens.
    ctl->OnFastForward();
    Settled();
    EXPECT_EQ(LastPlay().mask, c.played);
    ctl->OnPlay();
    Settled();
  }
}

// A channel button during playback and a split button after it: the layout of four
// screens starts at the channel shown alone (the control shows the device's four channels,
// as a layout ends at the device's last channel), and all four channels play again from
// where they are.
TEST_F(ControllerTest, AfterAChannelTheSplitShowsAndPlaysEveryChannelAgain) {
  struct Case {
    const char* name;
    std::function<void(ControllerTest&)> back;  // back to four screens
  } cases[] = {
      {"4ch", [](ControllerTest& t) { t.ctl->Screens(&CScreens::OnSplit, 4); }},
      {"the control's own double click",
       [](ControllerTest& t) {
         t.control.splitCount = 4;
         t.ctl->OnControlEvent(yol::kViewChanged, {4, t.control.currentChannel});
       }},
  };
  for (int channel : {1, 3}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " after channel " + std::to_string(channel + 1));
      Restart();
      ASSERT_NO_FATAL_FAILURE(MakePlaying());
      ctl->Screens(&CScreens::SelectChannel, channel);
      Settled();
      EXPECT_EQ(LastPlay().mask, 1u << channel);
      EXPECT_EQ(LastPlay().command, kPlay);
      device.Run(*ctl, 3);
      control.log.clear();
      c.back(*this);
      Settled();
      std::vector<std::vector<LONG>> layouts;
      for (const auto& a : CallsOf(yol::kSetSplit))
        if (a[1] == 4) layouts.push_back(a);
      EXPECT_EQ(layouts, (std::vector<std::vector<LONG>>{{channel, 4}}));
      EXPECT_EQ(LastPlay().mask, 0xFu);
      EXPECT_EQ(LastPlay().command, kPlay);
      EXPECT_EQ(LastPlay().time, 0);
      EXPECT_EQ(ctl->State().view, 4);
      device.Run(*ctl, 3);
      EXPECT_EQ(ctl->State().shownPlayTime, device.Shown(0xF));
    }
  }
}

// What the operator does while playing, against the device's positions: the shown time
// is where the channels on the screens are, whatever the control reported before the
// request, late or repeated.
TEST_F(ControllerTest, TheShownTimeFollowsTheDeviceAfterEveryRequest) {
  struct Case {
    const char* name;
    bool late;
    std::function<void(ControllerTest&)> act;
    uint32_t shownChannels;
  } cases[] = {
      {"1 minute back", false, [](ControllerTest& t) { t.ctl->OnMinuteJump(kMinuteBack); }, 0xF},
      {"1 minute back, a late report", true, [](ControllerTest& t) { t.ctl->OnMinuteJump(kMinuteBack); }, 0xF},
      {"1 minute forward", true, [](ControllerTest& t) { t.ctl->OnMinuteJump(kMinuteForward); }, 0xF},
      {"rewind 8X, then play", true,
       [](ControllerTest& t) {
         for (int i = 0; i < 4; ++i) t.ctl->OnRewind();
         t.device.Run(*t.ctl, 2);
         AfterGuard(400);
         t.device.Advance(1);
         t.ctl->OnPlay();
       },
       0xF},
      {"channel 2, channel 1 ahead", false,
       [](ControllerTest& t) {
         t.device.Shift(0, 3);
         t.device.Run(*t.ctl, 1);
         t.ctl->Screens(&CScreens::SelectChannel, 1);
       },
       0x2},
      {"fast forward 4X, then 1 minute back, a late report", true,
       [](ControllerTest& t) {
         t.ctl->OnFastForward();
         t.ctl->OnFastForward();
         t.device.Run(*t.ctl, 3);
         t.ctl->OnMinuteJump(kMinuteBack);
       },
       0xF},
      {"rewind 2X, then 1 minute forward, a late report", true,
       [](ControllerTest& t) {
         t.ctl->OnRewind();
         t.ctl->OnRewind();
         t.device.Run(*t.ctl, 3);
         t.ctl->OnMinuteJump(kMinuteForward);
       },
       0xF},
      {"16X, then 2X again", false,
       [](ControllerTest& t) {
         for (int i = 0; i < 4; ++i) {
           t.ctl->OnFastForward();
           t.device.Run(*t.ctl, 1);
         }
         t.ctl->OnFastForward();
       },
       0xF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    ASSERT_NO_FATAL_FAILURE(MakePlaying());
    device.late = c.late;
    const int repositions = device.repositions;
    c.act(*this);
    device.Run(*ctl, 5);
    EXPECT_EQ(ctl->State().shownPlayTime, device.Shown(c.shownChannels));
    EXPECT_EQ(ctl->State().shownTimeText, ([&] {
                const SYSTEMTIME st = DateOf(device.Shown(c.shownChannels));
                return QString::asprintf("%d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour,
                                         st.wMinute, st.wSecond);
              }()));
    // Only the minute jumps move the position; the rest go on from where the channels are.
    EXPECT_EQ(device.repositions, repositions);
  }
}

// Within a request, a report against the direction of play (one channel shown, its
// report a few seconds off the way it plays) never moves the shown time; the device's
// next reports move it on.
TEST_F(ControllerTest, AReportAgainstTheDirectionOfPlayDoesNotMoveTheShownTime) {
  struct Case {
    const char* name;
    std::function<void(CSearchController&)> press;
    int state;
    int offset;  // of the stray report, against the direction
  } cases[] = {
      {"fast forward 2X", [](CSearchController& c) { c.OnFastForward(); }, kFf2x, -10},
      {"fast forward 8X",
       [](CSearchController& c) {
         for (int i = 0; i < 3; ++i) c.OnFastForward();
       },
       kFf8x, -10},
      {"play", [](CSearchController&) {}, kPlay, -3},
      {"rewind 1X", [](CSearchController& c) { c.OnRewind(); }, kRew1x, 10},
      {"rewind 4X",
       [](CSearchController& c) {
         for (int i = 0; i < 3; ++i) c.OnRewind();
       },
       kRew4x, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    ASSERT_NO_FATAL_FAILURE(MakePlaying());
    ctl->Screens(&CScreens::SelectChannel, 1);
    device.Run(*ctl, 2);
    c.press(*ctl);
    ASSERT_EQ(ctl->State().playState, c.state);
    device.Run(*ctl, 3);
    const int64_t shown = ctl->State().shownPlayTime;
    const QString text = ctl->State().shownTimeText;
    ASSERT_EQ(shown, device.Shown(0x2));
    ctl->OnControlEvent(yol::kPlayTime, {1, static_cast<LONG>(device.Position(1) + c.offset), -1, 0});
    Settle();
    EXPECT_EQ(ctl->State().shownPlayTime, shown);
    EXPECT_EQ(ctl->State().shownTimeText, text);
    device.Run(*ctl, 2);
    EXPECT_EQ(ctl->State().shownPlayTime, device.Shown(0x2));
  }
}

// While the picture stands still, the controls act from the time shown: fast forward,
// play and rewind ask for it, and the minute jumps move it (and the time line) at once.
TEST_F(ControllerTest, WhilePausedTheControlsActFromTheShownTime) {
  struct Case {
    const char* name;
    std::function<void(ControllerTest&)> press;
    int64_t moved;     // the shown time's move at once
    bool asksForTime;  // the press asks for the shown time (moved by the jump)
  } cases[] = {
      {"fast forward", [](ControllerTest& t) { t.ctl->OnFastForward(); }, 0, true},
      {"play", [](ControllerTest& t) { t.ctl->OnPlay(); }, 0, true},
      {"rewind", [](ControllerTest& t) { t.ctl->OnRewind(); }, 0, true},
      {"1 minute back, then play",
       [](ControllerTest& t) {
         t.ctl->OnMinuteJump(kMinuteBack);
         t.ctl->OnPlay();
       },
       -60, true},
      {"1 minute forward, then fast forward",
       [](ControllerTest& t) {
         t.ctl->OnMinuteJump(kMinuteForward);
         t.ctl->OnFastForward();
       },
       60, true},
      {"1 minute back, then a frame back",
       [](ControllerTest& t) {
         t.ctl->OnMinuteJump(kMinuteBack);
         AfterGuard(200);  // a step's guard after a jump back
         t.ctl->OnFrameStep(kFrameBack);
       },
       -61, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    ASSERT_NO_FATAL_FAILURE(MakePlaying());
    // Two minutes on, so that the thumb has left the start of the recording.
    device.Run(*ctl, 120);
    AfterGuard(400);
    ctl->OnPlay();
    ASSERT_EQ(ctl->State().playState, kPause);
    device.Run(*ctl, 0);
    const int64_t shown = ctl->State().shownPlayTime;
    ASSERT_EQ(shown, device.Shown(0xF));
    AfterGuard(1000);  // the guards of play and the jumps
    c.press(*this);
    device.Run(*ctl, 0);
    const int64_t expected = shown + c.moved;
    const SYSTEMTIME st = DateOf(expected);
    EXPECT_EQ(ctl->State().shownTimeText, QString::asprintf("%d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay,
                                                      st.wHour, st.wMinute, st.wSecond));
    if (c.asksForTime) {
      EXPECT_EQ(LastPlay().time, expected);
    }
    // The time line's thumb is where the time shown lies.
    EXPECT_LE(std::abs(ctl->TimeLine().Position() -
                       TimeToPosition(st.wHour, st.wMinute, st.wSecond, ctl->TimeLine().View(), false)),
              1);
    if (IsRunning(ctl->State().playState) && ctl->State().playState != kFrameBack) {
      device.Run(*ctl, 3);
      EXPECT_EQ(ctl->State().shownPlayTime, device.Shown(0xF));
    }
  }
}

// On the day daylight saving starts, a frame step from the hour the clock skips pauses
// playback and steps nowhere; elsewhere the step is taken.
TEST_F(ControllerTest, AFrameStepFromTheSkippedHourPauses) {
  struct Case {
    const char* name;
    SYSTEMTIME date;
    int hour;
    int code;
    bool steps;
  } cases[] = {
      {"start day, 02:30 forward", Day(2026, 3, 29), 2, kFrameForward, false},
      {"start day, 02:30 back", Day(2026, 3, 29), 2, kFrameBack, false},
      {"start day, 01:30 forward", Day(2026, 3, 29), 1, kFrameForward, true},
      {"start day, 03:30 back", Day(2026, 3, 29), 3, kFrameBack, true},
      {"end day, 02:30 forward", Day(2026, 10, 25), 2, kFrameForward, true},
      {"summer, 02:30 back", Day(2026, 7, 1), 2, kFrameBack, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    ASSERT_NO_FATAL_FAILURE(MakeSearchingDstDay(c.date));
    ctl->OnTimeLineMoved(TimeToPosition(c.hour, 30, 0, ctl->TimeLine().View(), false));
    const size_t before = control.playbacks.size();
    ctl->OnFrameStep(c.code);
    Settled();
    ASSERT_GT(control.playbacks.size(), before);
    EXPECT_EQ(ctl->State().playState, c.steps ? c.code : kPause);
    EXPECT_EQ(LastPlay().command, c.steps ? c.code : kPause);
    EXPECT_FALSE(ctl->State().transport.playing);
  }
}

// A second press while the first one's playback restart waits for the control to settle:
// it is taken after the first handler, and what is shown, the last request and its
// channels then agree; the shown time follows the channels on the screens.
TEST_F(ControllerTest, ASecondPressDuringARestartsWaitIsTakenAfterIt) {
  using Press = std::function<void(ControllerTest&)>;
  const Press channel2 = [](ControllerTest& t) { t.ctl->Screens(&CScreens::SelectChannel, 1); };
  const Press channel3 = [](ControllerTest& t) { t.ctl->Screens(&CScreens::SelectChannel, 2); };
  const Press split4 = [](ControllerTest& t) { t.ctl->Screens(&CScreens::OnSplit, 4); };
  struct Case {
    const char* name;
    bool fromOneChannel;  // channel 1 alone plays before the first press
    Press first, second;
    int view, current;
    LONG channel;  // of the last request (a recorder of this kind pauses with channel 0)
    uint64_t mask;
    int state;
  } cases[] = {
      {"channel 2, then channel 3", false, channel2, channel3, 1, 2, 2, 0x4, kPlay},
      {"channel 2, then 4ch", false, channel2, split4, 4, 0, 0, 0xF, kPlay},
      {"channel 2, then the control's own double click on channel 4", false, channel2,
       [](ControllerTest& t) {
         t.control.splitCount = 1;
         t.control.currentChannel = 3;
         t.ctl->OnControlEvent(yol::kViewChanged, {1, 3});
       },
       1, 3, 3, 0x8, kPlay},
      {"4ch, then channel 3", true, split4, channel3, 1, 2, 2, 0x4, kPlay},
      {"channel 2, then pause", false, channel2, [](ControllerTest& t) { t.ctl->OnPlay(); }, 1, 1, 0, 0x2, kPause},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    ASSERT_NO_FATAL_FAILURE(MakePlaying());
    if (c.fromOneChannel) {
      ctl->Screens(&CScreens::SelectChannel, 0);
      device.Run(*ctl, 1);
    }
    AfterGuard(400);  // the play button's guard
    // The second press comes from the event loop, as soon as the first handler lets it.
    bool secondDone = false;
    QTimer::singleShot(0, [&] {
      c.second(*this);
      secondDone = true;
    });
    c.first(*this);
    ASSERT_TRUE(RunUntil([&] { return secondDone && !ctl->Settling(); }));
    Settle();
    EXPECT_EQ(ctl->State().view, c.view);
    EXPECT_EQ(ctl->State().currentChannel, c.current);
    EXPECT_EQ(ctl->State().playState, c.state);
    EXPECT_EQ(LastPlay().channel, c.channel);
    EXPECT_EQ(LastPlay().mask, c.mask);
    EXPECT_EQ(LastPlay().command, c.state);
    const int64_t before = ctl->State().shownPlayTime;
    device.Run(*ctl, 5);
    EXPECT_EQ(ctl->State().shownPlayTime, device.Shown(static_cast<uint32_t>(c.mask)));
    if (c.state == kPlay) {
      EXPECT_GE(ctl->State().shownPlayTime, before + 4);
    }
  }
}

// The Connect dialog's site, from an idle start and after a direct device's session: the
// search connections are made, the month and the day searched, and playback starts.
TEST_F(ControllerTest, TheConnectDialogsSiteIsConnectedAndSearched) {
  struct Case {
    const char* name;
    StartItems start;
    std::function<void(ControllerTest&)> before;
  } cases[] = {
      {"idle start", StartItems{}, [](ControllerTest&) {}},
      {"after a direct device", Items(QStringLiteral("sdvr")),
       [](ControllerTest& t) {
         t.ctl->OnControlEvent(yol::kNotify, {3, 4, 0});  // logged in
         Settle();
         ASSERT_EQ(t.ctl->State().mode, 2);
         ASSERT_TRUE(t.ctl->ConnectButtonDisconnects());
         // The control tells nothing of a disconnection it was asked for.
         t.ctl->Disconnect();
         Settle();
         ASSERT_EQ(t.ctl->State().mode, 3);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    Make(c.start);
    c.before(*this);
    ASSERT_EQ(ctl->State().mode, 3);
    ASSERT_FALSE(ctl->ConnectButtonDisconnects());
    ctl->Connect({QStringLiteral("Gate"), QStringLiteral("127.0.0.1"), QStringLiteral("admin"), QStringLiteral("pw"),
                  5445});
    EXPECT_TRUE(ctl->State().Busy());
    ASSERT_TRUE(RunUntil([&] { return control.calls[yol::kSearchMonth] >= 1; }));
    EXPECT_EQ(control.connects, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(ctl->State().mode, 2);
    EXPECT_EQ(ctl->Connections().DeviceClass(), kRecorder);
    EXPECT_EQ(ctl->Site().siteName, QStringLiteral("Gate"));
    ctl->OnControlEvent(yol::kMonthSearchDone, {0, 0});
    ASSERT_TRUE(RunUntil([&] { return control.calls[yol::kSearchDay] >= 4; }));
    for (LONG ch = 0; ch < 4; ++ch) ctl->OnControlEvent(yol::kDaySearchDone, {ch, 0});
    ASSERT_TRUE(RunUntil([&] { return !ctl->State().Busy() && ctl->State().transportEnabled; }));
    ctl->OnPlay();
    EXPECT_EQ(LastPlay().command, kPlay);
    EXPECT_EQ(LastPlay().mask, 0xFu);
    // A second press disconnects.
    EXPECT_TRUE(ctl->ConnectButtonDisconnects());
  }
}

// Every end of a connection, the operator's or the device's, leaves the program idle as
// the device has it: the last status text says why, the screens let go of the channels
// (their captions are the program's again), and the Connect button offers to connect and
// does so (the link is down, no direct connection is left open).
TEST_F(ControllerTest, EveryEndOfAConnectionLeavesTheConnectButtonConnecting) {
  const auto status = [](LONG code) {
    std::vector<LONG> a(12, 0);
    a[1] = LONG(Today() + 9 * 3600);
    a[2] = 1;
    a[10] = code;
    return a;
  };
  struct Case {
    const char* name;
    StartItems start;
    ScriptedControl::Answer answer;
    std::function<void(ControllerTest&)> end;
    int text;  // the status text shown last
  } cases[] = {
      {"the operator's Disconnect while searched", Items(), ScriptedControl::kConnect,
       [](ControllerTest& t) { t.ctl->Disconnect(); }, IDS_LINK_DISCONNECTED},
      {"the operator's Disconnect before channel 0 answers", Items(), ScriptedControl::kSilent,
       [](ControllerTest& t) { t.ctl->Disconnect(); }, IDS_LINK_DISCONNECTED},
      {"the recorder drops the channels (status -4)", Items(), ScriptedControl::kConnect,
       [&](ControllerTest& t) { t.ctl->OnControlEvent(yol::kChannelStatus, status(-4)); }, IDS_LINK_DISCONNECTED},
      {"the recorder drops the channels (status -3)", Items(), ScriptedControl::kConnect,
       [&](ControllerTest& t) { t.ctl->OnControlEvent(yol::kChannelStatus, status(-3)); }, IDS_LINK_DISCONNECTED},
      {"the network is lost", Items(), ScriptedControl::kConnect,
       [](ControllerTest& t) { t.ctl->OnControlEvent(yol::kNetworkLost, {0}); }, IDS_NETWORK_LOSS},
      {"a direct device's connection ends", Items(QStringLiteral("sdvr")), ScriptedControl::kConnect,
       [](ControllerTest& t) {
         t.ctl->OnControlEvent(yol::kNotify, {3, 4, 0});  // logged in
         Settle();
         t.ctl->OnControlEvent(yol::kNotify, {2, 0, 0});
       },
       IDS_NETWORK_LOSS},
      // The control tells nothing of a disconnection it was asked for.
      {"the operator's Disconnect of a direct device", Items(QStringLiteral("sdvr")), ScriptedControl::kConnect,
       [](ControllerTest& t) {
         t.ctl->OnControlEvent(yol::kNotify, {3, 4, 0});  // logged in
         Settle();
         ASSERT_EQ(t.ctl->State().mode, 2);
         t.ctl->Disconnect();
       },
       IDS_LINK_DISCONNECTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    control.answer = c.answer;
    control.disconnectEvents = true;
    if (c.answer == ScriptedControl::kConnect && c.start.site.userId != QStringLiteral("sdvr")) {
      MakeSearching(c.start);
      ASSERT_FALSE(HasFatalFailure());
    } else {
      Make(c.start);
      if (c.answer == ScriptedControl::kSilent) {
        ASSERT_TRUE(RunUntil([&] { return !control.connects.empty(); })) << "channel 0 is not asked for";
      }
    }
    ASSERT_TRUE(ctl->ConnectButtonDisconnects());
    control.log.clear();
    control.statusTexts.clear();
    c.end(*this);
    EXPECT_TRUE(RunUntil([&] { return ctl->State().mode == 3 && !ctl->ConnectButtonDisconnects(); }))
        << "mode " << ctl->State().mode << ", the button " << (ctl->ConnectButtonDisconnects() ? "disconnects" : "connects");
    Settle();
    EXPECT_FALSE(ctl->ConnectButtonDisconnects());
    EXPECT_FALSE(ctl->State().connectShowsDisconnect);
    EXPECT_FALSE(ctl->Connections().LinkUp());
    EXPECT_EQ(ctl->State().view, 16);
    // The channel list offers "All" and the channels 1 to 16 again, "All" chosen.
    std::vector<QString> entries{SearchText(IDS_ALL)};
    for (int i = 1; i <= 16; ++i) entries.push_back(QString::number(i));
    EXPECT_EQ(ctl->State().filterEntries, entries);
    EXPECT_EQ(ctl->State().filterIndex, 0);
    EXPECT_EQ(control.statusTexts.empty() ? QString() : control.statusTexts.back(), SearchText(c.text));
    // The screens show no channel any more: a connection ending later takes no caption.
    bool released = false;
    for (const auto& a : CallsOf(yol::kSetChannelMask)) released = released || (a.size() == 2 && a[1] == 0);
    EXPECT_TRUE(released);
  }
}

// The live set-up asks the channels' names through its message (after a pause for the
// messages that follow), and a recorder's set-up gives the Connect button and Search their
// state again through theirs; Notify 8 does the same, and the button offers to connect
// only when nothing is connected or being connected.
TEST_F(ControllerTest, TheSetUpsPostTheChannelNameAndConnectButtonMessages) {
  const struct {
    const char* name;
    int deviceClass;
    bool buttonMessage;
  } cases[] = {{"camera", kCamera, false}, {"recorder", kRecorder, true}, {"newer recorder", kNewRecorder, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    Make(StartItems{});
    ctl->Connections().SetChannelCount(4);
    ctl->Connections().SetDeviceClass(c.deviceClass);
    ctl->Connections().SetConnectedMask(0xF);
    ctl->OnMessage(UM_SEARCH_CHANNEL_MASKS, 0, 2);
    ctl->OnMessage(UM_SEARCH_CHANNEL_MASKS, 0, 1);
    Settle();
    control.calls.clear();
    ctl->OnMessage(UM_SEARCH_LIVE_SETUP, 0, 0);
    ASSERT_EQ(ctl->State().mode, 1);
    EXPECT_EQ(control.calls[yol::kRequestChannelName], 0) << "asked before the messages that follow";
    view.refreshed = 0;
    Settle();
    ASSERT_TRUE(RunUntil([&] { return control.calls[yol::kRequestChannelName] >= 4; }));
    Settle();
    EXPECT_EQ(control.calls[yol::kRequestChannelName], 4);
    EXPECT_EQ((view.refreshed & SearchView::kButtons) != 0, c.buttonMessage);
    EXPECT_TRUE(ctl->State().connectShowsDisconnect);
    EXPECT_TRUE(ctl->State().searchEnabled);
  }

  // The search set-up asks the names the same way.
  Restart();
  MakeSearching();
  ASSERT_TRUE(RunUntil([&] { return control.calls[yol::kRequestChannelName] >= 4; }));
  Settle();
  EXPECT_EQ(control.calls[yol::kRequestChannelName], 4);

  // Notify 8: Search enabled again, and "Connect" only once nothing is connected.
  ctl->OnControlEvent(yol::kNotify, {8, 0, 0});
  Settle();
  EXPECT_TRUE(ctl->State().connectShowsDisconnect);
  Restart();
  Make(StartItems{});
  ASSERT_FALSE(ctl->ConnectButtonDisconnects());
  ctl->OnControlEvent(yol::kNotify, {8, 0, 0});
  Settle();
  EXPECT_FALSE(ctl->State().connectShowsDisconnect);
  EXPECT_TRUE(ctl->State().searchEnabled);
}

// The channels' names still waiting to be asked are of a connection that a disconnection or
// a reset ends: they are not asked of the next one.
TEST_F(ControllerTest, ADisconnectionOrAResetDropsTheChannelNamesStillToBeAsked) {
  const std::pair<const char*, std::function<void(ControllerTest&)>> ends[] = {
      {"disconnect", [](ControllerTest& t) { t.ctl->Disconnect(); }},
      {"reset", [](ControllerTest& t) { t.ctl->OnMessage(UM_SEARCH_RESET, 0, kResetReasonLost); }},
  };
  for (const auto& [name, end] : ends) {
    SCOPED_TRACE(name);
    Restart();
    ASSERT_NO_FATAL_FAILURE(MakeSearching());
    ctl->OnMessage(UM_SEARCH_CHANNEL_NAMES, 0, 0);
    ASSERT_TRUE(ctl->ChannelNamesPending());
    end(*this);
    EXPECT_FALSE(ctl->ChannelNamesPending());
  }
}

// The control's rates of the shown channel, once a second, in the line above the screens.
TEST_F(ControllerTest, TheFrameRateLineShowsTheControlsRates) {
  Make(StartItems{});
  struct Case {
    const char* name;
    std::vector<LONG> notify;
    bool fullScreen, livePause;
    const char* line;
  } cases[] = {
      {"25 pictures of 40 KB", {19, 25, 40960}, false, false, "FPS :  25\t  BitRate : 320.0 Kbps"},
      {"nothing shown", {19, 0, 0}, false, false, "FPS :   0\t  BitRate :  0.0 Kbps"},
      {"in full screen: not taken", {19, 12, 2048}, true, false, "FPS :   0\t  BitRate :  0.0 Kbps"},
      {"while live pause is on", {19, 25, 40960}, false, true, "FPS :   0\t  BitRate :  0.0 Kbps"},
      {"after live pause", {19, 6, 1024}, false, false, "FPS :   6\t  BitRate :  8.0 Kbps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.fullScreen = c.fullScreen;
    if (ctl->State().livePause != c.livePause) ctl->Live(&CLiveControls::OnLivePause);
    ctl->OnControlEvent(yol::kNotify, c.notify);
    Settle();
    EXPECT_EQ(ctl->State().frameRateText, QString::fromLatin1(c.line));
  }
}

// A size change pauses the live pictures while the dialog lays itself out, and resumes
// them only when the operator has not paused them.
TEST_F(ControllerTest, ASizeChangeKeepsTheOperatorsLivePause) {
  Make(StartItems{});
  for (bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "not paused");
    if (ctl->State().livePause != paused) ctl->Live(&CLiveControls::OnLivePause);
    control.log.clear();
    int laidOut = 0;
    ctl->Live(&CLiveControls::PauseForLayout, true);
    ++laidOut;
    ctl->Live(&CLiveControls::PauseForLayout, false);
    EXPECT_EQ(laidOut, 1);
    EXPECT_EQ(CallsOf(yol::kPauseLive),
              paused ? (std::vector<std::vector<LONG>>{{1}}) : (std::vector<std::vector<LONG>>{{1}, {0}}));
    EXPECT_EQ(ctl->State().livePause, paused);
  }
}

// A reset (a lost or refused connection) leaves nothing of the session on the dialog, not
// even the rates of its last pictures.
TEST_F(ControllerTest, AResetForgetsTheMarksTheAlarmTheLivePauseAndThePtzNumbers) {
  MakeSearching();
  ctl->Connections().SetAlarmSupport(1);
  ctl->OnMarkIn();
  ctl->OnTimeLineMoved(ctl->TimeLine().Position() + 50);
  ctl->OnMarkOut();
  ctl->Live(&CLiveControls::OnAlarmButton);
  ctl->Live(&CLiveControls::OnLivePause);
  for (int i = 0; i < 6; ++i) ctl->Live(&CLiveControls::StepPtzNumber, kPtzPresetGroup, 2, true);
  for (int i = 0; i < 2; ++i) ctl->Live(&CLiveControls::StepPtzNumber, kPtzTourGroup, 0, true);
  ASSERT_EQ(ctl->Ptz().Number(kPtzPresetGroup, 2), 7);
  ASSERT_EQ(ctl->Ptz().Number(kPtzTourGroup, 0), 3);
  ASSERT_EQ(ctl->State().ptzNumberText, QStringLiteral("3"));
  ASSERT_TRUE(ctl->State().marks.in && ctl->State().marks.out && ctl->State().alarmOut && ctl->State().livePause);
  ctl->Live(&CLiveControls::OnLivePause);
  ctl->OnControlEvent(yol::kNotify, {19, 25, 40960});
  Settle();
  ctl->Live(&CLiveControls::OnLivePause);
  ASSERT_EQ(ctl->State().frameRateText, QStringLiteral("FPS :  25\t  BitRate : 320.0 Kbps"));
  ctl->OnMessage(UM_SEARCH_RESET, 0, kResetReasonLost);
  // The last rates of a connection that is gone are not shown as if pictures still came.
  EXPECT_EQ(ctl->State().frameRateText, QStringLiteral("FPS :   0\t  BitRate :  0.0 Kbps"));
  EXPECT_EQ(ctl->State().mode, 3);
  EXPECT_FALSE(ctl->State().marks.in);
  EXPECT_FALSE(ctl->State().marks.out);
  EXPECT_EQ(ctl->TimeLine().SelectionStart(), -1);
  EXPECT_FALSE(ctl->State().alarmOut);
  EXPECT_FALSE(ctl->State().livePause);
  EXPECT_EQ(ctl->Ptz().Number(kPtzPresetGroup, 2), 1);
  EXPECT_EQ(ctl->Ptz().Number(kPtzTourGroup, 0), 1);
  EXPECT_TRUE(ctl->State().ptzNumberText.isEmpty());
  EXPECT_TRUE(view.refreshed & SearchView::kTools);
}

// Capture and Print are offered only while a picture is shown: the flag is set by the
// reset to stopped, entering search and a date picked on the calendar, and cleared by the
// live set-up and the start of playback.
TEST_F(ControllerTest, TheNoPictureFlagFollowsWhatIsShown) {
  // A recorder of four channels, connected, in live mode.
  const auto live = [this] {
    Make(StartItems{});
    ctl->Connections().SetChannelCount(4);
    ctl->Connections().SetDeviceClass(kRecorder);
    ctl->Connections().SetConnectedMask(0xF);
    ctl->OnMessage(UM_SEARCH_CHANNEL_MASKS, 0, 2);
    ctl->OnMessage(UM_SEARCH_CHANNEL_MASKS, 0, 1);
    Settle();
    ASSERT_TRUE(ctl->State().noPicture);
    ctl->OnMessage(UM_SEARCH_LIVE_SETUP, 0, 0);
    Settle();
    ASSERT_EQ(ctl->State().mode, 1);
  };
  const struct {
    const char* name;
    std::function<void()> steps;
    bool noPicture;
  } cases[] = {
      {"searched", [&] { MakeSearching(); }, true},
      {"playing", [&] { MakePlaying(); }, false},
      {"playing, then PB", [&] {
         MakePlaying();
         ctl->OnPbButton();
         ASSERT_EQ(ctl->State().mode, 3);
       }, true},
      {"playing, then the connection lost", [&] {
         MakePlaying();
         ctl->OnMessage(UM_SEARCH_RESET, 0, kResetReasonLost);
       }, true},
      {"playing, then another day picked", [&] {
         MakePlaying();
         ctl->OnCalendarChosen(DateOf(Today() - 86400), false);
       }, true},
      {"the live set-up", [&] { live(); }, false},
      {"live, then Search", [&] {
         live();
         ctl->OnSearchButton();
         ASSERT_EQ(ctl->State().mode, 2);
       }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    c.steps();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(ctl->State().noPicture, c.noPicture);
  }
}

// Another day picked while playing takes the pictures of the day left off the screens:
// they let go of their channels when it is picked, so that no picture still on its way
// shows, and take them back with the next play request. Playback that goes on into the
// next day keeps its screens.
TEST_F(ControllerTest, AnotherDayTakesThePicturesOfTheDayLeftOffTheScreens) {
  const auto masks = [&] {
    std::vector<LONG> m;
    for (const auto& a : CallsOf(yol::kSetChannelMask))
      if (a.size() == 2 && a[0] == 2) m.push_back(a[1]);
    return m;
  };
  const auto dayResults = [&](int from) {
    ASSERT_TRUE(RunUntil([&] { return control.calls[yol::kSearchDay] >= from + 4; }));
    for (LONG ch = 0; ch < 4; ++ch) ctl->OnControlEvent(yol::kDaySearchDone, {ch, 0});
    ASSERT_TRUE(RunUntil([&] { return !ctl->State().Busy(); }));
    Settle();
  };
  MakePlaying();
  ASSERT_EQ(ctl->State().view, 4);
  control.log.clear();
  int days = control.calls[yol::kSearchDay];
  ctl->OnCalendarChosen(DateOf(Today() - 86400), false);
  EXPECT_EQ(LastPlay().command, kPause);
  EXPECT_EQ(masks(), std::vector<LONG>{0});
  dayResults(days);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(masks(), std::vector<LONG>{0}) << "the day's result shows pictures still on their way";
  // Play: the four screens take their channels back before the request.
  AfterGuard(guards.playMs);
  const size_t plays = control.playbacks.size();
  ctl->OnPlay();
  ASSERT_GT(control.playbacks.size(), plays);
  EXPECT_EQ(masks(), (std::vector<LONG>{0, 0xF}));

  // Playing today again to its midnight: the next day's search keeps the screens.
  Restart();
  MakePlaying();
  control.log.clear();
  days = control.calls[yol::kSearchDay];
  for (LONG ch = 0; ch < 4; ++ch) ctl->OnControlEvent(yol::kPlayTime, {ch, LONG(Today() + 86400 + 1), -1, 0});
  dayResults(days);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(ctl->State().calendarDate.wDay, DateOf(Today() + 86400).wDay);
  EXPECT_EQ(ctl->State().playState, kPlay);
  EXPECT_TRUE(masks().empty());
}

// The live set-up puts the date on today and shows the current channel's PTZ number; in
// live mode a channel button shows the number of the channel it selects.
TEST_F(ControllerTest, LiveShowsTodayAndTheShownChannelsPtzNumber) {
  Make(StartItems{});
  ctl->Connections().SetChannelCount(4);
  ctl->Connections().SetDeviceClass(kRecorder);
  ctl->Connections().SetConnectedMask(0xF);
  ctl->OnCalendarChosen(DateOf(Today() - 3 * 86400), false);
  ctl->Live(&CLiveControls::SelectPtzGroup, kPtzPresetGroup);
  for (int i = 0; i < 4; ++i) ctl->Live(&CLiveControls::StepPtzNumber, kPtzPresetGroup, 0, true);
  for (int i = 0; i < 6; ++i) ctl->Live(&CLiveControls::StepPtzNumber, kPtzPresetGroup, 2, true);
  ctl->OnMessage(UM_SEARCH_CHANNEL_MASKS, 0, 2);
  ctl->OnMessage(UM_SEARCH_CHANNEL_MASKS, 0, 1);
  Settle();
  ctl->OnMessage(UM_SEARCH_LIVE_SETUP, 0, 0);
  Settle();
  ASSERT_EQ(ctl->State().mode, 1);
  EXPECT_EQ(SystemTimeToTime(AtTime(ctl->State().currentDate, 0, 0, 0)), Today());
  EXPECT_EQ(ctl->State().ptzNumberText, QStringLiteral("5"));
  ctl->Screens(&CScreens::SelectChannel, 2);
  EXPECT_EQ(ctl->State().ptzNumberText, QStringLiteral("7"));
  ctl->Screens(&CScreens::SelectChannel, 1);  // no number of its own: the default 1
  EXPECT_EQ(ctl->State().ptzNumberText, QString::number(ctl->Ptz().Label(1)));
}

// After a reset the stopped view agrees with itself: sixteen screens from the first
// channel with the 16-screen button selected, the clock on the calendar's day (today), and
// the transport offered again.
TEST_F(ControllerTest, AResetShowsSixteenScreensOnTodayWithTheTransport) {
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "connection lost" : "PB");
    Restart();
    MakePlaying();
    ASSERT_EQ(ctl->State().view, 4);
    ctl->OnPbButton();
    ASSERT_EQ(ctl->State().mode, 3);
    EXPECT_EQ(ctl->State().view, 16);
    EXPECT_EQ(ctl->State().selectedView, 16);
    // Search again: the transport waits for the day, which does not come.
    AfterGuard(900);
    ctl->OnPbButton();
    ASSERT_EQ(ctl->State().mode, 2);
    ASSERT_TRUE(RunUntil([&] { return !ctl->Connections().Running(Purpose::kSearch); }));
    ASSERT_FALSE(ctl->State().transportEnabled);
    control.log.clear();
    if (lost) {
      ctl->OnMessage(UM_SEARCH_RESET, 0, kResetReasonLost);
    } else {
      AfterGuard(900);
      ctl->OnPbButton();
    }
    ASSERT_EQ(ctl->State().mode, 3);
    EXPECT_EQ(ctl->State().view, 16);
    EXPECT_EQ(ctl->State().selectedView, 16);
    EXPECT_EQ(ctl->State().channelButtons, 16);
    EXPECT_EQ(CallsOf(yol::kSetSplit).back(), (std::vector<LONG>{0, 16}));
    EXPECT_TRUE(ctl->State().transportEnabled);
    const SYSTEMTIME d = DateOf(Today());
    EXPECT_EQ(ctl->State().shownTimeText, QString::asprintf("%d-%02d-%02d 00:00:00", d.wYear, d.wMonth, d.wDay));
  }
}

// A frame step needs a recording on its side of the time line's position; without one
// playback pauses.
TEST_F(ControllerTest, AFrameStepNeedsARecordingOnItsSide) {
  MakeSearching();
  struct Case {
    int hour;
    int code;
    int command;  // of the last request
  } cases[] = {
      {7, kFrameBack, kPause},     // nothing recorded before 08:00
      {7, kFrameForward, kFrameForward},
      {19, kFrameForward, kPause}, // nothing after 18:00
      {19, kFrameBack, kFrameBack},
      {9, kFrameBack, kFrameBack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hour) + ":00, step " + std::to_string(c.code));
    AfterGuard(200);
    ctl->OnTimeLineMoved(TimeToPosition(c.hour, 0, 0, ctl->TimeLine().View(), false));
    const size_t before = control.playbacks.size();
    ctl->OnFrameStep(c.code);
    ASSERT_GT(control.playbacks.size(), before);
    EXPECT_EQ(LastPlay().command, c.command);
  }
}

// A channel asked for on the command line without recordings that day is forgotten: the
// next day searched does not play by itself.
TEST_F(ControllerTest, ARequestedChannelWithoutRecordingsIsForgotten) {
  control.dayBlocks[1] = std::vector<uint8_t>(kDayResultBytes, 0);
  MakeSearching(Items(QStringLiteral("admin"), 2));
  EXPECT_EQ(ctl->State().requestedChannel, -1);
  EXPECT_EQ(ctl->State().requestedTime, 0);
  EXPECT_TRUE(control.playbacks.empty());
  // The same day searched again, now with channel 2 recorded: nothing starts.
  std::vector<uint8_t> block(kDayResultBytes, 0);
  Record(block, 10, 11);
  control.dayBlocks[1] = block;
  ctl->OnCalendarChosen(ctl->State().calendarDate, false);
  for (LONG ch = 0; ch < 4; ++ch) ctl->OnControlEvent(yol::kDaySearchDone, {ch, 0});
  ASSERT_TRUE(RunUntil([&] { return !ctl->State().Busy(); }));
  Settle();
  EXPECT_TRUE(control.playbacks.empty());
  EXPECT_EQ(ctl->State().playState, kPause);
}

// The Alarm button in search mode, on a recorder that has alarm outputs (as it told when
// its channel 0 connected; live mode never came).
TEST_F(ControllerTest, TheAlarmButtonTakesTheSupportTheDeviceToldAtItsConnection) {
  std::vector<QString> boxes;
  const MessageBoxHandler old =
      SetMessageBoxHandler([&](const QString& text, const QString&, BoxIcon) { boxes.push_back(text); });
  control.answers[yol::kGetAlarmSupport] = 1;
  MakeSearching();
  control.log.clear();
  ctl->Live(&CLiveControls::OnAlarmButton);
  Settle();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(CallsOf(yol::kSetAlarmOut2), (std::vector<std::vector<LONG>>{{0, 1}}));
  EXPECT_TRUE(ctl->State().alarmOut);
  // A device without: the box, and nothing sent.
  Restart();
  control.answers[yol::kGetAlarmSupport] = 0;
  MakeSearching();
  control.log.clear();
  ctl->Live(&CLiveControls::OnAlarmButton);
  Settle();
  EXPECT_EQ(boxes, (std::vector<QString>{QStringLiteral("Device doesn't support this function.")}));
  EXPECT_TRUE(CallsOf(yol::kSetAlarmOut2).empty());
  SetMessageBoxHandler(old);
}

// A playback request reads the device's protocol version once.
TEST_F(ControllerTest, APlayRequestReadsTheProtocolVersionOnce) {
  MakeSearching();
  control.calls.clear();
  ctl->OnPlay();
  EXPECT_EQ(LastPlay().command, kPlay);
  EXPECT_EQ(control.calls[yol::kGetProtocolVersion], 1);
}

// On each kind of daylight-saving day, Play and a seek at the same place of the time line
// ask the recorder for the same recorded time, the one its day table holds there; the seek
// shows the place's clock time (primed in the repeated hour's second pass) and the wait
// cursor until playback answers, and the reports then go on from there.
TEST_F(ControllerTest, SeekAndPlayAskForTheRecordedTimeOfThePlace) {
  struct Case {
    const char* name;
    SYSTEMTIME date;
    int row, minute;     // of the time line
    SYSTEMTIME device;   // the recorded time there, in the device's clock
    const char* shown;   // the seek's shown time, to the hour
  } cases[] = {
      {"winter", Day(2026, 12, 1), 10, 30, Day(2026, 12, 1, 10, 30), "2026-12-01 10"},
      {"summer", Day(2026, 7, 1), 10, 30, Day(2026, 7, 1, 9, 30), "2026-07-01 10"},
      {"start day before the change", Day(2026, 3, 29), 1, 30, Day(2026, 3, 29, 1, 30), "2026-03-29 01"},
      {"start day after the change", Day(2026, 3, 29), 10, 30, Day(2026, 3, 29, 9, 30), "2026-03-29 10"},
      {"end day, its first hour", Day(2026, 10, 25), 0, 30, Day(2026, 10, 24, 23, 30), "2026-10-25 00"},
      {"end day, 02 first pass", Day(2026, 10, 25), 2, 30, Day(2026, 10, 25, 1, 30), "2026-10-25 02:"},
      {"end day, 02 second pass", Day(2026, 10, 25), 3, 30, Day(2026, 10, 25, 2, 30), "2026-10-25 02'"},
      {"end day after the change", Day(2026, 10, 25), 11, 30, Day(2026, 10, 25, 10, 30), "2026-10-25 10:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    ASSERT_NO_FATAL_FAILURE(MakeSearchingDstDay(c.date));
    ctl->OnTimeLineMoved(TimeToPosition(c.row, c.minute, 0, ctl->TimeLine().View(), false));
    ctl->OnPlay();
    ASSERT_EQ(ctl->State().playState, kPlay);
    const int64_t played = LastPlay().time;
    // A step of the time line is about two minutes (an hour is the fault).
    EXPECT_NEAR(played, SystemTimeToTime(c.device), 300);
    const size_t before = control.playbacks.size();
    ctl->OnTimeLineSeek();
    Settle();
    ASSERT_EQ(control.playbacks.size(), before + 2);
    EXPECT_EQ(LastPlay().time, played);
    EXPECT_EQ(LastPlay().command, kPlay);
    EXPECT_TRUE(ctl->State().shownTimeText.startsWith(QString::fromLatin1(c.shown))) << ctl->State().shownTimeText.toStdString();
    EXPECT_TRUE(ctl->State().Busy());
    const int64_t seekShown = SystemTimeToTime(ctl->State().currentDate);
    device.Run(*ctl, 4);
    EXPECT_FALSE(ctl->State().Busy());
    EXPECT_GE(ctl->State().shownPlayTime, seekShown);
    EXPECT_LE(ctl->State().shownPlayTime, seekShown + 5);
    EXPECT_EQ(ctl->State().calendarDate.wDay, c.date.wDay);
  }
}

// The device's clock around midnight of a change day: the end day's first hour is 23
// o'clock of the day before in the device's clock, and stays on the end day; rewinding
// out of the start day reaches 23 o'clock of the day before, still standard time, and the
// calendar follows it there.
TEST_F(ControllerTest, ReportsAroundMidnightOfAChangeDayShowTheClockTime) {
  struct Case {
    const char* name;
    SYSTEMTIME date;
    std::function<void(ControllerTest&)> act;
    SYSTEMTIME shown;  // to the hour
    int calendarDay;
  } cases[] = {
      {"playing the end day's first hour", Day(2026, 10, 25),
       [](ControllerTest& t) {
         t.ctl->OnTimeLineMoved(TimeToPosition(0, 30, 0, t.ctl->TimeLine().View(), false));
         t.ctl->OnPlay();
         t.device.Run(*t.ctl, 3);
       },
       Day(2026, 10, 25, 0), 25},
      {"rewinding out of the start day", Day(2026, 3, 29),
       [](ControllerTest& t) {
         t.ctl->OnTimeLineMoved(1);
         t.ctl->OnRewind();
         t.device.Run(*t.ctl, 180);
       },
       Day(2026, 3, 28, 23), 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    ASSERT_NO_FATAL_FAILURE(MakeSearchingDstDay(c.date));
    c.act(*this);
    const SYSTEMTIME shown = DateOf(ctl->State().shownPlayTime);
    EXPECT_EQ(SystemTimeToTime(AtTime(shown, shown.wHour, 0, 0)), SystemTimeToTime(c.shown))
        << ctl->State().shownTimeText.toStdString();
    EXPECT_EQ(ctl->State().calendarDate.wDay, c.calendarDay);
  }
}

// A direct device marks its daylight time in its own day table: its end day has 25 hours
// as a recorder's has, its start day a start hour.
TEST_F(ControllerTest, ADirectDevicesDayTableGivesItsDaylightSavingDay) {
  struct Case {
    const char* name;
    int from, to;  // rows of daylight time, with the change mark
    int rows, repeatedHour;
    bool startDay;
  } cases[] = {
      {"end day", 0, 4, 25, 3, false},
      {"start day", 3, 24, 24, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    control.dayTable = std::make_unique<DayTable>();
    for (int h = c.from; h < c.to; ++h)
      for (uint32_t& slot : (*control.dayTable)[size_t(h)]) slot = kSlotDaylight | kSlotDaylightChange;
    (*control.dayTable)[10][0] |= 0x1;
    Make(Items(QStringLiteral("sdvr")));
    ctl->OnControlEvent(yol::kNotify, {3, 4, 0});  // logged in with four channels
    Settle();
    ASSERT_EQ(ctl->State().mode, 2);
    control.monthMask = LONG(1) << (ctl->State().calendarDate.wDay - 1);  // answered by the control
    ctl->OnControlEvent(yol::kNotify, {7, 0, 0});  // ready to search
    ASSERT_TRUE(RunUntil([&] { return ctl->State().transportEnabled && ctl->TimeLine().Table()[10][0] != 0; }));
    Settle();
    EXPECT_EQ(ctl->TimeLine().View().Rows(), c.rows);
    EXPECT_EQ(ctl->TimeLine().RepeatedHour(), c.repeatedHour);
    EXPECT_EQ(ctl->State().dst.startDay, c.startDay);
    EXPECT_TRUE(ctl->State().dst.inEffect);
  }
}

// Live, the device tells whether its live time lies in the repeated hour's second pass;
// in search mode the day's own rule marks it and the device is not asked. The live time is
// the date that snapshots and the capture dialog take.
TEST_F(ControllerTest, TheLiveTimeIsPrimedWhenTheDeviceSaysSo) {
  MakeSearching();
  PostMessage(ctl->MessageWindow(), UM_SEARCH_CHANNEL_MASKS, 0, 1);  // to live
  Settle();
  ASSERT_EQ(ctl->State().mode, 1);
  int64_t live = Today() + 2 * 3600 + 30 * 60;
  for (LONG state : {0, 1, 2, 0}) {
    SCOPED_TRACE(state);
    control.dstState = state;
    live += 5;
    std::vector<LONG> status(12, 0);
    status[1] = LONG(live);
    status[2] = 1;
    ctl->OnControlEvent(yol::kChannelStatus, status);
    Settle();
    EXPECT_EQ(ctl->State().shownTimeText.mid(13, 1) == QStringLiteral("'"), state == kDstStateRepeatedHour)
        << ctl->State().shownTimeText.toStdString();
    EXPECT_EQ(SystemTimeToTime(ctl->State().currentDate), live);
  }
  control.calls.clear();
  PostMessage(ctl->MessageWindow(), UM_SEARCH_CHANNEL_MASKS, 0, 2);  // to playback
  Settle();
  ctl->OnPlay();
  device.Run(*ctl, 3);
  EXPECT_EQ(control.calls[yol::kGetDstState], 0);
  EXPECT_EQ(ctl->State().shownTimeText.indexOf(u'\''), -1);
}


// Go back to a clock time of a daylight-saving day: the time line moves to its row (the
// ticked second pass to the repeated hour's second row, the start day's skipped hour on to
// the next) and playback asks for its recorded time.
TEST_F(ControllerTest, GoBackPlaysTheChosenClockTime) {
  struct Case {
    const char* name;
    SYSTEMTIME date, chosen;
    bool secondPass;
    int row;             // where the time line goes
    SYSTEMTIME device;   // the time asked for
  } cases[] = {
      {"end day, 02:30 first pass", Day(2026, 10, 25), Day(2026, 10, 25, 2, 30), false, 2, Day(2026, 10, 25, 1, 30)},
      {"end day, 02:30 second pass", Day(2026, 10, 25), Day(2026, 10, 25, 2, 30), true, 3, Day(2026, 10, 25, 2, 30)},
      {"end day, 05:30", Day(2026, 10, 25), Day(2026, 10, 25, 5, 30), false, 6, Day(2026, 10, 25, 5, 30)},
      {"start day, 02:30 (skipped)", Day(2026, 3, 29), Day(2026, 3, 29, 2, 30), false, 3, Day(2026, 3, 29, 2, 30)},
      {"summer, 10:30", Day(2026, 7, 1), Day(2026, 7, 1, 10, 30), false, 10, Day(2026, 7, 1, 9, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    ASSERT_NO_FATAL_FAILURE(MakeSearchingDstDay(c.date));
    ctl->GoTo(SystemTimeToTime(c.chosen), c.secondPass);
    Settled();
    const TimeOfDay at = PositionToTimeOfDay(ctl->TimeLine().Position(), ctl->TimeLine().View(), ctl->State().dst.endDay);
    EXPECT_EQ(at.hour, c.row);
    EXPECT_EQ(LastPlay().time, SystemTimeToTime(c.device));
    EXPECT_EQ(LastPlay().command, kPlay);
  }
}

// The marks give the backup's range with the earlier mark first, whichever was placed first.
TEST_F(ControllerTest, TheMarkedRangeTakesTheEarlierMarkFirst) {
  MakeSearching();
  struct Case {
    const char* name;
    int inHour, outHour;
  } cases[] = {
      {"in before out", 9, 10},
      {"out before in", 10, 9},
  };
  const int64_t today = Today();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TimeLineView view = ctl->TimeLine().View();
    ctl->ClearMarks();
    ctl->OnTimeLineMoved(TimeToPosition(c.inHour, 0, 0, view, false));
    ctl->OnMarkIn();
    ctl->OnTimeLineMoved(TimeToPosition(c.outHour, 0, 0, view, false));
    ctl->OnMarkOut();
    ASSERT_TRUE(ctl->State().marks.in && ctl->State().marks.out);
    const MarkedRange r = ctl->MarkRange();
    // To the time line's resolution.
    EXPECT_NEAR(double(r.start), double(today + 9 * 3600), 200.0);
    EXPECT_NEAR(double(r.end), double(today + 10 * 3600), 200.0);
    EXPECT_LT(r.start, r.end);
  }
}

// The hour view shows the time the operator reads: switching to it puts the thumb at the
// shown time (not at the day view's thumb, up to two minutes behind), the thumb follows
// every shown time within one of its positions, and marks placed there give the backup
// that range to the hour view's resolution, also once the day view shows them again.
TEST_F(ControllerTest, TheHourViewAndItsMarksAreAtTheShownTime) {
  struct Case {
    const char* name;
    std::function<void(ControllerTest&)> act;
    bool playing;
  } cases[] = {
      {"playing", [](ControllerTest&) {}, true},
      {"paused",
       [](ControllerTest& t) {
         AfterGuard(400);
         t.ctl->OnPlay();
       },
       false},
      {"fast forward",
       [](ControllerTest& t) {
         t.ctl->OnFastForward();
         t.device.Run(*t.ctl, 3);
       },
       true},
  };
  const auto hourPosition = [](int64_t t) {
    const SYSTEMTIME st = DateOf(t);
    return TimeToPosition(0, st.wMinute, st.wSecond, TimeLineView{CTimeLine::kRange, true, st.wHour}, false);
  };
  const int64_t step = 3600 / CTimeLine::kRange + 1;  // seconds of one hour-view position
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    ASSERT_NO_FATAL_FAILURE(MakePlaying());
    device.Run(*ctl, 97);
    c.act(*this);
    const int64_t shown = ctl->State().shownPlayTime;
    ASSERT_EQ(shown, device.Shown(0xF));
    ctl->OnTimeSearchButton();
    ASSERT_TRUE(ctl->TimeLine().HourView());
    EXPECT_EQ(ctl->TimeLine().ShownHour(), DateOf(shown).wHour);
    EXPECT_NEAR(ctl->TimeLine().Position(), hourPosition(shown), 1);
    // The time search dialog opens at the shown time too.
    EXPECT_EQ(ctl->TimeSearchStart(), shown);
    if (!c.playing) {
      AfterGuard(400);
      ctl->OnPlay();
    }
    for (int i = 0; i < 7; ++i) {
      device.Run(*ctl, 1);
      EXPECT_NEAR(ctl->TimeLine().Position(), hourPosition(ctl->State().shownPlayTime), 1);
    }
    // Mark in, 20 s of playing at 1x, mark out.
    if (ctl->State().playState != kPlay) {
      AfterGuard(400);
      ctl->OnPlay();
      device.Run(*ctl, 1);
    }
    const int64_t in = ctl->State().shownPlayTime;
    ctl->OnMarkIn();
    device.Run(*ctl, 20);
    const int64_t out = ctl->State().shownPlayTime;
    ASSERT_EQ(out - in, 20);
    ctl->OnMarkOut();
    const MarkedRange r = ctl->MarkRange();
    EXPECT_LE(r.start, in);
    EXPECT_GT(r.start, in - step);
    EXPECT_LE(r.end, out);
    EXPECT_GT(r.end, out - step);
    // Back in the day view the marks are drawn at their times and give the same range.
    ctl->OnTimeSearchButton();
    ASSERT_FALSE(ctl->TimeLine().HourView());
    const TimeLineView day = ctl->TimeLine().View();
    const SYSTEMTIME a = DateOf(r.start), b = DateOf(r.end);
    EXPECT_EQ(ctl->TimeLine().SelectionStart(), TimeToPosition(a.wHour, a.wMinute, a.wSecond, day, false));
    EXPECT_EQ(ctl->TimeLine().SelectionEnd(), TimeToPosition(b.wHour, b.wMinute, b.wSecond, day, false));
    const MarkedRange again = ctl->MarkRange();
    EXPECT_EQ(again.start, r.start);
    EXPECT_EQ(again.end, r.end);
  }
}

// Marks keep the time shown when they are pressed, in the day view too, whose thumb stands
// for about two minutes: the backup's range is the two times kept. A mark placed by
// dropping the thumb on the time line while still keeps the thumb's time.
TEST_F(ControllerTest, TheMarksKeepTheShownTime) {
  struct Case {
    const char* name;
    int before;  // seconds played from 10:30:00 before mark in
  } cases[] = {
      {"at 10:30:52", 52},
      {"at 10:31:59", 119},
      {"at 10:33:14", 194},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    ASSERT_NO_FATAL_FAILURE(MakeSearching());
    ctl->GoTo(Today() + 10 * 3600 + 30 * 60, false);
    Settled();
    device.Run(*ctl, c.before);
    const int64_t in = ShownTextTime();
    ASSERT_EQ(in, Today() + 10 * 3600 + 30 * 60 + c.before);
    ctl->OnMarkIn();
    device.Run(*ctl, 20);
    const int64_t out = ShownTextTime();
    ctl->OnMarkOut();
    const MarkedRange r = ctl->MarkRange();
    EXPECT_EQ(r.start, in);
    EXPECT_EQ(r.end, out);
    EXPECT_EQ(r.end - r.start, 20);
    // The time line draws them at their positions.
    const TimeLineView view = ctl->TimeLine().View();
    const SYSTEMTIME a = DateOf(in), b = DateOf(out);
    EXPECT_EQ(ctl->TimeLine().SelectionStart(), TimeToPosition(a.wHour, a.wMinute, a.wSecond, view, false));
    EXPECT_EQ(ctl->TimeLine().SelectionEnd(), TimeToPosition(b.wHour, b.wMinute, b.wSecond, view, false));
  }
  // Paused, the thumb dropped at 09:00 and at 09:30: the thumb's times.
  AfterGuard(400);
  ctl->OnPlay();
  ASSERT_EQ(ctl->State().playState, kPause);
  ctl->ClearMarks();
  const TimeLineView view = ctl->TimeLine().View();
  DropThumbAt(9, 0);
  ctl->OnMarkIn();
  DropThumbAt(9, 30);
  ctl->OnMarkOut();
  const MarkedRange r = ctl->MarkRange();
  const TimeOfDay a = PositionToTimeOfDay(TimeToPosition(9, 0, 0, view, false), view, false);
  const TimeOfDay b = PositionToTimeOfDay(TimeToPosition(9, 30, 0, view, false), view, false);
  EXPECT_EQ(r.start, Today() + a.hour * 3600 + a.minute * 60 + a.second);
  EXPECT_EQ(r.end, Today() + b.hour * 3600 + b.minute * 60 + b.second);
}

// Play, FF and REW from a place without recording start at the recording's own first or
// last second, not at the time of the position found for it (08:01:17 for a recording
// from 08:00:00 in the day view); the thumb goes where that time lies.
TEST_F(ControllerTest, PlaybackFoundOnTheTimeLineStartsAtTheRecordingsOwnTime) {
  struct Case {
    const char* name;
    int hour, minute;  // the thumb dropped there (-1: the day's start, as searched)
    std::function<void(CSearchController&)> press;
    int64_t start;  // seconds of the day asked for
  } cases[] = {
      {"Play from the day's start", -1, 0, [](CSearchController& c) { c.OnPlay(); }, 8 * 3600},
      {"Play from 12:30", 12, 30, [](CSearchController& c) { c.OnPlay(); }, 14 * 3600},
      {"FF from 12:30", 12, 30, [](CSearchController& c) { c.OnFastForward(); }, 14 * 3600},
      {"REW from 13:00", 13, 0, [](CSearchController& c) { c.OnRewind(); }, 12 * 3600 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    ASSERT_NO_FATAL_FAILURE(MakeSearching());
    if (c.hour >= 0) DropThumbAt(c.hour, c.minute);
    c.press(*ctl);
    Settled();
    EXPECT_EQ(LastPlay().time, Today() + c.start);
    device.Run(*ctl, 2);
    EXPECT_EQ(ShownTextTime(), device.Shown(0xF));
    const SYSTEMTIME st = DateOf(ShownTextTime());
    EXPECT_NEAR(ctl->TimeLine().Position(),
                TimeToPosition(st.wHour, st.wMinute, st.wSecond, ctl->TimeLine().View(), false), 1);
  }
}

// Entering search: every transport button, the frame steps and minute jumps too, asks for
// nothing until the day's result; the dialog disables them all.
TEST_F(ControllerTest, EnteringSearchHoldsTheWholeTransportUntilTheDaysResult) {
  ASSERT_NO_FATAL_FAILURE(MakePlaying());
  control.disconnectEvents = true;
  AfterGuard(900);
  ctl->OnPbButton();
  ASSERT_EQ(ctl->State().mode, 3);
  AfterGuard(900);
  const int months = control.calls[yol::kSearchMonth];
  ctl->OnPbButton();
  ASSERT_EQ(ctl->State().mode, 2);
  EXPECT_FALSE(ctl->State().transportEnabled);
  ASSERT_TRUE(RunUntil([&] { return control.calls[yol::kSearchMonth] > months; }));
  const size_t before = control.playbacks.size();
  const std::vector<std::pair<const char*, std::function<void()>>> presses = {
      {"Play", [&] { ctl->OnPlay(); }},
      {"FF", [&] { ctl->OnFastForward(); }},
      {"REW", [&] { ctl->OnRewind(); }},
      {"frame forward", [&] { ctl->OnFrameStep(kFrameForward); }},
      {"frame back", [&] { ctl->OnFrameStep(kFrameBack); }},
      {"1 minute forward", [&] { ctl->OnMinuteJump(kMinuteForward); }},
      {"1 minute back", [&] { ctl->OnMinuteJump(kMinuteBack); }},
  };
  for (const auto& [name, press] : presses) {
    SCOPED_TRACE(name);
    press();
    Settle();
    EXPECT_EQ(control.playbacks.size(), before);
    EXPECT_EQ(ctl->State().playState, kPlayStop);
  }
  ctl->OnControlEvent(yol::kMonthSearchDone, {0, 0});
  ASSERT_TRUE(RunUntil([&] { return control.calls[yol::kSearchDay] >= 8; }));
  for (LONG ch = 0; ch < 4; ++ch) ctl->OnControlEvent(yol::kDaySearchDone, {ch, 0});
  ASSERT_TRUE(RunUntil([&] { return ctl->State().transportEnabled; }));
  AfterGuard(200);
  ctl->OnFrameStep(kFrameForward);
  Settled();
  EXPECT_GT(control.playbacks.size(), before);
}

// A recorder that stays busy: after the last repeat of the month or day search the
// transport, the calendar and the cursor come back and the status line says so.
TEST_F(ControllerTest, ABusyRecorderGivesTheTransportBackAndIsTold) {
  for (const DISPID busy : {yol::kMonthSearchDone, yol::kDaySearchDone}) {
    SCOPED_TRACE(busy == yol::kMonthSearchDone ? "month" : "day");
    Restart();
    control.statusTexts.clear();
    Make(Items());
    ASSERT_TRUE(RunUntil([&] { return control.calls[yol::kSearchMonth] >= 1; }));
    if (busy == yol::kDaySearchDone) {
      ctl->OnControlEvent(yol::kMonthSearchDone, {0, 0});
      ASSERT_TRUE(RunUntil([&] { return control.calls[yol::kSearchDay] >= 4; }));
    }
    const DISPID asked = busy == yol::kMonthSearchDone ? yol::kSearchMonth : yol::kSearchDay;
    const int first = control.calls[asked];
    for (int i = 0; i < 6; ++i) {
      EXPECT_FALSE(ctl->State().transportEnabled);
      EXPECT_TRUE(ctl->State().CalendarClosed());
      ctl->OnControlEvent(busy, {0, -4});
      Settle();
    }
    EXPECT_EQ(control.calls[asked], first + 5);  // five repeats
    EXPECT_TRUE(ctl->State().transportEnabled);
    EXPECT_TRUE(ctl->State().searchEnabled);
    EXPECT_FALSE(ctl->State().CalendarClosed());
    EXPECT_FALSE(ctl->State().Busy());
    ASSERT_FALSE(control.statusTexts.empty());
    EXPECT_EQ(control.statusTexts.back(), QStringLiteral("The recorder is busy. Please search again."));
  }
}

// A busy answer that comes after its search was ended (by a disconnection, the connection
// lost or PB) belongs to no search: nothing is asked again and nothing is said.
TEST_F(ControllerTest, ABusyAnswerAfterTheSearchEndedAsksNothingAndSaysNothing) {
  guards = PressGuards{1, 1, 1, 1};
  const std::pair<const char*, std::function<void(ControllerTest&)>> ends[] = {
      {"disconnect", [](ControllerTest& t) { t.ctl->Disconnect(); }},
      {"connection lost", [](ControllerTest& t) { t.ctl->OnMessage(UM_SEARCH_RESET, 0, kResetReasonLost); }},
      {"PB", [](ControllerTest& t) { t.ctl->OnPbButton(); }},
  };
  for (const DISPID busy : {yol::kMonthSearchDone, yol::kDaySearchDone}) {
    for (const auto& [name, end] : ends) {
      SCOPED_TRACE(std::string(busy == yol::kMonthSearchDone ? "month, " : "day, ") + name);
      Restart();
      ASSERT_NO_FATAL_FAILURE(MakeSearching());
      control.statusTexts.clear();
      // The calendar searches another month, or another day of this month.
      SYSTEMTIME date = DateOf(Today());
      if (busy == yol::kMonthSearchDone)
        date = DateOf(Today() - 40 * 86400);
      else
        date.wDay = date.wDay == 1 ? 2 : 1;
      ctl->OnCalendarChosen(date, busy == yol::kMonthSearchDone);
      ASSERT_TRUE(ctl->State().searchBusy);
      const DISPID asked = busy == yol::kMonthSearchDone ? yol::kSearchMonth : yol::kSearchDay;
      const int first = control.calls[asked];
      ctl->OnControlEvent(busy, {0, -4});
      ASSERT_EQ(control.calls[asked], first + 1);  // asked again while the search runs

      end(*this);
      Settle();
      ASSERT_FALSE(ctl->State().searchBusy);
      for (int i = 0; i < 8; ++i) ctl->OnControlEvent(busy, {0, -4});
      Settle();
      EXPECT_EQ(control.calls[asked], first + 1);
      EXPECT_EQ(std::count(control.statusTexts.begin(), control.statusTexts.end(),
                           QStringLiteral("The recorder is busy. Please search again.")),
                0);
      EXPECT_FALSE(ctl->State().searchBusy);
      EXPECT_FALSE(ctl->State().CalendarClosed());
    }
  }
}

// A month search that failed (any negative answer) marks no day, from a direct device's
// Notify 4 or a recorder's month result; the day's search follows as after any month.
TEST_F(ControllerTest, AFailedMonthSearchMarksNoDay) {
  for (const LONG failed : {LONG(-1), LONG(-4), LONG(INT32_MIN)}) {
    for (const bool direct : {true, false}) {
      SCOPED_TRACE(std::string(direct ? "direct device, " : "recorder, ") + std::to_string(failed));
      Restart();
      control.monthMask = failed;
      if (direct) {
        ASSERT_NO_FATAL_FAILURE(MakeDirectSearching());
      } else {
        ASSERT_NO_FATAL_FAILURE(MakeSearching());
      }
      EXPECT_TRUE(ctl->State().marksGiven);
      EXPECT_EQ(ctl->State().markedDays.size(), 0u);
    }
  }
}

// A jump to another day of the month or to another month on a direct device searches
// through the device's own calls and plays the channel from 5 s before the event.
TEST_F(ControllerTest, AJumpOnADirectDeviceSearchesItsDayAndPlays) {
  const int64_t today = Today();
  const struct {
    const char* name;
    int64_t day;
    bool month;
  } cases[] = {
      {"another day of the month", DateOf(today).wDay == 1 ? today + 86400 : today - 86400, false},
      {"another month", today - 40 * 86400, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    ASSERT_NO_FATAL_FAILURE(MakeDirectSearching());
    control.log.clear();
    control.calls.clear();
    control.monthMask = LONG(1) << (DateOf(c.day).wDay - 1);
    const int64_t event = c.day + 10 * 3600 + 60;
    ctl->OnMessage(UM_SEARCH_GOTO, WPARAM(event), 3);
    EXPECT_TRUE(RunUntil([&] {
      const auto plays = CallsOf(yol::kPlayControl);
      return !plays.empty() && plays.back()[0] == kPlay;
    })) << "the jump does not play";
    Settle();
    EXPECT_EQ(control.calls[yol::kSearchMonth] + control.calls[yol::kSearchDay], 0);
    EXPECT_EQ(CallsOf(yol::kSetSearchDate).size(), c.month ? 1u : 0u);
    const auto tables = CallsOf(yol::kGetDayTable);
    ASSERT_FALSE(tables.empty());
    EXPECT_EQ(tables.front()[0], c.day);
    const auto seeks = CallsOf(yol::kSetPlayTime);
    ASSERT_FALSE(seeks.empty());
    EXPECT_EQ(seeks.back()[0], event - 5);
    EXPECT_EQ(ctl->State().calendarDate.wDay, DateOf(c.day).wDay);
    EXPECT_EQ(ctl->State().currentChannel, 2);
    EXPECT_EQ(ctl->State().playState, kPlay);
  }
}

// An answer that comes after its search ended (PB, Disconnect, a reset), or whose message
// was still on its way when it ended, changes nothing: the month's and the day's answers of
// a recorder and of a direct device.
TEST_F(ControllerTest, AnAnswerOfASearchThatEndedChangesNothing) {
  guards = PressGuards{1, 1, 1, 1};
  struct Answer {
    const char* name;
    bool direct, month;
  } answers[] = {
      {"recorder's month", false, true},
      {"recorder's day", false, false},
      {"direct device's month", true, true},
      {"direct device's day", true, false},
  };
  const std::pair<const char*, std::function<void(ControllerTest&)>> ends[] = {
      {"PB", [](ControllerTest& t) { t.ctl->OnPbButton(); }},
      {"Disconnect", [](ControllerTest& t) { t.ctl->Disconnect(); }},
      {"reset", [](ControllerTest& t) { t.ctl->OnMessage(UM_SEARCH_RESET, 0, kResetReasonLost); }},
  };
  for (const Answer& a : answers) {
    for (const auto& [endName, end] : ends) {
      for (const bool posted : {false, true}) {
        SCOPED_TRACE(std::string(a.name) + ", " + endName + (posted ? ", its message on its way" : ", after the end"));
        Restart();
        control.disconnectEvents = true;  // as the control reports a channel disconnected
        if (a.direct) {
          ASSERT_NO_FATAL_FAILURE(MakeDirectSearching());
          control.holdDirectAnswers = true;
        } else {
          ASSERT_NO_FATAL_FAILURE(MakeSearching());
        }
        // Another day, or a day of another month, searched: its answer is held back.
        SYSTEMTIME date = DateOf(Today());
        if (a.month)
          date = DateOf(Today() - 40 * 86400);
        else
          date.wDay = date.wDay == 1 ? 2 : 1;
        control.monthMask = 0x7FFF;
        ctl->OnCalendarChosen(date, a.month);
        ASSERT_TRUE(ctl->State().searchBusy);
        if (a.direct && !a.month) {
          // The day's table is asked, and complete: Notify 5 is held.
          ASSERT_EQ(control.heldAnswers.size(), 1u);
        }
        const auto answer = [&] {
          if (a.direct) {
            for (const auto& held : control.heldAnswers) ctl->OnControlEvent(yol::kNotify, held);
          } else {
            ctl->OnControlEvent(a.month ? yol::kMonthSearchDone : yol::kDaySearchDone, {0, 0});
          }
        };
        const auto searches = [&] {
          return control.calls[yol::kSearchMonth] + control.calls[yol::kSearchDay] +
                 control.calls[yol::kSetSearchDate] + control.calls[yol::kGetDayTable];
        };
        if (posted) answer();
        end(*this);
        const int asked = searches();
        if (!posted) answer();
        Settle();
        EXPECT_EQ(searches(), asked) << "the late answer starts a search";
        // Only today's mark stays (the other month's days are not marked), and the time
        // line is empty as the end left it.
        for (const int64_t day : ctl->State().markedDays) EXPECT_EQ(day, Today() / 86400);
        bool empty = true;
        for (const auto& row : ctl->TimeLine().Table())
          for (const uint32_t slot : row) empty = empty && slot == 0;
        EXPECT_TRUE(empty) << "the late answer fills the time line";
        EXPECT_EQ(ctl->State().mode, 3);
        EXPECT_FALSE(ctl->State().searchBusy);
        EXPECT_FALSE(ctl->State().CalendarClosed());
        for (const QString& text : control.statusTexts) EXPECT_NE(text, SearchText(IDS_RECORDER_BUSY));
      }
    }
  }
}

// A channel status report in search mode: 1 stops the channel's remote backup; -3 and -4
// drop every channel and, while a backup runs in the backup dialog, end that run.
TEST_F(ControllerTest, AChannelStatusStopsOrEndsARunningBackup) {
  MakeSearching();
  struct Case {
    const char* name;
    LONG status;
    bool backup;  // a backup runs in the backup dialog
    bool stopsChannel, disconnects, endsRun;
  } cases[] = {
      {"status 0", 0, true, false, false, false},
      {"status 1 stops the channel's backup", 1, true, true, false, false},
      {"status -3 during a backup", -3, true, false, true, true},
      {"status -4 during a backup", -4, true, false, true, true},
      {"status -4 without a backup", -4, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control.log.clear();
    control.backups.clear();
    view.interrupted = 0;
    ctl->Connections().backupRunning = c.backup;
    ctl->Connections().backupDialogOpen = c.backup;
    ctl->OnControlEvent(yol::kChannelStatus, {2, 0, 1, 0, 0, 0, 0, 0, 0, 0, c.status, 0});
    if (c.stopsChannel) {
      ASSERT_EQ(control.backups.size(), 1u);
      EXPECT_EQ(control.backups[0].channel, 2);
      EXPECT_TRUE(control.backups[0].remote);
      EXPECT_EQ(control.backups[0].start, 0);
      EXPECT_EQ(control.backups[0].end, 0);
    } else {
      EXPECT_TRUE(control.backups.empty());
    }
    EXPECT_EQ(CallsOf(yol::kDisconnectChannel).size(), c.disconnects ? 16u : 0u);
    EXPECT_EQ(view.interrupted, c.endsRun ? 1 : 0);
  }
  ctl->Connections().backupRunning = ctl->Connections().backupDialogOpen = false;
}

// Only the operator lifts the lock: the end of the search worker (after a backup too), a
// refused playback and a day's results leave the dialog, the calendar and the time line
// locked with the password kept.
// The backup dialog and the main dialog's bar as the backup run sees them.
class FakeRunView : public BackupRunView {
 public:
  bool open = true;
  bool running = true;
  std::vector<int> runProgress, unitsProgress;
  int endsLater = 0, closes = 0, waitBoxes = 0;
  FakeView* main = nullptr;  // the main dialog, which shows the wait box

  bool BackupDialogOpen() const override { return open; }
  bool BackupDialogRunning() const override { return open && running; }
  void SetBackupDialogRunning(bool on) override { running = on; }
  void ShowRunProgress(int percent) override { runProgress.push_back(percent); }
  void ShowUnitsProgress(int percent) override { unitsProgress.push_back(percent); }
  void EndBackupDialogLater() override { ++endsLater; }
  void CloseBackupDialog() override {
    ++closes;
    open = false;
  }
  void ShowClosingWaitBox() override {
    ++waitBoxes;
    if (main) main->waitBox = true;
  }
};

class BackupRunTest : public ControllerTest {
 public:
  void SetUp() override {
    ControllerTest::SetUp();
    runView.main = &view;
    before = SetMessageBoxHandler([this](const QString& text, const QString&, BoxIcon) { boxes.push_back(text); });
  }
  void TearDown() override {
    view.run = nullptr;
    run.reset();
    ControllerTest::TearDown();
    SetMessageBoxHandler(before);
  }

  // Searching a recorder of four channels; a run of channels 1 and 2 over 10:00-10:10,
  // its first channel started once the backup connections are up.
  void StartRemoteRun() {
    MakeSearching();
    run = std::make_unique<CBackupRun>(*ctl, playback, runView, BackupRunTiming{1, 1, 1});
    view.run = run.get();
    control.disconnectEvents = true;
    control.log.clear();
    BackupRequest request;
    request.channels = 0x3;
    request.start = Today() + 10 * 3600;
    request.end = request.start + 600;
    request.folder = QStringLiteral("/srv/Backup/Lobby/day");
    run->Start(request);
    ASSERT_TRUE(RunUntil([&] { return Remote().size() == 1; })) << "the first channel does not start";
  }

  std::vector<ScriptedControl::BackupCall> Remote() const {
    std::vector<ScriptedControl::BackupCall> r;
    for (const auto& b : control.backups)
      if (b.remote) r.push_back(b);
    return r;
  }

  void Time(int channel, int64_t t) { ctl->OnControlEvent(yol::kBackupTime, {channel, LONG(t), 0, 0, 0}); }

  FakeRunView runView;
  std::unique_ptr<CBackupRun> run;
  std::vector<QString> boxes;
  MessageBoxHandler before;
};

// A recorder's run without a window: playback is paused and the search connections make
// way for the backup connections; the channels run one after the other, each filling its
// half of the bar from the positions the control reports for it (a late report of the
// channel before changes nothing); the run's end says so and brings the search back.
TEST_F(BackupRunTest, ARecorderBacksUpChannelAfterChannel) {
  ASSERT_NO_FATAL_FAILURE(StartRemoteRun());
  const BackupRecord& r = run->Record();
  EXPECT_EQ(Remote()[0].channel, 0);
  EXPECT_EQ(Remote()[0].start, r.start);
  EXPECT_EQ(Remote()[0].end, r.end);
  EXPECT_EQ(Remote()[0].folder, QStringLiteral("/srv/Backup/Lobby/day/"));
  EXPECT_EQ(LastPlay().command, kPause);
  EXPECT_EQ(CallsOf(yol::kMuteAudio).front(), (std::vector<LONG>{1}));
  EXPECT_TRUE(ctl->Connections().backupRunning);

  Time(0, r.start);
  Time(0, r.start + 150);
  Time(0, r.start + 300);
  Time(0, r.start + 200);  // older: not taken
  EXPECT_EQ(runView.runProgress, (std::vector<int>{12, 25}));
  ctl->OnControlEvent(yol::kBackupChannelDone, {0, 0, 0});
  // A late report of channel 1 before channel 2 starts is channel 1's: it moves nothing.
  ASSERT_EQ(Remote().size(), 1u);
  Time(0, r.start + 450);
  EXPECT_EQ(runView.runProgress, (std::vector<int>{12, 25}));
  ASSERT_TRUE(RunUntil([&] { return Remote().size() == 2; }));
  EXPECT_EQ(Remote()[1].channel, 1);
  // Channel 1's last report comes after channel 2 started: channel 2's positions count.
  Time(0, r.end - 1);
  Time(1, r.start + 300);
  EXPECT_EQ(runView.runProgress.back(), 75);
  Time(1, r.end);  // the range's end stops the channel
  ASSERT_EQ(Remote().size(), 3u);
  EXPECT_EQ(Remote()[2].end, 0);
  ctl->OnControlEvent(yol::kBackupChannelDone, {1, 0, 0});
  EXPECT_FALSE(runView.running);
  EXPECT_EQ(runView.endsLater, 1);

  // The dialog's end: the report, then the search connections come back under the wait
  // box, which goes with them, and with it the wait cursor; the calendar takes a day again.
  run->End(kBackupEndByRun);
  ASSERT_TRUE(RunUntil([&] { return !boxes.empty(); }));
  EXPECT_EQ(boxes, (std::vector<QString>{QStringLiteral("AVI backup success.")}));
  ASSERT_TRUE(RunUntil([&] { return !ctl->Connections().Running(Purpose::kSearch) && !ctl->State().Locked(); }));
  EXPECT_EQ(ctl->Connections().ConnectedMask(), 0xFu);
  EXPECT_FALSE(ctl->Connections().backupRunning);
  EXPECT_EQ(CallsOf(yol::kMuteAudio).back(), (std::vector<LONG>{0}));
  EXPECT_EQ(runView.waitBoxes, 1);
  EXPECT_FALSE(view.waitBox);
  EXPECT_EQ(ctl->State().mode, 2);
  Settle();
  EXPECT_FALSE(ctl->State().Busy());
  EXPECT_FALSE(ctl->State().CalendarClosed());
  const int days = control.calls[yol::kSearchDay];
  ctl->OnCalendarChosen(ctl->State().calendarDate, false);
  EXPECT_EQ(control.calls[yol::kSearchDay], days + 4);
  EXPECT_TRUE(ctl->State().Busy());
  for (LONG ch = 0; ch < 4; ++ch) ctl->OnControlEvent(yol::kDaySearchDone, {ch, 0});
  ASSERT_TRUE(RunUntil([&] { return !ctl->State().CalendarClosed(); }));
  EXPECT_FALSE(ctl->State().Busy());
}

// A direct device's run without a window: channel after channel through its one
// connection, the first filling the bar to 50 and the second from 50 to 100 (a late
// position of the first changes nothing); playback is stopped (a request of its own) before
// the next channel starts; the end says so and closes the dialog.
TEST_F(BackupRunTest, ADirectDeviceBacksUpTwoChannelsInHalves) {
  control.dayTable = std::make_unique<DayTable>();
  for (int slot = 0; slot < 40; ++slot) (*control.dayTable)[10][size_t(slot)] = 0x5;
  Make(Items(QStringLiteral("sdvr")));
  ctl->OnControlEvent(yol::kNotify, {3, 4, 0});  // connected, 4 channels
  ASSERT_TRUE(RunUntil([&] { return ctl->State().mode == 2; }));
  control.monthMask = LONG(1) << (DateOf(Today()).wDay - 1);  // the month, answered by the control
  ctl->OnControlEvent(yol::kNotify, {7, 0, 0});  // search set-up
  ASSERT_TRUE(RunUntil([&] { return ctl->TimeLine().Table()[10][0] == 0x5u; }));
  run = std::make_unique<CBackupRun>(*ctl, playback, runView, BackupRunTiming{1, 1, 1});
  view.run = run.get();
  BackupRequest request;
  request.channels = 0x5;
  request.start = Today() + 10 * 3600;
  request.end = request.start + 400;
  request.folder = QStringLiteral("/srv/Backup/Lobby/day");
  run->Start(request);
  ASSERT_TRUE(RunUntil([&] { return !control.backups.empty(); }));
  EXPECT_EQ(control.backups[0].channel, 0);
  EXPECT_EQ(control.backups[0].start, request.start);
  EXPECT_EQ(control.backups[0].end, request.end);  // the device sends nothing after it
  EXPECT_EQ(CallsOf(yol::kSetBackupFormat), (std::vector<std::vector<LONG>>{{kBackupFormatAvi}}));

  const auto positions = [&] {
    for (int i = 1; i <= 3; ++i)
      ctl->OnControlEvent(yol::kNotify, {36, LONG(request.start + 100 * i), 0});
  };
  positions();
  EXPECT_EQ(runView.runProgress, (std::vector<int>{12, 25, 37}));
  ctl->OnControlEvent(yol::kNotify, {16, 0, (4 << 16) | 1});
  EXPECT_EQ(runView.unitsProgress.back(), 25);
  control.log.clear();
  ctl->OnControlEvent(yol::kNotify, {35, 0, 0});
  // A late position of the first channel before the second starts moves nothing.
  ASSERT_EQ(control.backups.size(), 1u);
  ctl->OnControlEvent(yol::kNotify, {36, LONG(request.start + 350), 0});
  EXPECT_EQ(runView.runProgress, (std::vector<int>{12, 25, 37, 50}));  // the first half full at its end
  ASSERT_TRUE(RunUntil([&] { return control.backups.size() == 2u; }));
  EXPECT_EQ(control.backups[1].channel, 2);
  EXPECT_EQ(CallsOf(yol::kPlayControl).front(), (std::vector<LONG>{0, 0}));
  EXPECT_EQ(runView.unitsProgress.back(), 0);  // the next channel's units count from 0
  runView.runProgress.clear();
  positions();
  EXPECT_EQ(runView.runProgress, (std::vector<int>{62, 75, 87}));
  EXPECT_TRUE(boxes.empty());
  ctl->OnControlEvent(yol::kNotify, {35, 0, 0});
  EXPECT_EQ(runView.runProgress, (std::vector<int>{62, 75, 87, 100}));
  EXPECT_EQ(boxes, (std::vector<QString>{QStringLiteral("AVI backup success.")}));
  EXPECT_EQ(runView.closes, 1);
  EXPECT_FALSE(runView.running);
}

// A cancel while the playback still stops, or while a channel runs: nothing more is
// asked of the control for the run, and a run that went on is reported as cancelled.
TEST_F(BackupRunTest, ACancelEndsTheRunWhereverItIs) {
  struct Case {
    const char* name;
    bool started;  // the first channel runs
    const char* box;
  } cases[] = {
      {"while playback stops", false, nullptr},
      {"half way", true, "Backup cancelled."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    boxes.clear();
    runView = FakeRunView{};
    control.backups.clear();
    MakeSearching();
    run = std::make_unique<CBackupRun>(*ctl, playback, runView, BackupRunTiming{c.started ? 1u : 600000u, 1, 1});
    view.run = run.get();
    control.disconnectEvents = true;
    BackupRequest request;
    request.channels = 0x1;
    request.start = Today() + 10 * 3600;
    request.end = request.start + 600;
    request.folder = QStringLiteral("/srv/Backup/Lobby/day");
    run->Start(request);
    if (c.started) {
      ASSERT_TRUE(RunUntil([&] { return Remote().size() == 1; }));
      Time(0, request.start + 200);
      run->Record().cancelled = true;  // as the dialog's Cancel notes it
    }
    runView.open = false;
    run->End(c.started ? kBackupEndDialogRunning : 0u);
    if (c.box) {
      ASSERT_TRUE(RunUntil([&] { return !boxes.empty(); }));
      EXPECT_EQ(boxes.front().left(17), QString::fromLatin1(c.box));
    }
    ASSERT_TRUE(RunUntil([&] { return !ctl->State().Locked(); }));
    Settle();
    EXPECT_EQ(Remote().size(), c.started ? 1u : 0u);
    EXPECT_FALSE(run->Record().running);
    EXPECT_FALSE(ctl->Connections().backupRunning);
    if (!c.box) {
      EXPECT_TRUE(boxes.empty());
    }
  }
}

TEST_F(ControllerTest, NothingButTheOperatorLiftsTheLock) {
  MakeSearching();
  struct Case {
    const char* name;
    std::function<void(ControllerTest&)> event;
  } cases[] = {
      {"the search worker ends", [](ControllerTest& t) { t.ctl->OnMessage(UM_SEARCH_CONNECT_ENDED, static_cast<WPARAM>(Purpose::kSearch), 0); }},
      {"a backup's end waits for the search connections",
       [](ControllerTest& t) {
         t.ctl->LockWhileReconnecting();
         t.ctl->UnlockCalendar();  // as the backup's end does
         t.ctl->OnMessage(UM_SEARCH_CONNECT_ENDED, static_cast<WPARAM>(Purpose::kSearch), 0);
       }},
      {"playback refused in search mode",
       [](ControllerTest& t) {
         t.ctl->OnControlEvent(yol::kNotify, {6, 0, 0});
         Settle();
       }},
      {"a day's results", [](ControllerTest& t) { t.ctl->OnMessage(UM_SEARCH_DAY_RESULT, 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctl->SetLock(true, QStringLiteral("ab12"));
    c.event(*this);
    EXPECT_TRUE(ctl->State().Locked());
    EXPECT_TRUE(ctl->State().locked);
    EXPECT_EQ(ctl->State().lockText, QStringLiteral("ab12"));
    EXPECT_TRUE(ctl->State().CalendarClosed());
    EXPECT_TRUE(ctl->TimeLine().Locked());
    // The operator's unlock lifts it.
    ctl->SetLock(false, QString());
    EXPECT_FALSE(ctl->State().Locked());
    EXPECT_FALSE(ctl->State().CalendarClosed());
    EXPECT_FALSE(ctl->TimeLine().Locked());
  }
  // Without the operator's lock, the wait after a backup refuses the operator's commands
  // too, and ends with the search worker.
  ctl->ClearMarks();
  ctl->LockWhileReconnecting();
  EXPECT_TRUE(ctl->State().Locked());
  EXPECT_FALSE(ctl->State().locked);
  ctl->OnMarkIn();
  EXPECT_FALSE(ctl->State().marks.in);
  ctl->OnMessage(UM_SEARCH_CONNECT_ENDED, static_cast<WPARAM>(Purpose::kSearch), 0);
  EXPECT_FALSE(ctl->State().Locked());
  ctl->OnMarkIn();
  EXPECT_TRUE(ctl->State().marks.in);
}

}  // namespace

// --- The play clock over sequences of the operator's steps --------------------------------

// Steps of the operator's (and of the recorder's) from playing at 1x in four screens at
// 10:00; right after each one no wait is left that no running operation owns (the cursor
// waits only while something runs, the calendar is locked only while a search runs, the
// transport's held buttons, Go back among them, are refused); then the dialog's seek timer
// ticks, a search asked for is answered, the device plays two seconds, and then: the shown
// time is where the pictures on the screens are (within one report), no request or wait is
// left pending, the cursor is back, the transport's faces follow the play state, and the
// transport and the calendar are offered as the mode requires.
class PlayClockTest : public ControllerTest {
 public:
  struct Step {
    const char* name;
    std::function<void(PlayClockTest&)> act;
    bool drop = false;   // a drop on the time line: its seek waits for the next step
    bool later = false;  // its search is answered after the next step
  };

  void TearDown() override {
    view.run = nullptr;
    run.reset();
    ControllerTest::TearDown();
  }

  static std::vector<Step> Steps() {
    return {
        {"Play", [](PlayClockTest& t) { if (t.ctl->State().playState != kPlay) t.ctl->OnPlay(); }},
        {"Pause", [](PlayClockTest& t) { if (t.ctl->State().playState == kPlay) t.ctl->OnPlay(); }},
        {"FF", [](PlayClockTest& t) { t.ctl->OnFastForward(); }},
        {"REW", [](PlayClockTest& t) { t.ctl->OnRewind(); }},
        {"frame forward", [](PlayClockTest& t) { t.ctl->OnFrameStep(kFrameForward); }},
        {"frame back", [](PlayClockTest& t) { t.ctl->OnFrameStep(kFrameBack); }},
        {"1 minute forward", [](PlayClockTest& t) { t.ctl->OnMinuteJump(kMinuteForward); }},
        {"1 minute back", [](PlayClockTest& t) { t.ctl->OnMinuteJump(kMinuteBack); }},
        {"a drop on the time line at 11:00", [](PlayClockTest& t) { t.DropThumbAt(11, 0, false); }, true},
        {"go to 11:30",
         [](PlayClockTest& t) {
           if (t.ctl->GoBackAllowed()) t.ctl->GoTo(Today() + 11 * 3600 + 30 * 60, false);
         }},
        {"4ch", [](PlayClockTest& t) { t.ctl->Screens(&CScreens::OnSplit, 4); }},
        {"channel 2", [](PlayClockTest& t) { t.ctl->Screens(&CScreens::SelectChannel, 1); }},
        {"PB", [](PlayClockTest& t) { t.ctl->OnPbButton(); }},
        {"reset", [](PlayClockTest& t) { t.ctl->OnMessage(UM_SEARCH_RESET, 0, kResetReasonFailed); }},
        {"disconnect",
         [](PlayClockTest& t) {
           t.ctl->Disconnect();
           t.device.Disconnected();
         }},
        {"a busy recorder", [](PlayClockTest& t) { t.BusyDaySearch(); }},
        {"a lost connection",
         [](PlayClockTest& t) {
           t.device.Disconnected();
           t.ctl->OnControlEvent(yol::kNotify, {2, 0, 0});
         }},
        {"a calendar search, answered after the next step",
         [](PlayClockTest& t) {
           if (!t.ctl->State().CalendarClosed()) t.ctl->OnCalendarChosen(t.ctl->State().calendarDate, false);
         },
         false, true},
        {"PB, its search answered after the next step",
         [](PlayClockTest& t) {
           const int months = t.control.calls[yol::kSearchMonth];
           t.ctl->OnPbButton();
           // Entering search: the search connections are up and the month is asked.
           if (t.ctl->State().mode == 2) {
             ASSERT_TRUE(RunUntil([&] { return t.control.calls[yol::kSearchMonth] > months; }));
           }
         },
         false, true},
        {"mark in",
         [](PlayClockTest& t) {
           const PlayMarks before = t.ctl->State().marks;
           const bool held = !t.ctl->State().transportEnabled;
           t.ctl->OnMarkIn();
           EXPECT_TRUE(!held || t.ctl->State().marks.in == before.in) << "mark in taken while the transport is held";
         }},
        {"a backup to its end", [](PlayClockTest& t) { t.BackupToItsEnd(); }},
        {"a jump to the next day, the recorder busy once", [](PlayClockTest& t) { t.JumpToAnotherDay(); }},
        {"channel 1 across midnight", [](PlayClockTest& t) { t.AcrossMidnight(); }},
    };
  }

  // Playing at 1x in four screens from 10:00. The buttons' guards against a second press
  // are a millisecond, so that each step is taken.
  void Start() {
    Restart();
    guards = PressGuards{1, 1, 1, 1};
    control.disconnectEvents = true;
    MakeSearching();
    DropThumbAt(10, 0);
    ctl->OnPlay();
    device.Run(*ctl, 5);
    m_months = control.calls[yol::kSearchMonth];
    m_days = control.calls[yol::kSearchDay];
    ASSERT_EQ(ctl->State().playState, kPlay);
  }

  // The step, once the guards of the presses before have passed.
  void Take(const Step& step) {
    const uint64_t from = GetTickCount64();
    ASSERT_TRUE(RunUntil([&] { return GetTickCount64() - from > 1; }));
    step.act(*this);
  }

  // The calendar's day chosen again, and the recorder busy for its day search until the
  // program gives up.
  void BusyDaySearch() {
    if (ctl->State().mode != 2) return;
    const int days = control.calls[yol::kSearchDay];
    ctl->OnCalendarChosen(ctl->State().calendarDate, false);
    for (int i = 0; i < 6; ++i) {
      ASSERT_TRUE(RunUntil([&] { return control.calls[yol::kSearchDay] > days + i; }));
      ctl->OnControlEvent(yol::kDaySearchDone, {0, -4});
      Settle();
    }
    m_days = control.calls[yol::kSearchDay];
  }

  // A recorder backup of channel 1 over a minute from 10:00 to its end, with the closing
  // wait box over the search connections made again.
  void BackupToItsEnd() {
    if (ctl->State().mode != 2 || ctl->State().CalendarClosed() || !ctl->State().transportEnabled) return;
    std::vector<QString> boxes;
    const MessageBoxHandler before =
        SetMessageBoxHandler([&boxes](const QString& text, const QString&, BoxIcon) { boxes.push_back(text); });
    view.run = nullptr;
    run = std::make_unique<CBackupRun>(*ctl, playback, runView, BackupRunTiming{1, 1, 1});
    view.run = run.get();
    runView.main = &view;
    runView.open = runView.running = true;
    const size_t backups = control.backups.size();
    BackupRequest request;
    request.channels = 0x1;
    request.start = SystemTimeToTime(AtTime(ctl->State().calendarDate, 10, 0, 0));
    request.end = request.start + 60;
    request.folder = QStringLiteral("/srv/Backup/Lobby/day");
    run->Start(request);
    ASSERT_TRUE(RunUntil([&] { return control.backups.size() > backups; })) << "the channel does not start";
    ctl->OnControlEvent(yol::kBackupTime, {0, LONG(request.end), 0, 0, 0});
    ctl->OnControlEvent(yol::kBackupChannelDone, {0, 0, 0});
    run->End(kBackupEndByRun);
    ASSERT_TRUE(RunUntil([&] { return !boxes.empty() && runView.waitBoxes > 0; }));
    ASSERT_TRUE(RunUntil([&] { return !ctl->Connections().Running(Purpose::kSearch) && !ctl->State().Locked(); }));
    SetMessageBoxHandler(before);
  }

  // The jump message to channel 2 at 10:30 of another day of the month: the recorder is
  // busy for the day's first search, which is asked again, and the channel then plays.
  void JumpToAnotherDay() {
    if (ctl->State().mode != 2) return;
    const SYSTEMTIME cal = ctl->State().calendarDate;
    const int64_t day = SystemTimeToTime(AtTime(ctl->State().calendarDate, 0, 0, 0)) + (cal.wDay > 1 ? -86400 : 86400);
    const int64_t t = day + 10 * 3600 + 30 * 60;
    const int days = control.calls[yol::kSearchDay];
    ctl->OnMessage(UM_SEARCH_GOTO, static_cast<WPARAM>(t), 2);
    ASSERT_EQ(control.calls[yol::kSearchDay], days + 4);
    ctl->OnControlEvent(yol::kDaySearchDone, {0, -4});
    ASSERT_TRUE(RunUntil([&] { return control.calls[yol::kSearchDay] > days + 4; }))
        << "the busy answer is not asked again";
    m_days = control.calls[yol::kSearchDay];
    device.Reset();
    for (LONG ch = 0; ch < 4; ++ch) ctl->OnControlEvent(yol::kDaySearchDone, {ch, 0});
    ASSERT_TRUE(RunUntil([&] { return ctl->State().playState == kPlay && ctl->State().currentChannel == 1; }))
        << "the channel asked for does not play";
  }

  // Channel 1 alone plays on into the next day: from the first report of the new day on,
  // the controls act from the time shown.
  void AcrossMidnight() {
    if (ctl->State().mode != 2 || !ctl->State().transportEnabled) return;
    SeekTicks();
    ctl->Screens(&CScreens::SelectChannel, 0);
    Settled();
    if (ctl->State().playState != kPlay) ctl->OnPlay();
    if (ctl->State().playState != kPlay) return;
    device.Run(*ctl, 1);
    const int64_t midnight = SystemTimeToTime(AtTime(ctl->State().calendarDate, 0, 0, 0)) + 86400;
    device.Shift(0, midnight + 4 - device.Position(0));
    device.Run(*ctl, 1);
    ASSERT_EQ(ShownTextTime(), midnight + 5);
    EXPECT_EQ(SystemTimeToTime(ctl->State().currentDate), midnight + 5);
    EXPECT_EQ(ctl->State().calendarDate.wDay, DateOf(midnight).wDay);
    ASSERT_NO_FATAL_FAILURE(AnswerSearches(true));
    EXPECT_EQ(ShownTextTime(), midnight + 5) << "the day's result moved the shown time";
    EXPECT_EQ(SystemTimeToTime(ctl->State().currentDate), midnight + 5);
  }

  // Right after a step: each wait that is set belongs to an operation that runs.
  void CheckWaits() {
    const SearchState& s = ctl->State();
    EXPECT_TRUE(!s.CalendarClosed() || s.Locked() || s.mode == 2) << "the calendar locked without a search";
    EXPECT_TRUE(!s.searchBusy || s.calendarLocked);
    EXPECT_TRUE(!s.reconnectLock || ctl->Connections().Running(Purpose::kSearch));
    // The cursor waits while a wait runs, and only then.
    EXPECT_TRUE(!s.searchBusy || s.Busy()) << "a search without the cursor";
    EXPECT_TRUE(!s.Busy() || s.searchBusy || ctl->RequestPending() || ctl->Connections().AnyRunning() ||
                s.calendarLocked)
        << "the cursor waits for nothing";
    EXPECT_TRUE(s.transportEnabled || !ctl->GoBackAllowed()) << "Go back while the transport is held";
  }

  // The month and day searches asked for since the last answer, answered (all: also those
  // that lock nothing).
  void AnswerSearches(bool all = false) {
    if (ctl->State().mode != 2) {
      // The searches asked before ended with search mode: the recorder's answers to them
      // would come to none.
      m_months = control.calls[yol::kSearchMonth];
      m_days = control.calls[yol::kSearchDay];
      return;
    }
    if (!all && ctl->State().transportEnabled && !ctl->State().CalendarClosed()) return;
    ASSERT_TRUE(RunUntil([&] {
      return control.calls[yol::kSearchMonth] > m_months || control.calls[yol::kSearchDay] >= m_days + 4;
    }));
    // The search connections are new: the recorder's streams have no place yet (a search
    // that follows playback into a day keeps them).
    if (!all) device.Reset();
    m_answered = true;
    if (control.calls[yol::kSearchMonth] > m_months) {
      m_months = control.calls[yol::kSearchMonth];
      // The day's search follows the month's answer: the day is answered once asked.
      const int asked = control.calls[yol::kSearchDay];
      ctl->OnControlEvent(yol::kMonthSearchDone, {0, 0});
      ASSERT_TRUE(RunUntil([&] { return control.calls[yol::kSearchDay] >= asked + 4; }));
    }
    ASSERT_TRUE(RunUntil([&] { return control.calls[yol::kSearchDay] >= m_days + 4; }));
    m_days = control.calls[yol::kSearchDay];
    for (LONG ch = 0; ch < 4; ++ch) ctl->OnControlEvent(yol::kDaySearchDone, {ch, 0});
    ASSERT_TRUE(RunUntil([&] { return ctl->State().transportEnabled && !ctl->State().CalendarClosed(); }));
    ASSERT_TRUE(RunUntil([&] { return !ctl->Connections().Running(Purpose::kSearch); }));
    Settle();
  }

  // What the operator sees after a step.
  void Check(const Step& step) {
    m_answered = false;
    SeekTicks();
    ASSERT_NO_FATAL_FAILURE(AnswerSearches());
    device.Run(*ctl, 2);
    SeekTicks();
    EXPECT_FALSE(ctl->RequestPending());
    const int state = ctl->State().playState;
    const TransportFaces& faces = ctl->State().transport;
    EXPECT_EQ(faces.playing, state == kPlay) << "state " << state;
    EXPECT_EQ(faces.forward, Direction(state) > 0 && SpeedMagnitude(state) >= 2) << "state " << state;
    EXPECT_EQ(faces.rewind, Direction(state) < 0 && SpeedMagnitude(state) >= 1) << "state " << state;
    // No search waits: the transport, the calendar and the cursor are the operator's.
    EXPECT_TRUE(ctl->State().transportEnabled);
    EXPECT_FALSE(ctl->State().CalendarClosed());
    EXPECT_FALSE(ctl->State().Busy());
    if (ctl->State().mode != 2) return;
    const int64_t shown = ShownTextTime();
    if (step.drop && IsResting(state) && !m_answered) {
      // A still picture's seek asks the recorder for nothing: the thumb's time is shown
      // (unless a day's result came since, which shows the day from its start).
      EXPECT_NEAR(double(shown), double(Today() + 11 * 3600), 120.0);
      return;
    }
    const uint32_t screens = ctl->State().view == 1 ? 1u << ctl->State().currentChannel : 0xFu;
    const double report = std::max(1, SpeedMagnitude(state));
    // Streams without a place show the day's start.
    const int64_t pictures = device.Shown(screens);
    EXPECT_NEAR(double(shown), double(pictures ? pictures : SystemTimeToTime(AtTime(ctl->State().calendarDate, 0, 0, 0))),
                report)
        << ctl->State().shownTimeText.toStdString() << " state " << state;
  }

  // The sequences of steps named, each run from the start.
  void RunSequences(const std::vector<std::vector<const char*>>& sequences) {
    const std::vector<Step> all = Steps();
    const auto step = [&all](const char* name) {
      for (const Step& s : all)
        if (std::string(s.name) == name) return &s;
      ADD_FAILURE() << name;
      return &all.front();
    };
    for (const auto& names : sequences) {
      std::vector<const Step*> steps;
      std::string trace;
      for (const char* n : names) {
        steps.push_back(step(n));
        trace += std::string(trace.empty() ? "" : ", ") + n;
      }
      SCOPED_TRACE(trace);
      Run(steps);
      if (HasFatalFailure()) return;
    }
  }

  // The steps in order from the start, each checked.
  void Run(const std::vector<const Step*>& steps) {
    ASSERT_NO_FATAL_FAILURE(Start());
    for (size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(steps[i]->name);
      ASSERT_NO_FATAL_FAILURE(Take(*steps[i]));
      CheckWaits();
      // A drop's seek waits for the dialog's timer, a search for its answer: the next step
      // comes within the wait.
      if ((steps[i]->drop || steps[i]->later) && i + 1 < steps.size()) continue;
      ASSERT_NO_FATAL_FAILURE(Check(*steps[i]));
    }
  }

 private:
  int m_months = 0, m_days = 0;
  bool m_answered = false;  // a search was answered after the step: the day shows from its start
  FakeRunView runView;
  std::unique_ptr<CBackupRun> run;
};

TEST_F(PlayClockTest, EveryOrderedPairOfStepsShowsWhatItDid) {
  const std::vector<Step> steps = Steps();
  const char* only = std::getenv("PAIR_ONLY");
  for (const Step& a : steps) {
    for (const Step& b : steps) {
      if (only && std::string(a.name) + ", then " + b.name != only) continue;
      SCOPED_TRACE(std::string(a.name) + ", then " + b.name);
      Run({&a, &b});
      if (HasFatalFailure()) return;
    }
  }
}

// Longer ways through a still picture: the recorder and the shown time agree after a
// frame step, after a drop on the time line while paused, and at the next Play.
TEST_F(PlayClockTest, StillStepsShowWhereTheRecorderIs) {
  const char* drop = "a drop on the time line at 11:00";
  RunSequences({
      {"Pause", "frame forward", "1 minute back", "Play"},
      {"Pause", "frame back", "1 minute forward", "frame forward", "Play"},
      {"Pause", drop, "1 minute back", "Play"},
      {"Pause", drop, "frame forward", "Play"},
      {"Pause", drop, "1 minute forward", "frame back", "FF"},
      {drop, "PB", "PB", "Play"},
      {drop, "reset", "Play"},
  });
}

// Longer ways through the waits: entering search holds Mark in and Go back until the
// day's result; a search that PB, a reset or a disconnection ends leaves nothing waiting,
// and the next search plays; a backup's end gives the calendar back; the day reached by
// playback keeps its time for the steps that follow.
TEST_F(PlayClockTest, EachWaitEndsWithWhatMakesItStale) {
  const char* search = "a calendar search, answered after the next step";
  const char* pbLater = "PB, its search answered after the next step";
  RunSequences({
      {"PB", pbLater, "mark in", "Play"},
      {"PB", pbLater, "go to 11:30", "Play"},
      {search, "PB", "PB", "Play"},
      {search, "reset", "Play"},
      {search, "disconnect"},
      {search, "a lost connection"},
      {"a busy recorder", search, "Play"},
      {"a backup to its end", search, "Play"},
      {"a busy recorder", "a jump to the next day, the recorder busy once", "1 minute back"},
      {"channel 1 across midnight", "1 minute back", "mark in"},
      {"channel 1 across midnight", "frame back", "Play"},
  });
}
