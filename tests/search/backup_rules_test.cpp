// The backup's rules as tables: channel boxes per channel count, the recording test over
// an ordinary and a 25-row end day, the day folder, the daylight-saving corrections, the
// run's percentages (the direct device's unit report with nothing to divide by), the site
// name as one folder name, the failure text naming the files a run left partial, the
// remote channels' ends with busy repeats counted per channel, and what a run's end says.
#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

#include "search/core/backup_rules.h"
#include "tests/support/system_time.h"

using namespace search;

namespace {

using testing_support::Date;

int64_t At(const SYSTEMTIME& day, int h, int m, int s) { return SystemTimeToTime(AtTime(day, h, m, s)); }

TEST(BackupRulesTest, ChannelBoxesPerChannelCount) {
  const std::pair<int, int> cases[] = {{0, 1}, {1, 1}, {2, 4}, {4, 4}, {5, 9}, {7, 9}, {8, 8},
                                       {9, 9}, {10, 10}, {11, 16}, {16, 16}};
  for (auto [channels, shown] : cases) EXPECT_EQ(ShownBackupChannels(channels), shown) << channels;
}

TEST(BackupRulesTest, TheRecordingTestWalksTheSlotsOfTheRange) {
  auto table = std::make_unique<DayTable>();
  (*table)[10][121] = 0x4;  // channel 3 at 10:30:15
  (*table)[14][0] = 0x1;    // channel 1 at 14:00:00
  const SYSTEMTIME day = Date(2012, 7, 5);
  const DstDayInfo none;
  struct Case {
    PickerTime start, end;
    uint32_t mask;
    int64_t found;
  } cases[] = {
      {{10, 0, 0}, {11, 0, 0}, 0x4, At(day, 10, 30, 15)},
      {{10, 30, 15}, {10, 30, 15}, 0x4, At(day, 10, 30, 15)},  // one slot, both ends included
      {{10, 30, 29}, {10, 30, 29}, 0x4, At(day, 10, 30, 15)},  // seconds 15..29 are that slot
      {{10, 30, 30}, {13, 59, 59}, 0x4, -1},                   // from the next slot on
      {{9, 0, 0}, {10, 30, 14}, 0x4, -1},                      // up to the slot before
      {{10, 0, 0}, {11, 0, 0}, 0x1, -1},                       // another channel
      {{8, 0, 0}, {15, 0, 0}, 0x1, At(day, 14, 0, 0)},         // whole rows between
      {{8, 0, 0}, {15, 0, 0}, 0x5, At(day, 10, 30, 15)},       // the first found
      {{15, 0, 0}, {8, 0, 0}, 0x5, -1},                        // an empty range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start.hour << ":" << c.start.minute << ":" << c.start.second << " - "
                                    << c.end.hour << ":" << c.end.minute << ":" << c.end.second);
    EXPECT_EQ(FindBackupRecording(*table, c.mask, c.start, c.end, none, day), c.found);
  }

  // The end day with the change at 03:00: rows 0-1 and 2 (the first 02:xx), row 3 the
  // second 02:xx, row r the hour r - 1 after it; row 24 is 23:xx.
  auto endDay = std::make_unique<DayTable>();
  (*endDay)[2][0] = 0x1;   // 02:00 first pass
  (*endDay)[3][4] = 0x2;   // 02:01 second pass
  (*endDay)[5][0] = 0x4;   // 04:00
  (*endDay)[24][8] = 0x8;  // 23:02
  DstDayInfo dst;
  dst.inEffect = true;
  dst.endDay = true;
  dst.changeHour = 3;
  const Case endCases[] = {
      {{2, 0, 0}, {2, 59, 59}, 0x1, At(day, 2, 0, 0)},
      {{2, 0, 0, true}, {2, 59, 59, true}, 0x1, -1},                // the second pass only
      {{2, 0, 0, true}, {2, 59, 59, true}, 0x2, At(day, 3, 1, 0)},  // its row is 3
      {{2, 0, 0}, {2, 59, 59}, 0x2, -1},
      {{4, 0, 0}, {4, 0, 0}, 0x4, At(day, 5, 0, 0)},                // 04:00 lies in row 5
      {{23, 0, 0}, {23, 59, 59}, 0x8, At(day, 23, 2, 0)},           // row 24 shows as 23
      {{0, 0, 0}, {23, 59, 59}, 0x8, At(day, 23, 2, 0)},
  };
  for (const Case& c : endCases) {
    SCOPED_TRACE(testing::Message() << "end day " << c.start.hour << (c.start.secondPass ? "'" : "") << " - "
                                    << c.end.hour << (c.end.secondPass ? "'" : ""));
    EXPECT_EQ(FindBackupRecording(*endDay, c.mask, c.start, c.end, dst, day), c.found);
  }
}

TEST(BackupRulesTest, TheFolderEndsInTheStartDay) {
  const SYSTEMTIME day = Date(2012, 7, 5);
  const QString standard = QStringLiteral("/home/op/Storage/Backup/Lobby");
  EXPECT_EQ(BackupDayFolder(QStringLiteral("/srv/Backup/Lobby"), standard, day), QStringLiteral("/srv/Backup/Lobby/2012-07-05"));
  EXPECT_EQ(BackupDayFolder(QStringLiteral("/srv/Backup/Lobby//"), standard, day), QStringLiteral("/srv/Backup/Lobby/2012-07-05"));
  EXPECT_EQ(BackupDayFolder(QString(300, u'a'), standard, day).size(), 260 + 11);
  // None chosen: the default folder, not the day's folder at the root.
  EXPECT_EQ(BackupDayFolder(QString(), standard, day), QStringLiteral("/home/op/Storage/Backup/Lobby/2012-07-05"));
}

TEST(BackupRulesTest, DaylightSavingCorrections) {
  DstDayInfo none;
  DstDayInfo summer;
  summer.inEffect = true;
  DstDayInfo endDay = summer;
  endDay.endDay = true;
  endDay.changeHour = 3;
  DstDayInfo startDay = summer;
  startDay.startDay = true;
  startDay.startHour = 3;  // 02:xx is skipped
  struct Case {
    const char* name;
    const DstDayInfo& dst;
    PickerTime start, end;
    bool startCorrected, endCorrected;
  } cases[] = {
      {"no change", none, {1, 0, 0}, {5, 0, 0}, false, false},
      {"summer day", summer, {1, 0, 0}, {5, 0, 0}, true, true},
      {"end day, before the change", endDay, {1, 0, 0}, {2, 30, 0}, true, true},
      {"end day, second pass", endDay, {2, 0, 0, true}, {2, 30, 0, true}, false, false},
      {"end day, after the change", endDay, {1, 0, 0}, {4, 0, 0}, true, false},
      {"start day, before the skip", startDay, {0, 0, 0}, {1, 0, 0}, false, false},
      {"start day, across it", startDay, {1, 0, 0}, {4, 0, 0}, false, true},
      {"start day, after it", startDay, {3, 0, 0}, {4, 0, 0}, true, true},
      {"start day, end in the skipped hour", startDay, {3, 0, 0}, {2, 30, 0}, false, false},
  };
  for (const Case& c : cases) {
    const DstCorrection d = BackupDstCorrection(c.dst, c.start, c.end);
    EXPECT_EQ(d.start, c.startCorrected) << c.name;
    EXPECT_EQ(d.end, c.endCorrected) << c.name;
  }
  // The skipped hour of the start day does not exist: the pickers leave it.
  PickerTime a{2, 15, 10}, b{2, 40, 5};
  MoveOutOfSkippedHour(startDay, &a, &b);
  EXPECT_EQ(a.hour, 3);
  EXPECT_EQ(a.minute, 0);
  EXPECT_EQ(b.hour, 2);
  EXPECT_EQ(b.minute, 0);
  PickerTime c{4, 0, 0}, d{2, 40, 5};
  MoveOutOfSkippedHour(startDay, &c, &d);
  EXPECT_EQ(d.hour, 3);
}

TEST(BackupRulesTest, Percentages) {
  // Two channels of one hour: the first fills 0..50, the second 50..100.
  EXPECT_EQ(BackupPercent(1000 + 1800, 1000, 4600, 2, 0), 25);
  EXPECT_EQ(BackupPercent(1000 + 1800, 1000, 4600, 2, 1), 75);
  EXPECT_EQ(BackupPercent(4600, 1000, 4600, 2, 1), 100);
  EXPECT_EQ(BackupPercent(2000, 1000, 1000, 2, 0), -1);  // an empty range
  EXPECT_EQ(BackupPercent(2000, 1000, 4600, 0, 0), -1);
  // Notify 16: done in the low, all units in the high half; nothing to divide by shows
  // nothing.
  EXPECT_EQ(DirectUnitsPercent((10 << 16) | 5), 50);
  EXPECT_EQ(DirectUnitsPercent((10 << 16) | 10), 99);
  EXPECT_EQ(DirectUnitsPercent(5), -1);          // no units in all
  EXPECT_EQ(DirectUnitsPercent(10 << 16), -1);   // none done
  EXPECT_EQ(DirectUnitsPercent(static_cast<int32_t>(0xFFFFFFFFu)), 99);
  // The disk use of a status report: used in the high, the total in the low half; a total
  // of 0 shows nothing.
  EXPECT_EQ(DiskUsePercent((30 << 16) | 120), 25);
  EXPECT_EQ(DiskUsePercent((130 << 16) | 120), 99);
  EXPECT_EQ(DiskUsePercent(30 << 16), -1);
  EXPECT_EQ(DiskUsePercent(120), -1);
  EXPECT_EQ(DiskUsePercent(static_cast<int32_t>(0x80010001u)), -1);  // negative: none
}

TEST(BackupRulesTest, TheFailureTextNamesThePartialFilesWithTheirRecordedTime) {
  // The control's list: recorded milliseconds, a tab, the path; other lines are left out.
  std::vector<PartialBackupFile> files;
  AddPartialBackupFiles(QStringLiteral("16120\t/b/CH01_20260312_100000.avi\n"
                                       "no tab\n"
                                       "-5\t/b/negative.avi\n"
                                       "12x\t/b/not a number.avi\n"
                                       "100\t\n"
                                       "\t/b/no time.avi\n"
                                       "7\t/b/with a \x01control.avi\n"
                                       "3600999\t/b/CH01_20260312_100000_2.avi"),
                        &files);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].path, QStringLiteral("/b/CH01_20260312_100000.avi"));
  EXPECT_EQ(files[0].ms, 16120);
  EXPECT_EQ(files[1].ms, 3600999);
  const QString line = QStringLiteral("Partial file %1: %2 of %3.");
  EXPECT_EQ(BackupFailureText(QStringLiteral("Remote backup connection error."), line, files, 5 * 3600),
            QStringLiteral("Remote backup connection error.\n"
                           "Partial file /b/CH01_20260312_100000.avi: 00:00:16 of 05:00:00.\n"
                           "Partial file /b/CH01_20260312_100000_2.avi: 01:00:00 of 05:00:00."));
  // Without partial files the error stands alone; a path holding "%2" stays as it is.
  EXPECT_EQ(BackupFailureText(QStringLiteral("E."), line, {}, 60), QStringLiteral("E."));
  EXPECT_EQ(BackupFailureText(QStringLiteral("E."), line, {{QStringLiteral("/b/%2.avi"), 61000}}, 300),
            QStringLiteral("E.\nPartial file /b/%2.avi: 00:01:01 of 00:05:00."));
  // At most kMaxPartialBackupFiles.
  QString many;
  for (int i = 0; i < 40; ++i) many += QStringLiteral("1\t/b/%1.avi\n").arg(i);
  AddPartialBackupFiles(many, &files);
  EXPECT_EQ(files.size(), kMaxPartialBackupFiles);
}

TEST(BackupRulesTest, RemoteChannelEndsCountBusyRepeatsPerChannel) {
  BackupRecord r;
  r.pending = 0x7;
  r.partial = 0x7;
  // Not taken: a status of 1 or more, a channel outside the run or not pending.
  for (auto [channel, status] : {std::pair{0, 1}, {0, 2}, {3, 0}, {-1, 0}, {16, 0}, {99, -4}}) {
    SCOPED_TRACE(testing::Message() << channel << " " << status);
    EXPECT_FALSE(TakeRemoteChannelEnd(&r, channel, status));
  }
  EXPECT_EQ(r.pending, 0x7u);
  // Channel 1 busy as often as allowed: asked again each time, then it fails.
  for (int i = 0; i < kMaxBusyBackupRepeats; ++i) {
    ASSERT_TRUE(TakeRemoteChannelEnd(&r, 0, kBackupStatusBusy));
    EXPECT_EQ(r.pending, 0x7u) << i;
  }
  ASSERT_TRUE(TakeRemoteChannelEnd(&r, 0, kBackupStatusBusy));
  EXPECT_EQ(r.pending, 0x6u);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.finished, 0);
  // Channel 2 has repeats of its own left: its busy answer is repeated.
  ASSERT_TRUE(TakeRemoteChannelEnd(&r, 1, kBackupStatusBusy));
  EXPECT_EQ(r.pending, 0x6u);
  // Ends: whole (0) counts finished and leaves the partial set; below 0 does not.
  ASSERT_TRUE(TakeRemoteChannelEnd(&r, 1, 0));
  EXPECT_EQ(r.finished, 1);
  EXPECT_EQ(r.partial, 0x5u);
  ASSERT_TRUE(TakeRemoteChannelEnd(&r, 2, -6));
  EXPECT_EQ(r.pending, 0u);
  EXPECT_EQ(r.finished, 1);
  EXPECT_EQ(r.partial, 0x5u);
  EXPECT_FALSE(TakeRemoteChannelEnd(&r, 2, 0));  // once only
}

TEST(BackupRulesTest, WhatARunsEndSays) {
  struct Case {
    const char* name;
    uint32_t pending;
    int finished;
    bool failed, cancelled;
    BackupOutcome outcome;
  } cases[] = {
      {"every channel whole", 0, 2, false, false, BackupOutcome::kSuccess},
      {"nothing ran", 0, 0, false, false, BackupOutcome::kNothing},
      {"a channel failed", 0, 1, true, false, BackupOutcome::kFailed},
      {"channels never ran (the connections dropped)", 0x4, 1, false, false, BackupOutcome::kFailed},
      {"cancelled half way", 0x6, 0, false, true, BackupOutcome::kCancelled},
      {"cancelled after a failure", 0x4, 0, true, true, BackupOutcome::kCancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackupRecord r;
    r.pending = c.pending;
    r.finished = c.finished;
    r.failed = c.failed;
    r.cancelled = c.cancelled;
    EXPECT_EQ(RunOutcome(r), c.outcome);
  }
}

}  // namespace
