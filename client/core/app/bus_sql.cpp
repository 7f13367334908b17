#include "client/core/app/bus_sql.h"

#include <sqlite3.h>
#include <strings.h>

#include <cstring>
#include <initializer_list>

#include "client/core/db/access_sql.h"
#include "client/core/db/session.h"
#include "client/core/db/sql_query.h"
#include "client/core/util/app_helpers.h"

namespace client {

namespace {

struct Guard {
  const std::initializer_list<const char*>* tables;
  bool denied = false;
};

const std::initializer_list<const char*> kGroupInfoTables = {"t_siteList", "t_groupList", "t_groupInfo",
                                                             "t_appSetup"};
const std::initializer_list<const char*> kEventLogTables = {"t_event", "t_time"};

bool OwnTable(const Guard& g, const char* table, const char* database) {
  if (table == nullptr || database == nullptr || std::strcmp(database, "main") != 0) return false;
  for (const char* t : *g.tables) {
    if (strcasecmp(t, table) == 0) return true;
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
      ok = OwnTable(*g, a1, a3);
      break;
    case SQLITE_SELECT:  // a subquery of the statement
      ok = true;
      break;
    case SQLITE_FUNCTION:
      ok = a2 != nullptr && strcasecmp(a2, "load_extension") != 0 && strcasecmp(a2, "fts3_tokenizer") != 0;
      break;
    default:  // schema, PRAGMA, ATTACH, DETACH, transactions, CTEs, virtual tables...
      ok = false;
      break;
  }
  if (!ok) g->denied = true;
  return ok ? SQLITE_OK : SQLITE_DENY;
}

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

// Prepares the statement under the guard: refused when the guard denied any part of it or
// more than one statement stands in the text. A text the database cannot read at all is
// not refused here: running it reports the database's words.
bool Refused(sqlite3* db, Guard* guard, const QString& sql) {
  QString translated, error;
  if (!TranslateAccessSql(sql, &translated, &error)) return false;
  const QByteArray text = translated.toUtf8();
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  sqlite3_set_authorizer(db, Authorize, guard);
  const int rc = sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &st, &tail);
  sqlite3_set_authorizer(db, nullptr, nullptr);
  bool more = false;
  for (const char* p = tail; rc == SQLITE_OK && p != nullptr && *p != '\0' && !more; ++p) {
    more = *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '\f' && *p != '\v';
  }
  sqlite3_finalize(st);
  return guard->denied || more;
}

}  // namespace

BusSqlResult ExecuteBusStatement(CSQLQuery& query, BusDatabase database, const QString& sql) {
  Guard guard{database == BusDatabase::GroupInfo ? &kGroupInfoTables : &kEventLogTables};
  auto lock = query.LockSession();
  sqlite3* db = query.Session() != nullptr ? query.Session()->Handle() : nullptr;
  if (!IsWriteStatement(sql) || (db != nullptr && Refused(db, &guard, sql))) {
    WriteDebugText(QStringLiteral("Bus statement refused: ") + sql);
    return BusSqlResult::Refused;
  }
  // Run with the guard still in place: a statement prepared again while it runs is
  // judged again.
  if (db != nullptr) sqlite3_set_authorizer(db, Authorize, &guard);
  query.Reset();
  query.SetSQL(sql);
  const bool ok = query.Execute();
  query.Reset();
  if (db != nullptr) sqlite3_set_authorizer(db, nullptr, nullptr);
  return ok ? BusSqlResult::Done : BusSqlResult::Failed;
}

BusSqlResult CBusSqlRunner::RunGroupInfo(const QString& sql) {
  if (sql.isEmpty()) return BusSqlResult::Refused;
  return ExecuteBusStatement(m_settings, BusDatabase::GroupInfo, sql);
}

BusSqlResult CBusSqlRunner::RunEventLog(const QString& sql) {
  if (sql.isEmpty() || sql == m_lastEventLog) return BusSqlResult::Refused;
  const BusSqlResult r = ExecuteBusStatement(m_events, BusDatabase::EventLog, sql);
  m_lastEventLog = sql;
  return r;
}

}  // namespace client
