// The main dialog's side of the backup: the Recording button opens the backup dialog with
// the time line's marked range, and the dialog and the run (CBackupRun) are shown here.
#include <QTimer>

#include "client/core/util/message_box.h"
#include "search/ui/avi_backup_dialog.h"
#include "search/ui/gradient_progress.h"
#include "search/ui/search_dialog.h"
#include "search/core/snapshot_files.h"
#include "search/core/search_strings.h"
#include "search/ui/search_widgets.h"

namespace search {

// Null whenever no backup dialog is open.
CDlgAviBackup* COmbrelDlg::BackupDialog() const { return m_backupDlg.data(); }

// Reports 0 when the main dialog has no progress bar of its own.
int COmbrelDlg::ProgressValue() const { return m_progress ? m_progress->value() : 0; }

// --- Recording button --------------------------------------------------------------------------

void COmbrelDlg::OnRecording() {
  CSearchController& c = *m_ctl;
  // Nothing happens while the state is locked, in mode 0 or with the transport off. Outside mode
  // 2, or while a local recording runs, the button toggles the local recording instead of opening
  // the backup dialog.
  if (c.State().Locked() || c.State().mode == 0 || !c.State().transportEnabled) return;
  if (c.State().mode != 2 || c.State().localRecording) {
    c.ToggleLocalRecording();
    return;
  }
  // A missing start mark is reported to the operator; a missing end mark returns without a word.
  if (!c.State().marks.in) {
    ShowMessageBox(SearchText(IDS_START_BEFORE_STOP), SearchText(IDS_RECORD), BoxIcon::Error);
    return;
  }
  if (!c.State().marks.out) return;

  auto setup = std::make_unique<BackupDialogSetup>();
  const DstDayInfo dst = c.State().dst;
  const MarkedRange range = c.MarkRange();
  setup->start = range.start;
  setup->end = range.end;
  setup->startSecondPass = range.startSecondPass;
  setup->endSecondPass = range.endSecondPass;
  // The range is read before the old dialog is cancelled. Cancel tells the main dialog that the
  // run ended and closes that dialog; the new one then takes its place.
  if (m_backupDlg) m_backupDlg->OnCancel();  // an open dialog is closed first
  setup->channels = ChannelCount();
  setup->currentChannel = c.State().currentChannel;
  setup->folder = SiteStorageFolder(QStringLiteral("Backup"), c.Site().siteName);
  setup->deviceClass = DeviceClass();
  setup->control = m_playback.get();
  setup->dst = dst;
  setup->table = c.TimeLine().Table();
  setup->record = &m_run->Record();
  setup->owner = MessageWindow();
  auto* dlg = new CDlgAviBackup(std::move(setup), this);
  m_backupDlg = dlg;
  c.Connections().backupDialogOpen = true;
  // The pointer and the open flag are cleared only while this dialog is still the current one, so
  // an old dialog finishing after a newer one opened leaves the newer one's state alone.
  // deleteLater frees the dialog in both cases.
  connect(dlg, &QDialog::finished, this, [this, dlg] {
    if (m_backupDlg == dlg) {
      m_ctl->Connections().backupDialogOpen = false;
      m_backupDlg = nullptr;
    }
    dlg->deleteLater();
  });
  dlg->setWindowModality(Qt::WindowModal);
  // Window-modal, and centred over the main dialog.
  dlg->move(pos() + QPoint((width() - dlg->width()) / 2, (height() - dlg->height()) / 2));
  dlg->show();
  qCDebug(lcSearch, "backup dialog at %d,%d", dlg->x(), dlg->y());
}

// --- The run's view ------------------------------------------------------------------------------

bool COmbrelDlg::BackupDialogOpen() const { return m_backupDlg != nullptr; }

// False when no backup dialog is open.
bool COmbrelDlg::BackupDialogRunning() const { return m_backupDlg && m_backupDlg->Running(); }

void COmbrelDlg::SetBackupDialogRunning(bool on) {
  if (m_backupDlg) m_backupDlg->SetRunning(on);
}

void COmbrelDlg::ShowRunProgress(int percent) {
  if (m_backupDlg) m_backupDlg->OnProgress(percent);
}

// This goes to the main dialog's own progress bar, not to the backup dialog's.
void COmbrelDlg::ShowUnitsProgress(int percent) { m_progress->setValue(percent); }

void COmbrelDlg::EndBackupDialogLater() {
  // OnRunEnded is posted to the event loop and runs after the current call has returned. Because
  // the dialog is the timer's context object, the call is dropped if the dialog is destroyed
  // first.
  if (CDlgAviBackup* dlg = m_backupDlg.data()) QTimer::singleShot(0, dlg, [dlg] { dlg->OnRunEnded(); });
}

void COmbrelDlg::CloseBackupDialog() {
  if (m_backupDlg) m_backupDlg->OnCancel();
}

void COmbrelDlg::ShowClosingWaitBox() {
  if (m_waitBox) m_waitBox->Show(CEndWaitDlg::kClosingBackup);
}

// Reached through UM_SEARCH_BACKUP_START. It copies the results of OK from the open dialog into a
// request and starts the run, and does nothing once the dialog has gone.
void COmbrelDlg::OnBackupStart() {
  CDlgAviBackup* dlg = m_backupDlg.data();
  if (!dlg) return;
  BackupRequest request;
  request.channels = dlg->ChannelMask();
  request.start = dlg->StartTime();
  request.end = dlg->EndTime();
  request.folder = dlg->BackupFolder();
  request.formatIndex = dlg->FormatIndex();
  m_run->Start(request);
}

// These four calls only pass the device's notices on to the run.
void COmbrelDlg::BackupChannelsReady() { m_run->ChannelsReady(); }

void COmbrelDlg::BackupCannotStart() { m_run->CannotStart(); }

void COmbrelDlg::BackupInterrupted() { m_run->Interrupted(); }

void COmbrelDlg::OnBackupEvent(DISPID id, const std::vector<LONG>& args) { m_run->OnEvent(id, args); }

}  // namespace search
