// The control as its containers see it: registered, created by ProgID through the COM
// layer, driven through dispatch only, its events received by an advised sink.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/socket.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ax/axhost.h"
#include "platform/com/cocreate.h"
#include "platform/com/registry.h"
#include "platform/net/socket.h"
#include "platform/win/thread.h"
#include "platform/win/window.h"
#include "tests/support/qt_app.h"
#include "tests/support/registered_control.h"
#include "viewer/commands.h"
#include "viewer/guids.h"

using testing_support::RunUntil;

namespace {

// One event as the sink received it: its DISPID, its LONG arguments in order, and the id of the
// thread it arrived on, which the status test compares with the test's own thread.
struct Fired {
  DISPID id;
  std::vector<LONG> args;
  uint32_t thread;
};

class ContainerWindow : public Window {
 public:
  // Destroys the window only while a handle is still held, so a window that TearDown already
  // destroyed is not destroyed again here.
  ~ContainerWindow() override {
    if (Handle()) Destroy();
  }
};

using ServerFn = HRESULT (*)();

// Registration happens once for the whole suite. Each test gets a fresh container, control and
// advised sink. TearDown releases them in reverse order: sink first, then the control, then its
// container.
class ControlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing_support::App();
    std::string error;
    // Because this is an ASSERT in a static function, a failed registration returns early and
    // leaves lib_ null for every test.
    ASSERT_TRUE(control_.Register(YOLPRO_PATH, "control", &error)) << error;
    lib_ = control_.Library();
  }
  static void TearDownTestSuite() { control_.Release(); }

  void SetUp() override {
    ASSERT_NE(container.Create(nullptr, RECT{0, 0, 640, 480}), nullptr);
    ASSERT_EQ(AxCreateControl(kVmsProgId, container.Handle(), nullptr, RECT{0, 0, 640, 480}, &control, &controlWnd),
              S_OK);
    // The callback runs with firedLock held and calls onEvent while still holding it. An onEvent
    // handler must therefore not call FiredCount or take firedLock itself, since std::mutex is not
    // recursive.
    sink = new AxEventSink(DIID__Ivms_ctrlEvents, [this](DISPID id, const std::vector<LONG>& a) {
      std::lock_guard lock(firedLock);
      fired.push_back({id, a, GetCurrentThreadId()});
      if (onEvent) onEvent(id, a);
    });
    ASSERT_EQ(sink->Advise(control), S_OK);
  }
  void TearDown() override {
    // The sink can be null here, because a test may release it itself and clear the pointer.
    if (sink) {
      sink->Unadvise();
      sink->Release();
    }
    AxDestroyControl(control);
    container.Destroy();
  }

  // Invokes a method through dispatch and returns its VT_I4 result. The checks are EXPECTs, so a
  // failed call is reported while the test goes on.
  LONG Call(DISPID id, std::initializer_list<VARIANT> args) {
    VARIANT r;
    EXPECT_EQ(AxCall(control, id, args, &r), S_OK);
    EXPECT_EQ(r.vt, VT_I4);
    return r.lVal;
  }
  size_t FiredCount() {
    std::lock_guard lock(firedLock);
    return fired.size();
  }

  static inline testing_support::RegisteredControl control_;
  static inline void* lib_ = nullptr;
  ContainerWindow container;
  IDispatch* control = nullptr;
  HWND controlWnd = nullptr;
  AxEventSink* sink = nullptr;
  std::mutex firedLock;
  std::vector<Fired> fired;
  std::function<void(DISPID, const std::vector<LONG>&)> onEvent;
};

TEST_F(ControlTest, RegistrationNamesTheLibraryUnderBothProgIds) {
  RegistryFile reg;
  ASSERT_TRUE(reg.Load(RegScope::Machine));
  const std::string clsid = GuidToString(CLSID_vms_ctrl);
  EXPECT_EQ(reg.GetValue("vms_library.vms_ctrl\\CLSID", ""), clsid);
  EXPECT_EQ(reg.GetValue("vms_library.vms_ctrl\\CurVer", ""), "vms_library.vms_ctrl.1");
  EXPECT_EQ(reg.GetValue("vms_library.vms_ctrl.1\\CLSID", ""), clsid);
  EXPECT_EQ(reg.GetValue("CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(reg.GetValue("TypeLib\\" + GuidToString(LIBID_vms_libraryLib) + "\\1.0", ""),
            "vms_library 1.0 type library");
  const auto path = reg.GetValue("CLSID\\" + clsid + "\\InprocServer32", "");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(std::filesystem::canonical(*path), std::filesystem::canonical(YOLPRO_PATH));
}

TEST_F(ControlTest, StatusEventsArriveInOrderOnTheContainersThread) {
  BSTR addr = SysAllocString(u"127.0.0.1");
  BSTR user = SysAllocString(u"admin");
  BSTR pwd = SysAllocString(u"secret");
  // A device that takes the connection and never answers keeps the site connecting.
  SOCKET silent = net::TcpSocket();
  // The socket listens but never accepts or reads. The control's connection sits in the backlog
  // unanswered, so the site stays in its connecting state.
  ASSERT_TRUE(net::BindEphemeralLoopback(silent));
  ASSERT_EQ(::listen(silent, 8), 0);
  const LONG port = net::LocalPort(silent);
  auto connect = [&] {
    return Call(1, {AxLong(3), AxBstr(addr), AxLong(port), AxBstr(user), AxBstr(pwd), AxLong(1), AxLong(1)});
  };
  EXPECT_EQ(connect(), 0);
  EXPECT_EQ(connect(), 0);  // still connecting: refused with -30
  EXPECT_EQ(Call(2, {AxLong(3)}), 0);
  SysFreeString(addr);
  SysFreeString(user);
  SysFreeString(pwd);

  // RunUntil waits for both events before the socket is closed, so closing it cannot add an event
  // of its own.
  ASSERT_TRUE(RunUntil([&] { return FiredCount() >= 2; }));
  net::CloseHard(silent);
  std::lock_guard lock(firedLock);
  ASSERT_EQ(fired.size(), 2u);
  // Three calls are expected to give exactly two events, both with code 1 and site 3. The first
  // carries the -30 of the refused second connect; the second carries 4.
  const LONG expected[2][6] = {{1, 3, 0, 0, 0, -30}, {1, 3, 0, 0, 0, 4}};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(fired[i].id, DISPID_VMS_CTRL_EVENT);
    EXPECT_EQ(fired[i].args, std::vector<LONG>(expected[i], expected[i] + 6));
    // Events raised by the engine must reach the sink on the container's thread, not on the
    // engine's.
    EXPECT_EQ(fired[i].thread, GetCurrentThreadId());
  }
}

TEST_F(ControlTest, ReplyMessagesBecomeTheirEvents) {
  struct Case {
    UINT msg;
    int site, low;
    intptr_t value;
    LONG code, p1, p4;
  };
  // Each event code is the message number minus WM_USER + 100; for example, WM_USER + 114 gives
  // 14. By the expected values, p1 is the low part of the packed lParam, except for code 5, which
  // gets the whole lParam (3 << 16) | 7, and code 6, which gets 0.
  const Case cases[] = {
      {WM_USER + 102, 1, 2, 200, 2, 2, 200},          // first status byte of stream 2
      {WM_USER + 103, 2, 15, 0, 3, 15, 0},            // channel name
      {WM_USER + 105, 3, 7, -3, 5, (3 << 16) | 7, -3},  // log information: p1 is the whole lParam
      {WM_USER + 106, 63, 9, -1, 6, 0, -1},           // log dates: p1 is 0
      {WM_USER + 110, 4, 1, 0, 10, 0, 0},             // permission
      {WM_USER + 112, 5, 0, 0, 12, 0, 0},             // uplink switched off
      {WM_USER + 114, 6, 3, -3, 14, 3, -3},           // PTZ not supported
      {WM_USER + 116, 7, 4, 1, 16, 4, 1},             // stream type
  };
  // All messages are posted from one other thread, so they are queued in posting order, and the
  // events are checked in that same order.
  std::thread poster([&] {
    for (const Case& c : cases)
      PostMessage(controlWnd, c.msg, static_cast<WPARAM>(c.value), vms::SiteLParam(c.site, c.low));
  });
  poster.join();
  ASSERT_TRUE(RunUntil([&] { return FiredCount() >= std::size(cases); }));
  std::lock_guard lock(firedLock);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(fired[i].args, (std::vector<LONG>{c.code, c.site, c.p1, 0, 0, c.p4})) << "message " << c.msg;
  }
}

// SendMessage blocks its thread until the window procedure returns. The handler waits up to 20 s
// for the sender to get past SendMessage. It sees the event set only if the control released the
// sender before calling the handler; otherwise the wait times out and handlerSawRelease stays
// false.
TEST_F(ControlTest, StatusSenderIsReleasedBeforeTheHandlerReturns) {
  Event senderReleased;
  std::atomic<bool> handlerSawRelease{false};
  onEvent = [&](DISPID, const std::vector<LONG>& a) {
    if (a.size() == 6 && a[0] == 1) handlerSawRelease = senderReleased.Wait(20000) == WaitResult::Signaled;
  };
  std::thread sender([&] {
    SendMessage(controlWnd, vms::UM_VMS_STATUS, static_cast<WPARAM>(5), vms::SiteLParam(9, 0));
    senderReleased.Set();
  });
  ASSERT_TRUE(RunUntil([&] { return FiredCount() >= 1; }));
  sender.join();
  EXPECT_TRUE(handlerSawRelease);
}

TEST_F(ControlTest, TeardownWhileTheEngineIsSendingDoesNotHang) {
  // Every disconnect makes the command thread send a status to the control's window;
  // the window is destroyed while those sends wait for this thread.
  for (int site = 0; site < 16; ++site) EXPECT_EQ(Call(2, {AxLong(site)}), 0);
  // The control is destroyed at once, while up to 16 status sends may still be waiting on this
  // thread.
  AxDestroyControl(control);
  // AxDestroyControl clears the caller's pointer, so the second call in TearDown gets null.
  EXPECT_EQ(control, nullptr);
  EXPECT_FALSE(IsWindow(controlWnd));
}

// A control made directly by CoCreateInstance has no window. Its engine methods return -1, or an
// empty BSTR for the version string.
TEST_F(ControlTest, MethodsOfAControlWithoutItsWindowReportMissing) {
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(kVmsProgIdVersion, &clsid), S_OK);
  IDispatch* bare = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&bare)),
            S_OK);
  VARIANT r;
  ASSERT_EQ(AxCall(bare, 2, {AxLong(0)}, &r), S_OK);  // vms_disconnect
  EXPECT_EQ(r.lVal, -1);
  ASSERT_EQ(AxCall(bare, 18, {AxLong(0)}, &r), S_OK);  // vms_getsoftwareversion
  ASSERT_EQ(r.vt, VT_BSTR);
  EXPECT_EQ(SysStringLen(r.bstrVal), 0u);
  VariantClear(&r);
  ASSERT_EQ(AxCall(bare, 73, {}, &r), S_OK);  // vms_getips works without the engine
  EXPECT_EQ(r.lVal, 0);
  // Wrong argument count and unknown DISPID are refused by the dispatch table.
  EXPECT_EQ(AxCall(bare, 2, {}, &r), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(AxCall(bare, 89, {}, &r), DISP_E_MEMBERNOTFOUND);
  bare->Release();
}

TEST_F(ControlTest, UnloadIsRefusedWhileAControlLives) {
  // lib_ is the handle from registration, so this is the server's own DllCanUnloadNow.
  auto canUnload = reinterpret_cast<ServerFn>(dlsym(lib_, "DllCanUnloadNow"));
  ASSERT_NE(canUnload, nullptr);
  EXPECT_EQ(canUnload(), S_FALSE);
  sink->Unadvise();
  sink->Release();
  // Clearing the pointer keeps TearDown from unadvising and releasing the sink a second time.
  sink = nullptr;
  AxDestroyControl(control);
  // With the sink released and the control destroyed, no object of the server is left, so
  // unloading is allowed.
  EXPECT_EQ(canUnload(), S_OK);
}

}  // namespace
