/*
 * Converts between Unix seconds and a calendar time field by field through the calendar helpers,
 * with no time-zone change.
 */
#include "viewer/site_state.h"

#include "platform/time/calendar.h"

namespace vms {

SystemTime UnixToSystemTime(int64_t seconds) {
  int64_t days, rest;
  calendar::SplitSeconds(seconds, &days, &rest);
  int64_t y;
  int m, d;
  calendar::CivilFromDays(days, &y, &m, &d);
  SystemTime t{};
  t.year = static_cast<uint16_t>(y);
  t.month = static_cast<uint16_t>(m);
  t.day = static_cast<uint16_t>(d);
  t.dayOfWeek = static_cast<uint16_t>(calendar::DayOfWeek(days));
  // Hour, minute and second come from rest: 3661 gives 01:01:01; milliseconds stay 0.
  t.hour = static_cast<uint16_t>(rest / 3600);
  t.minute = static_cast<uint16_t>(rest / 60 % 60);
  t.second = static_cast<uint16_t>(rest % 60);
  return t;
}

int64_t SystemTimeToUnix(const SystemTime& t) {
  // A month or day out of range counts as 1; hour, minute and second are used unchecked, and
  // dayOfWeek and milliseconds are ignored.
  const int m = t.month >= 1 && t.month <= 12 ? t.month : 1;
  const int d = t.day >= 1 && t.day <= 31 ? t.day : 1;
  return calendar::DaysFromCivil(t.year, m, d) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

}  // namespace vms
