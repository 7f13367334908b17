// Small helpers of the protocol tests: hexadecimal texts, little-endian fields and the
// scramble key the tests use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/protocol/protocol.h"

namespace vmsproto_test {

// Reads digits in pairs, high nibble first, so "1a2b" gives 0x1a 0x2b; a last unpaired digit is
// ignored and an empty text gives no bytes.
inline std::vector<uint8_t> FromHex(std::string_view hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
  };
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(digit(hex[i]) << 4 | digit(hex[i + 1])));
  }
  return bytes;
}

// Lowercase, two characters per byte, so the byte 0x1f becomes "1f"; a length of 0 gives an empty
// text.
inline std::string ToHex(const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < length; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  return hex;
}

inline std::string ToHex(std::string_view bytes) {
  return ToHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Writes value little-endian into bytes offset to offset+3, so -1 writes four 0xff bytes; at()
// throws std::out_of_range instead of growing a vector that is too short.
inline void PutInt32(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<uint8_t>(v >> (8 * i));
}

inline const vmsproto::ScrambleKey kTestKey = {
    {0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6, 0x07, 0x18, 0x29, 0x3a, 0x4b, 0x5c, 0x6d, 0x7e, 0x8f}};

}  // namespace vmsproto_test
