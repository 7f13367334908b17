// The keep-alive thread of a connected site: keeps every stream's session alive and sends
// the queued device commands that the site's mode allows.
#include <cstring>

#include "platform/win/thread.h"
#include "viewer/connection.h"
#include "viewer/engine.h"

namespace vms {

unsigned SendProc(CVmsNetEngine* e, int site) {
  Sleep(10);
  SiteState& st = e->State(site);
  int streams = Load(st.deviceInfo[0].channelCount);
  streams = streams < 1 ? 1 : streams > kMaxChannels ? kMaxChannels : streams;
  uint64_t last = GetTickCount64();
  bool allReported = false;
  ThreadSlot& self = e->SendSlot(site);
  ThreadSlot& connect = e->ConnectSlot(site);
  if (connect.run.load() != 1) return 0;
  static const uint8_t kBareKeepAlive[4] = {'$', 1, 0, 4};

  while (!e->Quitting() && self.run.load() == 1 && connect.run.load() == 1) {
    Sleep(10);
    if (Load(st.stop) || Load(st.error) < 0) break;

    // Devices that report their status on every stream are kept alive less often.
    if (!allReported && Load(st.deviceInfo[0].deviceType) >= 200) {
      bool all = true;
      for (int n = 0; n < streams && all; ++n) all = Load(st.keepAliveMarks[n]) != 0;
      allReported = all;
    }
    const unsigned interval = allReported ? e->Timings().keepAliveLongMs : e->Timings().keepAliveMs;
    if (GetTickCount64() - last > interval) {
      last = GetTickCount64();
      for (int n = 0; n < streams; ++n) {
        const SOCKET s = Load(st.sockets[n]);
        if (s < 0) continue;
        if (!Load(st.getParameterSupported[n])) {
          SendOnStream(e, site, s, kBareKeepAlive, sizeof kBareKeepAlive);  // failures ignored
        } else if (SendParamCommand(e, site, n, Load(st.urlForm[n]) == 1 ? 19 : 0) != 0) {
          int32_t expected = 0;
          std::atomic_ref<int32_t>(st.error).compare_exchange_strong(expected, STATUS_SEND_FAILED);
          return 0;
        }
      }
    }

    DeviceCommand c;
    if (e->PopDeviceCommand(site, &c) != 0) continue;
    int ch = c.v[DC_CHANNEL];
    if (ch < 0 || ch >= streams) ch = 0;  // a channel the device does not have goes on the first stream
    const int mode = Load(st.mode[0]);
    const int code = c.v[DC_CODE];
    switch (code) {
      case 25:
        if (mode != vmsproto::kModePlayback) break;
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
        SendParamCommand(e, site, ch, 25);
        break;
      case 67:
        if (mode != vmsproto::kModePlayback) break;
        st.keyFrameTime = c.v[DC_TIME];
        st.keyFrameChannel = ch;
        SendParamCommand(e, site, 0, 67);
        break;
      case 22:
        if (mode != vmsproto::kModeLive) break;
        st.liveOnOff[ch][0] = static_cast<uint8_t>(c.v[DC_ONOFF]);
        SendParamCommand(e, site, ch, 22);
        break;
      case 37:
        if (mode != vmsproto::kModeLive) break;
        st.ptz[ch][0] = static_cast<uint8_t>(c.v[DC_BYTE]);
        st.ptz[ch][1] = static_cast<uint8_t>(c.v[DC_PRESET]);
        SendParamCommand(e, site, ch, 37);
        break;
      case 41:
        if (mode != vmsproto::kModeLive) break;
        st.relay[ch][0] = static_cast<uint8_t>(c.v[DC_RELAYMASK] & 0xFF);
        st.relay[ch][1] = static_cast<uint8_t>(c.v[DC_BYTE]);
        SendParamCommand(e, site, ch, 41);
        break;
      case 57:
        if (mode != vmsproto::kModeLive) break;
        std::memset(st.backupCommand[ch], 0, sizeof st.backupCommand[ch]);
        st.backupCommand[ch][0] = static_cast<uint8_t>(c.v[DC_BYTE]);
        SendParamCommand(e, site, ch, 57);
        break;
      case 65:
        if (mode != vmsproto::kModeLive) break;
        std::memset(st.streamType[ch], 0, sizeof st.streamType[ch]);
        st.streamType[ch][0] = static_cast<uint8_t>(c.v[DC_BYTE]);
        SendParamCommand(e, site, ch, 65);
        break;
      case 69:
        if (mode != vmsproto::kModeLive) break;
        st.iframeOnly[ch] = c.v[DC_BYTE] & 0xFF;
        SendParamCommand(e, site, ch, 69);
        break;
      case 33:
        st.logDates[ch].monthRequested = c.v[DC_TIME];
        SendParamCommand(e, site, 0, 33);
        break;
      case 35: {
        std::lock_guard lock(e->StateLock(site));
        st.logs[ch].dayRequested = c.v[DC_TIME];
        std::memset(st.logs[ch].info, 0, sizeof st.logs[ch].info);
        st.logs[ch].hasInfo = 0;
      }
        SendParamCommand(e, site, ch, 35);
        break;
      case 49:
        st.audio[ch][0] = static_cast<uint8_t>(c.v[DC_ONOFF]);
        SendParamCommand(e, site, ch, 49);
        break;
      case 51:
      case 53:
      case 55:
        SendParamCommand(e, site, ch, code);
        break;
      default:
        break;
    }
  }
  return 0;
}

}  // namespace vms
