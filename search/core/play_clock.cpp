#include "search/core/play_clock.h"

#include <algorithm>

namespace search {

void CPlayClock::Request(uint32_t channels, int64_t time, int command, int state) {
  m_played = channels;
  ++m_request;
  // The direction the channels play in after the request, and whether it takes them back
  // against it from where they last were. A request without a time of its own keeps what
  // an earlier one moved and was not yet reported.
  const bool jump = command == kMinuteForward || command == kMinuteBack;
  const int after = jump ? state : command;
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
  m_lastPlayTime = 0;
}

int64_t CPlayClock::Report(int channel, int64_t t, int state, bool shows) {
  if (channel < 0 || channel >= kMaxChannels || t <= 0) return 0;
  const int64_t before = m_last[channel];
  m_last[channel] = t;
  const uint32_t bit = 1u << channel;
  if (!shows || !(m_played & bit)) return 0;  // nothing shown, or a channel no longer shown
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
  if (m_lastPlayTime == 0 || (direction > 0 ? t > m_lastPlayTime : t < m_lastPlayTime)) m_lastPlayTime = t;
  return m_lastPlayTime;
}

void CPlayClock::EndRequests() {
  m_played = 0;
  ++m_request;
  m_lastPlayTime = 0;
}

void CPlayClock::MarkOut(int second) {
  if (!m_marks.in) return;
  m_marks.out = true;
  m_marks.outSecond = second;
}

std::pair<int, int> CPlayClock::Selection(const TimeLineView& view) const {
  if (!m_marks.in) return {-1, -1};
  const int in = PositionOf(m_marks.inSecond, view);
  return {in, m_marks.out ? PositionOf(m_marks.outSecond, view) : in + 1};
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

MarkedRange CPlayClock::Range(const SYSTEMTIME& date, const DstDayInfo& dst, const TimeLineView& seconds,
                              bool endDaySearch) const {
  // The marks as placed, to the second: mark out may lie before mark in.
  const TimeOfDay a =
      PositionToTimeOfDay(std::min(m_marks.inSecond, m_marks.outSecond), seconds, endDaySearch);
  const TimeOfDay b =
      PositionToTimeOfDay(std::max(m_marks.inSecond, m_marks.outSecond), seconds, endDaySearch);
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
