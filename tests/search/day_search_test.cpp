// The calendar's searches alone: plain values in (the device's facts, the control's
// answers, the dialog's own messages taken back), what is to be done out. Sequences of
// searches, answers and their messages, with busy, late and stale answers among them,
// against what each step returns.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "client/core/util/systemtime.h"
#include "search/core/day_search.h"

using namespace search;

namespace {

// The device each sequence uses unless its set-up swaps in kDirect; the sequences expect it to ask
// for a month with "month" and then for the days of four channels, day:0 to day:3.
constexpr DayDevice kFourChannelRecorder{kNewRecorder, 4, 4};
// A direct device asks for "date" instead of "month" and reads a "table" instead of the four
// channels' days, as its own sequence expects.
constexpr DayDevice kDirect{kDirectDevice, 4, 4};

// What a step returned, in words: "clear", "merge:c", the requests ("month", "date",
// "day:c", "table"), "thumb0", "still", "shown" (with "follow" or "midnight"), "answered",
// "told", the posts ("post:month", "post:day", "post:search", "post:play") and "play:c";
// "-" for nothing.
std::string Words(const DayActions& act) {
  std::string w;
  // Words are joined by single spaces with none in front, so an expected string such as "merge:0
  // post:day" must match exactly.
  auto add = [&](const std::string& word) { w += (w.empty() ? "" : " ") + word; };
  if (act.clearDay) add("clear");
  if (act.mergeChannel >= 0) add("merge:" + std::to_string(act.mergeChannel));
  for (const DayRequest& r : act.requests) {
    switch (r.kind) {
      case DayRequest::kSearchMonth: add("month"); break;
      case DayRequest::kSetSearchDate: add("date"); break;
      case DayRequest::kSearchDay: add("day:" + std::to_string(r.channel)); break;
      case DayRequest::kDirectDayTable: add("table"); break;
    }
  }
  if (act.thumbToStart) add("thumb0");
  if (act.showStill) add("still");
  // "follow" wins over "midnight" when both are set, and a plain "shown" means neither was set.
  if (act.dayShown) add(act.follow ? "shown follow" : act.atMidnight ? "shown midnight" : "shown");
  if (act.answered) add("answered");
  // Only whether a status text is present is checked, never its wording.
  if (!act.status.isEmpty()) add("told");
  for (const auto& [msg, lParam] : act.posts) {
    // A message outside the four known ones reads "post:?", so a stray post makes the expected
    // string differ instead of vanishing.
    add(msg == UM_SEARCH_MONTH_RESULT ? "post:month"
        : msg == UM_SEARCH_DAY_RESULT ? "post:day"
        : msg == UM_SEARCH_DAY        ? "post:search"
        : msg == UM_SEARCH_PLAY       ? "post:play"
                                      : "post:?");
  }
  if (act.playChannel >= 0) add("play:" + std::to_string(act.playChannel));
  // An empty result reads "-", so a step that must do nothing is written as "-" rather than as an
  // empty string.
  return w.empty() ? "-" : w;
}

// The searches with their state and the time line they read; the messages they post wait
// in a queue until the test takes them back, as the dialog's event loop would.
struct Searches {
  // Members are built in declaration order, so state and line must come before search, which takes
  // references to them.
  SearchState state;
  CTimeLine line;
  CDaySearch search{state, state, line};
  // Posts wait here first in, first out; Take hands back the oldest, as an event loop would
  // deliver them.
  std::deque<std::pair<UINT, LPARAM>> posted;
  // A sequence's set-up may replace this before the first step, and every later request and taken
  // message uses the new device.
  DayDevice device = kFourChannelRecorder;

  Searches() {
    // Mode 2 is the one the searches act in; the sequence that sets mode 1 expects a chosen day to
    // search nothing.
    state.mode = 2;
    // The calendar starts at a day's midnight (AtTime with zero hour, minute and second); the
    // second test reads that value as the time every request asks for.
    state.calendarDate = AtTime(SYSTEMTIME{2026, 12, 0, 16, 0, 0, 0, 0}, 0, 0, 0);
  }
  // Keeps the posts and does to the time line what the owner would.
  std::string Did(DayActions act) {
    // Posts are queued before anything else, so their order in the queue is the order in which the
    // step returned them.
    for (const auto& post : act.posts) posted.push_back(post);
    // The day table is cleared before any merge, as the owner would do it. The merge is reported
    // by Words whatever the block's size, but only a block of exactly kDayResultBytes is written
    // into the line's table.
    if (act.clearDay) line.ClearDayTable();
    if (act.mergeChannel >= 0 && act.block.size() == size_t(kDayResultBytes))
      MergeDayResult(line.Table(), act.mergeChannel, act.block.data());
    return Words(act);
  }
  // The oldest posted message taken back.
  std::string Take() {
    // This answer lies outside Words' vocabulary, so a sequence can check that the queue is empty.
    if (posted.empty()) return "nothing posted";
    const auto [msg, lParam] = posted.front();
    posted.pop_front();
    // Only the month result carries a value, passed back as a LONG; the day result and the search
    // message are handled without their lParam.
    if (msg == UM_SEARCH_MONTH_RESULT) return Did(search.OnMonthResult(static_cast<LONG>(lParam), device));
    if (msg == UM_SEARCH_DAY_RESULT) return Did(search.OnDayResult(device));
    if (msg == UM_SEARCH_DAY) return Did(search.StartDaySearch(device));
    // A play post is named but starts no handler, since playback itself lies outside the searches.
    return "post:play taken";
  }
};

// A channel's day block recorded from 10:00 to 10:01 (the slots of 15 s).
std::vector<uint8_t> RecordedAtTen() {
  // Row 10 holds the tenth hour. 0x0F sets four slots of 15 s, so the last recorded slot starts at
  // 10:00:45, and the second test expects that time as midnight + 10 * 3600 + 60 - 15.
  std::vector<uint8_t> block(kDayResultBytes, 0);
  block[10 * kDayResultRowBytes] = 0x0F;
  return block;
}

// Without a recording the block is empty rather than all zeros.
DayAnswer Answer(bool recorded = false) { return DayAnswer{recorded ? RecordedAtTen() : std::vector<uint8_t>{}, 0, 0}; }

// A step's description goes into the failure trace, run returns the words of what it did, and
// expected is compared against them.
struct DayStep {
  std::string what;
  std::function<std::string(Searches&)> run;
  std::string expected;
};

DayStep MonthAsked() { return {"the month asked", [](Searches& s) { return s.Did(s.search.SearchMonth(s.device)); }, "month"}; }
DayStep MonthAnswer(int status, const std::string& expected) {
  return {"the month answered " + std::to_string(status),
          [status](Searches& s) { return s.Did(s.search.OnMonthSearchDone(0, status, 1 << 15)); }, expected};
}
DayStep DayAnswered(int channel, int status, const std::string& expected, bool recorded = false) {
  // Status 0 merges and posts a result, -4 asks that channel again, and -1 does nothing;
  // Answer(true) gives the channel a recording at ten.
  return {"channel " + std::to_string(channel) + "'s day answered " + std::to_string(status),
          [=](Searches& s) { return s.Did(s.search.OnDaySearchDone(channel, status, Answer(recorded))); }, expected};
}
DayStep Taken(const std::string& expected) {
  return {"a posted message taken", [](Searches& s) { return s.Take(); }, expected};
}
DayStep Ended() {
  return {"the searches ended", [](Searches& s) {
            // EndSearch returns nothing, so the step always reads "-".
            s.search.EndSearch();
            return std::string("-");
          },
          "-"};
}
// The month answered and its result taken: the four channels' days asked.
std::vector<DayStep> UpToTheDays() {
  // After these three steps the search waits for four day answers; "still" comes with this first
  // day search, while a search started again later lacks it.
  return {MonthAsked(), MonthAnswer(0, "post:month"), Taken("clear day:0 day:1 day:2 day:3 still")};
}
std::vector<DayStep> Then(std::vector<DayStep> first, const std::vector<DayStep>& more) {
  // The first list is taken by value, so the shared prefix from UpToTheDays is copied and never
  // changed in place.
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

struct Sequence {
  const char* name;
  std::function<void(Searches&)> setUp;
  std::vector<DayStep> steps;
};

TEST(DaySearchTest, SequencesOfSearchesAndAnswersReturnWhatIsToBeDone) {
  // Each sequence runs on a fresh Searches. In the busy month, the first ask is followed by five
  // busy answers that each ask again; the sixth gives up with "answered told", and even a later
  // success does nothing. A request to play channel 3 (1-based) plays index 2, and a request for 0
  // posts "post:play" instead.
  const std::vector<Sequence> sequences = {
      {"a recorder's month and four days", nullptr,
       Then(UpToTheDays(), {DayAnswered(0, 0, "merge:0 post:day"), DayAnswered(1, 0, "merge:1 post:day"),
                            DayAnswered(2, 0, "merge:2 post:day"), DayAnswered(3, 0, "merge:3 post:day"),
                            // Each result shows the day and ends the wait; nothing was asked to play.
                            Taken("shown answered"), Taken("shown answered"), Taken("shown answered"),
                            Taken("shown answered"), Taken("nothing posted")})},
      {"a channel asked to play once every channel's day is there",
       [](Searches& s) { s.search.RequestPlayback(3, 0); },
       Then(UpToTheDays(),
            {DayAnswered(0, 0, "merge:0 post:day"), DayAnswered(1, 0, "merge:1 post:day"),
             DayAnswered(2, 0, "merge:2 post:day", true), DayAnswered(3, 0, "merge:3 post:day"),
             Taken("shown answered"), Taken("shown answered"), Taken("shown answered"),
             // Channel 3 (1-based) recorded until 10:01: played from 10 s before.
             Taken("shown answered play:2")})},
      {"every channel asked to play", [](Searches& s) { s.search.RequestPlayback(0, 0); },
       Then(UpToTheDays(), {DayAnswered(0, 0, "merge:0 post:day", true), DayAnswered(1, 0, "merge:1 post:day"),
                            DayAnswered(2, 0, "merge:2 post:day"), DayAnswered(3, 0, "merge:3 post:day"),
                            Taken("shown answered"), Taken("shown answered"), Taken("shown answered"),
                            Taken("shown answered post:play")})},
      {"a channel with nothing recorded that day is not played, nor later",
       [](Searches& s) { s.search.RequestPlayback(2, 0); },
       Then(UpToTheDays(), {DayAnswered(0, 0, "merge:0 post:day"), DayAnswered(1, 0, "merge:1 post:day"),
                            DayAnswered(2, 0, "merge:2 post:day"), DayAnswered(3, 0, "merge:3 post:day"),
                            Taken("shown answered"), Taken("shown answered"), Taken("shown answered"),
                            Taken("shown answered"),
                            {"the day searched again",
                             [](Searches& s) { return s.Did(s.search.StartDaySearch(s.device)); },
                             "clear day:0 day:1 day:2 day:3"},
                            DayAnswered(1, 0, "merge:1 post:day", true), Taken("shown answered")})},
      {"a busy month asked again five times, then given up and told", nullptr,
       {MonthAsked(), MonthAnswer(-4, "month"), MonthAnswer(-4, "month"), MonthAnswer(-4, "month"),
        MonthAnswer(-4, "month"), MonthAnswer(-4, "month"), MonthAnswer(-4, "answered told"),
        MonthAnswer(-4, "-"), MonthAnswer(0, "-")}},
      {"a busy day asked again on its channel, then given up; the others' late answers do nothing",
       [](Searches& s) { s.search.RequestPlayback(1, 0); },
       Then(UpToTheDays(), {DayAnswered(2, -4, "day:2"), DayAnswered(2, -4, "day:2"), DayAnswered(2, -4, "day:2"),
                            DayAnswered(2, -4, "day:2"), DayAnswered(2, -4, "day:2"),
                            DayAnswered(2, -4, "answered told"), DayAnswered(0, 0, "-"), Taken("nothing posted")})},
      {"answers and results of ended searches do nothing", nullptr,
       Then(UpToTheDays(), {DayAnswered(0, 0, "merge:0 post:day"), Ended(), DayAnswered(1, 0, "-"),
                            Taken("-"), MonthAsked(), MonthAnswer(0, "post:month"), Ended(), Taken("-"),
                            MonthAnswer(0, "-")})},
      {"a failed day answer and a channel not asked do nothing", nullptr,
       Then(UpToTheDays(), {DayAnswered(1, -1, "-"), DayAnswered(7, 0, "-"), DayAnswered(-1, 0, "-"),
                            DayAnswered(1, 0, "merge:1 post:day"), DayAnswered(1, 0, "-")})},
      {"a failed month marks no day and drops the request to play",
       [](Searches& s) { s.search.RequestPlayback(1, 0); },
       {MonthAsked(),
        {"the month answered, failing", [](Searches& s) { return s.Did(s.search.OnMonthSearchDone(0, 0, -1)); },
         "post:month"},
        Taken("clear day:0 day:1 day:2 day:3 still"),
        {"no day marked", [](Searches& s) { return std::to_string(s.state.markedDays.size()); }, "0"},
        DayAnswered(0, 0, "merge:0 post:day", true), DayAnswered(1, 0, "merge:1 post:day", true),
        DayAnswered(2, 0, "merge:2 post:day"), DayAnswered(3, 0, "merge:3 post:day"), Taken("shown answered"),
        Taken("shown answered"), Taken("shown answered"), Taken("shown answered")}},
      {"a direct device's month and its table, read once it is complete",
       [](Searches& s) { s.device = kDirect; },
       {{"the month asked", [](Searches& s) { return s.Did(s.search.SearchMonth(s.device)); }, "date"},
        {"Notify 4", [](Searches& s) { return s.Did(s.search.OnDirectMonth(1 << 15)); }, "post:month"},
        {"Notify 4 again", [](Searches& s) { return s.Did(s.search.OnDirectMonth(1 << 15)); }, "-"},
        Taken("clear table still"),
        {"the table read, not complete", [](Searches& s) { return s.Did(s.search.OnDirectDayTable(false)); }, "-"},
        {"the table read, complete", [](Searches& s) { return s.Did(s.search.OnDirectDayTable(true)); },
         "post:day"},
        {"the table read again", [](Searches& s) { return s.Did(s.search.OnDirectDayTable(true)); }, "-"},
        Taken("shown answered"), Taken("nothing posted")}},
      {"the day's result after entering search shows the day from its midnight",
       [](Searches& s) { s.search.StartAtMidnight(); },
       Then(UpToTheDays(), {DayAnswered(0, 0, "merge:0 post:day"), Taken("shown midnight answered"),
                            DayAnswered(1, 0, "merge:1 post:day"), Taken("shown answered")})},
      {"playback into a day of another month: the month's marks keep the view, the day follows",
       [](Searches& s) { s.state.playState = kPlay; },
       {{"playback reached a day of January",
         [](Searches& s) {
           // A day in the month after the calendar's asks for that month again and posts a search
           // of the day, rather than searching the day at once.
           return s.Did(s.search.PlaybackReachedDay(SYSTEMTIME{2027, 1, 0, 1, 10, 0, 0, 0}, s.device));
         },
         "month post:search"},
        Taken("clear day:0 day:1 day:2 day:3"),
        MonthAnswer(0, "post:month"),
        // The month's marks: playback is not shown still, and the day is searched again.
        Taken("clear day:0 day:1 day:2 day:3"),
        DayAnswered(0, 0, "merge:0 post:day"), Taken("shown follow answered")}},
      {"the calendar's choice outside search mode searches nothing", [](Searches& s) { s.state.mode = 1; },
       {{"a day chosen",
         [](Searches& s) {
           // Outside search mode the calendar's date still moves to the chosen day, as the next
           // step checks, but nothing is asked.
           return s.Did(s.search.Choose(SYSTEMTIME{2026, 12, 0, 3, 0, 0, 0, 0}, false, s.device));
         },
         "-"},
        {"the calendar's date", [](Searches& s) { return std::to_string(s.state.calendarDate.wDay); }, "3"}}},
      {"the calendar's choice in search mode: the day searched, the thumb at the start, the calendar locked",
       nullptr,
       {{"a day chosen",
         [](Searches& s) {
           // In search mode a choice locks the calendar and marks a search busy until a day's
           // result is shown; the later steps check both.
           return s.Did(s.search.Choose(SYSTEMTIME{2026, 12, 0, 3, 0, 0, 0, 0}, false, s.device));
         },
         "clear day:0 day:1 day:2 day:3 thumb0"},
        {"closed", [](Searches& s) { return std::to_string(s.state.calendarLocked && s.state.searchBusy); }, "1"},
        DayAnswered(3, 0, "merge:3 post:day"), Taken("shown answered"),
        {"open", [](Searches& s) { return std::to_string(s.state.calendarLocked || s.state.searchBusy); }, "0"}}},
  };
  for (const Sequence& seq : sequences) {
    SCOPED_TRACE(seq.name);
    Searches s;
    // The set-up runs before the first step, so requests to play, a swapped device or a changed
    // mode are in place when the month is asked.
    if (seq.setUp) seq.setUp(s);
    for (const DayStep& step : seq.steps) {
      SCOPED_TRACE(step.what);
      // EXPECT rather than ASSERT lets a sequence go on after a mismatch, so the failure trace
      // shows every step that differs.
      EXPECT_EQ(step.run(s), step.expected);
    }
  }
}

// The requests ask for the calendar's date; a requested time plays 5 s before it, and a
// channel with none 10 s before its last recording.
TEST(DaySearchTest, RequestsAskTheCalendarsDateAndPlaybackStartsBeforeTheRequestedTime) {
  Searches s;
  // Every request, month or day, must carry this midnight and no other time of the day.
  const int64_t midnight = SystemTimeToTime(s.state.calendarDate);
  DayActions month = s.search.SearchMonth(s.device);
  ASSERT_EQ(month.requests.size(), 1u);
  EXPECT_EQ(month.requests[0].time, midnight);
  s.Did(s.search.OnMonthSearchDone(0, 0, 1 << 15));
  EXPECT_EQ(s.Take(), "clear day:0 day:1 day:2 day:3 still");
  ASSERT_EQ(s.state.markedDays.size(), 1u);
  // A marked day is kept as a day count, the midnight's seconds divided by 86400.
  EXPECT_EQ(s.state.markedDays[0], midnight / 86400);

  // Zero stands for no requested time, which makes playback fall back on the channel's last
  // recording.
  for (const int64_t requested : {midnight + 9 * 3600, int64_t{0}}) {
    SCOPED_TRACE(requested);
    // Channel 2 is 1-based, so the expected play is index 1, the only channel answered with a
    // recording.
    s.search.RequestPlayback(2, requested);
    DayActions days = s.search.StartDaySearch(s.device);
    ASSERT_EQ(days.requests.size(), 4u);
    for (const DayRequest& r : days.requests) EXPECT_EQ(r.time, midnight);
    s.Did(std::move(days));
    for (int ch = 0; ch < 4; ++ch) s.Did(s.search.OnDaySearchDone(ch, 0, Answer(ch == 1)));
    // The first three results only show the day; playback waits for the fourth, when every
    // channel's day is there.
    for (int i = 0; i < 3; ++i) s.Take();
    EXPECT_EQ(s.Take(), "shown answered play:1");
    // With 9:00 requested, play starts at midnight + 32400 - 5. With none requested it starts 10 s
    // before the last slot's start: midnight + 36000 + 60 - 15 - 10, which is midnight + 36035.
    EXPECT_EQ(s.search.TakeRequestedTime(), requested ? requested - 5 : midnight + 10 * 3600 + 60 - 15 - 10);
    EXPECT_EQ(s.search.TakeRequestedTime(), 0) << "the requested time is taken once";
  }
}

}  // namespace
