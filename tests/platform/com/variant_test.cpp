/*
 * Tests VARIANT conversion, copying and clearing. A table of source values, target types, expected
 * HRESULTs and expected renderings drives VariantChangeType, and Describe turns each result into
 * "TYPE:value" text. Further tests check conversion in place, that copying duplicates owned
 * strings and adds an interface reference, and that clearing frees owned values, leaves
 * by-reference targets alone and refuses arrays.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "tests/platform/com/variant_values.h"

namespace {

using namespace com_test;

// I1 and UI1 are widened so the stream prints numbers, not characters; BOOL prints the raw value,
// so true shows as -1.
std::string Describe(const VARIANT& v) {
  std::ostringstream out;
  switch (v.vt) {
    case VT_EMPTY: out << "EMPTY"; break;
    case VT_NULL: out << "NULL"; break;
    case VT_I1: out << "I1:" << int{v.cVal}; break;
    case VT_I2: out << "I2:" << v.iVal; break;
    case VT_I4: out << "I4:" << v.lVal; break;
    case VT_INT: out << "INT:" << v.intVal; break;
    case VT_I8: out << "I8:" << v.llVal; break;
    case VT_UI1: out << "UI1:" << unsigned{v.bVal}; break;
    case VT_UI2: out << "UI2:" << v.uiVal; break;
    case VT_UI4: out << "UI4:" << v.ulVal; break;
    case VT_UINT: out << "UINT:" << v.uintVal; break;
    case VT_UI8: out << "UI8:" << v.ullVal; break;
    case VT_R4: out << "R4:" << v.fltVal; break;
    case VT_R8: out << "R8:" << v.dblVal; break;
    case VT_BOOL: out << "BOOL:" << v.boolVal; break;
    case VT_BSTR: out << "BSTR:" << BstrToUtf8(v.bstrVal); break;
    default: out << "vt " << v.vt; break;
  }
  return out.str();
}

struct Row {
  const char* name;
  VARIANT src;
  VARTYPE to;
  HRESULT hr;
  std::string expected;  // when hr is S_OK
};

TEST(ComVariant, ChangeTypeTable) {
  // These by-reference targets outlive the loop; clearing a reference row does not free refText,
  // so it is freed at the end.
  LONG refLong = -7;
  uint8_t refByte = 200;
  BSTR refText = SysAllocString(u" 12 ");
  VARIANT inner = I4(99);
  // Rows show the rules: reals round half to even (2.5→2, 3.5→4, -2.5→-2), out-of-range and NaN
  // give DISP_E_OVERFLOW, and true is -1, so it becomes 255 as UI1. Strings are trimmed, take a
  // sign or exponent, and "True" or "FALSE" in any case. Text that is empty, "inf", has trailing
  // junk or holds a NUL is a type mismatch.
  std::vector<Row> rows = {
      {"I4 to I2", I4(5), VT_I2, S_OK, "I2:5"},
      {"I4 over I2", I4(40000), VT_I2, DISP_E_OVERFLOW, ""},
      {"I4 -1 to UI4", I4(-1), VT_UI4, DISP_E_OVERFLOW, ""},
      {"I2 to I1 edge", I2(-128), VT_I1, S_OK, "I1:-128"},
      {"I1 to UI2", I1(-1), VT_UI2, DISP_E_OVERFLOW, ""},
      {"I2 over I1", I2(128), VT_I1, DISP_E_OVERFLOW, ""},
      {"UI1 to I4", UI1(255), VT_I4, S_OK, "I4:255"},
      {"UI4 max to I4", UI4(0xFFFFFFFFu), VT_I4, DISP_E_OVERFLOW, ""},
      {"UI4 max to I8", UI4(0xFFFFFFFFu), VT_I8, S_OK, "I8:4294967295"},
      {"I8 min to UI8", I8(std::numeric_limits<int64_t>::min()), VT_UI8, DISP_E_OVERFLOW, ""},
      {"UI8 max to I8", UI8(UINT64_MAX), VT_I8, DISP_E_OVERFLOW, ""},
      {"I8 to INT", I8(-2147483648LL), VT_INT, S_OK, "INT:-2147483648"},
      {"I8 over UINT", I8(4294967296LL), VT_UINT, DISP_E_OVERFLOW, ""},
      {"R8 half to even down", R8(2.5), VT_I4, S_OK, "I4:2"},
      {"R8 half to even up", R8(3.5), VT_I4, S_OK, "I4:4"},
      {"R8 negative half", R8(-2.5), VT_I4, S_OK, "I4:-2"},
      {"R8 below I4 max", R8(2147483647.4), VT_I4, S_OK, "I4:2147483647"},
      {"R8 over I4", R8(2147483648.0), VT_I4, DISP_E_OVERFLOW, ""},
      {"R8 NaN", R8(std::nan("")), VT_I4, DISP_E_OVERFLOW, ""},
      {"R8 over I8", R8(1e19), VT_I8, DISP_E_OVERFLOW, ""},
      {"R8 fits UI8", R8(1e19), VT_UI8, S_OK, "UI8:10000000000000000000"},
      {"R8 over R4", R8(1e300), VT_R4, DISP_E_OVERFLOW, ""},
      {"R4 to R8", R4(0.5f), VT_R8, S_OK, "R8:0.5"},
      {"BOOL true to I4", Bool(true), VT_I4, S_OK, "I4:-1"},
      {"BOOL true to UI1", Bool(true), VT_UI1, S_OK, "UI1:255"},
      {"BOOL false to I8", Bool(false), VT_I8, S_OK, "I8:0"},
      {"I4 to BOOL", I4(7), VT_BOOL, S_OK, "BOOL:-1"},
      {"R8 zero to BOOL", R8(0.0), VT_BOOL, S_OK, "BOOL:0"},
      {"I4 to BSTR", I4(-5), VT_BSTR, S_OK, "BSTR:-5"},
      {"UI8 max to BSTR", UI8(UINT64_MAX), VT_BSTR, S_OK, "BSTR:18446744073709551615"},
      {"I8 min to BSTR", I8(std::numeric_limits<int64_t>::min()), VT_BSTR, S_OK, "BSTR:-9223372036854775808"},
      {"R8 to BSTR", R8(0.1), VT_BSTR, S_OK, "BSTR:0.1"},
      {"R4 to BSTR", R4(0.1f), VT_BSTR, S_OK, "BSTR:0.1"},
      {"BOOL to BSTR", Bool(true), VT_BSTR, S_OK, "BSTR:-1"},
      {"BSTR padded", Str(" 42\t"), VT_I4, S_OK, "I4:42"},
      {"BSTR negative", Str("-17"), VT_I2, S_OK, "I2:-17"},
      {"BSTR plus", Str("+17"), VT_I2, S_OK, "I2:17"},
      {"BSTR real rounds", Str("1.5"), VT_I4, S_OK, "I4:2"},
      {"BSTR exponent", Str("2.5e2"), VT_R8, S_OK, "R8:250"},
      {"BSTR I8 max exact", Str("9223372036854775807"), VT_I8, S_OK, "I8:9223372036854775807"},
      {"BSTR over I4", Str("99999999999"), VT_I4, DISP_E_OVERFLOW, ""},
      {"BSTR 2^64 over UI8", Str("18446744073709551616"), VT_UI8, DISP_E_OVERFLOW, ""},
      {"BSTR over R8", Str("1e400"), VT_R8, DISP_E_OVERFLOW, ""},
      {"BSTR word", Str("abc"), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"BSTR trailing junk", Str("12abc"), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"BSTR empty", Str(""), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"BSTR inf", Str("inf"), VT_R8, DISP_E_TYPEMISMATCH, ""},
      {"BSTR embedded NUL", Str(std::string_view("1\0" "2", 3)), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"BSTR True", Str("True"), VT_BOOL, S_OK, "BOOL:-1"},
      {"BSTR false", Str("FALSE"), VT_BOOL, S_OK, "BOOL:0"},
      {"BSTR to BSTR", Str("same"), VT_BSTR, S_OK, "BSTR:same"},
      {"byref I4", Ref(VT_I4, &refLong), VT_I2, S_OK, "I2:-7"},
      {"byref UI1", Ref(VT_UI1, &refByte), VT_BSTR, S_OK, "BSTR:200"},
      {"byref BSTR", Ref(VT_BSTR, &refText), VT_I4, S_OK, "I4:12"},
      {"byref BSTR copy", Ref(VT_BSTR, &refText), VT_BSTR, S_OK, "BSTR: 12 "},
      {"byref VARIANT", Ref(VT_VARIANT, &inner), VT_BSTR, S_OK, "BSTR:99"},
      {"byref null", Ref(VT_I4, nullptr), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"EMPTY to I4", Make(VT_EMPTY), VT_I4, S_OK, "I4:0"},
      {"EMPTY to BSTR", Make(VT_EMPTY), VT_BSTR, S_OK, "BSTR:"},
      {"NULL to I4", Make(VT_NULL), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"NULL to NULL", Make(VT_NULL), VT_NULL, S_OK, "NULL"},
      {"DISPATCH to I4", Make(VT_DISPATCH), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"I4 to DISPATCH", I4(1), VT_DISPATCH, DISP_E_TYPEMISMATCH, ""},
      {"I4 to array", I4(1), VT_ARRAY | VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"I4 to byref", I4(1), VT_BYREF | VT_I4, DISP_E_TYPEMISMATCH, ""},
  };
  for (Row& row : rows) {
    VARIANT out = I4(12345);  // must stay as it is on failure
    // The flags argument is 0 in every row.
    const HRESULT hr = VariantChangeType(&out, &row.src, 0, row.to);
    EXPECT_EQ(hr, row.hr) << row.name;
    // The rendering is compared only when both the expected and actual results are S_OK; a wrong
    // HRESULT has already failed above.
    if (row.hr == S_OK && hr == S_OK) {
      EXPECT_EQ(Describe(out), row.expected) << row.name;
      // A string-to-string change must allocate a new BSTR, not share the source pointer.
      if (out.vt == VT_BSTR && row.src.vt == VT_BSTR) {
        EXPECT_NE(out.bstrVal, row.src.bstrVal) << row.name;
      }
    } else if (FAILED(hr)) {
      // On failure out must still hold the I4 12345 it started with.
      EXPECT_EQ(Describe(out), "I4:12345") << row.name;
    }
    VariantClear(&out);
    // Frees strings made by Str; reference rows own nothing.
    VariantClear(&row.src);
  }
  SysFreeString(refText);
}

TEST(ComVariant, ChangeTypeInPlaceReplacesTheOwnedString) {
  VARIANT v = Str("314");
  // Source and destination are the same variant, so the string has to be freed once the number
  // replaces it.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);  // the text is freed (leak check)
  EXPECT_EQ(Describe(v), "I4:314");
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Describe(v), "BSTR:314");
  // A failed change in place leaves the string as it was.
  EXPECT_EQ(VariantChangeType(&v, &v, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Describe(v), "BSTR:314");
  VariantClear(&v);
}

// Counts references; never deleted by Release.
class CountedUnknown : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  // Starts at 1 for the stack owner, so the tests expect 2 after a copy and 1 after a clear.
  ULONG refs = 1;
};

TEST(ComVariant, CopyDuplicatesOwnedValuesAndClearFreesThem) {
  VARIANT text = Make(VT_BSTR);
  // The embedded NUL checks that the copy uses the stored length of 3 instead of stopping at the
  // NUL.
  text.bstrVal = SysAllocStringLen(u"a\0b", 3);
  VARIANT copy = I4(1);
  ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
  ASSERT_EQ(copy.vt, VT_BSTR);
  EXPECT_NE(copy.bstrVal, text.bstrVal);
  EXPECT_EQ(std::u16string(copy.bstrVal, SysStringLen(copy.bstrVal)), std::u16string(u"a\0b", 3));

  CountedUnknown object;
  VARIANT unknown = Make(VT_UNKNOWN);
  unknown.punkVal = &object;
  ASSERT_EQ(VariantCopy(&copy, &unknown), S_OK);  // also frees the copied text
  // The copy added one reference and the clear below gives it back.
  EXPECT_EQ(object.refs, 2u);
  EXPECT_EQ(VariantClear(&copy), S_OK);
  EXPECT_EQ(object.refs, 1u);
  EXPECT_EQ(copy.vt, VT_EMPTY);

  // A reference owns nothing: clearing it leaves the target alone.
  LONG target = 5;
  VARIANT ref = Ref(VT_I4, &target);
  EXPECT_EQ(VariantClear(&ref), S_OK);
  EXPECT_EQ(ref.vt, VT_EMPTY);
  EXPECT_EQ(target, 5);
  // A by-reference BSTR: clearing it must not free text's string, which still has length 3.
  VARIANT textRef = Ref(VT_BSTR, &text.bstrVal);
  EXPECT_EQ(VariantClear(&textRef), S_OK);
  EXPECT_EQ(SysStringLen(text.bstrVal), 3u);

  // An owned array cannot be freed here: it is reported and left alone.
  VARIANT array = Make(VT_ARRAY | VT_I4);
  EXPECT_EQ(VariantClear(&array), DISP_E_BADVARTYPE);
  EXPECT_EQ(array.vt, VT_ARRAY | VT_I4);
  VARIANT other = I4(3);
  // Copying an array is refused the same way, and the destination keeps its value.
  EXPECT_EQ(VariantCopy(&other, &array), DISP_E_BADVARTYPE);
  EXPECT_EQ(Describe(other), "I4:3");

  // Frees the string that both references pointed at.
  VariantClear(&text);
}

}  // namespace
