/*
 * Binds and drives one Unix-domain datagram socket per port in the user's instance folder. Bind
 * walks the port range, taking the port's named mutex before touching its socket file, and keeps
 * fd_, port_ and folder_ until Close; Close unlinks the file before it lets the mutex go. SendTo
 * checks the destination's place and then sends, and Receive reads one datagram without waiting.
 * BindAgain, Adopt and PlaceFault mend a port whose path was disturbed. BindAgain reuses the send
 * buffer and send wait that AskSendBuffer and SetSendWait recorded.
 */
#include "platform/net/local_datagram.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/mutex.h"
#include "platform/win/thread.h"

namespace net {

namespace {

// Port 5000 gives "port-5000"; the same name is both the socket's file name in the folder and the
// named mutex that Bind and Held use.
std::string PortName(uint16_t port) { return "port-" + std::to_string(port); }

// 0 when getsockopt fails, so a caller's comparison with the requested size counts the request as
// not granted.
int SendBufferOf(int fd) {
  int value = 0;
  socklen_t length = sizeof value;
  return getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &value, &length) == 0 ? value : 0;
}

// Room for the sender's credentials and for a few descriptors, which are closed.
constexpr size_t kControlBytes = CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(16 * sizeof(int));

}  // namespace

// The length counts the header up to sun_path plus the path and its NUL: folder "/run/u" and port
// 7 give "/run/u/port-7", 13 characters, so offsetof plus 14.
bool LocalPortAddress(const std::string& folder, uint16_t port, sockaddr_un* addr, socklen_t* length) {
  const std::string path = folder + "/" + PortName(port);
  // An empty folder is refused rather than yielding "/port-<p>" at the root; a path of sizeof
  // sun_path characters or more leaves no room for the NUL.
  if (folder.empty() || path.size() >= sizeof addr->sun_path) return false;
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

uint16_t LocalDatagramPort::Bind(uint16_t first, uint16_t last, unsigned pauseMs, std::string* why,
                                 std::string* did) {
  // Any port bound before is given up first, so a repeated Bind does not keep the old socket or
  // mutex.
  Close();
  std::string folder;
  if (!UserInstanceFolder(&folder, why)) return 0;
  std::string failed;  // why the last port that no other process held could not be taken
  for (unsigned p = first; p <= last; ++p) {
    const uint16_t port = static_cast<uint16_t>(p);
    bool held = false;
    std::string reason;
    // A port that another process holds is skipped without touching failed, so failed keeps only
    // the faults of ports nobody held.
    if (!owner_.Create(PortName(port), &held, &reason)) {
      if (!held) failed = reason;
      if (pauseMs != 0) Sleep(pauseMs);
      continue;
    }
    sockaddr_un addr;
    socklen_t length = 0;
    // Port numbers only grow along the loop, so their names never get shorter: once a path does
    // not fit, no later port's would, and the search ends with the mutex given back.
    if (!LocalPortAddress(folder, port, &addr, &length)) {
      if (why != nullptr) *why = "the path of " + folder + " is too long for local sockets";
      owner_.Close();
      return 0;
    }
    // The port is ours: whatever stands at its place is moved aside, a socket file of the
    // user's there was left by a process that has ended.
    std::string moved;
    // Its result is not looked at; *did gathers each attempt's moves, joined by "; ".
    ClearSocketPlace(folder, addr.sun_path, &moved);
    if (did != nullptr && !moved.empty()) *did += (did->empty() ? "" : "; ") + moved;
    // On failure the mutex is given back and the next port is tried, with the reason kept for the
    // final message.
    fd_ = BindSocket(addr, length);
    if (fd_ < 0) {
      failed = std::string("cannot bind ") + addr.sun_path + ": " + std::strerror(errno);
      owner_.Close();
      if (pauseMs != 0) Sleep(pauseMs);
      continue;
    }
    // Only this path fills port_ and folder_; owner_ keeps the mutex until Close.
    port_ = port;
    folder_ = folder;
    return port;
  }
  if (why != nullptr) {
    *why = "no free port from " + std::to_string(first) + " to " + std::to_string(last) + " in " + folder;
    if (!failed.empty()) *why += " (" + failed + ")";
  }
  return 0;
}

// Each failure path restores errno after close or unlink, so Bind's strerror names the call that
// failed. Once bind succeeds the file exists, so a failing chmod or SO_PASSCRED also unlinks it.
// SO_PASSCRED makes received datagrams carry the SCM_CREDENTIALS that Receive reads.
int LocalDatagramPort::BindSocket(const sockaddr_un& addr, socklen_t length) {
  const int one = 1;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  if (chmod(addr.sun_path, 0600) != 0 || setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &one, sizeof one) != 0) {
    const int error = errno;
    unlink(addr.sun_path);
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// False when nothing is bound; otherwise CloseFolderAgain's result for the bound folder.
bool LocalDatagramPort::CloseFolder(std::string* did) const { return fd_ >= 0 && CloseFolderAgain(folder_, did); }

// The new socket stays apart from fd_ until Adopt. did is dereferenced at the end without a check,
// so callers must pass a string.
int LocalDatagramPort::BindAgain(std::string* did) const {
  sockaddr_un addr;
  socklen_t length = 0;
  if (fd_ < 0 || !LocalPortAddress(folder_, port_, &addr, &length)) return -1;
  // The port is held here, so whatever socket of the user's is left at its path is no
  // process's: the one this socket was bound to has gone from there.
  if (!ClearSocketPlace(folder_, addr.sun_path, did)) return -1;
  const int fd = BindSocket(addr, length);
  if (fd < 0) return -1;
  // The same two steps as AskSendBuffer: plain SO_SNDBUF first, SO_SNDBUFFORCE only when the
  // read-back size falls short.
  if (sendBuffer_ > 0) {
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer_, sizeof sendBuffer_);
    if (SendBufferOf(fd) < sendBuffer_) setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &sendBuffer_, sizeof sendBuffer_);
  }
  // sendWaitMs_ 2500 becomes 2 s and 500000 us; 0 leaves sends without a time limit.
  const timeval tv{static_cast<time_t>(sendWaitMs_ / 1000), static_cast<suseconds_t>(sendWaitMs_ % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (!did->empty()) *did += "; ";
  *did += std::string("port ") + std::to_string(port_) + " is bound at " + addr.sun_path + " again";
  return fd;
}

// lstat reports a symlink at the path instead of following it; a socket owned by another uid is a
// fault too.
std::string LocalDatagramPort::PlaceFault() const {
  sockaddr_un addr;
  socklen_t length = 0;
  if (fd_ < 0 || !LocalPortAddress(folder_, port_, &addr, &length)) return {};
  struct stat st {};
  if (lstat(addr.sun_path, &st) != 0) return std::string(addr.sun_path) + " is missing";
  if (!S_ISSOCK(st.st_mode) || st.st_uid != getuid()) return std::string(addr.sun_path) + " is not the port's socket";
  return {};
}

// Port 0 is never held: Bind returns 0 for failure, so it names no port.
bool LocalDatagramPort::Held(uint16_t port) { return port != 0 && NamedMutex::Exists(PortName(port)); }

// dup2 puts fd's socket under fd_'s number, so Fd() and anything polling it stay valid; when
// nothing is bound, fd is only closed.
void LocalDatagramPort::Adopt(int fd) {
  if (fd < 0) return;
  if (fd_ >= 0) dup2(fd, fd_);  // in one step: every user of fd_ has one socket or the other
  close(fd);
}

// Bind and the destructor call this too, so every field is reset whether or not a port was bound.
void LocalDatagramPort::Close() {
  if (fd_ >= 0) {
    sockaddr_un addr;
    socklen_t length = 0;
    if (port_ != 0 && LocalPortAddress(folder_, port_, &addr, &length)) unlink(addr.sun_path);
    close(fd_);
  }
  fd_ = -1;
  port_ = 0;
  sendBuffer_ = 0;
  sendWaitMs_ = 0;
  folder_.clear();
  owner_.Close();  // after the file is gone: the next owner finds none
}

// The request is recorded before it is known to be granted, so BindAgain asks the same. Past the
// system's limit SO_SNDBUF is capped and SO_SNDBUFFORCE is tried; without the right to force,
// granted stays at the capped size.
int LocalDatagramPort::AskSendBuffer(int bytes) {
  if (fd_ < 0) return 0;
  sendBuffer_ = bytes;
  setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
  int granted = SendBufferOf(fd_);
  if (granted < bytes) {
    setsockopt(fd_, SOL_SOCKET, SO_SNDBUFFORCE, &bytes, sizeof bytes);
    granted = SendBufferOf(fd_);
  }
  return granted;
}

// The wait is recorded even when nothing is bound, for BindAgain; false then, or when setsockopt
// fails.
bool LocalDatagramPort::SetSendWait(unsigned ms) {
  sendWaitMs_ = ms;
  const timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000) * 1000};
  return fd_ >= 0 && setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

LocalDatagramPort::Sent LocalDatagramPort::SendTo(uint16_t port, const void* data, size_t length, bool wait,
                                                  std::string* why) const {
  sockaddr_un addr;
  socklen_t addrLength = 0;
  if (fd_ < 0 || port == 0 || !LocalPortAddress(folder_, port, &addr, &addrLength)) return Sent::Failed;
  // The destination's place is checked before every send; a fault gives Refused and nothing is
  // sent.
  std::string fault = LocalSocketFault(folder_, addr.sun_path);
  if (!fault.empty()) {
    if (why != nullptr) *why = std::move(fault);
    return Sent::Refused;
  }
  // Only a waiting send counts as a wait for another process; without wait, MSG_DONTWAIT makes a
  // full queue return Full at once.
  if (wait) lockcheck::RefuseWait("a send that waits for room");
  const int flags = MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT);
  ssize_t n;
  do {
    n = sendto(fd_, data, length, flags, reinterpret_cast<sockaddr*>(&addr), addrLength);
  } while (n < 0 && errno == EINTR);
  // A datagram goes whole or not at all; a short count is reported as Failed.
  if (n >= 0) return static_cast<size_t>(n) == length ? Sent::Yes : Sent::Failed;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return Sent::Full;
  // ENOENT: no file at the path; ECONNREFUSED: a file with no bound socket behind it.
  if (errno == ENOENT || errno == ECONNREFUSED) return Sent::NoReceiver;
  return Sent::Failed;
}

LocalDatagramPort::Datagram LocalDatagramPort::Receive(void* buf, size_t capacity) const {
  Datagram d;
  if (fd_ < 0) return d;
  iovec iov{buf, capacity};
  // Aligned so the CMSG macros read cmsghdr fields in place. MSG_CMSG_CLOEXEC keeps received
  // descriptors out of any child started before they are closed.
  alignas(cmsghdr) char control[kControlBytes];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = recvmsg(fd_, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return d;
  d.length = n;
  d.truncated = (msg.msg_flags & MSG_TRUNC) != 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET) continue;
    // The length check keeps a short header from being read past its end.
    if (c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
      ucred sender{};
      std::memcpy(&sender, CMSG_DATA(c), sizeof sender);
      d.hasSender = true;
      d.uid = sender.uid;
      d.pid = sender.pid;
    } else if (c->cmsg_type == SCM_RIGHTS) {
      // The count comes from the payload length: a cmsg_len of CMSG_LEN(12) holds 3 ints. Each is
      // closed at once, so none stays open here.
      const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
        close(fd);
      }
    }
  }
  return d;
}

}  // namespace net
