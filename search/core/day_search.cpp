#include "search/core/day_search.h"

#include <algorithm>
#include <utility>

#include "search/core/search_strings.h"

namespace search {

void CDaySearch::SetCalendarDate(const SYSTEMTIME& date) {
  m_own.calendarDate = DateOf(SystemTimeToTime(date));
  m_host.Refresh(ShownParts::kCalendar);
}

void CDaySearch::ShowCalendarDay(const SYSTEMTIME& date) {
  SetCalendarDate(date);
  m_clock.SetCurrentDate(m_state.calendarDate);
}

void CDaySearch::SetCalendarLocked(bool locked) {
  m_own.calendarLocked = locked;
  m_host.Refresh(ShownParts::kCalendar);
}

void CDaySearch::LockCalendar() { SetCalendarLocked(true); }

int64_t CDaySearch::CalendarTime() const { return SystemTimeToTime(AtTime(m_state.calendarDate, 0, 0, 0)); }

void CDaySearch::EndSearch() {
  m_own.searchBusy = false;
  m_followPlayback = false;
  m_keepCalendarView = false;
  m_dayResults = 0;
  m_busyMonthRepeats = m_busyDayRepeats = kBusyRepeatsDone;
  m_monthAsked = m_monthAnswered = false;
  m_dayAsked = 0;
  m_dayAnswers = 0;
  SetCalendarLocked(false);
  m_host.Refresh(ShownParts::kButtons);
}

void CDaySearch::ForgetMarkedDays() { m_own.markedDays.clear(); }

void CDaySearch::ForgetDay() { m_own.dst = DstDayInfo{}; }

void CDaySearch::RequestPlayback(int channel, int64_t time) {
  m_own.requestedChannel = channel;
  m_own.requestedTime = time;
}

int64_t CDaySearch::TakeRequestedTime() { return std::exchange(m_own.requestedTime, 0); }

void CDaySearch::GiveUpBusySearch() {
  qCWarning(lcSearch, "the recorder stayed busy: the search is given up");
  EndSearch();
  // No day's result comes to play the channel asked for.
  RequestPlayback(-1, 0);
  m_host.SearchAnswered();
  m_control.ShowStatusText(SearchText(IDS_RECORDER_BUSY));
}

bool CDaySearch::OnBusyAnswer(int* repeats) {
  if (*repeats >= kBusyRepeatsDone) return false;
  if ((*repeats)++ < kMaxBusyRepeats) return true;
  GiveUpBusySearch();
  return false;
}

void CDaySearch::SearchMonth() {
  m_busyMonthRepeats = 0;
  m_monthAsked = true;
  m_monthAnswered = false;
  const int64_t t = CalendarTime();
  if (m_host.DeviceClass() == kDirectDevice)
    m_control.SetSearchDate(t);
  else
    m_control.SearchMonth(t);
}

void CDaySearch::SearchCalendarDate(bool monthChanged) {
  m_followPlayback = false;
  if (monthChanged)
    SearchMonth();
  else
    StartDaySearch();
}

void CDaySearch::PlaybackReachedDay(const SYSTEMTIME& day) {
  const SYSTEMTIME cal = m_state.calendarDate;
  const bool otherMonth = cal.wYear != day.wYear || cal.wMonth != day.wMonth;
  // The calendar follows; the shown time stays the pictures'.
  SetCalendarDate(AtTime(day, 0, 0, 0));
  m_followPlayback = true;
  if (otherMonth) {
    // The month's marks come without moving the calendar's view or the play state.
    m_keepCalendarView = true;
    SearchMonth();
  }
  m_host.PostDialogMessage(UM_SEARCH_DAY, 0);
}

void CDaySearch::Choose(const SYSTEMTIME& date, bool monthChanged) {
  m_own.calendarDate = DateOf(SystemTimeToTime(date));
  if (m_state.mode != 2) return;
  SearchCalendarDate(monthChanged);
  m_own.searchBusy = true;
  m_timeLine.SetPosition(0);
  SetCalendarLocked(true);
  m_host.Refresh(ShownParts::kButtons);
}

void CDaySearch::OnMonthSearchDone(int channel, int status) {
  if (!m_monthAsked) return;
  if (status == -4 && channel == 0) {
    if (OnBusyAnswer(&m_busyMonthRepeats)) m_control.SearchMonth(CalendarTime());
    return;
  }
  if (status < 0) return;
  TakeMonthAnswer(m_control.MonthResult(channel));
}

void CDaySearch::OnDirectMonth(LONG mask) {
  if (m_monthAsked) TakeMonthAnswer(mask);
}

void CDaySearch::TakeMonthAnswer(LONG mask) {
  m_monthAsked = false;
  m_busyMonthRepeats = kBusyRepeatsDone;
  m_monthAnswered = true;
  m_host.PostDialogMessage(UM_SEARCH_MONTH_RESULT, mask);
}

void CDaySearch::MarkCalendar(LONG mask) {
  m_own.markedDays.clear();
  const SYSTEMTIME d = m_state.calendarDate;
  // A failed search (any negative value) marks no day.
  if (mask > 0) {
    for (int j = 0; j < 31 && j < GetMonthLength(d.wYear, d.wMonth); ++j) {
      if (!(static_cast<uint32_t>(mask) & (1u << j))) continue;
      SYSTEMTIME day = d;
      day.wDay = static_cast<uint16_t>(j + 1);
      m_own.markedDays.push_back(SystemTimeToTime(AtTime(day, 0, 0, 0)) / 86400);
    }
  }
  m_own.marksGiven = true;
  m_host.Refresh(ShownParts::kCalendar);
  if (m_keepCalendarView) {
    m_keepCalendarView = false;
    return;
  }
  m_host.ShowStill();
}

void CDaySearch::OnMonthResult(LONG mask) {
  // The search whose answer this is may have ended, or another taken its place, since.
  if (!m_monthAnswered) return;
  m_monthAnswered = false;
  MarkCalendar(mask);
  if (mask <= 0) m_own.requestedChannel = -1;
  StartDaySearch();
}

void CDaySearch::StartDaySearch() {
  m_timeLine.ClearDayTable();
  m_dayResults = 0;
  m_busyDayRepeats = 0;
  m_dayAnswers = 0;
  const int64_t t = CalendarTime();
  if (m_host.DeviceClass() == kDirectDevice) {
    // The device's own table, complete already or told by Notify 5.
    m_dayAsked = 1;
    if (m_control.DayTable(t, &m_timeLine.Table())) TakeDayAnswer(0);
  } else {
    const int n = std::clamp(m_host.Connections().ChannelCount(), 0, kMaxChannels);
    m_dayAsked = (1u << n) - 1;
    for (int ch = 0; ch < n; ++ch) m_control.SearchDay(ch, t);
  }
}

void CDaySearch::TakeDayAnswer(int channel) {
  m_dayAsked &= ~(1u << channel);
  ++m_dayAnswers;
  m_host.PostDialogMessage(UM_SEARCH_DAY_RESULT, 0);
}

void CDaySearch::OnDirectDayTable() {
  if (!(m_dayAsked & 1u)) return;
  if (m_control.DayTable(CalendarTime(), &m_timeLine.Table())) TakeDayAnswer(0);
}

void CDaySearch::OnDaySearchDone(int channel, int status) {
  if (channel < 0 || channel >= kMaxChannels || !(m_dayAsked & (1u << channel))) return;
  if (status == -4) {
    // The channel that was busy is asked again.
    if (OnBusyAnswer(&m_busyDayRepeats)) m_control.SearchDay(channel, CalendarTime());
    return;
  }
  if (status < 0) return;
  std::vector<uint8_t> block;
  if (m_control.DayResult(channel, &block) && block.size() == size_t(kDayResultBytes))
    MergeDayResult(m_timeLine.Table(), channel, block.data());
  m_timeLine.TableChanged();
  if (channel == 0) {
    m_dstStart = m_control.DstStartTime();
    m_dstEnd = m_control.DstEndTime();
  }
  TakeDayAnswer(channel);
}

void CDaySearch::OnDayResult() {
  // A result posted by a search that has ended, or that another has replaced, is let be.
  if (m_dayAnswers <= 0) return;
  --m_dayAnswers;
  const SYSTEMTIME date = m_state.calendarDate;
  // A direct device marks the daylight time in its own day table; a recorder gives its
  // daylight-saving start and end.
  m_own.dst = m_host.DeviceClass() == kDirectDevice ? ScanDirectDayTable(m_timeLine.Table(), date)
                                                    : AnalyseDstDay(m_dstStart, m_dstEnd, date);
  const int repeated = m_state.dst.endDay ? m_state.dst.changeHour : -1;
  m_timeLine.SetRepeatedHour(repeated);
  m_timeLine.SetHourView(false);
  // Playback that went on into the day keeps showing its pictures' time.
  const bool follow = m_followPlayback && IsRunning(m_state.playState);
  if (!follow) {
    const TimeOfDay tod = PositionToTimeOfDay(m_timeLine.Position(), m_timeLine.View(), m_state.dst.endDay);
    const SYSTEMTIME hold =
        m_startAtMidnight ? AtTime(date, 0, 0, 0) : AtTime(date, tod.hour, tod.minute, tod.second);
    m_clock.DayShown(SystemTimeToTime(hold));
  }
  m_startAtMidnight = false;
  SetCalendarLocked(false);
  m_own.searchBusy = false;
  if (follow) {
    m_clock.MoveThumbToShownTime();
  } else {
    m_host.Refresh(m_clock.ShowTime(AtTime(date, 0, 0, 0), false));
    if (m_state.playState != kRew1x && m_state.playState != kRew2x && m_state.playState != kRew4x &&
        m_state.playState != kRew8x && m_state.playState != kRew16x)
      m_timeLine.SetPosition(0);
    m_clock.SetCurrentDate(AtTime(date, 0, 0, 0));
  }
  m_host.SearchAnswered();
  qCDebug(lcSearch, "day result %04d-%02d-%02d: %d rows", date.wYear, date.wMonth, date.wDay,
          m_timeLine.View().Rows());

  // Automatic playback of a requested channel.
  if (m_state.requestedChannel > m_host.Connections().ChannelCount()) m_own.requestedChannel = -1;
  if (m_state.requestedChannel < 0) return;
  // A direct device's table comes whole, in one result; a recorder's, one per channel.
  const int count = m_host.DeviceClass() == kDirectDevice ? 1 : m_control.ChannelCount(0);
  if (++m_dayResults < count) return;
  m_dayResults = 0;
  const uint32_t mask = m_state.requestedChannel > 0 ? 1u << (m_state.requestedChannel - 1) : 0xFFFFu;
  const int last = LastRecordedSecond(m_timeLine.Table(), mask);
  const int64_t lastTime = last >= 0 ? CalendarTime() + last : 0;
  if (m_state.requestedChannel > 0) {
    const int64_t start = m_state.requestedTime > 0 ? m_state.requestedTime - 5 : lastTime - 10;
    if (start <= 0) {
      // Nothing of the channel to play that day: the request is done with, so that no
      // later search plays by itself.
      m_own.requestedChannel = -1;
      m_own.requestedTime = 0;
      return;
    }
    m_own.requestedTime = start;
    const int channel = m_state.requestedChannel - 1;
    m_host.PlayRequestedChannel(channel);
  } else {
    m_own.requestedTime = std::max(m_state.requestedTime, lastTime) - 10;
    m_host.PostDialogMessage(UM_SEARCH_PLAY, 0);
  }
  m_own.requestedChannel = -1;
}

}  // namespace search
