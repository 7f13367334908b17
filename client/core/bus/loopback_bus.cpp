#include "client/core/bus/loopback_bus.h"

#include <sys/socket.h>

#include <cstring>

#include "client/core/util/app_helpers.h"

namespace client {

namespace {

int ReceiveBufferOf(SOCKET s) {
  int value = 0;
  socklen_t length = sizeof value;
  return getsockopt(s, SOL_SOCKET, SO_RCVBUF, &value, &length) == 0 ? value : 0;
}

// Asks for bytes of receive buffer; past the system's limit the request is forced, which
// a process with the right to do so gets. Returns what was granted.
int AskReceiveBuffer(SOCKET s, int bytes) {
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  int granted = ReceiveBufferOf(s);
  if (granted < bytes) {
    setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes);
    granted = ReceiveBufferOf(s);
  }
  return granted;
}

}  // namespace

LoopbackBus::~LoopbackBus() { Close(); }

bool LoopbackBus::Init(uint16_t firstPort, uint16_t lastPort, unsigned pauseMs) {
  Close();
  m_send = net::UdpSocket();
  if (m_send == INVALID_SOCKET || !net::SetBufferSizes(m_send, 65536, 1024)) {
    net::CloseHard(m_send);
    return false;
  }
  m_recv = net::UdpSocket();
  if (m_recv == INVALID_SOCKET || !net::SetBufferSizes(m_recv, 1024, 0)) {
    net::CloseHard(m_recv);
    return false;
  }
  m_receiveBuffer = AskReceiveBuffer(m_recv, kBusReceiveBuffer);
  if (m_receiveBuffer < kBusReceiveBufferMin) {
    WriteDebugText(QStringLiteral("Loopback bus: receive buffer of %1 bytes only").arg(m_receiveBuffer));
  }
  m_ownPort = net::BindLoopback(m_recv, firstPort, lastPort, pauseMs);
  if (m_ownPort == 0) {
    net::CloseHard(m_recv);
    return false;
  }
  return true;
}

void LoopbackBus::Close() {
  net::CloseHard(m_send);
  net::CloseHard(m_recv);
  m_ownPort = 0;
  m_receiveBuffer = 0;
}

bool LoopbackBus::Send(const void* data, size_t length) const {
  return net::SendToLoopback(m_send, TargetPort(), data, length) == static_cast<long>(length);
}

bool LoopbackBus::SendCommand(const LoopbackCommand& cmd) const { return Send(&cmd, sizeof cmd); }

bool LoopbackBus::SendCommandTo(const LoopbackCommand& cmd, uint16_t port) const {
  if (port == 0) return false;
  return net::SendToLoopback(m_send, port, &cmd, sizeof cmd) == static_cast<long>(sizeof cmd);
}

bool LoopbackBus::SendText(std::string_view text) const {
  if (text.empty() || text.size() > kBusDatagram - 1) return false;
  return Send(text.data(), text.size());
}

bool LoopbackBus::SendEvent(const EventDatagram& event) const { return Send(&event, sizeof event); }

BusMessage LoopbackBus::Receive(int ms) {
  if (m_recv == INVALID_SOCKET || net::WaitReadable(m_recv, ms) != net::Ready::Yes) return {};
  uint8_t buf[kBusDatagram + 1];
  std::memset(buf, 0, sizeof buf);
  uint32_t from = 0;
  const long n = net::RecvFrom(m_recv, buf, sizeof buf, &from, nullptr);
  BusMessage m;
  if (n < 0) return m;
  m.read = true;
  if (n == 0 || static_cast<size_t>(n) > kBusDatagram || from != net::kLoopbackAddr) return m;
  m = ClassifyDatagram(buf, static_cast<size_t>(n));
  m.read = true;
  return m;
}

}  // namespace client
