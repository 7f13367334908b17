// The simulated recorder's archive and its search answers.
#include "tools/recorder-sim/archive.h"

#include <algorithm>
#include <cstdio>

namespace recsim {

namespace {

constexpr int64_t kDaySeconds = 86400;
constexpr int64_t kHourSeconds = 3600;

// Division rounding toward negative infinity, so times before 1970 land on the right day:
// FloorDiv(-1, 86400) is 0 - 1 = -1, where plain / would give 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && LeapYear(y) ? 29 : kDays[m - 1];
}

// Reads count decimal digits of text starting at at into *value, and leaves *value untouched on
// any non-digit. The caller must keep at + count within text.
bool Digits(std::string_view text, size_t at, size_t count, int* value) {
  int v = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = v;
  return true;
}

}  // namespace

// Counts years from March, so February and its leap day close the year and the month formula stays
// fixed; eras are 400-year cycles. Tracing 1970-01-01: y 1969, era 4, yoe 369, mp 10, doy 306, doe
// 135080, and 4 * 146097 + 135080 - 719468 gives 0.
int64_t DaysFromCivil(int year, int month, int day) {
  const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t mp = (month + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil with the same March-based year: day 0 comes back as 1970-01-01, and
// negative day numbers work through FloorDiv.
void CivilFromDays(int64_t days, int* year, int* month, int* day) {
  const int64_t z = days + 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

// The exact size check keeps every Digits call below inside text.
bool ParseDeviceTime(std::string_view text, int64_t* seconds) {
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':') {
    return false;
  }
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!Digits(text, 0, 4, &y) || !Digits(text, 5, 2, &mo) || !Digits(text, 8, 2, &d) ||
      !Digits(text, 11, 2, &h) || !Digits(text, 14, 2, &mi) || !Digits(text, 17, 2, &s)) {
    return false;
  }
  // February 29 passes only in leap years, so 2023-02-29T00:00:00 is refused through DaysInMonth.
  if (y < 2000 || y > 2037 || mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h > 23 ||
      mi > 59 || s > 59) {
    return false;
  }
  *seconds = DaysFromCivil(y, mo, d) * kDaySeconds + h * kHourSeconds + mi * 60 + s;
  return true;
}

std::string FormatDeviceTime(int64_t seconds) {
  // Because the division floors, rest always lies in 0..86399, so a time before 1970 still prints
  // a valid clock: -1 gives 1969-12-31T23:59:59.
  const int64_t days = FloorDiv(seconds, kDaySeconds);
  const int64_t rest = seconds - days * kDaySeconds;
  int y = 0, mo = 0, d = 0;
  CivilFromDays(days, &y, &mo, &d);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, d,
                static_cast<int>(rest / kHourSeconds), static_cast<int>(rest / 60 % 60),
                static_cast<int>(rest % 60));
  return text;
}

// Mask bits beyond the channel count are ignored, since the loop stops at channels_.size().
void Archive::Add(uint32_t channelMask, int64_t from, int64_t to) {
  if (to <= from) return;
  for (int ch = 0; ch < static_cast<int>(channels_.size()); ++ch) {
    if (((channelMask >> ch) & 1u) == 0) continue;
    std::vector<Recording>& list = channels_[static_cast<size_t>(ch)];
    list.push_back({ch, from, to});
    // Re-sorting and re-merging the whole list keeps each channel sorted by start with no two
    // intervals overlapping or touching, which NextRecordedMs depends on.
    std::sort(list.begin(), list.end(),
              [](const Recording& a, const Recording& b) { return a.from < b.from; });
    std::vector<Recording> merged;
    for (const Recording& r : list) {
      // Touching intervals merge as well: [0, 10) followed by [10, 20) becomes [0, 20).
      if (!merged.empty() && r.from <= merged.back().to) {
        merged.back().to = std::max(merged.back().to, r.to);
      } else {
        merged.push_back(r);
      }
    }
    list = std::move(merged);
  }
}

std::vector<Recording> Archive::Recordings() const {
  std::vector<Recording> all;
  for (const auto& list : channels_) all.insert(all.end(), list.begin(), list.end());
  return all;
}

bool Archive::Empty() const {
  return std::all_of(channels_.begin(), channels_.end(), [](const auto& l) { return l.empty(); });
}

// begin can be compared with device time directly, because the wall clock is on standard time,
// equal to the device clock, right up to the moment clocks go forward.
bool Archive::InDst(int64_t t) const {
  if (!dst_.Any()) return false;
  const int64_t back = dst_.end - kHourSeconds;  // the end in the device clock
  if (dst_.begin < dst_.end) return t >= dst_.begin && t < back;
  // begin after end means daylight saving spans the new year, so it is in effect everywhere
  // outside the gap [back, begin).
  return t < back || t >= dst_.begin;
}

std::array<int64_t, vmsproto::kDayRows> Archive::Rows(int64_t day) const {
  std::array<int64_t, vmsproto::kDayRows> rows;
  rows.fill(kNoRow);
  const int64_t midnight = day * kDaySeconds;
  const bool startDay = dst_.Any() && dst_.begin >= midnight && dst_.begin < midnight + kDaySeconds;
  const bool endDay = dst_.Any() && dst_.end >= midnight && dst_.end < midnight + kDaySeconds;
  if (startDay) {
    // Clocks go forward: the wall-clock hour of the change does not exist.
    const int64_t skipped = (dst_.begin - midnight) / kHourSeconds;
    for (int64_t h = 0; h < 24; ++h) {
      if (h < skipped) rows[static_cast<size_t>(h)] = midnight + h * kHourSeconds;
      if (h > skipped) rows[static_cast<size_t>(h)] = midnight + (h - 1) * kHourSeconds;
    }
  } else if (endDay) {
    // Clocks go back: 25 hours from a midnight in daylight time.
    for (int64_t h = 0; h < vmsproto::kDayRows; ++h) {
      // Wall midnight is in daylight time, so row 0 starts one device hour before midnight and the
      // 25 rows follow one device hour apart, so the repeated hour appears twice.
      rows[static_cast<size_t>(h)] = midnight - kHourSeconds + h * kHourSeconds;
    }
  } else {
    const int64_t offset = DayStart(day) - midnight;
    for (int64_t h = 0; h < 24; ++h) rows[static_cast<size_t>(h)] = midnight + offset + h * kHourSeconds;
  }
  return rows;
}

int64_t Archive::DayStart(int64_t day) const {
  const int64_t midnight = day * kDaySeconds;
  if (!dst_.Any()) return midnight;
  // On the day clocks go forward, midnight is still standard time, so wall and device agree; on
  // the day they go back, midnight is in daylight time, one hour ahead of the device.
  if (dst_.begin >= midnight && dst_.begin < midnight + kDaySeconds) return midnight;
  if (dst_.end >= midnight && dst_.end < midnight + kDaySeconds) return midnight - kHourSeconds;
  // A whole day on one side of the changes.
  const bool inEffect = dst_.begin < dst_.end ? midnight >= dst_.begin && midnight < dst_.end
                                              : midnight < dst_.end || midnight >= dst_.begin;
  return inEffect ? midnight - kHourSeconds : midnight;
}

void Archive::DayRange(int64_t deviceTime, int64_t* first, int64_t* end) const {
  // Device time is moved onto the wall clock before it is floored to a day. Taking consecutive day
  // starts then gives a range of 23 hours on the forward day, 25 on the back day and 24 otherwise.
  const int64_t wall = deviceTime + (InDst(deviceTime) ? kHourSeconds : 0);
  const int64_t day = FloorDiv(wall, kDaySeconds);
  *first = DayStart(day);
  *end = DayStart(day + 1);
}

// Bit i stands for day i + 1, and a month has at most 31 days, so the mask fits. A day counts when
// any channel's interval overlaps that day's device-clock range [from, to).
int32_t Archive::MonthMask(int64_t wallTime) const {
  int y = 0, m = 0, d = 0;
  CivilFromDays(FloorDiv(wallTime, kDaySeconds), &y, &m, &d);
  uint32_t mask = 0;
  const int64_t firstDay = DaysFromCivil(y, m, 1);
  for (int i = 0; i < DaysInMonth(y, m); ++i) {
    const int64_t from = DayStart(firstDay + i);
    const int64_t to = DayStart(firstDay + i + 1);
    for (const auto& list : channels_) {
      const bool any = std::any_of(list.begin(), list.end(),
                                   [&](const Recording& r) { return r.from < to && r.to > from; });
      if (any) {
        mask |= 1u << i;
        break;
      }
    }
  }
  return static_cast<int32_t>(mask);
}

DayBlock Archive::Day(int channel, int64_t wallTime) const {
  DayBlock block{};
  if (channel < 0 || channel >= static_cast<int>(channels_.size())) return block;
  const auto rows = Rows(FloorDiv(wallTime, kDaySeconds));
  for (size_t h = 0; h < rows.size(); ++h) {
    if (rows[h] == kNoRow) continue;
    const int64_t rowStart = rows[h];
    const int64_t rowEnd = rowStart + kHourSeconds;
    for (const Recording& r : channels_[static_cast<size_t>(channel)]) {
      const int64_t a = std::max(r.from, rowStart);
      const int64_t b = std::min(r.to, rowEnd);
      if (a >= b) continue;
      // Slots are counted from the row start. first rounds down and last rounds up, so a partly
      // covered slot is still set. With slots of S seconds, an overlap from S/2 to 3S/2 past the
      // row start sets slots 0 and 1.
      const int64_t first = (a - rowStart) / vmsproto::kDaySlotSeconds;
      const int64_t last = (b - rowStart + vmsproto::kDaySlotSeconds - 1) / vmsproto::kDaySlotSeconds - 1;
      for (int64_t s = first; s <= last; ++s) {
        // Slot s of row h is bit s % 8 of byte s / 8 within that row's kDayRowBytes bytes, lowest
        // bit first.
        block[h * vmsproto::kDayRowBytes + static_cast<size_t>(s / 8)] |=
            static_cast<uint8_t>(1u << (s % 8));
      }
    }
  }
  return block;
}

int64_t Archive::NextRecordedMs(int channel, int64_t atMs, int direction, int64_t loMs,
                                int64_t hiMs) const {
  // Recordings are in device seconds and positions in milliseconds, hence the factors of 1000. The
  // search relies on each list being sorted and merged by Add.
  if (channel < 0 || channel >= static_cast<int>(channels_.size()) || loMs >= hiMs) return -1;
  atMs = std::clamp(atMs, loMs, hiMs - 1);
  const std::vector<Recording>& list = channels_[static_cast<size_t>(channel)];
  if (direction >= 0) {
    for (const Recording& r : list) {
      // Forward: take the first interval still running after atMs. The answer is atMs itself when
      // it falls inside that interval, otherwise the interval's start, which is refused if it lies
      // at or past hiMs.
      if (r.to * 1000 <= atMs) continue;
      const int64_t at = std::max(atMs, r.from * 1000);
      return at < hiMs ? at : -1;
    }
    return -1;
  }
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->from * 1000 > atMs) continue;
    // Reverse: take the last interval starting at or before atMs. For a recording of [10, 20)
    // seconds and atMs 25000, the answer is its last millisecond, 19999.
    const int64_t at = std::min(atMs, it->to * 1000 - 1);
    return at >= loMs ? at : -1;
  }
  return -1;
}

}  // namespace recsim
