// Parsing of reply bodies and the stream status record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/viewer/protocol/bytes_util.h"
#include "viewer/protocol/protocol.h"

namespace {

using vmsproto::Reply;
using vmsproto::ReplyStatus;
using vmsproto::StatusRecord;
using vmsproto_test::PutInt32;


// A body as a device sends it: header with the true length, then the payload; flag 2
// scrambles from offset 12 with the test key.
std::vector<uint8_t> Body(uint8_t code, uint8_t version, const std::vector<uint8_t>& payload,
                          uint8_t flag = 1) {
  // The header is 16 bytes: magic at 0, total length at 4, code, flag and version bytes at 8, 9
  // and 10, and a fixed int at 12. The payload starts at 16, so a 4-byte payload gives a declared
  // length of 20.
  std::vector<uint8_t> body(16 + payload.size());
  std::memcpy(body.data(), "YolC", 4);
  PutInt32(body, 4, static_cast<int32_t>(body.size()));
  body[8] = code;
  body[9] = flag;
  body[10] = version;
  PutInt32(body, 12, 987654);
  std::copy(payload.begin(), payload.end(), body.begin() + 16);
  // Scrambling runs after the header is filled and starts at 12, so the int at 12 changes along
  // with the payload. Bytes 0 to 11 stay readable, which is why a scrambled body with a wrong
  // length still reports its code.
  if (flag == 2) vmsproto::Scramble(body.data() + 12, body.size() - 12, vmsproto_test::kTestKey);
  return body;
}

// Only the declared length changes while the byte count stays the same, so a body can claim more
// or fewer bytes than it has. Offset 4 lies before the scrambled range, so a scrambled body needs
// no rework.
std::vector<uint8_t> WithLength(std::vector<uint8_t> body, int32_t length) {
  PutInt32(body, 4, length);
  return body;
}

// Copies the bytes of the view as they are and adds no terminator.
std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Payload of a login reply: result 0, type 0xE0, OEM 3, 8 channels, byte 4 0x44, 2 relays,
// web port 8080, 4 sensors, byte 9 0x99, no-authority 1, device values 100..104.
std::vector<uint8_t> LoginPayload(size_t size = 32) {
  // The payload is built at its full 32 bytes and cut afterwards, so a smaller size drops fields
  // from the end. For example, size 9 keeps bytes 0 to 8 and loses byte 9, the no-authority byte
  // at 10 and the values.
  std::vector<uint8_t> p(32);
  p[0] = 0;
  p[1] = 0xE0;
  p[2] = 3;
  p[3] = 8;
  p[4] = 0x44;
  p[5] = 2;
  // Bytes 6 and 7 hold the web port low byte first: 0x1F90 is 8080.
  p[6] = 0x90;
  p[7] = 0x1F;
  p[8] = 4;
  p[9] = 0x99;
  p[10] = 1;
  // The five int32 values fill bytes 12 to 31, which is what makes the full payload 32 bytes.
  for (int i = 0; i < 5; ++i) PutInt32(p, 12 + 4 * i, 100 + i);
  p.resize(size);
  return p;
}

// Each row gives the device version passed to the parser, the status it must return, and the code
// and result it must leave in the reply.
struct ReplyCase {
  const char* name;
  std::vector<uint8_t> body;
  int deviceVersion;
  ReplyStatus status;
  uint8_t code;
  int8_t result;
};

TEST(ParseReply, BodiesAndWhatTheyYield) {
  // This is a valid 20-byte body followed by 8 extra bytes. The header still says 20, so the tail
  // is never parsed and the result is the first payload byte, 5.
  std::vector<uint8_t> withTail = Body(24, 10, {0x05, 0, 0, 0});
  withTail.resize(withTail.size() + 8, 0xEE);
  std::vector<uint8_t> headerOnly = Body(24, 10, {});
  // Ten bytes reach past the code at 8 but not the end of the header. The row expects code 0, so
  // nothing is taken from a header cut short.
  headerOnly.resize(10);

  // The result is the first payload byte read as signed: 0xFC gives -4, 0xFD gives -3 and 0x7F
  // gives 127. The one-short rows mark the minimum payloads: code 36 needs 762 bytes, 52 needs 40,
  // 54 needs 24, 34 needs 8 and 24 needs 1. A declared length is refused when it is above the
  // bytes given, even by one, below the 16-byte header, or negative.
  const ReplyCase cases[] = {
      {"login", Body(17, 2, LoginPayload()), 10, ReplyStatus::Ok, 17, 0},
      {"login scrambled", Body(17, 2, LoginPayload(), 2), 10, ReplyStatus::Ok, 17, 0},
      {"login refused, result only", Body(17, 2, {0xFC}), 10, ReplyStatus::Ok, 17, -4},
      {"login short for its version byte", Body(17, 2, LoginPayload(9)), 10,
       ReplyStatus::Truncated, 17, 0},
      {"login short for the no-authority byte", Body(17, 2, LoginPayload(10)), 10,
       ReplyStatus::Truncated, 17, 0},
      {"login of version byte 1, device 10 needs the no-authority byte", Body(17, 1, LoginPayload(8)), 10,
       ReplyStatus::Truncated, 17, 0},
      {"login of version byte 1, old device", Body(17, 1, LoginPayload(8)), 9, ReplyStatus::Ok,
       17, 0},
      {"status", Body(20, 10, std::vector<uint8_t>(16, 1)), 10, ReplyStatus::Ok, 20, 0},
      {"unsolicited 24, signed", Body(24, 10, {0xFD, 0, 0, 0}), 10, ReplyStatus::Ok, 24, -3},
      {"unsolicited 24 scrambled", Body(24, 10, {0x7F, 0, 0, 0}, 2), 10, ReplyStatus::Ok, 24, 127},
      {"PTZ not supported", Body(38, 10, {0xFD, 0, 0, 0}), 10, ReplyStatus::Ok, 38, -3},
      {"stream type", Body(66, 10, {0x01, 0, 0, 0}), 10, ReplyStatus::Ok, 66, 1},
      {"64 without payload", Body(64, 10, {}), 10, ReplyStatus::Ok, 64, 0},
      {"24 without its byte", Body(24, 10, {}), 10, ReplyStatus::Truncated, 24, 0},
      {"36 one byte short", Body(36, 10, std::vector<uint8_t>(761)), 10, ReplyStatus::Truncated,
       36, 0},
      {"52 one byte short", Body(52, 10, std::vector<uint8_t>(39)), 10, ReplyStatus::Truncated,
       52, 0},
      {"54 one byte short", Body(54, 10, std::vector<uint8_t>(23)), 10, ReplyStatus::Truncated,
       54, 0},
      {"34 one byte short", Body(34, 10, std::vector<uint8_t>(7)), 10, ReplyStatus::Truncated,
       34, 0},
      {"header cut at 10 bytes", headerOnly, 10, ReplyStatus::Truncated, 0, 0},
      {"three bytes", Bytes("Yol"), 10, ReplyStatus::Truncated, 0, 0},
      {"empty", {}, 10, ReplyStatus::Truncated, 0, 0},
      {"length beyond the bytes", WithLength(Body(24, 10, {1, 0, 0, 0}), 100), 10,
       ReplyStatus::LengthMismatch, 24, 0},
      {"length one beyond", WithLength(Body(24, 10, {1, 0, 0, 0}), 21), 10,
       ReplyStatus::LengthMismatch, 24, 0},
      {"length below the header", WithLength(Body(24, 10, {1, 0, 0, 0}), 8), 10,
       ReplyStatus::LengthMismatch, 24, 0},
      {"negative length", WithLength(Body(24, 10, {1, 0, 0, 0}), -20), 10,
       ReplyStatus::LengthMismatch, 24, 0},
      {"lying length on a scrambled login", WithLength(Body(17, 2, LoginPayload(), 2), 4096), 10,
       ReplyStatus::LengthMismatch, 17, 0},
      {"bytes after the body are ignored", withTail, 10, ReplyStatus::Ok, 24, 5},
      {"YolV", Bytes("YolV\x14\0\0\0\x18\x01\x0a\0\0\0\0\0\x01\0\0\0"), 10,
       ReplyStatus::IgnoredYolV, 0, 0},
      {"YolV of four bytes", Bytes("YolV"), 10, ReplyStatus::IgnoredYolV, 0, 0},
      {"RTSP text", Bytes("RTSP/1.0 200 OK\r\n\r\n"), 10, ReplyStatus::NotYolC, 0, 0},
      {"lower-case magic", Bytes("yolc\x10\0\0\0\x18\x01\x0a\0\0\0\0\0"), 10,
       ReplyStatus::NotYolC, 0, 0},
      {"answer to 22 is not read", Body(23, 10, {0, 0, 0, 0}), 10, ReplyStatus::UnknownCode,
       23, 0},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // This copy proves the input stays unchanged even when a flag 2 body has to be unscrambled for
    // reading.
    const std::vector<uint8_t> before = c.body;
    Reply reply;
    // Code is preset to 99 so each row shows what the parser writes there. Truncated, NotYolC and
    // IgnoredYolV rows expect 0, so the reply is reset before those checks fail.
    reply.code = 99;
    EXPECT_EQ(vmsproto::ParseReply(c.body.data(), c.body.size(), c.deviceVersion, vmsproto_test::kTestKey,
                                   &reply),
              c.status);
    EXPECT_EQ(reply.code, c.code);
    EXPECT_EQ(reply.result, c.result);
    EXPECT_EQ(c.body, before);  // the caller's bytes are never written
  }
}

// Nothing checks which key was used: a wrong key still returns Ok and only the values come out
// different.
TEST(ParseReply, ScrambledReplyNeedsTheSameKey) {
  const std::vector<uint8_t> body = Body(54, 10, std::vector<uint8_t>(24, 0), 2);
  Reply reply;
  ASSERT_EQ(vmsproto::ParseReply(body.data(), body.size(), 10, vmsproto_test::kTestKey, &reply),
            ReplyStatus::Ok);
  // The flag is kept from byte 9 as it arrived.
  EXPECT_EQ(reply.flag, 2);
  // An all-zero payload unscrambles back to zeros only with the key it was scrambled with.
  EXPECT_EQ(reply.permissions[5], 0);
  // The same Reply is parsed into again, and the second parse overwrites the permissions.
  ASSERT_EQ(vmsproto::ParseReply(body.data(), body.size(), 10, vmsproto::DefaultScrambleKey(),
                                 &reply),
            ReplyStatus::Ok);
  EXPECT_NE(reply.permissions[5], 0);
}

TEST(ParseReply, LoginKeepsWhatTheVersionByteAllows) {
  struct Case {
    const char* name;
    uint8_t replyVersion;
    int deviceVersion;
    size_t payloadSize;
    bool basic;         // type, OEM, channels, byte 4, web port
    bool extended;      // relays, sensors, byte 9
    bool values;        // the five device values
    bool noAuthority;
  };
  // The version byte is read as signed. 0 and 0xFF (-1) give none of the basic fields, 1 adds the
  // basic fields, and 2 or more also adds the extended ones. The device version decides the rest:
  // below 8 the five values are dropped, and below 10 the no-authority byte is dropped. A 31-byte
  // payload also drops the values, since they end at byte 31.
  const Case cases[] = {
      {"version byte 0", 0, 10, 32, false, false, true, true},
      {"version byte 0xFF reads as negative", 0xFF, 10, 32, false, false, true, true},
      {"version byte 1", 1, 10, 32, true, false, true, true},
      {"version byte 2", 2, 10, 32, true, true, true, true},
      {"version byte 11", 11, 11, 32, true, true, true, true},
      {"device 7: no values, no no-authority", 2, 7, 32, true, true, false, false},
      {"device 8: values", 2, 8, 32, true, true, true, false},
      {"device 10, body of 47 bytes: no values", 2, 10, 31, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row runs both plain and scrambled, and the same fields must come out either way.
    for (uint8_t flag : {1, 2}) {
      const std::vector<uint8_t> body = Body(17, c.replyVersion, LoginPayload(c.payloadSize), flag);
      Reply reply;
      ASSERT_EQ(vmsproto::ParseReply(body.data(), body.size(), c.deviceVersion, vmsproto_test::kTestKey, &reply),
                ReplyStatus::Ok);
      // The version is stored as int8_t, so a byte of 0xFF compares as -1.
      EXPECT_EQ(reply.version, static_cast<int8_t>(c.replyVersion));
      const vmsproto::DeviceInfo& info = reply.login.info;
      EXPECT_EQ(info.deviceType, c.basic ? 0xE0 : 0);
      EXPECT_EQ(info.oemType, c.basic ? 3 : 0);
      EXPECT_EQ(info.channelCount, c.basic ? 8 : 0);
      EXPECT_EQ(info.deviceByte4, c.basic ? 0x44 : 0);
      EXPECT_EQ(info.webPort, c.basic ? 8080 : 0);
      EXPECT_EQ(info.relayCount, c.extended ? 2 : 0);
      EXPECT_EQ(info.sensorCount, c.extended ? 4 : 0);
      EXPECT_EQ(info.deviceByte9, c.extended ? 0x99 : 0);
      EXPECT_EQ(info.deviceValues[0], c.values ? 100 : 0);
      EXPECT_EQ(info.deviceValues[4], c.values ? 104 : 0);
      EXPECT_EQ(reply.login.noAuthorityValid, c.noAuthority);
      EXPECT_EQ(reply.login.noAuthority, c.noAuthority ? 1 : 0);
    }
  }
}

// A negative result, here 0xFD or -3, keeps none of the login fields even though the payload
// carries them all. noAuthorityValid stays false.
TEST(ParseReply, RefusedLoginKeepsNothing) {
  std::vector<uint8_t> payload = LoginPayload();
  payload[0] = 0xFD;
  const std::vector<uint8_t> body = Body(17, 2, payload);
  Reply reply;
  ASSERT_EQ(vmsproto::ParseReply(body.data(), body.size(), 10, vmsproto_test::kTestKey, &reply), ReplyStatus::Ok);
  EXPECT_EQ(reply.result, -3);
  EXPECT_EQ(reply.login.info.channelCount, 0);
  EXPECT_FALSE(reply.login.noAuthorityValid);
}

TEST(ParseReply, StatusLengthFollowsTheBodyLength) {
  struct Case {
    size_t bodyLength;
    int deviceVersion;
    size_t statusLength;
  };
  // A body length of 32 gives 16 status bytes and 36 gives 20. A length of 40 gives 24 only for
  // device version 11. Any other length, or 40 from device 10, gives 0. Every body carries version
  // byte 11, so only the device version argument makes the difference at 40.
  const Case cases[] = {
      {32, 10, 16}, {36, 10, 20}, {40, 11, 24}, {40, 10, 0},
      {44, 11, 0},  {16, 11, 0},  {28, 11, 0},  {48, 11, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.bodyLength) + " version " +
                 std::to_string(c.deviceVersion));
    // The payload is the body length minus the 16-byte header, filled with 1, 2, 3 and so on, so
    // no copied byte can be mistaken for an untouched zero slot.
    std::vector<uint8_t> payload(c.bodyLength - 16);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i + 1);
    for (uint8_t flag : {1, 2}) {
      const std::vector<uint8_t> body = Body(20, 11, payload, flag);
      Reply reply;
      ASSERT_EQ(vmsproto::ParseReply(body.data(), body.size(), c.deviceVersion, vmsproto_test::kTestKey, &reply),
                ReplyStatus::Ok);
      ASSERT_EQ(reply.statusLength, c.statusLength);
      // All 24 slots are checked, and those beyond statusLength must stay 0, so a shorter copy
      // writes nothing past its length.
      for (size_t i = 0; i < 24; ++i) {
        EXPECT_EQ(reply.statusBytes[i], i < c.statusLength ? payload[i] : 0) << i;
      }
    }
  }
}

TEST(ReadStatusRecord, OverwritesOnlyTheBytesGiven) {
  // The record reads this layout: 0 status, 1 live flag, 2 backup percent, 3 no-authority, 4 to 7
  // live time, 8 video loss, 10 sensor, 11 motion, 13 alarm, 14 recording state, 15 covert, 16 to
  // 19 disk space, and 20 stream type. Bytes 9 and 12 are left zero.
  std::vector<uint8_t> bytes(24);
  bytes[0] = 7;
  bytes[1] = 1;
  bytes[2] = 55;
  bytes[3] = 1;
  PutInt32(bytes, 4, 1700000000);
  bytes[8] = 1;
  bytes[10] = 2;
  bytes[11] = 3;
  bytes[13] = 4;
  bytes[14] = 5;
  bytes[15] = 6;
  // Disk space is stored as one int: 100 in the high half and 500 in the low half.
  PutInt32(bytes, 16, (100 << 16) | 500);
  bytes[20] = 2;

  // Marker values go only in the two fields beyond byte 16, to show which fields the shorter reads
  // leave alone.
  StatusRecord old;
  old.diskSpace = 42;
  old.liveStreamType = 9;

  StatusRecord r = old;
  // Sixteen bytes reach only up to covert, so disk space 42 and stream type 9 survive.
  ASSERT_TRUE(vmsproto::ReadStatusRecord(&r, bytes.data(), 16));
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.liveDlsFlag, 1);
  EXPECT_EQ(r.backupPercent, 55);
  EXPECT_EQ(r.noAuthority, 1);
  EXPECT_EQ(r.liveTime, 1700000000);
  EXPECT_EQ(r.videoLoss, 1);
  EXPECT_EQ(r.sensor, 2);
  EXPECT_EQ(r.motion, 3);
  EXPECT_EQ(r.alarm, 4);
  EXPECT_EQ(r.recordingState, 5);
  EXPECT_EQ(r.covert, 6);
  EXPECT_EQ(r.diskSpace, 42);
  EXPECT_EQ(r.liveStreamType, 9);

  r = old;
  // Twenty bytes add disk space but not the stream type.
  ASSERT_TRUE(vmsproto::ReadStatusRecord(&r, bytes.data(), 20));
  EXPECT_EQ(r.diskSpace, (100 << 16) | 500);
  EXPECT_EQ(r.liveStreamType, 9);

  r = old;
  ASSERT_TRUE(vmsproto::ReadStatusRecord(&r, bytes.data(), 24));
  EXPECT_EQ(r.liveStreamType, 2);

  // Only 16, 20 and 24 are accepted. Lengths of 17 and 25 show that sizes between or beyond these
  // are refused rather than rounded. After a refusal, status still holds the 0 it had in old.
  for (size_t bad : {0u, 12u, 17u, 25u}) {
    r = old;
    EXPECT_FALSE(vmsproto::ReadStatusRecord(&r, bytes.data(), bad)) << bad;
    EXPECT_EQ(r.status, 0);
  }
}

TEST(ParseReply, ChannelNameIsBoundedAndTerminated) {
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    int deviceVersion;
    bool handshake;
    std::string expected;
  };
  // The name is exactly 128 bytes with no terminator in the body. Building a std::string from
  // reply.channelName relies on the reply ending it with NUL anyway.
  const std::string full(128, 'N');
  // These non-ASCII bytes show that the name is copied without any decoding or validation.
  const std::string utf8 = "Caf\xc3\xa9 \xe5\x85\xa5\xe5\x8f\xa3";
  std::vector<uint8_t> longer(200, 'L');
  // The limit is 128 bytes unless handshake is set and the device version is below 10, in which
  // case it is 50. An old device outside the handshake still gets 128. The name stops at the first
  // NUL, and channelNameLength counts only the kept bytes.
  const Case cases[] = {
      {"128 bytes without terminator", Bytes(full), 10, false, full},
      {"longer body keeps 128", longer, 10, false, std::string(128, 'L')},
      {"handshake of an old device keeps 50", Bytes(full), 9, true, std::string(50, 'N')},
      {"handshake of a version 10 device keeps 128", Bytes(full), 10, true, full},
      {"old device outside the handshake keeps 128", Bytes(full), 9, false, full},
      {"terminated name", Bytes(std::string_view("Door\0junk", 9)), 10, false, "Door"},
      {"short body", Bytes("Gate"), 10, false, "Gate"},
      {"no name", {}, 10, false, ""},
      {"UTF-8 kept as bytes", Bytes(utf8), 10, false, utf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every body carries version byte 10, so only the device version argument and the handshake
    // flag vary the limit.
    const std::vector<uint8_t> body = Body(56, 10, c.payload);
    Reply reply;
    ASSERT_EQ(vmsproto::ParseReply(body.data(), body.size(), c.deviceVersion, vmsproto_test::kTestKey, &reply,
                                   c.handshake),
              ReplyStatus::Ok);
    EXPECT_EQ(std::string(reply.channelName), c.expected);
    EXPECT_EQ(reply.channelNameLength, c.expected.size());
  }
}

TEST(ParseReply, DevicePayloads) {
  {
    // Code 34 carries the result at byte 0 and a 32-bit word at byte 4.
    std::vector<uint8_t> p(8);
    p[0] = 1;
    PutInt32(p, 4, 0x00F0F0F1);
    const auto body = Body(34, 10, p);
    Reply reply;
    ASSERT_EQ(vmsproto::ParseReply(body.data(), body.size(), 10, vmsproto_test::kTestKey, &reply), ReplyStatus::Ok);
    EXPECT_EQ(reply.result, 1);
    EXPECT_EQ(reply.logDateWord, 0x00F0F0F1);
  }
  {
    // Code 36 carries two int32 at 4 and 8, then 750 raw bytes at 12. The body is scrambled, so
    // the block must be copied after unscrambling. The i % 251 pattern makes an offset error show
    // in the memcmp.
    std::vector<uint8_t> p(12 + 750);
    PutInt32(p, 4, 1711846800);
    PutInt32(p, 8, 1729994400);
    for (size_t i = 0; i < 750; ++i) p[12 + i] = static_cast<uint8_t>(i % 251);
    const auto body = Body(36, 10, p, 2);
    Reply reply;
    ASSERT_EQ(vmsproto::ParseReply(body.data(), body.size(), 10, vmsproto_test::kTestKey, &reply), ReplyStatus::Ok);
    EXPECT_EQ(reply.dlsBegin, 1711846800);
    EXPECT_EQ(reply.dlsEnd, 1729994400);
    EXPECT_EQ(0, std::memcmp(reply.logInfo, p.data() + 12, 750));
  }
  {
    // Code 52 carries six MAC bytes, then two bytes the reply does not expose, then a 32-byte
    // version text at offset 8.
    std::vector<uint8_t> p = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0xAA, 0xBB};
    const std::string version(32, 'V');  // fills the field: no terminator on the wire
    p.insert(p.end(), version.begin(), version.end());
    const auto body = Body(52, 10, p);
    Reply reply;
    ASSERT_EQ(vmsproto::ParseReply(body.data(), body.size(), 10, vmsproto_test::kTestKey, &reply), ReplyStatus::Ok);
    EXPECT_EQ(vmsproto_test::ToHex(reply.mac, 6), "001a2b3c4d5e");
    // All 32 characters are kept and still end in a terminator, so the field is longer than the
    // wire's 32 bytes.
    EXPECT_EQ(std::string(reply.softwareVersion), version);
  }
  {
    // Code 54 carries six int32 permissions read as signed, so -1 stays -1.
    std::vector<uint8_t> p(24);
    for (int i = 0; i < 6; ++i) PutInt32(p, 4 * i, 1000 + i);
    PutInt32(p, 20, -1);
    const auto body = Body(54, 10, p);
    Reply reply;
    ASSERT_EQ(vmsproto::ParseReply(body.data(), body.size(), 10, vmsproto_test::kTestKey, &reply), ReplyStatus::Ok);
    EXPECT_EQ(reply.permissions[0], 1000);
    EXPECT_EQ(reply.permissions[4], 1004);
    EXPECT_EQ(reply.permissions[5], -1);
  }
}

TEST(CleanStatusRecord, RulesByVersionTypeAndMode) {
  struct Case {
    int version, type, mode;
    uint8_t recording, videoLoss;
    // expected afterwards
    uint8_t motion, sensor, loss, covert, backup, noAuthority;
  };
  constexpr int L = vmsproto::kModeLive, P = vmsproto::kModePlayback, B = vmsproto::kModeBackup;
  // By version: below 4 covert is cleared, below 6 backup percent is cleared, and below 10
  // no-authority is cleared. For type 1, the recording state keeps motion only for 2 and 6 and
  // sensor only for 3 and 6, and any other state clears both. Video loss 1 clears both whatever
  // the state, while loss 2 does not. Other types keep both. Outside live mode video loss becomes
  // 0, but motion and sensor stay as it left them.
  const Case cases[] = {
      // Fields the device version does not define.
      {3, 0, L, 2, 0, /**/ 1, 1, 0, 0, 0, 0},
      {4, 0, L, 2, 0, /**/ 1, 1, 0, 1, 0, 0},
      {5, 0, L, 2, 0, /**/ 1, 1, 0, 1, 0, 0},
      {6, 0, L, 2, 0, /**/ 1, 1, 0, 1, 1, 0},
      {9, 0, L, 2, 0, /**/ 1, 1, 0, 1, 1, 0},
      {10, 0, L, 2, 0, /**/ 1, 1, 0, 1, 1, 1},
      // Type 1: motion and sensor by recording state and video loss.
      {10, 1, L, 0, 0, /**/ 0, 0, 0, 1, 1, 1},
      {10, 1, L, 1, 0, /**/ 0, 0, 0, 1, 1, 1},
      {10, 1, L, 2, 0, /**/ 1, 0, 0, 1, 1, 1},
      {10, 1, L, 3, 0, /**/ 0, 1, 0, 1, 1, 1},
      {10, 1, L, 4, 0, /**/ 0, 0, 0, 1, 1, 1},
      {10, 1, L, 5, 0, /**/ 0, 0, 0, 1, 1, 1},
      {10, 1, L, 6, 0, /**/ 1, 1, 0, 1, 1, 1},
      {10, 1, L, 6, 1, /**/ 0, 0, 1, 1, 1, 1},
      {10, 1, L, 6, 2, /**/ 1, 1, 2, 1, 1, 1},
      // Other types keep motion and sensor whatever the recording state.
      {10, 0, L, 0, 1, /**/ 1, 1, 1, 1, 1, 1},
      {10, 2, L, 3, 0, /**/ 1, 1, 0, 1, 1, 1},
      // Outside live mode video loss is cleared, after it cleared motion and sensor.
      {10, 1, P, 6, 1, /**/ 0, 0, 0, 1, 1, 1},
      {10, 0, B, 6, 1, /**/ 1, 1, 0, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version) + " type " + std::to_string(c.type) +
                 " mode " + std::to_string(c.mode) + " recording " +
                 std::to_string(c.recording) + " loss " + std::to_string(c.videoLoss));
    // Every field starts nonzero so that a clear to 0 is visible. liveDlsFlag and liveStreamType
    // are set but never checked.
    StatusRecord r;
    r.status = 1;
    r.liveDlsFlag = 1;
    r.backupPercent = 1;
    r.noAuthority = 1;
    r.liveTime = 1700000000;
    r.sensor = 1;
    r.motion = 1;
    r.alarm = 1;
    r.covert = 1;
    r.diskSpace = 77;
    r.liveStreamType = 1;
    r.recordingState = c.recording;
    r.videoLoss = c.videoLoss;
    // The record is passed by reference and changed in place.
    vmsproto::CleanStatusRecord(r, c.version, c.type, c.mode);
    EXPECT_EQ(r.motion, c.motion);
    EXPECT_EQ(r.sensor, c.sensor);
    EXPECT_EQ(r.videoLoss, c.loss);
    EXPECT_EQ(r.covert, c.covert);
    EXPECT_EQ(r.backupPercent, c.backup);
    EXPECT_EQ(r.noAuthority, c.noAuthority);
    // Never touched.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.alarm, 1);
    EXPECT_EQ(r.recordingState, c.recording);
    EXPECT_EQ(r.liveTime, 1700000000);
    EXPECT_EQ(r.diskSpace, 77);
  }
}

}  // namespace
