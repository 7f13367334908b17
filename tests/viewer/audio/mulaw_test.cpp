// G.711 mu-law tables against known values.
#include <gtest/gtest.h>

#include "platform/audio/wave.h"

namespace {

TEST(MuLaw, CodesDecodeToTheStandardValues) {
  const struct {
    uint8_t code;
    int16_t linear;
  } cases[] = {
      {0xFF, 0},     {0x7F, 0},      {0xFE, 8},  {0x7E, -8},     {0xF0, 120},
      {0xEF, 132},   {0xDF, 396},    {0x80, 32124}, {0x00, -32124},
  };
  for (const auto& c : cases) EXPECT_EQ(wave::MuLawToLinear(c.code), c.linear) << "code " << int(c.code);
}

TEST(MuLaw, SamplesEncodeToTheStandardCodes) {
  const struct {
    int16_t linear;
    uint8_t code;
  } cases[] = {
      {0, 0xFF},     {-1, 0x7F},   {8, 0xFE},     {-8, 0x7E},     {100, 0xF2},
      {132, 0xEF},   {32124, 0x80}, {32767, 0x80}, {-32124, 0x00}, {-32768, 0x00},
  };
  for (const auto& c : cases) EXPECT_EQ(wave::LinearToMuLaw(c.linear), c.code) << "sample " << c.linear;
}

TEST(MuLaw, EveryCodeSurvivesDecodingAndEncoding) {
  // 0x7F is the negative zero, which encodes as the positive one.
  for (int code = 0; code < 256; ++code) {
    const uint8_t c = static_cast<uint8_t>(code);
    EXPECT_EQ(wave::LinearToMuLaw(wave::MuLawToLinear(c)), c == 0x7F ? 0xFF : c) << "code " << code;
  }
}

TEST(MuLaw, VolumeScalesTheSample) {
  for (int code = 0; code < 256; ++code) {
    const uint8_t c = static_cast<uint8_t>(code);
    EXPECT_EQ(wave::ScaleMuLaw(c, wave::kFullVolume), c);
    EXPECT_EQ(wave::ScaleMuLaw(c, 0), wave::kMuLawZero);
  }
  // Half volume: 32124 * 0x8000 / 0xFFFF = 16062, in the last step of segment 6
  // (15740 .. 16251), code 0x90, which decodes to 15996.
  EXPECT_EQ(wave::ScaleMuLaw(0x80, 0x8000), 0x90);
  EXPECT_EQ(wave::MuLawToLinear(0x90), 15996);
}

}  // namespace
