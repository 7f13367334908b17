// Request texts and command bodies as they go on the wire.
#include <gtest/gtest.h>

#include <string>

#include "tests/viewer/protocol/bytes_util.h"
#include "viewer/protocol/protocol.h"

namespace {

using vmsproto::CommandPayload;
using vmsproto::RequestContext;
using vmsproto_test::ToHex;

// This 15-byte key belongs to this file and is used for every scrambled golden body and request
// here.
const vmsproto::ScrambleKey kTestKey = {
    {0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6, 0x07, 0x18, 0x29, 0x3a, 0x4b, 0x5c, 0x6d, 0x7e, 0x8f}};

// The fields every golden body below is built from.
CommandPayload GoldenPayload() {
  // Every field is set nonzero, so a field a command writes differs from the zero padding in its
  // golden bytes.
  CommandPayload p;
  p.userId = "operator";
  p.password = "s3cret!";
  p.onOff = 1;
  p.ptzCommand = 5;
  p.ptzPreset = 7;
  p.relayMask = 0x0C;
  p.backupCommand = 3;
  p.streamType = 2;
  p.playback.begin = 1600000000;
  p.playback.end = 1600003600;
  p.playback.command = 2;
  p.playback.keyFrame = 1;
  p.playback.keyFlag = 1;
  p.playback.channelMask = 0x0F;
  p.month = 202405;
  p.day = 20240517;
  p.keyFrameTime = 1600000000;
  p.keyFrameChannel = 3;
  // Command 41 carries its on/off in the same field as 22, 49 and 69.
  return p;
}

struct GoldenBody {
  int version;
  int code;
  const char* hex;  // session "12345678", test key
};

// Versions 6 (plain), 7 (scrambled, short 25), 8, 10, 11 (scrambled, long 25); version 4
// and 5 for the version byte of 19 and 25; the remaining commands once.
const GoldenBody kGoldenBodies[] = {
    {6, 16, "596f6c4338000000100106004e61bc006f70657261746f720000000000000000000000007333637265742100000000000000000000000000"},
    {6, 19, "596f6c4310000000130106004e61bc00"},
    {6, 22, "596f6c4314000000160106004e61bc0001000000"},
    {6, 25, "596f6c431c000000190106004e61bc0000105e5f101e5e5f02010100"},
    {6, 37, "596f6c4314000000250106004e61bc0005070000"},
    {6, 67, "596f6c4318000000430106004e61bc0000105e5f03000000"},
    {7, 16, "596f6c433800000010020700efd37fd48a86626a484e242e6d7e8fa1b2c3d4e5f607182949783f1f1bfb80b2c3d4e5f60718293a4b5c6d7e"},
    {7, 19, "596f6c431000000013020700efd37fd4"},
    {7, 22, "596f6c431400000016020700efd37fd4e4f60718"},
    {7, 25, "596f6c431c00000019020700efd37fd4e5e65947392415036f7f8ea1"},
    {7, 37, "596f6c431400000025020700efd37fd4e0f10718"},
    {7, 67, "596f6c431800000043020700efd37fd4e5e659472a3a4b5c"},
    {8, 16, "596f6c433800000010020800efd37fd48a86626a484e242e6d7e8fa1b2c3d4e5f607182949783f1f1bfb80b2c3d4e5f60718293a4b5c6d7e"},
    {8, 19, "596f6c431000000013020800efd37fd4"},
    {8, 22, "596f6c431400000016020800efd37fd4e4f60718"},
    {8, 25, "596f6c432400000019020800efd37fd4e5e65947392415036f7f8ea1bdc3d4e5f6071829"},
    {8, 37, "596f6c431400000025020800efd37fd4e0f10718"},
    {8, 67, "596f6c431800000043020800efd37fd4e5e659472a3a4b5c"},
    {10, 16, "596f6c433800000010020a00efd37fd48a86626a484e242e6d7e8fa1b2c3d4e5f607182949783f1f1bfb80b2c3d4e5f60718293a4b5c6d7e"},
    {10, 19, "596f6c431000000013020a00efd37fd4"},
    {10, 22, "596f6c431400000016020a00efd37fd4e4f60718"},
    {10, 25, "596f6c432400000019020a00efd37fd4e5e65947392415036f7f8ea1bdc3d4e5f6071829"},
    {10, 37, "596f6c431400000025020a00efd37fd4e0f10718"},
    {10, 67, "596f6c431800000043020a00efd37fd4e5e659472a3a4b5c"},
    {11, 16, "596f6c433800000010020b00efd37fd48a86626a484e242e6d7e8fa1b2c3d4e5f607182949783f1f1bfb80b2c3d4e5f60718293a4b5c6d7e"},
    {11, 19, "596f6c431000000013020b00efd37fd4"},
    {11, 22, "596f6c431400000016020b00efd37fd4e4f60718"},
    {11, 25, "596f6c432400000019020b00efd37fd4e5e65947392415036f7f8ea1bdc3d4e5f6071829"},
    {11, 37, "596f6c431400000025020b00efd37fd4e0f10718"},
    {11, 67, "596f6c431800000043020b00efd37fd4e5e659472a3a4b5c"},
    {4, 19, "596f6c4310000000130102004e61bc00"},
    {4, 25, "596f6c431c000000190101004e61bc0000105e5f101e5e5f02010100"},
    {5, 19, "596f6c4310000000130105004e61bc00"},
    {5, 25, "596f6c431c000000190105004e61bc0000105e5f101e5e5f02010100"},
    {6, 33, "596f6c4314000000210106004e61bc00a5160300"},
    {6, 35, "596f6c4314000000230106004e61bc0085d83401"},
    {6, 39, "596f6c4320000000270106004e61bc0000000000000000000000000000000000"},
    {6, 41, "596f6c4314000000290106004e61bc000c010000"},
    {6, 49, "596f6c4314000000310106004e61bc0001000000"},
    {6, 51, "596f6c4310000000330106004e61bc00"},
    {6, 53, "596f6c4310000000350106004e61bc00"},
    {6, 55, "596f6c4310000000370106004e61bc00"},
    {6, 57, "596f6c4314000000390106004e61bc0003000000"},
    {6, 65, "596f6c4314000000410106004e61bc0002000000"},
    {6, 69, "596f6c4314000000450106004e61bc0001000000"},
};

TEST(CommandBody, GoldenBytesPerVersion) {
  const CommandPayload payload = GoldenPayload();
  for (const GoldenBody& row : kGoldenBodies) {
    SCOPED_TRACE("version " + std::to_string(row.version) + " code " + std::to_string(row.code));
    std::string body;
    // The session text is turned into its int first; the hex rows assume this number.
    ASSERT_TRUE(vmsproto::BuildCommandBody(row.code, row.version,
                                           vmsproto::SessionNumber("12345678"), payload,
                                           kTestKey, &body));
    EXPECT_EQ(ToHex(body), row.hex);
    // The length function must agree with the built size for every row.
    EXPECT_EQ(static_cast<int>(body.size()), vmsproto::CommandBodyLength(row.code, row.version));
  }
}

TEST(CommandBody, CodesWithoutBodyAreRefused) {
  // The output is preset so that a refused code can be shown to append nothing.
  std::string body = "kept";
  // The list covers codes that have no body, including negative and out-of-range values.
  // CommandBodyLength reports 0 for each.
  for (int code : {0, 17, 18, 23, 64, 70, 255, -1}) {
    EXPECT_EQ(vmsproto::CommandBodyLength(code, 10), 0) << code;
    EXPECT_FALSE(vmsproto::BuildCommandBody(code, 10, 0, CommandPayload{}, kTestKey, &body))
        << code;
  }
  EXPECT_EQ(body, "kept");
}

TEST(CommandBody, LoginTextsAreCutAtTwentyBytesWithoutTerminator) {
  struct Case {
    std::string_view text;
    const char* field;  // the 20 bytes sent, as hex
  };
  // The user id sits at body bytes 16 to 35 and the password at 36 to 55, 20 bytes each. Longer
  // text is cut with no terminator, shorter text is padded with zeros, and bytes after an embedded
  // NUL are zero too.
  const Case cases[] = {
      {"abcdefghijklmnopqrstuvwxy", "6162636465666768696a6b6c6d6e6f7071727374"},
      {"abcdefghijklmnopqrst", "6162636465666768696a6b6c6d6e6f7071727374"},
      {"abc", "6162630000000000000000000000000000000000"},
      {std::string_view("ab\0cdef", 7), "6162000000000000000000000000000000000000"},
      {"", "0000000000000000000000000000000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    CommandPayload payload;
    payload.userId = c.text;
    payload.password = c.text;
    std::string body;
    // Version 6 bodies are not scrambled, so the text shows as it is in the bytes.
    ASSERT_TRUE(vmsproto::BuildCommandBody(16, 6, 0, payload, kTestKey, &body));
    ASSERT_EQ(body.size(), 56u);
    EXPECT_EQ(ToHex(body.substr(16, 20)), c.field);
    EXPECT_EQ(ToHex(body.substr(36, 20)), c.field);
  }
}

TEST(CommandBody, AppendsBehindWhatIsThere) {
  std::string out = "head";
  // BuildCommandBody appends, unlike the Compose functions, so "head" stays in front. Session 7
  // shows low byte first because version 6 is plain.
  ASSERT_TRUE(vmsproto::BuildCommandBody(19, 6, 7, CommandPayload{}, kTestKey, &out));
  EXPECT_EQ(ToHex(out), ToHex("head") + "596f6c431000000013010600" "07000000");
}

TEST(SessionNumber, ReadsLeadingDecimalDigits) {
  struct Case {
    std::string_view text;
    int32_t value;
  };
  // Leading spaces are skipped, one sign is allowed, and digits are read up to the first
  // non-digit. No digits gives 0. Values past the int32 range clamp to INT32_MAX or INT32_MIN
  // instead of wrapping.
  const Case cases[] = {
      {"12345678", 12345678},
      {"  42;timeout=60", 42},
      {"+17", 17},
      {"-5", -5},
      {"A1B2C3", 0},
      {"", 0},
      {"-", 0},
      {"2147483647", 2147483647},
      {"2147483648", INT32_MAX},
      {"99999999999999999999999", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-99999999999999999999999", INT32_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vmsproto::SessionNumber(c.text), c.value) << c.text;
  }
}

// A context of the shape most rows use; rows change what they test.
RequestContext Context() {
  RequestContext ctx;
  ctx.address = "10.0.0.5";
  ctx.port = 554;
  // The counter starts at 41 while every expected text says 42, so it is incremented before it is
  // written.
  ctx.cseq = 41;
  ctx.mode = vmsproto::kModeLive;
  ctx.type = 1;
  // urlForm 1 puts a mode and channel path in the URL; 0 and 2 give host:port.
  ctx.urlForm = 1;
  ctx.streamIndex = 2;
  ctx.trackName = "video";
  ctx.session = "12345678";
  ctx.protocolVersion = 6;
  return ctx;
}

enum class Kind { Options, Describe, Setup, Play, KeepAlive };

bool Compose(Kind kind, RequestContext& ctx, std::string* out) {
  switch (kind) {
    case Kind::Options: return vmsproto::ComposeOptions(ctx, out);
    case Kind::Describe: return vmsproto::ComposeDescribe(ctx, out);
    case Kind::Setup: return vmsproto::ComposeSetup(ctx, out);
    case Kind::Play: return vmsproto::ComposePlay(ctx, out);
    case Kind::KeepAlive:
      // Code 0 gives a GET_PARAMETER with no command body.
      return vmsproto::ComposeGetParameter(ctx, 0, CommandPayload{}, kTestKey, out);
  }
  // This is reached only for a value outside the enum.
  return false;
}

TEST(RequestText, FormsModesAndTracks) {
  const std::string ua = "User-Agent: network library by Halvern\r\n";
  struct Case {
    const char* name;
    Kind kind;
    // A plain function pointer works here because capture-free lambdas convert to it.
    void (*adjust)(RequestContext&);
    std::string text;
  };
  // The mode names the path segment, Live, Playback or Backup, and Channel= takes streamIndex.
  // DESCRIBE of type 0 names channel 0, while PLAY and GET_PARAMETER of type 0 drop both path and
  // port. SETUP always uses host:port/track. A track named trackID=1 gets interleaved 2-3, and
  // type 3 sends trackID=0 whatever the name. Playback sends a clock Range instead of npt. At
  // 0x7fffffff the increment gives 0x80000000, which prints -2147483648 or 2147483648.
  const Case cases[] = {
      {"options", Kind::Options, [](RequestContext&) {},
       "OPTIONS rtsp://10.0.0.5 RTSP/1.0\r\nCSeq: 42\r\n" + ua + "\r\n"},
      {"describe url", Kind::Describe, [](RequestContext&) {},
       "DESCRIBE rtsp://10.0.0.5/Live/Channel=2 RTSP/1.0\r\nCSeq: 42\r\n"
       "Accept: application/sdp\r\n" + ua + "\r\n"},
      {"describe url type 0 names channel 0", Kind::Describe,
       [](RequestContext& c) { c.type = 0; c.mode = vmsproto::kModeBackup; },
       "DESCRIBE rtsp://10.0.0.5/Backup/Channel=0 RTSP/1.0\r\nCSeq: 42\r\n"
       "Accept: application/sdp\r\n" + ua + "\r\n"},
      {"describe plain", Kind::Describe, [](RequestContext& c) { c.urlForm = 0; },
       "DESCRIBE rtsp://10.0.0.5:554 RTSP/1.0\r\nCSeq: 42\r\n"
       "Accept: application/sdp\r\n" + ua + "\r\n"},
      {"describe url flag 2 is plain", Kind::Describe, [](RequestContext& c) { c.urlForm = 2; },
       "DESCRIBE rtsp://10.0.0.5:554 RTSP/1.0\r\nCSeq: 42\r\n"
       "Accept: application/sdp\r\n" + ua + "\r\n"},
      {"setup video", Kind::Setup, [](RequestContext&) {},
       "SETUP rtsp://10.0.0.5:554/video RTSP/1.0\r\nCSeq: 42\r\n"
       "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n" + ua + "\r\n"},
      {"setup audio", Kind::Setup, [](RequestContext& c) { c.trackName = "trackID=1"; },
       "SETUP rtsp://10.0.0.5:554/trackID=1 RTSP/1.0\r\nCSeq: 42\r\n"
       "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n" + ua + "\r\n"},
      {"setup type 3", Kind::Setup, [](RequestContext& c) { c.type = 3; c.trackName = "audio"; },
       "SETUP rtsp://10.0.0.5:554/trackID=0 RTSP/1.0\r\nCSeq: 42\r\n"
       "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n" + ua + "\r\n"},
      {"play url live", Kind::Play, [](RequestContext&) {},
       "PLAY rtsp://10.0.0.5/Live/Channel=2 RTSP/1.0\r\nCSeq: 42\r\nSession: 12345678\r\n"
       "Range: npt=0.000-\r\n" + ua + "\r\n"},
      {"play url playback", Kind::Play, [](RequestContext& c) { c.mode = vmsproto::kModePlayback; },
       "PLAY rtsp://10.0.0.5/Playback/Channel=2 RTSP/1.0\r\nCSeq: 42\r\nSession: 12345678\r\n"
       "Range: clock=20000105T001500Z-20000123T181343Z\r\n" + ua + "\r\n"},
      {"play type 0", Kind::Play, [](RequestContext& c) { c.type = 0; c.urlForm = 2; },
       "PLAY rtsp://10.0.0.5 RTSP/1.0\r\nCSeq: 42\r\nSession: 12345678\r\n"
       "Range: npt=0.000-\r\n" + ua + "\r\n"},
      {"play plain", Kind::Play, [](RequestContext& c) { c.urlForm = 0; c.type = 3; },
       "PLAY rtsp://10.0.0.5:554 RTSP/1.0\r\nCSeq: 42\r\nSession: 12345678\r\n"
       "Range: npt=0.000-\r\n" + ua + "\r\n"},
      {"keep-alive plain", Kind::KeepAlive, [](RequestContext& c) { c.urlForm = 0; },
       "GET_PARAMETER rtsp://10.0.0.5:554 RTSP/1.0\r\nCSeq: 42\r\nSession: 12345678\r\n" + ua +
           "\r\n"},
      {"keep-alive type 0", Kind::KeepAlive, [](RequestContext& c) { c.type = 0; },
       "GET_PARAMETER rtsp://10.0.0.5 RTSP/1.0\r\nCSeq: 42\r\nSession: 12345678\r\n" + ua +
           "\r\n"},
      // The counter is written signed by OPTIONS, DESCRIBE and SETUP, unsigned by the others.
      {"options cseq past int32", Kind::Options, [](RequestContext& c) { c.cseq = 0x7fffffff; },
       "OPTIONS rtsp://10.0.0.5 RTSP/1.0\r\nCSeq: -2147483648\r\n" + ua + "\r\n"},
      {"play cseq past int32", Kind::Play,
       [](RequestContext& c) { c.cseq = 0x7fffffff; c.urlForm = 0; },
       "PLAY rtsp://10.0.0.5:554 RTSP/1.0\r\nCSeq: 2147483648\r\nSession: 12345678\r\n"
       "Range: npt=0.000-\r\n" + ua + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestContext ctx = Context();
    c.adjust(ctx);
    const uint32_t before = ctx.cseq;
    // The output is preset to "stale" and must equal the text exactly, so composing replaces the
    // output rather than appending to it.
    std::string out = "stale";
    ASSERT_TRUE(Compose(c.kind, ctx, &out));
    EXPECT_EQ(out, c.text);
    // Each successful compose advances the counter by exactly one.
    EXPECT_EQ(ctx.cseq, before + 1);
  }
}

TEST(RequestText, GetParameterWithCommandBody) {
  RequestContext ctx = Context();
  // With protocol version 10 the body is scrambled and matches the golden row for version 10 and
  // code 22. The fields that differ from GoldenPayload therefore do not enter a code 22 body.
  ctx.protocolVersion = 10;
  CommandPayload payload;
  payload.onOff = 1;
  std::string out;
  ASSERT_TRUE(vmsproto::ComposeGetParameter(ctx, 22, payload, kTestKey, &out));
  // With a body, the headers are Content-Type, Session and Content-Length, with no User-Agent
  // line. The URL takes the Live path because urlForm is 1.
  const std::string head =
      "GET_PARAMETER rtsp://10.0.0.5/Live/Channel=2 RTSP/1.0\r\n"
      "CSeq: 42\r\n"
      "Content-Type: text/parameters\r\n"
      "Session: 12345678\r\n"
      "Content-Length: 20\r\n"
      "\r\n";
  ASSERT_EQ(out.size(), head.size() + 20);
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_EQ(ToHex(out.substr(head.size())), "596f6c431400000016020a00efd37fd4e4f60718");
  EXPECT_EQ(ctx.cseq, 42u);

  // The next request of the stream carries the next number.
  ASSERT_TRUE(vmsproto::ComposeGetParameter(ctx, 19, payload, kTestKey, &out));
  EXPECT_NE(out.find("CSeq: 43\r\nContent-Type: text/parameters\r\n"), std::string::npos);
  // Code 19 has a 16-byte, header-only body, and it follows the blank line directly.
  EXPECT_NE(out.find("Content-Length: 16\r\n\r\nYolC"), std::string::npos);
}

TEST(RequestText, RefusesLineBreaksAndNulInEchoedTexts) {
  const std::string_view bad[] = {"1234\r\nX-Injected: 1", "1234\n", "12\r34",
                                  std::string_view("12\0" "34", 5)};
  for (std::string_view text : bad) {
    SCOPED_TRACE(ToHex(text));
    for (Kind kind : {Kind::Play, Kind::KeepAlive}) {
      RequestContext ctx = Context();
      ctx.session = text;
      std::string out = "stale";
      // A refused request empties the output instead of leaving it stale. The counter does not
      // advance, so a refusal uses up no CSeq number.
      EXPECT_FALSE(Compose(kind, ctx, &out));
      EXPECT_TRUE(out.empty());
      EXPECT_EQ(ctx.cseq, 41u);
    }
    RequestContext ctx = Context();
    ctx.session = text;
    std::string out;
    // A command body does not change the check on the session text.
    EXPECT_FALSE(vmsproto::ComposeGetParameter(ctx, 22, CommandPayload{}, kTestKey, &out));
    EXPECT_EQ(ctx.cseq, 41u);

    ctx = Context();
    // SETUP writes the track name into its URL, so the same check applies to it.
    ctx.trackName = text;
    EXPECT_FALSE(vmsproto::ComposeSetup(ctx, &out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(ctx.cseq, 41u);
  }
}

TEST(RequestText, RefusesUnknownModeAndCode) {
  RequestContext ctx = Context();
  // Mode 3 has no name to put in the URL path.
  ctx.mode = 3;
  std::string out;
  EXPECT_FALSE(vmsproto::ComposeDescribe(ctx, &out));
  EXPECT_FALSE(vmsproto::ComposePlay(ctx, &out));
  EXPECT_FALSE(vmsproto::ComposeGetParameter(ctx, 19, CommandPayload{}, kTestKey, &out));
  EXPECT_EQ(ctx.cseq, 41u);
  // Without a mode name in the URL the mode does not matter.
  ctx.urlForm = 0;
  EXPECT_TRUE(vmsproto::ComposeDescribe(ctx, &out));

  ctx = Context();
  // Code 23 is one of the codes without a body, so GET_PARAMETER refuses it, leaves the output
  // empty and keeps the counter.
  EXPECT_FALSE(vmsproto::ComposeGetParameter(ctx, 23, CommandPayload{}, kTestKey, &out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(ctx.cseq, 41u);
}

}  // namespace
