// The backup run of the search program without windows: the backup dialog's OK starts it
// with its channels, range, folder and format; it backs up the channels one after the
// other, through the device connection of a direct device (StartBackup, Notify 16, 36 and
// 35) or, for a recorder, through backup connections made by the backup worker
// (StartRemoteBackup, BackupTime, BackupChannelDone), shows its progress and tells its
// end; the dialog's end reports the run and brings the search connections back. Every
// call goes through PlaybackControl, playback's through the controller; the waits of the
// run are timer steps.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

#include "platform/com/com.h"
#include "search/core/backup_rules.h"

namespace search {

class CSearchController;
class PlaybackControl;

// What the backup dialog's OK hands the run.
struct BackupRequest {
  uint32_t channels = 0;
  int64_t start = 0, end = 0;  // device wall clock
  QString folder;              // the day folder, without its final separator
  int formatIndex = 0;         // the format list's entry: 0 AVI, 1 NSF
};

// What the run needs of the windows that show it: the backup dialog and the main dialog's
// progress bar.
class BackupRunView {
 public:
  virtual ~BackupRunView() = default;
  virtual bool BackupDialogOpen() const = 0;
  // The dialog's run flag: set by its OK, cleared once the run has ended.
  virtual bool BackupDialogRunning() const = 0;
  virtual void SetBackupDialogRunning(bool on) = 0;
  // The dialog's bar; the main dialog's bar.
  virtual void ShowRunProgress(int percent) = 0;
  virtual void ShowUnitsProgress(int percent) = 0;
  // The dialog ends after the current event: it tells the run (End) and closes.
  virtual void EndBackupDialogLater() = 0;
  // The dialog closes now, as its Cancel does.
  virtual void CloseBackupDialog() = 0;
  // The wait box while the search connections come back.
  virtual void ShowClosingWaitBox() = 0;
};

struct BackupRunTiming {
  unsigned stopMs = 1000;      // playback stops this long before a run starts
  unsigned settleMs = 100;     // between a stop and the next request of the control
  unsigned nextChannelMs = 10; // the next channel of a remote run starts this long after
};

// The flags of the dialog's end message (UM_SEARCH_BACKUP_END's wParam).
inline constexpr unsigned kBackupEndDialogRunning = 1;  // the dialog's run flag was set
inline constexpr unsigned kBackupEndByRun = 2;          // the run ended (not Cancel)

class CBackupRun {
 public:
  CBackupRun(CSearchController& controller, PlaybackControl& control, BackupRunView& view,
             BackupRunTiming timing = {});
  CBackupRun(const CBackupRun&) = delete;
  CBackupRun& operator=(const CBackupRun&) = delete;

  // The run's record; the backup dialog's Cancel notes in it that the run was cancelled.
  BackupRecord& Record() { return m_r; }
  const BackupRecord& Record() const { return m_r; }

  // The dialog's OK (UM_SEARCH_BACKUP_START).
  void Start(const BackupRequest& request);
  // The dialog's end or Cancel (UM_SEARCH_BACKUP_END), flags kBackupEnd*. True when the
  // run closes the dialog itself once it has told how the run ended (a recorder's run,
  // whose backup connections go first); false when the dialog closes now.
  bool End(unsigned flags);
  // The control's backup events: BackupTime, BackupChannelDone and Notify 16, 35, 36.
  void OnEvent(DISPID id, const std::vector<LONG>& args);
  // The backup connections are up, cannot be made, or the device dropped the channels.
  void ChannelsReady();
  void CannotStart();
  void Interrupted();

 private:
  void Begin(int format);
  void StartNextRemote();
  void OnBackupTime(int channel, int64_t t);
  void OnRemoteChannelDone(int channel, int status);
  void OnDirectUnits(LONG value);
  void OnDirectPosition(LONG position);
  void OnDirectChannelDone(int status);
  // The run's percentage, when above the highest shown.
  void ShowDirectPercent(int percent);
  void StartDirectChannel(int channel);
  void ReportRunEnd(int format);
  // A recorder's run: its bar full when it succeeded, then its report.
  void TellRecorderRunEnd();
  void Reconnect();
  // What every end does, once the search connections are on their way back.
  void Finish();
  QString PartialRunText(int head);
  // fn after ms, unless the run was ended or started again meanwhile.
  template <typename Fn>
  void After(unsigned ms, Fn fn);

  CSearchController& m_ctl;
  PlaybackControl& m_control;
  BackupRunView& m_view;
  const BackupRunTiming m_timing;
  BackupRecord m_r;
  uint64_t m_step = 0;  // counts the starts and ends: a step of an older one is dropped
  QObject m_timers;
};

}  // namespace search
