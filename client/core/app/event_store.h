// Storing the event records that reach the frame: one row of t_event per record, with a
// filter of the repeats that a device's status replies produce. UI thread only.
#pragma once

#include <QString>

#include <cstdint>
#include <deque>
#include <map>
#include <set>

#include "client/core/app/bus_bounds.h"
#include "client/core/bus/loopback_bus.h"

class CSQLQuery;
class LanguageTable;

namespace client {

class CLoadDB;

class CEventStore {
 public:
  enum class Result { Inserted, Repeat, UnknownSite, Refused, Dropped, Kept, Lost };

  // The records kept in memory while the event log cannot take them: one poll of every kind
  // of event on every channel of 64 recorders, twice.
  static constexpr size_t kMaxKeptRecords = 2 * 64 * 16 * 4;
  // Kept records stored in one call of StoreKeptRecords, so that the user-interface thread
  // that stores them is not held up for long.
  static constexpr size_t kKeptPerTurn = 32;
  // A failure of the event log is told once it has lasted this long: a moment's busy
  // database is not worth a box.
  static constexpr uint64_t kFailureToldAfterMs = 2000;
  // A recorder whose event lies further than this from the computer's clock is told once.
  static constexpr int64_t kClockFarSeconds = 24 * 3600;

  // The boxes' texts come from lang in the current language; built-in English without one.
  explicit CEventStore(const LanguageTable* lang = nullptr);
  // Kept records that were never stored are written to the log.
  ~CEventStore();
  CEventStore(const CEventStore&) = delete;
  CEventStore& operator=(const CEventStore&) = delete;

  // event's site is looked up without regard to letter case in table and, when it is not
  // there (a secondary monitor's group), among the saved sites on settingsQuery (unknown:
  // dropped). A repeat of the last record stored for that site name and channel - equal site name,
  // channel and flags, and a time within 2 seconds of it, both ends included - is dropped.
  // Otherwise the row is inserted on eventQuery with the recorder's time as it came, the
  // day's record is kept with RecordEventDay, and the record becomes the one compared next,
  // whether or not the insert succeeded. A record whose channel is not 1..16 or whose time
  // is not a date is refused; records beyond t_event's rows a second (bus_bounds.h) are
  // dropped and logged once per burst. The first record of a recorder whose time lies
  // further than kClockFarSeconds from the computer's clock tells the operator that its
  // clock is off (once per recorder).
  // When the event log cannot take the record, it is kept in memory, after those kept
  // already (Kept), up to kMaxKeptRecords; beyond them it is lost (Lost), counted, and the
  // operator told once. Once the failure has lasted kFailureToldAfterMs, the operator is
  // told once (a box shown from the event loop). Kept records go first: a new record is
  // stored only once none is kept.
  Result InsertEventRecord(const EventDatagram& event, const CLoadDB& table, CSQLQuery& settingsQuery,
                           CSQLQuery& eventQuery);

  // Stores up to kKeptPerTurn kept records, oldest first, until one fails. When the last is
  // stored, the operator is told how many were lost meanwhile (nothing when none was).
  // The frame calls it from a timer while records are kept; the bounds' ticks tell how long
  // the failure has lasted.
  void StoreKeptRecords(CSQLQuery& eventQuery);
  size_t KeptRecords() const { return m_kept.size(); }

  // The bounds' clocks, for the tests.
  CBusBounds& Bounds() { return m_bounds; }
  // Fewer kept records, for the tests.
  void SetKeptLimit(size_t limit) { m_keptLimit = limit; }

 private:
  struct Last {
    EventDatagram channel[16];
  };
  struct KeptRecord {
    QString sql;
    QString time;
  };
  // Runs one insert; its error text in *error when it fails.
  static bool Store(CSQLQuery& eventQuery, const KeptRecord& record, QString* error);
  Result Keep(KeptRecord record, const QString& error);
  void TellFailureOnceItLasts();
  void TellClockOnce(const QString& key, const QString& name, const QString& time);
  QString Text(int id, int row) const;

  // By the site name in lower case; only names of saved sites come in, and the table is
  // emptied when it reaches kMaxCachedSites all the same.
  static constexpr size_t kMaxCachedSites = 4096;
  std::map<QString, Last> m_cache;
  std::set<QString> m_clockTold;  // the same names, of recorders told of their clocks
  const LanguageTable* m_lang;
  CBusBounds m_bounds;
  std::deque<KeptRecord> m_kept;
  size_t m_keptLimit = kMaxKeptRecords;
  // Since the event log last failed: when, why, told of the failure, told that records are
  // lost, and how many were lost.
  bool m_failing = false;
  uint64_t m_failingSince = 0;
  QString m_failure;
  bool m_failureTold = false;
  bool m_lossTold = false;
  uint64_t m_lost = 0;
};

}  // namespace client
