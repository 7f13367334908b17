// The playback control as the search program's rules use it: one call per thing the
// program asks of the control, typed, without DISPIDs, made on a YolControl (the control
// hosted in its window, or the tests' scripted stand-in). The controller, the backup run
// and the connect workers see only this.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "search/core/search_logic.h"

namespace search {

class YolControl;

class PlaybackControl {
 public:
  explicit PlaybackControl(YolControl& control) : m_control(control) {}
  PlaybackControl(const PlaybackControl&) = delete;
  PlaybackControl& operator=(const PlaybackControl&) = delete;

  // --- Connections and the device's facts ------------------------------------------------
  void ConnectDevice(const QString& address, int port, const QString& password);
  void DisconnectDevice();
  // purpose: yol::Purpose.
  void ConnectChannel(const QString& user, const QString& password, const QString& address,
                      int port, int purpose, int channel);
  void DisconnectChannel(int channel);
  // Ends the channel's remote backup; its writer keeps what it wrote.
  void StopRemoteBackup(int channel);
  void SetConnectedChannelCount(int count);
  void EnableChannel(int channel, bool on);
  // The address the control resolved for the site, the DDNS lookup's ("" none).
  QString ResolvedAddress();
  QString DdnsAddress();
  int ChannelCount(int channel);
  int ExtraChannelCount();
  int ModelCode(int channel);
  int AlarmSupport();
  int ProtocolVersion();
  int DeviceFamily();
  QString ChannelName(int channel);
  void RequestChannelName(int channel);

  // --- The control's view ----------------------------------------------------------------
  void InitControl();
  void SetOption(int option);
  // The window message the control's notifications come as.
  void SetNotifyMessage(unsigned message);
  void ResetView();
  void SetDisplayMode(int mode);
  // Layouts 1, 4, 9, 10, 16 (first: the first channel), 100 + k and 200 + k (first: the
  // live or played channel mask).
  void SetSplit(uint64_t first, int code);
  // kind 1 live, 2 played channels.
  void SetChannelMask(int kind, uint64_t mask);
  int CurrentChannel();
  int SplitCount();
  void SetChannelTitle(int channel, const QString& title);
  void ShowStatusText(const QString& text);
  void ShowStatusText2(const QString& text);
  // The control's live items 44..48.
  void EnableLiveItems(bool on);
  // The pictures' size in their screens: filling them ("Same as control"), or at half, the
  // same or twice their own size, centred.
  enum class VideoSize { kSameAsControl, kHalf, kActual, kDouble };
  void SetVideoSize(VideoSize size);

  // --- Live, audio, alarm and PTZ --------------------------------------------------------
  void PauseLive(bool on);
  void MuteAudio(bool on);
  void SetVolume(int volume);
  void LocalRecordOff();
  // The microphone's uplink, and a channel's audio.
  void EnableAudio(bool on);
  void SetChannelAudio(int channel, bool on);
  // The three alarm-output calls: the direct device's (its argument 0 on, 1 off), the
  // recorders' and the newer recorders' of family 2.
  void SetAlarmOut(int value);
  void SetAlarmOut2(int output, int on);
  void SetAlarmOut3(int output, int on, int value);
  void PtzCommand(int code);
  void PtzChannelCommand(int channel, int code, int value);

  // --- Search and playback -----------------------------------------------------------------
  void PrepareSearch();
  void SetSearchDate(int64_t time);
  void SearchMonth(int64_t time);
  int MonthResult(int channel);
  void SearchDay(int channel, int64_t time);
  // One channel's day block (kDayResultBytes); false when the control has none.
  bool DayResult(int channel, std::vector<uint8_t>* block);
  // The day table a direct device fills; false when none.
  bool DayTable(int64_t time, search::DayTable* table);
  int64_t DstStartTime();
  int64_t DstEndTime();
  // The live time's daylight-saving state (kDstStateRepeatedHour: the repeated hour's
  // second pass).
  int DstState();
  void StartPlayback(int channel, int64_t time, int command);
  void StartPlaybackMulti(int channel, int64_t time, int command, bool keyFramesOnly,
                          uint64_t mask);
  void PlayControl(int command);
  void SetPlayTime(int64_t time);

  // --- Backup and snapshot -----------------------------------------------------------------
  // kBackupFormatAvi or kBackupFormatNsf.
  void SetBackupFormat(int format);
  int BackupFormat();
  // A direct device's backup of channel from start up to end into folder; false when its
  // file was not made. StopBackup ends it.
  bool StartBackup(int channel, int64_t start, int64_t end, const QString& folder, int64_t dstEnd);
  void StopBackup();
  // A recorder channel's backup of start..end into folder; false when the control refused.
  bool StartRemoteBackup(int channel, int64_t start, int64_t end, const QString& folder,
                         int64_t dstEnd, int format);
  // The files a channel's run left (per line its recorded milliseconds, a tab, its path).
  QString BackupFiles(int channel);
  bool ChannelBackupLocked(int channel);
  // The live stream's daylight-saving mode (2: the repeated hour's second pass).
  int StreamMode();
  void BeginSnapshot();
  // Writes the shown picture as a BMP file at path.
  void SaveSnapshot(const QString& path, int64_t time, int kind);
  bool RemoteSetupAllowed();
  int WebPort();

  // --- The control's window in its host ----------------------------------------------------
  void Resize(int width, int height);
  void ParentMoved();
  void Repaint();

 private:
  YolControl& m_control;
};

}  // namespace search
