/*
 * Tests the BSTR allocation functions and the conversions between UTF-8, UTF-16 and a selectable
 * ANSI code page. The BSTR tests read the 32-bit byte count stored just before the first character
 * and check the terminator after the last one. They cover null, empty, embedded-NUL,
 * odd-byte-length and over-large inputs. The UTF tests fix the replacement rules: each maximal
 * ill-formed UTF-8 part becomes one U+FFFD, and each unpaired surrogate becomes the UTF-8
 * replacement. The code-page tests change a setting that outlives a single test, so their fixture
 * resets it after each one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/com/com.h"
#include "platform/com/text.h"

namespace {

// Reads the byte count from the four bytes right before the first character, using memcpy so the
// read does not need an aligned uint32_t access.
uint32_t StoredByteLength(BSTR b) {
  uint32_t length;
  std::memcpy(&length, reinterpret_cast<const char*>(b) - sizeof(length), sizeof(length));
  return length;
}

TEST(ComBstr, LengthPrefixAndTerminator) {
  BSTR b = SysAllocString(u"abc");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(SysStringByteLen(b), 6u);
  // Three UTF-16 units give a stored prefix of 6 bytes, which matches SysStringByteLen; the
  // terminator at index 3 is not counted.
  EXPECT_EQ(StoredByteLength(b), 6u);
  EXPECT_EQ(b[3], u'\0');
  SysFreeString(b);

  // An empty source still gives a real allocation with a terminator, not a null BSTR.
  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], u'\0');
  SysFreeString(empty);
}

// A null BSTR reads as length zero and as empty text, and it may be passed to SysFreeString.
TEST(ComBstr, NullHandling) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  EXPECT_EQ(BstrToUtf8(nullptr), "");
  SysFreeString(nullptr);
}

// The length comes from the explicit count, not from a scan for NUL, so the inner NUL survives
// allocation and conversion in both directions.
TEST(ComBstr, EmbeddedNulsKept) {
  BSTR b = SysAllocStringLen(u"a\0b", 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(b[1], u'\0');
  EXPECT_EQ(b[2], u'b');
  EXPECT_EQ(b[3], u'\0');
  EXPECT_EQ(BstrToUtf8(b), std::string("a\0b", 3));
  SysFreeString(b);

  // Four bytes, 'x', NUL and the two-byte form of U+00E9, give three UTF-16 units.
  BSTR fromUtf8 = SysAllocStringUtf8(std::string_view("x\0\xC3\xA9", 4));
  ASSERT_NE(fromUtf8, nullptr);
  EXPECT_EQ(std::u16string(fromUtf8, SysStringLen(fromUtf8)), std::u16string(u"x\0\u00E9", 3));
  SysFreeString(fromUtf8);
}

// With no source, the given number of units is allocated and zeroed; the loop also checks the
// terminator at index 5.
TEST(ComBstr, NullSourceGivesZeroedStringOfThatLength) {
  BSTR b = SysAllocStringLen(nullptr, 5);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 5u);
  for (int i = 0; i <= 5; ++i) EXPECT_EQ(b[i], u'\0') << i;
  SysFreeString(b);
}

// A byte count of 3 gives SysStringLen 1, since 3 bytes hold one whole unit; two zero bytes
// follow, so the text ends in both a byte terminator and a full UTF-16 one.
TEST(ComBstr, OddByteLengthIsKeptAndTerminated) {
  BSTR b = SysAllocStringByteLen("abc", 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringByteLen(b), 3u);
  EXPECT_EQ(SysStringLen(b), 1u);
  const char* bytes = reinterpret_cast<const char*>(b);
  EXPECT_EQ(std::string(bytes, 3), "abc");
  EXPECT_EQ(bytes[3], '\0');
  EXPECT_EQ(bytes[4], '\0');
  SysFreeString(b);
}

// 0x40000000 units already need 2 GiB, and the byte size of 0x80000000 units wraps past 32 bits,
// so these requests give null instead of a short buffer; byte lengths near and at the 32-bit
// maximum are refused as well.
TEST(ComBstr, LengthsBeyondTheLimitAreRefused) {
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x40000000u), nullptr);   // 2 GiB of bytes
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);   // bytes overflow 32 bits
  EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(SysAllocStringByteLen(nullptr, 0x7FFFFFF1u), nullptr);
  EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
}

// The source points into the string being replaced, and the result must still be the text read
// from it, b + 2 giving "llo"; a null source empties b and succeeds, while a null target returns
// 0.
TEST(ComBstr, ReAllocFromItsOwnText) {
  BSTR b = SysAllocString(u"hello");
  ASSERT_EQ(SysReAllocString(&b, b + 2), 1);
  EXPECT_EQ(std::u16string(b, SysStringLen(b)), u"llo");
  ASSERT_EQ(SysReAllocString(&b, nullptr), 1);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(SysReAllocString(nullptr, u"x"), 0);
}

struct Utf8Case {
  const char* name;
  std::string input;
  std::u16string expected;
};

// Each ill-formed part gives one U+FFFD. An overlong or surrogate lead gives one per byte, because
// its next byte is already out of range. A truncated but valid prefix such as E2 82 collapses to a
// single one.
TEST(ComText, Utf8ToUtf16ReplacesEachMaximalIllFormedPart) {
  const Utf8Case cases[] = {
      {"ascii", "abc", u"abc"},
      {"two byte", "\xC3\xA9", u"\u00E9"},
      {"three byte", "\xE2\x82\xAC", u"\u20AC"},
      {"four byte", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"highest", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above max", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"lone continuation", "a\x80z", u"a\uFFFDz"},
      {"bad lead", "\xFF\xFE", u"\uFFFD\uFFFD"},
      {"truncated at end", "\xE2\x82", u"\uFFFD"},
      {"truncated four", "a\xF0\x9F\x98", u"a\uFFFD"},
      {"cut by ascii", "\xE2\x82" "A", u"\uFFFDA"},
      {"embedded nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Utf8Case& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.input), c.expected) << c.name;
  }
}

TEST(ComText, Utf8DecoderStopsAtTheEndOfTheView) {
  // The euro sign's last byte lies just past the view.
  const char bytes[] = "\xE2\x82\xAC";
  // A view of length 0 gives empty text.
  EXPECT_EQ(Utf8ToUtf16(std::string_view(bytes, 2)), u"\uFFFD");
  EXPECT_EQ(Utf8ToUtf16(std::string_view(bytes, 0)), u"");
}

// An unpaired high or low surrogate, including each half of a reversed pair, becomes EF BF BD, and
// the character after it is kept.
TEST(ComText, Utf16ToUtf8ReplacesUnpairedSurrogates) {
  const struct {
    const char* name;
    std::u16string input;
    std::string expected;
  } cases[] = {
      {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"lone high at end", std::u16string(u"a") + char16_t(0xD83D), "a\xEF\xBF\xBD"},
      {"lone low", std::u16string(1, char16_t(0xDE00)) + u"b", "\xEF\xBF\xBD" "b"},
      {"reversed pair", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"high then letter", std::u16string{char16_t(0xD83D), u'x'}, "\xEF\xBF\xBDx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(c.input), c.expected) << c.name;
  }
  // Well-formed text with one character of each UTF-8 length, up to U+10FFFF, must round-trip
  // unchanged.
  const std::u16string mixed = u"A\u00E9\u20AC\U0001F600\U0010FFFF";
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(mixed)), mixed);
}

// SetAnsiCodePage changes a setting that outlives each test, so TearDown restores the default by
// passing nullptr.
class ComAnsiCodePage : public ::testing::Test {
 protected:
  void TearDown() override { SetAnsiCodePage(nullptr); }
};

TEST_F(ComAnsiCodePage, ConvertsThroughTheSelectedCodePage) {
  const struct {
    const char* codePage;
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {"CP1252", u"\u20AC\u00E9A", "\x80\xE9" "A"},
      {"GBK", u"\u4E2D\u6587", "\xD6\xD0\xCE\xC4"},
      {"CP1251", u"\u0416", "\xC6"},
  };
  // Each code page is checked in both directions on the same pair, so its bytes must round-trip
  // exactly.
  for (const auto& c : cases) {
    ASSERT_TRUE(SetAnsiCodePage(c.codePage)) << c.codePage;
    EXPECT_EQ(Utf16ToAnsi(c.text), c.bytes) << c.codePage;
    EXPECT_EQ(AnsiToUtf16(c.bytes), c.text) << c.codePage;
  }
}

TEST_F(ComAnsiCodePage, UnrepresentableTextAndInvalidBytesAreReplaced) {
  ASSERT_TRUE(SetAnsiCodePage("CP1252"));
  // One '?' per character, a surrogate pair included.
  EXPECT_EQ(Utf16ToAnsi(u"a\u4E2Db\U0001F600c"), "a?b?c");
  // A lone high surrogate also counts as one character and becomes a single '?'.
  EXPECT_EQ(Utf16ToAnsi(std::u16string{u'a', char16_t(0xD800)}), "a?");
  ASSERT_TRUE(SetAnsiCodePage("GBK"));
  // A lead byte cut off by the end of the text.
  EXPECT_EQ(AnsiToUtf16("A\xD6"), u"A\uFFFD");
}

// Before any selection the conversions use UTF-8. A failed selection falls back to UTF-8 instead
// of keeping the earlier CP1252, and an invalid byte such as FF becomes U+FFFD.
TEST_F(ComAnsiCodePage, DefaultAndUnknownCodePagesMeanUtf8) {
  EXPECT_EQ(Utf16ToAnsi(u"\u20AC"), "\xE2\x82\xAC");
  ASSERT_TRUE(SetAnsiCodePage("CP1252"));
  EXPECT_FALSE(SetAnsiCodePage("NO-SUCH-CODE-PAGE"));
  EXPECT_EQ(Utf16ToAnsi(u"\u20AC"), "\xE2\x82\xAC");
  EXPECT_EQ(AnsiToUtf16("\xE2\x82\xAC\xFF"), u"\u20AC\uFFFD");
  // An over-long name is refused, and the lowercase "utf-8" is accepted.
  EXPECT_FALSE(SetAnsiCodePage(std::string(200, 'X').c_str()));
  EXPECT_TRUE(SetAnsiCodePage("utf-8"));
}

}  // namespace
