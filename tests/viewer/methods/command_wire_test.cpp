// Every device command of the control from its method, called through dispatch as the
// clients call it, to what a recorder of the simulator receives: the stream that carries
// it, the request's URL and the binary body byte for byte; the site modes in which it
// goes out at all; and the protocol version from which its method sends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ax/axhost.h"
#include "platform/win/window.h"
#include "tests/support/container_window.h"
#include "tests/support/control_settings.h"
#include "tests/support/qt_app.h"
#include "tests/viewer/protocol/bytes_util.h"
#include "tools/recorder-sim/simulator.h"
#include "viewer/guids.h"
#include "viewer/vms_ctrl.h"

using testing_support::RunUntil;

namespace vms {
namespace {

// The simulator's session, so that the scrambled bodies are the same at every run.
constexpr int32_t kSession = 12345678;
// Streams per site that Commands collects; Connect waits for this many recorder connections unless
// it is given another count.
constexpr int kChannels = 4;
// One hour apart; these go out as the begin and end of searches and as the time of the log and
// key-frame requests.
constexpr LONG kBegin = 1700000000;
constexpr LONG kEnd = 1700003600;

// Passed as the last argument of the connect call and mapped to the status the site must report in
// Connect.
enum Mode : int { kPlayback = 0, kLive = 1, kBackup = 2 };

// A method of Ivms_ctrl by its name with the arguments that follow the site index.
struct Call {
  const char16_t* method;
  std::vector<VARIANT> args;
};

// The LONGs become VARIANTs in the order given; the site index is not among them, because Invoke
// puts it in front.
Call Method(const char16_t* name, std::initializer_list<LONG> args) {
  Call c{name, {}};
  for (LONG a : args) c.args.push_back(AxLong(a));
  return c;
}

// The one method with a 64-bit argument: the channel mask comes last.
Call SearchTransfer2(LONG ch, LONG begin, LONG end, LONG cmd, LONG keyflag, LONGLONG mask) {
  // Built from the five-LONG form so that the mask follows the key flag, as the last argument of
  // the method.
  Call c = Method(u"vms_searchtransfer2", {ch, begin, end, cmd, keyflag});
  c.args.push_back(AxLongLong(mask));
  return c;
}

// Requests with these codes are left out of Commands, so a test sees only the command it sent and
// not the periodic traffic that runs beside it.
bool IsKeepAlive(int code) {
  return code == 19 || code == recsim::kPlainKeepAlive || code == recsim::kInterleavedKeepAlive;
}

using Container = testing_support::ContainerWindow;

// One control; each site it connects has a recorder of its own.
class CommandWire : public ::testing::Test {
 protected:
  // Applied once, before any control of the suite exists, so that every control reads the same
  // handshake and retry timing.
  static void SetUpTestSuite() {
    testing_support::UseControlSettings({{"Timing/HandshakeMs", "3000"}, {"Timing/RetryMs", "500"}});
  }
  void SetUp() override {
    testing_support::App();
    ASSERT_NE(container.Create(nullptr, RECT{0, 0, 640, 480}), nullptr);
    ctrl = new Cvms_ctrl;
    ctrl->AddRef();
    // The callback can run off the test thread, so it writes under the lock. It keeps only status
    // events of six values, with the site in the second value and the status in the sixth; a later
    // status of a site overwrites the earlier one.
    sink = new AxEventSink(DIID__Ivms_ctrlEvents, [this](DISPID id, const std::vector<LONG>& a) {
      std::lock_guard l(lock);
      if (id == DISPID_VMS_CTRL_EVENT && a.size() == 6 && a[0] == VMS_EV_STATUS) statuses[a[1]] = a[5];
    });
    // The sink is advised before the window exists and before any site connects, so no status
    // event can come before the sink is in place.
    ASSERT_EQ(sink->Advise(static_cast<IDispatch*>(ctrl)), S_OK);
    ASSERT_EQ(ctrl->CreateControlWindow(container.Handle(), nullptr, RECT{0, 0, 640, 480}, nullptr), S_OK);
  }
  // The sink is detached and the control closed before the simulators stop, so the control never
  // runs without a recorder on the other side.
  void TearDown() override {
    sink->Unadvise();
    sink->Release();
    ctrl->DestroyControlWindow();
    ctrl->Release();
    for (auto& s : sims) s->Stop();
  }

  // Invokes the method on the site through IDispatch; its ret_val.
  LONG Invoke(int site, const Call& call) {
    // The method is looked up by its name on every call, so a name missing from the type
    // information fails the EXPECT here.
    LPOLESTR name = const_cast<LPOLESTR>(call.method);
    DISPID id = 0;
    EXPECT_EQ(ctrl->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    // The site index is always the first argument, ahead of the case's own arguments.
    std::vector<VARIANT> args{AxLong(site)};
    args.insert(args.end(), call.args.begin(), call.args.end());
    // DISPPARAMS holds the arguments from last to first, so the list is reversed after the site is
    // put in front.
    std::reverse(args.begin(), args.end());
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    VARIANT result;
    VariantInit(&result);
    UINT argErr = 0;
    EXPECT_EQ(ctrl->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, &argErr), S_OK);
    // The result is read as a LONG, which is the ret_val type of every method these tables call.
    return result.lVal;
  }

  // A new site on a recorder of its own, connected through dispatch in the given mode;
  // its requests are cleared once every stream has finished its handshake.
  int Connect(int version, int mode, int channels = kChannels) {
    // Each call starts its own simulator, so a site index never shares a recorder with another
    // site.
    recsim::SiteConfig config;
    config.version = version;
    config.channels = channels;
    config.session = kSession;
    auto sim = std::make_unique<recsim::Simulator>();
    EXPECT_TRUE(sim->Start(config)) << sim->LastError();
    // The index is taken before the push, so sites are numbered 0, 1, 2 in the order of Connect
    // and index sims directly.
    const int site = static_cast<int>(sims.size());
    BSTR addr = SysAllocString(u"127.0.0.1");
    BSTR user = SysAllocString(u"admin");
    BSTR pwd = SysAllocString(u"1234");
    VARIANT r;
    // DISPID 1 with the site, address, RTSP port of this simulator, user, password, the value 1
    // and the mode.
    EXPECT_EQ(AxCall(ctrl, 1, {AxLong(site), AxBstr(addr), AxLong(sim->RtspPort()), AxBstr(user), AxBstr(pwd),
                               AxLong(1), AxLong(mode)},
                     &r),
              S_OK);
    SysFreeString(addr);
    SysFreeString(user);
    SysFreeString(pwd);
    // Example: kBackup is neither kLive nor kPlayback, so the site must report STATUS_BACKUP.
    const LONG expected = mode == kLive ? STATUS_LIVE : mode == kPlayback ? STATUS_PLAYBACK : STATUS_BACKUP;
    // Waits for the site's first status. The check below fails if that status is not the one the
    // mode asks for.
    EXPECT_TRUE(RunUntil([&] {
      std::lock_guard l(lock);
      return statuses.count(site) != 0;
    }));
    {
      std::lock_guard l(lock);
      EXPECT_EQ(statuses[site], expected) << "site " << site;
    }
    recsim::Simulator* s = sim.get();
    // Waits until every stream of the site has connected. Clearing afterwards drops the handshake
    // traffic, so Commands starts empty.
    EXPECT_TRUE(RunUntil([&] { return s->Connections() == channels; }));
    s->ClearRequests();
    sims.push_back(std::move(sim));
    return site;
  }

  // The commands (keep-alives left out) that the site's recorder received on each stream.
  std::vector<std::vector<recsim::ReceivedRequest>> Commands(int site) {
    // The result always has kChannels entries, indexed by stream. Each call reads the recorder's
    // requests again, so two calls can see different counts while requests are still arriving.
    std::vector<std::vector<recsim::ReceivedRequest>> out(kChannels);
    for (int n = 0; n < kChannels; ++n)
      for (recsim::ReceivedRequest& r : sims[static_cast<size_t>(site)]->Requests(n))
        if (r.method == "GET_PARAMETER" && !IsKeepAlive(r.code)) out[static_cast<size_t>(n)].push_back(std::move(r));
    return out;
  }
  // How many commands with this code the site's recorder has received so far on one stream.
  size_t Count(int site, int stream, int code) {
    const auto commands = Commands(site);
    const auto& received = commands[static_cast<size_t>(stream)];
    return static_cast<size_t>(std::count_if(received.begin(), received.end(),
                                             [&](const recsim::ReceivedRequest& r) { return r.code == code; }));
  }

  Container container;
  Cvms_ctrl* ctrl = nullptr;
  AxEventSink* sink = nullptr;
  std::vector<std::unique_ptr<recsim::Simulator>> sims;
  std::mutex lock;
  // Filled by the sink and read under the lock by Connect.
  std::map<LONG, LONG> statuses;  // site -> its last connection status
};

// One request as the recorder receives it.
struct Received {
  // Index of the stream, and so of the recorder connection, that must carry the request.
  int stream;
  // Compared whole with the request URL the simulator recorded.
  const char* url;
  // Compared with the lowercase hex of the body as written by vmsproto_test::ToHex.
  const char* body;  // hexadecimal, as it came over the wire
};

// The version and mode pick the site the case runs on; the name labels failures through
// SCOPED_TRACE.
struct WireCase {
  const char* name;
  int version;
  int mode;
  Call call;
  // Only the order within one stream counts; requests on different streams are matched
  // independently.
  std::vector<Received> expected;  // in the order they arrive
};

// Bodies of version 12 and 7 are scrambled from offset 12 with the built-in key; version
// 5 and 4 bodies are plain.
const WireCase kWireCases[] = {
    {"live video", 12, kLive, Method(u"vms_livevideotransfer", {3, 1}),
     {{3, "rtsp://127.0.0.1/Live/Channel=3",
       "596f6c431400000016020c00145d2a1ea64bd269"}}},
    {"stream mask in live", 12, kLive, Method(u"vms_streamtransmission", {0xA, 0x1}),
     {{1, "rtsp://127.0.0.1/Live/Channel=1",
       "596f6c431400000016020c00145d2a1ea64bd269"},
      {3, "rtsp://127.0.0.1/Live/Channel=3",
       "596f6c431400000016020c00145d2a1ea64bd269"}}},
    {"audio", 12, kLive, Method(u"vms_audiotransfer", {2, 1}),
     {{2, "rtsp://127.0.0.1/Live/Channel=2",
       "596f6c431400000031020c00145d2a1ea64bd269"}}},
    {"mac", 12, kLive, Method(u"vms_reqmacaddress", {}),
     {{0, "rtsp://127.0.0.1/Live/Channel=0",
       "596f6c431000000033020c00145d2a1e"}}},
    {"channel name", 12, kLive, Method(u"vms_reqdevicechannelname", {3}),
     {{3, "rtsp://127.0.0.1/Live/Channel=3",
       "596f6c431000000037020c00145d2a1e"}}},
    {"relay outputs, low byte of the mask", 12, kLive, Method(u"vms_setalarmout", {0x10A, 1}),
     {{0, "rtsp://127.0.0.1/Live/Channel=0",
       "596f6c431400000029020c00145d2a1ead4ad269"}}},
    {"ptz", 12, kLive, Method(u"vms_setptzcontrol", {2, 9, 4}),
     {{2, "rtsp://127.0.0.1/Live/Channel=2",
       "596f6c431400000025020c00145d2a1eae4fd269"}}},
    {"ptz, bytes cut", 12, kLive, Method(u"vms_setptzcontrol", {1, 0x105, 0x1FF}),
     {{1, "rtsp://127.0.0.1/Live/Channel=1",
       "596f6c431400000025020c00145d2a1ea2b4d269"}}},
    {"permission", 12, kLive, Method(u"vms_reqpermission", {}),
     {{0, "rtsp://127.0.0.1/Live/Channel=0",
       "596f6c431000000035020c00145d2a1e"}}},
    {"log date", 12, kLive, Method(u"vms_reqlogdate", {kBegin}),
     {{0, "rtsp://127.0.0.1/Live/Channel=0",
       "596f6c431400000021020c00145d2a1ea7ba810c"}}},
    {"log information", 12, kLive, Method(u"vms_reqloginfo", {1, kBegin}),
     {{1, "rtsp://127.0.0.1/Live/Channel=1",
       "596f6c431400000023020c00145d2a1ea7ba810c"}}},
    {"robbery backup", 12, kLive, Method(u"vms_robberybackup", {3}),
     {{0, "rtsp://127.0.0.1/Live/Channel=0",
       "596f6c431400000039020c00145d2a1ea44bd269"}}},
    {"live stream type", 12, kLive, Method(u"vms_setlivestreamtype", {1, 2}),
     {{1, "rtsp://127.0.0.1/Live/Channel=1",
       "596f6c431400000041020c00145d2a1ea54bd269"}}},
    {"live I-frames only", 12, kLive, Method(u"vms_setliveiframeonly", {2, 1}),
     {{2, "rtsp://127.0.0.1/Live/Channel=2",
       "596f6c431400000045020c00145d2a1ea64bd269"}}},
    {"search", 12, kPlayback, Method(u"vms_searchtransfer", {1, kBegin, kEnd, 1}),
     {{1, "rtsp://127.0.0.1/Playback/Channel=1",
       "596f6c432400000019020c00145d2a1ea7ba810c1f1e2bd12cc3875a3c961ea74bd2690f"}}},
    {"search for a key frame", 12, kPlayback, Method(u"vms_searchtransfer", {2, kBegin, kEnd, 100}),
     {{2, "rtsp://127.0.0.1/Playback/Channel=2",
       "596f6c432400000019020c00145d2a1ea7ba810c1f1e2bd13dc2875a3c961ea74bd2690f"}}},
    {"search with a mask", 12, kPlayback, SearchTransfer2(0, kBegin, kEnd, 3, 1, 0x1'0000'0005LL),
     {{0, "rtsp://127.0.0.1/Playback/Channel=0",
       "596f6c432400000019020c00145d2a1ea7ba810c1f1e2bd12ec3865a39961ea74bd2690f"}}},
    {"stream mask in playback", 12, kPlayback, Method(u"vms_streamtransmission", {0, 0}),
     {{0, "rtsp://127.0.0.1/Playback/Channel=0",
       "596f6c432400000019020c00145d2a1ea74bd2690fe178b42dc3875ac3691ea74bd2690f"}}},
    {"playback key frame", 12, kPlayback, Method(u"vms_reqplaybackkeyframe", {3, kBegin}),
     {{0, "rtsp://127.0.0.1/Playback/Channel=0",
       "596f6c431800000043020c00145d2a1ea7ba810c0ce178b4"}}},
    {"backup range", 12, kBackup, Method(u"vms_searchtransfer", {1, kBegin, kEnd, 1}),
     {{1, "rtsp://127.0.0.1/Backup/Channel=1",
       "596f6c432400000019020c00145d2a1ea7ba810c1f1e2bd12cc3875a3c961ea74bd2690f"}}},
    {"search of version 7", 7, kPlayback, Method(u"vms_searchtransfer", {0, kBegin, kEnd, 100}),
     {{0, "rtsp://127.0.0.1/Playback/Channel=0",
       "596f6c431c00000019020700145d2a1ea7ba810c1f1e2bd13dc2875a"}}},
    {"search of version 5", 5, kPlayback, Method(u"vms_searchtransfer", {0, kBegin, kEnd, 100}),
     {{0, "rtsp://127.0.0.1/Playback/Channel=0",
       "596f6c431c000000190105004e61bc0000f1536510ff536510010000"}}},
    {"search of version 4", 4, kPlayback, Method(u"vms_searchtransfer", {0, kBegin, kEnd, 100}),
     {{0, "rtsp://127.0.0.1/Playback/Channel=0",
       "596f6c431c000000190101004e61bc0000f1536510ff536564000000"}}},
};

// Cases with the same version and mode share one site. The six live cases of version 12 therefore
// run on one connection, and a new site is connected only for a pair not seen before.
TEST_F(CommandWire, EachCommandReachesTheRecorderByteForByte) {
  std::map<std::pair<int, int>, int> sites;  // (version, mode) -> site
  for (const WireCase& w : kWireCases) {
    SCOPED_TRACE(w.name);
    // The 0 is a placeholder; it is replaced by the real site index only when the pair is new.
    auto [at, made] = sites.try_emplace({w.version, w.mode}, 0);
    if (made) at->second = Connect(w.version, w.mode);
    const int site = at->second;
    // Cleared before each case, so requests left from the previous case on a shared site are not
    // counted.
    sims[static_cast<size_t>(site)]->ClearRequests();
    ASSERT_EQ(Invoke(site, w.call), 0);
    size_t arrived = 0;
    // Waits until at least as many commands have arrived, over all streams, as the case expects.
    // The final EXPECT then fails if more than that had arrived by that moment.
    ASSERT_TRUE(RunUntil([&] {
      arrived = 0;
      for (const auto& stream : Commands(site)) arrived += stream.size();
      return arrived >= w.expected.size();
    })) << arrived << " of " << w.expected.size() << " requests arrived";
    const auto commands = Commands(site);
    // Example: "stream mask in live" expects one request on stream 1 and one on stream 3; each is
    // the first on its stream, so both use index 0.
    std::vector<size_t> taken(kChannels, 0);  // requests of each stream compared so far
    for (const Received& e : w.expected) {
      const auto& stream = commands[static_cast<size_t>(e.stream)];
      const size_t k = taken[static_cast<size_t>(e.stream)]++;
      // Stops the case if the expected stream has fewer commands than the case lists for it,
      // before the comparison indexes past the end.
      ASSERT_LT(k, stream.size()) << "nothing on stream " << e.stream;
      EXPECT_EQ(stream[k].url, e.url);
      // The body is compared byte for byte through its hex form, so a difference in any byte fails
      // the case.
      EXPECT_EQ(vmsproto_test::ToHex(stream[k].body.data(), stream[k].body.size()), e.body) << "stream " << e.stream;
    }
    EXPECT_EQ(arrived, w.expected.size());
  }
}

// The modes in which each command goes out; in the others the keep-alive thread drops it.
struct GateCase {
  const char* name;
  Call call;
  int code;
  bool live, playback, backup;
};

// The same stream-mask call appears twice with different codes, because in each mode it turns into
// a different request.
const GateCase kGateCases[] = {
    {"live video", Method(u"vms_livevideotransfer", {0, 1}), 22, true, false, false},
    {"audio", Method(u"vms_audiotransfer", {0, 1}), 49, true, true, true},
    {"mac", Method(u"vms_reqmacaddress", {}), 51, true, true, true},
    {"channel name", Method(u"vms_reqdevicechannelname", {0}), 55, true, true, true},
    {"relay outputs", Method(u"vms_setalarmout", {1, 1}), 41, true, false, false},
    {"ptz", Method(u"vms_setptzcontrol", {0, 9, 4}), 37, true, false, false},
    {"permission", Method(u"vms_reqpermission", {}), 53, true, true, true},
    {"search", Method(u"vms_searchtransfer", {0, kBegin, kEnd, 1}), 25, false, true, true},
    {"search with a mask", SearchTransfer2(0, kBegin, kEnd, 1, 0, 1), 25, false, true, true},
    {"log date", Method(u"vms_reqlogdate", {kBegin}), 33, true, true, true},
    {"log information", Method(u"vms_reqloginfo", {0, kBegin}), 35, true, true, true},
    {"robbery backup", Method(u"vms_robberybackup", {1}), 57, true, false, false},
    {"live stream type", Method(u"vms_setlivestreamtype", {0, 1}), 65, true, false, false},
    {"live I-frames only", Method(u"vms_setliveiframeonly", {0, 1}), 69, true, false, false},
    {"playback key frame", Method(u"vms_reqplaybackkeyframe", {0, kBegin}), 67, false, true, false},
    // Live: 22 for the first channel; playback: 25 for all; backup: nothing.
    {"stream mask, live video", Method(u"vms_streamtransmission", {1, 0}), 22, true, false, false},
    {"stream mask, playback", Method(u"vms_streamtransmission", {1, 0}), 25, false, true, false},
};

// Each mode gets its own version 12 site, and every gate case runs on it in turn.
TEST_F(CommandWire, EachCommandGoesOutOnlyInTheModesThatHaveIt) {
  // Each command goes to the first stream; the channel-name request behind it on the same
  // stream marks the moment by which it would have arrived.
  const Call marker = Method(u"vms_reqdevicechannelname", {0});
  // The same code as the "channel name" row, since the marker is that very request.
  constexpr int kMarker = 55;
  for (int mode : {kLive, kPlayback, kBackup}) {
    const int site = Connect(12, mode);
    for (const GateCase& g : kGateCases) {
      SCOPED_TRACE(std::string(g.name) + " in mode " + std::to_string(mode));
      // Example: "live video" in playback has playback set to false, so nothing with its code may
      // arrive.
      const bool sent = mode == kLive ? g.live : mode == kPlayback ? g.playback : g.backup;
      sims[static_cast<size_t>(site)]->ClearRequests();
      ASSERT_EQ(Invoke(site, g.call), 0);
      ASSERT_EQ(Invoke(site, marker), 0);
      // When the case is itself the channel-name request and it is sent, two requests with code 55
      // must arrive before the marker counts as seen. Otherwise one is enough.
      const size_t markers = 1 + (g.code == kMarker && sent ? 1 : 0);
      ASSERT_TRUE(RunUntil([&] { return Count(site, 0, kMarker) >= markers; }));
      // Example: "channel name" in backup is sent, so 1 + 1 = 2; "ptz" in playback is not, so 0
      // requests with code 37.
      EXPECT_EQ(Count(site, 0, g.code), (sent ? 1u : 0u) + (g.code == kMarker ? 1u : 0u));
    }
  }
}

// The protocol version from which each method sends its command: below it the method
// answers -32, from it on 0.
struct VersionCase {
  // Unlike the other tables, this one has no request code, because only the method's return value
  // is checked.
  const char* name;
  Call call;
  // The lowest protocol version at which the method answers kOk.
  int minimum;  // 0: every device
};

// The arguments are zeros, since only the return value counts and not what reaches the recorder.
const VersionCase kVersionCases[] = {
    {"live video", Method(u"vms_livevideotransfer", {0, 0}), 0},
    {"stream mask", Method(u"vms_streamtransmission", {0, 0}), 0},
    {"audio", Method(u"vms_audiotransfer", {0, 0}), 3},
    {"mac", Method(u"vms_reqmacaddress", {}), 5},
    {"channel name", Method(u"vms_reqdevicechannelname", {0}), 5},
    {"relay outputs", Method(u"vms_setalarmout", {0, 0}), 0},
    {"ptz", Method(u"vms_setptzcontrol", {0, 0, 0}), 0},
    {"permission", Method(u"vms_reqpermission", {}), 5},
    {"search", Method(u"vms_searchtransfer", {0, kBegin, kEnd, 0}), 0},
    {"search with a mask", SearchTransfer2(0, kBegin, kEnd, 0, 0, 1), 8},
    {"log date", Method(u"vms_reqlogdate", {kBegin}), 0},
    {"log information", Method(u"vms_reqloginfo", {0, kBegin}), 0},
    {"robbery backup", Method(u"vms_robberybackup", {0}), 5},
    {"live stream type", Method(u"vms_setlivestreamtype", {0, 0}), 11},
    {"live I-frames only", Method(u"vms_setliveiframeonly", {0, 0}), 12},
    {"playback key frame", Method(u"vms_reqplaybackkeyframe", {0, kBegin}), 12},
};

// Example: version 4 is below the "mac" minimum of 5, so that method answers kVersionTooOld; at
// version 7 it answers kOk.
TEST_F(CommandWire, EachMethodSendsFromItsProtocolVersionOn) {
  // Each version just below a minimum and the newest.
  for (int version : {2, 4, 7, 10, 11, 12}) {
    // Each version gets a new site with a single channel, so Connect waits for only one recorder
    // connection.
    const int site = Connect(version, kLive, 1);
    for (const VersionCase& v : kVersionCases) {
      SCOPED_TRACE(std::string(v.name) + " at version " + std::to_string(version));
      // Only the return value is checked; nothing here checks what reaches the recorder.
      EXPECT_EQ(Invoke(site, v.call), version < v.minimum ? kVersionTooOld : kOk);
    }
  }
}

}  // namespace
}  // namespace vms
