// The DDNS look-up: how a page is read, and the whole exchange with a web server run by
// the test on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/socket.h"
#include "viewer/resolve/resolve.h"

namespace {

// headers must end each line with CRLF; this adds the blank line, and wraps body in html and body
// tags whose closing "</body>" marks the page's end.
std::string Page(const std::string& headers, const std::string& body) {
  return "HTTP/1.1 200 OK\r\n" + headers + "\r\n<html><body>" + body + "</body></html>";
}

// Both Location and Server must be present; the table drops one at a time to show that a page
// lacking either is not read.
const std::string kHeaders = "Location: /\r\nServer: ddns\r\n";

TEST(DdnsPage, TableOfPages) {
  struct Case {
    const char* what;
    std::string page;
    int result;
    std::string found;
  };
  // The labels are 62, 62, 62 and 60 characters long; with three dots and ".net" that makes 253
  // characters, and appending "ab" makes 255.
  const std::string host253 = std::string(62, 'a') + "." + std::string(62, 'b') + "." +
                              std::string(62, 'c') + "." + std::string(60, 'd') + ".net";
  // The port is dropped from the host found. The link needs a port or a path after its host.
  // DVR_Error anywhere in the page makes it not registered, even when a link is present.
  const Case cases[] = {
      {"dotted address with port 8080: the address only",
       Page(kHeaders, "<a HREF=\"http://203.0.113.7:8080/index.html\">go</a>"), vms::DDNS_OK,
       "203.0.113.7"},
      {"host name without port", Page(kHeaders, "<a HREF=\"http://cam-1.example.net/\">go</a>"),
       vms::DDNS_OK, "cam-1.example.net"},
      {"a colon after the link is not the link's",
       Page(kHeaders, "<a HREF=\"http://cam.example.net/\">go</a> Updated: 12:00"), vms::DDNS_OK,
       "cam.example.net"},
      {"not registered", Page(kHeaders + "Set-Cookie: DVR_Error=1\r\n", "no such device"),
       vms::DDNS_NOT_REGISTERED, ""},
      {"not registered wins over a link",
       Page(kHeaders, "DVR_Error=2 <a HREF=\"http://203.0.113.7:80/\">x</a>"),
       vms::DDNS_NOT_REGISTERED, ""},
      {"no Location", Page("Server: ddns\r\n", "<a HREF=\"http://203.0.113.7:80/\">x</a>"),
       vms::DDNS_NOT_FOUND, ""},
      {"no Server", Page("Location: /\r\n", "<a HREF=\"http://203.0.113.7:80/\">x</a>"),
       vms::DDNS_NOT_FOUND, ""},
      {"no link", Page(kHeaders, "nothing here"), vms::DDNS_NOT_FOUND, ""},
      {"link with neither port nor path", Page(kHeaders, "<a HREF=\"http://203.0.113.7\">x</a>"),
       vms::DDNS_NOT_FOUND, ""},
      {"empty host", Page(kHeaders, "<a HREF=\"http://:8080/\">x</a>"), vms::DDNS_NOT_FOUND, ""},
      {"host with markup", Page(kHeaders, "<a HREF=\"http://cam<b>x.net:80/\">x</a>"),
       vms::DDNS_NOT_FOUND, ""},
      {"host with a space", Page(kHeaders, "<a HREF=\"http://cam x.net:80/\">x</a>"),
       vms::DDNS_NOT_FOUND, ""},
      {"empty label", Page(kHeaders, "<a HREF=\"http://cam..net:80/\">x</a>"), vms::DDNS_NOT_FOUND,
       ""},
      {"label over 63",
       Page(kHeaders, "<a HREF=\"http://" + std::string(64, 'a') + ".net:80/\">x</a>"),
       vms::DDNS_NOT_FOUND, ""},
      {"host of 253 characters", Page(kHeaders, "<a HREF=\"http://" + host253 + ":80/\">x</a>"),
       vms::DDNS_OK, host253},
      {"host of 255 characters",
       Page(kHeaders, "<a HREF=\"http://" + host253 + "ab:80/\">x</a>"),
       vms::DDNS_NOT_FOUND, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // found starts as "unchanged", so every failed row proves the output was left alone.
    std::string found = "unchanged";
    EXPECT_EQ(vms::ParseDdnsPage(c.page, &found), c.result);
    EXPECT_EQ(found, c.result == vms::DDNS_OK ? c.found : "unchanged");
  }
}

// A web server on 127.0.0.1 at a port of the system's choosing, for one connection.
// Serve() accepts it on a thread, reads the request and hands the connection to the
// handler; the connection is closed once the client has closed its side.
class HttpResponder {
 public:
  using Handler = std::function<void(int conn)>;

  // The socket is bound to an ephemeral loopback port with a backlog of 4, and the port is read
  // back so the client knows where to connect.
  HttpResponder() : listen_(net::TcpSocket()) {
    EXPECT_TRUE(net::BindEphemeralLoopback(listen_));
    EXPECT_EQ(::listen(listen_, 4), 0);
    port_ = net::LocalPort(listen_);
  }
  ~HttpResponder() {
    // Joining before closing keeps the serving thread from ever using a closed listen descriptor.
    Join();
    net::CloseHard(listen_);
  }

  uint16_t port() const { return port_; }

  // Each call replaces thread_, so the previous one must already have been joined; assigning over
  // a joinable std::thread terminates the program.
  void Serve(Handler handler) {
    request_.clear();
    thread_ = std::thread([this, handler] {
      // If nobody connects within 20 s, the thread ends without running the handler.
      if (net::WaitReadable(listen_, 20000) != net::Ready::Yes) return;
      int conn = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);  // blocking
      if (conn < 0) return;
      // Reading stops at the blank line that ends the request header; no request body is waited
      // for.
      while (request_.find("\r\n\r\n") == std::string::npos) {
        if (net::WaitReadable(conn, 20000) != net::Ready::Yes) break;
        char buf[1024];
        const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
        if (n <= 0) break;
        request_.append(buf, static_cast<size_t>(n));
      }
      // The handler runs even if the request arrived only in part, so that tests for failing
      // clients still get an answer.
      handler(conn);
      // The connection is held open until the client closes it, so the client's own end-of-page or
      // time-limit logic decides when the exchange is over.
      WaitForClose(conn);
      ::close(conn);
    });
  }

  // Loops over partial sends. MSG_NOSIGNAL turns a write to a closed peer into an error return
  // instead of SIGPIPE.
  static void Send(int conn, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(conn, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;  // the client may have given up; that is its right
      sent += static_cast<size_t>(n);
    }
  }

  // Drains input until the peer closes (recv returns 0), an error occurs, or 20 s pass in silence.
  static void WaitForClose(int conn) {
    char buf[4096];
    while (net::WaitReadable(conn, 20000) == net::Ready::Yes &&
           ::recv(conn, buf, sizeof buf, 0) > 0) {
    }
  }

  // A zero-timeout check of the listen socket: it is readable when a connection is waiting in the
  // backlog.
  bool ConnectionPending() { return net::WaitReadable(listen_, 0) == net::Ready::Yes; }

  std::string Request() {
    // Joining first means request_ is complete and no longer being written by the thread.
    Join();
    return request_;
  }

 private:
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  SOCKET listen_;
  uint16_t port_ = 0;
  std::thread thread_;
  std::string request_;
};

class DdnsLookupTest : public ::testing::Test {
 protected:
  DdnsLookupTest() { ep_.ddnsWebPort = server_.port(); }

  // The stop callback reads stop_ through atomic_ref because the serving thread writes it in
  // StopEndsTheWaitForThePage.
  int Lookup(std::string_view text) {
    return vms::DdnsHttpLookup(
        text, net::kLoopbackAddr, ep_, [this] { return std::atomic_ref<int32_t>(stop_).load() != 0; }, &found_,
        &timedOut_);
  }

  HttpResponder server_;
  vms::ResolverEndpoints ep_;
  int32_t stop_ = 0;
  std::string found_;
  // Starts true, so a test expecting false can only pass if the look-up wrote the flag.
  bool timedOut_ = true;
};

TEST_F(DdnsLookupTest, ReadsTheAddressFromThePage) {
  const std::string page =
      Page(kHeaders, "<a HREF=\"http://203.0.113.7:8080/\">" + std::string(3000, 'x') + "</a>");
  server_.Serve([&](int conn) {
    // In pieces, the end marker split across two of them.
    const size_t cut = page.find("</body>") + 3;
    HttpResponder::Send(conn, page.substr(0, 100));
    HttpResponder::Send(conn, page.substr(100, cut - 100));
    HttpResponder::Send(conn, page.substr(cut));
  });
  EXPECT_EQ(Lookup("cam7.second-ddns.example"), vms::DDNS_OK);
  EXPECT_EQ(found_, "203.0.113.7");
  EXPECT_FALSE(timedOut_);
  // The request must be exactly this: GET / with the looked-up name as Host, and nothing else.
  EXPECT_EQ(server_.Request(),
            "GET / HTTP/1.1\r\nAccept: */*\r\nUser-Agent: Mozilla/4.0\r\n"
            "Host: cam7.second-ddns.example\r\n\r\n");
}

TEST_F(DdnsLookupTest, PagesThatDoNotComplete) {
  struct Case {
    const char* what;
    std::string sent;
    bool closeAfter;  // else the server keeps the connection open without a word more
    int result;
    bool timedOut;
  };
  const std::string head = "HTTP/1.1 200 OK\r\n" + kHeaders + "\r\n<html><body>";
  // The rows test four outcomes. A close with no data gives NOT_FOUND, and a close before
  // "</body>" gives READ_FAILED. 70000 bytes with no end within 64 KB gives NOT_FOUND. An open
  // connection with no end in 3 s gives READ_FAILED with timedOut set.
  const Case cases[] = {
      {"closed without a word", "", true, vms::DDNS_NOT_FOUND, false},
      {"closed before the end", head, true, vms::DDNS_READ_FAILED, false},
      {"no end within 64 KB", head + std::string(70000, 'x') + "</body>", false,
       vms::DDNS_NOT_FOUND, false},
      {"not complete 3 s after it began", head, false, vms::DDNS_READ_FAILED, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.Serve([&](int conn) {
      HttpResponder::Send(conn, c.sent);
      // SHUT_WR sends end-of-stream while the thread keeps reading until the client closes.
      if (c.closeAfter) ::shutdown(conn, SHUT_WR);
    });
    EXPECT_EQ(Lookup("cam7.second-ddns.example"), c.result);
    EXPECT_EQ(timedOut_, c.timedOut);
    // Request() also joins this step's thread before the next Serve reuses thread_; a non-empty
    // request shows the client did connect and send.
    EXPECT_FALSE(server_.Request().empty());
  }
}

TEST_F(DdnsLookupTest, StopEndsTheWaitForThePage) {
  // The handler sends nothing and only raises stop_, so only the stop callback can end the
  // look-up's wait.
  server_.Serve([&](int) { std::atomic_ref<int32_t>(stop_).store(1); });
  EXPECT_EQ(Lookup("cam7.second-ddns.example"), vms::DDNS_STOPPING);
  EXPECT_FALSE(timedOut_);
}

TEST_F(DdnsLookupTest, RefusedAddressTextsMakeNoConnection) {
  // The refused texts are the empty text, a CR LF header injection, a trailing LF, an embedded NUL
  // (the length is given so the NUL is kept) and 260 characters.
  const std::string refused[] = {"", "cam\r\nX-Injected: 1", "cam\n", std::string("cam\0x", 5),
                                 std::string(260, 'a')};
  for (const std::string& text : refused) {
    EXPECT_EQ(Lookup(text), vms::DDNS_NOT_FOUND) << text;
  }
  // Serve is never called here; an empty backlog shows that no refused text led to a connect.
  EXPECT_FALSE(server_.ConnectionPending());
}

TEST_F(DdnsLookupTest, ConnectionRefused) {
  // A bound port nobody listens on.
  SOCKET closed = net::TcpSocket();
  ASSERT_TRUE(net::BindEphemeralLoopback(closed));
  ep_.ddnsWebPort = net::LocalPort(closed);
  EXPECT_EQ(Lookup("cam7.second-ddns.example"), vms::DDNS_NOT_FOUND);
  net::CloseHard(closed);
}

}  // namespace
