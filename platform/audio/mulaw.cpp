// G.711 mu-law: 8-bit codes of 14-bit samples, scaled here to 16 bits. A code is stored
// inverted: sign bit (1 = positive), three bits of segment, four bits of step.
#include <array>

#include "platform/audio/wave.h"

namespace wave {
namespace {

constexpr int kBias = 0x84;
constexpr int kClip = 32635;

constexpr int16_t Decode(uint8_t code) {
  const int u = static_cast<uint8_t>(~code);
  const int magnitude = (((u & 0x0F) << 3) + kBias) << ((u & 0x70) >> 4);
  return static_cast<int16_t>((u & 0x80) ? kBias - magnitude : magnitude - kBias);
}

constexpr std::array<int16_t, 256> MakeDecodeTable() {
  std::array<int16_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = Decode(static_cast<uint8_t>(c));
  return t;
}

constexpr std::array<int16_t, 256> kDecode = MakeDecodeTable();

}  // namespace

int16_t MuLawToLinear(uint8_t code) { return kDecode[code]; }

uint8_t LinearToMuLaw(int16_t sample) {
  int pcm = sample;
  int mask = 0xFF;
  if (pcm < 0) {
    pcm = -pcm;
    mask = 0x7F;
  }
  if (pcm > kClip) pcm = kClip;
  pcm += kBias;
  int segment = 0;
  for (int top = pcm >> 8; top != 0 && segment < 7; top >>= 1) ++segment;
  const int code = (segment << 4) | ((pcm >> (segment + 3)) & 0x0F);
  return static_cast<uint8_t>(code ^ mask);
}

uint8_t ScaleMuLaw(uint8_t code, uint16_t volume) {
  if (volume == kFullVolume) return code;
  const int32_t scaled = static_cast<int32_t>(kDecode[code]) * volume / kFullVolume;
  return LinearToMuLaw(static_cast<int16_t>(scaled));
}

}  // namespace wave
