/*
 * Runs one SQL statement on a session's SQLite connection and turns its rows into a flat,
 * row-major list of CQueryObject values, which the Read methods consume from the front. The text
 * is translated by TranslateAccessSql, prepared, then stepped to the end. A failure is kept in
 * error_ and, when showErrors_ is set, shown once per episode: one box for each distinct error
 * text per database, with repeats only logged, until a statement on that database succeeds.
 * Execute takes the session lock around Run; ExecuteLocked expects it held and defers the box.
 */
#include "client/core/db/sql_query.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QDateTime>

#include <map>
#include <utility>
#include <vector>

#include "client/core/db/access_sql.h"
#include "client/core/db/session.h"
#include "client/core/util/app_helpers.h"
#include "client/core/util/date_text.h"
#include "client/core/util/message_box.h"
#include "platform/mutex.h"

namespace {

const char kCaption[] = "CSQLQuery";

// A column counts as a date when its declared type contains DATE or TIME in any case, e.g.
// "datetime". Expressions have no declared type and never count.
bool IsDateColumn(sqlite3_stmt* st, int column) {
  const char* declared = sqlite3_column_decltype(st, column);
  if (declared == nullptr) return false;
  const QByteArray type = QByteArray(declared).toUpper();
  return type.contains("DATE") || type.contains("TIME");
}

QVariant ColumnValue(sqlite3_stmt* st, int column) {
  switch (sqlite3_column_type(st, column)) {
    case SQLITE_INTEGER: {
      const sqlite3_int64 v = sqlite3_column_int64(st, column);
      // Integers that fit in 32 bits become int and the rest qlonglong, matching the kinds
      // CQueryObject converts.
      if (v >= INT32_MIN && v <= INT32_MAX) return QVariant(static_cast<int>(v));
      return QVariant(static_cast<qlonglong>(v));
    }
    case SQLITE_FLOAT:
      return QVariant(sqlite3_column_double(st, column));
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
      const int bytes = sqlite3_column_bytes(st, column);
      const QString value = QString::fromUtf8(text, bytes);
      DateTimeFields t;
      // Text in a date column that parses becomes a QDateTime tagged UTC without shifting, so its
      // wall-clock fields stay as stored. Text that does not parse stays text.
      if (IsDateColumn(st, column) && ParseDateTimeText(value, &t)) {
        return QVariant(QDateTime(QDate(t.year, t.month, t.day),
                                  QTime(t.hour, t.minute, t.second), Qt::UTC));
      }
      return QVariant(value);
    }
    default:  // null, and blobs, which no column of the databases holds
      return QVariant();
  }
}

bool OnlyBlanks(const char* text) {
  // A null tail counts as blank, so a statement with nothing after it passes.
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '\f' && *p != '\v') {
      return false;
    }
  }
  return true;
}

QString DatabaseError(sqlite3* db) {
  return QString::fromUtf8(sqlite3_errmsg(db)) + QLatin1Char('\n');
}

// The failures shown per database (by its path; "" for no database) since a statement on
// it last succeeded, each with the times it came again.
struct FailureEpisodes {
  // Failures of other texts beyond these in one episode are logged only.
  static constexpr size_t kMostShown = 64;
  Mutex lock;
  std::map<QString, std::vector<std::pair<QString, int>>> shown GUARDED_BY(lock);
};

FailureEpisodes& Episodes() {
  static FailureEpisodes episodes;
  return episodes;
}

// True when error is to be shown; otherwise it is logged with its count.
bool FirstOfEpisode(const QString& database, const QString& error) {
  // A new error text is recorded with 0 repeats and shown; a known one has its count bumped and is
  // only logged. Once 64 distinct texts are recorded, a further new text is logged as a first
  // repeat and never recorded.
  int again = 0;
  {
    FailureEpisodes& e = Episodes();
    MutexLock guard(e.lock);
    auto& shown = e.shown[database];
    for (auto& [text, count] : shown) {
      if (text == error) again = ++count;
    }
    if (again == 0) {
      if (shown.size() < FailureEpisodes::kMostShown) {
        shown.emplace_back(error, 0);
        return true;
      }
      again = 1;
    }
  }
  qCWarning(lcClientDebug, "%s: failed again (%d time(s) since its box, until a statement on %s succeeds): %s",
            kCaption, again, qUtf8Printable(database), qUtf8Printable(error.trimmed()));
  return false;
}

void EndEpisode(const QString& database) {
  int repeats = 0;
  {
    FailureEpisodes& e = Episodes();
    MutexLock guard(e.lock);
    auto it = e.shown.find(database);
    // With no recorded failures no episode is open, so the common success path logs nothing.
    if (it == e.shown.end()) return;
    for (const auto& failure : it->second) repeats += failure.second;
    e.shown.erase(it);
  }
  qCWarning(lcClientDebug, "%s: statements on %s succeed again (%d repeated failure(s) were not shown)", kCaption,
         qUtf8Printable(database), repeats);
}

// later selects the deferred box, which Finish passes when the caller holds the session lock.
void Tell(const QString& database, const QString& error, bool later) {
  if (!FirstOfEpisode(database, error)) return;
  if (later) {
    ShowMessageBoxLater(error, QLatin1StringView(kCaption), BoxIcon::Error);
  } else {
    ShowMessageBox(error, QLatin1StringView(kCaption), BoxIcon::Error);
  }
}

}  // namespace

void ForgetShownFailures() {
  FailureEpisodes& e = Episodes();
  MutexLock guard(e.lock);
  e.shown.clear();
}

// A null session binds the reference to the query's own noSession_, so session_ is always a valid
// reference.
CSQLQuery::CSQLQuery(CSession* session) : given_(session), session_(session != nullptr ? *session : noSession_) {}

CSQLQuery::~CSQLQuery() = default;

// Clears the error, SQL, results and column list, so rows of an earlier statement are never read
// after new SQL is set.
void CSQLQuery::Reset() {
  error_.clear();
  sql_.clear();
  results_.RemoveAll();
  columns_.clear();
}

bool CSQLQuery::Execute() {
  QString error;
  bool ok;
  {
    MutexLock lock(SessionLock());
    ok = Run(&error);
  }
  return Finish(ok, error, false);
}

bool CSQLQuery::ExecuteLocked() {
  QString error;
  const bool ok = Run(&error);
  return Finish(ok, error, true);
}

bool CSQLQuery::Finish(bool ok, const QString& error, bool locked) {
  if (ok) {
    EndEpisode(database_);
    return true;
  }
  // A failed run leaves no partial rows behind.
  results_.RemoveAll();
  error_ = error;
  if (!showErrors_) return false;
  // A box runs an event loop, whose handlers take this session's lock: under the lock it
  // waits until the caller's cycle is over.
  Tell(database_, error_, locked);
  return false;
}

void CSQLQuery::TellFailure(const QString& error) const { Tell(session_.Path(), error, true); }

bool CSQLQuery::Run(QString* error) {
  results_.RemoveAll();
  // The path is captured under the lock, so Finish can key episodes by it after Execute has let
  // the lock go.
  database_ = session_.PathLocked();
  if (sql_.isEmpty()) {
    *error = QStringLiteral("Empty Query");
    return false;
  }
  sqlite3* db = session_.Handle();
  if (db == nullptr) {
    *error = QStringLiteral("NOSPECIFIED_SOURCE");
    return false;
  }
  // Only the session's own lock may be held while the statement waits for the database.
  lockcheck::RefuseWait("a statement that may wait on the database's busy lock", &SessionLock());
  QString translated;
  if (!TranslateAccessSql(sql_, &translated, error)) {
    error->append(QLatin1Char('\n'));
    return false;
  }
  const QByteArray text = translated.toUtf8();
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  // Passing the byte length means no terminator is needed, and tail is set past the first
  // statement for the check below.
  if (sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &st, &tail) !=
      SQLITE_OK) {
    *error = DatabaseError(db);
    sqlite3_finalize(st);
    return false;
  }
  // Text holding only blanks or comments prepares without error but yields no statement.
  if (st == nullptr) {
    *error = QStringLiteral("The text holds no statement.\n");
    return false;
  }
  if (!OnlyBlanks(tail)) {
    sqlite3_finalize(st);
    *error = QStringLiteral("Only one statement can be run at a time.\n");
    return false;
  }

  // The columns to read, in order; -1 for a listed name that is no column.
  const int columnCount = sqlite3_column_count(st);
  std::vector<int> read;
  // With no names set, every column is read in order. Otherwise the listed names are matched
  // case-insensitively, and a missing name gives null in its slot, so every row keeps the same
  // width. For example, names {"b", "x"} on SELECT a, b yield b's value and then null for each
  // row.
  if (columns_.isEmpty()) {
    for (int i = 0; i < columnCount; ++i) read.push_back(i);
  } else {
    for (const QString& name : columns_) {
      int found = -1;
      for (int i = 0; i < columnCount && found < 0; ++i) {
        if (name.compare(QString::fromUtf8(sqlite3_column_name(st, i)), Qt::CaseInsensitive) == 0) {
          found = i;
        }
      }
      read.push_back(found);
    }
  }

  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    for (int column : read) {
      results_.AddTail(std::make_unique<CQueryObject>(column >= 0 ? ColumnValue(st, column)
                                                                  : QVariant()));
    }
  }
  // A step that ends in an error leaves its partial rows for Finish to clear.
  if (rc != SQLITE_DONE) {
    *error = DatabaseError(db);
    sqlite3_finalize(st);
    return false;
  }
  sqlite3_finalize(st);
  return true;
}

bool CSQLQuery::ReadInt(int& target) {
  std::unique_ptr<CQueryObject> head = results_.RemoveHead();
  if (!head) return false;
  target = head->ToInt();
  return true;
}

bool CSQLQuery::ReadLong(long& target) {
  std::unique_ptr<CQueryObject> head = results_.RemoveHead();
  if (!head) return false;
  // ReadLong gives the same 32-bit value as ReadInt.
  target = head->ToInt();
  return true;
}

bool CSQLQuery::ReadString(QString& target) {
  std::unique_ptr<CQueryObject> head = results_.RemoveHead();
  if (!head) return false;
  target = head->ToText();
  return true;
}
