// One query on a session: set an SQL text, execute it, read every value of every returned
// row from a flat list.
//
// A statement cycle: lock the session (SessionLock), Reset, SetSQL, ExecuteLocked, read
// the results, Reset. The text is one statement of the dialect described in access_sql.h;
// text after the statement is refused. A failure sets the error text and, while the
// show-errors flag is on (always, unless a caller clears it), shows it in a message box
// captioned "CSQLQuery" with the error icon: Execute once the session's lock is let go,
// ExecuteLocked from the event loop once the cycle has returned (ShowMessageBoxLater), so
// that no box runs while the lock is held.
//
// A failure that repeats is shown once: until a statement on the same database succeeds
// again, a failure with a text already shown is only logged, with its count (a statement
// that runs by itself every few seconds on a broken table would otherwise bring its box
// back as soon as it is answered).
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

#include "client/core/db/query_object.h"
#include "client/core/db/session.h"

// Forgets which failures were shown (a new application object in the same process, as in
// tests, starts with none).
void ForgetShownFailures();

class CSQLQuery {
 public:
  // Binds the query to session (not owned; may be null or closed, then every statement
  // fails). Empty results, show-errors flag on.
  explicit CSQLQuery(CSession* session);
  ~CSQLQuery();
  CSQLQuery(const CSQLQuery&) = delete;
  CSQLQuery& operator=(const CSQLQuery&) = delete;

  // The session's lock (see CSession::Lock), held around a whole statement cycle:
  //   MutexLock cycle(query.SessionLock());
  // Without a session, a lock of the query's own.
  Mutex& SessionLock() const RETURN_CAPABILITY(session_.lock_) { return session_.lock_; }

  // Empties the error text, the SQL text, the results and the column-name list.
  void Reset();

  void SetSQL(const QString& sql) { sql_ = sql; }
  const QString& GetSQL() const { return sql_; }

  // Runs the SQL text and fills the results: for n columns, values 1..n are the first row,
  // n+1..2n the second, and so on; with a column-name list, only the listed columns, in
  // the list's order (a name that is not a column gives an empty value). A statement
  // without rows succeeds with no results. False on failure, with empty results:
  //   "Empty Query"           the SQL text is empty;
  //   "NOSPECIFIED_SOURCE"    the session is not open;
  //   the database's words    each followed by "\n" (also for a refused text).
  // Execute takes the session's lock for the statement; ExecuteLocked runs in a cycle that
  // holds it.
  bool Execute() EXCLUDES(session_.lock_);
  bool ExecuteLocked() REQUIRES(session_.lock_);

  // The values not yet read.
  int GetCount() const { return results_.GetCount(); }
  CQueryObjectList& GetResults() { return results_; }

  // Remove the first value into target: its 32-bit integer (0 when empty or null), or its
  // text ("" when empty or null). With no value left, target is not touched and the
  // result is false.
  bool ReadInt(int& target);
  bool ReadLong(long& target);
  bool ReadString(QString& target);

  const QString& GetErrorText() const { return error_; }

  // Tells error as a failure of a statement on this query's database, as a failed Execute
  // does with the show-errors flag on: shown once per repeat (above), from the event loop.
  // For a caller that ran its statement with the flag off and judged the outcome itself.
  void TellFailure(const QString& error) const EXCLUDES(session_.lock_);

  // Names of the columns to read, in order; empty: every column.
  QStringList& ColumnNames() { return columns_; }

  bool GetShowErrors() const { return showErrors_; }
  void SetShowErrors(bool show) { showErrors_ = show; }

  CSession* Session() const { return given_; }
  // The session's connection, or nullptr; in a statement cycle.
  sqlite3* Handle() const REQUIRES(session_.lock_) { return session_.Handle(); }

 private:
  // The SQL text run and its results read; false with the error.
  bool Run(QString* error) REQUIRES(session_.lock_);
  // The failure's error text and box; the result. locked: in a statement cycle, whose lock
  // the box must not be shown under.
  bool Finish(bool ok, const QString& error, bool locked);

  CSession* const given_;
  CSession noSession_;  // never opened: every statement of a query without a session fails
  CSession& session_;
  QStringList columns_;
  CQueryObjectList results_;
  QString error_;
  QString sql_;
  QString database_;  // the path of the database the last statement ran on
  bool showErrors_ = true;
};
