// The recorder's side of the command protocol: reading the binary bodies a viewer sends
// in GET_PARAMETER requests and composing the bodies of the device's replies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/protocol/protocol.h"

namespace recsim {

// A request body as the device reads it.
struct CommandBody {
  int code = 0;
  int flag = 0;         // 1 plain, 2 scrambled from offset 12 (already undone here)
  int versionByte = 0;  // header byte 10
  int32_t session = 0;  // header offset 12
  std::vector<uint8_t> payload;  // the bytes after the 16-byte header
};

enum class BodyStatus {
  Ok,
  Truncated,     // fewer than 16 bytes
  NotYolC,       // another magic
  LengthMismatch,// the header's length differs from the bytes received
  BadFlag,       // neither 1 nor 2
  WrongSize,     // a known command whose length is not the one the table gives
};

// Reads a request body of `size` bytes (the RTSP Content-Length). Codes of the protocol
// table must have the length it gives for `deviceVersion`; other codes are read as they
// come. *out is reset first.
BodyStatus ParseCommandBody(const uint8_t* body, size_t size, int deviceVersion,
                            const vmsproto::ScrambleKey& key, CommandBody* out);

// A reply body: the 16-byte header (code, flag 1, or 2 with the range from offset 12
// scrambled when deviceVersion is above 6, the version byte, the session number) and
// the payload. extraLength is added to the header's length field only, for a device
// that announces more than it sends.
std::string ComposeReplyBody(int code, int deviceVersion, int versionByte, int32_t session,
                             const std::vector<uint8_t>& payload,
                             const vmsproto::ScrambleKey& key, int32_t extraLength = 0);

inline constexpr size_t kUplinkAnswerSize = 20;

// The device's answer on the talk-back uplink: "YolA", the big-endian length, byte 8 1,
// byte 9 1 plain or 2 with the bytes from offset 12 scrambled when deviceVersion is above
// 6, and the signed result at offset 16.
std::string ComposeUplinkAnswer(int8_t result, int deviceVersion, const vmsproto::ScrambleKey& key);

// The 24 bytes of a status record as the device sends them (integers little-endian).
std::vector<uint8_t> StatusRecordBytes(const vmsproto::StatusRecord& record);

// How many bytes of the status record reply 20 carries for a device version: 24 above
// version 10, 20 from version 5, 16 below.
size_t StatusLengthForVersion(int deviceVersion);

void PutInt32Le(uint8_t* p, int32_t value);
int32_t GetInt32Le(const uint8_t* p);

}  // namespace recsim
