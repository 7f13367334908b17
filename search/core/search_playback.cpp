// The controller's playback: the transport, the seek, the shown time from the control's
// reports, the jump message, the split and channel buttons and the control's own view
// changes; and the live controls: live pause, alarm output, PTZ, the channel status and
// the frame-rate line.
#include <algorithm>
#include <cstdlib>

#include "client/core/util/message_box.h"
#include "search/core/backup_rules.h"
#include "search/core/playback_control.h"
#include "search/core/search_controller.h"
#include "search/core/search_strings.h"

namespace search {
namespace {

constexpr unsigned kChannelSwitchMs = 450;

// The status of a channel status report in search mode: the device ends the channel's
// backup (1), or refuses (-3) or is too busy for (-4) the connections, which are dropped.
constexpr LONG kStatusStopBackup = 1;
constexpr LONG kStatusDropped = -3;
constexpr LONG kStatusBusy = -4;

// The process-wide time of the last channel switch.
uint64_t g_lastChannelSwitch = 0;
bool g_channelSwitched = false;

}  // namespace

// --- Time line positions ----------------------------------------------------------------------

int64_t CSearchController::PositionTime(int p, TimeOfDay* out, const TimeLineView* in) {
  const bool endDaySearch = m_dst.endDay && m_mode == 2;
  const TimeOfDay tod = PositionToTimeOfDay(p, in ? *in : m_timeLine.View(), endDaySearch);
  m_repeatedHourFlag = tod.repeatedHour;
  m_secondPass = tod.secondPass;
  if (out) *out = tod;
  return SystemTimeToTime(AtTime(m_calendarDate, tod.hour, tod.minute, tod.second));
}

int64_t CSearchController::PositionClockTime(int p, bool* secondPass, const TimeLineView* in) {
  TimeOfDay tod;
  const int64_t t = PositionTime(p, &tod, in);
  const bool endDaySearch = m_dst.endDay && m_mode == 2;
  if (secondPass) *secondPass = endDaySearch && tod.repeatedHour;
  return ClockTimeOfPosition(DateOf(t), tod, m_dst, endDaySearch);
}

int64_t CSearchController::PlayTimeOf(int p, const TimeLineView* in) {
  bool secondPass = false;
  const int64_t clock = PositionClockTime(p, &secondPass, in);
  // A recorder of the newer kind takes the day's first position as it stands.
  if (DeviceClass() == kNewRecorder && p == 0) return clock;
  return DeviceTimeOfClock(clock, m_dst, secondPass);
}

int64_t CSearchController::ShownClockAt(int position) {
  if (m_mode != 2 || m_lastSliderTime <= 0) return 0;
  const SYSTEMTIME st = m_currentDate, cal = m_calendarDate;
  if (st.wYear != cal.wYear || st.wMonth != cal.wMonth || st.wDay != cal.wDay) return 0;
  // The thumb was put at the position for the time shown then (it follows the shown time
  // in steps of some seconds), and nothing has moved it since: its position, not the time
  // it stands for, tells (a time's position stands for a span of earlier times).
  const int64_t shown = SystemTimeToTime(st);
  if (std::llabs(shown - m_lastSliderTime) > 10) return 0;
  if (DateOf(m_lastSliderTime).wDay != cal.wDay || m_lastSliderPosition != position) return 0;
  return shown;
}

int64_t CSearchController::PlayTimeFrom(int* found, int direction) {
  const int position = m_timeLine.Position();
  const int64_t shown = ShownClockAt(position);
  // A position stands for a span of the day (about two minutes in the day view): the
  // recording nearest to the time shown, or to the thumb's own, starts at its own time.
  const TimeLineView seconds = SecondsView();
  const int from = shown ? ShownSecond() : CPlayClock::SecondOf(position, m_timeLine.View(), seconds.range / 3600);
  const int second = RecordedSecondFrom(m_timeLine.Table(), m_timeLine.ChannelMask(), seconds.Rows(), from, direction);
  if (second < 0) return PlayTimeOf(*found);
  if (second != from) {
    *found = CPlayClock::PositionOf(second, m_timeLine.View());
    return PlayTimeOf(second, &seconds);
  }
  *found = position;
  if (!shown) return PlayTimeOf(position);
  if (DeviceClass() == kNewRecorder && position == 0) return shown;
  return DeviceTimeOfClock(shown, m_dst, m_dst.endDay && m_shownPrimed);
}

void CSearchController::ShowStillTime(int64_t clock) {
  const SYSTEMTIME st = DateOf(clock);
  m_shownPlayTime = clock;
  m_currentDate = st;
  SetShownTimeText(st, m_shownPrimed);
  qCDebug(lcSearch, "shown time %s (still)", qUtf8Printable(m_shownTimeText));
  const bool after = m_dst.endDay && (m_shownPrimed || st.wHour >= m_dst.changeHour);
  m_timeLine.SetTimePos(st.wHour, st.wMinute, st.wSecond, after);
  m_lastSliderTime = clock;
  m_lastSliderPosition = m_timeLine.Position();
}

// --- Playback -----------------------------------------------------------------------------------

void CSearchController::StartPlaybackAt(int channel, int64_t time, int command, uint64_t mask) {
  const int version = ProtocolVersion();
  qCDebug(lcSearch, "play state %d on channel %d from %lld", command, channel, static_cast<long long>(time));
  const uint32_t one = channel >= 0 && channel < kMaxChannels ? 1u << channel : 0;
  if (version >= 8) {
    // A mask of none plays the channel's own stream.
    const uint32_t channels = static_cast<uint32_t>(mask) & 0xFFFFu;
    NewPlayRequest(channels != 0 ? channels : one, time, command);
    const bool keyOnly = DeviceClass() == kNewRecorder && version >= 12 && AllKeyFramesOnly(m_iframeFlags, ChannelCount());
    m_control.StartPlaybackMulti(channel, time, command, keyOnly, mask);
  } else {
    NewPlayRequest(one, time, command);
    m_control.StartPlayback(channel, time, command);
  }
}

void CSearchController::PlayDirect(int command) {
  NewPlayRequest(0xFFFFu, 0, command);
  m_control.PlayControl(command);
}

void CSearchController::SeekDirect(int64_t time) {
  NewPlayRequest(0xFFFFu, time, m_playState);
  m_control.SetPlayTime(time);
}

void CSearchController::NewPlayRequest(uint32_t channels, int64_t time, int command) {
  // A request of the operator's replaces the step of an earlier one still waiting.
  m_settle.Cancel();
  // A request with a time takes the recorder there.
  if (time > 0) m_seekUnsent = false;
  m_clock.Request(channels, time, command, m_playState);
}

void CSearchController::OnPlayReport(int channel, int64_t t) {
  const bool shows = m_mode == 2 && m_playState != kPlayStop && m_playState != kPause;
  if (const int64_t shown = m_clock.Report(channel, t, m_playState, shows))
    PostMessage(m_window.Handle(), UM_SEARCH_PLAY_TIME, static_cast<WPARAM>(m_clock.Tag()), static_cast<LPARAM>(shown));
}

uint64_t CSearchController::SplitMaskOfControl() {
  return TransportMask(m_control.SplitCount(), m_control.CurrentChannel(), ChannelCount());
}

int CSearchController::TransportChannel() {
  return DeviceClass() == kNewRecorder ? m_control.CurrentChannel() : 0;
}

void CSearchController::ResetTransportImages() {
  m_transport = TransportFaces{};
  Refresh(SearchView::kTransport);
}

void CSearchController::ShowPlayFace(bool playing) {
  m_transport.playing = playing;
  Refresh(SearchView::kTransport);
}

void CSearchController::PausePlayback() {
  EndSeekWait();
  if (DeviceClass() == kDirectDevice) {
    PlayDirect(0);
    m_playState = kPlayStop;
  } else {
    StartPlaybackAt(TransportChannel(), 0, kPause, SplitMaskOfControl());
    m_playState = kPause;
  }
  ResetTransportImages();
}

void CSearchController::OnPlay() {
  if (Locked() || !m_transportEnabled || !PressAccepted(&m_lastPlayPress, &m_playPressed, m_timing.guards.playMs)) return;
  TakePendingSeek();
  int64_t time = 0;
  if (m_mode == 2) {
    const int cls = DeviceClass();
    if (IsRunning(m_playState)) {
      if (m_playState == kPlay)
        m_playState = cls == kDirectDevice ? kPlayStop : cls == kCamera ? kPlay : kPause;
      else
        m_playState = kPlay;
    } else {
      m_noPicture = false;
      int found = m_timeLine.NextRecordPosition();
      if (found < 0) {
        m_playState = cls == kDirectDevice ? kPlayStop : kPause;
        m_noPicture = true;
      } else {
        time = PlayTimeFrom(&found, 1);
        m_timeLine.SetPosition(found);
        m_playState = kPlay;
      }
    }
    if (cls == kDirectDevice) {
      if (m_requestedTime > 0) {
        time = m_requestedTime;
        m_requestedTime = 0;
      }
      SeekDirect(time);
      PlayDirect(m_playState);
    } else if (cls > kCamera) {
      int64_t t = (m_playState == kPlayStop || m_playState == kPause) ? 0 : time;
      if (m_requestedTime > 0) {
        t = m_requestedTime;
        m_requestedTime = 0;
      }
      StartPlaybackAt(TransportChannel(), t, m_playState, SplitMaskOfControl());
    }
    m_reportsMoveDisplay = true;
  }
  qCDebug(lcSearch, "play state %d", m_playState);
  if (IsRunning(m_playState)) {
    m_transport = TransportFaces{};
    ShowPlayFace(true);
  } else {
    // A still picture answers no seek.
    EndSeekWait();
    ShowPlayFace(false);
  }
}

void CSearchController::OnFastForward() {
  if (Locked() || !m_transportEnabled) return;
  TakePendingSeek();
  m_clock.Restart();
  int found = m_timeLine.NextRecordPosition();
  ResetTransportImages();
  const int cls = DeviceClass();
  // Playback that runs goes on from where it is, also when the ladder starts again.
  const bool running = IsRunning(m_playState);
  if (m_mode == 2 &&
      SpeedMagnitude(m_playState) >= TopSpeed(cls, ProtocolVersion(), ChannelCount(), true, m_control.SplitCount()))
    m_playState = kPlayStop;
  m_playState = NextFastForward(m_playState, m_mode == 2);
  m_transport.forwardSpeed = m_playState;
  if (found < 0) {
    if (m_mode == 2) PausePlayback();
    m_playState = cls == kDirectDevice || m_mode != 2 ? kPlayStop : kPause;
    ResetTransportImages();
    return;
  }
  int64_t time = PlayTimeFrom(&found, 1);
  if (cls > kCamera && running) time = 0;
  if (m_mode == 2) {
    if (cls == kDirectDevice) {
      PlayDirect(m_playState);
      SeekDirect(time);
    } else if (cls > kCamera) {
      StartPlaybackAt(TransportChannel(), time, m_playState, SplitMaskOfControl());
    }
    m_timeLine.SetPosition(found);
  }
  m_transport.forward = true;
  Refresh(SearchView::kTransport);
  m_noPicture = false;
  qCDebug(lcSearch, "play state %d", m_playState);
}

void CSearchController::OnRewind() {
  if (Locked() || !m_transportEnabled) return;
  TakePendingSeek();
  m_clock.Restart();
  m_skipOnce = true;
  int found = m_timeLine.PreviousRecordPosition();
  if (found < 0) return;
  ResetTransportImages();
  const int cls = DeviceClass();
  const bool running = IsRunning(m_playState);
  if (m_mode == 2 &&
      SpeedMagnitude(m_playState) >= TopSpeed(cls, ProtocolVersion(), ChannelCount(), false, m_control.SplitCount()))
    m_playState = kPlayStop;
  m_playState = NextRewind(m_playState);
  m_transport.rewindSpeed = m_playState;
  int64_t time = PlayTimeFrom(&found, -1);
  if (m_mode == 3 && m_currentDate.wYear > 1970 && m_currentDate.wYear < 3000)
    time = SystemTimeToTime(m_currentDate);
  if (cls > kCamera && running) time = 0;
  if (m_mode == 2) {
    if (cls == kDirectDevice) {
      SeekDirect(time);
      PlayDirect(m_playState);
    } else if (cls > kCamera) {
      StartPlaybackAt(TransportChannel(), time, m_playState, SplitMaskOfControl());
    }
  }
  m_transport.rewind = true;
  Refresh(SearchView::kTransport);
  m_noPicture = false;
  qCDebug(lcSearch, "play state %d", m_playState);
}

void CSearchController::OnFrameStep(int code) {
  if (Locked() || !m_transportEnabled || !PressAccepted(&m_lastJumpBackOrStep, &m_stepPressed, m_timing.guards.stepMs)) return;
  TakePendingSeek();
  const int cls = DeviceClass();
  // A step needs a recording on its side of the position.
  const int found = code == kFrameForward ? m_timeLine.NextRecordPosition() : m_timeLine.PreviousRecordPosition();
  // The hour skipped on the day daylight saving starts holds no picture to step to.
  bool skippedHour = false;
  if (m_mode == 2 && m_dst.startDay) {
    TimeOfDay tod;
    PositionTime(m_timeLine.Position(), &tod);
    skippedHour = tod.hour == m_dst.startHour - 1;
  }
  if (found < 0 || skippedHour) {
    if (m_mode == 2) PausePlayback();
  } else if (m_mode == 2) {
    // The recorder steps from where it is: from a still picture whose place it was not
    // asked for, it goes to the shown time first.
    int at = found;
    const int64_t place = m_seekUnsent ? PlayTimeFrom(&at, Direction(code)) : 0;
    if (cls == kDirectDevice) {
      if (place > 0) SeekDirect(place);
      if (m_playState == kPlayStop || m_playState == kPause) PlayDirect(1);
      PlayDirect(code);
    } else if (cls > kCamera) {
      if (ProtocolVersion() >= 8 && m_playState != kFrameForward && m_playState != kFrameBack &&
          m_playState != kPause) {
        // Paused first; the step follows once the control has settled.
        StartPlaybackAt(TransportChannel(), place, kPause, 0);
        m_settle.Start(m_timing.settleMs, [this] {
          if (m_mode != 2 || (m_playState != kFrameForward && m_playState != kFrameBack)) return;
          StartPlaybackAt(TransportChannel(), 0, m_playState, SplitMaskOfControl());
        });
      } else {
        StartPlaybackAt(TransportChannel(), place, code, SplitMaskOfControl());
      }
    }
    m_playState = code;
  }
  ResetTransportImages();
  m_noPicture = false;
  qCDebug(lcSearch, "play state %d", m_playState);
}

void CSearchController::OnMinuteJump(int code) {
  if (Locked() || !m_transportEnabled) return;
  if (code == kMinuteForward) {
    if (!PressAccepted(&m_lastJumpForward, &m_jumpForwardPressed, m_timing.guards.jumpMs)) return;
  } else if (!PressAccepted(&m_lastJumpBackOrStep, &m_stepPressed, m_timing.guards.jumpMs)) {
    return;
  }
  TakePendingSeek();
  m_clock.Restart();
  TimeOfDay tod;
  const int position = m_timeLine.Position();
  PositionTime(position, &tod);
  int hour = tod.hour, minute = tod.minute, second = tod.second;
  bool secondPass = m_dst.endDay && m_secondPass;
  // From the time shown when the time line shows it there.
  const int64_t shown = ShownClockAt(position);
  if (shown) {
    secondPass = m_dst.endDay && m_shownPrimed;
    const SYSTEMTIME st = DateOf(shown);
    hour = st.wHour;
    minute = st.wMinute;
    second = st.wSecond;
  }
  int minutes = hour * 60 + minute;
  if (code == kMinuteForward && minutes >= 23 * 60 + 59) return;
  if (code == kMinuteBack && minutes == 0) return;
  minutes += code == kMinuteForward ? 1 : -1;
  const int64_t from = SystemTimeToTime(AtTime(m_calendarDate, hour, minute, second));
  const int64_t time = SystemTimeToTime(AtTime(m_calendarDate, minutes / 60, minutes % 60, second));
  // A still picture, paused or stepped, reports nothing: the shown time moves with the
  // request.
  const bool still = IsResting(m_playState);
  if (m_mode == 2) {
    if (DeviceClass() == kDirectDevice) {
      SeekDirect(time);
      PlayDirect(code);
    } else if (DeviceClass() > kCamera) {
      // The recorder jumps from where it is: from a still picture away from the thumb, or
      // at a place it was not asked for, it goes to the thumb's time first.
      const int64_t place = still && (m_seekUnsent || !shown) ? DeviceTimeOfClock(from, m_dst, secondPass) : 0;
      StartPlaybackAt(TransportChannel(), place, code, SplitMaskOfControl());
    }
    if (still) ShowStillTime(time);
  }
  if (m_playState == kPlayStop || m_playState == kPause) ResetTransportImages();
}

void CSearchController::OnPlaybackEnded(int status) {
  if (status == -4 || status == -5) {
    m_playState = kPlayStop;
    if (DeviceClass() == kNewRecorder)
      for (int i = 0; i < ChannelCount(); ++i) StartPlaybackAt(i, 0, 0, SplitMaskOfControl());
    ResetTransportImages();
  }
  m_clock.Restart();
  m_reportsMoveDisplay = true;
  EndSeekWait();
  if (m_playState != kFrameForward && m_playState != kFrameBack) m_ignoreNextReport = true;
}

void CSearchController::OnPlaybackRefused() {
  m_playbackRefused = true;
  // A refused playback ends the wait for the search connections; the operator's lock stays.
  m_reconnectLock = false;
  if (m_mode == 1) {
    m_searchEnabled = true;
    Refresh(SearchView::kButtons);
  } else if (m_mode == 2) {
    if (m_ui.FullScreen()) m_ui.LeaveFullScreen();
    m_searchEnabled = true;
    Refresh(SearchView::kButtons);
    m_control.ShowStatusText(SearchText(IDS_REMOTE_PRIORITY));
  } else if (m_mode == 3) {
    ShowMessageBox(SearchText(IDS_PLAYBACK_DENIED), GetSearchAppTitle(), BoxIcon::Error);
  }
}

void CSearchController::StopForBackup() {
  const uint64_t mask = MaskOfAllChannels(ChannelCount(), ExtraCount());
  switch (DeviceClass()) {
    case kDirectDevice: PlayDirect(0); break;
    case kRecorder: StartPlaybackAt(0, 0, kPause, mask); break;
    case kNewRecorder: StartPlaybackAt(m_currentChannel, 0, kPlayStop, mask); break;
    default: break;
  }
  m_playState = kPlayStop;
}

void CSearchController::StopForBackupEnd() {
  ResetTransportImages();
  m_playState = kPlayStop;
}

// --- Seeking ------------------------------------------------------------------------------------

void CSearchController::OnTimeLineReleased() {
  if (Locked()) return;
  if (m_mode == 2) {
    m_seekPending = true;
    m_seekTick = GetTickCount64();
  } else {
    Seek();
  }
}

void CSearchController::OnTimeLineSeek() { PostDialogMessage(UM_SEARCH_SLIDER_SEEK, 0); }

void CSearchController::OnSeekTick() {
  if (m_mode != 2 || !m_seekPending || GetTickCount64() - m_seekTick < m_timing.seekDelayMs) return;
  TakePendingSeek();
}

void CSearchController::TakePendingSeek() {
  if (m_mode != 2 || !m_seekPending) return;
  m_seekPending = false;
  if (DeviceClass() > kCamera) m_reportsMoveDisplay = false;
  Seek();
}

void CSearchController::Seek() {
  if (m_playState != kFrameForward && m_playState != kFrameBack) m_ignoreNextReport = true;
  m_clock.Restart();
  const int position = m_timeLine.Position();
  // The position asks for the recorded time that Play asks for there.
  const int64_t t = PlayTimeOf(position);
  int64_t shown = t;
  if (m_mode == 2)
    shown = ShownTimeOfDevice(t, m_dst, SeekAddsAtStartHour(m_playState), m_secondPass, m_calendarDate,
                              &m_repeatedHourFlag);
  if (m_mode >= 2) {
    SetShownTimeText(DateOf(shown), m_mode == 2 && m_dst.endDay && m_repeatedHourFlag);
    m_currentDate = DateOf(shown);
  }
  bool asked = false;
  if (m_mode == 2) {
    if (m_timeLine.NextRecordPosition() < 0) {
      PausePlayback();
    } else if (IsRunning(m_playState)) {
      if (DeviceClass() == kDirectDevice) {
        PlayDirect(0);
        SeekDirect(t);
        PlayDirect(m_playState);
        asked = true;
      } else if (DeviceClass() > kCamera) {
        StartPlaybackAt(TransportChannel(), t, kPlayStop, SplitMaskOfControl());
        StartPlaybackAt(TransportChannel(), t, m_playState, SplitMaskOfControl());
        m_reportsMoveDisplay = false;
        asked = true;
      }
    }
  }
  m_lastSliderTime = shown;
  m_lastSliderPosition = m_timeLine.Position();
  // A still picture's seek asks the recorder for nothing: its next step goes there first.
  m_seekUnsent = m_mode == 2 && !asked;
  // The wait cursor until playback answers from the new place.
  if (asked) {
    m_seekWaiting = true;
    SetBusy(true);
  }
  qCDebug(lcSearch, "seek to %lld, shown %s", static_cast<long long>(t), qUtf8Printable(m_shownTimeText));
}

void CSearchController::EndSeekWait() {
  if (!m_seekWaiting) return;
  m_seekWaiting = false;
  SetBusy(false);
}

// --- The shown time -------------------------------------------------------------------------------

void CSearchController::OnPlayTimeShown(int64_t t) {
  if (m_skipOnce) {
    m_skipOnce = false;
    return;
  }
  if (m_seekPending) return;
  // Playback answered the seek (the report is of its request): reports move the display
  // again.
  if (!m_reportsMoveDisplay) m_reportsMoveDisplay = true;
  EndSeekWait();
  if (m_ignoreNextReport && m_playState != kFrameForward && m_playState != kFrameBack) {
    m_ignoreNextReport = false;
    return;
  }
  SYSTEMTIME st{};
  if (!TimeToSystemTime(t, &st) || st.wYear <= 1970) return;
  if (m_mode == 2 && (m_playState == kPlayStop || m_playState == kPause)) return;
  int64_t shown = t;
  if (m_mode == 2)
    shown = ShownTimeOfDevice(t, m_dst, ReportAddsAtStartHour(m_playState), m_secondPass, m_currentDate,
                              &m_repeatedHourFlag);
  m_shownPlayTime = shown;
  const SYSTEMTIME shownSt = DateOf(shown);
  if (IsRunning(m_playState)) m_currentDate = shownSt;
  // Live, the device tells whether its time lies in the repeated hour's second pass.
  const bool prime = m_mode == 2 ? m_dst.endDay && m_repeatedHourFlag
                                 : m_mode == 1 && m_control.DstState() == kDstStateRepeatedHour;
  SetShownTimeText(shownSt, prime);
  qCDebug(lcSearch, "shown time %s", qUtf8Printable(m_shownTimeText));
  if (m_hold) {
    if (shown < m_holdTime) return;
    m_hold = false;
  }
  if (m_searchBusy || m_mode == 1) return;
  // The day view's thumb moves in steps of about two minutes; the hour view's, of a few
  // seconds, follows every shown time.
  if (std::llabs(shown - m_lastSliderTime) > 10 || (m_timeLine.HourView() && shown != m_lastSliderTime)) {
    const bool after = m_dst.endDay && (m_repeatedHourFlag || shownSt.wHour >= m_dst.changeHour);
    if (!(m_dst.endDay && shownSt.wHour == 23))
      m_timeLine.SetTimePos(shownSt.wHour, shownSt.wMinute, shownSt.wSecond, after);
    m_lastSliderTime = shown;
    m_lastSliderPosition = m_timeLine.Position();
  }
  if (IsRunning(m_playState)) {
    const SYSTEMTIME cal = m_calendarDate;
    if (cal.wYear != shownSt.wYear || cal.wMonth != shownSt.wMonth || cal.wDay != shownSt.wDay) {
      const bool otherMonth = cal.wYear != shownSt.wYear || cal.wMonth != shownSt.wMonth;
      SetCalendarDate(AtTime(shownSt, 0, 0, 0));
      if (otherMonth) {
        m_keepCalendarView = true;
        if (DeviceClass() == kDirectDevice)
          m_control.SetSearchDate(CalendarTime());
        else
          m_control.SearchMonth(CalendarTime());
      }
      PostDialogMessage(UM_SEARCH_DAY, 0);
    }
  }
}

// --- Jump message -------------------------------------------------------------------------------------

void CSearchController::OnJump(int64_t t, int64_t c) {
  const JumpAction action = DecideJump(t, c, m_calendarDate.wDay);
  if (action == JumpAction::kIgnore) return;
  const int channel = static_cast<int>(c);
  qCDebug(lcSearch, "jump to channel %d at %lld", channel, static_cast<long long>(t));
  if (action == JumpAction::kPlayNow) {
    StartPlaybackAt(channel - 1, t - 5, m_playState, MaskOfChannel(channel - 1, ChannelCount(), 0));
    SelectChannel(channel - 1);
    return;
  }
  m_requestedChannel = channel;
  const SYSTEMTIME date = DateOf(t - 5);
  const SYSTEMTIME cal = m_calendarDate;
  const bool sameMonth = cal.wYear == date.wYear && cal.wMonth == date.wMonth;
  SetCalendarDate(AtTime(date, 0, 0, 0));
  m_requestedTime = t;
  m_playState = kPause;
  StartPlaybackAt(0, 0, kPause, 0);
  ResetTransportImages();
  if (sameMonth) {
    m_timeLine.ClearDayTable();
    m_dayResults = 0;
    for (int ch = 0; ch < ChannelCount(); ++ch) m_control.SearchDay(ch, t);
  } else {
    m_control.SearchMonth(t);
  }
}

// --- Split and channel buttons -------------------------------------------------------------------------

void CSearchController::SelectView(int view) {
  m_selectedView = view;
  Refresh(SearchView::kSelection);
}

void CSearchController::ApplySpeedLimitOfView() {
  const int next = SpeedAfterViewChange(m_playState, m_control.SplitCount());
  if (next == m_playState) return;
  m_playState = next;
  if (Direction(next) > 0)
    m_transport.forwardSpeed = next;
  else
    m_transport.rewindSpeed = next;
  Refresh(SearchView::kTransport);
}

void CSearchController::PlayShownView(int command) {
  const int n = ChannelCount();
  if (m_view == 1)
    StartPlaybackAt(m_currentChannel, 0, command, MaskOfChannel(m_currentChannel, n, ExtraCount()));
  else
    StartPlaybackAt(0, 0, command, MaskOfSplit(m_view, n, ExtraCount()));
}

void CSearchController::RestartShownView() {
  if (m_mode != 2 || !IsRunning(m_playState)) return;
  if (ProtocolVersion() > 7) {
    ApplySpeedLimitOfView();
    PlayShownView(kPause);
    m_settle.Start(m_timing.settleMs, [this] { ResumeShownView(); });
  } else if (DeviceClass() == kNewRecorder && m_view == 1) {
    // The older protocol stops the channel and plays it again at normal speed.
    PlayShownView(kPlayStop);
    m_settle.Start(m_timing.settleMs, [this] {
      if (m_mode != 2 || !IsRunning(m_playState)) return;
      m_playState = kPlay;
      PlayShownView(kPlay);
      m_transport = TransportFaces{};
      ShowPlayFace(true);
    });
  }
}

void CSearchController::ResumeShownView() {
  if (m_mode != 2 || !IsRunning(m_playState)) return;
  PlayShownView(m_playState);
}

void CSearchController::SelectChannel(int n) {
  if ((m_view == 1 && n == m_currentChannel) || n >= ChannelCount() || n < 0 || m_mode == 0 || Locked() ||
      (m_mode == 2 && ChannelCount() == 0))
    return;
  if (DeviceClass() == kNewRecorder && !m_clock.Reporting() && IsRunning(m_playState) && g_channelSwitched &&
      GetTickCount64() - g_lastChannelSwitch < kChannelSwitchMs)
    return;
  g_lastChannelSwitch = GetTickCount64();
  g_channelSwitched = true;
  m_currentChannel = n;
  m_view = 1;
  if (m_mode >= 2) {
    m_timeLine.SetChannelMask(1u << n);
    SetFilterIndex(n + 1);
  }
  const uint64_t mask = MaskOfChannel(n, ChannelCount(), ExtraCount());
  if (m_mode == 1) {
    if (!m_localRecording) m_control.SetSplit(mask, 101);
    // The PTZ number of the channel now shown, while the panel shows numbers.
    if (m_ptz.Group() >= kPtzPresetGroup && m_ptz.Group() <= kPtzScanGroup) ShowPtzNumber(m_ptz.Label(n));
    m_control.SetSplit(n, 1);
  } else if (m_mode == 2) {
    m_control.SetSplit(mask, 201);
    m_control.SetSplit(n, 1);
    m_control.CurrentChannel();
    // Playback restarts on the channel once the control has laid it out.
    m_settle.Start(m_timing.settleMs, [this] { RestartShownView(); });
  } else if (m_mode == 3) {
    m_control.SetSplit(n, 1);
  }
  SelectView(1);
}

void CSearchController::OnSplit(int k) {
  if (m_mode == 0 || Locked() || (DeviceClass() == kNewRecorder && m_mode == 2 && ProtocolVersion() < 8)) return;
  if (k != 16) m_currentChannel = 0;
  m_timeLine.SetChannelMask(0xFFFF);
  SetFilterIndex(0);
  const int n = ChannelCount();
  if ((k == 4 && n == 4) || (k == 9 && (n == 8 || n == 9))) m_control.SetSplit(0, 16);
  // The layout starts at the first channel: the split plays channels 0..k-1 (its mask),
  // whichever channel was shown alone before.
  m_control.SetSplit(0, k);
  const uint64_t mask = MaskOfSplit(k, n, ExtraCount());
  if (m_mode == 1) {
    if (!m_localRecording) m_control.SetSplit(mask, 100 + k);
  } else if (m_mode == 2) {
    m_control.SetSplit(mask, 200 + k);
    if (ProtocolVersion() > 7 && IsRunning(m_playState)) {
      ApplySpeedLimitOfView();
      StartPlaybackAt(0, 0, kPause, mask);
      m_settle.Start(m_timing.settleMs, [this] { ResumeShownView(); });
    }
  }
  m_view = k;
  SelectView(k);
}

void CSearchController::OnViewChanged() {
  if (ChannelCount() == 1 || m_mode == 0) return;
  const int c = m_control.CurrentChannel();
  const int s = m_control.SplitCount();
  const int n = ChannelCount();
  m_view = s;
  if (s == 1) {
    m_currentChannel = c;
    SelectView(1);
    const uint64_t mask = MaskOfChannel(c, n, ExtraCount());
    if (m_mode == 1) {
      if (!m_localRecording) m_control.SetSplit(mask, 101);
    } else if (m_mode == 2) {
      m_control.SetSplit(mask, 201);
      m_timeLine.SetChannelMask(c >= 0 && c < 32 ? 1u << c : 0);
      SetFilterIndex(c + 1);
      if (ProtocolVersion() >= 8 && IsRunning(m_playState)) {
        StartPlaybackAt(c, 0, kPause, mask);
        m_settle.Start(m_timing.settleMs, [this] { ResumeShownView(); });
      }
    }
    return;
  }
  SelectView(s);
  m_currentChannel = c;
  const uint64_t mask = MaskOfSplit(s, n, ExtraCount());
  if (m_mode == 1) {
    if (!m_localRecording) m_control.SetSplit(mask, 100 + s);
  } else if (m_mode == 2) {
    m_control.SetSplit(mask, 200 + s);
    m_currentChannel = 0;
    m_timeLine.SetChannelMask(0xFFFF);
    SetFilterIndex(0);
  }
  if (n == 4) {
    m_control.SetSplit(0, 16);
    m_control.SetSplit(0, 4);
  }
  if (m_mode == 2 && ProtocolVersion() >= 8 && IsRunning(m_playState)) {
    ApplySpeedLimitOfView();
    StartPlaybackAt(0, 0, kPause, mask);
    m_settle.Start(m_timing.settleMs, [this] { ResumeShownView(); });
  }
}

void CSearchController::OnChannelFilter(int entry) {
  if (entry <= 0)
    m_timeLine.SetChannelMask(0xFFFF);
  else if (entry <= kMaxChannels)
    m_timeLine.SetChannelMask(1u << (entry - 1));
  m_filterIndex = entry;
}

// --- Go back, volume, key frames -------------------------------------------------------------------

bool CSearchController::GoBackAllowed() const {
  return m_mode == 2 && m_connect->ConnectedMask() != 0 && !Locked();
}

int64_t CSearchController::TimeSearchStart() {
  const SYSTEMTIME& st = m_currentDate;
  const SYSTEMTIME& cal = m_calendarDate;
  if (m_mode == 2 && st.wYear == cal.wYear && st.wMonth == cal.wMonth && st.wDay == cal.wDay)
    return SystemTimeToTime(st);
  return PositionClockTime(m_timeLine.Position());
}

void CSearchController::GoTo(int64_t chosen, bool secondPass) {
  TakePendingSeek();
  secondPass = secondPass && m_dst.endDay;
  SYSTEMTIME c = DateOf(chosen);
  // The skipped hour of the start day does not exist: the time moves on by an hour.
  if (m_dst.startDay && c.wHour == m_dst.startHour - 1) {
    chosen += 3600;
    c = DateOf(chosen);
  }
  // On the end day the hours from the change on (and the repeated hour's second pass) lie
  // one row further.
  const bool after = m_dst.endDay && (secondPass || c.wHour >= m_dst.changeHour);
  m_timeLine.SetTimePos(c.wHour, c.wMinute, c.wSecond, after);
  if (m_playState == kPlayStop || m_playState == kFrameForward || m_playState == kFrameBack ||
      m_playState == kPause) {
    // Playback starts first; the chosen time follows once the control has settled.
    OnPlay();
    m_settle.Start(m_timing.settleMs, [this, chosen, secondPass] {
      if (m_mode == 2) PlayChosenTime(chosen, secondPass);
    });
    return;
  }
  PlayChosenTime(chosen, secondPass);
}

void CSearchController::PlayChosenTime(int64_t chosen, bool secondPass) {
  if (m_timeLine.NextRecordPosition() < 0) {
    ShowMessageBox(SearchText(IDS_NO_DATA), GetSearchAppTitle(), BoxIcon::Information);
    return;
  }
  const int command = m_playState == kFrameForward || m_playState == kFrameBack ? kPlay : m_playState;
  const int64_t device = DeviceClass() == kNewRecorder && m_timeLine.Position() == 0
                             ? chosen
                             : DeviceTimeOfClock(chosen, m_dst, secondPass);
  StartPlaybackAt(TransportChannel(), device, command, SplitMaskOfControl());
}

void CSearchController::OnVolumeChanged(int volume) {
  if (Locked()) return;
  qCDebug(lcSearch, "OnHScroll: %d", volume);
  m_control.SetVolume(volume);
}

void CSearchController::OnIFrameOnly() {
  if (Locked() || m_mode != 2) return;
  if (m_control.DeviceFamily() != 1 || ProtocolVersion() < 12) return;
  m_iframeFlags = ToggledKeyFrameFlags(m_iframeFlags, ChannelCount());
  qCDebug(lcSearch, "key frames only: 0x%x", unsigned{m_iframeFlags});
  // Playback goes on from where it is, asking for the new frames.
  StartPlaybackAt(0, 0, m_playState, 0);
}

void CSearchController::ToggleLocalRecording() {
  m_localRecording = !m_localRecording;
  Refresh(SearchView::kTools);
}

// --- Live controls ----------------------------------------------------------------------------------

void CSearchController::Relayout(const std::function<void()>& layout) {
  m_control.PauseLive(true);
  layout();
  // A live pause the operator chose goes on.
  if (!m_livePause) m_control.PauseLive(false);
}

void CSearchController::OnLivePause() {
  if (Locked() || m_mode == 0) return;
  m_livePause = !m_livePause;
  if (m_livePause) {
    m_control.PauseLive(true);
    m_control.MuteAudio(true);
  } else {
    m_control.PauseLive(false);
    if (m_audioOn) m_control.MuteAudio(false);
  }
  Refresh(SearchView::kTools);
}

void CSearchController::SetAudio(bool on, int volume) {
  if (Locked() || on == m_audioOn) return;
  if (on) {
    m_control.MuteAudio(false);
    m_control.SetVolume(volume);
  } else if (!m_livePause) {
    m_control.MuteAudio(true);
  }
  m_audioOn = on;
  Refresh(SearchView::kTools);
}

void CSearchController::OnMicrophone() {
  if (Locked() || m_mode != 1 || !AnyChannelConnected()) return;
  const int cls = DeviceClass();
  if (cls == kDirectDevice) {
    m_mic = !m_mic;
    m_control.EnableAudio(m_mic);
  } else if (cls == kCamera) {
    // The flag follows the device's answer.
    if (m_mic)
      m_control.SetChannelAudio(m_control.CurrentChannel(), false);
    else
      for (int i = 0; i < kMaxChannels; ++i) m_control.SetChannelAudio(i, true);
  } else if (m_mic) {
    m_control.SetChannelAudio(0, false);
    m_control.EnableAudio(false);
  } else {
    m_control.SetChannelAudio(0, true);
  }
}

void CSearchController::OnAudioState(int state) {
  m_mic = state == 1;
  if (state == 0 || state == 1) m_control.EnableAudio(state == 1);
}

void CSearchController::OnAlarmButton() {
  if (Locked()) return;
  // The device's alarm outputs, as it told at its connection.
  if (m_connect->AlarmSupport() == 0) {
    PostDialogMessage(UM_SEARCH_UNSUPPORTED, 0);
    return;
  }
  if (m_mode == 0) return;
  const bool direct = DeviceClass() == kDirectDevice;
  const bool third = !direct && m_control.DeviceFamily() == 2 && ProtocolVersion() >= 5;
  const bool on = !m_alarmOut;
  if (direct)
    m_control.SetAlarmOut(on ? 0 : 1);
  else if (third)
    m_control.SetAlarmOut3(0, on ? 1 : 0, 1);
  else
    m_control.SetAlarmOut2(0, on ? 1 : 0);
  m_alarmOut = on;
  Refresh(SearchView::kTools);
}

void CSearchController::PtzCommand(int channel, int code, int value) {
  if (!AnyChannelConnected()) return;
  if (DeviceClass() == kDirectDevice) {
    m_control.PtzCommand(code);
    return;
  }
  if (!ModelHasPtz(m_control.ModelCode(channel))) {
    PostDialogMessage(UM_SEARCH_UNSUPPORTED, 0);
    return;
  }
  m_control.PtzChannelCommand(channel, code, value);
}

void CSearchController::PtzPressed(int code) {
  if (PtzPressClearsSupportFlag(code)) m_deviceSupportsCommands = false;
  PtzCommand(m_control.CurrentChannel(), code, 0);
}

void CSearchController::ShowPtzNumber(int number) {
  m_ptzNumberText = number >= 1 && number <= 99 ? QString::number(number) : QString();
  Refresh(SearchView::kTools);
}

// --- Channel status and frame rate --------------------------------------------------------------------

void CSearchController::OnChannelStatus(const std::vector<LONG>& a) {
  auto arg = [&a](size_t i) { return i < a.size() ? a[i] : 0; };
  const int c = arg(0);
  if (c < 0 || c >= kMaxChannels) return;
  const uint32_t bit = 1u << c;
  const LONG t = arg(1);
  const int disk = DiskUsePercent(arg(9));
  if (disk >= 0) {
    m_diskUse = disk;
    m_ui.ShowProgress(disk);
  }
  if (arg(2) == 0 && !(m_videoLostMask & bit)) {
    m_videoLostMask |= bit;
    PostDialogMessage(UM_SEARCH_VIDEO_LOST, bit);
  } else if (arg(2) != 0 && (m_videoLostMask & bit)) {
    m_videoLostMask &= ~bit;
    PostDialogMessage(UM_SEARCH_VIDEO_BACK, bit);
  }
  if (arg(5) != 0 && !(m_motionMask & bit)) {
    m_motionMask |= bit;
    PostDialogMessage(UM_SEARCH_MOTION, bit);
  } else if (arg(5) == 0) {
    m_motionMask &= ~bit;
  }
  if (arg(4) != 0 && !(m_sensorMask & bit)) {
    m_sensorMask |= bit;
    PostDialogMessage(UM_SEARCH_SENSOR, m_sensorMask);
  } else if (arg(4) == 0) {
    m_sensorMask &= ~bit;
  }
  LONG alarm = arg(7);
  if (DeviceClass() != kDirectDevice && m_control.DeviceFamily() == 2 && ProtocolVersion() >= 5)
    alarm = (alarm & 0x0F) & ((alarm >> 4) & 0x0F);
  if (alarm != 0 && !(m_alarmMask & bit)) {
    m_alarmMask |= bit;
    PostDialogMessage(UM_SEARCH_ALARM, m_alarmMask);
  } else if (alarm == 0 && (m_alarmMask & bit)) {
    m_alarmMask &= ~bit;
    if (m_alarmMask == 0) {
      m_alarmOut = false;
      Refresh(SearchView::kTools);
    }
  }
  if (m_mode == 1 && (m_connect->ConnectedMask() & bit) && t > 0) {
    if (m_shownPlayTime != 0 && std::llabs(int64_t{t} - m_shownPlayTime) > 1800) m_shownPlayTime = 0;
    if (m_shownPlayTime == 0 || t > m_shownPlayTime) {
      m_shownPlayTime = t;
      PostDialogMessage(UM_SEARCH_PLAY_TIME, t);
    }
  }
  if (m_mode == 2) {
    const LONG status = arg(10);
    if (status == kStatusStopBackup) {
      m_control.StopRemoteBackup(c);
    } else if (status == kStatusDropped || status == kStatusBusy) {
      if (AnyChannelConnected() || !m_connect->Running(Purpose::kLive))
        for (int ch = 0; ch < kMaxChannels; ++ch) m_control.DisconnectChannel(ch);
      InterruptBackup();
    }
  }
}

LRESULT CSearchController::OnFrameRate(WPARAM fps, LPARAM bytes) {
  const bool zero = m_livePause || fps == 0 || bytes == 0;
  const double f = zero ? 0.0 : static_cast<double>(fps);
  const double k = zero ? 0.0 : static_cast<double>(bytes) * 8.0 / 1024.0;
  m_frameRateText = QString::asprintf("FPS : %3.f\t  ", f) + SearchText(IDS_BIT_RATE).arg(QString::asprintf("%4.1f", k));
  qCDebug(lcSearch, "frame rate line %s", qUtf8Printable(m_frameRateText));
  Refresh(SearchView::kTools);
  return m_livePause ? 0 : 1;
}

}  // namespace search
