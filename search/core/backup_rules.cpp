/*
 * Holds the backup rules that need no window: channel boxes, the recording scan of the day table,
 * the day folder, daylight-saving handling of a range, progress percentages, parsing and reporting
 * of partial files, and the run record's channel ends. Every function is pure except the two that
 * fill a vector or a BackupRecord. TakeRemoteChannelEnd changes the record's pending, finished,
 * failed and partial fields, and RunOutcome later reads them to choose the run's report.
 */
#include "search/core/backup_rules.h"

#include <QDir>
#include <QSettings>

#include <algorithm>

namespace search {

// Counts between the fixed sizes round up: 5 to 7 give 9, 11 or more give 16, and 0 or a negative
// count gives 1.
int ShownBackupChannels(int channels) {
  if (channels <= 1) return 1;
  if (channels <= 4) return 4;
  if (channels == 8) return 8;
  if (channels <= 9) return 9;
  if (channels == 10) return 10;
  return 16;
}

namespace {

// Four 15-second slots per minute: 2:40 gives 2*4 + 40/15 = slot 10.
int Slot(const PickerTime& t) {
  return std::clamp(t.minute, 0, 59) * 4 + std::clamp(t.second, 0, 59) / kSlotSeconds;
}

// On the end day with the change hour 2, a ticked 2:30 lies in row 3, after the first pass of the
// hour in row 2.
int Row(const PickerTime& t, const DstDayInfo& dst) {
  const int hour = std::clamp(t.hour, 0, 23);
  if (dst.endDay && dst.inEffect && (hour >= dst.changeHour || t.secondPass)) return hour + 1;
  return hour;
}

}  // namespace

int64_t FindBackupRecording(const DayTable& table, uint32_t mask, const PickerTime& start,
                            const PickerTime& end, const DstDayInfo& dst, const SYSTEMTIME& date) {
  const int firstRow = Row(start, dst), lastRow = Row(end, dst);
  const int firstSlot = Slot(start), lastSlot = Slot(end);
  // A start row after the end row scans nothing and gives -1; row 24 exists only on the end day.
  for (int row = firstRow; row <= lastRow && row < kDayRows; ++row) {
    const int from = row == firstRow ? firstSlot : 0;
    const int to = row == lastRow ? lastSlot : kSlotsPerHour - 1;
    for (int slot = from; slot <= to; ++slot) {
      if ((table[static_cast<size_t>(row)][static_cast<size_t>(slot)] & mask) == 0) continue;
      // Row 24 maps back to hour 23, and slot 10 gives minute 2, second 30.
      return SystemTimeToTime(AtTime(date, std::min(row, 23), slot / 4, slot % 4 * kSlotSeconds));
    }
  }
  return -1;
}

QString BackupDayFolder(const QString& folder, const QString& defaultFolder, const SYSTEMTIME& start) {
  QString f = (folder.isEmpty() ? defaultFolder : folder).left(kMaxBackupFolderChars);
  while (f.size() > 1 && (f.endsWith(u'/') || f.endsWith(u'\\'))) f.chop(1);
  return f + QString::asprintf("/%d-%02d-%02d", start.wYear, start.wMonth, start.wDay);
}

DstCorrection BackupDstCorrection(const DstDayInfo& dst, const PickerTime& start,
                                  const PickerTime& end) {
  DstCorrection c;
  if (!dst.inEffect) return c;
  if (dst.endDay) {
    // On the end day only times before the change hour and outside the second pass are corrected.
    c.start = start.hour < dst.changeHour && !start.secondPass;
    c.end = end.hour < dst.changeHour && !end.secondPass;
  } else if (dst.startDay) {
    c.start = start.hour >= dst.startHour;
    c.end = end.hour >= dst.startHour;
    // An end in the skipped hour keeps the start as it is.
    if (end.hour == dst.startHour - 1) c.start = false;
  } else {
    c.start = c.end = true;
  }
  return c;
}

void MoveOutOfSkippedHour(const DstDayInfo& dst, PickerTime* start, PickerTime* end) {
  if (!dst.startDay) return;
  const int skipped = dst.startHour - 1;
  const int startHour = start->hour;
  // A start hour of 24 (startHour 24 % 24) wraps to 0.
  if (start->hour == skipped) *start = PickerTime{dst.startHour % 24, 0, 0, false};
  if (end->hour == skipped) {
    // The original start hour is used because the start may have just moved.
    if (end->hour < startHour)
      end->hour = dst.startHour % 24;
    else
      end->minute = end->second = 0;
  }
}

int BackupPercent(int64_t t, int64_t start, int64_t end, int selected, int finished) {
  if (end <= start || selected <= 0) return -1;
  // The share is an integer: with 3 channels each gets 33, so a full run reaches 99, not 100.
  const int64_t share = 100 / selected;
  // Multiplying before dividing keeps precision: halfway through the second of 3 channels gives
  // 33*1/2 + 33 = 49.
  return static_cast<int>(share * (t - start) / (end - start) + share * std::max(finished, 0));
}

int DirectUnitsPercent(int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  const uint32_t done = v & 0xFFFF, all = v >> 16;
  if (done == 0 || all == 0) return -1;
  return static_cast<int>(std::min<uint32_t>(done * 100 / all, 99));
}

int DiskUsePercent(int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  const uint32_t used = v >> 16, total = v & 0xFFFF;
  // A negative value (high bit set) is rejected as well as a zero.
  if (value <= 0 || used == 0 || total == 0) return -1;
  return static_cast<int>(std::min<uint32_t>(used * 100 / total, 99));
}

namespace {

// The longest path and recorded time taken from the control's list.
constexpr int kMaxPartialPathChars = 4096;
constexpr int64_t kMaxRecordedMs = int64_t{1} << 40;

QString Clock(int64_t seconds) {
  // Clamping keeps a negative or huge time from giving a malformed clock.
  seconds = std::clamp<int64_t>(seconds, 0, kMaxRecordedMs / 1000);
  return QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                           static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
}

}  // namespace

void AddPartialBackupFiles(const QString& list, std::vector<PartialBackupFile>* files) {
  for (const QString& line : list.split(u'\n', Qt::SkipEmptyParts)) {
    if (files->size() >= kMaxPartialBackupFiles) return;
    const qsizetype tab = line.indexOf(u'\t');
    // The milliseconds field must be 1 to 13 characters long.
    if (tab <= 0 || tab > 13) continue;
    bool ok = false;
    const qlonglong ms = line.left(tab).toLongLong(&ok);
    const QString path = line.mid(tab + 1);
    if (!ok || ms < 0 || ms > kMaxRecordedMs || path.isEmpty() || path.size() > kMaxPartialPathChars) continue;
    // Paths with control characters are skipped, not shortened.
    if (std::any_of(path.begin(), path.end(), [](QChar c) { return c.category() == QChar::Other_Control; })) continue;
    files->push_back({path, ms});
  }
}

QString BackupFailureText(const QString& error, const QString& partialLine,
                          const std::vector<PartialBackupFile>& files, int64_t rangeSeconds) {
  QString text = error;
  for (const PartialBackupFile& f : files)
    text += u'\n' + partialLine.arg(f.path, Clock(f.ms / 1000), Clock(rangeSeconds));
  return text;
}

bool TakeRemoteChannelEnd(BackupRecord* r, int channel, int status) {
  // A repeated end of a channel that is no longer pending is not taken.
  if (channel < 0 || channel >= kMaxChannels || status >= 1 || !(r->pending & (1u << channel))) return false;
  // After the last allowed repeat a busy status falls through and ends the channel as failed,
  // because it is below 0.
  if (status == kBackupStatusBusy && r->busyRepeats[channel] < kMaxBusyBackupRepeats) {
    ++r->busyRepeats[channel];  // the channel stays pending and is asked again
    return true;
  }
  r->pending &= ~(1u << channel);
  if (status < 0) {
    r->failed = true;  // a failed channel never counts as backed up
  } else {
    ++r->finished;
    r->partial &= ~(1u << channel);
  }
  return true;
}

BackupOutcome RunOutcome(const BackupRecord& r) {
  if (r.cancelled) return BackupOutcome::kCancelled;
  // A channel still pending means the run did not end whole, even without a reported failure.
  if (r.failed || r.pending != 0) return BackupOutcome::kFailed;
  return r.finished > 0 ? BackupOutcome::kSuccess : BackupOutcome::kNothing;
}

}  // namespace search
