// Calendar time of the client and its conversions from and to Unix seconds.
//
// No time-zone conversion is made: a device's seconds are its own wall-clock time, and a
// SYSTEMTIME made from them shows that wall clock.
#pragma once

#include <cstdint>

class QDate;
class QTime;

struct SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;      // 1..12
  uint16_t wDayOfWeek;  // 0 Sunday .. 6 Saturday
  uint16_t wDay;        // 1..31
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};

// Seconds since 1970-01-01 00:00:00 to a calendar time (milliseconds 0). False, and st
// untouched, outside the years 1601 to 30827.
bool TimeToSystemTime(int64_t seconds, SYSTEMTIME* st);

// The inverse: seconds since 1970-01-01 00:00:00 (milliseconds are dropped, towards zero).
// A calendar time that does not exist (month 13, 31 April, hour 24, a year outside 1601 to
// 30827...) gives 0. The result is also stored in *seconds when it is not null.
int64_t SystemTimeToTime(const SYSTEMTIME& st, int64_t* seconds = nullptr);

// A date and a time of day as a calendar time, to the second (milliseconds 0), with its day
// of the week.
SYSTEMTIME ToSystemTime(const QDate& date, const QTime& time);

// The local date and time now, as ToSystemTime gives it.
SYSTEMTIME LocalSystemTime();

// The local wall clock now in seconds, counted as TimeToSystemTime and SystemTimeToTime
// count them (the seconds a device's own clock gives).
int64_t LocalWallClock();

// The number of days of the month that holds the local date of seconds; 0 for a local year
// before 1900 or a time that cannot be converted.
int DaysInMonth(int64_t seconds);
