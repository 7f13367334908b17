/*
 * Turns each typed request from the search program into a call on the held YolControl. Plain
 * requests go through Call, which takes a DISPID from yolctrl_ids and a list of LONG arguments.
 * Text answers come through CallText, and requests that carry strings, buffers or tables use
 * YolControl's own named methods. The class keeps no state of its own beyond the reference to the
 * control. 64-bit times and masks are narrowed to LONG on the way in, and both stop requests reuse
 * their start calls with zeroed arguments.
 */
#include "search/core/playback_control.h"

#include "search/core/yol_control.h"
#include "viewer/yolctrl/yolctrl_ids.h"

namespace search {
namespace {

// The control's times and masks are 32-bit values.
LONG L(int64_t v) { return static_cast<LONG>(v); }

}  // namespace

void PlaybackControl::ConnectDevice(const QString& address, int port, const QString& password) {
  // The third argument is fixed at 1 for every device connection made here.
  m_control.ConnectDevice(address, port, 1, password);
}
void PlaybackControl::DisconnectDevice() { m_control.Call(yol::kDisconnectDevice, {}); }
void PlaybackControl::ConnectChannel(const QString& user, const QString& password, const QString& address,
                                     int port, int purpose, int channel) {
  m_control.ConnectChannel(user, password, address, port, purpose, channel);
}
void PlaybackControl::DisconnectChannel(int channel) { m_control.Call(yol::kDisconnectChannel, {channel}); }
void PlaybackControl::StopRemoteBackup(int channel) {
  // A stop is a StartRemoteBackup with zero times, an empty folder and format 0. Its return value
  // is dropped, unlike in StartRemoteBackup below.
  m_control.StartRemoteBackup(channel, 0, 0, QString(), 0, 0);
}
void PlaybackControl::SetConnectedChannelCount(int count) {
  m_control.Call(yol::kSetConnectedChannelCount, {count});
}
void PlaybackControl::EnableChannel(int channel, bool on) {
  m_control.Call(yol::kEnableChannel, {channel, on ? 1 : 0});
}
QString PlaybackControl::ResolvedAddress() { return m_control.CallText(yol::kGetResolvedAddress, 0); }
QString PlaybackControl::DdnsAddress() { return m_control.CallText(yol::kGetDdnsAddress, 0); }
int PlaybackControl::ChannelCount(int channel) { return m_control.Call(yol::kGetChannelCount, {channel}); }
int PlaybackControl::ExtraChannelCount() { return m_control.Call(yol::kGetExtraChannelCount, {0}); }
int PlaybackControl::ModelCode(int channel) { return m_control.Call(yol::kGetModelCode, {channel}); }
int PlaybackControl::AlarmSupport() { return m_control.Call(yol::kGetAlarmSupport, {0}); }
int PlaybackControl::ProtocolVersion() { return m_control.Call(yol::kGetProtocolVersion, {0}); }
int PlaybackControl::DeviceFamily() { return m_control.Call(yol::kGetDeviceFamily, {0}); }
QString PlaybackControl::ChannelName(int channel) { return m_control.CallText(yol::kGetChannelName, channel); }
void PlaybackControl::RequestChannelName(int channel) { m_control.Call(yol::kRequestChannelName, {channel}); }

void PlaybackControl::InitControl() { m_control.Call(yol::kInitControl, {0}); }
void PlaybackControl::SetOption(int option) { m_control.Call(yol::kSetOption, {option}); }
void PlaybackControl::SetNotifyMessage(unsigned message) {
  // The first argument is fixed at 0. The message number is passed as LONG.
  m_control.Call(yol::kSetNotifyMessage, {0, static_cast<LONG>(message)});
}
void PlaybackControl::ResetView() { m_control.Call(yol::kResetView, {}); }
void PlaybackControl::SetDisplayMode(int mode) { m_control.Call(yol::kSetDisplayMode, {mode}); }
// first is narrowed with L. For layouts 100 + k and 200 + k, where first is a channel mask, only
// the bits LONG holds reach the control.
void PlaybackControl::SetSplit(uint64_t first, int code) { m_control.Call(yol::kSetSplit, {L(first), code}); }
void PlaybackControl::SetChannelMask(int kind, uint64_t mask) {
  m_control.Call(yol::kSetChannelMask, {kind, L(mask)});
}
int PlaybackControl::CurrentChannel() { return m_control.Call(yol::kCurrentChannel, {}); }
int PlaybackControl::SplitCount() { return m_control.Call(yol::kSplitCount, {}); }
void PlaybackControl::SetChannelTitle(int channel, const QString& title) {
  m_control.SetChannelTitle(channel, title);
}
void PlaybackControl::ShowStatusText(const QString& text) { m_control.ShowStatusText(text); }
void PlaybackControl::ShowStatusText2(const QString& text) { m_control.ShowStatusText2(text); }
void PlaybackControl::EnableLiveItems(bool on) {
  // One Call per live item, each with the same 1/0 flag, made in the order listed.
  for (DISPID id : {yol::kEnableLiveItem47, yol::kEnableLiveItem46, yol::kEnableLiveItem44,
                    yol::kEnableLiveItem45, yol::kEnableLiveItem48})
    m_control.Call(id, {on ? 1 : 0});
}

void PlaybackControl::SetVideoSize(VideoSize size) {
  // Each of the four sizes has its own argumentless DISPID. A value outside the enum makes no
  // call.
  switch (size) {
    case VideoSize::kSameAsControl: m_control.Call(yol::kVideoSizeFit, {}); break;
    case VideoSize::kHalf: m_control.Call(yol::kVideoSize50, {}); break;
    case VideoSize::kActual: m_control.Call(yol::kVideoSize100, {}); break;
    case VideoSize::kDouble: m_control.Call(yol::kVideoSize200, {}); break;
  }
}

void PlaybackControl::PauseLive(bool on) { m_control.Call(yol::kPauseLive, {on ? 1 : 0}); }
void PlaybackControl::MuteAudio(bool on) { m_control.Call(yol::kMuteAudio, {on ? 1 : 0}); }
void PlaybackControl::SetVolume(int volume) { m_control.Call(yol::kSetVolume, {volume}); }
void PlaybackControl::LocalRecordOff() { m_control.LocalRecordOff(); }
void PlaybackControl::EnableAudio(bool on) { m_control.Call(yol::kEnableAudio, {on ? 1 : 0}); }
void PlaybackControl::SetChannelAudio(int channel, bool on) {
  m_control.Call(yol::kSetChannelAudio, {channel, on ? 1 : 0});
}
void PlaybackControl::SetAlarmOut(int value) { m_control.Call(yol::kSetAlarmOut, {value}); }
void PlaybackControl::SetAlarmOut2(int output, int on) { m_control.Call(yol::kSetAlarmOut2, {output, on}); }
void PlaybackControl::SetAlarmOut3(int output, int on, int value) {
  m_control.Call(yol::kSetAlarmOut3, {output, on, value});
}
void PlaybackControl::PtzCommand(int code) { m_control.Call(yol::kPtzCommand, {code}); }
void PlaybackControl::PtzChannelCommand(int channel, int code, int value) {
  m_control.Call(yol::kPtzChannelCommand, {channel, code, value});
}

void PlaybackControl::PrepareSearch() { m_control.Call(yol::kPrepareSearch, {0}); }
void PlaybackControl::SetSearchDate(int64_t time) { m_control.Call(yol::kSetSearchDate, {L(time)}); }
// The month search always names channel 0 and passes the narrowed time. Per-channel answers are
// then read with MonthResult.
void PlaybackControl::SearchMonth(int64_t time) { m_control.Call(yol::kSearchMonth, {0, L(time)}); }
int PlaybackControl::MonthResult(int channel) { return m_control.Call(yol::kGetMonthResult, {channel}); }
void PlaybackControl::SearchDay(int channel, int64_t time) {
  m_control.Call(yol::kSearchDay, {channel, L(time)});
}
bool PlaybackControl::DayResult(int channel, std::vector<uint8_t>* block) {
  // True only when the control produced a block and its length is exactly kDayResultBytes. A block
  // of another length gives false, even though block was filled. block must not be null, since its
  // size is read.
  return m_control.GetDayResult(channel, block) && block->size() == size_t(kDayResultBytes);
}
bool PlaybackControl::DayTable(int64_t time, search::DayTable* table) {
  return m_control.GetDayTable(L(time), table);
}
int64_t PlaybackControl::DstStartTime() { return m_control.Call(yol::kGetDstStartTime, {0}); }
int64_t PlaybackControl::DstEndTime() { return m_control.Call(yol::kGetDstEndTime, {0}); }
int PlaybackControl::DstState() { return m_control.GetDstState(0); }
void PlaybackControl::StartPlayback(int channel, int64_t time, int command) {
  // The third argument is fixed at 0, and the command goes last.
  m_control.Call(yol::kStartPlayback, {channel, L(time), 0, command});
}
void PlaybackControl::StartPlaybackMulti(int channel, int64_t time, int command, bool keyFramesOnly,
                                         uint64_t mask) {
  // The flag goes as 1 or 0. The mask is handed to YolControl as the full uint64_t, not narrowed
  // with L.
  m_control.StartPlaybackMulti(channel, L(time), command, keyFramesOnly ? 1 : 0, mask);
}
// The second argument is fixed at 0.
void PlaybackControl::PlayControl(int command) { m_control.Call(yol::kPlayControl, {command, 0}); }
void PlaybackControl::SetPlayTime(int64_t time) { m_control.Call(yol::kSetPlayTime, {L(time)}); }

void PlaybackControl::SetBackupFormat(int format) { m_control.Call(yol::kSetBackupFormat, {format}); }

int PlaybackControl::BackupFormat() { return m_control.Call(yol::kGetBackupFormat, {0}); }

bool PlaybackControl::StartBackup(int channel, int64_t start, int64_t end, const QString& folder, int64_t dstEnd) {
  // The local backup counts as started when the control returns nonzero.
  return m_control.StartBackup(channel, static_cast<LONG>(start), static_cast<LONG>(end), folder,
                               static_cast<LONG>(dstEnd)) != 0;
}

// Stopping reuses the start call with all zeros and an empty folder. The result is ignored.
void PlaybackControl::StopBackup() { m_control.StartBackup(0, 0, 0, QString(), 0); }

bool PlaybackControl::StartRemoteBackup(int channel, int64_t start, int64_t end, const QString& folder,
                                        int64_t dstEnd, int format) {
  // Opposite convention to StartBackup: here a return of 0 means the control accepted the run, and
  // any other value is reported as false.
  return m_control.StartRemoteBackup(channel, static_cast<LONG>(start), static_cast<LONG>(end), folder,
                                     static_cast<LONG>(dstEnd), format) == 0;
}

QString PlaybackControl::BackupFiles(int channel) { return m_control.CallText(yol::kGetBackupFiles, channel); }

bool PlaybackControl::ChannelBackupLocked(int channel) {
  // Any nonzero answer means the channel's backup is locked.
  return m_control.Call(yol::kIsChannelBackupLocked, {channel}) != 0;
}

int PlaybackControl::StreamMode() { return m_control.Call(yol::kGetStreamMode, {}); }

void PlaybackControl::BeginSnapshot() { m_control.Call(yol::kBeginSnapshot, {0}); }

void PlaybackControl::SaveSnapshot(const QString& path, int64_t time, int kind) {
  m_control.SaveSnapshot(path, static_cast<LONG>(time), kind);
}

// Any nonzero answer allows remote setup.
bool PlaybackControl::RemoteSetupAllowed() { return m_control.Call(yol::kIsRemoteSetupAllowed, {}) != 0; }

int PlaybackControl::WebPort() { return m_control.Call(yol::kGetWebPort, {0}); }

void PlaybackControl::Resize(int width, int height) { m_control.Call(yol::kResize, {width, height}); }

void PlaybackControl::ParentMoved() { m_control.Call(yol::kParentMoved, {}); }

void PlaybackControl::Repaint() { m_control.Call(yol::kRepaint, {}); }

}  // namespace search
