// Feeds arbitrary datagrams to the bus's classification as any local process might send
// them, and checks what it makes of them: texts only behind a prefix at the start and cut
// at their first NUL, records and commands only at their exact sizes, and an event record
// passed as valid only when every field is in its range.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "client/core/bus/bus_datagram.h"

namespace {

using client::BusMessage;

bool StartsWith(const uint8_t* data, size_t size, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return size >= n && std::memcmp(data, prefix, n) == 0;
}

void CheckText(const BusMessage& m, const uint8_t* data, size_t size) {
  const char* prefix = m.kind == BusMessage::EventLogSql ? client::kEventLogPrefix : client::kGroupInfoPrefix;
  if (!StartsWith(data, size, prefix)) __builtin_trap();
  const size_t n = std::strlen(prefix);
  if (m.sql.size() > size - n) __builtin_trap();
  if (m.sql.find('\0') != std::string::npos) __builtin_trap();
  if (std::memcmp(m.sql.data(), data + n, m.sql.size()) != 0) __builtin_trap();
  // Cut at the first NUL, or the whole rest.
  if (m.sql.size() != size - n && data[n + m.sql.size()] != 0) __builtin_trap();
}

void CheckEvent(const BusMessage& m) {
  const client::EventDatagram& e = m.event;
  if (strnlen(e.siteName, sizeof e.siteName) == sizeof e.siteName) __builtin_trap();
  if (strnlen(e.time, sizeof e.time) == sizeof e.time) __builtin_trap();
  if (!client::IsValidEventDatagram(m)) return;
  auto flag = [](int32_t v) { return v == 0 || v == 1; };
  if (!m.eventTextsTerminated || e.kind < 0 || e.kind > 3 || e.channel < 1 || e.channel > 16) __builtin_trap();
  if (!flag(e.sensor) || !flag(e.alarm) || !flag(e.motion) || !flag(e.videoLoss)) __builtin_trap();
  if (e.siteName[0] == '\0' || std::strlen(e.time) != 19) __builtin_trap();
  const std::string_view time(e.time, 19);
  if (time.find('\'') != std::string_view::npos) __builtin_trap();
  // A valid record sent again is the same valid record.
  client::EventDatagram copy = e;
  const BusMessage again = client::ClassifyDatagram(reinterpret_cast<const uint8_t*>(&copy), sizeof copy);
  if (again.kind != BusMessage::Event || !client::IsValidEventDatagram(again)) __builtin_trap();
  if (std::memcmp(&again.event, &e, sizeof e) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const BusMessage m = client::ClassifyDatagram(size ? data : nullptr, size);
  if (m.kind != BusMessage::Event && client::IsValidEventDatagram(m)) __builtin_trap();
  if (size == 0 || size > client::kBusDatagram) {
    if (m.kind != BusMessage::None) __builtin_trap();
    return 0;
  }
  const bool text = StartsWith(data, size, client::kEventLogPrefix) || StartsWith(data, size, client::kGroupInfoPrefix);
  switch (m.kind) {
    case BusMessage::EventLogSql:
    case BusMessage::GroupInfoSql:
      CheckText(m, data, size);
      break;
    case BusMessage::Event:
      if (text || size != sizeof(client::EventDatagram)) __builtin_trap();
      CheckEvent(m);
      break;
    case BusMessage::Command:
      if (text || size != sizeof(client::LoopbackCommand)) __builtin_trap();
      if (std::memcmp(&m.command, data, size) != 0) __builtin_trap();
      break;
    case BusMessage::None:
      if (text || size == sizeof(client::EventDatagram) || size == sizeof(client::LoopbackCommand)) __builtin_trap();
      break;
  }
  return 0;
}
