/*
 * Sorts a received bus datagram by its content: a text that begins with one of the two SQL
 * prefixes becomes a statement, a datagram of exactly the event record's size becomes an event,
 * and one of exactly the command's size becomes a command. Anything else stays None.
 * IsValidEventDatagram then decides whether a classified event is fit to be stored.
 */
#include "client/core/bus/bus_datagram.h"

#include <QString>

#include <cstring>
#include <string_view>

#include "client/core/util/date_text.h"

namespace client {

namespace {

// True when a NUL lies within the field's size bytes, that is, when the sender terminated the text
// inside its field.
bool TerminatedWithin(const uint8_t* field, size_t size) {
  return std::memchr(field, 0, size) != nullptr;
}

}  // namespace

BusMessage ClassifyDatagram(const uint8_t* data, size_t length) {
  BusMessage m;
  // Null, empty or longer than 1024 bytes gives a message of kind None.
  if (!data || length == 0 || length > kBusDatagram) return m;
  const std::string_view text(reinterpret_cast<const char*>(data), length);
  auto prefixed = [&](const char* prefix) {
    const size_t n = std::strlen(prefix);
    return text.size() >= n && text.compare(0, n, prefix) == 0;
  };
  // The prefix test comes before the size tests, so a 24- or 124-byte datagram that begins with a
  // prefix is taken as SQL.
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
  // Size alone tells records from commands: 124 bytes is an event, 24 bytes a command, and any
  // other size without a prefix stays None.
  if (length == sizeof(EventDatagram)) {
    std::memcpy(&m.event, data, sizeof m.event);
    // Taken from the raw bytes before the forced terminators below overwrite each field's last
    // byte.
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
  // Each 'd' must be a digit and every other character must match exactly, so the text is 19
  // characters long.
  static const char kForm[] = "dddd/dd/dd dd:dd:dd";
  if (n != sizeof kForm - 1) return false;
  for (size_t i = 0; i < n; ++i) {
    const bool digit = e.time[i] >= '0' && e.time[i] <= '9';
    if (kForm[i] == 'd' ? !digit : e.time[i] != kForm[i]) return false;
  }
  DateTimeFields t;
  // The pattern test admits impossible values such as month 13; the parse decides that the date
  // and time exist.
  return ParseDateTimeText(QString::fromLatin1(e.time, static_cast<qsizetype>(n)), &t);
}

}  // namespace client
