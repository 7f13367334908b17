// Start-up upkeep on real database files: the schema upgrade from every older version and
// a second start that changes nothing, the purge at its exact boundary with a fixed clock,
// the record of event days that lets the purge keep its promise, the language setting.
#include <gtest/gtest.h>

#include <QDateTime>

#include <string>

#include "client/core/db/databases.h"
#include "client/core/db/maintenance.h"
#include "client/core/lang/language_table.h"
#include "tests/client/core/test_support.h"

using client_test::DataDir;
using client_test::RawExec;
using client_test::RawRows;
using client_test::TakeBoxes;

namespace {

using client_test::Joined;

// Run before each older case's own statements, so the generated file loses the key-frame column
// and the upgrade has to add it back; the current case skips it.
const char kDropKeyFrames[] = "ALTER TABLE t_groupList DROP COLUMN f_IFrame;";
const char kGroupColumns[] =
    "f_groupName,f_siteName,f_index,f_connection,f_tryConnect,f_streamType,f_IFrame";

// One starting file for the upgrade; setupRows is t_appSetup as Joined renders it, for example
// "1|2" for ID 1 with language 2.
struct UpgradeCase {
  const char* name;
  const char* prepare;  // turns the generated (newest) file into the old one
  size_t boxes;         // boxes of the first start
  const char* setupRows;
};

// Case "0.0.1" traced: t_appSetup is dropped and the version rolled back, so the first start
// recreates the table with one row (ID 1, language 0), re-adds f_IFrame and writes "0.0.3"; the
// second start finds "0.0.3" and must change nothing.
TEST(UpgradeTest, FromEveryVersionThenASecondStartRunsNothing) {
  const UpgradeCase cases[] = {
      {"0.0.1", "DROP TABLE t_appSetup; UPDATE t_version SET f_version = '0.0.1';", 0, "1|0"},
      {"any other text", "DROP TABLE t_appSetup; UPDATE t_version SET f_version = 'beta';", 0,
       "1|0"},
      {"0.0.2", "UPDATE t_appSetup SET f_language = 2; UPDATE t_version SET f_version = '0.0.2';",
       0, "1|2"},
      {"0.0.1 that already has the setup table (its create fails, its one row stays one)",
       "UPDATE t_appSetup SET f_language = 2; UPDATE t_version SET f_version = '0.0.1';", 1, "1|2"},
      {"0.0.3", "", 0, "1|0"},
  };
  for (const UpgradeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TakeBoxes();
    DataDir data(true, false);
    // An empty prepare text marks the file that is already at the newest version.
    const bool current = *c.prepare == '\0';
    if (!current) RawExec(data.GroupInfo(), std::string(kDropKeyFrames) + c.prepare);
    // A row that exists before the upgrade, so the last check can see how an added column reads
    // for old rows.
    RawExec(data.GroupInfo(), "INSERT INTO t_groupList (f_groupName, f_siteName) VALUES ('G', 'S');");

    // Both starts run on the same file and check the same end state, so a step that ran twice
    // would show up as an extra box, an extra setup row or a changed column list.
    for (int start = 1; start <= 2; ++start) {
      SCOPED_TRACE(start == 1 ? "first start" : "second start");
      CConnectionSet settings;
      ASSERT_TRUE(OpenGroupInfoDatabase(&settings.session, &settings.props,
                                        &settings.dataSource, data.Path()));
      UpgradeDatabase(settings.query);
      // Only the first start may open boxes: in the fourth case the table create fails once and
      // its box is counted here.
      EXPECT_EQ(TakeBoxes().size(), start == 1 ? c.boxes : 0u);
      EXPECT_EQ(settings.query.GetSQL(), QString());  // the query is left reset
      // Closed before the raw reads so that those see the file as another connection would.
      settings.session.Close();
      settings.dataSource.Close();

      EXPECT_EQ(Joined(RawRows(data.GroupInfo(), "SELECT f_version FROM t_version")), "0.0.3");
      EXPECT_EQ(Joined(RawRows(data.GroupInfo(), "SELECT ID, f_language FROM t_appSetup ORDER BY ID")),
                c.setupRows);
      EXPECT_EQ(Joined(RawRows(data.GroupInfo(),
                               "SELECT group_concat(name, ',') FROM pragma_table_info('t_groupList')")),
                kGroupColumns);
      // Rows that were there get no key-frame mask, which reads as 0.
      EXPECT_EQ(Joined(RawRows(data.GroupInfo(), "SELECT f_IFrame FROM t_groupList")),
                "NULL");
    }
  }
}

// Events on both sides of the cut-off of a clock at 2024-05-31 12:00 (2024-03-01).
const char kEvents[] =
    "INSERT INTO t_event VALUES ('A', '2024-01-10 10:00:00', 1, 0, 0, 1, 0);"
    "INSERT INTO t_event VALUES ('A', '2024-02-29 23:59:59', 1, 0, 0, 1, 0);"
    "INSERT INTO t_event VALUES ('A', '2024-03-01 00:00:00', 1, 0, 0, 1, 0);"
    "INSERT INTO t_event VALUES ('A', '2024-03-01 00:00:01', 1, 0, 0, 1, 0);"
    "INSERT INTO t_event VALUES ('A', '2024-05-30 18:00:00', 1, 0, 0, 1, 0);";

// One state of t_time before the purge and the event and day rows expected after it, each Joined
// with ';' between rows.
struct PurgeCase {
  const char* name;
  const char* days;  // rows of t_time
  const char* eventsLeft;
  const char* daysLeft;
};

// The four cases show that the purge deletes only when some t_time row is at or before the
// cut-off: a day at 2024-03-01 00:00:00 is due and takes the events up to and including that
// second, while a day at 00:00:01 leaves every event.
TEST(PurgeTest, DeletesUpToTheCutOffOnlyWhenADayIsDue) {
  const QDateTime clock(QDate(2024, 5, 31), QTime(12, 0, 0));
  const PurgeCase cases[] = {
      {"a day at the cut-off's midnight is due", "INSERT INTO t_time VALUES ('2024-03-01 00:00:00');",
       "2024-03-01 00:00:01;2024-05-30 18:00:00", ""},
      {"an old day is due and later days stay",
       "INSERT INTO t_time VALUES ('2024-01-10 10:00:00'); INSERT INTO t_time VALUES "
       "('2024-05-30 18:00:00');",
       "2024-03-01 00:00:01;2024-05-30 18:00:00", "2024-05-30 18:00:00"},
      {"a day one second after the cut-off is not due",
       "INSERT INTO t_time VALUES ('2024-03-01 00:00:01');",
       "2024-01-10 10:00:00;2024-02-29 23:59:59;2024-03-01 00:00:00;2024-03-01 00:00:01;"
       "2024-05-30 18:00:00",
       "2024-03-01 00:00:01"},
      {"no day at all", "",
       "2024-01-10 10:00:00;2024-02-29 23:59:59;2024-03-01 00:00:00;2024-03-01 00:00:01;"
       "2024-05-30 18:00:00",
       ""},
  };
  for (const PurgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TakeBoxes();
    DataDir data(false, true);
    // The same five events in every case; only the day rows differ.
    RawExec(data.EventLog(), std::string(kEvents) + c.days);
    CConnectionSet events;
    ASSERT_TRUE(OpenEventLogDatabase(&events.session, &events.props, &events.dataSource,
                                     data.Path()));
    // The clock is passed in, which makes the cut-off fixed for the test.
    PurgeOldEvents(events.query, clock);
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(Joined(RawRows(data.EventLog(), "SELECT f_datetime FROM t_event ORDER BY f_datetime")),
              c.eventsLeft);
    EXPECT_EQ(Joined(RawRows(data.EventLog(), "SELECT f_date FROM t_time ORDER BY f_date")),
              c.daysLeft);
  }
}

// Events go in as the frame writes them, with slashed dates inside # marks, and then get their day
// recorded.
TEST(PurgeTest, EventsStoredWithTheirDayAreDeletedOnceOlderThanTheKeptDays) {
  TakeBoxes();
  DataDir data(false, true);
  CConnectionSet events;
  ASSERT_TRUE(OpenEventLogDatabase(&events.session, &events.props, &events.dataSource,
                                   data.Path()));
  // As the frame stores an event: the insert text, then the day.
  for (const char* time : {"2024/02/29 08:00:00", "2024/03/01 09:00:00", "2024/03/01 00:00:00",
                           "2024/03/02 10:00:00"}) {
    // Reset clears the previous statement before the next text is set on the same query.
    events.query.Reset();
    events.query.SetSQL(QStringLiteral("INSERT INTO t_event(f_siteName, f_datetime, f_channel, "
                                       "f_sensor, f_alarm, f_motion, f_videoloss) \t\t\t\t\t  "
                                       "VALUES('A', #%1#, 1, 0, 0, 1, 0)")
                            .arg(QLatin1StringView(time)));
    ASSERT_TRUE(events.query.Execute());
    // The day is recorded from the same slashed text the insert used; on 2024-03-01 the 09:00
    // event comes before the 00:00 one, and the day row still keeps 09:00.
    ASSERT_TRUE(RecordEventDay(events.query, QLatin1StringView(time)));
  }
  // One row per day, at the day's latest event, whatever order the events came in.
  EXPECT_EQ(Joined(RawRows(data.EventLog(), "SELECT f_date FROM t_time ORDER BY f_date")),
            "2024-02-29 08:00:00;2024-03-01 09:00:00;2024-03-02 10:00:00");
  // A time that is no date writes nothing.
  EXPECT_FALSE(RecordEventDay(events.query, QStringLiteral("2024/02/30 08:00:00")));
  // The impossible date 2024/02/30 and text that is no date both return false and add no row.
  EXPECT_FALSE(RecordEventDay(events.query, QStringLiteral("garbage")));

  // The starts run one after another on the same file, each at noon one day later, and each moves
  // the cut-off past one more stored day: 2024-05-31 removes the two events up to 2024-03-01
  // 00:00:00, 2024-06-01 the 09:00 one, 2024-06-02 the last.
  const struct {
    QDate today;
    const char* eventsLeft;
  } starts[] = {
      {QDate(2024, 5, 31), "2024-03-01 09:00:00;2024-03-02 10:00:00"},
      {QDate(2024, 6, 1), "2024-03-02 10:00:00"},
      {QDate(2024, 6, 2), ""},
  };
  for (const auto& s : starts) {
    SCOPED_TRACE(s.today.toString().toStdString());
    PurgeOldEvents(events.query, QDateTime(s.today, QTime(12, 0, 0)));
    EXPECT_EQ(Joined(RawRows(data.EventLog(), "SELECT f_datetime FROM t_event ORDER BY f_datetime")),
              s.eventsLeft);
  }
  // Each day row is removed once its events are gone, so none is left.
  EXPECT_EQ(Joined(RawRows(data.EventLog(), "SELECT count(*) FROM t_time")), "0");
  EXPECT_TRUE(TakeBoxes().empty());
}

// The index read from t_appSetup replaces the global one only when a row is read: 65537 reads as
// 1, NULL as 0, and a missing table costs one box.
TEST(LanguageSettingTest, LastRowWinsAndFailuresKeepTheIndex) {
  const struct {
    const char* name;
    const char* prepare;
    int before;
    int expected;
    size_t boxes;
  } cases[] = {
      {"one row", "UPDATE t_appSetup SET f_language = 1;", 0, 1, 0},
      {"two rows: the last wins", "INSERT INTO t_appSetup (f_language) VALUES (2);"
                                  "UPDATE t_appSetup SET f_language = 1 WHERE ID = 1;", 0, 2, 0},
      {"null reads 0", "UPDATE t_appSetup SET f_language = NULL;", 2, 0, 0},
      {"16-bit value", "UPDATE t_appSetup SET f_language = 65537;", 0, 1, 0},
      {"no row keeps the index", "DELETE FROM t_appSetup;", 2, 2, 0},
      {"no table keeps the index", "DROP TABLE t_appSetup;", 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TakeBoxes();
    DataDir data(true, false);
    RawExec(data.GroupInfo(), c.prepare);
    CConnectionSet settings;
    ASSERT_TRUE(OpenGroupInfoDatabase(&settings.session, &settings.props, &settings.dataSource,
                                      data.Path()));
    // The index is seeded with a value other than the stored one, so the "keeps the index" cases
    // can tell a kept value from a written one.
    SetLanguageIndex(c.before);
    EXPECT_EQ(LoadLanguageSetting(settings.query), c.expected);
    EXPECT_EQ(GetLanguageIndex(), c.expected);
    EXPECT_EQ(TakeBoxes().size(), c.boxes);
  }
  // The global index is put back to 0 so tests that run later start from the default.
  SetLanguageIndex(0);
}

}  // namespace
