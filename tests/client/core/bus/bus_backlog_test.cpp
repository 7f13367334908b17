// A secondary client's datagrams while the main client's loader thread does not read: at
// the first start it waits on the frame (the first-start dialog) while the frame's sync
// commands pile up on its own bus, and during a reload of 64 sites it waits on the frame
// while the control's 64 confirmations pile up. The secondary's try-connect texts, event
// records, layout text and close notice are all sent and all reach the frame, in the
// order they were sent. Against the real core, its loader thread and a real second bus.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client/core/bus/loopback_bus.h"
#include "tests/client/core/harness/core_harness.h"

namespace core_test {
namespace {

using client::LoopbackCommand;
using testing_support::RunUntil;

constexpr int kSecondarySites = 20;
constexpr int kMonitor = 2;
// The frame's sync timer over 45 s of the first-start dialog.
constexpr int kSyncsWhileHeld = 30;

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
};

TEST_F(BusBacklog, ASecondarysDatagramsAllArriveInOrderWhileTheLoaderDoesNotRead) {
  const BacklogCase cases[] = {
      {"first start, the loader waiting on the dialog", 0, client::LBC_LOAD_GROUP, "OPEN_GROUP",
       client::LBC_SYNC_SITES, kSyncsWhileHeld},
      {"a reload of 64 sites", 64, client::LBC_RELOAD_GROUP, "TREE_CLEAR", client::LBC_SITE_DISCONNECTED,
       client::kMaxSites},
  };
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
    // On the frame's thread, while the loader thread waits for the frame: the main client
    // keeps sending to itself, and the secondary sends everything before the loader reads
    // again.
    frame.logged = [&](const std::string& line) {
      if (held || line != c.holdAt) return;
      held = true;
      for (int i = 0; i < c.ownCount; ++i) Command(c.ownCode, i);
      std::thread secondary([&] { sent = SendAsSecondary(); });
      secondary.join();
    };
    Command(c.command);
    ASSERT_TRUE(RunUntil([&] { return frame.Count("MONITOR_CLOSED " + std::to_string(kMonitor)) > 0; }, 60000));
    frame.logged = nullptr;
    EXPECT_TRUE(held);
    EXPECT_EQ(sent, std::vector<bool>(Expected().size(), true));
    EXPECT_EQ(SecondaryLines(), Expected());
    ASSERT_TRUE(Settle());
  }
}

}  // namespace
}  // namespace core_test
