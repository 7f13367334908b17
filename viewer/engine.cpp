#include "viewer/engine.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/win/window.h"

namespace vms {
namespace {

constexpr int kCommandReceiveBuffer = 4 * 1024 * 1024;

}  // namespace

CVmsNetEngine::CVmsNetEngine(HWND owner) : m_timings(Settings().timings), m_owner(owner) {
  for (int site = 0; site < kMaxSites; ++site) m_sites[site] = std::make_unique<CSiteSession>(*this, site);
  StartCommandThread();
}

CVmsNetEngine::~CVmsNetEngine() { Stop(); }

int CVmsNetEngine::SendLocalCommand(const LocalCommand& cmd) {
  std::shared_lock lock(m_sendLock);
  uint16_t port = m_nCommandPort.load();
  if (m_hSendSocket == INVALID_SOCKET || port == 0) return -1;
  return net::SendToLoopback(m_hSendSocket, port, &cmd, sizeof cmd) == sizeof cmd ? 0 : -1;
}

int CVmsNetEngine::StartCommandThread() {
  StopCommandThread();
  SOCKET s = net::UdpSocket();
  // The command thread only accepts datagrams from this socket: bind it to a known
  // loopback port before anything is sent from it.
  if (s == INVALID_SOCKET || !net::BindEphemeralLoopback(s)) {
    net::CloseHard(s);
    return -1;
  }
  {
    std::unique_lock lock(m_sendLock);
    m_hSendSocket = s;
    m_sendPort.store(net::LocalPort(s));
  }
  m_portSettled.Reset();
  if (!m_command.Start([this] { return CommandRecvProc(); })) {
    m_portSettled.Set();
    return -1;
  }
  // Wait until the port is bound, so that a command sent right after creation is not lost.
  m_portSettled.Wait(10000);
  return 0;
}

void CVmsNetEngine::StopCommandThread() {
  {
    std::unique_lock lock(m_sendLock);
    net::CloseHard(m_hSendSocket);
    m_sendPort.store(0);
  }
  m_command.Stop();
}

unsigned CVmsNetEngine::CommandRecvProc() {
  SOCKET s = net::UdpSocket();
  // The methods can send bursts (a whole layout switching its streams on at once): the
  // receive buffer holds thousands of records, so that none is lost while one executes.
  if (s == INVALID_SOCKET || !net::SetBufferSizes(s, 1024, kCommandReceiveBuffer)) {
    net::CloseHard(s);
    m_portSettled.Set();
    return 0;
  }
  static_assert(kFirstCommandPort <= kLastCommandPort);
  uint16_t port = 0;
  for (uint32_t p = kFirstCommandPort; p <= kLastCommandPort && port == 0; ++p) {
    if (m_bQuit.load() || m_command.run.load() != 1) break;
    port = net::BindLoopback(s, static_cast<uint16_t>(p), static_cast<uint16_t>(p), 0);
    if (port == 0) Sleep(1);
  }
  m_nCommandPort.store(port);
  m_portSettled.Set();
  if (port == 0) {
    net::CloseHard(s);
    return 0;
  }

  while (m_bQuit.load() == 0 && m_command.run.load() == 1) {
    if (net::WaitReadable(s, 10) != net::Ready::Yes) continue;
    LocalCommand cmd;
    std::memset(&cmd, 0, sizeof cmd);
    uint32_t from = 0;
    uint16_t fromPort = 0;
    long n = net::RecvFrom(s, &cmd, sizeof cmd, &from, &fromPort);
    if (n < 0) continue;
    // Only the control's own sending socket may command the engine.
    if (from != net::kLoopbackAddr || fromPort == 0 || fromPort != m_sendPort.load()) {
      m_refused.fetch_add(1);
      continue;
    }
    if (cmd.code == LC_DISCONNECT || Owner() != nullptr) {
      {
        std::lock_guard lock(m_hooksLock);
        if (m_commandObserver) m_commandObserver(cmd);
      }
      m_executed.fetch_add(1);
      Execute(cmd);
      Sleep(1);
    }
  }
  net::CloseHard(s);
  return 0;
}

void CVmsNetEngine::Execute(LocalCommand& cmd) {
  if (cmd.code < LC_CONNECT || cmd.code > LC_PLAYBACK_KEYFRAME || cmd.site < 0 ||
      cmd.site >= kMaxSites) {
    m_refused.fetch_add(1);
    return;
  }
  cmd.address[kTextField - 1] = '\0';
  cmd.userId[kTextField - 1] = '\0';
  cmd.password[kTextField - 1] = '\0';
  switch (cmd.code) {
    case LC_CONNECT:
      m_sites[cmd.site]->Start(cmd);
      break;
    case LC_DISCONNECT:
      m_sites[cmd.site]->Stop();
      break;
    default:
      BuildDeviceCommand(cmd);
      break;
  }
  // The credentials do not stay in the datagram buffer.
  explicit_bzero(cmd.password, sizeof cmd.password);
}

void CVmsNetEngine::BuildDeviceCommand(const LocalCommand& cmd) {
  CSiteSession& session = *m_sites[cmd.site];
  const int ch = cmd.channel;
  DeviceCommand d{};
  auto push = [&](std::initializer_list<std::pair<int, int32_t>> fields) {
    std::memset(&d, 0, sizeof d);
    for (auto [i, v] : fields) d.v[i] = v;
    session.PushCommand(d);
  };
  switch (cmd.code) {
    case LC_STREAM_MASK: {
      const SiteState& st = session.State();
      const int mode = Load(st.mode[0]);
      if (mode == 1) {
        int count = Load(st.deviceInfo[0].channelCount);
        if (count > kMaxChannels) count = kMaxChannels;
        for (int n = 0; n < count; ++n)
          if (cmd.videoMask & (1 << n)) push({{DC_CODE, vmsproto::kCmdLiveVideo}, {DC_CHANNEL, Load(st.channelNumbers[n])}, {DC_ONOFF, 1}});
      } else if (mode == 0) {
        int32_t mask = 0;
        for (int n = 0; n < kMaxChannels; ++n) {
          const int c = Load(st.channelNumbers[n]);
          if (c >= 0 && c < kMaxChannels) mask |= 1 << c;
        }
        push({{DC_CODE, vmsproto::kCmdPlayback}, {DC_MASK, mask}});
      }
      break;
    }
    case LC_LIVE_VIDEO: push({{DC_CODE, vmsproto::kCmdLiveVideo}, {DC_CHANNEL, ch}, {DC_ONOFF, cmd.command}}); break;
    case LC_AUDIO: push({{DC_CODE, vmsproto::kCmdAudio}, {DC_CHANNEL, ch}, {DC_ONOFF, cmd.command}}); break;
    case LC_REQ_MAC: push({{DC_CODE, vmsproto::kCmdMac}}); break;
    case LC_REQ_PERMISSION: push({{DC_CODE, vmsproto::kCmdPermission}}); break;
    case LC_REQ_CHNAME: push({{DC_CODE, vmsproto::kCmdChannelName}, {DC_CHANNEL, ch}}); break;
    case LC_REQ_LOGDATE: push({{DC_CODE, vmsproto::kCmdLogDate}, {DC_TIME, cmd.time}}); break;
    case LC_REQ_LOGINFO: push({{DC_CODE, vmsproto::kCmdLogInfo}, {DC_TIME, cmd.time}, {DC_CHANNEL, ch}}); break;
    case LC_ROBBERY_BACKUP: push({{DC_CODE, vmsproto::kCmdBackup}, {DC_BYTE, cmd.command}}); break;
    case LC_ALARM_OUT: push({{DC_CODE, vmsproto::kCmdRelay}, {DC_BYTE, cmd.command}, {DC_RELAYMASK, cmd.relayMask}}); break;
    case LC_PTZ: push({{DC_CODE, vmsproto::kCmdPtz}, {DC_CHANNEL, ch}, {DC_BYTE, cmd.command}, {DC_PRESET, cmd.preset}}); break;
    case LC_SEARCH:
      push({{DC_CODE, vmsproto::kCmdPlayback}, {DC_MASK, static_cast<int32_t>(cmd.channelMask & 0xFFFFFFFF)}, {DC_TIME, cmd.time},
            {DC_END, cmd.endTime}, {DC_CHANNEL, ch}, {DC_BYTE, cmd.command}, {DC_KEYFLAG, cmd.keyFlag},
            {DC_KEYFRAME, cmd.keyFrame}});
      break;
    case LC_LIVE_STREAM_TYPE: push({{DC_CODE, vmsproto::kCmdStreamType}, {DC_CHANNEL, ch}, {DC_BYTE, cmd.command}}); break;
    case LC_LIVE_IFRAME_ONLY: push({{DC_CODE, vmsproto::kCmdIFrameOnly}, {DC_CHANNEL, ch}, {DC_BYTE, cmd.command}}); break;
    case LC_PLAYBACK_KEYFRAME: push({{DC_CODE, vmsproto::kCmdKeyFrame}, {DC_TIME, cmd.time}, {DC_CHANNEL, ch}}); break;
    default: break;
  }
}

void CVmsNetEngine::Stop() {
  if (m_stopped) return;
  m_stopped = true;
  m_owner.store(nullptr);
  m_bQuit.store(1);
  for (auto& s : m_sites) Store(s->State().stop, 1);
  // An engine thread may be blocked in a SendMessage to the owner's window.
  PumpMessagesFor(100);
  StopCommandThread();
  for (auto& s : m_sites) s->Shutdown();
  PumpMessagesFor(100);
  for (auto& s : m_sites) s->Release();
}

}  // namespace vms
