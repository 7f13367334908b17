// The client's loopback bus: a pair of UDP sockets bound to the loopback address through
// which every thread and the secondary clients hand requests, SQL texts and event records
// to the loader thread, the bus's only reader. Datagrams are handled one at a time in the
// order they arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/core/bus/bus_datagram.h"
#include "platform/net/socket.h"

namespace client {

inline constexpr uint16_t kFirstBusPort = 21111;
inline constexpr uint16_t kLastBusPort = 24999;
// The pause between two tries of the port search.
inline constexpr unsigned kBusPortPauseMs = 10;
// The receive buffer asked for: a reload of a group queues some 130 texts and 64
// confirmations while the loader thread is busy, and a datagram of the bus costs the
// system about 2.3 KB of buffer. Below the minimum the bus may lose datagrams in a burst.
inline constexpr int kBusReceiveBuffer = 4 << 20;
inline constexpr int kBusReceiveBufferMin = 1 << 20;

class LoopbackBus {
 public:
  LoopbackBus() = default;
  ~LoopbackBus();
  LoopbackBus(const LoopbackBus&) = delete;
  LoopbackBus& operator=(const LoopbackBus&) = delete;

  // Creates both sockets and binds the receiving one to the first free loopback port from
  // firstPort, pauseMs between tries. The receive buffer is asked for at kBusReceiveBuffer
  // (forced when the system's limit is lower and the process may); ReceiveBufferBytes
  // tells what was granted. False leaves the client without a bus.
  bool Init(uint16_t firstPort = kFirstBusPort, uint16_t lastPort = kLastBusPort,
            unsigned pauseMs = kBusPortPauseMs);
  void Close();
  // The receive buffer the system granted (with its own bookkeeping share), 0 without bus.
  int ReceiveBufferBytes() const { return m_receiveBuffer; }

  uint16_t OwnPort() const { return m_ownPort; }
  // Where the senders send: the own port, or the main client's port for a secondary client.
  void SetTargetPort(uint16_t port) { m_targetPort = port; }
  uint16_t TargetPort() const { return m_targetPort ? m_targetPort : m_ownPort; }

  bool SendCommand(const LoopbackCommand& cmd) const;
  // To the given loopback port, whatever the target; false for port 0 or no bus.
  bool SendCommandTo(const LoopbackCommand& cmd, uint16_t port) const;
  // prefix + statement, in the ANSI code page, without a NUL; refused above 1023 bytes.
  bool SendText(std::string_view text) const;
  bool SendEvent(const EventDatagram& event) const;

  // Waits at most ms for the next datagram and classifies it. Datagrams from anywhere but
  // the loopback address are dropped. None when nothing usable arrived.
  BusMessage Receive(int ms);
  SOCKET ReceiveSocket() const { return m_recv; }

 private:
  bool Send(const void* data, size_t length) const;

  SOCKET m_send = INVALID_SOCKET;
  SOCKET m_recv = INVALID_SOCKET;
  uint16_t m_ownPort = 0;
  uint16_t m_targetPort = 0;
  int m_receiveBuffer = 0;
};

}  // namespace client
