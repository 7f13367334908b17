// Codec of the recorders' command protocol: the RTSP 1.0 request texts the viewer sends,
// the binary "YolC" bodies carried by GET_PARAMETER, their scrambling, and the parsing of
// the device's binary replies. Pure functions only: no sockets, no threads, no settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "viewer/protocol/command_codes.h"

namespace vmsproto {

// Stream modes (the "islive" argument of a connect).
inline constexpr int kModePlayback = 0;
inline constexpr int kModeLive = 1;
inline constexpr int kModeBackup = 2;

// Size of the binary header that starts every body.
inline constexpr size_t kHeaderSize = 16;
// Login texts are sent cut to this many bytes, zero-padded, without terminator.
inline constexpr size_t kLoginFieldSize = 20;
// Log information of one day carried by reply 36.
inline constexpr size_t kLogInfoSize = 750;
// Software version field of reply 52.
inline constexpr size_t kSoftwareVersionSize = 32;
// Longest channel name of reply 56, and the limit during the handshake of an old device.
inline constexpr size_t kChannelNameSize = 128;
inline constexpr size_t kHandshakeChannelNameSize = 50;

// ---------------------------------------------------------------------------------------
// Scrambling
// ---------------------------------------------------------------------------------------

struct ScrambleKey {
  uint8_t bytes[15];
};

// The program's built-in key, used unless the engine was given another one.
const ScrambleKey& DefaultScrambleKey();

// Exactly 30 hexadecimal digits (either letter case), nothing else. On failure *key is
// left unchanged and false is returned.
bool ParseScrambleKey(std::string_view hex, ScrambleKey* key);

// Exclusive or of bytes[i] with key.bytes[i % 15], in place. The same call scrambles and
// unscrambles. The caller passes the range to treat (for a body: from offset 12 on).
void Scramble(uint8_t* bytes, size_t length, const ScrambleKey& key);

// Overwrites length bytes with zeros in a way the compiler may not drop.
void SecureWipe(void* bytes, size_t length);

// ---------------------------------------------------------------------------------------
// Requests
// ---------------------------------------------------------------------------------------

// What a request of one stream is composed from.
struct RequestContext {
  std::string_view address;   // host name or dotted address, as given
  int port = 0;
  uint32_t cseq = 0;          // incremented before each request; the new value is written
  int mode = kModePlayback;   // 0 playback, 1 live, 2 backup
  int type = 0;               // the connect type (3: plain RTSP device)
  int urlForm = 1;            // URL-form flag of the stream
  int streamIndex = 0;
  std::string_view trackName; // SETUP only
  std::string_view session;   // session text of the first stream (PLAY, GET_PARAMETER)
  int protocolVersion = 1;    // the device's protocol version
};

// Devices from this version read the channel mask of command 25 (its longer body).
inline constexpr int kPlaybackMaskVersion = 8;

// Payload of command 25.
struct PlaybackRequest {
  int32_t begin = 0;        // Unix seconds of the device clock
  int32_t end = 0;
  uint8_t command = 0;
  uint8_t keyFrame = 0;
  uint8_t keyFlag = 0;
  int32_t channelMask = 0;  // low 32 bits; sent from kPlaybackMaskVersion on
};

// The fields a command body is built from; each command reads only its own.
struct CommandPayload {
  std::string_view userId;    // 16: cut at the first NUL and at 20 bytes
  std::string_view password;  // 16: likewise
  uint8_t onOff = 0;          // 22, 41, 49, 69
  uint8_t ptzCommand = 0;     // 37
  uint8_t ptzPreset = 0;      // 37
  uint8_t relayMask = 0;      // 41: low byte of the relay mask
  uint8_t backupCommand = 0;  // 57
  uint8_t streamType = 0;     // 65
  PlaybackRequest playback;   // 25
  int32_t month = 0;          // 33
  int32_t day = 0;            // 35
  int32_t keyFrameTime = 0;   // 67
  int32_t keyFrameChannel = 0;// 67
};

// Total body length (header included) of a request code for a device version; 0 for a
// code that has no body (0, the plain keep-alive) or is unknown.
int CommandBodyLength(int code, int protocolVersion);

// The session number of the header: the decimal value of the session text, read the way
// the C runtime's atoi reads it (leading blanks, an optional sign, then the leading digits;
// anything else ends the number; no digits gives 0). A value beyond the range of int32 is
// clamped to INT32_MIN / INT32_MAX.
int32_t SessionNumber(std::string_view session);

// Appends the binary body of `code` to *out: header, payload, and, for a device version
// above 6, flag 2 with the range from offset 12 scrambled with `key`. False (nothing
// appended) for a code without a body.
bool BuildCommandBody(int code, int protocolVersion, int32_t sessionNumber,
                      const CommandPayload& payload, const ScrambleKey& key,
                      std::string* out);

// Request writers. Each replaces *out with the complete request (lines end with CR LF,
// the header ends with an empty line) and increments ctx.cseq first. They return false,
// leaving ctx.cseq unchanged and *out empty, when an echoed text (track name, session)
// holds CR, LF or NUL, when the mode is not 0, 1 or 2 where its name is needed, or when
// the command code has no body.
bool ComposeOptions(RequestContext& ctx, std::string* out);
bool ComposeDescribe(RequestContext& ctx, std::string* out);
bool ComposeSetup(RequestContext& ctx, std::string* out);
bool ComposePlay(RequestContext& ctx, std::string* out);
// code 0: the plain keep-alive without body; otherwise the command's body follows the
// header (session number from ctx.session, version from ctx.protocolVersion).
bool ComposeGetParameter(RequestContext& ctx, int code, const CommandPayload& payload,
                         const ScrambleKey& key, std::string* out);

// ---------------------------------------------------------------------------------------
// Status record
// ---------------------------------------------------------------------------------------

// The 24-byte status record of a stream.
struct StatusRecord {
  uint8_t status = 0;          // 0: first status byte
  uint8_t liveDlsFlag = 0;     // 1
  uint8_t backupPercent = 0;   // 2
  uint8_t noAuthority = 0;     // 3
  int32_t liveTime = 0;        // 4: Unix seconds of the device clock
  uint8_t videoLoss = 0;       // 8
  uint8_t reserved9 = 0;       // 9
  uint8_t sensor = 0;          // 10
  uint8_t motion = 0;          // 11
  uint8_t reserved12 = 0;      // 12
  uint8_t alarm = 0;           // 13
  uint8_t recordingState = 0;  // 14
  uint8_t covert = 0;          // 15
  int32_t diskSpace = 0;       // 16: used << 16 | total
  uint8_t liveStreamType = 0;  // 20
  uint8_t reserved21[3] = {};  // 21..23
};
static_assert(sizeof(StatusRecord) == 24, "status record is 24 bytes");

// Overwrites the fields that lie in the first `length` bytes of the record with the
// little-endian bytes given; the other fields keep their values. length must be 16, 20 or
// 24 (false otherwise, record untouched).
bool ReadStatusRecord(StatusRecord* record, const uint8_t* bytes, size_t length);

// Clears what the device does not define or what the stream does not show: covert below
// version 4, backup percent below 6, no-authority below 10; for type 1 motion and sensor
// when the recording state is 0, 1, 4 or 5 or video loss is 1, motion alone when it is 3,
// sensor alone when it is 2; video loss when the mode is not live.
void CleanStatusRecord(StatusRecord& record, int deviceVersion, int streamType,
                       int streamMode);

// ---------------------------------------------------------------------------------------
// Replies
// ---------------------------------------------------------------------------------------

enum class ReplyStatus {
  Ok,              // parsed; see Reply::code
  IgnoredYolV,     // a "YolV" body: accepted and ignored
  NotYolC,         // neither "YolC" nor "YolV": ignored
  UnknownCode,     // a well-formed body whose code carries nothing this side reads
  Truncated,       // fewer bytes than the header or the code's payload needs: refused
  LengthMismatch,  // the header's length is below 16 or beyond the bytes received: refused
};

// Device information of login reply 17, in the layout the engine keeps per stream.
struct DeviceInfo {
  uint8_t deviceType = 0;
  uint8_t oemType = 0;
  uint8_t channelCount = 0;
  uint8_t deviceByte4 = 0;
  uint8_t relayCount = 0;
  uint8_t sensorCount = 0;
  uint8_t deviceByte9 = 0;
  uint8_t spare[3] = {};
  uint16_t webPort = 0;
  int32_t deviceValues[5] = {};
};
static_assert(sizeof(DeviceInfo) == 32, "device information is 32 bytes");

struct LoginReply {
  // Fields not kept by the reply's version byte stay zero. Nothing is kept when the
  // result (Reply::result) is negative.
  DeviceInfo info;
  bool noAuthorityValid = false;  // device version 10 or above
  uint8_t noAuthority = 0;
};

struct Reply {
  uint8_t code = 0;
  uint8_t flag = 0;           // 1 plain, 2 scrambled (already undone here)
  int version = 0;            // header byte 10, read as a signed byte
  int32_t length = 0;         // body length from the header (checked against the bytes)
  int8_t result = 0;          // first payload byte: 17, 24, 32, 34, 36, 38, 40, 48, 50, 66

  LoginReply login;           // 17

  // 20: how many bytes of the stream's status record the reply carries (16, 20 or 24),
  // for ReadStatusRecord; 0 when the body length leaves the record unchanged.
  size_t statusLength = 0;
  uint8_t statusBytes[24] = {};

  int32_t logDateWord = 0;    // 34

  int32_t dlsBegin = 0;       // 36
  int32_t dlsEnd = 0;         // 36
  uint8_t logInfo[kLogInfoSize] = {};  // 36

  uint8_t mac[6] = {};                              // 52
  char softwareVersion[kSoftwareVersionSize + 1] = {};  // 52, always terminated

  int32_t permissions[6] = {};  // 54; the sixth is the user's permission

  char channelName[kChannelNameSize + 1] = {};  // 56, UTF-8, always terminated
  size_t channelNameLength = 0;
};

// Parses one reply body of `received` bytes (the RTSP Content-Length that arrived). The
// header's length field must lie between 16 and `received`; only that many bytes are
// read (trailing bytes are ignored). A body with flag 2 is unscrambled in a private copy;
// `body` is never written. deviceVersion is the device's protocol version.
// duringHandshake limits a channel name to 50 bytes for a device below version 10.
// *out is reset first; on a status other than Ok its contents are meaningless except the
// header fields read so far.
ReplyStatus ParseReply(const uint8_t* body, size_t received, int deviceVersion,
                       const ScrambleKey& key, Reply* out, bool duringHandshake = false);

}  // namespace vmsproto
