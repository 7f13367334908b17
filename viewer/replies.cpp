// Device replies and RTCP reports taken into the site's state, and their events.
#include <cstring>
#include <iterator>
#include <type_traits>

#include "viewer/engine_log.h"
#include "viewer/site_session.h"
#include "viewer/settings.h"

namespace vms {
namespace {

// Passes v through intptr_t, so a negative result such as -1 arrives as an all-ones WPARAM that
// reads back as -1 when the receiver casts it to a signed integer of the same width.
WPARAM Signed(int v) { return static_cast<WPARAM>(static_cast<intptr_t>(v)); }

}  // namespace

// Every refusal is counted with the host; only the log level depends on the count, and fetch_add
// returns the count before this refusal, so exactly kRefusalsLogged warnings come first.
void CSiteSession::RefuseReply(int n, const char* why) {
  m_host.CountRefusedReply();
  // The first refusals of an attempt are warnings; a device that keeps lying is not
  // allowed to flood the log.
  if (m_refusedLogged.fetch_add(1) < kRefusalsLogged)
    qCWarning(lcEngine, "site %d stream %d: refused %s", m_site, n, why);
  else
    qCDebug(lcEngine, "site %d stream %d: refused %s", m_site, n, why);
}

// Stores a status record received on stream n and reports a change of its first byte.
void CSiteSession::TakeStatus(int n, const uint8_t* bytes, size_t length, bool replaceLiveTime,
                bool fromReport) {
  SiteState& st = State();
  const int version = Load(st.protocolVersion);
  uint8_t before;
  uint8_t after;
  {
    MutexLock lock(m_stateLock);
    // before is read from the stored record under the same lock as the store below, so the change
    // test compares against exactly the record this update replaces.
    StatusRecord rec = LoadRecord(st.status[n]);
    before = rec.status;
    const int32_t previousLive = rec.liveTime;
    // A record the parser rejects changes nothing: no store, no ChannelUpdated and no event.
    if (!vmsproto::ReadStatusRecord(&rec, bytes, length)) return;
    // Status carried in an RTCP report does not bring its own live time. In backup mode it comes
    // from this stream's last sender-report time (0 while that time has year 0); otherwise the
    // previously stored value is kept, with a negative one clamped to 0.
    if (replaceLiveTime) {
      if (Load(st.mode[0]) == vmsproto::kModeBackup) {
        const SystemTime& t = Texts().playbackTimes[n];
        rec.liveTime = t.year ? static_cast<int32_t>(SystemTimeToUnix(t)) : 0;
      } else {
        rec.liveTime = previousLive > 0 ? previousLive : 0;
      }
    }
    // Cleaning depends on the protocol version and the stream's type and mode, and runs before
    // after is read, so the event carries the cleaned status byte.
    vmsproto::CleanStatusRecord(rec, version, Load(st.type[n]), Load(st.mode[n]));
    after = rec.status;
    StoreRecord(st.status[n], rec);
  }
  // The host is told of the update even when the status byte did not change.
  m_host.ChannelUpdated(m_site, n);
  // Only a status reply raises the change event, with the new byte as its last argument: a change
  // from 0 to 3 posts 3. Records from RTCP reports never do.
  if (!fromReport && after != before)
    PostReply(WM_USER + 102, n, after);
}

ReplyOutcome CSiteSession::HandleReplyBody(int n, const uint8_t* body, size_t length,
                             bool duringHandshake) {
  ReplyOutcome out;
  SiteState& st = State();
  // The parsed reply is large (it carries a day of log information): keep it off the stack.
  auto reply = std::make_unique<vmsproto::Reply>();
  const vmsproto::ReplyStatus status = vmsproto::ParseReply(body, length, Load(st.protocolVersion),
                                                            Settings().scrambleKey, reply.get(), duringHandshake);
  // Only these two malformed-length statuses count as refusals; any other failing status returns
  // quietly with out as constructed.
  if (status == vmsproto::ReplyStatus::Truncated || status == vmsproto::ReplyStatus::LengthMismatch) {
    RefuseReply(n, status == vmsproto::ReplyStatus::Truncated ? "a reply body shorter than its code needs"
                                                              : "a reply body whose length field lies");
    return out;
  }
  if (status != vmsproto::ReplyStatus::Ok) return out;
  const vmsproto::Reply& r = *reply;
  const int channel = Load(st.channelNumbers[n]);
  // Channel replies are addressed by the device's channel number when it is in range, else by the
  // stream index: channelNumbers[n] of -1 or of kMaxChannels gives ch = n.
  const int ch = channel >= 0 && channel < kMaxChannels ? channel : n;
  out.code = r.code;

  // During the handshake only the listed replies are acted on; any other code is reported as 0 and
  // leaves the state untouched.
  if (duringHandshake) {
    switch (r.code) {
      case vmsproto::kCmdLoginReply:
      case vmsproto::kCmdStatusReply:
      case vmsproto::kCmdPlaybackRefused:
      case vmsproto::kCmdMacReply:
      case vmsproto::kCmdPermissionReply:
      case vmsproto::kCmdChannelNameReply:
      case vmsproto::kCmdStreamTypeReply:
        break;
      default: out.code = 0; return out;
    }
  }

  switch (r.code) {
    case vmsproto::kCmdLoginReply: {
      out.loginResult = r.result;
      out.replyVersion = r.version;
      // A negative login result stores nothing, so loginCount counts only accepted logins.
      if (r.result < 0) return out;
      Store(st.loginCount, Load(st.loginCount) + 1);
      {
        MutexLock lock(m_stateLock);
        StoreRecord(st.deviceInfo[n], r.login.info);
        if (r.login.noAuthorityValid) Store(st.status[n], &StatusRecord::noAuthority, r.login.noAuthority);
      }
      // The no-authority flag is new to the stream's screens, and the first stream's
      // channel count to every screen of the site.
      m_host.ChannelUpdated(m_site, n == 0 ? -1 : n);
      Store(st.replyVersionByte, r.version);
      const uint8_t type = r.login.info.deviceType;
      // Any of these three device types marks the site fixed-size; nothing here clears the flag
      // again.
      if (type == 0xDF || type == 0xE0 || type == 0xE1) Store(st.fixedSizeDevice, 1);
      break;
    }
    case vmsproto::kCmdStatusReply:
      // The keep-alive mark is set for every status reply, even one that carries no record.
      Store(st.keepAliveMarks[n], 1);
      if (r.statusLength) TakeStatus(n, r.statusBytes, r.statusLength, false, false);
      break;
    case vmsproto::kCmdPlaybackRefused:
      // During the handshake a refused playback posts no event, though its code still reaches the
      // caller in out.code.
      if (!duringHandshake) PostReply(WM_USER + 107, ch, Signed(r.result));
      break;
    case vmsproto::kCmdPlaybackEnded: PostReply(WM_USER + 109, ch, Signed(r.result)); break;
    case vmsproto::kCmdPtzReply: PostReply(WM_USER + 114, ch, Signed(r.result)); break;
    case vmsproto::kCmd39Reply: PostReply(WM_USER + 113, ch, Signed(r.result)); break;
    case vmsproto::kCmdBackupRangeDone: PostReply(WM_USER + 115, ch, Signed(r.result)); break;
    case vmsproto::kCmdAudioReply: PostReply(WM_USER + 108, ch, Signed(r.result)); break;
    case vmsproto::kCmdStreamTypeReply: PostReply(WM_USER + 116, ch, Signed(r.result)); break;
    case vmsproto::kCmdLogDateReply:
      Store(st.logDates[n].logDate, r.logDateWord);
      // Unlike the other events, the log date is addressed by the stream index n, not by ch.
      PostReply(WM_USER + 106, n, Signed(r.result));
      break;
    case vmsproto::kCmdLogInfoReply:
      {
        MutexLock lock(m_stateLock);
        LogRecord& log = Texts().logs[n];
        log.dlsBegin = r.dlsBegin;
        log.dlsEnd = r.dlsEnd;
        std::memcpy(log.info, r.logInfo, sizeof log.info);
        log.hasInfo = 1;
      }
      PostReply(WM_USER + 105, ch, Signed(r.result));
      break;
    case vmsproto::kCmdMacReply:
      {
        MutexLock lock(m_stateLock);
        std::memcpy(Texts().mac, r.mac, sizeof Texts().mac);
        // The version text is cleared and then copied to at most one byte short of the field, so
        // it always ends with a zero even when the device sends none.
        std::memset(Texts().softwareVersion, 0, sizeof Texts().softwareVersion);
        std::memcpy(Texts().softwareVersion, r.softwareVersion,
                    strnlen(r.softwareVersion, sizeof Texts().softwareVersion - 1));
      }
      PostReply(WM_USER + 104, ch, 0);
      break;
    case vmsproto::kCmdPermissionReply:
      {
        MutexLock lock(m_stateLock);
        static_assert(std::extent_v<decltype(SiteState::permission)> ==
                      std::extent_v<decltype(vmsproto::Reply::permissions)>);
        // The static_assert ties the two array lengths, so each index of the loop is valid in
        // both.
        for (size_t i = 0; i < std::size(st.permission); ++i) Store(st.permission[i], r.permissions[i]);
      }
      PostReply(WM_USER + 110, ch, 0);
      break;
    case vmsproto::kCmdChannelNameReply:
      {
        MutexLock lock(m_stateLock);
        char* name = Texts().channelNames[ch];
        // The name is cleared first and at most the field's size is copied, so an overstated
        // channelNameLength cannot run past the field.
        std::memset(name, 0, sizeof Texts().channelNames[ch]);
        std::memcpy(name, r.channelName, std::min(r.channelNameLength, sizeof Texts().channelNames[ch]));
      }
      PostReply(WM_USER + 103, ch, 0);
      break;
    case vmsproto::kCmdNotice64:
      PostReply(WM_USER + 111, ch, 0);
      break;
    default:
      // An unhandled code is reported as 0, so the caller can tell that nothing was taken.
      out.code = 0;
      break;
  }
  return out;
}

void CSiteSession::HandleRtcp(int n, const uint8_t* frame, size_t length) {
  // The RTCP packet starts after the 4-byte interleaved header.
  if (length < 4 + 8) return;
  SiteState& st = State();
  // The RTCP packet type is the packet's second byte; RTCP defines 200 as a sender report and 204
  // as an application packet.
  const uint8_t packetType = frame[5];
  if (packetType == 200) {
    // Sender report: NTP time of the device clock (seconds since 1900) at 12..19.
    if (length < 4 + 16) return;
    const uint32_t ntpSeconds = (uint32_t{frame[12]} << 24) | (uint32_t{frame[13]} << 16) |
                                (uint32_t{frame[14]} << 8) | frame[15];
    const uint32_t fraction = (uint32_t{frame[16]} << 24) | (uint32_t{frame[17]} << 16) |
                              (uint32_t{frame[18]} << 8) | frame[19];
    // NTP seconds count from 1900, and 2208988800 is the number of seconds from 1900 to 1970, so
    // the difference is Unix time: 3913056000 gives 1704067200.
    const int64_t unix = static_cast<int64_t>(ntpSeconds) - 2208988800LL;
    SystemTime t = UnixToSystemTime(unix);
    t.milliseconds = static_cast<uint16_t>(fraction / 1000);
    MutexLock lock(m_stateLock);
    Texts().playbackTimes[n] = t;
    // The tick count is stored beside the time under the same lock, so readers see a matching
    // pair.
    Texts().playbackTimeTicks[n] = GetTickCount64();
    // The report's time becomes the stream's live time only while the site is in live mode.
    if (Load(st.mode[0]) == vmsproto::kModeLive) Store(st.status[n], &StatusRecord::liveTime, static_cast<int32_t>(unix));
  } else if (packetType == 204) {
    // Application packet carrying the stream's status record from frame byte 32.
    if (!m_host.Owner() || length < 35) return;
    const int version = Load(st.protocolVersion);
    {
      MutexLock lock(m_stateLock);
      // Both flags are stored directly from the frame: byte 33 always, byte 34 only from protocol
      // version 6 on.
      Store(st.status[n], &StatusRecord::liveDlsFlag, frame[33]);
      if (version >= 6) Store(st.status[n], &StatusRecord::backupPercent, frame[34]);
    }
    // The record is carried as a status reply body (its 16-byte header from frame byte
    // 16): a body of 36 bytes from a device below version 11 holds 20 bytes of it.
    const uint32_t bodyLength = length >= 24 ? (uint32_t{frame[20]} | (uint32_t{frame[21]} << 8) |
                                                (uint32_t{frame[22]} << 16) | (uint32_t{frame[23]} << 24))
                                             : 0;
    // A body length of 36 from a version-10 device with a frame of at least 52 bytes gives 20
    // record bytes, frame[32..51]; any other case needs 56 bytes for 24 record bytes. A shorter
    // frame updates only the two flags above.
    if (bodyLength == 36 && version < 11 && length >= 52) {
      TakeStatus(n, frame + 32, 20, true, true);
    } else if (length >= 56) {
      TakeStatus(n, frame + 32, 24, true, true);
    }
  }
}

}  // namespace vms
