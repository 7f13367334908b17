/*
 * Plays mu-law audio to an output device in fixed blocks and runs a talk-back uplink that carries
 * microphone blocks over TCP to a device. CWaveIn hands each captured block to the current
 * CAudioTalk, whose OnMicData stores it in the packet buffer and wakes the worker thread. TalkProc
 * on that thread connects, sends, polls and reads replies, and posts each result to the owning
 * window as UM_VMS_AUDIOUPLOAD. Start and StopFor only record the target under m_lock and wake the
 * thread, which acts on its next pass. AcquireWaveIn and AcquireAudioTalk share one instance of
 * each while any holder keeps it alive.
 */
#include "viewer/audio.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/win/window.h"
#include "viewer/commands.h"
#include "viewer/engine_log.h"
#include "viewer/protocol/protocol.h"
#include "viewer/resolve/resolve.h"
#include "viewer/settings.h"

namespace vms {
namespace {

// Guards both weak pointers, so an acquire and CWaveIn::OnData always agree on which instance is
// current.
Mutex g_audioLock;
// Weak, so each instance dies with its last shared_ptr holder and the next acquire builds a fresh
// one.
std::weak_ptr<CWaveIn> g_waveIn GUARDED_BY(g_audioLock);
std::weak_ptr<CAudioTalk> g_talk GUARDED_BY(g_audioLock);
// Raised in the constructors and lowered in the destructors; LiveWaveIns and LiveAudioTalks report
// them.
std::atomic<int> g_liveWaveIns{0};
std::atomic<int> g_liveTalks{0};

constexpr uint8_t kPacketFill = 0x7F;  // header padding and mu-law silence of the packet
constexpr size_t kMaxAddress = 259;
constexpr int kSendBufferBytes = 65536;
constexpr int kReceiveBufferBytes = 1024;
constexpr int kPollMs = 10;

// Scales 0..kMaxVolume linearly onto 0..wave::kFullVolume, rounding down, in 32-bit unsigned
// arithmetic; SetVolume keeps negative values out.
uint16_t LevelOf(int volume) {
  return static_cast<uint16_t>(static_cast<uint32_t>(volume) * wave::kFullVolume / CWaveOut::kMaxVolume);
}

// atomic_ref lets the plain field be set by callers and read by the lookup's abort callback on
// another thread without tearing.
void StoreFlag(int32_t& flag, int32_t value) { std::atomic_ref<int32_t>(flag).store(value); }
int32_t LoadFlag(int32_t& flag) { return std::atomic_ref<int32_t>(flag).load(); }

}  // namespace

// ---------------------------------------------------------------------------------------
// CWaveOut

CWaveOut::CWaveOut() : m_level(LevelOf(kDefaultVolume)) {}

CWaveOut::~CWaveOut() = default;

// The device is opened on the first call only; if that fails, every later call returns false
// without retrying. Bytes collect in m_block and only full blocks reach the device, so a partial
// tail waits for the next call.
bool CWaveOut::Write(const uint8_t* mulaw, size_t len) {
  if (!m_tried) {
    m_tried = true;
    m_device = wave::OpenOutput(kBlockBytes * kDeviceBlocks);
  }
  if (!m_device) return false;
  // A null pointer counts as success only for an empty write.
  if (!mulaw) return len == 0;
  bool all = true;
  while (len > 0) {
    // With m_fill at kBlockBytes - 10 and len 30, the first pass copies 10 and flushes the block,
    // and the second starts a new block with 20.
    const size_t n = std::min(len, kBlockBytes - m_fill);
    std::memcpy(m_block + m_fill, mulaw, n);
    m_fill += n;
    mulaw += n;
    len -= n;
    if (m_fill == kBlockBytes) {
      // The level is read per block, so a SetVolume from another thread takes effect at the next
      // block; one short device write makes the whole call return false.
      if (m_device->Write(m_block, kBlockBytes, m_level.load()) < kBlockBytes) all = false;
      m_fill = 0;
    }
  }
  return all;
}

bool CWaveOut::SetVolume(int volume) {
  // Out-of-range values leave the level unchanged.
  if (volume < 0 || volume > kMaxVolume) return false;
  m_level.store(LevelOf(volume));
  return true;
}

// Inverts LevelOf with integer division, so the value read back may be lower than the one set.
int CWaveOut::Volume() const { return static_cast<int>(uint32_t{m_level.load()} * kMaxVolume / wave::kFullVolume); }

// ---------------------------------------------------------------------------------------
// CAudioTalk

CAudioTalk::CAudioTalk(HWND owner) : m_owner(owner) {
  g_liveTalks.fetch_add(1);
  // The whole packet starts as the fill value; bytes 4..7 are left for the length that Send
  // writes, and the audio area after kHeaderBytes holds silence until mic data arrives.
  std::memset(m_packet, kPacketFill, sizeof m_packet);
  std::memcpy(m_packet, "YolA", 4);
  m_packet[8] = 0;
  m_packet[9] = 1;
  m_packet[10] = 1;
  // The thread starts only after the packet is built; if it cannot be created, nothing is ever
  // sent.
  m_thread = Thread::CreateSuspended([this] { return TalkProc(); });
  if (m_thread) m_thread->Resume();
}

CAudioTalk::~CAudioTalk() {
  // Stop, abort any lookup, wake the thread out of its wait, then join; the socket closes only
  // after the thread has ended, so nothing else touches m_socket.
  m_stop.store(true);
  {
    MutexLock lock(m_lock);
    StoreFlag(m_abortLookup, 1);
  }
  m_wake.Set();
  m_thread.reset();  // joins
  CloseSocket();
  g_liveTalks.fetch_sub(1);
}

void CAudioTalk::Start(const std::string& address, uint16_t port, HWND ownerWindow, int site,
                       DeviceTypeFn deviceType) {
  {
    MutexLock lock(m_lock);
    m_ownerWindow = ownerWindow;
    m_address = address.substr(0, kMaxAddress);
    m_port = port;
    m_site = site;
    m_deviceType = std::move(deviceType);
    // A new sequence number makes the thread reconnect even to the same address, and the abort
    // flag ends a lookup still running for the previous target.
    ++m_connectSeq;
    StoreFlag(m_abortLookup, 1);
  }
  m_wake.Set();
}

void CAudioTalk::StopFor(HWND window) {
  DeviceTypeFn old;
  {
    MutexLock lock(m_lock);
    // Only the owning window can stop the uplink; a null or different window is ignored.
    if (!window || window != m_ownerWindow) return;
    m_ownerWindow = nullptr;
    // Moved out so the old callback is destroyed after m_lock is released.
    old = std::move(m_deviceType);
    m_deviceType = nullptr;
    StoreFlag(m_abortLookup, 1);
  }
  m_wake.Set();
}

int CAudioTalk::UsingIndex() const {
  MutexLock lock(m_lock);
  return m_ownerWindow && m_connected.load() ? m_usingSite.load() : -1;
}

void CAudioTalk::OnMicData(const uint8_t* bytes, size_t len) {
  // Only whole blocks are taken, and only while a window owns the uplink; a newer block overwrites
  // one not yet sent.
  if (!bytes || len != kAudioBytes) return;
  {
    MutexLock lock(m_lock);
    if (!m_ownerWindow) return;
  }
  {
    MutexLock lock(m_packetLock);
    std::memcpy(m_packet + kHeaderBytes, bytes, kAudioBytes);
    m_send = true;
  }
  m_wake.Set();
}

unsigned CAudioTalk::TalkProc() {
  for (;;) {
    if (m_stop.load()) {
      CloseSocket();
      return 0;
    }
    bool on;
    uint64_t seq;
    {
      MutexLock lock(m_lock);
      // A new sequence with an owner connects, one without an owner closes, and an unchanged
      // sequence with no owner (after StopFor) also closes.
      on = m_ownerWindow != nullptr;
      seq = m_connectSeq;
      // Cleared only when a connect will follow, so a Start arriving later sets it again and stops
      // that lookup.
      if (on && seq != m_handledSeq) StoreFlag(m_abortLookup, 0);
    }
    if (seq != m_handledSeq) {
      m_handledSeq = seq;
      if (on) {
        Connect();
      } else {
        CloseSocket();
      }
    } else if (!on) {
      CloseSocket();
    }
    Send();
    if (m_socket != INVALID_SOCKET) {
      ServeSocket();
    } else {
      // With no socket the thread sleeps until Start, StopFor, OnMicData or the destructor wakes
      // it.
      m_wake.Wait(INFINITE);
    }
  }
}

void CAudioTalk::Connect() {
  CloseSocket();
  Sleep(1);
  std::string address;
  uint16_t port;
  {
    MutexLock lock(m_lock);
    address = m_address;
    port = m_port;
    // Recorded before connecting so UsingIndex reports this site once connected.
    m_usingSite.store(m_site);
  }
  // No address, no uplink: an empty text must not become the local host.
  if (address.empty()) {
    PostResult(0);
    return;
  }
  std::optional<uint32_t> addr = ParseDottedIpv4(address);
  // A dotted numeric address needs no lookup; otherwise the DNS lookup polls the abort flag and
  // gives up when it is set.
  if (!addr) addr = DnsResolve(address, Settings().resolver, [this] { return LoadFlag(m_abortLookup) != 0; });
  // No result is posted, since a newer Start or StopFor will be handled on the next pass.
  if (LoadFlag(m_abortLookup) != 0) return;  // something else was asked meanwhile
  if (!addr) {
    PostResult(0);
    return;
  }
  SOCKET s = net::TcpSocket();
  if (s == INVALID_SOCKET) {
    PostResult(0);
    return;
  }
  net::SetBufferSizes(s, kSendBufferBytes, kReceiveBufferBytes);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(*addr);
  // EINPROGRESS means the connect continues in the background; ServeSocket completes it when the
  // socket turns writable.
  if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
    net::CloseHard(s);
    PostResult(0);
    return;
  }
  // m_connected stays false until ServeSocket sees the connect finish.
  m_socket = s;
}

void CAudioTalk::CloseSocket() {
  if (m_socket != INVALID_SOCKET) net::CloseHard(m_socket);
  m_socket = INVALID_SOCKET;
  m_connected.store(false);
  // Drops any unsent packet tail, so a new connection never starts mid-packet.
  m_pending.clear();
}

void CAudioTalk::Fail() {
  CloseSocket();
  PostResult(0);
}

void CAudioTalk::PostResult(int result) {
  HWND window;
  int site;
  {
    MutexLock lock(m_lock);
    window = m_ownerWindow;
    site = m_site;
  }
  if (window) {
    // The result goes through intptr_t so negative device replies keep their sign; nothing is
    // posted without an owner.
    PostMessage(window, UM_VMS_AUDIOUPLOAD, static_cast<WPARAM>(static_cast<intptr_t>(result)), SiteLParam(site, 0));
  }
}

void CAudioTalk::ServeSocket() {
  pollfd p{m_socket, POLLIN, 0};
  // Waits for writability only while a connect is pending or a packet tail remains; a timeout
  // returns so the loop can run Send again.
  if (!m_connected.load() || !m_pending.empty()) p.events |= POLLOUT;
  if (::poll(&p, 1, kPollMs) <= 0) return;
  if (!m_connected.load()) {
    if (!(p.revents & (POLLOUT | POLLERR | POLLHUP))) return;
    int err = 0;
    socklen_t len = sizeof err;
    // The connect failed if SO_ERROR is set or error or hangup was reported.
    if (getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0 || (p.revents & (POLLERR | POLLHUP))) {
      Fail();
      return;
    }
    m_connected.store(true);
    return;
  }
  if (p.revents & (POLLIN | POLLERR | POLLHUP)) {
    ReadReply();
    if (m_socket == INVALID_SOCKET) return;
    // Readable-with-error lets ReadReply decide; an error with no data is a failure.
    if ((p.revents & POLLERR) && !(p.revents & POLLIN)) {
      Fail();
      return;
    }
  }
  if (p.revents & POLLOUT) FlushPending();
}

void CAudioTalk::ReadReply() {
  uint8_t reply[kReplyRead];
  ssize_t n;
  do {
    n = ::recv(m_socket, reply, sizeof reply, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (n <= 0) {  // closed by the device, or reset
    Fail();
    return;
  }
  const size_t got = static_cast<size_t>(n);
  // Replies of 16 bytes or fewer, or with other magic or byte 8 not 1, are ignored; byte 16 is
  // posted as a signed result.
  if (got <= 16 || std::memcmp(reply, "YolA", 4) != 0 || reply[8] != 1) return;
  if (reply[9] == 2) vmsproto::Scramble(reply + 12, got - 12, Settings().scrambleKey);
  PostResult(static_cast<int8_t>(reply[16]));
}

// Under the packet lock, so that a block arriving meanwhile waits for the next packet
// rather than being cut into this one or replaced by its silence.
void CAudioTalk::Send() {
  MutexLock packetLock(m_packetLock);
  if (!m_send) return;
  m_send = false;
  if (m_socket != INVALID_SOCKET && m_connected.load()) {
    int deviceType = 0;
    {
      MutexLock lock(m_lock);
      if (m_deviceType) deviceType = m_deviceType(m_site);
    }
    // Device types at or above the threshold take one long packet; others take a short packet
    // twice, the second after shifting the second half of the audio to the front.
    const size_t length = deviceType >= kLongPacketDeviceType ? kLongPacket : kShortPacket;
    const uint32_t wire = htonl(static_cast<uint32_t>(length));
    std::memcpy(m_packet + 4, &wire, 4);
    SendPacket(m_packet, length);
    if (length == kShortPacket) {
      std::memmove(m_packet + kHeaderBytes, m_packet + kHeaderBytes + kAudioBytes / 2, kAudioBytes / 2);
      Sleep(1);
      SendPacket(m_packet, length);
    }
  }
  // The audio area returns to silence even when nothing could be sent, so a block that reached no
  // socket is discarded.
  std::memset(m_packet + kHeaderBytes, kPacketFill, kAudioBytes);
}

// A packet goes whole or not at all: while the end of the last one waits for room in the
// socket, new ones are dropped, so the device never sees a packet cut in two.
bool CAudioTalk::SendPacket(const uint8_t* data, size_t len) {
  FlushPending();
  if (!m_pending.empty()) return false;
  ssize_t n;
  do {
    n = ::send(m_socket, data, len, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return false;  // no room, or a failure the next poll reports
  // The unsent remainder is kept for FlushPending to finish when the socket is writable.
  if (static_cast<size_t>(n) < len) m_pending.assign(data + n, data + len);
  return true;
}

void CAudioTalk::FlushPending() {
  while (!m_pending.empty()) {
    const ssize_t n = ::send(m_socket, m_pending.data(), m_pending.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // Would-block or error leaves the rest for the next writable poll.
    if (n <= 0) return;
    m_pending.erase(m_pending.begin(), m_pending.begin() + n);
  }
}

// ---------------------------------------------------------------------------------------
// CWaveIn

CWaveIn::CWaveIn() {
  g_liveWaveIns.fetch_add(1);
  std::string why;
  // OnData runs on the capture thread for each block; if opening fails, no data ever arrives.
  m_input = wave::OpenInput(kBlockBytes, [this](const uint8_t* bytes, size_t len) { OnData(bytes, len); }, &why);
  // Told once per process: a later control finds the same sound devices.
  static std::atomic<bool> told{false};
  if (!m_input && !told.exchange(true)) {
    qCWarning(lcEngine, "no microphone (%s): the talk-back uplink sends nothing", why.c_str());
  }
}

CWaveIn::~CWaveIn() {
  m_input.reset();  // stops the capture thread
  g_liveWaveIns.fetch_sub(1);
}

void CWaveIn::OnData(const uint8_t* bytes, size_t len) {
  if (len != kBlockBytes) return;
  std::shared_ptr<CAudioTalk> talk;
  {
    MutexLock lock(g_audioLock);
    // The lock only takes a strong reference; OnMicData runs outside it, so its own locks never
    // nest inside g_audioLock.
    talk = g_talk.lock();
  }
  if (talk) talk->OnMicData(bytes, len);
}

// ---------------------------------------------------------------------------------------

void MicOnOff(CAudioTalk& talk, HWND control, int site, bool on, const std::string& address, uint16_t sitePort,
              CAudioTalk::DeviceTypeFn deviceType) {
  // A site without an address (never connected, or disconnected) has no device to talk
  // to: the uplink goes off and the control hears so, as after a failed connect.
  if (on && !address.empty()) {
    // The uplink port is the site port plus one, cut to 16 bits, so 65535 becomes 0.
    talk.Start(address, static_cast<uint16_t>(sitePort + 1), control, site, std::move(deviceType));
    return;
  }
  // The control is always told 0, while StopFor acts only if this control owns the uplink.
  PostMessage(control, UM_VMS_AUDIOUPLOAD, 0, SiteLParam(site, 0));
  talk.StopFor(control);
}

std::shared_ptr<CWaveIn> AcquireWaveIn() {
  MutexLock lock(g_audioLock);
  std::shared_ptr<CWaveIn> p = g_waveIn.lock();
  // Creation happens under the lock, so two callers never build two instances.
  if (!p) {
    p = std::make_shared<CWaveIn>();
    g_waveIn = p;
  }
  return p;
}

std::shared_ptr<CAudioTalk> AcquireAudioTalk(HWND owner) {
  MutexLock lock(g_audioLock);
  std::shared_ptr<CAudioTalk> p = g_talk.lock();
  if (!p) {
    // owner is used only at creation; later callers get the existing instance whatever owner they
    // pass.
    p = std::make_shared<CAudioTalk>(owner);
    g_talk = p;
  }
  return p;
}

int LiveWaveIns() { return g_liveWaveIns.load(); }
int LiveAudioTalks() { return g_liveTalks.load(); }

}  // namespace vms
