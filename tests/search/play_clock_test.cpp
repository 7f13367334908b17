// The play clock alone: sequences of play requests and the control's position reports
// against the times they show, tagged with their request.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "client/core/util/systemtime.h"
#include "search/core/play_clock.h"

using namespace search;

namespace {

struct Event {
  enum Kind { kRequest, kReport, kEnd } kind;
  int channelOrCommand;  // the report's channel, or the request's command
  int64_t time;          // the report's time, or the request's (0: from where they are)
  int64_t shown;         // what a report shows (0: nothing)
};

Event Req(int command, int64_t time = 0) { return {Event::kRequest, command, time, 0}; }
Event Rep(int channel, int64_t t, int64_t shown) { return {Event::kReport, channel, t, shown}; }
Event End() { return {Event::kEnd, 0, 0, 0}; }

TEST(PlayClockTest, RequestsAndReportsShowWhereTheChannelsAre) {
  struct Case {
    const char* name;
    std::vector<Event> events;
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
    CPlayClock clock;
    int state = kPlayStop;
    uint64_t tag = clock.Tag();
    for (size_t i = 0; i < c.events.size(); ++i) {
      SCOPED_TRACE(i);
      const Event& e = c.events[i];
      switch (e.kind) {
        case Event::kRequest:
          clock.Request(0x3, e.time, e.channelOrCommand, state);
          if (e.channelOrCommand != kMinuteForward && e.channelOrCommand != kMinuteBack) state = e.channelOrCommand;
          EXPECT_GT(clock.Tag(), tag);
          EXPECT_FALSE(clock.Reporting());
          break;
        case Event::kReport:
          EXPECT_EQ(clock.Report(e.channelOrCommand, e.time, state, true), e.shown);
          break;
        case Event::kEnd:
          clock.EndRequests();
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
  CPlayClock clock;
  clock.Request(0x1, 1000, kPlay, kPlayStop);
  EXPECT_EQ(clock.Report(0, 1500, kPause, false), 0);
  clock.Request(0x1, 0, kMinuteBack, kPlay);
  EXPECT_EQ(clock.Report(0, 1501, kPlay, true), 0);  // ahead of 1500 after a minute back
  EXPECT_EQ(clock.Report(0, 1441, kPlay, true), 1441);
  EXPECT_TRUE(clock.Reporting());
  clock.Restart();
  EXPECT_FALSE(clock.Reporting());
}

// Marks keep seconds of the day's rows: the range is the two seconds kept, the earlier
// first, whichever view draws them; on the day daylight saving ends a second after the
// change lies a row further and the repeated hour's second pass is noted.
TEST(PlayClockTest, MarksKeepTheirSecondsAndGiveTheirRange) {
  SYSTEMTIME date{};
  date.wYear = 2026;
  date.wMonth = 10;
  date.wDay = 25;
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
    CPlayClock clock;
    clock.MarkOut(c.out);  // nothing before mark in
    EXPECT_FALSE(clock.Marks().out);
    clock.MarkIn(c.in);
    clock.MarkOut(c.out);
    TimeLineView seconds;
    seconds.range = c.rows * 3600;
    seconds.repeatedHour = c.dst.endDay ? c.dst.changeHour : -1;
    const MarkedRange r = clock.Range(date, c.dst, seconds, c.dst.endDay);
    EXPECT_EQ(r.start - midnight, c.start);
    EXPECT_EQ(r.end - midnight, c.end);
    EXPECT_EQ(r.startSecondPass, c.startSecondPass);
    // The day view draws them where their times lie.
    TimeLineView day;
    day.range = 745;
    day.repeatedHour = seconds.repeatedHour;
    const auto [from, to] = clock.Selection(day);
    EXPECT_EQ(from, CPlayClock::PositionOf(c.in, day));
    EXPECT_EQ(to, CPlayClock::PositionOf(c.out, day));
    clock.ClearMarks();
    EXPECT_EQ(clock.Selection(day).first, -1);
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

}  // namespace
