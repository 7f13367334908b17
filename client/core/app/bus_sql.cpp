#include "client/core/app/bus_sql.h"

#include <sqlite3.h>
#include <strings.h>

#include <QRegularExpression>

#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "client/core/db/access_sql.h"
#include "client/core/db/session.h"
#include "client/core/db/sql_query.h"
#include "client/core/util/app_helpers.h"
#include "platform/win/thread.h"

namespace client {

namespace {

// What one bus statement may do to its database; the client's own statements are not
// bounded. The settings database holds the sites and groups: a statement of the clients
// writes the rows of one site or one group. The event log holds up to 91 days of events:
// renaming or deleting a site's events scans and rewrites all of them, but its rows are
// small.
struct BusLimits {
  const std::initializer_list<const char*>* tables;  // the client's own tables of the database
  int valueBytes;   // longest text, blob or row (SQLite's length limit)
  int rowsWritten;  // rows inserted or updated by one statement (deletions not counted)
  int steps;        // virtual-machine instructions of one statement
};

const std::initializer_list<const char*> kGroupInfoTables = {"t_siteList", "t_groupList", "t_groupInfo",
                                                             "t_appSetup"};
const std::initializer_list<const char*> kEventLogTables = {"t_event", "t_time"};
const BusLimits kGroupInfoLimits = {&kGroupInfoTables, 16 * 1024, 256, 1000 * 1000};
const BusLimits kEventLogLimits = {&kEventLogTables, 256, std::numeric_limits<int>::max(), 4000 * 1000};
// How often the budget is looked at, in instructions.
constexpr int kStepsPerCheck = 100;
// The rows whose stored values are looked at after the statement (site names, event
// times): a statement that writes more of them is ended.
constexpr size_t kMaxCheckedRows = 4096;

struct Guard {
  explicit Guard(const BusLimits* l) : limits(l) {}
  const BusLimits* limits;
  std::string table;  // the one table that the statement names
  bool denied = false;
  bool overBudget = false;
  int rowsWritten = 0;
  int rowsAdded = 0;
  int checks = 0;
  bool inserts = false;
  bool writesSiteName = false;  // an INSERT into t_siteList, or an UPDATE of its f_siteName
  std::vector<sqlite3_int64> checkedRows;  // rows of t_siteList or new rows of t_event
};

bool Is(const char* name, const char* table) { return name != nullptr && strcasecmp(name, table) == 0; }

bool OwnTable(const Guard& g, const char* table, const char* database) {
  if (table == nullptr || database == nullptr || std::strcmp(database, "main") != 0) return false;
  for (const char* t : *g.limits->tables) {
    if (strcasecmp(t, table) == 0) return true;
  }
  return false;
}

// No statement that the clients send names a second table: a join or a subquery is not one
// of theirs.
bool OnlyTable(Guard& g, const char* table) {
  if (g.table.empty()) g.table = table;
  return strcasecmp(g.table.c_str(), table) == 0;
}

// Functions that make data out of nothing (a text of any length from a short pattern, in
// printf's case; "format" is its other name), or reach outside the database. No statement
// of the clients calls a function.
bool RefusedFunction(const char* name) {
  for (const char* f : {"load_extension", "fts3_tokenizer", "zeroblob", "randomblob", "printf", "format"}) {
    if (strcasecmp(f, name) == 0) return true;
  }
  return false;
}

int Authorize(void* context, int action, const char* a1, const char* a2, const char* a3, const char*) {
  auto* g = static_cast<Guard*>(context);
  bool ok = false;
  switch (action) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    case SQLITE_READ:
      ok = OwnTable(*g, a1, a3) && OnlyTable(*g, a1);
      // An event's time is given when it is stored and never changed: the bounds of the
      // times are looked at for new rows only.
      if (action == SQLITE_UPDATE && Is(a1, "t_event") && Is(a2, "f_datetime")) ok = false;
      if (action == SQLITE_INSERT) g->inserts = true;
      if (Is(a1, "t_siteList") && (action == SQLITE_INSERT || (action == SQLITE_UPDATE && Is(a2, "f_siteName")))) {
        g->writesSiteName = true;
      }
      break;
    case SQLITE_FUNCTION:
      ok = a2 != nullptr && !RefusedFunction(a2);
      break;
    default:  // subqueries (SELECT), schema, PRAGMA, ATTACH, DETACH, transactions, CTEs...
      ok = false;
      break;
  }
  if (!ok) g->denied = true;
  return ok ? SQLITE_OK : SQLITE_DENY;
}

void CountWrite(void* context, int operation, const char*, const char* table, sqlite3_int64 row) {
  auto* g = static_cast<Guard*>(context);
  if (operation == SQLITE_DELETE) return;
  ++g->rowsWritten;
  if (operation == SQLITE_INSERT) ++g->rowsAdded;
  const bool check =
      (Is(table, "t_siteList") && g->writesSiteName) || (Is(table, "t_event") && operation == SQLITE_INSERT);
  if (!check) return;
  if (g->checkedRows.size() < kMaxCheckedRows) {
    g->checkedRows.push_back(row);
  } else {
    g->overBudget = true;
  }
}

// Ends the statement (SQLITE_INTERRUPT) once it has written or worked too much.
int SpendBudget(void* context) {
  auto* g = static_cast<Guard*>(context);
  ++g->checks;
  if (g->overBudget || g->rowsWritten > g->limits->rowsWritten || g->checks > g->limits->steps / kStepsPerCheck) {
    g->overBudget = true;
    return 1;
  }
  return 0;
}

// The guard and the limits of a bus statement on the connection, for as long as the
// session's lock is held; the connection is given back as the client's own statements
// find it.
class BusFence {
 public:
  BusFence(sqlite3* db, Guard* guard) : db_(db) {
    if (db_ == nullptr) return;
    length_ = sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, guard->limits->valueBytes);
    sqlite3_set_authorizer(db_, Authorize, guard);
    sqlite3_progress_handler(db_, kStepsPerCheck, SpendBudget, guard);
    sqlite3_update_hook(db_, CountWrite, guard);
  }
  ~BusFence() {
    if (db_ == nullptr) return;
    sqlite3_update_hook(db_, nullptr, nullptr);
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    sqlite3_set_authorizer(db_, nullptr, nullptr);
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, length_);
  }
  BusFence(const BusFence&) = delete;
  BusFence& operator=(const BusFence&) = delete;

 private:
  sqlite3* db_;
  int length_ = 0;
};

// The bus statement's own transaction: what it did is kept once it has been judged, and
// undone otherwise. Opened before the fence (which refuses transactions to the statement).
class StatementTransaction {
 public:
  explicit StatementTransaction(sqlite3* db)
      : db_(db), open_(sqlite3_exec(db_, "SAVEPOINT bus_statement", nullptr, nullptr, nullptr) == SQLITE_OK) {}
  ~StatementTransaction() { Undo(); }
  StatementTransaction(const StatementTransaction&) = delete;
  StatementTransaction& operator=(const StatementTransaction&) = delete;

  bool IsOpen() const { return open_; }
  bool Keep() {
    if (!open_) return false;
    open_ = false;
    if (sqlite3_exec(db_, "RELEASE bus_statement", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    Rollback();
    return false;
  }
  void Undo() {
    if (!open_) return;
    open_ = false;
    Rollback();
  }

 private:
  // A failed statement may have ended the transaction itself (an interrupt, a full disk).
  void Rollback() {
    if (sqlite3_get_autocommit(db_) != 0) return;
    sqlite3_exec(db_, "ROLLBACK TO bus_statement", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "RELEASE bus_statement", nullptr, nullptr, nullptr);
  }
  sqlite3* db_;
  bool open_;
};

// The statement's first word is INSERT, UPDATE or DELETE.
bool IsWriteStatement(const QString& sql) {
  qsizetype i = 0;
  while (i < sql.size() && sql[i].isSpace()) ++i;
  qsizetype j = i;
  while (j < sql.size() && sql[j].isLetter()) ++j;
  const QString word = sql.mid(i, j - i).toUpper();
  if (word != QLatin1StringView("INSERT") && word != QLatin1StringView("UPDATE") &&
      word != QLatin1StringView("DELETE")) {
    return false;
  }
  return j < sql.size() && !sql[j].isLetterOrNumber() && sql[j] != u'_';
}

// Translates and prepares the statement under the fence. False, with the reason, when the
// text does not translate, the database cannot prepare it, the guard denied any part of it,
// or more than one statement stands in the text.
// code receives the database's result of the preparation (SQLITE_OK when it was not
// prepared or prepared well).
bool Prepares(sqlite3* db, const QString& sql, QString* why, int* code) {
  *code = SQLITE_OK;
  QString translated;
  if (!TranslateAccessSql(sql, &translated, why)) return false;
  const QByteArray text = translated.toUtf8();
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &st, &tail);
  *code = rc;
  if (rc != SQLITE_OK || st == nullptr) {
    *why = st == nullptr && rc == SQLITE_OK ? QStringLiteral("no statement") : QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    return false;
  }
  sqlite3_finalize(st);
  for (const char* p = tail; p != nullptr && *p != '\0'; ++p) {
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '\f' && *p != '\v') {
      *why = QStringLiteral("more than one statement");
      return false;
    }
  }
  return true;
}

// The table an INSERT, UPDATE or DELETE writes is one of the database's own (limits) and
// the database holds no such table.
bool OwnTableMissing(sqlite3* db, const BusLimits& limits, const QString& sql) {
  static const QRegularExpression target(
      QStringLiteral("^\\s*(?:INSERT\\s+(?:OR\\s+\\w+\\s+)?INTO|UPDATE(?:\\s+OR\\s+\\w+)?|DELETE\\s+FROM)\\s+[\\[\"`]?(\\w+)"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = target.match(sql);
  if (!m.hasMatch()) return false;
  const QByteArray table = m.captured(1).toUtf8();
  bool own = false;
  for (const char* t : *limits.tables) own = own || strcasecmp(t, table.constData()) == 0;
  if (!own) return false;
  sqlite3_stmt* st = nullptr;
  bool missing = false;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE",
                         -1, &st, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(st, 1, table.constData(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    missing = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 0;
  }
  sqlite3_finalize(st);
  return missing;
}

BusSqlResult Refuse(const QString& sql, const QString& why) {
  WriteDebugText(QStringLiteral("Bus statement refused (%1): %2").arg(why, MaskPasswordForLog(sql)));
  return BusSqlResult::Refused;
}

// Another connection holds the database's lock.
bool IsLocked(int code) { return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED; }

// A failure of the database: Busy for its lock, else Failed; error receives its words as the
// query layer gives them.
BusSqlResult Fail(const QString& sql, const QString& why, int code, QString* error) {
  const bool locked = IsLocked(code);
  WriteDebugText(QStringLiteral("Bus statement %1 (%2): %3")
                     .arg(locked ? QStringLiteral("waits for the database") : QStringLiteral("failed"), why.trimmed(),
                          MaskPasswordForLog(sql)));
  *error = why.trimmed() + QLatin1Char('\n');
  return locked ? BusSqlResult::Busy : BusSqlResult::Failed;
}

BusSqlResult Drop(CBusBounds* bounds, const QString& sql, const QString& why) {
  if (bounds != nullptr) {
    bounds->Dropped(why);
  } else {
    WriteDebugText(QStringLiteral("Bus statement dropped (%1): %2").arg(why, MaskPasswordForLog(sql)));
  }
  return BusSqlResult::Dropped;
}

// True when the statement's one integer result is not 0 for every row of rows: the texts
// bound to ?1, ?2..., the row to the parameter after them.
bool EveryRow(sqlite3* db, const char* sql, const std::vector<sqlite3_int64>& rows,
              std::initializer_list<QByteArray> texts) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return false;
  }
  int n = 0;
  for (const QByteArray& text : texts) {
    sqlite3_bind_text(st, ++n, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  bool all = true;
  for (const sqlite3_int64 row : rows) {
    sqlite3_bind_int64(st, n + 1, row);
    all = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) != 0;
    sqlite3_reset(st);
    if (!all) break;
  }
  sqlite3_finalize(st);
  return all;
}

QString MostRowsReason(const BusTableBounds& b) {
  return QStringLiteral("rows of %1 beyond %2 in all").arg(QLatin1StringView(b.table)).arg(b.maxRows);
}

// The rows table holds; -1 when they cannot be counted.
sqlite3_int64 CountRows(sqlite3* db, const char* table) {
  const std::string sql = std::string("SELECT count(*) FROM ") + table;
  sqlite3_stmt* st = nullptr;
  sqlite3_int64 n = -1;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    n = sqlite3_column_int64(st, 0);
  }
  sqlite3_finalize(st);
  return n;
}

// Before a statement that adds rows runs: Dropped when its table cannot take one more,
// without the cost of a write that would be undone.
BusSqlResult JudgeBefore(sqlite3* db, const Guard& g, const QString& sql, CBusBounds* bounds) {
  if (!g.inserts) return BusSqlResult::Done;
  const QString table = QString::fromStdString(g.table);
  const BusTableBounds* b = FindBusTableBounds(table);
  if (b == nullptr) return BusSqlResult::Done;
  if (b->maxRows > 0 && CountRows(db, b->table) >= b->maxRows) return Drop(bounds, sql, MostRowsReason(*b));
  if (bounds != nullptr && !bounds->RoomFor(table, 1)) return BusSqlResult::Dropped;
  return BusSqlResult::Done;
}

// What a statement that ran stored, judged before it is kept: Done to keep it.
BusSqlResult Judge(sqlite3* db, const Guard& g, const QString& sql, CBusBounds* bounds) {
  if (g.writesSiteName && !g.checkedRows.empty()) {
    if (!EveryRow(db, "SELECT instr(coalesce(f_siteName, ''), ?1) = 0 FROM t_siteList WHERE rowid = ?2",
                  g.checkedRows, {QString(kListSeparator).toUtf8()})) {
      return Refuse(sql, QStringLiteral("a site name holds the list separator"));
    }
  }
  if (g.rowsAdded == 0) return BusSqlResult::Done;
  const QString table = QString::fromStdString(g.table);
  if (table.compare(QLatin1StringView("t_event"), Qt::CaseInsensitive) == 0) {
    const EventTimeWindow window = EventTimeWindowAt(bounds != nullptr ? bounds->Now() : QDateTime::currentDateTime());
    if (!EveryRow(db, "SELECT typeof(f_datetime) = 'text' AND f_datetime > ?1 AND f_datetime <= ?2 FROM t_event "
                      "WHERE rowid = ?3",
                  g.checkedRows, {window.after.toUtf8(), window.until.toUtf8()})) {
      return Drop(bounds, sql, QLatin1StringView(kEventTimeDropped));
    }
  }
  // A statement adds one row at the most (the fence refuses a list of rows), so the table's
  // most rows were looked at before it ran.
  if (bounds != nullptr && !bounds->TakeRows(table, g.rowsAdded)) return BusSqlResult::Dropped;
  return BusSqlResult::Done;
}

BusSqlResult RunFenced(CSQLQuery& query, BusDatabase database, const QString& sql, CBusBounds* bounds,
                       QString* failure) REQUIRES(query.SessionLock()) {
  Guard guard(database == BusDatabase::GroupInfo ? &kGroupInfoLimits : &kEventLogLimits);
  if (!IsWriteStatement(sql)) return Refuse(sql, QStringLiteral("not one INSERT, UPDATE or DELETE"));
  sqlite3* db = query.Handle();
  // As the query layer says it of a database that is not open.
  if (db == nullptr) return Fail(sql, QStringLiteral("NOSPECIFIED_SOURCE"), SQLITE_ERROR, failure);
  StatementTransaction transaction(db);
  if (!transaction.IsOpen()) return Fail(sql, QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_errcode(db), failure);
  QString why;
  int code = SQLITE_OK;
  bool prepared;
  {
    BusFence fence(db, &guard);
    prepared = Prepares(db, sql, &why, &code);
  }
  if (!prepared) {
    // The database is at fault, not the text: it is locked, or one of its own tables that
    // the text writes is missing.
    if (IsLocked(code) || (code != SQLITE_OK && !guard.denied && OwnTableMissing(db, *guard.limits, sql))) {
      return Fail(sql, why, code, failure);
    }
    return Refuse(sql, why);
  }
  const BusSqlResult before = JudgeBefore(db, guard, sql, bounds);
  if (before != BusSqlResult::Done) return before;
  bool ok;
  QString error;
  {
    // Run with the fence in place again: the statement is prepared again, and judged again.
    BusFence fence(db, &guard);
    query.Reset();
    query.SetSQL(sql);
    const bool show = query.GetShowErrors();
    query.SetShowErrors(false);
    ok = query.ExecuteLocked();
    query.SetShowErrors(show);
    error = query.GetErrorText().trimmed();
    code = sqlite3_errcode(db);
    query.Reset();
  }
  if (!ok) {
    transaction.Undo();
    if (guard.overBudget || guard.denied || code == SQLITE_INTERRUPT || code == SQLITE_TOOBIG) {
      return Refuse(sql, error);
    }
    return Fail(sql, error, code, failure);
  }
  const BusSqlResult verdict = Judge(db, guard, sql, bounds);
  if (verdict != BusSqlResult::Done) return verdict;  // undone as the transaction ends
  if (!transaction.Keep()) return Fail(sql, QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_errcode(db), failure);
  return BusSqlResult::Done;
}

}  // namespace

BusSqlResult ExecuteBusStatement(CSQLQuery& query, BusDatabase database, const QString& sql, CBusBounds* bounds,
                                 QString* error) {
  QString failure;
  BusSqlResult result;
  {
    MutexLock lock(query.SessionLock());
    result = RunFenced(query, database, sql, bounds, &failure);
  }
  // Told once the session's lock is let go.
  if (result == BusSqlResult::Failed) query.TellFailure(failure);
  if (error != nullptr) *error = failure;
  return result;
}

CBusSqlRunner::CBusSqlRunner(CSQLQuery& settingsQuery, CSQLQuery& eventQuery)
    : m_settings(settingsQuery), m_events(eventQuery) {
  m_retry.setInterval(kRetryMs);
  QObject::connect(&m_retry, &QTimer::timeout, [this] { RetryWaiting(); });
}

uint64_t CBusSqlRunner::Now() const { return m_clock ? m_clock() : GetTickCount64(); }

BusSqlResult CBusSqlRunner::Run(BusDatabase database, const QString& sql) {
  const size_t d = database == BusDatabase::GroupInfo ? 0 : 1;
  std::deque<QString>& waiting = m_waiting[d];
  if (waiting.empty()) {
    QString error;
    const BusSqlResult r =
        ExecuteBusStatement(d == 0 ? m_settings : m_events, database, sql, &m_bounds, &error);
    if (r != BusSqlResult::Busy) return r;
    m_waitingSinceMs[d] = Now();
    m_lockError[d] = error;
  }
  if (waiting.size() >= kMostWaiting) {
    if (m_droppedWaiting[d]++ == 0) {
      qCWarning(lcClientDebug, "Bus statements dropped: %zu wait for the locked database already",
                waiting.size());
    }
    return BusSqlResult::Dropped;
  }
  // After those that wait: their order is kept.
  waiting.push_back(sql);
  if (!m_retry.isActive()) m_retry.start();
  return BusSqlResult::Busy;
}

void CBusSqlRunner::RetryWaiting() {
  // Tried without waiting for the lock: the event loop goes on at once.
  const BusyWaitLimit noWait(0);
  for (size_t d = 0; d < 2; ++d) {
    const BusDatabase database = d == 0 ? BusDatabase::GroupInfo : BusDatabase::EventLog;
    CSQLQuery& query = d == 0 ? m_settings : m_events;
    std::deque<QString>& waiting = m_waiting[d];
    while (!waiting.empty()) {
      QString error;
      if (ExecuteBusStatement(query, database, waiting.front(), &m_bounds, &error) == BusSqlResult::Busy) {
        m_lockError[d] = error;
        break;
      }
      waiting.pop_front();
    }
    if (waiting.empty()) {
      if (m_lockTold[d] || m_droppedWaiting[d] > 0) {
        qCInfo(lcClientDebug, "Bus statements stored after the database's lock; %zu dropped meanwhile",
               m_droppedWaiting[d]);
      }
      m_lockTold[d] = false;
      m_droppedWaiting[d] = 0;
    } else if (!m_lockTold[d] && Now() - m_waitingSinceMs[d] >= kTellLockedAfterMs) {
      m_lockTold[d] = true;
      query.TellFailure(m_lockError[d]);
    }
  }
  if (Waiting() == 0) m_retry.stop();
}

void CBusSqlRunner::Flush() {
  m_retry.stop();
  const BusyWaitLimit patient(CDataSource::kBusyTimeoutMs);
  for (size_t d = 0; d < 2; ++d) {
    const BusDatabase database = d == 0 ? BusDatabase::GroupInfo : BusDatabase::EventLog;
    CSQLQuery& query = d == 0 ? m_settings : m_events;
    std::deque<QString>& waiting = m_waiting[d];
    while (!waiting.empty() && ExecuteBusStatement(query, database, waiting.front(), &m_bounds) != BusSqlResult::Busy) {
      waiting.pop_front();
    }
    if (!waiting.empty() || m_droppedWaiting[d] > 0) {
      qCWarning(lcClientDebug, "Bus statements lost to the database's lock at the closing: %zu",
                waiting.size() + m_droppedWaiting[d]);
    }
    waiting.clear();
    m_droppedWaiting[d] = 0;
  }
}

BusSqlResult CBusSqlRunner::RunGroupInfo(const QString& sql) {
  if (sql.isEmpty()) return BusSqlResult::Refused;
  return Run(BusDatabase::GroupInfo, sql);
}

BusSqlResult CBusSqlRunner::RunEventLog(const QString& sql) {
  if (sql.isEmpty()) return BusSqlResult::Refused;
  const uint64_t now = Now();
  if (sql == m_lastEventLog && now - m_lastEventLogMs < kRepeatWindowMs) return BusSqlResult::Refused;
  const BusSqlResult r = Run(BusDatabase::EventLog, sql);
  m_lastEventLog = sql;
  m_lastEventLogMs = now;
  return r;
}

}  // namespace client
