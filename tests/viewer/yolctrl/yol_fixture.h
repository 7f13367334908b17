// The playback control as its container sees it: registered, created by ProgID, driven
// through dispatch only, its events taken by an advised sink on the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ax/axhost.h"
#include "platform/com/cocreate.h"
#include "platform/win/window.h"
#include "tests/support/qt_app.h"
#include "tests/support/registered_control.h"
#include "tools/recorder-sim/archive.h"
#include "viewer/yolctrl/yolctrl_ids.h"

namespace yol_test {

using testing_support::RunUntil;

// A time of the simulated recorder's clock written as text ("2026-03-10T09:00:00").
inline int64_t DeviceTime(const char* text) {
  int64_t t = 0;
  EXPECT_TRUE(recsim::ParseDeviceTime(text, &t)) << text;
  return t;
}

struct Fired {
  DISPID id;
  std::vector<LONG> args;
};

class YolFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing_support::App();
    std::string error;
    ASSERT_TRUE(library_.Register(YOLCTRL_PATH, "yolctrl", &error)) << error;
  }
  static void TearDownTestSuite() { library_.Release(); }

  void SetUp() override {
    ASSERT_EQ(host.Create(yol::kYolProgId, nullptr, nullptr, RECT{0, 0, 640, 480}), S_OK);
    ASSERT_EQ(host.Advise(yol::DIID__DYolCtrlEvents,
                          [this](DISPID id, const std::vector<LONG>& a) {
                            std::lock_guard lock(firedLock);
                            fired.push_back({id, a});
                          }),
              S_OK);
    ASSERT_EQ(host.QueryControl(IID_IDispatch, reinterpret_cast<void**>(&control)), S_OK);
  }
  void TearDown() override {
    if (control) control->Release();
    control = nullptr;
    host.Destroy();
  }

  // A method with 32-bit arguments and a long result.
  LONG Call(DISPID id, std::initializer_list<VARIANT> args) {
    VARIANT r;
    EXPECT_EQ(host.Call(id, args, &r), S_OK) << "DISPID " << id;
    EXPECT_EQ(r.vt, VT_I4) << "DISPID " << id;
    const LONG v = r.lVal;
    VariantClear(&r);
    return v;
  }
  std::string CallText(DISPID id, std::initializer_list<VARIANT> args);

  // The events of one DISPID fired so far.
  std::vector<std::vector<LONG>> Events(DISPID id) {
    std::lock_guard lock(firedLock);
    std::vector<std::vector<LONG>> out;
    for (const Fired& f : fired)
      if (f.id == id) out.push_back(f.args);
    return out;
  }
  bool WaitEvents(DISPID id, size_t count, int timeoutMs = 30000) {
    return RunUntil([&] { return Events(id).size() >= count; }, timeoutMs);
  }
  void ClearEvents() {
    std::lock_guard lock(firedLock);
    fired.clear();
  }

  // ConnectChannel(user, password, 127.0.0.1, port, 1, 1, purpose, channel).
  LONG ConnectChannel(int port, int purpose, int channel, const char16_t* password = u"1234");

  static inline testing_support::RegisteredControl library_;
  AxHost host;
  IDispatch* control = nullptr;  // the hosted control, for the tests that call it by hand
  std::mutex firedLock;
  std::vector<Fired> fired;
};

inline std::string YolFixture::CallText(DISPID id, std::initializer_list<VARIANT> args) {
  VARIANT r;
  EXPECT_EQ(host.Call(id, args, &r), S_OK) << "DISPID " << id;
  EXPECT_EQ(r.vt, VT_BSTR) << "DISPID " << id;
  std::string text;
  if (r.vt == VT_BSTR && r.bstrVal) {
    for (UINT i = 0; i < SysStringLen(r.bstrVal); ++i) text.push_back(static_cast<char>(r.bstrVal[i]));
  }
  VariantClear(&r);
  return text;
}

inline LONG YolFixture::ConnectChannel(int port, int purpose, int channel, const char16_t* password) {
  BSTR user = SysAllocString(u"admin");
  BSTR pwd = SysAllocString(password);
  BSTR addr = SysAllocString(u"127.0.0.1");
  const LONG r = Call(yol::kConnectChannel, {AxBstr(user), AxBstr(pwd), AxBstr(addr), AxLong(port), AxLong(1),
                                             AxLong(1), AxLong(purpose), AxLong(channel)});
  SysFreeString(user);
  SysFreeString(pwd);
  SysFreeString(addr);
  return r;
}

}  // namespace yol_test
