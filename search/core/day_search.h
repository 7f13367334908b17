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
  // The search that entering search mode or a connection waits for has answered, or was
  // given up: the transport and the Search button come back and the connection waits no
  // more.
  virtual void SearchAnswered() = 0;
  // The month's marks are shown: playback is shown still.
  virtual void ShowStill() = 0;
  // Playback of the channel (0-based) from the requested time.
  virtual void PlayRequestedChannel(int channel) = 0;
};

class CDaySearch {
 public:
  // own: the part of what the dialog shows that the searches keep; state: the whole, read.
  CDaySearch(PlaybackControl& control, DaySearchShown& own, const SearchState& state, CTimeLine& timeLine,
             CPlayClock& clock, DaySearchHost& host)
      : m_control(control), m_own(own), m_state(state), m_timeLine(timeLine), m_clock(clock), m_host(host) {}

  // The calendar's date (its midnight); ShowCalendarDay shows its midnight as the current
  // date too.
  void SetCalendarDate(const SYSTEMTIME& date);
  void ShowCalendarDay(const SYSTEMTIME& date);
  // The calendar waits for the search that entering search mode asks.
  void LockCalendar();
  int64_t CalendarTime() const;
  // The searches end with search mode, a reset, a disconnection and a backup's end: the
  // calendar and the cursor wait no more, and no busy answer is repeated.
  void EndSearch();
  // The marked days and the day's daylight saving are forgotten.
  void ForgetMarkedDays();
  void ForgetDay();
  // A channel (1-based, 0: all, -1: none) and time asked to play once the day's search is
  // done; the requested time, taken once by the playback that starts there.
  void RequestPlayback(int channel, int64_t time);
  int64_t TakeRequestedTime();
  // The month's and the day's searches of the calendar's date; the month's and the day's
  // searches of the day of t (a jump's).
  void SearchMonth();
  void StartDaySearch();
  void SearchMonthAt(int64_t t);
  void SearchDayAt(int64_t t);
  // The calendar's choice of a day: in search mode its search starts, the calendar locked
  // and the cursor waiting until its result.
  void Choose(const SYSTEMTIME& date, bool monthChanged);
  // Playback went on into another day: the calendar follows it.
  void PlaybackReachedDay(const SYSTEMTIME& day);
  // The next day's result shows the day from its midnight.
  void StartAtMidnight() {
    m_startAtMidnight = true;
    m_followPlayback = false;
  }

  // The control's answers and the messages that take them on.
  void OnMonthSearchDone(int channel, int status);
  void OnMonthResult(LONG mask);
  void MarkCalendar(LONG mask);
  void OnDaySearchDone(int channel, int status);
  void OnDayResult();

 private:
  // The busy repeats gave up: the transport and the calendar come back, the request to play
  // is dropped and the operator is told.
  void GiveUpBusySearch();
  // A busy answer of the search under way: true when it is to be asked again. After the
  // last repeat the search is given up; an answer of a search given up or ended is let be.
  bool OnBusyAnswer(int* repeats);
  void SetCalendarLocked(bool locked);

  PlaybackControl& m_control;
  DaySearchShown& m_own;
  const SearchState& m_state;
  CTimeLine& m_timeLine;
  CPlayClock& m_clock;
  DaySearchHost& m_host;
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
};

}  // namespace search
