// The direct device connection of the playback control: ConnectDevice logs one engine
// site in with the id "sdvr" and the device's password, and that site serves every
// channel of the device at once. Its outcome and answers come as Notify codes
// (yolctrl_ids.h): 1 the connection is being made, 3 logged in (channel count), 22 to 25
// refused, 2 lost after the login; SetSearchDate gives 4 with the month's day mask,
// GetDayTable gathers reply 36 of every channel and gives 5, after which GetDayTable
// copies the day's table out; PlayControl and SetPlayTime play all channels, whose
// positions come as 9; StartBackup writes one channel's recording from a time on, up to
// an end when it is given, into a file (the remote backup's writer) with 36 (position)
// and 16 (progress) until the program stops it or the device has nothing more, then 35;
// a connection that ends meanwhile ends it with 35 and kBackupConnectionLost, after
// Notify 2 of a loss.
//
// Everything here runs on the control's window thread but the methods, which may come from
// any thread; the state is under the control's lock, never held while the engine is
// called or an event fired.
#include <QLoggingCategory>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "viewer/protocol/playback_codes.h"
#include "viewer/site_session.h"
#include "viewer/vms_ctrl.h"
#include "viewer/vms_status.h"
#include "viewer/yolctrl/backup_file.h"
#include "viewer/yolctrl/direct_state.h"
#include "viewer/yolctrl/yol_ctrl.h"
#include "viewer/yolctrl/yol_log.h"

namespace yol {
namespace {

constexpr int64_t kDaySeconds = 86400;
constexpr int64_t kHourSeconds = 3600;
// A busy device is asked again this many times for the month and for a day.
constexpr int kMaxBusyRepeats = 5;
// The login id of a direct device connection.
constexpr char16_t kDirectUser[] = u"sdvr";


int64_t Midnight(int64_t t) {
  int64_t days = t / kDaySeconds;
  if (t % kDaySeconds < 0) --days;
  return days * kDaySeconds;
}

uint32_t ChannelsMask(int channels) { return channels >= 32 ? ~0u : (1u << channels) - 1; }

// The Notify code of a connection that ended before its login.
LONG RefusalNotify(LONG status) {
  switch (status) {
    case vms::STATUS_LOGIN_REFUSED: return kNotifyDirectWrongPassword;
    case vms::STATUS_TOO_MANY_CLIENTS: return kNotifyDirectConnectLimit;
    case vms::STATUS_SEND_FAILED:
    case vms::STATUS_NO_ANSWER:
    case vms::STATUS_DDNS_FAILED:
    case vms::STATUS_STREAM_TIMEOUT:
    case vms::STATUS_STREAM_SOCKET_ERROR:
    case vms::STATUS_QUEUE_ALLOC_FAILED:
    case vms::STATUS_CONNECT_FAILED:
    case vms::STATUS_IN_USE:
      return kNotifyDirectFailed;
    default:
      return kNotifyDirectRefused;  // another login result of the device
  }
}

// The caller's by-reference string of GetDayTable, or null.
BSTR* ByRefString(VARIANT* v) {
  if (v && v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
  if (!v || v->vt != (VT_BYREF | VT_BSTR) || !v->pbstrVal) return nullptr;
  return v->pbstrVal;
}

}  // namespace

std::array<uint32_t, vmsproto::kDayRows> DstRowBits(int64_t midnight, int64_t dstBegin, int64_t dstEnd) {
  std::array<uint32_t, vmsproto::kDayRows> bits{};
  if (dstBegin <= 0 || dstEnd <= 0) return bits;
  const int64_t next = midnight + kDaySeconds;
  if (dstBegin >= midnight && dstBegin < next) {
    // Clocks go forward: the hours after the skipped one.
    for (int64_t h = (dstBegin - midnight) / kHourSeconds + 1; h < 24; ++h)
      bits[static_cast<size_t>(h)] = kDaySlotDst | kDaySlotDstChange;
  } else if (dstEnd >= midnight && dstEnd < next) {
    // Clocks go back: the rows count the hours since midnight; row r, the change's hour,
    // is the repeated hour's second pass.
    const int64_t r = (dstEnd - midnight) / kHourSeconds;
    for (int64_t h = 0; h <= r && h < vmsproto::kDayRows; ++h)
      bits[static_cast<size_t>(h)] = kDaySlotDst | kDaySlotDstChange;
  } else {
    const bool inEffect =
        dstBegin < dstEnd ? midnight >= dstBegin && midnight < dstEnd : midnight < dstEnd || midnight >= dstBegin;
    if (inEffect)
      for (size_t h = 0; h < 24; ++h) bits[h] = kDaySlotDst;
  }
  return bits;
}

int CYolCtrl::PlayedSite() { return DirectLoggedIn() ? kDirectSite : kPurposeSearch; }

uint32_t CYolCtrl::NoteDirectShown(uint32_t mask) {
  MutexLock lock(m_lock);
  Direct& d = *m_direct;
  d.shown = mask;
  if (d.backup && (mask & (1u << d.backupChannel)) != 0) {
    // Shown once the backup ends.
    d.backupHidden = true;
    mask &= ~(1u << d.backupChannel);
  }
  return mask;
}

bool CYolCtrl::DirectLoggedIn() {
  MutexLock lock(m_lock);
  return m_direct->phase == Direct::Phase::LoggedIn;
}

void CYolCtrl::ForgetDirect() {
  // The backup, if any, has been ended before.
  MutexLock lock(m_lock);
  Direct& d = *m_direct;
  d.phase = Direct::Phase::Idle;
  d.channels = 0;
  d.monthBusy = 0;
  d.dayPending = 0;
  d.dayReady = false;
  d.playCommand = vmsproto::kPlayStop;
  d.played = 0;
  d.shown = 0;
  std::fill(std::begin(d.lastPlayTime), std::end(d.lastPlayTime), 0);
}

// ---------------------------------------------------------------------------------------
// Connection

HRESULT CYolCtrl::ConnectDevice(BSTR address, LONG port, LONG, BSTR password, LONG* ret_val) {
  // The third argument (the kind of connection) is not read: the device's own protocol.
  if (port < 1 || port > 65535 || !address || SysStringLen(address) == 0) return *ret_val = -1, S_OK;
  {
    MutexLock lock(m_lock);
    if (m_direct->phase != Direct::Phase::Idle) return *ret_val = -1, S_OK;
    m_direct->phase = Direct::Phase::Connecting;
  }
  BSTR user = SysAllocString(kDirectUser);
  const LONG r =
      m_inner->ConnectSite(kDirectSite, address, port, user, password, 1, vmsproto::kModePlayback, false);
  SysFreeString(user);
  if (r != 0) {
    ForgetDirect();
    return *ret_val = r, S_OK;
  }
  qCInfo(lcYol, "direct connection to port %d", static_cast<int>(port));
  PostMessage(Handle(), UM_YOL_DIRECT_NOTIFY, kNotifyDirectConnecting, 0);
  return *ret_val = 0, S_OK;
}

HRESULT CYolCtrl::DisconnectDevice(LONG* ret_val) {
  // A running backup keeps what it wrote; its channel ends as lost with the connection.
  EndDirectBackup(true, true);
  bool had;
  {
    MutexLock lock(m_lock);
    had = m_direct->phase != Direct::Phase::Idle;
  }
  ForgetDirect();
  LONG r;
  if (had) m_inner->vms_disconnect(kDirectSite, &r);
  return *ret_val = 0, S_OK;
}

void CYolCtrl::OnDirectStatus(LONG status) {
  switch (status) {
    case vms::STATUS_LIVE:
    case vms::STATUS_PLAYBACK:
    case vms::STATUS_BACKUP: {
      LONG count = 0;
      m_inner->vms_getmaxvideo(kDirectSite, &count);
      count = std::clamp<LONG>(count, 1, kChannels);
      {
        MutexLock lock(m_lock);
        if (m_direct->phase != Direct::Phase::Connecting) return;
        m_direct->phase = Direct::Phase::LoggedIn;
        m_direct->channels = static_cast<int>(count);
      }
      qCInfo(lcYol, "direct connection logged in, %d channels", static_cast<int>(count));
      Fire(kNotify, {kNotifyDirectLoggedIn, count, 0});
      return;
    }
    case vms::STATUS_DISCONNECTED:
    case vms::STATUS_RETRYING:
      return;  // the end of a session closed here, and a retry never asked for
    default:
      break;
  }
  if (status >= 0) return;
  Direct::Phase was;
  {
    MutexLock lock(m_lock);
    was = m_direct->phase;
  }
  if (was == Direct::Phase::Idle) return;
  // What the lost connection's backup wrote is kept; the program hears the loss, and the
  // backup's channel ends as lost after it (Notify 35).
  EndDirectBackup(true, true);
  ForgetDirect();
  LONG r;
  m_inner->vms_disconnect(kDirectSite, &r);
  const bool lost = was == Direct::Phase::LoggedIn;
  qCInfo(lcYol, "direct connection %s: %d", lost ? "lost" : "not made", static_cast<int>(status));
  Fire(kNotify, {lost ? kNotifyDirectLost : RefusalNotify(status), 0, status});
}

void CYolCtrl::OnDirectEvent(LONG code, LONG channel, LONG value) {
  switch (code) {
    case vms::VMS_EV_STATUS:
      OnDirectStatus(value);
      return;
    case vms::VMS_EV_LOGDATE: {
      bool again = false;
      int64_t t = 0;
      {
        MutexLock lock(m_lock);
        if (m_direct->phase != Direct::Phase::LoggedIn) return;
        if (value == vmsproto::kSearchBusy && m_direct->monthBusy < kMaxBusyRepeats) {
          ++m_direct->monthBusy;
          again = true;
          t = m_direct->monthTime;
        }
      }
      LONG r = 0;
      if (again) {
        m_inner->vms_reqlogdate(kDirectSite, static_cast<LONG>(t), &r);
        return;
      }
      LONG mask = value < 0 ? value : 0;
      if (value >= 0) m_inner->vms_getlogdate(kDirectSite, &mask);
      Fire(kNotify, {kNotifyDirectMonth, 0, mask});
      return;
    }
    case vms::VMS_EV_LOGINFO:
      if (ChannelOk(channel)) OnDirectDayInfo(static_cast<int>(channel), value);
      return;
    case vms::VMS_EV_CHNAME:
      if (ChannelOk(channel)) Fire(kChannelNameReady, {channel});
      return;
    case vms::VMS_EV_REPLY24:  // message 24: playback refused
    case vms::VMS_EV_REPLY32:  // message 32: nothing more recorded in the play direction
      if (!ChannelOk(channel)) return;
      {
        // On the backup's channel either ends the backup: 32 once the queue is written.
        MutexLock lock(m_lock);
        BackupJob* job = m_direct->backup.get();
        if (job && m_direct->backupChannel == channel) {
          if (code == vms::VMS_EV_REPLY32) {
            job->rangeDone = true;
          } else {
            job->refusal = value < 0 ? static_cast<int>(value) : kBackupFailed;
          }
          job->wake.Set();
          return;
        }
      }
      if (code == vms::VMS_EV_REPLY24) {
        Fire(kNotify, {kNotifyPlaybackRefused, channel, value});
      } else {
        Fire(kPlaybackEnded, {channel, value});
      }
      return;
    default:
      return;
  }
}

// ---------------------------------------------------------------------------------------
// Month and day

HRESULT CYolCtrl::SetSearchDate(LONG time, LONG* ret_val) {
  if (time <= 0) return *ret_val = -1, S_OK;
  {
    MutexLock lock(m_lock);
    if (m_direct->phase != Direct::Phase::LoggedIn) return *ret_val = -1, S_OK;
    m_direct->monthTime = time;
    m_direct->monthBusy = 0;
  }
  return m_inner->vms_reqlogdate(kDirectSite, time, ret_val);
}

HRESULT CYolCtrl::GetDayTable(LONG time, LONG, VARIANT* table, LONG* ret_val) {
  // A table that is complete is copied into the caller's by-reference byte string during
  // the call (1); otherwise the day's search starts (0) and Notify 5 tells when it is.
  BSTR* out = ByRefString(table);
  if (!out || time <= 0) return *ret_val = -1, S_OK;
  const int64_t day = Midnight(time);
  std::vector<uint32_t> copy;
  int channels;
  {
    MutexLock lock(m_lock);
    Direct& d = *m_direct;
    if (d.phase != Direct::Phase::LoggedIn) return *ret_val = -1, S_OK;
    channels = d.channels;
    if (d.dayReady && d.day == day) {
      copy = d.table;
      d.dayReady = false;
    } else {
      d.day = day;
      std::fill(d.table.begin(), d.table.end(), 0);
      d.dayPending = ChannelsMask(channels);
      d.dayBusy = 0;
      d.dayReady = false;
    }
  }
  if (!copy.empty()) {
    SysFreeString(*out);
    *out = SysAllocStringByteLen(reinterpret_cast<const char*>(copy.data()),
                                 static_cast<UINT>(copy.size() * sizeof(uint32_t)));
    return *ret_val = *out ? 1 : -1, S_OK;
  }
  LONG r = 0;
  for (int ch = 0; ch < channels; ++ch) m_inner->vms_reqloginfo(kDirectSite, ch, static_cast<LONG>(day), &r);
  return *ret_val = 0, S_OK;
}

void CYolCtrl::OnDirectDayInfo(int channel, LONG status) {
  const uint32_t bit = 1u << channel;
  int64_t day;
  bool again = false;
  {
    MutexLock lock(m_lock);
    Direct& d = *m_direct;
    if ((d.dayPending & bit) == 0) return;
    day = d.day;
    if (status == vmsproto::kSearchBusy && d.dayBusy < kMaxBusyRepeats) {
      ++d.dayBusy;
      again = true;
    }
  }
  LONG r = 0;
  if (again) {
    m_inner->vms_reqloginfo(kDirectSite, channel, static_cast<LONG>(day), &r);
    return;
  }
  // The channel's 25 rows of 30 bytes, a copy.
  BSTR block = nullptr;
  if (status >= 0) {
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_BSTR;
    ref.pbstrVal = &block;
    m_inner->vms_getloginfo(kDirectSite, channel, &ref, &r);
    if (r != 1 || !block || SysStringByteLen(block) != vmsproto::kDayBlockSize) r = 0;
  }
  bool complete = false;
  {
    MutexLock lock(m_lock);
    Direct& d = *m_direct;
    if ((d.dayPending & bit) != 0 && d.day == day) {
      if (r == 1) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(block);
        for (int h = 0; h < vmsproto::kDayRows; ++h)
          for (int s = 0; s < vmsproto::kDaySlotsPerRow; ++s)
            if (bytes[h * vmsproto::kDayRowBytes + s / 8] & (1u << (s % 8)))
              d.table[static_cast<size_t>(h * vmsproto::kDaySlotsPerRow + s)] |= bit;
      }
      d.dayPending &= ~bit;
      complete = d.dayPending == 0;
    }
  }
  SysFreeString(block);
  if (!complete) return;
  // Daylight saving as the device's replies tell it.
  LONG begin = 0;
  LONG end = 0;
  m_inner->vms_getdlsbegin(kDirectSite, &begin);
  m_inner->vms_getdlsend(kDirectSite, &end);
  const auto rows = DstRowBits(day, begin, end);
  {
    MutexLock lock(m_lock);
    Direct& d = *m_direct;
    if (d.day != day || d.dayPending != 0) return;  // another day asked meanwhile
    for (int h = 0; h < vmsproto::kDayRows; ++h)
      for (int s = 0; s < vmsproto::kDaySlotsPerRow; ++s)
        d.table[static_cast<size_t>(h * vmsproto::kDaySlotsPerRow + s)] |= rows[static_cast<size_t>(h)];
    d.dayReady = true;
  }
  Fire(kNotify, {kNotifyDirectDayTable, 0, 0});
}

// ---------------------------------------------------------------------------------------
// Playback: every channel of the device but the one being backed up.

HRESULT CYolCtrl::PlayControl(LONG command, LONG, LONG* ret_val) {
  if (!vmsproto::IsPlayCommand(command)) return *ret_val = -1, S_OK;
  uint32_t channels;
  {
    MutexLock lock(m_lock);
    Direct& d = *m_direct;
    if (d.phase != Direct::Phase::LoggedIn) return *ret_val = -1, S_OK;
    d.playCommand = static_cast<int>(command);
    channels = ChannelsMask(d.channels);
    if (d.backup) channels &= ~(1u << d.backupChannel);
    d.played = channels;
    std::fill(std::begin(d.lastPlayTime), std::end(d.lastPlayTime), 0);
  }
  RestartFrameRate(kDirectSite, channels, command);
  LONG r = 0;
  for (int ch = 0; ch < kChannels; ++ch)
    if (channels & (1u << ch)) m_inner->vms_searchtransfer(kDirectSite, ch, 0, 0, command, &r);
  return *ret_val = 0, S_OK;
}

HRESULT CYolCtrl::SetPlayTime(LONG time, LONG* ret_val) {
  // The position moves; the play command in force goes on from there.
  if (time <= 0) return *ret_val = -1, S_OK;
  uint32_t channels;
  int command;
  {
    MutexLock lock(m_lock);
    Direct& d = *m_direct;
    if (d.phase != Direct::Phase::LoggedIn) return *ret_val = -1, S_OK;
    command = d.playCommand;
    channels = ChannelsMask(d.channels);
    if (d.backup) channels &= ~(1u << d.backupChannel);
    d.played = channels;
    std::fill(std::begin(d.lastPlayTime), std::end(d.lastPlayTime), 0);
  }
  LONG r = 0;
  for (int ch = 0; ch < kChannels; ++ch)
    if (channels & (1u << ch)) m_inner->vms_searchtransfer(kDirectSite, ch, time, 0, command, &r);
  return *ret_val = 0, S_OK;
}

void CYolCtrl::PollDirect() {
  int channels;
  int backupChannel;
  uint32_t played;
  {
    MutexLock lock(m_lock);
    const Direct& d = *m_direct;
    if (d.phase != Direct::Phase::LoggedIn) return;
    channels = d.channels;
    backupChannel = d.backup ? d.backupChannel : -1;
    played = d.played;
  }
  for (int ch = 0; ch < channels; ++ch) {
    LONG t = 0;
    m_inner->vms_getremoteplaybacktime(kDirectSite, ch, &t);
    if (t <= 0) continue;
    if (ch == backupChannel) {
      LONG units;
      {
        MutexLock lock(m_lock);
        Direct& d = *m_direct;
        if (!d.backup || d.backupChannel != ch || t <= d.lastBackupPosition || t < d.backupStart) continue;
        if (t == d.backup->before) continue;  // no report of this backup yet
        d.backup->before = 0;
        d.lastBackupPosition = t;
        // Progress in 15-second units from the start to the end of its day.
        const int64_t all = std::clamp<int64_t>((d.backupDayEnd - d.backupStart) / vmsproto::kDaySlotSeconds, 1, 0xFFFF);
        const int64_t done = std::clamp<int64_t>((t - d.backupStart) / vmsproto::kDaySlotSeconds, 0, all);
        units = static_cast<LONG>(done | all << 16);
      }
      Fire(kNotify, {kNotifyDirectBackupPosition, t, ch});
      Fire(kNotify, {kNotifyDirectBackupProgress, ch, units});
      continue;
    }
    if ((played & (1u << ch)) == 0) continue;
    {
      MutexLock lock(m_lock);
      if (m_direct->lastPlayTime[ch] == t) continue;
      m_direct->lastPlayTime[ch] = t;
    }
    Fire(kNotify, {kNotifyDirectPlayTime, ch, t});
  }
}

// ---------------------------------------------------------------------------------------
// Backup: one channel at a time, from a time on up to its end, or until the program stops it.

HRESULT CYolCtrl::StartBackup(LONG channel, LONG, LONG start, BSTR folder, LONG end, LONG, LONG, LONG* ret_val) {
  // 1: the backup runs; 0: not started (no file can be made). The device sends the range
  // from start up to end (its last picture before end; 0: to the day's last recording)
  // and then tells that it has nothing more. All zeros stop the running one: what is
  // queued is written, the file closed and Notify 35 follows.
  if (start == 0) {
    int ch;
    {
      MutexLock lock(m_lock);
      ch = m_direct->backup ? m_direct->backupChannel : -1;
    }
    if (ch < 0) return *ret_val = 0, S_OK;
    LONG r;
    m_inner->vms_searchtransfer(kDirectSite, ch, 0, 0, vmsproto::kPlayStop, &r);
    EndDirectBackup(false);  // its writer posts the end
    return *ret_val = 1, S_OK;
  }
  const std::string dir = BackupFolderOf(folder);
  if (!ChannelOk(channel) || start < 0 || (end != 0 && end <= start) || dir.empty()) return *ret_val = 0, S_OK;
  int format;
  LONG stale = 0;
  {
    MutexLock lock(m_lock);
    const Direct& d = *m_direct;
    if (d.phase != Direct::Phase::LoggedIn || channel >= d.channels || d.backup) return *ret_val = 0, S_OK;
    format = IsBackupFormat(m_backupFormat) ? m_backupFormat : kBackupAvi;
  }
  // The folder's missing levels are made now: a folder that cannot hold the file fails
  // here, as the program expects.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || ::access(dir.c_str(), W_OK) != 0) {
    qCWarning(lcYol, "direct backup of channel %d: the folder cannot be written", static_cast<int>(channel));
    return *ret_val = 0, S_OK;
  }
  // Pictures of an earlier playback still queued are not this backup's.
  if (!m_inner->DropQueuedFrames(kDirectSite, channel)) return *ret_val = 0, S_OK;
  m_inner->vms_getremoteplaybacktime(kDirectSite, channel, &stale);
  // A screen showing the channel would take its pictures too: it shows nothing meanwhile.
  bool hide;
  {
    MutexLock lock(m_lock);
    hide = (m_direct->shown & (1u << channel)) != 0;
  }
  LONG r = 0;
  if (hide) m_inner->vms_setsplitchannel(channel, 0, 0, 0, &r);
  // The file is named by the time the operator chose, on the wall clock; the device tells
  // its daylight saving with the day's search.
  LONG dstBegin = 0;
  LONG dstEnd = 0;
  m_inner->vms_getdlsbegin(kDirectSite, &dstBegin);
  m_inner->vms_getdlsend(kDirectSite, &dstEnd);
  auto job = std::make_unique<BackupJob>();
  job->site = kDirectSite;
  job->doneMessage = UM_YOL_DIRECT_BACKUP_DONE;
  job->folder = dir;
  job->start = WallClockOf(start, dstBegin, dstEnd);
  job->format = format;
  job->before = stale;  // the last report of the channel, not this backup's
  BackupJob* j = job.get();
  const int ch = static_cast<int>(channel);
  job->thread = Thread::CreateSuspended([this, ch, j] { return BackupProc(ch, *j); });
  if (!job->thread) return *ret_val = 0, S_OK;
  {
    MutexLock lock(m_lock);
    Direct& d = *m_direct;
    if (d.backup) return *ret_val = 0, S_OK;  // another call was quicker
    d.backup = std::move(job);
    d.backupChannel = ch;
    d.backupHidden = hide;
    d.backupStart = start;
    d.backupDayEnd = end > 0 ? std::min<int64_t>(end, Midnight(start) + kDaySeconds) : Midnight(start) + kDaySeconds;
    d.lastBackupPosition = 0;
    d.played &= ~(1u << ch);  // its positions are the backup's
    m_backupFiles[ch].clear();
  }
  j->thread->Resume();
  m_inner->vms_searchtransfer(kDirectSite, channel, start, end, vmsproto::kPlayForward, &r);
  if (r != 0) {
    EndDirectBackup(true);
    return *ret_val = 0, S_OK;
  }
  qCInfo(lcYol, "direct backup of channel %d from %ld", ch, static_cast<long>(start));
  return *ret_val = 1, S_OK;
}

int CYolCtrl::EndDirectBackup(bool stop, bool report) {
  std::unique_ptr<BackupJob> job;
  int channel;
  bool hidden;
  {
    MutexLock lock(m_lock);
    job = std::move(m_direct->backup);
    channel = m_direct->backupChannel;
    hidden = m_direct->backupHidden;
    m_direct->backupChannel = -1;
    m_direct->backupHidden = false;
  }
  if (!job) return -1;
  EndJob(*job, channel, stop, report);
  if (hidden) ShowAgain(channel);
  return channel;
}

void CYolCtrl::ShowAgain(int channel) {
  // The screen of a backup's channel shows it again, unless the screens changed meanwhile.
  bool show;
  {
    MutexLock lock(m_lock);
    const Direct& d = *m_direct;
    show = d.phase == Direct::Phase::LoggedIn && (d.shown & (1u << channel)) != 0;
  }
  if (show) BindChannelScreen(channel, kDirectSite);
}

void CYolCtrl::OnDirectBackupDone(int channel, int status) {
  if (!ChannelOk(channel)) return;
  {
    // The writer has ended: its thread is joined here, unless a stop took it already.
    std::unique_ptr<BackupJob> job;
    bool hidden = false;
    {
      MutexLock lock(m_lock);
      Direct& d = *m_direct;
      if (d.backup && d.backupChannel == channel && d.backup->ended.load()) {
        job = std::move(d.backup);
        hidden = d.backupHidden;
        d.backupChannel = -1;
        d.backupHidden = false;
      }
    }
    if (job) job->thread->Join(INFINITE);
    if (hidden) ShowAgain(channel);
  }
  Fire(kNotify, {kNotifyDirectBackupDone, channel, status});
}

}  // namespace yol
