// The playback control as the search program's rules use it: one call per thing the
// program asks of the control, typed, without DISPIDs. The controller and the connect
// workers see only this; YolPlaybackControl makes the calls on a YolControl.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "search/core/search_logic.h"

namespace search {

class YolControl;

class PlaybackControl {
 public:
  virtual ~PlaybackControl() = default;

  // --- Connections and the device's facts ------------------------------------------------
  virtual void ConnectDevice(const QString& address, int port, const QString& password) = 0;
  virtual void DisconnectDevice() = 0;
  // purpose: yol::Purpose.
  virtual void ConnectChannel(const QString& user, const QString& password, const QString& address,
                              int port, int purpose, int channel) = 0;
  virtual void DisconnectChannel(int channel) = 0;
  // Ends the channel's remote backup; its writer keeps what it wrote.
  virtual void StopRemoteBackup(int channel) = 0;
  virtual void SetConnectedChannelCount(int count) = 0;
  virtual void EnableChannel(int channel, bool on) = 0;
  // The address the control resolved for the site, the DDNS lookup's ("" none).
  virtual QString ResolvedAddress() = 0;
  virtual QString DdnsAddress() = 0;
  virtual int ChannelCount(int channel) = 0;
  virtual int LiveChannelCount() = 0;
  virtual int ExtraChannelCount() = 0;
  virtual int ModelCode(int channel) = 0;
  virtual int AlarmSupport() = 0;
  virtual int ProtocolVersion() = 0;
  virtual int DeviceFamily() = 0;
  virtual QString ChannelName(int channel) = 0;
  virtual void RequestChannelName(int channel) = 0;

  // --- The control's view ----------------------------------------------------------------
  virtual void InitControl() = 0;
  virtual void SetOption(int option) = 0;
  // The window message the control's notifications come as.
  virtual void SetNotifyMessage(unsigned message) = 0;
  virtual void ResetView() = 0;
  virtual void SetDisplayMode(int mode) = 0;
  // Layouts 1, 4, 9, 10, 16 (first: the first channel), 100 + k and 200 + k (first: the
  // live or played channel mask).
  virtual void SetSplit(uint64_t first, int code) = 0;
  // kind 1 live, 2 played channels.
  virtual void SetChannelMask(int kind, uint64_t mask) = 0;
  virtual int CurrentChannel() = 0;
  virtual int SplitCount() = 0;
  virtual void SetChannelTitle(int channel, const QString& title) = 0;
  virtual void ShowStatusText(const QString& text) = 0;
  virtual void ShowStatusText2(const QString& text) = 0;
  // The control's live items 44..48.
  virtual void EnableLiveItems(bool on) = 0;
  // The pictures' size in their screens: filling them ("Same as control"), or at half, the
  // same or twice their own size, centred.
  enum class VideoSize { kSameAsControl, kHalf, kActual, kDouble };
  virtual void SetVideoSize(VideoSize size) = 0;

  // --- Live, audio, alarm and PTZ --------------------------------------------------------
  virtual void PauseLive(bool on) = 0;
  virtual void MuteAudio(bool on) = 0;
  virtual void SetVolume(int volume) = 0;
  virtual void LocalRecordOff() = 0;
  // The microphone's uplink, and a channel's audio.
  virtual void EnableAudio(bool on) = 0;
  virtual void SetChannelAudio(int channel, bool on) = 0;
  // The three alarm-output calls: the direct device's (its argument 0 on, 1 off), the
  // recorders' and the newer recorders' of family 2.
  virtual void SetAlarmOut(int value) = 0;
  virtual void SetAlarmOut2(int output, int on) = 0;
  virtual void SetAlarmOut3(int output, int on, int value) = 0;
  virtual void PtzCommand(int code) = 0;
  virtual void PtzChannelCommand(int channel, int code, int value) = 0;

  // --- Search and playback -----------------------------------------------------------------
  virtual void PrepareSearch() = 0;
  virtual void SetSearchDate(int64_t time) = 0;
  virtual void SearchMonth(int64_t time) = 0;
  virtual int MonthResult(int channel) = 0;
  virtual void SearchDay(int channel, int64_t time) = 0;
  // One channel's day block (kDayResultBytes); false when the control has none.
  virtual bool DayResult(int channel, std::vector<uint8_t>* block) = 0;
  // The day table a direct device fills; false when none.
  virtual bool DayTable(int64_t time, search::DayTable* table) = 0;
  virtual int64_t DstStartTime() = 0;
  virtual int64_t DstEndTime() = 0;
  // The live time's daylight-saving state (kDstStateRepeatedHour: the repeated hour's
  // second pass).
  virtual int DstState() = 0;
  virtual void StartPlayback(int channel, int64_t time, int command) = 0;
  virtual void StartPlaybackMulti(int channel, int64_t time, int command, bool keyFramesOnly,
                                  uint64_t mask) = 0;
  virtual void PlayControl(int command) = 0;
  virtual void SetPlayTime(int64_t time) = 0;

  // --- Backup and snapshot -----------------------------------------------------------------
  // kBackupFormatAvi or kBackupFormatNsf.
  virtual void SetBackupFormat(int format) = 0;
  virtual int BackupFormat() = 0;
  // A direct device's backup of channel from start into folder; false when its file was
  // not made. StopBackup ends it.
  virtual bool StartBackup(int channel, int64_t start, const QString& folder, int64_t dstEnd) = 0;
  virtual void StopBackup() = 0;
  // A recorder channel's backup of start..end into folder; false when the control refused.
  virtual bool StartRemoteBackup(int channel, int64_t start, int64_t end, const QString& folder,
                                 int64_t dstEnd, int format) = 0;
  // The files a channel's run left (per line its recorded milliseconds, a tab, its path).
  virtual QString BackupFiles(int channel) = 0;
  virtual bool ChannelBackupLocked(int channel) = 0;
  // The live stream's daylight-saving mode (2: the repeated hour's second pass).
  virtual int StreamMode() = 0;
  virtual void BeginSnapshot() = 0;
  // Writes the shown picture as a BMP file at path.
  virtual void SaveSnapshot(const QString& path, int64_t time, int kind) = 0;
  virtual bool RemoteSetupAllowed() = 0;
  virtual int WebPort() = 0;

  // --- The control's window in its host ----------------------------------------------------
  virtual void Resize(int width, int height) = 0;
  virtual void ParentMoved() = 0;
  virtual void Repaint() = 0;
};

// The calls made on a YolControl.
class YolPlaybackControl : public PlaybackControl {
 public:
  explicit YolPlaybackControl(YolControl& control) : m_control(control) {}

  void ConnectDevice(const QString& address, int port, const QString& password) override;
  void DisconnectDevice() override;
  void ConnectChannel(const QString& user, const QString& password, const QString& address, int port,
                      int purpose, int channel) override;
  void DisconnectChannel(int channel) override;
  void StopRemoteBackup(int channel) override;
  void SetConnectedChannelCount(int count) override;
  void EnableChannel(int channel, bool on) override;
  QString ResolvedAddress() override;
  QString DdnsAddress() override;
  int ChannelCount(int channel) override;
  int LiveChannelCount() override;
  int ExtraChannelCount() override;
  int ModelCode(int channel) override;
  int AlarmSupport() override;
  int ProtocolVersion() override;
  int DeviceFamily() override;
  QString ChannelName(int channel) override;
  void RequestChannelName(int channel) override;

  void InitControl() override;
  void SetOption(int option) override;
  void SetNotifyMessage(unsigned message) override;
  void ResetView() override;
  void SetDisplayMode(int mode) override;
  void SetSplit(uint64_t first, int code) override;
  void SetChannelMask(int kind, uint64_t mask) override;
  int CurrentChannel() override;
  int SplitCount() override;
  void SetChannelTitle(int channel, const QString& title) override;
  void ShowStatusText(const QString& text) override;
  void ShowStatusText2(const QString& text) override;
  void EnableLiveItems(bool on) override;
  void SetVideoSize(VideoSize size) override;

  void PauseLive(bool on) override;
  void MuteAudio(bool on) override;
  void SetVolume(int volume) override;
  void LocalRecordOff() override;
  void EnableAudio(bool on) override;
  void SetChannelAudio(int channel, bool on) override;
  void SetAlarmOut(int value) override;
  void SetAlarmOut2(int output, int on) override;
  void SetAlarmOut3(int output, int on, int value) override;
  void PtzCommand(int code) override;
  void PtzChannelCommand(int channel, int code, int value) override;

  void PrepareSearch() override;
  void SetSearchDate(int64_t time) override;
  void SearchMonth(int64_t time) override;
  int MonthResult(int channel) override;
  void SearchDay(int channel, int64_t time) override;
  bool DayResult(int channel, std::vector<uint8_t>* block) override;
  bool DayTable(int64_t time, search::DayTable* table) override;
  int64_t DstStartTime() override;
  int64_t DstEndTime() override;
  int DstState() override;
  void StartPlayback(int channel, int64_t time, int command) override;
  void StartPlaybackMulti(int channel, int64_t time, int command, bool keyFramesOnly,
                          uint64_t mask) override;
  void PlayControl(int command) override;
  void SetPlayTime(int64_t time) override;

  void SetBackupFormat(int format) override;
  int BackupFormat() override;
  bool StartBackup(int channel, int64_t start, const QString& folder, int64_t dstEnd) override;
  void StopBackup() override;
  bool StartRemoteBackup(int channel, int64_t start, int64_t end, const QString& folder, int64_t dstEnd,
                         int format) override;
  QString BackupFiles(int channel) override;
  bool ChannelBackupLocked(int channel) override;
  int StreamMode() override;
  void BeginSnapshot() override;
  void SaveSnapshot(const QString& path, int64_t time, int kind) override;
  bool RemoteSetupAllowed() override;
  int WebPort() override;

  void Resize(int width, int height) override;
  void ParentMoved() override;
  void Repaint() override;

 private:
  YolControl& m_control;
};

}  // namespace search
