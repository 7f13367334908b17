// The loader thread against recording stand-ins of the frame and the view, with a real bus
// and fresh databases.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/client/core/harness/core_harness.h"

namespace core_test {
namespace {

using client::LoopbackCommand;
using testing_support::RunUntil;

class LoaderTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    frame.openGroup = [this] { doc->SetGroupName(QStringLiteral("Bob's")); };
  }

  void Command(int code, int site = 0, int info1 = 0, int info2 = 0, int channel = 0, int value = 0) {
    ASSERT_TRUE(app->SendLoopbackCommand(LoopbackCommand{code, site, info1, info2, channel, value}));
  }

  // The frame's lines without the statements it ran.
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const std::string& s : frame.Log()) {
      if (s.rfind("GROUPINFO_SQL", 0) != 0 && s.rfind("EVENTLOG_SQL", 0) != 0) out.push_back(s);
    }
    return out;
  }

  bool WaitFor(const std::string& line, size_t times = 1) {
    return RunUntil([&] { return frame.Count(line) >= times; }, 30000);
  }

  // Loads "Bob's" with the sites Gate and O'Hara.
  void LoadGroup() {
    MakeGroup("Bob''s", {"Gate", "O''Hara"});
    Command(client::LBC_LOAD_GROUP);
    ASSERT_TRUE(WaitFor("WAIT 0 0"));
  }
};

TEST_F(LoaderTest, LoadingAGroupFillsTheTableAndDrivesTheFrameInOrder) {
  Exec("UPDATE t_groupList SET f_connection = 1");
  LoadGroup();
  const std::vector<std::string> expected = {
      "OPEN_GROUP",
      "INIT_SCREEN_POSITIONS 0 1 2 3",
      "SET_SELECT_POS 16 0",
      "RECONNECT_SITES",
      "REFRESH_HEALTH",
      "TREE_PANE 0",
      "TREE_CLEAR",
      "TREE_ADD_SITE Gate",
      "TREE_ADD_SITE O'Hara",
      "TREE_PANE 1",
      "WAIT 0 0",
  };
  EXPECT_EQ(Messages(), expected);

  const client::CLoadDB& table = doc->SiteTable();
  EXPECT_EQ(table.CountSites(), 2);
  EXPECT_EQ(table.GetSiteName(1), QStringLiteral("O'Hara"));
  EXPECT_EQ(table.GetSiteMaxChannels(0), 4);
  EXPECT_EQ(table.GetChannelName(0, 1), QStringLiteral("CH-2"));
  EXPECT_EQ(table.GetChannelName(0, 2), QString());
  EXPECT_EQ(table.GetSplitMode(), 16);
  EXPECT_EQ(table.GetScreenMapEntry(0), 1);   // site 0, channel 1
  EXPECT_EQ(table.GetScreenMapEntry(1), -1);
  EXPECT_EQ(table.GetScreenMapEntry(40), -1);
  // The connection marks of the last run were reset.
  EXPECT_EQ(Rows("SELECT count(*) FROM t_groupList WHERE f_connection > 0")[0][0], "0");
}

TEST_F(LoaderTest, AConnectedSiteIsRecordedAndShownAtTheNextReRead) {
  LoadGroup();
  frame.ClearLog();
  Command(client::LBC_SITE_CONNECTED, 1, 4, 120);
  Command(client::LBC_SYNC_SITES);
  ASSERT_TRUE(WaitFor("TREE_PANE 1"));
  ASSERT_TRUE(RunUntil([&] {
    auto v = view.Log();
    return std::find(v.begin(), v.end(), "SITE_CHANNELS 1") != v.end();
  }));
  ASSERT_TRUE(Settle());
  const std::vector<std::string> expected = {
      "LOG_STATUS 1 1",
      "TREE_PANE 0",
      "TREE_REMOVE_CHANNELS 1",
      "TREE_SITE_STATE 1 1",
      "TREE_ADD_CHANNEL 1 CH-1",
      "TREE_ADD_CHANNEL 1 CH-2",
      "TREE_ADD_CHANNEL 1 ",
      "TREE_ADD_CHANNEL 1 ",
      "TREE_PANE 1",
  };
  EXPECT_EQ(Messages(), expected);
  EXPECT_EQ(view.Log(), (std::vector<std::string>{"REQUEST_CHANNEL_NAMES 1", "SITE_CHANNELS 1"}));
  // Recorded by the loader's own statements, with the quoted names.
  EXPECT_EQ(Rows("SELECT f_siteName, f_connection FROM t_groupList ORDER BY f_index"),
            (std::vector<std::vector<std::string>>{{"Gate", "0"}, {"O'Hara", "1"}}));
  EXPECT_EQ(Rows("SELECT f_channelName FROM t_siteList WHERE f_siteName = 'O''Hara'")[0][0], "CH-1§CH-2§§§");
  EXPECT_EQ(doc->SiteTable().IsSiteConnected(1), 1);

  // The same state at the next re-read shows nothing again.
  frame.ClearLog();
  Command(client::LBC_SYNC_SITES);
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(Messages().empty());
}

// The group's table renamed away while the program runs: the re-read that fails every 1.5 s
// is told in one box, then only logged. A group loaded meanwhile comes without its sites;
// once the table is back, the next re-read loads it again by itself, tree and
// reconnection included, and the re-reads after that only re-read.
TEST_F(LoaderTest, ABrokenGroupTableIsToldOnceAndTheGroupIsLoadedAgainWhenItIsBack) {
  LoadGroup();
  ASSERT_TRUE(Settle());
  client_test::TakeBoxes();
  Exec("ALTER TABLE t_groupList RENAME TO t_groupListAway");
  for (int i = 0; i < 4; ++i) {  // each after the box before it was answered
    Command(client::LBC_SYNC_SITES);
    ASSERT_TRUE(Settle());
  }
  const auto boxes = client_test::TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("no such table: t_groupList\n"));

  frame.ClearLog();
  Command(client::LBC_LOAD_GROUP);
  ASSERT_TRUE(WaitFor("WAIT 0 0"));
  EXPECT_EQ(doc->SiteTable().CountSites(), 0);
  EXPECT_EQ(frame.Count("TREE_ADD_SITE Gate"), 0u);
  ASSERT_TRUE(Settle());
  client_test::TakeBoxes();

  Exec("ALTER TABLE t_groupListAway RENAME TO t_groupList");
  frame.ClearLog();
  Command(client::LBC_SYNC_SITES);
  ASSERT_TRUE(WaitFor("WAIT 0 0"));
  EXPECT_EQ(frame.Count("RECONNECT_SITES"), 1u);
  EXPECT_EQ(frame.Count("TREE_ADD_SITE O'Hara"), 1u);
  EXPECT_EQ(doc->SiteTable().CountSites(), 2);
  EXPECT_EQ(doc->SiteTable().GetChannelName(0, 1), QStringLiteral("CH-2"));
  frame.ClearLog();
  Command(client::LBC_SYNC_SITES);
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(client_test::TakeBoxes().empty());
}

// A connected site whose connection is lost is shown so at once: not connected, its channels
// gone, "Connecting..." under it and, once per loss, "Connection is not good." in the log.
// When it is back, the next re-read lists its channels again and places them on their
// screens. Each case starts from the site connected (so its next loss is told again).
TEST_F(LoaderTest, ALostSiteIsToldOnceAndListedAgainWhenItIsBack) {
  LoadGroup();
  const std::vector<std::string> listed = {
      "LOG_STATUS 1 1",          "TREE_PANE 0",
      "TREE_REMOVE_CHANNELS 1",  "TREE_SITE_STATE 1 1",
      "TREE_ADD_CHANNEL 1 CH-1", "TREE_ADD_CHANNEL 1 CH-2",
      "TREE_ADD_CHANNEL 1 ",     "TREE_ADD_CHANNEL 1 ",
      "TREE_PANE 1",
  };
  const std::vector<std::string> lost = {
      "TREE_PANE 0",
      "TREE_SITE_STATE 1 0",
      "TREE_REMOVE_CHANNELS 1 CH-1",
      "TREE_REMOVE_CHANNELS 1 CH-2",
      "TREE_REMOVE_CHANNELS 1",
      "TREE_REMOVE_CHANNELS 1",
      "TREE_PANE 1",
  };
  size_t viewSeen = 0;
  // The view's messages since the last call.
  auto viewSince = [&] {
    const std::vector<std::string> all = view.Log();
    const std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(viewSeen), all.end());
    viewSeen = all.size();
    return fresh;
  };
  auto connection = [&] {
    return Rows("SELECT f_connection FROM t_groupList WHERE f_siteName = 'O''Hara'")[0][0];
  };
  auto connect = [&](const std::string& when) {
    frame.ClearLog();
    Command(client::LBC_SITE_CONNECTED, 1, 4, 120);
    Command(client::LBC_SYNC_SITES);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Messages(), listed) << when;
    EXPECT_EQ(viewSince(), (std::vector<std::string>{"REQUEST_CHANNEL_NAMES 1", "SITE_CHANNELS 1"})) << when;
    EXPECT_EQ(connection(), "1") << when;
  };
  ASSERT_NO_FATAL_FAILURE(connect("at the first connection"));

  struct Case {
    const char* what;
    std::vector<int> reports;  // the document's commands for the loss, in order
    bool logged;               // "Connection is not good." (the retry notice alone has no row)
  };
  const Case cases[] = {
      {"a lost connection", {client::LBC_CONNECT_FAILED}, true},
      {"a failed keep-alive", {client::LBC_KEEPALIVE_FAILED}, true},
      {"a lost connection, its retry and failed retries",
       {client::LBC_CONNECT_FAILED, client::LBC_SITE_CONNECTING, client::LBC_CONNECT_FAILED,
        client::LBC_SYNC_SITES, client::LBC_CONNECT_FAILED},
       true},
      {"the retry notice alone", {client::LBC_SITE_CONNECTING}, false},
  };
  for (const Case& c : cases) {
    frame.ClearLog();
    for (int code : c.reports) Command(code, code == client::LBC_SYNC_SITES ? 0 : 1);
    ASSERT_TRUE(Settle());
    std::vector<std::string> expected = lost;
    if (c.logged) expected.push_back("LOG_STATUS 1 7");
    EXPECT_EQ(Messages(), expected) << c.what;
    EXPECT_EQ(viewSince(), std::vector<std::string>{"SITE_CONNECTING 1"}) << c.what;
    EXPECT_EQ(doc->SiteTable().IsSiteConnected(1), 0) << c.what;
    EXPECT_EQ(connection(), "0") << c.what;
    ASSERT_NO_FATAL_FAILURE(connect(std::string("back after ") + c.what));
  }
}

TEST_F(LoaderTest, AReloadWaitsForAllSixtyFourConfirmations) {
  LoadGroup();
  frame.ClearLog();
  Command(client::LBC_RELOAD_GROUP);
  Command(client::LBC_SYNC_SITES);  // lost while the count-down runs
  for (int i = 0; i < 63; ++i) Command(client::LBC_SITE_DISCONNECTED, i);
  ASSERT_TRUE(WaitFor("TREE_CLEAR"));
  ASSERT_TRUE(Settle());
  // 63 of 64: still counting.
  EXPECT_EQ(frame.Count("OPEN_GROUP"), 0u);
  EXPECT_EQ(frame.Count("TREE_PANE 0"), 0u);
  Command(client::LBC_SITE_DISCONNECTED, 63);
  ASSERT_TRUE(WaitFor("WAIT 0 0", 2));
  const std::vector<std::string> got = Messages();
  const std::vector<std::string> head(got.begin(), got.begin() + std::min<size_t>(got.size(), 5));
  EXPECT_EQ(head, (std::vector<std::string>{"WAIT 1 13", "TREE_CLEAR", "WAIT 0 0", "WAIT 1 12", "OPEN_GROUP"}));
  EXPECT_EQ(frame.Count("TREE_ADD_SITE Gate"), 1u);
  EXPECT_EQ(doc->SiteTable().CountSites(), 2);
}

TEST_F(LoaderTest, ALostConfirmationEndsTheCountDownByTimeOut) {
  LoadGroup();
  doc->SiteTable().SetDisconnectTimeout(300);
  frame.ClearLog();
  Command(client::LBC_RELOAD_GROUP);
  for (int i = 0; i < 63; ++i) Command(client::LBC_SITE_DISCONNECTED, i);
  ASSERT_TRUE(WaitFor("OPEN_GROUP"));
  ASSERT_TRUE(WaitFor("WAIT 0 0", 2));
  const std::vector<std::string> got = Messages();
  ASSERT_GE(got.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 5),
            (std::vector<std::string>{"WAIT 1 13", "TREE_CLEAR", "WAIT 0 0", "WAIT 1 12", "OPEN_GROUP"}));
  // The bus serves commands again.
  frame.ClearLog();
  Command(client::LBC_MONITOR_CLOSED, 2);
  ASSERT_TRUE(WaitFor("MONITOR_CLOSED 2"));
}

TEST_F(LoaderTest, CommandsOutsideTheirRangesChangeNothing) {
  LoadGroup();
  frame.ClearLog();
  Command(client::LBC_SITE_CONNECTED, 64, 4, 1);
  Command(client::LBC_KEEPALIVE_FAILED, -1);
  Command(client::LBC_CHANNEL_NAME, 0, 0, 0, 16);
  Command(client::LBC_CHANNEL_NAME, 0, 0, 0, -1);
  Command(client::LBC_STREAM_TYPE, 0, 0, 0, 16, 1);
  Command(client::LBC_MONITOR_CLOSED, 4);
  Command(client::LBC_BAD_PASSWORD, 0);
  Command(client::LBC_BAD_PASSWORD, 0);  // once per site
  Command(client::LBC_STREAM_TYPE, 0, 0, 0, 3, -1);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Messages(), (std::vector<std::string>{"LOG_STATUS 0 6", "TREE_SITE_NOTE 0 Password incorrect.",
                                                  "LOG_CHANNEL 0 3 14"}));
  EXPECT_EQ(doc->SiteTable().GetChannelName(0, 0), QStringLiteral("CH-1"));
  EXPECT_TRUE(view.Log().empty());
}

}  // namespace
}  // namespace core_test
