// The database layer on real database files: opening, the statement cycle, the readers and
// the value conversions, and how failures are reported.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QFile>

#include <string>
#include <vector>

#include "client/core/db/databases.h"
#include "client/core/db/query_object.h"
#include "tests/client/core/test_support.h"

using client_test::DataDir;
using client_test::RawExec;
using client_test::RawRows;
using client_test::TakeBoxes;

namespace {

// Each test gets a fresh data folder with three sites and one event, and both databases open
// before it runs; TakeBoxes is called first so that the boxes counted later come from this test
// alone.
class DatabaseLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TakeBoxes();
    // Site C is inserted without f_maxCh, so that column stays null there; the "null integer reads
    // 0" case and the f_maxCh > 8 filter further down both rely on it.
    RawExec(data_.GroupInfo(),
            "INSERT INTO t_siteList (f_siteName, f_port, f_maxCh) VALUES ('A', 5445, 16);"
            "INSERT INTO t_siteList (f_siteName, f_port, f_maxCh) VALUES ('B', 80, 4);"
            "INSERT INTO t_siteList (f_siteName, f_port) VALUES ('C', 53238);");
    // The single event row gives the date case its value: '2024-03-01 00:00:00' must read back as
    // text "1 Mar.2024" and, through ReadString, unchanged.
    RawExec(data_.EventLog(),
            "INSERT INTO t_event VALUES ('A', '2024-03-01 00:00:00', 1, 0, 0, 1, 0);");
    ASSERT_TRUE(OpenGroupInfoDatabase(&settings_.session, &settings_.props,
                                      &settings_.dataSource, data_.Path()));
    ASSERT_TRUE(OpenEventLogDatabase(&events_.session, &events_.props, &events_.dataSource,
                                     data_.Path()));
  }

  DataDir data_;
  // Connection to the group-info (settings) database; it holds the session, properties, data
  // source and the query the tests run.
  CConnectionSet settings_;
  // Connection to the event-log database, opened from the same folder.
  CConnectionSet events_;
};

// Int, Long and String read the next value with the query's typed readers; Text removes the head
// result object and converts it with ToString instead.
enum class Read { Int, Long, String, Text };

struct ReadStep {
  Read reader;
  std::string expected;
};

struct ReadCase {
  const char* name;
  // Picks events_ rather than settings_ for the statement.
  bool eventLog;
  const char* sql;
  int count;  // values returned
  std::vector<ReadStep> steps;
};

// The readers consume the results in order, column by column and then row by row, so two columns
// over three rows give six values read as A, 5445, B, 80, C, 53238; a Text step removes one value
// as well.
TEST_F(DatabaseLayerTest, ReadsAndConversions) {
  // 4294967296 is 2^32, which does not fit an int: ReadInt yields 0 while ReadString keeps the
  // digits; the text '12' reads as 12 and 'x' as 0.
  const ReadCase cases[] = {
      {"no row: the readers leave their target", false,
       "SELECT f_port FROM t_siteList WHERE f_siteName = 'none'", 0,
       {{Read::Int, "untouched"}, {Read::String, "untouched"}}},
      {"two columns over three rows come row by row", false,
       "SELECT f_siteName, f_port FROM t_siteList ORDER BY f_index", 6,
       {{Read::String, "A"}, {Read::Int, "5445"}, {Read::String, "B"}, {Read::Int, "80"},
        {Read::String, "C"}, {Read::Long, "53238"}}},
      {"null text reads empty, null integer reads 0", false,
       "SELECT f_textA, f_maxCh FROM t_siteList WHERE f_siteName = 'C'", 2,
       {{Read::String, ""}, {Read::Int, "0"}}},
      {"an integer column is text without a sign change", false,
       "SELECT f_port FROM t_siteList WHERE f_siteName = 'C'", 1, {{Read::Text, "53238"}}},
      {"a real is text with two decimals, read as its value", false, "SELECT 2.5, 2.5", 2,
       {{Read::Text, "2.50"}, {Read::String, "2.5"}}},
      {"a date column is a date", true, "SELECT f_datetime, f_datetime FROM t_event", 2,
       {{Read::Text, "1 Mar.2024"}, {Read::String, "2024-03-01 00:00:00"}}},
      {"integers beyond 32 bits and texts", false, "SELECT 4294967296, 4294967296, '12', 'x'",
       4, {{Read::Int, "0"}, {Read::String, "4294967296"}, {Read::Int, "12"}, {Read::Int, "0"}}},
      {"an UPDATE of no row succeeds without results", false,
       "UPDATE t_siteList SET f_port = 1 WHERE f_siteName = 'none'", 0, {}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    CSQLQuery& q = c.eventLog ? events_.query : settings_.query;
    // Reset clears results and settings left by the previous case before the new text is set.
    q.Reset();
    q.SetSQL(QString::fromUtf8(c.sql));
    ASSERT_TRUE(q.Execute()) << q.GetErrorText().toStdString();
    EXPECT_EQ(q.GetCount(), c.count);
    for (const ReadStep& step : c.steps) {
      std::string got;
      switch (step.reader) {
        case Read::Int: {
          // The -777 starting value tells apart a reader that left its target alone from one that
          // wrote to it while reporting failure.
          int v = -777;
          got = q.ReadInt(v) ? std::to_string(v) : (v == -777 ? "untouched" : "touched");
          break;
        }
        case Read::Long: {
          long v = -777;
          got = q.ReadLong(v) ? std::to_string(v) : "untouched";
          break;
        }
        case Read::String: {
          QString v = QStringLiteral("untouched");
          q.ReadString(v);
          got = v.toStdString();
          break;
        }
        case Read::Text: {
          std::unique_ptr<CQueryObject> head = q.GetResults().RemoveHead();
          ASSERT_TRUE(head);
          QString v = QStringLiteral("untouched");
          head->ToString(v);
          got = v.toStdString();
          break;
        }
      }
      EXPECT_EQ(got, step.expected);
    }
    q.Reset();
  }
  // Every case succeeds, so no box may have been shown.
  EXPECT_TRUE(TakeBoxes().empty());
}

// ToString writes the target only for the kinds it converts; 64-bit integers and byte arrays leave
// it as it was, true becomes "-1", and floating values get two decimals, so 3.14159 gives "3.14".
TEST(QueryObjectTest, ToStringByKind) {
  const QString kUnchanged = QStringLiteral("unchanged");
  const struct {
    const char* name;
    QVariant value;
    QString expected;
  } cases[] = {
      {"empty", QVariant(), QString()},
      {"16-bit", QVariant::fromValue<short>(-5), QStringLiteral("-5")},
      {"yes", QVariant(true), QStringLiteral("-1")},
      {"no", QVariant(false), QStringLiteral("0")},
      {"32-bit", QVariant(53238), QStringLiteral("53238")},
      {"32-bit negative", QVariant(-2147483647 - 1), QStringLiteral("-2147483648")},
      {"float", QVariant(2.5f), QStringLiteral("2.50")},
      {"double", QVariant(3.14159), QStringLiteral("3.14")},
      {"date", QVariant(QDateTime(QDate(2024, 12, 9), QTime(23, 59, 59), Qt::UTC)),
       QStringLiteral("9 Dec.2024")},
      {"text", QVariant(QStringLiteral("Привет")), QStringLiteral("Привет")},
      {"64-bit is left alone", QVariant(qlonglong(1) << 40), kUnchanged},
      {"bytes are left alone", QVariant(QByteArray("ab")), kUnchanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from kUnchanged makes a kind that ToString skips visible in the result.
    QString target = kUnchanged;
    CQueryObject(c.value).ToString(target);
    EXPECT_EQ(target, c.expected);
  }
}

// Names in the list match columns without regard to case (F_PORT finds f_port) and are read in the
// list's order; only site A has f_maxCh above 8, so three names over one row give a count of 3.
TEST_F(DatabaseLayerTest, ColumnNameListPicksColumnsInItsOrder) {
  CSQLQuery& q = settings_.query;
  q.Reset();
  q.ColumnNames() << QStringLiteral("F_PORT") << QStringLiteral("f_siteName")
                  << QStringLiteral("no_such_column");
  q.SetSQL(QStringLiteral("SELECT * FROM t_siteList WHERE f_maxCh > 8"));
  ASSERT_TRUE(q.Execute());
  ASSERT_EQ(q.GetCount(), 3);
  int port = 0;
  QString name;
  QString missing = QStringLiteral("x");
  q.ReadInt(port);
  q.ReadString(name);
  q.ReadString(missing);
  EXPECT_EQ(port, 5445);
  EXPECT_EQ(name, QStringLiteral("A"));
  // A name with no column reads as an empty string, overwriting the "x".
  EXPECT_EQ(missing, QString());
  q.Reset();
  // Reset also empties the column-name list, so it does not carry over to the next statement.
  EXPECT_TRUE(q.ColumnNames().isEmpty());
}

// A statement may wait for the database's busy lock: in the test builds it runs under the
// session's own lock only, and is refused under any other that its thread holds.
TEST_F(DatabaseLayerTest, AStatementRunsUnderNoLockButItsSessions) {
  // The threadsafe style runs the death statement in a freshly started copy of the test program
  // rather than a plain fork of this one with its open databases.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CSQLQuery& q = settings_.query;
  const auto run = [&q] {
    q.Reset();
    q.SetSQL(QStringLiteral("SELECT COUNT(*) FROM t_siteList"));
    EXPECT_TRUE(q.Execute());
  };
  run();
  {
    // The statement cycle: the caller holds the session's lock itself and calls ExecuteLocked
    // instead of Execute.
    MutexLock cycle(q.SessionLock());
    q.Reset();
    q.SetSQL(QStringLiteral("SELECT COUNT(*) FROM t_siteList"));
    EXPECT_TRUE(q.ExecuteLocked());
  }
  // A lock unrelated to the session; holding it while Execute runs must end the process with the
  // refusal message, not just fail the statement.
  Mutex other;
  EXPECT_DEATH(
      {
        MutexLock held(other);
        run();
      },
      "Refused: a statement that may wait on the database's busy lock while this thread holds 2 lock");
}

struct FailureCase {
  const char* name;
  const char* sql;  // nullptr: Execute after Reset without a text
  // Compared with the whole error text, not only its beginning.
  std::string errorStart;
};

// Each case first runs a SELECT that succeeds, so GetCount of 0 afterwards shows the failure
// dropped those results; each failure must show exactly one error box whose text equals
// GetErrorText.
TEST_F(DatabaseLayerTest, FailuresSetTheErrorTextAndShowTheBox) {
  const FailureCase cases[] = {
      {"no text after Reset", nullptr, "Empty Query"},
      {"an error of the database", "SELECT * FROM t_nothing", "no such table: t_nothing\n"},
      {"a second statement", "SELECT 1; DELETE FROM t_siteList",
       "Only one statement can be run at a time.\n"},
      {"a comment", "DELETE FROM t_siteList WHERE f_siteName = 'A' -- and the rest",
       "Comments are not accepted in a statement.\n"},
      {"a date that does not exist", "DELETE FROM t_siteList WHERE f_port <= #2024-02-30#",
       "Syntax error in date in query expression.\n"},
      {"blanks only", "  \t ", "The text holds no statement.\n"},
  };
  CSQLQuery& q = settings_.query;
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Results of an earlier statement are gone after the failure.
    q.Reset();
    q.SetSQL(QStringLiteral("SELECT f_siteName FROM t_siteList"));
    ASSERT_TRUE(q.Execute());
    // The nullptr case clears the text instead, which is reported as "Empty Query".
    if (c.sql != nullptr) q.SetSQL(QString::fromUtf8(c.sql));
    else q.Reset();
    EXPECT_FALSE(q.Execute());
    EXPECT_EQ(q.GetCount(), 0);
    EXPECT_EQ(q.GetErrorText().toStdString(), c.errorStart);
    const auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, q.GetErrorText());
    EXPECT_EQ(boxes[0].caption, QStringLiteral("CSQLQuery"));
    EXPECT_EQ(boxes[0].icon, BoxIcon::Error);
  }
  // No refused text reached the table.
  EXPECT_EQ(RawRows(data_.GroupInfo(), "SELECT count(*) FROM t_siteList")[0][0], "3");
  // A trailing semicolon and blanks are part of one statement.
  q.Reset();
  // A trailing semicolon followed by a blank and CR LF is still one statement and must run.
  q.SetSQL(QStringLiteral("SELECT count(*) FROM t_siteList ; \r\n"));
  EXPECT_TRUE(q.Execute());
}

// A failure that repeats (a statement that runs by itself every few seconds on a table
// that is gone) is shown once, then only logged, until a statement on the same database
// succeeds; a failure of another text is shown, and each database has its own.
TEST_F(DatabaseLayerTest, AFailureThatRepeatsIsShownOnceUntilAStatementOnItsDatabaseSucceeds) {
  // Steps 4 and 7 go through this second connection: the failure shown at step 1 stays silenced
  // there too, and the success at step 7 clears it for settings_, which shows it again at step 8,
  // while events_ keeps its own memory and stays silent at step 9.
  CConnectionSet sameFile;  // a second connection to the settings database
  ASSERT_TRUE(OpenGroupInfoDatabase(&sameFile.session, &sameFile.props, &sameFile.dataSource, data_.Path()));
  const struct Step {
    CSQLQuery* query;
    const char* sql;
    bool locked;  // in a statement cycle
    const char* shown;  // the box, or "" for none
  } steps[] = {
      {&settings_.query, "SELECT * FROM t_nothing", false, "no such table: t_nothing\n"},
      {&settings_.query, "SELECT * FROM t_nothing", false, ""},
      {&settings_.query, "SELECT * FROM t_nothing", true, ""},
      {&sameFile.query, "SELECT * FROM t_nothing", true, ""},
      {&settings_.query, "SELECT * FROM t_other", false, "no such table: t_other\n"},
      {&events_.query, "SELECT * FROM t_nothing", false, "no such table: t_nothing\n"},
      {&sameFile.query, "SELECT count(*) FROM t_siteList", false, ""},
      {&settings_.query, "SELECT * FROM t_nothing", false, "no such table: t_nothing\n"},
      {&events_.query, "SELECT * FROM t_nothing", false, ""},
  };
  int n = 0;
  for (const Step& step : steps) {
    // Traces carry the step's 1-based number.
    SCOPED_TRACE(++n);
    CSQLQuery& q = *step.query;
    // A failure inside a statement cycle counts as a repeat like any other (step 3 shows nothing).
    if (step.locked) {
      MutexLock cycle(q.SessionLock());
      q.Reset();
      q.SetSQL(QString::fromUtf8(step.sql));
      q.ExecuteLocked();
      q.Reset();
    } else {
      q.Reset();
      q.SetSQL(QString::fromUtf8(step.sql));
      q.Execute();
    }
    const auto boxes = TakeBoxes();
    // An empty shown text means no box may appear for this step.
    if (*step.shown == '\0') {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text.toStdString(), step.shown);
    }
  }
}

TEST(DatabaseOpenTest, MissingOrForeignFilesDoNotOpenAndAreNotCreated) {
  TakeBoxes();
  // Clears the memory of failures already shown, so the closed-connection failure below is shown
  // as a box rather than taken for a repeat.
  ForgetShownFailures();
  // The folder starts without the group-info file, which the exists check after the failed open
  // relies on.
  DataDir data(false, false);
  QFile junk(data.Path() + QStringLiteral("/eventlog.db"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  // A file of plain text at the event log's place must be refused rather than opened or
  // overwritten.
  junk.write("not a database at all, just some text that is long enough to be read");
  junk.close();

  CConnectionSet settings;
  EXPECT_FALSE(OpenGroupInfoDatabase(&settings.session, &settings.props, &settings.dataSource,
                                     data.Path()));
  EXPECT_FALSE(settings.session.IsOpen());
  EXPECT_FALSE(QFile::exists(data.GroupInfo()));

  CConnectionSet events;
  EXPECT_FALSE(OpenEventLogDatabase(&events.session, &events.props, &events.dataSource,
                                    data.Path()));
  // Truncated to zero bytes; an empty file, which SQLite would otherwise take as a new database,
  // must be refused as well.
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));  // an empty file
  junk.close();
  EXPECT_FALSE(OpenEventLogDatabase(&events.session, &events.props, &events.dataSource,
                                    data.Path()));
  // A failed open shows no box.
  EXPECT_TRUE(TakeBoxes().empty());  // the caller reports an open failure

  // Every statement on a closed connection fails the same way.
  events.query.SetSQL(QStringLiteral("SELECT 1"));
  EXPECT_FALSE(events.query.Execute());
  // Any statement on a connection that never opened fails with this text and still shows one box.
  EXPECT_EQ(events.query.GetErrorText(), QStringLiteral("NOSPECIFIED_SOURCE"));
  const auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, QStringLiteral("CSQLQuery"));
}

// The session keeps its connection after the CDataSource used to open it is destroyed, and the
// settings database is in write-ahead-log mode.
TEST(DatabaseOpenTest, OpensInLogModeAndOutlivesItsDataSourceObject) {
  DataDir data;
  CSession session;
  {
    CDataSource source;
    ASSERT_TRUE(OpenGroupInfoDatabase(&session, nullptr, &source, data.Path()));
  }
  CSQLQuery q(&session);
  q.SetSQL(QStringLiteral("PRAGMA journal_mode"));
  ASSERT_TRUE(q.Execute());
  QString mode;
  q.ReadString(mode);
  EXPECT_EQ(mode, QStringLiteral("wal"));
}

// The permission bits of path; -1 when it does not exist.
int Mode(const QString& path) {
  struct stat st {};
  // Masking with 07777 keeps the setuid, setgid and sticky bits, so any of them would also fail a
  // check for 0600.
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The databases hold the devices' passwords: only their owner reads them, whatever the
// files were laid down with and whatever the umask when SQLite makes its files.
TEST(DatabaseOpenTest, TheFilesArePrivateToTheirOwner) {
  // As laid down for the programs.
  EXPECT_EQ(Mode(QStringLiteral(VMS_TEST_DATA_DIR "/QuelmPro_GroupInfo.db")), 0600);
  EXPECT_EQ(Mode(QStringLiteral(VMS_TEST_DATA_DIR "/eventlog.db")), 0600);

  // With a umask of 0, files SQLite creates would get its default 0644, so 0600 can only come from
  // the database layer setting it; the old umask is restored after the loop.
  const mode_t umask = ::umask(0);  // files made now would be readable and writable by all
  for (const bool older : {true, false}) {
    SCOPED_TRACE(older ? "files of an older version" : "files made while the program runs");
    DataDir data;
    const QString file = data.GroupInfo();
    sqlite3* other = nullptr;
    if (older) {
      // The database and its log files as an older version left them, in use by another
      // program, with a journal left behind.
      ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
      ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &other), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(other, "UPDATE t_appSetup SET f_language = 1", nullptr, nullptr, nullptr), SQLITE_OK);
      QFile journal(file + QStringLiteral("-journal"));
      ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
      journal.close();
      ASSERT_TRUE(QFile::setPermissions(journal.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                               QFile::ReadOther));
      for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        ASSERT_EQ(Mode(file + QLatin1StringView(suffix)), 0644) << suffix;
      }
    } else {
      ASSERT_FALSE(QFile::exists(file + QStringLiteral("-wal")));
    }
    CConnectionSet settings;
    ASSERT_TRUE(OpenGroupInfoDatabase(&settings.session, &settings.props, &settings.dataSource, data.Path()));
    settings.query.SetSQL(QStringLiteral("UPDATE t_siteList SET f_pwd = 'x'"));
    ASSERT_TRUE(settings.query.Execute());
    for (const char* suffix : {"", "-wal", "-shm"}) {
      EXPECT_EQ(Mode(file + QLatin1StringView(suffix)), 0600) << suffix;
    }
    // A journal left behind is narrowed to 0600; in a fresh folder none is created.
    EXPECT_EQ(Mode(file + QStringLiteral("-journal")), older ? 0600 : -1);
    CConnectionSet events;
    ASSERT_TRUE(OpenEventLogDatabase(&events.session, &events.props, &events.dataSource, data.Path()));
    // The #...# date literal is accepted in an INSERT on the event log.
    events.query.SetSQL(QStringLiteral("INSERT INTO t_time (f_date) VALUES (#2024/05/31#)"));
    ASSERT_TRUE(events.query.Execute());
    for (const char* suffix : {"", "-wal", "-shm"}) {
      EXPECT_EQ(Mode(data.EventLog() + QLatin1StringView(suffix)), 0600) << suffix;
    }
    // Closed only after the checks, so the older version's connection keeps the files in use while
    // the layer opens and writes them.
    sqlite3_close(other);
  }
  ::umask(umask);
  EXPECT_TRUE(TakeBoxes().empty());
}

}  // namespace
