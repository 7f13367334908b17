// Connecting to recorders: the engine against the recorder simulator over loopback TCP.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLoggingCategory>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <atomic>
#include <string>
#include <vector>

#include "platform/ax/axhost.h"
#include "platform/win/window.h"
#include "tests/support/child_process.h"
#include "tests/support/control_settings.h"
#include "tests/support/loopback.h"
#include "tests/support/qt_app.h"
#include "platform/net/socket.h"
#include "tools/recorder-sim/simulator.h"
#include "viewer/guids.h"
#include "viewer/resolve/resolve.h"
#include "viewer/settings.h"
#include "viewer/vms_ctrl.h"
#include "viewer/engine.h"
#include "viewer/engine_log.h"

using testing_support::RunUntil;

namespace vms {
namespace {

const char* ClipDir() { return getenv("VMS_CLIP_DIR"); }

std::string Clip(const char* name) {
  const char* dir = ClipDir();
  return dir ? std::string(dir) + "/" + name : std::string();
}

class OwnerWindow : public Window {
 public:
  std::mutex lock;
  std::vector<int> statuses;       // of site 0
  std::vector<std::pair<UINT, LPARAM>> replies;
  ~OwnerWindow() override {
    if (Handle()) Destroy();
  }
  std::vector<int> Statuses() {
    std::lock_guard l(lock);
    return statuses;
  }
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    std::lock_guard l(lock);
    if (msg == UM_VMS_STATUS) statuses.push_back(static_cast<int>(static_cast<intptr_t>(wParam)));
    else if (msg >= UM_VMS_FIRST_REPLY && msg <= UM_VMS_LAST_REPLY) replies.emplace_back(msg, lParam);
    return 0;
  }
};

class ConnectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Short limits so that failures and retries show within a test's time.
    testing_support::UseControlSettings({{"Timing/RetryMs", "400"},
                                         {"Timing/HandshakeMs", "3000"},
                                         {"Timing/ConnectMs", "1000"},
                                         {"Timing/KeepAliveMs", "200"},
                                         {"Timing/KeepAliveLongMs", "1000"}});
  }
  void SetUp() override {
    testing_support::App();
    ASSERT_NE(ClipDir(), nullptr) << "VMS_CLIP_DIR is not set: run tests/clips/make_clips.sh";
    config.clip = Clip("cif.h264");
    ASSERT_NE(owner.Create(nullptr, RECT{0, 0, 100, 100}), nullptr);
    engine = std::make_unique<CVmsNetEngine>(owner.Handle());
  }
  void TearDown() override {
    if (engine) engine->Stop();
    engine.reset();
    sim.Stop();
  }

  void StartSim() { ASSERT_TRUE(sim.Start(config)) << sim.LastError(); }

  void Command(LocalCommand c) { ASSERT_EQ(engine->SendLocalCommand(c), 0); }

  LocalCommand Cmd(int code, int ch = 0) {
    LocalCommand c;
    std::memset(&c, 0, sizeof c);
    c.code = code;
    c.site = 0;
    c.channel = ch;
    return c;
  }

  void Connect(int mode = 1, int type = 1, const char* user = "admin", const char* pwd = "1234",
               int port = 0) {
    LocalCommand c = Cmd(LC_CONNECT);
    std::strcpy(c.address, "127.0.0.1");
    c.port = port ? port : sim.RtspPort();
    std::strcpy(c.userId, user);
    std::strcpy(c.password, pwd);
    c.mode = mode;
    c.type = type;
    Command(c);
  }

  bool WaitStatuses(size_t n, int ms = 20000) {
    return RunUntil([&] { return owner.Statuses().size() >= n; }, ms);
  }

  recsim::SiteConfig config;
  recsim::Simulator sim;
  OwnerWindow owner;
  std::unique_ptr<CVmsNetEngine> engine;
};

struct Scenario {
  const char* name;
  std::function<void(recsim::SiteConfig&)> setup;
  std::vector<int> expected;  // the first statuses of site 0, in order
  std::function<void(ConnectTest&, CVmsNetEngine&, recsim::Simulator&)> check;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// The statuses a connection reports, by what the device does.
class ConnectScenarios : public ConnectTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(ConnectScenarios, ReportsItsStatusesInOrder) {
  const Scenario& s = GetParam();
  if (s.setup) s.setup(config);
  StartSim();
  Connect();
  ASSERT_TRUE(WaitStatuses(s.expected.size())) << "statuses so far: " << ::testing::PrintToString(owner.Statuses());
  const std::vector<int> got = owner.Statuses();
  EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + static_cast<long>(s.expected.size())), s.expected);
  if (s.check) s.check(*this, *engine, sim);
}

const Scenario kScenarios[] = {
    {"VersionFromUserAgent", nullptr, {STATUS_LIVE},
     [](ConnectTest&, CVmsNetEngine& e, recsim::Simulator& sim) {
       EXPECT_EQ(Load(e.Session(0).State().protocolVersion), 11);
       EXPECT_EQ(Load(e.Session(0).State().userAgentKind), int{UA_YOLC});
       EXPECT_EQ(Load(e.Session(0).State().connected), 1);
       EXPECT_EQ(sim.Connections(), 4);
       const std::vector<int> codes = sim.CommandsReceived(0);
       for (int code : {16, 22, 53, 51, 55})
         EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << code;
     }},
    {"KorvalUserAgent", [](recsim::SiteConfig& c) { c.userAgentPrefix = "KORVAL-"; c.version = 7; }, {STATUS_LIVE},
     [](ConnectTest&, CVmsNetEngine& e, recsim::Simulator&) {
       EXPECT_EQ(Load(e.Session(0).State().protocolVersion), 7);
       EXPECT_EQ(Load(e.Session(0).State().userAgentKind), int{UA_KORVAL});
     }},
    {"NoUserAgentMeansVersionOne",
     [](recsim::SiteConfig& c) {
       c.userAgentPrefix = "";
       c.channels = 1;
     },
     {STATUS_LIVE},
     [](ConnectTest&, CVmsNetEngine& e, recsim::Simulator& sim) {
       EXPECT_EQ(Load(e.Session(0).State().protocolVersion), 1);
       const std::vector<int> codes = sim.CommandsReceived(0);
       for (int code : {53, 51, 55}) EXPECT_EQ(std::find(codes.begin(), codes.end(), code), codes.end()) << code;
     }},
    {"OneChannel", [](recsim::SiteConfig& c) { c.channels = 1; }, {STATUS_LIVE},
     [](ConnectTest&, CVmsNetEngine&, recsim::Simulator& sim) { EXPECT_EQ(sim.Connections(), 1); }},
    {"SixteenChannels", [](recsim::SiteConfig& c) { c.channels = 16; }, {STATUS_LIVE},
     [](ConnectTest&, CVmsNetEngine& e, recsim::Simulator& sim) {
       EXPECT_EQ(sim.Connections(), 16);
       EXPECT_EQ(Load(e.Session(0).State().deviceInfo[0], &DeviceInfo::channelCount), 16);
     }},
    {"WrongPasswordIsRetried", [](recsim::SiteConfig& c) { c.password = "other"; },
     {-3, STATUS_RETRYING, -3, STATUS_RETRYING}, nullptr},
    {"TooManyClients", [](recsim::SiteConfig& c) { c.faults.loginResult = -4; }, {-4, STATUS_RETRYING, -4}, nullptr},
    {"DroppedConnectionReconnects", [](recsim::SiteConfig& c) { c.faults.dropAfterMs = 1500; },
     {STATUS_LIVE, STATUS_NO_ANSWER, STATUS_RETRYING, STATUS_LIVE}, nullptr},
    {"NoGetParameterKeepsAliveWithBareFrames",
     [](recsim::SiteConfig& c) {
       c.listGetParameter = false;
       c.channels = 1;
     },
     {STATUS_LIVE},
     [](ConnectTest&, CVmsNetEngine&, recsim::Simulator& sim) {
       ASSERT_TRUE(sim.WaitUntil(
           [&] {
             const std::vector<int> c = sim.CommandsReceived(0);
             return std::count(c.begin(), c.end(), recsim::kInterleavedKeepAlive) >= 2;
           },
           10000));
       const std::vector<int> c = sim.CommandsReceived(0);
       EXPECT_EQ(std::count(c.begin(), c.end(), 19), 0);
     }},
};

INSTANTIATE_TEST_SUITE_P(Device, ConnectScenarios, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& i) { return std::string(i.param.name); });

TEST_F(ConnectTest, DisconnectDuringAStalledHandshakeReportsOnlyFour) {
  config.faults.stall = true;
  StartSim();
  Connect();
  ASSERT_TRUE(sim.WaitUntil([&] { return sim.Connections() >= 1; }, 60000));
  Command(Cmd(LC_DISCONNECT));
  ASSERT_TRUE(WaitStatuses(1));
  // Nothing more follows the disconnect.
  RunUntil([] { return false; }, 1000);
  EXPECT_EQ(owner.Statuses(), std::vector<int>{STATUS_DISCONNECTED});
  EXPECT_TRUE(sim.WaitUntil([&] { return sim.Connections() == 0; }, 60000));
}

TEST_F(ConnectTest, NobodyListeningFailsTheFirstStreamAndRetries) {
  StartSim();
  const int port = sim.RtspPort();
  sim.Stop();
  Connect(1, 1, "admin", "1234", port);
  ASSERT_TRUE(WaitStatuses(3));
  const std::vector<int> got = owner.Statuses();
  EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 3),
            (std::vector<int>{STATUS_CONNECT_FAILED, STATUS_RETRYING, STATUS_CONNECT_FAILED}));
}

TEST_F(ConnectTest, AHugeContentLengthEndsTheAttemptWithoutOverrun) {
  config.channels = 1;
  config.faults.oversizedReply = 20;  // the status reply to a keep-alive
  StartSim();
  Connect();
  ASSERT_TRUE(WaitStatuses(2));
  const std::vector<int> got = owner.Statuses();
  EXPECT_EQ(got[0], STATUS_LIVE);
  EXPECT_EQ(got[1], STATUS_NO_ANSWER);
  EXPECT_GE(engine->RefusedReplies(), 1u);
}

// Every stream's channel name is stored and told while the site connects: the replies to
// the commands a further stream's login is followed by are taken by what they are, not by
// the request sent last. A name of 128 bytes is kept whole.
TEST_F(ConnectTest, EveryChannelsNameIsKeptAtConnect) {
  config.channels = 4;
  config.loginReplyVersion = 11;  // each stream asks for its channel's name after its login
  // The longest name fills its whole field, without a terminator.
  config.channelNames = {"Gate", "Yard", "Dock", std::string(128, 'H')};
  StartSim();
  Connect();
  auto name = [&](int ch) {
    CSiteSession& s = engine->Session(0);
    MutexLock l(s.StateLock());
    return std::string(s.Texts().channelNames[ch], strnlen(s.Texts().channelNames[ch], 128));
  };
  auto told = [&] {
    std::lock_guard l(owner.lock);
    std::vector<int> channels;
    for (const auto& [msg, lParam] : owner.replies)
      if (msg == WM_USER + 103) channels.push_back(static_cast<int>(lParam & 0xFFFF));
    std::sort(channels.begin(), channels.end());
    return channels;
  };
  ASSERT_TRUE(WaitStatuses(1));
  EXPECT_EQ(owner.Statuses(), std::vector<int>{STATUS_LIVE});
  ASSERT_TRUE(RunUntil([&] { return told().size() >= 4; }, 20000)) << ::testing::PrintToString(told());
  EXPECT_EQ(told(), (std::vector<int>{0, 1, 2, 3}));
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(name(ch), config.channelNames[static_cast<size_t>(ch)]) << ch;
}

// A login reply that comes after the site is connected answers no login: the receive
// thread sends nothing for it (the keep-alive thread alone writes a connected site's
// streams), and the device sees each stream's handshake once.
TEST_F(ConnectTest, ALateLoginReplySendsNothing) {
  config.channels = 4;
  config.loginReplyVersion = 11;
  config.faults.lateLoginReply = true;  // after each stream's first keep-alive
  StartSim();
  Connect();
  ASSERT_TRUE(WaitStatuses(1));
  ASSERT_EQ(owner.Statuses()[0], STATUS_LIVE);
  auto count = [&](int stream, const std::string& method, int code) {
    int n = 0;
    for (const recsim::ReceivedRequest& r : sim.Requests(stream)) n += r.method == method && r.code == code;
    return n;
  };
  auto replayed = [&] {
    for (int n = 0; n < 4; ++n)
      if (count(n, "PLAY", -1) > 1) return true;
    return false;
  };
  ASSERT_TRUE(RunUntil([&] { return engine->RefusedReplies() >= 4 || replayed(); }, 20000));
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(count(n, "PLAY", -1), 1) << "stream " << n;
    EXPECT_EQ(count(n, "GET_PARAMETER", vmsproto::kCmdLiveVideo), 1) << "stream " << n;
    EXPECT_EQ(count(n, "GET_PARAMETER", vmsproto::kCmdLogin), 1) << "stream " << n;
  }
  EXPECT_EQ(owner.Statuses(), std::vector<int>{STATUS_LIVE});
}

// Engines whose retry is a minute away: what an attempt leaves behind is seen before the
// next attempt begins.
class SlowRetry : public ConnectTest {
 protected:
  void SetUp() override {
    ConnectTest::SetUp();
    EngineTimings timings = Settings().timings;
    timings.retryMs = 60000;
    timings.handshakeMs = 2000;
    engine->Stop();
    engine = std::make_unique<CVmsNetEngine>(owner.Handle(), timings);
  }
};

// A further stream whose handshake goes wrong fails the attempt within the handshake's
// limit, whatever the other streams did: the status is reported (and the retry waits)
// and every stream of the attempt is closed.
struct BrokenCase {
  const char* name;
  int stream;
  recsim::BrokenHandshake how;
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenFurtherStream : public SlowRetry, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenFurtherStream, FailsTheAttemptAndClosesEveryStream) {
  const BrokenCase& c = GetParam();
  config.channels = 4;
  config.loginReplyVersion = 11;
  config.faults.brokenStream = c.stream;
  config.faults.brokenHandshake = c.how;
  StartSim();
  Connect();
  ASSERT_TRUE(WaitStatuses(1, 20000)) << "the site stayed connecting";
  EXPECT_EQ(owner.Statuses(), std::vector<int>{STATUS_NO_ANSWER});
  EXPECT_EQ(sim.ConnectionsAccepted(), 4);
  EXPECT_TRUE(sim.WaitUntil([&] { return sim.Connections() == 0; }, 10000)) << sim.Connections() << " open";
  EXPECT_EQ(Load(engine->Session(0).State().connected), 0);
}

const BrokenCase kBrokenCases[] = {
    {"LastStreamSilent", 3, recsim::BrokenHandshake::Silent},
    {"DescribeWithoutDescription", 2, recsim::BrokenHandshake::NoDescription},
    {"ThirdStreamClosed", 2, recsim::BrokenHandshake::Closed},
};

INSTANTIATE_TEST_SUITE_P(Handshake, BrokenFurtherStream, ::testing::ValuesIn(kBrokenCases),
                         [](const ::testing::TestParamInfo<BrokenCase>& i) { return std::string(i.param.name); });

// A disconnect while the next attempt is awaited ends the connection at once: the status
// 4 follows the failure, and no 5 (the disconnect reports only once the thread ended).
TEST_F(SlowRetry, DisconnectDuringTheRetryWaitEndsAtOnce) {
  config.channels = 1;
  config.password = "other";
  StartSim();
  Connect();
  ASSERT_TRUE(WaitStatuses(1));
  ASSERT_EQ(owner.Statuses()[0], STATUS_LOGIN_REFUSED);
  Command(Cmd(LC_DISCONNECT));
  ASSERT_TRUE(WaitStatuses(2, 20000));
  EXPECT_EQ(owner.Statuses(), (std::vector<int>{STATUS_LOGIN_REFUSED, STATUS_DISCONNECTED}));
  EXPECT_FALSE(engine->Session(0).ConnectSlot().HasThread());
  EXPECT_EQ(sim.ConnectionsAccepted(), 1);
}

// The engine's log: every line of "vms.engine" the process writes while installed.
class EngineLog {
 public:
  EngineLog() {
    std::lock_guard l(Lock());
    Lines().clear();
    previous_ = qInstallMessageHandler(&EngineLog::Handler);
  }
  ~EngineLog() {
    qInstallMessageHandler(previous_);
    QLoggingCategory::setFilterRules(QString());
  }
  std::vector<std::string> Snapshot() {
    std::lock_guard l(Lock());
    return Lines();
  }
  bool Has(const std::string& part) {
    for (const std::string& line : Snapshot())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  static std::mutex& Lock() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> v;
    return v;
  }
  static void Handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (!ctx.category || std::strcmp(ctx.category, "vms.engine") != 0) return;
    const char* level = type == QtDebugMsg ? "debug" : type == QtInfoMsg ? "info" : "warning";
    std::lock_guard l(Lock());
    Lines().push_back(std::string(level) + " " + msg.toStdString());
  }
  QtMessageHandler previous_ = nullptr;
};

// Each cause behind a failure or a refused reply reaches the log once, with its site and
// stream, at warning level (on without any rules); the password never does, at any level.
struct LogCase {
  const char* name;
  std::function<void(recsim::SiteConfig&)> setup;
  const char* line;  // a part of the expected warning
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class FailureLog : public ConnectTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(FailureLog, TheCauseIsWrittenAndThePasswordIsNot) {
  const LogCase& c = GetParam();
  const char* kPassword = "Pw-9f7c2kQ";
  config.channels = 1;
  config.password = kPassword;
  c.setup(config);
  EngineLog log;
  // Warnings need no rule; debug is switched on here only to show that no level carries
  // the password.
  EXPECT_TRUE(lcEngine().isWarningEnabled());
  EXPECT_FALSE(lcEngine().isDebugEnabled());
  QLoggingCategory::setFilterRules(QStringLiteral("vms.engine.debug=true"));
  StartSim();
  Connect(1, 1, "admin", kPassword);
  const std::string expected = std::string("site 0 stream 0: ") + c.line;
  ASSERT_TRUE(RunUntil([&] { return log.Has(expected); }, 20000))
      << "log so far:\n" << ::testing::PrintToString(log.Snapshot());
  engine->Stop();
  for (const std::string& line : log.Snapshot()) {
    EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    EXPECT_EQ(line.find("YolC"), std::string::npos) << line;
  }
}

const LogCase kLogCases[] = {
    {"RefusedLogin", [](recsim::SiteConfig& c) { c.faults.loginResult = -3; },
     "the device refused the login (status -3)"},
    {"LyingLength", [](recsim::SiteConfig& c) { c.faults.lyingLengthReply = 20; },
     "refused a reply body whose length field lies"},
    {"OversizedBody", [](recsim::SiteConfig& c) { c.faults.oversizedReply = 20; },
     "a reply announces a body longer than the stream's buffer (status -21)"},
    {"OversizedDescribe", [](recsim::SiteConfig& c) { c.faults.oversizedReply = -1; },
     "the handshake reply announces a body longer than it may be (status -21)"},
};

INSTANTIATE_TEST_SUITE_P(Causes, FailureLog, ::testing::ValuesIn(kLogCases),
                         [](const ::testing::TestParamInfo<LogCase>& i) { return std::string(i.param.name); });

// Device commands go out on the stream of their channel; a channel the device does not
// have gets nothing (it used to go out on the first stream and act on camera 1); the log
// date and the key frame go out on the first stream by design.
struct RouteCase {
  const char* name;
  int mode;
  int code;     // local command
  int channel;
  int deviceCode;
  int stream;   // where the device receives it; -1 nowhere
};

void PrintTo(const RouteCase& r, std::ostream* os) { *os << r.name; }

class CommandRouting : public ConnectTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(CommandRouting, EachCommandReachesTheStreamOfItsChannel) {
  const RouteCase& r = GetParam();
  config.channels = 4;
  StartSim();
  Connect(r.mode);
  ASSERT_TRUE(WaitStatuses(1));
  ASSERT_EQ(owner.Statuses()[0], r.mode == 1 ? STATUS_LIVE : STATUS_PLAYBACK);
  // The handshake's own commands are not counted.
  ASSERT_TRUE(sim.WaitUntil([&] { return sim.Connections() == 4; }, 60000));
  sim.ClearRequests();
  LocalCommand c = Cmd(r.code, r.channel);
  c.command = 1;
  c.time = 1700000000;
  Command(c);
  // A marker behind it on the first stream: the MAC request.
  Command(Cmd(LC_REQ_MAC));
  auto count = [&](int stream, int code) {
    const std::vector<int> codes = sim.CommandsReceived(stream);
    return std::count(codes.begin(), codes.end(), code);
  };
  ASSERT_TRUE(sim.WaitUntil(
      [&] { return count(0, vmsproto::kCmdMac) >= 1 && (r.stream < 0 || count(r.stream, r.deviceCode) >= 1); },
      10000));
  for (int n = 0; n < 4; ++n) EXPECT_EQ(count(n, r.deviceCode), n == r.stream ? 1 : 0) << "stream " << n;
}

const RouteCase kRouteCases[] = {
    {"PtzOnItsChannel", 1, LC_PTZ, 2, vmsproto::kCmdPtz, 2},
    {"PtzBeyondTheDevice", 1, LC_PTZ, 9, vmsproto::kCmdPtz, -1},
    {"LiveVideoOnItsChannel", 1, LC_LIVE_VIDEO, 3, vmsproto::kCmdLiveVideo, 3},
    {"LiveVideoBeyondTheDevice", 1, LC_LIVE_VIDEO, 9, vmsproto::kCmdLiveVideo, -1},
    {"LiveVideoNegativeChannel", 1, LC_LIVE_VIDEO, -1, vmsproto::kCmdLiveVideo, -1},
    {"AudioBeyondTheDevice", 1, LC_AUDIO, 15, vmsproto::kCmdAudio, -1},
    {"LogInfoOnItsChannel", 1, LC_REQ_LOGINFO, 3, vmsproto::kCmdLogInfo, 3},
    {"LogDateOnTheFirstStream", 0, LC_REQ_LOGDATE, 0, vmsproto::kCmdLogDate, 0},
    {"KeyFrameOnTheFirstStream", 0, LC_PLAYBACK_KEYFRAME, 3, vmsproto::kCmdKeyFrame, 0},
    {"KeyFrameBeyondTheDevice", 0, LC_PLAYBACK_KEYFRAME, 9, vmsproto::kCmdKeyFrame, -1},
};

INSTANTIATE_TEST_SUITE_P(Channels, CommandRouting, ::testing::ValuesIn(kRouteCases),
                         [](const ::testing::TestParamInfo<RouteCase>& i) { return std::string(i.param.name); });

TEST_F(ConnectTest, LyingReplyLengthIsRefusedAndCounted) {
  config.channels = 1;
  config.faults.lyingLengthReply = 20;
  StartSim();
  Connect();
  ASSERT_TRUE(WaitStatuses(1));
  ASSERT_TRUE(RunUntil([&] { return engine->RefusedReplies() >= 2; }));
  EXPECT_EQ(owner.Statuses(), std::vector<int>{STATUS_LIVE});
}

// Queued device commands go out only in the modes that have them.
struct ModeCase {
  const char* name;
  int mode;
  int code;  // local command
  int deviceCode;
  bool sent;
};

void PrintTo(const ModeCase& m, std::ostream* os) { *os << m.name; }

class ModeFilter : public ConnectTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeFilter, QueuedCommandsFollowTheSitesMode) {
  const ModeCase& m = GetParam();
  config.channels = 1;
  StartSim();
  Connect(m.mode);
  ASSERT_TRUE(WaitStatuses(1));
  EXPECT_EQ(owner.Statuses()[0], m.mode == 1 ? STATUS_LIVE : m.mode == 0 ? STATUS_PLAYBACK : STATUS_BACKUP);
  LocalCommand c = Cmd(m.code);
  c.command = 1;
  Command(c);
  // A marker every mode sends: the MAC request.
  Command(Cmd(LC_REQ_MAC));
  ASSERT_TRUE(sim.WaitUntil(
      [&] {
        const std::vector<int> codes = sim.CommandsReceived(0);
        return std::count(codes.begin(), codes.end(), 51) >= 2;  // once in the handshake, once now
      },
      10000));
  const std::vector<int> codes = sim.CommandsReceived(0);
  const long count = std::count(codes.begin(), codes.end(), m.deviceCode);
  // Command 22 also goes out once during the handshake of a live site.
  const long handshake = (m.mode == 1 && m.deviceCode == 22) ? 1 : 0;
  EXPECT_EQ(count - handshake, m.sent ? 1 : 0);
}

const ModeCase kModeCases[] = {
    {"LivePtz", 1, LC_PTZ, 37, true},
    {"LiveSearchDropped", 1, LC_SEARCH, 25, false},
    {"LiveVideo", 1, LC_LIVE_VIDEO, 22, true},
    {"PlaybackSearch", 0, LC_SEARCH, 25, true},
    {"PlaybackPtzDropped", 0, LC_PTZ, 37, false},
    {"PlaybackLogDate", 0, LC_REQ_LOGDATE, 33, true},
};

INSTANTIATE_TEST_SUITE_P(Modes, ModeFilter, ::testing::ValuesIn(kModeCases),
                         [](const ::testing::TestParamInfo<ModeCase>& i) { return std::string(i.param.name); });

// The control's log-date getter reads the word on its caller's thread, without the state
// lock, while the receive thread takes the device's replies into it (ThreadSanitizer
// watches the two).
TEST_F(ConnectTest, TheLogDateIsReadWhileItsRepliesArrive) {
  auto deviceTime = [](const char* text) {
    int64_t t = 0;
    EXPECT_TRUE(recsim::ParseDeviceTime(text, &t)) << text;
    return t;
  };
  config.channels = 1;
  config.archive.Add(1, deviceTime("2026-03-10T08:00:00"), deviceTime("2026-03-10T10:00:00"));
  config.archive.Add(1, deviceTime("2026-04-02T08:00:00"), deviceTime("2026-04-02T09:00:00"));
  StartSim();
  Connect(0);
  ASSERT_TRUE(WaitStatuses(1));
  ASSERT_EQ(owner.Statuses()[0], STATUS_PLAYBACK);

  std::atomic<bool> done{false};
  std::atomic<int32_t> seen{0};
  std::thread reader([&] {
    while (!done.load()) {
      seen.store(Load(engine->Session(0).State().logDates[0].logDate));
      std::this_thread::yield();
    }
  });
  // Each month's reply replaces the word: the reader sees March's days, then April's.
  const struct {
    const char* inMonth;
    int32_t days;
  } months[] = {{"2026-03-15T12:00:00", 1 << 9}, {"2026-04-15T12:00:00", 1 << 1}, {"2026-03-01T00:00:00", 1 << 9}};
  for (const auto& m : months) {
    LocalCommand c = Cmd(LC_REQ_LOGDATE);
    c.time = static_cast<int32_t>(deviceTime(m.inMonth));
    Command(c);
    EXPECT_TRUE(RunUntil([&] { return seen.load() == m.days; })) << m.inMonth << ": " << seen.load();
  }
  done.store(true);
  reader.join();
}

TEST_F(ConnectTest, KeepAlivesComeAtTheShortIntervalUntilEveryStreamReported) {
  config.channels = 1;
  config.deviceType = 200;  // reports status: the long interval once every stream did
  StartSim();
  Connect();
  ASSERT_TRUE(WaitStatuses(1));
  ASSERT_TRUE(sim.WaitUntil(
      [&] {
        const std::vector<int> c = sim.CommandsReceived(0);
        return std::count(c.begin(), c.end(), 19) >= 2;
      },
      10000));
  // After the first status reply the interval is the long one (1000 ms here): over two
  // seconds, at most three more keep-alives arrive instead of about ten.
  sim.ClearRequests();
  RunUntil([] { return false; }, 2000);
  const std::vector<int> c = sim.CommandsReceived(0);
  const long n = std::count(c.begin(), c.end(), 19);
  EXPECT_GE(n, 1);
  EXPECT_LE(n, 3);
}

// The keep-alive thread sleeps until its next keep-alive is due: a queued command and the
// end of the receive thread wake it. With keep-alives a minute apart, neither waits for one.
class WaitingSender : public ConnectTest {
 protected:
  void SetUp() override {
    ConnectTest::SetUp();
    EngineTimings timings = Settings().timings;
    timings.keepAliveMs = timings.keepAliveLongMs = 60000;
    engine->Stop();
    engine = std::make_unique<CVmsNetEngine>(owner.Handle(), timings);
    config.channels = 1;
  }
};

TEST_F(WaitingSender, AQueuedCommandGoesOutAtOnce) {
  StartSim();
  Connect();
  ASSERT_TRUE(WaitStatuses(1));
  ASSERT_EQ(owner.Statuses()[0], STATUS_LIVE);
  auto macs = [&] {
    const std::vector<int> codes = sim.CommandsReceived(0);
    return std::count(codes.begin(), codes.end(), vmsproto::kCmdMac);
  };
  ASSERT_TRUE(sim.WaitUntil([&] { return macs() >= 1; }, 60000));  // the handshake's
  for (int n = 2; n <= 3; ++n) {
    // Time for the sender to reach its wait (it pauses 10 ms after its start and after
    // each command): a sender that is not woken then holds the command for a minute.
    RunUntil([] { return false; }, 200);
    Command(Cmd(LC_REQ_MAC));
    ASSERT_TRUE(sim.WaitUntil([&] { return macs() >= n; }, 10000)) << "command " << n - 1;
  }
}

// The receive thread ends the sender before the connection thread reports the loss and
// tries again.
TEST_F(WaitingSender, ALostConnectionIsRetriedAtOnce) {
  config.faults.dropAfterMs = 1000;
  StartSim();
  Connect();
  ASSERT_TRUE(WaitStatuses(4, 15000)) << owner.Statuses().size() << " statuses";
  const std::vector<int> got = owner.Statuses();
  EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 4),
            (std::vector<int>{STATUS_LIVE, STATUS_NO_ANSWER, STATUS_RETRYING, STATUS_LIVE}));
}

TEST_F(ConnectTest, LiveVideoBecomesAccessUnitsInTheChannelsQueue) {
  config.channels = 1;
  StartSim();
  Connect();
  ASSERT_TRUE(WaitStatuses(1));
  LocalCommand on = Cmd(LC_LIVE_VIDEO, 0);
  on.command = 1;
  Command(on);
  std::vector<uint8_t> unit(kAccessUnitBytes);
  int units = 0;
  ASSERT_TRUE(RunUntil([&] {
    const int n = engine->Session(0).PopFrame(0, unit.data(), unit.size());
    if (n > 0) {
      // Annex-B: every unit starts with a start code; the first one after the gate with an SPS.
      EXPECT_EQ(unit[0], 0);
      EXPECT_EQ(unit[3], 1);
      if (units == 0) {
        EXPECT_EQ(unit[4] & 0x1F, 7);
      }
      ++units;
    }
    return units >= 10;
  }));
}

// A plain RTSP camera (GStreamer's RTSP server): no login, no commands, SETUP of
// "trackID=0" and PLAY, and the video arrives as access units all the same.
TEST_F(ConnectTest, PlainCameraConnectsWithoutLoginAndStreams) {
  testing_support::ChildProcess camera;
  ASSERT_TRUE(camera.Start({"/usr/bin/python3", VMS_SOURCE_DIR "/tests/fixtures/gst_rtsp_server.py"}));
  const std::string ready = camera.ReadLine(30000);
  ASSERT_EQ(ready.rfind("ready ", 0), 0u) << "the GStreamer RTSP server did not start: '" << ready << "'";
  const int port = std::stoi(ready.substr(6));
  Connect(1, /*type=*/3, "", "", port);
  ASSERT_TRUE(WaitStatuses(1));
  EXPECT_EQ(owner.Statuses()[0], STATUS_LIVE);
  EXPECT_EQ(Load(engine->Session(0).State().protocolVersion), 1);
  std::vector<uint8_t> unit(kAccessUnitBytes);
  int units = 0;
  ASSERT_TRUE(RunUntil([&] {
    if (engine->Session(0).PopFrame(0, unit.data(), unit.size()) > 0) ++units;
    return units >= 10;
  }));
  engine->Stop();
  camera.Stop();
}

// Names are resolved by the control's own DNS client: names of the maker's DDNS domain at
// the maker's server, others at the public resolver. Two dnsmasq servers on loopback give
// different answers for the maker's domain, so only the right one leads to the recorder.
// A loopback port free for both UDP and TCP, as dnsmasq listens on both (a port free for
// UDP alone may be the local end of one of the other tests' TCP connections), and not other.
uint16_t FreeDnsPort(uint16_t other = 0) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (tcp >= 0 && udp >= 0 && bind(tcp, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(tcp, reinterpret_cast<sockaddr*>(&a), &len) == 0 &&
        bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      port = ntohs(a.sin_port);
    }
    if (tcp >= 0) close(tcp);
    if (udp >= 0) close(udp);
    if (port != 0 && port != other) return port;
  }
  return 0;
}

uint16_t g_makerPort = 0;
uint16_t g_publicPort = 0;
uint16_t g_ddnsWebPort = 0;

class ResolveConnectTest : public ConnectTest {
 protected:
  static void SetUpTestSuite() {
    g_makerPort = FreeDnsPort();
    g_publicPort = FreeDnsPort(g_makerPort);
    do g_ddnsWebPort = FreeDnsPort(g_makerPort);
    while (g_ddnsWebPort == g_publicPort);
    testing_support::UseControlSettings({{"Timing/RetryMs", "400"},
                                         {"Resolver/SecondDomain", "second-ddns.example"},
                                         {"Resolver/DdnsWebPort", std::to_string(g_ddnsWebPort)},
                                         {"Timing/HandshakeMs", "3000"},
                                         {"Resolver/MakerDnsServer", "127.0.0.1"},
                                         {"Resolver/MakerDnsPort", std::to_string(g_makerPort)},
                                         {"Resolver/MakerDomain", "maker-ddns.example"},
                                         {"Resolver/PublicDnsServer", "127.0.0.1"},
                                         {"Resolver/PublicDnsPort", std::to_string(g_publicPort)}});
  }

  bool StartDns(testing_support::ChildProcess& p, uint16_t port, const std::vector<std::string>& records) {
    const passwd* pw = getpwuid(getuid());
    std::vector<std::string> args = {"/usr/sbin/dnsmasq", "--no-daemon", "--conf-file=/dev/null", "--no-resolv",
                                     "--no-hosts", "--bind-interfaces", "--listen-address=127.0.0.1",
                                     "--port=" + std::to_string(port), "--pid-file=",
                                     std::string("--user=") + (pw ? pw->pw_name : "root")};
    for (const std::string& r : records) args.push_back("--address=" + r);
    return p.Start(args);
  }

  // Waits until the server answers (dnsmasq prints nothing when it is ready); false at
  // once when it ended (it could not listen).
  static bool Answers(testing_support::ChildProcess& server, const char* name) {
    for (int i = 0; i < 50; ++i) {
      if (DnsResolve(name, Settings().resolver)) return true;
      if (server.Exited()) return false;
      Sleep(100);
    }
    return false;
  }

  testing_support::ChildProcess maker, publicDns;
};

TEST_F(ResolveConnectTest, EachNameIsAskedOfItsOwnServer) {
  ASSERT_TRUE(StartDns(maker, g_makerPort, {"/maker-ddns.example/127.0.0.1"}));
  ASSERT_TRUE(StartDns(publicDns, g_publicPort, {"/maker-ddns.example/127.0.0.9", "/public.example/127.0.0.1"}));
  ASSERT_TRUE(Answers(maker, "probe.maker-ddns.example"));
  ASSERT_TRUE(Answers(publicDns, "probe.public.example"));

  const ResolverEndpoints& ep = Settings().resolver;
  EXPECT_EQ(DnsResolve("Recorder.MAKER-DDNS.example", ep), std::optional<uint32_t>(0x7F000001));
  EXPECT_EQ(DnsResolve("recorder.public.example", ep), std::optional<uint32_t>(0x7F000001));
  // The public resolver's wrong answer for the maker's domain is never taken.
  EXPECT_EQ(DnsResolve("xmaker-ddns.example", ep), std::nullopt);

  config.channels = 1;
  StartSim();
  LocalCommand c = Cmd(LC_CONNECT);
  std::strcpy(c.address, "Recorder.Maker-DDNS.example");
  c.port = sim.RtspPort();
  std::strcpy(c.userId, "admin");
  std::strcpy(c.password, "1234");
  c.mode = 1;
  c.type = 1;
  Command(c);
  ASSERT_TRUE(WaitStatuses(1));
  EXPECT_EQ(owner.Statuses()[0], STATUS_LIVE);
}

TEST_F(ResolveConnectTest, AnUnresolvedNameFailsTheFirstStream) {
  ASSERT_TRUE(StartDns(publicDns, g_publicPort, {"/public.example/127.0.0.1"}));
  ASSERT_TRUE(Answers(publicDns, "probe.public.example"));
  StartSim();
  LocalCommand c = Cmd(LC_CONNECT);
  std::strcpy(c.address, "nowhere.maker-ddns.example");  // the maker's server is not running
  c.port = sim.RtspPort();
  c.mode = 1;
  c.type = 1;
  Command(c);
  ASSERT_TRUE(WaitStatuses(1));
  EXPECT_EQ(owner.Statuses()[0], STATUS_CONNECT_FAILED);
}

// The second DDNS domain's web server on 127.0.0.1 at the suite's port: each connection
// gets the page once its request has come, and is held until the client closes it (a page
// without its end is never finished).
class DdnsWebServer {
 public:
  explicit DdnsWebServer(std::string page) : page_(std::move(page)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(g_ddnsWebPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 4) == 0;
    if (ok_) thread_ = std::thread([this] { Serve(); });
  }
  ~DdnsWebServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool Ok() const { return ok_; }
  int Pages() const { return pages_.load(); }

 private:
  static bool Readable(int fd) { return net::WaitReadable(fd, 50) == net::Ready::Yes; }
  void Serve() {
    while (!stop_) {
      if (!Readable(fd_)) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string in;
      char buf[1024];
      while (!stop_ && in.find("\r\n\r\n") == std::string::npos) {
        if (!Readable(c)) continue;
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
      }
      ::send(c, page_.data(), page_.size(), MSG_NOSIGNAL);
      ++pages_;
      while (!stop_)
        if (Readable(c) && ::recv(c, buf, sizeof buf, 0) <= 0) break;
      ::close(c);
    }
  }

  std::string page_;
  int fd_ = -1;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> pages_{0};
  std::thread thread_;
};

// A site in the second DDNS domain: its address is asked of the domain's web server (whose
// name the control resolves itself) before the connect.
struct DdnsCase {
  const char* name;
  std::string page;
  bool recorderListens;       // the site's port has the recorder behind it
  std::vector<int> expected;  // the first statuses
  const char* address;        // the site's address text afterwards, or nullptr
};

void PrintTo(const DdnsCase& c, std::ostream* os) { *os << c.name; }

class SecondDdnsDomain : public ResolveConnectTest, public ::testing::WithParamInterface<DdnsCase> {};

TEST_P(SecondDdnsDomain, TheWebServerTellsTheAddress) {
  const DdnsCase& c = GetParam();
  ASSERT_TRUE(StartDns(publicDns, g_publicPort, {"/second-ddns.example/127.0.0.1"}));
  ASSERT_TRUE(Answers(publicDns, "ddns.second-ddns.example"));
  DdnsWebServer web(c.page);
  ASSERT_TRUE(web.Ok());
  config.channels = 1;
  StartSim();
  const int port = sim.RtspPort();
  if (!c.recorderListens) sim.Stop();
  LocalCommand cmd = Cmd(LC_CONNECT);
  std::strcpy(cmd.address, "cam7.second-ddns.example");
  cmd.port = port;
  std::strcpy(cmd.userId, "admin");
  std::strcpy(cmd.password, "1234");
  cmd.mode = 1;
  cmd.type = 1;
  Command(cmd);
  ASSERT_TRUE(WaitStatuses(c.expected.size(), 30000)) << ::testing::PrintToString(owner.Statuses());
  const std::vector<int> got = owner.Statuses();
  EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + static_cast<long>(c.expected.size())), c.expected);
  EXPECT_GE(web.Pages(), 1);
  if (c.address) {
    CSiteSession& s = engine->Session(0);
    MutexLock l(s.StateLock());
    EXPECT_STREQ(s.Texts().address, c.address);
  }
}

const std::string kDdnsHead = "HTTP/1.1 200 OK\r\nLocation: /\r\nServer: ddns\r\n\r\n<html><body>";

const DdnsCase kDdnsCases[] = {
    {"AddressFound", kDdnsHead + "<a HREF=\"http://127.0.0.1:8080/\">go</a></body></html>", true, {STATUS_LIVE},
     "127.0.0.1"},
    {"NotRegistered", kDdnsHead + "DVR_Error=1</body></html>", true,
     {STATUS_DDNS_FAILED, STATUS_RETRYING, STATUS_DDNS_FAILED}, "cam7.second-ddns.example"},
    // The page that never ends is reported as such, also when the connect that follows
    // with the name itself fails.
    {"PageNeverEnds", kDdnsHead + "<a HREF=\"http://127.0.0.1:8080/\">go</a>", false, {STATUS_NO_ANSWER},
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Pages, SecondDdnsDomain, ::testing::ValuesIn(kDdnsCases),
                         [](const ::testing::TestParamInfo<DdnsCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace vms


namespace vms {
namespace {

// A whole control in the owner's window, its events to onEvent (code, site, p1, p2, p3,
// p4); the status events (code 1) of site 0 also go to the owner's statuses.
class WholeControl {
 public:
  WholeControl(OwnerWindow& owner, std::function<void(const std::vector<LONG>&)> onEvent = nullptr)
      : ctrl(new Cvms_ctrl) {
    ctrl->AddRef();
    sink_ = new AxEventSink(DIID__Ivms_ctrlEvents, [&owner, onEvent](DISPID, const std::vector<LONG>& a) {
      if (a.size() != 6) return;
      std::lock_guard l(owner.lock);
      if (a[0] == 1) owner.statuses.push_back(a[5]);
      if (onEvent) onEvent(a);
    });
    EXPECT_EQ(sink_->Advise(static_cast<IDispatch*>(ctrl)), S_OK);
    EXPECT_EQ(ctrl->CreateControlWindow(owner.Handle(), nullptr, RECT{0, 0, 320, 240}, nullptr), S_OK);
  }
  ~WholeControl() {
    sink_->Unadvise();
    sink_->Release();
    ctrl->DestroyControlWindow();
    ctrl->Release();
  }
  // vms_connect of site 0 to the recorder on loopback at port, live, as admin.
  void Connect(int port) {
    BSTR addr = SysAllocString(u"127.0.0.1");
    BSTR user = SysAllocString(u"admin");
    BSTR pwd = SysAllocString(u"1234");
    LONG ret = 0;
    ctrl->vms_connect(0, addr, port, user, pwd, 1, 1, &ret);
    EXPECT_EQ(ret, 0);
    SysFreeString(addr);
    SysFreeString(user);
    SysFreeString(pwd);
  }

  Cvms_ctrl* const ctrl;

 private:
  AxEventSink* sink_;
};

// Every getter of the site's state answers 0 for a site never connected, and again after
// the site was connected and then disconnected.
class GetterTest : public ConnectTest {};

struct Getter {
  DISPID id;
  int args;  // 1: (site), 2: (site, channel), 3: (site, channel, by-reference string)
  bool text;
};

const Getter kGetters[] = {
    {8, 1, false},  {14, 1, false}, {15, 1, false}, {16, 1, false}, {17, 1, false}, {18, 1, true},
    {19, 1, false}, {20, 1, false}, {21, 1, false}, {23, 1, true},  {33, 1, false}, {34, 1, false},
    {35, 3, false}, {36, 1, false}, {37, 1, false}, {38, 2, false}, {39, 2, false}, {40, 2, false},
    {41, 2, false}, {42, 2, false}, {43, 2, false}, {44, 1, false}, {45, 1, false}, {46, 1, false},
    {47, 2, false}, {48, 2, false}, {50, 1, false}, {52, 2, true},  {80, 2, false}, {81, 2, false},
    {83, 2, false}, {84, 1, true},
};

std::vector<std::string> NonZeroGetters(Cvms_ctrl* c, int site) {
  std::vector<std::string> bad;
  for (const Getter& g : kGetters) {
    BSTR copy = nullptr;
    VARIANT byref;
    VariantInit(&byref);
    byref.vt = VT_BYREF | VT_BSTR;
    byref.pbstrVal = &copy;
    VARIANT args[3];
    args[0] = byref;         // the arguments are given last first
    args[1] = AxLong(0);     // channel
    args[2] = AxLong(site);  // site
    DISPPARAMS p{args + (3 - g.args), nullptr, static_cast<UINT>(g.args), 0};
    VARIANT r;
    VariantInit(&r);
    UINT argErr = 0;
    if (c->Invoke(g.id, IID_NULL, 0, DISPATCH_METHOD, &p, &r, nullptr, &argErr) != S_OK) {
      bad.push_back("dispid " + std::to_string(g.id) + " failed");
      continue;
    }
    if (g.text) {
      const std::string t = BstrToUtf8(r.bstrVal);
      // An all-zero MAC address is the text of six zero bytes.
      if (!t.empty() && t != "00:00:00:00:00:00") bad.push_back("dispid " + std::to_string(g.id) + " = " + t);
    } else if (r.lVal != 0) {
      bad.push_back("dispid " + std::to_string(g.id) + " = " + std::to_string(r.lVal));
    }
    VariantClear(&r);
    SysFreeString(copy);
  }
  return bad;
}

TEST_F(GetterTest, StateGettersAreZeroBeforeConnectAndAfterDisconnect) {
  // This test drives a whole control; the fixture's own engine is not used.
  engine->Stop();
  engine.reset();
  config.channels = 2;
  StartSim();
  WholeControl control(owner);
  Cvms_ctrl* ctrl = control.ctrl;

  EXPECT_EQ(NonZeroGetters(ctrl, 0), std::vector<std::string>{});
  control.Connect(sim.RtspPort());
  ASSERT_TRUE(WaitStatuses(1));
  LONG ret = 0;
  ctrl->vms_getmaxvideo(0, &ret);
  EXPECT_EQ(ret, 2);
  ctrl->vms_getprotocolversion(0, &ret);
  EXPECT_EQ(ret, 11);
  ctrl->vms_disconnect(0, &ret);
  ASSERT_TRUE(WaitStatuses(2));
  EXPECT_EQ(owner.Statuses()[1], STATUS_DISCONNECTED);
  EXPECT_EQ(NonZeroGetters(ctrl, 0), std::vector<std::string>{});
}

// The microphone of a site without an address (never connected, or disconnected) goes
// nowhere: it used to go to 0.0.0.0, which is this machine, at port 54321. A recorder of
// the simulator listens there (its uplink port, in a network namespace of the test's own)
// and hears nothing; the control is told the uplink is off.
class MicWithoutAddress : public ConnectTest {};

TEST_F(MicWithoutAddress, TalksToNobody) {
  engine->Stop();
  engine.reset();
  config.channels = 1;
  ASSERT_TRUE(sim.Start(config, 54320)) << sim.LastError();
  ASSERT_EQ(sim.AudioPort(), 54321);
  std::vector<LONG> uplinkResults;  // under the owner's lock
  WholeControl control(owner, [&](const std::vector<LONG>& a) {
    if (a[0] == 12) uplinkResults.push_back(a[5]);
  });
  auto results = [&] {
    std::lock_guard l(owner.lock);
    return uplinkResults;
  };
  LONG ret = 0;
  auto micOn = [&](size_t told) {
    control.ctrl->vms_mic_onoff(0, 1, &ret);
    ASSERT_TRUE(RunUntil([&] { return results().size() >= told; }));
    EXPECT_EQ(results().back(), 0);
    EXPECT_EQ(sim.Uplink().connections, 0);
    control.ctrl->vms_mic_getusingindex(&ret);
    EXPECT_EQ(ret, -1);
  };
  micOn(1);  // never connected
  control.Connect(54320);
  ASSERT_TRUE(WaitStatuses(1));
  control.ctrl->vms_disconnect(0, &ret);
  ASSERT_TRUE(WaitStatuses(2));
  EXPECT_EQ(owner.Statuses(), (std::vector<int>{STATUS_LIVE, STATUS_DISCONNECTED}));
  micOn(2);  // disconnected
}

// --- The handshake against a device of the test's own script: the replies' spellings and
// what comes in front of them or cuts them short.

// Accepts one connection on loopback and answers each request with what the script gives
// for its method (empty: nothing); the script may also end the connection. Records each
// request's method and header.
class ScriptedDevice {
 public:
  struct Answer {
    std::string bytes;
    bool close = false;  // closed right after the bytes
  };
  using Script = std::function<Answer(const std::string& method, int count)>;

  explicit ScriptedDevice(Script script) : script_(std::move(script)) {
    if (listener_.Port() != 0) thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedDevice() {
    stop_ = true;
    listener_.Shutdown();
    if (int fd = peer_.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
  }
  uint16_t Port() const { return listener_.Port(); }
  // The header of the first request of this method, or "" when none came yet.
  std::string Request(const std::string& method) {
    std::lock_guard l(lock_);
    for (const auto& r : requests_)
      if (r.first == method) return r.second;
    return {};
  }

 private:
  void Serve() {
    const int fd = listener_.Accept();
    if (fd < 0) return;
    peer_ = fd;
    std::string in;
    char chunk[2048];
    std::map<std::string, int> counts;
    while (!stop_) {
      const size_t end = in.find("\r\n\r\n");
      if (end == std::string::npos) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) break;
        in.append(chunk, static_cast<size_t>(got));
        continue;
      }
      const std::string header = in.substr(0, end + 4);
      // Requests with a body carry its length; the body is not needed here.
      size_t body = 0;
      if (const size_t at = header.find("Content-Length: "); at != std::string::npos)
        body = std::strtoul(header.c_str() + at + 16, nullptr, 10);
      while (in.size() < header.size() + body) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) break;
        in.append(chunk, static_cast<size_t>(got));
      }
      in.erase(0, std::min(in.size(), header.size() + body));
      const std::string method = header.substr(0, header.find(' '));
      {
        std::lock_guard l(lock_);
        requests_.emplace_back(method, header);
      }
      const Answer a = script_(method, ++counts[method]);
      if (!a.bytes.empty() && ::send(fd, a.bytes.data(), a.bytes.size(), MSG_NOSIGNAL) < 0) break;
      if (a.close) break;
    }
    peer_ = -1;
    ::close(fd);
  }

  Script script_;
  testing_support::LoopbackListener listener_;
  std::atomic<int> peer_{-1};
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<std::pair<std::string, std::string>> requests_;
};

const char kSdp[] = "v=0\r\nm=video 0 RTP/AVP 96\r\na=control:trackID=0\r\n";

std::string DescribeReply(const char* lengthName) {
  return std::string("RTSP/1.0 200 OK\r\nCSeq: 2\r\n") + lengthName + ": " + std::to_string(std::strlen(kSdp)) +
         "\r\n\r\n" + kSdp;
}

struct QuirkCase {
  const char* name;
  ScriptedDevice::Script script;
  const char* until;    // the request that shows the replies before it were taken, or ""
  const char* expect;   // a part of that request's header, or of the log when until is ""
  int version = 0;      // the device version the handshake read from the User-Agent, when not 0
};

void PrintTo(const QuirkCase& c, std::ostream* os) { *os << c.name; }

class HandshakeQuirks : public ConnectTest, public ::testing::WithParamInterface<QuirkCase> {};

TEST_P(HandshakeQuirks, TheRepliesAreReadAsTheyAreMeant) {
  const QuirkCase& c = GetParam();
  EngineLog log;
  ScriptedDevice device(c.script);
  ASSERT_NE(device.Port(), 0);
  Connect(1, 1, "admin", "1234", device.Port());
  if (*c.until) {
    ASSERT_TRUE(RunUntil([&] { return !device.Request(c.until).empty(); }, 20000))
        << "no " << c.until << "; log:\n" << ::testing::PrintToString(log.Snapshot());
    EXPECT_NE(device.Request(c.until).find(c.expect), std::string::npos) << device.Request(c.until);
    if (c.version != 0) {
      EXPECT_EQ(Load(engine->Session(0).State().protocolVersion), c.version);
      EXPECT_EQ(Load(engine->Session(0).State().userAgentKind), int{UA_YOLC});
    }
  } else {
    ASSERT_TRUE(RunUntil([&] { return log.Has(c.expect); }, 20000))
        << "log so far:\n" << ::testing::PrintToString(log.Snapshot());
  }
  engine->Stop();
}

const QuirkCase kQuirkCases[] = {
    // An interleaved frame where the OPTIONS reply is awaited is skipped: the reply behind it
    // is the one taken, and the DESCRIBE reply after it too (it was taken for the DESCRIBE
    // reply and the attempt found no track).
    {"InterleavedFrameBeforeTheReply",
     [](const std::string& m, int) -> ScriptedDevice::Answer {
       if (m == "OPTIONS")
         return {std::string("$\0\0\x08", 4) + "12345678" +
                 "RTSP/1.0 200 OK\r\nCSeq: 1\r\nUser-Agent: YolC-011\r\nPublic: OPTIONS, GET_PARAMETER\r\n\r\n"};
       if (m == "DESCRIBE") return {DescribeReply("Content-Length")};
       return {};
     },
     "SETUP", "SETUP "},
    // Header names in any case (RFC 2326): the body's length, the device's version (version
    // 11 asks for the URL form with the login) and the session the next request carries.
    {"HeaderNamesInLowerCase",
     [](const std::string& m, int) -> ScriptedDevice::Answer {
       if (m == "OPTIONS")
         return {"RTSP/1.0 200 OK\r\ncseq: 1\r\nuser-agent: YolC-011\r\npublic: OPTIONS, GET_PARAMETER\r\n\r\n"};
       if (m == "DESCRIBE") return {DescribeReply("content-length")};
       if (m == "SETUP") return {"RTSP/1.0 200 OK\r\nCSeq: 3\r\nsession: 7391;timeout=60\r\n\r\n"};
       return {};
     },
     "GET_PARAMETER", "Session: 7391\r\n", 11},
    // A device that closes in the middle of a header is seen at once, not when the handshake's
    // time runs out.
    {"ClosedInTheMiddleOfAHeader",
     [](const std::string& m, int) -> ScriptedDevice::Answer {
       if (m == "OPTIONS") return {"RTSP/1.0 200 OK\r\nCSeq: 1\r\nUser-", true};
       return {};
     },
     "", "site 0 stream 0: the device closed the connection in the middle of a reply"},
    {"ClosedBeforeTheBody",
     [](const std::string& m, int) -> ScriptedDevice::Answer {
       if (m == "OPTIONS") return {"RTSP/1.0 200 OK\r\nCSeq: 1\r\nUser-Agent: YolC-011\r\n\r\n"};
       if (m == "DESCRIBE") return {"RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 400\r\n\r\nv=0\r\n", true};
       return {};
     },
     "", "site 0 stream 0: the device closed the connection in the middle of a reply"},
};

INSTANTIATE_TEST_SUITE_P(Replies, HandshakeQuirks, ::testing::ValuesIn(kQuirkCases),
                         [](const ::testing::TestParamInfo<QuirkCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace vms
