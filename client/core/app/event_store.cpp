/*
 * Turns each event datagram into one t_event insert after checking its channel, time and site, and
 * drops a record that repeats the last one seen for its site name and channel. InsertEventRecord
 * is the entry point. Store runs one statement on the event query. When that fails, Keep queues
 * the statement in m_kept, and StoreKeptRecords drains that queue oldest first before any new
 * record is tried. Keep, TellFailureOnceItLasts and StoreKeptRecords share the failure flags, the
 * lost count and the told flags, which are reset only when the queue empties during a failure.
 */
#include "client/core/app/event_store.h"

#include <QDateTime>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "client/core/db/access_sql.h"
#include "client/core/db/maintenance.h"
#include "client/core/db/sql_query.h"
#include "client/core/lang/language_table.h"
#include "client/core/loader/site_table.h"
#include "client/core/util/app_helpers.h"
#include "client/core/util/date_text.h"
#include "client/core/util/message_box.h"

namespace client {

namespace {

// The record's time, or an invalid one.
QDateTime TimeOf(const EventDatagram& e) {
  const size_t n = strnlen(e.time, sizeof e.time);
  DateTimeFields t;
  // An empty or unparsable time gives a default QDateTime whose isValid() is false; a cache slot
  // without a parsable time therefore counts as having no previous record.
  if (n == 0 || !ParseDateTimeText(QString::fromLatin1(e.time, static_cast<qsizetype>(n)), &t)) return {};
  // The fields are read as UTC, and the computer's clock is relabelled the same way below, so the
  // comparison is between wall-clock values with no zone shift.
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

CEventStore::CEventStore(const LanguageTable* lang) : m_lang(lang) {}

QString CEventStore::Text(int id, int row) const { return GetLangText(id, m_lang, row); }

namespace {

bool IsSavedSite(const QString& name, CSQLQuery& settingsQuery) {
  // The lock covers Reset, SetSQL and ExecuteLocked together so that no other user of the session
  // interleaves its statements; the closing Reset leaves the query empty.
  MutexLock lock(settingsQuery.SessionLock());
  settingsQuery.Reset();
  settingsQuery.SetSQL(QStringLiteral("SELECT f_siteName FROM t_siteList WHERE f_siteName = '%1' COLLATE NOCASE")
                           .arg(EscapeSqlText(name)));
  const bool found = settingsQuery.ExecuteLocked() && settingsQuery.GetCount() > 0;
  settingsQuery.Reset();
  return found;
}

}  // namespace

CEventStore::~CEventStore() {
  if (!m_kept.empty()) {
    WriteDebugText(QStringLiteral("%1 kept events were never stored: the event log did not take them before the "
                                  "program closed")
                       .arg(m_kept.size()));
  }
}

CEventStore::Result CEventStore::InsertEventRecord(const EventDatagram& in, const CLoadDB& table,
                                                   CSQLQuery& settingsQuery, CSQLQuery& eventQuery) {
  EventDatagram d = in;
  // Terminating the copy's last bytes keeps the later fromLatin1(d.time) inside the array even
  // when the datagram fills the field.
  d.siteName[sizeof d.siteName - 1] = '\0';
  d.time[sizeof d.time - 1] = '\0';
  const QDateTime when = TimeOf(d);
  if (d.channel < 1 || d.channel > kMaxChannels || !when.isValid()) return Result::Refused;
  const QString name = NameOf(d);
  if (name.isEmpty()) return Result::UnknownSite;
  // The settings database is queried only for a name that the loaded table does not hold.
  if (table.FindSiteByNameNoCase(name) < 0 && !IsSavedSite(name, settingsQuery)) return Result::UnknownSite;

  const QString key = name.toLower();
  // Clearing the whole cache bounds its memory; a repeat that arrives just after the clear is
  // stored again.
  if (m_cache.size() >= kMaxCachedSites && m_cache.find(key) == m_cache.end()) m_cache.clear();
  EventDatagram& cached = m_cache[key].channel[d.channel - 1];
  const QDateTime before = TimeOf(cached);
  // Example: a cached record at 10:00:00 with the same flags makes 10:00:02 a Repeat, while
  // 10:00:03 goes on to be stored.
  if (SameKind(d, cached) && before.isValid() && when >= before.addSecs(-2) && when <= before.addSecs(2)) {
    return Result::Repeat;
  }

  // The rate check follows the repeat filter, so repeats do not use up t_event's allowance.
  if (!m_bounds.TakeRows(QStringLiteral("t_event"), 1)) return Result::Dropped;

  const QString time = QString::fromLatin1(d.time);
  // The recorder's clock and this computer's, both as wall-clock times.
  const QDateTime now = m_bounds.Now();
  // With a local time of 12:00 and a recorder time of 12:00, the two compare as 0 seconds apart.
  const QDateTime here(now.date(), now.time(), Qt::UTC);
  if (std::llabs(here.secsTo(when)) > kClockFarSeconds) TellClockOnce(key, name, time);

  KeptRecord record{QStringLiteral("INSERT INTO t_event(f_siteName, f_datetime, f_channel, f_sensor, f_alarm, "
                                   "f_motion, f_videoloss) \t\t\t\t\t  VALUES('%1', #%2#, %3, %4, %5, %6, %7)")
                        .arg(EscapeSqlText(name), time, QString::number(d.channel), QString::number(d.sensor),
                             QString::number(d.alarm), QString::number(d.motion), QString::number(d.videoLoss)),
                    time};
  WriteDebugText(record.sql + QLatin1Char('\n'));
  // The cache is updated before the insert, so a kept or failed record still suppresses its own
  // repeats.
  cached = d;
  // Those kept go first.
  if (!m_kept.empty()) StoreKeptRecords(eventQuery);
  if (!m_kept.empty()) return Keep(std::move(record), QString());
  QString error;
  if (Store(eventQuery, record, &error)) return Result::Inserted;
  return Keep(std::move(record), error);
}

bool CEventStore::Store(CSQLQuery& eventQuery, const KeptRecord& record, QString* error) {
  MutexLock lock(eventQuery.SessionLock());
  // Told here, once for the failure, not in a box per record.
  const bool show = eventQuery.GetShowErrors();
  eventQuery.SetShowErrors(false);
  eventQuery.Reset();
  eventQuery.SetSQL(record.sql);
  const bool ok = eventQuery.ExecuteLocked();
  if (!ok) *error = eventQuery.GetErrorText().trimmed();
  eventQuery.Reset();
  // The day is recorded while the session lock is still held, and only after a successful insert.
  if (ok) RecordEventDayLocked(eventQuery, record.time);
  eventQuery.SetShowErrors(show);
  return ok;
}

CEventStore::Result CEventStore::Keep(KeptRecord record, const QString& error) {
  if (!m_failing) {
    m_failing = true;
    m_failingSince = m_bounds.Ticks();
    m_failure = error.isEmpty() ? QStringLiteral("NOSPECIFIED_SOURCE") : error;
    WriteDebugText(QStringLiteral("Event not stored: ") + m_failure);
  }
  TellFailureOnceItLasts();
  // Once the queue reaches m_keptLimit, further records are discarded and only counted.
  if (m_kept.size() < m_keptLimit) {
    m_kept.push_back(std::move(record));
    return Result::Kept;
  }
  ++m_lost;
  if (!m_lossTold) {
    m_lossTold = true;
    ShowMessageBoxLater(Text(3464, 188).arg(m_kept.size()),
                        GetAppTitle(), BoxIcon::Warning);
  }
  return Result::Lost;
}

void CEventStore::TellFailureOnceItLasts() {
  // Example: if the failure started at tick 5000, no box appears at tick 6500, and one box appears
  // at tick 7000 or later.
  if (m_failureTold || m_bounds.Ticks() - m_failingSince < kFailureToldAfterMs) return;
  m_failureTold = true;
  ShowMessageBoxLater(Text(3462, 186).arg(m_failure) + QLatin1Char('\n') + Text(3463, 187).arg(m_keptLimit),
                      GetAppTitle(), BoxIcon::Warning);
}

void CEventStore::StoreKeptRecords(CSQLQuery& eventQuery) {
  size_t stored = 0;
  QString error;
  // Draining stops at the first failure, leaving that record at the front for the next turn.
  while (!m_kept.empty() && stored < kKeptPerTurn && Store(eventQuery, m_kept.front(), &error)) {
    m_kept.pop_front();
    ++stored;
  }
  if (!m_failing) return;
  if (!m_kept.empty()) {
    // The failure is reported only when nothing was stored this turn; partial progress means the
    // log is taking records again.
    if (stored == 0) TellFailureOnceItLasts();
    return;
  }
  WriteDebugText(QStringLiteral("The event log takes events again; %1 events that came meanwhile were lost")
                     .arg(m_lost));
  if (m_lost > 0) {
    ShowMessageBoxLater(Text(3465, 189).arg(m_lost), GetAppTitle(), BoxIcon::Warning);
  }
  // These resets let the next failure be timed, reported and counted afresh.
  m_failing = false;
  m_failureTold = false;
  m_lossTold = false;
  m_lost = 0;
}

void CEventStore::TellClockOnce(const QString& key, const QString& name, const QString& time) {
  if (m_clockTold.count(key) != 0) return;
  // Like the cache, the set is emptied at its limit, so a recorder may be told about its clock a
  // second time.
  if (m_clockTold.size() >= kMaxCachedSites) m_clockTold.clear();
  m_clockTold.insert(key);
  ShowMessageBoxLater(Text(3466, 190).arg(name, time), GetAppTitle(), BoxIcon::Warning);
}

}  // namespace client
