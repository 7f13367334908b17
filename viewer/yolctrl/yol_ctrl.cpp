/*
 * Implements the playback control as a COM object that wraps an inner viewer control and turns
 * that control's events into its own. The COM plumbing forwards to shared helpers and to one
 * dispatch table. Creating the window also creates the inner window as a same-sized child and
 * starts a timer that posts poll messages to the window thread. Each purpose site moves from Idle
 * to Connecting in ConnectChannel and to LoggedIn on a live, playback or backup status, and then
 * each wanted channel is confirmed by OnChannelUp. A negative status resets the site and reports
 * its channels as lost or failed. State under m_lock is copied out, and the lock is released
 * before events are fired or the inner control is called.
 */
#include "viewer/yolctrl/yol_ctrl.h"

#include "viewer/yolctrl/backup_job.h"
#include "viewer/yolctrl/direct_state.h"

#include <QLoggingCategory>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "platform/ax/axhost.h"
#include "platform/com/control_server.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/module.h"
#include "viewer/commands.h"
#include "viewer/guids.h"
#include "viewer/vms_ctrl.h"
#include "viewer/vms_status.h"
#include "viewer/yolctrl/yol_log.h"

// The default threshold is warning, so the qCInfo messages below are printed only when logging
// rules enable them.
Q_LOGGING_CATEGORY(lcYol, "vms.yolctrl", QtWarningMsg)

namespace yol {
namespace {

// How often the recorded positions of the played channels are looked at; the device
// reports them once a second.
constexpr unsigned kPollMs = 100;
// A report's age is told up to a minute.
constexpr uint64_t kMaxPlayTimeAgeMs = 60000;
// The shown channel's picture and bit rates are reported this often.
constexpr uint64_t kRateMs = 1000;

// Built once, on first use, from the method list: each entry holds the id, the name as a UTF-16
// literal and the member pointer. GetIDsOfNames and Invoke both read it.
const DispatchTable<CYolCtrl>& Table() {
#define YOL_TABLE_ENTRY(id, name, params) DispatchTable<CYolCtrl>::Method(id, u## #name, &CYolCtrl::name),
  static const DispatchTable<CYolCtrl> table{YOL_METHOD_LIST(YOL_TABLE_ENTRY)};
#undef YOL_TABLE_ENTRY
  return table;
}


}  // namespace

// The module lock is held for the object's whole life. The inner control gets one reference, which
// the destructor releases. A failed Advise is only logged, and the control then receives no inner
// events.
CYolCtrl::CYolCtrl() : m_events(static_cast<IConnectionPointContainer*>(this), DIID__DYolCtrlEvents) {
  ComModuleLock();
  m_direct = std::make_unique<Direct>();
  m_inner = new vms::Cvms_ctrl;
  m_inner->AddRef();
  // The inner control's events arrive on its window's thread, which is this control's.
  m_innerSink = new AxEventSink(DIID__Ivms_ctrlEvents,
                                [this](DISPID id, const std::vector<LONG>& args) { OnInnerEvent(id, args); });
  if (FAILED(m_innerSink->Advise(static_cast<IDispatch*>(m_inner))))
    qCWarning(lcYol, "the engine's events cannot be followed");
}

// The window is destroyed first, which stops the timer and the writers, before the sink is dropped
// and the inner control released.
CYolCtrl::~CYolCtrl() {
  if (Handle()) DestroyControlWindow();
  m_innerSink->Unadvise();
  m_innerSink->Release();
  m_inner->Release();
  ComModuleUnlock();
}

HRESULT CYolCtrl::QueryInterface(REFIID iid, void** out) {
  return ControlQueryInterface(static_cast<IDispatch*>(this),
                               {{IID_IUnknown, static_cast<IDispatch*>(this)},
                                {IID_IDispatch, static_cast<IDispatch*>(this)},
                                {IID_IConnectionPointContainer, static_cast<IConnectionPointContainer*>(this)},
                                {IID_IControlWindow, static_cast<IControlWindow*>(this)},
                                {IID_IVmsScreenStats, static_cast<IVmsScreenStats*>(this)}},
                               iid, out);
}

// The count starts at 0, so the creator's first AddRef makes it 1. Release deletes the object when
// the count reaches 0.
ULONG CYolCtrl::AddRef() { return ++m_refs; }

ULONG CYolCtrl::Release() {
  const ULONG r = --m_refs;
  if (r == 0) delete this;
  return r;
}

HRESULT CYolCtrl::GetTypeInfoCount(UINT* count) { return ControlTypeInfoCount(count); }

HRESULT CYolCtrl::GetTypeInfo(UINT, LCID, void** info) { return ControlTypeInfo(info); }

HRESULT CYolCtrl::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return Table().GetIDsOfNames(names, count, ids);
}

HRESULT CYolCtrl::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                         UINT* argErr) {
  // The current channel and the split count are read as properties.
  if ((flags & DISPATCH_PROPERTYGET) && (id == kCurrentChannel || id == kSplitCount)) flags |= DISPATCH_METHOD;
  // The flags have already been widened, so a property read of the current channel or the split
  // count reaches the same table entry as a method call.
  return Table().Invoke(this, id, flags, params, result, argErr);
}

HRESULT CYolCtrl::EnumConnectionPoints(void** out) { return ControlEnumConnectionPoints(out); }

HRESULT CYolCtrl::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
  return ControlFindConnectionPoint(m_events, DIID__DYolCtrlEvents, iid, out);
}

// Returns E_UNEXPECTED when the window already exists. If the inner window fails, the outer window
// is destroyed again so no half-built control is left. For example, rc {10,20,410,320} gives the
// inner rect {0,0,400,300}.
HRESULT CYolCtrl::CreateControlWindow(HWND parent, void* nativeParent, const RECT& rc, HWND* created) {
  if (Handle()) return E_UNEXPECTED;
  HWND h = Create(parent, rc);
  if (!h) return E_FAIL;
  // The engine, the display and the picture's widget are the inner control's, in a child
  // window of the same size.
  const RECT inner{0, 0, rc.right - rc.left, rc.bottom - rc.top};
  HWND innerWnd = nullptr;
  if (FAILED(m_inner->CreateControlWindow(h, nativeParent, inner, &innerWnd))) {
    Destroy();
    return E_FAIL;
  }
  // The timer callback only posts a message, so every poll runs on the window thread; the lambda
  // captures only the handle.
  m_pollTimer.Start(kPollMs, kPollMs, false, [h] { PostMessage(h, UM_YOL_POLL, 0, 0); });
  if (created) *created = h;
  return S_OK;
}

void CYolCtrl::StopTimer() { m_pollTimer.Stop(); }

// Returns S_FALSE without a window. The timer stops first so no new poll starts. The remote
// writers end without reports and the direct one is stopped, and only then does the inner window
// go. Every site is reset to Idle, so a later ConnectChannel opens a fresh session.
HRESULT CYolCtrl::DestroyControlWindow() {
  if (!Handle()) return S_FALSE;
  StopTimer();
  EndAllBackups(false);
  EndDirectBackup(true);
  m_inner->DestroyControlWindow();
  ForgetDirect();
  {
    MutexLock lock(m_lock);
    for (PurposeSite& s : m_sites) s = PurposeSite{};
  }
  return Destroy() ? S_OK : E_FAIL;
}

HRESULT CYolCtrl::SetObjectRect(const RECT& rc) {
  if (!Handle()) return E_UNEXPECTED;
  Move(rc);
  // The inner window keeps the control's size and stays at the origin of the control's window.
  return m_inner->SetObjectRect(RECT{0, 0, rc.right - rc.left, rc.bottom - rc.top});
}

HRESULT CYolCtrl::GetScreenStats(LONG screen, VmsScreenStats* out) { return m_inner->GetScreenStats(screen, out); }

LRESULT CYolCtrl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_ERASEBKGND:
      // Nonzero skips erasing; the inner child window covers the whole area.
      return 1;
    case UM_YOL_CHANNEL_UP:
      OnChannelUp(static_cast<int>(wParam), static_cast<int>(lParam));
      return 0;
    case UM_YOL_CHANNEL_DOWN:
      // lParam is 1 only when the channel was connected on the live purpose, and then
      // LiveChannelClosed comes before RtspDisconnected.
      if (lParam != 0) Fire(kLiveChannelClosed, {static_cast<LONG>(wParam)});
      Fire(kRtspDisconnected, {static_cast<LONG>(wParam)});
      return 0;
    case UM_YOL_POLL:
      // One poll runs every handler in turn. RestartFrameRate also posts this message so that a
      // rate report comes at once.
      PollPlayTimes();
      ClearEndedScreens();
      PollFrameRate();
      PollChannelStatus();
      PollBackupTimes();
      PollDirect();
      return 0;
    case UM_YOL_BACKUP_DONE:
      OnBackupDone(static_cast<int>(wParam), static_cast<int>(lParam));
      return 0;
    case UM_YOL_DIRECT_NOTIFY:
      Fire(kNotify, {static_cast<LONG>(wParam), static_cast<LONG>(lParam), 0});
      return 0;
    case UM_YOL_DIRECT_BACKUP_DONE:
      OnDirectBackupDone(static_cast<int>(wParam), static_cast<int>(lParam));
      return 0;
    default:
      return Window::WindowProc(msg, wParam, lParam);
  }
}

void CYolCtrl::Fire(DISPID id, std::initializer_list<LONG> args) {
  FireDispatchEvent(m_events, id, args.begin(), args.size());
}

// ---------------------------------------------------------------------------------------
// Connections

bool CYolCtrl::LoggedIn(int purpose) {
  // The purpose is not range-checked here, so callers must pass 0..kPurposes-1.
  MutexLock lock(m_lock);
  return m_sites[purpose].phase == Phase::LoggedIn;
}

// Search wins over live, live over backup, and the direct connection is used only when no purpose
// is logged in.
int CYolCtrl::FactsSite() {
  MutexLock lock(m_lock);
  for (int p : {kPurposeSearch, kPurposeLive, kPurposeBackup})
    if (m_sites[p].phase == Phase::LoggedIn) return p;
  if (m_direct->phase == Direct::Phase::LoggedIn) return kDirectSite;
  return -1;
}

void CYolCtrl::OnInnerEvent(DISPID id, const std::vector<LONG>& a) {
  if (id == DISPID_VMS_CTRL_DBLCLICK) {
    // The display has switched between the split and the screen clicked, alone.
    LONG split = 0;
    LONG current = 0;
    SplitCount(&split);
    CurrentChannel(&current);
    Fire(kViewChanged, {split, current});
    return;
  }
  // Only six-value events are handled, laid out as code, site, p1, two unused values and the
  // value.
  if (id != DISPID_VMS_CTRL_EVENT || a.size() != 6) return;
  const LONG code = a[0];
  const LONG site = a[1];
  const LONG value = a[5];
  // The reply events carry the stream's channel in p1 (the low 16 bits for a day's log).
  const LONG channel = code == vms::VMS_EV_LOGINFO ? (a[2] & 0xFFFF) : a[2];
  if (site == kDirectSite) {
    OnDirectEvent(code, channel, value);
    return;
  }
  // The direct site has been handled, so any other site outside 0..2 is dropped.
  if (!PurposeOk(site)) return;
  switch (code) {
    case vms::VMS_EV_STATUS:
      OnSiteStatus(site, value);
      break;
    case vms::VMS_EV_LOGDATE:
      if (site == kPurposeSearch) Fire(kMonthSearchDone, {0, value});
      break;
    case vms::VMS_EV_LOGINFO:
      if (site != kPurposeSearch || !ChannelOk(channel)) break;
      // Only a successful day search of channel 0 records the daylight saving.
      if (channel == 0 && value >= 0) NoteSearchedDst();
      Fire(kDaySearchDone, {channel, value});
      break;
    case vms::VMS_EV_CHNAME:
      if (ChannelOk(channel)) Fire(kChannelNameReady, {channel});
      break;
    case vms::VMS_EV_REPLY24:  // message 24: playback refused
    case vms::VMS_EV_REPLY48:  // message 48: a backup range sent
      // On the backup site, replies 24 and 48 go to that channel's writer. Other sites fire only
      // reply 24, as a playback-refused Notify.
      if (site == kPurposeBackup) {
        if (ChannelOk(channel)) OnBackupMessage(channel, code, value);
        break;
      }
      if (code == vms::VMS_EV_REPLY24 && ChannelOk(channel)) Fire(kNotify, {kNotifyPlaybackRefused, channel, value});
      break;
    case vms::VMS_EV_REPLY32:  // message 32: nothing more recorded in the play direction
      if (!ChannelOk(channel)) break;
      if (site == kPurposeSearch) {
        // Only the search site marks the channel as ended, but every site fires PlaybackEnded.
        MutexLock lock(m_lock);
        m_ended |= 1u << channel;
      }
      ClearEndedScreens();
      Fire(kPlaybackEnded, {channel, value});
      break;
    default:
      // Every other code goes to the live handler, whose result is not used.
      OnLiveEvent(code, channel, value);
      break;
  }
}

void CYolCtrl::OnSiteStatus(int purpose, LONG status) {
  switch (status) {
    case vms::STATUS_LIVE:
    case vms::STATUS_PLAYBACK:
    case vms::STATUS_BACKUP: {
      uint32_t wanted;
      {
        MutexLock lock(m_lock);
        PurposeSite& s = m_sites[purpose];
        // Only a Connecting site logs in, so a repeated status does not announce the channels
        // again.
        if (s.phase != Phase::Connecting) return;
        s.phase = Phase::LoggedIn;
        wanted = s.wanted;
      }
      qCInfo(lcYol, "purpose %d logged in", purpose);
      // Each channel asked for is connected, or refused when the device has fewer.
      for (int ch = 0; ch < kChannels; ++ch)
        if (wanted & (1u << ch)) OnChannelUp(purpose, ch);
      return;
    }
    case vms::STATUS_DISCONNECTED:
    case vms::STATUS_RETRYING:
      // The end of a session this control closed itself, and a retry it never asks for.
      return;
    default:
      break;
  }
  // Other non-negative statuses are ignored; a negative one is a failure.
  if (status >= 0) return;
  bool wasLoggedIn;
  uint32_t channels;
  {
    MutexLock lock(m_lock);
    PurposeSite& s = m_sites[purpose];
    // An Idle site was already closed by DisconnectChannel, so there is nothing to report.
    if (s.phase == Phase::Idle) return;
    wasLoggedIn = s.phase == Phase::LoggedIn;
    // A lost session reports its connected channels with NetworkLost. A session that never logged
    // in reports its wanted channels with RtspConnectFailed and the status.
    channels = wasLoggedIn ? s.connected : s.wanted;
    // The site is reset before any event fires, so a handler that calls ConnectChannel starts a
    // new session.
    s = PurposeSite{};
  }
  qCInfo(lcYol, "purpose %d %s: %d", purpose, wasLoggedIn ? "lost" : "not connected", static_cast<int>(status));
  // The writers of a lost backup end with what they have written; NetworkLost and each
  // channel's BackupChannelDone tell it.
  if (purpose == kPurposeBackup) EndAllBackups(true);
  // The session has ended its connection and does not retry: it is closed here, and the
  // program's workers connect again.
  LONG r;
  m_inner->vms_disconnect(purpose, &r);
  for (int ch = 0; ch < kChannels; ++ch) {
    if ((channels & (1u << ch)) == 0) continue;
    if (wasLoggedIn) {
      Fire(kNetworkLost, {ch});
    } else {
      Fire(kRtspConnectFailed, {ch, status});
    }
  }
}

void CYolCtrl::OnChannelUp(int purpose, int channel) {
  if (!PurposeOk(purpose) || !ChannelOk(channel)) return;
  LONG count = 0;
  // The channel count is asked for outside the lock. The site is then checked again, since a
  // disconnect may have removed the channel in the meantime.
  m_inner->vms_getmaxvideo(purpose, &count);
  const uint32_t bit = 1u << channel;
  bool up;
  {
    MutexLock lock(m_lock);
    PurposeSite& s = m_sites[purpose];
    if (s.phase != Phase::LoggedIn || (s.wanted & bit) == 0) return;
    // Example: with a count of 4, channel 5 leaves the wanted mask and is refused with
    // STATUS_CONNECT_FAILED.
    up = channel < count;
    if (up) {
      s.connected |= bit;
    } else {
      s.wanted &= ~bit;
    }
  }
  if (up) {
    Fire(kChannelConnected, {channel, purpose});
  } else {
    Fire(kRtspConnectFailed, {channel, vms::STATUS_CONNECT_FAILED});
  }
}

HRESULT CYolCtrl::ConnectChannel(BSTR user, BSTR password, BSTR address, LONG port, LONG type, LONG, LONG purpose,
                                 LONG channel, LONG* ret_val) {
  // Bad arguments give -1 with S_OK. The sixth LONG is not used.
  if (!PurposeOk(purpose) || !ChannelOk(channel) || port < 1 || port > 65535) return *ret_val = -1, S_OK;
  {
    MutexLock lock(m_lock);
    PurposeSite& s = m_sites[purpose];
    s.wanted |= 1u << channel;
    if (s.phase == Phase::LoggedIn) {
      // An already logged-in site announces the channel from the window thread.
      PostMessage(Handle(), UM_YOL_CHANNEL_UP, purpose, channel);
      return *ret_val = 0, S_OK;
    }
    // While the site is connecting, the channel is only added to the wanted mask and is announced
    // at login, so only the first call's device and credentials open the session.
    if (s.phase == Phase::Connecting) return *ret_val = 0, S_OK;
    s.phase = Phase::Connecting;
    // As far as the connection takes it.
    s.address = address ? std::u16string(address, std::min<UINT>(SysStringLen(address), vms::kTextField - 1))
                        : std::u16string();
    s.port = port;
  }
  const LONG r = m_inner->ConnectSite(purpose, address, port, user, password, type, purpose, false);
  // A failed connect resets the site, together with every wanted bit added while it was
  // connecting.
  if (r != 0) {
    MutexLock lock(m_lock);
    m_sites[purpose] = PurposeSite{};
  }
  *ret_val = r;
  return S_OK;
}

// Removes the channel from every purpose. A purpose left with no wanted channel is reset and then
// closed outside the lock; closing the backup purpose first ends its writers with reports. Each
// purpose is closed at most once, so close[] never overflows.
HRESULT CYolCtrl::DisconnectChannel(LONG channel, LONG* ret_val) {
  if (!ChannelOk(channel)) return *ret_val = -1, S_OK;
  const uint32_t bit = 1u << channel;
  bool had = false;
  bool live = false;
  int close[kPurposes];
  int closing = 0;
  {
    MutexLock lock(m_lock);
    for (int p = 0; p < kPurposes; ++p) {
      PurposeSite& s = m_sites[p];
      if (((s.wanted | s.connected) & bit) == 0) continue;
      had = true;
      if (p == kPurposeLive && (s.connected & bit) != 0) live = true;
      s.wanted &= ~bit;
      s.connected &= ~bit;
      if (s.wanted == 0) {
        s = PurposeSite{};
        close[closing++] = p;
      }
    }
  }
  LONG r;
  for (int i = 0; i < closing; ++i) {
    if (close[i] == kPurposeBackup) EndAllBackups(true);
    m_inner->vms_disconnect(close[i], &r);
  }
  // The down message is posted only when some purpose held the channel.
  if (had) PostMessage(Handle(), UM_YOL_CHANNEL_DOWN, static_cast<WPARAM>(channel), live ? 1 : 0);
  *ret_val = 0;
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// Play times: the recorded position of each played channel, from the device's reports,
// with the report's milliseconds (-1: unknown) and how long ago it came, in milliseconds.

void CYolCtrl::PollPlayTimes() {
  uint32_t channels;
  {
    MutexLock lock(m_lock);
    const PurposeSite& s = m_sites[kPurposeSearch];
    // Only the connected channels of a logged-in search site are looked at.
    channels = s.phase == Phase::LoggedIn ? s.connected : 0;
  }
  for (int ch = 0; ch < kChannels; ++ch) {
    if ((channels & (1u << ch)) == 0) continue;
    int64_t seconds = 0;
    int ms = -1;
    uint64_t tick = 0;
    // Failed reads are skipped, as are times of zero or less and times beyond the LONG range.
    if (!m_inner->PlaybackPosition(kPurposeSearch, ch, &seconds, &ms, &tick) || seconds <= 0 ||
        seconds > std::numeric_limits<LONG>::max())
      continue;
    const auto t = static_cast<LONG>(seconds);
    {
      MutexLock lock(m_lock);
      // The device reports once a second but the poll runs every 100 ms, so a time is fired only
      // when it changes.
      if (m_lastPlayTime[ch] == t) continue;
      m_lastPlayTime[ch] = t;
    }
    // A report from 5 s ago gives 5000. The age never exceeds 60000, even if the tick is later
    // than now and the subtraction wraps.
    const uint64_t age = std::min<uint64_t>(GetTickCount64() - tick, kMaxPlayTimeAgeMs);
    Fire(kPlayTime, {ch, t, ms, static_cast<LONG>(age)});
  }
}

void CYolCtrl::ClearEndedScreens() {
  uint32_t ended;
  {
    MutexLock lock(m_lock);
    ended = m_ended;
  }
  // The pictures the channel's last units give are cleared as they come: its screen shows
  // no picture rather than a still one that looks live.
  for (int ch = 0; ch < kChannels && ended != 0; ++ch) {
    if (!(ended & (1u << ch))) continue;
    VmsScreenStats st{};
    // A screen is rebound only while it still shows the search site's own channel with a picture,
    // which drops that picture. This check runs on every poll and after each message 32.
    if (SUCCEEDED(m_inner->GetScreenStats(ch, &st)) && st.site == kPurposeSearch && st.channel == ch && st.width > 0)
      BindChannelScreen(ch, kPurposeSearch);
  }
}

void CYolCtrl::ShownStream(LONG* site, LONG* channel) {
  // The shown channel is the one of the selected screen.
  LONG selected = 0;
  CurrentChannel(&selected);
  VmsScreenStats st{};
  *site = *channel = -1;
  // Both values stay -1 when the selected screen's stats cannot be read.
  if (SUCCEEDED(m_inner->GetScreenStats(selected, &st))) {
    *site = st.site;
    *channel = st.channel;
  }
}

void CYolCtrl::PollFrameRate() {
  const uint64_t now = GetTickCount64();
  RateBase& b = m_rateBase;
  // Reports come at most once per kRateMs unless a still picture asks for one at once.
  if (!b.still && b.tick != 0 && now - b.tick < kRateMs) return;
  LONG site = -1, channel = -1;
  ShownStream(&site, &channel);
  uint64_t units = 0, bytes = 0;
  const bool counted = site >= 0 && m_inner->ReceivedCounts(site, channel, &units, &bytes);
  LONG fps = 0, rate = 0;
  // A rate is computed only for the same stream as the base and only when the counts have not gone
  // back. Because tick is nonzero and the early return passed, elapsed is at least 1000 and never
  // zero. Example: 25 more units in 1000 ms gives 25 per second.
  if (!b.still && counted && b.tick != 0 && site == b.site && channel == b.channel && units >= b.units &&
      bytes >= b.bytes) {
    const uint64_t elapsed = now - b.tick;
    fps = static_cast<LONG>(std::min<uint64_t>((units - b.units) * 1000 / elapsed, 0x7FFFFFFF));
    rate = static_cast<LONG>(std::min<uint64_t>((bytes - b.bytes) * 1000 / elapsed, 0x7FFFFFFF));
  }
  // The base is replaced on every report, which also clears still, so the next interval counts
  // from now.
  b = RateBase{now, site, channel, units, bytes};
  Fire(kNotify, {kNotifyFrameRate, fps, rate});
}

void CYolCtrl::RestartFrameRate(LONG site, uint32_t channels, LONG command) {
  const vmsproto::PlayCommandInfo info = vmsproto::PlayCommandInfoOf(command);
  // Jumps go on with the command in force.
  if (info.speed != 0 || command == vmsproto::kPlayJumpForward || command == vmsproto::kPlayJumpBack) return;
  LONG shownSite = -1, shownChannel = -1;
  ShownStream(&shownSite, &shownChannel);
  // The restart applies only when the shown stream belongs to this site and its channel is in the
  // request's mask.
  if (shownSite < 0 || shownSite != site || shownChannel < 0 || shownChannel >= kChannels ||
      !(channels & (1u << shownChannel)))
    return;
  m_rateBase.still = true;
  PostMessage(Handle(), UM_YOL_POLL, 0, 0);
}

}  // namespace yol
