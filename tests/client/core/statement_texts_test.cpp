// Every statement text that the programs send to the two databases, with its values
// filled in as the senders format them (names with a quote doubled), run through the
// database layer on the generated schema: each must do and return what the programs'
// former database engine did. Names compare without regard to letter case, also for
// Cyrillic; dates compare as dates; quoted text is never changed.
#include <gtest/gtest.h>

#include <string>

#include "client/core/db/databases.h"
#include "tests/client/core/test_support.h"

using client_test::DataDir;
using client_test::RawExec;
using client_test::RawRows;
using client_test::TakeBoxes;

namespace {

// Rows added before every case on top of the generated settings schema. Spellings differ between
// tables: 'Main' lists 'lobby' though the site is 'Lobby', and 'Night' lists 'Lobby', so joins and
// WHERE clauses only find them when names match without regard to case. The explicit f_index
// values end at 3 in t_siteList and at 4 in t_groupList, so the insert cases expect 4 and 5 next.
// Only 'Main' has a nonzero f_connected, which is why 'group shown last time' returns just 'Main'.
const char kSettingsSeed[] =
    "INSERT INTO t_siteList VALUES (1, 'Lobby', 0, '10.0.0.5', 'admin', 'p1', 5445, 16, NULL, 0, "
    "1, 'CH-1§CH-2§', NULL, 0);"
    "INSERT INTO t_siteList VALUES (2, 'O''Hara', 1, 'cam.maker-ddns.example', 'admin', 'p2', "
    "80, 4, NULL, 0, 1, 'Gate§', NULL, 1);"
    "INSERT INTO t_siteList VALUES (3, 'Склад', 0, '10.0.0.7', 'user', 'p3', 5445, 8, NULL, 0, "
    "1, '', NULL, 0);"
    "INSERT INTO t_groupInfo VALUES ('Main', 1, 1, 0, 4, '0§1§2§3§', '0§100§-1§', '-1§');"
    "INSERT INTO t_groupInfo VALUES ('Night', 2, 0, 0, 64, '0§1§', '-1§', '-1§');"
    "INSERT INTO t_groupList VALUES ('Main', 'lobby', 1, 1, 1, 3, 0);"
    "INSERT INTO t_groupList VALUES ('Main', 'O''Hara', 2, 0, 0, 0, -1);"
    "INSERT INTO t_groupList VALUES ('Night', 'Склад', 3, 0, 1, 5, 0);"
    "INSERT INTO t_groupList VALUES ('Night', 'Lobby', 4, 0, 0, 0, 0);";

// Event rows for the purge and query cases. The first two sit one second before and exactly at
// midnight of 2024-03-01, the purge cut-off; the date-only literal #2024-03-01# reaches that
// midnight, so both rows go and the three later events stay. Four events belong to 'Lobby' and one
// to the doubled-quote name, which gives the count 4 after the rename and 4 after deleting that
// one site. t_time holds one day on each side of the cut-off.
const char kEventSeed[] =
    "INSERT INTO t_event VALUES ('Lobby', '2024-02-29 23:59:59', 1, 0, 0, 1, 0);"
    "INSERT INTO t_event VALUES ('Lobby', '2024-03-01 00:00:00', 2, 1, 0, 0, 0);"
    "INSERT INTO t_event VALUES ('Lobby', '2024-03-15 08:30:00', 3, 0, 1, 0, 0);"
    "INSERT INTO t_event VALUES ('Lobby', '2024-03-15 22:00:00', 1, 0, 0, 0, 1);"
    "INSERT INTO t_event VALUES ('O''Hara', '2024-03-10 12:00:00', 4, 0, 0, 1, 0);"
    "INSERT INTO t_time VALUES ('2024-02-29 23:59:59');"
    "INSERT INTO t_time VALUES ('2024-03-15 22:00:00');";

// Chooses both the seeded file a case runs on and which of the two opening functions the test
// calls.
enum class Db { kSettings, kEvents };

// One statement text with the values the layer must return and, when check is set, the state of
// the file afterwards, read straight through SQLite.
struct StatementCase {
  // Passed to SCOPED_TRACE, so each failure message names its case.
  const char* name;
  Db db;
  // Runs through raw SQLite, not the layer, so it can drop a table or column that the statement
  // must then recreate, as the setup-table and key-frame cases do.
  const char* prepare;  // run directly before the statement, or ""
  // Kept exactly as sent, with runs of tabs, mixed-case keywords, #...# date literals and Format()
  // calls, all of which Execute must accept.
  const char* sql;
  // Rows are not marked, so 'groups in order' expects its two one-value rows as 'Main|Night'; an
  // empty text means no values came back, as for each UPDATE, INSERT, DELETE and schema statement
  // here.
  const char* results;  // every value as text ("NULL" for null), joined by "|"
  const char* check;    // a query run directly afterwards, or ""
  // Built by Joined, so rows stay apart: '1|0;2|0' is the setup row already in the generated file
  // plus the one the insert numbers 2.
  const char* checked;  // its rows joined by ";", values by "|"
};

const StatementCase kCases[] = {
    // Schema upgrade and language.
    {"version", Db::kSettings, "", "select f_version from t_version", "0.0.3", "", ""},
    {"setup table with an auto-numbered key", Db::kSettings, "DROP TABLE t_appSetup;",
     "create table t_appSetup( \t\t\t\t\t\tID COUNTER PRIMARY KEY UNIQUE NOT NULL, "
     "\t\t\t\t\t\tf_language INT )",
     "", "SELECT name, type, pk FROM pragma_table_info('t_appSetup') ORDER BY cid",
     "ID|INTEGER|1;f_language|INT|0"},
    {"setup row numbered after the last", Db::kSettings, "",
     "insert into t_appSetup (f_language) values( 0 )", "",
     "SELECT ID, f_language FROM t_appSetup ORDER BY ID", "1|0;2|0"},
    {"key-frame column added last", Db::kSettings, "ALTER TABLE t_groupList DROP COLUMN f_IFrame;",
     "alter table t_groupList add f_IFrame int", "",
     "SELECT group_concat(name, ',') FROM pragma_table_info('t_groupList')",
     "f_groupName,f_siteName,f_index,f_connection,f_tryConnect,f_streamType,f_IFrame"},
    {"version text", Db::kSettings, "UPDATE t_version SET f_version = '0.0.1';",
     "update t_version set f_version = '0.0.3'", "", "SELECT f_version FROM t_version", "0.0.3"},
    {"language read", Db::kSettings, "UPDATE t_appSetup SET f_language = 2;",
     "select f_language from t_appSetup", "2", "", ""},
    {"language stored", Db::kSettings, "",
     "Update t_appSetup \t\t\t\t Set f_language = 1 \t\t\t\t Where ID = 1", "",
     "SELECT f_language FROM t_appSetup WHERE ID = 1", "1"},

    // Site table of the loader.
    {"channel count, name in other letter case", Db::kSettings, "",
     "UPDATE t_siteList SET f_maxCh = 8 \t\t\t\t\t  WHERE f_siteName = 'o''hara'", "",
     "SELECT f_maxCh FROM t_siteList WHERE f_index = 2", "8"},
    {"connection state", Db::kSettings, "",
     "UPDATE t_groupList \t\t\t\t\t  SET f_connection = 1 \t\t\t\t\t  WHERE f_siteName = "
     "'O''Hara' AND f_groupName = 'main'",
     "", "SELECT f_connection FROM t_groupList WHERE f_index = 2", "1"},
    {"channel names, Cyrillic name in capitals", Db::kSettings, "",
     "UPDATE t_siteList \t\t\t\t\t  SET f_channelName = 'Двор§Door#1§' \t\t\t\t\t  WHERE "
     "f_siteName = 'СКЛАД'",
     "", "SELECT f_channelName FROM t_siteList WHERE f_index = 3", "Двор§Door#1§"},
    {"connection marks reset", Db::kSettings, "",
     "UPDATE t_groupList SET f_connection = 0 WHERE f_connection > 0", "",
     "SELECT sum(f_connection) FROM t_groupList", "0"},
    {"layout of a group", Db::kSettings, "",
     "SELECT f_splitMode, f_screenPos, f_connectedPos_1, f_connectedPos_2, f_firstPos "
     "\t\t\t\t\t\t\t\t\t\tFROM t_groupInfo WHERE f_groupName = 'MAIN'",
     "4|0§1§2§3§|0§100§-1§|-1§|0", "", ""},
    {"sites of a group with stream settings, joined without regard to case", Db::kSettings, "",
     "SELECT t_siteList.*, t_groupList.f_tryConnect, t_groupList.f_streamType, "
     "t_groupList.f_IFrame \t\t\t\t\t\t\t FROM t_siteList, t_groupList \t\t\t\t\t\t\t WHERE "
     "t_siteList.f_siteName = t_groupList.f_siteName \t\t\t\t\t\t\t AND "
     "t_groupList.f_groupName = 'Main' ORDER BY t_groupList.f_index",
     "1|Lobby|0|10.0.0.5|admin|p1|5445|16|NULL|0|1|CH-1§CH-2§|NULL|0|1|3|0|"
     "2|O'Hara|1|cam.maker-ddns.example|admin|p2|80|4|NULL|0|1|Gate§|NULL|1|0|0|-1",
     "", ""},
    {"sites of a group, re-read", Db::kSettings, "",
     "SELECT t_siteList.*, t_groupList.f_tryConnect \t\t\t\t\t\t\t FROM t_siteList, "
     "t_groupList \t\t\t\t\t\t\t WHERE t_siteList.f_siteName = t_groupList.f_siteName "
     "\t\t\t\t\t\t\t AND t_groupList.f_groupName = 'Night' ORDER BY t_groupList.f_index",
     "3|Склад|0|10.0.0.7|user|p3|5445|8|NULL|0|1||NULL|0|1|"
     "1|Lobby|0|10.0.0.5|admin|p1|5445|16|NULL|0|1|CH-1§CH-2§|NULL|0|0",
     "", ""},

    // The document's bus texts (after their "$GROUPINFO:" prefix).
    {"try-connect", Db::kSettings, "",
     "UPDATE t_groupList \t\t\t\t\t  SET f_tryConnect = 1 \t\t\t\t\t  WHERE f_siteName = "
     "'O''Hara' AND f_groupName = 'Main'",
     "", "SELECT f_tryConnect FROM t_groupList WHERE f_index = 2", "1"},
    {"try-connect and connection cleared", Db::kSettings, "",
     "UPDATE t_groupList \t\t\t\t\t  SET f_tryConnect = 0,  f_connection = 0 \t\t\t\t\t  WHERE "
     "f_siteName = 'Lobby' AND f_groupName = 'Main'",
     "", "SELECT f_tryConnect, f_connection FROM t_groupList WHERE f_index = 1", "0|0"},
    {"layout saved", Db::kSettings, "",
     "UPDATE t_groupInfo \t\t\t\t\t  SET f_firstPos = 4, f_splitMode = 16, f_connectedPos_1 = "
     "'100§101§', f_connectedPos_2 = '-1§-1§', f_screenPos = '1§0§' \t\t\t\t\t  WHERE "
     "f_groupName = 'Main'",
     "",
     "SELECT f_firstPos, f_splitMode, f_connectedPos_1, f_connectedPos_2, f_screenPos FROM "
     "t_groupInfo WHERE f_index = 1",
     "4|16|100§101§|-1§-1§|1§0§"},
    {"stream settings", Db::kSettings, "",
     "UPDATE t_groupList \t\t\t\t\t  SET f_streamType = 65535, f_IFrame = 32768 \t\t\t\t\t  "
     "WHERE f_siteName = 'Склад' AND f_groupName = 'Night'",
     "", "SELECT f_streamType, f_IFrame FROM t_groupList WHERE f_index = 3", "65535|32768"},
    {"connection cleared on disconnect", Db::kSettings, "",
     "UPDATE t_groupList \t\t\t\t\t\t\t  SET f_connection = 0 \t\t\t\t\t\t\t  WHERE "
     "f_siteName = 'LOBBY' AND f_groupName = 'Main'",
     "", "SELECT f_connection FROM t_groupList WHERE f_index = 1", "0"},

    // Group management: reading.
    {"saved sites", Db::kSettings, "",
     "SELECT f_siteName, f_addr, f_id, f_pwd, f_port, f_siteType, f_useNubraDDNS FROM "
     "t_siteList ORDER BY f_index",
     "Lobby|10.0.0.5|admin|p1|5445|0|0|O'Hara|cam.maker-ddns.example|admin|p2|80|1|1|"
     "Склад|10.0.0.7|user|p3|5445|0|0",
     "", ""},
    {"groups in order", Db::kSettings, "", "SELECT f_groupName FROM t_groupInfo ORDER BY f_index",
     "Main|Night", "", ""},
    {"members of a group", Db::kSettings, "",
     "SELECT f_siteName FROM t_groupList WHERE f_groupName = 'night' ORDER BY f_index",
     "Склад|Lobby", "", ""},
    {"stored screen lists", Db::kSettings, "",
     "SELECT f_connectedPos_1, f_connectedPos_2 FROM t_groupInfo WHERE f_groupName = 'Main'",
     "0§100§-1§|-1§", "", ""},

    // Group management: the queued texts.
    {"stored screen lists rewritten", Db::kSettings, "",
     "UPDATE t_groupInfo SET f_connectedPos_1 = '0§-1§-1§', f_connectedPos_2 = '-1§' WHERE "
     "f_groupName = 'Main'",
     "", "SELECT f_connectedPos_1 FROM t_groupInfo WHERE f_index = 1", "0§-1§-1§"},
    {"shown marks cleared", Db::kSettings, "",
     "UPDATE t_groupInfo SET f_connected = 0 WHERE f_connected = 1 OR f_connected = 2", "",
     "SELECT sum(f_connected) FROM t_groupInfo", "0"},
    {"group marked shown", Db::kSettings, "",
     "UPDATE t_groupInfo SET f_connected = 1 WHERE f_groupName = 'Night'", "",
     "SELECT f_connected FROM t_groupInfo ORDER BY f_index", "1;1"},
    {"imported site", Db::kSettings, "",
     "INSERT INTO t_siteList (f_siteName, f_siteType, f_addr, f_id, f_pwd, f_port, f_maxCh, "
     "f_image, f_useChannelName, f_channelName, f_useNubraDDNS) VALUES ('kesto_Front', 0, "
     "'1.2.3.4', 'admin', 'x', 5445, 16, 0, 1, 'CH-1§CH-2§', 0)",
     "", "SELECT f_index, f_siteName, f_maxCh, f_textA FROM t_siteList WHERE f_index = 4",
     "4|kesto_Front|16|NULL"},
    {"added site: quoted text holding #, --, /* and a doubled quote stays as written", Db::kSettings,
     "",
     "INSERT INTO t_siteList (f_siteName, f_siteType, f_addr, f_id, f_pwd, f_port, f_maxCh, "
     "f_image, f_useChannelName, f_channelName, f_useNubraDDNS) VALUES ('Bob''s #1', 2, "
     "'host--a', 'ad/*m', 'p#2024-01-01#''', 5445, 16, 0, 1, 'CH-1§', 1)",
     "", "SELECT f_siteName, f_addr, f_id, f_pwd FROM t_siteList WHERE f_index = 4",
     "Bob's #1|host--a|ad/*m|p#2024-01-01#'"},
    {"site edited and renamed", Db::kSettings, "",
     "UPDATE t_siteList \t\t\t\t\t\t   SET f_siteName = 'O''Hara 2', f_siteType = 3, f_addr = "
     "'10.0.0.9', f_id = 'root', f_pwd = 'q', f_port = 81, f_useNubraDDNS = 0\t\t\t\t\t\t   "
     "WHERE f_siteName = 'O''Hara'",
     "",
     "SELECT f_siteName, f_siteType, f_addr, f_id, f_pwd, f_port, f_useNubraDDNS FROM "
     "t_siteList WHERE f_index = 2",
     "O'Hara 2|3|10.0.0.9|root|q|81|0"},
    {"site renamed in its groups", Db::kSettings, "",
     "UPDATE t_groupList SET f_siteName = 'O''Hara 2' WHERE f_siteName = 'O''Hara'", "",
     "SELECT f_siteName FROM t_groupList WHERE f_index = 2", "O'Hara 2"},
    {"site deleted", Db::kSettings, "", "DELETE FROM t_siteList WHERE f_siteName = 'lobby'", "",
     "SELECT group_concat(f_index) FROM t_siteList", "2,3"},
    {"site deleted from every group", Db::kSettings, "",
     "DELETE FROM t_groupList WHERE f_siteName = 'LOBBY'", "",
     "SELECT group_concat(f_index) FROM t_groupList", "2,3"},
    {"site put into a group", Db::kSettings, "",
     "INSERT INTO t_groupList (f_groupName, f_siteName, f_connection, f_tryConnect, "
     "f_streamType, f_IFrame) VALUES ('Night', 'O''Hara', 0, 0, 0, 0 )",
     "", "SELECT f_index, f_groupName, f_siteName FROM t_groupList WHERE f_index > 4",
     "5|Night|O'Hara"},
    {"site taken out of a group", Db::kSettings, "",
     "DELETE FROM t_groupList WHERE f_groupName = 'Main' AND f_siteName = 'O''Hara'", "",
     "SELECT group_concat(f_index) FROM t_groupList", "1,3,4"},
    {"new group", Db::kSettings, "",
     "INSERT INTO t_groupInfo (f_groupName, f_connected, f_firstPos, f_splitMode, f_screenPos, "
     "f_connectedPos_1, f_connectedPos_2) \t\t\t\t   VALUES ('Mike''s', 0, 0, 64, '0§1§', "
     "'-1§-1§', '-1§-1§')",
     "", "SELECT f_index, f_groupName, f_splitMode FROM t_groupInfo WHERE f_index = 3",
     "3|Mike's|64"},
    {"group renamed in its members", Db::kSettings, "",
     "UPDATE t_groupList SET f_groupName = 'Day' WHERE f_groupName = 'Night'", "",
     "SELECT count(*) FROM t_groupList WHERE f_groupName = 'Day'", "2"},
    {"group renamed", Db::kSettings, "",
     "UPDATE t_groupInfo SET f_groupName = 'Day' WHERE f_groupName = 'NIGHT'", "",
     "SELECT f_groupName FROM t_groupInfo WHERE f_index = 2", "Day"},
    {"group deleted", Db::kSettings, "", "DELETE FROM t_groupInfo WHERE f_groupName = 'Night'", "",
     "SELECT count(*) FROM t_groupInfo", "1"},
    {"group members deleted", Db::kSettings, "", "DELETE FROM t_groupList WHERE f_groupName = 'Night'",
     "", "SELECT count(*) FROM t_groupList", "2"},

    // Frame and open-group dialog.
    {"group combo", Db::kSettings, "", "Select f_groupName From t_groupInfo ORDER BY f_index",
     "Main|Night", "", ""},
    {"any group at all", Db::kSettings, "", "SELECT f_groupName FROM t_groupInfo", "Main|Night", "",
     ""},
    {"group shown last time", Db::kSettings, "",
     "SELECT f_groupName FROM t_groupInfo \t\t\t\t\t   WHERE f_connected > 0", "Main", "",
     ""},
    {"members for the open-group tree", Db::kSettings, "",
     "SELECT f_siteName \t\t\t\t\t\t  FROM t_groupList \t\t\t\t\t\t  WHERE f_groupName = "
     "'Main' \t\t\t\t\t\t  ORDER BY f_index",
     "lobby|O'Hara", "", ""},
    {"shown marks cleared, with a trailing blank", Db::kSettings, "",
     "UPDATE t_groupInfo SET f_connected = 0 WHERE f_connected > 0 ", "",
     "SELECT sum(f_connected) FROM t_groupInfo", "0"},

    // Search program.
    {"key-frame mask of a site", Db::kSettings, "",
     "select f_IFrame from t_groupList where f_siteName = 'o''hara'", "-1", "", ""},

    // Event log: purge.
    {"purge: due days", Db::kEvents, "",
     "Select Format(f_date, 'yyyy-mm-dd') \t\t\t\t from t_time \t\t\t\t where f_date <= "
     "#2024-03-01#",
     "2024-02-29", "", ""},
    {"purge: events up to midnight of the cut-off", Db::kEvents, "",
     "delete from t_event \t\t\t\t where f_datetime <= #2024-03-01#", "",
     "SELECT f_datetime FROM t_event ORDER BY f_datetime",
     "2024-03-10 12:00:00;2024-03-15 08:30:00;2024-03-15 22:00:00"},
    {"purge: days", Db::kEvents, "", "delete from t_time \t\t\t\t where f_date <= #2024-03-01#", "",
     "SELECT f_date FROM t_time", "2024-03-15 22:00:00"},

    // Event log: editing, insert, health dialog.
    {"events follow a renamed site", Db::kEvents, "",
     "UPDATE t_event \t\t\t\t\t\t\t\tSET f_siteName = 'Lobby 2' \t\t\t\t\t\t\t\tWHERE "
     "f_siteName = 'LOBBY'",
     "", "SELECT count(*) FROM t_event WHERE f_siteName = 'Lobby 2'", "4"},
    {"events of a deleted site", Db::kEvents, "", "DELETE FROM t_event WHERE f_siteName = 'o''hara'",
     "", "SELECT count(*) FROM t_event", "4"},
    {"event stored with the device's unpadded time", Db::kEvents, "",
     "INSERT INTO t_event(f_siteName, f_datetime, f_channel, f_sensor, f_alarm, f_motion, "
     "f_videoloss) \t\t\t\t\t  VALUES('O''Hara', #2024/3/5 7:08:09#, 16, 0, 1, 0, 0)",
     "", "SELECT * FROM t_event WHERE f_channel = 16", "O'Hara|2024-03-05 07:08:09|16|0|1|0|0"},
    {"latest event", Db::kEvents, "",
     "select Format(MAX(f_datetime), 'yyyy-mm-dd hh:nn:ss') from t_event where f_siteName = "
     "'lobby'",
     "2024-03-15 22:00:00", "", ""},
    {"latest event of a site without events", Db::kEvents, "",
     "select Format(MAX(f_datetime), 'yyyy-mm-dd hh:nn:ss') from t_event where f_siteName = "
     "'Nobody'",
     "NULL", "", ""},
    {"event range", Db::kEvents, "",
     "select Format(min(f_datetime), 'yyyy-mm-dd hh:nn:ss'), Format(max(f_datetime), "
     "'yyyy-mm-dd hh:nn:ss') \t\t\t\t from t_event \t\t\t\t where f_siteName = 'Lobby'",
     "2024-02-29 23:59:59|2024-03-15 22:00:00", "", ""},
    {"days with events in a month", Db::kEvents, "",
     "Select distinct Format(f_datetime, 'yyyy-mm-dd') \t\t\t\t from t_event \t\t\t\t where "
     "f_datetime >= #2024-03-01 00:00:00# AND f_datetime <= #2024-03-31 23:59:59# AND "
     "f_siteName = 'Lobby'",
     "2024-03-01|2024-03-15", "", ""},
    {"events of a time range, newest first", Db::kEvents, "",
     "select Format(f_datetime, 'yyyy-mm-dd hh:nn:ss'), f_channel, f_sensor, f_alarm, f_motion, "
     "f_videoloss  \t\t\t\t from t_event \t\t\t\t where f_siteName = 'Lobby' AND f_datetime >= "
     "#2024/03/01 00:00:00# AND f_datetime <= #2024/03/15 23:59:59# order by f_datetime desc",
     "2024-03-15 22:00:00|1|0|0|0|1|2024-03-15 08:30:00|3|0|1|0|0|2024-03-01 00:00:00|2|1|0|0|0",
     "", ""},
};

using client_test::Joined;

// All cases run inside one test; the ASSERTs in the loop end the whole test at the first case
// whose file fails to open or whose statement fails, so the cases after it are not run.
TEST(StatementTextsTest, EveryTextRunsAndReturnsWhatItDid) {
  // Empties the record of boxes left by earlier tests, so the check at the end counts only boxes
  // raised here.
  TakeBoxes();
  for (const StatementCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new scratch folder for each case, holding fresh copies of both files; it is removed when
    // the iteration ends.
    DataDir data;
    // Both files are seeded whichever one the case uses; a failure inside RawExec is recorded
    // without ending the loop.
    RawExec(data.GroupInfo(), kSettingsSeed);
    RawExec(data.EventLog(), kEventSeed);
    // The file that the prepare text, the statement and the check all act on.
    const QString file = c.db == Db::kSettings ? data.GroupInfo() : data.EventLog();
    // Most cases leave prepare empty; testing the first character skips the call for them.
    if (*c.prepare != '\0') RawExec(file, c.prepare);

    CConnectionSet set;
    // Opens through the layer under test; both functions are given the folder, not a file path.
    const bool opened =
        c.db == Db::kSettings
            ? OpenGroupInfoDatabase(&set.session, &set.props, &set.dataSource, data.Path())
            : OpenEventLogDatabase(&set.session, &set.props, &set.dataSource, data.Path());
    // Without an open connection no statement can run, so the test stops here.
    ASSERT_TRUE(opened);
    // Clears the query object before the new text is set; it is reset again once the results have
    // been read.
    set.query.Reset();
    set.query.SetSQL(QString::fromUtf8(c.sql));
    // On failure the layer's error text goes into the message and the whole test ends.
    ASSERT_TRUE(set.query.Execute()) << set.query.GetErrorText().toStdString();
    std::string results;
    // Drains the result list: each pass takes the front value, so values leave in the order the
    // layer queued them, and the loop ends once GetCount reports none left; first only keeps the
    // '|' off the front.
    for (bool first = true; set.query.GetCount() > 0; first = false) {
      // RemoveHead hands the value over in a unique_ptr, so each value is freed at the end of its
      // pass.
      const std::unique_ptr<CQueryObject> value = set.query.GetResults().RemoveHead();
      if (!first) results += "|";
      // A null prints as 'NULL', the same text RawRows gives a null, so 'latest event of a site
      // without events' expects 'NULL': MAX over no rows yields one null value. Other values go
      // through the layer's own text conversion.
      results += value->Value().isNull() ? "NULL" : value->ToText().toStdString();
    }
    // Names come back as stored: 'members for the open-group tree' expects 'lobby|O'Hara', the
    // spelling in t_groupList, not that of the matching site.
    EXPECT_EQ(results, c.results);
    // The query, then the session and data source, are closed before the check, so RawRows opens
    // the file only after the layer's connection is gone.
    set.query.Reset();
    set.session.Close();
    set.dataSource.Close();
    // Cases with an empty check end here. Where one is set it shows what the layer wrote, for
    // example '2024-03-05 07:08:09' for the literal #2024/3/5 7:08:09#, stored zero-padded with
    // dashes.
    if (*c.check != '\0') {
      // For 'site deleted from every group' this yields '2,3': 'LOBBY' matched both 'lobby' at
      // index 1 and 'Lobby' at index 4.
      EXPECT_EQ(Joined(RawRows(file, c.check)), c.checked);
    }
  }
  // No case may have made the layer show a message box; taking them also leaves the record empty
  // for the tests that follow.
  EXPECT_TRUE(TakeBoxes().empty());
}

}  // namespace
