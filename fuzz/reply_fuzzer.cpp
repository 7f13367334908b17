// Feeds arbitrary bytes to the reply parser as a device might send them, for the device
// versions whose rules differ, plain and with the scrambled flag forced, during and after
// the handshake; then hands what was parsed to the status record helpers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "viewer/protocol/protocol.h"

namespace {

void ParseAndUse(const uint8_t* body, size_t size, int version, bool handshake) {
  vmsproto::Reply reply;
  const vmsproto::ReplyStatus status = vmsproto::ParseReply(
      body, size, version, vmsproto::DefaultScrambleKey(), &reply, handshake);
  if (status != vmsproto::ReplyStatus::Ok) return;
  // The texts must be terminated within their fields.
  if (std::strlen(reply.channelName) != reply.channelNameLength) __builtin_trap();
  if (reply.channelNameLength > vmsproto::kChannelNameSize) __builtin_trap();
  if (std::strlen(reply.softwareVersion) > vmsproto::kSoftwareVersionSize) __builtin_trap();
  if (reply.statusLength != 0) {
    vmsproto::StatusRecord record;
    if (!vmsproto::ReadStatusRecord(&record, reply.statusBytes, reply.statusLength)) {
      __builtin_trap();
    }
    vmsproto::CleanStatusRecord(record, version, 1, vmsproto::kModePlayback);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int kVersions[] = {1, 4, 5, 6, 7, 8, 9, 10, 11, 255};
  // An exact-size copy so that any read past the received bytes is caught.
  std::vector<uint8_t> body(data, data + size);
  for (int version : kVersions) {
    ParseAndUse(body.data(), body.size(), version, false);
    ParseAndUse(body.data(), body.size(), version, true);
  }
  // The same bytes as a well-formed header would present them: magic, the received
  // length, scrambled flag.
  if (body.size() >= 16) {
    std::memcpy(body.data(), "YolC", 4);
    const uint32_t length = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) body[4 + i] = static_cast<uint8_t>(length >> (8 * i));
    for (uint8_t flag : {1, 2}) {
      body[9] = flag;
      for (int version : kVersions) ParseAndUse(body.data(), body.size(), version, version < 10);
    }
  }
  return 0;
}
