/*
 * Holds the time line's state: a heap-held day table, a thumb position clamped to 0..kRange, the
 * view and hour settings, and the marked selection. Every setter ends in Changed(), which runs the
 * widget's callback. SetTimePos is skipped while the thumb is held.
 */
#include "search/core/time_line.h"

#include <algorithm>

namespace search {

CTimeLine::CTimeLine() : m_table(std::make_unique<DayTable>()) {
  for (auto& row : *m_table) row.fill(0);
}

void CTimeLine::ClearDayTable() {
  for (auto& row : *m_table) row.fill(0);
  // Only the table and the position are reset; the view, the marks and the channel mask stay.
  m_position = 0;
  Changed();
}

void CTimeLine::SetPosition(int p) {
  const int clamped = std::clamp(p, 0, kRange);
  // An unchanged position fires no callback, though the other setters always fire.
  if (clamped == m_position) return;
  m_position = clamped;
  Changed();
}

TimeLineView CTimeLine::View() const {
  return TimeLineView{kRange, m_hourView, m_shownHour, m_repeatedHour, m_channelMask};
}

void CTimeLine::SetHourView(bool on) {
  m_hourView = on;
  Changed();
}

void CTimeLine::SetShownHour(int h) {
  m_shownHour = std::clamp(h, 0, kDayRows - 1);
  Changed();
}

void CTimeLine::SetRepeatedHour(int h) {
  // Rows 0..24 exist on a 25-row day; any other value means there is no repeated hour.
  m_repeatedHour = h >= 0 && h <= 24 ? h : -1;
  Changed();
}

void CTimeLine::SetChannelMask(uint32_t mask) {
  m_channelMask = mask;
  Changed();
}

void CTimeLine::SetTimePos(int hour, int minute, int second, bool afterChange) {
  if (m_held) return;
  // Once a repeated hour is set, afterChange moves the shown row down by one: hour 1 shows row 2.
  m_shownHour = std::clamp(hour + (m_repeatedHour >= 0 && afterChange ? 1 : 0), 0, kDayRows - 1);
  m_position = std::clamp(TimeToPosition(hour, minute, second, View(), afterChange), 0, kRange);
  Changed();
}

int CTimeLine::NextRecordPosition() const { return search::NextRecordPosition(*m_table, View(), m_position); }

int CTimeLine::PreviousRecordPosition() const {
  return search::PreviousRecordPosition(*m_table, View(), m_position);
}

void CTimeLine::SetSelection(int start, int end) {
  // Only both values negative clears; a single negative keeps that side's mark.
  if (start < 0 && end < 0) {
    m_selStart = m_selEnd = -1;
  } else {
    if (start >= 0) m_selStart = start;
    if (end >= 0) m_selEnd = end;
  }
  Changed();
}

}  // namespace search
