// The playback control's dispatch interface: registration, and every DISPID called with
// the argument kinds its callers pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/registry.h"
#include "platform/com/text.h"
#include "tests/viewer/yolctrl/yol_fixture.h"

namespace yol_test {
namespace {

using YolDispatchTest = YolFixture;

// The control's registration is read from the machine scope: the version-independent ProgId and
// the versioned ProgId must both give the control's CLSID, the CurVer value must name the
// versioned ProgId, and the events interface must have its key.
TEST_F(YolDispatchTest, RegisteredUnderItsProgIdsAndCreatedFromItsOwnLibrary) {
  RegistryFile reg;
  ASSERT_TRUE(reg.Load(RegScope::Machine));
  const std::string clsid = GuidToString(yol::CLSID_YolCtrl);
  EXPECT_EQ(reg.GetValue("YolCtrl.YolCtrl\\CLSID", ""), clsid);
  EXPECT_EQ(reg.GetValue("YolCtrl.YolCtrl\\CurVer", ""), "YolCtrl.YolCtrl.1");
  EXPECT_EQ(reg.GetValue("YolCtrl.YolCtrl.1\\CLSID", ""), clsid);
  EXPECT_TRUE(reg.HasKey("Interface\\" + GuidToString(yol::DIID__DYolCtrlEvents)));
  const auto path = reg.GetValue("CLSID\\" + clsid + "\\InprocServer32", "");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(std::filesystem::path(*path).filename(), "libyolctrl.so");
  // canonical resolves relative parts and links, so a registered path that reaches the test's
  // library through another route still compares equal; it throws if either file is missing.
  EXPECT_EQ(std::filesystem::canonical(*path), std::filesystem::canonical(YOLCTRL_PATH));
}

// Argument kinds: L a 32-bit integer, B a string, Q a 64-bit integer, R a by-reference
// 32-bit integer, S a by-reference string. The result is a long (L) or a string (B).
struct MethodCase {
  // Invoked as the method's DISPID, and expected back from GetIDsOfNames for name.
  DISPID id;
  const char16_t* name;
  // One letter per argument in call order, left to right; an empty string means the method takes
  // no arguments.
  const char* kinds;
  // 'B' expects a VT_BSTR result and any other letter expects VT_I4.
  char result;
};

// The test checks that each DISPID appears here only once and that the table has exactly 80 rows.
const MethodCase kMethods[] = {
    {1, u"ConnectDevice", "BLLB", 'L'},
    {2, u"DisconnectDevice", "", 'L'},
    {131, u"ConnectChannel", "BBBLLLLL", 'L'},
    {128, u"DisconnectChannel", "L", 'L'},
    {126, u"SetConnectedChannelCount", "L", 'L'},
    {134, u"EnableChannel", "LL", 'L'},
    {172, u"GetResolvedAddress", "L", 'B'},
    {191, u"GetDdnsAddress", "L", 'B'},
    {173, u"GetProtocolVersion", "L", 'L'},
    {174, u"GetDeviceFamily", "L", 'L'},
    {132, u"GetModelCode", "L", 'L'},
    {140, u"GetChannelCount", "L", 'L'},
    {65, u"GetLiveChannelCount", "", 'L'},
    {149, u"GetExtraChannelCount", "L", 'L'},
    {145, u"GetWebPort", "L", 'L'},
    {71, u"IsRemoteSetupAllowed", "", 'L'},
    {147, u"GetAlarmSupport", "L", 'L'},
    {170, u"GetChannelName", "L", 'B'},
    {171, u"RequestChannelName", "L", 'L'},
    {101, u"InitControl", "L", 'L'},
    {165, u"SetOption", "L", 'L'},
    {4, u"SetOwnerWindow", "L", 'L'},
    {31, u"SetNotifyMessage", "LL", 'L'},
    {176, u"ResetView", "", 'L'},
    {106, u"SetDisplayMode", "L", 'L'},
    {105, u"SetChannelTitle", "LB", 'L'},
    {63, u"ShowStatusText", "B", 'L'},
    {64, u"ShowStatusText2", "B", 'L'},
    {6, u"SetSplit", "LL", 'L'},
    {10, u"SetChannelMask", "LL", 'L'},
    {15, u"CurrentChannel", "", 'L'},
    {49, u"SplitCount", "", 'L'},
    {16, u"Repaint", "", 'L'},
    {17, u"ParentMoved", "", 'L'},
    {18, u"Resize", "LL", 'L'},
    {57, u"VideoSize100", "", 'L'},
    {58, u"VideoSize50", "", 'L'},
    {59, u"VideoSize200", "", 'L'},
    {60, u"VideoSizeFit", "", 'L'},
    {44, u"EnableLiveItem44", "L", 'L'},
    {45, u"EnableLiveItem45", "L", 'L'},
    {46, u"EnableLiveItem46", "L", 'L'},
    {47, u"EnableLiveItem47", "L", 'L'},
    {48, u"EnableLiveItem48", "L", 'L'},
    {5, u"PauseLive", "L", 'L'},
    {22, u"LocalRecord", "LLLBLLL", 'L'},
    {103, u"MuteAudio", "L", 'L'},
    {24, u"SetVolume", "L", 'L'},
    {29, u"EnableAudio", "L", 'L'},
    {162, u"SetChannelAudio", "LL", 'L'},
    {20, u"PtzCommand", "L", 'L'},
    {141, u"PtzChannelCommand", "LLL", 'L'},
    {23, u"SetAlarmOut", "L", 'L'},
    {144, u"SetAlarmOut2", "LL", 'L'},
    {178, u"SetAlarmOut3", "LLL", 'L'},
    {36, u"InputFrameAt", "LR", 'L'},
    {122, u"InputFrame", "R", 'L'},
    {129, u"SearchMonth", "LL", 'L'},
    {130, u"SearchDay", "LL", 'L'},
    {136, u"GetMonthResult", "L", 'L'},
    {137, u"GetDayResult", "LS", 'L'},
    {138, u"GetDstStartTime", "L", 'L'},
    {139, u"GetDstEndTime", "L", 'L'},
    {11, u"SetSearchDate", "L", 'L'},
    {12, u"GetDayTable", "LLS", 'L'},
    {27, u"PrepareSearch", "L", 'L'},
    {135, u"StartPlayback", "LLLL", 'L'},
    {182, u"StartPlaybackMulti", "LLLLLQ", 'L'},
    {13, u"PlayControl", "LL", 'L'},
    {14, u"SetPlayTime", "L", 'L'},
    {104, u"GetDstState", "LR", 'L'},
    {184, u"BeginSnapshot", "L", 'L'},
    {151, u"GetStreamMode", "", 'L'},
    {183, u"SaveSnapshot", "BLL", 'L'},
    {124, u"SetBackupFormat", "L", 'L'},
    {125, u"GetBackupFormat", "", 'L'},
    {78, u"StartBackup", "LLLBLLL", 'L'},
    {142, u"StartRemoteBackup", "LLLBLLLL", 'L'},
    {192, u"IsChannelBackupLocked", "L", 'L'},
    {193, u"GetBackupFiles", "L", 'B'},
};

TEST_F(YolDispatchTest, EveryMethodTakesTheArgumentKindsOfItsCallers) {
  EXPECT_EQ(std::size(kMethods), 80u);  // every method of the interface, once
  std::set<DISPID> ids;
  // insert() reports false for a DISPID already seen, so a duplicate row fails with its id
  // printed.
  for (const MethodCase& m : kMethods) EXPECT_TRUE(ids.insert(m.id).second) << m.id;
  EXPECT_EQ(ids.size(), std::size(kMethods));

  // One empty string serves every 'B' argument of every call and is freed once after the loop, so
  // Invoke must leave it allocated.
  BSTR text = SysAllocString(u"");
  for (const MethodCase& m : kMethods) {
    SCOPED_TRACE(Utf16ToUtf8(m.name));
    // Reset for each method, so a by-reference long always starts at 7.
    LONG byRefLong = 7;
    // Starts null so that the SysFreeString below frees only a string the control wrote through
    // the reference; SysFreeString on null does nothing.
    BSTR byRefText = nullptr;
    std::vector<VARIANT> args;
    for (const char* k = m.kinds; *k; ++k) {
      VARIANT v;
      VariantInit(&v);
      switch (*k) {
        case 'L': v = AxLong(0); break;
        case 'B': v = AxBstr(text); break;
        // 2^32 lies above the 32-bit range, so this argument reaches the method whole only as a
        // 64-bit integer.
        case 'Q': v = AxLongLong(0x100000000LL); break;
        case 'R': v.vt = VT_BYREF | VT_I4; v.plVal = &byRefLong; break;
        case 'S': v.vt = VT_BYREF | VT_BSTR; v.pbstrVal = &byRefText; break;
        // A letter outside the five kinds ends the test here.
        default: FAIL();
      }
      args.push_back(v);
    }
    // DISPPARAMS holds its arguments last first; for "LR", args becomes {R, L}.
    std::reverse(args.begin(), args.end());
    // All arguments are positional, with no named arguments.
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    VARIANT r;
    VariantInit(&r);
    UINT argErr = 0;
    // ASSERT stops at the first method Invoke rejects, and the scoped trace names that method.
    ASSERT_EQ(control->Invoke(m.id, IID_NULL, 0, DISPATCH_METHOD, &params, &r, nullptr, &argErr), S_OK);
    EXPECT_EQ(r.vt, m.result == 'B' ? VT_BSTR : VT_I4);
    // Clearing frees a BSTR result before r is used again for the too-many call below.
    VariantClear(&r);
    SysFreeString(byRefText);

    // The name finds the DISPID; one argument more is refused.
    OLECHAR* name = const_cast<OLECHAR*>(m.name);
    DISPID found = -1;
    EXPECT_EQ(control->GetIDsOfNames(IID_NULL, &name, 1, 0, &found), S_OK);
    EXPECT_EQ(found, m.id);
    // Only the count is wrong here: every argument is a long, one more than the table gives, so a
    // method without arguments receives one.
    std::vector<VARIANT> more(args.size() + 1, AxLong(0));
    DISPPARAMS tooMany{more.data(), nullptr, static_cast<UINT>(more.size()), 0};
    EXPECT_EQ(control->Invoke(m.id, IID_NULL, 0, DISPATCH_METHOD, &tooMany, &r, nullptr, &argErr),
              DISP_E_BADPARAMCOUNT);
  }
  SysFreeString(text);
}

// SetSplit with 2 and 1 must leave CurrentChannel reading 2 and SplitCount reading 1.
TEST_F(YolDispatchTest, CurrentChannelAndSplitCountAreReadAsProperties) {
  EXPECT_EQ(Call(yol::kSetSplit, {AxLong(2), AxLong(1)}), 0);
  for (DISPID id : {yol::kCurrentChannel, yol::kSplitCount}) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT r;
    VariantInit(&r);
    UINT argErr = 0;
    // The same DISPIDs that answer DISPATCH_METHOD must also answer a property get without
    // arguments.
    ASSERT_EQ(control->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, nullptr, &argErr), S_OK);
    EXPECT_EQ(r.vt, VT_I4);
    EXPECT_EQ(r.lVal, id == yol::kCurrentChannel ? 2 : 1);
  }
  // Other methods are no properties.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT r;
  UINT argErr = 0;
  // ResetView is only a method, so reading it as a property must be refused as an unknown member.
  EXPECT_EQ(control->Invoke(yol::kResetView, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, nullptr, &argErr),
            DISP_E_MEMBERNOTFOUND);
}

TEST_F(YolDispatchTest, TheDaylightStateIsWrittenIntoTheCallersLongOnly) {
  // 99 is not a value the call writes, so reading 0 afterwards shows that the control wrote
  // through the reference.
  LONG state = 99;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &state;
  // The second argument is a VT_BYREF | VT_I4 pointing at state, and the call's long result 0
  // reports success.
  EXPECT_EQ(Call(yol::kGetDstState, {AxLong(0), ref}), 0);
  EXPECT_EQ(state, 0);
  // A number where the reference belongs is never taken as an address.
  EXPECT_EQ(Call(yol::kGetDstState, {AxLong(0), AxLong(0x1000)}), -1);
}

}  // namespace
}  // namespace yol_test
