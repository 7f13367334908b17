// The live and device controls of the playback control: live video per channel, live
// pause, device audio, the talk-back uplink, PTZ, alarm outputs and the channel status
// reports. Each command is built by the inner viewer control, as for the monitoring
// client: 22 live video, 37 PTZ, 41 alarm outputs, 49 device audio; the uplink is the
// viewer control's microphone sender. Results as in yol_ctrl_methods.cpp: 0 when sent, -1
// for an argument out of range or no logged-in site, the inner control's code otherwise.
#include <cstring>

#include "viewer/vms_ctrl.h"
#include "viewer/vms_status.h"
#include "viewer/yolctrl/yol_ctrl.h"

namespace yol {
namespace {


// A PTZ command and its value (preset, tour or scan number) are one byte each.
bool ByteOk(LONG v) { return v >= 0 && v <= 0xFF; }

// Relay outputs: the command's mask is one byte; the devices that pair each output with an
// enable bit use the low and the high four bits.
constexpr int kRelayOutputs = 8;
constexpr int kPairedRelayOutputs = 4;

// The device players' volume steps.
constexpr LONG kPlayerVolumeSteps = 15;

}  // namespace

int CYolCtrl::CommandSite() { return LoggedIn(kPurposeLive) ? static_cast<int>(kPurposeLive) : FactsSite(); }

// ---- live video

HRESULT CYolCtrl::EnableChannel(LONG channel, LONG on, LONG* ret_val) {
  // Command 22 for the live channel: its pictures on or off; its screen stays bound.
  if (!ChannelOk(channel) || !LoggedIn(kPurposeLive) || BoundMask(kPurposeLive, 1ull << channel) == 0)
    return *ret_val = -1, S_OK;
  return m_inner->vms_livevideotransfer(kPurposeLive, channel, on != 0 ? 1 : 0, ret_val);
}

HRESULT CYolCtrl::PauseLive(LONG on, LONG* ret_val) { return m_inner->vms_setlivepause(on != 0 ? 1 : 0, ret_val); }

// ---- audio

LONG CYolCtrl::ApplyVolume() {
  LONG volume;
  {
    MutexLock lock(m_lock);
    volume = m_muted ? 0 : m_volume;
  }
  LONG r;
  m_inner->vms_setaudiovolume((volume * kPlayerVolumeSteps + kFullVolume / 2) / kFullVolume, &r);
  return r;
}

HRESULT CYolCtrl::MuteAudio(LONG on, LONG* ret_val) {
  // The players fall silent and keep the volume for the unmute.
  {
    MutexLock lock(m_lock);
    m_muted = on != 0;
  }
  *ret_val = ApplyVolume();
  return S_OK;
}

HRESULT CYolCtrl::SetVolume(LONG volume, LONG* ret_val) {
  if (volume < 0 || volume > kFullVolume) return *ret_val = -1, S_OK;
  {
    MutexLock lock(m_lock);
    m_volume = volume;
  }
  *ret_val = ApplyVolume();
  return S_OK;
}

HRESULT CYolCtrl::SetChannelAudio(LONG channel, LONG on, LONG* ret_val) {
  // Command 49: the device sends the channel's audio, or stops; reply 50 answers.
  const int site = CommandSite();
  if (site < 0 || !ChannelOk(channel) || BoundMask(site, 1ull << channel) == 0) return *ret_val = -1, S_OK;
  return m_inner->vms_audiotransfer(site, channel, on != 0 ? 1 : 0, ret_val);
}

HRESULT CYolCtrl::EnableAudio(LONG on, LONG* ret_val) {
  // The talk-back uplink from the microphone to the device.
  const int site = CommandSite();
  if (site < 0) return *ret_val = -1, S_OK;
  return m_inner->vms_mic_onoff(site, on != 0 ? 1 : 0, ret_val);
}

// ---- PTZ

HRESULT CYolCtrl::PtzChannelCommand(LONG channel, LONG code, LONG value, LONG* ret_val) {
  // Command 37 on the channel's stream; reply 38 comes back as CommandResult.
  const int site = CommandSite();
  if (site < 0 || !ChannelOk(channel) || !ByteOk(code) || !ByteOk(value) || BoundMask(site, 1ull << channel) == 0)
    return *ret_val = -1, S_OK;
  return m_inner->vms_setptzcontrol(site, channel, code, value, ret_val);
}

HRESULT CYolCtrl::PtzCommand(LONG code, LONG* ret_val) {
  // The selected screen's channel, without a value.
  LONG channel = 0;
  CurrentChannel(&channel);
  return PtzChannelCommand(channel, code, 0, ret_val);
}

// ---- alarm outputs (command 41: relay mask, on or off)

HRESULT CYolCtrl::SetAlarmOut2(LONG output, LONG on, LONG* ret_val) {
  const int site = CommandSite();
  if (site < 0 || output < 0 || output >= kRelayOutputs) return *ret_val = -1, S_OK;
  return m_inner->vms_setalarmout(site, 1 << output, on != 0 ? 1 : 0, ret_val);
}

HRESULT CYolCtrl::SetAlarmOut3(LONG output, LONG on, LONG kind, LONG* ret_val) {
  // Devices that pair each output with an enable bit (the high four bits of the mask):
  // kind 1 sets the output's enable bit as well.
  const int site = CommandSite();
  if (site < 0 || output < 0 || output >= kPairedRelayOutputs || (kind != 0 && kind != 1))
    return *ret_val = -1, S_OK;
  const LONG mask = (1 << output) | (kind == 1 ? 1 << (output + kPairedRelayOutputs) : 0);
  return m_inner->vms_setalarmout(site, mask, on != 0 ? 1 : 0, ret_val);
}

HRESULT CYolCtrl::SetAlarmOut(LONG off, LONG* ret_val) {
  // The direct device's form: the first output, 0 switches it on and 1 off.
  return SetAlarmOut2(0, off == 0 ? 1 : 0, ret_val);
}

// ---- replies and status reports

bool CYolCtrl::OnLiveEvent(LONG code, LONG channel, LONG value) {
  if (!ChannelOk(channel)) return false;
  switch (code) {
    case vms::VMS_EV_PTZ:  // reply 38: the device's result of a PTZ command (-3: not supported)
      Fire(kCommandResult, {channel, value});
      return true;
    case vms::VMS_EV_AUDIO:  // reply 50: the device's audio state of the channel
      Fire(kAudioStateChanged, {channel, value});
      return true;
    default:
      return false;
  }
}

void CYolCtrl::PollChannelStatus() {
  uint32_t channels[kPurposes];
  {
    MutexLock lock(m_lock);
    for (int p = 0; p < kPurposes; ++p) channels[p] = m_sites[p].phase == Phase::LoggedIn ? m_sites[p].connected : 0;
  }
  for (int p = 0; p < kPurposes; ++p) {
    if (channels[p] == 0) {
      // A new session reports its first records again.
      MutexLock lock(m_lock);
      for (FiredStatus& f : m_firedStatus[p]) f.fired = false;
      continue;
    }
    // The disk use is the device's: channel 0's record carries it (as the display reads it).
    vmsproto::StatusRecord first;
    if (!m_inner->ChannelStatusRecord(p, 0, &first)) continue;
    for (int ch = 0; ch < kChannels; ++ch) {
      if ((channels[p] & (1u << ch)) == 0) continue;
      vmsproto::StatusRecord r;
      if (!m_inner->ChannelStatusRecord(p, ch, &r)) continue;
      // Nothing reported yet: every record carries the device's clock.
      if (r.liveTime == 0) continue;
      {
        MutexLock lock(m_lock);
        FiredStatus& f = m_firedStatus[p][ch];
        if (f.fired && f.disk == first.diskSpace && std::memcmp(&f.record, &r, sizeof r) == 0) continue;
        f.fired = true;
        f.record = r;
        f.disk = first.diskSpace;
      }
      Fire(kChannelStatus, {ch, r.liveTime, r.videoLoss ? 0 : 1, r.recordingState, r.sensor, r.motion, r.covert,
                            r.alarm, r.noAuthority, first.diskSpace, static_cast<int8_t>(r.status),
                            r.backupPercent});
    }
  }
}

}  // namespace yol
