// The calendar's searches: the month's marked days, the day's table of recordings with its
// daylight saving, the busy recorder's repeats, and the playback of a channel and time asked
// for once the day's table is there.
#pragma once

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/com/com.h"
#include "search/core/connect_workers.h"
#include "search/core/search_state.h"
#include "search/core/time_line.h"

namespace search {

// What the searches are told of the connected device.
struct DayDevice {
  int deviceClass = 0;
  int channels = 0;         // the connection's channels
  int resultChannels = 0;   // the channels whose day results a recorder gives (the control's count)
};

// A channel's day answer as the control gives it: the channel's block of the day table
// (empty: none to read) and, of channel 0, the recorder's daylight-saving start and end.
struct DayAnswer {
  std::vector<uint8_t> block;
  int64_t dstStart = 0, dstEnd = 0;
};

// A request of the searches to the control.
struct DayRequest {
  enum Kind {
    kSearchMonth,     // a recorder's month of time
    kSetSearchDate,   // a direct device's month of time (its answer is Notify 4)
    kSearchDay,       // a recorder's channel's day of time
    kDirectDayTable,  // a direct device's day table of time, read into the time line; once
                      // complete, OnDirectDayTable(true)
  } kind = kSearchMonth;
  int channel = 0;
  int64_t time = 0;
};

// What a step of the searches leaves its owner to do, in this order: the time line's day
// emptied (and its thumb at the start), a channel's answer merged into it, the requests to
// the control, the thumb at the day's start, the parts to refresh, playback shown still,
// the new day on the time line and the clock, the end of the wait for the search, the text
// on the control's status line, the messages to post and the playback of a channel.
struct DayActions {
  bool clearDay = false;
  int mergeChannel = -1;  // a block of another size than a day's merges nothing
  std::vector<uint8_t> block;
  std::vector<DayRequest> requests;
  bool thumbToStart = false;
  unsigned refresh = 0;
  // The month's marks are shown: playback is shown still.
  bool showStill = false;
  // A day's result: the day shown on the time line (its repeated hour: -1 none); playback
  // that went on into it is followed, else the shown time is held at the thumb's time of
  // the day (atMidnight: at its start).
  bool dayShown = false;
  SYSTEMTIME date{};
  int repeatedHour = -1;
  bool follow = false;
  bool atMidnight = false;
  // The search that entering search mode or a connection waits for has answered, or was
  // given up: the transport and the Search button come back and the connection waits no
  // more.
  bool answered = false;
  QString status;
  std::vector<std::pair<UINT, LPARAM>> posts;
  // Playback of the channel (0-based) from the requested time, the channel shown first.
  int playChannel = -1;

  void Add(DayActions later);
};

class CDaySearch {
 public:
  // own: the part of what the dialog shows that the searches keep; state: the whole, read;
  // timeLine: the day's table, read. The searches ask nothing of their owner: they are told
  // what they need of the device and the control's answers, and return what is to be done.
  CDaySearch(DaySearchShown& own, const SearchState& state, const CTimeLine& timeLine)
      : m_own(own), m_state(state), m_timeLine(timeLine) {}

  // The calendar's date (its midnight); returns the parts to refresh.
  unsigned SetCalendarDate(const SYSTEMTIME& date);
  // The calendar waits for the search that entering search mode asks.
  unsigned LockCalendar() { return SetCalendarLocked(true); }
  int64_t CalendarTime() const;
  // The searches end with search mode, a reset, a disconnection and a backup's end: the
  // calendar and the cursor wait no more, and no busy answer is repeated.
  unsigned EndSearch();
  // The marked days and the day's daylight saving are forgotten.
  void ForgetMarkedDays() { m_own.markedDays.clear(); }
  void ForgetDay() { m_own.dst = DstDayInfo{}; }
  // A channel (1-based, 0: all, -1: none) and time asked to play once the day's search is
  // done; the requested time, taken once by the playback that starts there.
  void RequestPlayback(int channel, int64_t time);
  int64_t TakeRequestedTime();
  // The month's and the day's searches of the calendar's date, for a recorder or a direct
  // device: every path that searches asks through these. SearchCalendarDate starts the
  // month's (monthChanged) or the day's search of a date the operator or a jump chose.
  DayActions SearchMonth(const DayDevice& device);
  DayActions StartDaySearch(const DayDevice& device);
  DayActions SearchCalendarDate(bool monthChanged, const DayDevice& device);
  // The calendar's choice of a day: in search mode its search starts, the calendar locked
  // and the cursor waiting until its result.
  DayActions Choose(const SYSTEMTIME& date, bool monthChanged, const DayDevice& device);
  // Playback went on into another day: the calendar follows it.
  DayActions PlaybackReachedDay(const SYSTEMTIME& day, const DayDevice& device);
  // The next day's result shows the day from its midnight.
  void StartAtMidnight() {
    m_startAtMidnight = true;
    m_followPlayback = false;
  }

  // The control's answers and the messages that take them on: a recorder's month (mask:
  // the control's result of the channel) and day answers, a direct device's month mask
  // (Notify 4) and complete day table (Notify 5). An answer of a search that has ended, or
  // that no search asked for, changes nothing.
  DayActions OnMonthSearchDone(int channel, int status, LONG mask);
  DayActions OnDirectMonth(LONG mask);
  DayActions OnMonthResult(LONG mask, const DayDevice& device);
  DayActions MarkCalendar(LONG mask);
  DayActions OnDaySearchDone(int channel, int status, DayAnswer answer);
  // The direct device tells its day table complete (Notify 5): it is read, when awaited;
  // it was read (complete: whole).
  DayActions OnDirectTableTold();
  DayActions OnDirectDayTable(bool complete);
  DayActions OnDayResult(const DayDevice& device);

 private:
  // The busy repeats gave up: the transport and the calendar come back, the request to play
  // is dropped and the operator is told.
  DayActions GiveUpBusySearch();
  // A busy answer of the search under way: true when it is to be asked again. After the
  // last repeat the search is given up (*act says so); an answer of a search given up or
  // ended is let be.
  bool OnBusyAnswer(int* repeats, DayActions* act);
  // The month's answer, and a channel's day answer (a direct device's table: 0), posted on.
  DayActions TakeMonthAnswer(LONG mask);
  DayActions TakeDayAnswer(int channel);
  unsigned SetCalendarLocked(bool locked);
  bool DirectTableAwaited() const { return (m_dayAsked & 1u) != 0; }

  DaySearchShown& m_own;
  const SearchState& m_state;
  const CTimeLine& m_timeLine;
  bool m_keepCalendarView = false;
  bool m_startAtMidnight = false;
  // The day's search follows playback into the day: its result keeps the shown time.
  bool m_followPlayback = false;
  int m_dayResults = 0;
  // Each search starts its repeats at 0; kBusyRepeatsDone while none runs.
  static constexpr int kMaxBusyRepeats = 5;
  static constexpr int kBusyRepeatsDone = kMaxBusyRepeats + 1;
  int m_busyMonthRepeats = kBusyRepeatsDone;
  int m_busyDayRepeats = kBusyRepeatsDone;
  int64_t m_dstStart = 0, m_dstEnd = 0;  // the recorder's daylight-saving start and end
  // The searches under way: the month's asked, its answer posted on; the channels whose
  // day answers are awaited (a direct device's table: bit 0), the day results posted on.
  // A new search and the searches' end start them again, so that the answers of an
  // earlier search, and the messages it posted, are let be.
  bool m_monthAsked = false;
  bool m_monthAnswered = false;
  uint32_t m_dayAsked = 0;
  int m_dayAnswers = 0;
};

}  // namespace search
