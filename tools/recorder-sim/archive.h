// The simulated recorder's archive: which channels recorded when, the daylight-saving
// change the device announces, and what the month (34) and day (36) searches answer.
//
// Times are Unix seconds of the device clock, which runs on standard time all year: a
// recording, a playback position and a sender report are in that clock. The calendar and
// the day tables count in wall-clock time, one hour ahead while daylight saving is in
// effect: the day that daylight saving begins has its skipped hour empty, the day it ends
// has 25 rows (the hours elapsed since midnight, the repeated hour twice).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/protocol/playback_codes.h"

namespace recsim {

// One recorded interval [from, to) of one channel (0-based).
struct Recording {
  int channel = 0;
  int64_t from = 0;
  int64_t to = 0;
};

// The daylight-saving change as the device gives it in reply 36, in wall-clock time: begin,
// the moment clocks go forward (on the hour), end, the moment they go back (on the hour,
// daylight time). Both 0: no daylight saving. begin after end: daylight saving across the
// new year (in effect before end and from begin on).
struct DstChange {
  int64_t begin = 0;
  int64_t end = 0;
  bool Any() const { return begin > 0 && end > 0; }
};

using DayBlock = std::array<uint8_t, vmsproto::kDayBlockSize>;

class Archive {
 public:
  // Adds an interval for every channel of the mask (bit c: channel c); an empty or
  // reversed interval adds nothing. Intervals of a channel that overlap or touch merge.
  void Add(uint32_t channelMask, int64_t from, int64_t to);
  void SetDst(const DstChange& dst) { dst_ = dst; }
  const DstChange& Dst() const { return dst_; }
  // The merged intervals, by channel, then by time.
  std::vector<Recording> Recordings() const;
  bool Empty() const;

  // Reply 34: bit j set when day j + 1 of the month holding wall-clock time t has a
  // recording on any channel.
  int32_t MonthMask(int64_t wallTime) const;
  // Reply 36: the day block of a channel (0..15) for the day holding wall-clock time t.
  DayBlock Day(int channel, int64_t wallTime) const;

  // The device-clock range [first, end) of the wall-clock day on which device time t lies.
  void DayRange(int64_t deviceTime, int64_t* first, int64_t* end) const;
  // Playback: the recorded millisecond of a channel nearest to atMs in a direction,
  // within [loMs, hiMs): forward the first at or after atMs, reverse the last at or
  // before it. -1 when there is none.
  int64_t NextRecordedMs(int channel, int64_t atMs, int direction, int64_t loMs,
                         int64_t hiMs) const;

 private:
  // Device-clock start of each of the 25 rows of a wall-clock day (day number since
  // 1970), kNoRow for a row that does not exist that day.
  static constexpr int64_t kNoRow = INT64_MIN;
  std::array<int64_t, vmsproto::kDayRows> Rows(int64_t day) const;
  int64_t DayStart(int64_t day) const;
  bool InDst(int64_t deviceTime) const;

  std::array<std::vector<Recording>, 16> channels_;
  DstChange dst_;
};

// "YYYY-MM-DDTHH:MM:SS", years 2000..2037, a real date: the Unix seconds of that date and
// time taken as is (no time zone). False for anything else.
bool ParseDeviceTime(std::string_view text, int64_t* seconds);
std::string FormatDeviceTime(int64_t seconds);

// Day number since 1970-01-01 of a civil date, and back.
int64_t DaysFromCivil(int year, int month, int day);
void CivilFromDays(int64_t days, int* year, int* month, int* day);

}  // namespace recsim
