/*
 * Carries the document's side of the viewer control. The control's events are turned into loopback
 * commands sent through the application. The site operations call the control by DISPID and record
 * their outcome in the site table and, on the main client, in the group tables through SQL texts
 * sent as group text. The notice and microphone flags and the channel states are guarded by the
 * site table's lock, which the loader thread shares. The control pointer and the UI links are
 * guarded by m_linkLock; the other flags are atomics. A secondary client skips the group-table
 * updates.
 */
#include "client/core/doc/yolpro_doc.h"

#include "client/core/app/yolpro_app.h"
#include "client/core/db/access_sql.h"
#include "client/core/poller/event_poller.h"
#include "platform/win/thread.h"
#include "platform/win/window.h"
#include "viewer/vms_status.h"

namespace client {

namespace {

// Appended after every number, the last included, so two screens give "a§b§".
constexpr QChar kSection(0x00A7);

// Guards every index into m_notice, m_microphone and the channel-state arrays in this file.
bool ValidSite(int site) { return site >= 0 && site < kMaxSites; }

}  // namespace

CYolProDoc::CYolProDoc(CYolProApp& app)
    : m_app(app), m_secondary(app.SecondaryRole() != nullptr), m_loadDB(app, *this, app.SecondaryRole()) {}

// The loader stops first, then the poller. SetControl(nullptr) then removes the event handler that
// captures this, so the control cannot call into a destroyed document.
CYolProDoc::~CYolProDoc() {
  m_loadDB.StopLoadProc();
  StopReceiveEventProc();
  SetControl(nullptr);
}

void CYolProDoc::SetUiLinks(const UiLinks& links) {
  MutexLock guard(m_linkLock);
  m_links = links;
}

CClientHost& CYolProDoc::Client() const { return m_app; }

UiLinks CYolProDoc::Links() const {
  MutexLock guard(m_linkLock);
  return m_links;
}

void CYolProDoc::OnNewDocument() {
  // Any running poller is stopped and destroyed first, so the document keeps at most one poller.
  StopReceiveEventProc();
  m_poller = std::make_unique<CEventPoller>(*this);
  m_poller->Start();
}

void CYolProDoc::OnCloseDocument() {
  m_loadDB.StopLoadProc();
  StopReceiveEventProc();
}

void CYolProDoc::StopReceiveEventProc() {
  // With no poller this does nothing, so it may be called again, as the destructor does after
  // OnCloseDocument.
  if (m_poller) m_poller->Stop();
  m_poller.reset();
}

void CYolProDoc::PollSitesOnce() {
  // A separate poller on the stack, apart from m_poller, makes a single pass and is destroyed on
  // return.
  CEventPoller poller(*this);
  poller.PollSites();
}

void CYolProDoc::SetControl(std::shared_ptr<Cvms_ctrl> control) {
  // The new control gets its handler before it is published. The old one loses its handler only
  // after the swap, outside m_linkLock.
  if (control) {
    control->SetEventHandler([this](LONG code, LONG site, LONG p1, LONG p2, LONG p3, LONG p4) {
      OnCtrlNotify(code, site, p1, p2, p3, p4);
    });
  }
  std::shared_ptr<Cvms_ctrl> old;
  {
    MutexLock guard(m_linkLock);
    old = std::move(m_control);
    m_control = std::move(control);
  }
  if (old) old->SetEventHandler(nullptr);
}

std::shared_ptr<Cvms_ctrl> CYolProDoc::Control() const {
  MutexLock guard(m_linkLock);
  return m_control;
}

bool CYolProDoc::TakeNotice(int site) {
  // A test-and-set under the site table's lock: of two callers on the same site, only the first
  // gets true.
  if (!ValidSite(site)) return false;
  MutexLock guard(m_loadDB.Lock());
  if (m_notice[site] != 0) return false;
  m_notice[site] = 1;
  return true;
}

void CYolProDoc::ClearNotice(int site) {
  if (!ValidSite(site)) return;
  MutexLock guard(m_loadDB.Lock());
  m_notice[site] = 0;
}

int CYolProDoc::MicrophoneState(int site) const {
  if (!ValidSite(site)) return 0;
  MutexLock guard(m_loadDB.Lock());
  return m_microphone[site];
}

void CYolProDoc::ClearChannelStates(int site) {
  if (!ValidSite(site)) return;
  MutexLock guard(m_loadDB.Lock());
  for (int c = 0; c < kMaxChannels; ++c) {
    m_states.videoLoss[site][c] = 0;
    m_states.alarm[site][c] = 0;
    m_states.sensor[site][c] = 0;
    m_states.motion[site][c] = 0;
  }
}

bool CYolProDoc::SendGroupText(const QString& statement) {
  // The statement is sent as loopback text behind kGroupInfoPrefix; the result is whatever
  // SendLoopbackText reports.
  return m_app.SendLoopbackText(QLatin1StringView(kGroupInfoPrefix) + statement);
}

namespace {
// The device's answer to a PTZ command when the camera has no PTZ.
constexpr LONG kPtzUnsupported = -3;
}  // namespace

void CYolProDoc::OnCtrlNotify(LONG code, LONG site, LONG p1, LONG, LONG, LONG p4) {
  // Once the quit flag is set, no event is forwarded. Only events mapped to a command reach
  // SendLoopbackCommand; unlisted status codes, audio-upload and PTZ events return early.
  if (m_app.QuitFlag() != 0) return;
  LoopbackCommand c{};
  c.site = site;
  switch (code) {
    case vms::VMS_EV_STATUS:
      switch (p4) {
        case vms::STATUS_LIVE: {
          c.code = LBC_SITE_CONNECTED;
          if (auto ctl = Control()) {
            // The channel count (info1) and the device type (info2) are read from the control as
            // the site goes live; without a control both stay 0.
            c.info1 = ctl->CallLong(DISPID_vms_getmaxvideo, {AxLong(site)});
            c.info2 = ctl->CallLong(DISPID_vms_getdevicetype, {AxLong(site)});
          }
          break;
        }
        case vms::STATUS_DISCONNECTED: c.code = LBC_SITE_DISCONNECTED; break;
        case vms::STATUS_RETRYING: c.code = LBC_SITE_CONNECTING; break;
        case vms::STATUS_IN_USE: c.code = LBC_ALREADY_IN_USE; break;
        // An attempt that ended, a connection lost among them; the control tries again.
        case vms::STATUS_CONNECT_FAILED:
        case vms::STATUS_NO_ANSWER:
        case vms::STATUS_DDNS_FAILED:
        case vms::STATUS_STREAM_TIMEOUT:
        case vms::STATUS_STREAM_SOCKET_ERROR:
        case vms::STATUS_QUEUE_ALLOC_FAILED: c.code = LBC_CONNECT_FAILED; break;
        case vms::STATUS_SEND_FAILED: c.code = LBC_KEEPALIVE_FAILED; break;
        case vms::STATUS_TOO_MANY_CLIENTS: c.code = LBC_MAX_CLIENT; break;
        case vms::STATUS_LOGIN_REFUSED: c.code = LBC_BAD_PASSWORD; break;
        default: return;
      }
      break;
    case vms::VMS_EV_CHNAME:
      c.code = LBC_CHANNEL_NAME;
      // A channel outside 0..63 is sent as -1, so p1 = 64 gives -1.
      c.channel = p1 >= 0 && p1 < 64 ? p1 : -1;
      break;
    case vms::VMS_EV_STREAMTYPE:
      c.code = LBC_STREAM_TYPE;
      c.channel = p1;
      c.value = p4;
      break;
    case vms::VMS_EV_AUDIOUPLOAD:
      if (ValidSite(site)) {
        MutexLock guard(m_loadDB.Lock());
        // This is the value MicrophoneState reports and ToggleMicrophone inverts.
        m_microphone[site] = p4;
      }
      return;
    case vms::VMS_EV_PTZ:
      if (p4 == kPtzUnsupported) {
        // exchange(0) reads and clears the flag together. When the flag was 1, one unsupported
        // answer is swallowed and the flag drops to 0, so the next -3 does post to the view.
        if (m_ptzReply.exchange(0) != 1) PostMessage(Links().view, UM_DEVICE_UNSUPPORTED, 0, 0);
      }
      return;
    default:
      return;
  }
  m_app.SendLoopbackCommand(c);
}

void CYolProDoc::OnCommand(int id) {
  LoopbackCommand c{};
  if (id == kCmdConnectAll) {
    c.code = LBC_CONNECT_ALL;
  } else if (id == kCmdDisconnectAll) {
    // Clears any pending PTZ reply flag before disconnecting everything; any other id besides the
    // two commands is ignored.
    m_ptzReply.store(0);
    c.code = LBC_DISCONNECT_ALL;
  } else {
    return;
  }
  m_app.SendLoopbackCommand(c);
}

void CYolProDoc::ConnectSite(int site) {
  if (!ValidSite(site)) return;
  // The record is read once; the control is asked to connect even on a secondary client.
  const SiteRecord r = m_loadDB.GetSite(site);
  if (auto ctl = Control()) {
    const AxText address(r.address.toStdU16String()), user(r.userId.toStdU16String()),
        password(r.password.toStdU16String());
    ctl->CallLong(DISPID_vms_connect,
                  {AxLong(site), address.Arg(), AxLong(r.port), user.Arg(), password.Arg(), AxLong(1), AxLong(1)});
  }
  if (m_secondary) {
    // The site table sends the flag to the main client.
    m_loadDB.SetSiteTryConnect(site, 1);
    return;
  }
  // The names are escaped before being placed between the quotes. The tab runs are part of the
  // statement as it is sent.
  SendGroupText(QStringLiteral("UPDATE t_groupList \t\t\t\t\t  SET f_tryConnect = %1 \t\t\t\t\t  "
                               "WHERE f_siteName = '%2' AND f_groupName = '%3'")
                    .arg(1)
                    .arg(EscapeSqlText(r.name), EscapeSqlText(m_loadDB.GetGroupName())));
  Sleep(1);
  m_loadDB.SetSiteTryConnect(site, 1);
  Sleep(1);
}

void CYolProDoc::ReconnectFlaggedSites() {
  // Only indexes below the table's current count are tried; ConnectSite reads each record again.
  const int n = m_loadDB.CountSites();
  for (int s = 0; s < n; ++s) {
    if (m_loadDB.GetSiteTryConnect(s) == 1) ConnectSite(s);
  }
}

void CYolProDoc::DisconnectSite(int site) {
  if (!ValidSite(site)) return;
  ClearChannelStates(site);
  const UiLinks links = Links();
  bool noticed;
  {
    MutexLock guard(m_loadDB.Lock());
    // The flag is read under the lock, but the tree message is sent after the lock is released.
    noticed = m_notice[site] == 1;
  }
  // On the UI thread the message is a direct call of the frame.
  if (noticed) SendSiteTextMessage(links.frame, UM_TREE_REMOVE_CHANNELS, site, QString());
  auto ctl = Control();
  if (ctl) ctl->CallLong(DISPID_vms_disconnect, {AxLong(site)});
  Sleep(5);
  {
    MutexLock guard(m_loadDB.Lock());
    m_notice[site] = 0;
    m_microphone[site] = 0;
  }
  // Any single-site disconnect ends a live pause for the whole control. With m_livePause at 1 the
  // flag becomes 0 and vms_setlivepause(0) is sent; without a control the flag is still cleared.
  if (m_livePause.exchange(0) == 1 && ctl) ctl->CallLong(DISPID_vms_setlivepause, {AxLong(0)});
  // A secondary client's loader thread does the rest when the control reports the
  // disconnection.
  if (m_secondary) return;
  const SiteRecord r = m_loadDB.GetSite(site);
  // The record is read before the flags below are reset. The screen is cleared and the
  // disconnection logged only for a site that was flagged to connect.
  if (r.tryConnect == 1) {
    PostMessage(links.view, UM_SCREEN_CLEAR, 0, 0);
    PostMessage(links.frame, UM_LOG_STATUS, static_cast<WPARAM>(site), LOG_DISCONNECTED);
  }
  SendGroupText(QStringLiteral("UPDATE t_groupList \t\t\t\t\t  SET f_tryConnect = %1,  f_connection = %2 "
                               "\t\t\t\t\t  WHERE f_siteName = '%3' AND f_groupName = '%4'")
                    .arg(0)
                    .arg(0)
                    .arg(EscapeSqlText(r.name), EscapeSqlText(m_loadDB.GetGroupName())));
  Sleep(1);
  m_loadDB.SetSiteTryConnect(site, 0);
  m_loadDB.SetSiteConnectionState(site, 0);
}

void CYolProDoc::DisconnectAllAndSaveLayout() {
  m_ptzReply.store(0);
  m_livePause.store(0);
  // Tells the poller, through TakeResetStates, to forget its per-site values.
  m_resetStates.store(1);
  const UiLinks links = Links();
  if (links.viewCalls != nullptr) links.viewCalls->KillCycleTimer();
  auto ctl = Control();
  // Without a control every query returns its fallback, so the layout is still saved with 0 values
  // and no channel masks.
  auto call = [&](DISPID id, std::initializer_list<VARIANT> args, LONG fallback) {
    return ctl ? ctl->CallLong(id, args, fallback) : fallback;
  };

  int32_t streamMask[kMaxSites] = {};
  int32_t iframeMask[kMaxSites] = {};
  QString screenPos, list1, list2;
  const std::array<int32_t, kScreens> map = m_loadDB.GetScreenMap();
  for (int p = 0; p < kScreens; ++p) {
    screenPos += QString::number(call(DISPID_vms_getdraganddropposition, {AxLong(p)}, 0)) + kSection;
    (p < kScreens / 2 ? list1 : list2) += QString::number(map[static_cast<size_t>(p)]) + kSection;
    const LONG info = call(DISPID_vms_getdisplayinfobyscreen, {AxLong(p)}, -1);
    if (info >= 0) {
      // info packs the site in the upper 16 bits and the channel in the lower: 0x00030005 gives
      // site 3, channel 5. A negative value means the screen shows nothing.
      const int site = info >> 16;
      const int channel = info & 0xFFFF;
      if (ValidSite(site) && channel < kMaxChannels) {
        // The table's value for a channel is shifted to the channel's bit and ORed in, so value 1
        // for channel 5 adds 32. A channel shown on two screens sets the same bit twice.
        streamMask[site] |= m_loadDB.GetChannelStreamType(site, channel) << channel;
        iframeMask[site] |= m_loadDB.GetChannelIFrameOnly(site, channel) << channel;
      }
    }
  }
  const QString group = EscapeSqlText(m_loadDB.GetGroupName());
  // A secondary client sends the layout only while its loader runs; the main client always sends
  // it.
  if (!m_secondary || m_loadDB.IsLoaderRunning()) SendGroupText(QStringLiteral("UPDATE t_groupInfo \t\t\t\t\t  SET f_firstPos = %1, f_splitMode = %2, "
                               "f_connectedPos_1 = '%3', f_connectedPos_2 = '%4', f_screenPos = '%5' "
                               "\t\t\t\t\t  WHERE f_groupName = '%6'")
                    .arg(call(DISPID_vms_getfirstdrawpos, {}, 0))
                    .arg(call(DISPID_vms_getsplitmode, {}, 0))
                    .arg(list1, list2, screenPos, group));
  if (!m_secondary) PumpMessagesFor(10);

  const int count = m_loadDB.CountSites();
  // Every index up to kMaxSites is disconnected. The stream statement is sent only for indexes
  // below the table's count.
  for (int s = 0; s < kMaxSites; ++s) {
    ClearChannelStates(s);
    const QString name = EscapeSqlText(m_loadDB.GetSiteName(s));
    if (s < count) {
      SendGroupText(QStringLiteral("UPDATE t_groupList \t\t\t\t\t  SET f_streamType = %1, f_IFrame = %2 "
                                   "\t\t\t\t\t  WHERE f_siteName = '%3' AND f_groupName = '%4'")
                        .arg(streamMask[s])
                        .arg(iframeMask[s])
                        .arg(name, group));
      if (!m_secondary) PumpMessagesFor(10);
    }
    {
      MutexLock guard(m_loadDB.Lock());
      m_notice[s] = 0;
      m_microphone[s] = 0;
    }
    if (ctl) ctl->CallLong(DISPID_vms_disconnect, {AxLong(s)});
    Sleep(1);
    if (m_secondary) {
      // The connection marks of the database are the main client's.
      if (m_loadDB.IsLoaderRunning() && m_app.QuitFlag() == 0) m_loadDB.SetSiteConnectionState(s, 0);
    } else if (m_loadDB.IsSiteConnected(s) == 1) {
      SendGroupText(QStringLiteral("UPDATE t_groupList \t\t\t\t\t\t\t  SET f_connection = %1 "
                                   "\t\t\t\t\t\t\t  WHERE f_siteName = '%2' AND f_groupName = '%3'")
                        .arg(0)
                        .arg(name, group));
      m_loadDB.SetSiteConnectionState(s, 0);
      PumpMessagesFor(10);
    }
  }
  if (!m_secondary) PumpMessagesFor(100);
}

int CYolProDoc::CallPTZFunc(int channel, int preset, int code, int site) {
  // Returns 0 without a call for an invalid or unconnected site or a channel above 15. Otherwise
  // it returns 1, even without a control and whatever the control answers.
  if (site < 0 || !ValidSite(site) || m_loadDB.IsSiteConnected(site) == 0 || channel > 15) return 0;
  auto ctl = Control();
  if (ctl) ctl->CallLong(DISPID_vms_setptzcontrol, {AxLong(site), AxLong(channel), AxLong(code), AxLong(preset)});
  return 1;
}

bool CYolProDoc::CaptureSnapshot(const QString& path) {
  auto ctl = Control();
  if (!ctl) return false;
  // Counts the screens that show a channel. With none, nothing is captured and the result is
  // false.
  int shown = 0;
  for (int p = 0; p < kScreens; ++p) {
    if (ctl->CallLong(DISPID_vms_getdisplayinfobyscreen, {AxLong(p)}, -1) >= 0) ++shown;
  }
  if (shown == 0) return false;
  // The current local time is passed as seconds, truncated to LONG.
  const int64_t seconds = SystemTimeToTime(LocalSystemTime());
  const AxText file(path.toStdU16String());
  ctl->CallLong(DISPID_vms_capture, {file.Arg(), AxLong(static_cast<LONG>(seconds)), AxLong(0)});
  return true;
}

void CYolProDoc::SetAlarmOutputs(int on, int site) {
  if (m_loadDB.IsSiteConnected(site) == 0) return;
  auto ctl = Control();
  // No control, or a maximum relay count of 0 or less, leads to UM_DEVICE_UNSUPPORTED instead. A
  // site that is not connected does nothing at all.
  if (ctl && ctl->CallLong(DISPID_vms_getmaxrelay, {AxLong(site)}) > 0) {
    ctl->CallLong(DISPID_vms_setalarmout, {AxLong(site), AxLong(0xFFFF), AxLong(on)});
  } else {
    PostMessage(Links().view, UM_DEVICE_UNSUPPORTED, 0, 0);
  }
}

void CYolProDoc::ToggleLivePause() {
  bool any = false;
  // Does nothing unless at least one site is connected. The control is sent the opposite of the
  // flag, and then the flag is flipped, even without a control.
  for (int s = 0; s < kMaxSites && !any; ++s) any = m_loadDB.IsSiteConnected(s) == 1;
  if (!any) return;
  const int paused = m_livePause.load();
  if (auto ctl = Control()) ctl->CallLong(DISPID_vms_setlivepause, {AxLong(paused == 0 ? 1 : 0)});
  m_livePause.store(paused == 0 ? 1 : 0);
}

void CYolProDoc::ToggleMicrophone(int site) {
  if (!ValidSite(site)) return;
  auto ctl = Control();
  if (!ctl) return;
  // This result is discarded. The state asked for is 1 minus the recorded one, so a recorded 1
  // asks for 0.
  ctl->CallLong(DISPID_vms_mic_getusingindex, {});
  ctl->CallLong(DISPID_vms_mic_onoff, {AxLong(site), AxLong(1 - MicrophoneState(site))});
}

void CYolProDoc::SetAutoLiveStreaming(int on) {
  if (auto ctl = Control()) ctl->CallLong(DISPID_vms_setautolivestreamtransfer, {AxLong(on)});
}

void CYolProDoc::SetOemLogo(int oem) {
  if (auto ctl = Control()) ctl->CallLong(DISPID_vms_setoemlogo, {AxLong(oem)});
}

void CYolProDoc::SetAudioVolume(int volume) {
  if (auto ctl = Control()) ctl->CallLong(DISPID_vms_setaudiovolume, {AxLong(volume)});
}

void CYolProDoc::SelectScreen(int position) {
  if (auto ctl = Control()) ctl->CallLong(DISPID_vms_setselectpos, {AxLong(position)});
}

void CYolProDoc::InitScreenPositions(const int32_t* positions) {
  auto ctl = Control();
  if (!ctl) return;
  // The reset is always sent; a nullptr for positions stops after it.
  ctl->CallLong(DISPID_vms_initdraganddroppos, {});
  if (positions == nullptr) return;
  // The control takes the address of 64 longs.
  LONG copy[kScreens];
  for (int i = 0; i < kScreens; ++i) copy[i] = positions[i];
  VARIANT array;
  VariantInit(&array);
  array.vt = VT_BYREF | VT_I4;
  // positions must hold kScreens values. They are copied to LONGs, and the control gets a
  // by-reference VARIANT that points at the first of them.
  array.plVal = copy;
  ctl->CallLong(DISPID_vms_initscreenposition, {array});
}

SYSTEMTIME CYolProDoc::GetSiteTime(int site) const {
  SYSTEMTIME st{};
  auto ctl = Control();
  if (!ctl) return st;
  // Asks for channel 0. When the seconds cannot be converted, the all-zero time is returned.
  const LONG seconds = ctl->CallLong(DISPID_vms_getlivetime, {AxLong(site), AxLong(0)}, 0);
  if (!TimeToSystemTime(seconds, &st)) st = SYSTEMTIME{};
  return st;
}

int CYolProDoc::GetHddUsagePercent(int site) const {
  // -1 for a site that is not connected. v packs used space in the upper 16 bits and the total in
  // the lower, so 0x00320064 gives 50 of 100, which is 50. A used value of 0 or below, or a total
  // of 0, gives 0; the result is clamped to 0..100.
  if (m_loadDB.IsSiteConnected(site) == 0) return -1;
  auto ctl = Control();
  const LONG v = ctl ? ctl->CallLong(DISPID_vms_gethddspace, {AxLong(site)}) : 0;
  const int used = v >> 16;
  const int total = v & 0xFFFF;
  if (used <= 0 || total == 0) return 0;
  const int percent = used * 100 / total;
  return percent > 100 ? 100 : (percent < 0 ? 0 : percent);
}

int CYolProDoc::GetDeviceClass(int site) const {
  auto ctl = Control();
  const LONG n = ctl ? ctl->CallLong(DISPID_vms_getmaxvideo, {AxLong(site)}) : 0;
  const LONG t = ctl ? ctl->CallLong(DISPID_vms_getdevicetype, {AxLong(site)}) : 0;
  // The tests run in this order, so type 250 with one channel gives 1, because the second test
  // comes before the third. Type 150 with 16 channels also gives 1, and type 20 with 8 channels
  // falls through to 2.
  if (t >= 30 && t < 100 && n > 1) return 2;
  if ((t >= 100 && t < 200) || n == 1) return 1;
  if (t >= 200 && n > 1) return 3;
  return 2;
}

QString CYolProDoc::GetDeviceChannelName(int site, int channel) const {
  auto ctl = Control();
  return ctl ? ctl->CallText(DISPID_vms_getdevicechannelname, {AxLong(site), AxLong(channel)}) : QString();
}

int CYolProDoc::GetWebPort(int site) const {
  auto ctl = Control();
  return ctl ? ctl->CallLong(DISPID_vms_getwebport, {AxLong(site)}) : 0;
}

bool CYolProDoc::GetSelectedSiteChannel(int* site, int* channel) const {
  auto ctl = Control();
  if (!ctl) return false;
  const LONG p = ctl->CallLong(DISPID_vms_getselectpos, {}, -1);
  const LONG v = ctl->CallLong(DISPID_vms_getdisplayinfobyscreen, {AxLong(p)}, -1);
  // The outputs are written only on success, with the site and the channel unpacked as in the
  // layout saving.
  if (p < 0 || v < 0) return false;
  *site = v >> 16;
  *channel = v & 0xFFFF;
  return true;
}

bool CYolProDoc::GetSelectedScreenClock(QString* siteName, SYSTEMTIME* time, int* dlsFlag) const {
  int site = 0, channel = 0;
  if (!GetSelectedSiteChannel(&site, &channel)) return false;
  auto ctl = Control();
  if (!ctl) return false;
  // With negative seconds or a failed conversion the result is false and no output is touched;
  // otherwise all three are set.
  const LONG seconds = ctl->CallLong(DISPID_vms_getlivetime, {AxLong(site), AxLong(channel)}, -1);
  if (seconds < 0) return false;
  SYSTEMTIME st{};
  if (!TimeToSystemTime(seconds, &st)) return false;
  *time = st;
  *dlsFlag = ctl->CallLong(DISPID_vms_getlivedlsflag, {AxLong(site)});
  *siteName = m_loadDB.GetSiteName(site);
  return true;
}

int CYolProDoc::GetTotalIps() const {
  auto ctl = Control();
  if (!ctl) return 0;
  const LONG ips = ctl->CallLong(DISPID_vms_getips, {});
  // Anything outside 0..3000, a negative failure value among them, is reported as 0.
  return ips >= 0 && ips <= 3000 ? ips : 0;
}

int CYolProDoc::FindNextSite(const QString& text, int selectedSite) const {
  const int count = m_loadDB.CountSites();
  if (count == 0) return -1;
  const QString wanted = text.toUpper();
  // Case-insensitive substring search that starts after the selected site and wraps around. With 5
  // sites and selectedSite 3 it checks 4, 0, 1, 2, then 3, so the selected site comes last. A
  // selection out of range starts at 0.
  int start = selectedSite >= 0 && selectedSite < count ? selectedSite + 1 : 0;
  for (int i = 0; i < count; ++i) {
    const int s = (start + i) % count;
    if (m_loadDB.GetSiteName(s).toUpper().contains(wanted)) return s;
  }
  return -1;
}

}  // namespace client
