// Storing the event records that reach the frame: one row of t_event per record, with a
// filter of the repeats that a device's status replies produce. UI thread only.
#pragma once

#include <QString>

#include <map>

#include "client/core/bus/loopback_bus.h"

class CSQLQuery;

namespace client {

class CLoadDB;

class CEventStore {
 public:
  enum class Result { Inserted, Repeat, UnknownSite, Refused, Failed };

  CEventStore();

  // event's site is looked up without regard to letter case in table and, when it is not
  // there (a secondary monitor's group), among the saved sites on settingsQuery (unknown:
  // dropped). A repeat of the last record stored for that site name and channel - equal site name,
  // channel and flags, and a time within 2 seconds of it, both ends included - is dropped.
  // Otherwise the row is inserted on eventQuery, the day's record is kept with
  // RecordEventDay, and the record becomes the one compared next, whether or not the
  // insert succeeded. A record whose channel is not 1..16 or whose time is not a date is
  // refused.
  Result InsertEventRecord(const EventDatagram& event, const CLoadDB& table, CSQLQuery& settingsQuery,
                           CSQLQuery& eventQuery);

 private:
  struct Last {
    EventDatagram channel[16];
  };
  // By the site name in lower case; only names of saved sites come in, and the table is
  // emptied when it reaches kMaxCachedSites all the same.
  static constexpr size_t kMaxCachedSites = 4096;
  std::map<QString, Last> m_cache;
};

}  // namespace client
