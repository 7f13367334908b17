// What the bus may add to the databases. Any local process can send to the bus, and a
// runaway secondary client or a fault of a sender could send rows without end: each table
// takes at most a number of rows a second from the bus and, for the settings tables, up
// to a number of rows in all; an event that a statement inserts lies between the purge's
// cut-off and a day ahead, so that the purge removes it some day. What goes over is dropped and
// written to the debug output once per burst of drops, not once per datagram. The bounds
// lie well above what the clients send (bus_bounds.cpp says why each is what it is).
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace client {

struct BusTableBounds {
  const char* table;
  int rowsPerSecond;  // rows the bus may add to the table within one second
  int maxRows;        // the bus adds no row to a table that holds more; 0: no such bound
};

// The bounds of table (any letter case); nullptr for a table that is not the clients'.
const BusTableBounds* FindBusTableBounds(const QString& table);

// The event times that a statement of the bus may insert, as the databases store dates
// ("YYYY-MM-DD HH:MM:SS", which compare as the dates do): after the purge's cut-off (what
// the purge would delete at once is not stored) and at most kEventLeadDays after now. (The
// clients send no such statement; their event records are stored with the recorder's
// time, whatever it is: event_store.h.)
inline constexpr int kEventLeadDays = 1;
// t as the databases store it, its time zone ignored.
QString StoredTimeText(const QDateTime& t);
struct EventTimeWindow {
  QString after;  // exclusive
  QString until;  // inclusive
  bool Holds(const QString& storedTime) const { return storedTime > after && storedTime <= until; }
  bool Holds(const QDateTime& t) const { return Holds(StoredTimeText(t)); }
};
EventTimeWindow EventTimeWindowAt(const QDateTime& now);
// The reason written when events are dropped for their times.
inline constexpr char kEventTimeDropped[] = "events timed outside the days that are kept";

// A run of drops for one reason, written once: the first drop of a run, and how many were
// dropped once the run is over (nothing dropped for kQuietMs).
class CBurstLog {
 public:
  static constexpr uint64_t kQuietMs = 1000;

  explicit CBurstLog(QString what) : m_what(std::move(what)) {}
  void Dropped(uint64_t nowMs);
  // Ends the run when it has been quiet long enough.
  void Passed(uint64_t nowMs);
  // Lines written so far (for the tests).
  int Lines() const { return m_lines; }

 private:
  void End();
  QString m_what;
  bool m_running = false;
  uint64_t m_last = 0;
  int64_t m_count = 0;
  int m_lines = 0;
};

// The rows a second that the bus has added, per table, and the logs of what was dropped.
// One thread at a time (the UI thread).
class CBusBounds {
 public:
  CBusBounds();

  // True when rows more rows of table fit in the current second; false, with the drop
  // logged, when they would go over the table's rows a second.
  bool RoomFor(const QString& table, int rows);
  // RoomFor, and the rows counted when they fit.
  bool TakeRows(const QString& table, int rows);
  // Logs one drop for reason (once per burst of the same reason).
  void Dropped(const QString& reason);
  // Lines written to the debug output so far, for every reason; for the tests.
  int LogLines() const;

  // Milliseconds of a steady clock (GetTickCount64 unless replaced): the seconds of the
  // rates and the bursts of the logs.
  void SetTicks(std::function<uint64_t()> ticks) { m_ticks = std::move(ticks); }
  // The local time now (the current time unless replaced): the event times allowed.
  void SetNow(std::function<QDateTime()> now) { m_now = std::move(now); }
  uint64_t Ticks() const;
  QDateTime Now() const;

 private:
  struct Second {
    uint64_t start = 0;
    int64_t rows = 0;
  };
  // The table's current second (a new one once a second has passed); nullptr for a table
  // without bounds.
  Second* SecondOf(const QString& table, const BusTableBounds** bounds);
  CBurstLog& Log(const QString& reason);
  std::map<QString, Second> m_seconds;  // by table, lower case; only the clients' tables
  std::map<QString, CBurstLog> m_logs;  // by reason; a handful of fixed reasons
  std::function<uint64_t()> m_ticks;
  std::function<QDateTime()> m_now;
};

}  // namespace client
