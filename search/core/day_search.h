// The calendar's searches: the month's marked days, the day's table of recordings with its
// daylight saving, the busy recorder's repeats, and the playback of a channel and time asked
// for once the day's table is there.
#pragma once

#include <cstdint>

#include "platform/com/com.h"
#include "search/core/connect_workers.h"
#include "search/core/part_host.h"
#include "search/core/play_clock.h"
#include "search/core/playback_control.h"
#include "search/core/search_state.h"
#include "search/core/time_line.h"

namespace search {

// What the calendar's searches ask of the program that owns them.
class DaySearchHost : public ControllerPartHost {
 public:
  virtual void SetBusy(bool busy) = 0;
  // Playback of the channel (0-based) from the requested time.
  virtual void PlayRequestedChannel(int channel) = 0;
};

class CDaySearch {
 public:
  CDaySearch(PlaybackControl& control, SearchState& state, CTimeLine& timeLine, CPlayClock& clock, DaySearchHost& host)
      : m_control(control), m_state(state), m_timeLine(timeLine), m_clock(clock), m_host(host) {}

  // The calendar's date (its midnight) and the shown date with it; the calendar's lock.
  void SetCalendarDate(const SYSTEMTIME& date);
  void SetCalendarLocked(bool locked);
  int64_t CalendarTime() const;
  // The month's and the day's searches of the calendar's date; the day's search of the day
  // of t (a jump's).
  void SearchMonth();
  void StartDaySearch();
  void SearchDayAt(int64_t t);
  // The calendar's choice of a day: in search mode its search starts, the calendar locked
  // and the cursor waiting until its result.
  void Choose(const SYSTEMTIME& date, bool monthChanged);
  // Playback went on into another day: the calendar follows it.
  void PlaybackReachedDay(const SYSTEMTIME& day);
  // The next day's result shows the day from its midnight.
  void StartAtMidnight() { m_startAtMidnight = true; }

  // The control's answers and the messages that take them on.
  void OnMonthSearchDone(int channel, int status);
  void OnMonthResult(LONG mask);
  void MarkCalendar(LONG mask);
  void OnDaySearchDone(int channel, int status);
  void OnDayResult();

 private:
  // The busy repeats gave up: the transport and the calendar come back and the operator is
  // told.
  void GiveUpBusySearch();

  PlaybackControl& m_control;
  SearchState& m_state;
  CTimeLine& m_timeLine;
  CPlayClock& m_clock;
  DaySearchHost& m_host;
  bool m_keepCalendarView = false;
  bool m_startAtMidnight = false;
  int m_dayResults = 0;
  int m_busyMonthRepeats = 0;
  int m_busyDayRepeats = 0;
  int64_t m_dstStart = 0, m_dstEnd = 0;  // the recorder's daylight-saving start and end
};

}  // namespace search
