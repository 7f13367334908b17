// The engine's command channel and device command rings, driven from inside.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstring>
#include <vector>

#include "platform/net/socket.h"
#include "platform/win/window.h"
#include "tests/support/qt_app.h"
#include "viewer/engine.h"

using testing_support::RunUntil;

namespace vms {
namespace {

// The engine's owner: records the status messages it is sent.
class OwnerWindow : public Window {
 public:
  // Appended in the order WindowProc receives status messages; the tests compare entries by
  // position, so the order in which the engine posts statuses matters.
  std::vector<std::pair<int, int>> statuses;  // (site, status)
  ~OwnerWindow() override {
    if (Handle()) Destroy();
  }

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    // wParam is unsigned, so the status passes through intptr_t to come out as a signed int; the
    // site is taken from lParam by SiteOfLParam.
    if (msg == UM_VMS_STATUS) statuses.emplace_back(SiteOfLParam(lParam), static_cast<int>(static_cast<intptr_t>(wParam)));
    return 0;
  }
};

class EngineTest : public ::testing::Test {
 protected:
  // The listener accepts connections but never writes, so a connected site stays in its connect
  // step with ConnectSlot().run at 1, which is what Connect waits for and what lets commands be
  // queued for that site.
  void SetUp() override {
    testing_support::App();
    // A device that takes the connection and never answers: sites stay connecting.
    silent = net::TcpSocket();
    ASSERT_TRUE(net::BindEphemeralLoopback(silent));
    ASSERT_EQ(::listen(silent, 64), 0);
    ASSERT_NE(owner.Create(nullptr, RECT{0, 0, 100, 100}), nullptr);
    engine = std::make_unique<CVmsNetEngine>(owner.Handle());
    // A port of 0 would mean the engine bound no command socket, and every SendLocalCommand below
    // would go nowhere.
    ASSERT_NE(engine->CommandPort(), 0);
  }
  void TearDown() override {
    if (engine) engine->Stop();
    engine.reset();
    net::CloseHard(silent);
  }

  // The whole record is zeroed first, so the text fields are empty strings and every field a test
  // does not set is 0.
  LocalCommand Cmd(int code, int site, int ch = 0) {
    LocalCommand c;
    std::memset(&c, 0, sizeof c);
    c.code = code;
    c.site = site;
    c.channel = ch;
    return c;
  }

  // Sends the connect through the engine's command channel, then polls until the session's connect
  // slot is running; mode 1 is the default, and StreamMaskInPlaybackAsksForEveryChannel passes 0.
  void Connect(int site, int mode = 1) {
    LocalCommand c = Cmd(LC_CONNECT, site);
    std::strcpy(c.address, "127.0.0.1");
    c.port = net::LocalPort(silent);
    c.mode = mode;
    c.type = 1;
    ASSERT_EQ(engine->SendLocalCommand(c), 0);
    ASSERT_TRUE(RunUntil([&] { return engine->Session(site).ConnectSlot().run.load() == 1; }));
  }

  SOCKET silent = INVALID_SOCKET;
  OwnerWindow owner;
  std::unique_ptr<CVmsNetEngine> engine;
};

// Each command is tagged by preset = i; popping 0 to kRingCommands - 1 in order shows that the
// extra push was dropped rather than overwriting the oldest entry.
TEST_F(EngineTest, RingKeepsSixtyFourCommandsInOrderAndDropsTheNext) {
  Connect(2);
  for (int i = 0; i < kRingCommands + 1; ++i) {
    DeviceCommand d{};
    d.code = 37;
    d.preset = i;
    engine->Session(2).PushCommand(d);
  }
  EXPECT_EQ(engine->Session(2).QueuedCommands(), kRingCommands);
  DeviceCommand out{};
  for (int i = 0; i < kRingCommands; ++i) {
    ASSERT_EQ(engine->Session(2).PopCommand(&out), 0);
    EXPECT_EQ(out.preset, i);
  }
  // An empty ring answers -1.
  EXPECT_EQ(engine->Session(2).PopCommand(&out), -1);
  // Room again after the ring was drained.
  engine->Session(2).PushCommand(out);
  EXPECT_EQ(engine->Session(2).QueuedCommands(), 1);
}

// Site 9 was never connected, so the push has no session to queue into.
TEST_F(EngineTest, CommandsForASiteWithoutConnectionAreDropped) {
  DeviceCommand d{};
  d.code = 22;
  engine->Session(9).PushCommand(d);
  EXPECT_EQ(engine->Session(9).QueuedCommands(), 0);
}

// Each command method's record becomes exactly one device command with these fields.
struct BuilderCase {
  const char* name;
  // Receives the zeroed base record for site 1 and sets only the fields its command uses.
  LocalCommand (*make)(LocalCommand base);
  // Compared byte for byte with what the session pops, so any field left unset must stay zero.
  DeviceCommand expected;
};

TEST_F(EngineTest, LocalCommandsBecomeTheirDeviceCommands) {
  const BuilderCase cases[] = {
      {"live video", [](LocalCommand c) { c.code = LC_LIVE_VIDEO; c.channel = 3; c.command = 1; return c; },
       DeviceCommand{.code = 22, .channel = 3, .onOff = 1}},
      {"audio", [](LocalCommand c) { c.code = LC_AUDIO; c.channel = 4; c.command = 0; return c; },
       DeviceCommand{.code = 49, .channel = 4, .onOff = 0}},
      {"mac", [](LocalCommand c) { c.code = LC_REQ_MAC; return c; }, DeviceCommand{.code = 51}},
      {"permission", [](LocalCommand c) { c.code = LC_REQ_PERMISSION; return c; }, DeviceCommand{.code = 53}},
      {"channel name", [](LocalCommand c) { c.code = LC_REQ_CHNAME; c.channel = 15; return c; },
       DeviceCommand{.code = 55, .channel = 15}},
      {"relay", [](LocalCommand c) { c.code = LC_ALARM_OUT; c.command = 1; c.relayMask = 0x5; return c; },
       DeviceCommand{.code = 41, .command = 1, .relayMask = 5}},
      {"ptz", [](LocalCommand c) { c.code = LC_PTZ; c.channel = 2; c.command = 9; c.preset = 7; return c; },
       DeviceCommand{.code = 37, .channel = 2, .command = 9, .preset = 7}},
      {"search",
       [](LocalCommand c) {
         c.code = LC_SEARCH; c.channel = 1; c.time = 1000; c.endTime = 2000; c.command = 16; c.keyFlag = 1;
         // With channelMask 0x1'0000'0003 the device command is expected to hold mask 3, so bit 32
         // does not reach the device command.
         c.keyFrame = 1; c.channelMask = 0x1'0000'0003LL; return c;
       },
       DeviceCommand{
           .code = 25, .mask = 3, .time = 1000, .end = 2000, .channel = 1, .command = 16, .keyFlag = 1, .keyFrame = 1}},
      {"log date", [](LocalCommand c) { c.code = LC_REQ_LOGDATE; c.time = 11; return c; },
       DeviceCommand{.code = 33, .time = 11}},
      {"log info", [](LocalCommand c) { c.code = LC_REQ_LOGINFO; c.channel = 6; c.time = 20; return c; },
       DeviceCommand{.code = 35, .time = 20, .channel = 6}},
      {"backup", [](LocalCommand c) { c.code = LC_ROBBERY_BACKUP; c.command = 2; return c; },
       DeviceCommand{.code = 57, .command = 2}},
      {"stream type", [](LocalCommand c) { c.code = LC_LIVE_STREAM_TYPE; c.channel = 5; c.command = 1; return c; },
       DeviceCommand{.code = 65, .channel = 5, .command = 1}},
      {"iframe only", [](LocalCommand c) { c.code = LC_LIVE_IFRAME_ONLY; c.channel = 8; c.command = 1; return c; },
       DeviceCommand{.code = 69, .channel = 8, .command = 1}},
      {"key frame", [](LocalCommand c) { c.code = LC_PLAYBACK_KEYFRAME; c.channel = 9; c.time = 77; return c; },
       DeviceCommand{.code = 67, .time = 77, .channel = 9}},
  };
  Connect(1);
  // Base code 0 is replaced by each case's make; the commands go through the command channel in
  // the order listed.
  for (const BuilderCase& bc : cases) ASSERT_EQ(engine->SendLocalCommand(bc.make(Cmd(0, 1))), 0) << bc.name;
  const int n = static_cast<int>(std::size(cases));
  // The commands are handled asynchronously, so popping before all n are queued would race the
  // engine.
  ASSERT_TRUE(RunUntil([&] { return engine->Session(1).QueuedCommands() == n; }));
  for (const BuilderCase& bc : cases) {
    DeviceCommand out{};
    ASSERT_EQ(engine->Session(1).PopCommand(&out), 0) << bc.name;
    EXPECT_EQ(std::memcmp(&out, &bc.expected, sizeof out), 0) << bc.name;
  }
}

// Mode 0 opens the site for playback; there, a video mask of 0 is expected to become a search
// command (code 25) whose mask 0xFFFF has all 16 low bits set.
TEST_F(EngineTest, StreamMaskInPlaybackAsksForEveryChannel) {
  Connect(4, /*mode=*/0);
  LocalCommand c = Cmd(LC_STREAM_MASK, 4);
  c.videoMask = 0;
  ASSERT_EQ(engine->SendLocalCommand(c), 0);
  ASSERT_TRUE(RunUntil([&] { return engine->Session(4).QueuedCommands() == 1; }));
  DeviceCommand out{};
  ASSERT_EQ(engine->Session(4).PopCommand(&out), 0);
  EXPECT_EQ(out.code, 25);
  EXPECT_EQ(out.mask, 0xFFFF);
}

// Connecting a site that is already connecting answers STATUS_IN_USE; the disconnect then reports
// STATUS_DISCONNECTED and stops the connect slot.
TEST_F(EngineTest, SecondConnectIsRefusedAndDisconnectReportsFour) {
  Connect(7);
  LocalCommand again = Cmd(LC_CONNECT, 7);
  ASSERT_EQ(engine->SendLocalCommand(again), 0);
  ASSERT_EQ(engine->SendLocalCommand(Cmd(LC_DISCONNECT, 7)), 0);
  ASSERT_TRUE(RunUntil([&] { return owner.statuses.size() >= 2; }));
  EXPECT_EQ(owner.statuses[0], std::make_pair(7, int{STATUS_IN_USE}));
  EXPECT_EQ(owner.statuses[1], std::make_pair(7, int{STATUS_DISCONNECTED}));
  EXPECT_EQ(engine->Session(7).ConnectSlot().run.load(), 0);
}

TEST_F(EngineTest, ABurstOfCommandsIsExecutedInFull) {
  // Each disconnect is answered with status 4: none may be lost, whatever the burst.
  constexpr int kBurst = 400;
  // i % kMaxSites cycles over every site, connected or not, and each disconnect is still expected
  // to report its own status.
  for (int i = 0; i < kBurst; ++i) ASSERT_EQ(engine->SendLocalCommand(Cmd(LC_DISCONNECT, i % kMaxSites)), 0);
  ASSERT_TRUE(RunUntil([&] { return owner.statuses.size() >= static_cast<size_t>(kBurst); }, 60000))
      << owner.statuses.size() << " of " << kBurst;
  // The statuses must arrive in the order the commands were sent, one per command.
  for (int i = 0; i < kBurst; ++i) EXPECT_EQ(owner.statuses[i], std::make_pair(i % kMaxSites, int{STATUS_DISCONNECTED}));
}

TEST_F(EngineTest, DatagramsFromAForeignSocketAreIgnored) {
  SOCKET foreign = net::UdpSocket();
  ASSERT_NE(foreign, INVALID_SOCKET);
  LocalCommand c = Cmd(LC_CONNECT, 5);
  // The record is well formed and only its sender differs from the engine's own socket.
  ASSERT_EQ(net::SendToLoopback(foreign, engine->CommandPort(), &c, sizeof c), long{sizeof c});
  net::CloseHard(foreign);
  Connect(6);  // from the engine's own socket, after the foreign one
  // The test relies on site 6's connect being handled after the foreign datagram, so by now site 5
  // would already be running had it been accepted.
  EXPECT_EQ(engine->Session(5).ConnectSlot().run.load(), 0);
  EXPECT_GE(engine->RefusedDatagrams(), 1u);
}

TEST_F(EngineTest, RecordsWithABadCodeOrSiteAreRefused) {
  const std::pair<int, int> bad[] = {{99, 0}, {117, 0}, {LC_CONNECT, -1}, {LC_CONNECT, 64}};
  // Refusal happens when the engine receives the record, so sending still returns 0; the refusals
  // are visible only in RefusedDatagrams.
  for (auto [code, site] : bad) ASSERT_EQ(engine->SendLocalCommand(Cmd(code, site)), 0);
  ASSERT_TRUE(RunUntil([&] { return engine->RefusedDatagrams() >= std::size(bad); }));
}

// In a network namespace of its own (see the CMakeLists.txt), where the command ports are
// this test's alone: the engine takes the first of them that is free.
TEST(EnginePort, TakesTheFirstFreePortOfItsRange) {
  testing_support::App();
  // Rounds with 0, 1 and 2 ports held: with 2 held, the engine is expected on kFirstCommandPort +
  // 2.
  for (uint16_t taken = 0; taken <= 2; ++taken) {
    std::vector<SOCKET> holders;
    for (uint16_t i = 0; i < taken; ++i) {
      holders.push_back(net::UdpSocket());
      const uint16_t port = kFirstCommandPort + i;
      // Binding with a range of one port either gets that exact port or fails, which would mean
      // something else holds it.
      ASSERT_EQ(net::BindLoopback(holders.back(), port, port, 0), port) << "port " << port << " is busy";
    }
    CVmsNetEngine engine(nullptr);
    EXPECT_EQ(engine.CommandPort(), kFirstCommandPort + taken) << taken << " taken";
    engine.Stop();
    // The holders are closed only after the engine has stopped, so each round starts with the
    // whole range free.
    for (SOCKET& s : holders) net::CloseHard(s);
  }
}

}  // namespace
}  // namespace vms
