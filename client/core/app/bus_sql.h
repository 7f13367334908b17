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
// A statement that the database could not run (its table missing, a key taken) is told as
// a failed statement of the client's own is: the query layer's box, once until a
// statement on that database succeeds again (sql_query.h), shown from the event loop, so
// that the loader, which waits while its statements run, never waits on a box. What the
// guard refuses and what the bounds drop is written to the debug output only. A statement
// that finds the database locked by another connection changes nothing and is run again
// later (CBusSqlRunner), so that nothing sent over the bus is lost to a moment's lock.
#pragma once

#include <QString>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>

#include "client/core/app/bus_bounds.h"
#include "client/core/app/password_mask.h"

class CSQLQuery;

namespace client {

enum class BusDatabase { GroupInfo, EventLog };
enum class BusSqlResult { Done, Refused, Dropped, Failed, Busy };

// Runs sql on query (bound to the settings or the event-log database, as database says)
// under the session's lock. Every outcome but Done leaves the database as it was and is
// written to the debug output only.
// Refused: not run, or ended at a limit: a text that does not translate or that the
// database cannot prepare (a syntax error, an unknown column, a wrong count of values), or
// one that would store a site name holding "§".
// Dropped: over a bound of bus_bounds.h: an event timed outside the kept days, a table at
// its most rows, or (with bounds) more rows a second than the table takes; logged once
// per burst through bounds (once per statement without).
// Failed: an allowed statement whose table is missing from the database (renamed away),
// or that the database could not run (a key taken, a full disk): told in the query layer's
// box. A text that does not prepare otherwise (a syntax error, a column the table does not
// have) is Refused: the text is at fault, not the database.
// Busy: the database was locked by another connection for longer than the calling thread
// waits (session.h); nothing was changed. error, when not null, receives the database's
// words for Failed and Busy.
BusSqlResult ExecuteBusStatement(CSQLQuery& query, BusDatabase database, const QString& sql,
                                 CBusBounds* bounds = nullptr, QString* error = nullptr);

// The frame's runner of the two kinds of bus statements (UI thread). An event-log
// statement equal to the one run just before it, less than kRepeatWindowMs earlier, is
// skipped (a statement sent twice at once); the same statement later runs again (a site
// deleted, added again and deleted again loses its new events too). An empty text is
// neither run nor remembered.
//
// A statement that finds its database locked waits, with those that come after it for the
// same database, in their order, and they are run again every kRetryMs from the event loop
// (without waiting for the lock there) until the database takes them. A lock that lasts
// longer than kTellLockedAfterMs is told once in the query layer's box; at most
// kMostWaiting statements wait per database, those beyond are dropped and counted in the
// log.
class CBusSqlRunner {
 public:
  static constexpr uint64_t kRepeatWindowMs = 2000;
  static constexpr int kRetryMs = 250;
  static constexpr uint64_t kTellLockedAfterMs = 10000;
  static constexpr size_t kMostWaiting = 4096;

  CBusSqlRunner(CSQLQuery& settingsQuery, CSQLQuery& eventQuery);

  // Done, Refused, Dropped or Failed as ExecuteBusStatement says; Busy: the statement waits
  // (it found its database locked, or statements before it wait).
  BusSqlResult RunGroupInfo(const QString& sql);
  BusSqlResult RunEventLog(const QString& sql);
  // The statements waiting for their database, of both databases.
  size_t Waiting() const { return m_waiting[0].size() + m_waiting[1].size(); }
  // At the closing: the waiting statements are run, each waiting for its database as long
  // as other threads' statements do; what still finds it locked is dropped and counted in
  // the log.
  void Flush();
  // The clock of the repeat window, in milliseconds (GetTickCount64 unless replaced).
  void SetClock(std::function<uint64_t()> clock) { m_clock = std::move(clock); }
  // The rows a second both kinds of statements have added.
  CBusBounds& Bounds() { return m_bounds; }

 private:
  // The statement of database run once; Busy is kept for later.
  BusSqlResult Run(BusDatabase database, const QString& sql);
  // Runs the waiting statements in order until one finds its database locked.
  void RetryWaiting();
  uint64_t Now() const;

  CSQLQuery& m_settings;
  CSQLQuery& m_events;
  CBusBounds m_bounds;
  // By database (GroupInfo, EventLog): the statements waiting for it, in order; since when
  // (Now) its first one waits; whether the lock was told; the statements dropped.
  std::deque<QString> m_waiting[2];
  uint64_t m_waitingSinceMs[2] = {0, 0};
  bool m_lockTold[2] = {false, false};
  size_t m_droppedWaiting[2] = {0, 0};
  QString m_lockError[2];
  QTimer m_retry;
  QString m_lastEventLog;
  uint64_t m_lastEventLogMs = 0;
  std::function<uint64_t()> m_clock;
};

}  // namespace client
