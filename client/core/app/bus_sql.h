// Running the SQL texts that arrive on the bus. Any local process can send to the bus, so
// a text is run only when it is one INSERT, UPDATE or DELETE of the client's own tables of
// its database; the database itself refuses everything else while the text is prepared
// (an authorizer): other statements, ATTACH, PRAGMA, schema changes, transactions, other
// tables, a second statement after the first.
#pragma once

#include <QString>

class CSQLQuery;

namespace client {

enum class BusDatabase { GroupInfo, EventLog };
enum class BusSqlResult { Done, Refused, Failed };

// Runs sql on query (bound to the settings or the event-log database, as database says)
// under the session's lock. Refused: not run, written to the debug output only. Failed: an
// allowed statement that the database could not run, reported as the query layer reports
// (a "CSQLQuery" box).
BusSqlResult ExecuteBusStatement(CSQLQuery& query, BusDatabase database, const QString& sql);

// The frame's runner of the two kinds of bus statements (UI thread). An event-log
// statement equal to the one run just before it is skipped; an empty text is neither run
// nor remembered.
class CBusSqlRunner {
 public:
  CBusSqlRunner(CSQLQuery& settingsQuery, CSQLQuery& eventQuery)
      : m_settings(settingsQuery), m_events(eventQuery) {}

  BusSqlResult RunGroupInfo(const QString& sql);
  BusSqlResult RunEventLog(const QString& sql);

 private:
  CSQLQuery& m_settings;
  CSQLQuery& m_events;
  QString m_lastEventLog;
};

}  // namespace client
