/*
 * Runs the start-up upkeep statements and the per-event day record on a CSQLQuery. Each public
 * function holds the session lock for its whole cycle, and RecordEventDayLocked expects the caller
 * to hold it. Every statement goes through Run, which resets the query first, so one failing
 * statement neither stops the next nor leaves its rows for it. Dates are written inside #...#
 * literals, which the query layer's translation handles.
 */
#include "client/core/db/maintenance.h"

#include <QDate>

#include <chrono>
#include <thread>

#include "client/core/db/sql_query.h"
#include "client/core/lang/language_table.h"
#include "client/core/util/date_text.h"

namespace {

bool Run(CSQLQuery& query, const QString& sql) REQUIRES(query.SessionLock()) {
  query.Reset();
  query.SetSQL(sql);
  return query.ExecuteLocked();
}

// Runs sql and returns the text of the last value it returned ("" when none or failed).
QString LastText(CSQLQuery& query, const QString& sql) REQUIRES(query.SessionLock()) {
  QString last;
  if (Run(query, sql)) {
    QString value;
    while (query.ReadString(value)) last = value;
  }
  return last;
}

// Zero-padded year-month-day text, as the #...# bounds and the cut-off need.
QString DateText(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

}  // namespace

void UpgradeDatabase(CSQLQuery& query) {
  MutexLock lock(query.SessionLock());
  const QString version = LastText(query, QStringLiteral("select f_version from t_version"));
  if (version != QLatin1StringView(kSchemaVersion)) {
    // Only a version other than "0.0.2" lacks t_appSetup; a "0.0.2" file goes straight to the
    // column and version steps.
    if (version != QLatin1StringView("0.0.2")) {
      Run(query, QStringLiteral("create table t_appSetup( \t\t\t\t\t\tID COUNTER PRIMARY KEY UNIQUE "
                                "NOT NULL, \t\t\t\t\t\tf_language INT )"));
      // A file that already has the table (an old version text) keeps its one row.
      Run(query, QStringLiteral("insert into t_appSetup (f_language) select 0 where not exists "
                                "(select 1 from t_appSetup)"));
    }
    Run(query, QStringLiteral("alter table t_groupList add f_IFrame int"));
    Run(query, QStringLiteral("update t_version set f_version = '0.0.3'"));
  }
  query.Reset();
  // The lock is let go before the pause, so other threads can use the session during the 10 ms
  // wait.
  lock.Unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A now on day D gives D minus 91 days; the time of day is dropped.
QDate EventPurgeCutOff(const QDateTime& now) { return now.date().addDays(-kEventKeepDays); }

void PurgeOldEvents(CSQLQuery& query, const QDateTime& now) {
  const QString cutOff = DateText(EventPurgeCutOff(now));
  MutexLock lock(query.SessionLock());
  const QString found = LastText(
      query, QStringLiteral("Select Format(f_date, 'yyyy-mm-dd') \t\t\t\t from t_time \t\t\t\t "
                            "where f_date <= #%1#")
                 .arg(cutOff));
  // The probe only decides whether any old day exists; its value matters only for being non-empty.
  if (!found.isEmpty()) {
    Run(query, QStringLiteral("delete from t_event \t\t\t\t where f_datetime <= #%1#").arg(cutOff));
    Run(query, QStringLiteral("delete from t_time \t\t\t\t where f_date <= #%1#").arg(cutOff));
  }
  query.Reset();
}

void PurgeOldEvents(CSQLQuery& query) { PurgeOldEvents(query, QDateTime::currentDateTime()); }

int LoadLanguageSetting(CSQLQuery& query) {
  MutexLock lock(query.SessionLock());
  if (Run(query, QStringLiteral("select f_language from t_appSetup"))) {
    // Each row's value is applied in turn, so the last row's language is the one that stays.
    while (const std::unique_ptr<CQueryObject> value = query.GetResults().RemoveHead()) {
      SetLanguageIndex(static_cast<int16_t>(value->ToInt()));
    }
  }
  query.Reset();
  return GetLanguageIndex();
}

bool RecordEventDay(CSQLQuery& query, const QString& eventTime) {
  MutexLock lock(query.SessionLock());
  return RecordEventDayLocked(query, eventTime);
}

bool RecordEventDayLocked(CSQLQuery& query, const QString& eventTime) {
  DateTimeFields t;
  if (!ParseDateTimeText(eventTime, &t)) return false;
  const QDate day(t.year, t.month, t.day);
  const QString when = StoredDateText(t);
  const QString from = DateText(day);
  // [from, to) covers the event's whole day, from its midnight up to, but not including, the next
  // midnight.
  const QString to = DateText(day.addDays(1));
  // The day's row moves to the latest event of the day; a day without a row gets one.
  const bool ok =
      Run(query, QStringLiteral("UPDATE t_time SET f_date = #%1# WHERE f_date >= #%2# AND "
                                "f_date < #%3# AND f_date < #%1#")
                     .arg(when, from, to)) &&
      Run(query, QStringLiteral("INSERT INTO t_time (f_date) SELECT #%1# WHERE NOT EXISTS "
                                "(SELECT 1 FROM t_time WHERE f_date >= #%2# AND f_date < #%3#)")
                     .arg(when, from, to));
  // The SQL and results are cleared whether or not the statements succeeded.
  query.Reset();
  return ok;
}
