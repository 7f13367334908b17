// The play clock: the time the search program shows and the requests that move it. It keeps
// the shown time from the control's position reports, the seek to the time line's thumb,
// the frame steps and minute jumps, the time line's marks, and the mapping between time
// line positions, clock times and the recorder's times on a day of daylight saving.
//
// Each play request tags the reports that follow it; a report from before the latest request
// tells nothing of where the channels are now. The control's first reports after a request
// repeat the last one from before, which are dropped; after a request that moves a channel
// against the direction of play, a report from ahead of where the channel was was sent
// before the device took the request, and is dropped once. Within a request the shown time
// moves only in the direction of play, with the channel ahead of the others.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "search/core/search_logic.h"
#include "search/core/search_state.h"
#include "search/core/time_line.h"

namespace search {

// The range of the time line's marks as times of the calendar's date, the earlier mark
// first; a time in the repeated hour of a daylight-saving end notes its second pass.
struct MarkedRange {
  int64_t start = 0, end = 0;
  bool startSecondPass = false, endSecondPass = false;
};

// A play request a step of the clock asks for.
struct ClockPlay {
  enum Kind {
    kTransport,   // the transport's channel with the control's split (alone: its own stream)
    kDirectPlay,  // the direct device's play command
    kDirectSeek,  // the direct device's play time
    kPause,       // playback paused (a direct device's stopped), its faces shown
  } kind = kTransport;
  int64_t time = 0;  // 0: from where the channels are
  int command = 0;
  bool alone = false;
};

// What a step of the play clock leaves its owner to do, in this order: the play requests
// as asked, the frame step once the control has settled, the play state, the parts of the
// dialog to refresh, and the day playback has gone on into.
struct ClockActions {
  std::vector<ClockPlay> plays;
  // Once the control has settled: the frame step of the play state then, while it is one
  // in search mode (a newer request drops it).
  bool frameStepSettled = false;
  int playState = -1;  // -1: as it is
  unsigned refresh = 0;
  bool dayReached = false;
  SYSTEMTIME day{};

  void Add(const ClockActions& later);
};

class CPlayClock {
 public:
  // own: the part of what the dialog shows that the clock keeps; state: the whole, read.
  // The clock asks nothing of its owner: it is told what it needs (deviceClass: the
  // connected device's class; now: the milliseconds of a steady clock) and returns what is
  // to be done.
  CPlayClock(ClockShown& own, const SearchState& state, CTimeLine& timeLine);

  // --- Requests and reports ------------------------------------------------------------------
  // A play request to the channels of mask channels: time is its time (0: from where they
  // are), command its play command; the play state is the one before it (a minute jump
  // keeps it). Returns the shown time to post with the request's tag (0: none).
  int64_t Request(uint32_t channels, int64_t time, int command, uint64_t now);
  // A position report of a channel (0..kMaxChannels-1, t > 0): returns the shown time to
  // post with the latest request's tag when it moves the shown time (0: none).
  // ms: the report's milliseconds (0..999; else unknown); ageMs: how long ago the
  // recorder's report came.
  int64_t Report(int channel, int64_t t, uint64_t now, int ms = -1, int64_t ageMs = 0);
  // The latest request's tag, which its reports are posted with.
  uint64_t Tag() const { return m_request; }
  // A posted shown time, taken when its tag is the latest request's (0: a live time);
  // liveSecondPass: live, the device's time lies in the repeated hour's second pass.
  ClockActions TakeShownTime(uint64_t tag, int64_t t, bool liveSecondPass);
  // The shown time starts anew with the next report.
  void Restart() { m_lastPlayTime = 0; }
  // A report of the latest request has been shown.
  bool Reporting() const { return m_lastPlayTime != 0; }
  // The requests end with their mode: the reports posted before now are dropped, no
  // channel is played, and the seek, its wait and the day's hold end.
  ClockActions EndRequests();
  // Playback asked for anew from where it is: reports move the shown time again.
  void ReportsMoveAgain() { m_reportsMoveDisplay = true; }
  // The control ended playback: the next report (unless stepping) is dropped.
  ClockActions PlaybackEnded();
  // Rewinding: the next shown time, of where playback was, is dropped.
  void SkipNextShown() { m_skipOnce = true; }

  // --- The shown time ------------------------------------------------------------------------
  // The shown date and time (prime: in the repeated hour's second pass); returns the parts
  // to refresh.
  unsigned ShowTime(const SYSTEMTIME& st, bool prime);
  // The date and time the controls act from (the calendar's day when nothing plays).
  void SetCurrentDate(const SYSTEMTIME& st) { m_own.currentDate = st; }
  // A new day's search result: the day's daylight saving is in the state; the shown time
  // is held at hold until a report reaches it, and the recorder has no place on the day.
  void DayShown(int64_t hold);
  // The thumb to the shown time in search mode (false: there is none on the calendar's
  // day to go to).
  bool MoveThumbToShownTime();
  // A new day's result on the time line (date: its midnight; repeatedHour: the repeated
  // hour of a day of 25 hours, -1 none), shown in the day view. Playback that went on into
  // the day (follow) keeps its pictures' time, the thumb at it; else the shown time is held
  // at the thumb's time of the day (atMidnight: at its start), the clock shows the day's
  // start and the thumb goes there unless rewinding. Returns the parts to refresh.
  unsigned ShowDay(const SYSTEMTIME& date, int repeatedHour, bool follow, bool atMidnight);

  // --- The day's table -----------------------------------------------------------------------
  // The clock alone writes the time line; the owner hands it the day's answers. The day
  // table emptied, the thumb at the start, and (forget) no hour repeated.
  void ClearDay(bool forget = false);
  // A recorder's channel's block of the day merged in; a direct device's whole table.
  void MergeDayAnswer(int channel, const std::vector<uint8_t>& block);
  void SetDayTable(const DayTable& table);
  // The thumb at a position of the day (the start, a recording found).
  void ThumbTo(int position) { m_timeLine.SetPosition(position); }
  // The repeated hour is shown in its second pass.
  bool RepeatedHourShown() const { return m_state.mode == 2 && m_state.dst.endDay && m_repeatedHourFlag; }
  // The time the time search dialog opens at: the shown time in search mode, else the
  // thumb's.
  int64_t TimeSearchStart();

  // --- Seeking -----------------------------------------------------------------------------
  // The thumb released in search mode: its seek waits for the delay.
  void SeekLater(uint64_t now) {
    m_seekPending = true;
    m_seekTick = now;
  }
  // The seek's delay has passed at now (ms).
  ClockActions SeekTick(uint64_t now, unsigned delayMs, int deviceClass);
  // A drop on the time line whose seek still waits is taken now: the transport's next step
  // acts from there.
  ClockActions TakePendingSeek(int deviceClass);
  // Playback (or the still picture) to the thumb's time.
  ClockActions Seek(int deviceClass);
  ClockActions EndSeekWait();
  // A seek waits: for its delay, or for playback to answer it.
  bool SeekPending() const { return m_seekPending; }
  bool SeekWaiting() const { return m_state.seekWait; }
  // The calendar's choice drops a seek still waiting for its delay.
  void DropPendingSeek() { m_seekPending = false; }

  // --- Steps ----------------------------------------------------------------------------------
  // A frame step or a minute jump from where the recorder is, or from the shown time when
  // the recorder was not asked for it (protocolVersion: the device's, asked of a recorder).
  ClockActions FrameStep(int code, int deviceClass, int protocolVersion);
  ClockActions MinuteJump(int code, int deviceClass);
  // The toggle between the day and the hour view, with the thumb at the shown time (false:
  // refused while a seek waits or playback has not answered yet).
  bool ToggleHourView();
  // The chosen time of the time search dialog on the thumb (the skipped hour moves on by an
  // hour; a seek still waiting is taken before); the time to play and whether it is in the
  // repeated hour's second pass.
  int64_t PlaceChosenTime(int64_t chosen, bool* secondPass);
  // The recorder's time that playback of a chosen clock time asks for.
  int64_t DeviceTimeOfChosen(int64_t chosen, bool secondPass, int deviceClass) const;

  // --- Time line positions --------------------------------------------------------------------
  // The time of a position on the calendar's date (it sets the repeated-hour and
  // second-pass flags); its clock time (secondPass: in the repeated hour's second pass of
  // the end day); the recorded time, in the device's clock, that playback asks for there.
  // A position of another view (the day's seconds, say) is read in that view.
  int64_t PositionTime(int position, TimeOfDay* tod = nullptr, const TimeLineView* view = nullptr);
  int64_t PositionClockTime(int position, bool* secondPass = nullptr, const TimeLineView* view = nullptr);
  int64_t PlayTimeOf(int position, int deviceClass, const TimeLineView* view = nullptr);
  // The recorded time, in the device's clock, that playback asks for from the thumb, with
  // found the recorded position found from there: the shown time when the thumb shows it
  // and it is recorded, else the time of the recording nearest to it in the direction of
  // play, whose position found becomes.
  int64_t PlayTimeFrom(int* found, int direction, int deviceClass);

  // --- Marks ----------------------------------------------------------------------------------
  // Mark in (mark out cleared; a second press with both set clears them), mark out: each
  // keeps the time shown while the thumb shows it and no seek to the thumb waits, else the
  // thumb's.
  void MarkIn();
  void MarkOut();
  void ClearMarks();
  // The time line's selection shows the marks in its view.
  void ShowMarks();
  // The marked range on the calendar's date.
  MarkedRange Range() const;
  // The second of the day's rows at a position of view (rows: the rows of the day), and
  // the position of such a second in view.
  static int SecondOf(int position, const TimeLineView& view, int rows);
  static int PositionOf(int second, const TimeLineView& view);
  // The time line's selection that shows marks in view (start -1: none).
  static std::pair<int, int> Selection(const PlayMarks& marks, const TimeLineView& view);
  // The marked range of marks on date (seconds: the day's rows at one position a second;
  // endDaySearch: the day has 25 hours in search mode).
  static MarkedRange RangeOf(const PlayMarks& marks, const SYSTEMTIME& date, const DstDayInfo& dst,
                             const TimeLineView& seconds, bool endDaySearch);

 private:
  // The time the reports show now, or 0 when a report moves nothing.
  // Where playback stood at now when the pause was asked: the latest report moved on at
  // the speed played since it came.
  int64_t PositionAtPause(uint64_t now);
  ClockActions OnShownTime(int64_t t, bool liveSecondPass);
  // A still picture moved to another time by the controls: the shown time (prime: in the
  // repeated hour's second pass) and the thumb; returns the parts to refresh.
  unsigned ShowStillTime(int64_t clock, bool prime);
  // The shown time, as a clock time of the calendar's date, when the thumb lies at
  // position (0 otherwise): the controls act from the time the operator sees.
  int64_t ShownClockAt(int position);
  // The thumb to the time st (after: a row further on the end day of daylight saving).
  void PlaceThumb(const SYSTEMTIME& st, int64_t time);
  // The day's rows at one position a second, the seconds the marks are kept as.
  TimeLineView SecondsView() const;
  int ShownSecond() const;
  int MarkSecondNow();
  bool EndDaySearch() const { return m_state.dst.endDay && m_state.mode == 2; }

  ClockShown& m_own;
  const SearchState& m_state;
  CTimeLine& m_timeLine;

  // The requests and their reports.
  uint32_t m_played = 0;
  uint64_t m_request = 1;   // counts the requests
  uint32_t m_movedBack = 0; // channels the request moved against the direction of play
  int64_t m_repeated[kMaxChannels] = {};
  int64_t m_last[kMaxChannels] = {};
  int64_t m_lastPlayTime = 0;
  // The report m_lastPlayTime was taken from: its milliseconds (-1: unknown), when it came
  // (the steady clock's now) and the play state it came in.
  int m_lastPlayMs = -1;
  int64_t m_lastPlayTick = 0;
  int m_lastPlayState = kPlay;
  // A pause after reports: the direction playback ran in (0: none) and the place furthest
  // on that the reports tell.
  int m_pauseDirection = 0;
  int64_t m_pausedAt = 0;

  // What the next reports do.
  int64_t m_holdTime = 0;
  bool m_hold = false;
  bool m_ignoreNextReport = false;
  bool m_reportsMoveDisplay = true;
  bool m_skipOnce = false;

  // The seek.
  bool m_seekPending = false;
  // The recorder was not asked to go where the shown time is (a seek while still, a new
  // day): the next frame step or minute jump takes it there first.
  bool m_seekUnsent = false;
  uint64_t m_seekTick = 0;
  int64_t m_lastSliderTime = 0;
  int m_lastSliderPosition = -1;  // where m_lastSliderTime put the thumb

  // The last position read: in the repeated hour, and in its second pass.
  bool m_repeatedHourFlag = false;
  bool m_secondPass = false;
};

}  // namespace search
