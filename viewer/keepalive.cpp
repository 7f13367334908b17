// The keep-alive thread of a connected site: keeps every stream's session alive and sends
// the queued device commands, each as its descriptor says (command_table.h): only in the
// site modes that have it, on its stream, with the payload its record carries. Between
// keep-alives it waits on the sender's wake event, which a queued command and the stop
// set; after each command it pauses for a pass, as the device expects them spaced.
#include "platform/win/thread.h"
#include "viewer/command_table.h"
#include "viewer/engine_log.h"
#include "viewer/site_session.h"

namespace vms {

unsigned CSiteSession::SendProc() {
  Sleep(10);
  SiteState& st = State();
  int streams = Load(st.deviceInfo[0], &DeviceInfo::channelCount);
  streams = streams < 1 ? 1 : streams > kMaxChannels ? kMaxChannels : streams;
  uint64_t last = GetTickCount64();
  bool allReported = false;
  ThreadSlot& self = m_send;
  ThreadSlot& connect = m_connect;
  if (connect.run.load() != 1) return 0;
  static const uint8_t kBareKeepAlive[4] = {'$', 1, 0, 4};
  constexpr unsigned kPassMs = 10;

  bool pause = true;  // the thread's start, like each command sent, is followed by a pass
  while (!m_host.Quitting() && self.run.load() == 1 && connect.run.load() == 1) {
    if (pause && self.WaitStop(kPassMs)) break;
    pause = false;
    if (Load(st.stop) || Load(st.error) < 0) break;

    // Devices that report their status on every stream are kept alive less often.
    if (!allReported && Load(st.deviceInfo[0], &DeviceInfo::deviceType) >= 200) {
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
    if (PopCommand(&c) != 0) {
      // Nothing queued: wait for a command, the stop or the next keep-alive.
      const uint64_t since = GetTickCount64() - last;
      m_sendWake.Wait(since > interval ? 0 : static_cast<unsigned>(interval - since) + 1);
      continue;
    }
    pause = true;
    const CommandDescriptor* d = FindDeviceCommand(c.code);
    if (!d) continue;
    // A command for a channel the device does not have is dropped: sent on another
    // stream it would act on that stream's channel.
    if (c.channel < 0 || c.channel >= streams) {
      qCWarning(lcEngine, "site %d: command %d for channel %d dropped: the device has %d channels", m_site, c.code,
                c.channel, streams);
      continue;
    }
    if (!d->SentIn(Load(st.mode[0]))) continue;
    // The day asked for has no log information until its reply brings it.
    if (c.code == vmsproto::kCmdLogInfo) ForgetLogInfo(c.channel);
    // A failed send sets the site's error itself when the connection broke.
    SendParamCommand(d->StreamOf(c), c.code, d->PayloadOf(c));
  }
  return 0;
}

}  // namespace vms
