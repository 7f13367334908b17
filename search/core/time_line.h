// The time line's state without its widget: the day table of recordings, the position of
// the thumb (0..Range()), the day or hour view, the repeated hour of a day with 25 hours,
// the channels looked for and the marked selection. The play clock alone writes the day,
// the thumb, the view and the selection (the operator's moves of the thumb reach it through
// the controller); the controller writes the channels looked for and the lock; the widget
// draws it and holds it while dragged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "search/core/search_logic.h"

namespace search {

class CTimeLine {
 public:
  // The positions of the time line on the dialog (its 757 pixels less the thumb).
  static constexpr int kRange = 745;

  CTimeLine();

  // Called after every change, for the widget that shows it.
  void SetChanged(std::function<void()> changed) { m_changed = std::move(changed); }

  DayTable& Table() { return *m_table; }
  const DayTable& Table() const { return *m_table; }
  // The day table emptied and the position at 0.
  void ClearDayTable();
  // Tells the widget that the day table was filled.
  void TableChanged() { Changed(); }

  int Range() const { return kRange; }
  int Position() const { return m_position; }
  // Clamped to 0..Range().
  void SetPosition(int p);

  TimeLineView View() const;
  void SetHourView(bool on);
  bool HourView() const { return m_hourView; }
  void SetShownHour(int h);
  int ShownHour() const { return m_shownHour; }
  void SetRepeatedHour(int h);
  int RepeatedHour() const { return m_repeatedHour; }
  void SetChannelMask(uint32_t mask);
  uint32_t ChannelMask() const { return m_channelMask; }

  // While held (the operator drags the thumb) the playback does not move it.
  void SetHeld(bool held) { m_held = held; }
  bool Held() const { return m_held; }
  // While locked the operator's clicks do nothing.
  void SetLocked(bool locked) { m_locked = locked; }
  bool Locked() const { return m_locked; }

  // Moves the position to a time of day (nothing while held).
  void SetTimePos(int hour, int minute, int second, bool afterChange);
  int NextRecordPosition() const;
  int PreviousRecordPosition() const;

  // Marks: each value 0 or more replaces the start or the end; -1 and -1 clear them.
  void SetSelection(int start, int end);
  void ClearSelection() { SetSelection(-1, -1); }
  int SelectionStart() const { return m_selStart; }
  int SelectionEnd() const { return m_selEnd; }

 private:
  void Changed() const {
    if (m_changed) m_changed();
  }

  std::unique_ptr<DayTable> m_table;
  int m_position = 0;
  bool m_hourView = false;
  int m_shownHour = 0;
  int m_repeatedHour = -1;
  uint32_t m_channelMask = 0xFFFF;
  int m_selStart = -1;
  int m_selEnd = -1;
  bool m_held = false;
  bool m_locked = false;
  std::function<void()> m_changed;
};

}  // namespace search
