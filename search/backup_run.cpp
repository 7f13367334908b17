// The main dialog's backup: the Recording button opens the backup dialog with the time
// line's marked range; the dialog's start runs the backup of its channels one after the
// other, through the device connection of a direct device (StartBackup, Notify 16, 36 and
// 35) or, for a recorder, through backup connections made by the backup worker
// (StartRemoteBackup, BackupTime, BackupChannelDone); the dialog's end reports the run and
// brings the search connections back.
#include <QTimer>

#include "client/core/util/message_box.h"
#include "client/widgets/skin_button.h"
#include "platform/win/instance.h"
#include "platform/win/window.h"
#include "search/avi_backup_dialog.h"
#include "search/gradient_progress.h"
#include "search/search_dialog.h"
#include "search/snapshot_files.h"
#include "search/search_strings.h"
#include "search/search_widgets.h"
#include "viewer/yolctrl/yolctrl_ids.h"

#include "client/widgets/cal_wnd.h"

namespace search {
namespace {

// The next channel of a remote run starts this long after the previous one ended.
constexpr int kNextChannelMs = 10;
// Playback stops this long before a run starts.
constexpr unsigned kStopBeforeBackupMs = 1000;

int LowestChannel(uint32_t mask, int below) {
  for (int ch = 0; ch < below && ch < kMaxChannels; ++ch)
    if (mask & (1u << ch)) return ch;
  return -1;
}

void WaitMs(unsigned ms) { PumpMessagesFor(ms); }

int BitCount(uint32_t mask) {
  int n = 0;
  for (; mask != 0; mask &= mask - 1) ++n;
  return n;
}

// The text of a run that did not end whole: head, and each file that the channels which
// did not end whole left partial, with the recorded time it holds.
QString PartialRunText(YolControl& control, const BackupRecord& r, int head) {
  std::vector<PartialBackupFile> files;
  for (int ch = 0; ch < kMaxChannels; ++ch)
    if (r.partial & (1u << ch)) AddPartialBackupFiles(control.CallText(yol::kGetBackupFiles, ch), &files);
  return BackupFailureText(SearchText(head), SearchText(IDS_PARTIAL_BACKUP_FILE), files, r.end - r.start);
}

}  // namespace

CDlgAviBackup* COmbrelDlg::BackupDialog() const { return m_backupDlg.data(); }

int COmbrelDlg::ProgressValue() const { return m_progress ? m_progress->value() : 0; }

// --- Recording button --------------------------------------------------------------------------

void COmbrelDlg::OnRecording() {
  CSearchController& c = *m_ctl;
  if (c.Locked() || c.Mode() == 0) return;
  if (c.Mode() != 2 || c.LocalRecording()) {
    c.ToggleLocalRecording();
    return;
  }
  if (!c.MarkIn()) {
    ShowMessageBox(SearchText(IDS_START_BEFORE_STOP), SearchText(IDS_RECORD), BoxIcon::Error);
    return;
  }
  if (!c.MarkOut()) return;

  auto setup = std::make_unique<BackupDialogSetup>();
  const DstDayInfo dst = c.Dst();
  const MarkedRange range = c.MarkRange();
  setup->start = range.start;
  setup->end = range.end;
  setup->startSecondPass = range.startSecondPass;
  setup->endSecondPass = range.endSecondPass;
  if (m_backupDlg) m_backupDlg->OnCancel();  // an open dialog is closed first
  setup->channels = ChannelCount();
  setup->currentChannel = c.CurrentChannel();
  setup->folder = SiteStorageFolder(QStringLiteral("Backup"), c.SiteName());
  setup->deviceClass = DeviceClass();
  setup->control = m_control;
  setup->dst = dst;
  setup->table = c.TimeLine().Table();
  setup->record = &m_backup;
  setup->owner = MessageWindow();
  auto* dlg = new CDlgAviBackup(std::move(setup), this);
  m_backupDlg = dlg;
  c.Connections().backupDialogOpen = true;
  connect(dlg, &QDialog::finished, this, [this, dlg] {
    if (m_backupDlg == dlg) {
      m_ctl->Connections().backupDialogOpen = false;
      m_backupDlg = nullptr;
    }
    dlg->deleteLater();
  });
  dlg->setWindowModality(Qt::WindowModal);
  dlg->move(pos() + QPoint((width() - dlg->width()) / 2, (height() - dlg->height()) / 2));
  dlg->show();
  qCDebug(lcSearch, "backup dialog at %d,%d", dlg->x(), dlg->y());
}

// --- Start (from the backup dialog) ----------------------------------------------------------

void COmbrelDlg::OnBackupStart() {
  CDlgAviBackup* dlg = m_backupDlg.data();
  if (!dlg) return;
  Call(yol::kMuteAudio, {1});
  BackupRecord& r = m_backup;
  r.pending = dlg->ChannelMask();
  r.start = dlg->StartTime();
  r.end = dlg->EndTime();
  r.folder = dlg->BackupFolder() + u'/';
  const DstDayInfo& dst = m_ctl->Dst();
  r.dstEnd = (dst.endDay || dst.startDay) ? SystemTimeToTime(dst.change) : 0;
  m_ctl->StopForBackup();
  WaitMs(kStopBeforeBackupMs);
  if (!m_backupDlg) return;

  r.selected = BitCount(r.pending);
  r.running = true;
  r.partial = 0;
  m_ctl->Connections().backupRunning = true;
  m_ctl->Connections().backupFailed = false;
  r.format = dlg->FormatIndex() == 1 ? kBackupFormatNsf : kBackupFormatAvi;

  if (DeviceClass() == kDirectDevice) {
    Call(yol::kSetBackupFormat, {r.format});
    r.current = std::max(LowestChannel(r.pending, ChannelCount()), 0);
    if (Ctrl().StartBackup(r.current, static_cast<LONG>(r.start), r.folder, static_cast<LONG>(r.dstEnd)) == 0) {
      r.running = false;
      m_ctl->Connections().backupRunning = false;
      ShowMessageBox(SearchText(IDS_AVI_CREATE_FAILED), GetSearchAppTitle(), BoxIcon::Error);
    } else {
      r.partial |= 1u << r.current;
    }
  } else if (DeviceClass() > kCamera) {
    m_ctl->Connections().DisconnectAll();
    WaitMs(100);
    m_ctl->Connections().Start(Purpose::kBackup);
  }
  r.highest = 0;
  r.finished = 0;
  r.lastTime = 0;
  m_progress->setValue(0);
}

// --- Remote run ----------------------------------------------------------------------------------

void COmbrelDlg::BackupChannelsReady() {
  if (!m_backup.running) return;
  StartNextRemoteBackup();
}

void COmbrelDlg::BackupCannotStart() {
  // The connection failed or could not be made: the run reports an error at its end.
  m_backup.failed = true;
  if (CDlgAviBackup* dlg = m_backupDlg.data())
    QTimer::singleShot(0, dlg, [dlg] { dlg->OnRunEnded(); });
}

void COmbrelDlg::BackupInterrupted() {
  // The device dropped the channels: the run ends with the channels it has not finished.
  m_backup.highest = 0;
  if (CDlgAviBackup* dlg = m_backupDlg.data()) {
    dlg->OnProgress(0);
    QTimer::singleShot(0, dlg, [dlg] { dlg->OnRunEnded(); });
  }
}

void COmbrelDlg::StartNextRemoteBackup() {
  BackupRecord& r = m_backup;
  const int ch = LowestChannel(r.pending & m_ctl->Connections().ConnectedMask(), kMaxChannels);
  if (ch < 0) return;
  r.current = ch;
  r.lastTime = 0;
  qCDebug(lcSearch, "remote backup of channel %d", ch);
  if (Ctrl().StartRemoteBackup(ch, static_cast<LONG>(r.start), static_cast<LONG>(r.end), r.folder,
                               static_cast<LONG>(r.dstEnd), r.format) != 0) {
    // Refused at once: the channel ends as failed.
    OnBackupChannelDone(ch, kBackupStatusFailed);
    return;
  }
  r.partial |= 1u << ch;
}

void COmbrelDlg::OnBackupTime(int channel, int64_t t) {
  BackupRecord& r = m_backup;
  if (channel < 0 || channel >= kMaxChannels || t <= r.lastTime || m_ctl->SeekPending()) return;
  r.lastTime = t;
  if (!r.running || (m_backupDlg && !m_backupDlg->Running())) return;
  if (t >= r.end || t <= 0) {
    Ctrl().StartRemoteBackup(channel, 0, 0, QString(), 0, 0);
    return;
  }
  const int percent = BackupPercent(t, r.start, r.end, r.selected, r.finished);
  if (percent > r.highest) {
    r.highest = percent;
    if (percent > 0 && percent <= 100 && m_backupDlg) m_backupDlg->OnProgress(percent);
  }
}

void COmbrelDlg::OnBackupChannelDone(int channel, int status) {
  BackupRecord& r = m_backup;
  if (!TakeRemoteChannelEnd(&r, channel, status)) return;
  qCDebug(lcSearch, "backup of channel %d ended: %d", channel, status);
  if (r.pending != 0) {
    QTimer::singleShot(kNextChannelMs, this, [this] {
      if (m_backup.running) StartNextRemoteBackup();
    });
    return;
  }
  if (!r.running) return;
  r.highest = 0;
  m_progress->setValue(0);
  if (CDlgAviBackup* dlg = m_backupDlg.data()) {
    dlg->SetRunning(false);
    QTimer::singleShot(0, dlg, [dlg] { dlg->OnRunEnded(); });
  }
}

// --- Direct run ----------------------------------------------------------------------------------

void COmbrelDlg::OnDirectBackupUnits(LONG value) {
  const int percent = DirectUnitsPercent(value);
  if (percent >= 0) m_progress->setValue(percent);
}

void COmbrelDlg::OnDirectBackupPosition(LONG position) {
  BackupRecord& r = m_backup;
  if (!m_backupDlg || !m_backupDlg->Running() || !r.running) return;
  if (position > 0 && position < r.end) {
    const int percent = BackupPercent(position, r.start, r.end, r.selected, r.finished);
    if (percent > r.highest) {
      r.highest = percent;
      if (percent >= 1 && percent <= 100) m_backupDlg->OnProgress(percent);
    }
    return;
  }
  Ctrl().StartBackup(0, 0, QString(), 0);
  r.running = false;
  Call(yol::kPlayControl, {0, 0});
}

void COmbrelDlg::OnDirectBackupChannelDone(int status) {
  BackupRecord& r = m_backup;
  // An end that comes once the run is ending (the stop of a cancel) belongs to no run.
  if (!m_backupDlg || !m_backupDlg->Running() || !m_ctl->Connections().backupRunning) return;
  if (r.current >= 0 && r.current < kMaxChannels) r.pending &= ~(1u << r.current);
  ++r.finished;
  if (status < 0) {
    r.failed = true;  // its file is not whole: the run is no success
  } else if (r.current >= 0 && r.current < kMaxChannels) {
    r.partial &= ~(1u << r.current);
  }
  if (status == kBackupStatusConnectionLost || !m_ctl->AnyChannelConnected()) {
    // The device's connection went: no further channel can start, and the run ends with
    // the channels not backed up as failed.
    BackupInterrupted();
    return;
  }
  const int next = LowestChannel(r.pending, ChannelCount());
  if (next >= 0) {
    Call(yol::kPlayControl, {0, 0});
    WaitMs(100);
    if (!m_backupDlg || !m_backupDlg->Running()) return;
    m_progress->setValue(0);  // the next channel's units count from 0
    r.current = next;
    r.running = true;
    if (Ctrl().StartBackup(next, static_cast<LONG>(r.start), r.folder, static_cast<LONG>(r.dstEnd)) == 0) {
      ShowMessageBox(SearchText(IDS_AVI_CREATE_FAILED), SearchText(IDS_ERROR), BoxIcon::Error);
      // No file and no end to wait for: the channel ends as failed.
      OnDirectBackupChannelDone(kBackupStatusFailed);
    } else {
      r.partial |= 1u << next;
    }
    return;
  }
  ReportRunEnd(Call(yol::kGetBackupFormat, {0}));
  r.highest = 0;
  if (CDlgAviBackup* dlg = m_backupDlg.data()) {
    dlg->SetRunning(false);
    dlg->OnCancel();
  }
}

// --- End (from the backup dialog) ------------------------------------------------------------

void COmbrelDlg::ReportRunEnd(int format) {
  BackupRecord& r = m_backup;
  r.reported = true;
  QString text;
  BoxIcon icon = BoxIcon::Error;
  switch (RunOutcome(r)) {
    case BackupOutcome::kNothing: return;
    case BackupOutcome::kSuccess:
      text = SearchText(format == kBackupFormatNsf ? IDS_NSF_BACKUP_OK : IDS_AVI_BACKUP_OK);
      icon = BoxIcon::Information;
      break;
    case BackupOutcome::kFailed: text = PartialRunText(Ctrl(), r, IDS_REMOTE_BACKUP_ERROR); break;
    case BackupOutcome::kCancelled:
      text = PartialRunText(Ctrl(), r, IDS_BACKUP_CANCELLED);
      icon = BoxIcon::Warning;
      break;
  }
  qCDebug(lcSearch, "backup ended: %s", qUtf8Printable(text));
  ShowMessageBox(text, GetSearchAppTitle(), icon);
}

void COmbrelDlg::OnBackupEnd() {
  BackupRecord& r = m_backup;
  const bool ran = r.running || m_ctl->Connections().backupRunning;
  // The channels' ends that the control posts from here on belong to no run.
  m_ctl->Connections().backupRunning = false;
  if (ran && DeviceClass() <= kCamera) m_ctl->StopForBackupEnd();
  if (ran && DeviceClass() == kDirectDevice && !r.reported) {
    // A direct run that did not end whole (cancelled, or its connection went): the
    // channel's file is closed now, so that the report can name it.
    Ctrl().StartBackup(0, 0, QString(), 0);
    ReportRunEnd(r.format);
  }
  if (ran && DeviceClass() > kCamera) {
    m_ctl->Connections().Stop(Purpose::kBackup);
    r.running = false;
    m_ctl->Connections().backupRunning = false;
    // The backup connections go; the writers of the channels still running end with what
    // they wrote.
    m_ctl->Connections().DisconnectAll();
    WaitMs(100);
    if (RunOutcome(r) == BackupOutcome::kSuccess && m_backupDlg) m_backupDlg->OnProgress(100);
    ReportRunEnd(r.format);
    r.pending = 0;
    // The search connections come back through the search worker, once the backup
    // connections' ends have been taken.
    m_ctl->Connections().SetConnectedMask(0);
    m_ctl->Connections().Start(Purpose::kSearch);
    m_ctl->LockWhileReconnecting();
    if (m_waitBox) m_waitBox->Show(CEndWaitDlg::kClosingBackup);
    m_ctl->StopForBackupEnd();
  }
  r.highest = 0;
  r.running = false;
  m_ctl->Connections().backupRunning = false;
  m_progress->setValue(0);
  Call(yol::kMuteAudio, {0});
  m_ctl->ClearMarks();
  m_ctl->UnlockCalendar();
}

}  // namespace search
