#include "client/core/bus/loopback_bus.h"

#include <sys/socket.h>

#include <QString>

#include <cstddef>
#include <cstring>

#include "client/core/util/app_helpers.h"
#include "client/core/util/date_text.h"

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

bool TerminatedWithin(const uint8_t* field, size_t size) {
  return std::memchr(field, 0, size) != nullptr;
}

}  // namespace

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
    m.eventTextsTerminated =
        TerminatedWithin(data + offsetof(EventDatagram, siteName), sizeof m.event.siteName) &&
        TerminatedWithin(data + offsetof(EventDatagram, time), sizeof m.event.time);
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

bool IsValidEventDatagram(const BusMessage& m) {
  if (m.kind != BusMessage::Event || !m.eventTextsTerminated) return false;
  const EventDatagram& e = m.event;
  auto flag = [](int32_t v) { return v == 0 || v == 1; };
  if (e.kind < 0 || e.kind > 3 || e.channel < 1 || e.channel > 16) return false;
  if (!flag(e.sensor) || !flag(e.alarm) || !flag(e.motion) || !flag(e.videoLoss)) return false;
  if (e.siteName[0] == '\0') return false;
  // Exactly the form the poller writes, and a date and time that exist.
  const size_t n = std::strlen(e.time);
  static const char kForm[] = "dddd/dd/dd dd:dd:dd";
  if (n != sizeof kForm - 1) return false;
  for (size_t i = 0; i < n; ++i) {
    const bool digit = e.time[i] >= '0' && e.time[i] <= '9';
    if (kForm[i] == 'd' ? !digit : e.time[i] != kForm[i]) return false;
  }
  DateTimeFields t;
  return ParseDateTimeText(QString::fromLatin1(e.time, static_cast<qsizetype>(n)), &t);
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
  if (m_recv == INVALID_SOCKET || !net::SetBufferSizes(m_recv, 1024, 0)) {
    net::CloseHard(m_recv);
    return false;
  }
  m_receiveBuffer = AskReceiveBuffer(m_recv, kBusReceiveBuffer);
  if (m_receiveBuffer < kBusReceiveBufferMin) {
    WriteDebugText(QStringLiteral("Loopback bus: receive buffer of %1 bytes only").arg(m_receiveBuffer));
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
  m_receiveBuffer = 0;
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
  BusMessage m;
  if (n < 0) return m;
  m.read = true;
  if (n == 0 || static_cast<size_t>(n) > kBusDatagram || from != net::kLoopbackAddr) return m;
  m = ClassifyDatagram(buf, static_cast<size_t>(n));
  m.read = true;
  return m;
}

}  // namespace client
