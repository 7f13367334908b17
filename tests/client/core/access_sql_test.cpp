// The statement dialect on SQLite: rewriting of date literals and auto-numbered columns,
// what is refused, and the Format function and letter-case rules that the connection gets.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "client/core/db/access_sql.h"

namespace {

// One translation case: the input statement and the expected output, with a null output for
// statements the translator must refuse.
struct TranslateCase {
  const char* name;
  const char* in;
  const char* out;  // nullptr: refused
};

TEST(AccessSqlTest, Translation) {
  // Dates between # marks become quoted text of the form 'yyyy-mm-dd hh:mm:ss'; for example,
  // #2024/5/3 7:05:09# gives '2024-05-03 07:05:09'. Quoted text, double-quoted names and bracketed
  // names pass through unchanged. COUNTER becomes an autoincrementing key only in table
  // definitions. Invalid dates, mixed separators, a time alone, trailing text and comments are
  // refused.
  const TranslateCase cases[] = {
      {"date", "WHERE d <= #2024-03-01#", "WHERE d <= '2024-03-01 00:00:00'"},
      {"date and time, unpadded", "VALUES(#2024/5/3 7:05:09#)", "VALUES('2024-05-03 07:05:09')"},
      {"dashes with a time, blanks inside", "= # 2024-03-01 23:59 #", "= '2024-03-01 23:59:00'"},
      {"two literals", "d >= #2024-03-01 00:00:00# AND d <= #2024-03-31 23:59:59#",
       "d >= '2024-03-01 00:00:00' AND d <= '2024-03-31 23:59:59'"},
      {"leap day", "#2024-02-29#", "'2024-02-29 00:00:00'"},
      {"a year of three digits", "#999-1-2#", "'0999-01-02 00:00:00'"},
      {"quoted text is copied", "SELECT '#2024-13-99#', \"#x#\", [a#b] FROM t WHERE n = 'it''s #1#'",
       "SELECT '#2024-13-99#', \"#x#\", [a#b] FROM t WHERE n = 'it''s #1#'"},
      {"dashes and slashes inside quotes", "SET p = '--/*x'", "SET p = '--/*x'"},
      {"counter key", "create table t( ID COUNTER PRIMARY KEY UNIQUE NOT NULL, n INT )",
       "create table t( ID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE NOT NULL, n INT )"},
      {"counter without a key", "CREATE TABLE t (c counter, d int)",
       "CREATE TABLE t (c INTEGER PRIMARY KEY AUTOINCREMENT, d int)"},
      {"counter is a type only where tables are defined", "SELECT counter, f_counter FROM t",
       "SELECT counter, f_counter FROM t"},
      {"Cyrillic text and tabs", "WHERE n = 'Склад'\t\tAND x = 1", "WHERE n = 'Склад'\t\tAND x = 1"},
      {"not a month", "#2024-13-01#", nullptr},
      {"no 29 February", "#2023-02-29#", nullptr},
      {"hour 24", "#2024-03-01 24:00:00#", nullptr},
      {"mixed separators", "#2024-03/01#", nullptr},
      {"time alone", "#12:00:00#", nullptr},
      {"five-digit year", "#20245-01-01#", nullptr},
      {"unterminated", "WHERE d <= #2024-03-01", nullptr},
      {"text after the time", "#2024-03-01 10:00:00 PM#", nullptr},
      {"line comment", "DELETE FROM t -- WHERE x = 1", nullptr},
      {"block comment", "DELETE FROM t /* WHERE x = 1 */", nullptr},
  };
  for (const TranslateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A refused case checks only the return value and the error text, not out.
    QString out = QStringLiteral("unchanged");
    QString error;
    const bool ok = TranslateAccessSql(QString::fromUtf8(c.in), &out, &error);
    if (c.out == nullptr) {
      EXPECT_FALSE(ok);
      // A refusal must carry an explanation.
      EXPECT_FALSE(error.isEmpty());
    } else {
      ASSERT_TRUE(ok) << error.toStdString();
      EXPECT_EQ(out.toStdString(), c.out);
    }
  }
}

TEST(AccessSqlTest, EscapeDoublesQuotes) {
  // Only single quotes are doubled, so O'Hara's becomes O''Hara''s.
  EXPECT_EQ(EscapeSqlText(QStringLiteral("O'Hara's")), QStringLiteral("O''Hara''s"));
  EXPECT_EQ(EscapeSqlText(QStringLiteral("plain")), QStringLiteral("plain"));
}

// The functions of a connection, on a database in memory.
class AccessFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh in-memory database, which disappears when it is closed.
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    // Format and the case-folding NOCASE rule are registered on the connection before any
    // statement runs.
    ASSERT_TRUE(InstallAccessFunctions(db_));
  }
  void TearDown() override { sqlite3_close(db_); }

  // Returns the first column of the first row as text, "NULL" for a SQL NULL, and "no row" when
  // nothing comes back; a failed prepare is reported, and the step is then skipped.
  std::string One(const char* sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    std::string value = "no row";
    if (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(st, 0);
      value = text ? reinterpret_cast<const char*>(text) : "NULL";
    }
    sqlite3_finalize(st);
    return value;
  }

  sqlite3* db_ = nullptr;
};

TEST_F(AccessFunctionsTest, FormatAndLetterCase) {
  // Format accepts either date separator and unpadded parts, reads format letters in any case with
  // nn as minutes, keeps NULL as NULL, and returns a value that is not a date as written. NOCASE
  // folds beyond ASCII, so Cyrillic and Greek words compare equal across case, while the default
  // comparison still tells them apart.
  const struct {
    const char* sql;
    const char* expected;
  } cases[] = {
      {"SELECT Format('2024-03-05 07:08:09', 'yyyy-mm-dd')", "2024-03-05"},
      {"SELECT Format('2024-03-05 07:08:09', 'yyyy-mm-dd hh:nn:ss')", "2024-03-05 07:08:09"},
      {"SELECT FORMAT('2024/3/5 7:08:09', 'YYYY-MM-DD HH:NN:SS')", "2024-03-05 07:08:09"},
      {"SELECT Format('2024-03-05', 'dd.mm.yyyy')", "05.03.2024"},
      {"SELECT Format(NULL, 'yyyy-mm-dd')", "NULL"},
      {"SELECT Format('no date', 'yyyy-mm-dd')", "no date"},
      {"SELECT Format(5, 'yyyy-mm-dd')", "5"},
      {"SELECT 'Склад' = 'СКЛАД' COLLATE NOCASE", "1"},
      {"SELECT 'Ωmega' = 'ωMEGA' COLLATE NOCASE", "1"},
      {"SELECT 'Lobby' = 'Lobby2' COLLATE NOCASE", "0"},
      {"SELECT 'a' < 'B' COLLATE NOCASE", "1"},
      {"SELECT 'Склад' = 'СКЛАД'", "0"},  // BINARY stays exact
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(One(c.sql), c.expected);
  }
}

}  // namespace
