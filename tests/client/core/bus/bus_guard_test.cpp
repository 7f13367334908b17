// What the bus must stand: a burst of datagrams while its reader is busy, and statements
// from any local process that must not reach beyond the client's own tables.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFileInfo>

#include <cstring>
#include <string>
#include <vector>

#include "client/core/app/bus_sql.h"
#include "client/core/bus/loopback_bus.h"
#include "client/core/db/databases.h"
#include "tests/client/core/test_support.h"

namespace client {
namespace {

// Sends 300 datagrams to its own bus before reading any, so all of them must wait in the socket's
// queue at once. It then reads them back one by one and checks that each has the kind and index it
// was sent with, in the order sent, and that nothing else follows.
TEST(BusBurst, ThreeHundredDatagramsWaitForAStalledReader) {
  LoopbackBus bus;
  // No port or target is given here, yet the read loop below expects every send to arrive at this
  // same bus.
  ASSERT_TRUE(bus.Init());
  // The send buffer must reach kBusSendBufferMin. The failure message in the read loop prints it
  // again, so a lost datagram can be set against the buffer size.
  EXPECT_GE(bus.SendBufferBytes(), kBusSendBufferMin);

  // A group reload's mix: long statements, event records and confirmations, sent to the
  // own bus while nobody reads (as the loader thread sends them while it is busy).
  const int kCount = 300;
  // i % 3 cycles the kinds, giving 100 texts, 100 event records and 100 commands. Each datagram
  // carries i, so the read loop can tell a lost or reordered one by its index.
  for (int i = 0; i < kCount; ++i) {
    bool sent = false;
    switch (i % 3) {
      case 0: {
        // The 'g' filler is sized so the text is exactly 1023 characters with its closing quote
        // last. The prefix, the filler and one quote add up to 1023, so the statement stays well
        // formed whatever the length of i's digits.
        std::string text = "$GROUPINFO:UPDATE t_groupInfo SET f_firstPos = " + std::to_string(i) + " WHERE f_groupName = '";
        text += std::string(1023 - text.size() - 1, 'g') + "'";
        ASSERT_EQ(text.size(), 1023u);
        sent = bus.SendText(text);
        break;
      }
      case 1: {
        // e{} zeroes every field, so the name and time are NUL-filled and only the name and
        // channel are set. The channel takes i (1, 4, 7, … 298), often beyond 16, which the field
        // check below refuses. This test expects only the kind Event and the channel back, not a
        // valid record.
        EventDatagram e{};
        std::strcpy(e.siteName, "Gate");
        e.channel = i;
        sent = bus.SendEvent(e);
        break;
      }
      default:
        // The command's site field carries the index, just as the channel does for events.
        sent = bus.SendCommand(LoopbackCommand{LBC_SITE_DISCONNECTED, i, 0, 0, 0, 0});
        break;
    }
    // Stops at the first refused send and names its index, since every later check assumes all 300
    // were queued.
    ASSERT_TRUE(sent) << "datagram " << i;
  }

  for (int i = 0; i < kCount; ++i) {
    // m.read is false when nothing arrived within the wait. A shortfall in the queue therefore
    // shows up as a failed read at the first missing index.
    const BusMessage m = bus.Receive(5000);
    ASSERT_TRUE(m.read) << "lost from datagram " << i << " on (buffer " << bus.SendBufferBytes() << ")";
    switch (i % 3) {
      case 0:
        ASSERT_EQ(m.kind, BusMessage::GroupInfoSql);
        // The GroupInfoSql payload starts after the "$GROUPINFO:" prefix. "UPDATE t_groupInfo SET
        // " is 23 characters, so finding "f_firstPos = i " at offset 23 checks both that the
        // prefix was stripped and the index. The trailing space keeps 3 from matching 30.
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
  // After all 300 have been read, a short wait must return nothing: no datagram was duplicated or
  // left over.
  EXPECT_FALSE(bus.Receive(50).read);
}

// One valid record is spoiled one field per case. Each copy goes through ClassifyDatagram as raw
// bytes of its full size, as it would come off the bus, and IsValidEventDatagram must accept or
// refuse it as the table says.
TEST(BusEvents, RecordsAreCheckedFieldByField) {
  // good{} zeroes every field, so the unspoiled record has kind 0, video loss 0 and NUL padding
  // after each string.
  EventDatagram good{};
  std::strcpy(good.siteName, "Gate");
  std::strcpy(good.time, "2024/05/31 12:00:59");
  good.channel = 16;
  good.motion = 1;
  struct Case {
    const char* name;
    // A captureless lambda converts to this plain function pointer, which is why each case's
    // spoiling is written inline in the table.
    void (*spoil)(EventDatagram&);
    bool valid;
  };
  // The table marks the edges: kind 3 passes and 4 does not, and channels 0 and 17 fail while 16
  // passes. Motion 2, negative video loss, an empty name and strings that fill their field with no
  // NUL also fail. So do impossible dates or hours, a quote in the time, and a time without its
  // clock part.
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
    // Each case starts from a fresh copy of good, so no spoiling carries into the next case.
    EventDatagram e = good;
    c.spoil(e);
    // The record is passed as its own bytes with sizeof e, so the classifier sees exactly what a
    // sender's datagram would hold.
    const BusMessage m = ClassifyDatagram(reinterpret_cast<const uint8_t*>(&e), sizeof e);
    EXPECT_EQ(IsValidEventDatagram(m), c.valid) << c.name;
  }
}

// Opens both databases in a fresh data directory through the client's own open functions and
// stores one event of site 'Gate'. Each test then sends statements through ExecuteBusStatement or
// CBusSqlRunner and checks the files with raw reads that bypass those rules.
class BusStatements : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fills the session, props and data source of settings from the data directory. The bus
    // statements below run through settings.query and events.query.
    ASSERT_TRUE(OpenGroupInfoDatabase(&settings.session, &settings.props, &settings.dataSource, data.Path()));
    ASSERT_TRUE(OpenEventLogDatabase(&events.session, &events.props, &events.dataSource, data.Path()));
    // A raw insert that gives the deletes below one 'Gate' row to remove. Its seven values follow
    // t_event's column order.
    client_test::RawExec(data.EventLog(),
                         "INSERT INTO t_event VALUES ('Gate', '2024-05-31 12:00:00', 1, 0, 0, 1, 0)");
  }
  // TakeBoxes also empties the collected message boxes, so none carry over into the next test.
  void TearDown() override { client_test::TakeBoxes(); }

  // Everything that a statement could change: the rows of every table and the schema.
  std::vector<std::vector<std::string>> Snapshot(const QString& file) {
    // Schema rows come first, then every row of every table, so any change to data or schema makes
    // two snapshots differ.
    std::vector<std::vector<std::string>> all = client_test::RawRows(file, "SELECT type, name, sql FROM sqlite_master");
    for (const auto& t : client_test::RawRows(file, "SELECT name FROM sqlite_master WHERE type = 'table'")) {
      // Table names come from sqlite_master itself, so every table present is read.
      for (auto& row : client_test::RawRows(file, "SELECT * FROM " + t[0])) all.push_back(row);
    }
    return all;
  }

  client_test::DataDir data;
  CConnectionSet settings;
  CConnectionSet events;
};

// Every refused statement must leave both databases unchanged and show no box. Then writes in the
// client's own style must run. A statement that cannot be prepared is Refused silently, and one
// that fails while running is Failed with exactly one box.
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
    // Each statement goes to the connection of the database it names, as the client routes them.
    CConnectionSet& set = c.db == BusDatabase::GroupInfo ? settings : events;
    EXPECT_EQ(ExecuteBusStatement(set.query, c.db, QString::fromUtf8(c.sql)), BusSqlResult::Refused) << c.sql;
  }
  // The snapshots compare equal only if no refused statement left a row or schema change behind.
  EXPECT_EQ(Snapshot(data.GroupInfo()), settingsBefore);
  EXPECT_EQ(Snapshot(data.EventLog()), eventsBefore);
  // This also empties the box list, so the box counted after the failing insert below is the only
  // one.
  EXPECT_TRUE(client_test::TakeBoxes().empty()) << "a refusal shows no box";

  // What the client itself sends runs, the counter of an auto-numbered key included.
  EXPECT_EQ(ExecuteBusStatement(settings.query, BusDatabase::GroupInfo,
                                QStringLiteral("INSERT INTO t_siteList (f_siteName, f_port) VALUES ('O''Hara', 5445)")),
            BusSqlResult::Done);
  // Tabs and mixed-case keywords as the client formats them must not stop a statement.
  EXPECT_EQ(ExecuteBusStatement(settings.query, BusDatabase::GroupInfo,
                                QStringLiteral("update t_appSetup \t\t\t\t Set f_language = 2 \t\t\t\t Where ID = 1")),
            BusSqlResult::Done);
  // The #…# date form is accepted here, and the delete removes the fixture's 'Gate' row, as the
  // empty result below shows.
  EXPECT_EQ(ExecuteBusStatement(events.query, BusDatabase::EventLog,
                                QStringLiteral("DELETE FROM t_event WHERE f_siteName = 'Gate' AND f_datetime <= #2024/06/01#")),
            BusSqlResult::Done);
  // 'O''Hara' is SQL's escaped quote, stored as O'Hara. The result also shows t_siteList holds no
  // other row as opened.
  EXPECT_EQ(client_test::RawRows(data.GroupInfo(), "SELECT f_siteName FROM t_siteList"),
            (std::vector<std::vector<std::string>>{{"O'Hara"}}));
  // The table holds a single row after opening, and the update above set its language to 2.
  EXPECT_EQ(client_test::RawRows(data.GroupInfo(), "SELECT f_language FROM t_appSetup"),
            (std::vector<std::vector<std::string>>{{"2"}}));
  EXPECT_TRUE(client_test::RawRows(data.EventLog(), "SELECT * FROM t_event").empty());

  // A write that the database cannot prepare is refused without a box; one that fails
  // while it runs fails and is told, as a failed statement of the client's own is; neither
  // changes anything.
  EXPECT_EQ(ExecuteBusStatement(events.query, BusDatabase::EventLog, QStringLiteral("UPDATE t_event SET f_nothing = 1")),
            BusSqlResult::Refused);
  // f_nothing is no column, so preparing fails: Refused, and no box.
  EXPECT_TRUE(client_test::TakeBoxes().empty());
  // ID 1 already exists, so this insert fails only when it runs, on the unique key. That is
  // Failed, with a box as for the client's own statements.
  EXPECT_EQ(ExecuteBusStatement(settings.query, BusDatabase::GroupInfo,
                                QStringLiteral("INSERT INTO t_appSetup (ID, f_language) VALUES (1, 3)")),
            BusSqlResult::Failed);
  const auto told = client_test::TakeBoxes();
  ASSERT_EQ(told.size(), 1u);
  // The box carries the query class's caption and SQLite's message followed by a newline.
  EXPECT_EQ(told[0].caption, QStringLiteral("CSQLQuery"));
  EXPECT_EQ(told[0].text, QStringLiteral("UNIQUE constraint failed: t_appSetup.ID\n"));
  // The failed insert left the row as the earlier update set it.
  EXPECT_EQ(client_test::RawRows(data.GroupInfo(), "SELECT ID, f_language FROM t_appSetup"),
            (std::vector<std::vector<std::string>>{{"1", "2"}}));
  // The connection is left as the client's own statements expect it: no transaction open.
  EXPECT_EQ(sqlite3_get_autocommit(settings.session.Handle()), 1);
}

// A site name is an item of the search program's command line: a statement that would
// store one holding "§" is refused, however it writes it.
TEST_F(BusStatements, ASiteNameWithTheListSeparatorIsNotStored) {
  // Seeds 'Lab' and a name holding "§" straight into the file, past the bus, so the later cases
  // can change an existing row with that name.
  client_test::RawExec(data.GroupInfo(),
                       "INSERT INTO t_siteList (f_siteName, f_pwd, f_port) VALUES ('Lab', '1', 5445);"
                       "INSERT INTO t_siteList (f_siteName, f_pwd, f_port) VALUES ('Old\u00a7Name', '1', 5445)");
  // Every way of getting "§" into f_siteName is refused: a literal, char(167) concatenation,
  // appending to the old name, replace() through a quoted column name, and an upsert's DO UPDATE.
  // So the check is on the value to be stored, not just the literal text.
  const char* refused[] = {
      "INSERT INTO t_siteList (f_siteName, f_port) VALUES ('Lab\u00a7admin\u00a7x', 5445)",
      "INSERT INTO t_siteList (f_port, f_siteName) VALUES (1, 'A' || char(167) || 'B')",
      "UPDATE t_siteList SET f_siteName = 'Lab\u00a7admin\u00a7x' WHERE f_siteName = 'Lab'",
      "UPDATE t_siteList SET f_siteName = f_siteName || '\u00a7' WHERE f_port = 5445",
      "UPDATE t_siteList SET \"f_siteName\" = replace('Lab', 'a', '\u00a7') WHERE f_siteName = 'Lab'",
      "INSERT INTO t_siteList (f_index, f_siteName) VALUES (1, 'x') ON CONFLICT (f_index) DO UPDATE SET "
      "f_siteName = 'Lab\u00a7'",
  };
  // A single snapshot taken before all refused statements, compared once after them.
  const auto before = Snapshot(data.GroupInfo());
  for (const char* sql : refused) {
    EXPECT_EQ(ExecuteBusStatement(settings.query, BusDatabase::GroupInfo, QString::fromUtf8(sql)),
              BusSqlResult::Refused)
        << sql;
  }
  EXPECT_EQ(Snapshot(data.GroupInfo()), before);
  // Other texts and tables may hold it; a site saved with one by an older version can still
  // be changed but for its name, and renamed to a name without it.
  const char* stored[] = {
      "INSERT INTO t_siteList (f_siteName, f_channelName, f_port) VALUES ('Hall', 'CH-1\u00a7CH-2\u00a7', 5445)",
      "UPDATE t_siteList SET f_maxCh = 4 WHERE f_siteName = 'Old\u00a7Name'",
      "UPDATE t_groupInfo SET f_screenPos = '0\u00a71\u00a7'",
      "UPDATE t_siteList SET f_siteName = 'Renamed' WHERE f_siteName = 'Old\u00a7Name'",
  };
  // These must all run. "§" may sit in other columns and tables, a row whose name holds it may
  // change other fields, and it may be renamed to a name without it.
  for (const char* sql : stored) {
    EXPECT_EQ(ExecuteBusStatement(settings.query, BusDatabase::GroupInfo, QString::fromUtf8(sql)), BusSqlResult::Done)
        << sql;
  }
  // Ordered by f_index: the renamed row keeps its place between Lab and the new Hall. f_maxCh is
  // NULL except where the update set 4.
  EXPECT_EQ(client_test::RawRows(data.GroupInfo(), "SELECT f_siteName, f_maxCh FROM t_siteList ORDER BY f_index"),
            (std::vector<std::vector<std::string>>{{"Lab", "NULL"}, {"Renamed", "4"}, {"Hall", "NULL"}}));
  EXPECT_TRUE(client_test::TakeBoxes().empty());
}

// The size of a database with its log.
qint64 FileBytes(const QString& file) {
  // Adds the main file and its -wal file; QFileInfo gives 0 for a file that does not exist.
  return QFileInfo(file).size() + QFileInfo(file + QStringLiteral("-wal")).size();
}

// A runaway sender: 5,000 new group members with 900-byte names as fast as they come, on
// a clock that stands still. The first second's share is stored, the rest dropped, written
// to the debug output once; the next second takes its share again.
TEST_F(BusStatements, ABurstOfNewRowsIsBoundedPerSecond) {
  // The runner wraps both queries. Bounds() holds the per-second shares, and SetTicks replaces its
  // clock with the local ticks, so time moves only when the test adds to it.
  CBusSqlRunner runner(settings.query, events.query);
  uint64_t ticks = 5000;
  runner.Bounds().SetTicks([&ticks] { return ticks; });
  // Each stored row waits for the disk otherwise, which tells nothing here.
  ASSERT_EQ(sqlite3_exec(settings.session.Handle(), "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string name(900, 'n');
  // Truncating the WAL first makes before the settled size, so the difference below counts only
  // what the burst added.
  client_test::RawExec(data.GroupInfo(), "PRAGMA wal_checkpoint(TRUNCATE)");
  const qint64 before = FileBytes(data.GroupInfo());
  int done = 0, dropped = 0;
  // 5,000 inserts with distinct group names and the same 900-byte site name, all at the same tick.
  for (int i = 0; i < 5000; ++i) {
    const BusSqlResult r = runner.RunGroupInfo(QString::fromStdString(
        "INSERT INTO t_groupList (f_groupName, f_siteName, f_connection, f_tryConnect, f_streamType, f_IFrame) "
        "VALUES ('G" + std::to_string(i) + "', '" + name + "', 0, 0, 0, 0)"));
    done += r == BusSqlResult::Done ? 1 : 0;
    dropped += r == BusSqlResult::Dropped ? 1 : 0;
  }
  // With the clock still, exactly 512 rows are stored. The rest come back Dropped, neither Refused
  // nor Failed.
  EXPECT_EQ(done, 512);
  EXPECT_EQ(dropped, 5000 - 512);
  EXPECT_EQ(client_test::RawRows(data.GroupInfo(), "SELECT count(*) FROM t_groupList")[0][0], "512");
  client_test::RawExec(data.GroupInfo(), "PRAGMA wal_checkpoint(TRUNCATE)");
  // 512 rows of about 900 bytes is under half a megabyte. All 5,000 would have added about 4.5 MB,
  // so the bound shows in the file size too.
  EXPECT_LT(FileBytes(data.GroupInfo()) - before, 1024 * 1024);  // 5,000 rows: 5 MB
  // 4,488 drops produced one log line, not one per drop.
  EXPECT_EQ(runner.Bounds().LogLines(), 1);
  // Another table has its own share; writes that add no row are not bounded.
  EXPECT_EQ(runner.RunGroupInfo(QStringLiteral("INSERT INTO t_groupInfo (f_groupName) VALUES ('G')")), BusSqlResult::Done);
  EXPECT_EQ(runner.RunGroupInfo(QStringLiteral("UPDATE t_groupList SET f_tryConnect = 1 WHERE f_groupName = 'G1'")),
            BusSqlResult::Done);
  // The burst ends: its count is written, once; the next second takes rows again.
  ticks += 1000;
  EXPECT_EQ(runner.RunGroupInfo(QStringLiteral("INSERT INTO t_groupList (f_groupName) VALUES ('H')")), BusSqlResult::Done);
  EXPECT_EQ(runner.Bounds().LogLines(), 2);
  EXPECT_TRUE(client_test::TakeBoxes().empty());
}

// The settings tables take rows from the bus up to their most rows; the client's own
// statements are not bounded.
TEST_F(BusStatements, ATableAtItsMostRowsTakesNoMoreFromTheBus) {
  // most is the row count at which the bus stops adding rows to table.
  struct Case {
    const char* table;
    int most;
    const char* insert;
  };
  const Case cases[] = {
      {"t_siteList", 4096, "INSERT INTO t_siteList (f_siteName) VALUES ('New')"},
      {"t_groupList", 65536, "INSERT INTO t_groupList (f_groupName, f_siteName) VALUES ('New', 'New')"},
      {"t_groupInfo", 1024, "INSERT INTO t_groupInfo (f_groupName) VALUES ('New')"},
      {"t_appSetup", 16, "INSERT INTO t_appSetup (f_language) VALUES (1)"},
  };
  // Each table is filled raw to one below its most. One bus insert reaches the most, and the next
  // is Dropped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string table = c.table;
    const std::string count = "SELECT count(*) FROM " + table;
    // Rows the table already holds after opening are counted, so the fill adds only what is
    // missing.
    const int have = std::stoi(client_test::RawRows(data.GroupInfo(), count)[0][0]);
    // Picks a column each table can be filled through. n numbers the rows from 1.
    const std::string rows = table == "t_appSetup" ? " (f_language) SELECT 0 FROM n"
                             : table == "t_siteList" ? " (f_siteName) SELECT 'S' || i FROM n"
                                                     : " (f_groupName) SELECT 'G' || i FROM n";
    // The recursive CTE yields i from 1 to most−1−have. For t_siteList, empty as opened, that is 1
    // to 4095, so 4095 rows.
    client_test::RawExec(data.GroupInfo(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                               std::to_string(c.most - 1 - have) + ") INSERT INTO " + table + rows);
    ASSERT_EQ(client_test::RawRows(data.GroupInfo(), count)[0][0], std::to_string(c.most - 1));
    EXPECT_EQ(ExecuteBusStatement(settings.query, BusDatabase::GroupInfo, QString::fromUtf8(c.insert)),
              BusSqlResult::Done);
    EXPECT_EQ(ExecuteBusStatement(settings.query, BusDatabase::GroupInfo, QString::fromUtf8(c.insert)),
              BusSqlResult::Dropped);
    EXPECT_EQ(client_test::RawRows(data.GroupInfo(), count)[0][0], std::to_string(c.most));
  }
  // The client's own query, not the bus path, inserts past the most and must still succeed.
  settings.query.SetSQL(QStringLiteral("INSERT INTO t_siteList (f_siteName) VALUES ('Own')"));
  EXPECT_TRUE(settings.query.Execute());
}

// An event's time decides when the purge removes it: the bus stores none that the purge
// would delete at once or never reach.
TEST_F(BusStatements, EventsAreStoredOnlyWithinTheDaysThatAreKept) {
  // SetNow fixes the runner's clock, so the window of kept days is computed from a fixed time.
  CBusSqlRunner runner(settings.query, events.query);
  const QDateTime now(QDate(2026, 12, 15), QTime(4, 30));
  runner.Bounds().SetNow([now] { return now; });
  // Stored are times from one second after the purge's cut-off up to exactly one day ahead. One
  // second past that day, the cut-off itself, and anything older or much later are dropped. So is
  // a time that is not a #…# literal: quoted text, NULL or a bare number.
  const struct {
    const char* time;
    BusSqlResult result;
  } cases[] = {
      {"#2026/12/15 04:30:00#", BusSqlResult::Done},
      {"#2026/12/16 04:30:00#", BusSqlResult::Done},     // a day ahead
      {"#2026/12/16 04:30:01#", BusSqlResult::Dropped},  // more
      {"#2038/01/19 03:14:07#", BusSqlResult::Dropped},
      {"#2026/09/15 00:00:01#", BusSqlResult::Done},     // just after the purge's cut-off
      {"#2026/09/15 00:00:00#", BusSqlResult::Dropped},  // what the purge deletes
      {"#1999/12/31 23:59:59#", BusSqlResult::Dropped},
      {"'soon'", BusSqlResult::Dropped},
      {"NULL", BusSqlResult::Dropped},
      {"20261215", BusSqlResult::Dropped},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runner.RunEventLog(QStringLiteral("INSERT INTO t_event (f_siteName, f_datetime, f_channel, f_motion) "
                                                "VALUES ('Gate', %1, 1, 1)")
                                     .arg(QLatin1StringView(c.time))),
              c.result)
        << c.time;
  }
  // A time is never changed.
  EXPECT_EQ(runner.RunEventLog(QStringLiteral("UPDATE t_event SET f_datetime = #2030/01/01# WHERE f_siteName = 'Gate'")),
            BusSqlResult::Refused);
  // The fixture's row plus the three stored. Their #…# literals come back in the dashed form of
  // the raw row.
  EXPECT_EQ(client_test::RawRows(data.EventLog(), "SELECT f_datetime FROM t_event WHERE f_siteName = 'Gate' "
                                                  "ORDER BY f_datetime"),
            (std::vector<std::vector<std::string>>{{"2024-05-31 12:00:00"},
                                                   {"2026-09-15 00:00:01"},
                                                   {"2026-12-15 04:30:00"},
                                                   {"2026-12-16 04:30:00"}}));
  EXPECT_TRUE(client_test::TakeBoxes().empty());
}

// Every text that the clients send over the bus, with values as their senders format them,
// runs under the fence of the bus, on databases of a large installation: 64 groups of 64
// sites and 50,000 events of the site that is renamed and then deleted.
TEST_F(BusStatements, EveryTextOfTheClientsRunsOnALargeInstallation) {
  // 4,096 group-list rows (64 groups × 64 sites, from i / 64 and i % 64), 64 group rows and 64
  // sites.
  client_test::RawExec(data.GroupInfo(),
                       "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4095) "
                       "INSERT INTO t_groupList (f_groupName, f_siteName, f_connection, f_tryConnect, f_streamType, "
                       "f_IFrame) SELECT 'Group ' || (i / 64), 'Site ' || (i % 64), 0, 0, 0, 0 FROM n;"
                       "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 63) "
                       "INSERT INTO t_groupInfo (f_groupName, f_connected, f_firstPos, f_splitMode) "
                       "SELECT 'Group ' || i, 0, 0, 16 FROM n;"
                       "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 63) "
                       "INSERT INTO t_siteList (f_siteName, f_port) SELECT 'Site ' || i, 5445 FROM n");
  // 50,000 events of 'Site 1' alone, with channels cycling 1 to 16.
  client_test::RawExec(data.EventLog(),
                       "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 49999) "
                       "INSERT INTO t_event SELECT 'Site 1', '2024-05-31 12:00:00', 1 + i % 16, 0, 0, 1, 0 FROM n");
  std::string positions, first, second, names;
  // Lists joined with "§" as clients format them. first holds 32 items of 100*(i%64)+i%16, e.g. i
  // = 3 gives 303. second holds 32 × -1, and names holds CH-1 to CH-16.
  for (int i = 0; i < 64; ++i) positions += std::to_string(i) + "§";
  for (int i = 0; i < 32; ++i) first += std::to_string(100 * (i % 64) + i % 16) + "§";
  for (int i = 0; i < 32; ++i) second += "-1§";
  for (int i = 1; i <= 16; ++i) names += "CH-" + std::to_string(i) + "§";
  struct Case {
    BusDatabase db;
    std::string sql;
  };
  // The cases run in this order. Site 1 is renamed to Site 1b in the sites, events and group
  // lists, Group 3 is renamed to Day and deleted, and then Site 1b is deleted everywhere. Each
  // must return Done.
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
  // Each text goes to the connection of its own database.
  for (const Case& c : cases) {
    CConnectionSet& set = c.db == BusDatabase::GroupInfo ? settings : events;
    EXPECT_EQ(ExecuteBusStatement(set.query, c.db, QString::fromStdString(c.sql)), BusSqlResult::Done) << c.sql;
  }
  EXPECT_TRUE(client_test::TakeBoxes().empty());
  // 4096 less the 64 rows of Day (Group 3) and the 63 Site 1b rows left in the other groups gives
  // 3969. The O'Hara row added to Group 2 is deleted again.
  EXPECT_EQ(client_test::RawRows(data.GroupInfo(), "SELECT count(*) FROM t_groupList")[0][0], "3969");
  // All 50,000 events of Site 1 were renamed and then deleted. Only the fixture's 'Gate' row
  // remains.
  EXPECT_EQ(client_test::RawRows(data.EventLog(), "SELECT count(*) FROM t_event")[0][0], "1");
}

// A statement identical to the one just run through the runner is Refused. It runs again once
// another statement has run, or once 2000 ticks have passed.
TEST_F(BusStatements, AnEventLogStatementRepeatedAtOnceRunsOnce) {
  CBusSqlRunner runner(settings.query, events.query);
  uint64_t now = 1000;
  runner.SetClock([&now] { return now; });
  const QString insert = QStringLiteral("INSERT INTO t_time (f_date) VALUES (#2024/05/31#)");
  const QString other = QStringLiteral("UPDATE t_event SET f_alarm = 0");
  EXPECT_EQ(runner.RunEventLog(insert), BusSqlResult::Done);
  // Same text at the same tick right after itself: Refused.
  EXPECT_EQ(runner.RunEventLog(insert), BusSqlResult::Refused);
  EXPECT_EQ(runner.RunEventLog(other), BusSqlResult::Done);
  // A different statement ran in between, so the same insert runs again and t_time ends with two
  // rows.
  EXPECT_EQ(runner.RunEventLog(insert), BusSqlResult::Done);
  EXPECT_EQ(client_test::RawRows(data.EventLog(), "SELECT count(*) FROM t_time")[0][0], "2");
  // The same statement two seconds later runs again: a site deleted twice in one run
  // loses the events it gathered in between.
  const QString erase = QStringLiteral("DELETE FROM t_event WHERE f_siteName = 'Gate'");
  const std::string event = "INSERT INTO t_event (f_siteName, f_datetime, f_channel, f_sensor, f_alarm, f_motion, "
                            "f_videoloss) VALUES ('Gate', '2024-05-31 10:00:00', 1, 0, 0, 1, 0)";
  const std::string count = "SELECT count(*) FROM t_event WHERE f_siteName = 'Gate'";
  EXPECT_EQ(runner.RunEventLog(erase), BusSqlResult::Done);
  // The event is inserted raw, past the runner, so the runner's last statement is still the erase.
  client_test::RawExec(data.EventLog(), event);
  now += 1999;
  // 1999 ticks after the first erase it is still Refused, and the new event survives.
  EXPECT_EQ(runner.RunEventLog(erase), BusSqlResult::Refused);
  EXPECT_EQ(client_test::RawRows(data.EventLog(), count)[0][0], "1");
  now += 1;
  // At 2000 ticks the erase runs and removes the event gathered in between.
  EXPECT_EQ(runner.RunEventLog(erase), BusSqlResult::Done);
  EXPECT_EQ(client_test::RawRows(data.EventLog(), count)[0][0], "0");
}

}  // namespace
}  // namespace client

namespace client {
namespace {

// Whatever its spelling, the password of a statement does not reach the debug output.
TEST(BusStatementLog, ThePasswordIsMasked) {
  // Each case pairs a statement with the text that may be logged. Values tied to f_pwd become
  // '***' whatever the quoting, case, table prefix, parentheses or side of a comparison, including
  // IN lists, row values and upserts. A whole t_siteList row, or an unreadable statement naming
  // f_pwd, masks every value. Statements without the column are logged as sent.
  const struct {
    const char* sql;
    const char* logged;
  } cases[] = {
      // As the clients write them.
      {"INSERT INTO t_siteList (f_siteName, f_siteType, f_addr, f_id, f_pwd, f_port) VALUES ('A''s', 0, 'h', 'admin', "
       "'se,c''ret', 5445)",
       "INSERT INTO t_siteList (f_siteName, f_siteType, f_addr, f_id, f_pwd, f_port) VALUES ('A''s', 0, 'h', 'admin', "
       "'***', 5445)"},
      {"UPDATE t_siteList SET f_siteName = 'B', f_pwd = 'x''y', f_port = 1 WHERE f_siteName = 'A'",
       "UPDATE t_siteList SET f_siteName = 'B', f_pwd = '***', f_port = 1 WHERE f_siteName = 'A'"},
      // The column's spellings.
      {"UPDATE t_siteList SET F_PWD='x' WHERE f_pwd = 'y'", "UPDATE t_siteList SET F_PWD='***' WHERE f_pwd = '***'"},
      {"UPDATE t_siteList SET \"f_pwd\" = 'x'", "UPDATE t_siteList SET \"f_pwd\" = '***'"},
      {"UPDATE t_siteList SET [f_pwd]='x'", "UPDATE t_siteList SET [f_pwd]='***'"},
      {"UPDATE t_siteList SET `F_Pwd` = 'x'", "UPDATE t_siteList SET `F_Pwd` = '***'"},
      {"UPDATE t_siteList SET t_siteList.f_pwd = 'x'", "UPDATE t_siteList SET t_siteList.f_pwd = '***'"},
      {"UPDATE t_siteList SET \"t_siteList\" . \"f_pwd\"\t=\n'x'",
       "UPDATE t_siteList SET \"t_siteList\" . \"f_pwd\"\t=\n'***'"},
      // The value's.
      {"UPDATE t_siteList SET f_pwd = ('x')", "UPDATE t_siteList SET f_pwd = ('***')"},
      {"UPDATE t_siteList SET f_pwd = (('x'))", "UPDATE t_siteList SET f_pwd = (('***'))"},
      {"UPDATE t_siteList SET f_pwd = 'it''s' WHERE f_id = 'me'", "UPDATE t_siteList SET f_pwd = '***' WHERE f_id = 'me'"},
      {"UPDATE t_siteList SET f_pwd = 1234", "UPDATE t_siteList SET f_pwd = '***'"},
      {"UPDATE t_siteList SET f_pwd = -1234, f_port = 1", "UPDATE t_siteList SET f_pwd = -'***', f_port = 1"},
      {"UPDATE t_siteList SET f_pwd = \"dq\"", "UPDATE t_siteList SET f_pwd = '***'"},
      {"UPDATE t_siteList SET f_pwd = 'a' || 'b' WHERE 1", "UPDATE t_siteList SET f_pwd = '***' || '***' WHERE 1"},
      {"UPDATE t_siteList SET f_pwd = x'414243'", "UPDATE t_siteList SET f_pwd = '***'"},
      {"UPDATE t_siteList SET f_pwd = lower('X')", "UPDATE t_siteList SET f_pwd = lower('***')"},
      {"UPDATE t_siteList SET f_pwd = 'x' /* note */", "UPDATE t_siteList SET f_pwd = '***' /* note */"},
      // Comparisons, either way round.
      {"DELETE FROM t_siteList WHERE f_pwd IN ('a', 'b') AND f_id = 'me'",
       "DELETE FROM t_siteList WHERE f_pwd IN ('***', '***') AND f_id = 'me'"},
      {"DELETE FROM t_siteList WHERE f_pwd NOT IN ('a')", "DELETE FROM t_siteList WHERE f_pwd NOT IN ('***')"},
      {"DELETE FROM t_siteList WHERE 'x' = f_pwd", "DELETE FROM t_siteList WHERE '***' = f_pwd"},
      {"DELETE FROM t_siteList WHERE ('x') <> (f_pwd)", "DELETE FROM t_siteList WHERE ('***') <> (f_pwd)"},
      {"DELETE FROM t_siteList WHERE (f_pwd) = 'x'", "DELETE FROM t_siteList WHERE (f_pwd) = '***'"},
      {"DELETE FROM t_siteList WHERE f_pwd LIKE 'x%' OR f_pwd IS NOT 'y'",
       "DELETE FROM t_siteList WHERE f_pwd LIKE '***' OR f_pwd IS NOT '***'"},
      {"DELETE FROM t_siteList WHERE f_pwd BETWEEN 'a' AND 'b' AND f_id = 'me'",
       "DELETE FROM t_siteList WHERE f_pwd BETWEEN '***' AND '***' AND f_id = 'me'"},
      // Row values and column lists.
      {"UPDATE t_siteList SET (f_id, f_pwd) = ('me', 'x')", "UPDATE t_siteList SET (f_id, f_pwd) = ('me', '***')"},
      {"INSERT INTO t_siteList ([f_siteName], \"F_PWD\") VALUES ('A', 'x'), ('B', ('y'))",
       "INSERT INTO t_siteList ([f_siteName], \"F_PWD\") VALUES ('A', '***'), ('B', ('***'))"},
      {"INSERT INTO t_siteList (f_siteName, f_pwd) VALUES ('A', 'x') ON CONFLICT DO UPDATE SET f_pwd = 'y'",
       "INSERT INTO t_siteList (f_siteName, f_pwd) VALUES ('A', '***') ON CONFLICT DO UPDATE SET f_pwd = '***'"},
      // Whole rows of t_siteList carry the password by its place.
      {"INSERT INTO t_siteList VALUES (NULL, 'A', 0, 'h', 'me', 1234, 5445)",
       "INSERT INTO t_siteList VALUES (NULL, '***', '***', '***', '***', '***', '***')"},
      // Unreadable or named some other way: every value.
      {"INSERT INTO t_siteList (f_pwd VALUES ('a', 'b')", "INSERT INTO t_siteList (f_pwd VALUES ('***', '***')"},
      {"UPDATE t_siteList SET f_pwd = 'unterminated", "UPDATE t_siteList SET f_pwd = '***'"},
      {"UPDATE t_siteList SET f_pwd = 1234, f_addr = 'x", "UPDATE t_siteList SET f_pwd = '***', f_addr = '***'"},
      {"UPDATE t_siteList SET f_port = 1 WHERE f_pwd GLOB 'x' ESCAPE 'y' ORDER BY f_pwd",
       "UPDATE t_siteList SET f_port = '***' WHERE f_pwd GLOB '***' ESCAPE '***' ORDER BY f_pwd"},
      // No password here.
      {"DELETE FROM t_siteList WHERE f_siteName = 'f_pwd'", "DELETE FROM t_siteList WHERE f_siteName = 'f_pwd'"},
      {"UPDATE t_groupList SET f_siteName = 'B' WHERE f_siteName = 'A'",
       "UPDATE t_groupList SET f_siteName = 'B' WHERE f_siteName = 'A'"},
      {"UPDATE t_siteList SET f_maxCh = 4 WHERE f_siteName = 'A'", "UPDATE t_siteList SET f_maxCh = 4 WHERE f_siteName = 'A'"},
  };
  // Compared as std::string, so a failure prints both texts in full alongside the input statement.
  for (const auto& c : cases) {
    EXPECT_EQ(MaskPasswordForLog(QString::fromUtf8(c.sql)).toStdString(), c.logged) << c.sql;
  }
}

}  // namespace
}  // namespace client
