// Smoke test of the recorder simulator over real loopback TCP connections: the client
// side is written with the viewer's own request composers and reply parser.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/loopback.h"
#include "tools/recorder-sim/simulator.h"
#include "viewer/protocol/playback_codes.h"
#include "viewer/protocol/protocol.h"

namespace {

using Clock = std::chrono::steady_clock;

// Generous: the tests run under sanitizers on a loaded machine.
constexpr int kTimeoutMs = 20000;

// One message from the simulator: an RTSP reply or an interleaved frame.
struct Message {
  bool interleaved = false;
  int channel = -1;
  std::string header;  // reply: status line and header lines
  std::string body;    // reply: Content-Length bytes; frame: its payload
};

std::string HeaderValue(const std::string& header, const std::string& name) {
  const std::string key = "\r\n" + name + ": ";
  const size_t at = header.find(key);
  if (at == std::string::npos) return {};
  const size_t start = at + key.size();
  return header.substr(start, header.find("\r\n", start) - start);
}

class Client {
 public:
  // receiveBuffer: the socket's receive buffer in bytes (0: the system's), a slow viewer's
  // small window.
  bool Connect(uint16_t port, int receiveBuffer = 0) { return socket_.Connect(port, receiveBuffer); }
  bool Send(const std::string& bytes) { return socket_.Send(bytes); }

  bool Next(Message* m, int timeoutMs = kTimeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (Parse(m)) return true;
      if (!Fill(deadline)) return false;
    }
  }

  // The next RTSP reply; interleaved frames before it are counted in *framesSkipped.
  bool Reply(Message* m, int* framesSkipped = nullptr) {
    while (Next(m)) {
      if (!m->interleaved) return true;
      if (framesSkipped != nullptr) ++*framesSkipped;
    }
    return false;
  }

  // True when the simulator closes the connection (whatever it sent before).
  bool ClosedByPeer() {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (Fill(deadline)) buffer_.clear();
    return socket_.Closed();
  }

 private:
  bool Fill(Clock::time_point deadline) { return socket_.Receive(&buffer_, deadline); }

  bool Parse(Message* m) {
    *m = Message{};
    if (buffer_.empty()) return false;
    if (buffer_[0] == '$') {
      if (buffer_.size() < 4) return false;
      const size_t length = static_cast<uint8_t>(buffer_[2]) << 8 | static_cast<uint8_t>(buffer_[3]);
      if (buffer_.size() < 4 + length) return false;
      m->interleaved = true;
      m->channel = static_cast<uint8_t>(buffer_[1]);
      m->body = buffer_.substr(4, length);
      buffer_.erase(0, 4 + length);
      return true;
    }
    const size_t end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    const std::string header = buffer_.substr(0, end + 2);
    const size_t length = std::strtoul(HeaderValue(header, "Content-Length").c_str(), nullptr, 10);
    if (buffer_.size() < end + 4 + length) return false;
    m->header = header;
    m->body = buffer_.substr(end + 4, length);
    buffer_.erase(0, end + 4 + length);
    return true;
  }

  testing_support::LoopbackClient socket_;
  std::string buffer_;
};

// Path of a test clip, or empty (with a failure that says how to make the clips).
std::string ClipPath(const std::string& name) {
  const char* dir = std::getenv("VMS_CLIP_DIR");
  const std::string path = std::string(dir != nullptr ? dir : "") + "/" + name;
  if (dir == nullptr || access(path.c_str(), R_OK) != 0) {
    ADD_FAILURE() << "test clip " << name << " not found: run tests/clips/make_clips.sh DIR "
                  << "and set VMS_CLIP_DIR=DIR";
    return {};
  }
  return path;
}

class RecorderSimTest : public ::testing::Test {
 protected:
  void StartSim() {
    ASSERT_TRUE(sim_.Start(config_, 0)) << sim_.LastError();
    port_ = sim_.RtspPort();
    ASSERT_NE(port_, 0);
    ASSERT_EQ(sim_.AudioPort(), port_ + 1);
  }

  vmsproto::RequestContext Context(int stream) const {
    vmsproto::RequestContext ctx;
    ctx.address = "127.0.0.1";
    ctx.port = port_;
    ctx.mode = vmsproto::kModeLive;
    ctx.type = 1;
    ctx.streamIndex = stream;
    ctx.protocolVersion = config_.version;
    return ctx;
  }

  // OPTIONS, DESCRIBE and SETUP of the video track; leaves the session in ctx.
  void SetUpStream(Client& client, vmsproto::RequestContext& ctx) {
    std::string request;
    Message reply;
    ASSERT_TRUE(vmsproto::ComposeOptions(ctx, &request));
    ASSERT_TRUE(client.Send(request));
    ASSERT_TRUE(client.Reply(&reply));
    ASSERT_TRUE(vmsproto::ComposeDescribe(ctx, &request));
    ASSERT_TRUE(client.Send(request));
    ASSERT_TRUE(client.Reply(&reply));
    ctx.trackName = "video";
    ASSERT_TRUE(vmsproto::ComposeSetup(ctx, &request));
    ASSERT_TRUE(client.Send(request));
    ASSERT_TRUE(client.Reply(&reply));
    session_ = HeaderValue(reply.header, "Session");
    ctx.session = session_;
  }

  // Sends a command and parses the binary reply that answers it.
  void Command(Client& client, vmsproto::RequestContext& ctx, int code,
               const vmsproto::CommandPayload& payload, vmsproto::Reply* parsed,
               int* framesSkipped = nullptr) {
    std::string request;
    ASSERT_TRUE(vmsproto::ComposeGetParameter(ctx, code, payload, config_.key, &request));
    ASSERT_TRUE(client.Send(request));
    Message reply;
    ASSERT_TRUE(client.Reply(&reply, framesSkipped));
    ASSERT_EQ(reply.header.rfind("RTSP/1.0 200 OK\r\n", 0), 0u) << reply.header;
    const vmsproto::ReplyStatus status =
        vmsproto::ParseReply(reinterpret_cast<const uint8_t*>(reply.body.data()),
                             reply.body.size(), config_.version, config_.key, parsed);
    // A well-formed reply; 23 carries nothing the viewer reads.
    ASSERT_TRUE(status == vmsproto::ReplyStatus::Ok ||
                (status == vmsproto::ReplyStatus::UnknownCode && parsed->code == 23))
        << static_cast<int>(status) << " code " << int{parsed->code};
  }

  void Login(Client& client, vmsproto::RequestContext& ctx, const char* password,
             vmsproto::Reply* parsed) {
    vmsproto::CommandPayload payload;
    payload.userId = config_.user;
    payload.password = password;
    Command(client, ctx, 16, payload, parsed);
  }

  // A connection of the stream ctx names, set up and logged in with the right password.
  void LoggedIn(Client& client, vmsproto::RequestContext& ctx) {
    ASSERT_TRUE(client.Connect(port_));
    SetUpStream(client, ctx);
    vmsproto::Reply reply;
    Login(client, ctx, config_.password.c_str(), &reply);
    ASSERT_EQ(reply.result, 0);
  }

  // A live stream of the channel, set up and logged in.
  void OpenLive(Client& client, vmsproto::RequestContext& ctx, int channel) {
    ctx = Context(channel);
    LoggedIn(client, ctx);
  }

  recsim::SiteConfig config_;
  recsim::Simulator sim_;
  uint16_t port_ = 0;
  std::string session_;
};

TEST_F(RecorderSimTest, OptionsAnnounceVersionAndMethods) {
  struct Case {
    std::string prefix;
    int version;
    bool listGetParameter;
    bool withoutUserAgent;
    std::string userAgent;  // expected value, empty: no User-Agent line
  };
  const Case cases[] = {
      {"YolC-", 11, true, false, "YolC-011"},
      {"KORVAL-", 4, false, false, "KORVAL-004"},
      {"YolC-", 7, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix + std::to_string(c.version));
    config_.userAgentPrefix = c.prefix;
    config_.version = c.version;
    config_.listGetParameter = c.listGetParameter;
    config_.faults.optionsWithoutUserAgent = c.withoutUserAgent;
    StartSim();
    Client client;
    ASSERT_TRUE(client.Connect(port_));
    vmsproto::RequestContext ctx = Context(0);
    ctx.cseq = 41;
    std::string request;
    ASSERT_TRUE(vmsproto::ComposeOptions(ctx, &request));
    ASSERT_TRUE(client.Send(request));
    Message reply;
    ASSERT_TRUE(client.Reply(&reply));
    EXPECT_EQ(reply.header.rfind("RTSP/1.0 200 OK\r\n", 0), 0u);
    EXPECT_EQ(HeaderValue(reply.header, "CSeq"), "42");
    EXPECT_EQ(HeaderValue(reply.header, "User-Agent"), c.userAgent);
    EXPECT_EQ(reply.header.find("GET_PARAMETER") != std::string::npos, c.listGetParameter);
    sim_.Stop();
  }
}

TEST_F(RecorderSimTest, DescribeOffersBothTracksAndSetupAnswersTheirChannels) {
  StartSim();
  Client client;
  ASSERT_TRUE(client.Connect(port_));
  vmsproto::RequestContext ctx = Context(0);
  std::string request;
  Message reply;
  ASSERT_TRUE(vmsproto::ComposeDescribe(ctx, &request));
  ASSERT_TRUE(client.Send(request));
  ASSERT_TRUE(client.Reply(&reply));
  EXPECT_EQ(HeaderValue(reply.header, "Content-Length"), std::to_string(reply.body.size()));
  EXPECT_LT(reply.body.size(), 1020u);  // what the viewer reads of a description
  for (const char* line : {"m=video ", "a=control:video\r\n", "m=audio ", "a=control:audio\r\n",
                           "PCMU/8000"}) {
    EXPECT_NE(reply.body.find(line), std::string::npos) << line;
  }

  for (const auto& [track, transport] :
       {std::pair<const char*, const char*>{"video", "RTP/AVP/TCP;unicast;interleaved=0-1"},
        {"audio", "RTP/AVP/TCP;unicast;interleaved=2-3"}}) {
    ctx.trackName = track;
    ASSERT_TRUE(vmsproto::ComposeSetup(ctx, &request));
    ASSERT_TRUE(client.Send(request));
    ASSERT_TRUE(client.Reply(&reply));
    EXPECT_EQ(HeaderValue(reply.header, "Transport"), transport);
    const std::string session = HeaderValue(reply.header, "Session");
    EXPECT_FALSE(session.empty());
    EXPECT_EQ(session.find_first_not_of("0123456789"), std::string::npos) << session;
  }
}

TEST_F(RecorderSimTest, LoginChecksTheCredentialsAndDescribesTheDevice) {
  struct Case {
    int version;
    int flag;  // of the replies: scrambled above version 6
  };
  for (const Case c : {Case{11, 2}, Case{6, 1}}) {
    SCOPED_TRACE(c.version);
    config_.version = c.version;
    config_.channels = 7;
    config_.deviceType = 201;
    config_.relays = 3;
    config_.sensors = 5;
    config_.webPort = 8080;
    StartSim();
    Client client;
    ASSERT_TRUE(client.Connect(port_));
    vmsproto::RequestContext ctx = Context(0);
    SetUpStream(client, ctx);

    vmsproto::Reply reply;
    Login(client, ctx, "wrong", &reply);
    EXPECT_EQ(reply.code, 17);
    EXPECT_EQ(reply.flag, c.flag);
    EXPECT_EQ(reply.result, -3);
    EXPECT_EQ(sim_.LoginsRefused(), 1);

    Login(client, ctx, config_.password.c_str(), &reply);
    EXPECT_EQ(reply.result, 0);
    EXPECT_EQ(reply.login.info.channelCount, 7);
    EXPECT_EQ(reply.login.info.deviceType, 201);
    EXPECT_EQ(reply.login.info.relayCount, 3);
    EXPECT_EQ(reply.login.info.sensorCount, 5);
    EXPECT_EQ(reply.login.info.webPort, 8080);

    EXPECT_EQ(sim_.CommandsReceived(0), (std::vector<int>{16, 16}));
    const std::vector<recsim::ReceivedRequest> log = sim_.Requests(0);
    ASSERT_EQ(log.size(), 5u);  // OPTIONS, DESCRIBE, SETUP and the two logins
    EXPECT_EQ(log[0].method, "OPTIONS");
    EXPECT_EQ(log[4].flag, c.flag);
    EXPECT_EQ(log[4].session, vmsproto::SessionNumber(session_));
    ASSERT_EQ(log[4].payload.size(), 40u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(log[4].payload.data())), config_.user);
    EXPECT_EQ(log[4].payload[20], 0) << "the password is not kept";
    sim_.Stop();
  }
}

TEST_F(RecorderSimTest, KeepAliveRepliesCarryTheStatusOfTheStreamsChannel) {
  StartSim();
  vmsproto::StatusRecord status;
  status.motion = 1;
  status.alarm = 1;
  status.videoLoss = 1;
  status.liveTime = 1234567;
  status.diskSpace = 0x00100200;
  sim_.SetStatus(2, status);

  Client client;
  vmsproto::RequestContext ctx;
  OpenLive(client, ctx, 2);  // URLs name channel 2
  ASSERT_FALSE(HasFatalFailure());
  vmsproto::Reply reply;
  Command(client, ctx, 19, {}, &reply);
  ASSERT_EQ(reply.code, 20);
  ASSERT_EQ(reply.statusLength, 24u);  // version 11
  vmsproto::StatusRecord received;
  ASSERT_TRUE(vmsproto::ReadStatusRecord(&received, reply.statusBytes, reply.statusLength));
  EXPECT_EQ(received.motion, 1);
  EXPECT_EQ(received.alarm, 1);
  EXPECT_EQ(received.videoLoss, 1);
  EXPECT_EQ(received.sensor, 0);
  EXPECT_EQ(received.liveTime, 1234567);
  EXPECT_EQ(received.diskSpace, 0x00100200);
  EXPECT_EQ(sim_.CommandsReceived(2), (std::vector<int>{16, 19}));
  EXPECT_TRUE(sim_.CommandsReceived(0).empty());
}

// A device whose clock is 100 days behind: a status record set with the live time 0 carries
// its time, not this computer's. A clock further off than 30 years is refused.
TEST_F(RecorderSimTest, ADeviceClockOffTheComputersIsTheTimeItReports) {
  config_.clockOffsetSeconds = 31LL * 365 * 24 * 3600;
  EXPECT_FALSE(sim_.Start(config_, 0));
  EXPECT_NE(sim_.LastError().find("clock"), std::string::npos) << sim_.LastError();
  config_.clockOffsetSeconds = -100LL * 24 * 3600;
  StartSim();
  Client client;
  vmsproto::RequestContext ctx;
  OpenLive(client, ctx, 0);
  ASSERT_FALSE(HasFatalFailure());
  vmsproto::Reply reply;
  const auto now = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const int64_t before = now();
  Command(client, ctx, 19, {}, &reply);
  const int64_t after = now();
  ASSERT_EQ(reply.code, 20);
  vmsproto::StatusRecord received;
  ASSERT_TRUE(vmsproto::ReadStatusRecord(&received, reply.statusBytes, reply.statusLength));
  EXPECT_GE(received.liveTime, before + config_.clockOffsetSeconds);
  EXPECT_LE(received.liveTime, after + config_.clockOffsetSeconds);
}

// Command 65 sets the channel's live stream type: reply 66 answers the type in force, and
// the status record tells it from then on; a type the recorder has not is refused (-1).
TEST_F(RecorderSimTest, AStreamTypeIsAnsweredWithTheTypeInForce) {
  StartSim();
  Client client;
  vmsproto::RequestContext ctx = Context(3);
  LoggedIn(client, ctx);
  vmsproto::Reply reply;
  struct Case {
    uint8_t asked;
    int answer;
    int inForce;
  } cases[] = {{1, 1, 1}, {1, 1, 1}, {7, -1, 1}, {0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.asked});
    vmsproto::CommandPayload payload;
    payload.streamType = c.asked;
    Command(client, ctx, vmsproto::kCmdStreamType, payload, &reply);
    ASSERT_EQ(reply.code, vmsproto::kCmdStreamTypeReply);
    EXPECT_EQ(reply.result, c.answer);
    Command(client, ctx, vmsproto::kCmdKeepAlive, {}, &reply);
    ASSERT_EQ(reply.code, vmsproto::kCmdStatusReply);
    vmsproto::StatusRecord received;
    ASSERT_TRUE(vmsproto::ReadStatusRecord(&received, reply.statusBytes, reply.statusLength));
    EXPECT_EQ(received.liveStreamType, c.inForce);
    EXPECT_EQ(sim_.Status(3).liveStreamType, c.inForce);
  }
}

// A 16-channel recorder serves a second client while the first streams all 16 channels:
// connections are taken up to the recorder's limit, whatever channels they carry.
TEST_F(RecorderSimTest, AFurtherClientIsServedWhileOneStreamsEveryChannel) {
  config_.channels = 16;
  StartSim();
  std::vector<Client> clients(20);
  for (size_t n = 0; n < clients.size(); ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(clients[n].Connect(port_));
    vmsproto::RequestContext ctx = Context(static_cast<int>(n % 16));
    std::string request;
    ASSERT_TRUE(vmsproto::ComposeOptions(ctx, &request));
    ASSERT_TRUE(clients[n].Send(request));
    Message reply;
    ASSERT_TRUE(clients[n].Reply(&reply));
    EXPECT_EQ(reply.header.rfind("RTSP/1.0 200 OK\r\n", 0), 0u) << reply.header;
  }
  EXPECT_EQ(sim_.Connections(), 20);
  // The second client's first stream logs in and keeps its session.
  vmsproto::RequestContext ctx = Context(0);
  Client& second = clients[16];
  SetUpStream(second, ctx);
  vmsproto::Reply reply;
  Login(second, ctx, config_.password.c_str(), &reply);
  EXPECT_EQ(reply.result, 0);
}

// RTP video of one picture after another: the NAL types it carries and its slices.
struct VideoSeen {
  std::set<int> nalTypes;
  int pictures = 0;             // marker bits
  int slicesOfFirstIdr = 0;     // slice NAL units in the first picture with an IDR slice
  bool idrDone = false;
  bool sequenceBroken = false;
  bool timestampsWrong = false;
};

void Depacketize(const std::string& rtp, VideoSeen* seen, int* lastSeq, uint32_t* lastTs,
                 bool* pictureHasIdr, int* slices) {
  ASSERT_GE(rtp.size(), 13u);
  const auto* p = reinterpret_cast<const uint8_t*>(rtp.data());
  EXPECT_EQ(p[0], 0x80);
  EXPECT_EQ(p[1] & 0x7F, 96);
  const bool marker = (p[1] & 0x80) != 0;
  const int seq = p[2] << 8 | p[3];
  const uint32_t ts = static_cast<uint32_t>(p[4]) << 24 | p[5] << 16 | p[6] << 8 | p[7];
  if (*lastSeq >= 0 && seq != ((*lastSeq + 1) & 0xFFFF)) seen->sequenceBroken = true;
  if (*lastSeq >= 0 && ts != *lastTs && ts != *lastTs + 3600) seen->timestampsWrong = true;
  *lastSeq = seq;
  *lastTs = ts;

  const uint8_t* payload = p + 12;
  const size_t size = rtp.size() - 12;
  auto nal = [&](int type) {
    seen->nalTypes.insert(type);
    if (type == 5) *pictureHasIdr = true;
    if (type == 1 || type == 5) ++*slices;
  };
  const int type = payload[0] & 0x1F;
  if (type == 24) {  // STAP-A
    for (size_t i = 1; i + 2 < size;) {
      const size_t n = static_cast<size_t>(payload[i] << 8 | payload[i + 1]);
      ASSERT_LE(i + 2 + n, size);
      nal(payload[i + 2] & 0x1F);
      i += 2 + n;
    }
  } else if (type == 28) {  // FU-A: count the unit at its start fragment
    ASSERT_GE(size, 2u);
    if (payload[1] & 0x80) nal(payload[1] & 0x1F);
  } else {
    nal(type);
  }
  if (marker) {
    ++seen->pictures;
    if (*pictureHasIdr && !seen->idrDone) {
      seen->idrDone = true;
      seen->slicesOfFirstIdr = *slices;
    }
    *pictureHasIdr = false;
    *slices = 0;
  }
}

TEST_F(RecorderSimTest, LiveVideoFlowsOnlyWhileSwitchedOn) {
  struct Case {
    const char* clip;
    int slicesPerPicture;
  };
  for (const Case c : {Case{"cif.h264", 1}, Case{"cif_slices.h264", 4}}) {
    SCOPED_TRACE(c.clip);
    config_.clip = ClipPath(c.clip);
    if (config_.clip.empty()) return;
    StartSim();
    Client client;
    vmsproto::RequestContext ctx;
    OpenLive(client, ctx, 0);
    ASSERT_FALSE(HasFatalFailure());
    vmsproto::Reply reply;

    // As the viewer does: video off after login, then PLAY.
    vmsproto::CommandPayload off;
    Command(client, ctx, 22, off, &reply);
    EXPECT_EQ(reply.code, 23);
    std::string request;
    ASSERT_TRUE(vmsproto::ComposePlay(ctx, &request));
    ASSERT_TRUE(client.Send(request));
    Message message;
    ASSERT_TRUE(client.Reply(&message));
    EXPECT_EQ(message.header.rfind("RTSP/1.0 200 OK\r\n", 0), 0u);
    int frames = 0;
    Command(client, ctx, 19, {}, &reply, &frames);
    EXPECT_EQ(frames, 0) << "video while switched off";
    EXPECT_FALSE(sim_.VideoOn(0));

    vmsproto::CommandPayload on;
    on.onOff = 1;
    Command(client, ctx, 22, on, &reply);
    EXPECT_TRUE(sim_.WaitUntil([&] { return sim_.VideoOn(0); }, kTimeoutMs));

    VideoSeen seen;
    int lastSeq = -1;
    uint32_t lastTs = 0;
    bool pictureHasIdr = false;
    int slices = 0;
    bool senderReport = false;
    while (!seen.idrDone || seen.pictures < 3) {
      ASSERT_TRUE(client.Next(&message)) << "no more video";
      ASSERT_TRUE(message.interleaved);
      if (message.channel == 1) {
        ASSERT_GE(message.body.size(), 8u);
        senderReport = senderReport || static_cast<uint8_t>(message.body[1]) == 200;
        continue;
      }
      ASSERT_EQ(message.channel, 0);
      Depacketize(message.body, &seen, &lastSeq, &lastTs, &pictureHasIdr, &slices);
      if (HasFatalFailure()) return;
    }
    EXPECT_TRUE(seen.nalTypes.count(7) && seen.nalTypes.count(8) && seen.nalTypes.count(5));
    EXPECT_EQ(seen.slicesOfFirstIdr, c.slicesPerPicture);
    EXPECT_FALSE(seen.sequenceBroken);
    EXPECT_FALSE(seen.timestampsWrong);
    EXPECT_TRUE(senderReport);

    sim_.Stop();  // with video flowing: the connection ends
    EXPECT_TRUE(client.ClosedByPeer());
  }
}

// Each stream numbers its own video packets from 1; packet k is lost when k is a multiple
// of N. Its sequence number is used, so the receiver sees the gap. The second stream opens
// after the first has sent many packets and still loses its own Nth.
TEST_F(RecorderSimTest, DropEveryLosesEachNthVideoPacketOfEveryStream) {
  config_.clip = ClipPath("cif.h264");
  if (config_.clip.empty()) return;
  config_.fps = 100;
  constexpr int kPackets = 60;  // received per stream: a key unit and more, FU-A fragments
  for (const int every : {2, 7}) {
    SCOPED_TRACE(every);
    config_.faults.dropEvery = every;
    StartSim();
    Client clients[2];
    size_t gaps = 0;
    for (int stream = 0; stream < 2; ++stream) {
      SCOPED_TRACE(stream);
      Client& client = clients[stream];
      ASSERT_TRUE(client.Connect(port_));
      vmsproto::RequestContext ctx = Context(stream);
      SetUpStream(client, ctx);
      std::string request;
      ASSERT_TRUE(vmsproto::ComposePlay(ctx, &request));  // a plain RTSP viewer: video now
      ASSERT_TRUE(client.Send(request));
      Message message;
      ASSERT_TRUE(client.Reply(&message));
      ASSERT_EQ(message.header.rfind("RTSP/1.0 200 OK\r\n", 0), 0u);

      int firstSeq = -1;
      int expected = 1;  // the number of the next packet that should arrive
      for (int received = 0; received < kPackets;) {
        ASSERT_TRUE(client.Next(&message)) << "no more video";
        if (!message.interleaved || message.channel != 0) continue;
        ASSERT_GE(message.body.size(), 12u);
        const int seq =
            static_cast<uint8_t>(message.body[2]) << 8 | static_cast<uint8_t>(message.body[3]);
        if (firstSeq < 0) firstSeq = seq;  // packet 1: never a multiple of N above 1
        const int number = ((seq - firstSeq) & 0xFFFF) + 1;
        while (expected % every == 0) {
          ++expected;
          ++gaps;
        }
        ASSERT_EQ(number, expected) << "packet " << received;
        ++expected;
        ++received;
      }
    }
    EXPECT_TRUE(sim_.WaitUntil([&] { return sim_.VideoPacketsDropped() >= gaps; }, kTimeoutMs))
        << sim_.VideoPacketsDropped() << " dropped, " << gaps << " gaps seen";
    sim_.Stop();
  }
}

// A fault with a window: in force from beginAfterMs to endAfterMs after the first
// connection, not before and not after. The OPTIONS replies show it (User-Agent missing).
TEST_F(RecorderSimTest, TimedFaultIsInForceOnlyWithinItsWindow) {
  constexpr int kBeginMs = 300;
  constexpr int kEndMs = 2300;
  config_.faults.optionsWithoutUserAgent = true;
  config_.faults.beginAfterMs = kBeginMs;
  config_.faults.endAfterMs = kEndMs;
  StartSim();
  const Clock::time_point before = Clock::now();  // the window counts from a later moment
  Client client;
  ASSERT_TRUE(client.Connect(port_));
  vmsproto::RequestContext ctx = Context(0);
  std::string request;
  Message reply;
  auto elapsedMs = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before).count();
  };
  int phase = 0;  // 0: before the window, 1: in it, 2: after it
  long long beganMs = -1;
  long long endedMs = -1;
  while (phase < 2) {
    ASSERT_LT(elapsedMs(), kEndMs + kTimeoutMs) << "phase " << phase;
    ASSERT_TRUE(vmsproto::ComposeOptions(ctx, &request));
    ASSERT_TRUE(client.Send(request));
    ASSERT_TRUE(client.Reply(&reply));
    const bool withoutUserAgent = HeaderValue(reply.header, "User-Agent").empty();
    if (phase == 0 && withoutUserAgent) {
      phase = 1;
      beganMs = elapsedMs();
    } else if (phase == 1 && !withoutUserAgent) {
      phase = 2;
      endedMs = elapsedMs();
    }
  }
  EXPECT_GE(beganMs, kBeginMs);
  EXPECT_GE(endedMs, kEndMs);
}

TEST_F(RecorderSimTest, UplinkKeepsWellFormedYolAPacketsAndClosesOnBadLength) {
  StartSim();
  auto packet = [](uint32_t length, uint8_t fill) {
    std::string p(length, static_cast<char>(fill));
    std::memcpy(p.data(), "YolA", 4);
    for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<char>(length >> (24 - 8 * i));
    return p;
  };
  Client client;
  ASSERT_TRUE(client.Connect(sim_.AudioPort()));
  ASSERT_TRUE(client.Send(packet(504, 0x11) + packet(504, 0x22) + packet(984, 0x33)));
  ASSERT_TRUE(sim_.WaitUntil([&] { return sim_.Uplink().packets == 3; }, kTimeoutMs));
  const recsim::UplinkStats stats = sim_.Uplink();
  EXPECT_EQ(stats.connections, 1);
  EXPECT_EQ(stats.bytes, 480u + 480u + 960u);
  EXPECT_EQ(stats.packetLengths, (std::vector<int>{504, 504, 984}));
  ASSERT_EQ(stats.audio.size(), 1920u);
  EXPECT_EQ(stats.audio[0], 0x11);
  EXPECT_EQ(stats.audio[480], 0x22);
  EXPECT_EQ(stats.audio[1919], 0x33);

  ASSERT_TRUE(client.Send(packet(24, 0) + std::string(960, '\0')));  // no audio at all
  EXPECT_TRUE(client.ClosedByPeer());
  EXPECT_EQ(sim_.Uplink().packets, 3u);
}

// A device answers the uplink as soon as it takes it: result 1 at offset 16, the bytes from
// offset 12 scrambled with the site's key from version 7 on, as its command replies are.
TEST_F(RecorderSimTest, UplinkIsAnsweredAtOnceWithTheTalkBackOn) {
  vmsproto::ScrambleKey key = vmsproto::DefaultScrambleKey();
  key.bytes[3] ^= 0x5A;  // another key than the built-in one
  const struct {
    int version;
    uint8_t flag;
  } cases[] = {{6, 1}, {7, 2}, {12, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version));
    config_.version = c.version;
    config_.key = key;
    StartSim();
    testing_support::LoopbackClient client;
    ASSERT_TRUE(client.Connect(sim_.AudioPort()));
    std::string answer;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (answer.size() < 20 && client.Receive(&answer, deadline)) {
    }
    ASSERT_EQ(answer.size(), 20u);
    std::vector<uint8_t> a(answer.begin(), answer.end());
    EXPECT_EQ(std::memcmp(a.data(), "YolA", 4), 0);
    EXPECT_EQ(a[8], 1);
    EXPECT_EQ(a[9], c.flag);
    if (a[9] == 2) vmsproto::Scramble(a.data() + 12, a.size() - 12, key);
    EXPECT_EQ(static_cast<int8_t>(a[16]), 1);
    // Nothing more comes for the packets that follow.
    std::string packet(504, '\x7F');
    std::memcpy(packet.data(), "YolA\0\0\x01\xF8", 8);
    ASSERT_TRUE(client.Send(packet));
    ASSERT_TRUE(sim_.WaitUntil([&] { return sim_.Uplink().packets == 1; }, kTimeoutMs));
    sim_.Stop();
    EXPECT_FALSE(client.Receive(&answer, Clock::now() + std::chrono::milliseconds(kTimeoutMs)));
    EXPECT_EQ(answer.size(), 20u);
  }
}

TEST_F(RecorderSimTest, MalformedRequestClosesOnlyItsConnection) {
  StartSim();
  auto body = [](int32_t lengthField, size_t size) {
    std::string b(size, '\0');
    std::memcpy(b.data(), "YolC", 4);
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<char>(lengthField >> (8 * i));
    b[8] = 19;
    b[9] = 1;
    return b;
  };
  auto getParameter = [](const std::string& content) {
    return "GET_PARAMETER rtsp://127.0.0.1/Live/Channel=0 RTSP/1.0\r\nCSeq: 3\r\n"
           "Content-Length: " + std::to_string(content.size()) + "\r\n\r\n" + content;
  };
  const std::pair<const char*, std::string> cases[] = {
      {"binary garbage", std::string("\x01\x02\x03\x04\r\n\r\n", 8)},
      {"no CSeq", "OPTIONS rtsp://127.0.0.1 RTSP/1.0\r\n\r\n"},
      {"not RTSP/1.0", "OPTIONS rtsp://127.0.0.1 HTTP/1.1\r\nCSeq: 1\r\n\r\n"},
      {"huge Content-Length",
       "GET_PARAMETER rtsp://127.0.0.1 RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 10485760\r\n\r\n"},
      {"header without end", std::string(20000, 'A')},
      {"channel beyond 16", "PLAY rtsp://127.0.0.1/Live/Channel=99 RTSP/1.0\r\nCSeq: 1\r\n\r\n"},
      {"body not YolC", getParameter(std::string(16, 'x'))},
      {"body length lies", getParameter(body(100, 16))},
      {"keep-alive of the wrong length", getParameter(body(20, 20))},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    Client bad;
    ASSERT_TRUE(bad.Connect(port_));
    ASSERT_TRUE(bad.Send(bytes));
    EXPECT_TRUE(bad.ClosedByPeer());

    Client good;
    ASSERT_TRUE(good.Connect(port_));
    vmsproto::RequestContext ctx = Context(0);
    std::string request;
    ASSERT_TRUE(vmsproto::ComposeOptions(ctx, &request));
    ASSERT_TRUE(good.Send(request));
    Message reply;
    ASSERT_TRUE(good.Reply(&reply));
    EXPECT_EQ(reply.header.rfind("RTSP/1.0 200 OK\r\n", 0), 0u);
  }
  EXPECT_TRUE(sim_.Running());
}

// ---------------------------------------------------------------------------------------
// Playback of the archive
// ---------------------------------------------------------------------------------------

// What a Playback stream sends, as the viewer sees it.
struct PlayEvent {
  enum Kind { Unit, Report, Reply } kind = Unit;
  bool key = false;         // Unit: holds an SPS
  double position = 0;      // Report: the recorded time, Unix seconds of the device clock
  int code = 0;             // Reply: the body's code (24, 32, 20...)
  int result = 0;           // Reply: the first payload byte, signed
  Clock::time_point at;
};

int64_t DeviceTime(const char* text) {
  int64_t t = 0;
  EXPECT_TRUE(recsim::ParseDeviceTime(text, &t)) << text;
  return t;
}

class PlaybackTest : public RecorderSimTest {
 protected:
  void SetUp() override {
    config_.clip = ClipPath("cif.h264");  // 25 pictures a second, a key picture each second
    config_.channels = 2;
  }

  // Stream of a channel in the Playback mode: set up, logged in, playing (nothing flows
  // before a command 25).
  void Open(Client& client, vmsproto::RequestContext& ctx, int channel, int mode = vmsproto::kModePlayback,
            vmsproto::Reply* loginReply = nullptr, int receiveBuffer = 0) {
    ctx = Context(channel);
    ctx.mode = mode;
    ASSERT_TRUE(client.Connect(port_, receiveBuffer));
    SetUpStream(client, ctx);
    vmsproto::Reply login;
    Login(client, ctx, config_.password.c_str(), &login);
    ASSERT_EQ(login.result, 0);
    if (loginReply != nullptr) *loginReply = login;
    std::string request;
    ASSERT_TRUE(vmsproto::ComposePlay(ctx, &request));
    ASSERT_TRUE(client.Send(request));
    Message reply;
    ASSERT_TRUE(client.Reply(&reply));
    ASSERT_EQ(reply.header.rfind("RTSP/1.0 200 OK\r\n", 0), 0u);
  }

  // Command 25; the device answers nothing but message 24 on a refusal.
  void Play(Client& client, vmsproto::RequestContext& ctx, int64_t begin, int command,
            uint32_t mask = 0, int64_t end = 0) {
    vmsproto::CommandPayload payload;
    payload.playback.begin = static_cast<int32_t>(begin);
    payload.playback.end = static_cast<int32_t>(end);
    payload.playback.command = static_cast<uint8_t>(command);
    payload.playback.channelMask = static_cast<int32_t>(mask);
    std::string request;
    ASSERT_TRUE(vmsproto::ComposeGetParameter(ctx, vmsproto::kCmdPlayback, payload, config_.key, &request));
    ASSERT_TRUE(client.Send(request));
  }

  void Ask(Client& client, vmsproto::RequestContext& ctx, int code, int64_t time) {
    vmsproto::CommandPayload payload;
    payload.month = static_cast<int32_t>(time);
    payload.day = static_cast<int32_t>(time);
    std::string request;
    ASSERT_TRUE(vmsproto::ComposeGetParameter(ctx, code, payload, config_.key, &request));
    ASSERT_TRUE(client.Send(request));
  }

  // The next picture, sender report or reply body; false when nothing comes in time.
  bool NextEvent(Client& client, PlayEvent* e, int timeoutMs = kTimeoutMs,
                 vmsproto::Reply* reply = nullptr) {
    Message m;
    bool key = false;
    while (client.Next(&m, timeoutMs)) {
      e->at = Clock::now();
      if (!m.interleaved) {
        vmsproto::Reply parsed;
        const auto status = vmsproto::ParseReply(reinterpret_cast<const uint8_t*>(m.body.data()), m.body.size(),
                                                 config_.version, config_.key, &parsed);
        EXPECT_EQ(status, vmsproto::ReplyStatus::Ok) << m.header;
        e->kind = PlayEvent::Reply;
        e->code = parsed.code;
        e->result = parsed.result;
        if (reply != nullptr) *reply = parsed;
        return true;
      }
      const auto* b = reinterpret_cast<const uint8_t*>(m.body.data());
      if (m.channel == 1 && m.body.size() >= 16 && b[1] == 200) {
        const uint32_t ntp = static_cast<uint32_t>(b[8]) << 24 | b[9] << 16 | b[10] << 8 | b[11];
        const uint32_t micros = static_cast<uint32_t>(b[12]) << 24 | b[13] << 16 | b[14] << 8 | b[15];
        e->kind = PlayEvent::Report;
        e->position = static_cast<double>(ntp - 2208988800u) + micros / 1e6;
        return true;
      }
      if (m.channel != 0 || m.body.size() < 14) continue;
      // The NAL types of the packet: single unit, STAP-A or the start of an FU-A.
      const uint8_t* payload = b + 12;
      const size_t size = m.body.size() - 12;
      const int type = payload[0] & 0x1F;
      if (type == 7) key = true;
      if (type == 24) {
        for (size_t at = 1; at + 2 < size;) {
          const size_t n = static_cast<size_t>(payload[at] << 8 | payload[at + 1]);
          if ((payload[at + 2] & 0x1F) == 7) key = true;
          at += 2 + n;
        }
      }
      if ((b[1] & 0x80) != 0) {  // the marker: the picture is complete
        e->kind = PlayEvent::Unit;
        e->key = key;
        return true;
      }
    }
    return false;
  }

  // Sends a keep-alive and returns what arrived before its answer.
  std::vector<PlayEvent> Barrier(Client& client, vmsproto::RequestContext& ctx) {
    std::string request;
    EXPECT_TRUE(vmsproto::ComposeGetParameter(ctx, vmsproto::kCmdKeepAlive, {}, config_.key, &request));
    EXPECT_TRUE(client.Send(request));
    std::vector<PlayEvent> before;
    PlayEvent e;
    while (NextEvent(client, &e)) {
      if (e.kind == PlayEvent::Reply && e.code == vmsproto::kCmdStatusReply) return before;
      before.push_back(e);
    }
    ADD_FAILURE() << "no answer to the keep-alive";
    return before;
  }
};

// Each speed of the play table: the sender reports move from the time asked in the play
// direction at the speed (measured on their arrival), 1x and 2x forward send every
// picture, the others key pictures only.
TEST_F(PlaybackTest, EachPlayCommandMovesRecordedTimeAtItsSpeed) {
  config_.archive.Add(0x1, DeviceTime("2026-12-01T08:00:00"), DeviceTime("2026-12-01T12:00:00"));
  StartSim();
  Client client;
  vmsproto::RequestContext ctx;
  Open(client, ctx, 0);
  struct Case {
    int command;
    int direction;
    int speed;
    bool keyOnly;
  };
  const Case cases[] = {
      {vmsproto::kPlayForward, 1, 1, false},   {vmsproto::kPlayForward2x, 1, 2, false},
      {vmsproto::kPlayForward4x, 1, 4, true},  {vmsproto::kPlayForward32x, 1, 32, true},
      {vmsproto::kPlayRewind1x, -1, 1, true},  {vmsproto::kPlayRewind4x, -1, 4, true},
      {vmsproto::kPlayRewind16x, -1, 16, true},
  };
  const int64_t begin = DeviceTime("2026-12-01T10:00:00");
  for (const Case& c : cases) {
    SCOPED_TRACE("command " + std::to_string(c.command));
    const Clock::time_point sent = Clock::now();
    Play(client, ctx, begin, c.command);
    std::vector<PlayEvent> reports;
    int units = 0;
    int keyUnits = 0;
    PlayEvent e;
    while (reports.size() < 3) {
      ASSERT_TRUE(NextEvent(client, &e)) << "no more playback";
      ASSERT_NE(e.kind, PlayEvent::Reply) << "message " << e.code;
      if (e.kind == PlayEvent::Unit) {
        ++units;
        keyUnits += e.key ? 1 : 0;
        continue;
      }
      // Never beyond what the speed allows since the command was sent.
      const double most = std::chrono::duration<double>(e.at - sent).count() * c.speed + 0.5;
      EXPECT_LE((e.position - static_cast<double>(begin)) * c.direction, most);
      EXPECT_GE((e.position - static_cast<double>(begin)) * c.direction, 0.0);
      if (!reports.empty()) {
        EXPECT_GT((e.position - reports.back().position) * c.direction, 0.0);
      }
      reports.push_back(e);
    }
    EXPECT_NEAR(reports.front().position, static_cast<double>(begin), 0.5 * c.speed + 0.1);
    const double wall = std::chrono::duration<double>(reports.back().at - reports.front().at).count();
    const double rate = (reports.back().position - reports.front().position) * c.direction / wall;
    EXPECT_GT(rate, 0.6 * c.speed);
    EXPECT_LT(rate, 1.5 * c.speed);
    EXPECT_GT(keyUnits, 0);
    if (c.keyOnly) {
      EXPECT_EQ(units, keyUnits) << "pictures other than key pictures";
    } else {
      EXPECT_GT(units - keyUnits, 10 * c.speed) << "not every picture";
    }
    Play(client, ctx, 0, vmsproto::kPlayPause);
    Barrier(client, ctx);
  }
}

// Paused, nothing comes; a step forward sends the next picture, a step back the key
// picture before the one shown, each followed by one report of the new position; minute
// jumps move the position.
TEST_F(PlaybackTest, PauseSendsNothingAndAStepSendsOnePicture) {
  config_.archive.Add(0x1, DeviceTime("2026-12-01T08:00:00"), DeviceTime("2026-12-01T12:00:00"));
  StartSim();
  Client client;
  vmsproto::RequestContext ctx;
  Open(client, ctx, 0);
  Play(client, ctx, DeviceTime("2026-12-01T10:00:00"), vmsproto::kPlayForward);
  PlayEvent e;
  int reports = 0;
  double shown = 0;
  while (reports < 2) {
    ASSERT_TRUE(NextEvent(client, &e));
    if (e.kind == PlayEvent::Report) {
      ++reports;
      shown = e.position;
    }
  }
  Play(client, ctx, 0, vmsproto::kPlayPause);
  std::vector<PlayEvent> before = Barrier(client, ctx);
  for (const PlayEvent& b : before) {
    if (b.kind == PlayEvent::Report) shown = b.position;
  }
  EXPECT_FALSE(NextEvent(client, &e, 1500)) << "paused, yet event " << e.kind;

  struct Step {
    int command;
    bool key;  // the picture a step forward sends continues the run; a step back is a key
    int direction;
  };
  for (const Step step : {Step{vmsproto::kPlayStepForward, false, 1}, Step{vmsproto::kPlayStepBack, true, -1}}) {
    SCOPED_TRACE(step.command);
    Play(client, ctx, 0, step.command);
    before = Barrier(client, ctx);
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0].kind, PlayEvent::Unit);
    EXPECT_EQ(before[0].key, step.key);
    ASSERT_EQ(before[1].kind, PlayEvent::Report);
    EXPECT_GT((before[1].position - shown) * step.direction, 0.0);
    EXPECT_LT(std::abs(before[1].position - shown), 1.1);
    shown = before[1].position;
  }
  EXPECT_FALSE(NextEvent(client, &e, 1500)) << "a step left playback running";

  // A minute jump moves the position and keeps the command: paused it sends nothing,
  // playing it goes on from the new position.
  Play(client, ctx, 0, vmsproto::kPlayJumpForward);
  EXPECT_TRUE(Barrier(client, ctx).empty());
  Play(client, ctx, 0, vmsproto::kPlayForward);
  do {
    ASSERT_TRUE(NextEvent(client, &e));
  } while (e.kind != PlayEvent::Report);
  EXPECT_NEAR(e.position, shown + 60, 1.0);
  shown = e.position;
  Play(client, ctx, 0, vmsproto::kPlayJumpBack);
  do {
    ASSERT_TRUE(NextEvent(client, &e));
  } while (e.kind != PlayEvent::Report || e.position > shown);
  EXPECT_NEAR(e.position, shown - 60, 3.0);
}

// The gaps of a channel are skipped and the end of its recordings (or the command's end)
// ends with message 32, in both directions; a mask plays every channel's own archive, a
// channel without recordings ends at once.
TEST_F(PlaybackTest, GapsAreSkippedAndTheLastRecordingSendsMessage32) {
  const int64_t t0 = DeviceTime("2026-12-01T08:00:00");
  config_.archive.Add(0x1, t0, t0 + 4);
  config_.archive.Add(0x1, t0 + 30, t0 + 40);
  StartSim();
  Client client0;
  Client client1;
  vmsproto::RequestContext ctx0;
  vmsproto::RequestContext ctx1;
  Open(client0, ctx0, 0);
  Open(client1, ctx1, 1);
  struct Case {
    int64_t begin;
    int64_t end;
    int command;
    double last;  // offset from t0 that no report reaches
  };
  for (const Case c : {Case{t0 + 1, 0, vmsproto::kPlayForward8x, 40}, Case{t0 + 39, 0, vmsproto::kPlayRewind8x, 40},
                       Case{t0 + 31, t0 + 34, vmsproto::kPlayForward2x, 34}}) {
    SCOPED_TRACE(c.command);
    Play(client0, ctx0, c.begin, c.command, 0x3, c.end);
    std::vector<double> positions;
    PlayEvent e;
    while (NextEvent(client0, &e)) {
      if (e.kind == PlayEvent::Reply) break;
      if (e.kind == PlayEvent::Report) positions.push_back(e.position);
    }
    ASSERT_EQ(e.kind, PlayEvent::Reply);
    EXPECT_EQ(e.code, vmsproto::kCmdPlaybackEnded);
    EXPECT_EQ(e.result, vmsproto::kPlaybackEndedNoMore);
    ASSERT_FALSE(positions.empty());
    for (double p : positions) {
      const double offset = p - static_cast<double>(t0);
      EXPECT_TRUE((offset >= 0 && offset < 4) || (offset >= 30 && offset < c.last)) << offset;
    }
    EXPECT_TRUE(Barrier(client0, ctx0).empty()) << "playback after its end";
    // Channel 1 has nothing.
    ASSERT_TRUE(NextEvent(client1, &e));
    EXPECT_EQ(e.kind, PlayEvent::Reply);
    EXPECT_EQ(e.code, vmsproto::kCmdPlaybackEnded);
    EXPECT_TRUE(Barrier(client1, ctx1).empty());
  }
}

// Playback goes on over midnight into the next day's recordings, across a gap too, and
// rewinds back into the day before; message 32 comes only where nothing more is recorded.
TEST_F(PlaybackTest, PlaybackGoesOnOverMidnight) {
  const int64_t midnight = DeviceTime("2026-12-02T00:00:00");
  config_.archive.Add(0x1, midnight - 6, midnight);
  config_.archive.Add(0x1, midnight + 2, midnight + 8);
  StartSim();
  Client client;
  vmsproto::RequestContext ctx;
  Open(client, ctx, 0);
  struct Case {
    int64_t begin;
    int command;
    double furthest;  // offset from midnight that some report passes in the play direction
  };
  for (const Case c : {Case{midnight - 2, vmsproto::kPlayForward2x, 3.0},
                       Case{midnight + 6, vmsproto::kPlayRewind2x, -1.5}}) {
    SCOPED_TRACE(c.command);
    const int direction = vmsproto::PlayCommandInfoOf(c.command).direction;
    Play(client, ctx, c.begin, c.command);
    double furthest = static_cast<double>(c.begin - midnight);
    int pictures = 0;
    PlayEvent e;
    while (NextEvent(client, &e)) {
      if (e.kind == PlayEvent::Reply) break;
      if (e.kind == PlayEvent::Unit) ++pictures;
      if (e.kind != PlayEvent::Report) continue;
      const double offset = e.position - static_cast<double>(midnight);
      EXPECT_TRUE((offset >= -6 && offset < 0) || (offset >= 2 && offset < 8)) << offset;
      if ((offset - furthest) * direction > 0) furthest = offset;
    }
    ASSERT_EQ(e.kind, PlayEvent::Reply);
    EXPECT_EQ(e.code, vmsproto::kCmdPlaybackEnded);
    EXPECT_GT((furthest - c.furthest) * direction, 0.0) << "ended at " << furthest;
    EXPECT_GT(pictures, 0);
    EXPECT_TRUE(Barrier(client, ctx).empty()) << "playback after its end";
  }
}

// A Backup stream's status records carry the share of its range sent, rising to 100 with
// message 48; a channel the user may not back up has the no-authority flag in its login
// reply and its status records, the others not.
TEST_F(PlaybackTest, BackupStreamsReportTheirPercentAndTheNoAuthorityFlag) {
  const int64_t t0 = DeviceTime("2026-12-01T08:00:00");
  config_.archive.Add(0x3, t0, t0 + 3600);
  config_.backupSpeed = 64;
  config_.noAuthority = 0x2;
  StartSim();
  Client client0;
  Client client1;
  vmsproto::RequestContext ctx0;
  vmsproto::RequestContext ctx1;
  vmsproto::Reply login0;
  vmsproto::Reply login1;
  Open(client0, ctx0, 0, vmsproto::kModeBackup, &login0);
  Open(client1, ctx1, 1, vmsproto::kModeBackup, &login1);
  ASSERT_TRUE(login0.login.noAuthorityValid);
  EXPECT_EQ(login0.login.noAuthority, 0);
  EXPECT_EQ(login1.login.noAuthority, 1);

  // The keep-alive answer's status record; whether message 48 came before it.
  auto status = [&](Client& client, vmsproto::RequestContext& ctx, bool* ended) {
    std::string request;
    EXPECT_TRUE(vmsproto::ComposeGetParameter(ctx, vmsproto::kCmdKeepAlive, {}, config_.key, &request));
    EXPECT_TRUE(client.Send(request));
    vmsproto::StatusRecord record;
    PlayEvent e;
    vmsproto::Reply reply;
    while (NextEvent(client, &e, kTimeoutMs, &reply)) {
      if (e.kind != PlayEvent::Reply) continue;
      if (e.code == vmsproto::kCmdBackupRangeDone) *ended = true;
      if (e.code != vmsproto::kCmdStatusReply) continue;
      EXPECT_TRUE(vmsproto::ReadStatusRecord(&record, reply.statusBytes, reply.statusLength));
      return record;
    }
    ADD_FAILURE() << "no answer to the keep-alive";
    *ended = true;
    return record;
  };
  bool ended = false;
  EXPECT_EQ(status(client0, ctx0, &ended).backupPercent, 0) << "before the range";
  EXPECT_EQ(status(client1, ctx1, &ended).noAuthority, 1);
  EXPECT_EQ(status(client0, ctx0, &ended).noAuthority, 0);

  // Two recorded minutes at 64 times: about two seconds.
  Play(client0, ctx0, t0 + 60, vmsproto::kPlayForward, 0, t0 + 180);
  std::vector<int> percents;
  while (!ended) percents.push_back(status(client0, ctx0, &ended).backupPercent);
  percents.push_back(status(client0, ctx0, &ended).backupPercent);
  ASSERT_GE(percents.size(), 2u);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_TRUE(std::any_of(percents.begin(), percents.end(), [](int p) { return p > 0 && p < 100; }));
  EXPECT_EQ(percents.back(), 100);
}

// A Backup stream skips no picture: a viewer that reads nothing until the range waits for
// it, then everything, gets every picture of both recorded runs around the gap. (The
// simulator used to skip to the next key picture when its queue grew long, and to lose
// the pictures of its first step and those between its last step and a gap or the end:
// on a loaded machine, whose steps are long, up to a second of pictures.)
TEST_F(PlaybackTest, ABackupRangeWaitsForASlowViewerAndSkipsNoPicture) {
  config_.clip = ClipPath("hd1080.h264");  // 25 pictures a second of some 28 KB
  config_.backupSpeed = 64;
  const int64_t t0 = DeviceTime("2026-12-01T08:00:00");
  config_.archive.Add(0x1, t0, t0 + 20);
  config_.archive.Add(0x1, t0 + 40, t0 + 60);
  StartSim();
  Client client;
  vmsproto::RequestContext ctx;
  Open(client, ctx, 0, vmsproto::kModeBackup, nullptr, 16 * 1024);
  Play(client, ctx, t0, vmsproto::kPlayForward, 0, t0 + 60);
  ASSERT_TRUE(sim_.WaitUntil([&] { return sim_.BackupWaits() > 0; }, kTimeoutMs));
  int pictures = 0;
  PlayEvent e;
  while (NextEvent(client, &e)) {
    if (e.kind == PlayEvent::Unit) ++pictures;
    if (e.kind == PlayEvent::Reply && e.code == vmsproto::kCmdBackupRangeDone) break;
  }
  ASSERT_EQ(e.kind, PlayEvent::Reply);
  EXPECT_EQ(e.code, vmsproto::kCmdBackupRangeDone);
  EXPECT_EQ(pictures, 40 * 25);
}

// Replies 34 and 36 carry the archive (36 the channel of the stream asked on, with the
// daylight-saving times); --busy answers the next requests -4, a play command that is not
// in the table or names no channel of the device gets message 24.
TEST_F(PlaybackTest, SearchRepliesCarryTheArchiveAndBusyOrBadRequestsAreRefused) {
  config_.archive.SetDst({DeviceTime("2026-03-29T02:00:00"), DeviceTime("2026-10-25T03:00:00")});
  config_.archive.Add(0x2, DeviceTime("2026-10-25T00:00:00"), DeviceTime("2026-10-25T04:00:00"));
  config_.archive.Add(0x1, DeviceTime("2026-10-03T10:00:00"), DeviceTime("2026-10-03T11:00:00"));
  config_.faults.busyAnswers = 3;
  StartSim();
  Client client0;
  Client client1;
  vmsproto::RequestContext ctx0;
  vmsproto::RequestContext ctx1;
  Open(client0, ctx0, 0);
  Open(client1, ctx1, 1);
  const int64_t day = DeviceTime("2026-10-25T00:00:00");
  PlayEvent e;
  vmsproto::Reply reply;

  // Busy: a month, a day and a play request.
  Ask(client0, ctx0, vmsproto::kCmdLogDate, day);
  ASSERT_TRUE(NextEvent(client0, &e, kTimeoutMs, &reply));
  EXPECT_EQ(e.code, vmsproto::kCmdLogDateReply);
  EXPECT_EQ(e.result, vmsproto::kSearchBusy);
  Ask(client1, ctx1, vmsproto::kCmdLogInfo, day);
  ASSERT_TRUE(NextEvent(client1, &e, kTimeoutMs, &reply));
  EXPECT_EQ(e.code, vmsproto::kCmdLogInfoReply);
  EXPECT_EQ(e.result, vmsproto::kSearchBusy);
  Play(client0, ctx0, day, vmsproto::kPlayForward);
  ASSERT_TRUE(NextEvent(client0, &e));
  EXPECT_EQ(e.code, vmsproto::kCmdPlaybackRefused);
  EXPECT_EQ(e.result, vmsproto::kPlaybackRefusedBusy);

  // Then the answers.
  Ask(client0, ctx0, vmsproto::kCmdLogDate, day);
  ASSERT_TRUE(NextEvent(client0, &e, kTimeoutMs, &reply));
  EXPECT_EQ(e.code, vmsproto::kCmdLogDateReply);
  EXPECT_EQ(e.result, vmsproto::kSearchOk);
  EXPECT_EQ(reply.logDateWord, 1 << 2 | 1 << 24);
  for (int channel : {0, 1}) {
    SCOPED_TRACE(channel);
    Client& client = channel == 0 ? client0 : client1;
    Ask(client, channel == 0 ? ctx0 : ctx1, vmsproto::kCmdLogInfo, day);
    ASSERT_TRUE(NextEvent(client, &e, kTimeoutMs, &reply));
    EXPECT_EQ(e.code, vmsproto::kCmdLogInfoReply);
    EXPECT_EQ(e.result, vmsproto::kSearchOk);
    EXPECT_EQ(reply.dlsBegin, DeviceTime("2026-03-29T02:00:00"));
    EXPECT_EQ(reply.dlsEnd, DeviceTime("2026-10-25T03:00:00"));
    const recsim::DayBlock expected = config_.archive.Day(channel, day);
    EXPECT_EQ(std::memcmp(reply.logInfo, expected.data(), expected.size()), 0);
    // Channel 1 recorded rows 1 to 4 of the 25-hour day.
    EXPECT_EQ(reply.logInfo[1 * 30] != 0, channel == 1);
    EXPECT_EQ(reply.logInfo[5 * 30] != 0, false);
  }

  // Refusals of a play command.
  for (const auto& [command, mask] : {std::pair<int, uint32_t>{vmsproto::kPlayCommandCount, 0},
                                      std::pair<int, uint32_t>{255, 1},
                                      std::pair<int, uint32_t>{vmsproto::kPlayForward, 0x4}}) {
    SCOPED_TRACE(command);
    Play(client0, ctx0, day, command, mask);
    ASSERT_TRUE(NextEvent(client0, &e));
    EXPECT_EQ(e.code, vmsproto::kCmdPlaybackRefused);
    EXPECT_EQ(e.result, vmsproto::kPlaybackRefusedInvalid);
  }
}

}  // namespace
