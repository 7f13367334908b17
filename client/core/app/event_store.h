// Storing the event records that reach the frame: one row of t_event per record, with a
// filter of the repeats that a device's status replies produce. UI thread only.
#pragma once

#include <QString>

#include <map>

#include "client/core/app/bus_bounds.h"
#include "client/core/bus/loopback_bus.h"

class CSQLQuery;

namespace client {

class CLoadDB;

class CEventStore {
 public:
  enum class Result { Inserted, Repeat, UnknownSite, Refused, Dropped, Failed };

  CEventStore();

  // event's site is looked up without regard to letter case in table and, when it is not
  // there (a secondary monitor's group), among the saved sites on settingsQuery (unknown:
  // dropped). A repeat of the last record stored for that site name and channel - equal site name,
  // channel and flags, and a time within 2 seconds of it, both ends included - is dropped.
  // Otherwise the row is inserted on eventQuery, the day's record is kept with
  // RecordEventDay, and the record becomes the one compared next, whether or not the
  // insert succeeded. A record whose channel is not 1..16 or whose time is not a date is
  // refused. The bounds of what the bus may add (bus_bounds.h) drop a record timed outside
  // the days that are kept, and records beyond t_event's rows a second; dropped records are
  // logged once per burst. A failed insert is written to the debug output, never shown in
  // a box: the records come from the bus.
  Result InsertEventRecord(const EventDatagram& event, const CLoadDB& table, CSQLQuery& settingsQuery,
                           CSQLQuery& eventQuery);

  // The bounds' clocks, for the tests.
  CBusBounds& Bounds() { return m_bounds; }

 private:
  struct Last {
    EventDatagram channel[16];
  };
  // By the site name in lower case; only names of saved sites come in, and the table is
  // emptied when it reaches kMaxCachedSites all the same.
  static constexpr size_t kMaxCachedSites = 4096;
  std::map<QString, Last> m_cache;
  CBusBounds m_bounds;
};

}  // namespace client
