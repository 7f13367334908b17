// Datagram ports of one user's processes: Unix-domain datagram sockets named by number in
// the user's private folder (UserInstanceFolder, platform/win/instance.h). Port p is the
// socket "port-<p>" there; the process that binds it holds the named mutex "port-<p>"
// for its life, so that two processes never take the same port and a socket file left by
// a process that ended is taken over. Only processes that may enter the folder (the
// user's own, and root) can reach a port; every datagram carries its sender's
// credentials, which the receiver can check. Before every send the folder is checked to
// be still closed to others and the port's path to be a socket of the user: one that
// another user put there while the folder stood open is never sent to.
//
// A port's receive queue holds only a few datagrams (net.unix.max_dgram_qlen, 10 by
// default) from other sockets, and the datagrams that a socket sends to its own port
// count against that length while they wait to be read; a sender waits (SetSendWait)
// while it is full. Datagrams that a socket sends to its own port are not held to that
// length: they wait in the socket's send buffer (AskSendBuffer) until they are read. A
// port that others send to is therefore read as datagrams arrive (the bus does so on a
// thread of its own).
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win/instance.h"

namespace net {

// The address of port in folder; false when it does not fit a socket address.
bool LocalPortAddress(const std::string& folder, uint16_t port, sockaddr_un* addr, socklen_t* length);

class LocalDatagramPort {
 public:
  LocalDatagramPort() = default;
  ~LocalDatagramPort() { Close(); }
  LocalDatagramPort(const LocalDatagramPort&) = delete;
  LocalDatagramPort& operator=(const LocalDatagramPort&) = delete;

  // Takes the first free port from first to last in the user's folder, pausing pauseMs
  // after each port that another process holds or that cannot be taken, and binds its
  // socket. Whatever stands at the port's place and is no socket of the user's is moved
  // aside first (ClearSocketPlace; *did says what was moved, when given). Returns the
  // port; 0 when the folder cannot be used or no port is free (*why says which, when
  // given).
  uint16_t Bind(uint16_t first, uint16_t last, unsigned pauseMs, std::string* why = nullptr,
                std::string* did = nullptr);
  // Removes the socket file and frees the port.
  void Close();

  uint16_t Port() const { return port_; }
  int Fd() const { return fd_; }

  // Asks for bytes of send buffer; past the system's limit the request is forced, which a
  // process with the right to do so gets. Returns what was granted.
  int AskSendBuffer(int bytes);
  // How long a send that may wait waits for room in a full receive queue.
  bool SetSendWait(unsigned ms);

  // Mending the port's place, for the process that holds the port, when a send to it was
  // refused or found nobody: CloseFolder closes the folder to others again when it was
  // opened; BindAgain moves what stands at the port's path aside (another user's socket
  // or folder, put there while the folder stood open) and returns a socket of this port
  // bound there again, with this socket's send buffer and send wait, -1 when it cannot;
  // Adopt makes that socket this port's socket, once what this one holds has been read.
  // *did says what was done.
  bool CloseFolder(std::string* did) const;
  int BindAgain(std::string* did) const;
  void Adopt(int fd);
  // Why the port's place needs mending: the port's path is missing or no socket of the
  // user's. Empty when it stands as it should (the folder's mode is not looked at).
  std::string PlaceFault() const;
  // True when a process of the user's (this one included) holds port: a send to it that
  // finds nobody or is refused meets a place that its holder mends.
  static bool Held(uint16_t port);

  // Refused: the folder lets others in, or the port's path is not a socket of the user
  // (*why says which, when given); nothing was sent.
  enum class Sent { Yes, Full, NoReceiver, Refused, Failed };
  // One datagram from this socket to port of the same folder (its own port included).
  // With wait, a full receive queue is waited on for the send wait; without, Full at once.
  Sent SendTo(uint16_t port, const void* data, size_t length, bool wait, std::string* why = nullptr) const;

  struct Datagram {
    long length = -1;        // -1: nothing waiting, or an error
    bool truncated = false;  // longer than the buffer: cut
    bool hasSender = false;  // the sender's credentials came with it
    uid_t uid = 0;
    pid_t pid = 0;
  };
  // Takes one waiting datagram into buf without waiting. Descriptors sent along with it
  // are closed.
  Datagram Receive(void* buf, size_t capacity) const;

 private:
  // Makes a socket bound at addr that carries its senders' credentials; -1 when it cannot.
  static int BindSocket(const sockaddr_un& addr, socklen_t length);

  int fd_ = -1;
  uint16_t port_ = 0;
  int sendBuffer_ = 0;  // asked for, 0: the system's
  unsigned sendWaitMs_ = 0;
  std::string folder_;
  NamedMutex owner_;
};

}  // namespace net
