// Scrambling of command bodies and the wipe of secret scratch buffers.
#include "viewer/protocol/protocol.h"

namespace vmsproto {

namespace {

// Our own default; sites whose devices use another key get it from the settings.
constexpr ScrambleKey kDefaultKey = {
    {0x5A, 0x3C, 0x96, 0x1E, 0xA7, 0x4B, 0xD2, 0x69, 0x0F, 0xE1, 0x78, 0xB4, 0x2D, 0xC3, 0x87}};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const ScrambleKey& DefaultScrambleKey() { return kDefaultKey; }

bool ParseScrambleKey(std::string_view hex, ScrambleKey* key) {
  if (key == nullptr || hex.size() != 2 * sizeof(key->bytes)) return false;
  ScrambleKey parsed{};
  for (size_t i = 0; i < sizeof(parsed.bytes); ++i) {
    const int high = HexDigit(hex[2 * i]);
    const int low = HexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    parsed.bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  *key = parsed;
  return true;
}

void Scramble(uint8_t* bytes, size_t length, const ScrambleKey& key) {
  if (bytes == nullptr) return;
  constexpr size_t kKeySize = sizeof(key.bytes);
  for (size_t i = 0; i < length; ++i) bytes[i] ^= key.bytes[i % kKeySize];
}

void SecureWipe(void* bytes, size_t length) {
  if (bytes == nullptr) return;
  volatile uint8_t* p = static_cast<volatile uint8_t*>(bytes);
  for (size_t i = 0; i < length; ++i) p[i] = 0;
}

}  // namespace vmsproto
