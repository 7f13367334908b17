// The control host: creation by ProgID or CLSID in a parent window or in one of its own,
// calls by DISPID, events, destruction, and its lock against calls from other threads.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ax/axhost.h"
#include "platform/win/window.h"
#include "tests/platform/ax/test_control_ids.h"
#include "tests/platform/com/event_helpers.h"
#include "tests/support/qt_app.h"
#include "tests/support/registered_control.h"

namespace {

using testing_support::RunUntil;

constexpr RECT kRect{0, 0, 320, 240};

class AxHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(library_.Register(AX_TEST_CONTROL, "axhost", &error)) << error;
  }
  static void TearDownTestSuite() { library_.Release(); }

  // S_OK once no object of the library is left.
  static HRESULT CanUnload() {
    auto canUnload = reinterpret_cast<HRESULT (*)()>(dlsym(library_.Library(), "DllCanUnloadNow"));
    return canUnload ? canUnload() : E_FAIL;
  }

  static inline testing_support::RegisteredControl library_;
};

TEST_F(AxHostTest, CreatesTheControlByProgIdOrClsidInAParentOrInAWindowOfItsOwn) {
  struct Case {
    const char* name;
    bool byProgId;
    bool parent;
  };
  const Case cases[] = {{"ProgID, parent", true, true},
                        {"ProgID, own window", true, false},
                        {"CLSID, parent", false, true},
                        {"CLSID, own window", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window parent;
    const HWND parentWnd = c.parent ? parent.Create(nullptr, kRect) : nullptr;
    AxHost host;
    ASSERT_EQ(c.byProgId ? host.Create(kAxTestProgId, parentWnd, nullptr, kRect)
                         : host.Create(CLSID_AxTestControl, parentWnd, nullptr, kRect),
              S_OK);
    EXPECT_TRUE(host.Exists());
    EXPECT_EQ(host.CallLong(kAxSubtract, {AxLong(7), AxLong(2)}), 5);
    const AxText text("h\xC3\xB4te");  // UTF-8 in, UTF-16 out
    EXPECT_EQ(host.CallText(kAxEcho, {text.Arg()}), u"h\u00F4te");
    // The control's window is a child: of the parent given, else of the host's own window.
    if (c.parent) {
      EXPECT_EQ(host.CallLong(kAxIsChildOf, {AxLongLong(reinterpret_cast<intptr_t>(parentWnd))}), 1);
    } else {
      EXPECT_EQ(host.CallLong(kAxIsChildOf, {AxLongLong(0)}), 0);
    }
    EXPECT_EQ(host.CallLong(kAxWindowSize, {}), (320 << 16) | 240);
    EXPECT_TRUE(host.SetRect(RECT{0, 0, 200, 100}));
    EXPECT_EQ(host.CallLong(kAxWindowSize, {}), (200 << 16) | 100);

    host.Destroy();
    EXPECT_FALSE(host.Exists());
    EXPECT_EQ(CanUnload(), S_OK);  // the control is gone
    parent.Destroy();
  }
}

TEST_F(AxHostTest, WithoutAControlEveryCallGivesItsFailure) {
  AxHost host;
  // A failed creation in place of a control destroys the one held before.
  ASSERT_EQ(host.Create(kAxTestProgId, nullptr, nullptr, kRect), S_OK);
  EXPECT_EQ(host.Create(u"Vms.NoSuchControl", nullptr, nullptr, kRect), CO_E_CLASSSTRING);
  EXPECT_EQ(CanUnload(), S_OK);

  EXPECT_FALSE(host.Exists());
  EXPECT_EQ(host.CallLong(kAxSubtract, {AxLong(7), AxLong(2)}, -9), -9);
  EXPECT_EQ(host.CallLong(kAxSubtract, {AxLong(7), AxLong(2)}), 0);
  EXPECT_EQ(host.CallText(kAxEcho, {}), u"");
  VARIANT r;
  EXPECT_EQ(host.Call(kAxSubtract, {}, &r), E_POINTER);
  EXPECT_EQ(r.vt, VT_EMPTY);
  EXPECT_FALSE(host.SetRect(kRect));
  void* out = &r;
  EXPECT_EQ(host.QueryControl(IID_IDispatch, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(host.Advise(DIID_AxTestEvents, nullptr), E_POINTER);
  EXPECT_EQ(host.Attach(nullptr), E_POINTER);
  host.Destroy();  // twice is harmless
}

TEST_F(AxHostTest, EventsReachTheLastHandlerOnlyUntilTheControlGoes) {
  AxHost host;
  ASSERT_EQ(host.Create(kAxTestProgId, nullptr, nullptr, kRect), S_OK);
  EXPECT_EQ(host.Advise(IID_IDispatch, nullptr), CONNECT_E_NOCONNECTION);

  std::vector<std::vector<LONG>> first, second;
  LONG answered = 0;
  ASSERT_EQ(host.Advise(DIID_AxTestEvents,
                        [&](DISPID id, const std::vector<LONG>& args) {
                          EXPECT_EQ(id, kAxEvent);
                          first.push_back(args);
                          // A handler may call the control, even inside the call that fired.
                          answered = host.CallLong(kAxSubtract, {AxLong(args[0]), AxLong(args[1])});
                        }),
            S_OK);
  host.CallLong(kAxFire, {AxLong(4), AxLong(5)});
  EXPECT_EQ(first, (std::vector<std::vector<LONG>>{{4, 5}}));
  EXPECT_EQ(answered, -1);

  ASSERT_EQ(host.Advise(DIID_AxTestEvents, [&](DISPID, const std::vector<LONG>& args) { second.push_back(args); }),
            S_OK);
  host.CallLong(kAxFire, {AxLong(6), AxLong(7)});
  EXPECT_EQ(first.size(), 1u);
  EXPECT_EQ(second, (std::vector<std::vector<LONG>>{{6, 7}}));

  host.Destroy();
  EXPECT_EQ(CanUnload(), S_OK);  // the sink let the control go too
  EXPECT_EQ(second.size(), 1u);
}

// Holds every call inside the control until the test lets them go.
class CallGate {
 public:
  void Hold() {
    std::unique_lock lock(mutex_);
    ++inside_;
    wake_.notify_all();
    wake_.wait(lock, [&] { return open_; });
    --inside_;
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    wake_.notify_all();
  }
  int Inside() {
    std::lock_guard lock(mutex_);
    return inside_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  int inside_ = 0;
  bool open_ = false;
};

// True while the thread sleeps in the kernel (a lock's wait, say).
bool Sleeping(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

TEST_F(AxHostTest, CallsFromThreadsRunTogetherAndDestroyWaitsForThem) {
  TestSink control;  // a dispatch object that answers every call with the text "ignored"
  CallGate gate;
  control.onInvoke = [&] { gate.Hold(); };
  AxHost host;
  ASSERT_EQ(host.Attach(&control), S_OK);
  EXPECT_EQ(control.refs, 2u);

  std::u16string results[2];
  std::thread callers[2];
  for (int i = 0; i < 2; ++i) callers[i] = std::thread([&, i] { results[i] = host.CallText(1, {}); });
  // Both calls are inside the control at once: calls do not wait for each other.
  ASSERT_TRUE(RunUntil([&] { return gate.Inside() == 2; }, 60000));

  std::atomic<pid_t> destroyer{0};
  std::atomic<bool> destroyed{false};
  std::thread destroying([&] {
    destroyer = static_cast<pid_t>(syscall(SYS_gettid));
    host.Destroy();
    destroyed = true;
  });
  // The destroying thread goes to sleep on the host's lock; a host that let the control go
  // meanwhile would have dropped its reference by then.
  ASSERT_TRUE(RunUntil([&] { return (destroyer != 0 && Sleeping(destroyer)) || control.refs == 1; }, 60000));
  EXPECT_EQ(control.refs, 2u) << "the control was let go while it was being called";
  EXPECT_FALSE(destroyed);

  gate.Open();
  for (std::thread& t : callers) t.join();
  destroying.join();
  EXPECT_EQ(results[0], u"ignored");
  EXPECT_EQ(results[1], u"ignored");
  EXPECT_EQ(control.refs, 1u);
  // No call reaches a control once it has gone.
  EXPECT_EQ(host.CallLong(1, {}, -1), -1);
  EXPECT_EQ(control.CallCount(), 2u);
}

}  // namespace
