#include "search/core/play_clock.h"

#include <algorithm>
#include <cstdlib>

#include "search/core/connect_workers.h"

namespace search {
namespace {

// A report older than this tells nothing of where playback is now.
constexpr int64_t kMaxReportAgeMs = 60000;

// The play state a pause leaves playback in: a direct device's is stopped.
int PausedState(int deviceClass) { return deviceClass == kDirectDevice ? kPlayStop : kPause; }

}  // namespace

void ClockActions::Add(const ClockActions& later) {
  plays.insert(plays.end(), later.plays.begin(), later.plays.end());
  frameStepSettled = frameStepSettled || later.frameStepSettled;
  if (later.playState >= 0) playState = later.playState;
  refresh |= later.refresh;
  if (later.dayReached) {
    dayReached = true;
    day = later.day;
  }
}

CPlayClock::CPlayClock(ClockShown& own, const SearchState& state, CTimeLine& timeLine)
    : m_own(own), m_state(state), m_timeLine(timeLine) {}

// --- Requests and reports ---------------------------------------------------------------------

int64_t CPlayClock::Request(uint32_t channels, int64_t time, int command, uint64_t now) {
  // A request with a time takes the recorder there.
  if (time > 0) m_seekUnsent = false;
  m_played = channels;
  ++m_request;
  // The direction the channels play in after the request, and whether it takes them back
  // against it from where they last were. A request without a time of its own keeps what
  // an earlier one moved and was not yet reported.
  const bool jump = command == kMinuteForward || command == kMinuteBack;
  const int after = jump ? m_state.playState : command;
  const int direction = Direction(after);
  const bool moves = IsRunning(after) && (time > 0 || jump);
  m_movedBack &= channels;
  for (int ch = 0; ch < kMaxChannels; ++ch) {
    m_repeated[ch] = m_last[ch];
    if (!moves || m_last[ch] == 0 || !(channels & (1u << ch))) continue;
    const int64_t from = time > 0 ? time : m_last[ch];
    const int64_t to = command == kMinuteForward ? from + 60 : command == kMinuteBack ? from - 60 : from;
    if (direction > 0 ? to < m_last[ch] : to > m_last[ch])
      m_movedBack |= 1u << ch;
    else
      m_movedBack &= ~(1u << ch);
  }
  // A pause holds the picture where playback stood when it was asked, or a little further
  // on: the pause's own reports tell where.
  m_pauseDirection = command == kPause && m_lastPlayTime != 0 ? Direction(m_lastPlayState) : 0;
  m_pausedAt = m_pauseDirection != 0 ? PositionAtPause(now) : m_lastPlayTime;
  const bool movedOn = m_pausedAt != m_lastPlayTime;
  m_lastPlayTime = 0;
  return movedOn ? m_pausedAt : 0;
}

int64_t CPlayClock::PositionAtPause(uint64_t now) {
  // The recorder reports its place about once a second: the pictures shown since its latest
  // report lie at most that far on.
  constexpr int64_t kReportIntervalMs = 1000;
  const int speed = m_lastPlayState == kPlay ? 1 : SpeedMagnitude(m_lastPlayState);
  if (m_lastPlayMs < 0 || speed == 0) return m_lastPlayTime;
  const int64_t since = std::clamp<int64_t>(static_cast<int64_t>(now) - m_lastPlayTick, 0, kReportIntervalMs);
  const int64_t ms = m_lastPlayTime * 1000 + m_lastPlayMs + Direction(m_lastPlayState) * speed * since;
  return ms >= 0 ? ms / 1000 : -((999 - ms) / 1000);
}

int64_t CPlayClock::Report(int channel, int64_t t, uint64_t now, int ms, int64_t ageMs) {
  if (channel < 0 || channel >= kMaxChannels || t <= 0) return 0;
  const int64_t before = m_last[channel];
  m_last[channel] = t;
  const uint32_t bit = 1u << channel;
  const int state = m_state.playState;
  // Nothing is shown outside search mode or while stopped, nor of a channel no longer shown.
  if (m_state.mode != 2 || state == kPlayStop || !(m_played & bit)) return 0;
  if (state == kPause) {
    // Paused: the control tells each channel's latest place again after the request, and
    // the recorder's last report may come after it; the picture stands at the one furthest
    // on in the direction playback ran.
    if (m_pauseDirection == 0 || (m_pauseDirection > 0 ? t < m_pausedAt : t > m_pausedAt)) return 0;
    m_pausedAt = t;
    return t;
  }
  // The control repeats its last report after each request (after several requests made
  // in a row, once for each).
  if (t == m_repeated[channel]) return 0;
  m_repeated[channel] = 0;
  const int direction = Direction(state);
  if (m_movedBack & bit) {
    m_movedBack &= ~bit;
    if (direction > 0 ? t >= before : t <= before) return 0;
  }
  // A report against the direction does not move the shown time back.
  if (m_lastPlayTime == 0 || (direction > 0 ? t > m_lastPlayTime : t < m_lastPlayTime)) {
    m_lastPlayTime = t;
    const bool timed = ms >= 0 && ms < 1000 && ageMs >= 0 && ageMs <= kMaxReportAgeMs;
    m_lastPlayMs = timed ? ms : -1;
    m_lastPlayTick = static_cast<int64_t>(now) - (timed ? ageMs : 0);
    m_lastPlayState = state;
  }
  return m_lastPlayTime;
}

ClockActions CPlayClock::TakeShownTime(uint64_t tag, int64_t t, bool liveSecondPass) {
  // A report posted before the latest request tells nothing of where playback is now.
  if (tag == 0 || tag == m_request) return OnShownTime(t, liveSecondPass);
  return {};
}

ClockActions CPlayClock::EndRequests() {
  m_seekPending = false;
  m_seekUnsent = false;
  ClockActions act = EndSeekWait();
  m_hold = false;
  m_skipOnce = false;
  m_ignoreNextReport = false;
  m_reportsMoveDisplay = true;
  // Reports posted before this moment belong to the requests that ended.
  m_played = 0;
  m_pauseDirection = 0;
  ++m_request;
  m_lastPlayTime = 0;
  return act;
}

ClockActions CPlayClock::PlaybackEnded() {
  Restart();
  m_reportsMoveDisplay = true;
  ClockActions act = EndSeekWait();
  if (m_state.playState != kFrameForward && m_state.playState != kFrameBack) m_ignoreNextReport = true;
  return act;
}

// --- The shown time -----------------------------------------------------------------------------

unsigned CPlayClock::ShowTime(const SYSTEMTIME& st, bool prime) {
  QString s = QString::asprintf("%d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour,
                                st.wMinute, st.wSecond);
  if (prime) s.insert(13, u'\'');
  m_own.shownTimeText = s;
  m_own.shownPrimed = prime;
  return ShownParts::kTime;
}

void CPlayClock::DayShown(int64_t hold) {
  m_holdTime = hold;
  m_hold = true;
  // The recorder has no place on the new day yet.
  m_seekUnsent = true;
}

ClockActions CPlayClock::OnShownTime(int64_t t, bool liveSecondPass) {
  if (m_skipOnce) {
    m_skipOnce = false;
    return {};
  }
  if (m_seekPending) return {};
  // Playback answered the seek (the report is of its request): reports move the display
  // again.
  m_reportsMoveDisplay = true;
  ClockActions act = EndSeekWait();
  const int state = m_state.playState;
  if (m_ignoreNextReport && state != kFrameForward && state != kFrameBack) {
    m_ignoreNextReport = false;
    return act;
  }
  SYSTEMTIME st{};
  if (!TimeToSystemTime(t, &st) || st.wYear <= 1970) return act;
  const int mode = m_state.mode;
  // Paused, the reports of the pause show where the picture stands.
  const bool paused = state == kPause && m_pauseDirection != 0;
  if (mode == 2 && (state == kPlayStop || (state == kPause && !paused))) return act;
  const DstDayInfo& dst = m_state.dst;
  int64_t shown = t;
  if (mode == 2)
    shown = ShownTimeOfDevice(t, dst, ReportAddsAtStartHour(state), m_secondPass, m_state.currentDate,
                              &m_repeatedHourFlag);
  const SYSTEMTIME shownSt = DateOf(shown);
  // Paused for another day's search: the report is of the day left.
  const SYSTEMTIME& day = m_state.calendarDate;
  if (paused && (shownSt.wYear != day.wYear || shownSt.wMonth != day.wMonth || shownSt.wDay != day.wDay)) return act;
  m_own.shownPlayTime = shown;
  if (IsRunning(state) || paused) m_own.currentDate = shownSt;
  // Live, the device tells whether its time lies in the repeated hour's second pass.
  const bool prime = mode == 2 ? dst.endDay && m_repeatedHourFlag : mode == 1 && liveSecondPass;
  act.refresh |= ShowTime(shownSt, prime);
  qCDebug(lcSearch, "shown time %s", qUtf8Printable(m_state.shownTimeText));
  if (m_hold) {
    if (shown < m_holdTime) return act;
    m_hold = false;
  }
  if (m_state.searchBusy) return act;
  // Live, the date is the device's live time, whatever the play state left from playback.
  if (mode == 1) {
    m_own.currentDate = shownSt;
    return act;
  }
  // The day view's thumb moves in steps of about two minutes; the hour view's, of a few
  // seconds, follows every shown time.
  if (std::llabs(shown - m_lastSliderTime) > 10 || (m_timeLine.HourView() && shown != m_lastSliderTime)) {
    if (!(dst.endDay && shownSt.wHour == 23))
      PlaceThumb(shownSt, shown);
    else {
      m_lastSliderTime = shown;
      m_lastSliderPosition = m_timeLine.Position();
    }
  }
  if (IsRunning(state)) {
    const SYSTEMTIME cal = m_state.calendarDate;
    if (cal.wYear != shownSt.wYear || cal.wMonth != shownSt.wMonth || cal.wDay != shownSt.wDay) {
      act.dayReached = true;
      act.day = shownSt;
    }
  }
  return act;
}

void CPlayClock::PlaceThumb(const SYSTEMTIME& st, int64_t time) {
  const DstDayInfo& dst = m_state.dst;
  const bool after = dst.endDay && (m_state.shownPrimed || st.wHour >= dst.changeHour);
  m_timeLine.SetTimePos(st.wHour, st.wMinute, st.wSecond, after);
  m_lastSliderTime = time;
  m_lastSliderPosition = m_timeLine.Position();
}

unsigned CPlayClock::ShowStillTime(int64_t clock, bool prime) {
  const SYSTEMTIME st = DateOf(clock);
  m_own.shownPlayTime = clock;
  m_own.currentDate = st;
  m_repeatedHourFlag = prime;
  const unsigned refresh = ShowTime(st, prime);
  qCDebug(lcSearch, "shown time %s (still)", qUtf8Printable(m_state.shownTimeText));
  PlaceThumb(st, clock);
  return refresh;
}

bool CPlayClock::MoveThumbToShownTime() {
  if (m_state.mode != 2) return false;
  const SYSTEMTIME& st = m_state.currentDate;
  const SYSTEMTIME& cal = m_state.calendarDate;
  if (st.wYear != cal.wYear || st.wMonth != cal.wMonth || st.wDay != cal.wDay) return false;
  if (m_state.dst.endDay && st.wHour == 23) return false;
  PlaceThumb(st, SystemTimeToTime(st));
  return true;
}

unsigned CPlayClock::ShowDay(const SYSTEMTIME& date, int repeatedHour, bool follow, bool atMidnight) {
  m_timeLine.SetRepeatedHour(repeatedHour);
  m_timeLine.SetHourView(false);
  if (follow) {
    MoveThumbToShownTime();
    return 0;
  }
  const TimeOfDay tod = PositionToTimeOfDay(m_timeLine.Position(), m_timeLine.View(), m_state.dst.endDay);
  const SYSTEMTIME hold = atMidnight ? AtTime(date, 0, 0, 0) : AtTime(date, tod.hour, tod.minute, tod.second);
  DayShown(SystemTimeToTime(hold));
  const unsigned parts = ShowTime(AtTime(date, 0, 0, 0), false);
  const int state = m_state.playState;
  if (state != kRew1x && state != kRew2x && state != kRew4x && state != kRew8x && state != kRew16x)
    m_timeLine.SetPosition(0);
  SetCurrentDate(AtTime(date, 0, 0, 0));
  return parts;
}

void CPlayClock::ClearDay(bool forget) {
  m_timeLine.ClearDayTable();
  if (forget) m_timeLine.SetRepeatedHour(-1);
}

void CPlayClock::MergeDayAnswer(int channel, const std::vector<uint8_t>& block) {
  if (block.size() == size_t(kDayResultBytes)) MergeDayResult(m_timeLine.Table(), channel, block.data());
  m_timeLine.TableChanged();
}

void CPlayClock::SetDayTable(const DayTable& table) {
  m_timeLine.Table() = table;
  m_timeLine.TableChanged();
}

int64_t CPlayClock::ShownClockAt(int position) {
  if (m_state.mode != 2 || m_lastSliderTime <= 0) return 0;
  const SYSTEMTIME st = m_state.currentDate, cal = m_state.calendarDate;
  if (st.wYear != cal.wYear || st.wMonth != cal.wMonth || st.wDay != cal.wDay) return 0;
  // The thumb was put at the position for the time shown then (it follows the shown time
  // in steps of some seconds), and nothing has moved it since: its position, not the time
  // it stands for, tells (a time's position stands for a span of earlier times).
  const int64_t shown = SystemTimeToTime(st);
  if (std::llabs(shown - m_lastSliderTime) > 10) return 0;
  if (DateOf(m_lastSliderTime).wDay != cal.wDay || m_lastSliderPosition != position) return 0;
  return shown;
}

int64_t CPlayClock::TimeSearchStart() {
  const SYSTEMTIME& st = m_state.currentDate;
  const SYSTEMTIME& cal = m_state.calendarDate;
  if (m_state.mode == 2 && st.wYear == cal.wYear && st.wMonth == cal.wMonth && st.wDay == cal.wDay)
    return SystemTimeToTime(st);
  return PositionClockTime(m_timeLine.Position());
}

// --- Time line positions -------------------------------------------------------------------------

int64_t CPlayClock::PositionTime(int p, TimeOfDay* out, const TimeLineView* in) {
  const TimeOfDay tod = PositionToTimeOfDay(p, in ? *in : m_timeLine.View(), EndDaySearch());
  m_repeatedHourFlag = tod.repeatedHour;
  m_secondPass = tod.secondPass;
  if (out) *out = tod;
  return SystemTimeToTime(AtTime(m_state.calendarDate, tod.hour, tod.minute, tod.second));
}

int64_t CPlayClock::PositionClockTime(int p, bool* secondPass, const TimeLineView* in) {
  TimeOfDay tod;
  const int64_t t = PositionTime(p, &tod, in);
  if (secondPass) *secondPass = EndDaySearch() && tod.repeatedHour;
  return ClockTimeOfPosition(DateOf(t), tod, m_state.dst, EndDaySearch());
}

int64_t CPlayClock::PlayTimeOf(int p, int deviceClass, const TimeLineView* in) {
  bool secondPass = false;
  const int64_t clock = PositionClockTime(p, &secondPass, in);
  // A recorder of the newer kind takes the day's first position as it stands.
  if (deviceClass == kNewRecorder && p == 0) return clock;
  return DeviceTimeOfClock(clock, m_state.dst, secondPass);
}

int64_t CPlayClock::PlayTimeFrom(int* found, int direction, int deviceClass) {
  const int position = m_timeLine.Position();
  const int64_t shown = ShownClockAt(position);
  // A position stands for a span of the day (about two minutes in the day view): the
  // recording nearest to the time shown, or to the thumb's own, starts at its own time.
  const TimeLineView seconds = SecondsView();
  const int from = shown ? ShownSecond() : SecondOf(position, m_timeLine.View(), seconds.range / 3600);
  const int second = RecordedSecondFrom(m_timeLine.Table(), m_timeLine.ChannelMask(), seconds.Rows(), from, direction);
  if (second < 0) return PlayTimeOf(*found, deviceClass);
  if (second != from) {
    *found = PositionOf(second, m_timeLine.View());
    return PlayTimeOf(second, deviceClass, &seconds);
  }
  *found = position;
  if (!shown) return PlayTimeOf(position, deviceClass);
  if (deviceClass == kNewRecorder && position == 0) return shown;
  return DeviceTimeOfClock(shown, m_state.dst, m_state.dst.endDay && m_state.shownPrimed);
}

TimeLineView CPlayClock::SecondsView() const {
  // The day at one position a second, in the rows of the time line's day view.
  TimeLineView v = m_timeLine.View();
  v.hourView = false;
  v.range = (EndDaySearch() ? 25 : 24) * 3600;
  return v;
}

int CPlayClock::ShownSecond() const {
  const SYSTEMTIME& st = m_state.currentDate;
  // On the end day the hours from the change on (and the repeated hour's second pass) lie
  // one row further.
  const bool after = m_state.dst.endDay && (m_state.shownPrimed || st.wHour >= m_state.dst.changeHour);
  return (st.wHour + (after ? 1 : 0)) * 3600 + st.wMinute * 60 + st.wSecond;
}

// --- Seeking ----------------------------------------------------------------------------------------

ClockActions CPlayClock::SeekTick(uint64_t now, unsigned delayMs, int deviceClass) {
  if (m_state.mode != 2 || !m_seekPending || now - m_seekTick < delayMs) return {};
  return TakePendingSeek(deviceClass);
}

ClockActions CPlayClock::TakePendingSeek(int deviceClass) {
  if (m_state.mode != 2 || !m_seekPending) return {};
  m_seekPending = false;
  if (deviceClass > kCamera) m_reportsMoveDisplay = false;
  return Seek(deviceClass);
}

ClockActions CPlayClock::Seek(int deviceClass) {
  ClockActions act;
  const int state = m_state.playState, mode = m_state.mode;
  if (state != kFrameForward && state != kFrameBack) m_ignoreNextReport = true;
  Restart();
  // The position asks for the recorded time that Play asks for there.
  const int64_t t = PlayTimeOf(m_timeLine.Position(), deviceClass);
  int64_t shown = t;
  if (mode == 2)
    shown = ShownTimeOfDevice(t, m_state.dst, SeekAddsAtStartHour(state), m_secondPass, m_state.calendarDate,
                              &m_repeatedHourFlag);
  if (mode >= 2) {
    act.refresh |= ShowTime(DateOf(shown), mode == 2 && m_state.dst.endDay && m_repeatedHourFlag);
    m_own.currentDate = DateOf(shown);
  }
  bool asked = false;
  if (mode == 2) {
    const int cls = deviceClass;
    if (m_timeLine.NextRecordPosition() < 0) {
      act.plays.push_back({ClockPlay::kPause});
      act.playState = PausedState(cls);
    } else if (IsRunning(state)) {
      if (cls == kDirectDevice) {
        act.plays.push_back({ClockPlay::kDirectPlay, 0, 0});
        act.plays.push_back({ClockPlay::kDirectSeek, t});
        act.plays.push_back({ClockPlay::kDirectPlay, 0, state});
        asked = true;
      } else if (cls > kCamera) {
        act.plays.push_back({ClockPlay::kTransport, t, kPlayStop});
        act.plays.push_back({ClockPlay::kTransport, t, state});
        m_reportsMoveDisplay = false;
        asked = true;
      }
    }
  }
  m_lastSliderTime = shown;
  m_lastSliderPosition = m_timeLine.Position();
  // A still picture's seek asks the recorder for nothing: its next step goes there first.
  m_seekUnsent = mode == 2 && !asked;
  // The wait cursor until playback answers from the new place.
  if (asked) {
    m_own.seekWait = true;
    act.refresh |= ShownParts::kButtons;
  }
  qCDebug(lcSearch, "seek to %lld, shown %s", static_cast<long long>(t), qUtf8Printable(m_state.shownTimeText));
  return act;
}

ClockActions CPlayClock::EndSeekWait() {
  ClockActions act;
  if (!m_own.seekWait) return act;
  m_own.seekWait = false;
  act.refresh = ShownParts::kButtons;
  return act;
}

// --- Steps -------------------------------------------------------------------------------------------

ClockActions CPlayClock::FrameStep(int code, int deviceClass, int protocolVersion) {
  ClockActions act = TakePendingSeek(deviceClass);
  const int cls = deviceClass;
  const int mode = m_state.mode;
  // A step needs a recording on its side of the position.
  const int found = code == kFrameForward ? m_timeLine.NextRecordPosition() : m_timeLine.PreviousRecordPosition();
  // The hour skipped on the day daylight saving starts holds no picture to step to.
  bool skippedHour = false;
  if (mode == 2 && m_state.dst.startDay) {
    TimeOfDay tod;
    PositionTime(m_timeLine.Position(), &tod);
    skippedHour = tod.hour == m_state.dst.startHour - 1;
  }
  if (found < 0 || skippedHour) {
    if (mode == 2) {
      act.plays.push_back({ClockPlay::kPause});
      act.playState = PausedState(cls);
    }
    return act;
  }
  if (mode != 2) return act;
  // The recorder steps from where it is: from a still picture whose place it was not asked
  // for, it goes to the shown time first.
  int at = found;
  const int64_t place = m_seekUnsent ? PlayTimeFrom(&at, Direction(code), deviceClass) : 0;
  // The seek taken may have paused playback.
  const int state = act.playState >= 0 ? act.playState : m_state.playState;
  if (cls == kDirectDevice) {
    if (place > 0) act.plays.push_back({ClockPlay::kDirectSeek, place});
    if (state == kPlayStop || state == kPause) act.plays.push_back({ClockPlay::kDirectPlay, 0, 1});
    act.plays.push_back({ClockPlay::kDirectPlay, 0, code});
  } else if (cls > kCamera) {
    if (protocolVersion >= 8 && state != kFrameForward && state != kFrameBack && state != kPause) {
      // Paused first; the step follows once the control has settled.
      act.plays.push_back({ClockPlay::kTransport, place, kPause, true});
      act.frameStepSettled = true;
    } else {
      act.plays.push_back({ClockPlay::kTransport, place, code});
    }
  }
  act.playState = code;
  return act;
}

ClockActions CPlayClock::MinuteJump(int code, int deviceClass) {
  ClockActions act = TakePendingSeek(deviceClass);
  Restart();
  const int position = m_timeLine.Position();
  const DstDayInfo& dst = m_state.dst;
  // From the time shown when the time line shows it there, else from the thumb's.
  bool secondPass = false;
  const int64_t thumb = PositionClockTime(position, &secondPass);
  const int64_t shown = ShownClockAt(position);
  if (shown) secondPass = dst.endDay && m_state.shownPrimed;
  const int64_t from = shown ? shown : thumb;
  const SYSTEMTIME at = DateOf(from);
  const int minutes = at.wHour * 60 + at.wMinute;
  if (code == kMinuteForward && minutes >= 23 * 60 + 59) return act;
  if (code == kMinuteBack && minutes == 0) return act;
  // A minute of the recorder's clock: on a day of daylight saving the clock time a minute
  // on may lie an hour away, or in the repeated hour's other pass.
  const int64_t device = DeviceTimeOfClock(from, dst, secondPass);
  const int64_t target = device + (code == kMinuteForward ? 60 : -60);
  // A still picture, paused or stepped, reports nothing: the shown time moves with the
  // request.
  // The seek taken may have paused playback.
  const int state = act.playState >= 0 ? act.playState : m_state.playState;
  const bool still = IsResting(state);
  if (m_state.mode != 2) return act;
  const int cls = deviceClass;
  if (cls == kDirectDevice) {
    act.plays.push_back({ClockPlay::kDirectSeek, target});
    act.plays.push_back({ClockPlay::kDirectPlay, 0, code});
  } else if (cls > kCamera) {
    // The recorder jumps from where it is: from a still picture away from the thumb, or at
    // a place it was not asked for, it goes to the thumb's time first.
    const int64_t place = still && (m_seekUnsent || !shown) ? device : 0;
    act.plays.push_back({ClockPlay::kTransport, place, code});
  }
  if (!still) return act;
  // Shown as a report of that picture would show it.
  bool repeated = false;
  const int64_t clock = ShownTimeOfDevice(target, dst, ReportAddsAtStartHour(state), false,
                                          m_state.calendarDate, &repeated);
  act.refresh |= ShowStillTime(clock, dst.endDay && repeated);
  return act;
}

bool CPlayClock::ToggleHourView() {
  if (m_seekPending) return false;
  if (m_state.mode == 2 && IsRunning(m_state.playState) && (!Reporting() || !m_reportsMoveDisplay)) return false;
  TimeOfDay tod;
  PositionTime(m_timeLine.Position(), &tod);
  if (!m_timeLine.HourView()) {
    int hour = tod.hour;
    if (m_state.dst.endDay && m_secondPass) hour = 24;
    m_timeLine.SetShownHour(hour);
    m_timeLine.SetHourView(true);
    m_timeLine.SetPosition(TimeToPosition(hour, tod.minute, tod.second, m_timeLine.View(), false));
    ClearMarks();
  } else {
    m_timeLine.SetHourView(false);
    const int hour = m_timeLine.ShownHour();
    m_timeLine.SetPosition(
        TimeToPosition(std::min(hour, 23), tod.minute, tod.second, m_timeLine.View(), hour >= 24));
  }
  // The day view's thumb lags the shown time by up to its own step: the thumb of either
  // view goes to the time the operator reads.
  MoveThumbToShownTime();
  ShowMarks();
  qCDebug(lcSearch, "time line: %s view at %d", m_timeLine.HourView() ? "hour" : "day", m_timeLine.Position());
  return true;
}

int64_t CPlayClock::PlaceChosenTime(int64_t chosen, bool* secondPass) {
  const DstDayInfo& dst = m_state.dst;
  *secondPass = *secondPass && dst.endDay;
  SYSTEMTIME c = DateOf(chosen);
  // The skipped hour of the start day does not exist: the time moves on by an hour.
  if (dst.startDay && c.wHour == dst.startHour - 1) {
    chosen += 3600;
    c = DateOf(chosen);
  }
  // On the end day the hours from the change on (and the repeated hour's second pass) lie
  // one row further.
  const bool after = dst.endDay && (*secondPass || c.wHour >= dst.changeHour);
  m_timeLine.SetTimePos(c.wHour, c.wMinute, c.wSecond, after);
  return chosen;
}

int64_t CPlayClock::DeviceTimeOfChosen(int64_t chosen, bool secondPass, int deviceClass) const {
  if (deviceClass == kNewRecorder && m_timeLine.Position() == 0) return chosen;
  return DeviceTimeOfClock(chosen, m_state.dst, secondPass);
}

// --- Marks -------------------------------------------------------------------------------------------

int CPlayClock::MarkSecondNow() {
  const int position = m_timeLine.Position();
  return !m_seekPending && ShownClockAt(position) != 0 ? ShownSecond()
                                                        : SecondOf(position, m_timeLine.View(), SecondsView().range / 3600);
}

void CPlayClock::MarkIn() {
  PlayMarks& marks = m_own.marks;
  if (marks.in && marks.out) {
    ClearMarks();
    return;
  }
  const int second = MarkSecondNow();
  qCDebug(lcSearch, "mark in at %02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
  m_timeLine.ClearSelection();
  marks = PlayMarks{true, false, second, 0};
  ShowMarks();
}

void CPlayClock::MarkOut() {
  PlayMarks& marks = m_own.marks;
  if (!marks.in) return;
  const int second = MarkSecondNow();
  qCDebug(lcSearch, "mark out at %02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
  marks.out = true;
  marks.outSecond = second;
  ShowMarks();
}

void CPlayClock::ClearMarks() {
  m_timeLine.ClearSelection();
  m_own.marks = PlayMarks{};
}

void CPlayClock::ShowMarks() {
  const auto [start, end] = Selection(m_state.marks, m_timeLine.View());
  if (start >= 0) m_timeLine.SetSelection(start, end);
}

MarkedRange CPlayClock::Range() const {
  return RangeOf(m_state.marks, m_state.calendarDate, m_state.dst, SecondsView(), EndDaySearch());
}

std::pair<int, int> CPlayClock::Selection(const PlayMarks& marks, const TimeLineView& view) {
  if (!marks.in) return {-1, -1};
  const int in = PositionOf(marks.inSecond, view);
  return {in, marks.out ? PositionOf(marks.outSecond, view) : in + 1};
}

int CPlayClock::SecondOf(int p, const TimeLineView& view, int rows) {
  const int64_t r = std::max(view.range, 1);
  const int64_t at = std::clamp(p, 0, view.range);
  if (view.hourView)
    return std::clamp(view.shownHour, 0, kDayRows - 1) * 3600 + static_cast<int>(std::min<int64_t>(at * 3600 / r, 3599));
  return static_cast<int>(at * rows * 3600 / r);
}

int CPlayClock::PositionOf(int second, const TimeLineView& view) {
  const int row = second / 3600, inRow = second % 3600;
  if (view.hourView) {
    if (row != view.shownHour) return row < view.shownHour ? 0 : view.range;
    return TimeToPosition(0, inRow / 60, inRow % 60, view, false);
  }
  return TimeToPosition(row, inRow / 60, inRow % 60, view, false);
}

MarkedRange CPlayClock::RangeOf(const PlayMarks& marks, const SYSTEMTIME& date, const DstDayInfo& dst,
                                const TimeLineView& seconds, bool endDaySearch) {
  // The marks as placed, to the second: mark out may lie before mark in.
  const TimeOfDay a = PositionToTimeOfDay(std::min(marks.inSecond, marks.outSecond), seconds, endDaySearch);
  const TimeOfDay b = PositionToTimeOfDay(std::max(marks.inSecond, marks.outSecond), seconds, endDaySearch);
  MarkedRange r;
  r.start = SystemTimeToTime(AtTime(date, a.hour, a.minute, a.second));
  r.end = SystemTimeToTime(AtTime(date, b.hour, b.minute, b.second));
  // On the end day of daylight saving a time after the repeated hour lies one row further
  // on the time line.
  if (dst.endDay) {
    if (a.hour >= dst.changeHour && !a.secondPass) r.start -= 3600;
    if (b.hour >= dst.changeHour && !b.secondPass) r.end -= 3600;
  }
  r.startSecondPass = a.repeatedHour;
  r.endSecondPass = b.repeatedHour;
  return r;
}

}  // namespace search
