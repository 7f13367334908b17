/*
 * Thin wrappers over POSIX IPv4 sockets for loopback use. The sockets made here are nonblocking
 * and close-on-exec. Binding and sending target kLoopbackAddr, given in host order. Sends and
 * receives retry on EINTR, and waiting is done through poll in WaitReadable and WaitWritable,
 * which return Ready.
 */
#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace net {
namespace {

sockaddr_in LoopbackAddr(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(kLoopbackAddr);
  return a;
}

// nanosleep writes the time left into ts, so an interrupted pause resumes for the rest instead of
// restarting.
void PauseMs(unsigned ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// ms follows poll: negative waits without limit, 0 only checks. A retry after EINTR starts the
// full ms again.
Ready WaitFor(SOCKET s, short events, int ms) {
  if (s < 0) return Ready::Error;
  pollfd p{s, events, 0};
  int r;
  do {
    r = poll(&p, 1, ms);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return Ready::Error;
  if (r == 0) return Ready::Timeout;
  if (p.revents & (events)) return Ready::Yes;
  return Ready::Error;  // POLLERR, POLLHUP without data, POLLNVAL
}

}  // namespace

SOCKET UdpSocket() {
  return ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

SOCKET TcpSocket() {
  return ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

bool SetBufferSizes(SOCKET s, int sendBytes, int recvBytes) {
  bool ok = true;
  if (sendBytes > 0) ok &= setsockopt(s, SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof sendBytes) == 0;
  if (recvBytes > 0) ok &= setsockopt(s, SOL_SOCKET, SO_RCVBUF, &recvBytes, sizeof recvBytes) == 0;
  return ok;
}

// Linger on with zero time makes close drop unsent data and, for TCP, send a reset; s becomes
// INVALID_SOCKET, so a second call does nothing.
void CloseHard(SOCKET& s) {
  if (s < 0) return;
  linger l{1, 0};
  setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(s);
  s = INVALID_SOCKET;
}

// The unsigned counter lets last be 65535 without wrapping. stop is read after each failed bind,
// so a stop ends the search within one pause.
uint16_t BindLoopback(SOCKET s, uint16_t first, uint16_t last, unsigned pauseMs,
                      const volatile int* stop) {
  for (unsigned port = first; port <= last; ++port) {
    sockaddr_in a = LoopbackAddr(static_cast<uint16_t>(port));
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return static_cast<uint16_t>(port);
    if (stop && *stop) return 0;
    if (pauseMs) PauseMs(pauseMs);
  }
  return 0;
}

Ready WaitReadable(SOCKET s, int ms) { return WaitFor(s, POLLIN, ms); }
Ready WaitWritable(SOCKET s, int ms) { return WaitFor(s, POLLOUT, ms); }

// Byte count, or -1 with errno; on a socket from UdpSocket a full buffer gives EAGAIN instead of
// blocking.
long SendToLoopback(SOCKET s, uint16_t port, const void* data, size_t len) {
  if (s < 0 || port == 0) return -1;
  sockaddr_in a = LoopbackAddr(port);
  ssize_t n;
  do {
    n = ::sendto(s, data, len, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } while (n < 0 && errno == EINTR);
  return n;
}

long RecvFrom(SOCKET s, void* buf, size_t cap, uint32_t* fromAddr, uint16_t* fromPort) {
  sockaddr_in from{};
  socklen_t fl = sizeof from;
  ssize_t n;
  do {
    n = ::recvfrom(s, buf, cap, 0, reinterpret_cast<sockaddr*>(&from), &fl);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  // The sender's address and port are 0 when the source is not IPv4.
  if (fromAddr) *fromAddr = from.sin_family == AF_INET ? ntohl(from.sin_addr.s_addr) : 0;
  if (fromPort) *fromPort = from.sin_family == AF_INET ? ntohs(from.sin_port) : 0;
  return n;
}

uint16_t LocalPort(SOCKET s) {
  sockaddr_in a{};
  socklen_t l = sizeof a;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&a), &l) != 0 || a.sin_family != AF_INET) return 0;
  return ntohs(a.sin_port);
}

// Port 0 lets the system choose; LocalPort reads the choice back.
bool BindEphemeralLoopback(SOCKET s) {
  sockaddr_in a = LoopbackAddr(0);
  return ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

}  // namespace net
