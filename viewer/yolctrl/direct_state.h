// The direct device connection's state: the login, the day table being gathered, the
// play command in force and the backup running on it. Under the control's lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "viewer/protocol/playback_codes.h"
#include "viewer/yolctrl/backup_job.h"
#include "viewer/yolctrl/yol_ctrl.h"

namespace yol {

// GetDayTable's table: 25 rows of 240 slots of 15 seconds, bit c for a recording on
// channel c, bit 31 on a slot of daylight-saving time and bit 30 on such a slot on the day
// of a change (the end day's hours up to the repeated hour's second pass included, which
// carry bit 31 too, or the start day's hours after the skipped one).
inline constexpr size_t kDayTableSlots = size_t{vmsproto::kDayRows} * vmsproto::kDaySlotsPerRow;
inline constexpr uint32_t kDaySlotDst = 1u << 31;
inline constexpr uint32_t kDaySlotDstChange = 1u << 30;

// The bits 31 and 30 of each row of the wall-clock day beginning at midnight, for the
// device's daylight-saving begin and end (wall clock, on the hour; 0: none).
std::array<uint32_t, vmsproto::kDayRows> DstRowBits(int64_t midnight, int64_t dstBegin, int64_t dstEnd);

struct CYolCtrl::Direct {
  enum class Phase { Idle, Connecting, LoggedIn };
  Phase phase = Phase::Idle;
  int channels = 0;  // from the login, 1..16

  int64_t monthTime = 0;  // the last SetSearchDate, asked again while the device is busy
  int monthBusy = 0;

  // GetDayTable: the day (its midnight) whose replies are awaited or complete.
  int64_t day = 0;
  uint32_t dayPending = 0;  // channels whose reply 36 is awaited
  int dayBusy = 0;
  bool dayReady = false;    // complete and not handed out yet
  std::vector<uint32_t> table = std::vector<uint32_t>(kDayTableSlots, 0);

  uint32_t shown = 0;  // screens bound to the channels (screen k: channel k)
  int playCommand = vmsproto::kPlayStop;  // the last PlayControl
  uint32_t played = 0;                     // channels PlayControl or SetPlayTime moved
  LONG lastPlayTime[kChannels] = {};

  // StartBackup: one channel at a time.
  std::unique_ptr<BackupJob> backup;
  int backupChannel = -1;
  bool backupHidden = false;  // its screen is kept unbound during the backup
  int64_t backupStart = 0;
  int64_t backupDayEnd = 0;  // the device sends the range until its day ends
  LONG lastBackupPosition = 0;
};

}  // namespace yol
