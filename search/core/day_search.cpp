/*
 * Drives the calendar's month search and the day search that follows. Its methods return
 * DayActions for the caller to carry out rather than acting themselves. Choose or
 * PlaybackReachedDay asks for a month, or for a direct device's search date. The answer is posted
 * as UM_SEARCH_MONTH_RESULT, and OnMonthResult marks the calendar and starts the day search: one
 * request per channel for a recorder, one table for a direct device. Each answer posts
 * UM_SEARCH_DAY_RESULT, and OnDayResult shows the day and may start playing a requested channel.
 * Busy answers (-4) are retried up to a limit, and EndSearch's resets make late answers be
 * dropped.
 */
#include "search/core/day_search.h"

#include <algorithm>
#include <utility>

#include "search/core/search_strings.h"

namespace search {

// Merges later actions into this one. Flags are ORed, and requests and posts are appended in
// order. A later merge block, shown day, non-empty status or play channel replaces the earlier
// one.
void DayActions::Add(DayActions later) {
  clearDay = clearDay || later.clearDay;
  if (later.mergeChannel >= 0) {
    mergeChannel = later.mergeChannel;
    block = std::move(later.block);
  }
  requests.insert(requests.end(), later.requests.begin(), later.requests.end());
  thumbToStart = thumbToStart || later.thumbToStart;
  refresh |= later.refresh;
  showStill = showStill || later.showStill;
  if (later.dayShown) {
    dayShown = true;
    date = later.date;
    repeatedHour = later.repeatedHour;
    follow = later.follow;
    atMidnight = later.atMidnight;
  }
  answered = answered || later.answered;
  if (!later.status.isEmpty()) status = later.status;
  posts.insert(posts.end(), later.posts.begin(), later.posts.end());
  if (later.playChannel >= 0) playChannel = later.playChannel;
}

unsigned CDaySearch::SetCalendarDate(const SYSTEMTIME& date) {
  // Only the date part is kept.
  m_own.calendarDate = DateOf(SystemTimeToTime(date));
  return ShownParts::kCalendar;
}

unsigned CDaySearch::SetCalendarLocked(bool locked) {
  m_own.calendarLocked = locked;
  return ShownParts::kCalendar;
}

// The calendar date at midnight, as a time.
int64_t CDaySearch::CalendarTime() const { return SystemTimeToTime(AtTime(m_state.calendarDate, 0, 0, 0)); }

unsigned CDaySearch::EndSearch() {
  m_own.searchBusy = false;
  m_followPlayback = false;
  m_keepCalendarView = false;
  m_dayResults = 0;
  // With the repeat counters at kBusyRepeatsDone and the asked and answered state cleared, answers
  // that arrive after the end are ignored.
  m_busyMonthRepeats = m_busyDayRepeats = kBusyRepeatsDone;
  m_monthAsked = m_monthAnswered = false;
  m_dayAsked = 0;
  m_dayAnswers = 0;
  return SetCalendarLocked(false) | ShownParts::kButtons;
}

void CDaySearch::RequestPlayback(int channel, int64_t time) {
  m_own.requestedChannel = channel;
  m_own.requestedTime = time;
}

int64_t CDaySearch::TakeRequestedTime() { return std::exchange(m_own.requestedTime, 0); }

DayActions CDaySearch::GiveUpBusySearch() {
  qCWarning(lcSearch, "the recorder stayed busy: the search is given up");
  DayActions act;
  act.refresh = EndSearch();
  // No day's result comes to play the channel asked for.
  RequestPlayback(-1, 0);
  act.answered = true;
  act.status = SearchText(IDS_RECORDER_BUSY);
  return act;
}

// Retries while the counter, counting up from 0, is below kMaxBusyRepeats. The busy answer after
// that gives up the search. A counter already at kBusyRepeatsDone means no search is waiting, so
// nothing is done.
bool CDaySearch::OnBusyAnswer(int* repeats, DayActions* act) {
  if (*repeats >= kBusyRepeatsDone) return false;
  if ((*repeats)++ < kMaxBusyRepeats) return true;
  *act = GiveUpBusySearch();
  return false;
}

DayActions CDaySearch::SearchMonth(const DayDevice& device) {
  m_busyMonthRepeats = 0;
  m_monthAsked = true;
  m_monthAnswered = false;
  DayActions act;
  // A direct device is given the search date instead of a month search.
  act.requests.push_back(
      {device.deviceClass == kDirectDevice ? DayRequest::kSetSearchDate : DayRequest::kSearchMonth, 0, CalendarTime()});
  return act;
}

DayActions CDaySearch::SearchCalendarDate(bool monthChanged, const DayDevice& device) {
  m_followPlayback = false;
  return monthChanged ? SearchMonth(device) : StartDaySearch(device);
}

DayActions CDaySearch::PlaybackReachedDay(const SYSTEMTIME& day, const DayDevice& device) {
  // Only year and month are compared: a new day in the same month needs no month search.
  const SYSTEMTIME cal = m_state.calendarDate;
  const bool otherMonth = cal.wYear != day.wYear || cal.wMonth != day.wMonth;
  DayActions act;
  // The calendar follows; the shown time stays the pictures'.
  act.refresh = SetCalendarDate(AtTime(day, 0, 0, 0));
  m_followPlayback = true;
  if (otherMonth) {
    // The month's marks come without moving the calendar's view or the play state.
    m_keepCalendarView = true;
    act.Add(SearchMonth(device));
  }
  act.posts.emplace_back(UM_SEARCH_DAY, 0);
  return act;
}

DayActions CDaySearch::Choose(const SYSTEMTIME& date, bool monthChanged, const DayDevice& device) {
  m_own.calendarDate = DateOf(SystemTimeToTime(date));
  // Outside mode 2 only the date is stored.
  if (m_state.mode != 2) return {};
  DayActions act = SearchCalendarDate(monthChanged, device);
  m_own.searchBusy = true;
  act.thumbToStart = true;
  act.refresh |= SetCalendarLocked(true) | ShownParts::kButtons;
  return act;
}

DayActions CDaySearch::OnMonthSearchDone(int channel, int status, LONG mask) {
  if (!m_monthAsked) return {};
  DayActions act;
  // Only channel 0's busy answer is retried. Other negative statuses leave the month asked and
  // return nothing.
  if (status == -4 && channel == 0) {
    if (OnBusyAnswer(&m_busyMonthRepeats, &act)) act.requests.push_back({DayRequest::kSearchMonth, 0, CalendarTime()});
    return act;
  }
  if (status < 0) return {};
  return TakeMonthAnswer(mask);
}

DayActions CDaySearch::OnDirectMonth(LONG mask) {
  if (!m_monthAsked) return {};
  return TakeMonthAnswer(mask);
}

// Marking happens later, when the posted mask is taken. m_monthAnswered lets that message through
// once.
DayActions CDaySearch::TakeMonthAnswer(LONG mask) {
  m_monthAsked = false;
  m_busyMonthRepeats = kBusyRepeatsDone;
  m_monthAnswered = true;
  DayActions act;
  act.posts.emplace_back(UM_SEARCH_MONTH_RESULT, mask);
  return act;
}

DayActions CDaySearch::MarkCalendar(LONG mask) {
  m_own.markedDays.clear();
  const SYSTEMTIME d = m_state.calendarDate;
  // A failed search (any negative value) marks no day.
  if (mask > 0) {
    // Bit j marks day j + 1, up to the month's length: a mask of 0b101 marks days 1 and 3. Days
    // are stored as seconds / 86400.
    for (int j = 0; j < 31 && j < GetMonthLength(d.wYear, d.wMonth); ++j) {
      if (!(static_cast<uint32_t>(mask) & (1u << j))) continue;
      SYSTEMTIME day = d;
      day.wDay = static_cast<uint16_t>(j + 1);
      m_own.markedDays.push_back(SystemTimeToTime(AtTime(day, 0, 0, 0)) / 86400);
    }
  }
  m_own.marksGiven = true;
  DayActions act;
  act.refresh = ShownParts::kCalendar;
  // A month fetched only to follow playback skips the still picture once.
  if (m_keepCalendarView)
    m_keepCalendarView = false;
  else
    act.showStill = true;
  return act;
}

DayActions CDaySearch::OnMonthResult(LONG mask, const DayDevice& device) {
  // The search whose answer this is may have ended, or another taken its place, since.
  if (!m_monthAnswered) return {};
  m_monthAnswered = false;
  DayActions act = MarkCalendar(mask);
  // A failed or empty month also cancels the channel waiting to be played.
  if (mask <= 0) m_own.requestedChannel = -1;
  act.Add(StartDaySearch(device));
  return act;
}

DayActions CDaySearch::StartDaySearch(const DayDevice& device) {
  DayActions act;
  act.clearDay = true;
  m_dayResults = 0;
  m_busyDayRepeats = 0;
  m_dayAnswers = 0;
  const int64_t t = CalendarTime();
  if (device.deviceClass == kDirectDevice) {
    // The device's own table, complete already or told by Notify 5.
    m_dayAsked = 1;
    act.requests.push_back({DayRequest::kDirectDayTable, 0, t});
  } else {
    const int n = std::clamp(device.channels, 0, kMaxChannels);
    // One bit per asked channel: 4 channels give 0b1111.
    m_dayAsked = (1u << n) - 1;
    for (int ch = 0; ch < n; ++ch) act.requests.push_back({DayRequest::kSearchDay, ch, t});
  }
  return act;
}

DayActions CDaySearch::TakeDayAnswer(int channel) {
  // Clearing the bit ignores a second answer for that channel. m_dayAnswers counts the results
  // OnDayResult still has to take.
  m_dayAsked &= ~(1u << channel);
  ++m_dayAnswers;
  DayActions act;
  act.posts.emplace_back(UM_SEARCH_DAY_RESULT, 0);
  return act;
}

DayActions CDaySearch::OnDirectTableTold() {
  DayActions act;
  if (DirectTableAwaited()) act.requests.push_back({DayRequest::kDirectDayTable, 0, CalendarTime()});
  return act;
}

DayActions CDaySearch::OnDirectDayTable(bool complete) {
  if (!DirectTableAwaited() || !complete) return {};
  return TakeDayAnswer(0);
}

DayActions CDaySearch::OnDaySearchDone(int channel, int status, DayAnswer answer) {
  // Answers for channels not asked in the current search are dropped.
  if (channel < 0 || channel >= kMaxChannels || !(m_dayAsked & (1u << channel))) return {};
  DayActions act;
  if (status == -4) {
    // The channel that was busy is asked again.
    if (OnBusyAnswer(&m_busyDayRepeats, &act)) act.requests.push_back({DayRequest::kSearchDay, channel, CalendarTime()});
    return act;
  }
  if (status < 0) return {};
  act.mergeChannel = channel;
  act.block = std::move(answer.block);
  // Only channel 0's answer carries the daylight-saving start and end that OnDayResult uses.
  if (channel == 0) {
    m_dstStart = answer.dstStart;
    m_dstEnd = answer.dstEnd;
  }
  act.Add(TakeDayAnswer(channel));
  return act;
}

DayActions CDaySearch::OnDayResult(const DayDevice& device) {
  // A result posted by a search that has ended, or that another has replaced, is let be.
  if (m_dayAnswers <= 0) return {};
  --m_dayAnswers;
  const SYSTEMTIME date = m_state.calendarDate;
  const bool direct = device.deviceClass == kDirectDevice;
  // A direct device marks the daylight time in its own day table; a recorder gives its
  // daylight-saving start and end.
  m_own.dst = direct ? ScanDirectDayTable(m_timeLine.Table(), date) : AnalyseDstDay(m_dstStart, m_dstEnd, date);
  DayActions act;
  act.dayShown = true;
  act.date = date;
  act.repeatedHour = m_state.dst.endDay ? m_state.dst.changeHour : -1;
  // Playback that went on into the day keeps showing its pictures' time.
  act.follow = m_followPlayback && IsRunning(m_state.playState);
  act.atMidnight = m_startAtMidnight;
  m_startAtMidnight = false;
  act.refresh = SetCalendarLocked(false);
  m_own.searchBusy = false;
  act.answered = true;

  // Automatic playback of a requested channel.
  if (m_state.requestedChannel > device.channels) m_own.requestedChannel = -1;
  if (m_state.requestedChannel < 0) return act;
  // A direct device's table comes whole, in one result; a recorder's, one per channel.
  const int count = direct ? 1 : device.resultChannels;
  // Waits for every result channel. With 4 channels, the first three results return early and the
  // fourth goes on.
  if (++m_dayResults < count) return act;
  m_dayResults = 0;
  const uint32_t mask = m_state.requestedChannel > 0 ? 1u << (m_state.requestedChannel - 1) : 0xFFFFu;
  const int last = LastRecordedSecond(m_timeLine.Table(), mask);
  const int64_t lastTime = last >= 0 ? CalendarTime() + last : 0;
  if (m_state.requestedChannel > 0) {
    // Starts 5 s before the requested time or, without one, 10 s before the last recorded second.
    // For example, a last second of 3600 gives a start at midnight + 3590.
    const int64_t start = m_state.requestedTime > 0 ? m_state.requestedTime - 5 : lastTime - 10;
    if (start <= 0) {
      // Nothing of the channel to play that day: the request is done with, so that no
      // later search plays by itself.
      m_own.requestedChannel = -1;
      m_own.requestedTime = 0;
      return act;
    }
    m_own.requestedTime = start;
    act.playChannel = m_state.requestedChannel - 1;
  } else {
    // For all channels, playback starts 10 s before the later of the requested time and the last
    // recording, through a posted UM_SEARCH_PLAY.
    m_own.requestedTime = std::max(m_state.requestedTime, lastTime) - 10;
    act.posts.emplace_back(UM_SEARCH_PLAY, 0);
  }
  m_own.requestedChannel = -1;
  return act;
}

}  // namespace search
