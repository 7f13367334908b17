/*
 * Implements the resolver declared in resolve.h. DnsResolve returns a dotted address as it is;
 * otherwise it builds one A query with a random identifier, sends it over UDP to the maker's or
 * the public server chosen by IsMakerName, and drains datagrams until ParseDnsReply accepts one
 * from that server or the wait runs out. ParseDnsReply first proves that a datagram answers our
 * question and only then reads its records, with ReadName bounding every name and every
 * compression jump. DdnsHttpLookup connects over TCP, sends a GET carrying the address text in its
 * Host line, collects the page with ReadPage until "</body>" and hands it to ParseDdnsPage. Every
 * wait is cut into short slices so the stopped callback is asked often, and each socket is closed
 * with CloseHard before these functions return.
 */
#include "viewer/resolve/resolve.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/random.h>
#include <sys/socket.h>

#include "platform/net/socket.h"

namespace vms {
namespace {

using Clock = std::chrono::steady_clock;

// The fixed DNS header: identifier, flags and four 16-bit counts.
constexpr size_t kHeaderSize = 12;
constexpr size_t kMaxWireName = 255;   // a name's encoded length, final zero included
constexpr size_t kMaxNameText = 253;   // its text without a trailing dot
constexpr size_t kMaxLabel = 63;
constexpr int kMaxPointerJumps = 16;
constexpr uint16_t kTypeA = 1;
constexpr uint16_t kClassIn = 1;

constexpr int kDnsWaitMs = 3000;       // about 30 checks 100 ms apart
constexpr int kDnsPollMs = 100;
// Large enough for any UDP payload, so no datagram is truncated by the receive.
constexpr size_t kDatagramCap = 65536;

constexpr int kHttpWaitMs = 3000;      // connect, send, first bytes, rest of the page
constexpr int kHttpPollMs = 10;
constexpr int kStopPollMs = 100;
constexpr size_t kPageCap = 65536;
constexpr size_t kMaxAddressText = 259;  // the site's address field holds 260 bytes
constexpr int kSendBuffer = 960;
constexpr int kRecvBuffer = 65536;

// An empty callback means the caller never asks to stop.
bool Stopped(const std::function<bool()>& stopped) { return stopped && stopped(); }

// Clamped so that 0 means the deadline has passed; a negative remainder is never returned.
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// ASCII only, so the comparison of names does not depend on the locale.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

// DNS fields are big-endian: bytes 0x01 0x02 read as 258.
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

uint16_t RandomId() {
  uint16_t id = 0;
  if (getrandom(&id, sizeof id, 0) == static_cast<ssize_t>(sizeof id)) return id;
  // No kernel randomness: the clock's low bits are still unpredictable to a remote sender.
  const uint64_t t = static_cast<uint64_t>(Clock::now().time_since_epoch().count());
  // The XOR folds all four 16-bit quarters of the clock count into the identifier.
  return static_cast<uint16_t>(t ^ (t >> 16) ^ (t >> 32) ^ (t >> 48));
}

bool IsMakerName(std::string_view name, const ResolverEndpoints& ep) {
  if (ep.makerDomain.empty()) return false;
  // The domain may appear anywhere after a dot: "dvr.Maker-DDNS.example.net" is the maker's, and
  // so is "a.maker-ddns.example".
  return Lowered(name).find("." + Lowered(ep.makerDomain)) != std::string::npos;
}

// Reads the name at *pos of the message (len bytes) into out in its uncompressed encoded
// form (length-prefixed labels and the final zero, at most kMaxWireName bytes) and moves
// *pos past the name as it is written there. Every compression pointer must point
// strictly before the start of the labels it interrupts, so the walk always ends; the
// number of jumps is bounded on top of that.
bool ReadName(const uint8_t* msg, size_t len, size_t* pos, uint8_t (&out)[kMaxWireName],
              size_t* outLen) {
  size_t p = *pos;
  size_t runStart = p;
  size_t after = 0;
  bool jumped = false;
  int jumps = 0;
  size_t n = 0;
  for (;;) {
    if (p >= len) return false;
    const uint8_t b = msg[p];
    // A byte with both top bits set starts a two-byte pointer holding a 14-bit offset into the
    // message.
    if ((b & 0xC0) == 0xC0) {
      if (len - p < 2) return false;
      const size_t target = (static_cast<size_t>(b & 0x3F) << 8) | msg[p + 1];
      // A name starting at offset 12 whose pointer leads back to 12 gives target 12 >= runStart 12
      // and is refused; a pointer to offset 5 is taken, and the next run must then point below 5.
      if (target >= runStart || ++jumps > kMaxPointerJumps) return false;
      // The name occupies only up to its first pointer where it is written, so *pos ends two bytes
      // past that pointer; later jumps never move it.
      if (!jumped) after = p + 2;
      jumped = true;
      p = target;
      runStart = target;
      continue;
    }
    if ((b & 0xC0) != 0) return false;  // extended label types are not used
    if (b == 0) {
      // The final zero counts toward the 255-byte limit.
      if (n + 1 > kMaxWireName) return false;
      out[n++] = 0;
      if (!jumped) after = p + 1;
      break;
    }
    // p < len holds here, so len - p - 1 cannot wrap.
    if (len - p - 1 < b) return false;                 // the label runs past the end
    // With 250 bytes written, a 4-byte label needs 250 + 1 + 4 + 1 = 256 bytes and the name is
    // refused.
    if (n + 1 + b + 1 > kMaxWireName) return false;    // no room for it and the final zero
    std::memcpy(out + n, msg + p, 1 + static_cast<size_t>(b));
    n += 1 + static_cast<size_t>(b);
    p += 1 + static_cast<size_t>(b);
  }
  *pos = after;
  *outLen = n;
  return true;
}

// The length of the encoded (uncompressed) question name of one of our queries.
size_t QueryNameLength(std::span<const uint8_t> query) {
  // Walks the labels from just after the header. For "a.bc" the encoding 1 a 2 b c 0 gives 6; a
  // byte over 63, such as a pointer, or a walk running off the end gives 0.
  size_t p = kHeaderSize;
  while (p < query.size()) {
    const uint8_t b = query[p];
    if (b == 0) return p + 1 - kHeaderSize;
    if (b > kMaxLabel) return 0;
    p += 1 + static_cast<size_t>(b);
  }
  return 0;
}

bool SameName(const uint8_t* a, const uint8_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // Length bytes are at most 63, below 'A' (65), so lowering leaves them intact and only letters
    // compare without regard to case.
    if (AsciiLower(static_cast<char>(a[i])) != AsciiLower(static_cast<char>(b[i]))) return false;
  }
  return true;
}

bool IsHostName(std::string_view text) {
  if (text.empty() || text.size() > kMaxNameText) return false;
  size_t label = 0;
  for (char c : text) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-';
    if (!ok || ++label > kMaxLabel) return false;
  }
  // A trailing dot or an empty text leaves label at 0 and is refused; a dotted IPv4 address passes
  // as letters and digits.
  return label != 0;
}

sockaddr_in Ipv4(uint32_t addr, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  // Callers pass host byte order; the structure needs network order.
  a.sin_addr.s_addr = htonl(addr);
  return a;
}

enum class Wait { Ready, Timeout, Error, Stopping };

// Waits up to ms for the socket, asking whether to stop every kStopPollMs.
Wait WaitSocket(SOCKET s, bool writable, int ms, const std::function<bool()>& stopped) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (Stopped(stopped)) return Wait::Stopping;
    const int left = MsLeft(deadline);
    if (left == 0) return Wait::Timeout;
    // Each slice is at most kStopPollMs, so stopped is asked at least that often.
    const int slice = left < kStopPollMs ? left : kStopPollMs;
    const net::Ready r = writable ? net::WaitWritable(s, slice) : net::WaitReadable(s, slice);
    if (r == net::Ready::Yes) return Wait::Ready;
    if (r == net::Ready::Error) return Wait::Error;
  }
}

int SendAll(SOCKET s, const std::string& bytes, const std::function<bool()>& stopped) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const Wait w = WaitSocket(s, true, kHttpWaitMs, stopped);
    if (w == Wait::Stopping) return DDNS_STOPPING;
    if (w != Wait::Ready) return DDNS_NOT_FOUND;
    // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE; each chunk gets its own
    // 3-second wait, and a zero, EINTR or would-block result loops back to that wait.
    const ssize_t n = ::send(s, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR && !WouldBlock(errno)) {
      return DDNS_NOT_FOUND;
    }
  }
  return DDNS_OK;
}

// Connects s to addr:port within kHttpWaitMs.
int ConnectWithin(SOCKET s, uint32_t addr, uint16_t port, const std::function<bool()>& stopped) {
  const sockaddr_in a = Ipv4(addr, port);
  // EINPROGRESS is accepted; the outcome is read from SO_ERROR once the socket is writable.
  if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
    return DDNS_NOT_FOUND;
  }
  const Wait w = WaitSocket(s, true, kHttpWaitMs, stopped);
  if (w == Wait::Stopping) return DDNS_STOPPING;
  if (w != Wait::Ready) return DDNS_NOT_FOUND;
  int err = 0;
  socklen_t errLen = sizeof err;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &errLen) != 0 || err != 0) return DDNS_NOT_FOUND;
  return DDNS_OK;
}

// Receives the page until "</body>" has arrived. The 3 s for the rest of the page run
// from the moment its first bytes were announced.
int ReadPage(SOCKET s, const std::function<bool()>& stopped, std::string* page, bool* timedOut) {
  static constexpr std::string_view kEnd = "</body>";
  // The buffer is sized once to the cap and cut to the received length only on success.
  page->assign(kPageCap, '\0');
  size_t used = 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kHttpWaitMs);
  for (;;) {
    // A full buffer with no "</body>" is refused.
    if (used == kPageCap) return DDNS_NOT_FOUND;  // no end within the cap: not a page of ours
    const ssize_t n = ::recv(s, page->data() + used, kPageCap - used, 0);
    if (n > 0) {
      // The search restarts seven bytes before the new data, so a marker split across two receives
      // is still found: with 100 bytes held, it starts at 93.
      const size_t from = used > kEnd.size() ? used - kEnd.size() : 0;
      used += static_cast<size_t>(n);
      if (std::string_view(page->data() + from, used - from).find(kEnd) != std::string_view::npos) {
        page->resize(used);
        return DDNS_OK;
      }
      continue;
    }
    // Closed by the server: without a word it is no answer, else the page was cut short.
    if (n == 0) return used == 0 ? DDNS_NOT_FOUND : DDNS_READ_FAILED;
    if (errno != EINTR && !WouldBlock(errno)) return DDNS_READ_FAILED;
    if (Stopped(stopped)) return DDNS_STOPPING;
    const int left = MsLeft(deadline);
    // *timedOut is set only when the overall deadline passes, never on a receive error.
    if (left == 0) {
      if (timedOut != nullptr) *timedOut = true;
      return DDNS_READ_FAILED;
    }
    // The wait lasts at most kHttpPollMs; an expired wait loops back to recv and the checks above.
    if (net::WaitReadable(s, left < kHttpPollMs ? left : kHttpPollMs) == net::Ready::Error) {
      return DDNS_READ_FAILED;
    }
  }
}

}  // namespace

ResolverEndpoints DefaultResolverEndpoints() {
  ResolverEndpoints ep;
  ep.makerDnsServer = 0x01010101u;  // 1.1.1.1
  ep.makerDnsPort = 53;
  ep.makerDomain = "maker-ddns.example";
  ep.publicDnsServer = 0x08080808u;  // 8.8.8.8
  ep.publicDnsPort = 53;
  ep.secondDomain = "second-ddns.example";
  ep.ddnsWebPort = 80;
  return ep;
}

std::optional<uint32_t> ParseDottedIpv4(std::string_view text) {
  uint32_t addr = 0;
  size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
    unsigned value = 0;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // A fourth digit refuses the part ("0001"), while leading zeros within three digits are
      // taken ("010" is 10).
      if (++digits > 3) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    if (digits == 0 || value > 255) return std::nullopt;
    addr = (addr << 8) | value;
  }
  if (i != text.size()) return std::nullopt;
  return addr;
}

std::vector<uint8_t> BuildDnsQuery(std::string_view name, uint16_t id) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty() || name.size() > kMaxNameText) return {};
  // The identifier in big-endian order, flags 0x0100 (recursion desired), one question and zero
  // answer, authority and additional records.
  std::vector<uint8_t> q = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0x01, 0x00,
                            0, 1, 0, 0, 0, 0, 0, 0};
  size_t start = 0;
  for (;;) {
    const size_t dot = name.find('.', start);
    const std::string_view label =
        name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // A leading dot or ".." produces an empty label and refuses the name.
    if (label.empty() || label.size() > kMaxLabel) return {};
    q.push_back(static_cast<uint8_t>(label.size()));
    q.insert(q.end(), label.begin(), label.end());
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // The terminating zero, then QTYPE A and QCLASS IN, each two bytes big-endian; "a.b" yields a
  // 21-byte query.
  q.insert(q.end(), {0, 0, kTypeA, 0, kClassIn});
  return q;
}

DnsReplyResult ParseDnsReply(const uint8_t* data, size_t len, std::span<const uint8_t> query,
                             uint32_t* address) {
  const size_t qName = QueryNameLength(query);
  // A query without a complete question cannot be matched, so every datagram counts as foreign.
  if (qName == 0 || query.size() < kHeaderSize + qName + 4) return DNS_REPLY_FOREIGN;
  if (data == nullptr || len < kHeaderSize) return DNS_REPLY_FOREIGN;

  // Is it the answer to our question?
  if (Read16(data) != Read16(query.data())) return DNS_REPLY_FOREIGN;
  // The QR bit marks a response; a query arriving on our port is foreign.
  if ((data[2] & 0x80) == 0) return DNS_REPLY_FOREIGN;
  if (Read16(data + 4) != 1) return DNS_REPLY_FOREIGN;
  size_t pos = kHeaderSize;
  uint8_t name[kMaxWireName];
  size_t nameLen = 0;
  if (!ReadName(data, len, &pos, name, &nameLen)) return DNS_REPLY_FOREIGN;
  if (nameLen != qName || !SameName(name, query.data() + kHeaderSize, qName)) {
    return DNS_REPLY_FOREIGN;
  }
  // The question's type and class bytes must equal those that were sent.
  if (len - pos < 4 || std::memcmp(data + pos, query.data() + kHeaderSize + qName, 4) != 0) {
    return DNS_REPLY_FOREIGN;
  }
  pos += 4;

  // From here on the datagram is known to answer our query, so problems are failures, not foreign;
  // a nonzero RCODE in the low four bits of byte 3 fails at once.
  if ((data[3] & 0x0F) != 0) return DNS_REPLY_FAILED;
  // The answer, authority and additional counts, read in section order.
  const uint16_t counts[3] = {Read16(data + 6), Read16(data + 8), Read16(data + 10)};
  if (counts[0] == 0) return DNS_REPLY_FAILED;

  bool found = false;
  uint32_t last = 0;
  for (int section = 0; section < 3; ++section) {
    for (unsigned i = 0; i < counts[section]; ++i) {
      if (!ReadName(data, len, &pos, name, &nameLen)) return DNS_REPLY_FAILED;
      // Type, class, TTL and RDLENGTH take 10 bytes; RDLENGTH is at offset 8.
      if (len - pos < 10) return DNS_REPLY_FAILED;
      const uint16_t type = Read16(data + pos);
      const uint16_t rdLength = Read16(data + pos + 8);
      pos += 10;
      if (len - pos < rdLength) return DNS_REPLY_FAILED;
      if (type == kTypeA) {
        // An A record of the wrong length fails the reply even in the authority section, since
        // this check precedes the section test.
        if (rdLength != 4) return DNS_REPLY_FAILED;
        if (section != 1) {  // answers and additional records; the authority section is skipped
          const uint8_t* a = data + pos;
          last = (uint32_t{a[0]} << 24) | (uint32_t{a[1]} << 16) | (uint32_t{a[2]} << 8) | a[3];
          found = true;
        }
      }
      pos += rdLength;
    }
  }
  if (!found) return DNS_REPLY_FAILED;
  if (address != nullptr) *address = last;
  return DNS_REPLY_OK;
}

std::optional<uint32_t> DnsResolve(std::string_view name, const ResolverEndpoints& ep,
                                   const std::function<bool()>& stopped) {
  // A dotted address needs no socket.
  if (const std::optional<uint32_t> dotted = ParseDottedIpv4(name)) return dotted;
  const std::vector<uint8_t> query = BuildDnsQuery(name, RandomId());
  if (query.empty()) return std::nullopt;
  const bool maker = IsMakerName(name, ep);
  const uint32_t server = maker ? ep.makerDnsServer : ep.publicDnsServer;
  const uint16_t port = maker ? ep.makerDnsPort : ep.publicDnsPort;
  // A zero server or port means no server is configured, so the look-up fails without sending.
  if (server == 0 || port == 0) return std::nullopt;

  SOCKET s = net::UdpSocket();
  if (s == INVALID_SOCKET) return std::nullopt;
  const sockaddr_in to = Ipv4(server, port);
  ssize_t sent;
  do {
    sent = ::sendto(s, query.data(), query.size(), MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&to), sizeof to);
  } while (sent < 0 && errno == EINTR);
  // A short send is treated like a failed one.
  if (sent != static_cast<ssize_t>(query.size())) {
    net::CloseHard(s);
    return std::nullopt;
  }

  std::vector<uint8_t> buf(kDatagramCap);
  std::optional<uint32_t> result;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kDnsWaitMs);
  bool done = false;
  while (!done) {
    // Take every datagram waiting; the first that answers our question decides.
    for (;;) {
      uint32_t fromAddr = 0;
      uint16_t fromPort = 0;
      const long n = net::RecvFrom(s, buf.data(), buf.size(), &fromAddr, &fromPort);
      // A would-block result only ends this drain; any other receive error ends the look-up.
      if (n < 0) {
        if (!WouldBlock(errno)) done = true;
        break;
      }
      // Datagrams from any other address or port are never parsed.
      if (fromAddr == server && fromPort == port) {
        uint32_t addr = 0;
        const DnsReplyResult r = ParseDnsReply(buf.data(), static_cast<size_t>(n), query, &addr);
        // A foreign reply keeps the drain going; DNS_REPLY_FAILED ends the look-up without a
        // result.
        if (r != DNS_REPLY_FOREIGN) {
          if (r == DNS_REPLY_OK) result = addr;
          done = true;
          break;
        }
      }
      if (MsLeft(deadline) == 0) break;  // a stream of strangers' datagrams does not hold us
    }
    if (done || Stopped(stopped)) break;
    const int left = MsLeft(deadline);
    if (left == 0) break;
    // A wait error ends the look-up with whatever result is held, which is none here.
    if (net::WaitReadable(s, left < kDnsPollMs ? left : kDnsPollMs) == net::Ready::Error) break;
  }
  net::CloseHard(s);
  return result;
}

int ParseDdnsPage(std::string_view page, std::string* found) {
  static constexpr std::string_view kLink = "<a HREF=\"http://";
  // Both markers may appear anywhere in the page, headers included.
  if (page.find("Location:") == std::string_view::npos ||
      page.find("Server:") == std::string_view::npos) {
    return DDNS_NOT_FOUND;
  }
  // A registration error wins even over a page that also carries a link.
  if (page.find("DVR_Error=") != std::string_view::npos) return DDNS_NOT_REGISTERED;
  const size_t at = page.find(kLink);
  if (at == std::string_view::npos) return DDNS_NOT_FOUND;
  std::string_view link = page.substr(at + kLink.size());
  link = link.substr(0, link.find('"'));  // the link's own text, not what follows it
  size_t end = link.find(':');
  if (end == std::string_view::npos) end = link.find('/');
  if (end == std::string_view::npos) return DDNS_NOT_FOUND;
  const std::string_view host = link.substr(0, end);
  // A dotted IPv4 address is host-name text as well.
  if (!IsHostName(host)) return DDNS_NOT_FOUND;
  if (found != nullptr) found->assign(host);
  return DDNS_OK;
}

int DdnsHttpLookup(std::string_view addressText, uint32_t serverAddr,
                   const ResolverEndpoints& ep, const std::function<bool()>& stopped,
                   std::string* found, bool* timedOut) {
  // Reset first, so a false value is reliable on every return path.
  if (timedOut != nullptr) *timedOut = false;
  // The text goes into the request's Host line: nothing that could end the line.
  if (addressText.empty() || addressText.size() > kMaxAddressText ||
      addressText.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return DDNS_NOT_FOUND;
  }
  if (serverAddr == 0 || ep.ddnsWebPort == 0) return DDNS_NOT_FOUND;
  if (Stopped(stopped)) return DDNS_STOPPING;

  SOCKET s = net::TcpSocket();
  if (s == INVALID_SOCKET) return DDNS_NOT_FOUND;
  const int one = 1;
  // A failure to set no-delay or the buffer sizes ends the look-up before any connection.
  if (setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0 ||
      !net::SetBufferSizes(s, kSendBuffer, kRecvBuffer)) {
    net::CloseHard(s);
    return DDNS_NOT_FOUND;
  }
  // Each stage runs only while the previous one succeeded, so the first failure's code is the
  // result.
  int result = ConnectWithin(s, serverAddr, ep.ddnsWebPort, stopped);
  if (result == DDNS_OK) {
    std::string request = "GET / HTTP/1.1\r\nAccept: */*\r\nUser-Agent: Mozilla/4.0\r\nHost: ";
    request.append(addressText);
    request.append("\r\n\r\n");
    result = SendAll(s, request, stopped);
  }
  if (result == DDNS_OK) {
    // The wait for the first bytes has its own 3 seconds, and ReadPage's deadline starts only
    // after it.
    const Wait w = WaitSocket(s, false, kHttpWaitMs, stopped);
    if (w == Wait::Stopping) result = DDNS_STOPPING;
    else if (w != Wait::Ready) result = DDNS_NOT_FOUND;
  }
  std::string page;
  if (result == DDNS_OK) result = ReadPage(s, stopped, &page, timedOut);
  net::CloseHard(s);
  // The socket is closed before the page is parsed, on every path.
  if (result != DDNS_OK) return result;
  return ParseDdnsPage(page, found);
}

}  // namespace vms
