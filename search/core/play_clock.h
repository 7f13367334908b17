// The play clock's requests and the control's position reports. Each play request tags the
// reports that follow it; a report from before the latest request tells nothing of where
// the channels are now. The control's first reports after a request repeat the last one
// from before, which are dropped; after a request that moves a channel against the
// direction of play, a report from ahead of where the channel was was sent before the
// device took the request, and is dropped once. Within a request the shown time moves only
// in the direction of play, with the channel ahead of the others.
#pragma once

#include <cstdint>
#include <utility>

#include "search/core/search_logic.h"

namespace search {

// The range of the time line's marks as times of the calendar's date, the earlier mark
// first; a time in the repeated hour of a daylight-saving end notes its second pass.
struct MarkedRange {
  int64_t start = 0, end = 0;
  bool startSecondPass = false, endSecondPass = false;
};

// The time line's marks, kept as seconds of the day's rows (a row an hour, 25 rows on the
// day daylight saving ends) so that each view draws them and the backup takes the times
// kept.
struct PlayMarks {
  bool in = false, out = false;
  int inSecond = 0, outSecond = 0;
};

class CPlayClock {
 public:
  // A play request to the channels of mask channels: time is its time (0: from where they
  // are), command its play command, state the play state before it (a minute jump keeps
  // it).
  void Request(uint32_t channels, int64_t time, int command, int state);
  // A position report of a channel (0..kMaxChannels-1, t > 0) while the program plays in
  // state (shows: it shows reports now, in search mode and neither stopped nor paused):
  // the time the reports now show, to post with Tag(); 0 when the report moves nothing.
  int64_t Report(int channel, int64_t t, int state, bool shows);
  // The latest request's tag of the reports posted.
  uint64_t Tag() const { return m_request; }
  // The shown time starts anew with the next report.
  void Restart() { m_lastPlayTime = 0; }
  // A report of the latest request has been shown.
  bool Reporting() const { return m_lastPlayTime != 0; }
  // The requests end with their mode: the reports posted before now are dropped and no
  // channel is played.
  void EndRequests();

  // --- Marks -----------------------------------------------------------------------------
  const PlayMarks& Marks() const { return m_marks; }
  // Mark in at a second of the day's rows (mark out cleared), mark out, none.
  void MarkIn(int second) { m_marks = PlayMarks{true, false, second, 0}; }
  void MarkOut(int second);
  void ClearMarks() { m_marks = PlayMarks{}; }
  // The time line's selection that shows the marks in view (start -1: none).
  std::pair<int, int> Selection(const TimeLineView& view) const;
  // The marked range on date (seconds: the day's rows at one position a second;
  // endDaySearch: the day has 25 hours in search mode).
  MarkedRange Range(const SYSTEMTIME& date, const DstDayInfo& dst, const TimeLineView& seconds,
                    bool endDaySearch) const;
  // The second of the day's rows at a position of view (rows: the rows of the day), and
  // the position of such a second in view.
  static int SecondOf(int position, const TimeLineView& view, int rows);
  static int PositionOf(int second, const TimeLineView& view);

 private:
  PlayMarks m_marks;
  uint32_t m_played = 0;
  uint64_t m_request = 1;   // counts the requests
  uint32_t m_movedBack = 0; // channels the request moved against the direction of play
  int64_t m_repeated[kMaxChannels] = {};
  int64_t m_last[kMaxChannels] = {};
  int64_t m_lastPlayTime = 0;
};

}  // namespace search
