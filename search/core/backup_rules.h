// The backup's rules that need no window and no control: the channel boxes the backup
// dialog shows, the recording test over the day table, the day folder, the
// daylight-saving corrections of the range, the progress of a run, and the folders under
// the storage folder setting.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "client/core/util/systemtime.h"
#include "search/core/search_logic.h"

namespace search {

// Control formats of a backup.
inline constexpr int kBackupFormatAvi = 0;
inline constexpr int kBackupFormatNsf = 2;
// Statuses of a channel's end (BackupChannelDone, Notify 35): its file could not be made
// or written; the device was busy (asks for the channel again); the connection went.
inline constexpr int kBackupStatusFailed = -1;
inline constexpr int kBackupStatusBusy = -4;
inline constexpr int kBackupStatusConnectionLost = -5;
// Busy answers of one channel are repeated at most this many times.
inline constexpr int kMaxBusyBackupRepeats = 5;
// The longest folder text the backup takes (the dialog's 260-character field).
inline constexpr int kMaxBackupFolderChars = 260;

// The channel boxes shown for a device's channel count: 1 stays 1, up to 4 gives 4, 8
// stays 8, up to 9 gives 9, 10 stays 10, anything larger 16.
int ShownBackupChannels(int channels);

// A time of the backup dialog's pickers and its "DLS Endtime" box.
struct PickerTime {
  int hour = 0, minute = 0, second = 0;
  bool secondPass = false;  // the box is ticked: the second pass of the repeated hour
};

// The recording test: whether some slot of the day table between start and end (15-second
// slots, both ends included) holds a recording of a channel of mask. On the end day of
// daylight saving (dst.endDay) the rows at or after the change hour, and the time whose
// box is ticked, lie one row lower in the 25-row table. The found slot's time on date
// (its row as the hour, at most 23), or -1.
int64_t FindBackupRecording(const DayTable& table, uint32_t mask, const PickerTime& start,
                            const PickerTime& end, const DstDayInfo& dst, const SYSTEMTIME& date);

// The folder of a backup: the chosen folder (at most kMaxBackupFolderChars, its final
// separators dropped; none chosen: the default folder) with the start's day as "YYYY-MM-DD"
// below it.
QString BackupDayFolder(const QString& folder, const QString& defaultFolder, const SYSTEMTIME& start);

// The daylight-saving corrections of a range on the selected day: each corrected time lies
// an hour earlier on the device's clock.
struct DstCorrection {
  bool start = false;
  bool end = false;
};
DstCorrection BackupDstCorrection(const DstDayInfo& dst, const PickerTime& start,
                                  const PickerTime& end);

// On the start day of daylight saving a time in the skipped hour does not exist: the start
// moves to the next hour's beginning, the end to the next hour when it lies before the
// start's hour, otherwise to the skipped hour's beginning. Other days keep the times.
void MoveOutOfSkippedHour(const DstDayInfo& dst, PickerTime* start, PickerTime* end);

// The main dialog's record of a backup run.
struct BackupRecord {
  bool running = false;
  uint32_t pending = 0;     // channels still to back up
  int selected = 0;         // channels in the run
  int finished = 0;         // finished channels
  bool failed = false;      // a channel or the connection failed: the run reports an error
  uint32_t partial = 0;     // channels whose run began and did not end whole
  int current = 0;          // the channel being backed up (-1: none between two channels)
  int64_t start = 0, end = 0;
  int64_t dstEnd = 0;       // the daylight-saving end time of the range, 0 for none
  QString folder;
  int format = kBackupFormatAvi;
  int highest = 0;          // the highest percentage shown
  int64_t lastTime = 0;     // the last BackupTime taken
  DstCorrection corrected;
  bool endDay = false, startDay = false;
  int busyRepeats[kMaxChannels] = {};  // busy answers repeated, per channel
  bool cancelled = false;   // the operator cancelled the run while it went on
  bool reported = false;    // the run's end has been told to the operator
};

// A remote channel's end (BackupChannelDone's status) taken into the record: false when
// it is not taken (status 1 or more, a channel outside 0..15 or not pending). A busy
// channel (-4) stays pending to be asked again, at most kMaxBusyBackupRepeats times each;
// any other end takes it out of the pending channels, as finished (0) or as failed
// (below 0: its file is not whole, or it wrote none).
bool TakeRemoteChannelEnd(BackupRecord* r, int channel, int status);

// What the end of a run tells the operator.
enum class BackupOutcome {
  kNothing,    // no channel ran
  kSuccess,    // every channel of the run ended whole
  kFailed,     // a channel failed or never ran (its connection went)
  kCancelled,  // the operator cancelled it
};
BackupOutcome RunOutcome(const BackupRecord& r);

// The percentage of a run at position t of the current channel: each channel of the run
// has an equal whole-number share; finished channels count whole. -1 when the range is
// empty or there are no channels.
int BackupPercent(int64_t t, int64_t start, int64_t end, int selected, int finished);
// Notify 16 of a direct backup: finished units in the low 16 bits of value, all units in
// the high 16 bits. The percentage (at most 99), or -1 when there is nothing to show (no
// finished units, or no units in all).
int DirectUnitsPercent(int32_t value);

// A file that a run which did not end whole left behind (the control's GetBackupFiles): its
// path and the recorded time it holds.
struct PartialBackupFile {
  QString path;
  int64_t ms = 0;
};
// The most partial files a failure text names.
inline constexpr size_t kMaxPartialBackupFiles = 16;

// Adds the files of the control's list (per line the recorded milliseconds, a tab and the
// path) to files, up to kMaxPartialBackupFiles in all; lines of another form are left out.
void AddPartialBackupFiles(const QString& list, std::vector<PartialBackupFile>* files);

// The failure text of a run: error, then for each partial file a line of partialLine with
// "%1" its path, "%2" its recorded time and "%3" the length of the range, as HH:MM:SS.
QString BackupFailureText(const QString& error, const QString& partialLine,
                          const std::vector<PartialBackupFile>& files, int64_t rangeSeconds);

// The disk use of a channel status report: used in the high 16 bits, the total in the low
// 16 bits. The percentage (at most 99), or -1 when there is nothing to show (no use
// reported, or a total of 0).
int DiskUsePercent(int32_t value);

}  // namespace search
