// Running the SQL texts that arrive on the bus. Any local process can send to the bus, so
// a text is run only when it is one INSERT, UPDATE or DELETE of the client's own tables of
// its database; the database itself refuses everything else while the text is prepared
// (an authorizer): other statements, ATTACH, PRAGMA, schema changes, transactions, other
// tables, a second statement after the first, a subquery or a join (no statement of the
// clients names a second table), and the functions that make data out of nothing
// (zeroblob, randomblob). While it runs, a bus statement is bounded: the length of a value
// or row it makes, the rows it writes, the instructions it takes (bus_sql.cpp holds the
// limits of each database). It runs in a transaction of its own and is kept only when what
// it stored passes: no site name with the list separator "§" (a name is an item of the
// search program's command line), and the bounds of what the bus may add (bus_bounds.h).
// The client's own statements are not bounded.
//
// A bus statement never opens a box: whatever becomes of it is written to the debug
// output, and the next one runs at once.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

#include "client/core/app/bus_bounds.h"
#include "client/core/app/password_mask.h"

class CSQLQuery;

namespace client {

enum class BusDatabase { GroupInfo, EventLog };
enum class BusSqlResult { Done, Refused, Dropped, Failed };

// Runs sql on query (bound to the settings or the event-log database, as database says)
// under the session's lock. Every outcome but Done leaves the database as it was and is
// written to the debug output only.
// Refused: not run, or ended at a limit: a text that does not translate or that the
// database cannot prepare (a syntax error, an unknown column, a wrong count of values), or
// one that would store a site name holding "§".
// Dropped: over a bound of bus_bounds.h: an event timed outside the kept days, a table at
// its most rows, or (with bounds) more rows a second than the table takes; logged once
// per burst through bounds (once per statement without).
// Failed: an allowed statement that the database could not run (a constraint, a locked
// file).
BusSqlResult ExecuteBusStatement(CSQLQuery& query, BusDatabase database, const QString& sql,
                                 CBusBounds* bounds = nullptr);

// The frame's runner of the two kinds of bus statements (UI thread). An event-log
// statement equal to the one run just before it, less than kRepeatWindowMs earlier, is
// skipped (a statement sent twice at once); the same statement later runs again (a site
// deleted, added again and deleted again loses its new events too). An empty text is
// neither run nor remembered.
class CBusSqlRunner {
 public:
  static constexpr uint64_t kRepeatWindowMs = 2000;

  CBusSqlRunner(CSQLQuery& settingsQuery, CSQLQuery& eventQuery)
      : m_settings(settingsQuery), m_events(eventQuery) {}

  BusSqlResult RunGroupInfo(const QString& sql);
  BusSqlResult RunEventLog(const QString& sql);
  // The clock of the repeat window, in milliseconds (GetTickCount64 unless replaced).
  void SetClock(std::function<uint64_t()> clock) { m_clock = std::move(clock); }
  // The rows a second both kinds of statements have added.
  CBusBounds& Bounds() { return m_bounds; }

 private:
  CSQLQuery& m_settings;
  CSQLQuery& m_events;
  CBusBounds m_bounds;
  QString m_lastEventLog;
  uint64_t m_lastEventLogMs = 0;
  std::function<uint64_t()> m_clock;
};

}  // namespace client
