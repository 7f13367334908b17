// POSIX sockets in the manner the engine was written for: non-blocking sockets, a poll
// in place of event selection, and hard closes (linger on, 0 seconds).
#pragma once

#include <cstddef>
#include <cstdint>

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

namespace net {

// Non-blocking IPv4 sockets; INVALID_SOCKET on failure. Close-on-exec always.
SOCKET UdpSocket();
SOCKET TcpSocket();

bool SetBufferSizes(SOCKET s, int sendBytes, int recvBytes);  // a value <= 0 is left as is
// Linger {on, 0 s} and close: a TCP connection is reset, nothing lingers in TIME_WAIT.
void CloseHard(SOCKET& s);

// Binds to 127.0.0.1, trying ports first..last in turn with pauseMs between failed tries.
// Returns the bound port, 0 when none could be bound. stop, when given, ends the search early.
uint16_t BindLoopback(SOCKET s, uint16_t first, uint16_t last, unsigned pauseMs,
                      const volatile int* stop = nullptr);

enum class Ready { Yes, Timeout, Error };
// Waits at most ms for the socket to become readable / writable.
Ready WaitReadable(SOCKET s, int ms);
Ready WaitWritable(SOCKET s, int ms);

// One datagram to 127.0.0.1:port. Returns bytes sent or -1.
long SendToLoopback(SOCKET s, uint16_t port, const void* data, size_t len);
// One datagram; the sender's IPv4 address and port (host order) are returned when asked.
// Returns the datagram length, 0 for an empty one, -1 when nothing is waiting or on error.
long RecvFrom(SOCKET s, void* buf, size_t cap, uint32_t* fromAddr, uint16_t* fromPort);
// The local port a socket is bound to (host order), 0 when unbound. For an unbound UDP
// socket, BindEphemeralLoopback binds it to 127.0.0.1 on a port the system picks.
uint16_t LocalPort(SOCKET s);
bool BindEphemeralLoopback(SOCKET s);

constexpr uint32_t kLoopbackAddr = 0x7F000001u;  // 127.0.0.1, host order

}  // namespace net
