#include "client/core/app/event_store.h"

#include <QDateTime>

#include <cstring>

#include "client/core/db/access_sql.h"
#include "client/core/db/maintenance.h"
#include "client/core/db/sql_query.h"
#include "client/core/loader/site_table.h"
#include "client/core/util/app_helpers.h"
#include "client/core/util/date_text.h"

namespace client {

namespace {

// The record's time, or an invalid one.
QDateTime TimeOf(const EventDatagram& e) {
  const size_t n = strnlen(e.time, sizeof e.time);
  DateTimeFields t;
  if (n == 0 || !ParseDateTimeText(QString::fromLatin1(e.time, static_cast<qsizetype>(n)), &t)) return {};
  return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second), Qt::UTC);
}

QString NameOf(const EventDatagram& e) {
  return QString::fromUtf8(e.siteName, static_cast<qsizetype>(strnlen(e.siteName, sizeof e.siteName)));
}

bool SameKind(const EventDatagram& a, const EventDatagram& b) {
  return strncmp(a.siteName, b.siteName, sizeof a.siteName) == 0 && a.channel == b.channel &&
         a.sensor == b.sensor && a.alarm == b.alarm && a.motion == b.motion && a.videoLoss == b.videoLoss;
}

}  // namespace

CEventStore::CEventStore() = default;

namespace {

bool IsSavedSite(const QString& name, CSQLQuery& settingsQuery) {
  MutexLock lock(settingsQuery.SessionLock());
  settingsQuery.Reset();
  settingsQuery.SetSQL(QStringLiteral("SELECT f_siteName FROM t_siteList WHERE f_siteName = '%1' COLLATE NOCASE")
                           .arg(EscapeSqlText(name)));
  const bool found = settingsQuery.ExecuteLocked() && settingsQuery.GetCount() > 0;
  settingsQuery.Reset();
  return found;
}

}  // namespace

CEventStore::Result CEventStore::InsertEventRecord(const EventDatagram& in, const CLoadDB& table,
                                                   CSQLQuery& settingsQuery, CSQLQuery& eventQuery) {
  EventDatagram d = in;
  d.siteName[sizeof d.siteName - 1] = '\0';
  d.time[sizeof d.time - 1] = '\0';
  const QDateTime when = TimeOf(d);
  if (d.channel < 1 || d.channel > kMaxChannels || !when.isValid()) return Result::Refused;
  if (!EventTimeWindowAt(m_bounds.Now()).Holds(when)) {
    m_bounds.Dropped(QLatin1StringView(kEventTimeDropped));
    return Result::Dropped;
  }
  const QString name = NameOf(d);
  if (name.isEmpty()) return Result::UnknownSite;
  if (table.FindSiteByNameNoCase(name) < 0 && !IsSavedSite(name, settingsQuery)) return Result::UnknownSite;

  const QString key = name.toLower();
  if (m_cache.size() >= kMaxCachedSites && m_cache.find(key) == m_cache.end()) m_cache.clear();
  EventDatagram& cached = m_cache[key].channel[d.channel - 1];
  const QDateTime before = TimeOf(cached);
  if (SameKind(d, cached) && before.isValid() && when >= before.addSecs(-2) && when <= before.addSecs(2)) {
    return Result::Repeat;
  }

  if (!m_bounds.TakeRows(QStringLiteral("t_event"), 1)) return Result::Dropped;

  const QString time = QString::fromLatin1(d.time);
  const QString sql =
      QStringLiteral("INSERT INTO t_event(f_siteName, f_datetime, f_channel, f_sensor, f_alarm, f_motion, "
                     "f_videoloss) \t\t\t\t\t  VALUES('%1', #%2#, %3, %4, %5, %6, %7)")
          .arg(EscapeSqlText(NameOf(d)), time, QString::number(d.channel), QString::number(d.sensor),
               QString::number(d.alarm), QString::number(d.motion), QString::number(d.videoLoss));
  WriteDebugText(sql + QLatin1Char('\n'));
  bool ok;
  {
    MutexLock lock(eventQuery.SessionLock());
    const bool show = eventQuery.GetShowErrors();
    eventQuery.SetShowErrors(false);
    eventQuery.Reset();
    eventQuery.SetSQL(sql);
    ok = eventQuery.ExecuteLocked();
    if (!ok) WriteDebugText(QStringLiteral("Event not stored: ") + eventQuery.GetErrorText().trimmed());
    eventQuery.Reset();
    if (ok) RecordEventDayLocked(eventQuery, time);
    eventQuery.SetShowErrors(show);
  }
  cached = d;
  return ok ? Result::Inserted : Result::Failed;
}

}  // namespace client
