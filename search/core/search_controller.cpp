// The controller's set-up, modes, messages, control events, connections, search and
// calendar; the playback, the shown time, the screens and the live controls are
// search_playback.cpp.
#include "search/core/search_controller.h"

#include <algorithm>
#include <optional>

#include "client/core/util/message_box.h"
#include "search/core/backup_rules.h"
#include "search/core/playback_control.h"
#include "search/core/search_strings.h"
#include "viewer/yolctrl/yolctrl_ids.h"

namespace search {
namespace {

// The pause between the channels' disconnections when search mode is entered again.
constexpr unsigned kDisconnectGapMs = 5;
// The wait before the channels' names are asked (the control settles its connections).

}  // namespace

bool PressGuard::Accept(unsigned ms) {
  const uint64_t now = GetTickCount64();
  if (m_pressed && now - m_last < ms) return false;
  m_last = now;
  m_pressed = true;
  return true;
}

CSearchController::CSearchController(PlaybackControl& control, SearchView& view, const StartItems& start,
                                     ControllerTiming timing)
    : m_control(control), m_ui(view), m_timing(timing), m_start(start), m_window(*this) {
  m_site = SiteConnection{start.site.siteName, start.site.address, start.site.userId, start.site.password,
                          start.site.port};
  m_window.Create(nullptr, RECT{0, 0, 0, 0});
  m_connect = std::make_unique<CSearchConnect>(m_control, m_window.Handle(), timing.connect);
  ShowCalendarDay(LocalSystemTime());
  Act(m_live.OnFrameRate(0, 0));
}

CSearchController::~CSearchController() {
  m_connect->SetQuit();
  m_connect->StopAll();
  m_connect.reset();
}

CSearchController::Deferred::Deferred() {
  m_timer.setSingleShot(true);
  QObject::connect(&m_timer, &QTimer::timeout, [this] {
    // The step may start the next one.
    std::function<void()> step = std::move(m_step);
    m_step = nullptr;
    if (step) step();
  });
}

void CSearchController::Deferred::Start(unsigned ms, std::function<void()> step) {
  m_step = std::move(step);
  m_timer.start(static_cast<int>(ms));
}

void CSearchController::Deferred::Cancel() {
  m_timer.stop();
  m_step = nullptr;
}

void CSearchController::Start() {
  m_control.SetNotifyMessage(UM_SEARCH_NOTIFY);
  m_control.EnableLiveItems(true);
  m_control.ShowStatusText(GetSearchAppTitle());
  m_control.ShowStatusText2(QString(17, u' '));
  m_control.InitControl();
  m_control.SetOption(0);
  m_control.ResetView();
  ResetToStopped();

  const SiteItems& site = m_start.site;
  if (m_start.result == CommandLineResult::kAccepted) {
    m_own.iframeFlags = LoadIFrameMask(site.siteName);
    m_search.RequestPlayback(site.channel, site.playTime > 0 ? site.playTime : 0);
    if (site.playTime > 0) ShowCalendarDay(DateOf(site.playTime));
    m_connect->SetSite(m_site);
    m_own.connectShowsDisconnect = true;
    m_own.connectWait = true;
    m_control.ResetView();
    if (IsDirectDeviceUser(site.userId)) {
      m_connect->connectKind = 1;
      m_connect->SetDeviceClass(kDirectDevice);
      m_control.ShowStatusText(SearchText(IDS_CONNECTING));
      m_control.ConnectDevice(site.address, site.port, site.password);
      m_directConnectStarted = true;
      SetMode(3);
    } else {
      m_connect->connectKind = 2;
      EnterSearch();
      m_connect->Start(Purpose::kSearch);
    }
  } else if (m_start.result == CommandLineResult::kRefused) {
    qCWarning(lcSearch, "command line refused: an address or password over %d characters or a "
                        "port outside 1..65535; staying idle", kMaxFieldChars);
    // The operator reads what a site that does not answer shows.
    m_control.ShowStatusText(SearchText(IDS_CONNECT_FAILED));
  }
  Refresh(SearchView::kButtons);
}

// --- Calendar and what the dialog shows ----------------------------------------------------

void CSearchController::EndConnectWait() {
  m_own.connectWait = false;
  Refresh(SearchView::kButtons);
}

void CSearchController::EndReconnectWait() {
  m_own.reconnectLock = false;
  Refresh(SearchView::kCalendar | SearchView::kButtons | SearchView::kTools);
}

void CSearchController::EndConnectionWaits() {
  m_names.Cancel();
  Refresh(m_search.EndSearch());
  m_own.connectWait = false;
  m_own.reconnectLock = false;
}

void CSearchController::ShowCalendarDay(const SYSTEMTIME& date) {
  Refresh(m_search.SetCalendarDate(date));
  m_clock.SetCurrentDate(m_state.calendarDate);
}

DayDevice CSearchController::Device() const {
  return {m_connect->DeviceClass(), m_connect->ChannelCount(), m_control.ChannelCount(0)};
}

void CSearchController::Act(DayActions act) {
  if (act.clearDay) m_clock.ClearDay();
  if (act.mergeChannel >= 0) m_clock.MergeDayAnswer(act.mergeChannel, act.block);
  DayActions read;  // what the direct device's table read leaves to be done
  for (const DayRequest& r : act.requests) {
    switch (r.kind) {
      case DayRequest::kSearchMonth: m_control.SearchMonth(r.time); break;
      case DayRequest::kSetSearchDate: m_control.SetSearchDate(r.time); break;
      case DayRequest::kSearchDay: m_control.SearchDay(r.channel, r.time); break;
      case DayRequest::kDirectDayTable: {
        // The device's own table, complete already or told by Notify 5.
        auto table = std::make_unique<DayTable>();
        const bool complete = m_control.DayTable(r.time, table.get());
        if (complete) m_clock.SetDayTable(*table);
        read.Add(m_search.OnDirectDayTable(complete));
        break;
      }
    }
  }
  act.Add(std::move(read));
  if (act.thumbToStart) m_clock.ThumbTo(0);
  if (act.refresh) Refresh(act.refresh);
  if (act.showStill) {
    if (m_state.mode == 2) m_own.playState = m_connect->DeviceClass() == kDirectDevice ? kPlayStop : kPause;
    if (m_state.mode == 3) m_own.playState = kPlayStop;
  }
  if (act.dayShown) {
    Refresh(m_clock.ShowDay(act.date, act.repeatedHour, act.follow, act.atMidnight));
    qCDebug(lcSearch, "day result %04d-%02d-%02d: %d rows", act.date.wYear, act.date.wMonth, act.date.wDay,
            m_timeLine.View().Rows());
  }
  if (act.answered) {
    m_own.transportEnabled = m_own.searchEnabled = true;
    EndConnectWait();
  }
  if (!act.status.isEmpty()) m_control.ShowStatusText(act.status);
  for (const auto& [msg, lParam] : act.posts) PostDialogMessage(msg, lParam);
  if (act.playChannel >= 0) {
    // The channel is shown first: playback asks for the requested time on its screen.
    Screens(&CScreens::SelectChannel, act.playChannel);
    OnPlay();
  }
}

// --- Messages ----------------------------------------------------------------------------------

void CSearchController::PostDialogMessage(UINT msg, LPARAM lParam) {
  PostMessage(m_window.Handle(), msg, 0, lParam);
}

void CSearchController::InterruptBackup() {
  if (m_connect->backupRunning && m_connect->backupDialogOpen) m_ui.BackupInterrupted();
}

LRESULT CSearchController::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case UM_SEARCH_CALENDAR_MARKS: Act(m_search.MarkCalendar(static_cast<LONG>(lParam))); return 0;
    case UM_SEARCH_CHANNEL_MASKS:
      Screens(&CScreens::OnChannelMasks, lParam == 1 || lParam == 2 ? static_cast<int>(lParam) : 0);
      return 0;
    case UM_SEARCH_DAY: Act(m_search.StartDaySearch(Device())); return 0;
    case UM_SEARCH_LIVE_SETUP: OnLiveSetup(); return 0;
    case UM_SEARCH_RESET: OnReset(static_cast<int>(lParam)); return 0;
    case UM_SEARCH_RESET_BUTTONS:
      ResetTransportImages();
      m_clock.ClearMarks();
      m_own.localRecording = false;
      Refresh(SearchView::kTools);
      return 0;
    case UM_SEARCH_MONTH_RESULT: Act(m_search.OnMonthResult(static_cast<LONG>(lParam), Device())); return 0;
    case UM_SEARCH_DAY_RESULT: Act(m_search.OnDayResult(Device())); return 0;
    case UM_SEARCH_PLAYBACK_REFUSED: OnPlaybackRefused(); return 0;
    case UM_SEARCH_SETUP: OnSearchSetup(); return 0;
    case UM_SEARCH_PLAY_TIME:
      // Live, the device tells whether its time lies in the repeated hour's second pass.
      Act(m_clock.TakeShownTime(wParam, static_cast<int64_t>(lParam),
                                m_state.mode == 1 && m_control.DstState() == kDstStateRepeatedHour));
      return 0;
    case UM_SEARCH_SEEK_TICK:
      Act(m_clock.SeekTick(GetTickCount64(), m_timing.seekDelayMs, m_connect->DeviceClass()));
      return 0;
    case UM_SEARCH_PLAY: OnPlay(); return 0;
    case UM_SEARCH_GOTO: OnJump(static_cast<int64_t>(wParam), static_cast<int64_t>(lParam)); return 0;
    case UM_SEARCH_SLIDER_SEEK: Act(m_clock.Seek(m_connect->DeviceClass())); return 0;
    case UM_SEARCH_UNSUPPORTED:
      ShowMessageBox(SearchText(IDS_NOT_SUPPORTED), GetSearchAppTitle(), BoxIcon::Information);
      return 0;
    case UM_SEARCH_FRAME_RATE: {
      const LiveActions act = m_live.OnFrameRate(wParam, lParam);
      Act(act);
      return act.answer;
    }
    case UM_SEARCH_CONNECT_BUTTON:
      // The button offers "Connect" again unless a connection is up or being made: the live
      // set-up posts this message too, and the button must not offer to connect then.
      m_own.connectShowsDisconnect = ConnectButtonDisconnects();
      m_own.searchEnabled = true;
      Refresh(SearchView::kButtons);
      return 1;
    case UM_SEARCH_CHANNEL_NAMES:
      // The control settles its connections first.
      m_names.Start(m_timing.channelNamesMs, [this] {
        if (m_state.closing) return;
        for (int ch = 0; ch < m_connect->ChannelCount(); ++ch) m_control.RequestChannelName(ch);
      });
      return 1;
    case UM_SEARCH_SET_OPTION: m_control.SetOption(static_cast<int>(lParam)); return 1;
    // What the connections tell, on this thread and at once.
    case UM_SEARCH_CONNECT_ENDED:
      m_ui.HideWaitBox();
      if (wParam == static_cast<WPARAM>(Purpose::kSearch)) {
        qCDebug(lcSearch, "search worker ended");
        // The wait for the search connections after a backup ends. A dropped connection
        // released the control's screens of its channels: the search connection made
        // again shows the current view again.
        EndReconnectWait();
        Act(m_screens.ShowViewAgain(ScreenFactsNow(), m_connect->ConnectedMask() != 0));
      }
      return 1;
    case UM_SEARCH_SEARCH_CONNECTED:
      if (!m_ui.WaitBoxShown()) PostDialogMessage(UM_SEARCH_SETUP, 0);
      return 1;
    case UM_SEARCH_BACKUP_READY: m_ui.BackupChannelsReady(); return 1;
    case UM_SEARCH_BACKUP_CANNOT_START: m_ui.BackupCannotStart(); return 1;
    default:
      return m_ui.OnViewMessage(msg, wParam, lParam);
  }
}

void CSearchController::OnControlEvent(DISPID id, const std::vector<LONG>& a) {
  auto arg = [&a](size_t i) { return i < a.size() ? a[i] : 0; };
  switch (id) {
    case yol::kNotify:
      if (arg(0) == yol::kNotifyDirectBackupProgress || arg(0) == yol::kNotifyDirectBackupDone ||
          arg(0) == yol::kNotifyDirectBackupPosition)
        m_ui.OnBackupEvent(id, a);
      else
        OnNotify(arg(0), arg(1), arg(2));
      break;
    case yol::kViewChanged: Screens(&CScreens::OnViewChanged); break;
    case yol::kChannelConnected: m_connect->OnChannelConnected(arg(0)); break;
    case yol::kRtspDisconnected: m_connect->OnRtspDisconnected(arg(0)); break;
    case yol::kRtspConnectFailed: m_connect->OnRtspConnectFailed(arg(0), arg(1)); break;
    case yol::kNetworkLost: m_connect->OnNetworkLost(arg(0)); break;
    case yol::kMonthSearchDone:
      Act(m_search.OnMonthSearchDone(arg(0), arg(1), arg(1) >= 0 ? m_control.MonthResult(arg(0)) : 0));
      break;
    case yol::kDaySearchDone: {
      // The channel's answer as the control gives it, and of channel 0 the recorder's
      // daylight-saving start and end.
      DayAnswer answer;
      const int channel = arg(0), status = arg(1);
      if (status >= 0 && channel >= 0 && channel < kMaxChannels) {
        m_control.DayResult(channel, &answer.block);
        if (channel == 0) {
          answer.dstStart = m_control.DstStartTime();
          answer.dstEnd = m_control.DstEndTime();
        }
      }
      Act(m_search.OnDaySearchDone(channel, status, std::move(answer)));
      break;
    }
    case yol::kLiveChannelClosed: m_connect->OnLiveChannelClosed(arg(0)); break;
    case yol::kPlaybackEnded: OnPlaybackEnded(arg(1)); break;
    case yol::kChannelStatus: Live(&CLiveControls::OnChannelStatus, a); break;
    case yol::kAudioStateChanged: Act(m_live.OnAudioState(arg(1))); break;
    case yol::kPresetChanged:
      if (!m_state.Locked() && m_state.mode != 0) Act(m_live.ShowPtzNumberOf(m_control.CurrentChannel()));
      break;
    case yol::kCommandResult: Act(m_live.OnCommandResult(arg(1))); break;
    case yol::kPlayTime:
      // Channel, time, the recorder's report's milliseconds and its age.
      PostShownTime(m_clock.Report(arg(0), arg(1), GetTickCount64(), a.size() > 3 ? arg(2) : -1, arg(3)));
      break;
    case yol::kBackupTime:
    case yol::kBackupChannelDone:
      m_ui.OnBackupEvent(id, a);
      break;
    case yol::kChannelNameReady: {
      const int ch = arg(0);
      if (ch < 0 || ch >= kMaxChannels) break;
      if (const std::optional<QString> caption = m_screens.CaptionOf(ch, m_control.ChannelName(ch)))
        m_control.SetChannelTitle(ch, *caption);
      break;
    }
    default:
      break;
  }
}

void CSearchController::OnNotify(int code, LONG p1, LONG p2) {
  switch (code) {
    case 1:
      if (!m_ui.FullScreen()) {
        m_own.siteTextShown = true;
        Refresh(SearchView::kModeControls);
      }
      break;
    case 2:
      if (m_connect->Quit()) break;
      m_control.ShowStatusText(SearchText(m_connect->ConnectedMask() ? IDS_NETWORK_LOSS : IDS_CONNECT_FAILED));
      m_connect->SetConnectedMask(0);
      InterruptBackup();  // a direct device's backup ends with its connection
      PostDialogMessage(UM_SEARCH_RESET, kResetReasonLost);
      break;
    case 3:
      m_connect->SetExtraChannelCount(p2);
      m_connect->SetConnectedMask(1);
      m_connect->SetChannelCount(p1);
      m_connect->SetAlarmSupport(m_control.AlarmSupport());
      m_control.ShowStatusText(SearchText(IDS_LINK_CONNECTED));
      PostDialogMessage(UM_SEARCH_LIVE_SETUP, 0);
      if (m_state.mode == 3) EnterSearch();
      break;
    case 4: Act(m_search.OnDirectMonth(p2)); break;
    // The direct connection's day table is complete: the control copies it out now.
    case 5: Act(m_search.OnDirectTableTold()); break;
    case 6: PostDialogMessage(UM_SEARCH_PLAYBACK_REFUSED, 0); break;
    case 7: PostDialogMessage(UM_SEARCH_SETUP, 0); break;
    case 8: PostDialogMessage(UM_SEARCH_CONNECT_BUTTON, 0); break;
    case 9:
      if (m_state.mode == 2)
        PostShownTime(m_clock.Report(p1, p2, GetTickCount64()));
      else
        PostDialogMessage(UM_SEARCH_PLAY_TIME, p2);
      break;
    case yol::kNotifyFrameRate:
      // The shown channel's pictures and bytes per second, for the line above the screens.
      if (!m_ui.FullScreen())
        PostMessage(m_window.Handle(), UM_SEARCH_FRAME_RATE, static_cast<WPARAM>(std::max<LONG>(p1, 0)),
                    static_cast<LPARAM>(std::max<LONG>(p2, 0)));
      break;
    case 22: case 23: case 24: case 25:
      if (m_connect->Quit()) break;
      m_connect->SetConnectedMask(0);
      if (code == 22) m_control.ShowStatusText(SearchText(IDS_WRONG_PASSWORD));
      if (code == 23) m_control.ShowStatusText(SearchText(IDS_CONNECT_FAILED));
      if (code == 25) m_control.ShowStatusText(SearchText(IDS_CONNECT_LIMIT));
      PostDialogMessage(UM_SEARCH_RESET, code);
      break;
    default:
      break;
  }
}

// --- Modes ---------------------------------------------------------------------------------------

void CSearchController::SetMode(int mode) {
  if (mode != m_state.mode) {
    qCDebug(lcSearch, "mode %d", mode);
    EndModeRequests();
    // The calendar's searches belong to search mode.
    if (m_state.mode == 2) Refresh(m_search.EndSearch());
  }
  m_own.mode = mode;
  m_connect->mode = mode;
  Refresh(SearchView::kModeControls);
}

void CSearchController::ResetToStopped() {
  m_disconnects.Cancel();
  m_settle.Cancel();
  m_control.LocalRecordOff();
  m_own.localRecording = false;
  const int oldMode = m_state.mode;
  m_own.playState = kPlayStop;
  m_control.PauseLive(false);
  m_control.MuteAudio(false);
  if (oldMode == 2) {
    PlayDirect(0);
    ResetTransportImages();
  }
  m_clock.SetCurrentDate(m_state.calendarDate);
  // The clock beside the calendar shows its day, not the last time played.
  Refresh(m_clock.ShowTime(AtTime(m_state.calendarDate, 0, 0, 0), false));
  m_clock.ClearDay(true);
  for (int ch = 0; ch < kMaxChannels; ++ch) m_control.SetChannelTitle(ch, QStringLiteral("CH-%1").arg(ch + 1));
  // The screens let go of the channels they showed: a connection that ends later takes
  // nothing of them, and each keeps its caption.
  m_control.SetChannelMask(oldMode == 1 ? 1 : 2, 0);
  m_control.EnableLiveItems(false);
  m_control.SetDisplayMode(0);
  m_control.ResetView();
  m_search.ForgetDay();
  SetMode(3);
  PostDialogMessage(UM_SEARCH_CHANNEL_MASKS, 3);
  // Sixteen screens from the first channel; nothing is shown, and the transport is offered
  // again.
  Act(m_screens.Stop());
  m_own.noPicture = true;
  m_own.transportEnabled = true;
  // No picture comes any more: the rate line must not keep the last connection's figures.
  Act(m_live.OnFrameRate(0, 0));
  if (m_connect->DeviceClass() > kDirectDevice) m_connect->DisconnectAll();
  Refresh(SearchView::kModeControls | SearchView::kTools | SearchView::kSelection | SearchView::kButtons);
}

void CSearchController::EnterSearch() {
  if (m_connect->DeviceClass() == kCamera) return;
  m_own.transportEnabled = m_own.searchEnabled = false;
  m_control.LocalRecordOff();
  m_own.noPicture = true;
  m_control.PauseLive(false);
  m_control.MuteAudio(false);
  m_control.SetVolume(m_ui.Volume());
  Refresh(m_search.LockCalendar());
  ShowCalendarDay(AtTime(m_state.calendarDate, 0, 0, 0));
  m_clock.Restart();
  m_clock.ThumbTo(0);
  m_search.StartAtMidnight();
  m_control.EnableLiveItems(false);
  m_control.PrepareSearch();
  m_control.ResetView();
  m_own.playState = kPlayStop;
  if (m_state.mode == 3 || m_state.mode == 1) {
    m_own.localRecording = false;
    ResetTransportImages();
  }
  // Before channel 0 answers the class is not known yet: a connection by channels is
  // taken as a recorder, so that the search mode is set before the first answer.
  if (m_connect->DeviceClass() > kDirectDevice || m_connect->connectKind == 2) {
    m_control.SetChannelMask(2, 0);
    SetMode(2);
  } else {
    PostDialogMessage(UM_SEARCH_CHANNEL_MASKS, 2);
  }
  if (m_connect->DeviceClass() > kCamera) {
    // The channels' connections go first; the search connections follow them.
    if (m_connect->LinkUp())
      DisconnectChannelsApart(0, [this] { StartSearchWorker(); });
    else
      StartSearchWorker();
  }
  m_own.siteTextShown = true;
  Refresh(SearchView::kModeControls | SearchView::kButtons | SearchView::kTools);
}

void CSearchController::DisconnectChannelsApart(int from, std::function<void()> done) {
  if (from >= kMaxChannels) {
    if (done) done();
    return;
  }
  m_control.DisconnectChannel(from);
  m_disconnects.Start(kDisconnectGapMs,
                      [this, from, done = std::move(done)]() mutable { DisconnectChannelsApart(from + 1, std::move(done)); });
}

void CSearchController::StartSearchWorker() {
  // Search mode may have been left while the channels were disconnected.
  if (m_state.closing || m_state.mode == 1 || m_state.mode == 3 || m_connect->Running(Purpose::kSearch)) return;
  m_connect->Start(Purpose::kSearch);
}

void CSearchController::OnLiveSetup() {
  m_connect->SetLinkUp(true);
  m_own.connectWait = false;
  m_own.connectShowsDisconnect = true;
  // The number of the current channel's preset, tour or scan, while the panel shows them.
  Act(m_live.ShowPtzNumberOf(m_control.CurrentChannel()));
  Refresh(SearchView::kButtons);
  if (m_state.mode == 3) return;
  m_own.noPicture = false;  // the live pictures come
  PostDialogMessage(UM_SEARCH_CHANNEL_NAMES, 0);
  m_control.EnableLiveItems(true);
  SetMode(1);
  m_control.SetChannelMask(1, MaskOfAllChannels(m_connect->ChannelCount(), m_connect->ExtraChannelCount()));
  if (m_connect->DeviceClass() == kCamera) {
    m_control.SetDisplayMode(2);
    Act(m_screens.ShowCamera());
  } else {
    m_control.SetDisplayMode(0);
  }
  m_control.SetVolume(m_ui.Volume());
  m_clock.SetCurrentDate(LocalSystemTime());
  m_own.trayIcon = kTrayIconConnected;
  if (m_connect->DeviceClass() > kCamera) {
    PostDialogMessage(UM_SEARCH_CONNECT_BUTTON, 0);
    for (int ch = 0; ch < m_connect->ChannelCount(); ++ch) m_control.EnableChannel(ch, true);
  }
  Refresh(SearchView::kModeControls | SearchView::kButtons);
}

void CSearchController::OnReset(int reason) {
  qCDebug(lcSearch, "reset, reason %d", reason);
  // The connection is over: the Connect button offers to connect again.
  m_connect->SetLinkUp(false);
  m_directConnectStarted = false;
  m_own.trayIcon = kTrayIconIdle;
  m_own.playState = kPlayStop;
  m_connect->SetConnectedMask(0);
  m_search.ForgetMarkedDays();
  ShowCalendarDay(LocalSystemTime());
  if (m_ui.FullScreen()) m_ui.LeaveFullScreen();
  ResetToStopped();
  ResetTransportImages();
  m_clock.ClearDay();
  m_clock.ClearMarks();
  // An active alarm output is shown off, live pause ends, the PTZ numbers start again.
  m_live.Reset();
  m_control.LocalRecordOff();
  m_ui.ShowProgress(0);
  m_own.connectShowsDisconnect = ConnectButtonDisconnects();
  Act(m_screens.LayoutChannelButtons(16));
  m_control.SetDisplayMode(0);
  SetMode(3);
  EndConnectionWaits();
  m_own.transportEnabled = m_own.searchEnabled = true;
  Refresh(SearchView::kModeControls | SearchView::kSelection | SearchView::kButtons | SearchView::kTools);
}

void CSearchController::OnSearchButton() {
  if (m_state.Locked() || m_state.mode != 1 || m_connect->Running(Purpose::kLive)) return;
  if (m_connect->LinkUp() && m_connect->DeviceClass() != kCamera)
    EnterSearch();
  else
    ResetToStopped();
}

void CSearchController::OnPbButton() {
  if (m_state.Locked() || !m_pbPress.Accept(m_timing.guards.pbMs)) return;
  if (!m_connect->LinkUp() || m_connect->Running(Purpose::kSearch) || m_disconnects.Pending()) return;
  if (m_state.mode == 2)
    ResetToStopped();
  else if (m_state.mode == 3)
    EnterSearch();
}

bool CSearchController::ConnectButtonDisconnects() const {
  return m_connect->LinkUp() || m_connect->AnyRunning() || m_directConnectStarted;
}

void CSearchController::Disconnect() {
  m_disconnects.Cancel();
  EndModeRequests();
  EndConnectionWaits();
  if (m_connect->connectKind == 1) {
    m_control.DisconnectDevice();
    // The control tells nothing of a disconnection it was asked for: the device's
    // connection is over now, and the reset below follows.
    m_connect->SetConnectedMask(0);
  } else {
    m_connect->Stop(Purpose::kSearch);
    m_connect->Stop(Purpose::kBackup);
    if (m_connect->ConnectedMask() == 0 || m_state.mode == 3) m_control.DisconnectDevice();
    m_connect->DisconnectAll();
    m_own.searchEnabled = true;
    Refresh(SearchView::kButtons);
  }
  m_directConnectStarted = false;
  m_connect->SetLinkUp(false);
  m_control.ShowStatusText(SearchText(IDS_LINK_DISCONNECTED));
  m_own.connectShowsDisconnect = false;
  Refresh(SearchView::kButtons);
  // Nothing was connected yet: no disconnection event brings the reset.
  if (m_state.mode != 3 && m_connect->ConnectedMask() == 0) PostDialogMessage(UM_SEARCH_RESET, kResetReasonLost);
}

void CSearchController::Connect(const SiteConnection& site) {
  m_site = site;
  m_connect->SetSite(site);
  m_own.connectShowsDisconnect = true;
  m_own.connectWait = true;
  m_connect->connectKind = 2;
  // The device's class is known again once its channel 0 answers; until then the
  // connection by channels is taken as a recorder's, whatever was connected before.
  m_connect->SetDeviceClass(kDirectDevice);
  m_control.ResetView();
  m_connect->SetLastConnectError(0);
  Refresh(SearchView::kButtons | SearchView::kModeControls);
  if (m_state.mode == 1) {
    m_connect->Start(Purpose::kLive);
  } else if (m_state.mode == 3) {
    EnterSearch();
    if (!m_disconnects.Pending()) StartSearchWorker();
  }
}

void CSearchController::Shutdown() {
  if (m_state.closing) return;
  m_control.ShowStatusText(SearchText(IDS_LINK_DISCONNECTED));
  m_connect->StopAll();
  m_control.LocalRecordOff();
  m_own.localRecording = false;
  m_settle.Cancel();
  m_disconnects.Cancel();
  if (m_connect->ConnectedMask() != 0 || m_connect->connectKind == 1) {
    if (m_connect->connectKind == 1)
      m_control.DisconnectDevice();
    else
      DisconnectChannelsApart(0, nullptr);
  }
  m_own.closing = true;
  m_connect->SetQuit();
}

// --- Search ----------------------------------------------------------------------------------------

void CSearchController::OnSearchSetup() {
  SetMode(2);
  m_connect->SetLinkUp(true);
  Act(m_search.SearchMonth(Device()));
  const int n = m_connect->ChannelCount();
  Act(m_screens.FillChannelFilter(n, true));
  PostDialogMessage(UM_SEARCH_CHANNEL_NAMES, 0);
  Act(m_screens.LayoutChannelButtons(n));
  const int view = ViewForChannelCount(n);
  if (m_connect->DeviceClass() == kNewRecorder && m_control.ProtocolVersion() <= 7) {
    Screens(&CScreens::SelectChannel, 0);
    m_control.SetDisplayMode(2);
  } else {
    if (n > 1) Screens(&CScreens::OnSplit, view);
    m_control.SetDisplayMode(0);
  }
  Refresh(SearchView::kModeControls);
}

void CSearchController::EndModeRequests() {
  m_settle.Cancel();
  Act(m_clock.EndRequests());
}

void CSearchController::OnCalendarChosen(const SYSTEMTIME& date, bool monthChanged) {
  // A seek to the time line's place waits no longer: the place is of another search.
  if (m_state.mode == 2) m_clock.DropPendingSeek();
  Act(m_search.Choose(date, monthChanged, Device()));
  if (m_state.mode == 2 && IsRunning(m_state.playState)) {
    if (m_connect->DeviceClass() == kDirectDevice) {
      m_own.playState = kPlayStop;
      PlayDirect(0);
    } else {
      m_own.playState = kPause;
      PlayTransport(0, kPause, false);
    }
  }
  if (m_state.mode == 2) Act(m_screens.Release());
  ResetTransportImages();
  m_clock.ClearMarks();
  m_own.noPicture = true;
  Refresh(SearchView::kTools);
}

// --- Time line controls --------------------------------------------------------------------------

void CSearchController::OnTimeSearchButton() {
  if (m_state.Locked() || !m_clock.ToggleHourView()) return;
  Refresh(SearchView::kTools);
}

void CSearchController::OnMarkIn() {
  if (m_state.Locked() || !m_state.transportEnabled) return;
  m_clock.MarkIn();
  Refresh(SearchView::kTools);
}

void CSearchController::OnMarkOut() {
  if (m_state.Locked() || !m_state.transportEnabled || !m_state.marks.in) return;
  m_clock.MarkOut();
  Refresh(SearchView::kTools);
}

void CSearchController::ClearMarks() {
  m_clock.ClearMarks();
  Refresh(SearchView::kTools);
}

void CSearchController::SetLock(bool on, const QString& text) {
  qCDebug(lcSearch, "lock %s", on ? "on" : "off");
  m_own.locked = on;
  m_own.lockText = on ? text : QString();
  m_timeLine.SetLocked(on);
  Refresh(SearchView::kCalendar | SearchView::kButtons | SearchView::kTools);
}

void CSearchController::LockWhileReconnecting() {
  // The calendar and the cursor wait with the lock, until the search connections are back.
  m_own.reconnectLock = true;
  Refresh(SearchView::kCalendar | SearchView::kButtons | SearchView::kTools);
}

MarkedRange CSearchController::MarkRange() { return m_clock.Range(); }


}  // namespace search
