// Running the SQL texts that arrive on the bus. Any local process can send to the bus, so
// a text is run only when it is one INSERT, UPDATE or DELETE of the client's own tables of
// its database; the database itself refuses everything else while the text is prepared
// (an authorizer): other statements, ATTACH, PRAGMA, schema changes, transactions, other
// tables, a second statement after the first, a subquery or a join (no statement of the
// clients names a second table), and the functions that make data out of nothing
// (zeroblob, randomblob). While it runs, a bus statement is bounded: the length of a value
// or row it makes, the rows it writes, the instructions it takes (bus_sql.cpp holds the
// limits of each database). The client's own statements are not bounded.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class CSQLQuery;

namespace client {

enum class BusDatabase { GroupInfo, EventLog };
enum class BusSqlResult { Done, Refused, Failed };

// Runs sql on query (bound to the settings or the event-log database, as database says)
// under the session's lock. Refused: not run, or ended and rolled back at a limit; written
// to the debug output only, never in a box. That covers a text that does not translate or
// that the database cannot prepare (a syntax error, an unknown column, a wrong count of
// values). Failed: an allowed statement that the database could not run (a constraint, a
// locked file), reported as the query layer reports (a "CSQLQuery" box).
BusSqlResult ExecuteBusStatement(CSQLQuery& query, BusDatabase database, const QString& sql);

// The statement with the value of every f_pwd column (of an INSERT's value list or an
// UPDATE's assignments) written as '***', for the debug output. A statement that names
// f_pwd but cannot be read that way has every quoted text masked.
QString MaskPasswordForLog(const QString& sql);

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

 private:
  CSQLQuery& m_settings;
  CSQLQuery& m_events;
  QString m_lastEventLog;
  uint64_t m_lastEventLogMs = 0;
  std::function<uint64_t()> m_clock;
};

}  // namespace client
