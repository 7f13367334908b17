/*
 * Tests the GUID text helpers: GuidToString on well-known ids, StringFromGUID2 writing into a
 * caller buffer of limited size, and GuidFromString and CLSIDFromString parsing. Both parsers
 * accept only the braced form with its fixed groups, in either letter case. A failed
 * CLSIDFromString leaves IID_NULL. The round-trip test checks that each writer's output parses
 * back to the same GUID.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/com/com.h"

namespace {

// Its bytes appear in the text in order: the first two Data4 bytes form the fourth group and the
// other six form the fifth.
constexpr GUID kSample = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

TEST(ComGuid, WellKnownInterfaceIds) {
  EXPECT_EQ(GuidToString(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");
  EXPECT_EQ(GuidToString(IID_IClassFactory), "{00000001-0000-0000-C000-000000000046}");
  EXPECT_EQ(GuidToString(IID_IDispatch), "{00020400-0000-0000-C000-000000000046}");
  EXPECT_EQ(GuidToString(IID_IConnectionPointContainer), "{B196B284-BAB4-101A-B69C-00AA00341D07}");
  EXPECT_EQ(GuidToString(IID_IConnectionPoint), "{B196B286-BAB4-101A-B69C-00AA00341D07}");
  EXPECT_EQ(GuidToString(IID_NULL), "{00000000-0000-0000-0000-000000000000}");
  EXPECT_FALSE(IID_IUnknown == IID_IClassFactory);
}

TEST(ComGuid, StringFromGuid2WritesBracedUpperCaseText) {
  // The text needs 39 slots, 38 characters plus the terminator, so slot 39 keeps its '#' unless
  // something is written past the limit.
  OLECHAR buffer[40];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // The returned count includes the terminator: 38 + 1 = 39.
  ASSERT_EQ(StringFromGUID2(kSample, buffer, 39), 39);
  EXPECT_EQ(std::u16string(buffer), u"{12345678-9ABC-DEF0-0123-456789ABCDEF}");
  EXPECT_EQ(buffer[39], u'#');

  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // One slot short: the call returns 0 and writes nothing at all.
  EXPECT_EQ(StringFromGUID2(kSample, buffer, 38), 0);
  EXPECT_EQ(buffer[0], u'#');
  EXPECT_EQ(StringFromGUID2(kSample, nullptr, 39), 0);
}

TEST(ComGuid, ParsesOnlyTheExactBracedForm) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"{12345678-9ABC-DEF0-0123-456789ABCDEF}", true},
      {"{12345678-9abc-def0-0123-456789abcdef}", true},
      {"12345678-9ABC-DEF0-0123-456789ABCDEF", false},
      {"{12345678-9ABC-DEF0-0123-456789ABCDEF", false},
      {"{12345678-9ABC-DEF0-0123-456789ABCDEF}x", false},
      {"{12345678-9ABC-DEF0-0123-456789ABCDE}", false},
      {"{12345678-9ABC-DEF0-0123-456789ABCDEG}", false},
      {"{1234567-89ABC-DEF0-0123-456789ABCDEF}", false},
      {"{12345678-9ABC-DEF0-0123+456789ABCDEF}", false},
      {"{ 2345678-9ABC-DEF0-0123-456789ABCDEF}", false},
      {"{+2345678-9ABC-DEF0-0123-456789ABCDEF}", false},
      {"", false},
  };
  // Each case is checked against both parsers: the UTF-8 one with a bool result and the wide one
  // with an HRESULT.
  for (const auto& c : cases) {
    GUID parsed = kSample;
    EXPECT_EQ(GuidFromString(c.text, &parsed), c.ok) << c.text;
    if (c.ok) {
      EXPECT_TRUE(parsed == kSample) << c.text;
    }

    // Widening one char at a time works because every case text is ASCII.
    const std::u16string wide(c.text, c.text + std::char_traits<char>::length(c.text));
    CLSID clsid = kSample;
    EXPECT_EQ(CLSIDFromString(wide.c_str(), &clsid), c.ok ? S_OK : CO_E_CLASSSTRING) << c.text;
    // On failure CLSIDFromString overwrites the output with IID_NULL instead of leaving kSample.
    EXPECT_TRUE(clsid == (c.ok ? kSample : IID_NULL)) << c.text;
  }
}

TEST(ComGuid, ClsidFromStringStopsAtTheTerminator) {
  // A NUL inside the text ends it: the rest is not part of it.
  const OLECHAR text[] = u"{12345678-9ABC\0DEF0-0123-456789ABCDEF}";
  CLSID clsid;
  // The terminator ends the text after the second group, so it is too short.
  EXPECT_EQ(CLSIDFromString(text, &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromString(nullptr, &clsid), CO_E_CLASSSTRING);
  // A null output pointer gives E_POINTER, not the parse error.
  EXPECT_EQ(CLSIDFromString(u"{12345678-9ABC-DEF0-0123-456789ABCDEF}", nullptr), E_POINTER);
}

TEST(ComGuid, TextRoundTrip) {
  OLECHAR buffer[39];
  ASSERT_EQ(StringFromGUID2(kSample, buffer, 39), 39);
  CLSID back;
  ASSERT_EQ(CLSIDFromString(buffer, &back), S_OK);
  EXPECT_TRUE(back == kSample);
  GUID fromUtf8;
  ASSERT_TRUE(GuidFromString(GuidToString(kSample), &fromUtf8));
  EXPECT_TRUE(fromUtf8 == kSample);
}

}  // namespace
