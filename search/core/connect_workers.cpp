/*
 * Runs the three connection workers and handles the control's connection events for
 * CSearchConnect. Start makes a suspended thread for each purpose, together with a give-up action,
 * and a precise UI timer then wakes that thread. ConnectProc reads the connected mask under m_lock
 * and connects the missing channels through OnUi, which sends each control call to a hidden window
 * on the UI thread. Every way out of ConnectProc's loop goes through Ended. The event handlers run
 * on the UI thread and update the mask, channel count and device class under the same lock. They
 * then wake the workers or post resets to the owner. Start and Stop belong on the UI thread,
 * because Stop joins a worker that may be sending to that thread.
 */
#include "search/core/connect_workers.h"

#include "client/core/util/app_helpers.h"
#include "search/core/search_strings.h"
#include "search/core/playback_control.h"
#include "viewer/yolctrl/yolctrl_ids.h"

// With QtWarningMsg as the default level, the qCDebug lines below print nothing unless logging
// rules enable debug output for this category.
Q_LOGGING_CATEGORY(lcSearch, "vms.search", QtWarningMsg)

namespace search {
namespace {

// Names in the second DDNS domain are resolved by the control itself.
const QString kSecondDdnsSuffix = QStringLiteral(".second-ddns.example");

// Every event handler checks this first, so the shift by channel stays inside the mask and
// out-of-range channels are ignored.
bool ChannelOk(int channel) { return channel >= 0 && channel < kMaxChannels; }

}  // namespace

// Runs a call that OnUi sent from a worker. wParam points at the sender's std::function. That
// pointer stays valid because SendMessage does not return until this handler does.
LRESULT CSearchConnect::UiWindow::WindowProc(UINT msg, WPARAM w, LPARAM l) {
  if (msg == UM_SEARCH_RUN_ON_UI && w != 0) {
    (*reinterpret_cast<const std::function<void()>*>(w))();
    // Returning 1 marks the message as handled. A zero wParam and every other message go to the
    // base window.
    return 1;
  }
  return Window::WindowProc(msg, w, l);
}

// The window is created on the constructing thread, which makes that thread the owner that OnUi
// compares against. Each timer's lambda captures its purpose, so one OnTimer serves all three
// workers.
CSearchConnect::CSearchConnect(PlaybackControl& control, HWND owner, ConnectTiming timing)
    : m_control(control), m_owner(owner), m_timing(timing) {
  m_window.Create(nullptr, RECT{0, 0, 0, 0});
  for (Purpose p : {Purpose::kLive, Purpose::kSearch, Purpose::kBackup}) {
    QTimer& t = W(p).timer;
    t.setTimerType(Qt::PreciseTimer);
    connect(&t, &QTimer::timeout, this, [this, p] { OnTimer(p); });
  }
}

// Order matters. SetQuit wakes every worker so that its loop sees Quit and leaves. StopAll then
// joins them. The window is destroyed last, because a worker may still send to it until it has
// been joined.
CSearchConnect::~CSearchConnect() {
  SetQuit();
  StopAll();
  m_window.Destroy();
}

void CSearchConnect::SetSite(const SiteConnection& site) { m_site = site; }

// On the UI thread fn runs directly. From a worker, SendMessage blocks until the UI thread has run
// fn, so fn and any locals it captures by reference outlive the call.
void CSearchConnect::OnUi(const std::function<void()>& fn) {
  if (m_window.OwnerThreadId() == GetCurrentThreadId()) {
    fn();
    return;
  }
  SendMessage(m_window.Handle(), UM_SEARCH_RUN_ON_UI, reinterpret_cast<WPARAM>(&fn), 0);
}

// Post queues the message and returns. Tell sends it and waits until the owner has handled it.
void CSearchConnect::Post(UINT msg, LPARAM lParam) { PostMessage(m_owner, msg, 0, lParam); }

void CSearchConnect::Tell(UINT msg, WPARAM wParam) { SendMessage(m_owner, msg, wParam, 0); }

void CSearchConnect::ShowStatusText(int textId) { m_control.ShowStatusText(SearchText(textId)); }

// Gives a mask of the low count bits: 3 gives 0b111 and 0 gives 0. A count of 32 or more is
// special-cased because shifting a uint32_t by 32 is undefined.
uint32_t CSearchConnect::FullMask(int count) {
  return count >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << count) - 1;
}

// --- Start, stop and the UI timers -------------------------------------------------------

void CSearchConnect::Start(Purpose p) {
  // Any worker of this purpose that is still running is stopped first, which also resets its
  // tries.
  Stop(p);
  Worker& w = W(p);
  w.stop = std::make_unique<Event>(true, false);
  w.wake = std::make_unique<Event>(false, false);
  // The give-up action depends on the purpose. ConnectProc runs it on the UI thread once too many
  // rounds have passed with nothing connected.
  std::function<void()> giveUp;
  switch (p) {
    case Purpose::kLive:
      // The live worker drops every channel, marks the link down and posts a reset. The reason is
      // connect-limit when the last stored refusal was -4, and failed otherwise.
      giveUp = [this] {
        DisconnectAll();
        SetLinkUp(false);
        Post(UM_SEARCH_RESET,
             LastConnectError() == kRefuseConnectLimit ? kResetReasonConnectLimit : kResetReasonFailed);
      };
      break;
    case Purpose::kSearch:
      // The search worker only disconnects when the link was up. It shows the failure text and
      // resets with the lost reason.
      giveUp = [this] {
        if (LinkUp()) DisconnectAll();
        SetLinkUp(false);
        ShowStatusText(IDS_CONNECT_FAILED);
        Post(UM_SEARCH_RESET, kResetReasonLost);
      };
      break;
    case Purpose::kBackup:
      giveUp = [this] { Tell(UM_SEARCH_BACKUP_CANNOT_START); };
      break;
  }
  // The thread is created suspended so that running is set before its loop starts. If creation
  // fails, the events are released and the worker stays not running.
  w.thread = Thread::CreateSuspended(
      [this, p, giveUp = std::move(giveUp)]() -> unsigned { return ConnectProc(p, giveUp); });
  if (!w.thread) {
    w.stop.reset();
    w.wake.reset();
    return;
  }
  w.running = true;
  w.thread->Resume();
  // The first wake comes after firstWakeMs (100 by default). OnTimer then moves the interval to
  // wakeMs.
  w.timer.start(static_cast<int>(m_timing.firstWakeMs));
}

// Does nothing when no thread exists. Clearing running first stops Wake and OnTimer from touching
// the events that are about to be released.
void CSearchConnect::Stop(Purpose p) {
  Worker& w = W(p);
  if (!w.thread) return;
  w.running = false;
  // Setting stop and then wake makes the worker's Wait return and its loop see stop.
  w.stop->Set();
  w.wake->Set();
  w.thread->Join(INFINITE);  // pumping: a call the worker sends to this thread completes
  // The events are released only after the join, because the thread waits on them until it ends.
  w.thread.reset();
  w.stop.reset();
  w.wake.reset();
  w.timer.stop();
  MutexLock guard(m_lock);
  w.tries = 0;
}

void CSearchConnect::StopAll() {
  Stop(Purpose::kLive);
  Stop(Purpose::kSearch);
  Stop(Purpose::kBackup);
}

bool CSearchConnect::Running(Purpose p) const { return W(p).running; }

bool CSearchConnect::AnyRunning() const {
  return Running(Purpose::kLive) || Running(Purpose::kSearch) || Running(Purpose::kBackup);
}

void CSearchConnect::Wake(Purpose p) {
  Worker& w = W(p);
  // A stopped worker's events are null, so this also checks for them.
  if (w.running && w.wake) w.wake->Set();
}

void CSearchConnect::OnTimer(Purpose p) {
  Worker& w = W(p);
  // The live timer keeps its short first interval while any channel is connected. It moves to
  // wakeMs (4000 by default) only once none are connected.
  if (p == Purpose::kLive) {
    if (!w.running) return;
    Wake(p);
    if (ConnectedMask() == 0) w.timer.setInterval(static_cast<int>(m_timing.wakeMs));
    return;
  }
  // Search and backup move to wakeMs after their first wake.
  w.timer.setInterval(static_cast<int>(m_timing.wakeMs));
  Wake(p);
}

// --- The workers ----------------------------------------------------------------------------

QString CSearchConnect::ChannelAddress(int channel) {
  // Starts from the site address. Unless that address ends with the second DDNS suffix, the
  // control's resolved address replaces it when non-empty. For channel 1 and above on a site
  // inside the DDNS domain, the control's DDNS address wins when non-empty. So channel 0 takes the
  // resolved address, while channel 2 takes the DDNS address.
  QString address = m_site.address;
  if (!address.endsWith(kSecondDdnsSuffix, Qt::CaseInsensitive)) {
    const QString resolved = m_control.ResolvedAddress();
    if (!resolved.isEmpty()) address = resolved;
  }
  if (channel > 0 && m_site.address.contains(GetDdnsDomainSuffix(), Qt::CaseInsensitive)) {
    const QString ddns = m_control.DdnsAddress();
    if (!ddns.isEmpty()) address = ddns;
  }
  return address;
}

void CSearchConnect::ConnectMissing(Purpose p, int count, uint32_t mask) {
  const int purpose = p == Purpose::kLive     ? yol::kPurposeLive
                      : p == Purpose::kSearch ? yol::kPurposeSearch
                                              : yol::kPurposeBackup;
  // Channels whose bit is already set are skipped. With an empty mask ConnectProc passes a count
  // of 1, so only channel 0 is asked.
  for (int ch = 0; ch < count; ++ch) {
    if (mask & (uint32_t{1} << ch)) continue;
    // The backup worker spaces its connections by channelGapMs. This sleep happens on the worker
    // thread, not on the UI thread.
    if (p == Purpose::kBackup) Sleep(m_timing.channelGapMs);
    // The capture by reference is sound here because OnUi blocks until the lambda has run.
    OnUi([&] {
      const QString address = ChannelAddress(ch);
      m_control.ConnectChannel(m_site.userId, m_site.password, address, m_site.port, purpose, ch);
      // The mask is read after the connect only for the log lines.
      const uint32_t now = ConnectedMask();
      switch (p) {
        case Purpose::kLive:
          qCDebug(lcSearch, "rtspLiveConnectProc Connect to %s Ch = %d m_nConnect = %u "
                            "m_nConnect & (1 << ch): %u", qUtf8Printable(address), ch, now,
                  now & (1u << ch));
          break;
        case Purpose::kSearch:
          qCDebug(lcSearch, "rtspSearchConnectProc Connect to %s Ch = %d ", qUtf8Printable(address),
                  ch);
          ShowStatusText(IDS_CONNECTING);
          break;
        case Purpose::kBackup:
          qCDebug(lcSearch, "---------------------  backup connect ip: %s ch = %d ",
                  qUtf8Printable(address), ch);
          break;
      }
    });
  }
}

// Runs on the worker thread as its last step. tries is reset under the lock, and running is
// cleared before the timer, which belongs to the UI thread, is stopped there. The owner then
// learns the purpose through wParam.
void CSearchConnect::Ended(Purpose p) {
  Worker& w = W(p);
  {
    MutexLock guard(m_lock);
    w.tries = 0;
  }
  w.running = false;
  OnUi([&] {
    w.timer.stop();
    Tell(UM_SEARCH_CONNECT_ENDED, static_cast<WPARAM>(p));
  });
}

// One loop for the three workers. The live and the backup worker first let connections
// left from before go (the live worker drops them, the backup worker waits for the drop
// its start made); the backup worker judges the full set before connecting and hands it to
// the owner, the others end as soon as a round of connections completes it.
unsigned CSearchConnect::ConnectProc(Purpose p, const std::function<void()>& giveUp) {
  Worker& w = W(p);
  for (;;) {
    // Woken by the timer, by channel 0's connection, by a complete set, by Stop or by SetQuit.
    w.wake->Wait(INFINITE);
    if (Quit() || w.stop->IsSet()) break;
    int tries = 0;
    uint32_t mask;
    bool oldConnections;
    {
      MutexLock guard(m_lock);
      mask = m_connected;
      // Connections count as old only on a first round (tries 0), only for live and backup, and
      // only if some channel is connected. The live worker sets tries to 1 so that its next wake
      // connects instead of dropping again. The backup worker leaves tries at 0 and so keeps
      // waiting until the mask clears. Every other round increments tries.
      oldConnections = p != Purpose::kSearch && w.tries == 0 && mask != 0;
      if (!oldConnections)
        tries = ++w.tries;
      else if (p == Purpose::kLive)
        w.tries = 1;
    }
    if (oldConnections) {
      if (p == Purpose::kLive) {
        OnUi([this] { DisconnectAll(); });
        // After the drop, the live worker waits for its next wake.
        Sleep(m_timing.liveSettleMs);
      } else {
        // The backup start has dropped every connection; the events clear the mask.
        Sleep(m_timing.backupPollMs);
        // The backup worker wakes itself, so it checks again after backupPollMs rather than after
        // the 4000 ms timer.
        w.wake->Set();
      }
      continue;
    }
    if (p == Purpose::kLive)
      qCDebug(lcSearch, "rtspLiveConnectProc m_nLiveConCnt: %d, m_nTryAutoReconnect: %d", tries, 0);
    // Until channel 0 has answered only channel 0 is connected. After that the device's count
    // applies: a mask of 0b1 with 4 channels connects channels 1 to 3.
    const int count = mask != 0 ? ChannelCount() : 1;
    // The backup worker hands over only a complete set. A partial set gets another round.
    if (p == Purpose::kBackup && mask != 0 && mask == FullMask(count)) {
      OnUi([this] { Tell(UM_SEARCH_BACKUP_READY); });
      break;
    }
    // A round whose tries reaches kMaxTries + 1 with nothing connected gives up.
    // OnRtspConnectFailed can push tries past the limit so that this happens at the next wake.
    if (tries > kMaxTries && mask == 0) {
      OnUi(giveUp);
      break;
    }
    ConnectMissing(p, count, mask);
    if (p == Purpose::kBackup) continue;  // the full set is judged at the next wake
    // Channel 0 may have answered meanwhile: the end is judged on the device's count then.
    mask = ConnectedMask();
    // Live and search end as soon as the set is complete. Otherwise they wait for the next wake.
    if (mask != 0 && mask == FullMask(ChannelCount())) break;
  }
  // Quit, stop, backup ready, giving up and a complete set all come here, so the owner always gets
  // UM_SEARCH_CONNECT_ENDED.
  Ended(p);
  return 0;
}

// --- Control events ----------------------------------------------------------------------------

void CSearchConnect::DisconnectAll() {
  // Every channel index below kMaxChannels is disconnected, whatever the mask says.
  for (int ch = 0; ch < kMaxChannels; ++ch) m_control.DisconnectChannel(ch);
}

// Events are ignored unless connectKind is 2. Any connection clears the count of live restarts
// after refusals.
void CSearchConnect::OnChannelConnected(int channel) {
  if (!ChannelOk(channel) || connectKind != 2) return;
  m_liveRestarts = 0;
  // Channel 0 carries the device's data. Its counts are clamped to 0..kMaxChannels, and the mask
  // restarts as just bit 0, dropping bits from before.
  if (channel == 0) {
    const int count = std::clamp<int>(m_control.ChannelCount(0), 0, kMaxChannels);
    const int extra =
        std::clamp<int>(m_control.ExtraChannelCount(), 0, kMaxChannels);
    const int cls = DeviceClassFromModel(m_control.ModelCode(0), count);
    const int alarm = m_control.AlarmSupport();
    const int version = m_control.ProtocolVersion();
    {
      MutexLock guard(m_lock);
      m_channels = count;
      m_extra = extra;
      m_class = cls;
      m_alarm = alarm;
      m_version = version;
      m_connected = 1;
    }
    // Only the first running worker, in the order live, search, backup, is woken to connect the
    // remaining channels at once.
    for (Purpose p : {Purpose::kLive, Purpose::kSearch, Purpose::kBackup}) {
      if (Running(p)) {
        Wake(p);
        break;
      }
    }
  }
  uint32_t mask;
  {
    MutexLock guard(m_lock);
    m_connected |= uint32_t{1} << channel;
    mask = m_connected;
  }
  const int count = std::clamp<int>(m_control.ChannelCount(channel), 0, kMaxChannels);
  // The set is complete when the low count bits are all set, and bits above count are ignored.
  // With 4 channels, a mask of 0b1111 or 0b11111 is complete, and 0b0111 is not.
  if (count > 0 && (mask & FullMask(count)) == FullMask(count)) {
    m_control.SetConnectedChannelCount(count);
    // The worker ends now rather than at its next wake.
    for (Purpose p : {Purpose::kLive, Purpose::kSearch, Purpose::kBackup}) Wake(p);
    // In mode 2 the status shows the link, and the owner is told the search set is ready unless a
    // backup is going. Any other mode posts the live set-up.
    if (mode == 2) {
      ShowStatusText(IDS_LINK_CONNECTED);
      if (!backupRunning && !Running(Purpose::kBackup)) Tell(UM_SEARCH_SEARCH_CONNECTED);
    } else {
      Post(UM_SEARCH_LIVE_SETUP, 0);
    }
  } else if (mode == 1) {
    // In mode 1 a channel that arrives before the set is complete is disabled.
    m_control.EnableChannel(channel, false);
  }
}

void CSearchConnect::OnRtspDisconnected(int channel) {
  if (!ChannelOk(channel)) return;
  uint32_t mask;
  // A camera-class device loses its whole mask on any channel's end. Other classes lose only that
  // channel's bit.
  const int cls = DeviceClass();
  {
    MutexLock guard(m_lock);
    if (cls == kCamera)
      m_connected = 0;
    else
      m_connected &= ~(uint32_t{1} << channel);
    mask = m_connected;
  }
  // While a backup, a running worker or mode 3 is in progress, the end is expected and only
  // logged.
  if (!backupRunning && !backupDialogOpen && !backupEnding && mode != 3 && !AnyRunning()) {
    // A camera resets at once. Classes above kCamera reset only when their last channel has gone.
    if (cls == kCamera || (cls > kCamera && mask == 0)) {
      // The device ended the link: the status says so, and the link is down.
      if (LinkUp()) ShowStatusText(IDS_LINK_DISCONNECTED);
      SetLinkUp(false);
      Post(UM_SEARCH_RESET, kResetReasonLost);
    }
    return;
  }
  qCDebug(lcSearch, "OnRtspDisconnectedYolCtrl ch = %d Return ", channel);
}

void CSearchConnect::OnNetworkLost(int channel) {
  if (!ChannelOk(channel)) return;
  const int cls = DeviceClass();
  {
    MutexLock guard(m_lock);
    if (cls == kCamera)
      m_connected = 0;
    else
      m_connected &= ~(uint32_t{1} << channel);
  }
  // During a backup the first loss drops every channel and tells the owner once. backupFailed
  // stops later losses from repeating this.
  if (backupRunning && !backupFailed) {
    DisconnectAll();
    backupFailed = true;
    Tell(UM_SEARCH_BACKUP_CANNOT_START);
  }
  if (cls != kCamera) {
    SetLinkUp(false);
    DisconnectAll();
  }
  Post(UM_SEARCH_RESET, kResetReasonLost);
  ShowStatusText(IDS_NETWORK_LOSS);
}

void CSearchConnect::OnLiveChannelClosed(int channel) {
  // Acts only in mode 1. A mask that is already zero stays zero.
  if (!ChannelOk(channel) || mode != 1) return;
  MutexLock guard(m_lock);
  if (m_connected != 0) m_connected &= ~(uint32_t{1} << channel);
}

void CSearchConnect::OnRtspConnectFailed(int channel, int code) {
  if (!ChannelOk(channel)) return;
  qCDebug(lcSearch, "RtspConnectFailed ch = %d errcode = %d ", channel, code);
  const int cls = DeviceClass();
  {
    MutexLock guard(m_lock);
    if (cls == kCamera)
      m_connected = 0;
    else
      m_connected &= ~(uint32_t{1} << channel);
  }
  // While a worker or backup is active, refusals -4 and -6 are stored. The live worker's give-up
  // reads the stored value to choose its reset reason.
  if (backupRunning || backupDialogOpen || backupEnding || AnyRunning()) {
    if (code == kRefuseConnectLimit || code == kRefuseRemotePriority) SetLastConnectError(code);
    if (code == kRefuseRemotePriority) {
      if (LinkUp()) {
        // The search worker gives up at its next wake.
        MutexLock guard(m_lock);
        W(Purpose::kSearch).tries = kMaxTries + 1;
      } else {
        // Runs on the UI thread, which Stop's join requires.
        Stop(Purpose::kSearch);
        Post(UM_SEARCH_RESET, kResetReasonRemotePriority);
        ShowStatusText(IDS_REMOTE_PRIORITY);
      }
      return;
    }
    if (code == 0) return;
    // Any other non-zero code ends every worker and drops all channels.
    StopAll();
    DisconnectAll();
  }
  if (code == 0) return;
  // The refusal text and reset come only when no channel is left connected.
  if (ConnectedMask() == 0) {
    const Refusal r = RefusalForCode(code);
    ShowStatusText(r.textId);
    Post(UM_SEARCH_RESET, r.reason);
  }
  // Local priority (-5) and unauthorized (-1) restart the live worker at most kMaxLiveRestarts (5)
  // times. OnChannelConnected clears that counter.
  if (code == kRefuseLocalPriority || code == kRefuseUnauthorized) {
    // A device that keeps refusing is not asked again every 100 ms for ever.
    if (m_liveRestarts < kMaxLiveRestarts) {
      ++m_liveRestarts;
      Start(Purpose::kLive);
    }
  }
}

// --- Shared state ------------------------------------------------------------------------------

uint32_t CSearchConnect::ConnectedMask() const {
  // Each accessor holds the lock only for its single read or write.
  MutexLock guard(m_lock);
  return m_connected;
}
void CSearchConnect::SetConnectedMask(uint32_t mask) {
  MutexLock guard(m_lock);
  m_connected = mask;
}
int CSearchConnect::ChannelCount() const {
  MutexLock guard(m_lock);
  return m_channels;
}
void CSearchConnect::SetChannelCount(int n) {
  MutexLock guard(m_lock);
  // Counts are clamped to 0..kMaxChannels, as OnChannelConnected does.
  m_channels = std::clamp(n, 0, kMaxChannels);
}
int CSearchConnect::ExtraChannelCount() const {
  MutexLock guard(m_lock);
  return m_extra;
}
void CSearchConnect::SetExtraChannelCount(int n) {
  MutexLock guard(m_lock);
  m_extra = std::clamp(n, 0, kMaxChannels);
}
int CSearchConnect::DeviceClass() const {
  MutexLock guard(m_lock);
  return m_class;
}
void CSearchConnect::SetDeviceClass(int c) {
  MutexLock guard(m_lock);
  m_class = c;
}
int CSearchConnect::ProtocolVersion() const {
  MutexLock guard(m_lock);
  return m_version;
}
int CSearchConnect::AlarmSupport() const {
  MutexLock guard(m_lock);
  return m_alarm;
}
void CSearchConnect::SetAlarmSupport(int support) {
  MutexLock guard(m_lock);
  m_alarm = support;
}
bool CSearchConnect::LinkUp() const {
  MutexLock guard(m_lock);
  return m_linkUp;
}
void CSearchConnect::SetLinkUp(bool up) {
  MutexLock guard(m_lock);
  m_linkUp = up;
}
int CSearchConnect::LastConnectError() const {
  MutexLock guard(m_lock);
  return m_lastError;
}
void CSearchConnect::SetLastConnectError(int code) {
  MutexLock guard(m_lock);
  m_lastError = code;
}
bool CSearchConnect::Quit() const {
  MutexLock guard(m_lock);
  return m_quit;
}
// The flag is set under the lock before the wakes, so each woken worker's Quit check sees it.
// Workers without events are skipped.
void CSearchConnect::SetQuit() {
  {
    MutexLock guard(m_lock);
    m_quit = true;
  }
  for (Worker& w : m_workers)
    if (w.wake) w.wake->Set();
}
int CSearchConnect::TryCount(Purpose p) const {
  MutexLock guard(m_lock);
  return W(p).tries;
}

}  // namespace search
