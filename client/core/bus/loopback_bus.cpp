#include "client/core/bus/loopback_bus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "client/core/util/app_helpers.h"

namespace client {

LoopbackBus::~LoopbackBus() { Close(); }

bool LoopbackBus::Init(uint16_t firstPort, uint16_t lastPort, unsigned pauseMs) {
  Close();
  if (m_port.Bind(firstPort, lastPort, pauseMs, &m_initError) == 0) return false;
  m_initError.clear();
  m_port.SetSendWait(kBusSendWaitMs);
  m_sendBuffer = m_port.AskSendBuffer(kBusSendBuffer);
  if (m_sendBuffer < kBusSendBufferMin) {
    qCWarning(lcClientDebug, "Loopback bus: send buffer of %d bytes only", m_sendBuffer);
  }
  StartReader();
  if (!m_reader) {
    m_initError = "the bus's reader thread cannot be started";
    Close();
    return false;
  }
  return true;
}

void LoopbackBus::Close() {
  StopReader();
  m_port.Close();
  m_sendBuffer = 0;
  m_stalledPort.store(0);
  MutexLock lock(m_refusalLock);
  m_refusal.clear();
}

void LoopbackBus::StartReader() {
  m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_wake < 0) return;
  {
    MutexLock lock(m_queueLock);
    m_readerStop = false;
  }
  m_reader = Thread::CreateSuspended([this] { return ReaderProc(); });
  if (m_reader) m_reader->Resume();
}

void LoopbackBus::StopReader() {
  {
    MutexLock lock(m_queueLock);
    m_readerStop = true;
  }
  m_arrived.notify_all();
  m_room.notify_all();
  if (m_wake >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(m_wake, &one, sizeof one);
  }
  m_reader.reset();  // joins
  if (m_wake >= 0) close(m_wake);
  m_wake = -1;
  MutexLock lock(m_queueLock);
  m_queue.clear();
  m_queueBytes = 0;
}

unsigned LoopbackBus::ReaderProc() {
  pollfd fds[2] = {{m_port.Fd(), POLLIN, 0}, {m_wake, POLLIN, 0}};
  for (;;) {
    {
      MutexLock lock(m_queueLock);
      // A full queue leaves the rest in the socket until the loader has taken some.
      lock.Wait(m_room, [this]() REQUIRES(m_queueLock) { return m_readerStop || m_queueBytes < kBusQueueBytes; });
      if (m_readerStop) return 0;
      if (TakeFromSocketLocked()) m_arrived.notify_all();
      if (m_queueBytes >= kBusQueueBytes) continue;
    }
    if (poll(fds, 2, -1) < 0 && errno != EINTR) {
      qCWarning(lcClientDebug, "Loopback bus: waiting for datagrams failed: %s", std::strerror(errno));
      return 1;
    }
  }
}

bool LoopbackBus::TakeFromSocketLocked() {
  bool took = false;
  Datagram d;
  while (m_queueBytes < kBusQueueBytes && ReadSocket(&d)) {
    if (d.empty()) continue;  // dropped
    m_queueBytes += d.size() + kBusQueueEntryBytes;
    m_queue.push_back(std::move(d));
    d = Datagram();
    took = true;
  }
  return took;
}

bool LoopbackBus::ReadSocket(Datagram* out) {
  out->clear();
  uint8_t buf[kBusDatagram + 1];
  const net::LocalDatagramPort::Datagram d = m_port.Receive(buf, sizeof buf);
  if (d.length < 0) return false;
  if (!d.hasSender || d.uid != getuid()) {
    if (m_foreign.fetch_add(1) == 0) {
      qCWarning(lcClientDebug, "Loopback bus: datagrams of another user's process (uid %u, pid %d) are dropped",
                static_cast<unsigned>(d.uid), static_cast<int>(d.pid));
    }
    return true;
  }
  if (d.length == 0 || d.truncated || static_cast<size_t>(d.length) > kBusDatagram) return true;
  out->assign(buf, buf + d.length);
  return true;
}

bool LoopbackBus::Send(uint16_t port, const void* data, size_t length) const {
  using Sent = net::LocalDatagramPort::Sent;
  if (port == 0) return false;
  // The own reader may be the sender, or be waiting on it: a datagram to the own port
  // never waits, the send buffer holds the burst.
  std::string why;
  const bool own = port == OwnPort();
  const bool wait = !own && m_stalledPort.load() != port;
  const Sent sent = m_port.SendTo(port, data, length, wait, &why);
  if (sent == Sent::Refused) {
    // Logged once for each reason, until a datagram gets through again.
    bool log = false;
    {
      MutexLock lock(m_refusalLock);
      log = why != m_refusal;
      m_refusal = why;
    }
    if (log) qCWarning(lcClientDebug, "Loopback bus: nothing is sent to port %u: %s", unsigned{port}, why.c_str());
    return false;
  }
  if (sent == Sent::Yes) {
    MutexLock lock(m_refusalLock);
    m_refusal.clear();
  }
  if (own) return sent == Sent::Yes;
  if (sent == Sent::Yes) {
    uint16_t stalled = port;
    m_stalledPort.compare_exchange_strong(stalled, 0);
    return true;
  }
  if (sent == Sent::Full && wait) {
    m_stalledPort.store(port);
    qCWarning(lcClientDebug, "Loopback bus: port %u has not read for %u ms", unsigned{port}, kBusSendWaitMs);
  }
  return false;
}

bool LoopbackBus::SendCommand(const LoopbackCommand& cmd) const { return Send(TargetPort(), &cmd, sizeof cmd); }

bool LoopbackBus::SendCommandTo(const LoopbackCommand& cmd, uint16_t port) const {
  return Send(port, &cmd, sizeof cmd);
}

bool LoopbackBus::SendText(std::string_view text) const {
  if (text.empty() || text.size() > kBusDatagram - 1) return false;
  return Send(TargetPort(), text.data(), text.size());
}

bool LoopbackBus::SendEvent(const EventDatagram& event) const { return Send(TargetPort(), &event, sizeof event); }

BusMessage LoopbackBus::Receive(int ms) {
  if (m_port.Fd() < 0) return {};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
  Datagram d;
  {
    MutexLock lock(m_queueLock);
    // What the reader has not taken yet comes after what it has.
    if (m_queue.empty()) TakeFromSocketLocked();
    if (!lock.WaitUntil(m_arrived, deadline, [this]() REQUIRES(m_queueLock) { return !m_queue.empty() || m_readerStop; }) ||
        m_queue.empty()) {
      return {};
    }
    const bool wasFull = m_queueBytes >= kBusQueueBytes;
    d = std::move(m_queue.front());
    m_queue.pop_front();
    m_queueBytes -= d.size() + kBusQueueEntryBytes;
    if (wasFull && m_queueBytes < kBusQueueBytes) m_room.notify_all();
  }
  // A zero-filled buffer terminates a text that was sent without its NUL.
  uint8_t buf[kBusDatagram + 1];
  std::memset(buf, 0, sizeof buf);
  std::memcpy(buf, d.data(), d.size());
  BusMessage m = ClassifyDatagram(buf, d.size());
  m.read = true;
  return m;
}

}  // namespace client
