// The simulated archive's answers: the month masks of reply 34 and the day blocks of reply
// 36 for an ordinary day, a day in daylight time, the day daylight saving begins (its
// skipped hour empty) and the day it ends (25 rows), and the playback search.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/recorder-sim/archive.h"

namespace {

using recsim::Archive;
using recsim::DayBlock;

int64_t T(const char* text) {
  int64_t t = 0;
  EXPECT_TRUE(recsim::ParseDeviceTime(text, &t)) << text;
  return t;
}

// Daylight saving of 2026 as the device gives it: from 29 March 02:00 to 25 October 03:00
// (daylight time).
recsim::DstChange Dst2026() { return {T("2026-03-29T02:00:00"), T("2026-10-25T03:00:00")}; }

// A day block with slots [first, last] of rows set.
struct SlotRange {
  int row;
  int first;
  int last;
};

DayBlock Block(const std::vector<SlotRange>& ranges) {
  DayBlock b{};
  for (const SlotRange& r : ranges) {
    for (int s = r.first; s <= r.last; ++s) {
      b[static_cast<size_t>(r.row * 30 + s / 8)] |= static_cast<uint8_t>(1u << (s % 8));
    }
  }
  return b;
}

std::string Describe(const DayBlock& b) {
  std::string out;
  for (int row = 0; row < 25; ++row) {
    int count = 0;
    for (int i = 0; i < 30; ++i) count += __builtin_popcount(b[static_cast<size_t>(row * 30 + i)]);
    if (count > 0) out += "row " + std::to_string(row) + ": " + std::to_string(count) + " slots; ";
  }
  return out.empty() ? "empty" : out;
}

TEST(ArchiveTest, DayBlocksOfOrdinaryAndDaylightSavingDays) {
  struct Case {
    const char* name;
    bool dst;
    const char* from;  // device clock (standard time)
    const char* to;
    const char* day;   // the day asked, wall clock
    std::vector<SlotRange> expected;
  };
  const Case cases[] = {
      // One slot: 10:00:15 is slot 1 of row 10.
      {"one slot", false, "2026-12-01T10:00:15", "2026-12-01T10:00:30", "2026-12-01T00:00:00",
       {{10, 1, 1}}},
      // A partial slot counts: 08:00:10 to 08:00:20 touches slots 0 and 1.
      {"partial slots", false, "2026-12-01T08:00:10", "2026-12-01T08:00:20", "2026-12-01T00:00:00",
       {{8, 0, 1}}},
      {"four hours", false, "2026-12-01T08:00:00", "2026-12-01T12:00:00", "2026-12-01T13:14:15",
       {{8, 0, 239}, {9, 0, 239}, {10, 0, 239}, {11, 0, 239}}},
      // Across midnight: each day has its part.
      {"before midnight", false, "2026-12-01T23:59:30", "2026-12-02T00:00:30", "2026-12-01T00:00:00",
       {{23, 238, 239}}},
      {"after midnight", false, "2026-12-01T23:59:30", "2026-12-02T00:00:30", "2026-12-02T00:00:00",
       {{0, 0, 1}}},
      {"other day", false, "2026-12-01T08:00:00", "2026-12-01T12:00:00", "2026-12-03T00:00:00", {}},
      // In daylight time the rows are one hour ahead of the device clock.
      {"summer day", true, "2026-07-10T09:00:00", "2026-07-10T09:30:00", "2026-07-10T00:00:00",
       {{10, 0, 119}}},
      {"summer night", true, "2026-07-10T23:30:00", "2026-07-11T00:00:00", "2026-07-11T00:00:00",
       {{0, 120, 239}}},
      // The day daylight saving begins: 02:00 becomes 03:00, row 2 stays empty.
      {"start day", true, "2026-03-29T01:00:00", "2026-03-29T04:00:00", "2026-03-29T00:00:00",
       {{1, 0, 239}, {3, 0, 239}, {4, 0, 239}}},
      // The day it ends: 25 rows counted from midnight in daylight time (23:00 of the day
      // before on the device clock); 02:00 daylight time is 01:00 on the device clock, the
      // second 02:00 (row 3) is the device's 02:00.
      {"end day", true, "2026-10-25T00:00:00", "2026-10-25T04:00:00", "2026-10-25T00:00:00",
       {{1, 0, 239}, {2, 0, 239}, {3, 0, 239}, {4, 0, 239}}},
      {"end day, last rows", true, "2026-10-25T22:30:00", "2026-10-25T23:30:00", "2026-10-25T00:00:00",
       {{23, 120, 239}, {24, 0, 119}}},
      {"end day, the evening before", true, "2026-10-24T23:00:00", "2026-10-24T23:15:00",
       "2026-10-25T00:00:00", {{0, 0, 59}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Archive archive;
    if (c.dst) archive.SetDst(Dst2026());
    archive.Add(0x5, T(c.from), T(c.to));  // channels 0 and 2
    const DayBlock expected = Block(c.expected);
    for (int ch : {0, 2}) EXPECT_EQ(Describe(archive.Day(ch, T(c.day))), Describe(expected)) << ch;
    EXPECT_TRUE(archive.Day(0, T(c.day)) == expected);
    EXPECT_TRUE(archive.Day(1, T(c.day)) == DayBlock{}) << "channel 1 recorded nothing";
  }
}

TEST(ArchiveTest, MonthMasksMarkTheDaysWithARecordingOnAnyChannel) {
  Archive archive;
  archive.SetDst(Dst2026());
  archive.Add(0x1, T("2026-12-01T08:00:00"), T("2026-12-01T09:00:00"));
  archive.Add(0x8, T("2026-12-31T23:00:00"), T("2027-01-01T01:00:00"));  // into the new year
  archive.Add(0x2, T("2026-07-10T23:30:00"), T("2026-07-10T23:45:00"));  // 00:30 of the 11th
  archive.Add(0x2, T("2026-10-24T23:10:00"), T("2026-10-24T23:20:00"));  // 00:10 of the 25th
  archive.Add(0x4, T("2026-03-29T01:30:00"), T("2026-03-29T01:40:00"));
  struct Case {
    const char* month;
    int32_t mask;
  };
  const Case cases[] = {
      {"2026-12-15T00:00:00", static_cast<int32_t>(1u << 0 | 1u << 30)},
      {"2027-01-01T00:00:00", 1 << 0},
      {"2026-07-01T00:00:00", 1 << 10},
      {"2026-10-31T23:59:59", 1 << 24},
      {"2026-03-01T00:00:00", 1 << 28},
      {"2026-11-01T00:00:00", 0},  // none: 0
      {"2025-12-01T00:00:00", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.month);
    EXPECT_EQ(archive.MonthMask(T(c.month)), c.mask);
  }
  EXPECT_EQ(Archive().MonthMask(T("2026-12-01T00:00:00")), 0);
}

TEST(ArchiveTest, OverlappingIntervalsMergeAndPlaybackFindsTheNextRecording) {
  Archive archive;
  archive.Add(0x1, T("2026-12-01T08:00:00"), T("2026-12-01T09:00:00"));
  archive.Add(0x1, T("2026-12-01T08:30:00"), T("2026-12-01T10:00:00"));
  archive.Add(0x1, T("2026-12-01T10:00:00"), T("2026-12-01T10:30:00"));  // touching
  archive.Add(0x1, T("2026-12-01T12:00:00"), T("2026-12-01T13:00:00"));
  archive.Add(0x1, T("2026-12-01T13:00:00"), T("2026-12-01T12:00:00"));  // reversed: nothing
  const std::vector<recsim::Recording> all = archive.Recordings();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(recsim::FormatDeviceTime(all[0].from), "2026-12-01T08:00:00");
  EXPECT_EQ(recsim::FormatDeviceTime(all[0].to), "2026-12-01T10:30:00");
  EXPECT_EQ(recsim::FormatDeviceTime(all[1].from), "2026-12-01T12:00:00");

  int64_t first = 0;
  int64_t end = 0;
  archive.DayRange(T("2026-12-01T11:00:00"), &first, &end);
  EXPECT_EQ(first, T("2026-12-01T00:00:00"));
  EXPECT_EQ(end, T("2026-12-02T00:00:00"));
  struct Case {
    const char* at;
    int direction;
    int64_t expectedMs;  // -1: none
  };
  const int64_t ms = 1000;
  const Case cases[] = {
      {"2026-12-01T08:15:00", 1, T("2026-12-01T08:15:00") * ms},
      {"2026-12-01T11:00:00", 1, T("2026-12-01T12:00:00") * ms},   // the gap skipped
      {"2026-12-01T11:00:00", -1, T("2026-12-01T10:30:00") * ms - 1},
      {"2026-12-01T07:00:00", -1, -1},                             // before the first
      {"2026-12-01T13:00:00", 1, -1},                              // after the last
      {"2026-12-01T12:59:59", 1, T("2026-12-01T12:59:59") * ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.at) + (c.direction > 0 ? " forward" : " reverse"));
    EXPECT_EQ(archive.NextRecordedMs(0, T(c.at) * ms, c.direction, first * ms, end * ms), c.expectedMs);
  }
  // The day bounds the search: nothing of the next day is found.
  archive.Add(0x1, T("2026-12-02T08:00:00"), T("2026-12-02T09:00:00"));
  EXPECT_EQ(archive.NextRecordedMs(0, T("2026-12-01T13:00:00") * ms, 1, first * ms, end * ms), -1);
  EXPECT_EQ(archive.NextRecordedMs(1, T("2026-12-01T08:15:00") * ms, 1, first * ms, end * ms), -1);
}

TEST(ArchiveTest, DeviceTimesAreParsedStrictly) {
  for (const char* good : {"2026-12-01T08:00:00", "2000-01-01T00:00:00", "2037-12-31T23:59:59",
                           "2028-02-29T12:00:00"}) {
    int64_t t = 0;
    EXPECT_TRUE(recsim::ParseDeviceTime(good, &t)) << good;
    EXPECT_EQ(recsim::FormatDeviceTime(t), good);
  }
  EXPECT_EQ(T("2026-12-01T08:00:00"), 1796112000);
  for (const char* bad : {"", "2026-12-01 08:00:00", "2026-12-01T08:00", "2026-12-01T08:00:00Z",
                          "2026-13-01T08:00:00", "2026-02-29T08:00:00", "2026-12-32T08:00:00",
                          "2026-12-01T24:00:00", "2026-12-01T08:60:00", "2026-12-01T08:00:60",
                          "1999-12-31T23:59:59", "2038-01-01T00:00:00", "2026-12-0aT08:00:00",
                          "+026-12-01T08:00:00", "2026-12-01T-8:00:00"}) {
    int64_t t = 0;
    EXPECT_FALSE(recsim::ParseDeviceTime(bad, &t)) << bad;
  }
}

}  // namespace
