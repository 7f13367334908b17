/*
 * Tests DispatchTable, which maps DISPIDs and names, matched without regard to case, to member
 * functions of a class. It runs IDispatch::Invoke for them, converting each VARIANT argument to
 * the parameter's type. Calc's methods take integer, 64-bit, string, raw VARIANT and retval
 * parameters and record what they receive. The fixture's Call helper takes arguments in declared
 * order, reverses them as Invoke expects, and keeps the reversed copies until TearDown clears
 * them. The tests fix the conversion and range rules, the argument index reported on failure, the
 * call-shape errors and who frees returned strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/dispatch_table.h"
#include "tests/platform/com/variant_values.h"

namespace {

using com_test::I4;
using com_test::Make;

// The values count up from kSubtract, so kJoin is 2 and so on up to kWide at 8.
enum : DISPID { kSubtract = 1, kJoin, kCheck, kRawType, kName, kNameFails, kKeep, kWide };

// The methods record what they received.
class Calc {
 public:
  HRESULT Subtract(LONG a, LONG b, LONG* result) {
    *result = a - b;
    return S_OK;
  }
  HRESULT Join(BSTR text, LONGLONG number, BSTR* result) {
    const std::string joined = BstrToUtf8(text) + ":" + std::to_string(number);
    *result = SysAllocStringUtf8(joined);
    return S_OK;
  }
  // Returns its argument as the HRESULT, so a test chooses Invoke's result.
  HRESULT Check(LONG code) { return code; }
  // A VARIANT* parameter receives the argument unconverted, so vt shows exactly what the caller
  // passed.
  HRESULT RawType(VARIANT* arg, LONG* result) {
    *result = arg->vt;
    return S_OK;
  }
  HRESULT Name(BSTR* result) {
    *result = SysAllocString(u"calc");
    return S_OK;
  }
  HRESULT NameFails(BSTR* result) {
    *result = SysAllocString(u"half-made");  // freed by the table (leak check)
    return E_FAIL;
  }
  // Stores the BSTR pointer itself, so a test can tell whether the table lent the caller's string
  // or made a copy.
  HRESULT Keep(BSTR text) {
    kept = text;
    keptText = text ? BstrToUtf8(text) : "<null>";
    return S_OK;
  }
  // Returns 1 only when the value is above 0xFFFFFFFF, showing whether an argument reached the
  // method with more than 32 bits.
  HRESULT Wide(LONGLONG value, LONG* result) {
    *result = value > 0xFFFFFFFFLL ? 1 : 0;
    return S_OK;
  }

  BSTR kept = nullptr;
  std::string keptText;
};

// Built once, on first use, and shared by every test.
const DispatchTable<Calc>& Table() {
  static const DispatchTable<Calc> table{
      DispatchTable<Calc>::Method(kSubtract, u"Subtract", &Calc::Subtract),
      DispatchTable<Calc>::Method(kJoin, u"Join", &Calc::Join),
      DispatchTable<Calc>::Method(kCheck, u"Check", &Calc::Check),
      DispatchTable<Calc>::Method(kRawType, u"RawType", &Calc::RawType),
      DispatchTable<Calc>::Method(kName, u"Name", &Calc::Name),
      DispatchTable<Calc>::Method(kNameFails, u"NameFails", &Calc::NameFails),
      DispatchTable<Calc>::Method(kKeep, u"Keep", &Calc::Keep),
      DispatchTable<Calc>::Method(kWide, u"Wide", &Calc::Wide),
  };
  return table;
}

class ComDispatchTable : public ::testing::Test {
 protected:
  // Calls with the arguments in the order the method declares them; they are handed over
  // last one first, as IDispatch::Invoke receives them.
  HRESULT Call(DISPID id, std::vector<VARIANT> args, VARIANT* result, WORD flags = DISPATCH_METHOD) {
    // The VARIANTs are copied shallowly, so any string passed in is owned by reversed_ and freed
    // once, by TearDown.
    reversed_.assign(args.rbegin(), args.rend());
    // An empty argument list is passed as a null array with a count of 0.
    DISPPARAMS params{reversed_.empty() ? nullptr : reversed_.data(), nullptr, static_cast<UINT>(reversed_.size()),
                      0};
    // argErr_ starts at 9999, so a test can tell whether Invoke wrote an index.
    argErr_ = 9999;
    return Table().Invoke(&calc_, id, flags, &params, result, &argErr_);
  }
  void TearDown() override {
    for (VARIANT& v : reversed_) VariantClear(&v);
  }

  Calc calc_;
  std::vector<VARIANT> reversed_;
  UINT argErr_ = 0;
};

TEST_F(ComDispatchTable, ArgumentsArriveLastFirst) {
  VARIANT result = I4(77);
  // Subtract(10, 3) gives 7, which shows the first declared argument was taken from the last
  // rgvarg slot.
  ASSERT_EQ(Call(kSubtract, {I4(10), I4(3)}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 7);

  VARIANT text = Make(VT_BSTR);
  text.bstrVal = SysAllocString(u"n");
  VARIANT big = Make(VT_I8);
  big.llVal = 1LL << 40;
  // 1 << 40 reaches Join as a full LONGLONG and prints as 1099511627776.
  ASSERT_EQ(Call(kJoin, {text, big}, &result), S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(BstrToUtf8(result.bstrVal), "n:1099511627776");
  VariantClear(&result);
}

// A by-reference I4 is read through its pointer, and VARIANT_TRUE counts as -1, so 50 - (-1) = 51.
// 8.0 - 200 gives -192, since the unsigned byte is widened and not read as signed.
TEST_F(ComDispatchTable, IntegerParametersTakeEveryIntegerFormAndCheckRange) {
  LONG referenced = 50;
  VARIANT byref = Make(VT_BYREF | VT_I4);
  byref.plVal = &referenced;
  VARIANT boolean = Make(VT_BOOL);
  boolean.boolVal = VARIANT_TRUE;
  VARIANT real = Make(VT_R8);
  real.dblVal = 8.0;
  VARIANT small = Make(VT_UI1);
  small.bVal = 200;
  VARIANT result;
  ASSERT_EQ(Call(kSubtract, {byref, boolean}, &result), S_OK);
  EXPECT_EQ(result.lVal, 51);
  ASSERT_EQ(Call(kSubtract, {real, small}, &result), S_OK);
  EXPECT_EQ(result.lVal, -192);

  // 0xFFFFFFFF widens to a LONGLONG without wrapping but is not above it, so Wide gives 0; 1e10 is
  // above it and gives 1.
  VARIANT wide = Make(VT_UI4);
  wide.ulVal = 0xFFFFFFFFu;
  ASSERT_EQ(Call(kWide, {wide}, &result), S_OK);
  EXPECT_EQ(result.lVal, 0);
  VARIANT huge = Make(VT_R8);
  huge.dblVal = 1e10;
  ASSERT_EQ(Call(kWide, {huge}, &result), S_OK);
  EXPECT_EQ(result.lVal, 1);
}

// rgvarg holds the arguments last first, so a bad first parameter is reported at index 1 and a bad
// second one at 0. A string, a VT_R4 or VT_EMPTY is a type mismatch, while an R8 outside LONG's
// range is an overflow.
TEST_F(ComDispatchTable, RejectedArgumentReportsItsIndex) {
  const struct {
    const char* name;
    VARTYPE badType;
    double value;
    bool first;  // the bad argument is the first parameter (rgvarg index 1)
    HRESULT hr;
  } cases[] = {
      {"text in first", VT_BSTR, 0, true, DISP_E_TYPEMISMATCH},
      {"single in second", VT_R4, 1, false, DISP_E_TYPEMISMATCH},
      {"empty in second", VT_EMPTY, 0, false, DISP_E_TYPEMISMATCH},
      {"huge real in second", VT_R8, 1e20, false, DISP_E_OVERFLOW},
      {"huge real in first", VT_R8, -1e20, true, DISP_E_OVERFLOW},
  };
  for (const auto& c : cases) {
    VARIANT bad = Make(c.badType);
    if (c.badType == VT_BSTR) bad.bstrVal = SysAllocString(u"12");
    if (c.badType == VT_R4) bad.fltVal = static_cast<float>(c.value);
    if (c.badType == VT_R8) bad.dblVal = c.value;
    VARIANT result;
    const HRESULT hr = c.first ? Call(kSubtract, {bad, I4(1)}, &result) : Call(kSubtract, {I4(1), bad}, &result);
    EXPECT_EQ(hr, c.hr) << c.name;
    EXPECT_EQ(argErr_, c.first ? 1u : 0u) << c.name;
    EXPECT_EQ(result.vt, VT_EMPTY) << c.name;
    // Each case clears its own arguments, so the next case starts with an empty reversed_.
    for (VARIANT& v : reversed_) VariantClear(&v);
    reversed_.clear();
  }
}

// Too few or too many arguments, an unknown DISPID, a property get or put without the method flag,
// named arguments, and a nonzero count with no array each get their own error code.
TEST_F(ComDispatchTable, CallShapeErrors) {
  VARIANT result = I4(1);
  EXPECT_EQ(Call(kSubtract, {I4(1)}, &result), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(result.vt, VT_EMPTY);  // initialised before anything else
  EXPECT_EQ(Call(kSubtract, {I4(1), I4(2), I4(3)}, &result), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call(kName, {I4(1)}, &result), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call(999, {}, &result), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(Call(kName, {}, &result, DISPATCH_PROPERTYGET), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(Call(kName, {}, &result, DISPATCH_PROPERTYPUT), DISP_E_MEMBERNOTFOUND);

  VARIANT args[2] = {I4(1), I4(2)};
  DISPID named[1] = {0};
  DISPPARAMS withNames{args, named, 2, 1};
  EXPECT_EQ(Table().Invoke(&calc_, kSubtract, DISPATCH_METHOD, &withNames, &result, nullptr), DISP_E_NONAMEDARGS);
  DISPPARAMS missingArray{nullptr, nullptr, 2, 0};
  EXPECT_EQ(Table().Invoke(&calc_, kSubtract, DISPATCH_METHOD, &missingArray, &result, nullptr), E_INVALIDARG);

  // No parameters: DISPPARAMS may be absent, and a property-get flag alongside is fine.
  ASSERT_EQ(Table().Invoke(&calc_, kName, DISPATCH_METHOD | DISPATCH_PROPERTYGET, nullptr, &result, nullptr), S_OK);
  EXPECT_EQ(BstrToUtf8(result.bstrVal), "calc");
  VariantClear(&result);
  // A missing DISPPARAMS counts as zero arguments, which is too few for Subtract.
  EXPECT_EQ(Table().Invoke(&calc_, kSubtract, DISPATCH_METHOD, nullptr, &result, nullptr), DISP_E_BADPARAMCOUNT);
}

TEST_F(ComDispatchTable, MethodResultAndStringOwnership) {
  // Without a result variant the returned string is freed (leak check).
  EXPECT_EQ(Table().Invoke(&calc_, kName, DISPATCH_METHOD, nullptr, nullptr, nullptr), S_OK);
  // When the method fails, the table frees whatever it put in the retval and leaves result
  // VT_EMPTY.
  VARIANT result = I4(5);
  EXPECT_EQ(Table().Invoke(&calc_, kNameFails, DISPATCH_METHOD, nullptr, &result, nullptr), E_FAIL);
  EXPECT_EQ(result.vt, VT_EMPTY);

  // The method's HRESULT is Invoke's, success codes included; no retval leaves VT_EMPTY.
  result = I4(5);
  EXPECT_EQ(Call(kCheck, {I4(S_FALSE)}, &result), S_FALSE);
  EXPECT_EQ(result.vt, VT_EMPTY);
  EXPECT_EQ(Call(kCheck, {I4(E_ACCESSDENIED)}, &result), E_ACCESSDENIED);
}

// VT_NULL and VT_EMPTY both reach the method as a null BSTR, and an I4 arrives as its decimal
// text. A by-reference BSTR whose pointer is null, and a VT_DISPATCH, are type mismatches.
TEST_F(ComDispatchTable, StringParameters) {
  // A VT_BSTR is lent as it is.
  VARIANT text = Make(VT_BSTR);
  text.bstrVal = SysAllocString(u"lent");
  ASSERT_EQ(Call(kKeep, {text}, nullptr), S_OK);
  EXPECT_EQ(calc_.kept, text.bstrVal);
  // reversed_ is emptied without clearing because text still owns that string and frees it below.
  reversed_.clear();

  // So is the string a VT_BYREF|VT_BSTR points to.
  ASSERT_EQ(Call(kKeep, {[&] {
                   VARIANT ref = Make(VT_BYREF | VT_BSTR);
                   ref.pbstrVal = &text.bstrVal;
                   return ref;
                 }()},
                 nullptr),
            S_OK);
  EXPECT_EQ(calc_.kept, text.bstrVal);
  VariantClear(&text);

  EXPECT_EQ(Call(kKeep, {Make(VT_NULL)}, nullptr), S_OK);
  EXPECT_EQ(calc_.keptText, "<null>");
  EXPECT_EQ(Call(kKeep, {Make(VT_EMPTY)}, nullptr), S_OK);
  EXPECT_EQ(calc_.keptText, "<null>");
  // Other types are converted for the call and freed after it (leak check).
  EXPECT_EQ(Call(kKeep, {I4(-42)}, nullptr), S_OK);
  EXPECT_EQ(calc_.keptText, "-42");
  VARIANT nullRef = Make(VT_BYREF | VT_BSTR);
  EXPECT_EQ(Call(kKeep, {nullRef}, nullptr), DISP_E_TYPEMISMATCH);
  // The only argument is at index 0, which is what argErr_ reports.
  EXPECT_EQ(argErr_, 0u);
  EXPECT_EQ(Call(kKeep, {Make(VT_DISPATCH)}, nullptr), DISP_E_TYPEMISMATCH);
}

// A VARIANT* parameter gets neither a by-reference value nor an array dereferenced or converted.
TEST_F(ComDispatchTable, VariantParameterSeesTheRawArgument) {
  LONG target = 0;
  VARIANT ref = Make(VT_BYREF | VT_I4);
  ref.plVal = &target;
  VARIANT result;
  ASSERT_EQ(Call(kRawType, {ref}, &result), S_OK);
  EXPECT_EQ(result.lVal, VT_BYREF | VT_I4);
  ASSERT_EQ(Call(kRawType, {Make(VT_ARRAY | VT_UI1)}, &result), S_OK);
  EXPECT_EQ(result.lVal, VT_ARRAY | VT_UI1);
  reversed_.clear();  // an owned array would not be clearable
}

// Find gives a DISPID's entry, with paramCount counting only the declared arguments and not the
// retval, so Join has two. Name lookup ignores ASCII case but needs the whole name: a prefix, a
// longer name or an empty one gives DISPID_UNKNOWN.
TEST(ComDispatchTableNames, LookupIgnoresAsciiCase) {
  const DispatchTable<Calc>& table = Table();
  EXPECT_EQ(table.size(), 8u);
  ASSERT_NE(table.Find(kJoin), nullptr);
  EXPECT_EQ(table.Find(kJoin)->paramCount, 2u);
  EXPECT_EQ(table.Find(12345), nullptr);

  const struct {
    const char16_t* name;
    DISPID id;
  } cases[] = {
      {u"Subtract", kSubtract}, {u"SUBTRACT", kSubtract}, {u"subtract", kSubtract}, {u"namefails", kNameFails},
      {u"Subtrac", DISPID_UNKNOWN}, {u"Subtractx", DISPID_UNKNOWN}, {u"", DISPID_UNKNOWN},
  };
  for (const auto& c : cases) {
    std::u16string name(c.name);
    LPOLESTR names[1] = {name.data()};
    DISPID id = 0;
    EXPECT_EQ(table.GetIDsOfNames(names, 1, &id), c.id == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK);
    EXPECT_EQ(id, c.id);
  }

  // Parameter names are never known.
  std::u16string member = u"join", param = u"text";
  LPOLESTR names[2] = {member.data(), param.data()};
  DISPID ids[2] = {0, 0};
  // The member is still resolved when a later name fails, and each unknown name's slot is set to
  // DISPID_UNKNOWN.
  EXPECT_EQ(table.GetIDsOfNames(names, 2, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], kJoin);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  LPOLESTR none[1] = {nullptr};
  // A null name is unknown as well.
  EXPECT_EQ(table.GetIDsOfNames(none, 1, ids), DISP_E_UNKNOWNNAME);
}

}  // namespace
