#include "search/core/play_clock.h"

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

}  // namespace search
