/*
 * Encodes and decodes the probe and reply datagrams byte by byte, little-endian, in the layout the
 * header gives. The parsers check size, magic, version, kind and, for replies, the nonce, port and
 * NUL-terminated texts. They write their output only when every check has passed.
 */
#include <cstring>

#include "client/netfind/brask_netfind.h"

namespace netfind {

namespace {

constexpr char kMagic[4] = {'Y', 'o', 'l', 'F'};

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  // Low byte first, so 0x1234 goes out as 34 12.
  out.push_back(static_cast<uint8_t>(v & 0xff));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  // Reads from byte 7 down, so p[0] ends up as the lowest byte.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void PutText(std::vector<uint8_t>& out, const std::string& text, size_t field) {
  // At most field - 1 bytes are copied and the rest is zero-filled, so the field always holds a
  // NUL. A 20-character MAC in the 18-byte field keeps 17 characters.
  const size_t n = std::min(text.size(), field - 1);
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
  out.insert(out.end(), field - n, 0);
}

// The text of a field that holds its NUL; false when it does not.
bool GetText(const uint8_t* p, size_t field, std::string* text) {
  // The search stays within field bytes, so an unterminated field is refused instead of read past.
  const void* nul = std::memchr(p, 0, field);
  if (nul == nullptr) return false;
  text->assign(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(nul) - p);
  return true;
}

}  // namespace

std::vector<uint8_t> BuildProbe(uint64_t nonce) {
  std::vector<uint8_t> out(kMagic, kMagic + 4);
  Put16(out, kProtocolVersion);
  Put16(out, kKindProbe);
  Put64(out, nonce);
  return out;
}

bool ParseProbe(const uint8_t* data, size_t size, uint64_t* nonce) {
  // *nonce is written only for a 16-byte datagram that has the magic, version 1 and the probe
  // kind.
  if (data == nullptr || size != kProbeSize || std::memcmp(data, kMagic, 4) != 0) return false;
  if (Get16(data + 4) != kProtocolVersion || Get16(data + 6) != kKindProbe) return false;
  *nonce = Get64(data + 8);
  return true;
}

std::vector<uint8_t> BuildReply(uint64_t nonce, uint16_t port, const std::string& mac, const std::string& model) {
  std::vector<uint8_t> out(kMagic, kMagic + 4);
  Put16(out, kProtocolVersion);
  Put16(out, kKindReply);
  Put64(out, nonce);
  Put16(out, port);
  Put16(out, 0);
  PutText(out, mac, kMacTextSize);
  PutText(out, model, kModelTextSize);
  return out;
}

bool ParseReply(const uint8_t* data, size_t size, uint64_t nonce, Reply* reply) {
  if (data == nullptr || size != kReplySize || std::memcmp(data, kMagic, 4) != 0) return false;
  // A reply carrying another search's nonce is treated like a malformed one.
  if (Get16(data + 4) != kProtocolVersion || Get16(data + 6) != kKindReply || Get64(data + 8) != nonce) return false;
  Reply r;
  // Port at offset 16; offsets 18 and 19 are reserved and not checked, the MAC starts at 20 and
  // the model at 38, ending at 70.
  r.port = Get16(data + 16);
  // A reply with port 0 is refused.
  if (r.port == 0) return false;
  if (!GetText(data + 20, kMacTextSize, &r.mac) || !GetText(data + 20 + kMacTextSize, kModelTextSize, &r.model)) {
    return false;
  }
  *reply = std::move(r);
  return true;
}

}  // namespace netfind
