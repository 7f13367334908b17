// What the bus must stand: a burst of datagrams while its reader is busy, and statements
// from any local process that must not reach beyond the client's own tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/core/app/bus_sql.h"
#include "client/core/bus/loopback_bus.h"
#include "client/core/db/databases.h"
#include "tests/client/core/test_support.h"

namespace client {
namespace {

TEST(BusBurst, ThreeHundredDatagramsWaitForAStalledReader) {
  LoopbackBus bus;
  ASSERT_TRUE(bus.Init());
  EXPECT_GE(bus.SendBufferBytes(), kBusSendBufferMin);

  // A group reload's mix: long statements, event records and confirmations, sent to the
  // own bus while nobody reads (as the loader thread sends them while it is busy).
  const int kCount = 300;
  for (int i = 0; i < kCount; ++i) {
    bool sent = false;
    switch (i % 3) {
      case 0: {
        std::string text = "$GROUPINFO:UPDATE t_groupInfo SET f_firstPos = " + std::to_string(i) + " WHERE f_groupName = '";
        text += std::string(1023 - text.size() - 1, 'g') + "'";
        ASSERT_EQ(text.size(), 1023u);
        sent = bus.SendText(text);
        break;
      }
      case 1: {
        EventDatagram e{};
        std::strcpy(e.siteName, "Gate");
        e.channel = i;
        sent = bus.SendEvent(e);
        break;
      }
      default:
        sent = bus.SendCommand(LoopbackCommand{LBC_SITE_DISCONNECTED, i, 0, 0, 0, 0});
        break;
    }
    ASSERT_TRUE(sent) << "datagram " << i;
  }

  for (int i = 0; i < kCount; ++i) {
    const BusMessage m = bus.Receive(5000);
    ASSERT_TRUE(m.read) << "lost from datagram " << i << " on (buffer " << bus.SendBufferBytes() << ")";
    switch (i % 3) {
      case 0:
        ASSERT_EQ(m.kind, BusMessage::GroupInfoSql);
        EXPECT_EQ(m.sql.find("f_firstPos = " + std::to_string(i) + " "), 23u);
        break;
      case 1: {
        ASSERT_EQ(m.kind, BusMessage::Event);
        const int32_t channel = m.event.channel;
        EXPECT_EQ(channel, i);
        break;
      }
      default: {
        ASSERT_EQ(m.kind, BusMessage::Command);
        const int32_t site = m.command.site;
        EXPECT_EQ(site, i);
        break;
      }
    }
  }
  EXPECT_FALSE(bus.Receive(50).read);
}

TEST(BusEvents, RecordsAreCheckedFieldByField) {
  EventDatagram good{};
  std::strcpy(good.siteName, "Gate");
  std::strcpy(good.time, "2024/05/31 12:00:59");
  good.channel = 16;
  good.motion = 1;
  struct Case {
    const char* name;
    void (*spoil)(EventDatagram&);
    bool valid;
  };
  const Case cases[] = {
      {"as the poller sends it", [](EventDatagram&) {}, true},
      {"kind 3", [](EventDatagram& e) { e.kind = 3; }, true},
      {"kind 4", [](EventDatagram& e) { e.kind = 4; }, false},
      {"channel 0", [](EventDatagram& e) { e.channel = 0; }, false},
      {"channel 17", [](EventDatagram& e) { e.channel = 17; }, false},
      {"motion 2", [](EventDatagram& e) { e.motion = 2; }, false},
      {"video loss -1", [](EventDatagram& e) { e.videoLoss = -1; }, false},
      {"empty site", [](EventDatagram& e) { e.siteName[0] = 0; }, false},
      {"site without NUL", [](EventDatagram& e) { std::memset(e.siteName, 'A', sizeof e.siteName); }, false},
      {"time without NUL", [](EventDatagram& e) { std::memset(e.time, '1', sizeof e.time); }, false},
      {"February 30", [](EventDatagram& e) { std::strcpy(e.time, "2024/02/30 12:00:00"); }, false},
      {"hour 24", [](EventDatagram& e) { std::strcpy(e.time, "2024/05/31 24:00:00"); }, false},
      {"a quote in the time", [](EventDatagram& e) { std::strcpy(e.time, "2024/05/31 12:00:0'"); }, false},
      {"date only", [](EventDatagram& e) { std::strcpy(e.time, "2024/05/31"); }, false},
  };
  for (const Case& c : cases) {
    EventDatagram e = good;
    c.spoil(e);
    const BusMessage m = ClassifyDatagram(reinterpret_cast<const uint8_t*>(&e), sizeof e);
    EXPECT_EQ(IsValidEventDatagram(m), c.valid) << c.name;
  }
}

class BusStatements : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenGroupInfoDatabase(&settings.session, &settings.props, &settings.dataSource, data.Path()));
    ASSERT_TRUE(OpenEventLogDatabase(&events.session, &events.props, &events.dataSource, data.Path()));
    client_test::RawExec(data.EventLog(),
                         "INSERT INTO t_event VALUES ('Gate', '2024-05-31 12:00:00', 1, 0, 0, 1, 0)");
  }
  void TearDown() override { client_test::TakeBoxes(); }

  // Everything that a statement could change: the rows of every table and the schema.
  std::vector<std::vector<std::string>> Snapshot(const QString& file) {
    std::vector<std::vector<std::string>> all = client_test::RawRows(file, "SELECT type, name, sql FROM sqlite_master");
    for (const auto& t : client_test::RawRows(file, "SELECT name FROM sqlite_master WHERE type = 'table'")) {
      for (auto& row : client_test::RawRows(file, "SELECT * FROM " + t[0])) all.push_back(row);
    }
    return all;
  }

  client_test::DataDir data;
  CConnectionSet settings;
  CConnectionSet events;
};

TEST_F(BusStatements, OnlyWritesOfTheOwnTablesRun) {
  struct Case {
    BusDatabase db;
    const char* sql;
  };
  const Case refused[] = {
      {BusDatabase::EventLog, "DROP TABLE t_event"},
      {BusDatabase::EventLog, "ATTACH DATABASE 'elsewhere.db' AS other"},
      {BusDatabase::EventLog, "PRAGMA journal_mode = DELETE"},
      {BusDatabase::EventLog, "CREATE TABLE t_new (a INTEGER)"},
      {BusDatabase::EventLog, "ALTER TABLE t_event ADD f_new INTEGER"},
      {BusDatabase::EventLog, "SELECT * FROM t_event"},
      {BusDatabase::EventLog, "DELETE FROM t_event; DELETE FROM t_time"},
      {BusDatabase::EventLog, "DELETE FROM t_event WHERE f_siteName IN (SELECT name FROM sqlite_master)"},
      {BusDatabase::EventLog, "WITH doomed AS (SELECT 1) DELETE FROM t_event"},
      {BusDatabase::EventLog, "UPDATE t_event SET f_channel = load_extension('libevil.so')"},
      {BusDatabase::EventLog, "BEGIN"},
      {BusDatabase::GroupInfo, "UPDATE t_version SET f_version = '9.9.9'"},  // not the client's to write
      {BusDatabase::GroupInfo, "DELETE FROM t_siteList WHERE f_siteName IN (SELECT f_version FROM t_version)"},
      {BusDatabase::GroupInfo, "INSERT INTO t_siteList (f_siteName) SELECT f_version FROM t_version"},
      {BusDatabase::GroupInfo, "DELETE FROM sqlite_sequence"},
      {BusDatabase::GroupInfo, "REPLACE INTO t_appSetup (ID, f_language) VALUES (1, 2)"},
  };
  const auto settingsBefore = Snapshot(data.GroupInfo());
  const auto eventsBefore = Snapshot(data.EventLog());
  for (const Case& c : refused) {
    CConnectionSet& set = c.db == BusDatabase::GroupInfo ? settings : events;
    EXPECT_EQ(ExecuteBusStatement(set.query, c.db, QString::fromUtf8(c.sql)), BusSqlResult::Refused) << c.sql;
  }
  EXPECT_EQ(Snapshot(data.GroupInfo()), settingsBefore);
  EXPECT_EQ(Snapshot(data.EventLog()), eventsBefore);
  EXPECT_TRUE(client_test::TakeBoxes().empty()) << "a refusal shows no box";

  // What the client itself sends runs, the counter of an auto-numbered key included.
  EXPECT_EQ(ExecuteBusStatement(settings.query, BusDatabase::GroupInfo,
                                QStringLiteral("INSERT INTO t_siteList (f_siteName, f_port) VALUES ('O''Hara', 5445)")),
            BusSqlResult::Done);
  EXPECT_EQ(ExecuteBusStatement(settings.query, BusDatabase::GroupInfo,
                                QStringLiteral("update t_appSetup \t\t\t\t Set f_language = 2 \t\t\t\t Where ID = 1")),
            BusSqlResult::Done);
  EXPECT_EQ(ExecuteBusStatement(events.query, BusDatabase::EventLog,
                                QStringLiteral("DELETE FROM t_event WHERE f_siteName = 'Gate' AND f_datetime <= #2024/06/01#")),
            BusSqlResult::Done);
  EXPECT_EQ(client_test::RawRows(data.GroupInfo(), "SELECT f_siteName FROM t_siteList"),
            (std::vector<std::vector<std::string>>{{"O'Hara"}}));
  EXPECT_EQ(client_test::RawRows(data.GroupInfo(), "SELECT f_language FROM t_appSetup"),
            (std::vector<std::vector<std::string>>{{"2"}}));
  EXPECT_TRUE(client_test::RawRows(data.EventLog(), "SELECT * FROM t_event").empty());

  // A write that the database cannot prepare is refused; one that fails while it runs is
  // reported as the query layer reports.
  EXPECT_EQ(ExecuteBusStatement(events.query, BusDatabase::EventLog, QStringLiteral("UPDATE t_event SET f_nothing = 1")),
            BusSqlResult::Refused);
  EXPECT_TRUE(client_test::TakeBoxes().empty());
  EXPECT_EQ(ExecuteBusStatement(settings.query, BusDatabase::GroupInfo,
                                QStringLiteral("INSERT INTO t_appSetup (ID, f_language) VALUES (1, 3)")),
            BusSqlResult::Failed);
  const auto boxes = client_test::TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, QStringLiteral("CSQLQuery"));
}

// Every text that the clients send over the bus, with values as their senders format them,
// runs under the fence of the bus, on databases of a large installation: 64 groups of 64
// sites and 50,000 events of the site that is renamed and then deleted.
TEST_F(BusStatements, EveryTextOfTheClientsRunsOnALargeInstallation) {
  client_test::RawExec(data.GroupInfo(),
                       "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4095) "
                       "INSERT INTO t_groupList (f_groupName, f_siteName, f_connection, f_tryConnect, f_streamType, "
                       "f_IFrame) SELECT 'Group ' || (i / 64), 'Site ' || (i % 64), 0, 0, 0, 0 FROM n;"
                       "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 63) "
                       "INSERT INTO t_groupInfo (f_groupName, f_connected, f_firstPos, f_splitMode) "
                       "SELECT 'Group ' || i, 0, 0, 16 FROM n;"
                       "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 63) "
                       "INSERT INTO t_siteList (f_siteName, f_port) SELECT 'Site ' || i, 5445 FROM n");
  client_test::RawExec(data.EventLog(),
                       "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 49999) "
                       "INSERT INTO t_event SELECT 'Site 1', '2024-05-31 12:00:00', 1 + i % 16, 0, 0, 1, 0 FROM n");
  std::string positions, first, second, names;
  for (int i = 0; i < 64; ++i) positions += std::to_string(i) + "§";
  for (int i = 0; i < 32; ++i) first += std::to_string(100 * (i % 64) + i % 16) + "§";
  for (int i = 0; i < 32; ++i) second += "-1§";
  for (int i = 1; i <= 16; ++i) names += "CH-" + std::to_string(i) + "§";
  struct Case {
    BusDatabase db;
    std::string sql;
  };
  const Case cases[] = {
      // The document (connect, disconnect, the layout saved) and the secondary clients.
      {BusDatabase::GroupInfo, "UPDATE t_groupList \t\t\t\t\t  SET f_tryConnect = 1 \t\t\t\t\t  "
                               "WHERE f_siteName = 'Site 1' AND f_groupName = 'Group 1'"},
      {BusDatabase::GroupInfo, "UPDATE t_groupList \t\t\t\t\t  SET f_tryConnect = 0,  f_connection = 0 \t\t\t\t\t  "
                               "WHERE f_siteName = 'Site 1' AND f_groupName = 'Group 1'"},
      {BusDatabase::GroupInfo, "UPDATE t_groupInfo \t\t\t\t\t  SET f_firstPos = 4, f_splitMode = 16, "
                               "f_connectedPos_1 = '" + first + "', f_connectedPos_2 = '" + second +
                               "', f_screenPos = '" + positions + "' \t\t\t\t\t  WHERE f_groupName = 'Group 1'"},
      {BusDatabase::GroupInfo, "UPDATE t_groupList \t\t\t\t\t  SET f_streamType = 65535, f_IFrame = 32768 \t\t\t\t\t  "
                               "WHERE f_siteName = 'Site 1' AND f_groupName = 'Group 1'"},
      {BusDatabase::GroupInfo, "UPDATE t_groupList \t\t\t\t\t\t\t  SET f_connection = 0 \t\t\t\t\t\t\t  "
                               "WHERE f_siteName = 'Site 1' AND f_groupName = 'Group 1'"},
      // The open-group dialog.
      {BusDatabase::GroupInfo, "UPDATE t_groupInfo SET f_connected = 0 WHERE f_connected > 0 "},
      {BusDatabase::GroupInfo, "UPDATE t_groupInfo SET f_connected = 1 WHERE f_groupName = 'Group 1'"},
      // Group management.
      {BusDatabase::GroupInfo, "UPDATE t_groupInfo SET f_connectedPos_1 = '" + second + "', f_connectedPos_2 = '" +
                               second + "' WHERE f_groupName = 'Group 2'"},
      {BusDatabase::GroupInfo, "UPDATE t_groupInfo SET f_connected = 0 WHERE f_connected = 1 OR f_connected = 2"},
      {BusDatabase::GroupInfo, "INSERT INTO t_siteList (f_siteName, f_siteType, f_addr, f_id, f_pwd, f_port, "
                               "f_maxCh, f_image, f_useChannelName, f_channelName, f_useNubraDDNS) VALUES "
                               "('O''Hara', 0, '10.0.0.9', 'admin', '1234', 5445, 16, 0, 1, '" + names + "', 0)"},
      {BusDatabase::GroupInfo, "UPDATE t_siteList \t\t\t\t\t\t   SET f_siteName = 'Site 1b', f_siteType = 3, "
                               "f_addr = '10.0.0.9', f_id = 'root', f_pwd = 'q', f_port = 81, f_useNubraDDNS = 0"
                               "\t\t\t\t\t\t   WHERE f_siteName = 'Site 1'"},
      {BusDatabase::EventLog, "UPDATE t_event \t\t\t\t\t\t\t\tSET f_siteName = 'Site 1b' \t\t\t\t\t\t\t\t"
                              "WHERE f_siteName = 'Site 1'"},
      {BusDatabase::GroupInfo, "UPDATE t_groupList SET f_siteName = 'Site 1b' WHERE f_siteName = 'Site 1'"},
      {BusDatabase::GroupInfo, "INSERT INTO t_groupList (f_groupName, f_siteName, f_connection, f_tryConnect, "
                               "f_streamType, f_IFrame) VALUES ('Group 2', 'O''Hara', 0, 0, 0, 0 )"},
      {BusDatabase::GroupInfo, "DELETE FROM t_groupList WHERE f_groupName = 'Group 2' AND f_siteName = 'O''Hara'"},
      {BusDatabase::GroupInfo, "INSERT INTO t_groupInfo (f_groupName, f_connected, f_firstPos, f_splitMode, "
                               "f_screenPos, f_connectedPos_1, f_connectedPos_2) \t\t\t\t   VALUES ('Night', 0, 0, "
                               "64, '" + positions + "', '" + second + "', '" + second + "')"},
      {BusDatabase::GroupInfo, "UPDATE t_groupList SET f_groupName = 'Day' WHERE f_groupName = 'Group 3'"},
      {BusDatabase::GroupInfo, "UPDATE t_groupInfo SET f_groupName = 'Day' WHERE f_groupName = 'Group 3'"},
      {BusDatabase::GroupInfo, "DELETE FROM t_groupInfo WHERE f_groupName = 'Day'"},
      {BusDatabase::GroupInfo, "DELETE FROM t_groupList WHERE f_groupName = 'Day'"},
      {BusDatabase::GroupInfo, "DELETE FROM t_siteList WHERE f_siteName = 'Site 1b'"},
      {BusDatabase::EventLog, "DELETE FROM t_event WHERE f_siteName = 'Site 1b'"},
      {BusDatabase::GroupInfo, "DELETE FROM t_groupList WHERE f_siteName = 'Site 1b'"},
  };
  for (const Case& c : cases) {
    CConnectionSet& set = c.db == BusDatabase::GroupInfo ? settings : events;
    EXPECT_EQ(ExecuteBusStatement(set.query, c.db, QString::fromStdString(c.sql)), BusSqlResult::Done) << c.sql;
  }
  EXPECT_TRUE(client_test::TakeBoxes().empty());
  EXPECT_EQ(client_test::RawRows(data.GroupInfo(), "SELECT count(*) FROM t_groupList")[0][0], "3969");
  EXPECT_EQ(client_test::RawRows(data.EventLog(), "SELECT count(*) FROM t_event")[0][0], "1");
}

TEST_F(BusStatements, AnEventLogStatementRepeatedAtOnceRunsOnce) {
  CBusSqlRunner runner(settings.query, events.query);
  uint64_t now = 1000;
  runner.SetClock([&now] { return now; });
  const QString insert = QStringLiteral("INSERT INTO t_time (f_date) VALUES (#2024/05/31#)");
  const QString other = QStringLiteral("UPDATE t_event SET f_alarm = 0");
  EXPECT_EQ(runner.RunEventLog(insert), BusSqlResult::Done);
  EXPECT_EQ(runner.RunEventLog(insert), BusSqlResult::Refused);
  EXPECT_EQ(runner.RunEventLog(other), BusSqlResult::Done);
  EXPECT_EQ(runner.RunEventLog(insert), BusSqlResult::Done);
  EXPECT_EQ(client_test::RawRows(data.EventLog(), "SELECT count(*) FROM t_time")[0][0], "2");
  // The same statement two seconds later runs again: a site deleted twice in one run
  // loses the events it gathered in between.
  const QString erase = QStringLiteral("DELETE FROM t_event WHERE f_siteName = 'Gate'");
  const std::string event = "INSERT INTO t_event (f_siteName, f_datetime, f_channel, f_sensor, f_alarm, f_motion, "
                            "f_videoloss) VALUES ('Gate', '2024-05-31 10:00:00', 1, 0, 0, 1, 0)";
  const std::string count = "SELECT count(*) FROM t_event WHERE f_siteName = 'Gate'";
  EXPECT_EQ(runner.RunEventLog(erase), BusSqlResult::Done);
  client_test::RawExec(data.EventLog(), event);
  now += 1999;
  EXPECT_EQ(runner.RunEventLog(erase), BusSqlResult::Refused);
  EXPECT_EQ(client_test::RawRows(data.EventLog(), count)[0][0], "1");
  now += 1;
  EXPECT_EQ(runner.RunEventLog(erase), BusSqlResult::Done);
  EXPECT_EQ(client_test::RawRows(data.EventLog(), count)[0][0], "0");
}

}  // namespace
}  // namespace client

namespace client {
namespace {

TEST(BusStatementLog, ThePasswordIsMasked) {
  const struct {
    const char* sql;
    const char* logged;
  } cases[] = {
      {"INSERT INTO t_siteList (f_siteName, f_siteType, f_addr, f_id, f_pwd, f_port) VALUES ('A''s', 0, 'h', 'admin', "
       "'se,c''ret', 5445)",
       "INSERT INTO t_siteList (f_siteName, f_siteType, f_addr, f_id, f_pwd, f_port) VALUES ('A''s', 0, 'h', 'admin', "
       "'***', 5445)"},
      {"UPDATE t_siteList SET f_siteName = 'B', f_pwd = 'x''y', f_port = 1 WHERE f_siteName = 'A'",
       "UPDATE t_siteList SET f_siteName = 'B', f_pwd = '***', f_port = 1 WHERE f_siteName = 'A'"},
      {"UPDATE t_siteList SET F_PWD='x' WHERE f_pwd = 'y'", "UPDATE t_siteList SET F_PWD='***' WHERE f_pwd = '***'"},
      {"DELETE FROM t_siteList WHERE f_siteName = 'f_pwd'", "DELETE FROM t_siteList WHERE f_siteName = 'f_pwd'"},
      {"INSERT INTO t_siteList (f_pwd VALUES ('a', 'b')", "INSERT INTO t_siteList (f_pwd VALUES ('***', '***')"},
      {"UPDATE t_groupList SET f_siteName = 'B' WHERE f_siteName = 'A'",
       "UPDATE t_groupList SET f_siteName = 'B' WHERE f_siteName = 'A'"},
      {"UPDATE t_siteList SET f_pwd = 'unterminated", "UPDATE t_siteList SET f_pwd = '***'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MaskPasswordForLog(QString::fromUtf8(c.sql)), QString::fromUtf8(c.logged)) << c.sql;
  }
}

}  // namespace
}  // namespace client
