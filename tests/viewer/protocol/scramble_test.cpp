// The scrambling of bodies and the key setting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/viewer/protocol/bytes_util.h"
#include "viewer/protocol/protocol.h"

namespace {

using vmsproto::ScrambleKey;
using vmsproto_test::ToHex;


TEST(Scramble, KnownAnswer) {
  // Zero bytes come out as the key, repeated from its start after 15 bytes.
  std::vector<uint8_t> zeros(20, 0);
  // The key is 15 bytes long, so 20 zero bytes show all 15 key bytes and then its first 5 again.
  vmsproto::Scramble(zeros.data(), zeros.size(), vmsproto_test::kTestKey);
  EXPECT_EQ(ToHex(zeros.data(), zeros.size()),
            "a1b2c3d4e5f60718293a4b5c6d7e8fa1b2c3d4e5");

  // The input includes 0xFF and 0x00, so the expected output covers values at both ends of the
  // byte range.
  std::vector<uint8_t> text = {'Y', 'o', 'l', 'C', 0xFF, 0x00, 0x10};
  vmsproto::Scramble(text.data(), text.size(), vmsproto_test::kTestKey);
  EXPECT_EQ(ToHex(text.data(), text.size()), "f8ddaf971af617");
}

TEST(Scramble, RoundTripRestoresEveryLength) {
  // The lengths straddle one and two 15-byte key lengths (14/15/16 and 29/30/31). Length 0 checks
  // that empty input is accepted.
  for (size_t length : {0u, 1u, 14u, 15u, 16u, 29u, 30u, 31u, 1000u}) {
    std::vector<uint8_t> original(length);
    // A pattern of i*37+11, taken mod 256, so neighbouring bytes differ.
    for (size_t i = 0; i < length; ++i) original[i] = static_cast<uint8_t>(i * 37 + 11);
    std::vector<uint8_t> bytes = original;
    vmsproto::Scramble(bytes.data(), bytes.size(), vmsproto::DefaultScrambleKey());
    // An empty buffer cannot change, so the inequality is only checked for non-empty lengths.
    if (length > 0) {
      EXPECT_NE(bytes, original) << length;
    }
    // Applying Scramble a second time with the same key must restore the input.
    vmsproto::Scramble(bytes.data(), bytes.size(), vmsproto::DefaultScrambleKey());
    EXPECT_EQ(bytes, original) << length;
  }
}

TEST(Scramble, DefaultKeyChangesEveryPosition) {
  // A zero byte in the key would send that position of every body in the clear.
  for (uint8_t b : vmsproto::DefaultScrambleKey().bytes) EXPECT_NE(b, 0);
}

TEST(ParseScrambleKey, ExactlyThirtyHexDigits) {
  struct Case {
    std::string_view text;
    bool ok;
  };
  // Only exactly 30 hex digits, in either case, are accepted; 29 or 31 digits, a non-hex digit, a
  // leading blank, a "0x" prefix and the empty text are refused.
  const Case cases[] = {
      {"a1b2c3d4e5f60718293a4b5c6d7e8f", true},
      {"A1B2C3D4E5F60718293A4B5C6D7E8F", true},
      {"a1b2c3d4e5f60718293a4b5c6d7e8", false},
      {"a1b2c3d4e5f60718293a4b5c6d7e8f0", false},
      {"a1b2c3d4e5f60718293a4b5c6d7e8g", false},
      {" a1b2c3d4e5f60718293a4b5c6d7e8", false},
      {"0xa1b2c3d4e5f60718293a4b5c6d7e", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    // The key starts as the default, so a refused parse can be seen to leave it untouched.
    ScrambleKey key = vmsproto::DefaultScrambleKey();
    EXPECT_EQ(vmsproto::ParseScrambleKey(c.text, &key), c.ok);
    // Each accepted row spells kTestKey, so a good parse must yield exactly kTestKey's 15 bytes.
    const ScrambleKey& expected = c.ok ? vmsproto_test::kTestKey : vmsproto::DefaultScrambleKey();
    EXPECT_EQ(ToHex(key.bytes, 15), ToHex(expected.bytes, 15));
  }
}

}  // namespace
