#include "viewer/engine.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/win/window.h"
#include "viewer/connection.h"

namespace vms {
namespace {

constexpr size_t kRingBytes = kRingCommands * sizeof(DeviceCommand);
constexpr int kCommandReceiveBuffer = 4 * 1024 * 1024;

// Copies a text into a fixed field of the state block, always terminated.
void CopyText(char (&dst)[kTextField], const char* src) {
  std::snprintf(dst, sizeof dst, "%s", src);
}

}  // namespace

bool ThreadSlot::Start(std::function<unsigned()> body) {
  std::unique_ptr<Thread> t = Thread::CreateSuspended(std::move(body));
  if (!t) return false;
  events.clear();
  events.push_back(std::make_unique<Event>(true, false));
  run.store(1);
  id = t->Id();
  thread = std::move(t);
  thread->Resume();
  return true;
}

void ThreadSlot::Stop() {
  if (thread) {
    for (;;) {
      run.store(0);
      if (thread->Join(10) != WaitResult::Timeout) break;
    }
    thread.reset();
  }
  events.clear();
  run.store(0);
  id = 0;
}

CVmsNetEngine::CVmsNetEngine(HWND owner) : m_timings(Settings().timings), m_owner(owner) {
  for (Site& s : m_sites) {
    s.state = std::make_unique<SiteState>();
    ZeroState(*s.state);
    s.ring = std::make_unique<uint8_t[]>(kRingBytes);
    s.player = std::make_unique<CWaveOut>();  // opens its device on the first audio
  }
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
      StartSiteConnection(cmd);
      break;
    case LC_DISCONNECT:
      StopSiteConnection(cmd.site);
      break;
    default:
      BuildDeviceCommand(cmd);
      break;
  }
  // The credentials do not stay in the datagram buffer.
  explicit_bzero(cmd.password, sizeof cmd.password);
}

void CVmsNetEngine::ClearState(int site) {
  std::lock_guard lock(m_sites[site].stateLock);
  ZeroState(*m_sites[site].state);
}

void CVmsNetEngine::StartSiteConnection(const LocalCommand& cmd) {
  const int site = cmd.site;
  Site& s = m_sites[site];
  if (s.connect.HasThread()) {
    SendStatus(site, STATUS_IN_USE);
    return;
  }
  {
    std::lock_guard lock(s.stateLock);
    SiteState& st = *s.state;
    ZeroState(st);
    CopyText(st.address, cmd.address);
    CopyText(st.userId, cmd.userId);
    CopyText(st.password, cmd.password);
    Store(st.port, cmd.port);
    Store(st.resolvedAddress, 0xFFFFFFFFu);
    Store(st.stop, 0);
    Store(st.mayRetry, 1);
    // An arbitrary 16-bit start for the RTSP sequence counters.
    const int32_t cseqStart = static_cast<int32_t>((GetTickCount64() * 2654435761u) & 0x7FFF) + 1;
    for (int n = 0; n < kMaxChannels; ++n) {
      Store(st.requestState[n], REQ_NONE);
      Store(st.waitForSps[n], 1);
      Store(st.mode[n], cmd.mode);
      Store(st.getParameterSupported[n], 0);
      Store(st.sessionFromSetup[n], 1);
      Store(st.channelNumbers[n], n);
      Store(st.type[n], cmd.type);
      Store(st.urlForm[n], cmd.type != 3 ? 1 : 0);
      Store(st.cseq[n], cseqStart);
      Store(st.sockets[n], -1);
    }
  }
  if (!s.connect.Start([this, site] { return ConnectProc(this, site); })) SendStatus(site, STATUS_IN_USE);
}

void CVmsNetEngine::StopSiteConnection(int site) {
  Site& s = m_sites[site];
  Store(s.state->stop, 1);
  if (s.connect.HasThread()) s.connect.Stop();
  {
    std::lock_guard lock(s.ringLock);
    s.ringRead = s.ringWrite = 0;
  }
  ClearState(site);
  if (Owner() != nullptr) SendStatus(site, STATUS_DISCONNECTED);
}

void CVmsNetEngine::BuildDeviceCommand(const LocalCommand& cmd) {
  const int site = cmd.site;
  const int ch = cmd.channel;
  DeviceCommand d{};
  auto push = [&](std::initializer_list<std::pair<int, int32_t>> fields) {
    std::memset(&d, 0, sizeof d);
    for (auto [i, v] : fields) d.v[i] = v;
    PushDeviceCommand(site, d);
  };
  switch (cmd.code) {
    case LC_STREAM_MASK: {
      const SiteState& st = State(site);
      const int mode = Load(st.mode[0]);
      if (mode == 1) {
        int count = Load(st.deviceInfo[0].channelCount);
        if (count > kMaxChannels) count = kMaxChannels;
        for (int n = 0; n < count; ++n)
          if (cmd.videoMask & (1 << n)) push({{DC_CODE, 22}, {DC_CHANNEL, Load(st.channelNumbers[n])}, {DC_ONOFF, 1}});
      } else if (mode == 0) {
        int32_t mask = 0;
        for (int n = 0; n < kMaxChannels; ++n) {
          const int c = Load(st.channelNumbers[n]);
          if (c >= 0 && c < kMaxChannels) mask |= 1 << c;
        }
        push({{DC_CODE, 25}, {DC_MASK, mask}});
      }
      break;
    }
    case LC_LIVE_VIDEO: push({{DC_CODE, 22}, {DC_CHANNEL, ch}, {DC_ONOFF, cmd.command}}); break;
    case LC_AUDIO: push({{DC_CODE, 49}, {DC_CHANNEL, ch}, {DC_ONOFF, cmd.command}}); break;
    case LC_REQ_MAC: push({{DC_CODE, 51}}); break;
    case LC_REQ_PERMISSION: push({{DC_CODE, 53}}); break;
    case LC_REQ_CHNAME: push({{DC_CODE, 55}, {DC_CHANNEL, ch}}); break;
    case LC_REQ_LOGDATE: push({{DC_CODE, 33}, {DC_TIME, cmd.time}}); break;
    case LC_REQ_LOGINFO: push({{DC_CODE, 35}, {DC_TIME, cmd.time}, {DC_CHANNEL, ch}}); break;
    case LC_ROBBERY_BACKUP: push({{DC_CODE, 57}, {DC_BYTE, cmd.command}}); break;
    case LC_ALARM_OUT: push({{DC_CODE, 41}, {DC_BYTE, cmd.command}, {DC_RELAYMASK, cmd.relayMask}}); break;
    case LC_PTZ: push({{DC_CODE, 37}, {DC_CHANNEL, ch}, {DC_BYTE, cmd.command}, {DC_PRESET, cmd.preset}}); break;
    case LC_SEARCH:
      push({{DC_CODE, 25}, {DC_MASK, static_cast<int32_t>(cmd.channelMask & 0xFFFFFFFF)}, {DC_TIME, cmd.time},
            {DC_END, cmd.endTime}, {DC_CHANNEL, ch}, {DC_BYTE, cmd.command}, {DC_KEYFLAG, cmd.keyFlag},
            {DC_KEYFRAME, cmd.keyFrame}});
      break;
    case LC_LIVE_STREAM_TYPE: push({{DC_CODE, 65}, {DC_CHANNEL, ch}, {DC_BYTE, cmd.command}}); break;
    case LC_LIVE_IFRAME_ONLY: push({{DC_CODE, 69}, {DC_CHANNEL, ch}, {DC_BYTE, cmd.command}}); break;
    case LC_PLAYBACK_KEYFRAME: push({{DC_CODE, 67}, {DC_TIME, cmd.time}, {DC_CHANNEL, ch}}); break;
    default: break;
  }
}

void CVmsNetEngine::PushDeviceCommand(int site, const DeviceCommand& cmd) {
  if (site < 0 || site >= kMaxSites) return;
  Site& s = m_sites[site];
  std::lock_guard lock(s.ringLock);
  if (!s.ring || s.connect.run.load() != 1) return;
  if (s.ringWrite - s.ringRead >= s.ringCapacity * static_cast<int32_t>(sizeof(DeviceCommand))) return;
  std::memcpy(s.ring.get() + s.ringWrite, &cmd, sizeof cmd);
  s.ringWrite += sizeof cmd;
}

int CVmsNetEngine::PopDeviceCommand(int site, DeviceCommand* out) {
  if (site < 0 || site >= kMaxSites) return -1;
  Site& s = m_sites[site];
  std::lock_guard lock(s.ringLock);
  const int32_t queued = s.ringWrite - s.ringRead;
  if (!s.ring || queued < static_cast<int32_t>(sizeof(DeviceCommand))) return -1;
  std::memcpy(out, s.ring.get() + s.ringRead, sizeof *out);
  std::memmove(s.ring.get(), s.ring.get() + s.ringRead + sizeof *out, queued - sizeof *out);
  s.ringWrite = queued - static_cast<int32_t>(sizeof *out);
  s.ringRead = 0;
  return 0;
}

int CVmsNetEngine::QueuedCommands(int site) {
  std::lock_guard lock(m_sites[site].ringLock);
  return (m_sites[site].ringWrite - m_sites[site].ringRead) / static_cast<int>(sizeof(DeviceCommand));
}

void CVmsNetEngine::SendStatus(int site, int32_t status, int low) {
  HWND w = Owner();
  if (w) ::SendMessage(w, UM_VMS_STATUS, static_cast<WPARAM>(static_cast<intptr_t>(status)), SiteLParam(site, low));
}

namespace {
// A queue entry: seven 32-bit fields (the unit's length at 3, its channel at 5), then the unit.
constexpr size_t kEntryHeader = 7 * sizeof(int32_t);
}  // namespace

int CVmsNetEngine::PushFrame(int site, int channel, const uint8_t* unit, size_t length) {
  if (site < 0 || site >= kMaxSites || channel < 0 || channel >= kMaxChannels) return -1;
  Site& s = m_sites[site];
  std::lock_guard lock(s.frameLock);
  FrameQueue& q = s.queues[channel];
  if (!q.buffer) {
    q.buffer.reset(new (std::nothrow) uint8_t[kFrameQueueBytes]);
    q.read = q.write = 0;
    if (!q.buffer) {
      Store(s.state->error, STATUS_QUEUE_ALLOC_FAILED);
      return STATUS_QUEUE_ALLOC_FAILED;
    }
  }
  SiteState& st = *s.state;
  const size_t entry = kEntryHeader + length;
  if (length > kAccessUnitBytes || entry > kFrameQueueBytes - static_cast<size_t>(q.write)) {
    q.read = q.write = 0;
    Store(st.waitForSps[channel], 1);
    return 0;
  }
  int32_t header[7] = {0, 0, 0, static_cast<int32_t>(length), 0, channel, 0};
  std::memcpy(q.buffer.get() + q.write, header, kEntryHeader);
  std::memcpy(q.buffer.get() + q.write + kEntryHeader, unit, length);
  q.write += static_cast<int32_t>(entry);
  if (static_cast<size_t>(q.write) > kFrameQueueLimit) {
    // The decoder does not keep up: start again at the next key frame.
    q.read = q.write = 0;
    Store(st.waitForSps[channel], 1);
  }
  return 0;
}

int CVmsNetEngine::PopFrame(int site, int channel, uint8_t* out, size_t cap) {
  if (site < 0 || site >= kMaxSites || channel < 0 || channel >= kMaxChannels) return -1;
  Site& s = m_sites[site];
  std::lock_guard lock(s.frameLock);
  FrameQueue& q = s.queues[channel];
  SiteState& st = *s.state;
  if (Load(st.error) != 0 || !q.buffer || q.write - q.read < static_cast<int32_t>(kEntryHeader)) return -1;
  int32_t header[7];
  std::memcpy(header, q.buffer.get() + q.read, kEntryHeader);
  const size_t length = static_cast<size_t>(header[3]);
  const size_t entry = kEntryHeader + length;
  const bool fits = length <= cap;
  if (fits) std::memcpy(out, q.buffer.get() + q.read + kEntryHeader, length);
  const int32_t rest = q.write - q.read - static_cast<int32_t>(entry);
  std::memmove(q.buffer.get(), q.buffer.get() + q.read + entry, static_cast<size_t>(rest));
  q.read = 0;
  q.write = rest;
  if (!fits) return -1;
  if (Load(st.waitForSps[channel])) {
    // Key-frame gate: after a loss the first unit handed out starts with an SPS or an SEI.
    const int type = length > 4 ? out[4] & 0x1F : -1;
    if (length < 5 || out[0] != 0 || out[1] != 0 || out[2] != 0 || out[3] != 1 || (type != 7 && type != 6)) return -1;
    Store(st.waitForSps[channel], 0);
  }
  return static_cast<int>(length);
}

void CVmsNetEngine::FreeFrameQueues(int site) {
  Site& s = m_sites[site];
  std::lock_guard lock(s.frameLock);
  for (FrameQueue& q : s.queues) {
    q.buffer.reset();
    q.read = q.write = 0;
  }
}

size_t CVmsNetEngine::QueuedFrameBytes(int site, int channel) {
  Site& s = m_sites[site];
  std::lock_guard lock(s.frameLock);
  return static_cast<size_t>(s.queues[channel].write - s.queues[channel].read);
}

void CVmsNetEngine::PostReply(UINT msg, int site, int low, WPARAM value) {
  HWND w = Owner();
  if (w) ::PostMessage(w, msg, value, SiteLParam(site, low));
}

void CVmsNetEngine::Stop() {
  if (m_stopped) return;
  m_stopped = true;
  m_owner.store(nullptr);
  m_bQuit.store(1);
  for (Site& s : m_sites) Store(s.state->stop, 1);
  // An engine thread may be blocked in a SendMessage to the owner's window.
  PumpMessagesFor(100);
  StopCommandThread();
  for (int site = 0; site < kMaxSites; ++site) {
    Store(m_sites[site].state->stop, 1);
    if (m_sites[site].connect.HasThread()) m_sites[site].connect.Stop();
    ClearState(site);
  }
  PumpMessagesFor(100);
  for (int site = 0; site < kMaxSites; ++site) FreeFrameQueues(site);
  for (Site& s : m_sites) {
    s.recv.Stop();
    s.send.Stop();
    std::lock_guard lock(s.ringLock);
    s.ring.reset();
    s.ringRead = s.ringWrite = 0;
  }
}

}  // namespace vms
