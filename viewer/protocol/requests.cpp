// RTSP request texts and the binary command bodies they carry.
#include <array>
#include <climits>
#include <cstring>

#include "viewer/protocol/playback_codes.h"
#include "viewer/protocol/protocol.h"

namespace vmsproto {

namespace {

// Sent by OPTIONS, DESCRIBE, SETUP, PLAY and the body-less GET_PARAMETER. A GET_PARAMETER carrying
// a body sends Content-Length in its place.
constexpr std::string_view kUserAgent = "User-Agent: network library by Halvern";
// Bounds the stack scratch in BuildCommandBody, which refuses any length outside 16..56. The login
// is 16 header + 20 user + 20 password bytes.
constexpr size_t kMaxBodySize = 56;  // the login, the longest body

// Writes little-endian through an unsigned copy so negative values keep their bit pattern. For
// example, -1 becomes FF FF FF FF.
void PutInt32(uint8_t* p, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The version byte of the header: the low byte of the device's version, except for the
// keep-alive and the playback command of devices below version 5.
uint8_t HeaderVersionByte(int code, int protocolVersion) {
  // For a device of version 3, the keep-alive carries 2, playback carries 1, and every other code
  // carries 3. Version 300 would carry its low byte, 44.
  if (protocolVersion < 5) {
    if (code == kCmdKeepAlive) return 2;
    if (code == kCmdPlayback) return 1;
  }
  return static_cast<uint8_t>(protocolVersion & 0xFF);
}

// The first 20 bytes of a NUL-terminated text, zero-padded by the caller's cleared field.
void PutLoginText(uint8_t* field, std::string_view text) {
  // Cuts at the first NUL, then at 20 bytes. For example, "abc\0def" writes only 3 bytes; the rest
  // of the field stays zero from the cleared scratch.
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  const size_t n = text.size() < kLoginFieldSize ? text.size() : kLoginFieldSize;
  std::memcpy(field, text.data(), n);
}

bool HasLineBreakOrNul(std::string_view text) {
  // The explicit length 3 makes the NUL part of the searched set; the plain literal would end at
  // it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// An empty result marks an unknown mode, and the composers refuse the request on it.
std::string_view ModeName(int mode) {
  switch (mode) {
    case kModePlayback: return "Playback";
    case kModeLive: return "Live";
    case kModeBackup: return "Backup";
    default: return {};
  }
}

// b defaults to empty, so single-part lines and the header-ending blank line share this helper.
void AddLine(std::string* out, std::string_view a, std::string_view b = {}) {
  out->append(a);
  out->append(b);
  out->append("\r\n");
}

// "rtsp://address:port"
std::string PlainUrl(const RequestContext& ctx) {
  // Unlike the OPTIONS line, this form carries the port in decimal.
  std::string url = "rtsp://";
  url.append(ctx.address);
  url += ':';
  url += std::to_string(ctx.port);
  return url;
}

// "rtsp://address/Mode/Channel=n"
std::string ChannelUrl(const RequestContext& ctx, int channel) {
  std::string url = "rtsp://";
  url.append(ctx.address);
  url += '/';
  url.append(ModeName(ctx.mode));
  url += "/Channel=";
  url += std::to_string(channel);
  return url;
}

// The URL of PLAY and GET_PARAMETER: plain form without the URL-form flag, otherwise the
// channel URL for a typed stream and the bare address for type 0.
std::string StreamUrl(const RequestContext& ctx) {
  // urlForm 0 takes the plain form whatever the type.
  if (ctx.urlForm == 0) return PlainUrl(ctx);
  if (ctx.type != 0) return ChannelUrl(ctx, ctx.streamIndex);
  std::string url = "rtsp://";
  url.append(ctx.address);
  return url;
}

// True exactly when StreamUrl takes its ChannelUrl branch, which is the only branch that needs a
// mode name.
bool StreamUrlNeedsMode(const RequestContext& ctx) { return ctx.urlForm != 0 && ctx.type != 0; }

// CSeq as the signed and the unsigned printf conversions would write it.
std::string SignedCseq(uint32_t cseq) { return std::to_string(static_cast<int32_t>(cseq)); }
// The two forms differ only from 2^31 on. For example, cseq 0x80000000 is written "-2147483648" by
// SignedCseq and "2147483648" here.
std::string UnsignedCseq(uint32_t cseq) { return std::to_string(cseq); }

}  // namespace

// Lengths include the 16-byte header. Playback grows from 28 to 36 at kPlaybackMaskVersion to
// carry the channel mask. A 0 result makes BuildCommandBody and ComposeGetParameter refuse the
// code.
int CommandBodyLength(int code, int protocolVersion) {
  switch (code) {
    case kCmdLogin: return 56;
    case kCmdKeepAlive: return 16;
    case kCmdLiveVideo: return 20;
    case kCmdPlayback: return protocolVersion < kPlaybackMaskVersion ? 28 : 36;
    case kCmdLogDate: return static_cast<int>(kLogDateRequestLength);
    case kCmdLogInfo: return static_cast<int>(kLogInfoRequestLength);
    case kCmdPtz: return 20;
    case kCmd39: return 32;
    case kCmdRelay: return 20;
    case kCmdAudio: return 20;
    case kCmdMac: return 16;
    case kCmdPermission: return 16;
    case kCmdChannelName: return 16;
    case kCmdBackup: return 20;
    case kCmdStreamType: return 20;
    case kCmdKeyFrame: return 24;
    case kCmdIFrameOnly: return 20;
    default: return 0;
  }
}

int32_t SessionNumber(std::string_view session) {
  size_t i = 0;
  // The blanks are space and tab through CR (tab, LF, VT, FF, CR).
  while (i < session.size() &&
         (session[i] == ' ' || (session[i] >= '\t' && session[i] <= '\r'))) {
    ++i;
  }
  bool negative = false;
  if (i < session.size() && (session[i] == '+' || session[i] == '-')) {
    negative = session[i] == '-';
    ++i;
  }
  // Accumulated as a magnitude; stops growing once past the range (clamped below).
  constexpr int64_t kLimit = static_cast<int64_t>(INT32_MAX) + 1;
  int64_t magnitude = 0;
  for (; i < session.size() && session[i] >= '0' && session[i] <= '9'; ++i) {
    // The magnitude stops growing once it passes 2^31, so it stays far below the int64 limit
    // however many digits follow. For example, "99999999999" freezes just above 2^31 and clamps
    // below.
    if (magnitude <= kLimit) magnitude = magnitude * 10 + (session[i] - '0');
  }
  // "-2147483648" reaches exactly kLimit and gives INT32_MIN. "-5" gives -5, and "-" alone gives
  // 0.
  if (negative) return magnitude >= kLimit ? INT32_MIN : static_cast<int32_t>(-magnitude);
  // "3000000000" clamps to INT32_MAX.
  return magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
}

bool BuildCommandBody(int code, int protocolVersion, int32_t sessionNumber,
                      const CommandPayload& payload, const ScrambleKey& key,
                      std::string* out) {
  if (out == nullptr) return false;
  const int length = CommandBodyLength(code, protocolVersion);
  // An unknown code has length 0 and fails the lower bound.
  if (length < static_cast<int>(kHeaderSize) || length > static_cast<int>(kMaxBodySize)) {
    return false;
  }

  // Scratch for the body; it may hold the credentials and is wiped before returning.
  std::array<uint8_t, kMaxBodySize> body{};
  std::memcpy(body.data(), "YolC", 4);
  PutInt32(&body[4], length);
  body[8] = static_cast<uint8_t>(code);
  // Flag 1 marks a plain body; it is raised to 2 below when the body is scrambled.
  body[9] = 1;
  body[10] = HeaderVersionByte(code, protocolVersion);
  body[11] = 0;
  // The session number sits at offset 12, inside the range scrambled for devices above version 6.
  PutInt32(&body[12], sessionNumber);

  uint8_t* p = &body[kHeaderSize];
  switch (code) {
    case kCmdLogin:
      PutLoginText(p, payload.userId);
      PutLoginText(p + kLoginFieldSize, payload.password);
      break;
    case kCmdLiveVideo:
    case kCmdAudio:
    case kCmdIFrameOnly:
      p[0] = payload.onOff;
      break;
    case kCmdPlayback:
      PutInt32(p, payload.playback.begin);
      PutInt32(p + 4, payload.playback.end);
      p[8] = payload.playback.command;
      p[9] = payload.playback.keyFrame;
      p[10] = payload.playback.keyFlag;
      // The channel mask from the version that reads it; 16..19 stay 0.
      if (protocolVersion >= kPlaybackMaskVersion) PutInt32(p + 12, payload.playback.channelMask);
      break;
    case kCmdLogDate:
      PutInt32(p, payload.month);
      break;
    case kCmdLogInfo:
      PutInt32(p, payload.day);
      break;
    case kCmdPtz:
      p[0] = payload.ptzCommand;
      p[1] = payload.ptzPreset;
      break;
    case kCmdRelay:
      p[0] = payload.relayMask;
      p[1] = payload.onOff;
      break;
    case kCmdBackup:
      p[0] = payload.backupCommand;
      break;
    case kCmdStreamType:
      p[0] = payload.streamType;
      break;
    case kCmdKeyFrame:
      PutInt32(p, payload.keyFrameTime);
      PutInt32(p + 4, payload.keyFrameChannel);
      break;
    default:  // 19, 39, 51, 53, 55: header only (39 with a zero payload)
      break;
  }

  // Bytes 0..11 (magic, length, code, flag, version) stay plain so the receiver can read them
  // before unscrambling. The flag is changed before scrambling begins, so it is never scrambled.
  if (protocolVersion > 6) {
    body[9] = 2;
    Scramble(&body[12], static_cast<size_t>(length) - 12, key);
  }

  // Reserve first so that appending never leaves a stale copy in a freed block.
  out->reserve(out->size() + static_cast<size_t>(length));
  out->append(reinterpret_cast<const char*>(body.data()), static_cast<size_t>(length));
  // Wipes all 56 scratch bytes, not just the `length` appended.
  SecureWipe(body.data(), body.size());
  return true;
}

bool ComposeOptions(RequestContext& ctx, std::string* out) {
  if (out == nullptr) return false;
  out->clear();
  // cseq is incremented before it is written, so a context starting at 0 sends CSeq 1.
  ++ctx.cseq;
  // OPTIONS names the bare address, without port or mode.
  AddLine(out, "OPTIONS rtsp://", std::string(ctx.address) + " RTSP/1.0");
  AddLine(out, "CSeq: ", SignedCseq(ctx.cseq));
  AddLine(out, kUserAgent);
  AddLine(out, "");
  return true;
}

bool ComposeDescribe(RequestContext& ctx, std::string* out) {
  if (out == nullptr) return false;
  out->clear();
  // Only a flag of exactly 1 takes the channel URL here, whereas StreamUrl takes it for any
  // non-zero flag.
  const bool urlForm = ctx.urlForm == 1;
  if (urlForm && ModeName(ctx.mode).empty()) return false;
  ++ctx.cseq;
  // A type-0 stream asks for channel 0 whatever its stream index.
  const std::string url = urlForm ? ChannelUrl(ctx, ctx.type != 0 ? ctx.streamIndex : 0)
                                  : PlainUrl(ctx);
  AddLine(out, "DESCRIBE ", url + " RTSP/1.0");
  AddLine(out, "CSeq: ", SignedCseq(ctx.cseq));
  AddLine(out, "Accept: application/sdp");
  AddLine(out, kUserAgent);
  AddLine(out, "");
  return true;
}

bool ComposeSetup(RequestContext& ctx, std::string* out) {
  if (out == nullptr) return false;
  out->clear();
  // Type 3 ignores trackName. Whichever track is chosen is echoed into the request line, so it is
  // checked before cseq changes.
  const std::string_view track = ctx.type == 3 ? std::string_view("trackID=0") : ctx.trackName;
  if (HasLineBreakOrNul(track)) return false;
  ++ctx.cseq;
  // Video tracks take interleaved channels 0-1 and other tracks 2-3. Any track name containing
  // "video" counts as video.
  const bool video = ctx.type == 3 || track.find("video") != std::string_view::npos;
  AddLine(out, "SETUP ", PlainUrl(ctx) + "/" + std::string(track) + " RTSP/1.0");
  AddLine(out, "CSeq: ", SignedCseq(ctx.cseq));
  AddLine(out, video ? "Transport: RTP/AVP/TCP;unicast;interleaved=0-1"
                     : "Transport: RTP/AVP/TCP;unicast;interleaved=2-3");
  AddLine(out, kUserAgent);
  AddLine(out, "");
  return true;
}

bool ComposePlay(RequestContext& ctx, std::string* out) {
  if (out == nullptr) return false;
  out->clear();
  // All checks come before the increment, so a refusal leaves cseq as it was.
  if (HasLineBreakOrNul(ctx.session)) return false;
  if (StreamUrlNeedsMode(ctx) && ModeName(ctx.mode).empty()) return false;
  ++ctx.cseq;
  AddLine(out, "PLAY ", StreamUrl(ctx) + " RTSP/1.0");
  AddLine(out, "CSeq: ", UnsignedCseq(ctx.cseq));
  AddLine(out, "Session: ", ctx.session);
  // Live asks for an open range from 0; playback and backup send the same fixed clock range.
  AddLine(out, ctx.mode == kModeLive ? "Range: npt=0.000-"
                                     : "Range: clock=20000105T001500Z-20000123T181343Z");
  AddLine(out, kUserAgent);
  AddLine(out, "");
  return true;
}

bool ComposeGetParameter(RequestContext& ctx, int code, const CommandPayload& payload,
                         const ScrambleKey& key, std::string* out) {
  if (out == nullptr) return false;
  out->clear();
  // Code 0 has no body length, so its zero length must not count as a refusal; any other code
  // without a length is refused.
  const int length = code == kCmdKeepAlivePlain ? 0 : CommandBodyLength(code, ctx.protocolVersion);
  if (code != 0 && length == 0) return false;
  if (HasLineBreakOrNul(ctx.session)) return false;
  if (StreamUrlNeedsMode(ctx) && ModeName(ctx.mode).empty()) return false;
  ++ctx.cseq;
  AddLine(out, "GET_PARAMETER ", StreamUrl(ctx) + " RTSP/1.0");
  AddLine(out, "CSeq: ", UnsignedCseq(ctx.cseq));
  // With a body, Content-Type and Content-Length replace the User-Agent line.
  if (code != 0) AddLine(out, "Content-Type: text/parameters");
  AddLine(out, "Session: ", ctx.session);
  if (code != 0) {
    AddLine(out, "Content-Length: ", std::to_string(length));
  } else {
    AddLine(out, kUserAgent);
  }
  AddLine(out, "");
  // The body is appended after the blank line, so Content-Length counts only the body bytes.
  if (code != 0 &&
      !BuildCommandBody(code, ctx.protocolVersion, SessionNumber(ctx.session), payload, key,
                        out)) {
    out->clear();  // not reached: the length was checked above
    // Restores cseq so a failed call leaves the context as the contract states.
    --ctx.cseq;
    return false;
  }
  return true;
}

}  // namespace vmsproto
