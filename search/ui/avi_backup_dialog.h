// CDlgAviBackup: the backup dialog. The operator picks the channels, the start and end time
// of the day shown on the time line and the folder; OK checks that the ticked channels hold
// a recording in the range and hands the run to the main dialog (UM_SEARCH_BACKUP_START),
// which reports the run's progress and end back here. Cancel, or the end of the run, tells
// the main dialog (UM_SEARCH_BACKUP_END); the dialog closes then, or, when the run has its
// end still to tell, once the run has told it over the open dialog.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QAbstractButton>
#include <QPushButton>
#include <QTimeEdit>

#include <array>
#include <memory>

#include "client/widgets/skin_dialog.h"
#include "platform/win/types.h"
#include "search/core/backup_rules.h"
#include "search/core/backup_run.h"

namespace search {

class CGradientProgressCtrl;
class PlaybackControl;

inline constexpr int IDD_AVI_BACKUP = 359;
// Messages between the main dialog and the backup dialog (WM_USER + n).
inline constexpr UINT UM_SEARCH_BACKUP_START = 0x0400 + 120;  // to the main dialog: start
inline constexpr UINT UM_SEARCH_BACKUP_END = 0x0400 + 121;    // to the main dialog: ended
// The main dialog's answer to UM_SEARCH_BACKUP_END when the run closes the backup dialog
// itself, once it has told how it ended; any other answer: the dialog closes at once.
inline constexpr LRESULT kBackupEndRunCloses = 1;

// What the main dialog gives the backup dialog.
struct BackupDialogSetup {
  int channels = 0;        // the device's channel count
  int currentChannel = 0;
  QString folder;          // the proposed folder
  int deviceClass = 0;
  PlaybackControl* control = nullptr;
  int64_t start = 0, end = 0;  // the marked range (device wall clock)
  DstDayInfo dst;
  bool startSecondPass = false, endSecondPass = false;
  DayTable table{};
  BackupRecord* record = nullptr;  // the main dialog's record of the run
  HWND owner = nullptr;            // the main dialog's message window
};

class CDlgAviBackup : public client::CSkinDlg {
 public:
  // Where the controls lie in the dialog (the Xvfb test clicks them).
  static constexpr int kWidth = 380, kHeight = 340;
  static constexpr int kBoxLeft = 20, kBoxTop = 50, kBoxColumn = 88, kBoxRow = 24;
  static constexpr QPoint kOkPlace{205, 300};
  static constexpr QSize kButtonSize{75, 23};

  explicit CDlgAviBackup(std::unique_ptr<BackupDialogSetup> setup, QWidget* parent = nullptr);
  ~CDlgAviBackup() override;

  // The shown channel boxes.
  int ShownChannels() const { return m_shown; }
  QCheckBox* ChannelBox(int ch) const { return m_boxes[static_cast<size_t>(ch)]; }
  QCheckBox* AllBox() const { return m_all; }
  QTimeEdit* StartPicker() const { return m_startPicker; }
  QTimeEdit* EndPicker() const { return m_endPicker; }
  QCheckBox* StartDlsBox() const { return m_startDls; }
  QCheckBox* EndDlsBox() const { return m_endDls; }
  QLineEdit* FolderEdit() const { return m_folder; }
  QComboBox* FormatList() const { return m_format; }
  CGradientProgressCtrl* Progress() const { return m_progress; }
  QAbstractButton* OkButton() const { return m_ok; }
  QAbstractButton* CancelButton() const { return m_cancel; }

  // Results of OK.
  uint32_t ChannelMask() const { return m_mask; }
  QString BackupFolder() const { return m_backupFolder; }
  int64_t StartTime() const { return m_startTime; }
  int64_t EndTime() const { return m_endTime; }
  bool Running() const { return m_running; }
  void SetRunning(bool on) { m_running = on; }
  // The format list's entry: 0 AVI, 1 NSF.
  int FormatIndex() const;

  void OnOk();
  void OnBrowse();
  void OnAll();
  // The run's percentage (limited to 0..100).
  void OnProgress(int percent);
  // The run has ended (or could not start): tell the main dialog and close.
  void OnRunEnded();
  // Cancel: tell the main dialog, stop a direct device's backup and close.
  void OnCancel() override;

 private:
  void OnChannelBox();
  void OnPickerChanged(QTimeEdit* picker, QCheckBox* box);
  bool ChannelLocked(int ch) const;
  void SetInputsEnabled(bool on);
  // Tells the main dialog that the run ended (flags kBackupEnd*); true when the run closes
  // this dialog itself.
  bool TellOwnerEnded(unsigned flags);
  PickerTime Picked(QTimeEdit* picker, QCheckBox* box) const;
  SYSTEMTIME Day() const;

  std::unique_ptr<BackupDialogSetup> m_setup;
  int m_shown = 0;
  bool m_lockable = false;  // protocol 10 or later: channels may be locked for backups
  std::array<QCheckBox*, 16> m_boxes{};
  QCheckBox* m_all = nullptr;
  QTimeEdit* m_startPicker = nullptr;
  QTimeEdit* m_endPicker = nullptr;
  QCheckBox* m_startDls = nullptr;
  QCheckBox* m_endDls = nullptr;
  QLineEdit* m_folder = nullptr;
  QPushButton* m_browse = nullptr;
  QComboBox* m_format = nullptr;
  CGradientProgressCtrl* m_progress = nullptr;
  QAbstractButton* m_ok = nullptr;
  QAbstractButton* m_cancel = nullptr;

  uint32_t m_mask = 0;
  QString m_backupFolder;
  int64_t m_startTime = 0, m_endTime = 0;
  bool m_running = false;
  bool m_ended = false;
};

}  // namespace search
