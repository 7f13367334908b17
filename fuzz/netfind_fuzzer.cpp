// Feeds any datagram to the LAN finder's readers of replies and probes. A reply that is
// taken must have bounded texts and must come back the same through the writer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "client/netfind/brask_netfind.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t nonce = 0;
  if (netfind::ParseProbe(data, size, &nonce) && size != netfind::kProbeSize) __builtin_trap();
  // Our nonce is the one the datagram carries where it is long enough, so that the checks
  // behind the nonce are reached; otherwise any other.
  uint64_t ours = 0x0123456789ABCDEFull;
  if (size >= 16) {
    ours = 0;
    for (int i = 7; i >= 0; --i) ours = (ours << 8) | data[8 + i];
  }
  netfind::Reply reply;
  if (!netfind::ParseReply(data, size, ours, &reply)) return 0;
  if (size != netfind::kReplySize || reply.port == 0 || reply.mac.size() >= netfind::kMacTextSize ||
      reply.model.size() >= netfind::kModelTextSize || reply.mac.find('\0') != std::string::npos ||
      reply.model.find('\0') != std::string::npos) {
    __builtin_trap();
  }
  const std::vector<uint8_t> again = netfind::BuildReply(ours, reply.port, reply.mac, reply.model);
  netfind::Reply back;
  if (!netfind::ParseReply(again.data(), again.size(), ours, &back) || back.port != reply.port ||
      back.mac != reply.mac || back.model != reply.model) {
    __builtin_trap();
  }
  return 0;
}
