/*
 * Converts between Unix seconds and SYSTEMTIME through the calendar helpers, and reads the local
 * clock through Qt and the C library. TimeToSystemTime splits the seconds into a day count and the
 * seconds of that day. SystemTimeToTime checks every field first and only then adds them back up,
 * so an impossible date gives 0 rather than a wrapped value. LocalWallClock gives seconds on the
 * same wall-clock scale. No state is kept between calls.
 */
#include "client/core/util/systemtime.h"

#include <QDateTime>

#include <ctime>

#include "platform/time/calendar.h"

namespace {

// 100-nanosecond units between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochOffset100ns = 116444736000000000LL;
constexpr int64_t kUnitsPerSecond = 10000000LL;
// -116444736000000000 / 10000000 = -11644473600, the first second of 1601; any earlier seconds are
// refused.
constexpr int64_t kMinSeconds = -kEpochOffset100ns / kUnitsPerSecond;  // 1601-01-01
// The last year a calendar time can hold.
constexpr int64_t kMaxYear = 30827;

// The Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1..12 or kDays is read out of range; callers check the month first, or take it from
// struct tm.
int MonthDays(int64_t y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

bool TimeToSystemTime(int64_t seconds, SYSTEMTIME* st) {
  if (st == nullptr || seconds < kMinSeconds) return false;
  int64_t days, rest;
  calendar::SplitSeconds(seconds, &days, &rest);
  int64_t y;
  int m, d;
  calendar::CivilFromDays(days, &y, &m, &d);
  // The year is checked before any field is written, so a refused time leaves st as it was.
  if (y > kMaxYear) return false;
  st->wYear = static_cast<uint16_t>(y);
  st->wMonth = static_cast<uint16_t>(m);
  st->wDay = static_cast<uint16_t>(d);
  st->wDayOfWeek = static_cast<uint16_t>(calendar::DayOfWeek(days));
  // rest holds the seconds within the day, so 3725 gives 01:02:05.
  st->wHour = static_cast<uint16_t>(rest / 3600);
  st->wMinute = static_cast<uint16_t>(rest / 60 % 60);
  st->wSecond = static_cast<uint16_t>(rest % 60);
  st->wMilliseconds = 0;
  return true;
}

int64_t SystemTimeToTime(const SYSTEMTIME& st, int64_t* seconds) {
  int64_t result = 0;
  // The short-circuit reaches MonthDays only after wMonth has passed 1..12. For example, 29
  // February 1900 is refused and 29 February 2000 is accepted.
  const bool valid = st.wYear >= 1601 && st.wYear <= kMaxYear && st.wMonth >= 1 &&
                     st.wMonth <= 12 && st.wDay >= 1 && st.wDay <= MonthDays(st.wYear, st.wMonth) &&
                     st.wHour <= 23 && st.wMinute <= 59 && st.wSecond <= 59 &&
                     st.wMilliseconds <= 999;
  if (valid) {
    // Counted in 100-nanosecond units: for day count d, 00:00:01.500 gives (d*86400 + 1) *
    // 10000000 + 5000000, which divides back to d*86400 + 1 seconds.
    const int64_t units =
        (calendar::DaysFromCivil(st.wYear, st.wMonth, st.wDay) * 86400 + st.wHour * 3600 + st.wMinute * 60 +
         st.wSecond) * kUnitsPerSecond +
        static_cast<int64_t>(st.wMilliseconds) * 10000;
    result = units / kUnitsPerSecond;  // truncation towards zero, as the FILETIME rule does
  }
  if (seconds != nullptr) *seconds = result;
  return result;
}

SYSTEMTIME ToSystemTime(const QDate& date, const QTime& time) {
  SYSTEMTIME st{};
  st.wYear = static_cast<uint16_t>(date.year());
  st.wMonth = static_cast<uint16_t>(date.month());
  // Qt numbers the days 1 (Monday) to 7 (Sunday), so % 7 maps Sunday to 0 and leaves Monday at 1;
  // wMilliseconds stays 0 from the value-initialisation.
  st.wDayOfWeek = static_cast<uint16_t>(date.dayOfWeek() % 7);
  st.wDay = static_cast<uint16_t>(date.day());
  st.wHour = static_cast<uint16_t>(time.hour());
  st.wMinute = static_cast<uint16_t>(time.minute());
  st.wSecond = static_cast<uint16_t>(time.second());
  return st;
}

SYSTEMTIME LocalSystemTime() {
  const QDateTime now = QDateTime::currentDateTime();
  return ToSystemTime(now.date(), now.time());
}

int64_t LocalWallClock() {
  const QDateTime now = QDateTime::currentDateTime();
  // toSecsSinceEpoch counts UTC, so adding the offset reads local time as if it were UTC. At
  // UTC+2, local 10:00 is the seconds of 08:00 UTC + 7200, which are the seconds of 10:00.
  return now.toSecsSinceEpoch() + now.offsetFromUtc();
}

int DaysInMonth(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  // A time the C library cannot convert gives 0, as does a year before 1900 below.
  if (localtime_r(&t, &local) == nullptr) return 0;
  // tm_year counts from 1900 and tm_mon from 0, hence the +1900 here and the +1 below.
  const int64_t year = static_cast<int64_t>(local.tm_year) + 1900;
  if (year < 1900) return 0;
  return MonthDays(year, local.tm_mon + 1);
}
