// The receive thread of a site: reads every stream, completes the handshake of the
// further streams, separates RTSP replies from interleaved RTP and RTCP frames, and turns
// what arrives into state, access units and events.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/thread.h"
#include "viewer/command_table.h"
#include "viewer/engine_log.h"
#include "viewer/protocol/rtsp_message.h"
#include "viewer/site_session.h"

namespace vms {
namespace {

constexpr size_t kStreamBuffer = 256 * 1024;
constexpr size_t kCompactAbove = 0x30000;
constexpr size_t kReceiveChunk = 64 * 1024;
// How long a pass waits for the streams: the stop and error flags and the handshake's time
// limit are looked at between passes, as often as the engine's other threads look at theirs.
constexpr int kPassWaitMs = 10;

// The handshake request of a further stream whose reply the receive thread waits for.
enum class Awaited { Nothing, Options, Describe, Setup, Login, Play };

struct StreamIo {
  std::unique_ptr<uint8_t[]> buffer;
  size_t read = 0;
  size_t fill = 0;
  // The RTP packets of the access unit being received.
  vmsproto::RtpUnitCollector video{2 * kAccessUnitBytes};
  std::unique_ptr<uint8_t[]> unit;
  // The stream's handshake: the request whose reply comes next, and its CSeq.
  Awaited awaited = Awaited::Nothing;
  uint32_t awaitedCseq = 0;
};

int32_t StatusForMode(int mode) {
  switch (mode) {
    case vmsproto::kModeLive: return STATUS_LIVE;
    case vmsproto::kModeBackup: return STATUS_BACKUP;
    default: return STATUS_PLAYBACK;
  }
}

class Receiver {
 public:
  explicit Receiver(CSiteSession& session) : s_(session), st_(session.State()) {}

  void Run() {
    Sleep(10);
    int count = Load(st_.deviceInfo[0], &DeviceInfo::channelCount);
    streams_ = count < 1 ? 1 : count > kMaxChannels ? kMaxChannels : count;
    start_ = GetTickCount64();
    for (int n = 0; n < streams_; ++n)
      if (Load(st_.sockets[n]) >= 0) io_[n].buffer.reset(new (std::nothrow) uint8_t[kStreamBuffer]);
    // The connection thread did the first stream's handshake and sent each further
    // stream's OPTIONS.
    for (int n = 1; n < streams_; ++n) Await(n, Awaited::Options);

    if (Load(st_.type[0]) == 3) {
      Connected(false);
    } else if (HandshakesDone()) {
      Connected(true);
    }

    ThreadSlot& connect = s_.ConnectSlot();
    while (connect.run.load() == 1 && !s_.Host().Quitting()) {
      if (Load(st_.stop) || Load(st_.error) < 0) break;
      // Every stream's handshake ends within the limit, or the attempt fails and is retried.
      if (!connected_ && GetTickCount64() - start_ > s_.Host().Timings().handshakeMs) {
        s_.Fail(STATUS_NO_ANSWER, 0, "the further streams did not finish their handshake in time");
        break;
      }
      if (!Pass()) break;
    }
    s_.StopSender();
  }

 private:
  // From here on the keep-alive thread, when there is one, is the only writer of the
  // streams: the receive thread sends nothing more.
  void Connected(bool keepAlive) {
    Store(st_.connected, 1);
    Store(st_.loginCount, 0);
    connected_ = true;
    if (keepAlive) {
      senderStarted_ = true;
      s_.SendSlot().Start([s = &s_] { return s->SendProc(); });
    }
    s_.SendStatus(StatusForMode(Load(st_.mode[0])));
  }

  bool HandshakesDone() const {
    for (int n = 0; n < streams_; ++n)
      if (io_[n].awaited != Awaited::Nothing) return false;
    return true;
  }

  // The reply of stream n that the handshake waits for next.
  void Await(int n, Awaited what) {
    io_[n].awaited = what;
    io_[n].awaitedCseq = static_cast<uint32_t>(Load(st_.cseq[n]));
  }

  // Waits at most kPassWaitMs for any stream, then serves every stream that has data.
  bool Pass() {
    pollfd fds[kMaxChannels];
    int index[kMaxChannels];
    nfds_t nfds = 0;
    for (int n = 0; n < streams_; ++n) {
      const SOCKET s = Load(st_.sockets[n]);
      if (s < 0 || !io_[n].buffer) continue;
      fds[nfds] = pollfd{s, POLLIN, 0};
      index[nfds++] = n;
    }
    if (nfds == 0) {
      Sleep(1);
      return true;
    }
    const int r = poll(fds, nfds, kPassWaitMs);
    if (r <= 0) return true;
    for (nfds_t i = 0; i < nfds; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLERR | POLLHUP))) continue;
      if (!Serve(index[i])) return false;
    }
    return true;
  }

  bool Serve(int n) {
    StreamIo& io = io_[n];
    if (io.fill > kCompactAbove) Compact(io);
    const size_t room = std::min(kReceiveChunk, kStreamBuffer - io.fill);
    if (room == 0) {
      // A message larger than the buffer: the stream cannot go on.
      s_.Fail(STATUS_NO_ANSWER, n, "a message larger than the stream's buffer");
      return false;
    }
    const ssize_t got = ::recv(Load(st_.sockets[n]), io.buffer.get() + io.fill, room, 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      s_.Fail(STATUS_NO_ANSWER, n, got == 0 ? "the device closed the connection" : "receiving failed");
      return false;
    }
    if (got > 0) io.fill += static_cast<size_t>(got);
    return Parse(n);
  }

  static void Compact(StreamIo& io) {
    if (io.read == 0) return;
    std::memmove(io.buffer.get(), io.buffer.get() + io.read, io.fill - io.read);
    io.fill -= io.read;
    io.read = 0;
  }

  bool Parse(int n) {
    StreamIo& io = io_[n];
    uint8_t* b = io.buffer.get();
    while (io.fill - io.read >= 4) {
      const uint8_t* p = b + io.read;
      const size_t avail = io.fill - io.read;
      if (p[0] == '$' && p[1] <= 3) {
        const size_t len = (size_t{p[2]} << 8) | p[3];
        if (avail < 4 + len) break;  // the rest comes with the next receive
        Frame(n, p[1], p, 4 + len);
        io.read += 4 + len;
      } else if (std::memcmp(p, "RTSP", 4) == 0) {
        vmsproto::RtspReply reply;
        const vmsproto::RtspStatus rs = vmsproto::ReadRtspReply(p, avail, &reply);
        if (rs == vmsproto::RtspStatus::NeedHeader) break;  // the rest comes with the next receive
        if (rs == vmsproto::RtspStatus::HeaderTooLong) {
          // A header longer than any reply: discard what we have.
          io.read = io.fill;
          s_.RefuseReply(n, "a reply header longer than any reply");
          break;
        }
        if (rs != vmsproto::RtspStatus::NeedBody && rs != vmsproto::RtspStatus::Complete) {
          s_.Host().CountRefusedReply();
          s_.Fail(STATUS_NO_ANSWER, n, "a malformed reply header");
          return false;
        }
        if (reply.contentLength > kStreamBuffer - reply.headerLength) {
          // A body that can never fit the stream's buffer ends the connection.
          s_.Host().CountRefusedReply();
          s_.Fail(STATUS_NO_ANSWER, n, "a reply announces a body longer than the stream's buffer");
          return false;
        }
        if (rs == vmsproto::RtspStatus::NeedBody) break;
        const size_t total = reply.TotalLength();
        const bool ok = Reply(n, reply);
        io.read += total;
        if (!ok) return false;
      } else {
        ++io.read;  // resynchronise on the next message start
      }
    }
    Compact(io);
    return Load(st_.error) >= 0;
  }

  void Frame(int n, int channel, const uint8_t* frame, size_t length) {
    switch (channel) {
      case 0: Video(n, frame + 4, length - 4); break;
      case 1: s_.HandleRtcp(n, frame, length); break;
      case 2: Audio(n, frame, length); break;
      default: break;
    }
  }

  // Device audio is heard while the selected screen shows this stream's channel.
  void Audio(int n, const uint8_t* frame, size_t length) {
    if (length < 4 + 12 || Load(st_.status[n], &StatusRecord::noAuthority)) return;
    const int channel = Load(st_.channelNumbers[n]);
    if (!s_.Host().AudioWanted(s_.Site(), channel)) return;
    const uint8_t* payload;
    size_t payloadLength;
    if (!vmsproto::RtpPayload(frame + 4, length - 4, &payload, &payloadLength)) return;
    s_.Player().Write(payload, payloadLength);
  }

  void Video(int n, const uint8_t* packet, size_t length) {
    StreamIo& io = io_[n];
    switch (io.video.Take(packet, length)) {
      case vmsproto::Collected::Refused:
        s_.RefuseReply(n, "a malformed RTP packet");
        return;
      case vmsproto::Collected::Lost:
        // The unit being collected is useless: the stream waits for the next SPS.
        Store(st_.spsSeen[n], 0);
        return;
      case vmsproto::Collected::Complete:
        break;
      default:
        return;
    }
    if (!io.unit) io.unit.reset(new (std::nothrow) uint8_t[kAccessUnitBytes]);
    if (io.unit &&
        s_.DepacketizeH264(n, io.video.Packets(), io.video.Count(), io.unit.get(), kAccessUnitBytes) != 0)
      s_.RefuseReply(n, "a malformed access unit");
  }

  // A request of a further stream's handshake: sent by the receive thread only while no
  // keep-alive thread writes the streams.
  bool Send(int n, int r) {
    if (r == 0) return true;
    s_.Fail(STATUS_SEND_FAILED, n, "a handshake request could not be sent");
    return false;
  }
  bool SendAndAwait(int n, Request what, Awaited next) {
    if (senderStarted_) return true;
    if (!Send(n, s_.SendRequest(n, what))) return false;
    Await(n, next);
    return true;
  }

  // One RTSP reply on stream n; false ends the thread. A reply with a command body is
  // taken by its code; any other reply answers the handshake request of its CSeq (a
  // reply without CSeq the one awaited) and is otherwise not used.
  bool Reply(int n, const vmsproto::RtspReply& reply) {
    StreamIo& io = io_[n];
    const uint8_t* body = reply.body;
    const size_t bodyLength = reply.contentLength;
    if (bodyLength >= 4 && std::memcmp(body, "YolC", 4) == 0) return Body(n, body, bodyLength);
    if (io.awaited == Awaited::Nothing || io.awaited == Awaited::Login) return true;
    const std::optional<uint32_t> cseq = reply.CSeq();
    if (cseq && *cseq != io.awaitedCseq) return true;
    switch (io.awaited) {
      case Awaited::Options:
        if (reply.header.find("GET_PARAMETER") != std::string_view::npos) Store(st_.getParameterSupported[n], 1);
        return SendAndAwait(n, Request::Describe, Awaited::Describe);
      case Awaited::Describe: {
        if (bodyLength == 0) {
          s_.Fail(STATUS_NO_ANSWER, n, "the DESCRIBE reply has no description");
          return false;
        }
        TrackTable& t = st_.tracks[n];
        const std::string_view sdp(reinterpret_cast<const char*>(body), std::min<size_t>(bodyLength, 1020));
        int count = 0;
        {
          MutexLock lock(s_.StateLock());
          s_.ClearTracks(n);
          auto& names = s_.Texts().trackNames[n];
          for (size_t at = sdp.find("control:"); at != std::string_view::npos && count < kMaxTracks;
               at = sdp.find("control:", at + 8)) {
            const size_t from = at + 8;
            const size_t end = sdp.find_first_of("\r\n", from);
            std::string_view name = sdp.substr(from, (end == std::string_view::npos ? sdp.size() : end) - from);
            if (name.size() > kTextField - 1) name = name.substr(0, kTextField - 1);
            std::memcpy(names[count], name.data(), name.size());
            ++count;
          }
        }
        Store(t.trackCount, count);
        if (count == 0) {
          s_.Fail(STATUS_NO_ANSWER, n, "the DESCRIBE reply names no track");
          return false;
        }
        return SendAndAwait(n, Request::Setup, Awaited::Setup);
      }
      case Awaited::Setup: {
        if (Load(st_.sessionFromSetup[n])) {
          const std::string session = SessionId(reply.header);
          MutexLock lock(s_.StateLock());
          char* field = s_.Texts().session[n];
          std::memset(field, 0, kTextField);
          std::memcpy(field, session.data(), std::min<size_t>(session.size(), kTextField - 1));
        }
        const TrackTable& t = st_.tracks[n];
        if (Load(t.setUpIndex) >= Load(t.trackCount) || Load(t.setUpIndex) >= kMaxTracks) {
          if (Load(st_.urlForm[n]) != 1) return SendAndAwait(n, Request::Play, Awaited::Play);
          if (senderStarted_) return true;
          if (!Send(n, s_.SendLogin(n))) return false;
          io.awaited = Awaited::Login;  // answered by reply 17, whatever its CSeq
          return true;
        }
        return SendAndAwait(n, Request::Setup, Awaited::Setup);
      }
      case Awaited::Play:
        io.awaited = Awaited::Nothing;
        if (!connected_ && HandshakesDone()) Connected(true);
        return true;
      default:
        return true;
    }
  }

  // A command body on stream n. A login reply is taken only as the answer to the stream's
  // login: one that comes later (the device repeats it, or sends it unasked) changes
  // nothing and sends nothing.
  bool Body(int n, const uint8_t* body, size_t bodyLength) {
    StreamIo& io = io_[n];
    if (bodyLength >= vmsproto::kHeaderSize && body[8] == vmsproto::kCmdLoginReply && io.awaited != Awaited::Login) {
      s_.RefuseReply(n, "a login reply that answers no login");
      return true;
    }
    const ReplyOutcome o = s_.HandleReplyBody(n, body, bodyLength, false);
    if (o.code != vmsproto::kCmdLoginReply) return true;
    if (o.loginResult < 0) {
      qCWarning(lcEngine, "site %d stream %d: the device refused the login (status %d)", s_.Site(), n,
                o.loginResult);
      s_.SendStatus(o.loginResult, n);
      Store(st_.error, o.loginResult);
      return false;
    }
    if (Load(st_.mode[n]) == vmsproto::kModeLive) s_.SendLiveVideoOff(n);
    const CommandDescriptor& name = CommandFor(LC_REQ_CHNAME);
    if (o.replyVersion >= name.minVersion && !Send(n, s_.SendParamCommand(n, name.device))) return false;
    return SendAndAwait(n, Request::Play, Awaited::Play);
  }

  CSiteSession& s_;
  SiteState& st_;
  int streams_ = 1;
  uint64_t start_ = 0;
  bool connected_ = false;
  bool senderStarted_ = false;  // the keep-alive thread runs: it alone writes the streams
  StreamIo io_[kMaxChannels];
};

}  // namespace

unsigned CSiteSession::RecvProc() {
  auto receiver = std::make_unique<Receiver>(*this);
  receiver->Run();
  return 0;
}

}  // namespace vms
