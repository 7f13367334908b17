// A secondary client's datagrams while the main client's loader thread does not read: at
// the first start it waits on the frame (the first-start dialog) while the frame's sync
// commands pile up on its own bus, and during a reload of 64 sites it waits on the frame
// while the control's 64 confirmations pile up; at the first start also while a careless
// process of the user floods the bus with far more than its queue holds. The secondary's
// try-connect texts, event records, layout text and close notice and the main client's
// own event record are all sent and all reach the frame, in the order they were sent; the
// flood's excess is dropped and counted in the log. Against the real core, its loader
// thread, a real second bus and a real flooding process.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client/core/bus/loopback_bus.h"
#include "tests/client/core/harness/core_harness.h"
#include "tests/support/child_process.h"
#include "tests/support/other_user.h"

namespace core_test {
namespace {

using client::LoopbackCommand;
using testing_support::RunUntil;

constexpr int kSecondarySites = 20;
constexpr int kMonitor = 2;
// The frame's sync timer over 45 s of the first-start dialog.
constexpr int kSyncsWhileHeld = 30;
// The flood: five times what the queue holds, of datagrams that are no bus format.
constexpr int kFloodBytes = 1000;
constexpr int kFloodCount = 5 * static_cast<int>(client::kBusQueueBytes / (kFloodBytes + client::kBusQueueEntryBytes));

std::string TryConnectText(int i) {
  return "$GROUPINFO:UPDATE t_groupList SET f_tryConnect = 1 WHERE f_groupName = 'Sub' AND f_siteName = 'S" +
         std::to_string(i) + "'";
}
const char kLayoutText[] = "$GROUPINFO:UPDATE t_groupInfo SET f_firstPos = 0 WHERE f_groupName = 'Sub'";

class BusBacklog : public CoreFixture {
 protected:
  // What a secondary client sends to the main client's bus around its window's closing:
  // a try-connect text and an event record per site, its layout, its close notice. The
  // results of the sends, in order.
  std::vector<bool> SendAsSecondary() {
    client::LoopbackBus secondary;
    EXPECT_TRUE(secondary.Init(app->OwnBusPort() + 1));
    secondary.SetTargetPort(app->OwnBusPort());
    std::vector<bool> sent;
    for (int i = 0; i < kSecondarySites; ++i) {
      sent.push_back(secondary.SendText(TryConnectText(i)));
      EventDatagram e{};
      std::snprintf(e.siteName, sizeof e.siteName, "Sub%d", i);
      std::strcpy(e.time, "2026/12/15 12:00:00");
      e.channel = i % 16 + 1;
      e.motion = 1;
      sent.push_back(secondary.SendEvent(e));
    }
    sent.push_back(secondary.SendText(kLayoutText));
    sent.push_back(secondary.SendCommand(LoopbackCommand{client::LBC_MONITOR_CLOSED, kMonitor, 0, 0, 0, 0}));
    return sent;
  }

  // What reached the frame of the secondary's datagrams, in order.
  std::vector<std::string> SecondaryLines() {
    std::vector<std::string> out;
    for (const std::string& line : frame.Log()) {
      if (line.find("'Sub'") != std::string::npos || line.rfind("EVENT Sub", 0) == 0 ||
          line.rfind("MONITOR_CLOSED", 0) == 0) {
        out.push_back(line);
      }
    }
    return out;
  }

  static std::vector<std::string> Expected() {
    std::vector<std::string> out;
    for (int i = 0; i < kSecondarySites; ++i) {
      out.push_back("GROUPINFO_SQL " + TryConnectText(i).substr(11));
      out.push_back("EVENT Sub" + std::to_string(i) + " " + std::to_string(i % 16 + 1));
    }
    out.push_back(std::string("GROUPINFO_SQL ") + (kLayoutText + 11));
    out.push_back("MONITOR_CLOSED " + std::to_string(kMonitor));
    return out;
  }

  void Command(int code, int site = 0) {
    ASSERT_TRUE(app->SendLoopbackCommand(LoopbackCommand{code, site, 0, 0, 0, 0}));
  }
};

struct BacklogCase {
  const char* name;
  int sites;             // of the group loaded before, 0: none
  int command;           // what sets the loader to work
  const char* holdAt;    // the frame's line at which the loader is held
  int ownCode;           // what piles up on the main client's own bus meanwhile
  int ownCount;
  bool flood;            // another process of the user floods the bus meanwhile
};

// The datagrams that the log says were dropped of process pid.
uint64_t DroppedOf(const testing_support::WarningLog& log, const std::string& pid) {
  uint64_t dropped = 0;
  const std::string of = " of process " + pid;
  for (const std::string& line : log.Matching(" beyond their senders' share")) {
    const size_t at = line.find(of);
    if (at == std::string::npos || (at + of.size() < line.size() && std::isdigit(line[at + of.size()]))) continue;
    const size_t start = line.find_last_of(' ', at - 1) + 1;
    dropped += std::stoull(line.substr(start, at - start));
  }
  return dropped;
}

TEST_F(BusBacklog, ASecondarysDatagramsAllArriveInOrderWhileTheLoaderDoesNotRead) {
  const BacklogCase cases[] = {
      {"first start, the loader waiting on the dialog", 0, client::LBC_LOAD_GROUP, "OPEN_GROUP",
       client::LBC_SYNC_SITES, kSyncsWhileHeld, false},
      {"a reload of 64 sites", 64, client::LBC_RELOAD_GROUP, "TREE_CLEAR", client::LBC_SITE_DISCONNECTED,
       client::kMaxSites, false},
      {"first start beside a flood of the user's own", 0, client::LBC_LOAD_GROUP, "OPEN_GROUP",
       client::LBC_SYNC_SITES, kSyncsWhileHeld, true},
  };
  const testing_support::WarningLog log;
  UseFakeControl();
  frame.openGroup = [this] { doc->SetGroupName(QStringLiteral("G")); };
  for (const BacklogCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.sites > 0) {
      std::vector<std::string> names;
      for (int i = 0; i < c.sites; ++i) names.push_back("Site " + std::to_string(i));
      MakeGroup("G", names);
      Command(client::LBC_LOAD_GROUP);
      ASSERT_TRUE(RunUntil([&] { return frame.Count("REFRESH_HEALTH") > 0; }));
      ASSERT_TRUE(Settle());
      ASSERT_EQ(doc->SiteTable().CountSites(), c.sites);
    }
    frame.ClearLog();
    std::vector<bool> sent;
    bool held = false;
    bool ownSent = false;
    testing_support::ChildProcess flood;
    std::string floodPid;
    // On the frame's thread, while the loader thread waits for the frame: the flood fills
    // the bus's queue and goes on, the main client keeps sending to itself, and the
    // secondary sends everything before the loader reads again.
    frame.logged = [&](const std::string& line) {
      if (held || line != c.holdAt) return;
      held = true;
      if (c.flood) {
        EXPECT_TRUE(flood.Start({BUS_SENDER, "--flood", BusPath(app->OwnBusPort()), std::to_string(kFloodCount),
                                 std::to_string(kFloodBytes)}));
        floodPid = flood.ReadLine(30000);
        EXPECT_EQ(flood.ReadLine(30000), "half") << "the flood waits for room";
      }
      for (int i = 0; i < c.ownCount; ++i) Command(c.ownCode, i);
      EventDatagram own{};
      std::strcpy(own.siteName, "Own");
      std::strcpy(own.time, "2026/12/15 12:00:00");
      own.channel = 1;
      ownSent = app->SendEventDatagram(own);
      std::thread secondary([&] { sent = SendAsSecondary(); });
      secondary.join();
      if (c.flood) {
        EXPECT_EQ(flood.ReadLine(30000), "flooded " + std::to_string(kFloodCount));
      }
    };
    Command(c.command);
    ASSERT_TRUE(RunUntil([&] { return frame.Count("MONITOR_CLOSED " + std::to_string(kMonitor)) > 0; }, 60000));
    frame.logged = nullptr;
    EXPECT_TRUE(held);
    EXPECT_EQ(sent, std::vector<bool>(Expected().size(), true));
    EXPECT_EQ(SecondaryLines(), Expected());
    EXPECT_TRUE(ownSent);
    EXPECT_EQ(frame.Count("EVENT Own 1"), 1u);
    if (c.flood) {
      ASSERT_EQ(floodPid.rfind("pid=", 0), 0u) << floodPid;
      const std::string pid = floodPid.substr(4);
      // Logged once the flood's last queued datagram is taken: what the queue could not
      // hold is counted, and nothing more.
      ASSERT_TRUE(RunUntil([&] { return DroppedOf(log, pid) > 0; }));
      const uint64_t room = client::kBusQueueBytes / (kFloodBytes + client::kBusQueueEntryBytes);
      EXPECT_GE(DroppedOf(log, pid), kFloodCount - room);
      EXPECT_LT(DroppedOf(log, pid), static_cast<uint64_t>(kFloodCount));
      EXPECT_EQ(DroppedOf(log, std::to_string(getpid())), 0u);
      EXPECT_EQ(log.Count("to the own port are lost"), 0u);
    }
    ASSERT_TRUE(Settle());
  }
}

}  // namespace
}  // namespace core_test
