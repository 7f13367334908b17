/*
 * Turns the operator's live-control actions and the device's channel reports into LiveActions for
 * the owner to carry out, writing what the dialog shows through m_own and reading the whole
 * through m_state. Because own is a part of that whole, a read of m_state after a write to m_own
 * sees the new value; several steps rely on this. PTZ numbers live in m_ptz, and the last posted
 * live time and the device's command support are the only other state kept between calls.
 */
#include "search/core/live_controls.h"

#include <cstdlib>

#include "search/core/backup_rules.h"
#include "search/core/search_strings.h"

namespace search {
namespace {

// The status of a channel status report in search mode: the device ends the channel's
// backup (1), or refuses (-3) or is too busy for (-4) the connections, which are dropped.
constexpr LONG kStatusStopBackup = 1;
constexpr LONG kStatusDropped = -3;
constexpr LONG kStatusBusy = -4;

// A newer recorder of family 2: its own alarm-output call, and its alarm status in two
// nibbles.
bool ThirdFamily(const LiveFacts& device) {
  return device.deviceClass != kDirectDevice && device.family == 2 && device.protocolVersion >= 5;
}

// Callers return this in place of their own actions, so any request they had built is dropped.
LiveActions Unsupported() {
  LiveActions act;
  act.posts.emplace_back(UM_SEARCH_UNSUPPORTED, 0);
  return act;
}

}  // namespace

LiveActions CLiveControls::OnLivePause() {
  LiveActions act;
  // While locked, or in mode 0, a press changes nothing.
  if (m_state.Locked() || m_state.mode == 0) return act;
  m_own.livePause = !m_state.livePause;
  // m_state already shows the flipped flag here. Pausing also mutes, while resuming unmutes only
  // if audio was on, so audio the operator had off stays off.
  if (m_state.livePause) {
    act.requests = {{.kind = LiveRequest::kPauseLive, .on = true}, {.kind = LiveRequest::kMuteAudio, .on = true}};
  } else {
    act.requests = {{.kind = LiveRequest::kPauseLive, .on = false}};
    if (m_state.audioOn) act.requests.push_back({.kind = LiveRequest::kMuteAudio, .on = false});
  }
  act.refresh = ShownParts::kTools;
  return act;
}

LiveActions CLiveControls::PauseForLayout(bool during) {
  LiveActions act;
  if (during || !m_state.livePause) act.requests.push_back({.kind = LiveRequest::kPauseLive, .on = during});
  return act;
}

LiveActions CLiveControls::SetAudio(bool on, int volume) {
  LiveActions act;
  if (m_state.Locked() || on == m_state.audioOn) return act;
  if (on) {
    act.requests = {{.kind = LiveRequest::kMuteAudio, .on = false}, {.kind = LiveRequest::kSetVolume, .value = volume}};
  } else if (!m_state.livePause) {
    act.requests = {{.kind = LiveRequest::kMuteAudio, .on = true}};
  }
  m_own.audioOn = on;
  act.refresh = ShownParts::kTools;
  return act;
}

LiveActions CLiveControls::OnMicrophone(const LiveFacts& device) {
  LiveActions act;
  // Only in mode 1 and with at least one channel connected.
  if (m_state.Locked() || m_state.mode != 1 || device.connectedMask == 0) return act;
  auto channelAudio = [&act](int channel, bool on) {
    act.requests.push_back({.kind = LiveRequest::kSetChannelAudio, .channel = channel, .on = on});
  };
  // A direct device flips its flag at once; a camera waits for OnAudioState; any other device uses
  // channel 0 alone.
  if (device.deviceClass == kDirectDevice) {
    m_own.mic = !m_state.mic;
    act.requests.push_back({.kind = LiveRequest::kEnableAudio, .on = m_state.mic});
  } else if (device.deviceClass == kCamera) {
    // The flag follows the device's answer.
    if (m_state.mic)
      channelAudio(device.currentChannel, false);
    else
      for (int i = 0; i < kMaxChannels; ++i) channelAudio(i, true);
  } else if (m_state.mic) {
    channelAudio(0, false);
    act.requests.push_back({.kind = LiveRequest::kEnableAudio, .on = false});
  } else {
    channelAudio(0, true);
  }
  return act;
}

LiveActions CLiveControls::OnAudioState(int state) {
  LiveActions act;
  // Any state but 1 shows the microphone off, yet only 0 and 1 are passed on: a state of 2 clears
  // the flag and asks nothing.
  m_own.mic = state == 1;
  if (state == 0 || state == 1) act.requests.push_back({.kind = LiveRequest::kEnableAudio, .on = state == 1});
  return act;
}

LiveActions CLiveControls::OnAlarmButton(const LiveFacts& device) {
  LiveActions act;
  if (m_state.Locked()) return act;
  // The device's alarm outputs, as it told at its connection.
  if (device.alarmSupport == 0) return Unsupported();
  if (m_state.mode == 0) return act;
  const bool on = !m_state.alarmOut;
  if (device.deviceClass == kDirectDevice)
    act.requests.push_back({.kind = LiveRequest::kSetAlarmOut, .value = on ? 0 : 1});
  else if (ThirdFamily(device))
    act.requests.push_back({.kind = LiveRequest::kSetAlarmOut3, .channel = 0, .value = 1, .on = on});
  else
    act.requests.push_back({.kind = LiveRequest::kSetAlarmOut2, .channel = 0, .on = on});
  // The flag is set at once for every device class, without waiting for an answer.
  m_own.alarmOut = on;
  act.refresh = ShownParts::kTools;
  return act;
}

LiveActions CLiveControls::PtzCommand(const LiveFacts& device, int code, int value) {
  LiveActions act;
  // With no channel connected nothing is sent, not even the unsupported notice.
  if (device.connectedMask == 0) return act;
  if (device.deviceClass == kDirectDevice) {
    act.requests.push_back({.kind = LiveRequest::kPtzCommand, .code = code});
    return act;
  }
  if (!ModelHasPtz(device.modelCode)) return Unsupported();
  act.requests.push_back(
      {.kind = LiveRequest::kPtzChannelCommand, .channel = device.currentChannel, .code = code, .value = value});
  return act;
}

LiveActions CLiveControls::PtzPressed(const LiveFacts& device, int code) {
  // After the flag is cleared, the next -3 answer only sets it again; a second -3 in a row posts
  // the unsupported message.
  if (PtzPressClearsSupportFlag(code)) m_deviceSupportsCommands = false;
  return PtzCommand(device, code, 0);
}

LiveActions CLiveControls::ShowPtzNumber(int number) {
  // Only 1 to 99 show as a number; anything else, such as the -1 of SelectPtzGroup, empties the
  // label.
  m_own.ptzNumberText = number >= 1 && number <= 99 ? QString::number(number) : QString();
  LiveActions act;
  act.refresh = ShownParts::kTools;
  return act;
}

LiveActions CLiveControls::OnVolumeChanged(int volume) {
  LiveActions act;
  if (m_state.Locked()) return act;
  qCDebug(lcSearch, "OnHScroll: %d", volume);
  act.requests.push_back({.kind = LiveRequest::kSetVolume, .value = volume});
  return act;
}

LiveActions CLiveControls::OnVideoSize(PlaybackControl::VideoSize size) {
  LiveActions act;
  if (m_state.Locked()) return act;
  qCDebug(lcSearch, "video size %d", static_cast<int>(size));
  act.requests.push_back({.kind = LiveRequest::kSetVideoSize, .size = size});
  return act;
}

LiveActions CLiveControls::OnCommandResult(LONG result) {
  if (result != -3) return {};
  if (m_deviceSupportsCommands) return Unsupported();
  m_deviceSupportsCommands = true;
  return {};
}

LiveActions CLiveControls::ShowPtzNumberOf(int channel) {
  // Outside the preset-to-scan groups the label is left as it was.
  if (m_ptz.Group() >= kPtzPresetGroup && m_ptz.Group() <= kPtzScanGroup) return ShowPtzNumber(m_ptz.Label(channel));
  return {};
}

LiveActions CLiveControls::SelectPtzGroup(const LiveFacts& device, int group) {
  m_ptz.SelectGroup(group);
  // The label is empty (-1) but for a preset, tour or scan group.
  return ShowPtzNumber(device.connectedMask != 0 ? m_ptz.Label(device.currentChannel) : -1);
}

LiveActions CLiveControls::StepPtzNumber(int group, int channel, bool up) {
  return ShowPtzNumber(m_ptz.Step(group, channel, up));
}

void CLiveControls::Reset() {
  m_own.alarmOut = false;
  m_own.livePause = false;
  m_liveTime = 0;
  m_ptz.ResetNumbers();
  m_own.ptzNumberText.clear();
}

// --- Channel status and frame rate --------------------------------------------------------------------

LiveActions CLiveControls::OnChannelStatus(const LiveFacts& device, const std::vector<LONG>& a) {
  LiveActions act;
  // Missing arguments read as 0, so a short report counts as video lost, with no motion, sensor or
  // alarm.
  auto arg = [&a](size_t i) { return i < a.size() ? a[i] : 0; };
  const int c = arg(0);
  if (c < 0 || c >= kMaxChannels) return act;
  const uint32_t bit = 1u << c;
  const LONG t = arg(1);
  // A negative percentage leaves the disk use and the progress bar unchanged.
  const int disk = DiskUsePercent(arg(9));
  if (disk >= 0) {
    m_own.diskUse = disk;
    act.progress = disk;
  }
  // Video loss and return are posted only on a change, each with the channel's bit.
  if (arg(2) == 0 && !(m_state.videoLostMask & bit)) {
    m_own.videoLostMask |= bit;
    act.posts.emplace_back(UM_SEARCH_VIDEO_LOST, bit);
  } else if (arg(2) != 0 && (m_state.videoLostMask & bit)) {
    m_own.videoLostMask &= ~bit;
    act.posts.emplace_back(UM_SEARCH_VIDEO_BACK, bit);
  }
  // Motion is posted when it starts; its end clears the bit silently.
  if (arg(5) != 0 && !(m_state.motionMask & bit)) {
    m_own.motionMask |= bit;
    act.posts.emplace_back(UM_SEARCH_MOTION, bit);
  } else if (arg(5) == 0) {
    m_own.motionMask &= ~bit;
  }
  if (arg(4) != 0 && !(m_state.sensorMask & bit)) {
    m_own.sensorMask |= bit;
    // Sensor and alarm posts carry the whole mask, already including the new bit.
    act.posts.emplace_back(UM_SEARCH_SENSOR, m_state.sensorMask);
  } else if (arg(4) == 0) {
    m_own.sensorMask &= ~bit;
  }
  LONG alarm = arg(7);
  // Both nibbles must share a set bit: 0x31 gives 1 & 3 = 1, an alarm; 0x12 gives 2 & 1 = 0, none.
  if (ThirdFamily(device)) alarm = (alarm & 0x0F) & ((alarm >> 4) & 0x0F);
  if (alarm != 0 && !(m_state.alarmMask & bit)) {
    m_own.alarmMask |= bit;
    act.posts.emplace_back(UM_SEARCH_ALARM, m_state.alarmMask);
  } else if (alarm == 0 && (m_state.alarmMask & bit)) {
    m_own.alarmMask &= ~bit;
    // Once the last channel's alarm clears, the alarm output is shown off as well.
    if (m_state.alarmMask == 0) {
      m_own.alarmOut = false;
      act.refresh = ShownParts::kTools;
    }
  }
  if (m_state.mode == 1 && (device.connectedMask & bit) && t > 0) {
    // A jump of over 1800 seconds either way starts afresh, so a clock set back is taken;
    // otherwise only later times are posted. From 10000, a report of 9990 is dropped but 7000 is
    // posted.
    if (m_liveTime != 0 && std::llabs(int64_t{t} - m_liveTime) > 1800) m_liveTime = 0;
    if (m_liveTime == 0 || t > m_liveTime) {
      m_liveTime = t;
      act.posts.emplace_back(UM_SEARCH_PLAY_TIME, t);
    }
  }
  if (m_state.mode == 2) {
    const LONG status = arg(10);
    if (status == kStatusStopBackup) {
      act.requests.push_back({.kind = LiveRequest::kStopRemoteBackup, .channel = c});
    } else if (status == kStatusDropped || status == kStatusBusy) {
      // Every channel is disconnected when any is connected or the live connections are not being
      // made.
      if (device.connectedMask != 0 || !device.liveRunning)
        for (int ch = 0; ch < kMaxChannels; ++ch)
          act.requests.push_back({.kind = LiveRequest::kDisconnectChannel, .channel = ch});
      act.interruptBackup = true;
    }
  }
  return act;
}

LiveActions CLiveControls::OnFrameRate(WPARAM fps, LPARAM bytes) {
  // While paused, or when either count is zero, the line shows zeros.
  const bool zero = m_state.livePause || fps == 0 || bytes == 0;
  const double f = zero ? 0.0 : static_cast<double>(fps);
  // Bytes per second times 8 over 1024: 128000 bytes gives 1000.0.
  const double k = zero ? 0.0 : static_cast<double>(bytes) * 8.0 / 1024.0;
  m_own.frameRateText = QString::asprintf("FPS : %3.f\t  ", f) + SearchText(IDS_BIT_RATE).arg(QString::asprintf("%4.1f", k));
  qCDebug(lcSearch, "frame rate line %s", qUtf8Printable(m_state.frameRateText));
  LiveActions act;
  act.refresh = ShownParts::kTools;
  act.answer = m_state.livePause ? 0 : 1;
  return act;
}

}  // namespace search
