// Proleptic Gregorian calendar arithmetic on days counted from 1970-01-01, with no time
// zone: device clocks are wall-clock times and are converted as they are.
#pragma once

#include <cstdint>

namespace calendar {

// Days since 1970-01-01 of year-month-day (month 1..12).
inline int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The date of a day counted from 1970-01-01.
inline void CivilFromDays(int64_t z, int64_t* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

// Whole days since 1970-01-01 and the seconds into the last of them (0..86399), also for
// times before 1970.
inline void SplitSeconds(int64_t seconds, int64_t* days, int64_t* secondOfDay) {
  int64_t d = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --d;
  }
  *days = d;
  *secondOfDay = rest;
}

// Day of the week, 0 Sunday .. 6 Saturday (1970-01-01 was a Thursday).
inline int DayOfWeek(int64_t days) { return static_cast<int>(((days % 7) + 11) % 7); }

}  // namespace calendar
