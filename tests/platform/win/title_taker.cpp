// Takes the place of a window title's socket as a process of another user could in a
// folder open to it, for the tests of who is asked for a window by its title. Plain C
// library only, so that it runs as another user from a copy.
// Usage: title_taker SOCKET
// Moves the socket file aside and listens on a socket of its own in its place; prints
// "uid=U", then "bound" or "refused REASON". It answers every request it is sent as the
// holder of the title would (that the title is held, and the message taken); when its
// input ends, prints "accepted N": the connections made to its socket.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool ReadAll(int fd, unsigned char* p, size_t n) {
  while (n > 0) {
    const ssize_t k = recv(fd, p, n, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const char* path = argv[1];
  std::printf("uid=%u\n", static_cast<unsigned>(getuid()));
  sockaddr_un addr{};
  if (std::strlen(path) >= sizeof addr.sun_path) return 2;
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (rename(path, (std::string(path) + ".moved").c_str()) != 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || chmod(path, 0666) != 0 ||
      listen(fd, 8) != 0) {
    std::printf("refused %s\n", std::strerror(errno));
    std::fflush(stdout);
    return 1;
  }
  std::printf("bound\n");
  std::fflush(stdout);
  int accepted = 0;
  for (;;) {
    pollfd fds[2] = {{0, POLLIN, 0}, {fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents & POLLIN) {
      const int client = accept(fd, nullptr, nullptr);
      if (client >= 0) {
        ++accepted;
        // A request: 32 bytes, the title's length at byte 24, then the title. The answer
        // says "taken".
        const timeval wait{30, 0};
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        unsigned char request[32 + 1024];
        uint32_t title = 0;
        if (ReadAll(client, request, 32)) {
          std::memcpy(&title, request + 24, sizeof title);
          if (title <= 1024 && ReadAll(client, request + 32, title)) {
            const char yes = 1;
            [[maybe_unused]] const ssize_t sent = send(client, &yes, 1, MSG_NOSIGNAL);
          }
        }
        close(client);
      }
    }
    if (fds[0].revents != 0) {
      char line[64];
      if (read(0, line, sizeof line) <= 0) break;
    }
  }
  // The connections made before the input ended wait in the queue still, whether or not
  // the poll above saw them: each is counted.
  if (fcntl(fd, F_SETFL, O_NONBLOCK) == 0) {
    for (int client; (client = accept(fd, nullptr, nullptr)) >= 0;) {
      ++accepted;
      close(client);
    }
  }
  std::printf("accepted %d\n", accepted);
  std::fflush(stdout);
  unlink(path);
  return 0;
}
