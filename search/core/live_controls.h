// The search program's live controls: live pause, sound, the microphone, the alarm output,
// PTZ with its numbers, the channel status the device reports (video loss, sensors, motion,
// alarms, the disk use, the live time and the backup's end), and the frame-rate line.
//
// The live controls ask nothing of their owner: each step is told what it needs of the
// device (LiveFacts) and returns what is to be done (LiveActions), which the owner does.
#pragma once

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/com/com.h"
#include "search/core/connect_workers.h"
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

// What a step of the live controls is told of the device and its connections.
struct LiveFacts {
  int deviceClass = kDirectDevice;
  uint32_t connectedMask = 0;  // the channels connected (bit n: channel n)
  int alarmSupport = 0;        // the alarm outputs, as the device told at its connection
  bool liveRunning = false;    // the live connections are being made
  int currentChannel = 0;      // the control's current channel
  int modelCode = 0;           // the current channel's model
  int family = 0;              // the device's family and protocol version
  int protocolVersion = 0;
};

// A request to the control that a step of the live controls asks for.
struct LiveRequest {
  enum Kind {
    kPauseLive,          // on
    kMuteAudio,          // on
    kSetVolume,          // value
    kEnableAudio,        // on: the microphone's uplink
    kSetChannelAudio,    // channel, on
    kSetAlarmOut,        // value: the direct device's (0 on, 1 off)
    kSetAlarmOut2,       // channel: the output; on
    kSetAlarmOut3,       // channel: the output; on, value
    kPtzCommand,         // code: the direct device's
    kPtzChannelCommand,  // channel, code, value
    kSetVideoSize,       // size
    kStopRemoteBackup,   // channel
    kDisconnectChannel,  // channel
  } kind = kPauseLive;
  int channel = 0;
  int code = 0;
  int value = 0;
  bool on = false;
  PlaybackControl::VideoSize size = PlaybackControl::VideoSize::kSameAsControl;

  bool operator==(const LiveRequest&) const = default;
};

// What a step of the live controls leaves its owner to do, in this order: the requests to
// the control as listed, the disk use on the progress bar, the messages to post to the
// dialog (with their lParam), the parts of the dialog to refresh, and the end of the
// backup's run (the device dropped the channels during a backup).
struct [[nodiscard]] LiveActions {
  std::vector<LiveRequest> requests;
  int progress = -1;  // -1: none
  std::vector<std::pair<UINT, LPARAM>> posts;
  unsigned refresh = 0;
  bool interruptBackup = false;
  // The answer to the message the step took (the frame-rate line's).
  LRESULT answer = 0;
};

class CLiveControls {
 public:
  // own: the part of what the dialog shows that the live controls keep; state: the whole,
  // read.
  CLiveControls(LiveShown& own, const SearchState& state) : m_own(own), m_state(state) {}

  LiveActions OnLivePause();
  // A size change: live pictures pause while the dialog lays itself out (during), and
  // resume after it unless the operator paused them.
  LiveActions PauseForLayout(bool during);
  // Audio on (the volume to play at) or off.
  LiveActions SetAudio(bool on, int volume);
  LiveActions OnMicrophone(const LiveFacts& device);
  // The device's answer on its audio (1: the microphone is on).
  LiveActions OnAudioState(int state);
  LiveActions OnAlarmButton(const LiveFacts& device);
  LiveActions OnVolumeChanged(int volume);
  // The "Video size" menu's sizes (nothing while locked).
  LiveActions OnVideoSize(PlaybackControl::VideoSize size);

  // PTZ: a request to the current channel (the route of every PTZ request); a direction
  // pressed (it clears the flag that shows a first "not supported" answer of the device);
  // the device's answer to a command; the number label, and the number of a channel while
  // the panel shows numbers.
  LiveActions PtzCommand(const LiveFacts& device, int code, int value);
  LiveActions PtzPressed(const LiveFacts& device, int code);
  LiveActions OnCommandResult(LONG result);
  LiveActions ShowPtzNumber(int number);
  LiveActions ShowPtzNumberOf(int channel);
  // The panel's group button: the group shown afterwards, and the label with that group's
  // number of the current channel while a preset, tour or scan group shows on a connected
  // device (empty otherwise).
  LiveActions SelectPtzGroup(const LiveFacts& device, int group);
  // Up or down on a group's number of a channel; the label shows what the step gives.
  LiveActions StepPtzNumber(int group, int channel, bool up);
  // The connection ended: the alarm output is shown off, live pause ends, the PTZ numbers
  // start again and none is shown.
  void Reset();
  const CPtzState& Ptz() const { return m_ptz; }

  // A channel status event of the control.
  LiveActions OnChannelStatus(const LiveFacts& device, const std::vector<LONG>& args);
  // The frame-rate line (none while live pictures are paused): answers 0 once shown paused.
  LiveActions OnFrameRate(WPARAM framesPerSecond, LPARAM bytesPerSecond);

 private:
  LiveShown& m_own;
  const SearchState& m_state;
  int64_t m_liveTime = 0;  // the last live time posted to be shown
  CPtzState m_ptz;
  bool m_deviceSupportsCommands = true;
};

}  // namespace search
