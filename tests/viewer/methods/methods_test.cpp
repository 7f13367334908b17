// The control's method table as a client drives it: every DISPID through IDispatch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/ax/axhost.h"
#include "platform/win/thread.h"
#include "platform/win/window.h"
#include "tests/support/container_window.h"
#include "tests/support/control_settings.h"
#include "tests/support/qt_app.h"
#include "tests/support/recorder_requests.h"
#include "tools/recorder-sim/simulator.h"
#include "viewer/engine.h"
#include "viewer/guids.h"
#include "viewer/vms_ctrl.h"

using testing_support::RunUntil;

namespace vms {
namespace {

// Default arguments of a method, by its parameter types: 0 for numbers, an empty string,
// an empty by-reference string for the one raw VARIANT argument.
struct Args {
  // One VARIANT per parameter except the trailing result, in the order the method declares them.
  std::vector<VARIANT> values;  // in declaration order
  std::vector<std::string> names;
  // Storage that every by-reference string argument of this Args points to; it is freed with the
  // rest when the Args goes away.
  BSTR byrefTarget = nullptr;
  // Frees only the by-value strings. A by-reference argument points into byrefTarget and is freed
  // through that field instead.
  ~Args() {
    for (VARIANT& v : values)
      if (v.vt == VT_BSTR) SysFreeString(v.bstrVal);
    SysFreeString(byrefTarget);
  }
};

// Chooses the VARIANT type from the C++ parameter type at compile time. Any type other than LONG,
// LONGLONG and BSTR takes the by-reference branch, and this includes the pointer type of the
// result parameter.
template <class P>
VARIANT DefaultArg(Args& a) {
  VARIANT v;
  VariantInit(&v);
  if constexpr (std::is_same_v<P, LONG>) {
    v.vt = VT_I4;
    v.lVal = 0;
  } else if constexpr (std::is_same_v<P, LONGLONG>) {
    v.vt = VT_I8;
    v.llVal = 0;
  } else if constexpr (std::is_same_v<P, BSTR>) {
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"");
  } else {
    v.vt = VT_BYREF | VT_BSTR;
    // No allocation is made here, so a VARIANT of this branch that Fill drops needs no freeing.
    v.pbstrVal = &a.byrefTarget;
  }
  return v;
}

// The parameter types are deduced from the member pointer alone; the method is never called.
template <class... P>
void Fill(Args& a, HRESULT (Cvms_ctrl::*)(P...)) {
  // Every parameter but the result.
  std::vector<VARIANT> all = {DefaultArg<P>(a)...};
  // Keeps every element except the last; an empty list adds nothing.
  for (size_t i = 0; i + 1 < all.size(); ++i) a.values.push_back(all[i]);
  // A string made for the dropped last parameter would belong to nobody, so it is freed here.
  if (!all.empty() && all.back().vt == VT_BSTR) SysFreeString(all.back().bstrVal);
}

// Parameter names from the method list's text "(LONG site_index, BSTR addr, ...)".
std::vector<std::string> Names(std::string text) {
  std::vector<std::string> names;
  // The text is expected to start with '(' and end with ')'; these two characters are cut off.
  text = text.substr(1, text.size() - 2);
  size_t at = 0;
  while (at < text.size()) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    std::string param = text.substr(at, comma - at);
    while (!param.empty() && param.back() == ' ') param.pop_back();
    names.push_back(param.substr(param.find_last_of(" *") + 1));
    at = comma + 1;
  }
  names.pop_back();  // the result
  return names;
}

// One row per method: the DISPID it is invoked by, a function that fills default arguments, the
// parameter text, and whether the result is a string.
struct Method {
  DISPID id;
  const char* name;
  void (*fill)(Args&);
  const char* params;
  bool textResult;
};

// Stringizes the name and the parameter list. The lambda captures nothing, so it converts to the
// plain function pointer that Method holds.
#define VMS_ROW(id, name, params)                                       \
  {id, #name, [](Args& a) { Fill(a, &Cvms_ctrl::name); }, #params,      \
   std::string_view(#params).find("BSTR* ret_val") != std::string_view::npos},
// One row for each entry of VMS_METHOD_LIST.
const Method kMethods[] = {VMS_METHOD_LIST(VMS_ROW)};
#undef VMS_ROW

struct Result {
  HRESULT hr;
  LONG value;
  std::string text;
  bool isText;
};

// The reversed copy only reorders the VARIANTs. The strings stay owned by the Args, while the
// result string is freed here once it is converted.
Result Invoke(IDispatch* c, const Method& m, Args& a) {
  std::vector<VARIANT> reversed(a.values.rbegin(), a.values.rend());
  DISPPARAMS p{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  VARIANT r;
  VariantInit(&r);
  UINT argErr = 0;
  // The result counts as text when its type is VT_BSTR; the value is then left at 0.
  Result out{c->Invoke(m.id, IID_NULL, 0, DISPATCH_METHOD, &p, &r, nullptr, &argErr), 0, {}, r.vt == VT_BSTR};
  if (r.vt == VT_BSTR) out.text = BstrToUtf8(r.bstrVal);
  else out.value = r.lVal;
  VariantClear(&r);
  return out;
}

using Container = testing_support::ContainerWindow;

// A control with its window in the container (and with it its engine and display).
Cvms_ctrl* ControlIn(Container& container) {
  EXPECT_NE(container.Create(nullptr, RECT{0, 0, 320, 240}), nullptr);
  auto* c = new Cvms_ctrl;
  c->AddRef();
  EXPECT_EQ(c->CreateControlWindow(container.Handle(), nullptr, RECT{0, 0, 320, 240}, nullptr), S_OK);
  return c;
}

// Without CreateControlWindow the control has no engine. Every method must still return S_OK, with
// -1 as its value or an empty string as its text.
TEST(MethodTable, EveryMethodOfAControlWithoutItsWindowReportsMissing) {
  testing_support::App();
  auto* c = new Cvms_ctrl;
  c->AddRef();
  for (const Method& m : kMethods) {
    Args a;
    m.fill(a);
    const Result r = Invoke(c, m, a);
    EXPECT_EQ(r.hr, S_OK) << m.name;
    if (m.id == 73) {
      EXPECT_EQ(r.value, 0) << m.name;  // the count of the last second works without the engine
    } else if (m.textResult) {
      EXPECT_TRUE(r.isText) << m.name;
      EXPECT_EQ(r.text, "") << m.name;
    } else {
      EXPECT_EQ(r.value, -1) << m.name;
    }
  }
  c->Release();
}

// Arguments out of their range (site 64, channel 16, screen position 64) give -1 and
// send nothing to the engine.
TEST(MethodTable, ArgumentsOutOfRangeAreRefusedAndSendNothing) {
  testing_support::App();
  Container container;
  Cvms_ctrl* c = ControlIn(container);
  // Every command the engine receives reaches this observer, possibly from another thread, hence
  // the lock.
  CVmsNetEngine* engine = c->EngineForTest();
  std::mutex lock;
  std::vector<int> seen;
  engine->SetCommandObserver([&](const LocalCommand& cmd) {
    std::lock_guard l(lock);
    seen.push_back(cmd.code);
  });
  int refused = 0;
  for (const Method& m : kMethods) {
    // The names decide which arguments are indexes, channels or screen positions, and so which
    // values are set to their limit.
    const std::vector<std::string> names = Names(m.params);
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string& n = names[i];
      LONG bad;
      // Each such argument is tested on its own, with every other argument at its default.
      if (n == "site_index" || n == "index") bad = kMaxSites;
      else if (n == "ch" || n == "device_ch") bad = kMaxChannels;
      else if (n == "pos" || n == "screen_ch" || n == "decpos" || n == "realpos") bad = kMaxScreens;
      else continue;
      // A fresh Args for each argument, so a value out of range from an earlier pass does not
      // remain.
      Args a;
      m.fill(a);
      // Switches are on, so that every argument counts (a screen bound, not unbound).
      for (size_t j = 0; j < names.size(); ++j)
        if (names[j] == "onoff") a.values[j].lVal = 1;
      // Names and values share the same positions, since both follow the declaration order without
      // the result.
      a.values[i].lVal = bad;
      const Result r = Invoke(c, m, a);
      EXPECT_EQ(r.hr, S_OK) << m.name << " " << n;
      if (m.textResult) {
        EXPECT_EQ(r.text, "") << m.name << " " << n;
      } else {
        EXPECT_EQ(r.value, -1) << m.name << " " << n << "=" << bad;
      }
      // Counts each refused argument, to show below that the names really matched parameters.
      ++refused;
    }
  }
  // The check fails if Names matched too few parameters, which would let the loop skip almost
  // everything.
  EXPECT_GT(refused, 60);
  // A marker that does go out, after everything above.
  LONG ret = 0;
  // If any refused call had reached the engine, seen would hold more than this one disconnect.
  c->vms_disconnect(0, &ret);
  ASSERT_TRUE(RunUntil([&] {
    std::lock_guard l(lock);
    return !seen.empty();
  }));
  {
    std::lock_guard l(lock);
    EXPECT_EQ(seen, std::vector<int>{LC_DISCONNECT});
  }
  // The observer captures locals by reference, so it is removed before they go out of scope.
  engine->SetCommandObserver(nullptr);
  c->DestroyControlWindow();
  c->Release();
}

// A command that does not reach the engine (its command channel is gone) is reported as
// not done, never as done.
TEST(MethodTable, ACommandThatCannotBeSentIsNotReportedDone) {
  testing_support::App();
  Container container;
  Cvms_ctrl* c = ControlIn(container);
  LONG ret = -1;
  // Shows that, while the command thread runs, a command is reported done.
  c->vms_livevideotransfer(0, 1, 1, &ret);
  EXPECT_EQ(ret, 0);
  // From here on no command can reach the engine.
  c->EngineForTest()->StopCommandThread();
  BSTR addr = SysAllocString(u"127.0.0.1");
  BSTR user = SysAllocString(u"admin");
  BSTR pwd = SysAllocString(u"1234");
  const struct {
    const char* name;
    std::function<void(LONG*)> call;
  } cases[] = {
      {"connect", [&](LONG* r) { c->vms_connect(0, addr, 554, user, pwd, 1, 1, r); }},
      {"livevideotransfer", [&](LONG* r) { c->vms_livevideotransfer(0, 1, 1, r); }},
      {"setptzcontrol", [&](LONG* r) { c->vms_setptzcontrol(0, 1, 2, 0, r); }},
      {"disconnect", [&](LONG* r) { c->vms_disconnect(0, r); }},
  };
  // ret is reset to 0 before each call, so a -1 can only come from the method itself.
  for (const auto& k : cases) {
    ret = 0;
    k.call(&ret);
    EXPECT_EQ(ret, -1) << k.name;
  }
  SysFreeString(addr);
  SysFreeString(user);
  SysFreeString(pwd);
  c->DestroyControlWindow();
  c->Release();
}

// Against a recorder of the simulator.
class MethodsOnDevice : public ::testing::Test {
 protected:
  // Applied once for the suite, before any control is created.
  static void SetUpTestSuite() {
    testing_support::UseControlSettings({{"Timing/HandshakeMs", "3000"}, {"Timing/RetryMs", "500"}});
  }
  void SetUp() override {
    testing_support::App();
    // The simulator streams the clip cif.h264 from this directory; the test stops early when the
    // variable is not set.
    const char* dir = getenv("VMS_CLIP_DIR");
    ASSERT_NE(dir, nullptr) << "VMS_CLIP_DIR is not set";
    config.clip = std::string(dir) + "/cif.h264";
    config.channels = 4;
    ASSERT_NE(container.Create(nullptr, RECT{0, 0, 640, 480}), nullptr);
    ctrl = new Cvms_ctrl;
    ctrl->AddRef();
    sink = new AxEventSink(DIID__Ivms_ctrlEvents, [this](DISPID id, const std::vector<LONG>& a) {
      std::lock_guard l(lock);
      if (id == DISPID_VMS_CTRL_EVENT && a.size() == 6) events.push_back(a);
    });
    ASSERT_EQ(sink->Advise(static_cast<IDispatch*>(ctrl)), S_OK);
    ASSERT_EQ(ctrl->CreateControlWindow(container.Handle(), nullptr, RECT{0, 0, 640, 480}, nullptr), S_OK);
    // Records every command the engine receives, in order, for SentCount and the checks on its
    // records.
    ctrl->EngineForTest()->SetCommandObserver([this](const LocalCommand& cmd) {
      std::lock_guard l(lock);
      sent.push_back(cmd);
    });
  }
  // ctrl can be null if SetUp stopped before creating the control. The observer captures this, so
  // it is removed first.
  void TearDown() override {
    if (ctrl) {
      if (ctrl->EngineForTest()) ctrl->EngineForTest()->SetCommandObserver(nullptr);
      sink->Unadvise();
      sink->Release();
      ctrl->DestroyControlWindow();
      ctrl->Release();
    }
    sim.Stop();
  }

  // Connects site 0 in the given mode and waits for its status.
  void Connect(int mode) {
    // The simulator starts here, so each test sets config before it calls Connect.
    ASSERT_TRUE(sim.Start(config)) << sim.LastError();
    BSTR addr = SysAllocString(u"127.0.0.1");
    BSTR user = SysAllocString(u"admin");
    BSTR pwd = SysAllocString(u"1234");
    LONG ret = -1;
    ctrl->vms_connect(0, addr, sim.RtspPort(), user, pwd, 1, mode, &ret);
    EXPECT_EQ(ret, 0);
    SysFreeString(addr);
    SysFreeString(user);
    SysFreeString(pwd);
    // Waits for the first event whose first value is 1. Its sixth value must be 1 for mode 1 and 2
    // for any other mode; for example, playback mode 0 gives 2.
    ASSERT_TRUE(RunUntil([&] {
      std::lock_guard l(lock);
      for (const auto& e : events)
        if (e[0] == 1) return true;
      return false;
    }));
    std::lock_guard l(lock);
    for (const auto& e : events) {
      if (e[0] != 1) continue;
      ASSERT_EQ(e[5], mode == 1 ? 1 : 2);
      break;
    }
  }

  size_t SentCount() {
    std::lock_guard l(lock);
    return sent.size();
  }

  recsim::SiteConfig config;
  recsim::Simulator sim;
  Container container;
  Cvms_ctrl* ctrl = nullptr;
  AxEventSink* sink = nullptr;
  std::mutex lock;
  std::vector<std::vector<LONG>> events;
  std::vector<LocalCommand> sent;
};

// A version 2 device is below the minimum of every method tried here.
TEST_F(MethodsOnDevice, CommandsBelowTheirVersionMinimumAnswerMinus32AndSendNothing) {
  config.version = 2;
  Connect(1);
  const size_t before = SentCount();
  struct Case {
    const char* name;
    LONG (*call)(Cvms_ctrl*);
  };
  const Case cases[] = {
      {"audiotransfer", [](Cvms_ctrl* c) { LONG r; c->vms_audiotransfer(0, 0, 1, &r); return r; }},
      {"reqmacaddress", [](Cvms_ctrl* c) { LONG r; c->vms_reqmacaddress(0, &r); return r; }},
      {"reqpermission", [](Cvms_ctrl* c) { LONG r; c->vms_reqpermission(0, &r); return r; }},
      {"searchtransfer2", [](Cvms_ctrl* c) { LONG r; c->vms_searchtransfer2(0, 0, 1, 2, 3, 0, 1, &r); return r; }},
      {"robberybackup", [](Cvms_ctrl* c) { LONG r; c->vms_robberybackup(0, 1, &r); return r; }},
      {"reqdevicechannelname", [](Cvms_ctrl* c) { LONG r; c->vms_reqdevicechannelname(0, 1, &r); return r; }},
      {"setlivestreamtype", [](Cvms_ctrl* c) { LONG r; c->vms_setlivestreamtype(0, 1, 1, &r); return r; }},
      {"setliveiframeonly", [](Cvms_ctrl* c) { LONG r; c->vms_setliveiframeonly(0, 1, 1, &r); return r; }},
      {"reqplaybackkeyframe", [](Cvms_ctrl* c) { LONG r; c->vms_reqplaybackkeyframe(0, 1, 5, &r); return r; }},
  };
  // Each method answers -32 without sending anything; the disconnect below then shows that nothing
  // had gone to the engine before it.
  for (const Case& k : cases) EXPECT_EQ(k.call(ctrl), -32) << k.name;
  LONG ret;
  // Reports the version the device announced when it connected.
  ctrl->vms_getprotocolversion(0, &ret);
  EXPECT_EQ(ret, 2);
  ctrl->vms_disconnect(0, &ret);  // the marker
  ASSERT_TRUE(RunUntil([&] { return SentCount() > before; }));
  std::lock_guard l(lock);
  // Exactly one new command, and that command is the disconnect.
  ASSERT_EQ(sent.size(), before + 1);
  EXPECT_EQ(sent.back().code, LC_DISCONNECT);
}

// What each command method puts into its record, byte for byte.
TEST_F(MethodsOnDevice, CommandRecordsCarryTheirArguments) {
  config.version = 12;
  Connect(1);
  struct Case {
    const char* name;
    void (*call)(Cvms_ctrl*);
    void (*expect)(LocalCommand&);
  };
  // Each expect function sets only the fields it names; every other field stays zero.
  const Case cases[] = {
      {"streamtransmission", [](Cvms_ctrl* c) { LONG r; c->vms_streamtransmission(0, 0x5, 0x3, &r); },
       [](LocalCommand& e) { e.code = LC_STREAM_MASK; e.videoMask = 5; e.audioMask = 3; }},
      {"livevideotransfer", [](Cvms_ctrl* c) { LONG r; c->vms_livevideotransfer(0, 3, 1, &r); },
       [](LocalCommand& e) { e.code = LC_LIVE_VIDEO; e.channel = 3; e.command = 1; }},
      {"audiotransfer", [](Cvms_ctrl* c) { LONG r; c->vms_audiotransfer(0, 2, 1, &r); },
       [](LocalCommand& e) { e.code = LC_AUDIO; e.channel = 2; e.command = 1; }},
      {"reqmacaddress", [](Cvms_ctrl* c) { LONG r; c->vms_reqmacaddress(0, &r); },
       [](LocalCommand& e) { e.code = LC_REQ_MAC; }},
      {"setalarmout", [](Cvms_ctrl* c) { LONG r; c->vms_setalarmout(0, 0x9, 1, &r); },
       [](LocalCommand& e) { e.code = LC_ALARM_OUT; e.relayMask = 9; e.command = 1; }},
      {"setptzcontrol", [](Cvms_ctrl* c) { LONG r; c->vms_setptzcontrol(0, 1, 12, 7, &r); },
       [](LocalCommand& e) { e.code = LC_PTZ; e.channel = 1; e.command = 12; e.preset = 7; }},
      {"reqpermission", [](Cvms_ctrl* c) { LONG r; c->vms_reqpermission(0, &r); },
       [](LocalCommand& e) { e.code = LC_REQ_PERMISSION; }},
      {"searchtransfer 100", [](Cvms_ctrl* c) { LONG r; c->vms_searchtransfer(0, 2, 1000, 2000, 100, &r); },
       [](LocalCommand& e) { e.code = LC_SEARCH; e.channel = 2; e.time = 1000; e.endTime = 2000; e.command = 16; e.keyFrame = 1; }},
      {"searchtransfer2",
       [](Cvms_ctrl* c) { LONG r; c->vms_searchtransfer2(0, 1, 10, 20, 5, 1, 0x100000003LL, &r); },
       [](LocalCommand& e) {
         // Command 5 and key flag 1 stay as they were given, and the 64-bit mask keeps its upper
         // bits. In the case before it, the command 100 is recorded as 16 with keyFrame 1.
         e.code = LC_SEARCH; e.channel = 1; e.time = 10; e.endTime = 20; e.command = 5; e.keyFlag = 1;
         e.channelMask = 0x100000003LL;
       }},
      {"reqlogdate", [](Cvms_ctrl* c) { LONG r; c->vms_reqlogdate(0, 11, &r); },
       [](LocalCommand& e) { e.code = LC_REQ_LOGDATE; e.time = 11; }},
      {"reqloginfo", [](Cvms_ctrl* c) { LONG r; c->vms_reqloginfo(0, 3, 17, &r); },
       [](LocalCommand& e) { e.code = LC_REQ_LOGINFO; e.channel = 3; e.time = 17; }},
      {"robberybackup", [](Cvms_ctrl* c) { LONG r; c->vms_robberybackup(0, 2, &r); },
       [](LocalCommand& e) { e.code = LC_ROBBERY_BACKUP; e.command = 2; }},
      {"reqdevicechannelname", [](Cvms_ctrl* c) { LONG r; c->vms_reqdevicechannelname(0, 3, &r); },
       [](LocalCommand& e) { e.code = LC_REQ_CHNAME; e.channel = 3; }},
      {"setlivestreamtype", [](Cvms_ctrl* c) { LONG r; c->vms_setlivestreamtype(0, 1, 2, &r); },
       [](LocalCommand& e) { e.code = LC_LIVE_STREAM_TYPE; e.channel = 1; e.command = 2; }},
      {"setliveiframeonly", [](Cvms_ctrl* c) { LONG r; c->vms_setliveiframeonly(0, 1, 1, &r); },
       [](LocalCommand& e) { e.code = LC_LIVE_IFRAME_ONLY; e.channel = 1; e.command = 1; }},
      {"reqplaybackkeyframe", [](Cvms_ctrl* c) { LONG r; c->vms_reqplaybackkeyframe(0, 2, 77, &r); },
       [](LocalCommand& e) { e.code = LC_PLAYBACK_KEYFRAME; e.channel = 2; e.time = 77; }},
  };
  for (const Case& k : cases) {
    const size_t before = SentCount();
    k.call(ctrl);
    ASSERT_TRUE(RunUntil([&] { return SentCount() > before; })) << k.name;
    LocalCommand expected;
    // memcmp also compares padding bytes, so the expected record is zeroed whole before its fields
    // are set.
    std::memset(&expected, 0, sizeof expected);
    k.expect(expected);
    std::lock_guard l(lock);
    // Compares only the newest record, which is the one the call just produced.
    EXPECT_EQ(std::memcmp(&sent.back(), &expected, sizeof expected), 0) << k.name;
  }
}

// The PTZ command of channel 2 must arrive on stream 2 with code 37, its payload starting with the
// command 9 and the preset 4.
TEST_F(MethodsOnDevice, PtzArrivesOnTheChannelsStream) {
  config.version = 11;
  Connect(1);
  LONG ret;
  ctrl->vms_setptzcontrol(0, 2, 9, 4, &ret);
  ASSERT_EQ(ret, 0);
  ASSERT_TRUE(sim.WaitUntil([&] { return !testing_support::Payloads(sim, 2, 37).empty(); }, 60000));
  // Every payload with that code is checked, including any that repeat.
  for (const std::vector<uint8_t>& payload : testing_support::Payloads(sim, 2, 37)) {
    ASSERT_GE(payload.size(), 2u);
    EXPECT_EQ(payload[0], 9);
    EXPECT_EQ(payload[1], 4);
  }
}

// A version 5 device with one channel, connected in playback mode 0.
TEST_F(MethodsOnDevice, SearchOfAVersionFiveDeviceAsksForAKeyFrame) {
  config.version = 5;
  config.channels = 1;
  Connect(0);
  LONG ret;
  // The 100 asks for a key frame; on the wire this becomes command byte 16 and key-frame byte 1.
  ctrl->vms_searchtransfer(0, 0, 1000, 2000, 100, &ret);
  ASSERT_EQ(ret, 0);
  ASSERT_TRUE(sim.WaitUntil([&] { return !testing_support::Payloads(sim, 0, 25).empty(); }, 60000));
  for (const std::vector<uint8_t>& payload : testing_support::Payloads(sim, 0, 25)) {
    ASSERT_GE(payload.size(), 10u);
    EXPECT_EQ(payload[8], 16);  // command byte
    EXPECT_EQ(payload[9], 1);   // key frame
  }
}

TEST_F(MethodsOnDevice, ChannelNamesComeBackAsTheDevicesUtf8) {
  config.version = 11;
  // Names in Cyrillic and Arabic script check that the text comes back as UTF-8 and not as bytes
  // of another code page.
  config.channelNames = {"Вход", "Склад", "Gate", "مدخل"};
  Connect(1);
  for (int ch = 0; ch < 4; ++ch) {
    LONG ret;
    ctrl->vms_reqdevicechannelname(0, ch, &ret);
  }
  // Waits until the name of the last channel requested has come back, then compares all four
  // names.
  ASSERT_TRUE(RunUntil([&] {
    BSTR name = nullptr;
    ctrl->vms_getdevicechannelname(0, 3, &name);
    const bool done = BstrToUtf8(name) == config.channelNames[3];
    SysFreeString(name);
    return done;
  }));
  for (int ch = 0; ch < 4; ++ch) {
    BSTR name = nullptr;
    ctrl->vms_getdevicechannelname(0, ch, &name);
    EXPECT_EQ(BstrToUtf8(name), config.channelNames[ch]);
    SysFreeString(name);
  }
}

// The device's audio of the channel on the selected screen is played: the simulator's
// 1 kHz tone (8 samples a period) arrives in the file device.
TEST_F(MethodsOnDevice, DeviceAudioOfTheSelectedScreenIsPlayed) {
  // The process id in the name keeps test processes that run at the same time from sharing one
  // file.
  const std::filesystem::path prefix =
      std::filesystem::temp_directory_path() / ("vms-audio-" + std::to_string(getpid()));
  // Any output left from an earlier run is removed, so the size check below sees only this run's
  // audio.
  std::filesystem::remove(prefix.string() + ".out");
  // Set before connecting and before any audio call, so the played audio goes into the file.
  setenv("VMS_AUDIO_DEVICE", ("file:" + prefix.string()).c_str(), 1);
  config.version = 11;
  config.channels = 1;
  config.audio = true;
  Connect(1);
  LONG ret;
  // Puts channel 0 of site 0 on a screen, selects screen 0 and turns on the device's audio for
  // channel 0.
  ctrl->vms_setsplitchannel(0, 0, 0, 1, &ret);
  ASSERT_EQ(ret, 0);
  ctrl->vms_setselectpos(0, &ret);
  ASSERT_EQ(ret, 0);
  ctrl->vms_audiotransfer(0, 0, 1, &ret);
  ASSERT_EQ(ret, 0);
  const std::string out = prefix.string() + ".out";
  ASSERT_TRUE(RunUntil([&] {
    std::error_code ec;
    // The file must reach 1600 bytes before its contents are checked.
    return std::filesystem::file_size(out, ec) >= 1600 && !ec;
  }));
  std::ifstream f(out, std::ios::binary);
  const std::vector<uint8_t> played((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t periodic = 0, varying = 0;
  // Each byte is compared, as one sample, with the one 8 later and with the next one. A tone of 8
  // samples per period repeats at distance 8, while silence would repeat too but never change.
  for (size_t i = 0; i + 8 < played.size(); ++i) {
    periodic += played[i] == played[i + 8];
    varying += played[i] != played[i + 1];
  }
  EXPECT_GT(periodic, played.size() * 9 / 10);
  EXPECT_GT(varying, played.size() / 2);
  std::filesystem::remove(out);
}

}  // namespace
}  // namespace vms
