// Shared pieces of the core's tests: recording stand-ins of the main frame and the view
// (real windows of the platform layer on the test's thread, fed by DispatchFrameMessage and
// DispatchViewMessage), a scripted stand-in of the viewer control behind IDispatch, and a
// fixture with an application object on fresh databases, a real bus and a document.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/core/app/bus_sql.h"
#include "client/core/app/event_store.h"
#include "client/core/app/ui_links.h"
#include "client/core/app/yolpro_app.h"
#include "client/core/doc/yolpro_doc.h"
#include "platform/com/com.h"
#include "platform/net/local_datagram.h"
#include "platform/win/window.h"
#include "tests/client/core/open_app.h"
#include "tests/client/core/test_support.h"
#include "tests/support/qt_app.h"

namespace core_test {

using client::EventDatagram;
using client::HealthSiteStatus;

inline std::string Utf8(const QString& s) { return s.toStdString(); }

// The frame: every message becomes one line of its log.
class StandInFrame : public Window, public client::CFrameHandlers {
 public:
  ~StandInFrame() override {
    if (Handle()) Destroy();
  }
  LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
    LRESULT r = 0;
    if (client::DispatchFrameMessage(*this, msg, w, l, &r)) return r;
    return Window::WindowProc(msg, w, l);
  }

  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> g(lock);
    return log;
  }
  void ClearLog() {
    std::lock_guard<std::mutex> g(lock);
    log.clear();
  }
  size_t Count(const std::string& line) {
    std::lock_guard<std::mutex> g(lock);
    size_t n = 0;
    for (const std::string& s : log) n += s == line ? 1 : 0;
    return n;
  }
  std::vector<EventDatagram> Events() {
    std::lock_guard<std::mutex> g(lock);
    return events;
  }

  // What the real frame does with some messages, when the test wants it.
  std::function<void()> openGroup;
  // Called with each line once it is logged, on the frame's thread: a test may hold the
  // sender (the loader thread) there.
  std::function<void(const std::string&)> logged;
  std::function<void()> reconnect;
  client::CBusSqlRunner* runner = nullptr;
  std::function<void(const EventDatagram&)> storeEvent;

  void OnOpenGroup() override {
    Add("OPEN_GROUP");
    if (openGroup) openGroup();
  }
  void OnSetSelectPos(int split, int first) override { Add("SET_SELECT_POS " + N(split) + " " + N(first)); }
  void OnInitScreenPositions(const int32_t* p) override {
    std::string s = "INIT_SCREEN_POSITIONS";
    if (p != nullptr) {
      for (int i = 0; i < 4; ++i) s += " " + N(p[i]);
    }
    Add(s);
  }
  void OnReconnectSites() override {
    Add("RECONNECT_SITES");
    if (reconnect) reconnect();
  }
  void OnTreeClear() override { Add("TREE_CLEAR"); }
  void OnTreeAddSite(const QString& name) override { Add("TREE_ADD_SITE " + Utf8(name)); }
  void OnTreeSiteNote(int site, const QString& note) override { Add("TREE_SITE_NOTE " + N(site) + " " + Utf8(note)); }
  void OnTreeAddChannel(int site, const QString& name) override { Add("TREE_ADD_CHANNEL " + N(site) + " " + Utf8(name)); }
  void OnTreeSiteState(int site, bool on) override { Add("TREE_SITE_STATE " + N(site) + " " + N(on)); }
  void OnTreeRemoveChannels(int site, const QString& name) override {
    Add("TREE_REMOVE_CHANNELS " + N(site) + (name.isEmpty() ? "" : " " + Utf8(name)));
  }
  void OnLogStatus(int site, int code) override { Add("LOG_STATUS " + N(site) + " " + N(code)); }
  void OnLogChannel(int site, int channel, int code) override {
    Add("LOG_CHANNEL " + N(site) + " " + N(channel) + " " + N(code));
  }
  void OnWaitDialog(bool show, int kind) override { Add("WAIT " + N(show) + " " + N(kind)); }
  void OnRefreshHealth() override { Add("REFRESH_HEALTH"); }
  void OnHealthStatus(int site, const HealthSiteStatus&) override { Add("HEALTH " + N(site)); }
  void OnEventDatagram(const EventDatagram& e) override {
    {
      std::lock_guard<std::mutex> g(lock);
      events.push_back(e);
    }
    Add("EVENT " + std::string(e.siteName) + " " + N(e.channel));
    if (storeEvent) storeEvent(e);
  }
  void OnEventLogSql(const QString& sql) override {
    Add("EVENTLOG_SQL " + Utf8(sql));
    if (runner) runner->RunEventLog(sql);
  }
  void OnGroupInfoSql(const QString& sql) override {
    Add("GROUPINFO_SQL " + Utf8(sql));
    if (runner) runner->RunGroupInfo(sql);
  }
  void OnTreePaneShow(bool show) override { Add("TREE_PANE " + N(show)); }
  void OnMonitorClosed(int monitor) override { Add("MONITOR_CLOSED " + N(monitor)); }
  void OnChannelVideoLoss(int site, int channel, bool on) override {
    Add("VIDEO_LOSS " + N(site) + " " + N(channel) + " " + N(on));
  }

 private:
  static std::string N(long v) { return std::to_string(v); }
  void Add(const std::string& s) {
    {
      std::lock_guard<std::mutex> g(lock);
      log.push_back(s);
    }
    if (logged) logged(s);
  }
  std::mutex lock;
  std::vector<std::string> log;
  std::vector<EventDatagram> events;
};

class StandInView : public Window, public client::CViewHandlers {
 public:
  ~StandInView() override {
    if (Handle()) Destroy();
  }
  LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
    LRESULT r = 0;
    if (client::DispatchViewMessage(*this, msg, w, l, &r)) return r;
    return Window::WindowProc(msg, w, l);
  }
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> g(lock);
    return log;
  }
  void OnSiteChannels(int site) override { Add("SITE_CHANNELS " + std::to_string(site)); }
  void OnScreenNames(int site) override { Add("SCREEN_NAMES " + std::to_string(site)); }
  void OnRequestChannelNames(int site) override { Add("REQUEST_CHANNEL_NAMES " + std::to_string(site)); }
  void OnSiteConnecting(int site) override { Add("SITE_CONNECTING " + std::to_string(site)); }
  void OnDeviceUnsupported() override { Add("DEVICE_UNSUPPORTED"); }
  void OnScreenClear() override { Add("SCREEN_CLEAR"); }
  void KillCycleTimer() override { ++cycleStops; }
  std::atomic<int> cycleStops{0};

 private:
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> g(lock);
    log.push_back(s);
  }
  std::mutex lock;
  std::vector<std::string> log;
};

// The viewer control as a script: every call is recorded; results come from answer (0
// when it is not set); vms_getdevicechannelname answers channelName.
class FakeControl : public IDispatch {
 public:
  struct Call {
    DISPID id;
    std::vector<LONG> args;      // VT_I4 arguments; 0 in the place of a text
    std::vector<std::string> texts;
    std::vector<LONG> positions;  // the 64 longs behind vms_initscreenposition's argument
  };

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  HRESULT GetTypeInfoCount(UINT* n) override {
    if (n) *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT* result, EXCEPINFO*, UINT*) override {
    Call c{id, {}, {}, {}};
    for (UINT i = p ? p->cArgs : 0; i-- > 0;) {
      const VARIANT& v = p->rgvarg[i];
      if (v.vt == VT_BSTR) {
        c.args.push_back(0);
        c.texts.push_back(BstrToUtf8(v.bstrVal));
      } else if (v.vt == (VT_BYREF | VT_I4) && id == client::DISPID_vms_initscreenposition && v.plVal) {
        c.args.push_back(0);
        c.positions.assign(v.plVal, v.plVal + 64);
      } else {
        c.args.push_back(v.vt == VT_I4 ? v.lVal : 0);
      }
    }
    std::function<LONG(DISPID, const std::vector<LONG>&)> a;
    {
      std::lock_guard<std::mutex> g(lock_);
      calls_.push_back(c);
      a = answer;
    }
    if (result != nullptr) {
      VariantInit(result);
      if (id == 52) {
        result->vt = VT_BSTR;
        result->bstrVal = SysAllocString(channelName.c_str());
      } else {
        result->vt = VT_I4;
        result->lVal = a ? a(id, c.args) : 0;
      }
    }
    return S_OK;
  }

  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> g(lock_);
    return calls_;
  }
  std::vector<Call> CallsOf(DISPID id) {
    std::vector<Call> out;
    for (const Call& c : Calls()) {
      if (c.id == id) out.push_back(c);
    }
    return out;
  }
  void SetAnswer(std::function<LONG(DISPID, const std::vector<LONG>&)> f) {
    std::lock_guard<std::mutex> g(lock_);
    answer = std::move(f);
  }

  std::u16string channelName = u"Lobby";

 private:
  virtual ~FakeControl() = default;
  std::atomic<ULONG> refs_{1};
  std::mutex lock_;
  std::vector<Call> calls_;
  std::function<LONG(DISPID, const std::vector<LONG>&)> answer;
};

// An application object on fresh copies of the databases with a real bus, the two
// stand-in windows, and a document (whose loader thread serves the bus).
class CoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::App();
    data = std::make_unique<client_test::DataDir>();
    ASSERT_NO_FATAL_FAILURE(client_test::OpenTestApp(*data, &app));
    ASSERT_NE(frame.Create(nullptr, RECT{0, 0, 10, 10}), nullptr);
    ASSERT_NE(view.Create(nullptr, RECT{0, 0, 10, 10}), nullptr);
    runner = std::make_unique<client::CBusSqlRunner>(app->SettingsQuery(), app->EventQuery());
    frame.runner = runner.get();
    doc = std::make_unique<client::CYolProDoc>(*app);
    doc->SetUiLinks({frame.Handle(), view.Handle(), &view});
  }
  void TearDown() override {
    doc.reset();
    view.Destroy();
    frame.Destroy();
    runner.reset();
    app.reset();
    client_test::TakeBoxes();
  }

  // A control stand-in handed to the document.
  FakeControl* UseFakeControl() {
    auto* fake = new FakeControl;
    auto host = std::make_shared<client::Cvms_ctrl>();
    host->Attach(fake);
    fake->Release();  // the host holds it
    doc->SetControl(host);
    return fake;
  }

  // Sends a marker text and waits until the frame has it: everything sent before it on the
  // bus has been handled by then.
  bool Settle(int timeoutMs = 30000) {
    const std::string marker = "DELETE FROM t_time WHERE f_date = #1999/12/" + std::to_string(10 + (++markers_ % 18)) + "#";
    app->SendLoopbackText(QString::fromStdString("$EVENTLOG:" + marker));
    return testing_support::RunUntil([&] { return frame.Count("EVENTLOG_SQL " + marker) > 0; }, timeoutMs);
  }

  void Exec(const std::string& sql) { client_test::RawExec(data->GroupInfo(), sql); }
  // The path of a bus port's socket in the user's folder, for another process.
  static std::string BusPath(uint16_t port) {
    std::string folder;
    EXPECT_TRUE(UserInstanceFolder(&folder));
    sockaddr_un addr;
    socklen_t length = 0;
    EXPECT_TRUE(net::LocalPortAddress(folder, port, &addr, &length));
    return addr.sun_path;
  }

  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    return client_test::RawRows(data->GroupInfo(), sql);
  }

  // A group of the given sites, each with 4 channels named "CH-1", "CH-2" and two without
  // names, shown in split 16 with channel 1 of the first site on screen 0. Names are given
  // as they stand in SQL text (quotes doubled).
  void MakeGroup(const std::string& group, const std::vector<std::string>& sites, int tryConnect = 0,
                 int port = 5445) {
    for (const std::string& s : sites) {
      Exec("INSERT INTO t_siteList (f_siteName, f_siteType, f_addr, f_id, f_pwd, f_port, f_maxCh, f_image, "
           "f_useChannelName, f_channelName, f_useNubraDDNS) VALUES ('" + s + "', 1, '127.0.0.1', 'admin', "
           "'1234', " + std::to_string(port) + ", 4, 0, 1, 'CH-1§CH-2§', 0)");
      Exec("INSERT INTO t_groupList (f_groupName, f_siteName, f_connection, f_tryConnect, f_streamType, f_IFrame) "
           "VALUES ('" + group + "', '" + s + "', 0, " + std::to_string(tryConnect) + ", 0, 0)");
    }
    std::string pos, one, two;
    for (int i = 0; i < 64; ++i) pos += std::to_string(i) + "§";
    for (int i = 0; i < 32; ++i) one += (i == 0 ? std::string("1") : std::string("-1")) + "§";
    for (int i = 0; i < 32; ++i) two += "-1§";
    Exec("INSERT INTO t_groupInfo (f_groupName, f_connected, f_firstPos, f_splitMode, f_screenPos, "
         "f_connectedPos_1, f_connectedPos_2) VALUES ('" + group + "', 1, 0, 16, '" + pos + "', '" + one + "', '" + two + "')");
  }

  std::unique_ptr<client_test::DataDir> data;
  std::unique_ptr<client::CYolProApp> app;
  StandInFrame frame;
  StandInView view;
  std::unique_ptr<client::CBusSqlRunner> runner;
  std::unique_ptr<client::CYolProDoc> doc;

 private:
  int markers_ = 0;
};

}  // namespace core_test
