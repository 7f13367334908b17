#include "search/core/playback_control.h"

#include "search/core/yol_control.h"
#include "viewer/yolctrl/yolctrl_ids.h"

namespace search {
namespace {

// The control's times and masks are 32-bit values.
LONG L(int64_t v) { return static_cast<LONG>(v); }

}  // namespace

void YolPlaybackControl::ConnectDevice(const QString& address, int port, const QString& password) {
  m_control.ConnectDevice(address, port, 1, password);
}
void YolPlaybackControl::DisconnectDevice() { m_control.Call(yol::kDisconnectDevice, {}); }
void YolPlaybackControl::ConnectChannel(const QString& user, const QString& password, const QString& address,
                                        int port, int purpose, int channel) {
  m_control.ConnectChannel(user, password, address, port, purpose, channel);
}
void YolPlaybackControl::DisconnectChannel(int channel) { m_control.Call(yol::kDisconnectChannel, {channel}); }
void YolPlaybackControl::StopRemoteBackup(int channel) {
  m_control.StartRemoteBackup(channel, 0, 0, QString(), 0, 0);
}
void YolPlaybackControl::SetConnectedChannelCount(int count) {
  m_control.Call(yol::kSetConnectedChannelCount, {count});
}
void YolPlaybackControl::EnableChannel(int channel, bool on) {
  m_control.Call(yol::kEnableChannel, {channel, on ? 1 : 0});
}
QString YolPlaybackControl::ResolvedAddress() { return m_control.CallText(yol::kGetResolvedAddress, 0); }
QString YolPlaybackControl::DdnsAddress() { return m_control.CallText(yol::kGetDdnsAddress, 0); }
int YolPlaybackControl::ChannelCount(int channel) { return m_control.Call(yol::kGetChannelCount, {channel}); }
int YolPlaybackControl::LiveChannelCount() { return m_control.Call(yol::kGetLiveChannelCount, {}); }
int YolPlaybackControl::ExtraChannelCount() { return m_control.Call(yol::kGetExtraChannelCount, {0}); }
int YolPlaybackControl::ModelCode(int channel) { return m_control.Call(yol::kGetModelCode, {channel}); }
int YolPlaybackControl::AlarmSupport() { return m_control.Call(yol::kGetAlarmSupport, {0}); }
int YolPlaybackControl::ProtocolVersion() { return m_control.Call(yol::kGetProtocolVersion, {0}); }
int YolPlaybackControl::DeviceFamily() { return m_control.Call(yol::kGetDeviceFamily, {0}); }
QString YolPlaybackControl::ChannelName(int channel) { return m_control.CallText(yol::kGetChannelName, channel); }
void YolPlaybackControl::RequestChannelName(int channel) { m_control.Call(yol::kRequestChannelName, {channel}); }

void YolPlaybackControl::InitControl() { m_control.Call(yol::kInitControl, {0}); }
void YolPlaybackControl::SetOption(int option) { m_control.Call(yol::kSetOption, {option}); }
void YolPlaybackControl::SetNotifyMessage(unsigned message) {
  m_control.Call(yol::kSetNotifyMessage, {0, static_cast<LONG>(message)});
}
void YolPlaybackControl::ResetView() { m_control.Call(yol::kResetView, {}); }
void YolPlaybackControl::SetDisplayMode(int mode) { m_control.Call(yol::kSetDisplayMode, {mode}); }
void YolPlaybackControl::SetSplit(uint64_t first, int code) { m_control.Call(yol::kSetSplit, {L(first), code}); }
void YolPlaybackControl::SetChannelMask(int kind, uint64_t mask) {
  m_control.Call(yol::kSetChannelMask, {kind, L(mask)});
}
int YolPlaybackControl::CurrentChannel() { return m_control.Call(yol::kCurrentChannel, {}); }
int YolPlaybackControl::SplitCount() { return m_control.Call(yol::kSplitCount, {}); }
void YolPlaybackControl::SetChannelTitle(int channel, const QString& title) {
  m_control.SetChannelTitle(channel, title);
}
void YolPlaybackControl::ShowStatusText(const QString& text) { m_control.ShowStatusText(text); }
void YolPlaybackControl::ShowStatusText2(const QString& text) { m_control.ShowStatusText2(text); }
void YolPlaybackControl::EnableLiveItems(bool on) {
  for (DISPID id : {yol::kEnableLiveItem47, yol::kEnableLiveItem46, yol::kEnableLiveItem44,
                    yol::kEnableLiveItem45, yol::kEnableLiveItem48})
    m_control.Call(id, {on ? 1 : 0});
}

void YolPlaybackControl::SetVideoSize(VideoSize size) {
  switch (size) {
    case VideoSize::kSameAsControl: m_control.Call(yol::kVideoSizeFit, {}); break;
    case VideoSize::kHalf: m_control.Call(yol::kVideoSize50, {}); break;
    case VideoSize::kActual: m_control.Call(yol::kVideoSize100, {}); break;
    case VideoSize::kDouble: m_control.Call(yol::kVideoSize200, {}); break;
  }
}

void YolPlaybackControl::PauseLive(bool on) { m_control.Call(yol::kPauseLive, {on ? 1 : 0}); }
void YolPlaybackControl::MuteAudio(bool on) { m_control.Call(yol::kMuteAudio, {on ? 1 : 0}); }
void YolPlaybackControl::SetVolume(int volume) { m_control.Call(yol::kSetVolume, {volume}); }
void YolPlaybackControl::LocalRecordOff() { m_control.LocalRecordOff(); }
void YolPlaybackControl::EnableAudio(bool on) { m_control.Call(yol::kEnableAudio, {on ? 1 : 0}); }
void YolPlaybackControl::SetChannelAudio(int channel, bool on) {
  m_control.Call(yol::kSetChannelAudio, {channel, on ? 1 : 0});
}
void YolPlaybackControl::SetAlarmOut(int value) { m_control.Call(yol::kSetAlarmOut, {value}); }
void YolPlaybackControl::SetAlarmOut2(int output, int on) { m_control.Call(yol::kSetAlarmOut2, {output, on}); }
void YolPlaybackControl::SetAlarmOut3(int output, int on, int value) {
  m_control.Call(yol::kSetAlarmOut3, {output, on, value});
}
void YolPlaybackControl::PtzCommand(int code) { m_control.Call(yol::kPtzCommand, {code}); }
void YolPlaybackControl::PtzChannelCommand(int channel, int code, int value) {
  m_control.Call(yol::kPtzChannelCommand, {channel, code, value});
}

void YolPlaybackControl::PrepareSearch() { m_control.Call(yol::kPrepareSearch, {0}); }
void YolPlaybackControl::SetSearchDate(int64_t time) { m_control.Call(yol::kSetSearchDate, {L(time)}); }
void YolPlaybackControl::SearchMonth(int64_t time) { m_control.Call(yol::kSearchMonth, {0, L(time)}); }
int YolPlaybackControl::MonthResult(int channel) { return m_control.Call(yol::kGetMonthResult, {channel}); }
void YolPlaybackControl::SearchDay(int channel, int64_t time) {
  m_control.Call(yol::kSearchDay, {channel, L(time)});
}
bool YolPlaybackControl::DayResult(int channel, std::vector<uint8_t>* block) {
  return m_control.GetDayResult(channel, block) && block->size() == size_t(kDayResultBytes);
}
bool YolPlaybackControl::DayTable(int64_t time, search::DayTable* table) {
  return m_control.GetDayTable(L(time), table);
}
int64_t YolPlaybackControl::DstStartTime() { return m_control.Call(yol::kGetDstStartTime, {0}); }
int64_t YolPlaybackControl::DstEndTime() { return m_control.Call(yol::kGetDstEndTime, {0}); }
int YolPlaybackControl::DstState() { return m_control.GetDstState(0); }
void YolPlaybackControl::StartPlayback(int channel, int64_t time, int command) {
  m_control.Call(yol::kStartPlayback, {channel, L(time), 0, command});
}
void YolPlaybackControl::StartPlaybackMulti(int channel, int64_t time, int command, bool keyFramesOnly,
                                            uint64_t mask) {
  m_control.StartPlaybackMulti(channel, L(time), command, keyFramesOnly ? 1 : 0, mask);
}
void YolPlaybackControl::PlayControl(int command) { m_control.Call(yol::kPlayControl, {command, 0}); }
void YolPlaybackControl::SetPlayTime(int64_t time) { m_control.Call(yol::kSetPlayTime, {L(time)}); }

void YolPlaybackControl::SetBackupFormat(int format) { m_control.Call(yol::kSetBackupFormat, {format}); }

int YolPlaybackControl::BackupFormat() { return m_control.Call(yol::kGetBackupFormat, {0}); }

bool YolPlaybackControl::StartBackup(int channel, int64_t start, const QString& folder, int64_t dstEnd) {
  return m_control.StartBackup(channel, static_cast<LONG>(start), folder, static_cast<LONG>(dstEnd)) != 0;
}

void YolPlaybackControl::StopBackup() { m_control.StartBackup(0, 0, QString(), 0); }

bool YolPlaybackControl::StartRemoteBackup(int channel, int64_t start, int64_t end, const QString& folder,
                                           int64_t dstEnd, int format) {
  return m_control.StartRemoteBackup(channel, static_cast<LONG>(start), static_cast<LONG>(end), folder,
                                     static_cast<LONG>(dstEnd), format) == 0;
}

QString YolPlaybackControl::BackupFiles(int channel) { return m_control.CallText(yol::kGetBackupFiles, channel); }

bool YolPlaybackControl::ChannelBackupLocked(int channel) {
  return m_control.Call(yol::kIsChannelBackupLocked, {channel}) != 0;
}

int YolPlaybackControl::StreamMode() { return m_control.Call(yol::kGetStreamMode, {}); }

void YolPlaybackControl::BeginSnapshot() { m_control.Call(yol::kBeginSnapshot, {0}); }

void YolPlaybackControl::SaveSnapshot(const QString& path, int64_t time, int kind) {
  m_control.SaveSnapshot(path, static_cast<LONG>(time), kind);
}

bool YolPlaybackControl::RemoteSetupAllowed() { return m_control.Call(yol::kIsRemoteSetupAllowed, {}) != 0; }

int YolPlaybackControl::WebPort() { return m_control.Call(yol::kGetWebPort, {0}); }

void YolPlaybackControl::Resize(int width, int height) { m_control.Call(yol::kResize, {width, height}); }

void YolPlaybackControl::ParentMoved() { m_control.Call(yol::kParentMoved, {}); }

void YolPlaybackControl::Repaint() { m_control.Call(yol::kRepaint, {}); }

}  // namespace search
