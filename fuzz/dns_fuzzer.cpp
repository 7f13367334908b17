// Feeds arbitrary bytes to the address resolution's parsers: as a DNS reply to a fixed
// query (raw, and behind a header and question that match it, so that the records are
// reached), as a DDNS page, and as a name to build a query for.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/resolve/resolve.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> query = vms::BuildDnsQuery("cam.example.net", 0x1234);

  // Exact-size copies so that any read past the received bytes is caught.
  const std::vector<uint8_t> raw(data, data + size);
  uint32_t address = 0;
  vms::ParseDnsReply(raw.data(), raw.size(), query, &address);

  // Our question answered: the input's first 6 bytes become the counts, the rest the records.
  if (size >= 6) {
    std::vector<uint8_t> reply(query);
    reply[2] = 0x81;
    reply[3] = 0x80;
    for (size_t i = 0; i < 6; ++i) reply[6 + i] = data[i];
    reply.insert(reply.end(), data + 6, data + size);
    vms::ParseDnsReply(reply.data(), reply.size(), query, &address);
  }

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string found;
  if (vms::ParseDdnsPage(text, &found) == vms::DDNS_OK && (found.empty() || found.size() > 253)) {
    __builtin_trap();
  }

  const std::vector<uint8_t> built = vms::BuildDnsQuery(text, 0xBEEF);
  if (!built.empty() && built.size() > 12 + 255 + 4) __builtin_trap();
  return 0;
}
