// The search program's live controls: live pause, sound, the microphone, the alarm output,
// PTZ with its numbers, the channel status the device reports (video loss, sensors, motion,
// alarms, the disk use, the live time and the backup's end), and the frame-rate line.
#pragma once

#include <QString>

#include <functional>
#include <vector>

#include "platform/com/com.h"
#include "search/core/connect_workers.h"
#include "search/core/part_host.h"
#include "search/core/playback_control.h"
#include "search/core/ptz_panel.h"
#include "search/core/search_state.h"

namespace search {

// The frame-rate line: wParam frames per second, lParam bytes per second.
inline constexpr UINT UM_SEARCH_FRAME_RATE = kWmUser + 117;
// The channel status messages (lParam: the channel's bit or the whole mask).
inline constexpr UINT UM_SEARCH_SENSOR = kWmUser + 114;
inline constexpr UINT UM_SEARCH_MOTION = kWmUser + 115;
inline constexpr UINT UM_SEARCH_ALARM = kWmUser + 116;
inline constexpr UINT UM_SEARCH_VIDEO_BACK = kWmUser + 118;
inline constexpr UINT UM_SEARCH_VIDEO_LOST = kWmUser + 119;

// What the live controls ask of the program that owns them.
class LiveControlsHost : public ControllerPartHost {
 public:
  // The progress bar shows the disk use.
  virtual void ShowProgress(int percent) = 0;
  // The device dropped the channels during a backup: the backup's run ends.
  virtual void InterruptBackup() = 0;
};

class CLiveControls {
 public:
  // own: the part of what the dialog shows that the live controls keep; state: the whole,
  // read.
  CLiveControls(PlaybackControl& control, LiveShown& own, const SearchState& state, LiveControlsHost& host)
      : m_control(control), m_own(own), m_state(state), m_host(host) {}

  void OnLivePause();
  // Audio on (the volume to play at) or off.
  void SetAudio(bool on, int volume);
  void OnMicrophone();
  // The device's answer on its audio (1: the microphone is on).
  void OnAudioState(int state);
  void OnAlarmButton();
  void OnVolumeChanged(int volume);
  // The "Video size" menu's sizes (nothing while locked).
  void OnVideoSize(PlaybackControl::VideoSize size);
  // Runs layout between a pause and a resume of live pictures (a size change).
  void Relayout(const std::function<void()>& layout);

  // PTZ: the route of every PTZ request; a direction pressed (it clears the flag that
  // shows a first "not supported" answer of the device); the device's answer to a command;
  // the number label, and the number of a channel while the panel shows numbers.
  void PtzCommand(int channel, int code, int value);
  void PtzPressed(int code);
  void OnCommandResult(LONG result);
  void ShowPtzNumber(int number);
  void ShowPtzNumberOf(int channel);
  // The numbers start again and none is shown.
  void ResetPtz();
  // The connection ended: the alarm output is shown off, live pause ends, the PTZ numbers
  // start again.
  void Reset();
  CPtzState& Ptz() { return m_ptz; }

  // A channel status event of the control.
  void OnChannelStatus(const std::vector<LONG>& args);
  // The frame-rate line (none while live pictures are paused): 0 once shown paused.
  LRESULT OnFrameRate(WPARAM framesPerSecond, LPARAM bytesPerSecond);

 private:
  bool Connected() { return m_host.Connections().ConnectedMask() != 0; }

  PlaybackControl& m_control;
  LiveShown& m_own;
  const SearchState& m_state;
  LiveControlsHost& m_host;
  int64_t m_liveTime = 0;  // the last live time posted to be shown
  CPtzState m_ptz;
  bool m_deviceSupportsCommands = true;
};

}  // namespace search
