// The keep-alive thread of a connected site: keeps every stream's session alive and sends
// the queued device commands that the site's mode allows.
#include <cstring>

#include "platform/win/thread.h"
#include "viewer/engine_log.h"
#include "viewer/site_session.h"

namespace vms {

unsigned CSiteSession::SendProc() {
  Sleep(10);
  SiteState& st = State();
  int streams = Load(st.deviceInfo[0].channelCount);
  streams = streams < 1 ? 1 : streams > kMaxChannels ? kMaxChannels : streams;
  uint64_t last = GetTickCount64();
  bool allReported = false;
  ThreadSlot& self = m_send;
  ThreadSlot& connect = m_connect;
  if (connect.run.load() != 1) return 0;
  static const uint8_t kBareKeepAlive[4] = {'$', 1, 0, 4};

  while (!m_host.Quitting() && self.run.load() == 1 && connect.run.load() == 1) {
    Sleep(10);
    if (Load(st.stop) || Load(st.error) < 0) break;

    // Devices that report their status on every stream are kept alive less often.
    if (!allReported && Load(st.deviceInfo[0].deviceType) >= 200) {
      bool all = true;
      for (int n = 0; n < streams && all; ++n) all = Load(st.keepAliveMarks[n]) != 0;
      allReported = all;
    }
    const unsigned interval = allReported ? m_host.Timings().keepAliveLongMs : m_host.Timings().keepAliveMs;
    if (GetTickCount64() - last > interval) {
      last = GetTickCount64();
      for (int n = 0; n < streams; ++n) {
        const SOCKET s = Load(st.sockets[n]);
        if (s < 0) continue;
        if (!Load(st.getParameterSupported[n])) {
          SendOnStream(s, kBareKeepAlive, sizeof kBareKeepAlive);  // failures ignored
        } else if (SendParamCommand(n, Load(st.urlForm[n]) == 1 ? vmsproto::kCmdKeepAlive : vmsproto::kCmdKeepAlivePlain) != 0) {
          Fail(STATUS_SEND_FAILED, n, "the keep-alive could not be sent");
          return 0;
        }
      }
    }

    DeviceCommand c;
    if (PopCommand(&c) != 0) continue;
    const int ch = c.v[DC_CHANNEL];
    const int code = c.v[DC_CODE];
    // A command for a channel the device does not have is dropped: sent on another
    // stream it would act on that stream's channel.
    if (ch < 0 || ch >= streams) {
      qCWarning(lcEngine, "site %d: command %d for channel %d dropped: the device has %d channels", m_site, code, ch,
                streams);
      continue;
    }
    const int mode = Load(st.mode[0]);
    switch (code) {
      case vmsproto::kCmdPlayback:
        // A playback session plays with it, a backup session asks for its range.
        if (mode != vmsproto::kModePlayback && mode != vmsproto::kModeBackup) break;
        {
          PlaybackRequest& r = st.playback[ch];
          r.begin = c.v[DC_TIME];
          r.end = c.v[DC_END];
          r.command = static_cast<uint8_t>(c.v[DC_BYTE]);
          r.keyFrame = static_cast<uint8_t>(c.v[DC_KEYFRAME]);
          r.keyFlag = static_cast<uint8_t>(c.v[DC_KEYFLAG]);
          r.maskLow = c.v[DC_MASK];
          r.maskHigh = c.v[2];
        }
        SendParamCommand(ch, vmsproto::kCmdPlayback);
        break;
      case vmsproto::kCmdKeyFrame:
        if (mode != vmsproto::kModePlayback) break;
        st.keyFrameTime = c.v[DC_TIME];
        st.keyFrameChannel = ch;
        SendParamCommand(0, vmsproto::kCmdKeyFrame);
        break;
      case vmsproto::kCmdLiveVideo:
        if (mode != vmsproto::kModeLive) break;
        st.liveOnOff[ch][0] = static_cast<uint8_t>(c.v[DC_ONOFF]);
        SendParamCommand(ch, vmsproto::kCmdLiveVideo);
        break;
      case vmsproto::kCmdPtz:
        if (mode != vmsproto::kModeLive) break;
        st.ptz[ch][0] = static_cast<uint8_t>(c.v[DC_BYTE]);
        st.ptz[ch][1] = static_cast<uint8_t>(c.v[DC_PRESET]);
        SendParamCommand(ch, vmsproto::kCmdPtz);
        break;
      case vmsproto::kCmdRelay:
        if (mode != vmsproto::kModeLive) break;
        st.relay[ch][0] = static_cast<uint8_t>(c.v[DC_RELAYMASK] & 0xFF);
        st.relay[ch][1] = static_cast<uint8_t>(c.v[DC_BYTE]);
        SendParamCommand(ch, vmsproto::kCmdRelay);
        break;
      case vmsproto::kCmdBackup:
        if (mode != vmsproto::kModeLive) break;
        std::memset(st.backupCommand[ch], 0, sizeof st.backupCommand[ch]);
        st.backupCommand[ch][0] = static_cast<uint8_t>(c.v[DC_BYTE]);
        SendParamCommand(ch, vmsproto::kCmdBackup);
        break;
      case vmsproto::kCmdStreamType:
        if (mode != vmsproto::kModeLive) break;
        std::memset(st.streamType[ch], 0, sizeof st.streamType[ch]);
        st.streamType[ch][0] = static_cast<uint8_t>(c.v[DC_BYTE]);
        SendParamCommand(ch, vmsproto::kCmdStreamType);
        break;
      case vmsproto::kCmdIFrameOnly:
        if (mode != vmsproto::kModeLive) break;
        st.iframeOnly[ch] = c.v[DC_BYTE] & 0xFF;
        SendParamCommand(ch, vmsproto::kCmdIFrameOnly);
        break;
      case vmsproto::kCmdLogDate:
        st.logDates[ch].monthRequested = c.v[DC_TIME];
        SendParamCommand(0, vmsproto::kCmdLogDate);
        break;
      case vmsproto::kCmdLogInfo: {
        std::lock_guard lock(m_stateLock);
        st.logs[ch].dayRequested = c.v[DC_TIME];
        std::memset(st.logs[ch].info, 0, sizeof st.logs[ch].info);
        st.logs[ch].hasInfo = 0;
      }
        SendParamCommand(ch, vmsproto::kCmdLogInfo);
        break;
      case vmsproto::kCmdAudio:
        st.audio[ch][0] = static_cast<uint8_t>(c.v[DC_ONOFF]);
        SendParamCommand(ch, vmsproto::kCmdAudio);
        break;
      case vmsproto::kCmdMac:
      case vmsproto::kCmdPermission:
      case vmsproto::kCmdChannelName:
        SendParamCommand(ch, code);
        break;
      default:
        break;
    }
  }
  return 0;
}

}  // namespace vms
