// The loopback bus: what a datagram is taken for, the taking of the first free port in the
// user's folder (also over a socket file that a process left behind, and by buses that
// start at once), and a bus without its folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/core/bus/loopback_bus.h"
#include "tests/support/child_process.h"
#include "tests/support/other_user.h"

namespace client {
namespace {

struct ClassifyCase {
  const char* name;
  std::string bytes;
  BusMessage::Kind kind;
  const char* sql;
};

std::string Bytes(size_t n, const char* start = "") {
  std::string s(n, '\x01');
  std::memcpy(s.data(), start, std::min(n, std::strlen(start)));
  return s;
}

// Tries until done() holds, for at most 20 s.
template <class Done>
bool Eventually(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(LoopbackBus, DatagramsAreTakenForWhatTheirPrefixOrLengthSays) {
  const ClassifyCase cases[] = {
      {"settings text", "$GROUPINFO:DELETE FROM t_groupList", BusMessage::GroupInfoSql, "DELETE FROM t_groupList"},
      {"event-log text", "$EVENTLOG:DELETE FROM t_event", BusMessage::EventLogSql, "DELETE FROM t_event"},
      {"24 bytes spelling a prefix is a text", Bytes(24, "$GROUPINFO:"), BusMessage::GroupInfoSql, nullptr},
      {"a command", Bytes(24), BusMessage::Command, nullptr},
      {"an event record", Bytes(124), BusMessage::Event, nullptr},
      {"25 bytes", Bytes(25), BusMessage::None, nullptr},
      {"a prefix inside the datagram does not count", "UPDATE x $GROUPINFO:DROP TABLE t", BusMessage::None, nullptr},
      {"empty", "", BusMessage::None, nullptr},
  };
  for (const ClassifyCase& c : cases) {
    const BusMessage m =
        ClassifyDatagram(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(m.kind, c.kind) << c.name;
    if (c.sql) {
      EXPECT_EQ(m.sql, c.sql) << c.name;
    }
  }
}

TEST(LoopbackBus, EventTextsAreTerminatedWhateverTheSenderWrote) {
  EventDatagram e;
  std::memset(&e, 'A', sizeof e);
  const BusMessage m = ClassifyDatagram(reinterpret_cast<const uint8_t*>(&e), sizeof e);
  ASSERT_EQ(m.kind, BusMessage::Event);
  EXPECT_EQ(std::strlen(m.event.siteName), sizeof e.siteName - 1);
  EXPECT_EQ(std::strlen(m.event.time), sizeof e.time - 1);
}

// The port's socket file in the test's folder.
std::string PortPath(uint16_t port) {
  sockaddr_un addr;
  socklen_t length = 0;
  std::string folder;
  EXPECT_TRUE(UserInstanceFolder(&folder));
  EXPECT_TRUE(net::LocalPortAddress(folder, port, &addr, &length));
  return addr.sun_path;
}

TEST(LoopbackBus, BindsTheFirstFreePortAndCarriesDatagramsInOrder) {
  // The first two ports are taken by other buses; this one takes the third.
  LoopbackBus a, b;
  ASSERT_TRUE(a.Init());
  ASSERT_TRUE(b.Init());
  EXPECT_EQ(a.OwnPort(), kFirstBusPort);
  EXPECT_EQ(b.OwnPort(), kFirstBusPort + 1);
  LoopbackBus bus;
  ASSERT_TRUE(bus.Init());
  EXPECT_EQ(bus.OwnPort(), kFirstBusPort + 2);
  struct stat st {};
  ASSERT_EQ(lstat(PortPath(bus.OwnPort()).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  LoopbackCommand cmd{LBC_SITE_CONNECTED, 5, 16, 3, 0, 0};
  EventDatagram ev{};
  std::strcpy(ev.siteName, "Gate");
  ev.channel = 2;
  ASSERT_TRUE(bus.SendCommand(cmd));
  ASSERT_TRUE(bus.SendText("$GROUPINFO:UPDATE t_siteList SET f_maxCh = 4"));
  ASSERT_TRUE(bus.SendEvent(ev));
  EXPECT_FALSE(bus.SendText(std::string(1024, 'x')));  // longer than a datagram of the bus

  BusMessage m = bus.Receive(2000);
  ASSERT_EQ(m.kind, BusMessage::Command);
  EXPECT_EQ(m.command.site, 5);
  EXPECT_EQ(m.command.info1, 16);
  m = bus.Receive(2000);
  ASSERT_EQ(m.kind, BusMessage::GroupInfoSql);
  EXPECT_EQ(m.sql, "UPDATE t_siteList SET f_maxCh = 4");
  m = bus.Receive(2000);
  ASSERT_EQ(m.kind, BusMessage::Event);
  EXPECT_STREQ(m.event.siteName, "Gate");
  EXPECT_EQ(bus.Receive(50).kind, BusMessage::None);

  // A closed bus leaves no socket file, and its port is the next one's.
  const std::string path = PortPath(a.OwnPort());
  a.Close();
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  LoopbackBus again;
  ASSERT_TRUE(again.Init());
  EXPECT_EQ(again.OwnPort(), kFirstBusPort);
  EXPECT_EQ(bus.ForeignDatagrams(), 0u);
}

TEST(LoopbackBus, TakesOverTheSocketFileOfAProcessThatEnded) {
  // A process that ends without closing its bus leaves the socket file, and its lock goes
  // with it.
  const std::string path = PortPath(kFirstBusPort);
  const int left = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(left, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(left);
  ASSERT_EQ(access(path.c_str(), F_OK), 0);

  LoopbackBus bus;
  ASSERT_TRUE(bus.Init());
  EXPECT_EQ(bus.OwnPort(), kFirstBusPort);
  ASSERT_TRUE(bus.SendCommand(LoopbackCommand{LBC_SYNC_SITES, 0, 0, 0, 0, 0}));
  const BusMessage m = bus.Receive(2000);
  ASSERT_EQ(m.kind, BusMessage::Command);
  EXPECT_EQ(m.command.code, LBC_SYNC_SITES);
}

TEST(LoopbackBus, BusesStartingAtOnceTakeDifferentPorts) {
  constexpr int kBuses = 8;
  std::vector<std::unique_ptr<LoopbackBus>> buses;
  for (int i = 0; i < kBuses; ++i) buses.push_back(std::make_unique<LoopbackBus>());
  std::vector<std::thread> starts;
  std::latch together(kBuses);
  for (auto& bus : buses) {
    starts.emplace_back([&together, b = bus.get()] {
      together.arrive_and_wait();
      b->Init(kFirstBusPort, kLastBusPort, 0);
    });
  }
  for (std::thread& t : starts) t.join();
  std::set<uint16_t> ports;
  for (auto& bus : buses) ports.insert(bus->OwnPort());
  EXPECT_EQ(ports.size(), static_cast<size_t>(kBuses));
  EXPECT_EQ(*ports.begin(), kFirstBusPort);
  EXPECT_EQ(*ports.rbegin(), kFirstBusPort + kBuses - 1);
}

// Another process's bus (a secondary client's) sends more than the receive queue holds
// while the reader is busy: the sender waits for room, and nothing is lost or reordered.
TEST(LoopbackBus, ABurstFromAnotherBusWaitsForRoom) {
  LoopbackBus main, secondary;
  ASSERT_TRUE(main.Init());
  ASSERT_TRUE(secondary.Init(kFirstBusPort + 2));
  secondary.SetTargetPort(main.OwnPort());
  constexpr int kCount = 300;
  std::atomic<int> sent{0};
  std::thread sender([&] {
    for (int i = 0; i < kCount; ++i) {
      const std::string text = "$GROUPINFO:UPDATE t_groupList SET f_tryConnect = " + std::to_string(i) + " " +
                               std::string(static_cast<size_t>(i % 900), 'x');
      if (!(i % 2 == 0 ? secondary.SendText(text)
                       : secondary.SendCommand(LoopbackCommand{LBC_SITE_DISCONNECTED, i, 0, 0, 0, 0}))) {
        break;
      }
      ++sent;
    }
  });
  for (int i = 0; i < kCount; ++i) {
    const BusMessage m = main.Receive(10000);
    ASSERT_TRUE(m.read) << "lost from datagram " << i << " on, " << sent.load() << " sent";
    if (i % 2 == 0) {
      ASSERT_EQ(m.kind, BusMessage::GroupInfoSql) << i;
      EXPECT_EQ(m.sql.rfind("UPDATE t_groupList SET f_tryConnect = " + std::to_string(i) + " ", 0), 0u);
    } else {
      ASSERT_EQ(m.kind, BusMessage::Command) << i;
      EXPECT_EQ(m.command.site, i);
    }
  }
  sender.join();
  EXPECT_EQ(sent.load(), kCount);
}

// A file at the bus's place is moved aside and the bus bound there again, however many
// entries were moved aside from there before; the datagram sent meanwhile goes through.
TEST(LoopbackBus, HealsItsPlaceHoweverManyEntriesWereMovedAsideBefore) {
  LoopbackBus bus;
  ASSERT_TRUE(bus.Init());
  const std::string path = PortPath(bus.OwnPort());
  constexpr int kBefore = 1000;
  for (int n = 1; n <= kBefore; ++n) close(open((path + ".aside-" + std::to_string(n)).c_str(), O_CREAT | O_WRONLY, 0600));
  ASSERT_EQ(rename(path.c_str(), (path + ".gone").c_str()), 0);
  close(open(path.c_str(), O_CREAT | O_WRONLY, 0600));
  EXPECT_TRUE(bus.SendCommand(LoopbackCommand{LBC_SYNC_SITES, 0, 0, 0, 0, 0}));
  EXPECT_EQ(bus.Receive(2000).command.code, LBC_SYNC_SITES);
  struct stat st {};
  EXPECT_EQ(lstat((path + ".aside-" + std::to_string(kBefore + 1)).c_str(), &st), 0);
  bus.Close();
  for (int n = 1; n <= kBefore + 1; ++n) unlink((path + ".aside-" + std::to_string(n)).c_str());
  unlink((path + ".gone").c_str());
}

// Fills port's receive queue from a socket of its own; the datagrams sent.
int FillQueue(uint16_t port) {
  net::LocalDatagramPort filler;
  if (filler.Bind(port + 1, kLastBusPort, 0) == 0) return 0;
  int queued = 0;
  LoopbackCommand c{LBC_SYNC_SITES, 0, 0, 0, 0, 0};
  while (filler.SendTo(port, &c, sizeof c, false) == net::LocalDatagramPort::Sent::Yes) c.site = ++queued;
  return queued;
}

// Takes what port holds off it; the sites of the commands.
std::vector<int> Drain(net::LocalDatagramPort& port) {
  std::vector<int> sites;
  LoopbackCommand got{};
  while (port.Receive(&got, sizeof got).length == static_cast<long>(sizeof got)) sites.push_back(got.site);
  return sites;
}

// A datagram to another bus that cannot take it yet (its queue is full, or its place is
// being mended) is handed over at once: the caller goes on, and the datagram follows once
// the other bus can take it.
TEST(LoopbackBus, ASendThatMustWaitLeavesTheCallerAtOnce) {
  enum class Obstacle { FullQueue, PlaceBeingMended };
  const struct {
    const char* name;
    Obstacle obstacle;
  } cases[] = {{"the other bus's queue is full", Obstacle::FullQueue},
               {"the other bus's place is being mended", Obstacle::PlaceBeingMended}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    net::LocalDatagramPort other;
    ASSERT_NE(other.Bind(kFirstBusPort, kLastBusPort, 0), 0);
    LoopbackBus secondary;
    ASSERT_TRUE(secondary.Init(other.Port() + 2));
    secondary.SetTargetPort(other.Port());
    const std::string path = PortPath(other.Port());
    int queued = 0;
    if (c.obstacle == Obstacle::FullQueue) {
      queued = FillQueue(other.Port());
      ASSERT_GT(queued, 0);
    } else {
      // Something else stands at the other bus's place until that bus puts its socket back.
      ASSERT_EQ(rename(path.c_str(), (path + ".held").c_str()), 0);
      close(open(path.c_str(), O_CREAT | O_WRONLY, 0600));
    }
    // Only once the sends have returned does the other bus take datagrams again.
    ASSERT_TRUE(secondary.SendCommand(LoopbackCommand{LBC_MONITOR_CLOSED, 100, 0, 0, 0, 0}));
    ASSERT_TRUE(secondary.SendCommand(LoopbackCommand{LBC_MONITOR_CLOSED, 101, 0, 0, 0, 0}));
    if (c.obstacle == Obstacle::PlaceBeingMended) {
      ASSERT_EQ(unlink(path.c_str()), 0);
      ASSERT_EQ(rename((path + ".held").c_str(), path.c_str()), 0);
    }
    std::vector<int> sites;
    ASSERT_TRUE(Eventually([&] {
      for (int site : Drain(other)) sites.push_back(site);
      return secondary.Unsent() == 0 && sites.size() >= static_cast<size_t>(queued + 2);
    })) << secondary.Unsent() << " unsent, " << sites.size() << " arrived";
    std::vector<int> expected;
    for (int i = 0; i < queued; ++i) expected.push_back(i);
    expected.push_back(100);
    expected.push_back(101);
    EXPECT_EQ(sites, expected);
    EXPECT_EQ(secondary.LostToOthers(), 0u);
  }
}

// A bus whose process does not read (it hangs: its reader does not run) lets a datagram
// wait for the whole wait; it is not waited on again until it reads; one that is gone
// loses what is sent to it at once. The own port is never stalled by another's.
TEST(LoopbackBus, AStalledBusIsNotWaitedOnAgainUntilItReads) {
  net::LocalDatagramPort hung;
  ASSERT_NE(hung.Bind(kFirstBusPort, kLastBusPort, 0), 0);
  LoopbackBus secondary;
  ASSERT_TRUE(secondary.Init(hung.Port() + 2));
  secondary.SetTargetPort(hung.Port());
  const int queued = FillQueue(hung.Port());
  ASSERT_GT(queued, 0);
  ASSERT_TRUE(secondary.SendCommand(LoopbackCommand{LBC_SYNC_SITES, -1, 0, 0, 0, 0}));
  ASSERT_TRUE(Eventually([&] { return secondary.LostToOthers() == 1; }));
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(secondary.SendCommand(LoopbackCommand{LBC_SYNC_SITES, -2, 0, 0, 0, 0}));
  ASSERT_TRUE(Eventually([&] { return secondary.LostToOthers() == 2; }));
  // A datagram that waited would be lost only after the whole wait.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(kBusSendWaitMs));
  ASSERT_TRUE(secondary.SendCommandTo(LoopbackCommand{LBC_LOAD_GROUP, 0, 0, 0, 0, 0}, secondary.OwnPort()));
  EXPECT_EQ(secondary.Receive(2000).command.code, LBC_LOAD_GROUP);
  // The hung bus reads one: the next datagram takes its place.
  LoopbackCommand got{};
  ASSERT_EQ(hung.Receive(&got, sizeof got).length, static_cast<long>(sizeof got));
  EXPECT_EQ(got.site, 0);
  ASSERT_TRUE(secondary.SendCommand(LoopbackCommand{LBC_SYNC_SITES, queued, 0, 0, 0, 0}));
  ASSERT_TRUE(Eventually([&] { return secondary.SentToOthers() == 1; }));
  std::vector<int> expected;
  for (int i = 1; i <= queued; ++i) expected.push_back(i);
  EXPECT_EQ(Drain(hung), expected);
  const uint16_t gone = hung.Port();
  hung.Close();
  EXPECT_TRUE(secondary.SendCommandTo(LoopbackCommand{LBC_SYNC_SITES, 0, 0, 0, 0, 0}, gone));
  EXPECT_TRUE(Eventually([&] { return secondary.LostToOthers() == 3; }));
}

// The dropped datagrams that the log's episodes count, and the episodes.
uint64_t LoggedDrops(const testing_support::WarningLog& log, size_t* episodes) {
  const std::vector<std::string> lines = log.Matching(" datagrams beyond their senders' share");
  *episodes = lines.size();
  uint64_t total = 0;
  for (const std::string& line : lines) total += std::stoull(line.substr(line.find("bus: ") + 5));
  return total;
}

// While a careless process of the user's forks short-lived senders that flood the bus far
// beyond its queue, a program that the client started (a secondary client) sends its
// statements and the client sends to itself: neither loses anything, nor is anything
// reordered; the flood's children share what is left, and their losses are logged
// together, not once per child.
TEST(LoopbackBus, TheClientAndItsProgramsFindRoomBesideAForkingFlood) {
  constexpr int kChildren = 120;
  constexpr int kPerChild = 50;
  constexpr int kFloodBytes = 1000;
  constexpr int kSteady = 400;
  constexpr int kOwn = 100;
  const testing_support::WarningLog log;
  LoopbackBus main;
  ASSERT_TRUE(main.Init());
  const std::string path = PortPath(main.OwnPort());
  testing_support::ChildProcess secondary, flood;
  ASSERT_TRUE(secondary.Start({BUS_SENDER, "--steady", path, std::to_string(kSteady)}));
  const std::string pid = secondary.ReadLine(30000);
  ASSERT_EQ(pid.rfind("pid=", 0), 0u) << pid;
  LoopbackBus::AddOwnProgram(static_cast<pid_t>(std::stoi(pid.substr(4))));
  // Nobody reads: the flood fills the queue and goes on; then the others send into it.
  ASSERT_TRUE(flood.Start({BUS_SENDER, "--fork-flood", path, std::to_string(kChildren), std::to_string(kPerChild),
                           std::to_string(kFloodBytes)}));
  ASSERT_EQ(flood.ReadLine(30000).rfind("pid=", 0), 0u);
  ASSERT_EQ(flood.ReadLine(60000), "flooded " + std::to_string(kChildren * kPerChild));
  secondary.CloseInput();
  for (int i = 0; i < kOwn; ++i) ASSERT_TRUE(main.SendCommand(LoopbackCommand{LBC_SITE_CONNECTING, i, 0, 0, 0, 0}));
  ASSERT_EQ(secondary.ReadLine(60000), "sent " + std::to_string(kSteady));

  int steady = 0, own = 0, flooded = 0;
  for (BusMessage m = main.Receive(2000); m.read; m = main.Receive(2000)) {
    if (m.kind == BusMessage::GroupInfoSql) {
      EXPECT_EQ(m.sql, "UPDATE t_groupList SET f_tryConnect = " + std::to_string(steady));
      ++steady;
    } else if (m.kind == BusMessage::Command) {
      EXPECT_EQ(m.command.site, own);
      ++own;
    } else {
      ++flooded;
    }
  }
  EXPECT_EQ(steady, kSteady);
  EXPECT_EQ(own, kOwn);
  size_t episodes = 0;
  ASSERT_TRUE(Eventually([&] { return LoggedDrops(log, &episodes) == static_cast<uint64_t>(kChildren * kPerChild - flooded); }))
      << LoggedDrops(log, &episodes) << " logged, " << kChildren * kPerChild - flooded << " lost";
  EXPECT_GT(flooded, 0);
  EXPECT_GE(episodes, 1u);
  EXPECT_LE(episodes, 3u);
}

TEST(LoopbackBus, WithoutTheUsersFolderThereIsNoBusAndItSaysWhy) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
  const char* own = getenv("VMS_INSTANCE_DIR");
  ASSERT_NE(own, nullptr);
  const std::string previous = own;
  setenv("VMS_INSTANCE_DIR", dir.path().toLocal8Bit().constData(), 1);
  LoopbackBus bus;
  EXPECT_FALSE(bus.Init());
  EXPECT_NE(bus.InitError().find("mode 0755"), std::string::npos) << bus.InitError();
  EXPECT_EQ(bus.OwnPort(), 0);
  EXPECT_FALSE(bus.SendCommand(LoopbackCommand{LBC_SYNC_SITES, 0, 0, 0, 0, 0}));
  setenv("VMS_INSTANCE_DIR", previous.c_str(), 1);
  // No free port in the range.
  LoopbackBus holder;
  ASSERT_TRUE(holder.Init(kFirstBusPort, kFirstBusPort));
  EXPECT_FALSE(bus.Init(kFirstBusPort, kFirstBusPort));
  EXPECT_NE(bus.InitError().find("no free port"), std::string::npos) << bus.InitError();
}

}  // namespace
}  // namespace client
