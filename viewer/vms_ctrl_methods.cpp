// The methods of Ivms_ctrl. Every method returns S_OK; its outcome is in ret_val.
// Commands pack their arguments into a LocalCommand for the engine's command thread;
// getters read the site's state block; display methods act on the screens.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/text.h"
#include "platform/win/window.h"
#include "viewer/display/display.h"
#include "viewer/display/snapshot.h"
#include "viewer/audio.h"
#include "viewer/command_table.h"
#include "viewer/engine.h"
#include "viewer/mmtimer.h"
#include "viewer/protocol/playback_codes.h"
#include "viewer/vms_ctrl.h"

namespace vms {
namespace {

// Valid sites run from 0 to kMaxSites - 1; a negative index or one equal to kMaxSites fails, so
// every array indexed by site is reached only after this check.
bool SiteOk(LONG site) { return site >= 0 && site < kMaxSites; }
// Valid channels run from 0 to kMaxChannels - 1. This is the same half-open check as for sites.
bool ChannelOk(LONG ch) { return ch >= 0 && ch < kMaxChannels; }

// The search command that asks for the key frame at the time, and the device version from
// which it goes out in the key-frame form: the pause command with the key-frame byte set.
constexpr LONG kSearchKeyFrame = 100;
// Compared with the site's protocol version in vms_searchtransfer. A device at version 5 or above
// gets the key-frame form; one at 4 gets the plain search command.
constexpr int kKeyFrameFormVersion = 5;

// Device texts go out in the ANSI code page, cut to the 259 characters of the field.
void CopyDeviceText(char (&dst)[kTextField], BSTR src) {
  // A null BSTR gives an empty text. The length comes from SysStringLen, not from the first NUL,
  // so the whole string is converted.
  const std::string text = src ? Utf16ToAnsi(std::u16string_view(src, SysStringLen(src))) : std::string();
  // snprintf cuts the text to fit and always writes a terminating NUL. The "%s" form also stops at
  // any NUL inside the converted text.
  std::snprintf(dst, sizeof dst, "%s", text.c_str());
}

// Returns an allocated zero-length string, not a null pointer, so the text getters hand the caller
// a real BSTR even on failure.
BSTR EmptyBstr() { return SysAllocString(u""); }

// A NUL-terminated copy of a fixed field, never reading past its end.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Selectors for StateByte. Their values only need to match the cases of its switch.
enum StatusByte { kMotion, kAlarm, kSensor, kRecord, kCovert, kVideoLoss, kNoAuthority, kStreamType };

}  // namespace

// Builds and sends any table-driven command. The descriptor is looked up first, because its
// argument layout decides where the channel lands in the packed command.
LONG Cvms_ctrl::Command(LocalCommandCode code, LONG site, std::initializer_list<int64_t> args, int minVersion) {
  const CommandDescriptor& d = CommandFor(code);
  // A bad site is refused before anything is packed.
  if (!SiteOk(site)) return kMissing;
  LocalCommand cmd = MakeLocalCommand(d, site, args);
  // The channel is checked only for commands whose descriptor carries one. It is read from the
  // packed command, wherever the descriptor put it.
  if (d.args.Has(Arg::Channel) && !ChannelOk(cmd.channel)) return kMissing;
  // The version floor is the stricter of the table's and the caller's. For example, a table floor
  // of 0 with a caller's floor of 7 asks for 7.
  return SendCommand(cmd, std::max(d.minVersion, minVersion));
}

// Returns -1 without an engine or for a bad site. vms_searchtransfer uses that -1 to tell "no
// answer" from a real version.
int Cvms_ctrl::ProtocolVersion(LONG site) {
  ReaderLock lock(m_objectsLock);
  if (!m_pEngine || !SiteOk(site)) return -1;
  return Load(m_pEngine->Session(site).State().protocolVersion);
}

LONG Cvms_ctrl::SendCommand(LocalCommand& cmd, int minVersion) {
  ReaderLock lock(m_objectsLock);
  if (!m_pEngine) return kMissing;
  // The floor applies only when it is positive. A device below the floor gets kVersionTooOld and
  // the command is not sent.
  if (minVersion > 0 && Load(m_pEngine->Session(cmd.site).State().protocolVersion) < minVersion) return kVersionTooOld;
  const int sent = m_pEngine->SendLocalCommand(cmd);
  // The password is wiped from the caller's command once it has been handed over, whether or not
  // sending worked.
  explicit_bzero(cmd.password, sizeof cmd.password);
  // A command that never reached the engine is no success.
  return sent == 0 ? kOk : kMissing;
}

// Reads one status byte for one channel under the shared object lock. Any selector outside the
// enum gives kMissing, just as a bad site or channel does.
LONG Cvms_ctrl::StateByte(LONG site, LONG ch, int what) {
  ReaderLock lock(m_objectsLock);
  if (!m_pEngine || !SiteOk(site) || !ChannelOk(ch)) return kMissing;
  // Only this one channel's record is taken. Each case below loads a single field of it.
  const Record<StatusRecord>& r = m_pEngine->Session(site).State().status[ch];
  switch (what) {
    case kMotion: return Load(r, &StatusRecord::motion);
    case kAlarm: return Load(r, &StatusRecord::alarm);
    case kSensor: return Load(r, &StatusRecord::sensor);
    case kRecord: return Load(r, &StatusRecord::recordingState);
    case kCovert: return Load(r, &StatusRecord::covert);
    case kVideoLoss: return Load(r, &StatusRecord::videoLoss);
    case kNoAuthority: return Load(r, &StatusRecord::noAuthority);
    case kStreamType: return Load(r, &StatusRecord::liveStreamType);
    default: return kMissing;
  }
}

namespace {

// The first channel's log bounds (begin, end), read under the site's state lock.
std::pair<int32_t, int32_t> LogBounds(CSiteSession& session) {
  // The state lock keeps the begin and end values from one update together. The caller in the
  // getters already holds the object lock, so the state lock is taken inside it.
  MutexLock lock(session.StateLock());
  const LogRecord& log = session.Texts().logs[0];
  return {log.dlsBegin, log.dlsEnd};
}

}  // namespace

// Reads one scalar of the site's state block, or -1 without engine or with a bad index.
#define VMS_SITE_GETTER(expr)                                      \
  do {                                                             \
    ReaderLock lock_(m_objectsLock);                         \
    if (!m_pEngine || !SiteOk(site_index)) {                       \
      *ret_val = kMissing;                                         \
      return S_OK;                                                 \
    }                                                              \
    const SiteState& st = m_pEngine->Session(site_index).State();            \
    (void)st;                                                      \
    *ret_val = static_cast<LONG>(expr);                            \
    return S_OK;                                                   \
  } while (0)

// ---- commands ----

HRESULT Cvms_ctrl::vms_connect(LONG site_index, BSTR addr, LONG port, BSTR id, BSTR pwd, LONG type, LONG islive,
                               LONG* ret_val) {
  *ret_val = ConnectSite(site_index, addr, port, id, pwd, type, islive, true);
  return S_OK;
}

// Connect does not use the table's argument list: each device text is copied into its fixed field,
// and the retry flag is inverted. For example, retries = true gives noRetry = 0. vms_connect
// always passes true.
LONG Cvms_ctrl::ConnectSite(LONG site, BSTR addr, LONG port, BSTR id, BSTR pwd, LONG type, LONG mode, bool retries) {
  if (!SiteOk(site)) return kMissing;
  LocalCommand cmd = MakeLocalCommand(CommandFor(LC_CONNECT), site, {});
  cmd.type = type;
  CopyDeviceText(cmd.address, addr);
  cmd.port = port;
  CopyDeviceText(cmd.userId, id);
  // The password in the command is wiped by SendCommand after sending.
  CopyDeviceText(cmd.password, pwd);
  cmd.mode = mode;
  cmd.noRetry = retries ? 0 : 1;
  return SendCommand(cmd);
}

// Each command method hands its arguments, in its own order, to the command's descriptor
// (command_table.h), which says where they travel and which device version they need.

HRESULT Cvms_ctrl::vms_disconnect(LONG site_index, LONG* ret_val) {
  *ret_val = Command(LC_DISCONNECT, site_index, {});
  return S_OK;
}

// The video and audio masks are passed through unchanged, in that order.
HRESULT Cvms_ctrl::vms_streamtransmission(LONG site_index, LONG v_mask, LONG a_mask, LONG* ret_val) {
  *ret_val = Command(LC_STREAM_MASK, site_index, {v_mask, a_mask});
  return S_OK;
}

HRESULT Cvms_ctrl::vms_livevideotransfer(LONG site_index, LONG ch, LONG cmd, LONG* ret_val) {
  *ret_val = Command(LC_LIVE_VIDEO, site_index, {ch, cmd});
  return S_OK;
}

HRESULT Cvms_ctrl::vms_audiotransfer(LONG site_index, LONG ch, LONG cmd, LONG* ret_val) {
  *ret_val = Command(LC_AUDIO, site_index, {ch, cmd});
  // The audio bitmask is touched only on success. Command refuses a bad site, so m_audioOn is
  // never indexed by one here.
  if (*ret_val == kOk) {
    // What a reconnect asks for again (the device's byte: the argument's low byte).
    const uint32_t bit = 1u << ch;
    // Only the low byte decides. For example, cmd 0x100 has low byte 0, so the bit is cleared,
    // while cmd 1 sets it.
    if (static_cast<uint8_t>(cmd) != 0) {
      m_audioOn[site_index].fetch_or(bit);
    } else {
      m_audioOn[site_index].fetch_and(~bit);
    }
  }
  return S_OK;
}

// Replays a site's live and audio requests after it reconnects.
void Cvms_ctrl::AskAgainAfterReconnect(int site) {
  if (!SiteOk(site)) return;
  {
    // The object lock is held only around the display call. It is released before the loop because
    // each Command below takes that lock again through SendCommand.
    ReaderLock lock(m_objectsLock);
    if (m_pDisplay) m_pDisplay->AskSiteLiveAgain(site);
  }
  // The bitmask is loaded once, so the loop works from one consistent set of bits.
  const uint32_t audio = m_audioOn[site].load();
  for (int ch = 0; ch < kMaxChannels; ++ch)
    if (audio & (1u << ch)) Command(LC_AUDIO, site, {ch, 1});
}

HRESULT Cvms_ctrl::vms_reqmacaddress(LONG site_index, LONG* ret_val) {
  *ret_val = Command(LC_REQ_MAC, site_index, {});
  return S_OK;
}

HRESULT Cvms_ctrl::vms_setalarmout(LONG site_index, LONG mask, LONG cmd, LONG* ret_val) {
  *ret_val = Command(LC_ALARM_OUT, site_index, {mask, cmd});
  return S_OK;
}

HRESULT Cvms_ctrl::vms_setptzcontrol(LONG site_index, LONG ch, LONG cmd, LONG preset_num, LONG* ret_val) {
  *ret_val = Command(LC_PTZ, site_index, {ch, cmd, preset_num});
  return S_OK;
}

HRESULT Cvms_ctrl::vms_reqpermission(LONG site_index, LONG* ret_val) {
  *ret_val = Command(LC_REQ_PERMISSION, site_index, {});
  return S_OK;
}

namespace {
// The command byte and key-frame byte of a search: the key-frame ask goes out in its own
// form to the devices that have it.
struct SearchBytes {
  LONG command;
  LONG keyFrame;
};
// For example, cmd 100 to a device with the key-frame form gives the pause command with key-frame
// byte 1. Cmd 100 to an older device, or any other cmd, goes out as given with key-frame byte 0.
SearchBytes SearchCommand(LONG cmd, bool keyFrameForm) {
  if (keyFrameForm && cmd == kSearchKeyFrame) return {vmsproto::kPlayPause, 1};
  return {cmd, 0};
}
}  // namespace

HRESULT Cvms_ctrl::vms_searchtransfer(LONG site_index, LONG ch, LONG begin_time, LONG end_time, LONG cmd,
                                      LONG* ret_val) {
  // The site and channel are checked here before ProtocolVersion is asked. Command checks them
  // again.
  if (!SiteOk(site_index) || !ChannelOk(ch)) return *ret_val = kMissing, S_OK;
  const int version = ProtocolVersion(site_index);
  // -1 means no engine, so the search is refused instead of being sent in the older form.
  if (version < 0) return *ret_val = kMissing, S_OK;
  // The key flag and mask travel as 0 in this older entry point.
  const SearchBytes b = SearchCommand(cmd, version >= kKeyFrameFormVersion);
  *ret_val = Command(LC_SEARCH, site_index,
                     {ch, begin_time, end_time, b.command, /*key flag*/ 0, /*mask*/ 0, b.keyFrame});
  return S_OK;
}

HRESULT Cvms_ctrl::vms_searchtransfer2(LONG site_index, LONG ch, LONG begin_time, LONG end_time, LONG cmd,
                                       LONG keyflag, LONGLONG ch_mask, LONG* ret_val) {
  // The channel mask travels in the bodies of the devices that read it.
  const SearchBytes b = SearchCommand(cmd, true);
  *ret_val = Command(LC_SEARCH, site_index, {ch, begin_time, end_time, b.command, keyflag, ch_mask, b.keyFrame},
                     vmsproto::kPlaybackMaskVersion);
  return S_OK;
}

HRESULT Cvms_ctrl::vms_reqlogdate(LONG site_index, LONG month, LONG* ret_val) {
  *ret_val = Command(LC_REQ_LOGDATE, site_index, {month});
  return S_OK;
}

HRESULT Cvms_ctrl::vms_reqloginfo(LONG site_index, LONG ch, LONG day, LONG* ret_val) {
  *ret_val = Command(LC_REQ_LOGINFO, site_index, {ch, day});
  return S_OK;
}

HRESULT Cvms_ctrl::vms_robberybackup(LONG site_index, LONG cmd, LONG* ret_val) {
  *ret_val = Command(LC_ROBBERY_BACKUP, site_index, {cmd});
  return S_OK;
}

HRESULT Cvms_ctrl::vms_reqdevicechannelname(LONG site_index, LONG ch, LONG* ret_val) {
  *ret_val = Command(LC_REQ_CHNAME, site_index, {ch});
  return S_OK;
}

HRESULT Cvms_ctrl::vms_setlivestreamtype(LONG index, LONG ch, LONG type, LONG* ret_val) {
  *ret_val = Command(LC_LIVE_STREAM_TYPE, index, {ch, type});
  return S_OK;
}

HRESULT Cvms_ctrl::vms_setliveiframeonly(LONG index, LONG ch, LONG cmd, LONG* ret_val) {
  *ret_val = Command(LC_LIVE_IFRAME_ONLY, index, {ch, cmd});
  return S_OK;
}

HRESULT Cvms_ctrl::vms_reqplaybackkeyframe(LONG index, LONG ch, LONG time, LONG* ret_val) {
  *ret_val = Command(LC_PLAYBACK_KEYFRAME, index, {ch, time});
  return S_OK;
}

// ---- getters of the site's state ----

HRESULT Cvms_ctrl::vms_getmaxvideo(LONG site_index, LONG* ret_val) { VMS_SITE_GETTER(Load(st.deviceInfo[0], &DeviceInfo::channelCount)); }
// VMS_SITE_GETTER needs a variable named site_index and ret_val in scope. It holds the object lock
// for the whole read and writes kMissing for a bad site or a missing engine. Each device-info
// getter reads the first deviceInfo entry.
HRESULT Cvms_ctrl::vms_getmaxrelay(LONG site_index, LONG* ret_val) { VMS_SITE_GETTER(Load(st.deviceInfo[0], &DeviceInfo::relayCount)); }
HRESULT Cvms_ctrl::vms_getmaxsensor(LONG site_index, LONG* ret_val) { VMS_SITE_GETTER(Load(st.deviceInfo[0], &DeviceInfo::sensorCount)); }
HRESULT Cvms_ctrl::vms_getdevicetype(LONG site_index, LONG* ret_val) { VMS_SITE_GETTER(Load(st.deviceInfo[0], &DeviceInfo::deviceType)); }
HRESULT Cvms_ctrl::vms_getoemtype(LONG site_index, LONG* ret_val) { VMS_SITE_GETTER(Load(st.deviceInfo[0], &DeviceInfo::oemType)); }
HRESULT Cvms_ctrl::vms_getuseragenttype(LONG site_index, LONG* ret_val) { VMS_SITE_GETTER(Load(st.userAgentKind)); }
HRESULT Cvms_ctrl::vms_getprotocolversion(LONG site_index, LONG* ret_val) { VMS_SITE_GETTER(Load(st.protocolVersion)); }
HRESULT Cvms_ctrl::vms_getwebport(LONG site_index, LONG* ret_val) { VMS_SITE_GETTER(Load(st.deviceInfo[0], &DeviceInfo::webPort)); }
HRESULT Cvms_ctrl::vms_getpermission(LONG site_index, LONG* ret_val) { VMS_SITE_GETTER(Load(st.permission[5])); }
HRESULT Cvms_ctrl::vms_getlogdate(LONG site_index, LONG* ret_val) { VMS_SITE_GETTER(Load(st.logDates[0].logDate)); }
// The expression does not use st, which is why the macro marks st as used. LogBounds takes the
// site's state lock inside the object lock held by the macro.
HRESULT Cvms_ctrl::vms_getdlsbegin(LONG site_index, LONG* ret_val) { VMS_SITE_GETTER(LogBounds(m_pEngine->Session(site_index)).first); }
HRESULT Cvms_ctrl::vms_getdlsend(LONG site_index, LONG* ret_val) { VMS_SITE_GETTER(LogBounds(m_pEngine->Session(site_index)).second); }
// The site-wide status getters read the first channel's status record.
HRESULT Cvms_ctrl::vms_getlivedlsflag(LONG site_index, LONG* ret_val) { VMS_SITE_GETTER(Load(st.status[0], &StatusRecord::liveDlsFlag)); }
HRESULT Cvms_ctrl::vms_getrobberypercent(LONG site_index, LONG* ret_val) { VMS_SITE_GETTER(Load(st.status[0], &StatusRecord::backupPercent)); }
HRESULT Cvms_ctrl::vms_gethddspace(LONG site_index, LONG* ret_val) { VMS_SITE_GETTER(Load(st.status[0], &StatusRecord::diskSpace)); }
HRESULT Cvms_ctrl::vms_isconnect(LONG site_index, LONG* ret_val) { VMS_SITE_GETTER(Load(st.connected)); }

HRESULT Cvms_ctrl::vms_getloginfo(LONG site_index, LONG ch, VARIANT* info, LONG* ret_val) {
  // The day's log information is handed out as a copy that the caller owns (750 bytes in
  // a byte string put into its by-reference string argument), never as an address of the
  // control's memory, which a disconnect frees. 1 when there was one, 0 when none.
  ReaderLock lock(m_objectsLock);
  if (!m_pEngine || !SiteOk(site_index) || !ChannelOk(ch)) return *ret_val = kMissing, S_OK;
  // Only a by-reference BSTR with a non-null target is accepted. Any other VARIANT type gives
  // kMissing without touching the caller's data.
  if (!info || info->vt != (VT_BYREF | VT_BSTR) || !info->pbstrVal) return *ret_val = kMissing, S_OK;
  // The copy lives on the stack, so the state lock can be released before any allocation is done.
  uint8_t copy[kLogInfoBytes];
  bool has;
  {
    CSiteSession& session = m_pEngine->Session(site_index);
    // The flag and the bytes are read under the same state lock, so a concurrent update cannot
    // split them.
    MutexLock stateLock(session.StateLock());
    const LogRecord& log = session.Texts().logs[ch];
    has = log.hasInfo != 0;
    if (has) std::memcpy(copy, log.info, sizeof copy);
  }
  // With no information, the caller's string is left as it was and the result is 0.
  if (!has) return *ret_val = 0, S_OK;
  // The caller's previous string is freed before it is replaced with the new byte string.
  SysFreeString(*info->pbstrVal);
  *info->pbstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(copy), sizeof copy);
  *ret_val = 1;
  return S_OK;
}

HRESULT Cvms_ctrl::vms_getevent_motion(LONG site_index, LONG ch, LONG* ret_val) { *ret_val = StateByte(site_index, ch, kMotion); return S_OK; }
HRESULT Cvms_ctrl::vms_getevent_alarm(LONG site_index, LONG ch, LONG* ret_val) { *ret_val = StateByte(site_index, ch, kAlarm); return S_OK; }
HRESULT Cvms_ctrl::vms_getevent_sensor(LONG site_index, LONG ch, LONG* ret_val) { *ret_val = StateByte(site_index, ch, kSensor); return S_OK; }
HRESULT Cvms_ctrl::vms_getevent_record(LONG site_index, LONG ch, LONG* ret_val) { *ret_val = StateByte(site_index, ch, kRecord); return S_OK; }
HRESULT Cvms_ctrl::vms_getevent_covert(LONG site_index, LONG ch, LONG* ret_val) { *ret_val = StateByte(site_index, ch, kCovert); return S_OK; }
HRESULT Cvms_ctrl::vms_getevent_videoloss(LONG site_index, LONG ch, LONG* ret_val) { *ret_val = StateByte(site_index, ch, kVideoLoss); return S_OK; }
HRESULT Cvms_ctrl::vms_getevent_isnoauthority(LONG index, LONG ch, LONG* ret_val) { *ret_val = StateByte(index, ch, kNoAuthority); return S_OK; }
HRESULT Cvms_ctrl::vms_getlivestreamtype(LONG index, LONG ch, LONG* ret_val) { *ret_val = StateByte(index, ch, kStreamType); return S_OK; }

HRESULT Cvms_ctrl::vms_getlivetime(LONG site_index, LONG ch, LONG* ret_val) {
  // The macro checks only the site, so the channel must be checked here before status[ch] is
  // indexed.
  if (!ChannelOk(ch)) return *ret_val = kMissing, S_OK;
  VMS_SITE_GETTER(Load(st.status[ch], &StatusRecord::liveTime));
}

// Copies the time and tick under one state lock, so both come from the same report. Returns false,
// without writing, for a bad site, channel or missing engine.
bool Cvms_ctrl::LatestReport(LONG site, LONG ch, SystemTime* time, uint64_t* tick) {
  ReaderLock lock(m_objectsLock);
  if (!m_pEngine || !SiteOk(site) || !ChannelOk(ch)) return false;
  CSiteSession& session = m_pEngine->Session(site);
  MutexLock stateLock(session.StateLock());
  *time = session.Texts().playbackTimes[ch];
  *tick = session.Texts().playbackTimeTicks[ch];
  return true;
}

HRESULT Cvms_ctrl::vms_getremoteplaybacktime(LONG site_index, LONG ch, LONG* ret_val) {
  SystemTime t;
  uint64_t tick = 0;
  // A report whose year is 0 counts as no report and gives 0. Otherwise the time is converted to
  // Unix seconds and narrowed to LONG.
  if (!LatestReport(site_index, ch, &t, &tick)) return *ret_val = kMissing, S_OK;
  *ret_val = t.year ? static_cast<LONG>(SystemTimeToUnix(t)) : 0;
  return S_OK;
}

HRESULT Cvms_ctrl::vms_isrecvkeepalive(LONG index, LONG ch, LONG* ret_val) {
  if (!ChannelOk(ch)) return *ret_val = kMissing, S_OK;
  // This local exists only because the macro refers to site_index.
  LONG site_index = index;
  VMS_SITE_GETTER(Load(st.keepAliveMarks[ch]));
}

HRESULT Cvms_ctrl::vms_getremotebackuptime(LONG site_index, LONG ch, LONG* ret_val) {
  // The channel is checked first, so a bad channel gives kMissing while a valid channel on a valid
  // site gives 0.
  if (!ChannelOk(ch)) return *ret_val = kMissing, S_OK;
  VMS_SITE_GETTER(0);
}

HRESULT Cvms_ctrl::vms_remotebackup(LONG site_index, LONG ch, LONG, LONG, BSTR, LONG, LONG, LONG, LONG,
                                    LONG* ret_val) {
  if (!ChannelOk(ch)) return *ret_val = kMissing, S_OK;
  VMS_SITE_GETTER(0);
}

// ---- texts of the site's state ----

HRESULT Cvms_ctrl::vms_getsoftwareversion(LONG site_index, BSTR* ret_val) {
  ReaderLock lock(m_objectsLock);
  if (!m_pEngine || !SiteOk(site_index)) return *ret_val = EmptyBstr(), S_OK;
  std::string text;
  {
    CSiteSession& session = m_pEngine->Session(site_index);
    // Each text getter copies the field under the state lock and converts it only after the lock
    // is released.
    MutexLock stateLock(session.StateLock());
    const SiteTexts& st = session.Texts();
    // FieldText stops at the field's end even if no NUL is present.
    text = FieldText(st.softwareVersion, sizeof st.softwareVersion);
  }
  // The software version and the address are stored in the ANSI code page, so they are widened
  // from ANSI. The channel name is built as UTF-8 instead.
  const std::u16string wide = AnsiToUtf16(text);
  *ret_val = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return S_OK;
}

HRESULT Cvms_ctrl::vms_getmacaddress(LONG site_index, BSTR* ret_val) {
  ReaderLock lock(m_objectsLock);
  if (!m_pEngine || !SiteOk(site_index)) return *ret_val = EmptyBstr(), S_OK;
  uint8_t mac[6];
  {
    CSiteSession& session = m_pEngine->Session(site_index);
    MutexLock stateLock(session.StateLock());
    std::memcpy(mac, session.Texts().mac, sizeof mac);
  }
  char text[32];
  // Six bytes as lowercase, colon-separated hex: 17 characters, well inside the 32-byte buffer.
  // For example, bytes 0A 1B ... become "0a:1b:...".
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  *ret_val = SysAllocStringUtf8(text);
  return S_OK;
}

HRESULT Cvms_ctrl::vms_getdevicechannelname(LONG site_index, LONG ch, BSTR* ret_val) {
  ReaderLock lock(m_objectsLock);
  if (!m_pEngine || !SiteOk(site_index) || !ChannelOk(ch)) return *ret_val = EmptyBstr(), S_OK;
  std::string text;
  {
    CSiteSession& session = m_pEngine->Session(site_index);
    MutexLock stateLock(session.StateLock());
    const SiteTexts& st = session.Texts();
    text = FieldText(st.channelNames[ch], sizeof st.channelNames[ch]);
  }
  *ret_val = SysAllocStringUtf8(text);
  return S_OK;
}

HRESULT Cvms_ctrl::vms_getrealaddress(LONG index, BSTR* ret_val) {
  ReaderLock lock(m_objectsLock);
  if (!m_pEngine || !SiteOk(index)) return *ret_val = EmptyBstr(), S_OK;
  std::string text;
  {
    CSiteSession& session = m_pEngine->Session(index);
    MutexLock stateLock(session.StateLock());
    const SiteTexts& st = session.Texts();
    text = FieldText(st.address, sizeof st.address);
  }
  const std::u16string wide = AnsiToUtf16(text);
  *ret_val = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return S_OK;
}

// ---- the screens: these act on the display manager ----

// Runs a display operation under the shared object lock; -1 without display.
#define VMS_DISPLAY_CALL(expr)                          \
  do {                                                  \
    ReaderLock lock_(m_objectsLock);              \
    CVmsDisplay* d = m_pDisplay.get();                  \
    if (!d) {                                           \
      *ret_val = kMissing;                              \
      return S_OK;                                      \
    }                                                   \
    *ret_val = static_cast<LONG>(expr);                 \
    return S_OK;                                        \
  } while (0)

HRESULT Cvms_ctrl::vms_setsplitmode(LONG pos, LONG split_mode, LONG* ret_val) {
  // VMS_DISPLAY_CALL holds the object lock while the display runs, and gives kMissing when there
  // is no display. For void display calls, the comma expression (call, kOk) makes kOk the result.
  VMS_DISPLAY_CALL(d->SetSplitMode(pos, split_mode));
}
HRESULT Cvms_ctrl::vms_getsplitmode(LONG* ret_val) { VMS_DISPLAY_CALL(d->SplitMode()); }
HRESULT Cvms_ctrl::vms_getselectpos(LONG* ret_val) { VMS_DISPLAY_CALL(d->Selected()); }
HRESULT Cvms_ctrl::vms_paint(LONG* ret_val) { VMS_DISPLAY_CALL((d->Redraw(), kOk)); }
HRESULT Cvms_ctrl::vms_screenclear(LONG* ret_val) { VMS_DISPLAY_CALL((d->Redraw(), kOk)); }

HRESULT Cvms_ctrl::vms_setsplitchannel(LONG screen_ch, LONG site_index, LONG device_ch, LONG onoff, LONG* ret_val) {
  // Only onoff == 1 binds the screen. Any other value, such as 0 or 2, unbinds it.
  VMS_DISPLAY_CALL(onoff == 1 ? d->BindScreen(screen_ch, site_index, device_ch) : d->UnbindScreen(screen_ch));
}

HRESULT Cvms_ctrl::vms_getpositionofchannel(LONG x, LONG y, LONG* ret_val) { VMS_DISPLAY_CALL(d->HitTest(x, y)); }
HRESULT Cvms_ctrl::vms_getdisplayinfobyscreen(LONG pos, LONG* ret_val) { VMS_DISPLAY_CALL(d->GetScreenInfo(pos)); }
HRESULT Cvms_ctrl::vms_getfirstdrawpos(LONG* ret_val) { VMS_DISPLAY_CALL(d->FirstPos()); }
HRESULT Cvms_ctrl::vms_initdraganddroppos(LONG* ret_val) { VMS_DISPLAY_CALL(d->ResetPositions()); }
HRESULT Cvms_ctrl::vms_setdecodingframelimit(LONG pos, LONG frame, LONG* ret_val) {
  VMS_DISPLAY_CALL(d->SetDecodingFrameLimit(pos, frame));
}

HRESULT Cvms_ctrl::vms_showosdalarm(LONG onoff, LONG* ret_val) { VMS_DISPLAY_CALL((d->SetOsdFlag(OsdFlag::Alarm, onoff), kOk)); }
HRESULT Cvms_ctrl::vms_showosdmotion(LONG onoff, LONG* ret_val) { VMS_DISPLAY_CALL((d->SetOsdFlag(OsdFlag::Motion, onoff), kOk)); }
HRESULT Cvms_ctrl::vms_showosdsensor(LONG onoff, LONG* ret_val) { VMS_DISPLAY_CALL((d->SetOsdFlag(OsdFlag::Sensor, onoff), kOk)); }
HRESULT Cvms_ctrl::vms_showosdrecord(LONG onoff, LONG* ret_val) { VMS_DISPLAY_CALL((d->SetOsdFlag(OsdFlag::Record, onoff), kOk)); }
HRESULT Cvms_ctrl::vms_showosdchannelname(LONG onoff, LONG* ret_val) {
  VMS_DISPLAY_CALL((d->SetOsdFlag(OsdFlag::ChannelName, onoff), kOk));
}
HRESULT Cvms_ctrl::vms_showcoverimage(LONG onoff, LONG* ret_val) { VMS_DISPLAY_CALL((d->SetOsdFlag(OsdFlag::Cover, onoff), kOk)); }
HRESULT Cvms_ctrl::vms_showvideolossimage(LONG onoff, LONG* ret_val) {
  VMS_DISPLAY_CALL((d->SetOsdFlag(OsdFlag::VideoLossImage, onoff), kOk));
}
HRESULT Cvms_ctrl::vms_showosdresolution(LONG onoff, LONG* ret_val) {
  VMS_DISPLAY_CALL((d->SetOsdFlag(OsdFlag::Resolution, onoff), kOk));
}

HRESULT Cvms_ctrl::vms_getrealposition(LONG decpos, LONG* ret_val) { VMS_DISPLAY_CALL(d->PageIndexOf(decpos)); }
HRESULT Cvms_ctrl::vms_getdecposition(LONG realpos, LONG* ret_val) { VMS_DISPLAY_CALL(d->PositionOf(realpos)); }

HRESULT Cvms_ctrl::vms_setdisplaychannelname(LONG pos, BSTR str, LONG* ret_val) {
  // The length comes from SysStringLen; a null string passes length 0.
  VMS_DISPLAY_CALL(d->SetScreenName(pos, str, str ? SysStringLen(str) : 0));
}

HRESULT Cvms_ctrl::vms_setselectpos(LONG pos, LONG* ret_val) { VMS_DISPLAY_CALL(d->SetSelected(pos)); }

HRESULT Cvms_ctrl::vms_initscreenposition(VARIANT* arr, LONG* ret_val) {
  // The caller's 64 longs, passed by reference (a by-reference long naming the first of
  // them). A number taken as a memory address is not accepted: it could point anywhere.
  const int32_t* map = nullptr;
  const VARIANT* v = arr;
  // One level of by-reference VARIANT is unwrapped, so a script may pass either the long array
  // reference itself or a VARIANT holding it.
  if (v && v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
  // Only a by-reference 32-bit long gives a pointer. Plain numbers and any other types leave map
  // null.
  if (v && v->vt == (VT_BYREF | VT_I4)) map = reinterpret_cast<const int32_t*>(v->plVal);
  // A wrong argument type is refused before the display is even looked up.
  if (!map) return *ret_val = kMissing, S_OK;
  VMS_DISPLAY_CALL(d->SetPositions(map));
}

HRESULT Cvms_ctrl::vms_getdraganddropposition(LONG pos, LONG* ret_val) { VMS_DISPLAY_CALL(d->PositionAt(pos)); }

HRESULT Cvms_ctrl::vms_setautolivestreamtransfer(LONG onoff, LONG* ret_val) {
  ReaderLock lock(m_objectsLock);
  // Needs the engine as well as the display, unlike the VMS_DISPLAY_CALL methods.
  if (!m_pDisplay || !m_pEngine) return *ret_val = kMissing, S_OK;
  *ret_val = m_pDisplay->SetAutoLive(onoff);
  return S_OK;
}

HRESULT Cvms_ctrl::vms_setlivepause(LONG onoff, LONG* ret_val) { VMS_DISPLAY_CALL((d->SetLivePause(onoff), kOk)); }
HRESULT Cvms_ctrl::vms_setmultidisplay(LONG flag, LONG* ret_val) { VMS_DISPLAY_CALL((d->SetMultiAdapter(flag), kOk)); }

HRESULT Cvms_ctrl::vms_capture(BSTR arr, LONG t, LONG dlsFlag, LONG* ret_val) {
  ReaderLock lock(m_objectsLock);
  if (!m_pDisplay) return *ret_val = kMissing, S_OK;
  // Each request keeps its own path (at most 259 characters) and time; one that finds the
  // queue full, or whose message cannot be posted, is refused rather than merged.
  uint64_t id = 0;
  {
    MutexLock capture(m_captureLock);
    // A full queue refuses the request at once, before a serial number is taken.
    if (m_captureRequests.size() >= kMaxCaptureRequests) return *ret_val = kMissing, S_OK;
    // The path is cut to at most 259 UTF-16 units; a null string queues an empty path.
    const size_t n = arr ? std::min<size_t>(SysStringLen(arr), 259) : 0;
    // The serial number lets the failure path below remove exactly this request, even if other
    // threads have queued theirs meanwhile.
    id = ++m_captureSerial;
    m_captureRequests.push_back(CaptureRequest{id, std::u16string(arr ? arr : u"", n), static_cast<int32_t>(t), dlsFlag});
  }
  // The capture lock is released before posting, so the window's handler can take it.
  if (!PostMessage(Handle(), UM_VMS_SNAPSHOT, 0, 0)) {
    MutexLock capture(m_captureLock);
    // If the request is no longer in the queue when the post fails, the loop ends without a match
    // and the call reports kOk.
    for (auto it = m_captureRequests.begin(); it != m_captureRequests.end(); ++it) {
      if (it->id != id) continue;
      m_captureRequests.erase(it);
      return *ret_val = kMissing, S_OK;
    }
  }
  *ret_val = kOk;
  return S_OK;
}

// ---- the rest ----

HRESULT Cvms_ctrl::vms_getips(LONG* ret_val) {
  *ret_val = m_nIps.load();
  return S_OK;
}

HRESULT Cvms_ctrl::vms_settimeformat(LONG format, LONG* ret_val) {
  ReaderLock lock(m_objectsLock);
  if (!m_pEngine) return *ret_val = kMissing, S_OK;
  // The format is stored without a display. WriteSnapshotNow reads it when it writes a snapshot.
  m_nTimeFormat.store(format);
  *ret_val = kOk;
  return S_OK;
}

HRESULT Cvms_ctrl::vms_setoemlogo(LONG oem, LONG* ret_val) {
  ReaderLock lock(m_objectsLock);
  if (!m_pEngine) return *ret_val = kMissing, S_OK;
  m_nOemVariant.store(oem);
  // After the variant changes, the display is signalled, when one exists.
  if (m_pDisplay) m_pDisplay->SignalReset();
  *ret_val = kOk;
  return S_OK;
}

HRESULT Cvms_ctrl::vms_setaudiovolume(LONG vol, LONG* ret_val) {
  ReaderLock lock(m_objectsLock);
  if (!m_pEngine) return *ret_val = kMissing, S_OK;
  // Above 15 changes nothing.
  if (vol >= 0 && vol <= 15) {
    // Every site's player is set, whether or not that site is connected. A player already at the
    // volume is skipped. A negative volume also changes nothing, yet still returns kOk.
    for (int site = 0; site < kMaxSites; ++site) {
      CWaveOut& player = m_pEngine->Session(site).Player();
      if (player.Volume() != vol) player.SetVolume(vol);
    }
  }
  *ret_val = kOk;
  return S_OK;
}

std::string Cvms_ctrl::ResolvedAddress(LONG site) {
  ReaderLock lock(m_objectsLock);
  if (!m_pEngine || !SiteOk(site)) return std::string();
  const uint32_t resolved = Load(m_pEngine->Session(site).State().resolvedAddress);
  // 0 and all-ones both mean no resolved address, so an empty string is returned.
  if (resolved == 0 || resolved == 0xFFFFFFFFu) return std::string();
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", resolved >> 24, (resolved >> 16) & 0xFF, (resolved >> 8) & 0xFF,
                resolved & 0xFF);
  return text;
}

bool Cvms_ctrl::ChannelStatusRecord(LONG site, LONG ch, vmsproto::StatusRecord* out) {
  ReaderLock lock(m_objectsLock);
  if (!m_pEngine || !SiteOk(site) || !ChannelOk(ch)) return false;
  // The whole record is copied under the state lock, so its fields agree with each other, unlike
  // StateByte's single-field loads.
  MutexLock stateLock(m_pEngine->Session(site).StateLock());
  *out = LoadRecord(m_pEngine->Session(site).State().status[ch]);
  return true;
}

LONG Cvms_ctrl::WriteSnapshotNow(const std::u16string& path, LONG t, LONG dlsFlag) {
  // At most 259 characters of the path, as for vms_capture; no dialog is ever shown.
  if (path.empty()) return kMissing;
  const std::string file = Utf16ToUtf8(path.substr(0, 259));
  // Directories are created before the object lock is taken. They are still created when there
  // turns out to be no display.
  CreateDirectories(file);
  ReaderLock lock(m_objectsLock);
  if (!m_pDisplay) return kMissing;
  // The snapshot is stamped with the current time format set by vms_settimeformat.
  return WriteSnapshot(*m_pDisplay, file, t, dlsFlag, m_nTimeFormat.load()) ? kOk : kMissing;
}

LONG Cvms_ctrl::ShowStatusText(LONG line, const std::u16string& text) {
  ReaderLock lock(m_objectsLock);
  if (!m_pDisplay) return kMissing;
  // The display's 0 means success; any other value becomes kMissing.
  return m_pDisplay->SetStatusText(line, text.data(), text.size()) == 0 ? kOk : kMissing;
}

LONG Cvms_ctrl::SetPictureScale(LONG percent) {
  ReaderLock lock(m_objectsLock);
  if (!m_pDisplay) return kMissing;
  // The display's 0 means success, as for ShowStatusText.
  return m_pDisplay->SetPictureScale(percent) == 0 ? kOk : kMissing;
}

bool Cvms_ctrl::PlaybackPosition(LONG site, LONG ch, int64_t* seconds, int* milliseconds, uint64_t* tick) {
  SystemTime t;
  // A year of 0 counts as no report, and seconds and milliseconds are left untouched. A
  // millisecond value of 1000 or more is given as -1.
  if (!LatestReport(site, ch, &t, tick) || !t.year) return false;
  *seconds = SystemTimeToUnix(t);
  *milliseconds = t.milliseconds < 1000 ? t.milliseconds : -1;
  return true;
}

bool Cvms_ctrl::ReceivedCounts(LONG site, LONG ch, uint64_t* units, uint64_t* bytes) {
  ReaderLock lock(m_objectsLock);
  if (!m_pEngine || !SiteOk(site) || !ChannelOk(ch)) return false;
  // True only means the indices were valid; the counts themselves come from the session.
  m_pEngine->Session(site).ReceivedCounts(ch, units, bytes);
  return true;
}

int Cvms_ctrl::PopQueuedFrame(LONG site, LONG ch, uint8_t* out, size_t cap, uint32_t* rtpTime) {
  ReaderLock lock(m_objectsLock);
  if (!m_pEngine || !SiteOk(site) || !ChannelOk(ch)) return -1;
  // -1 here marks a bad index or a missing engine; other values come from the session's PopFrame.
  return m_pEngine->Session(site).PopFrame(ch, out, cap, rtpTime);
}

size_t Cvms_ctrl::QueuedFrameBytes(LONG site, LONG ch) {
  ReaderLock lock(m_objectsLock);
  if (!m_pEngine || !SiteOk(site) || !ChannelOk(ch)) return 0;
  return m_pEngine->Session(site).QueuedFrameBytes(ch);
}

bool Cvms_ctrl::DropQueuedFrames(LONG site, LONG ch) {
  ReaderLock lock(m_objectsLock);
  if (!m_pEngine || !SiteOk(site) || !ChannelOk(ch)) return false;
  CSiteSession& session = m_pEngine->Session(site);
  // The buffer is one access unit in size, so each pop can take a whole frame.
  std::vector<uint8_t> unit(kAccessUnitBytes);
  // Pops and discards frames until PopFrame reports nothing more (0 or less). The result is true
  // even when nothing was queued.
  while (session.PopFrame(ch, unit.data(), unit.size()) > 0) {
  }
  return true;
}

HRESULT Cvms_ctrl::vms_mic_onoff(LONG index, LONG onoff, LONG* ret_val) {
  ReaderLock lock(m_objectsLock);
  // Needs the engine, the display and the talk object, as well as a valid site.
  if (!m_pEngine || !m_pDisplay || !m_talk || !SiteOk(index)) return *ret_val = kMissing, S_OK;
  std::string address;
  uint16_t port;
  {
    CSiteSession& session = m_pEngine->Session(index);
    const SiteState& st = session.State();
    // The reference to the state is taken first; the address and port are then read together under
    // the state lock.
    MutexLock stateLock(session.StateLock());
    const uint32_t resolved = Load(st.resolvedAddress);
    // The resolved address is preferred and printed high byte first, as in ResolvedAddress. A
    // value of 0 or all-ones falls back to the address text.
    if (resolved != 0 && resolved != 0xFFFFFFFFu) {
      char text[16];
      std::snprintf(text, sizeof text, "%u.%u.%u.%u", resolved >> 24, (resolved >> 16) & 0xFF,
                    (resolved >> 8) & 0xFF, resolved & 0xFF);
      address = text;
    } else {
      address = FieldText(session.Texts().address, sizeof session.Texts().address);
    }
    // The port is narrowed to 16 bits. For example, 70000 would become 4464.
    port = static_cast<uint16_t>(Load(st.port));
  }
  // The lambda captures the raw engine pointer and reads the first device-info entry's type for
  // whatever site it is given.
  CVmsNetEngine* engine = m_pEngine.get();
  MicOnOff(*m_talk, Handle(), index, onoff != 0, address, port,
           [engine](int site) { return static_cast<int>(Load(engine->Session(site).State().deviceInfo[0], &DeviceInfo::deviceType)); });
  *ret_val = kOk;
  return S_OK;
}

HRESULT Cvms_ctrl::vms_mic_getusingindex(LONG* ret_val) {
  ReaderLock lock(m_objectsLock);
  *ret_val = m_talk ? m_talk->UsingIndex() : -1;
  return S_OK;
}

HRESULT Cvms_ctrl::vms_needthumbnailimage(LONG, LONG* ret_val) {
  ReaderLock lock(m_objectsLock);
  *ret_val = m_pEngine ? kOk : kMissing;
  return S_OK;
}

HRESULT Cvms_ctrl::vms_getthumbnailimage(LONG index, LONG ch, LONG, LONG, LONG, LONG, LONG* ret_val) {
  if (!ChannelOk(ch)) return *ret_val = kMissing, S_OK;
  // This local exists only because the macro refers to site_index.
  LONG site_index = index;
  VMS_SITE_GETTER(0);
}

}  // namespace vms
