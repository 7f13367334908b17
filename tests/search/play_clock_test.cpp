// The play clock alone, what its steps return done by a stand-in of its owner that keeps
// where the recorder is: sequences of play requests and the control's position reports
// against the times they show, tagged with their request; seeks, steps and jumps against
// the time the recorder's pictures have; the marks.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "client/core/util/systemtime.h"
#include "search/core/play_clock.h"
#include "tests/support/system_time.h"

using namespace search;

namespace {

using testing_support::Date;

// The clock's owner: it does what the clock's steps leave to be done, asking the clock's
// requests of a recorder that is at a time of its own, as a recorder of channels 0 and 1
// answers them, and keeps what the clock posted and told.
struct Host {
  SearchState state;
  CTimeLine line;
  CPlayClock clock{state, state, line};
  int64_t at = 0;     // the time of the recorder's picture (0: none yet)
  bool sent = false;  // the picture at has been sent
  struct Play {
    int64_t time;
    int command;
  };
  std::vector<Play> plays;
  std::vector<std::pair<uint64_t, int64_t>> posted;
  std::vector<SYSTEMTIME> daysReached;
  std::function<void()> settled;
  uint64_t now = 100000;  // the steady clock's milliseconds

  void Post(int64_t shown) {
    if (shown) posted.emplace_back(clock.Tag(), shown);
  }
  void PlayTransport(int64_t time, int command, bool) {
    settled = nullptr;
    Post(clock.Request(0x3, time, command, now));
    plays.push_back({time, command});
    if (time > 0) at = time, sent = false;
    if (command == kMinuteForward) at += 60, sent = false;
    if (command == kMinuteBack) at -= 60, sent = false;
  }
  void PausePlayback() {
    PlayTransport(0, kPause, false);
    state.playState = kPause;
  }
  void Act(const ClockActions& act) {
    for (const ClockPlay& play : act.plays) {
      if (play.kind == ClockPlay::kTransport) PlayTransport(play.time, play.command, play.alone);
      if (play.kind == ClockPlay::kPause) PausePlayback();
    }
    if (act.frameStepSettled) {
      settled = [this] {
        const int step = state.playState;
        if (state.mode != 2 || (step != kFrameForward && step != kFrameBack)) return;
        PlayTransport(0, step, false);
      };
    }
    if (act.playState >= 0) state.playState = act.playState;
    if (act.dayReached) {
      daysReached.push_back(act.day);
      state.calendarDate = AtTime(act.day, 0, 0, 0);
    }
  }

  // The clock's steps as the owner takes them to it, of a recorder of protocol 9.
  void Report(int channel, int64_t t, int ms = -1, int64_t ageMs = 0) { Post(clock.Report(channel, t, now, ms, ageMs)); }
  void Take(uint64_t tag, int64_t shown) { Act(clock.TakeShownTime(tag, shown, false)); }
  void FrameStep(int code) { Act(clock.FrameStep(code, kRecorder, 9)); }
  void MinuteJump(int code) { Act(clock.MinuteJump(code, kRecorder)); }
  void TakePendingSeek() { Act(clock.TakePendingSeek(kRecorder)); }
  void EndRequests() { Act(clock.EndRequests()); }
  void SeekTick(uint64_t tick, unsigned delayMs) { Act(clock.SeekTick(tick, delayMs, kRecorder)); }

  // The recorder sends its next picture of each channel, a second on while playing; the
  // reports posted are taken as the event loop takes them.
  void Picture() {
    if (at == 0) return;
    if (sent && IsRunning(state.playState)) at += Direction(state.playState);
    sent = true;
    Report(0, at);
    Report(1, at);
    const auto taken = std::move(posted);
    posted.clear();
    for (const auto& [tag, shown] : taken) Take(tag, shown);
  }
  int64_t Shown() const { return SystemTimeToTime(state.currentDate); }
};

// A day of recordings from 08:00 to 12:00 on channels 0 and 1, in search mode, stopped at
// the day's start.
void SearchDay(Host& h, const SYSTEMTIME& day) {
  h.state.mode = 2;
  h.state.calendarDate = AtTime(day, 0, 0, 0);
  h.state.currentDate = h.state.calendarDate;
  for (int row = 8; row < 12; ++row)
    for (auto& slot : h.line.Table()[row]) slot = 0x3;
  h.line.TableChanged();
  h.clock.DayShown(SystemTimeToTime(h.state.calendarDate));
}

// The operator's steps as the controller takes them to the clock.
void PlayFromThumb(Host& h) {
  int found = h.line.NextRecordPosition();
  const int64_t t = h.clock.PlayTimeFrom(&found, 1, kRecorder);
  h.line.SetPosition(found);
  h.state.playState = kPlay;
  h.PlayTransport(t, kPlay, false);
  h.clock.ReportsMoveAgain();
}
void Pause(Host& h) {
  h.TakePendingSeek();
  h.state.playState = kPause;
  h.PlayTransport(0, kPause, false);
}
void Click(Host& h, int hour, int minute) {
  h.line.SetTimePos(hour, minute, 0, false);
  h.clock.SeekLater(0);
  h.TakePendingSeek();
}

struct ClockEvent {
  enum Kind { kRequest, kReport, kEnd } kind;
  int channelOrCommand;  // the report's channel, or the request's command
  int64_t time;          // the report's time, or the request's (0: from where they are)
  int64_t shown;         // what a report shows (0: nothing)
};

ClockEvent Req(int command, int64_t time = 0) { return {ClockEvent::kRequest, command, time, 0}; }
ClockEvent Rep(int channel, int64_t t, int64_t shown) { return {ClockEvent::kReport, channel, t, shown}; }
ClockEvent End() { return {ClockEvent::kEnd, 0, 0, 0}; }

TEST(PlayClockTest, RequestsAndReportsShowWhereTheChannelsAre) {
  struct Case {
    const char* name;
    std::vector<ClockEvent> events;
  } cases[] = {
      {"a report shows, its repeat after the next request does not",
       {Req(kPlay, 1000), Rep(0, 1001, 1001), Req(kPlay), Rep(0, 1001, 0), Rep(0, 1002, 1002)}},
      {"the channel ahead stands for them all, one behind moves nothing back",
       {Req(kPlay, 1000), Rep(0, 1005, 1005), Rep(1, 1003, 1005), Rep(1, 1006, 1006)}},
      {"rewinding, the shown time moves back only",
       {Req(kRew2x, 1000), Rep(0, 998, 998), Rep(1, 999, 998), Rep(0, 996, 996)}},
      {"a minute back: a late report from ahead of where it was is dropped once",
       {Req(kPlay, 1000), Rep(0, 1010, 1010), Req(kMinuteBack), Rep(0, 1011, 0), Rep(0, 951, 951)}},
      {"a minute forward while rewinding: the late report from behind is dropped once",
       {Req(kRew1x, 1000), Rep(0, 990, 990), Req(kMinuteForward), Rep(0, 989, 0), Rep(0, 1049, 1049)}},
      {"requests end with their mode: no report shows until the next request",
       {Req(kPlay, 1000), Rep(0, 1001, 1001), End(), Rep(0, 1002, 0), Req(kPlay, 2000), Rep(0, 2001, 2001)}},
      {"a channel the request does not play shows nothing",
       {Req(kPlay, 1000), Rep(2, 1001, 0), Rep(0, 1001, 1001)}},
      {"reports out of range tell nothing",
       {Req(kPlay, 1000), Rep(-1, 1001, 0), Rep(kMaxChannels, 1001, 0), Rep(0, 0, 0), Rep(0, 1002, 1002)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host h;
    CPlayClock& clock = h.clock;
    h.state.mode = 2;
    int& state = h.state.playState;
    uint64_t tag = clock.Tag();
    for (size_t i = 0; i < c.events.size(); ++i) {
      SCOPED_TRACE(i);
      const ClockEvent& e = c.events[i];
      switch (e.kind) {
        case ClockEvent::kRequest:
          h.Post(clock.Request(0x3, e.time, e.channelOrCommand, h.now));
          if (e.channelOrCommand != kMinuteForward && e.channelOrCommand != kMinuteBack) state = e.channelOrCommand;
          EXPECT_GT(clock.Tag(), tag);
          EXPECT_FALSE(clock.Reporting());
          break;
        case ClockEvent::kReport:
          h.posted.clear();
          h.Report(e.channelOrCommand, e.time);
          ASSERT_EQ(h.posted.size(), e.shown ? 1u : 0u);
          if (e.shown) {
            EXPECT_EQ(h.posted[0], std::make_pair(clock.Tag(), e.shown));
          }
          break;
        case ClockEvent::kEnd:
          h.EndRequests();
          EXPECT_GT(clock.Tag(), tag);
          break;
      }
      tag = clock.Tag();
    }
  }
}

// While nothing is shown (stopped, paused, outside search) a report only tells where its
// channel is: the next request measures its moves from there.
TEST(PlayClockTest, AReportNotShownStillPlacesItsChannel) {
  Host h;
  CPlayClock& clock = h.clock;
  h.state.mode = 2;
  h.Post(clock.Request(0x1, 1000, kPlay, h.now));
  h.state.playState = kPause;
  h.Report(0, 1500);
  EXPECT_TRUE(h.posted.empty());
  h.state.playState = kPlay;
  h.Post(clock.Request(0x1, 0, kMinuteBack, h.now));
  h.Report(0, 1501);  // ahead of 1500 after a minute back
  EXPECT_TRUE(h.posted.empty());
  h.Report(0, 1441);
  ASSERT_EQ(h.posted.size(), 1u);
  EXPECT_EQ(h.posted[0].second, 1441);
  EXPECT_TRUE(clock.Reporting());
  clock.Restart();
  EXPECT_FALSE(clock.Reporting());
}

// Marks keep seconds of the day's rows: the range is the two seconds kept, the earlier
// first, whichever view draws them; on the day daylight saving ends a second after the
// change lies a row further and the repeated hour's second pass is noted.
TEST(PlayClockTest, MarksKeepTheirSecondsAndGiveTheirRange) {
  const SYSTEMTIME date = Date(2026, 10, 25);
  const int64_t midnight = SystemTimeToTime(AtTime(date, 0, 0, 0));
  struct Case {
    const char* name;
    DstDayInfo dst;
    int rows;
    int in, out;  // seconds of the rows
    int64_t start, end;
    bool startSecondPass;
  };
  DstDayInfo endDay;
  endDay.endDay = true;
  endDay.changeHour = 3;
  const Case cases[] = {
      {"a plain day", DstDayInfo{}, 24, 10 * 3600 + 30 * 60 + 52, 10 * 3600 + 31 * 60 + 12, 10 * 3600 + 30 * 60 + 52,
       10 * 3600 + 31 * 60 + 12, false},
      {"mark out first", DstDayInfo{}, 24, 9 * 3600 + 20, 9 * 3600, 9 * 3600, 9 * 3600 + 20, false},
      {"end day, the repeated hour's second pass", endDay, 25, 3 * 3600 + 600, 3 * 3600 + 620, 2 * 3600 + 600,
       2 * 3600 + 620, true},
      {"end day, after the change", endDay, 25, 11 * 3600, 11 * 3600 + 20, 10 * 3600, 10 * 3600 + 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PlayMarks marks{true, true, c.in, c.out};
    TimeLineView seconds;
    seconds.range = c.rows * 3600;
    seconds.repeatedHour = c.dst.endDay ? c.dst.changeHour : -1;
    const MarkedRange r = CPlayClock::RangeOf(marks, date, c.dst, seconds, c.dst.endDay);
    EXPECT_EQ(r.start - midnight, c.start);
    EXPECT_EQ(r.end - midnight, c.end);
    EXPECT_EQ(r.startSecondPass, c.startSecondPass);
    // The day view draws them where their times lie.
    TimeLineView day;
    day.range = 745;
    day.repeatedHour = seconds.repeatedHour;
    const auto [from, to] = CPlayClock::Selection(marks, day);
    EXPECT_EQ(from, CPlayClock::PositionOf(c.in, day));
    EXPECT_EQ(to, CPlayClock::PositionOf(c.out, day));
    EXPECT_EQ(CPlayClock::Selection(PlayMarks{}, day).first, -1);
  }
  // An hour view's position is about five seconds; a second of another hour lies at its edge.
  TimeLineView hour;
  hour.range = 745;
  hour.hourView = true;
  hour.shownHour = 10;
  const int second = CPlayClock::SecondOf(372, hour, 24);
  EXPECT_EQ(second / 3600, 10);
  EXPECT_NEAR(CPlayClock::PositionOf(second, hour), 372, 1);
  EXPECT_EQ(CPlayClock::PositionOf(9 * 3600, hour), 0);
  EXPECT_EQ(CPlayClock::PositionOf(11 * 3600, hour), 745);
}


// Sequences of the operator's steps against the recorder's pictures: after each sequence
// the shown time is where the recorder's pictures are, nothing waits, the cursor is back,
// and a mark keeps the time shown.
TEST(PlayClockTest, StepsShowWhereTheRecorderIs) {
  const SYSTEMTIME day = Date(2026, 3, 10);
  const int64_t midnight = SystemTimeToTime(AtTime(day, 0, 0, 0));
  auto at = [&](int h, int m, int s) { return midnight + h * 3600 + m * 60 + s; };
  struct Case {
    const char* name;
    std::function<void(Host&)> steps;
    int64_t shown;  // the time shown at the end, where the recorder's pictures are
  } cases[] = {
      {"play from the day's start shows the recording's first second",
       [](Host& h) { PlayFromThumb(h); h.Picture(); }, at(8, 0, 0)},
      {"paused, a frame forward, then a minute back",
       [](Host& h) {
         PlayFromThumb(h);
         for (int i = 0; i < 30; ++i) h.Picture();
         Pause(h);
         h.FrameStep(kFrameForward);
         if (h.settled) h.settled();
         h.MinuteJump(kMinuteBack);
       },
       at(7, 59, 29)},
      {"paused, a click elsewhere on the time line, then a minute back",
       [](Host& h) {
         PlayFromThumb(h);
         for (int i = 0; i < 5; ++i) h.Picture();
         Pause(h);
         Click(h, 11, 27);
         h.MinuteJump(kMinuteBack);
       },
       0},
      {"playing, a click elsewhere, its pictures come",
       [](Host& h) {
         PlayFromThumb(h);
         h.Picture();
         Click(h, 10, 15);
         EXPECT_TRUE(h.state.seekWait);
         h.Picture();
         h.Picture();
       },
       0},
      {"playing, a minute forward",
       [](Host& h) {
         PlayFromThumb(h);
         for (int i = 0; i < 10; ++i) h.Picture();
         h.MinuteJump(kMinuteForward);
         h.Picture();
         h.Picture();
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host h;
    SearchDay(h, day);
    c.steps(h);
    if (c.shown) {
      EXPECT_EQ(h.Shown(), c.shown);
    }
    EXPECT_EQ(h.Shown(), h.at);
    EXPECT_FALSE(h.clock.SeekPending());
    EXPECT_FALSE(h.clock.SeekWaiting());
    EXPECT_FALSE(h.state.seekWait);
    // A mark keeps the time shown.
    h.clock.MarkIn();
    EXPECT_EQ(midnight + h.state.marks.inSecond, h.Shown());
  }
}

// Paused, the time shown is the paused picture's own: a report not yet shown when Pause
// came, which the control tells again after the pause's request, or the recorder's last
// one, sent before it took the pause, moves the shown time on to the picture; a channel
// behind moves nothing back, a report from before the playback's latest request tells
// nothing of a pause that came before that request's first picture, and one of the day
// that a new day's search left shows nothing.
TEST(PlayClockTest, APauseShowsThePausedPicturesTime) {
  const SYSTEMTIME day = Date(2026, 3, 11);
  const int64_t midnight = SystemTimeToTime(AtTime(day, 0, 0, 0));
  auto at = [&](int h, int m, int s) { return midnight + h * 3600 + m * 60 + s; };
  // The recorder shows its next picture, which the control reports; the event loop has not
  // taken the report yet.
  auto pictureNotTaken = [](Host& h) {
    h.at += Direction(h.state.playState);
    h.Report(0, h.at);
    h.Report(1, h.at);
  };
  auto takePosted = [](Host& h) {
    for (const auto& [tag, shown] : h.posted) h.Take(tag, shown);
    h.posted.clear();
  };
  struct Case {
    const char* name;
    std::function<void(Host&)> steps;
    int64_t shown;  // the time shown at the end (0: where the recorder's picture is)
  } cases[] = {
      {"a report not yet shown when Pause came",
       [&](Host& h) {
         PlayFromThumb(h);
         for (int i = 0; i < 5; ++i) h.Picture();
         pictureNotTaken(h);
         Pause(h);
         takePosted(h);  // of the playback's request: dropped
         h.Picture();    // told again, of the pause's request
       },
       at(8, 0, 5)},
      {"the recorder's last report, sent before it took the pause",
       [&](Host& h) {
         PlayFromThumb(h);
         for (int i = 0; i < 5; ++i) h.Picture();
         Pause(h);
         h.at += 1;
         h.Picture();
       },
       at(8, 0, 5)},
      {"rewinding, the pause shows the picture further back",
       [&](Host& h) {
         PlayFromThumb(h);
         for (int i = 0; i < 20; ++i) h.Picture();
         h.state.playState = kRew1x;
         h.PlayTransport(0, kRew1x, false);
         for (int i = 0; i < 3; ++i) h.Picture();
         pictureNotTaken(h);
         Pause(h);
         takePosted(h);
         h.Picture();
       },
       at(8, 0, 15)},
      {"a channel behind moves nothing back",
       [&](Host& h) {
         PlayFromThumb(h);
         for (int i = 0; i < 5; ++i) h.Picture();
         Pause(h);
         h.Report(1, h.at - 2);
         takePosted(h);
       },
       at(8, 0, 4)},
      {"paused for another day's search, a report of the day left shows nothing",
       [&](Host& h) {
         PlayFromThumb(h);
         for (int i = 0; i < 5; ++i) h.Picture();
         h.state.calendarDate = Date(2026, 3, 12);
         pictureNotTaken(h);
         Pause(h);
         takePosted(h);
         h.Picture();
       },
       at(8, 0, 4)},
      {"paused before a jump's first picture, the report from before it shows nothing",
       [&](Host& h) {
         PlayFromThumb(h);
         for (int i = 0; i < 5; ++i) h.Picture();
         h.PlayTransport(at(10, 0, 0), kPlay, false);
         Pause(h);
         h.Report(0, at(8, 0, 4));
         takePosted(h);
       },
       at(8, 0, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host h;
    SearchDay(h, day);
    c.steps(h);
    const int64_t shown = c.shown ? c.shown : h.at;
    EXPECT_EQ(h.Shown(), shown);
    const SYSTEMTIME st = DateOf(shown);
    EXPECT_EQ(h.state.shownTimeText, QString::asprintf("%d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay,
                                                       st.wHour, st.wMinute, st.wSecond));
    // A mark on the day keeps the time shown.
    if (h.state.calendarDate.wDay != day.wDay) continue;
    h.clock.MarkIn();
    EXPECT_EQ(midnight + h.state.marks.inSecond, shown);
  }
}

// The recorder reports its place about once a second and nothing while paused: a pause
// shows where playback stood when it was asked, the latest report (with its milliseconds,
// from when it came) moved on at the speed played for at most the second until the next
// report. A report of the recorder's that comes after the pause and lies further on moves
// it on.
TEST(PlayClockTest, APauseShowsWherePlaybackStoodSinceTheLatestReport) {
  const SYSTEMTIME day = Date(2026, 3, 11);
  const int64_t midnight = SystemTimeToTime(AtTime(day, 0, 0, 0));
  auto at = [&](int h, int m, int s) { return midnight + h * 3600 + m * 60 + s; };
  struct Case {
    const char* name;
    int state;           // the play state paused from
    int64_t reported;    // the latest report: its second, milliseconds and age
    int ms;
    int64_t ageMs;
    uint64_t pausedAfter;  // when the pause is asked, after the report was taken
    int64_t later;       // a report of the recorder's after the pause (0: none)
    int64_t shown;
  } cases[] = {
      {"1x, the next second reached", kPlay, at(8, 0, 5), 600, 0, 500, 0, at(8, 0, 6)},
      {"1x, still in the report's second", kPlay, at(8, 0, 5), 600, 0, 300, 0, at(8, 0, 5)},
      {"1x, the report came before it was taken", kPlay, at(8, 0, 5), 600, 300, 100, 0, at(8, 0, 6)},
      {"2x", kFf2x, at(8, 0, 5), 200, 0, 900, 0, at(8, 0, 7)},
      {"16x", kFf16x, at(8, 0, 5), 0, 0, 500, 0, at(8, 0, 13)},
      {"no report for long: a second on at most", kPlay, at(8, 0, 5), 600, 0, 5000, 0, at(8, 0, 6)},
      {"rewinding", kRew1x, at(8, 0, 15), 300, 0, 500, 0, at(8, 0, 14)},
      {"rewinding 4x", kRew4x, at(8, 0, 15), 900, 0, 1000, 0, at(8, 0, 11)},
      {"milliseconds unknown", kPlay, at(8, 0, 5), -1, 0, 900, 0, at(8, 0, 5)},
      {"milliseconds that are none", kPlay, at(8, 0, 5), 1500, 0, 900, 0, at(8, 0, 5)},
      {"an age that is none", kPlay, at(8, 0, 5), 600, -5, 900, 0, at(8, 0, 5)},
      {"the recorder's report after the pause, further on", kPlay, at(8, 0, 5), 600, 0, 500, at(8, 0, 7),
       at(8, 0, 7)},
      {"the pause's repeat of the latest report moves nothing back", kPlay, at(8, 0, 5), 600, 0, 500,
       at(8, 0, 5), at(8, 0, 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host h;
    SearchDay(h, day);
    PlayFromThumb(h);
    h.state.playState = c.state;
    h.PlayTransport(0, c.state, false);
    h.Report(0, c.reported, c.ms, c.ageMs);
    for (const auto& [tag, shown] : h.posted) h.Take(tag, shown);
    h.posted.clear();
    ASSERT_EQ(h.Shown(), c.reported);
    h.now += c.pausedAfter;
    Pause(h);
    if (c.later) h.Report(0, c.later, 0, 0);
    for (const auto& [tag, shown] : h.posted) h.Take(tag, shown);
    h.posted.clear();
    EXPECT_EQ(h.Shown(), c.shown);
    // A mark taken then keeps the time shown.
    h.clock.MarkIn();
    EXPECT_EQ(midnight + h.state.marks.inSecond, c.shown);
  }
}

// On the day daylight saving ends (at 03:00 back to 02:00) the recorder's clock runs on
// standard time: its 01:xx is the first pass of 02:xx, its 02:xx the second (02':xx). A
// minute jump from a still picture moves the recorder a minute of its own clock; the time
// shown, the repeated hour's mark that a snapshot takes and a mark then taken are those of
// the picture it is at, over both passes; a frame step from there shows the same.
TEST(PlayClockTest, MinuteJumpsCrossTheRepeatedHoursPasses) {
  const SYSTEMTIME day = Date(2026, 10, 25);
  const int64_t midnight = SystemTimeToTime(AtTime(day, 0, 0, 0));
  auto at = [&](int h, int m, int s) { return midnight + h * 3600 + m * 60 + s; };
  // What the recorder's picture at device shows: the time and its second pass.
  auto clockOf = [&](int64_t device, bool* prime) {
    const int hour = DateOf(device).wHour;
    *prime = hour == 2;
    return hour < 2 ? device + 3600 : device;
  };
  struct Case {
    const char* name;
    int64_t device;  // the still picture's time in the recorder's clock
    int code;
    const char* before;
    const char* after;
  } cases[] = {
      {"first pass, a minute on into the second", at(1, 59, 11), kMinuteForward, "2026-10-25 02:59:11",
       "2026-10-25 02':00:11"},
      {"second pass, a minute on out of it", at(2, 59, 34), kMinuteForward, "2026-10-25 02':59:34",
       "2026-10-25 03:00:34"},
      {"second pass, a minute back into the first", at(2, 0, 12), kMinuteBack, "2026-10-25 02':00:12",
       "2026-10-25 02:59:12"},
      {"after the change, a minute back into the second pass", at(3, 0, 5), kMinuteBack, "2026-10-25 03:00:05",
       "2026-10-25 02':59:05"},
      {"before the repeated hour, a minute on into its first pass", at(0, 59, 40), kMinuteForward,
       "2026-10-25 01:59:40", "2026-10-25 02:00:40"},
      {"inside the first pass", at(1, 30, 0), kMinuteBack, "2026-10-25 02:30:00", "2026-10-25 02:29:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host h;
    SearchDay(h, day);
    h.state.dst = AnalyseDstDay(SystemTimeToTime(AtTime(Date(2026, 3, 29), 2, 0, 0)), at(3, 0, 0), day);
    ASSERT_TRUE(h.state.dst.endDay);
    ASSERT_EQ(h.state.dst.changeHour, 3);
    h.line.SetRepeatedHour(3);
    for (auto& row : h.line.Table())
      for (auto& slot : row) slot = 0x3;
    h.line.TableChanged();
    // Played to the picture, then paused there.
    h.state.playState = kPlay;
    h.PlayTransport(c.device, kPlay, false);
    h.clock.ReportsMoveAgain();
    h.Picture();
    ASSERT_EQ(h.state.shownTimeText.toStdString(), c.before);
    Pause(h);

    h.MinuteJump(c.code);
    EXPECT_EQ(h.at, c.device + (c.code == kMinuteForward ? 60 : -60));
    bool prime = false;
    const int64_t clock = clockOf(h.at, &prime);
    EXPECT_EQ(h.state.shownTimeText.toStdString(), c.after);
    EXPECT_EQ(h.Shown(), clock);
    EXPECT_EQ(h.state.shownPlayTime, clock);
    EXPECT_EQ(h.state.shownPrimed, prime);
    EXPECT_EQ(h.clock.RepeatedHourShown(), prime);
    // A mark taken now backs up from the picture's time, in its pass.
    h.clock.MarkIn();
    h.clock.MarkOut();
    const MarkedRange r = h.clock.Range();
    EXPECT_EQ(r.start, clock);
    EXPECT_EQ(r.end, clock);
    EXPECT_EQ(r.startSecondPass, prime);
    h.clock.ClearMarks();

    // A frame step goes on from the picture the jump went to.
    h.FrameStep(kFrameForward);
    if (h.settled) h.settled();
    h.Picture();
    h.Picture();
    EXPECT_EQ(h.Shown(), clockOf(h.at, &prime));
    EXPECT_EQ(h.state.shownPrimed, prime);
    EXPECT_EQ(h.Shown(), clock + 1);
  }
}

// Every request and wait ends with its mode: a seek waiting for its delay or for its
// pictures, a report posted before, the day's hold.
TEST(PlayClockTest, NoRequestOutlivesItsMode) {
  const SYSTEMTIME day = Date(2026, 3, 10);
  for (const bool answered : {false, true}) {
    SCOPED_TRACE(answered ? "the seek asked" : "the seek waiting for its delay");
    Host h;
    SearchDay(h, day);
    PlayFromThumb(h);
    h.Picture();
    h.line.SetTimePos(10, 0, 0, false);
    h.clock.SeekLater(0);
    if (answered) h.TakePendingSeek();
    EXPECT_EQ(h.state.seekWait, answered);
    h.Report(0, h.at);
    const auto late = h.posted;
    h.posted.clear();
    const uint64_t before = h.clock.Tag();
    h.EndRequests();
    EXPECT_GT(h.clock.Tag(), before);
    EXPECT_FALSE(h.clock.SeekPending());
    EXPECT_FALSE(h.clock.SeekWaiting());
    EXPECT_FALSE(h.state.seekWait);
    // A report posted before the end moves nothing; the old seek never runs.
    const QString shown = h.state.shownTimeText;
    const size_t plays = h.plays.size();
    for (const auto& [tag, t] : late) h.Take(tag, t);
    h.SeekTick(1'000'000, 450);
    EXPECT_EQ(h.state.shownTimeText, shown);
    EXPECT_EQ(h.plays.size(), plays);
  }
}

// Playback that goes on past midnight tells the host of the new day; a new day's result
// holds the thumb where it is until the reports reach the time held.
TEST(PlayClockTest, TheDayMovesWithPlayback) {
  const SYSTEMTIME day = Date(2026, 3, 31);
  Host h;
  SearchDay(h, day);
  h.state.playState = kPlay;
  h.PlayTransport(SystemTimeToTime(AtTime(day, 23, 59, 58)), kPlay, false);
  for (int i = 0; i < 3 && h.daysReached.empty(); ++i) h.Picture();
  ASSERT_EQ(h.daysReached.size(), 1u);
  EXPECT_EQ(h.daysReached[0].wMonth, 4);
  EXPECT_EQ(h.daysReached[0].wDay, 1);

  Host held;
  SearchDay(held, day);
  held.line.SetPosition(300);
  held.clock.DayShown(SystemTimeToTime(AtTime(day, 10, 0, 0)));
  held.state.playState = kPlay;
  held.PlayTransport(SystemTimeToTime(AtTime(day, 9, 0, 0)), kPlay, false);
  held.Picture();
  EXPECT_EQ(held.line.Position(), 300);
  held.PlayTransport(SystemTimeToTime(AtTime(day, 10, 0, 5)), kPlay, false);
  held.Picture();
  EXPECT_NE(held.line.Position(), 300);
}

}  // namespace
