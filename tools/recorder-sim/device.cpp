// The recorder's side of the command protocol.
#include "tools/recorder-sim/device.h"

#include <cstring>

namespace recsim {

// Writes the lowest byte first. Going through uint32_t makes a negative value keep its
// two's-complement bytes.
void PutInt32Le(uint8_t* p, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

int32_t GetInt32Le(const uint8_t* p) {
  const uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                     static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  return static_cast<int32_t>(v);
}

BodyStatus ParseCommandBody(const uint8_t* body, size_t size, int deviceVersion,
                            const vmsproto::ScrambleKey& key, CommandBody* out) {
  *out = CommandBody{};
  // The checks run in a fixed order, and a body failing several reports the first: size, magic,
  // length field against bytes received, flag, then the table's length for the code.
  if (body == nullptr || size < vmsproto::kHeaderSize) return BodyStatus::Truncated;
  if (std::memcmp(body, "YolC", 4) != 0) return BodyStatus::NotYolC;
  const int32_t length = GetInt32Le(body + 4);
  if (length < 0 || static_cast<size_t>(length) != size) return BodyStatus::LengthMismatch;
  out->code = body[8];
  out->flag = body[9];
  out->versionByte = body[10];
  if (out->flag != 1 && out->flag != 2) return BodyStatus::BadFlag;
  const int expected = vmsproto::CommandBodyLength(out->code, deviceVersion);
  // expected 0 marks a code absent from the table, which is accepted at any length.
  if (expected != 0 && expected != length) return BodyStatus::WrongSize;

  // Unscrambling works on a copy. The session number is read only after that step, because it lies
  // inside the scrambled range.
  std::vector<uint8_t> copy(body, body + size);
  if (out->flag == 2) vmsproto::Scramble(copy.data() + 12, copy.size() - 12, key);
  out->session = GetInt32Le(copy.data() + 12);
  out->payload.assign(copy.begin() + vmsproto::kHeaderSize, copy.end());
  vmsproto::SecureWipe(copy.data(), copy.size());  // may hold the credentials
  return BodyStatus::Ok;
}

std::string ComposeReplyBody(int code, int deviceVersion, int versionByte, int32_t session,
                             const std::vector<uint8_t>& payload,
                             const vmsproto::ScrambleKey& key, int32_t extraLength) {
  std::vector<uint8_t> body(vmsproto::kHeaderSize + payload.size());
  std::memcpy(body.data(), "YolC", 4);
  // The length field counts header and payload, plus extraLength.
  PutInt32Le(&body[4], static_cast<int32_t>(body.size()) + extraLength);
  body[8] = static_cast<uint8_t>(code);
  body[9] = 1;
  body[10] = static_cast<uint8_t>(versionByte);
  body[11] = 0;
  PutInt32Le(&body[12], session);
  if (!payload.empty()) std::memcpy(&body[vmsproto::kHeaderSize], payload.data(), payload.size());
  // Scrambling comes last, over the session and payload already written in plain; byte 9 tells the
  // reader which form it received.
  if (deviceVersion > 6) {
    body[9] = 2;
    vmsproto::Scramble(&body[12], body.size() - 12, key);
  }
  return std::string(reinterpret_cast<const char*>(body.data()), body.size());
}

std::string ComposeUplinkAnswer(int8_t result, int deviceVersion, const vmsproto::ScrambleKey& key) {
  uint8_t answer[kUplinkAnswerSize] = {};
  std::memcpy(answer, "YolA", 4);
  // The total length fits in one byte, so only byte 7, the low byte of the big-endian field at
  // 4..7, is set.
  answer[7] = static_cast<uint8_t>(kUplinkAnswerSize);
  answer[8] = 1;
  answer[9] = 1;
  answer[16] = static_cast<uint8_t>(result);
  if (deviceVersion > 6) {
    answer[9] = 2;
    vmsproto::Scramble(&answer[12], sizeof answer - 12, key);
  }
  return std::string(reinterpret_cast<const char*>(answer), sizeof answer);
}

std::vector<uint8_t> StatusRecordBytes(const vmsproto::StatusRecord& r) {
  std::vector<uint8_t> b(24);
  b[0] = r.status;
  b[1] = r.liveDlsFlag;
  b[2] = r.backupPercent;
  b[3] = r.noAuthority;
  PutInt32Le(&b[4], r.liveTime);
  b[8] = r.videoLoss;
  b[9] = r.reserved9;
  b[10] = r.sensor;
  b[11] = r.motion;
  b[12] = r.reserved12;
  b[13] = r.alarm;
  b[14] = r.recordingState;
  b[15] = r.covert;
  PutInt32Le(&b[16], r.diskSpace);
  b[20] = r.liveStreamType;
  std::memcpy(&b[21], r.reserved21, sizeof(r.reserved21));
  return b;
}

size_t StatusLengthForVersion(int deviceVersion) {
  // Version 10 falls to the second case and gets 20 bytes; versions 11 and up get all 24.
  if (deviceVersion > 10) return 24;
  if (deviceVersion >= 5) return 20;
  return 16;
}

}  // namespace recsim
