#include "client/core/bus/loopback_bus.h"

#include <unistd.h>

#include <cstring>

#include "client/core/util/app_helpers.h"
#include "platform/net/socket.h"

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
  return true;
}

void LoopbackBus::Close() {
  m_port.Close();
  m_sendBuffer = 0;
  m_stalledPort.store(0);
}

bool LoopbackBus::Send(uint16_t port, const void* data, size_t length) const {
  using Sent = net::LocalDatagramPort::Sent;
  if (port == 0) return false;
  // The own reader may be the sender, or be waiting on it: a datagram to the own port
  // never waits, the send buffer holds the burst.
  if (port == OwnPort()) return m_port.SendTo(port, data, length, false) == Sent::Yes;
  const bool wait = m_stalledPort.load() != port;
  const Sent sent = m_port.SendTo(port, data, length, wait);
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
  if (m_port.Fd() < 0 || net::WaitReadable(m_port.Fd(), ms) != net::Ready::Yes) return {};
  uint8_t buf[kBusDatagram + 1];
  std::memset(buf, 0, sizeof buf);
  const net::LocalDatagramPort::Datagram d = m_port.Receive(buf, sizeof buf);
  BusMessage m;
  if (d.length < 0) return m;
  m.read = true;
  if (!d.hasSender || d.uid != getuid()) {
    if (m_foreign.fetch_add(1) == 0) {
      qCWarning(lcClientDebug, "Loopback bus: datagrams of another user's process (uid %u, pid %d) are dropped",
                static_cast<unsigned>(d.uid), static_cast<int>(d.pid));
    }
    return m;
  }
  if (d.length == 0 || d.truncated || static_cast<size_t>(d.length) > kBusDatagram) return m;
  m = ClassifyDatagram(buf, static_cast<size_t>(d.length));
  m.read = true;
  return m;
}

}  // namespace client
