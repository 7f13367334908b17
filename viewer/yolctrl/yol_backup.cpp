// Remote backups of the playback control. StartRemoteBackup asks the backup site's
// channel for its range (command 25 on the channel's stream) and starts the channel's
// writer thread, which takes the channel's access units from its frame queue as they come
// (no decoding) and writes them into the channel's files (backup_file.h). Message 48 (the
// range sent) lets the writer finish once the queue is empty; message 24 ends it as busy
// (-4) or failed. BackupChannelDone (channel, 0, status) follows the writer's end; the
// recorded position of the device's sender reports is BackupTime. The files are named by
// the range's start on the wall clock, with the daylight saving that the search site's day
// search told of the same device.
#include <QLoggingCategory>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/com/text.h"
#include "platform/win/thread.h"
#include "viewer/protocol/playback_codes.h"
#include "viewer/site_session.h"
#include "viewer/vms_ctrl.h"
#include "viewer/vms_status.h"
#include "viewer/yolctrl/backup_file.h"
#include "viewer/yolctrl/backup_job.h"
#include "viewer/yolctrl/yol_ctrl.h"
#include "viewer/yolctrl/yol_log.h"

namespace yol {
namespace {

// How long the writer waits for the next unit before it looks again; its wake event cuts
// the wait short when the range is done or the writer is stopped.
constexpr unsigned kWriterPollMs = 5;

}  // namespace

std::string BackupFolderOf(BSTR folder) {
  std::string f = folder ? Utf16ToUtf8(std::u16string_view(folder, SysStringLen(folder))) : std::string();
  while (f.size() > 1 && (f.back() == '\\' || f.back() == '/')) f.pop_back();
  return f;
}

unsigned CYolCtrl::BackupProc(int channel, BackupJob& job) {
  BackupFile file(job.folder, channel, job.start, job.format);
  std::vector<uint8_t> unit(vms::kAccessUnitBytes);
  bool written = true;
  while (written) {
    uint32_t rtpTime = 0;
    const int n = m_inner->PopQueuedFrame(job.site, channel, unit.data(), unit.size(), &rtpTime);
    if (n > 0) {
      written = file.Add(unit.data(), static_cast<size_t>(n), rtpTime);
      continue;
    }
    if (job.stop.load() || job.refusal.load() != 0) break;
    if (job.rangeDone.load() && m_inner->QueuedFrameBytes(job.site, channel) == 0) break;
    job.wake.Wait(kWriterPollMs);
  }
  const bool finished = file.Finish();
  if (job.refusal.load() != 0) {
    job.status = job.refusal.load() == vmsproto::kPlaybackRefusedBusy ? kBackupBusy : kBackupFailed;
  } else {
    job.status = finished ? kBackupDone : file.Status();
  }
  std::vector<BackupFileLength> files = file.FileLengths();
  for (const BackupFileLength& f : files)
    qCInfo(lcYol, "backup of channel %d: %s, %lld ms", channel, f.path.c_str(), static_cast<long long>(f.ms));
  qCInfo(lcYol, "backup of channel %d ended: %d, %lld pictures", channel, job.status,
         static_cast<long long>(file.Pictures()));
  {
    MutexLock lock(m_lock);
    m_backupFiles[channel] = std::move(files);
  }
  job.ended = true;
  if (!job.stop.load() && !job.reported.exchange(true))
    PostMessage(Handle(), job.doneMessage, static_cast<WPARAM>(channel), job.status);
  return 0;
}

void CYolCtrl::NoteSearchedDst() {
  LONG begin = 0;
  LONG end = 0;
  m_inner->vms_getdlsbegin(kPurposeSearch, &begin);
  m_inner->vms_getdlsend(kPurposeSearch, &end);
  MutexLock lock(m_lock);
  const PurposeSite& s = m_sites[kPurposeSearch];
  if (s.phase != Phase::LoggedIn) return;  // an answer after its connection ended tells nothing
  m_searchedDst = SearchedDst{s.address, s.port, std::max<LONG>(begin, 0), std::max<LONG>(end, 0)};
}

HRESULT CYolCtrl::StartRemoteBackup(LONG channel, LONG start, LONG end, BSTR folder, LONG, LONG, LONG format, LONG,
                                    LONG* ret_val) {
  if (!ChannelOk(channel)) return *ret_val = -1, S_OK;
  if (start == 0 && end == 0) {
    // Stops the channel: what was written is kept and closed; BackupChannelDone follows.
    LONG r;
    m_inner->vms_searchtransfer(kPurposeBackup, channel, 0, 0, vmsproto::kPlayStop, &r);
    EndBackup(channel, false);  // its writer posts the end
    return *ret_val = 0, S_OK;
  }
  const std::string dir = BackupFolderOf(folder);
  if (start <= 0 || end <= start || dir.empty() || !LoggedIn(kPurposeBackup) ||
      BoundMask(kPurposeBackup, 1ull << channel) == 0)
    return *ret_val = -1, S_OK;
  auto job = std::make_unique<BackupJob>();
  job->folder = dir;
  m_inner->vms_getremoteplaybacktime(kPurposeBackup, channel, &job->before);
  {
    MutexLock lock(m_lock);
    if (m_backups[channel]) return *ret_val = -1, S_OK;  // one run per channel
    // The file is named by the time the operator chose, on the wall clock: the recorder's
    // clock runs on standard time, its daylight saving is known from a day's search of the
    // same device (else the name keeps the recorder's clock).
    const PurposeSite& b = m_sites[kPurposeBackup];
    const bool searched = b.port == m_searchedDst.port && b.address == m_searchedDst.address;
    job->start = searched ? WallClockOf(start, m_searchedDst.begin, m_searchedDst.end) : start;
    if (IsBackupFormat(format)) m_backupFormat = format;
    job->format = IsBackupFormat(m_backupFormat) ? m_backupFormat : kBackupAvi;
    m_lastBackupTime[channel] = 0;
    m_backupFiles[channel].clear();
  }
  BackupJob* j = job.get();
  job->thread = Thread::CreateSuspended([this, channel, j] { return BackupProc(channel, *j); });
  if (!job->thread) return *ret_val = -1, S_OK;
  {
    MutexLock lock(m_lock);
    m_backups[channel] = std::move(job);
  }
  j->thread->Resume();
  LONG r = 0;
  m_inner->vms_searchtransfer(kPurposeBackup, channel, start, end, vmsproto::kPlayForward, &r);
  if (r != 0) {
    EndBackup(channel, true);
    return *ret_val = -1, S_OK;
  }
  return *ret_val = 0, S_OK;
}

int CYolCtrl::EndBackup(int channel, bool stop, bool report) {
  std::unique_ptr<BackupJob> job;
  {
    MutexLock lock(m_lock);
    job = std::move(m_backups[channel]);
  }
  if (!job) return 1;
  EndJob(*job, channel, stop, report);
  return job->status;
}

void CYolCtrl::EndJob(BackupJob& job, int channel, bool stop, bool report) {
  if (stop) {
    job.stop = true;
  } else {
    job.rangeDone = true;
  }
  job.wake.Set();
  job.thread->Join(INFINITE);
  // The writer has ended: an end it did not post is posted here, once.
  if (report && !job.reported.exchange(true))
    PostMessage(Handle(), job.doneMessage, static_cast<WPARAM>(channel), kBackupConnectionLost);
}

void CYolCtrl::EndAllBackups(bool report) {
  for (int ch = 0; ch < kChannels; ++ch) EndBackup(ch, true, report);
}

void CYolCtrl::OnBackupMessage(int channel, int code, LONG value) {
  MutexLock lock(m_lock);
  BackupJob* job = m_backups[channel].get();
  if (!job) return;
  if (code == vms::VMS_EV_REPLY48) {
    job->rangeDone = true;
  } else {
    job->refusal = value < 0 ? static_cast<int>(value) : kBackupFailed;
  }
  job->wake.Set();
}

void CYolCtrl::OnBackupDone(int channel, int status) {
  if (!ChannelOk(channel)) return;
  {
    // The writer has ended: its thread is joined here, unless a stop took it already.
    std::unique_ptr<BackupJob> job;
    {
      MutexLock lock(m_lock);
      if (m_backups[channel] && m_backups[channel]->ended.load()) job = std::move(m_backups[channel]);
    }
    if (job) job->thread->Join(INFINITE);
  }
  Fire(kBackupChannelDone, {channel, 0, status});
}

void CYolCtrl::PollBackupTimes() {
  for (int ch = 0; ch < kChannels; ++ch) {
    {
      MutexLock lock(m_lock);
      if (!m_backups[ch]) continue;
    }
    LONG t = 0;
    m_inner->vms_getremoteplaybacktime(kPurposeBackup, ch, &t);
    if (t <= 0) continue;
    {
      MutexLock lock(m_lock);
      BackupJob* job = m_backups[ch].get();
      if (!job || m_lastBackupTime[ch] >= t) continue;
      if (t == job->before) continue;  // no report of this run yet
      job->before = 0;
      m_lastBackupTime[ch] = t;
    }
    Fire(kBackupTime, {ch, t, 0, 0, 0});
  }
}

HRESULT CYolCtrl::GetBackupFiles(LONG channel, BSTR* ret_val) {
  std::u16string text;
  if (ChannelOk(channel)) {
    MutexLock lock(m_lock);
    for (const BackupFileLength& f : m_backupFiles[channel])
      text += Utf8ToUtf16(std::to_string(f.ms) + "\t" + f.path + "\n");
  }
  *ret_val = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return S_OK;
}

HRESULT CYolCtrl::IsChannelBackupLocked(LONG channel, LONG* ret_val) {
  // The stream's no-authority flag (kept from protocol version 10): the user may not back
  // the channel up.
  if (!ChannelOk(channel)) return *ret_val = 0, S_OK;
  for (int p : {kPurposeBackup, kPurposeSearch, kPurposeLive}) {
    if (!LoggedIn(p)) continue;
    LONG flag = 0;
    m_inner->vms_getevent_isnoauthority(p, channel, &flag);
    return *ret_val = flag > 0 ? 1 : 0, S_OK;
  }
  return *ret_val = 0, S_OK;
}

}  // namespace yol
