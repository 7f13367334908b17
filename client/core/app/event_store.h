// Storing the event records that reach the frame: one row of t_event per record, with a
// filter of the repeats that a device's status replies produce. UI thread only.
#pragma once

#include "client/core/bus/loopback_bus.h"

class CSQLQuery;

namespace client {

class CLoadDB;

class CEventStore {
 public:
  enum class Result { Inserted, Repeat, UnknownSite, Refused, Failed };

  CEventStore();

  // event's site is looked up in table without regard to letter case (unknown: dropped).
  // A repeat of the last record stored for that site index and channel - equal site name,
  // channel and flags, and a time within 2 seconds of it, both ends included - is dropped.
  // Otherwise the row is inserted on eventQuery, the day's record is kept with
  // RecordEventDay, and the record becomes the one compared next, whether or not the
  // insert succeeded. A record whose channel is not 1..16 or whose time is not a date is
  // refused.
  Result InsertEventRecord(const EventDatagram& event, const CLoadDB& table, CSQLQuery& eventQuery);

 private:
  EventDatagram m_cache[64][16];
};

}  // namespace client
