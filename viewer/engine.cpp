#include "viewer/engine.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/win/window.h"
#include "viewer/command_table.h"

namespace vms {
namespace {

constexpr int kCommandReceiveBuffer = 4 * 1024 * 1024;
// The command thread waits for datagrams: its stop sends one. Should that one be lost
// (the send failed), the thread still sees its run flag within this time.
constexpr int kCommandWaitMs = 1000;

}  // namespace

CVmsNetEngine::CVmsNetEngine(HWND owner) : CVmsNetEngine(owner, Settings().timings) {}

CVmsNetEngine::CVmsNetEngine(HWND owner, const EngineTimings& timings) : m_timings(timings), m_owner(owner) {
  for (int site = 0; site < kMaxSites; ++site) m_sites[site] = std::make_unique<CSiteSession>(*this, site);
  StartCommandThread();
}

CVmsNetEngine::~CVmsNetEngine() { Stop(); }

int CVmsNetEngine::SendLocalCommand(const LocalCommand& cmd) {
  ReaderLock lock(m_sendLock);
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
    WriterLock lock(m_sendLock);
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
  // The command thread sleeps until a datagram comes: with its run flag cleared, an empty
  // one from the sending socket wakes it to end.
  m_command.run.store(0);
  {
    WriterLock lock(m_sendLock);
    const uint16_t port = m_nCommandPort.load();
    if (m_hSendSocket != INVALID_SOCKET && port != 0) net::SendToLoopback(m_hSendSocket, port, nullptr, 0);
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
    // An error waiting is taken by the receive below, which clears it.
    if (net::WaitReadable(s, kCommandWaitMs) == net::Ready::Timeout) continue;
    LocalCommand cmd;
    std::memset(&cmd, 0, sizeof cmd);
    uint32_t from = 0;
    uint16_t fromPort = 0;
    long n = net::RecvFrom(s, &cmd, sizeof cmd, &from, &fromPort);
    // The stop's datagram, or a command that came with it: the thread ends.
    if (m_bQuit.load() != 0 || m_command.run.load() != 1) break;
    if (n < 0) continue;
    // Only the control's own sending socket may command the engine.
    if (from != net::kLoopbackAddr || fromPort == 0 || fromPort != m_sendPort.load()) {
      m_refused.fetch_add(1);
      continue;
    }
    if (cmd.code == LC_DISCONNECT || Owner() != nullptr) {
      {
        MutexLock lock(m_hooksLock);
        if (m_commandObserver) m_commandObserver(cmd);
      }
      Execute(cmd);
      Sleep(1);
    }
  }
  net::CloseHard(s);
  return 0;
}

void CVmsNetEngine::Execute(LocalCommand& cmd) {
  const CommandDescriptor* d = FindCommand(cmd.code);
  if (!d || cmd.site < 0 || cmd.site >= kMaxSites) {
    m_refused.fetch_add(1);
    return;
  }
  cmd.address[kTextField - 1] = '\0';
  cmd.userId[kTextField - 1] = '\0';
  cmd.password[kTextField - 1] = '\0';
  CSiteSession& session = *m_sites[cmd.site];
  switch (d->execution) {
    case Execution::Connect:
      session.Start(cmd);
      break;
    case Execution::Disconnect:
      session.Stop();
      break;
    case Execution::StreamMask:
      ExpandStreamMask(session, cmd);
      break;
    case Execution::Device:
      session.PushCommand(MakeDeviceCommand(*d, cmd));
      break;
  }
  // The credentials do not stay in the datagram buffer.
  explicit_bzero(cmd.password, sizeof cmd.password);
}

void CVmsNetEngine::ExpandStreamMask(CSiteSession& session, const LocalCommand& cmd) {
  const SiteState& st = session.State();
  const int mode = Load(st.mode[0]);
  if (mode == vmsproto::kModeLive) {
    // Live video on for each channel asked for; a clear bit switches nothing off.
    const CommandDescriptor& live = CommandFor(LC_LIVE_VIDEO);
    int count = Load(st.deviceInfo[0], &DeviceInfo::channelCount);
    if (count > kMaxChannels) count = kMaxChannels;
    for (int n = 0; n < count; ++n)
      if (cmd.videoMask & (1 << n))
        session.PushCommand(MakeDeviceCommand(live, MakeLocalCommand(live, cmd.site, {Load(st.channelNumbers[n]), 1})));
  } else if (mode == vmsproto::kModePlayback) {
    // Every channel of the site played, from the device's own position.
    const CommandDescriptor& search = CommandFor(LC_SEARCH);
    int64_t mask = 0;
    for (int n = 0; n < kMaxChannels; ++n) {
      const int c = Load(st.channelNumbers[n]);
      if (c >= 0 && c < kMaxChannels) mask |= int64_t{1} << c;
    }
    const LocalCommand all = MakeLocalCommand(search, cmd.site, {/*channel*/ 0, /*begin*/ 0, /*end*/ 0,
                                                                  /*command*/ 0, /*key flag*/ 0, mask});
    session.PushCommand(MakeDeviceCommand(search, all));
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
