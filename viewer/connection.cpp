#include "viewer/site_session.h"

#include "viewer/command_table.h"
#include "viewer/engine_log.h"
#include "viewer/protocol/rtsp_message.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <optional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

#include "platform/win/thread.h"
#include "viewer/settings.h"

namespace vms {
namespace {

constexpr size_t kHandshakeBuffer = 64 * 1024;

// The 3-character protocol version after a User-Agent prefix, bounded to the header.
// The 4-byte header of an interleaved frame: "$", channel, 16-bit length.
constexpr size_t kInterleavedHeader = 4;

// True when the peer has closed its side: what is buffered is all that will come.
bool PeerClosed(SOCKET s) {
  pollfd p{};
  p.fd = s;
  p.events = POLLIN | POLLRDHUP;
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Takes length bytes off the socket and drops them; false when the peer closed, the
// socket failed or the bytes did not come by the deadline (a tick count).
bool DiscardBytes(SOCKET s, size_t length, uint64_t deadline) {
  uint8_t scrap[4096];
  while (length > 0) {
    if (GetTickCount64() > deadline) return false;
    if (net::WaitReadable(s, 10) != net::Ready::Yes) continue;
    const ssize_t r = ::recv(s, scrap, std::min(length, sizeof scrap), 0);
    if (r == 0) return false;
    if (r < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return false;
    }
    length -= static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

bool CSiteSession::Stopping() const {
  return StopRequested() || m_connect.run.load() != 1;
}

// Sets the site's error unless an earlier failure already did.
void CSiteSession::Fail(int32_t status, int stream, const char* why) {
  int32_t expected = 0;
  if (CompareExchange(m_state->error, expected, status) && !StopRequested())
    qCWarning(lcEngine, "site %d stream %d: %s (status %d)", m_site, stream, why, status);
}

int CSiteSession::StreamOf(SOCKET s) const {
  for (int n = 0; n < kMaxChannels; ++n)
    if (Load(m_state->sockets[n]) == s) return n;
  return -1;
}

void CSiteSession::CloseStreams() {
  SiteState& st = State();
  for (int n = 0; n < kMaxChannels; ++n) {
    SOCKET s = Load(st.sockets[n]);
    if (s >= 0) {
      Store(st.sockets[n], -1);
      net::CloseHard(s);
    }
  }
}

std::string SessionId(std::string_view header) {
  static_assert(vmsproto::kMaxSessionId < kTextField);
  vmsproto::RtspReply reply;
  const vmsproto::RtspStatus rs =
      vmsproto::ReadRtspReply(reinterpret_cast<const uint8_t*>(header.data()), header.size(), &reply);
  if (rs != vmsproto::RtspStatus::NeedBody && rs != vmsproto::RtspStatus::Complete) return {};
  const std::optional<std::string_view> id = reply.Session();
  return id ? std::string(*id) : std::string();
}

namespace {

void StoreText(char (&field)[kTextField], const std::string& text) {
  std::snprintf(field, sizeof field, "%s", text.c_str());
}

void RememberRequest(char (&field)[kTextField], const std::string& text) {
  // Only the header is kept: a login body never stays in the block.
  const size_t end = text.find("\r\n\r\n");
  StoreText(field, text.substr(0, end == std::string::npos ? text.size() : end));
}

// texts: the site's address, the first stream's session and the stream's track name,
// copied under the state lock.
vmsproto::RequestContext Context(const SiteState& st, const RequestTexts& texts, int n) {
  vmsproto::RequestContext ctx;
  ctx.address = texts.address;
  ctx.port = Load(st.port);
  ctx.cseq = static_cast<uint32_t>(Load(st.cseq[n]));
  ctx.mode = Load(st.mode[n]);
  ctx.type = Load(st.type[n]);
  ctx.urlForm = Load(st.urlForm[n]);
  ctx.streamIndex = n;
  ctx.trackName = texts.trackName;
  ctx.session = texts.session;
  ctx.protocolVersion = Load(st.protocolVersion);
  return ctx;
}

}  // namespace

int CSiteSession::SendText(int n, std::string& text, bool ok, int32_t state,
         uint32_t cseq) {
  SiteState& st = State();
  if (!ok) {
    Store(st.requestState[n], REQ_NONE);
    return -1;
  }
  Store(st.cseq[n], static_cast<int32_t>(cseq));
  {
    MutexLock lock(m_stateLock);
    RememberRequest(Texts().requests[n], text);
  }
  // The state is set before the request leaves: its reply can be read on the receive
  // thread before the send routine returns.
  Store(st.requestState[n], state);
  const int r = SendOnStream(Load(st.sockets[n]), text.data(), text.size());
  vmsproto::SecureWipe(text.data(), text.size());
  if (r != 0) Store(st.requestState[n], REQ_NONE);
  return r;
}

SOCKET CSiteSession::ConnectTcp(const char* host, int port, int stream) {
  SiteState& st = State();
  if (!host || !*host || port <= 0 || port > 65535) return INVALID_SOCKET;
  uint32_t addr = Load(st.resolvedAddress);
  if (addr == 0xFFFFFFFFu) {
    std::optional<uint32_t> a = ParseDottedIpv4(host);
    if (!a) a = DnsResolve(host, Settings().resolver, [&st] { return Load(st.stop) != 0; });
    if (!a) {
      Fail(STATUS_DDNS_FAILED, stream, "the address could not be resolved");
      return INVALID_SOCKET;
    }
    addr = *a;
    Store(st.resolvedAddress, addr);  // kept for every stream and retry of this connect
  }
  SOCKET s = net::TcpSocket();
  if (s == INVALID_SOCKET) return INVALID_SOCKET;
  if (!net::SetBufferSizes(s, 5120, 65536)) {
    net::CloseHard(s);
    return INVALID_SOCKET;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(addr);
  if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
    Fail(STATUS_STREAM_SOCKET_ERROR, stream, "the connect failed at once");
    net::CloseHard(s);
    return INVALID_SOCKET;
  }
  if (Load(st.stop) || m_host.Quitting()) {
    net::CloseHard(s);
    return INVALID_SOCKET;
  }
  switch (net::WaitWritable(s, m_host.Timings().connectMs)) {
    case net::Ready::Yes: {
      int err = 0;
      socklen_t len = sizeof err;
      if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) return s;
      Fail(STATUS_STREAM_SOCKET_ERROR, stream, "the connect was refused");
      break;
    }
    case net::Ready::Timeout:
      Fail(STATUS_STREAM_TIMEOUT, stream, "no answer to the connect in time");
      break;
    case net::Ready::Error: {
      // A refused connect shows as an error condition on the socket.
      Fail(STATUS_STREAM_SOCKET_ERROR, stream, "the connect was refused");
      break;
    }
  }
  net::CloseHard(s);
  return INVALID_SOCKET;
}

int CSiteSession::SendOnStream(SOCKET s, const void* bytes, size_t length) {
  SiteState& st = State();
  if (s < 0) return STATUS_SEND_FAILED;
  const auto* p = static_cast<const uint8_t*>(bytes);
  size_t sent = 0;
  while (!StopRequested() && Load(st.error) >= 0) {
    if (net::WaitWritable(s, 3000) != net::Ready::Yes) return -1;
    const ssize_t n = ::send(s, p + sent, length - sent, MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      Fail(STATUS_SEND_FAILED, StreamOf(s), "sending failed: the connection broke");
      return STATUS_SEND_FAILED;
    }
    if (n > 0) sent += static_cast<size_t>(n);
    if (sent == length) {
      Sleep(m_host.Timings().sendPauseMs);
      return 0;
    }
  }
  return -2;
}

RequestTexts CSiteSession::TextsOfRequests(int n) {
  const TrackTable& tracks = State().tracks[n];
  const int idx = Load(tracks.setUpIndex);
  const bool named = idx >= 0 && idx < kMaxTracks && idx < Load(tracks.trackCount);
  MutexLock lock(m_stateLock);
  const SiteTexts& t = Texts();
  RequestTexts texts{std::string(t.address, strnlen(t.address, sizeof t.address)),
                     std::string(t.session[0], strnlen(t.session[0], kTextField)), std::string()};
  if (named) texts.trackName.assign(t.trackNames[n][idx], strnlen(t.trackNames[n][idx], kTextField));
  return texts;
}

int CSiteSession::SendRequest(int n, Request what) {
  SiteState& st = State();
  const RequestTexts texts = TextsOfRequests(n);
  vmsproto::RequestContext ctx = Context(st, texts, n);
  std::string text;
  bool ok = false;
  int32_t state = REQ_NONE;
  switch (what) {
    case Request::Options:
      ok = vmsproto::ComposeOptions(ctx, &text);
      state = REQ_OPTIONS;
      break;
    case Request::Describe:
      ok = vmsproto::ComposeDescribe(ctx, &text);
      state = REQ_DESCRIBE;
      break;
    case Request::Setup:
      ok = vmsproto::ComposeSetup(ctx, &text);
      state = REQ_SETUP;
      break;
    case Request::Play:
      ok = vmsproto::ComposePlay(ctx, &text);
      state = REQ_PLAY;
      break;
  }
  const int r = SendText(n, text, ok, state, ctx.cseq);
  if (r == 0 && what == Request::Setup) Store(st.tracks[n].setUpIndex, Load(st.tracks[n].setUpIndex) + 1);
  return r;
}

bool CSiteSession::StreamOpen(int n, int code) {
  if (n >= 0 && n < kMaxChannels && Load(State().sockets[n]) >= 0) return true;
  qCWarning(lcEngine, "site %d stream %d: command %d dropped: the stream is not open", m_site, n, code);
  return false;
}

int CSiteSession::SendParamCommand(int n, int code, const vmsproto::CommandPayload& payload) {
  if (!StreamOpen(n, code)) return -1;
  const RequestTexts texts = TextsOfRequests(n);
  vmsproto::RequestContext ctx = Context(State(), texts, n);
  std::string text;
  const bool ok = vmsproto::ComposeGetParameter(ctx, code, payload, Settings().scrambleKey, &text);
  return SendText(n, text, ok, REQ_GET_PARAMETER, ctx.cseq);
}

int CSiteSession::SendLogin(int n) {
  if (!StreamOpen(n, vmsproto::kCmdLogin)) return -1;
  SiteState& st = State();
  std::string user, password;
  {
    MutexLock lock(m_stateLock);
    user.assign(Texts().userId, strnlen(Texts().userId, sizeof Texts().userId));
    password.assign(Texts().password, strnlen(Texts().password, sizeof Texts().password));
    StoreRecord(st.deviceInfo[n], DeviceInfo{});
  }
  vmsproto::CommandPayload p;
  p.userId = user;
  p.password = password;
  const int r = SendParamCommand(n, vmsproto::kCmdLogin, p);
  if (!user.empty()) vmsproto::SecureWipe(user.data(), user.size());
  if (!password.empty()) vmsproto::SecureWipe(password.data(), password.size());
  return r;
}

int CSiteSession::SendLiveVideoOff(int n) {
  vmsproto::CommandPayload off;
  off.onOff = 0;
  return SendParamCommand(n, vmsproto::kCmdLiveVideo, off);
}

int CSiteSession::ReadHandshakeReply(int n) {
  if (n < 0 || n >= kMaxChannels) return -1;
  SiteState& st = State();
  const SOCKET s = Load(st.sockets[n]);
  if (s < 0) return -1;
  std::vector<uint8_t> buf(kHandshakeBuffer);
  const uint64_t start = GetTickCount64();
  const uint64_t limit = m_host.Timings().handshakeMs;
  auto fail = [&](int32_t status, const char* why) {
    Fail(status, n, why);
    return status;
  };
  bool waited = false;
  for (;;) {
    if (Stopping() || m_host.Quitting()) return fail(STATUS_NO_ANSWER, "stopped during the handshake");
    if (Load(st.error) != 0) return Load(st.error);
    const uint64_t elapsed = GetTickCount64() - start;
    // A device that never answers is retried like one that answers wrongly.
    if (elapsed > limit) return fail(STATUS_NO_ANSWER, "no handshake reply in time");
    // What is waiting is looked at without taking it, every 10 ms: only the reply itself
    // is consumed, media that follows it stays for the receive thread.
    if (waited) Sleep(10);
    waited = true;
    if (net::WaitReadable(s, 10) != net::Ready::Yes) continue;
    const ssize_t got = ::recv(s, buf.data(), buf.size(), MSG_PEEK);
    if (got == 0) return fail(STATUS_NO_ANSWER, "the device closed the connection during the handshake");
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return fail(STATUS_NO_ANSWER, "receiving the handshake reply failed");
    }
    const size_t have = static_cast<size_t>(got);
    vmsproto::RtspReply reply;
    const vmsproto::RtspStatus rs = vmsproto::ReadRtspReply(buf.data(), have, &reply);
    // A peer that closed behind the bytes already here sends no more: a reply that is not
    // complete by now never will be.
    if (vmsproto::RtspIncomplete(rs) && PeerClosed(s))
      return fail(STATUS_NO_ANSWER, "the device closed the connection in the middle of a reply");
    switch (rs) {
      case vmsproto::RtspStatus::Interleaved:
        // Once the stream plays, media may come before a reply, which the receive thread
        // then takes.
        if (m_playing[n]) return 0;
        // Before that an interleaved frame is no reply: it is taken off and the reply awaited.
        if (have < kInterleavedHeader) {
          if (PeerClosed(s)) return fail(STATUS_NO_ANSWER, "the device closed the connection in the middle of a frame");
          continue;
        }
        if (!DiscardBytes(s, kInterleavedHeader + ((size_t{buf[2]} << 8) | buf[3]), start + limit))
          return fail(STATUS_NO_ANSWER, "an interleaved frame before the handshake reply was cut short");
        waited = false;
        continue;
      case vmsproto::RtspStatus::NeedHeader: continue;
      case vmsproto::RtspStatus::NotRtsp: return fail(STATUS_NO_ANSWER, "the handshake reply is not RTSP");
      case vmsproto::RtspStatus::HeaderTooLong:
        return fail(STATUS_NO_ANSWER, "the handshake reply's header is too long");
      case vmsproto::RtspStatus::NeedBody:
      case vmsproto::RtspStatus::Complete: break;
      default: return fail(STATUS_NO_ANSWER, "a malformed handshake reply header");
    }
    const std::string header(reply.header);
    const size_t bodyLen = reply.contentLength;
    if (bodyLen > buf.size() - header.size())
      return fail(STATUS_NO_ANSWER, "the handshake reply announces a body longer than it may be");
    if (have < header.size() + bodyLen) {
      if (elapsed > 3000) return fail(STATUS_NO_ANSWER, "the handshake reply's body did not follow in time");
      continue;
    }
    const size_t total = header.size() + bodyLen;
    // Take exactly the reply off the socket.
    size_t taken = 0;
    while (taken < total) {
      const ssize_t r = ::recv(s, buf.data() + taken, total - taken, 0);
      if (r <= 0) {
        if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        return fail(STATUS_NO_ANSWER, "receiving the handshake reply failed");
      }
      taken += static_cast<size_t>(r);
    }
    const uint8_t* body = buf.data() + header.size();
    if (Load(st.requestState[n]) == REQ_PLAY) m_playing[n] = true;

    switch (Load(st.requestState[n])) {
      case REQ_OPTIONS: {
        const std::string_view agent = reply.Header("User-Agent").value_or(std::string_view());
        std::optional<int> version;
        if ((version = vmsproto::ProductVersion(agent, "YolC-"))) {
          Store(st.protocolVersion, *version);
          Store(st.userAgentKind, UA_YOLC);
        } else if ((version = vmsproto::ProductVersion(agent, "KORVAL-"))) {
          Store(st.protocolVersion, *version);
          Store(st.userAgentKind, UA_KORVAL);
        } else {
          Store(st.protocolVersion, 1);
          Store(st.userAgentKind, UA_OTHER);
        }
        if (header.find("GET_PARAMETER") != std::string::npos) Store(st.getParameterSupported[n], 1);
        break;
      }
      case REQ_DESCRIBE: {
        if (bodyLen == 0) return fail(STATUS_NO_ANSWER, "the DESCRIBE reply has no body");
        TrackTable& t = st.tracks[n];
        const std::string_view sdp(reinterpret_cast<const char*>(body), bodyLen);
        const bool video = sdp.find("m=video") != std::string_view::npos;
        {
          MutexLock lock(m_stateLock);
          ClearTracks(n);
          auto& names = Texts().trackNames[n];
          if (video) {
            std::snprintf(names[0], kTextField, "video");
            std::snprintf(names[1], kTextField, "audio");
          }
        }
        if (video) Store(t.trackCount, 2);
        break;
      }
      case REQ_SETUP: {
        const std::string session = SessionId(header);
        MutexLock lock(m_stateLock);
        StoreText(Texts().session[n], session);
        break;
      }
      case REQ_GET_PARAMETER:
        if (bodyLen > 0) {
          const ReplyOutcome o = HandleReplyBody(n, body, bodyLen, true);
          if (o.code == vmsproto::kCmdLoginReply && o.loginResult < 0) {
            qCWarning(lcEngine, "site %d stream %d: the device refused the login (status %d)", m_site, n,
                      o.loginResult);
            Store(st.error, o.loginResult);
            return o.loginResult;
          }
        }
        break;
      default:
        break;
    }
    return 0;
  }
}

// One handshake step on stream n: the request, its reply, a 1 ms pause.
bool CSiteSession::Step(int n, int sent) {
  SiteState& st = State();
  if (sent != 0) {
    Fail(STATUS_SEND_FAILED, n, "a handshake request could not be sent");
    return false;
  }
  const int r = ReadHandshakeReply(n);
  Sleep(1);
  if (r < 0) {
    Fail(STATUS_NO_ANSWER, n, "the handshake failed");
    return false;
  }
  return Load(st.error) == 0;
}

// The handshake of the first stream and the opening of the others. Ends with the error
// field set when the attempt failed.
void CSiteSession::Attempt() {
  SiteState& st = State();
  const ResolverEndpoints& ep = Settings().resolver;
  std::fill(std::begin(m_playing), std::end(m_playing), false);

  // Names in the second DDNS domain are looked up on that domain's web server first.
  std::string address = TextsOfRequests(0).address;
  if (!ep.secondDomain.empty() && address.find(ep.secondDomain) != std::string::npos) {
    const auto stopped = [&st] { return Load(st.stop) != 0; };
    uint32_t server = Load(st.ddnsServerAddress);
    if (server == 0 || server == 0xFFFFFFFFu) {
      const std::optional<uint32_t> a = DnsResolve("ddns." + ep.secondDomain, ep, stopped);
      if (!a) {
        Fail(STATUS_DDNS_FAILED, 0, "the DDNS server could not be resolved");
        return;
      }
      server = *a;
      Store(st.ddnsServerAddress, server);
    }
    std::string found;
    bool timedOut = false;
    const int r = DdnsHttpLookup(address, server, ep, stopped, &found, &timedOut);
    if (r == DDNS_NOT_FOUND || r == DDNS_NOT_REGISTERED) {
      Sleep(100);
      Fail(STATUS_DDNS_FAILED, 0, r == DDNS_NOT_FOUND ? "the DDNS server does not know the name"
                                                      : "the name is not registered with the DDNS server");
      return;
    }
    if (r == DDNS_OK) {
      MutexLock lock(m_stateLock);
      std::memset(Texts().address, 0, sizeof Texts().address);
      std::snprintf(Texts().address, sizeof Texts().address, "%s", found.c_str());
      address = found;
    } else if (timedOut || r == DDNS_STOPPING) {
      Fail(STATUS_NO_ANSWER, 0, "the DDNS server did not answer in time");
    }
  }

  // The first stream.
  const SOCKET s0 = ConnectTcp(address.c_str(), Load(st.port), 0);
  if (s0 == INVALID_SOCKET) {
    // The cause the connect wrote becomes the first stream's status; an earlier failure of
    // the attempt (the DDNS page that did not come in time) stays what is reported.
    const int32_t cause = Load(st.error);
    if (cause == 0 || cause == STATUS_DDNS_FAILED || cause == STATUS_STREAM_TIMEOUT ||
        cause == STATUS_STREAM_SOCKET_ERROR)
      Store(st.error, STATUS_CONNECT_FAILED);
    return;
  }
  Store(st.sockets[0], s0);
  if (!Step(0, SendRequest(0, Request::Options))) return;
  if (!Step(0, SendRequest(0, Request::Describe))) return;
  const bool plain = Load(st.type[0]) == 3;
  if (!plain && Load(st.tracks[0].trackCount) == 0) {
    Fail(STATUS_NO_ANSWER, 0, "the DESCRIBE reply has no video track to set up");
    return;
  }
  do {
    if (!Step(0, SendRequest(0, Request::Setup))) return;
  } while (!plain && Load(st.tracks[0].setUpIndex) < Load(st.tracks[0].trackCount) &&
           Load(st.tracks[0].setUpIndex) < 4);

  if (Load(st.urlForm[0]) == 1) {
    if (!Step(0, SendLogin(0))) return;
    if (Load(st.mode[0]) == vmsproto::kModeLive && !Step(0, SendLiveVideoOff(0))) return;
    if (!Step(0, SendRequest(0, Request::Play))) return;
    // What the device tells of itself, from the version that has each ask.
    for (LocalCommandCode ask : {LC_REQ_PERMISSION, LC_REQ_MAC, LC_REQ_CHNAME}) {
      const CommandDescriptor& d = CommandFor(ask);
      if (Load(st.protocolVersion) >= d.minVersion && !Step(0, SendParamCommand(0, d.device))) return;
    }
  } else {
    if (!Step(0, SendRequest(0, Request::Play))) return;
  }

  // One stream per channel; the count the device reports drives every loop over streams.
  int count = Load(st.deviceInfo[0], &DeviceInfo::channelCount);
  if (count < 1) count = 1;
  if (count > kMaxChannels) count = kMaxChannels;
  Store(st.deviceInfo[0], &DeviceInfo::channelCount, count);

  for (int j = 1; j < count; ++j) {
    const SOCKET sj = ConnectTcp(address.c_str(), Load(st.port), j);
    if (sj == INVALID_SOCKET) {
      Fail(STATUS_STREAM_TIMEOUT, j, "the stream could not be opened");
      return;
    }
    Store(st.sockets[j], sj);
    if (SendRequest(j, Request::Options) != 0) {
      Fail(STATUS_SEND_FAILED, j, "the OPTIONS request could not be sent");
      return;
    }
  }

  if (!m_recv.Start([this] { return RecvProc(); })) {
    Fail(STATUS_NO_ANSWER, 0, "the receive thread could not be started");
    return;
  }
  // The receive thread ends exactly when the attempt does: on the stop, the engine's quit,
  // this thread's own stop or the first failure of the site.
  m_recv.thread->Join(INFINITE);
}

unsigned CSiteSession::ConnectProc() {
  Sleep(10);
  SiteState& st = State();
  for (;;) {
    if (m_host.Owner() && Load(st.error) != 0) SendStatus(STATUS_RETRYING);
    Store(st.error, 0);
    Store(st.protocolVersion, 0);
    Store(st.userAgentKind, 0);
    Store(st.loginCount, 0);
    Store(st.connected, 0);
    m_refusedLogged.store(0);

    Attempt();

    // Teardown of the attempt.
    Store(st.connected, 0);
    m_recv.Stop();
    FreeFrameQueues();
    CloseStreams();
    {
      MutexLock lock(m_stateLock);
      for (int n = 0; n < kMaxChannels; ++n) {
        ClearTracks(n);
        Store(st.requestState[n], REQ_NONE);
        Store(st.keepAliveMarks[n], 0);
        Store(st.spsSeen[n], 0);
        Store(st.waitForSps[n], 1);
        std::memset(Texts().session[n], 0, sizeof Texts().session[n]);
      }
    }

    if (Load(st.stop) || m_connect.run.load() != 1) break;
    const int32_t error = Load(st.error);
    if (error == 0 || !m_host.Owner()) break;
    SendStatus(error);
    // A session whose caller retries ends here; its caller disconnects it.
    if (!Load(st.mayRetry)) break;
    // The pause ends early with the slot's stop, which every stop of the site sets.
    const uint64_t until = GetTickCount64() + m_host.Timings().retryMs;
    for (uint64_t now = GetTickCount64(); now < until && !Stopping(); now = GetTickCount64())
      m_connect.WaitStop(static_cast<unsigned>(until - now));
    if (Stopping()) break;
  }
  return 0;
}

}  // namespace vms
