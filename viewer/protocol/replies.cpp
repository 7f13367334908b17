// Parsing of the device's binary replies and the stream status record.
#include <array>
#include <cstring>

#include "viewer/protocol/protocol.h"

namespace vmsproto {

namespace {

// The longest stretch of a body any reply below reads: reply 36 with its log information.
constexpr size_t kMaxReadBody = kHeaderSize + 12 + kLogInfoSize;

// Assembles four bytes little-endian into an unsigned value before the signed cast. For example,
// bytes 01 02 00 00 give 513, and FF FF FF FF give -1.
int32_t GetInt32(const uint8_t* p) {
  const uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                     static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  return static_cast<int32_t>(v);
}

uint16_t GetUint16(const uint8_t* p) {
  // The operands are promoted to int before shifting. For example, bytes 34 12 give 0x1234.
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Copies a text field of `size` bytes into dest (size + 1 bytes), up to its first NUL, and
// terminates it. Returns the length of the text.
size_t CopyText(char* dest, const uint8_t* field, size_t size) {
  size_t n = 0;
  // Stops at the first NUL or after `size` bytes, whichever comes first, so dest must hold size +
  // 1 bytes for the terminator written below.
  while (n < size && field[n] != 0) {
    dest[n] = static_cast<char>(field[n]);
    ++n;
  }
  dest[n] = '\0';
  return n;
}

// Bytes of the login payload that must be present for what the reply's version byte keeps.
size_t LoginBytesNeeded(int replyVersion, int deviceVersion) {
  size_t need = 1;                       // result
  // Each step can only raise the need. For example, reply version 2 from a device of version 10
  // needs 11 bytes (indices 0..10), while reply version 0 from a device of version 9 needs only
  // the result byte.
  if (replyVersion >= 1) need = 8;       // bytes 1..4 and the web port at 6
  if (replyVersion > 1) need = 10;       // relays at 5, sensors at 8, byte 9
  if (deviceVersion >= 10) need = need > 11 ? need : 11;  // no-authority at 10
  return need;
}

}  // namespace

bool ReadStatusRecord(StatusRecord* record, const uint8_t* bytes, size_t length) {
  if (record == nullptr || bytes == nullptr) return false;
  // A null pointer or any other length refuses without touching the record.
  if (length != 16 && length != 20 && length != 24) return false;
  record->status = bytes[0];
  record->liveDlsFlag = bytes[1];
  record->backupPercent = bytes[2];
  record->noAuthority = bytes[3];
  record->liveTime = GetInt32(bytes + 4);
  record->videoLoss = bytes[8];
  record->reserved9 = bytes[9];
  record->sensor = bytes[10];
  record->motion = bytes[11];
  record->reserved12 = bytes[12];
  record->alarm = bytes[13];
  record->recordingState = bytes[14];
  record->covert = bytes[15];
  // With length 16, diskSpace and the fields from byte 20 keep their earlier values. With length
  // 20, only the fields from byte 20 keep theirs.
  if (length >= 20) record->diskSpace = GetInt32(bytes + 16);
  if (length >= 24) {
    record->liveStreamType = bytes[20];
    std::memcpy(record->reserved21, bytes + 21, sizeof(record->reserved21));
  }
  return true;
}

void CleanStatusRecord(StatusRecord& record, int deviceVersion, int streamType,
                       int streamMode) {
  if (deviceVersion < 4) record.covert = 0;
  if (deviceVersion < 6) record.backupPercent = 0;
  if (deviceVersion < 10) record.noAuthority = 0;
  if (streamType == 1) {
    const uint8_t state = record.recordingState;
    // The checks run in order, so state 3 clears motion alone and state 2 clears sensor alone. A
    // video loss of 1 clears both whatever the state.
    if (state == 0 || state == 1 || state == 4 || state == 5 || record.videoLoss == 1) {
      record.motion = 0;
      record.sensor = 0;
    }
    if (state == 3) record.motion = 0;
    if (state == 2) record.sensor = 0;
  }
  if (streamMode != kModeLive) record.videoLoss = 0;
}

ReplyStatus ParseReply(const uint8_t* body, size_t received, int deviceVersion,
                       const ScrambleKey& key, Reply* out, bool duringHandshake) {
  *out = Reply{};
  // A null body is treated as zero bytes received, so it ends as Truncated below.
  if (body == nullptr) received = 0;
  if (received < 4) return ReplyStatus::Truncated;
  // Only the four magic bytes are needed to tell the kinds apart, so YolV and foreign bodies are
  // classified before the full header is required.
  if (std::memcmp(body, "YolV", 4) == 0) return ReplyStatus::IgnoredYolV;
  if (std::memcmp(body, "YolC", 4) != 0) return ReplyStatus::NotYolC;
  if (received < kHeaderSize) return ReplyStatus::Truncated;

  const int32_t length = GetInt32(body + 4);
  out->length = length;
  out->code = body[8];
  out->flag = body[9];
  // Read as a signed byte, so 0xFF gives version -1. That fails every version test of the login
  // case below.
  out->version = static_cast<int8_t>(body[10]);
  // The signed comparison catches a negative length before it is cast to size_t.
  if (length < static_cast<int32_t>(kHeaderSize) || static_cast<size_t>(length) > received) {
    return ReplyStatus::LengthMismatch;
  }

  // A private copy of the part that is read, unscrambled when the flag asks for it.
  std::array<uint8_t, kMaxReadBody> copy{};
  // Bodies longer than kMaxReadBody (778 bytes) are copied only up to that size, since no case
  // reads past it.
  const size_t copied =
      static_cast<size_t>(length) < copy.size() ? static_cast<size_t>(length) : copy.size();
  std::memcpy(copy.data(), body, copied);
  // The scrambled range starts at header offset 12 (the session number). Code, flag and version
  // were already taken from the untouched body.
  if (out->flag == 2) Scramble(copy.data() + 12, copied - 12, key);
  const uint8_t* p = copy.data() + kHeaderSize;
  // Never underflows, because length >= 16 was checked and the copy holds at least 16 bytes.
  const size_t avail = copied - kHeaderSize;

  switch (out->code) {
    case kCmdLoginReply: {
      if (avail < 1) return ReplyStatus::Truncated;
      out->result = static_cast<int8_t>(p[0]);
      // A refused login leaves login zeroed, yet ParseReply still returns Ok with the negative
      // result.
      if (out->result < 0) break;  // refused: nothing is kept
      if (avail < LoginBytesNeeded(out->version, deviceVersion)) return ReplyStatus::Truncated;
      DeviceInfo& info = out->login.info;
      if (out->version >= 1) {
        info.deviceType = p[1];
        info.oemType = p[2];
        info.channelCount = p[3];
        info.deviceByte4 = p[4];
        info.webPort = GetUint16(p + 6);
      }
      if (out->version > 1) {
        info.relayCount = p[5];
        info.sensorCount = p[8];
        info.deviceByte9 = p[9];
      }
      if (deviceVersion >= 10) {
        out->login.noAuthorityValid = true;
        out->login.noAuthority = p[10];
      }
      if (deviceVersion >= 8 && length > 47) {  // length > 47 leaves avail >= 32
        for (int i = 0; i < 5; ++i) info.deviceValues[i] = GetInt32(p + 12 + 4 * i);
      }
      break;
    }
    case kCmdStatusReply:
      // A length of 40 counts only for a device above version 10. Any other length leaves
      // statusLength 0, so the copy below moves nothing.
      if (length == 32) {
        out->statusLength = 16;
      } else if (length == 36) {
        out->statusLength = 20;
      } else if (length == 40 && deviceVersion > 10) {
        out->statusLength = 24;
      }
      // statusLength is at most 24 and equals length - 16 whenever it is non-zero, so it never
      // exceeds avail.
      std::memcpy(out->statusBytes, p, out->statusLength);  // avail == length - 16
      break;
    case kCmdPlaybackRefused:
    case kCmdPlaybackEnded:
    case kCmdPtzReply:
    case kCmd39Reply:
    case kCmdBackupRangeDone:
    case kCmdAudioReply:
    case kCmdStreamTypeReply:
      if (avail < 1) return ReplyStatus::Truncated;
      out->result = static_cast<int8_t>(p[0]);
      break;
    case kCmdLogDateReply:
      if (avail < 8) return ReplyStatus::Truncated;
      out->result = static_cast<int8_t>(p[0]);
      out->logDateWord = GetInt32(p + 4);
      break;
    case kCmdLogInfoReply:
      // Needs 762 payload bytes: the result, the two daylight-saving words at 4 and 8, then the
      // 750-byte day block.
      if (avail < 12 + kLogInfoSize) return ReplyStatus::Truncated;
      out->result = static_cast<int8_t>(p[0]);
      out->dlsBegin = GetInt32(p + 4);
      out->dlsEnd = GetInt32(p + 8);
      std::memcpy(out->logInfo, p + 12, kLogInfoSize);
      break;
    case kCmdMacReply:
      if (avail < 8 + kSoftwareVersionSize) return ReplyStatus::Truncated;
      std::memcpy(out->mac, p, sizeof(out->mac));
      // The MAC fills bytes 0..5, bytes 6 and 7 are skipped, and the version text is cut at its
      // first NUL.
      CopyText(out->softwareVersion, p + 8, kSoftwareVersionSize);
      break;
    case kCmdPermissionReply:
      if (avail < sizeof(out->permissions)) return ReplyStatus::Truncated;
      for (int i = 0; i < 6; ++i) out->permissions[i] = GetInt32(p + 4 * i);
      break;
    case kCmdChannelNameReply: {
      // The limit is clamped to the bytes present. CopyText still stops earlier at a NUL, and the
      // stored length excludes the terminator.
      size_t limit = duringHandshake && deviceVersion < 10 ? kHandshakeChannelNameSize
                                                           : kChannelNameSize;
      if (limit > avail) limit = avail;
      out->channelNameLength = CopyText(out->channelName, p, limit);
      break;
    }
    // Accepted as Ok with no payload read.
    case kCmdNotice64:
      break;
    default:
      return ReplyStatus::UnknownCode;
  }
  return ReplyStatus::Ok;
}

}  // namespace vmsproto
