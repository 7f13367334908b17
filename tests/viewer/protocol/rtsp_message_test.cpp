// The reader of RTSP replies: what it makes of the replies devices send, of partial
// input, of malformed and hostile headers; then against the recorder simulator.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/loopback.h"
#include "tools/recorder-sim/simulator.h"
#include "viewer/protocol/protocol.h"
#include "viewer/protocol/rtsp_message.h"

namespace {

using vmsproto::ReadRtspReply;
using vmsproto::RtspReply;
using vmsproto::RtspStatus;
using namespace std::string_literals;

// Passes the view's size, not a terminator, so rows built with the s suffix keep their embedded
// NUL bytes and the reader sees every byte of them.
RtspStatus Read(std::string_view text, RtspReply* r) {
  return ReadRtspReply(reinterpret_cast<const uint8_t*>(text.data()), text.size(), r);
}

// Copies exactly contentLength bytes from r.body; call it only after a Complete read, since a
// NeedBody result leaves body null.
std::string BodyOf(const RtspReply& r) {
  return std::string(reinterpret_cast<const char*>(r.body), r.contentLength);
}

// One row of the reply table; the fields after status are checked only when the read yields
// Complete or NeedBody, so rows for refused input give just name, text and status.
struct ReplyCase {
  const char* name;
  std::string text;
  RtspStatus status;
  int code = 0;
  size_t contentLength = 0;
  // nullopt means the reply must have no Session header at all, which is distinct from an empty
  // session id such as the one in "session of parameters only".
  std::optional<std::string> session = std::nullopt;
  // nullopt also covers a CSeq header that is present but unreadable: "4x" and 4294967296 (2^32)
  // leave CSeq() empty and still let the reply complete.
  std::optional<uint32_t> cseq = std::nullopt;
};

TEST(RtspReply, WhatIsReadFromEachReply) {
  // The expected value for the "session cut to its field" row is the first kMaxSessionId
  // characters of this 300-character id.
  const std::string longId(300, 'a');
  // Content-Length 134217727 equals 0x7FFFFFF and is the largest accepted value; with no body
  // bytes present the read stops at NeedBody with the length already set. 134217728 is refused,
  // and a second Content-Length is refused even when it repeats the same value.
  const ReplyCase cases[] = {
      {"setup", "RTSP/1.0 200 OK\r\nCSeq: 3\r\nSession: 12345678;timeout=60\r\n\r\n",
       RtspStatus::Complete, 200, 0, "12345678", 3},
      {"body and lower-case names",
       "RTSP/1.0 200 OK\r\ncseq: 7\r\nsession: abc\r\ncontent-length: 4\r\n\r\nYolC",
       RtspStatus::Complete, 200, 4, "abc", 7},
      {"upper-case names", "RTSP/1.0 200 OK\r\nCSEQ: 9\r\nSESSION: XyZ\r\nCONTENT-LENGTH: 2\r\n\r\nab",
       RtspStatus::Complete, 200, 2, "XyZ", 9},
      {"no blank after the colon", "RTSP/1.0 200 OK\r\nSession:77\r\nContent-Length:1\r\n\r\nx",
       RtspStatus::Complete, 200, 1, "77"},
      {"session blanks before its parameter", "RTSP/1.0 200 OK\r\nSession: 77  ;timeout=5\r\n\r\n",
       RtspStatus::Complete, 200, 0, "77"},
      {"session of parameters only", "RTSP/1.0 200 OK\r\nSession: ;timeout=5\r\n\r\n",
       RtspStatus::Complete, 200, 0, ""},
      {"session cut to its field", "RTSP/1.0 200 OK\r\nSession: " + longId + "\r\n\r\n",
       RtspStatus::Complete, 200, 0, longId.substr(0, vmsproto::kMaxSessionId)},
      {"no header lines", "RTSP/1.0 200 OK\r\n\r\n", RtspStatus::Complete, 200},
      {"no reason", "RTSP/1.0 200\r\n\r\n", RtspStatus::Complete, 200},
      {"error status", "RTSP/1.0 454 Session Not Found\r\nCSeq: 4\r\n\r\n", RtspStatus::Complete, 454,
       0, std::nullopt, 4},
      {"unreadable CSeq", "RTSP/1.0 200 OK\r\nCSeq: 4x\r\n\r\n", RtspStatus::Complete, 200},
      {"CSeq beyond 32 bits", "RTSP/1.0 200 OK\r\nCSeq: 4294967296\r\n\r\n", RtspStatus::Complete, 200},
      {"Content-Length 0", "RTSP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", RtspStatus::Complete, 200},
      {"Content-Length with leading zeros", "RTSP/1.0 200 OK\r\nContent-Length: 003\r\n\r\nabc",
       RtspStatus::Complete, 200, 3},
      {"Content-Length at the limit", "RTSP/1.0 200 OK\r\nContent-Length: 134217727\r\n\r\n",
       RtspStatus::NeedBody, 200, 0x7FFFFFF},

      {"Content-Length not a number", "RTSP/1.0 200 OK\r\nContent-Length: abc\r\n\r\n",
       RtspStatus::BadContentLength},
      {"Content-Length empty", "RTSP/1.0 200 OK\r\nContent-Length: \r\n\r\n", RtspStatus::BadContentLength},
      {"Content-Length negative", "RTSP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n",
       RtspStatus::BadContentLength},
      {"Content-Length with sign", "RTSP/1.0 200 OK\r\nContent-Length: +5\r\n\r\n",
       RtspStatus::BadContentLength},
      {"Content-Length with trailing text", "RTSP/1.0 200 OK\r\nContent-Length: 12a\r\n\r\n",
       RtspStatus::BadContentLength},
      {"Content-Length above the limit", "RTSP/1.0 200 OK\r\nContent-Length: 134217728\r\n\r\n",
       RtspStatus::BadContentLength},
      {"Content-Length beyond 64 bits",
       "RTSP/1.0 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", RtspStatus::BadContentLength},
      {"Content-Length twice", "RTSP/1.0 200 OK\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\nab",
       RtspStatus::BadContentLength},

      {"code of two digits", "RTSP/1.0 20 OK\r\n\r\n", RtspStatus::BadStatusLine},
      {"code of four digits", "RTSP/1.0 2000 OK\r\n\r\n", RtspStatus::BadStatusLine},
      {"code glued to its reason", "RTSP/1.0 200OK\r\n\r\n", RtspStatus::BadStatusLine},
      {"code below 100", "RTSP/1.0 099 Odd\r\n\r\n", RtspStatus::BadStatusLine},
      {"no version", "RTSP 200 OK\r\n\r\n", RtspStatus::BadStatusLine},
      {"version not a number", "RTSP/x.0 200 OK\r\n\r\n", RtspStatus::BadStatusLine},
      {"reason with a NUL", "RTSP/1.0 200 O\0K\r\n\r\n"s, RtspStatus::BadStatusLine},
      {"reason with a lone CR", "RTSP/1.0 200 O\rK\r\n\r\n", RtspStatus::BadStatusLine},

      {"folded line", "RTSP/1.0 200 OK\r\nSession: 1\r\n ;timeout=60\r\n\r\n", RtspStatus::BadHeader},
      {"line without colon", "RTSP/1.0 200 OK\r\nGarbage\r\n\r\n", RtspStatus::BadHeader},
      {"empty name", "RTSP/1.0 200 OK\r\n: value\r\n\r\n", RtspStatus::BadHeader},
      {"blank in the name", "RTSP/1.0 200 OK\r\nContent-Length : 3\r\n\r\nabc", RtspStatus::BadHeader},
      {"session with a lone CR", "RTSP/1.0 200 OK\r\nSession: abc\rX-Evil: 1\r\n\r\n", RtspStatus::BadHeader},
      {"session with a lone LF", "RTSP/1.0 200 OK\r\nSession: abc\nX-Evil: 1\r\n\r\n", RtspStatus::BadHeader},
      {"session with a NUL", "RTSP/1.0 200 OK\r\nSession: ab\0c\r\n\r\n"s, RtspStatus::BadHeader},
      {"NUL in a name", "RTSP/1.0 200 OK\r\nSe\0ssion: abc\r\n\r\n"s, RtspStatus::BadHeader},

      {"interleaved frame", "$\x00\x00\x04\x80\x60\x00\x01"s, RtspStatus::Interleaved},
      {"a lone dollar", "$", RtspStatus::Interleaved},
      {"HTTP reply", "HTTP/1.1 200 OK\r\n\r\n", RtspStatus::NotRtsp},
      {"stray byte", "X", RtspStatus::NotRtsp},
      {"nothing yet", "", RtspStatus::NeedHeader},
      {"start of the magic", "RTS", RtspStatus::NeedHeader},
      {"status line only", "RTSP/1.0 200 OK\r\n", RtspStatus::NeedHeader},
      {"body not all there", "RTSP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n12345", RtspStatus::NeedBody,
       200, 10},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    RtspReply r;
    const RtspStatus status = Read(c.text, &r);
    EXPECT_EQ(status, c.status);
    // Any other status means no header was parsed, so r's fields have nothing to be compared
    // against.
    if (status != RtspStatus::Complete && status != RtspStatus::NeedBody) continue;
    EXPECT_EQ(r.statusCode, c.code);
    EXPECT_EQ(r.contentLength, c.contentLength);
    EXPECT_EQ(r.CSeq(), c.cseq);
    const std::optional<std::string_view> session = r.Session();
    // Presence is compared apart from the text, so that an empty session id is told apart from a
    // missing Session header.
    EXPECT_EQ(session.has_value(), c.session.has_value());
    if (session && c.session) {
      EXPECT_EQ(std::string(*session), *c.session);
    }
    // Every Complete row holds exactly one reply, so its total length is the whole text and its
    // body is everything after headerLength; for Content-Length 0 the body is non-null but empty.
    if (status == RtspStatus::Complete) {
      EXPECT_EQ(r.TotalLength(), c.text.size());
      ASSERT_NE(r.body, nullptr);
      EXPECT_EQ(BodyOf(r), c.text.substr(r.headerLength));
    } else {
      // Before all contentLength bytes are present, body is not set, even though the header fields
      // are.
      EXPECT_EQ(r.body, nullptr);
    }
  }
}

// What follows a reply (the next reply, media) is not part of it.
TEST(RtspReply, StatusLineAndBodyBoundaries) {
  const std::string reply = "RTSP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nYolC";
  // After the reply come a 2-byte interleaved frame and then a second reply, so the test can check
  // that the reader stops at the end of the first reply's body.
  const std::string text = reply + "$\x00\x00\x02xy"s + "RTSP/1.0 200 OK\r\n\r\n";
  RtspReply r;
  ASSERT_EQ(Read(text, &r), RtspStatus::Complete);
  EXPECT_EQ(r.versionMajor, 1);
  EXPECT_EQ(r.versionMinor, 0);
  EXPECT_EQ(r.reason, "OK");
  // headerLength counts through the blank line, so it is the reply size less the 4 body bytes.
  EXPECT_EQ(r.headerLength, reply.size() - 4);
  EXPECT_EQ(r.TotalLength(), reply.size());
  EXPECT_EQ(BodyOf(r), "YolC");
  // header is the bytes before the body; fields is only the header lines, without the status line
  // and without the final line ends.
  EXPECT_EQ(r.header, reply.substr(0, reply.size() - 4));
  EXPECT_EQ(r.fields, "Content-Length: 4");
  // The next message, where the caller goes on.
  EXPECT_EQ(Read(std::string_view(text).substr(r.TotalLength()), &r), RtspStatus::Interleaved);
}

// Every prefix of a reply says "more to come" until the last byte; a peer that closes
// the stream at any of them leaves an incomplete reply, never a shorter one.
TEST(RtspReply, SplitAtEveryByte) {
  // The 16-byte body holds NUL bytes, so its end can only come from Content-Length.
  const std::string reply =
      "RTSP/1.0 200 OK\r\nCSeq: 5\r\nSession: 4711;timeout=60\r\nContent-Type: text/parameters\r\n"
      "Content-Length: 16\r\n\r\nYolC\x14\x00\x00\x00\x11\x01\x0a\x00\x01\x02\x03\x04"s;
  // The offset just past the blank line; every prefix shorter than this lacks part of the end of
  // the header.
  const size_t headerLength = reply.find("\r\n\r\n") + 4;
  // k stops one short of the full size, so the complete reply is never among the prefixes; it is
  // read after the loop.
  for (size_t k = 0; k < reply.size(); ++k) {
    SCOPED_TRACE(k);
    RtspReply r;
    const RtspStatus status = Read(std::string_view(reply).substr(0, k), &r);
    EXPECT_TRUE(vmsproto::RtspIncomplete(status));
    // A prefix that ends in "\r\n\r" still gets NeedHeader; from headerLength on, the header is
    // whole and only body bytes are missing.
    EXPECT_EQ(status, k < headerLength ? RtspStatus::NeedHeader : RtspStatus::NeedBody);
    if (status == RtspStatus::NeedBody) {
      EXPECT_EQ(r.contentLength, 16u);
      // The header fields are already parsed at NeedBody, before any body byte arrives.
      EXPECT_EQ(r.CSeq(), 5u);
    }
  }
  RtspReply r;
  ASSERT_EQ(Read(reply, &r), RtspStatus::Complete);
  EXPECT_FALSE(vmsproto::RtspIncomplete(RtspStatus::Complete));
  // The ";timeout=60" parameter is not part of the returned session id.
  EXPECT_EQ(r.Session(), "4711");
  EXPECT_EQ(BodyOf(r), reply.substr(headerLength));
}

// The header may take kMaxRtspHeader bytes before its blank line; one more is refused,
// but only once enough bytes have arrived to know it.
TEST(RtspReply, HeaderSizeBound) {
  // Pads the X-Fill value with 'f' so that exactly beforeBlank bytes come before the final
  // CRLFCRLF. The fixed start is 25 bytes, so beforeBlank must be at least 25, or the subtraction
  // wraps.
  auto header = [](size_t beforeBlank) {
    std::string h = "RTSP/1.0 200 OK\r\nX-Fill: ";
    h.append(beforeBlank - h.size(), 'f');
    return h + "\r\n\r\n";
  };
  RtspReply r;
  const std::string longest = header(vmsproto::kMaxRtspHeader);
  EXPECT_EQ(Read(longest, &r), RtspStatus::Complete);
  // The 4-byte terminator is not counted against the limit, so the longest accepted header is
  // kMaxRtspHeader + 4 bytes.
  EXPECT_EQ(r.headerLength, vmsproto::kMaxRtspHeader + 4);

  const std::string over = header(vmsproto::kMaxRtspHeader + 1);
  // over has kMaxRtspHeader + 5 bytes, so k takes kMaxRtspHeader + 2, + 3 and + 4. The first two
  // are still NeedHeader; at + 4 the blank line should already have ended, so the header is
  // refused.
  for (size_t k = over.size() - 3; k < over.size(); ++k) {
    SCOPED_TRACE(k);
    const RtspStatus s = Read(std::string_view(over).substr(0, k), &r);
    EXPECT_EQ(s, k < vmsproto::kMaxRtspHeader + 4 ? RtspStatus::NeedHeader : RtspStatus::HeaderTooLong);
  }
  EXPECT_EQ(Read(over, &r), RtspStatus::HeaderTooLong);
  // 64 KiB with no line end at all is refused, rather than waited on for a blank line that may
  // never come.
  EXPECT_EQ(Read("RTSP" + std::string(64 * 1024, 'x'), &r), RtspStatus::HeaderTooLong);
}

TEST(RtspReply, HeaderLookups) {
  const std::string text =
      "RTSP/1.0 200 OK\r\nCSeq: 1\r\nPublic: OPTIONS, DESCRIBE,SETUP , PLAY\r\n"
      "public: GET_PARAMETER\r\nUser-Agent:   YolC-011  \r\nServer: KORVAL-123 (rev 4)\r\n"
      "X-Empty:\r\nx-dup: first\r\nX-Dup: second\r\n\r\n";
  RtspReply r;
  ASSERT_EQ(Read(text, &r), RtspStatus::Complete);
  // The lookup ignores the case of names and trims the blanks around the value: "   YolC-011  "
  // comes back without its blanks.
  EXPECT_EQ(r.Header("user-agent"), "YolC-011");
  EXPECT_EQ(r.Header("SERVER"), "KORVAL-123 (rev 4)");
  // A header that is present but has an empty value gives "", not nullopt.
  EXPECT_EQ(r.Header("X-Empty"), "");
  // With duplicate names, Header returns the first one and HeaderCount counts all of them in any
  // case.
  EXPECT_EQ(r.Header("X-Dup"), "first");
  EXPECT_EQ(r.HeaderCount("x-DUP"), 2u);
  EXPECT_EQ(r.Header("Session"), std::nullopt);
  EXPECT_EQ(r.Session(), std::nullopt);
  EXPECT_EQ(r.Header("User"), std::nullopt);  // names match whole
  // Methods are gathered from both Public lines, split at commas with the blanks around them
  // ignored. A method is matched whole and with its case, so "get_parameter" and "GET" do not
  // match.
  for (const char* m : {"OPTIONS", "DESCRIBE", "SETUP", "PLAY", "GET_PARAMETER"}) EXPECT_TRUE(r.PublicMethod(m)) << m;
  EXPECT_FALSE(r.PublicMethod("get_parameter"));
  EXPECT_FALSE(r.PublicMethod("GET"));
  EXPECT_FALSE(r.PublicMethod("TEARDOWN"));

  // The version is read from the digits after the prefix. Leading zeros are dropped (011 gives
  // 11), at most three digits are taken (1234 gives 123), reading stops at a non-digit (7a gives
  // 7), and no digits give 0. Text that lacks the prefix gives nullopt.
  EXPECT_EQ(vmsproto::ProductVersion("YolC-011", "YolC-"), 11);
  EXPECT_EQ(vmsproto::ProductVersion("KORVAL-1234", "KORVAL-"), 123);
  EXPECT_EQ(vmsproto::ProductVersion("YolC-7a", "YolC-"), 7);
  EXPECT_EQ(vmsproto::ProductVersion("YolC-", "YolC-"), 0);
  EXPECT_EQ(vmsproto::ProductVersion("YolC", "YolC-"), std::nullopt);
  EXPECT_EQ(vmsproto::ProductVersion("Recorder", "YolC-"), std::nullopt);
}

// The handshake of a stream with the recorder simulator over loopback TCP: each reply is
// read from the bytes as they arrive, and the media that follows the PLAY reply shows as
// interleaved frames.
class Stream {
 public:
  bool Connect(uint16_t port) { return socket_.Connect(port); }
  bool Send(const std::string& bytes) { return socket_.Send(bytes); }
  // Receives until the reader says something other than "need more", within the deadline.
  RtspStatus Next(RtspReply* r) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      // Each pass parses the whole buffer from its start again, so a reply is found however TCP
      // split its bytes across receives.
      const RtspStatus s = ReadRtspReply(Bytes(), buffer_.size(), r);
      // Returns the first final status. If Receive fails or the 20-second deadline passes first,
      // it returns the last incomplete status, and the caller's ASSERT then fails.
      if (!vmsproto::RtspIncomplete(s) || !socket_.Receive(&buffer_, deadline)) return s;
    }
  }
  // Callers pass r.TotalLength() so that the buffer starts at the next message; leaving the bytes
  // in place would make Next read the same reply again.
  void Consume(size_t n) { buffer_.erase(0, n); }
  // The pointer is valid only until buffer_ next grows or shrinks.
  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(buffer_.data()); }

 private:
  testing_support::LoopbackClient socket_;
  std::string buffer_;
};

TEST(RtspReply, HandshakeWithTheRecorderSimulator) {
  recsim::SiteConfig config;
  config.channels = 1;
  // The version set here comes back as the number in the User-Agent header, and the OPTIONS step
  // below checks it.
  config.version = 9;
  const char* clips = std::getenv("VMS_CLIP_DIR");
  ASSERT_NE(clips, nullptr) << "VMS_CLIP_DIR is not set: run tests/clips/make_clips.sh";
  config.clip = std::string(clips) + "/cif.h264";
  recsim::Simulator sim;
  ASSERT_TRUE(sim.Start(config)) << sim.LastError();
  Stream s;
  ASSERT_TRUE(s.Connect(sim.RtspPort()));

  vmsproto::RequestContext ctx;
  ctx.address = "127.0.0.1";
  ctx.port = sim.RtspPort();
  ctx.mode = vmsproto::kModeLive;
  ctx.type = 3;
  std::string request;
  RtspReply r;

  ASSERT_TRUE(vmsproto::ComposeOptions(ctx, &request));
  ASSERT_TRUE(s.Send(request));
  ASSERT_EQ(s.Next(&r), RtspStatus::Complete);
  EXPECT_EQ(r.statusCode, 200);
  // The reply must echo the CSeq value that ctx holds after the request was composed.
  EXPECT_EQ(r.CSeq(), ctx.cseq);
  EXPECT_TRUE(r.PublicMethod("GET_PARAMETER"));
  ASSERT_TRUE(r.Header("User-Agent").has_value());
  EXPECT_EQ(vmsproto::ProductVersion(*r.Header("User-Agent"), "YolC-"), 9);
  s.Consume(r.TotalLength());

  ASSERT_TRUE(vmsproto::ComposeDescribe(ctx, &request));
  ASSERT_TRUE(s.Send(request));
  ASSERT_EQ(s.Next(&r), RtspStatus::Complete);
  ASSERT_GT(r.contentLength, 0u);
  // The DESCRIBE body is read as text and must describe a video media line.
  const std::string sdp(reinterpret_cast<const char*>(r.body), r.contentLength);
  EXPECT_NE(sdp.find("m=video"), std::string::npos);
  s.Consume(r.TotalLength());

  ctx.trackName = "video";
  ASSERT_TRUE(vmsproto::ComposeSetup(ctx, &request));
  ASSERT_TRUE(s.Send(request));
  ASSERT_EQ(s.Next(&r), RtspStatus::Complete);
  ASSERT_TRUE(r.Session().has_value());
  // The session is copied out because r, and the buffer that r's view refers to, change on the
  // next read.
  const std::string session(*r.Session());
  EXPECT_FALSE(session.empty());
  // The session id must carry none of the header's ";" parameters, since it is sent back as is in
  // PLAY.
  EXPECT_EQ(session.find(';'), std::string::npos);
  s.Consume(r.TotalLength());

  // PLAY must carry the session that SETUP returned.
  ctx.session = session;
  ASSERT_TRUE(vmsproto::ComposePlay(ctx, &request));
  ASSERT_TRUE(s.Send(request));
  ASSERT_EQ(s.Next(&r), RtspStatus::Complete);
  EXPECT_EQ(r.statusCode, 200);
  s.Consume(r.TotalLength());
  // Media follows: the reader stops at the first frame without taking it for a reply.
  EXPECT_EQ(s.Next(&r), RtspStatus::Interleaved);
  // The frame is left in the buffer, not consumed, so its '$' marker is still the first byte.
  EXPECT_EQ(s.Bytes()[0], '$');
}

}  // namespace
