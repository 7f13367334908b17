// One channel's backup run (remote, or on the direct connection): its range, its writer
// thread and what ends it.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/win/thread.h"
#include "viewer/yolctrl/backup_file.h"
#include "viewer/yolctrl/yol_ctrl.h"

namespace yol {

struct CYolCtrl::BackupJob {
  int site = kPurposeBackup;                 // whose frame queue the writer takes
  UINT doneMessage = UM_YOL_BACKUP_DONE;     // posted at the writer's end unless stopped
  std::string folder;
  int64_t start = 0;  // the range's start as the file's name tells it
  // The connection's last position before the run, told by no report of it: the run's
  // positions are told from its first report on.
  LONG before = 0;
  int format = kBackupAvi;
  std::atomic<bool> rangeDone{false};  // message 48: what is queued is the whole range
  std::atomic<bool> stop{false};       // end now, keeping what was written
  std::atomic<int> refusal{0};         // message 24's value, ends the writer with it
  std::atomic<bool> ended{false};      // the writer has its status and is leaving
  std::atomic<bool> reported{false};   // the channel's end has been posted
  ::Event wake{false, false};
  std::unique_ptr<Thread> thread;
  int status = kBackupDone;            // the writer's, read after its thread ended
};

// The folder argument of a backup, without the final separator the program appends.
std::string BackupFolderOf(BSTR folder);

}  // namespace yol
