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

}  // namespace

void CLiveControls::Relayout(const std::function<void()>& layout) {
  m_control.PauseLive(true);
  layout();
  // A live pause the operator chose goes on.
  if (!m_state.livePause) m_control.PauseLive(false);
}

void CLiveControls::OnLivePause() {
  if (m_state.Locked() || m_state.mode == 0) return;
  m_own.livePause = !m_state.livePause;
  if (m_state.livePause) {
    m_control.PauseLive(true);
    m_control.MuteAudio(true);
  } else {
    m_control.PauseLive(false);
    if (m_state.audioOn) m_control.MuteAudio(false);
  }
  m_host.Refresh(ShownParts::kTools);
}

void CLiveControls::SetAudio(bool on, int volume) {
  if (m_state.Locked() || on == m_state.audioOn) return;
  if (on) {
    m_control.MuteAudio(false);
    m_control.SetVolume(volume);
  } else if (!m_state.livePause) {
    m_control.MuteAudio(true);
  }
  m_own.audioOn = on;
  m_host.Refresh(ShownParts::kTools);
}

void CLiveControls::OnMicrophone() {
  if (m_state.Locked() || m_state.mode != 1 || !Connected()) return;
  const int cls = m_host.DeviceClass();
  if (cls == kDirectDevice) {
    m_own.mic = !m_state.mic;
    m_control.EnableAudio(m_state.mic);
  } else if (cls == kCamera) {
    // The flag follows the device's answer.
    if (m_state.mic)
      m_control.SetChannelAudio(m_control.CurrentChannel(), false);
    else
      for (int i = 0; i < kMaxChannels; ++i) m_control.SetChannelAudio(i, true);
  } else if (m_state.mic) {
    m_control.SetChannelAudio(0, false);
    m_control.EnableAudio(false);
  } else {
    m_control.SetChannelAudio(0, true);
  }
}

void CLiveControls::OnAudioState(int state) {
  m_own.mic = state == 1;
  if (state == 0 || state == 1) m_control.EnableAudio(state == 1);
}

void CLiveControls::OnAlarmButton() {
  if (m_state.Locked()) return;
  // The device's alarm outputs, as it told at its connection.
  if (m_host.Connections().AlarmSupport() == 0) {
    m_host.PostDialogMessage(UM_SEARCH_UNSUPPORTED, 0);
    return;
  }
  if (m_state.mode == 0) return;
  const bool direct = m_host.DeviceClass() == kDirectDevice;
  const bool third = !direct && m_control.DeviceFamily() == 2 && m_control.ProtocolVersion() >= 5;
  const bool on = !m_state.alarmOut;
  if (direct)
    m_control.SetAlarmOut(on ? 0 : 1);
  else if (third)
    m_control.SetAlarmOut3(0, on ? 1 : 0, 1);
  else
    m_control.SetAlarmOut2(0, on ? 1 : 0);
  m_own.alarmOut = on;
  m_host.Refresh(ShownParts::kTools);
}

void CLiveControls::PtzCommand(int channel, int code, int value) {
  if (!Connected()) return;
  if (m_host.DeviceClass() == kDirectDevice) {
    m_control.PtzCommand(code);
    return;
  }
  if (!ModelHasPtz(m_control.ModelCode(channel))) {
    m_host.PostDialogMessage(UM_SEARCH_UNSUPPORTED, 0);
    return;
  }
  m_control.PtzChannelCommand(channel, code, value);
}

void CLiveControls::PtzPressed(int code) {
  if (PtzPressClearsSupportFlag(code)) m_deviceSupportsCommands = false;
  PtzCommand(m_control.CurrentChannel(), code, 0);
}

void CLiveControls::ShowPtzNumber(int number) {
  m_own.ptzNumberText = number >= 1 && number <= 99 ? QString::number(number) : QString();
  m_host.Refresh(ShownParts::kTools);
}

void CLiveControls::OnVolumeChanged(int volume) {
  if (m_state.Locked()) return;
  qCDebug(lcSearch, "OnHScroll: %d", volume);
  m_control.SetVolume(volume);
}

void CLiveControls::OnVideoSize(PlaybackControl::VideoSize size) {
  if (m_state.Locked()) return;
  qCDebug(lcSearch, "video size %d", static_cast<int>(size));
  m_control.SetVideoSize(size);
}

void CLiveControls::OnCommandResult(LONG result) {
  if (result != -3) return;
  if (m_deviceSupportsCommands)
    m_host.PostDialogMessage(UM_SEARCH_UNSUPPORTED, 0);
  else
    m_deviceSupportsCommands = true;
}

void CLiveControls::ShowPtzNumberOf(int channel) {
  if (m_ptz.Group() >= kPtzPresetGroup && m_ptz.Group() <= kPtzScanGroup) ShowPtzNumber(m_ptz.Label(channel));
}

void CLiveControls::ResetPtz() {
  m_ptz.ResetNumbers();
  m_own.ptzNumberText.clear();
}

void CLiveControls::Reset() {
  m_own.alarmOut = false;
  m_own.livePause = false;
  m_liveTime = 0;
  ResetPtz();
}

// --- Channel status and frame rate --------------------------------------------------------------------

void CLiveControls::OnChannelStatus(const std::vector<LONG>& a) {
  auto arg = [&a](size_t i) { return i < a.size() ? a[i] : 0; };
  const int c = arg(0);
  if (c < 0 || c >= kMaxChannels) return;
  const uint32_t bit = 1u << c;
  const LONG t = arg(1);
  const int disk = DiskUsePercent(arg(9));
  if (disk >= 0) {
    m_own.diskUse = disk;
    m_host.ShowProgress(disk);
  }
  if (arg(2) == 0 && !(m_state.videoLostMask & bit)) {
    m_own.videoLostMask |= bit;
    m_host.PostDialogMessage(UM_SEARCH_VIDEO_LOST, bit);
  } else if (arg(2) != 0 && (m_state.videoLostMask & bit)) {
    m_own.videoLostMask &= ~bit;
    m_host.PostDialogMessage(UM_SEARCH_VIDEO_BACK, bit);
  }
  if (arg(5) != 0 && !(m_state.motionMask & bit)) {
    m_own.motionMask |= bit;
    m_host.PostDialogMessage(UM_SEARCH_MOTION, bit);
  } else if (arg(5) == 0) {
    m_own.motionMask &= ~bit;
  }
  if (arg(4) != 0 && !(m_state.sensorMask & bit)) {
    m_own.sensorMask |= bit;
    m_host.PostDialogMessage(UM_SEARCH_SENSOR, m_state.sensorMask);
  } else if (arg(4) == 0) {
    m_own.sensorMask &= ~bit;
  }
  LONG alarm = arg(7);
  if (m_host.DeviceClass() != kDirectDevice && m_control.DeviceFamily() == 2 && m_control.ProtocolVersion() >= 5)
    alarm = (alarm & 0x0F) & ((alarm >> 4) & 0x0F);
  if (alarm != 0 && !(m_state.alarmMask & bit)) {
    m_own.alarmMask |= bit;
    m_host.PostDialogMessage(UM_SEARCH_ALARM, m_state.alarmMask);
  } else if (alarm == 0 && (m_state.alarmMask & bit)) {
    m_own.alarmMask &= ~bit;
    if (m_state.alarmMask == 0) {
      m_own.alarmOut = false;
      m_host.Refresh(ShownParts::kTools);
    }
  }
  if (m_state.mode == 1 && (m_host.Connections().ConnectedMask() & bit) && t > 0) {
    if (m_liveTime != 0 && std::llabs(int64_t{t} - m_liveTime) > 1800) m_liveTime = 0;
    if (m_liveTime == 0 || t > m_liveTime) {
      m_liveTime = t;
      m_host.PostDialogMessage(UM_SEARCH_PLAY_TIME, t);
    }
  }
  if (m_state.mode == 2) {
    const LONG status = arg(10);
    if (status == kStatusStopBackup) {
      m_control.StopRemoteBackup(c);
    } else if (status == kStatusDropped || status == kStatusBusy) {
      if (Connected() || !m_host.Connections().Running(Purpose::kLive))
        for (int ch = 0; ch < kMaxChannels; ++ch) m_control.DisconnectChannel(ch);
      m_host.InterruptBackup();
    }
  }
}

LRESULT CLiveControls::OnFrameRate(WPARAM fps, LPARAM bytes) {
  const bool zero = m_state.livePause || fps == 0 || bytes == 0;
  const double f = zero ? 0.0 : static_cast<double>(fps);
  const double k = zero ? 0.0 : static_cast<double>(bytes) * 8.0 / 1024.0;
  m_own.frameRateText = QString::asprintf("FPS : %3.f\t  ", f) + SearchText(IDS_BIT_RATE).arg(QString::asprintf("%4.1f", k));
  qCDebug(lcSearch, "frame rate line %s", qUtf8Printable(m_state.frameRateText));
  m_host.Refresh(ShownParts::kTools);
  return m_state.livePause ? 0 : 1;
}

}  // namespace search
