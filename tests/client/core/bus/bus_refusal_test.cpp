// One bad datagram on the bus: the loader thread hands it to the frame, the frame refuses
// it, and the next statement runs at once. Boxes behave as the real ones do: modal, the
// window messages served while they are open.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "tests/client/core/harness/core_harness.h"

namespace core_test {
namespace {

using client_test::RawRows;

class BusRefusals : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    previous_ = SetMessageBoxHandler([this](const QString& text, const QString& caption, BoxIcon icon) {
      ++boxesOpen;
      if (previous_) previous_(text, caption, icon);
      // Open until the test closes it, serving the windows meanwhile as a modal box does.
      testing_support::RunUntil([this] { return closeBox.has_value() && (*closeBox)(); }, 60000);
      --boxesOpen;
    });
  }
  void TearDown() override {
    SetMessageBoxHandler(previous_);
    CoreFixture::TearDown();
  }

  std::string Language() { return Rows("SELECT f_language FROM t_appSetup")[0][0]; }

  // Every row of both databases but the language setting, which the probes write.
  std::vector<std::vector<std::string>> Everything() {
    std::vector<std::vector<std::string>> all;
    for (const char* t : {"t_siteList", "t_groupList", "t_groupInfo", "t_version"}) {
      for (auto& row : Rows(std::string("SELECT * FROM ") + t)) all.push_back(row);
    }
    for (const char* t : {"t_event", "t_time"}) {
      for (auto& row : RawRows(data->EventLog(), std::string("SELECT * FROM ") + t)) all.push_back(row);
    }
    return all;
  }

  std::optional<std::function<bool()>> closeBox;
  int boxesOpen = 0;

 private:
  MessageBoxHandler previous_;
};

TEST_F(BusRefusals, ABadStatementIsRefusedAndTheNextRunsAtOnce) {
  // Rows for the statements that reach over many of them.
  Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
       "INSERT INTO t_groupList (f_groupName, f_siteName, f_connection, f_tryConnect, f_streamType, f_IFrame) "
       "SELECT 'Group ' || (i / 64), 'Site ' || i, 0, 0, 0, 0 FROM n");
  client_test::RawExec(data->EventLog(),
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                       "INSERT INTO t_event SELECT 'Gate', '2024-05-31 12:00:00', 1 + i % 16, 0, 0, 1, 0 FROM n");
  MakeGroup("Lobby", {"Door"});

  struct Case {
    const char* name;
    const char* datagram;
  };
  const Case cases[] = {
      {"syntax error", "$GROUPINFO:UPDATE t_groupInfo SET f_connected = WHERE f_groupName = 'Lobby'"},
      {"unknown column", "$GROUPINFO:UPDATE t_groupInfo SET f_nothing = 1 WHERE f_groupName = 'Lobby'"},
      {"wrong value count", "$GROUPINFO:INSERT INTO t_groupList (f_groupName, f_siteName) VALUES ('Lobby')"},
      {"a date that is no date", "$EVENTLOG:DELETE FROM t_event WHERE f_datetime < #2024/02/30#"},
      {"zeroblob", "$EVENTLOG:INSERT INTO t_event (f_siteName, f_channel) VALUES (zeroblob(50000000), 1)"},
      {"randomblob", "$EVENTLOG:UPDATE t_event SET f_siteName = randomblob(100) WHERE f_channel = 1"},
      {"a join", "$GROUPINFO:UPDATE t_groupList SET f_tryConnect = 1 FROM t_siteList "
                 "WHERE t_siteList.f_siteName = t_groupList.f_siteName"},
      {"a three-way self-join", "$EVENTLOG:DELETE FROM t_event WHERE f_channel IN "
                                "(SELECT a.f_channel FROM t_event a, t_event b, t_event c WHERE a.f_alarm = 2)"},
      {"a subquery of the own table", "$GROUPINFO:UPDATE t_groupList SET f_tryConnect = "
                                      "(SELECT count(*) FROM t_groupList) WHERE f_siteName = 'Door'"},
      {"an insert of selected rows", "$EVENTLOG:INSERT INTO t_time (f_date) SELECT f_datetime FROM t_event"},
      {"a 1,000-row update", "$GROUPINFO:UPDATE t_groupList SET f_tryConnect = 1 - f_tryConnect"},
      {"printf", "$GROUPINFO:UPDATE t_groupInfo SET f_screenPos = printf('%.100000c', 'x') "
                 "WHERE f_groupName = 'Lobby'"},
      {"an oversized value", "$GROUPINFO:UPDATE t_groupInfo SET f_screenPos = "
                             "hex(hex(hex(hex(hex(hex(hex(f_screenPos))))))) WHERE f_groupName = 'Lobby'"},
      {"a value grown past an event's size", "$EVENTLOG:UPDATE t_event SET f_siteName = "
                                             "hex(hex(hex(hex(hex(hex(hex(f_siteName))))))) WHERE f_channel = 2"},
  };
  const auto before = Everything();
  int language = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(app->SendLoopbackText(QString::fromUtf8(c.datagram)));
    const std::string valid = "UPDATE t_appSetup SET f_language = " + std::to_string(++language) + " WHERE ID = 1";
    ASSERT_TRUE(app->SendLoopbackText(QString::fromStdString("$GROUPINFO:" + valid)));
    // The frame's message loop is this thread's: a box opened by the bad statement would
    // hold the valid one until the deadline.
    EXPECT_TRUE(testing_support::RunUntil([&] { return Language() == std::to_string(language); }, 30000));
    EXPECT_EQ(boxesOpen, 0);
    EXPECT_TRUE(client_test::TakeBoxes().empty()) << "a refusal shows no box";
    EXPECT_TRUE(Everything() == before) << "the refused statement changed the databases";
  }
  EXPECT_EQ(frame.Count("GROUPINFO_SQL UPDATE t_groupList SET f_tryConnect = 1 - f_tryConnect"), 1u);
}

TEST_F(BusRefusals, TheClientsOwnStatementsAreNotBounded) {
  // A bus statement first: its limits must not stay on the connection.
  ASSERT_TRUE(app->SendLoopbackText(QStringLiteral("$GROUPINFO:UPDATE t_appSetup SET f_language = 3 WHERE ID = 1")));
  ASSERT_TRUE(testing_support::RunUntil([&] { return Language() == "3"; }, 30000));
  Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
       "INSERT INTO t_groupList (f_groupName, f_siteName, f_connection, f_tryConnect, f_streamType, f_IFrame) "
       "SELECT 'Group', 'Site ' || i, 0, 0, 0, 0 FROM n");
  MakeGroup("Lobby", {"Door"});
  CSQLQuery& q = app->SettingsQuery();
  MutexLock lock(q.SessionLock());
  for (const char* sql : {"UPDATE t_groupList SET f_tryConnect = 1",
                          "UPDATE t_groupInfo SET f_screenPos = printf('%.100000c', 'x') WHERE f_groupName = 'Lobby'",
                          "SELECT count(*) FROM t_groupList a, t_groupList b WHERE a.f_index < 100 AND b.f_index < 100"}) {
    q.Reset();
    q.SetSQL(QString::fromUtf8(sql));
    EXPECT_TRUE(q.ExecuteLocked()) << sql << ": " << q.GetErrorText().toStdString();
    q.Reset();
  }
  EXPECT_EQ(Rows("SELECT count(*) FROM t_groupList WHERE f_tryConnect = 1")[0][0], "1001");
  EXPECT_EQ(Rows("SELECT length(f_screenPos) FROM t_groupInfo")[0][0], "100000");
}

// A burst of statements that fail, while they are prepared or while they run, holds
// nothing: those that failed while they ran are told in one box, shown from the event
// loop, and the good statement behind them is in the file while that box is up. A box once
// stood open until the operator closed it, and the bus waited behind it; the box here runs
// the event loop as a real one does, for an operator who closes it only when the good
// statement is stored, so a bus that waited behind the box would never see it stored.
TEST_F(BusRefusals, AFailingBurstIsToldInOneBoxAndTheNextStatementIsStoredAtOnce) {
  int boxes = 0;
  QString told;
  bool storedWhileTheBoxWasUp = false;
  SetMessageBoxHandler([&](const QString& text, const QString&, BoxIcon) {
    ++boxes;
    told = text;
    storedWhileTheBoxWasUp = testing_support::RunUntil([&] { return Language() == "77"; }, 60000);
  });
  for (int i = 0; i < 50; ++i) {
    const std::string failing = i % 2 == 0
        // The key is taken: it fails while it runs.
        ? "INSERT INTO t_appSetup (ID, f_language) VALUES (1, " + std::to_string(i) + ")"
        // No such column: it fails while it is prepared.
        : "UPDATE t_appSetup SET f_nothing = " + std::to_string(i) + " WHERE ID = 1";
    ASSERT_TRUE(app->SendLoopbackText(QString::fromStdString("$GROUPINFO:" + failing)));
  }
  ASSERT_TRUE(app->SendLoopbackText(QStringLiteral("$GROUPINFO:UPDATE t_appSetup SET f_language = 77 WHERE ID = 1")));
  ASSERT_TRUE(testing_support::RunUntil([&] { return boxes == 1 && Language() == "77"; }, 120000));
  EXPECT_TRUE(storedWhileTheBoxWasUp) << "the good statement waited behind the box";
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(told, QStringLiteral("UNIQUE constraint failed: t_appSetup.ID\n"));
  EXPECT_EQ(Rows("SELECT count(*) FROM t_appSetup")[0][0], "1");
}

}  // namespace
}  // namespace core_test
