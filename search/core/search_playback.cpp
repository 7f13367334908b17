// The controller's playback: the transport, the play clock's requests, the jump message,
// the playback of the shown view and what the screens' steps leave to be done.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "client/core/util/message_box.h"
#include "search/core/backup_rules.h"
#include "search/core/playback_control.h"
#include "search/core/search_controller.h"
#include "search/core/search_strings.h"

namespace search {

// --- Playback -----------------------------------------------------------------------------------

void CSearchController::StartPlaybackAt(int channel, int64_t time, int command, uint64_t mask) {
  const int version = m_control.ProtocolVersion();
  qCDebug(lcSearch, "play state %d on channel %d from %lld", command, channel, static_cast<long long>(time));
  // Bit of the channel for the clock request, for example channel 3 gives 0x8; a channel outside
  // 0..kMaxChannels-1 gives 0.
  const uint32_t one = channel >= 0 && channel < kMaxChannels ? 1u << channel : 0;
  // A request of the operator's replaces the step of an earlier one still waiting.
  m_settle.Cancel();
  // What the screens hand back for the current facts is carried out before the new request is
  // sent.
  Act(m_screens.TakeBack(ScreenFactsNow()));
  if (version >= 8) {
    // A mask of none plays the channel's own stream.
    const uint32_t channels = static_cast<uint32_t>(mask) & 0xFFFFu;
    PostShownTime(m_clock.Request(channels != 0 ? channels : one, time, command, GetTickCount64()));
    // Key frames only are asked for when the device is a new recorder, its protocol is 12 or more,
    // and every channel's flag asks for them.
    const bool keyOnly =
        m_connect->DeviceClass() == kNewRecorder && version >= 12 &&
        AllKeyFramesOnly(m_state.iframeFlags, m_connect->ChannelCount());
    m_control.StartPlaybackMulti(channel, time, command, keyOnly, mask);
  } else {
    // Protocol versions below 8 have no channel mask: only the channel's own bit goes to the
    // clock.
    PostShownTime(m_clock.Request(one, time, command, GetTickCount64()));
    m_control.StartPlayback(channel, time, command);
  }
}

void CSearchController::PlayTransport(int64_t time, int command, bool alone) {
  const ScreenFacts screens = ScreenFactsNow();
  // alone passes a mask of 0, so on protocol 8 or more the clock request falls back to the
  // transport channel's own bit.
  StartPlaybackAt(m_screens.TransportChannel(screens), time, command, alone ? 0 : m_screens.SplitMask(screens));
}

// Direct devices play all channels together, so the clock request covers all 16 bits and takes
// time 0.
void CSearchController::PlayDirect(int command) {
  m_settle.Cancel();
  Act(m_screens.TakeBack(ScreenFactsNow()));
  PostShownTime(m_clock.Request(0xFFFFu, 0, command, GetTickCount64()));
  m_control.PlayControl(command);
}

// A seek keeps the current play state, so the clock expects the same speed at the new time.
void CSearchController::SeekDirect(int64_t time) {
  m_settle.Cancel();
  Act(m_screens.TakeBack(ScreenFactsNow()));
  PostShownTime(m_clock.Request(0xFFFFu, time, m_state.playState, GetTickCount64()));
  m_control.SetPlayTime(time);
}

void CSearchController::PostShownTime(int64_t shown) {
  // A shown time of 0 is not posted.
  if (shown == 0) return;
  // The clock's tag travels in wParam and the shown time in lParam.
  PostMessage(m_window.Handle(), UM_SEARCH_PLAY_TIME, static_cast<WPARAM>(m_clock.Tag()), static_cast<LPARAM>(shown));
}

// Order matters: the requested plays run first, then the frame-step timer, the new play state, the
// refresh, and last the day-reached step, whose own actions come back through this same method.
void CSearchController::Act(const ClockActions& act) {
  for (const ClockPlay& play : act.plays) {
    switch (play.kind) {
      case ClockPlay::kTransport: PlayTransport(play.time, play.command, play.alone); break;
      case ClockPlay::kDirectPlay: PlayDirect(play.command); break;
      case ClockPlay::kDirectSeek: SeekDirect(play.time); break;
      case ClockPlay::kPause: PausePlayback(); break;
    }
  }
  if (act.frameStepSettled) {
    // The state is read again when the timer fires, because the mode or play state may have
    // changed in the meantime; only a frame step still under way in search mode is resent, at time
    // 0.
    m_settle.Start(m_timing.settleMs, [this] {
      const int now = m_state.playState;
      if (m_state.mode != 2 || (now != kFrameForward && now != kFrameBack)) return;
      PlayTransport(0, now, false);
    });
  }
  // A negative play state means the clock leaves the state unchanged.
  if (act.playState >= 0) m_own.playState = act.playState;
  if (act.refresh) Refresh(act.refresh);
  if (act.dayReached) Act(m_search.PlaybackReachedDay(act.day, Device()));
}

void CSearchController::ResetTransportImages() {
  m_own.transport = TransportFaces{};
  Refresh(SearchView::kTransport);
}

void CSearchController::ShowPlayFace(bool playing) {
  m_own.transport.playing = playing;
  Refresh(SearchView::kTransport);
}

// Any seek wait is ended first so its reply is not taken for the pause.
void CSearchController::PausePlayback() {
  Act(m_clock.EndSeekWait());
  // A direct device gets a stop (PlayDirect(0)) and the stop state; other devices get a transport
  // pause on the shown split's channels.
  if (m_connect->DeviceClass() == kDirectDevice) {
    PlayDirect(0);
    m_own.playState = kPlayStop;
  } else {
    PlayTransport(0, kPause, false);
    m_own.playState = kPause;
  }
  ResetTransportImages();
}

void CSearchController::OnPlay() {
  // A press is rejected while locked, when the transport is disabled, or when it comes within
  // playMs of the last accepted press.
  if (m_state.Locked() || !m_state.transportEnabled || !m_playPress.Accept(m_timing.guards.playMs)) return;
  // A seek still pending is carried out before the play decision, so playback starts from it.
  Act(m_clock.TakePendingSeek(m_connect->DeviceClass()));
  int64_t time = 0;
  if (m_state.mode == 2) {
    const int cls = m_connect->DeviceClass();
    // Pressing Play while playing at normal speed pauses: a direct device stops, a camera keeps
    // playing, anything else pauses. At any other running speed the press returns to normal play.
    if (IsRunning(m_state.playState)) {
      if (m_state.playState == kPlay)
        m_own.playState = cls == kDirectDevice ? kPlayStop : cls == kCamera ? kPlay : kPause;
      else
        m_own.playState = kPlay;
    } else {
      m_own.noPicture = false;
      int found = m_timeLine.NextRecordPosition();
      // With no recording ahead, nothing is played: the state becomes stop or pause and the view
      // is marked as having no picture.
      if (found < 0) {
        m_own.playState = cls == kDirectDevice ? kPlayStop : kPause;
        m_own.noPicture = true;
      } else {
        // found is passed by address so PlayTimeFrom can move it; the thumb then goes to that same
        // position.
        time = m_clock.PlayTimeFrom(&found, 1, cls);
        m_clock.ThumbTo(found);
        m_own.playState = kPlay;
      }
    }
    // Direct devices seek first and then play the new state; a time asked for by a jump to another
    // day replaces the found time and is used only once.
    if (cls == kDirectDevice) {
      if (m_state.requestedTime > 0) time = m_search.TakeRequestedTime();
      SeekDirect(time);
      PlayDirect(m_state.playState);
    } else if (cls > kCamera) {
      // Stop and pause send time 0 instead of the found time.
      int64_t t = (m_state.playState == kPlayStop || m_state.playState == kPause) ? 0 : time;
      if (m_state.requestedTime > 0) t = m_search.TakeRequestedTime();
      PlayTransport(t, m_state.playState, false);
    }
    // Runs only in search mode, after the requests are sent.
    m_clock.ReportsMoveAgain();
  }
  qCDebug(lcSearch, "play state %d", m_state.playState);
  if (IsRunning(m_state.playState)) {
    m_own.transport = TransportFaces{};
    ShowPlayFace(true);
  } else {
    // A still picture answers no seek.
    Act(m_clock.EndSeekWait());
    ShowPlayFace(false);
  }
}

void CSearchController::OnFastForward() {
  // Unlike Play, fast forward has no press-interval guard.
  if (m_state.Locked() || !m_state.transportEnabled) return;
  Act(m_clock.TakePendingSeek(m_connect->DeviceClass()));
  m_clock.Restart();
  int found = m_timeLine.NextRecordPosition();
  ResetTransportImages();
  const int cls = m_connect->DeviceClass();
  // Playback that runs goes on from where it is, also when the ladder starts again.
  const bool running = IsRunning(m_state.playState);
  // At or above the top speed for this device and view, the state is set to stop so that
  // NextFastForward starts the ladder from its first speed.
  if (m_state.mode == 2 &&
      SpeedMagnitude(m_state.playState) >=
          TopSpeed(cls, m_control.ProtocolVersion(), m_connect->ChannelCount(), true, m_control.SplitCount()))
    m_own.playState = kPlayStop;
  m_own.playState = NextFastForward(m_state.playState, m_state.mode == 2);
  m_own.transport.forwardSpeed = m_state.playState;
  // With no recording ahead, the speed set above is overridden: search mode pauses the playback,
  // and the state ends as stop for a direct device or outside search mode, and pause otherwise.
  if (found < 0) {
    if (m_state.mode == 2) PausePlayback();
    m_own.playState = cls == kDirectDevice || m_state.mode != 2 ? kPlayStop : kPause;
    ResetTransportImages();
    return;
  }
  int64_t time = m_clock.PlayTimeFrom(&found, 1, cls);
  // A recorder already running gets time 0 so it speeds up from where it is rather than jumping to
  // the found position.
  if (cls > kCamera && running) time = 0;
  if (m_state.mode == 2) {
    // Fast forward plays the new speed before seeking; rewind below does it the other way round.
    if (cls == kDirectDevice) {
      PlayDirect(m_state.playState);
      SeekDirect(time);
    } else if (cls > kCamera) {
      PlayTransport(time, m_state.playState, false);
    }
    m_clock.ThumbTo(found);
  }
  m_own.transport.forward = true;
  Refresh(SearchView::kTransport);
  m_own.noPicture = false;
  qCDebug(lcSearch, "play state %d", m_state.playState);
}

void CSearchController::OnRewind() {
  if (m_state.Locked() || !m_state.transportEnabled) return;
  Act(m_clock.TakePendingSeek(m_connect->DeviceClass()));
  m_clock.Restart();
  // The next shown time is skipped, presumably so the position does not jump back before rewinding
  // starts.
  m_clock.SkipNextShown();
  int found = m_timeLine.PreviousRecordPosition();
  // Unlike fast forward, no recording behind leaves the state and the transport faces untouched.
  if (found < 0) return;
  ResetTransportImages();
  const int cls = m_connect->DeviceClass();
  const bool running = IsRunning(m_state.playState);
  if (m_state.mode == 2 &&
      SpeedMagnitude(m_state.playState) >=
          TopSpeed(cls, m_control.ProtocolVersion(), m_connect->ChannelCount(), false, m_control.SplitCount()))
    m_own.playState = kPlayStop;
  m_own.playState = NextRewind(m_state.playState);
  m_own.transport.rewindSpeed = m_state.playState;
  int64_t time = m_clock.PlayTimeFrom(&found, -1, cls);
  // In mode 3, a current date with a year from 1971 to 2999 replaces the found time as the rewind
  // start.
  if (m_state.mode == 3 && m_state.currentDate.wYear > 1970 && m_state.currentDate.wYear < 3000)
    time = SystemTimeToTime(m_state.currentDate);
  if (cls > kCamera && running) time = 0;
  if (m_state.mode == 2) {
    if (cls == kDirectDevice) {
      SeekDirect(time);
      PlayDirect(m_state.playState);
    } else if (cls > kCamera) {
      PlayTransport(time, m_state.playState, false);
    }
  }
  m_own.transport.rewind = true;
  Refresh(SearchView::kTransport);
  m_own.noPicture = false;
  qCDebug(lcSearch, "play state %d", m_state.playState);
}

void CSearchController::OnFrameStep(int code) {
  if (m_state.Locked() || !m_state.transportEnabled ||
      !m_stepPress.Accept(m_timing.guards.stepMs))
    return;
  const int cls = m_connect->DeviceClass();
  // Only a recorder's step asks for the protocol version.
  Act(m_clock.FrameStep(code, cls, m_state.mode == 2 && cls > kCamera ? m_control.ProtocolVersion() : 0));
  ResetTransportImages();
  m_own.noPicture = false;
  qCDebug(lcSearch, "play state %d", m_state.playState);
}

void CSearchController::OnMinuteJump(int code) {
  if (m_state.Locked() || !m_state.transportEnabled) return;
  // Forward jumps have their own press guard; backward jumps share the frame-step guard, checked
  // against the jump interval.
  if (code == kMinuteForward) {
    if (!m_jumpForwardPress.Accept(m_timing.guards.jumpMs)) return;
  } else if (!m_stepPress.Accept(m_timing.guards.jumpMs)) {
    return;
  }
  Act(m_clock.MinuteJump(code, m_connect->DeviceClass()));
  // Only a stopped or paused transport has its faces reset; a running one keeps them.
  if (m_state.playState == kPlayStop || m_state.playState == kPause) ResetTransportImages();
}

void CSearchController::OnPlaybackEnded(int status) {
  // Only statuses -4 and -5 stop the transport; any status still goes to the clock below.
  if (status == -4 || status == -5) {
    m_own.playState = kPlayStop;
    // A new recorder gets command 0 sent to each of its channels on the shown split's mask.
    if (m_connect->DeviceClass() == kNewRecorder)
      for (int i = 0; i < m_connect->ChannelCount(); ++i)
        StartPlaybackAt(i, 0, 0, m_screens.SplitMask(ScreenFactsNow()));
    ResetTransportImages();
  }
  Act(m_clock.PlaybackEnded());
}

void CSearchController::OnPlaybackRefused() {
  // The flag is set before any mode handling, so it holds in every mode.
  m_playbackRefused = true;
  // A refused playback ends the wait for the search connections; the operator's lock stays.
  EndReconnectWait();
  // Live mode only re-enables Search, search mode also leaves full screen and shows the
  // remote-priority text, and mode 3 shows an error box instead.
  if (m_state.mode == 1) {
    m_own.searchEnabled = true;
    Refresh(SearchView::kButtons);
  } else if (m_state.mode == 2) {
    if (m_ui.FullScreen()) m_ui.LeaveFullScreen();
    m_own.searchEnabled = true;
    Refresh(SearchView::kButtons);
    m_control.ShowStatusText(SearchText(IDS_REMOTE_PRIORITY));
  } else if (m_state.mode == 3) {
    ShowMessageBox(SearchText(IDS_PLAYBACK_DENIED), GetSearchAppTitle(), BoxIcon::Error);
  }
}

void CSearchController::StopForBackup() {
  // A seek or a step still waiting would ask the recorder during the backup.
  EndModeRequests();
  // The mask covers the device's ordinary channels and its extra channels.
  const uint64_t mask = MaskOfAllChannels(m_connect->ChannelCount(), m_connect->ExtraChannelCount());
  // Direct devices stop, older recorders pause from channel 0, and new recorders stop on the
  // current channel; any other class sends nothing but still ends in the stop state.
  switch (m_connect->DeviceClass()) {
    case kDirectDevice: PlayDirect(0); break;
    case kRecorder: StartPlaybackAt(0, 0, kPause, mask); break;
    case kNewRecorder: StartPlaybackAt(m_state.currentChannel, 0, kPlayStop, mask); break;
    default: break;
  }
  m_own.playState = kPlayStop;
}

void CSearchController::StopForBackupEnd() {
  ResetTransportImages();
  m_own.playState = kPlayStop;
  // The seek wait is ended last, after the faces and the state are reset.
  Act(m_clock.EndSeekWait());
}

// --- Seeking ------------------------------------------------------------------------------------

void CSearchController::OnTimeLineReleased() {
  if (m_state.Locked()) return;
  // In search mode the seek is only timestamped, to be made later; other modes seek at once for
  // the device's class.
  if (m_state.mode == 2)
    m_clock.SeekLater(GetTickCount64());
  else
    Act(m_clock.Seek(m_connect->DeviceClass()));
}

// The seek itself runs when the dialog handles the posted message.
void CSearchController::OnTimeLineSeek() { PostDialogMessage(UM_SEARCH_SLIDER_SEEK, 0); }

// --- Jump message -------------------------------------------------------------------------------------

void CSearchController::OnJump(int64_t t, int64_t c) {
  // The calendar's day decides whether the jump plays at once, goes to another day, or is ignored.
  const JumpAction action = DecideJump(t, c, m_state.calendarDate.wDay);
  if (action == JumpAction::kIgnore) return;
  // The message's channel counts from 1; the screens and the playback count from 0.
  const int channel = static_cast<int>(c);
  qCDebug(lcSearch, "jump to channel %d at %lld", channel, static_cast<long long>(t));
  const bool direct = m_connect->DeviceClass() == kDirectDevice;
  if (action == JumpAction::kPlayNow) {
    if (direct) {
      // The device plays all its channels: the channel is shown, the position moves.
      Screens(&CScreens::SelectChannel, channel - 1);
      // Playback starts five time units before the jump time, here and on the other paths.
      SeekDirect(t - 5);
      return;
    }
    // Only the jumped-to channel's bit is in the mask, so the current play state continues on that
    // channel alone.
    StartPlaybackAt(channel - 1, t - 5, m_state.playState, MaskOfChannel(channel - 1, m_connect->ChannelCount(), 0));
    Screens(&CScreens::SelectChannel, channel - 1);
    return;
  }
  // For another day, the calendar goes to that day's midnight and the channel and time are stored
  // for the playback that follows the search.
  const SYSTEMTIME date = DateOf(t - 5);
  const SYSTEMTIME cal = m_state.calendarDate;
  const bool sameMonth = cal.wYear == date.wYear && cal.wMonth == date.wMonth;
  ShowCalendarDay(AtTime(date, 0, 0, 0));
  m_search.RequestPlayback(channel, t);
  if (direct) {
    m_own.playState = kPlayStop;
    PlayDirect(0);
  } else {
    m_own.playState = kPause;
    // The pause goes to channel 0 with a mask of 0 while the new day is searched.
    StartPlaybackAt(0, 0, kPause, 0);
  }
  ResetTransportImages();
  // Whether the month changed is passed on to the calendar search.
  Act(m_search.SearchCalendarDate(!sameMonth, Device()));
}

// --- The shown view's playback and the screens ------------------------------------------------------

ScreenFacts CSearchController::ScreenFactsNow() {
  // A fresh snapshot each call: the control's current channel, split count and the clock's
  // reporting state are read at this moment.
  return {.deviceClass = m_connect->DeviceClass(),
          .channels = m_connect->ChannelCount(),
          .extra = m_connect->ExtraChannelCount(),
          .controlChannel = m_control.CurrentChannel(),
          .controlSplit = m_control.SplitCount(),
          .now = GetTickCount64(),
          .clockReporting = m_clock.Reporting()};
}

void CSearchController::Act(const ScreenActions& act) {
  for (const ScreenRequest& r : act.requests) {
    switch (r.kind) {
      case ScreenRequest::kSetSplit: m_control.SetSplit(r.value, r.code); break;
      case ScreenRequest::kSetChannelMask: m_control.SetChannelMask(r.code, r.value); break;
      // The returned channel is dropped; only the query to the control is wanted.
      case ScreenRequest::kAskCurrentChannel: m_control.CurrentChannel(); break;
      case ScreenRequest::kStopDirectPlayback: PlayDirect(0); break;
    }
  }
  if (act.timeLineMask) m_timeLine.SetChannelMask(*act.timeLineMask);
  if (act.mode >= 0) SetMode(act.mode);
  if (act.ptzNumberOf >= 0) Act(m_live.ShowPtzNumberOf(act.ptzNumberOf));
  if (act.refresh) Refresh(act.refresh);
  // A pause comes before any restart, and the restart waits for the settle timer.
  if (act.pauseThenResume) {
    const ScreenActions::Pause& p = *act.pauseThenResume;
    PauseThenResume(p.channel, p.mask, p.limitSpeed);
  }
  // Playback restarts on the channel once the control has laid it out.
  if (act.restartShownView) m_settle.Start(m_timing.settleMs, [this] { RestartShownView(); });
}

void CSearchController::PlayShownView(int command) {
  const auto [channel, mask] = m_screens.ShownView(ScreenFactsNow());
  StartPlaybackAt(channel, 0, command, mask);
}

void CSearchController::RestartShownView() {
  if (m_state.mode != 2 || !IsRunning(m_state.playState)) return;
  // Protocols above 7 pause and resume the shown view with the speed limited to the new split;
  // older ones only act for a new recorder in view 1.
  if (m_control.ProtocolVersion() > 7) {
    const auto [channel, mask] = m_screens.ShownView(ScreenFactsNow());
    PauseThenResume(channel, mask, true);
  } else if (m_connect->DeviceClass() == kNewRecorder && m_state.view == 1) {
    // The older protocol stops the channel and plays it again at normal speed.
    PlayShownView(kPlayStop);
    // The timer checks again that search mode and running playback still hold before playing at
    // normal speed.
    m_settle.Start(m_timing.settleMs, [this] {
      if (m_state.mode != 2 || !IsRunning(m_state.playState)) return;
      m_own.playState = kPlay;
      PlayShownView(kPlay);
      m_own.transport = TransportFaces{};
      ShowPlayFace(true);
    });
  }
}

void CSearchController::PauseThenResume(int channel, uint64_t mask, bool limitSpeed) {
  // The play state the control's new view allows (its split count as it is now).
  const int next = limitSpeed ? SpeedAfterViewChange(m_state.playState, m_control.SplitCount()) : m_state.playState;
  if (next != m_state.playState) {
    m_own.playState = next;
    // A positive direction updates the forward speed face; any other value updates the rewind
    // face.
    if (Direction(next) > 0)
      m_own.transport.forwardSpeed = next;
    else
      m_own.transport.rewindSpeed = next;
    Refresh(SearchView::kTransport);
  }
  // The pause goes out at once, and the resume waits for the settle timer so the control has laid
  // out the new view.
  StartPlaybackAt(channel, 0, kPause, mask);
  m_settle.Start(m_timing.settleMs, [this] {
    // The resume uses the play state current at firing time, which may differ from the one set
    // above.
    if (m_state.mode == 2 && IsRunning(m_state.playState)) PlayShownView(m_state.playState);
  });
}

// --- Go back, volume, key frames -------------------------------------------------------------------

bool CSearchController::GoBackAllowed() const {
  return m_state.mode == 2 && m_state.transportEnabled && m_connect->ConnectedMask() != 0 && !m_state.Locked();
}

int64_t CSearchController::TimeSearchStart() { return m_clock.TimeSearchStart(); }

// Any pending seek is carried out first; PlaceChosenTime may move the chosen time and change
// secondPass through its pointer.
void CSearchController::GoTo(int64_t chosen, bool secondPass) {
  Act(m_clock.TakePendingSeek(m_connect->DeviceClass()));
  chosen = m_clock.PlaceChosenTime(chosen, &secondPass);
  const int state = m_state.playState;
  // Stopped, paused or stepping playback is started by OnPlay, and the chosen time is sent after
  // the settle timer, captured by value.
  if (state == kPlayStop || state == kFrameForward || state == kFrameBack || state == kPause) {
    // Playback starts first; the chosen time follows once the control has settled.
    OnPlay();
    m_settle.Start(m_timing.settleMs, [this, chosen, secondPass] {
      if (m_state.mode == 2) PlayChosenTime(chosen, secondPass);
    });
    return;
  }
  PlayChosenTime(chosen, secondPass);
}

void CSearchController::PlayChosenTime(int64_t chosen, bool secondPass) {
  // With no recording ahead, an information box is shown and nothing is played.
  if (m_timeLine.NextRecordPosition() < 0) {
    ShowMessageBox(SearchText(IDS_NO_DATA), GetSearchAppTitle(), BoxIcon::Information);
    return;
  }
  // Frame steps become normal play at the chosen time; any other state keeps its speed.
  const int command = m_state.playState == kFrameForward || m_state.playState == kFrameBack ? kPlay : m_state.playState;
  PlayTransport(m_clock.DeviceTimeOfChosen(chosen, secondPass, m_connect->DeviceClass()), command, false);
}

void CSearchController::OnIFrameOnly() {
  if (m_state.Locked() || m_state.mode != 2) return;
  // Only device family 1 on protocol 12 or more has the key-frame-only choice.
  if (m_control.DeviceFamily() != 1 || m_control.ProtocolVersion() < 12) return;
  m_own.iframeFlags = ToggledKeyFrameFlags(m_state.iframeFlags, m_connect->ChannelCount());
  qCDebug(lcSearch, "key frames only: 0x%x", unsigned{m_state.iframeFlags});
  // Playback goes on from where it is, asking for the new frames.
  StartPlaybackAt(0, 0, m_state.playState, 0);
}

void CSearchController::ToggleLocalRecording() {
  if (!m_state.transportEnabled) return;
  // The new value comes from the current state and is written to the dialog's own state, then the
  // tools are redrawn.
  m_own.localRecording = !m_state.localRecording;
  Refresh(SearchView::kTools);
}

// --- The live controls ---------------------------------------------------------------------------

void CSearchController::Act(const LiveActions& act) {
  // Each request is passed to the control in the order given, before the progress, the posts, the
  // refresh and the backup interrupt.
  for (const LiveRequest& r : act.requests) {
    switch (r.kind) {
      case LiveRequest::kPauseLive: m_control.PauseLive(r.on); break;
      case LiveRequest::kMuteAudio: m_control.MuteAudio(r.on); break;
      case LiveRequest::kSetVolume: m_control.SetVolume(r.value); break;
      case LiveRequest::kEnableAudio: m_control.EnableAudio(r.on); break;
      case LiveRequest::kSetChannelAudio: m_control.SetChannelAudio(r.channel, r.on); break;
      case LiveRequest::kSetAlarmOut: m_control.SetAlarmOut(r.value); break;
      // The alarm outputs take 1 or 0 rather than a bool.
      case LiveRequest::kSetAlarmOut2: m_control.SetAlarmOut2(r.channel, r.on ? 1 : 0); break;
      case LiveRequest::kSetAlarmOut3: m_control.SetAlarmOut3(r.channel, r.on ? 1 : 0, r.value); break;
      case LiveRequest::kPtzCommand: m_control.PtzCommand(r.code); break;
      case LiveRequest::kPtzChannelCommand: m_control.PtzChannelCommand(r.channel, r.code, r.value); break;
      case LiveRequest::kSetVideoSize: m_control.SetVideoSize(r.size); break;
      case LiveRequest::kStopRemoteBackup: m_control.StopRemoteBackup(r.channel); break;
      case LiveRequest::kDisconnectChannel: m_control.DisconnectChannel(r.channel); break;
    }
  }
  if (act.progress >= 0) m_ui.ShowProgress(act.progress);
  for (const auto& [msg, lParam] : act.posts) PostDialogMessage(msg, lParam);
  if (act.refresh) Refresh(act.refresh);
  if (act.interruptBackup) InterruptBackup();
}

}  // namespace search
