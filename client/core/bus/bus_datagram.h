// The datagrams of the client's loopback bus: commands, event records and SQL texts, and
// how a received datagram is told apart and checked. Plain data and checks only, without
// sockets, so that they can be tried on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

}  // namespace client
