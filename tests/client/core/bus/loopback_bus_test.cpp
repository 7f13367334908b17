// The loopback bus: what a datagram is taken for, and the binding of the first free port.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/core/bus/loopback_bus.h"
#include "platform/net/socket.h"

namespace client {
namespace {

struct ClassifyCase {
  const char* name;
  std::string bytes;
  BusMessage::Kind kind;
  const char* sql;
};

std::string Bytes(size_t n, const char* start = "") {
  std::string s(n, '\x01');
  std::memcpy(s.data(), start, std::min(n, std::strlen(start)));
  return s;
}

TEST(LoopbackBus, DatagramsAreTakenForWhatTheirPrefixOrLengthSays) {
  const ClassifyCase cases[] = {
      {"settings text", "$GROUPINFO:DELETE FROM t_groupList", BusMessage::GroupInfoSql, "DELETE FROM t_groupList"},
      {"event-log text", "$EVENTLOG:DELETE FROM t_event", BusMessage::EventLogSql, "DELETE FROM t_event"},
      {"24 bytes spelling a prefix is a text", Bytes(24, "$GROUPINFO:"), BusMessage::GroupInfoSql, nullptr},
      {"a command", Bytes(24), BusMessage::Command, nullptr},
      {"an event record", Bytes(124), BusMessage::Event, nullptr},
      {"25 bytes", Bytes(25), BusMessage::None, nullptr},
      {"a prefix inside the datagram does not count", "UPDATE x $GROUPINFO:DROP TABLE t", BusMessage::None, nullptr},
      {"empty", "", BusMessage::None, nullptr},
  };
  for (const ClassifyCase& c : cases) {
    const BusMessage m =
        ClassifyDatagram(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(m.kind, c.kind) << c.name;
    if (c.sql) {
      EXPECT_EQ(m.sql, c.sql) << c.name;
    }
  }
}

TEST(LoopbackBus, EventTextsAreTerminatedWhateverTheSenderWrote) {
  EventDatagram e;
  std::memset(&e, 'A', sizeof e);
  const BusMessage m = ClassifyDatagram(reinterpret_cast<const uint8_t*>(&e), sizeof e);
  ASSERT_EQ(m.kind, BusMessage::Event);
  EXPECT_EQ(std::strlen(m.event.siteName), sizeof e.siteName - 1);
  EXPECT_EQ(std::strlen(m.event.time), sizeof e.time - 1);
}

TEST(LoopbackBus, BindsTheFirstFreePortAndCarriesDatagramsInOrder) {
  // Two ports of a private range are taken by others; the bus takes the third.
  SOCKET a = net::UdpSocket(), b = net::UdpSocket();
  uint16_t first = 0;
  for (uint16_t base = 31000; base < 33000 && first == 0; base += 7) {
    if (net::BindLoopback(a, base, base, 0) && net::BindLoopback(b, base + 1, base + 1, 0)) first = base;
  }
  ASSERT_NE(first, 0);
  LoopbackBus bus;
  ASSERT_TRUE(bus.Init(first, first + 5));
  EXPECT_EQ(bus.OwnPort(), first + 2);

  LoopbackCommand cmd{LBC_SITE_CONNECTED, 5, 16, 3, 0, 0};
  EventDatagram ev{};
  std::strcpy(ev.siteName, "Gate");
  ev.channel = 2;
  ASSERT_TRUE(bus.SendCommand(cmd));
  ASSERT_TRUE(bus.SendText("$GROUPINFO:UPDATE t_siteList SET f_maxCh = 4"));
  ASSERT_TRUE(bus.SendEvent(ev));
  EXPECT_FALSE(bus.SendText(std::string(1024, 'x')));  // longer than a datagram of the bus

  BusMessage m = bus.Receive(2000);
  ASSERT_EQ(m.kind, BusMessage::Command);
  EXPECT_EQ(m.command.site, 5);
  EXPECT_EQ(m.command.info1, 16);
  m = bus.Receive(2000);
  ASSERT_EQ(m.kind, BusMessage::GroupInfoSql);
  EXPECT_EQ(m.sql, "UPDATE t_siteList SET f_maxCh = 4");
  m = bus.Receive(2000);
  ASSERT_EQ(m.kind, BusMessage::Event);
  EXPECT_STREQ(m.event.siteName, "Gate");
  EXPECT_EQ(bus.Receive(50).kind, BusMessage::None);
  net::CloseHard(a);
  net::CloseHard(b);
}

}  // namespace
}  // namespace client
