// The start-up upkeep of the two databases: schema upgrade of the settings database, purge
// of old events, the stored language index; and the record of an event's day that lets
// the purge find old events.
#pragma once

#include <QDateTime>
#include <QString>

#include "client/core/db/sql_query.h"

// The schema version that UpgradeDatabase brings the settings database to.
inline constexpr char kSchemaVersion[] = "0.0.3";

// On the settings query: reads t_version; at "0.0.3" nothing more runs. "0.0.2" gains
// t_groupList.f_IFrame and the new version text; any other version ("0.0.1", none, any
// text) first gains t_appSetup with one row (language 0). Each statement runs on its own;
// a failing one shows its box and the next still runs. Ends with a Reset and a 10 ms wait.
void UpgradeDatabase(CSQLQuery& settingsQuery);

// Events are kept this many days.
inline constexpr int kEventKeepDays = 91;

// The purge's cut-off: the local date of now less kEventKeepDays; events at or before its
// midnight are deleted.
QDate EventPurgeCutOff(const QDateTime& now);

// On the event-log query: the cut-off is EventPurgeCutOff ("%Y-%m-%d", midnight). When
// t_time holds a date on or before the cut-off, deletes every event and every t_time row
// on or before it; otherwise deletes nothing.
void PurgeOldEvents(CSQLQuery& eventQuery, const QDateTime& now);
void PurgeOldEvents(CSQLQuery& eventQuery);  // with the current local time

// On the settings query: sets the language index (language_table.h) from
// t_appSetup.f_language, the last row winning (16-bit value, 0 for null); it stays as it
// was when the statement fails or returns nothing. Returns the index.
int LoadLanguageSetting(CSQLQuery& settingsQuery);

// On the event-log query, after an event with the time eventTime (as the event insert
// writes it, "%Y/%m/%d %H:%M:%S") was stored: keeps one t_time row per day that holds
// events, dated with the latest event time of that day, so that the purge finds the day
// once every event of it is old enough. False, with nothing written, when eventTime is no
// date or a statement fails.
bool RecordEventDay(CSQLQuery& eventQuery, const QString& eventTime);
// The same, for a caller that holds the query's session lock.
bool RecordEventDayLocked(CSQLQuery& eventQuery, const QString& eventTime) REQUIRES(eventQuery.SessionLock());
