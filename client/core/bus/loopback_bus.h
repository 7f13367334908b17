// The client's loopback bus: a pair of UDP sockets bound to the loopback address through
// which every thread and the secondary clients hand requests, SQL texts and event records
// to the loader thread, the bus's only reader. Datagrams are handled one at a time in the
// order they arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/socket.h"

namespace client {

// Command codes of LoopbackCommand.
enum LoopbackCode : int32_t {
  LBC_CONNECT_ALL = 1,
  LBC_LOAD_GROUP = 2,
  LBC_SYNC_SITES = 3,
  LBC_SITE_CONNECTING = 4,
  LBC_RELOAD_GROUP = 5,
  LBC_DISCONNECT_ALL = 6,
  LBC_STREAM_TYPE = 7,
  LBC_SITE_CONNECTED = 200,
  LBC_ALREADY_IN_USE = 201,
  LBC_BAD_PASSWORD = 202,
  LBC_MAX_CLIENT = 203,
  LBC_CONNECT_FAILED = 207,
  LBC_SITE_DISCONNECTED = 208,
  LBC_KEEPALIVE_FAILED = 209,
  LBC_CHANNEL_NAME = 210,
  LBC_MONITOR_CLOSED = 211,
};

#pragma pack(push, 1)
struct LoopbackCommand {
  int32_t code;
  int32_t site;     // site index 0..63; for LBC_MONITOR_CLOSED the monitor number 1..3
  int32_t info1;    // LBC_SITE_CONNECTED: channel count
  int32_t info2;    // LBC_SITE_CONNECTED: device type
  int32_t channel;  // LBC_STREAM_TYPE, LBC_CHANNEL_NAME
  int32_t value;    // LBC_STREAM_TYPE: stream type, -1 refused
};

struct EventDatagram {
  int32_t kind;        // 0 (0..3 accepted)
  char siteName[50];   // NUL-terminated, zero-filled
  char time[50];       // device clock, "%Y/%m/%d %H:%M:%S"
  int32_t channel;     // 1..16
  int32_t sensor;
  int32_t alarm;
  int32_t motion;
  int32_t videoLoss;
};
#pragma pack(pop)
static_assert(sizeof(LoopbackCommand) == 24);
static_assert(sizeof(EventDatagram) == 124);

inline constexpr char kGroupInfoPrefix[] = "$GROUPINFO:";
inline constexpr char kEventLogPrefix[] = "$EVENTLOG:";
inline constexpr size_t kBusDatagram = 1024;
inline constexpr uint16_t kFirstBusPort = 21111;
inline constexpr uint16_t kLastBusPort = 24999;
// The receive buffer asked for: a reload of a group queues some 130 texts and 64
// confirmations while the loader thread is busy, and a datagram of the bus costs the
// system about 2.3 KB of buffer. Below the minimum the bus may lose datagrams in a burst.
inline constexpr int kBusReceiveBuffer = 4 << 20;
inline constexpr int kBusReceiveBufferMin = 1 << 20;

// What one datagram of the bus is.
struct BusMessage {
  enum Kind { None, EventLogSql, GroupInfoSql, Event, Command } kind = None;
  std::string sql;          // the statement after its prefix
  EventDatagram event{};    // its texts are terminated whatever was sent
  LoopbackCommand command{};
  bool eventTextsTerminated = false;  // the sender terminated both texts inside their fields
  bool read = false;        // Receive: a datagram was taken off the bus, usable or not
};

// Classifies a received datagram. A text counts only when its prefix stands at the start.
BusMessage ClassifyDatagram(const uint8_t* data, size_t length);

// An event record fit to be stored: kind 0..3, channel 1..16, each of the four flags 0 or
// 1, both texts terminated inside their fields, a site name, and a time text
// "%Y/%m/%d %H:%M:%S" that is a real date and time.
bool IsValidEventDatagram(const BusMessage& message);

class LoopbackBus {
 public:
  LoopbackBus() = default;
  ~LoopbackBus();
  LoopbackBus(const LoopbackBus&) = delete;
  LoopbackBus& operator=(const LoopbackBus&) = delete;

  // Creates both sockets and binds the receiving one to the first free loopback port from
  // firstPort (10 ms between tries). The receive buffer is asked for at kBusReceiveBuffer
  // (forced when the system's limit is lower and the process may); ReceiveBufferBytes
  // tells what was granted. False leaves the client without a bus.
  bool Init(uint16_t firstPort = kFirstBusPort, uint16_t lastPort = kLastBusPort);
  void Close();
  // The receive buffer the system granted (with its own bookkeeping share), 0 without bus.
  int ReceiveBufferBytes() const { return m_receiveBuffer; }

  uint16_t OwnPort() const { return m_ownPort; }
  // Where the senders send: the own port, or the main client's port for a secondary client.
  void SetTargetPort(uint16_t port) { m_targetPort = port; }
  uint16_t TargetPort() const { return m_targetPort ? m_targetPort : m_ownPort; }

  bool SendCommand(const LoopbackCommand& cmd) const;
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
