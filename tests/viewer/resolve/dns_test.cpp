// The DNS client: query layout, the reply parser against hostile replies, and look-ups
// over real UDP sockets on loopback against a responder run by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/socket.h"
#include "viewer/resolve/resolve.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Big-endian: 0x1234 becomes {0x12, 0x34}, the byte order DNS uses.
Bytes U16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

// Each label is preceded by its length and the name ends with a zero byte, so "cam.example.net"
// becomes 3 cam 7 example 3 net 0, which is 17 bytes. A trailing dot ends the loop without adding
// an empty label.
Bytes Name(std::string_view dotted) {
  Bytes out;
  size_t start = 0;
  while (start < dotted.size()) {
    size_t dot = dotted.find('.', start);
    if (dot == std::string_view::npos) dot = dotted.size();
    out.push_back(static_cast<uint8_t>(dot - start));
    out.insert(out.end(), dotted.begin() + start, dotted.begin() + dot);
    start = dot + 1;
  }
  out.push_back(0);
  return out;
}

// The top two bits mark a compression pointer: Ptr(12) is C0 0C. Offsets must fit in 14 bits.
Bytes Ptr(uint16_t offset) { return U16(static_cast<uint16_t>(0xC000 | offset)); }

// The question count is always 1, matching the single Question each reply carries.
Bytes Header(uint16_t id, uint16_t flags, uint16_t an, uint16_t ns = 0, uint16_t ar = 0) {
  return Cat({U16(id), U16(flags), U16(1), U16(an), U16(ns), U16(ar)});
}

// Asks for type 1 (A) in class 1 (IN).
Bytes Question(std::string_view name) { return Cat({Name(name), U16(1), U16(1)}); }

// A resource record of class IN; rdLength defaults to the data's size.
Bytes Rr(const Bytes& owner, uint16_t type, const Bytes& data, int rdLength = -1) {
  // A negative rdLength means the data's real size; a larger value lets a record claim bytes the
  // datagram lacks.
  const uint16_t len = static_cast<uint16_t>(rdLength < 0 ? data.size() : rdLength);
  return Cat({owner, U16(type), U16(1), {0, 0, 0x0E, 0x10}, U16(len), data});
}

Bytes A(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return {a, b, c, d}; }

constexpr uint16_t kId = 0x1234;
constexpr uint16_t kOk = 0x8180;  // response, recursion desired and available, no error
constexpr uint16_t kTypeA = 1, kTypeCname = 5, kTypeTxt = 16;
constexpr char kName[] = "cam.example.net";
// The question ends at 12 + 17 + 4: the first record starts there.
constexpr uint16_t kQuestionName = 12;
// BuildDnsQuery for kName is exactly this long, as TableOfReplies asserts, so every offset below
// counts from it.
constexpr uint16_t kFirstRecord = 33;

uint32_t Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  // A host-order value with a in the top byte: Ip(10, 0, 0, 1) is 0x0A000001.
  return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
}

TEST(DnsQuery, CarriesTheNameAsWrittenWithItsIdentifier) {
  // Identifier BEEF, flags 0x0100 (recursion desired), one question. The labels keep their case as
  // written, and a trailing dot yields the same bytes.
  const Bytes expected = Cat({{0xBE, 0xEF, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0},
                              {3, 'C', 'a', 'm', 7, 'E', 'x', 'a', 'm', 'p', 'l', 'e'},
                              {3, 'N', 'E', 'T', 0},
                              {0, 1, 0, 1}});
  EXPECT_EQ(vms::BuildDnsQuery("Cam.Example.NET", 0xBEEF), expected);
  EXPECT_EQ(vms::BuildDnsQuery("Cam.Example.NET.", 0xBEEF), expected);
}

TEST(DnsQuery, RefusesUnusableNames) {
  const std::string label63(63, 'a');
  // Three 63-character labels, three dots and 61 characters make 253, the longest name accepted
  // without its trailing dot.
  const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  ASSERT_EQ(name253.size(), 253u);
  EXPECT_FALSE(vms::BuildDnsQuery(label63 + ".net", 1).empty());
  EXPECT_FALSE(vms::BuildDnsQuery(name253, 1).empty());
  EXPECT_FALSE(vms::BuildDnsQuery(name253 + ".", 1).empty());

  // Refused are empty names, a lone dot, empty labels at the start, middle or end, a 64-character
  // label, and 254 characters with or without a trailing dot.
  const std::string refused[] = {"", ".", "a..b", ".a.b", "a.b..", label63 + "a.net",
                                 name253 + "b", name253 + "b."};
  for (const std::string& name : refused) {
    EXPECT_TRUE(vms::BuildDnsQuery(name, 1).empty()) << name;
  }
}

struct ReplyCase {
  const char* what;
  Bytes reply;
  vms::DnsReplyResult result;
  uint32_t address;
};

// Each reply answers kName with identifier kId. Records that refer to the question name use self,
// the pointer to offset 12.
std::vector<ReplyCase> ReplyCases() {
  const Bytes q = Question(kName);
  const Bytes self = Ptr(kQuestionName);
  // A chain of pointers, each to the one before it, kept in the data of a TXT record
  // whose data begins at kFirstRecord + 12.
  auto chain = [&](int links) {
    Bytes data = self;
    for (int i = 1; i < links; ++i) {
      // The TXT record's owner (2 bytes) and fixed fields (10 bytes) put its data at offset 45.
      // Pointer i sits at 45 + 2i and points to the one before it; pointer 0 points to the
      // question name.
      const Bytes p = Ptr(static_cast<uint16_t>(kFirstRecord + 12 + 2 * (i - 1)));
      data.insert(data.end(), p.begin(), p.end());
    }
    // The A record's owner points at the last pointer. For links = 2, 47 leads to 45, which leads
    // to 12: that is two pointers followed before the name itself.
    const uint16_t last = static_cast<uint16_t>(kFirstRecord + 12 + 2 * (links - 1));
    return Cat({Header(kId, kOk, 2), q, Rr(self, kTypeTxt, data),
                Rr(Ptr(last), kTypeA, A(10, 0, 0, 7))});
  };
  const std::string label63(63, 'a');
  // Four 63-character labels and "net" encode to 4*64 + 4 + 1 = 261 bytes, over the 255-byte
  // limit.
  const Bytes longName = Name(label63 + "." + label63 + "." + label63 + "." + label63 + ".net");
  const Bytes canonical = Name("real.example.org");
  // The CNAME record's data, the canonical name, starts at this offset, so a later A record owned
  // by Ptr(canonicalAt) is for the canonical name.
  const uint16_t canonicalAt = kFirstRecord + 12;

  return {
      {"plain A record", Cat({Header(kId, kOk, 1), q, Rr(self, kTypeA, A(10, 0, 0, 1))}),
       vms::DNS_REPLY_OK, Ip(10, 0, 0, 1)},
      {"question echoed in other case",
       Cat({Header(kId, kOk, 1), Question("CAM.Example.NET"), Rr(self, kTypeA, A(10, 0, 0, 1))}),
       vms::DNS_REPLY_OK, Ip(10, 0, 0, 1)},
      {"CNAME, then A for the canonical name",
       Cat({Header(kId, kOk, 2), q, Rr(self, kTypeCname, canonical),
            Rr(Ptr(canonicalAt), kTypeA, A(10, 0, 0, 2))}),
       vms::DNS_REPLY_OK, Ip(10, 0, 0, 2)},
      {"last A of answer and additional wins, authority skipped",
       Cat({Header(kId, kOk, 2, 1, 1), q, Rr(self, kTypeA, A(10, 0, 0, 1)),
            Rr(self, kTypeA, A(10, 0, 0, 2)), Rr(Name("example.net"), kTypeA, A(10, 0, 0, 9)),
            Rr(Name("ns.example.net"), kTypeA, A(10, 0, 0, 3))}),
       vms::DNS_REPLY_OK, Ip(10, 0, 0, 3)},
      {"an A in the authority section is not the answer",
       Cat({Header(kId, kOk, 1, 1), q, Rr(self, kTypeA, A(10, 0, 0, 1)),
            Rr(Name("example.net"), kTypeA, A(10, 0, 0, 9))}),
       vms::DNS_REPLY_OK, Ip(10, 0, 0, 1)},
      {"pointer chain of 8 jumps", chain(8), vms::DNS_REPLY_OK, Ip(10, 0, 0, 7)},

      {"wrong identifier", Cat({Header(kId ^ 1, kOk, 1), q, Rr(self, kTypeA, A(10, 0, 0, 1))}),
       vms::DNS_REPLY_FOREIGN, 0},
      {"QR flag not set", Cat({Header(kId, 0x0100, 1), q, Rr(self, kTypeA, A(10, 0, 0, 1))}),
       vms::DNS_REPLY_FOREIGN, 0},
      {"another question",
       Cat({Header(kId, kOk, 1), Question("cam.example.com"), Rr(self, kTypeA, A(10, 0, 0, 1))}),
       vms::DNS_REPLY_FOREIGN, 0},
      {"shorter than a header", Bytes{0x12, 0x34, 0x81, 0x80, 0, 1}, vms::DNS_REPLY_FOREIGN, 0},

      {"answer count 0 (A only among the additional records)",
       Cat({Header(kId, kOk, 0, 0, 1), q, Rr(self, kTypeA, A(10, 0, 0, 1))}),
       vms::DNS_REPLY_FAILED, 0},
      {"error code set", Cat({Header(kId, 0x8183, 1), q, Rr(self, kTypeA, A(10, 0, 0, 1))}),
       vms::DNS_REPLY_FAILED, 0},
      {"CNAME without A", Cat({Header(kId, kOk, 1), q, Rr(self, kTypeCname, canonical)}),
       vms::DNS_REPLY_FAILED, 0},
      {"compression loop (a label, then a pointer to its own start)",
       Cat({Header(kId, kOk, 1), q, Bytes{1, 'x'}, Ptr(kFirstRecord), U16(kTypeA), U16(1),
            {0, 0, 0, 0}, U16(4), A(10, 0, 0, 1)}),
       vms::DNS_REPLY_FAILED, 0},
      {"pointer to itself",
       Cat({Header(kId, kOk, 1), q, Rr(Ptr(kFirstRecord), kTypeA, A(10, 0, 0, 1))}),
       vms::DNS_REPLY_FAILED, 0},
      {"pointer forward",
       Cat({Header(kId, kOk, 2), q, Rr(Ptr(kFirstRecord + 16), kTypeA, A(10, 0, 0, 1)),
            Rr(self, kTypeA, A(10, 0, 0, 2))}),
       vms::DNS_REPLY_FAILED, 0},
      {"pointer outside the datagram",
       Cat({Header(kId, kOk, 1), q, Rr(Ptr(0x3FFF), kTypeA, A(10, 0, 0, 1))}),
       vms::DNS_REPLY_FAILED, 0},
      {"pointer cut off by the end", Cat({Header(kId, kOk, 1), q, Bytes{0xC0}}),
       vms::DNS_REPLY_FAILED, 0},
      {"pointer chain of 20 jumps", chain(20), vms::DNS_REPLY_FAILED, 0},
      {"name over 255 bytes", Cat({Header(kId, kOk, 1), q, Rr(longName, kTypeA, A(10, 0, 0, 1))}),
       vms::DNS_REPLY_FAILED, 0},
      {"record data past the end",
       Cat({Header(kId, kOk, 1), q, Rr(self, kTypeA, Bytes{10, 0}, 4)}), vms::DNS_REPLY_FAILED, 0},
      {"record header past the end", Cat({Header(kId, kOk, 1), q, self, U16(kTypeA), U16(1)}),
       vms::DNS_REPLY_FAILED, 0},
      {"second answer missing", Cat({Header(kId, kOk, 2), q, Rr(self, kTypeA, A(10, 0, 0, 1))}),
       vms::DNS_REPLY_FAILED, 0},
      {"A record of 5 bytes",
       Cat({Header(kId, kOk, 2), q, Rr(self, kTypeA, A(10, 0, 0, 1)),
            Rr(self, kTypeA, Bytes{10, 0, 0, 2, 9})}),
       vms::DNS_REPLY_FAILED, 0},
  };
}

TEST(DnsReply, TableOfReplies) {
  // Offsets in ReplyCases assume this 33-byte query.
  const Bytes query = vms::BuildDnsQuery(kName, kId);
  ASSERT_EQ(query.size(), kFirstRecord);
  for (const ReplyCase& c : ReplyCases()) {
    SCOPED_TRACE(c.what);
    // An exact-size copy: any read past the datagram is caught by the sanitizer.
    const std::vector<uint8_t> datagram(c.reply);
    // A sentinel that the address check would catch if the parser wrote a wrong value; the address
    // is only compared on OK.
    uint32_t address = 0xDEADBEEF;
    EXPECT_EQ(vms::ParseDnsReply(datagram.data(), datagram.size(), query, &address), c.result);
    if (c.result == vms::DNS_REPLY_OK) {
      EXPECT_EQ(address, c.address);
    }
  }
}

TEST(DnsReply, EveryTruncationOfAGoodReplyIsRefused) {
  const Bytes query = vms::BuildDnsQuery(kName, kId);
  const Bytes reply =
      Cat({Header(kId, kOk, 2), Question(kName),
           Rr(Ptr(kQuestionName), kTypeCname, Name("real.example.org")),
           Rr(Ptr(kFirstRecord + 12), kTypeA, A(10, 0, 0, 2))});
  // Every length from 0 to one short of the full reply is tried, so each cut inside the header,
  // the question, the CNAME data or the A data must be refused.
  for (size_t len = 0; len < reply.size(); ++len) {
    const std::vector<uint8_t> cut(reply.begin(), reply.begin() + static_cast<long>(len));
    uint32_t address = 0;
    EXPECT_NE(vms::ParseDnsReply(cut.data(), cut.size(), query, &address), vms::DNS_REPLY_OK)
        << len;
  }
}

TEST(DottedIpv4, StrictParsing) {
  struct Case {
    const char* text;
    std::optional<uint32_t> value;
  };
  // Exactly four decimal parts from 0 to 255 are accepted. Leading zeros are allowed up to three
  // digits ("001" passes, "0001" does not). Signs, blanks, hex, empty parts and a trailing dot are
  // refused.
  const Case cases[] = {
      {"10.1.2.3", Ip(10, 1, 2, 3)},     {"0.0.0.0", 0u},
      {"255.255.255.255", 0xFFFFFFFFu},  {"192.168.001.010", Ip(192, 168, 1, 10)},
      {"256.1.1.1", std::nullopt},       {"1.2.3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},       {"1.2.3.4.", std::nullopt},
      {" 1.2.3.4", std::nullopt},        {"1.2.3.4 ", std::nullopt},
      {"1..3.4", std::nullopt},          {"1.2.3.0x1", std::nullopt},
      {"+1.2.3.4", std::nullopt},        {"1.2.3.-4", std::nullopt},
      {"1000.1.1.1", std::nullopt},      {"0001.1.1.1", std::nullopt},
      {"", std::nullopt},                {"cam.example.net", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(vms::ParseDottedIpv4(c.text), c.value) << c.text;
}

// A DNS server on 127.0.0.1 at a port of the system's choosing. Serve() waits on a
// thread for one query and hands it to the handler, which answers through Send().
class DnsResponder {
 public:
  using Handler = std::function<void(DnsResponder&, const Bytes& query, uint16_t client)>;

  DnsResponder() : s_(net::UdpSocket()) {
    EXPECT_NE(s_, INVALID_SOCKET);
    EXPECT_TRUE(net::BindEphemeralLoopback(s_));
    port_ = net::LocalPort(s_);
  }
  ~DnsResponder() {
    Join();
    net::CloseHard(s_);
  }

  uint16_t port() const { return port_; }

  // Waits up to 20 s for one datagram and stores it in query_ before the handler runs; the handler
  // answers through Send to the client's port.
  void Serve(Handler handler) {
    thread_ = std::thread([this, handler] {
      Bytes query;
      uint16_t client = 0;
      if (!Receive(20000, &query, &client)) return;
      query_ = query;
      handler(*this, query, client);
    });
  }

  void Send(uint16_t client, const Bytes& datagram) {
    // The whole datagram must go out in a single send.
    EXPECT_EQ(net::SendToLoopback(s_, client, datagram.data(), datagram.size()),
              static_cast<long>(datagram.size()));
  }

  // The query that was served (after the serving thread has finished).
  Bytes Query() {
    Join();
    return query_;
  }

  // One datagram, waiting up to waitMs for it (0: only one already there).
  bool Receive(int waitMs, Bytes* query, uint16_t* client) {
    if (waitMs > 0 && net::WaitReadable(s_, waitMs) != net::Ready::Yes) return false;
    // 65536 bytes hold any UDP datagram; the buffer is then cut to what arrived.
    Bytes buf(65536);
    const long n = net::RecvFrom(s_, buf.data(), buf.size(), nullptr, client);
    if (n < 0) return false;
    buf.resize(static_cast<size_t>(n));
    *query = buf;
    return true;
  }
  bool NothingReceived() {
    Bytes q;
    uint16_t client = 0;
    return !Receive(0, &q, &client);
  }

 private:
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  SOCKET s_;
  uint16_t port_ = 0;
  std::thread thread_;
  Bytes query_;
};

// The reply a server gives: the query turned into a response with one A answer.
Bytes AnswerTo(const Bytes& query, const Bytes& address) {
  // Starts from the query, so the identifier and question match. Bytes 2 and 3 become the kOk
  // flags and byte 7, the answer count's low byte, becomes 1; an A record owned by a pointer to
  // the question name is appended.
  Bytes r = query;
  r[2] = 0x81;
  r[3] = 0x80;
  r[7] = 1;
  return Cat({r, Rr(Ptr(kQuestionName), kTypeA, address)});
}

// The first two bytes, big-endian, are the query's identifier.
uint16_t IdOf(const Bytes& query) { return static_cast<uint16_t>((query[0] << 8) | query[1]); }

class DnsResolveTest : public ::testing::Test {
 protected:
  // Both servers listen on loopback. Names under makerDomain go to maker_ and all others go to
  // public_.
  DnsResolveTest() {
    ep_.makerDnsServer = net::kLoopbackAddr;
    ep_.makerDnsPort = maker_.port();
    ep_.makerDomain = "maker-ddns.example";
    ep_.publicDnsServer = net::kLoopbackAddr;
    ep_.publicDnsPort = public_.port();
  }

  DnsResponder maker_;
  DnsResponder public_;
  vms::ResolverEndpoints ep_;
};

TEST_F(DnsResolveTest, ChoosesTheServerByDomainAndSendsTheNameAsWritten) {
  struct Case {
    const char* name;
    bool maker;
  };
  const Case cases[] = {
      {"Cam7.MAKER-DDNS.Example", true},
      {"cam7.maker-ddns.example.", true},
      {"cam7.other.example", false},
      {"notmaker-ddns.example", false},  // the domain must follow a dot
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DnsResponder& chosen = c.maker ? maker_ : public_;
    DnsResponder& other = c.maker ? public_ : maker_;
    const Bytes address = c.maker ? A(10, 1, 1, 1) : A(10, 2, 2, 2);
    chosen.Serve([&](DnsResponder& r, const Bytes& q, uint16_t client) {
      r.Send(client, AnswerTo(q, address));
    });
    EXPECT_EQ(vms::DnsResolve(c.name, ep_), c.maker ? Ip(10, 1, 1, 1) : Ip(10, 2, 2, 2));
    const Bytes query = chosen.Query();
    ASSERT_FALSE(query.empty());
    // The query must equal what BuildDnsQuery makes for the name exactly as given, with the same
    // identifier, so the case and trailing dot are passed through.
    EXPECT_EQ(query, vms::BuildDnsQuery(c.name, IdOf(query)));
    // Checked after Query() joined the serving thread, so the answer has been sent and only a
    // stray query would remain.
    EXPECT_TRUE(other.NothingReceived());
  }
}

TEST_F(DnsResolveTest, IgnoresDatagramsThatAreNotTheAnswer) {
  // Forged datagrams arrive before the real answer, and DnsResolve must skip each of them and
  // return the last.
  public_.Serve([](DnsResponder& r, const Bytes& q, uint16_t client) {
    // Another socket on the same host with the right identifier and question.
    const SOCKET stranger = net::UdpSocket();
    ASSERT_TRUE(net::BindEphemeralLoopback(stranger));
    const Bytes forged = AnswerTo(q, A(6, 6, 6, 6));
    EXPECT_EQ(net::SendToLoopback(stranger, client, forged.data(), forged.size()),
              static_cast<long>(forged.size()));
    SOCKET s = stranger;
    net::CloseHard(s);
    // From the server: a wrong identifier, a query instead of a response, another question.
    Bytes wrongId = AnswerTo(q, A(7, 7, 7, 7));
    // Flipping the low bit of the identifier's second byte makes the identifier differ by one.
    wrongId[1] ^= 1;
    r.Send(client, wrongId);
    Bytes notResponse = AnswerTo(q, A(7, 7, 7, 8));
    // Byte 2 = 0x01 clears the response (QR) bit, so the datagram reads as a query.
    notResponse[2] = 0x01;
    r.Send(client, notResponse);
    Bytes otherQuestion = AnswerTo(q, A(7, 7, 7, 9));
    // Byte 13 is the first character of the question name, after its length byte at 12, so the
    // echoed question no longer matches.
    otherQuestion[13] = 'X';
    r.Send(client, otherQuestion);
    r.Send(client, AnswerTo(q, A(10, 3, 3, 3)));
  });
  EXPECT_EQ(vms::DnsResolve("cam.example.net", ep_), Ip(10, 3, 3, 3));
}

TEST_F(DnsResolveTest, GivesUpAfterAboutThreeSecondsOfSilence) {
  // No Serve is called, so no answer ever comes.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(vms::DnsResolve("cam.example.net", ep_), std::nullopt);
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound shows the client waited out its time limit instead of failing at once.
  EXPECT_GE(waited, std::chrono::milliseconds(2900));
  // The query was sent, to the public server.
  Bytes query;
  uint16_t client = 0;
  // The query is still queued on the public socket: it was sent, and to public_, because
  // cam.example.net is not under the maker domain.
  EXPECT_TRUE(public_.Receive(0, &query, &client));
}

TEST_F(DnsResolveTest, DottedAndUnusableNamesSendNoQuery) {
  // A dotted address is returned directly without any look-up, while a name with an empty label
  // and the empty name both give nullopt.
  EXPECT_EQ(vms::DnsResolve("10.9.8.7", ep_), Ip(10, 9, 8, 7));
  EXPECT_EQ(vms::DnsResolve("a..maker-ddns.example", ep_), std::nullopt);
  EXPECT_EQ(vms::DnsResolve("", ep_), std::nullopt);
  // Neither server received a datagram for any of the three names.
  EXPECT_TRUE(maker_.NothingReceived());
  EXPECT_TRUE(public_.NothingReceived());
}

}  // namespace
