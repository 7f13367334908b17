#include "search/core/backup_run.h"

#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>

#include "client/core/util/message_box.h"
#include "search/core/connect_workers.h"
#include "search/core/playback_control.h"
#include "search/core/search_controller.h"
#include "search/core/search_strings.h"
#include "viewer/yolctrl/yolctrl_ids.h"

namespace search {
namespace {

int LowestChannel(uint32_t mask, int below) {
  for (int ch = 0; ch < below && ch < kMaxChannels; ++ch)
    if (mask & (1u << ch)) return ch;
  return -1;
}

int BitCount(uint32_t mask) {
  int n = 0;
  for (; mask != 0; mask &= mask - 1) ++n;
  return n;
}

}  // namespace

CBackupRun::CBackupRun(CSearchController& controller, PlaybackControl& control, BackupRunView& view,
                       BackupRunTiming timing)
    : m_ctl(controller), m_control(control), m_view(view), m_timing(timing) {}

template <typename Fn>
void CBackupRun::After(unsigned ms, Fn fn) {
  const uint64_t step = m_step;
  QTimer::singleShot(std::chrono::milliseconds(ms), &m_timers, [this, step, fn] {
    if (step == m_step) fn();
  });
}

// --- Start -----------------------------------------------------------------------------------------

void CBackupRun::Start(const BackupRequest& request) {
  m_control.MuteAudio(true);
  BackupRecord& r = m_r;
  r.pending = request.channels;
  r.start = request.start;
  r.end = request.end;
  r.folder = request.folder + u'/';
  const DstDayInfo& dst = m_ctl.State().dst;
  r.dstEnd = (dst.endDay || dst.startDay) ? SystemTimeToTime(dst.change) : 0;
  m_ctl.StopForBackup();
  // Playback has stopped for the run: the transport shows it stopped.
  m_ctl.StopForBackupEnd();
  ++m_step;
  const int format = request.formatIndex == 1 ? kBackupFormatNsf : kBackupFormatAvi;
  // Playback stops before the run asks for the recordings.
  After(m_timing.stopMs, [this, format] {
    if (m_view.BackupDialogOpen()) Begin(format);
  });
}

void CBackupRun::Begin(int format) {
  BackupRecord& r = m_r;
  CSearchConnect& connections = m_ctl.Connections();
  r.selected = BitCount(r.pending);
  r.running = true;
  r.partial = 0;
  connections.backupRunning = true;
  connections.backupFailed = false;
  r.format = format;
  r.highest = 0;
  r.finished = 0;
  r.lastTime = 0;
  m_view.ShowUnitsProgress(0);
  qCDebug(lcSearch, "backup of %d channels from %lld to %lld", r.selected, static_cast<long long>(r.start),
          static_cast<long long>(r.end));
  if (m_ctl.Connections().DeviceClass() == kDirectDevice) {
    m_control.SetBackupFormat(r.format);
    r.current = std::max(LowestChannel(r.pending, m_ctl.Connections().ChannelCount()), 0);
    if (!m_control.StartBackup(r.current, r.start, r.end, r.folder, r.dstEnd)) {
      r.running = false;
      connections.backupRunning = false;
      ShowMessageBox(SearchText(IDS_AVI_CREATE_FAILED), GetSearchAppTitle(), BoxIcon::Error);
    } else {
      r.partial |= 1u << r.current;
    }
  } else if (m_ctl.Connections().DeviceClass() > kCamera) {
    connections.DisconnectAll();
    After(m_timing.settleMs, [this] {
      if (m_r.running) m_ctl.Connections().Start(Purpose::kBackup);
    });
  }
}

// --- Events --------------------------------------------------------------------------------------

void CBackupRun::OnEvent(DISPID id, const std::vector<LONG>& a) {
  auto arg = [&a](size_t i) { return i < a.size() ? a[i] : 0; };
  switch (id) {
    case yol::kBackupTime: OnBackupTime(arg(0), arg(1)); break;
    case yol::kBackupChannelDone: OnRemoteChannelDone(arg(0), arg(2)); break;
    case yol::kNotify:
      if (arg(0) == yol::kNotifyDirectBackupProgress) OnDirectUnits(arg(2));
      if (arg(0) == yol::kNotifyDirectBackupDone) OnDirectChannelDone(arg(2));
      if (arg(0) == yol::kNotifyDirectBackupPosition) OnDirectPosition(arg(1));
      break;
    default: break;
  }
}

// --- Remote run ----------------------------------------------------------------------------------

void CBackupRun::ChannelsReady() {
  if (m_r.running) StartNextRemote();
}

void CBackupRun::CannotStart() {
  // The connection failed or could not be made: the run reports an error at its end.
  m_r.failed = true;
  if (m_view.BackupDialogOpen()) m_view.EndBackupDialogLater();
}

void CBackupRun::Interrupted() {
  // The device dropped the channels: the run ends with the channels it has not finished.
  m_r.highest = 0;
  if (m_view.BackupDialogOpen()) {
    m_view.ShowRunProgress(0);
    m_view.EndBackupDialogLater();
  }
}

void CBackupRun::StartNextRemote() {
  BackupRecord& r = m_r;
  const int ch = LowestChannel(r.pending & m_ctl.Connections().ConnectedMask(), kMaxChannels);
  if (ch < 0) return;
  r.current = ch;
  r.lastTime = 0;
  qCDebug(lcSearch, "remote backup of channel %d", ch);
  if (!m_control.StartRemoteBackup(ch, r.start, r.end, r.folder, r.dstEnd, r.format)) {
    // Refused at once: the channel ends as failed.
    OnRemoteChannelDone(ch, kBackupStatusFailed);
    return;
  }
  r.partial |= 1u << ch;
}

void CBackupRun::OnBackupTime(int channel, int64_t t) {
  BackupRecord& r = m_r;
  // Only the channel being backed up tells the run's position.
  if (channel < 0 || channel >= kMaxChannels || channel != r.current || t <= r.lastTime) return;
  r.lastTime = t;
  if (!r.running || (m_view.BackupDialogOpen() && !m_view.BackupDialogRunning())) return;
  if (t >= r.end || t <= 0) {
    m_control.StopRemoteBackup(channel);
    return;
  }
  const int percent = BackupPercent(t, r.start, r.end, r.selected, r.finished);
  if (percent > r.highest) {
    r.highest = percent;
    qCDebug(lcSearch, "backup progress %d%%", percent);
    if (percent > 0 && percent <= 100 && m_view.BackupDialogOpen()) m_view.ShowRunProgress(percent);
  }
}

void CBackupRun::OnRemoteChannelDone(int channel, int status) {
  BackupRecord& r = m_r;
  if (!TakeRemoteChannelEnd(&r, channel, status)) return;
  qCDebug(lcSearch, "backup of channel %d ended: %d", channel, status);
  // No channel is backed up until the next one starts: a late position of the one that
  // ended is not the next one's.
  if (channel == r.current && m_ctl.Connections().DeviceClass() != kDirectDevice) r.current = -1;
  if (r.pending != 0) {
    After(m_timing.nextChannelMs, [this] {
      if (m_r.running) StartNextRemote();
    });
    return;
  }
  if (!r.running) return;
  r.highest = 0;
  m_view.ShowUnitsProgress(0);
  if (m_view.BackupDialogOpen()) {
    m_view.SetBackupDialogRunning(false);
    m_view.EndBackupDialogLater();
  }
}

// --- Direct run ----------------------------------------------------------------------------------

void CBackupRun::OnDirectUnits(LONG value) {
  const int percent = DirectUnitsPercent(value);
  if (percent >= 0) m_view.ShowUnitsProgress(percent);
}

void CBackupRun::OnDirectPosition(LONG position) {
  BackupRecord& r = m_r;
  // Between two channels no channel is backed up: a late position is the last one's.
  if (!m_view.BackupDialogOpen() || !m_view.BackupDialogRunning() || !r.running || r.current < 0) return;
  if (position > 0 && position < r.end) {
    ShowDirectPercent(BackupPercent(position, r.start, r.end, r.selected, r.finished));
    return;
  }
  m_control.StopBackup();
  r.running = false;
  m_ctl.StopDirectPlayback();
}

void CBackupRun::OnDirectChannelDone(int status) {
  BackupRecord& r = m_r;
  // An end that comes once the run is ending (the stop of a cancel) belongs to no run.
  if (!m_view.BackupDialogOpen() || !m_view.BackupDialogRunning() || !m_ctl.Connections().backupRunning) return;
  if (r.current >= 0 && r.current < kMaxChannels) r.pending &= ~(1u << r.current);
  ++r.finished;
  if (status < 0) {
    r.failed = true;  // its file is not whole: the run is no success
  } else if (r.current >= 0 && r.current < kMaxChannels) {
    r.partial &= ~(1u << r.current);
  }
  if (status == kBackupStatusConnectionLost || m_ctl.Connections().ConnectedMask() == 0) {
    // The device's connection went: no further channel can start, and the run ends with
    // the channels not backed up as failed.
    Interrupted();
    return;
  }
  // The device sent the channel's range up to its end: its share is full, also when no
  // position at the end was told.
  if (status >= 0) ShowDirectPercent(BackupPercent(r.start, r.start, r.end, r.selected, r.finished));
  const int next = LowestChannel(r.pending, m_ctl.Connections().ChannelCount());
  if (next >= 0) {
    r.current = -1;
    m_ctl.StopDirectPlayback();
    After(m_timing.settleMs, [this, next] {
      if (m_view.BackupDialogOpen() && m_view.BackupDialogRunning()) StartDirectChannel(next);
    });
    return;
  }
  ReportRunEnd(m_control.BackupFormat());
  r.highest = 0;
  if (m_view.BackupDialogOpen()) {
    m_view.SetBackupDialogRunning(false);
    m_view.CloseBackupDialog();
  }
}

void CBackupRun::ShowDirectPercent(int percent) {
  BackupRecord& r = m_r;
  if (percent <= r.highest) return;
  r.highest = percent;
  qCDebug(lcSearch, "backup progress %d%%", percent);
  if (percent >= 1 && percent <= 100) m_view.ShowRunProgress(percent);
}

void CBackupRun::StartDirectChannel(int channel) {
  BackupRecord& r = m_r;
  m_view.ShowUnitsProgress(0);  // the next channel's units count from 0
  r.current = channel;
  r.running = true;
  if (!m_control.StartBackup(channel, r.start, r.end, r.folder, r.dstEnd)) {
    ShowMessageBox(SearchText(IDS_AVI_CREATE_FAILED), SearchText(IDS_ERROR), BoxIcon::Error);
    // No file and no end to wait for: the channel ends as failed.
    OnDirectChannelDone(kBackupStatusFailed);
  } else {
    r.partial |= 1u << channel;
  }
}

// --- End -----------------------------------------------------------------------------------------

QString CBackupRun::PartialRunText(int head) {
  // The text of a run that did not end whole: head, and each file that the channels which
  // did not end whole left partial, with the recorded time it holds.
  std::vector<PartialBackupFile> files;
  for (int ch = 0; ch < kMaxChannels; ++ch)
    if (m_r.partial & (1u << ch)) AddPartialBackupFiles(m_control.BackupFiles(ch), &files);
  return BackupFailureText(SearchText(head), SearchText(IDS_PARTIAL_BACKUP_FILE), files, m_r.end - m_r.start);
}

void CBackupRun::ReportRunEnd(int format) {
  m_r.reported = true;
  QString text;
  BoxIcon icon = BoxIcon::Error;
  switch (RunOutcome(m_r)) {
    case BackupOutcome::kNothing: return;
    case BackupOutcome::kSuccess:
      text = SearchText(format == kBackupFormatNsf ? IDS_NSF_BACKUP_OK : IDS_AVI_BACKUP_OK);
      icon = BoxIcon::Information;
      break;
    case BackupOutcome::kFailed: text = PartialRunText(IDS_REMOTE_BACKUP_ERROR); break;
    case BackupOutcome::kCancelled:
      text = PartialRunText(IDS_BACKUP_CANCELLED);
      icon = BoxIcon::Warning;
      break;
  }
  qCDebug(lcSearch, "backup ended: %s", qUtf8Printable(text));
  ShowMessageBox(text, GetSearchAppTitle(), icon);
}

bool CBackupRun::End(unsigned flags) {
  BackupRecord& r = m_r;
  CSearchConnect& connections = m_ctl.Connections();
  ++m_step;  // the steps of the run still to come are dropped
  const bool ran = r.running || connections.backupRunning;
  // The channels' ends that the control posts from here on belong to no run.
  connections.backupRunning = false;
  const int deviceClass = m_ctl.Connections().DeviceClass();
  if (ran && deviceClass <= kCamera) m_ctl.StopForBackupEnd();
  if (deviceClass == kDirectDevice) {
    if ((ran && !r.reported) || (flags & kBackupEndDialogRunning)) {
      // A direct run that did not end whole (cancelled, or its connection went): the
      // channel's file is closed now, so that the report can name it.
      m_control.StopBackup();
      if (ran && !r.reported) ReportRunEnd(r.format);
    }
    if ((flags & (kBackupEndDialogRunning | kBackupEndByRun)) != 0) m_ctl.StopDirectPlayback();
  }
  if (ran && deviceClass > kCamera) {
    connections.Stop(Purpose::kBackup);
    r.running = false;
    // The backup connections go; the writers of the channels still running end with what
    // they wrote. The search connections come back once their ends have been taken.
    connections.backupEnding = true;
    connections.DisconnectAll();
    // The run's end is told over the open dialog, which closes after it.
    After(m_timing.settleMs, [this] {
      TellRecorderRunEnd();
      m_view.CloseBackupDialog();
      Reconnect();
      Finish();
    });
    return true;
  }
  Finish();
  return false;
}

void CBackupRun::Finish() {
  m_r.highest = 0;
  m_r.running = false;
  m_ctl.Connections().backupRunning = false;
  m_view.ShowUnitsProgress(0);
  m_control.MuteAudio(false);
  m_ctl.ClearMarks();
  m_ctl.UnlockCalendar();
}

void CBackupRun::TellRecorderRunEnd() {
  if (RunOutcome(m_r) == BackupOutcome::kSuccess && m_view.BackupDialogOpen()) m_view.ShowRunProgress(100);
  ReportRunEnd(m_r.format);
}

void CBackupRun::Reconnect() {
  m_r.pending = 0;
  CSearchConnect& connections = m_ctl.Connections();
  connections.backupEnding = false;
  connections.SetConnectedMask(0);
  connections.Start(Purpose::kSearch);
  m_ctl.LockWhileReconnecting();
  m_view.ShowClosingWaitBox();
  m_ctl.StopForBackupEnd();
}

}  // namespace search
