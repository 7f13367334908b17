#include "client/core/app/bus_sql.h"

#include <sqlite3.h>
#include <strings.h>

#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>

#include "client/core/db/access_sql.h"
#include "client/core/db/session.h"
#include "client/core/db/sql_query.h"
#include "client/core/util/app_helpers.h"
#include "client/core/util/message_box.h"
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

struct Guard {
  explicit Guard(const BusLimits* l) : limits(l) {}
  const BusLimits* limits;
  std::string table;  // the one table that the statement names
  bool denied = false;
  bool overBudget = false;
  int rowsWritten = 0;
  int checks = 0;
};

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

void CountWrite(void* context, int operation, const char*, const char*, sqlite3_int64) {
  if (operation != SQLITE_DELETE) ++static_cast<Guard*>(context)->rowsWritten;
}

// Ends the statement (SQLITE_INTERRUPT) once it has written or worked too much.
int SpendBudget(void* context) {
  auto* g = static_cast<Guard*>(context);
  ++g->checks;
  if (g->rowsWritten > g->limits->rowsWritten || g->checks > g->limits->steps / kStepsPerCheck) {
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
bool Prepares(sqlite3* db, const QString& sql, QString* why) {
  QString translated;
  if (!TranslateAccessSql(sql, &translated, why)) return false;
  const QByteArray text = translated.toUtf8();
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &st, &tail);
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

BusSqlResult Refuse(const QString& sql, const QString& why) {
  WriteDebugText(QStringLiteral("Bus statement refused (%1): %2").arg(why, MaskPasswordForLog(sql)));
  return BusSqlResult::Refused;
}

// The end of the quoted text that starts at i (the index after its closing quote), or -1.
qsizetype QuotedEnd(const QString& sql, qsizetype i) {
  for (qsizetype j = i + 1; j < sql.size(); ++j) {
    if (sql[j] != u'\'') continue;
    if (j + 1 < sql.size() && sql[j + 1] == u'\'') {
      ++j;
      continue;
    }
    return j + 1;
  }
  return -1;
}

// Every quoted text of sql replaced by '***'.
QString MaskAllTexts(const QString& sql) {
  QString out;
  for (qsizetype i = 0; i < sql.size();) {
    if (sql[i] != u'\'') {
      out.append(sql[i++]);
      continue;
    }
    const qsizetype end = QuotedEnd(sql, i);
    out.append(QStringLiteral("'***'"));
    if (end < 0) break;
    i = end;
  }
  return out;
}

}  // namespace

QString MaskPasswordForLog(const QString& sql) {
  static const QString column = QStringLiteral("f_pwd");
  if (!sql.contains(column, Qt::CaseInsensitive)) return sql;
  QString out;
  qsizetype pos = 0;
  const QString upper = sql.toUpper();
  if (upper.trimmed().startsWith(QStringLiteral("INSERT"))) {
    // The column's place in the column list, then the value at that place.
    const qsizetype open = sql.indexOf(u'(');
    const qsizetype close = open < 0 ? -1 : sql.indexOf(u')', open);
    const qsizetype values = close < 0 ? -1 : upper.indexOf(QStringLiteral("VALUES"), close);
    const qsizetype start = values < 0 ? -1 : sql.indexOf(u'(', values);
    if (start < 0) return MaskAllTexts(sql);
    const QStringList columns = sql.mid(open + 1, close - open - 1).split(u',');
    qsizetype place = -1;
    for (qsizetype c = 0; c < columns.size(); ++c) {
      if (columns[c].trimmed().compare(column, Qt::CaseInsensitive) == 0) place = c;
    }
    if (place < 0) return MaskAllTexts(sql);
    qsizetype index = 0;
    for (qsizetype i = start + 1; i < sql.size(); ++i) {
      if (sql[i] == u',') {
        ++index;
      } else if (sql[i] == u'\'') {
        const qsizetype end = QuotedEnd(sql, i);
        if (end < 0) return MaskAllTexts(sql);
        if (index == place) return sql.left(i) + QStringLiteral("'***'") + sql.mid(end);
        i = end - 1;
      }
    }
    return MaskAllTexts(sql);
  }
  // Assignments: "f_pwd = '...'" wherever they stand.
  for (;;) {
    const qsizetype at = sql.indexOf(column, pos, Qt::CaseInsensitive);
    if (at < 0) break;
    qsizetype i = at + column.size();
    while (i < sql.size() && sql[i].isSpace()) ++i;
    if (i < sql.size() && sql[i] == u'=') {
      ++i;
      while (i < sql.size() && sql[i].isSpace()) ++i;
    } else {
      out += sql.mid(pos, i - pos);
      pos = i;
      continue;
    }
    if (i >= sql.size() || sql[i] != u'\'') {
      out += sql.mid(pos, i - pos);
      pos = i;
      continue;
    }
    const qsizetype end = QuotedEnd(sql, i);
    if (end < 0) return MaskAllTexts(sql);
    out += sql.mid(pos, i - pos) + QStringLiteral("'***'");
    pos = end;
  }
  return out + sql.mid(pos);
}

BusSqlResult ExecuteBusStatement(CSQLQuery& query, BusDatabase database, const QString& sql) {
  Guard guard(database == BusDatabase::GroupInfo ? &kGroupInfoLimits : &kEventLogLimits);
  auto lock = query.LockSession();
  if (!IsWriteStatement(sql)) return Refuse(sql, QStringLiteral("not one INSERT, UPDATE or DELETE"));
  sqlite3* db = query.Session() != nullptr ? query.Session()->Handle() : nullptr;
  // Run with the fence still in place: a statement prepared again while it runs is judged
  // again.
  BusFence fence(db, &guard);
  QString why;
  if (db != nullptr && !Prepares(db, sql, &why)) return Refuse(sql, why);
  query.Reset();
  query.SetSQL(sql);
  const bool show = query.GetShowErrors();
  query.SetShowErrors(false);
  const bool ok = query.Execute();
  query.SetShowErrors(show);
  const QString error = query.GetErrorText();
  query.Reset();
  if (ok) return BusSqlResult::Done;
  const int code = db != nullptr ? sqlite3_errcode(db) : SQLITE_OK;
  if (guard.overBudget || guard.denied || code == SQLITE_INTERRUPT || code == SQLITE_TOOBIG) {
    return Refuse(sql, error.trimmed());
  }
  if (show) ShowMessageBox(error, QStringLiteral("CSQLQuery"), BoxIcon::Error);
  return BusSqlResult::Failed;
}

BusSqlResult CBusSqlRunner::RunGroupInfo(const QString& sql) {
  if (sql.isEmpty()) return BusSqlResult::Refused;
  return ExecuteBusStatement(m_settings, BusDatabase::GroupInfo, sql);
}

BusSqlResult CBusSqlRunner::RunEventLog(const QString& sql) {
  if (sql.isEmpty()) return BusSqlResult::Refused;
  const uint64_t now = m_clock ? m_clock() : GetTickCount64();
  if (sql == m_lastEventLog && now - m_lastEventLogMs < kRepeatWindowMs) return BusSqlResult::Refused;
  const BusSqlResult r = ExecuteBusStatement(m_events, BusDatabase::EventLog, sql);
  m_lastEventLog = sql;
  m_lastEventLogMs = now;
  return r;
}

}  // namespace client
