// The methods of the playback control. Each returns S_OK with its outcome in ret_val: 0
// (or the value asked for) when done, -1 for an argument out of range or a connection
// that is not there. The live, audio, PTZ and alarm calls are yol_live.cpp, the remote
// backup yol_backup.cpp, the direct device connection yol_direct.cpp.
#include <QLoggingCategory>
#include <QString>

#include <algorithm>
#include <string>

#include "viewer/display/display.h"
#include "viewer/protocol/playback_codes.h"
#include "viewer/vms_ctrl.h"
#include "viewer/yolctrl/yol_ctrl.h"
#include "viewer/yolctrl/yol_log.h"

namespace yol {
namespace {


// The split codes of SetSplit: a layout (first argument the first channel), or 100 + k and
// 200 + k (first argument the channel mask of the live or the played channels).
bool IsLayout(LONG code) { return code == 1 || code == 4 || code == 9 || code == 10 || code == 16; }

std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// A screen's title holds at most this many characters (the display's name field).
constexpr size_t kTitleChars = 39;

BSTR MakeBstr(const std::string& utf8) { return SysAllocStringUtf8(utf8); }

}  // namespace

#define YOL_NOT_YET(name, params) \
  HRESULT CYolCtrl::name params { return *ret_val = 0, S_OK; }

// ---- connection and device facts

YOL_NOT_YET(SetConnectedChannelCount, (LONG, LONG* ret_val))
YOL_NOT_YET(GetExtraChannelCount, (LONG, LONG* ret_val))

// A number of the device from the logged-in site's state; 0 before any login.
#define YOL_FACT(name, call)                                  \
  HRESULT CYolCtrl::name(LONG, LONG* ret_val) {               \
    const int site = FactsSite();                             \
    LONG v = 0;                                               \
    if (site >= 0) m_inner->call(site, &v);                   \
    *ret_val = v < 0 ? 0 : v;                                 \
    return S_OK;                                              \
  }

YOL_FACT(GetChannelCount, vms_getmaxvideo)
YOL_FACT(GetModelCode, vms_getdevicetype)
YOL_FACT(GetDeviceFamily, vms_getuseragenttype)
YOL_FACT(GetProtocolVersion, vms_getprotocolversion)
YOL_FACT(GetWebPort, vms_getwebport)
#undef YOL_FACT

// The channels of the device logged in (the direct connection first), as GetChannelCount.
HRESULT CYolCtrl::GetLiveChannelCount(LONG* ret_val) { return GetChannelCount(0, ret_val); }

// The device's own set-up tool is offered for the direct connection while it is logged in.
HRESULT CYolCtrl::IsRemoteSetupAllowed(LONG* ret_val) {
  *ret_val = DirectLoggedIn() ? 1 : 0;
  return S_OK;
}

HRESULT CYolCtrl::GetAlarmSupport(LONG, LONG* ret_val) {
  const int site = FactsSite();
  LONG relays = 0;
  if (site >= 0) m_inner->vms_getmaxrelay(site, &relays);
  *ret_val = relays > 0 ? 1 : 0;
  return S_OK;
}

HRESULT CYolCtrl::GetResolvedAddress(LONG, BSTR* ret_val) {
  const int site = FactsSite();
  *ret_val = MakeBstr(site >= 0 ? m_inner->ResolvedAddress(site) : std::string());
  return S_OK;
}

HRESULT CYolCtrl::GetDdnsAddress(LONG, BSTR* ret_val) {
  const int site = FactsSite();
  if (site < 0) return *ret_val = SysAllocString(u""), S_OK;
  // The address the site connected to: a DDNS name's lookup result once it was made.
  return m_inner->vms_getrealaddress(site, ret_val);
}

HRESULT CYolCtrl::GetChannelName(LONG channel, BSTR* ret_val) {
  const int site = FactsSite();
  if (site < 0 || !ChannelOk(channel)) return *ret_val = SysAllocString(u""), S_OK;
  return m_inner->vms_getdevicechannelname(site, channel, ret_val);
}

HRESULT CYolCtrl::RequestChannelName(LONG channel, LONG* ret_val) {
  const int site = FactsSite();
  if (site < 0 || !ChannelOk(channel)) return *ret_val = -1, S_OK;
  return m_inner->vms_reqdevicechannelname(site, channel, ret_val);
}

// ---- set-up and view

YOL_NOT_YET(InitControl, (LONG, LONG* ret_val))
YOL_NOT_YET(SetOption, (LONG, LONG* ret_val))
YOL_NOT_YET(SetOwnerWindow, (LONG, LONG* ret_val))
YOL_NOT_YET(SetNotifyMessage, (LONG, LONG, LONG* ret_val))
YOL_NOT_YET(SetDisplayMode, (LONG, LONG* ret_val))
YOL_NOT_YET(ParentMoved, (LONG* ret_val))
YOL_NOT_YET(Resize, (LONG, LONG, LONG* ret_val))
YOL_NOT_YET(EnableLiveItem44, (LONG, LONG* ret_val))
YOL_NOT_YET(EnableLiveItem45, (LONG, LONG* ret_val))
YOL_NOT_YET(EnableLiveItem46, (LONG, LONG* ret_val))
YOL_NOT_YET(EnableLiveItem47, (LONG, LONG* ret_val))
YOL_NOT_YET(EnableLiveItem48, (LONG, LONG* ret_val))

// The pictures at a share of their own size, centred in their screens, or each filling its
// screen as the control does from the start.
HRESULT CYolCtrl::VideoSize100(LONG* ret_val) { return *ret_val = m_inner->SetPictureScale(100), S_OK; }
HRESULT CYolCtrl::VideoSize50(LONG* ret_val) { return *ret_val = m_inner->SetPictureScale(50), S_OK; }
HRESULT CYolCtrl::VideoSize200(LONG* ret_val) { return *ret_val = m_inner->SetPictureScale(200), S_OK; }
HRESULT CYolCtrl::VideoSizeFit(LONG* ret_val) {
  return *ret_val = m_inner->SetPictureScale(vms::CVmsDisplay::kPictureFill), S_OK;
}

HRESULT CYolCtrl::ResetView(LONG* ret_val) { return m_inner->vms_screenclear(ret_val); }

HRESULT CYolCtrl::Repaint(LONG* ret_val) { return m_inner->vms_paint(ret_val); }

HRESULT CYolCtrl::SetChannelTitle(LONG channel, BSTR title, LONG* ret_val) {
  if (!ChannelOk(channel)) return *ret_val = -1, S_OK;
  std::u16string t = Text(title).substr(0, kTitleChars);
  {
    MutexLock lock(m_lock);
    if (m_titles[channel] == t) return m_inner->vms_setdisplaychannelname(channel, title, ret_val);
    m_titles[channel] = t;
  }
  qCInfo(lcYol, "caption %d: \"%s\"", static_cast<int>(channel), qUtf8Printable(QString::fromStdU16String(t)));
  return m_inner->vms_setdisplaychannelname(channel, title, ret_val);
}

void CYolCtrl::BindChannelScreen(int channel, int site) {
  LONG r;
  m_inner->vms_setsplitchannel(channel, site, channel, 1, &r);
  ShowChannelTitle(channel);
}

void CYolCtrl::UnbindChannelScreen(int channel) {
  LONG r;
  m_inner->vms_setsplitchannel(channel, 0, 0, 0, &r);
  ShowChannelTitle(channel);
}

void CYolCtrl::ShowChannelTitle(int channel) {
  LONG r;
  // Binding or unbinding a screen clears its text: the channel's title goes back on it.
  std::u16string title;
  {
    MutexLock lock(m_lock);
    title = m_titles[channel];
  }
  if (title.empty()) return;
  BSTR b = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(title.data()), static_cast<UINT>(title.size()));
  m_inner->vms_setdisplaychannelname(channel, b, &r);
  SysFreeString(b);
}

LONG CYolCtrl::ShowStatus(int line, BSTR text) {
  const std::u16string t = Text(text).substr(0, vms::CVmsDisplay::kStatusTextChars);
  {
    MutexLock lock(m_lock);
    if (m_statusText[line] == t) return 0;
    m_statusText[line] = t;
  }
  qCInfo(lcYol, "status text %d: \"%s\"", line, qUtf8Printable(QString::fromStdU16String(t)));
  // Drawn over the view; the next text of the line replaces it.
  return m_inner->ShowStatusText(line, t);
}

HRESULT CYolCtrl::ShowStatusText(BSTR text, LONG* ret_val) { return *ret_val = ShowStatus(0, text), S_OK; }

HRESULT CYolCtrl::ShowStatusText2(BSTR text, LONG* ret_val) { return *ret_val = ShowStatus(1, text), S_OK; }

uint32_t CYolCtrl::BoundMask(int purpose, uint64_t mask) {
  LONG count = 0;
  if (PurposeOk(purpose) || purpose == kDirectSite) m_inner->vms_getmaxvideo(purpose, &count);
  if (count <= 0 || count > kChannels) count = kChannels;
  return static_cast<uint32_t>(mask & ((uint64_t{1} << count) - 1));
}

LONG CYolCtrl::ShowMask(int purpose, uint32_t mask) {
  mask = BoundMask(purpose, mask);
  if (purpose == kDirectSite) {
    mask = NoteDirectShown(mask);
  } else {
    NoteDirectShown(0);
  }
  LONG r;
  for (int ch = 0; ch < kChannels; ++ch) {
    const bool shown = (mask & (1u << ch)) != 0;
    if (shown) {
      // Played pictures that came while no screen showed the channel are of an earlier
      // request (on their way when playback was paused for another day): not shown now.
      VmsScreenStats st{};
      const bool wasShown = SUCCEEDED(m_inner->GetScreenStats(ch, &st)) && st.site == purpose && st.channel == ch;
      if (purpose != kPurposeLive && !wasShown) m_inner->DropQueuedFrames(purpose, ch);
      BindChannelScreen(ch, purpose);
    } else {
      UnbindChannelScreen(ch);
    }
    // Live pictures come only when asked for, channel by channel.
    if (purpose == kPurposeLive && LoggedIn(kPurposeLive)) m_inner->vms_livevideotransfer(purpose, ch, shown ? 1 : 0, &r);
  }
  return 0;
}

HRESULT CYolCtrl::SetSplit(LONG first, LONG code, LONG* ret_val) {
  if (IsLayout(code)) {
    if (!ChannelOk(first)) return *ret_val = -1, S_OK;
    // Screens are the channels of their number: a layout that would run past the device's
    // last channel starts early enough to end at it, so that every screen has its channel.
    LONG channels = 0;
    GetChannelCount(0, &channels);
    if (code > 1 && channels > 0 && first + code > channels) first = std::max<LONG>(0, channels - code);
    LONG r;
    m_inner->vms_setsplitmode(first, code, &r);
    if (r == 1) qCInfo(lcYol, "layout of %d screens from channel %d", static_cast<int>(code), static_cast<int>(first));
    if (r == 1 && code == 1) m_inner->vms_setselectpos(first, &r);
    *ret_val = r == 1 || r == 0 ? 0 : -1;
    return S_OK;
  }
  if (code >= 100 && code < 200 && IsLayout(code - 100)) return *ret_val = ShowMask(kPurposeLive, static_cast<uint32_t>(first)), S_OK;
  if (code >= 200 && code < 300 && IsLayout(code - 200))
    return *ret_val = ShowMask(PlayedSite(), static_cast<uint32_t>(first)), S_OK;
  *ret_val = -1;
  return S_OK;
}

HRESULT CYolCtrl::SetChannelMask(LONG kind, LONG mask, LONG* ret_val) {
  // 1: the live channels; 2: the played channels.
  if (kind == 1) return *ret_val = ShowMask(kPurposeLive, static_cast<uint32_t>(mask)), S_OK;
  if (kind == 2) return *ret_val = ShowMask(PlayedSite(), static_cast<uint32_t>(mask)), S_OK;
  *ret_val = -1;
  return S_OK;
}

HRESULT CYolCtrl::CurrentChannel(LONG* ret_val) {
  LONG selected = 0;
  m_inner->vms_getselectpos(&selected);
  *ret_val = ChannelOk(selected) ? selected : 0;
  return S_OK;
}

HRESULT CYolCtrl::SplitCount(LONG* ret_val) {
  LONG mode = 0;
  m_inner->vms_getsplitmode(&mode);
  *ret_val = mode < 0 ? 0 : mode;
  return S_OK;
}

// ---- live, audio, PTZ, alarm

YOL_NOT_YET(LocalRecord, (LONG, LONG, LONG, BSTR, LONG, LONG, LONG, LONG* ret_val))
YOL_NOT_YET(InputFrameAt, (LONG, VARIANT*, LONG* ret_val))
YOL_NOT_YET(InputFrame, (VARIANT*, LONG* ret_val))

// ---- search and playback

// The direct connection searches as it is: the program is told at once that it may.
// Recorder connections need no preparation.
HRESULT CYolCtrl::PrepareSearch(LONG, LONG* ret_val) {
  if (DirectLoggedIn()) PostMessage(Handle(), UM_YOL_DIRECT_NOTIFY, kNotifyDirectSearchReady, 0);
  *ret_val = 0;
  return S_OK;
}

HRESULT CYolCtrl::SearchMonth(LONG, LONG time, LONG* ret_val) {
  if (!LoggedIn(kPurposeSearch)) return *ret_val = -1, S_OK;
  return m_inner->vms_reqlogdate(kPurposeSearch, time, ret_val);
}

HRESULT CYolCtrl::SearchDay(LONG channel, LONG time, LONG* ret_val) {
  if (!ChannelOk(channel) || !LoggedIn(kPurposeSearch) || BoundMask(kPurposeSearch, 1ull << channel) == 0)
    return *ret_val = -1, S_OK;
  return m_inner->vms_reqloginfo(kPurposeSearch, channel, time, ret_val);
}

HRESULT CYolCtrl::GetMonthResult(LONG, LONG* ret_val) {
  if (!LoggedIn(kPurposeSearch)) return *ret_val = 0, S_OK;
  return m_inner->vms_getlogdate(kPurposeSearch, ret_val);
}

HRESULT CYolCtrl::GetDayResult(LONG channel, VARIANT* block, LONG* ret_val) {
  // A copy of the channel's 25 rows of 30 bytes, put into the caller's by-reference byte
  // string; no address of the control's memory is handed out.
  if (!ChannelOk(channel) || !LoggedIn(kPurposeSearch)) return *ret_val = -1, S_OK;
  return m_inner->vms_getloginfo(kPurposeSearch, channel, block, ret_val);
}

HRESULT CYolCtrl::GetDstStartTime(LONG, LONG* ret_val) {
  if (!LoggedIn(kPurposeSearch)) return *ret_val = 0, S_OK;
  return m_inner->vms_getdlsbegin(kPurposeSearch, ret_val);
}

HRESULT CYolCtrl::GetDstEndTime(LONG, LONG* ret_val) {
  if (!LoggedIn(kPurposeSearch)) return *ret_val = 0, S_OK;
  return m_inner->vms_getdlsend(kPurposeSearch, ret_val);
}

HRESULT CYolCtrl::StartPlayback(LONG channel, LONG time, LONG, LONG command, LONG* ret_val) {
  if (!ChannelOk(channel) || !vmsproto::IsPlayCommand(command) || !LoggedIn(kPurposeSearch) ||
      BoundMask(kPurposeSearch, 1ull << channel) == 0)
    return *ret_val = -1, S_OK;
  ForgetPlayTimes(1u << channel);
  RestartFrameRate(kPurposeSearch, 1u << channel, command);
  return m_inner->vms_searchtransfer(kPurposeSearch, channel, time, 0, command, ret_val);
}

HRESULT CYolCtrl::StartPlaybackMulti(LONG channel, LONG time, LONG, LONG command, LONG key_only, LONGLONG mask,
                                     LONG* ret_val) {
  if (!ChannelOk(channel) || !vmsproto::IsPlayCommand(command) || !LoggedIn(kPurposeSearch))
    return *ret_val = -1, S_OK;
  const uint32_t channels = BoundMask(kPurposeSearch, static_cast<uint64_t>(mask));
  ForgetPlayTimes(channels | 1u << channel);
  RestartFrameRate(kPurposeSearch, channels | 1u << channel, command);
  return m_inner->vms_searchtransfer2(kPurposeSearch, channel, time, 0, command, key_only != 0 ? 1 : 0, channels,
                                      ret_val);
}

void CYolCtrl::ForgetPlayTimes(uint32_t channels) {
  // A new request reports its first position even when it is the last one reported, and
  // its channels play again.
  MutexLock lock(m_lock);
  m_ended &= ~channels;
  for (int ch = 0; ch < kChannels; ++ch)
    if (channels & (1u << ch)) m_lastPlayTime[ch] = 0;
}

HRESULT CYolCtrl::GetDstState(LONG, VARIANT* state, LONG* ret_val) {
  // The caller's long, passed by reference, is written during the call only.
  const VARIANT* v = state;
  if (v && v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
  if (!v || v->vt != (VT_BYREF | VT_I4) || !v->plVal) return *ret_val = -1, S_OK;
  *v->plVal = LiveDlsFlag();
  *ret_val = 0;
  return S_OK;
}

LONG CYolCtrl::LiveDlsFlag() {
  LONG flag = 0;
  if (LoggedIn(kPurposeLive)) m_inner->vms_getlivedlsflag(kPurposeLive, &flag);
  return flag < 0 ? 0 : flag;
}

// ---- snapshot and backup

YOL_NOT_YET(BeginSnapshot, (LONG, LONG* ret_val))
// The live picture's daylight-saving flag (2: the repeated hour), 0 without live site.
HRESULT CYolCtrl::GetStreamMode(LONG* ret_val) { return *ret_val = LiveDlsFlag(), S_OK; }

HRESULT CYolCtrl::SetBackupFormat(LONG format, LONG* ret_val) {
  MutexLock lock(m_lock);
  m_backupFormat = format;
  return *ret_val = 0, S_OK;
}

HRESULT CYolCtrl::GetBackupFormat(LONG* ret_val) {
  MutexLock lock(m_lock);
  return *ret_val = m_backupFormat, S_OK;
}

HRESULT CYolCtrl::SaveSnapshot(BSTR path, LONG time, LONG kind, LONG* ret_val) {
  // Written as a BMP file before the call returns.
  *ret_val = m_inner->WriteSnapshotNow(Text(path), time, kind);
  return S_OK;
}

#undef YOL_NOT_YET

}  // namespace yol
