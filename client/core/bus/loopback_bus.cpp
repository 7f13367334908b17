#include "client/core/bus/loopback_bus.h"

#include <cstring>

namespace client {

BusMessage ClassifyDatagram(const uint8_t* data, size_t length) {
  BusMessage m;
  if (!data || length == 0 || length > kBusDatagram) return m;
  const std::string_view text(reinterpret_cast<const char*>(data), length);
  auto prefixed = [&](const char* prefix) {
    const size_t n = std::strlen(prefix);
    return text.size() >= n && text.compare(0, n, prefix) == 0;
  };
  if (prefixed(kEventLogPrefix) || prefixed(kGroupInfoPrefix)) {
    const bool eventLog = prefixed(kEventLogPrefix);
    std::string_view sql = text.substr(std::strlen(eventLog ? kEventLogPrefix : kGroupInfoPrefix));
    // The text ends at its first NUL, when a sender sent one.
    const size_t nul = sql.find('\0');
    if (nul != std::string_view::npos) sql = sql.substr(0, nul);
    m.kind = eventLog ? BusMessage::EventLogSql : BusMessage::GroupInfoSql;
    m.sql.assign(sql);
    return m;
  }
  if (length == sizeof(EventDatagram)) {
    std::memcpy(&m.event, data, sizeof m.event);
    // The texts are terminated whatever the sender wrote.
    m.event.siteName[sizeof m.event.siteName - 1] = '\0';
    m.event.time[sizeof m.event.time - 1] = '\0';
    m.kind = BusMessage::Event;
    return m;
  }
  if (length == sizeof(LoopbackCommand)) {
    std::memcpy(&m.command, data, sizeof m.command);
    m.kind = BusMessage::Command;
  }
  return m;
}

LoopbackBus::~LoopbackBus() { Close(); }

bool LoopbackBus::Init(uint16_t firstPort, uint16_t lastPort) {
  Close();
  m_send = net::UdpSocket();
  if (m_send == INVALID_SOCKET || !net::SetBufferSizes(m_send, 65536, 1024)) {
    net::CloseHard(m_send);
    return false;
  }
  m_recv = net::UdpSocket();
  if (m_recv == INVALID_SOCKET || !net::SetBufferSizes(m_recv, 1024, 65536)) {
    net::CloseHard(m_recv);
    return false;
  }
  m_ownPort = net::BindLoopback(m_recv, firstPort, lastPort, 10);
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
}

bool LoopbackBus::Send(const void* data, size_t length) const {
  return net::SendToLoopback(m_send, TargetPort(), data, length) == static_cast<long>(length);
}

bool LoopbackBus::SendCommand(const LoopbackCommand& cmd) const { return Send(&cmd, sizeof cmd); }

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
  if (n <= 0 || static_cast<size_t>(n) > kBusDatagram) return {};
  if (from != net::kLoopbackAddr) return {};
  return ClassifyDatagram(buf, static_cast<size_t>(n));
}

}  // namespace client
