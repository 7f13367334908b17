// Sends datagrams to a bus as any other local process could, for the tests of who may
// reach the bus. Plain C library only, so that it runs as another user from a copy.
// Usage: bus_sender (--path SOCKET | --fd N) DATAGRAM...
//   DATAGRAM: "text:BYTES" (sent without a NUL) or "command:CODE" (a 24-byte command)
// Prints "uid=U", then "sent" or "refused REASON" per datagram. Exit code 0 when every
// datagram was sent, 1 otherwise, 2 for a bad command line.
//        bus_sender --replace SOCKET
// Moves the socket file aside and binds a socket of its own in its place, as a process of
// another user could in a folder open to it; prints "uid=U", then "bound" or "refused
// REASON"; when its input ends, "received N": the datagrams that reached its socket.
//        bus_sender --flood SOCKET COUNT BYTES
// Sends COUNT datagrams of BYTES bytes of no format of the bus to the socket as fast as it
// may, waiting whenever its queue is full, as a careless process of the user could; prints
// "pid=P", "half" once half of them are sent, then "flooded N": those that were sent.
//        bus_sender --fork-flood SOCKET CHILDREN COUNT BYTES
// The same from CHILDREN short-lived processes, forked eight at a time, each sending COUNT
// datagrams and ending; prints "pid=P", then "flooded N": the datagrams that were sent.
//        bus_sender --steady SOCKET COUNT
// Prints "pid=P", waits for the end of its input, then sends COUNT settings texts that
// end in their number, 0 on, as a secondary client sends its statements; prints "sent N".
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Replace(const char* path) {
  std::printf("uid=%u\n", static_cast<unsigned>(getuid()));
  sockaddr_un addr{};
  if (std::strlen(path) >= sizeof addr.sun_path) return 2;
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path);
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (rename(path, (std::string(path) + ".moved").c_str()) != 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || chmod(path, 0666) != 0) {
    std::printf("refused %s\n", std::strerror(errno));
    std::fflush(stdout);
    return 1;
  }
  std::printf("bound\n");
  std::fflush(stdout);
  char line[64];
  while (read(0, line, sizeof line) > 0) {
  }
  int received = 0;
  char datagram[2048];
  while (recv(fd, datagram, sizeof datagram, MSG_DONTWAIT) >= 0) ++received;
  std::printf("received %d\n", received);
  std::fflush(stdout);
  unlink(path);
  return 0;
}

// Sends count datagrams of bytes bytes to path from one socket; those that were sent.
int SendAll(const char* path, int count, int bytes) {
  sockaddr_un addr{};
  if (std::strlen(path) >= sizeof addr.sun_path) return 0;
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path);
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const std::string datagram(static_cast<size_t>(bytes), 'x');
  int sent = 0;
  for (int i = 0; i < count; ++i) {
    if (sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) ==
        static_cast<ssize_t>(datagram.size())) {
      ++sent;
    }
  }
  close(fd);
  return sent;
}

int Flood(const char* path, int count, int bytes) {
  std::printf("pid=%d\n", static_cast<int>(getpid()));
  std::fflush(stdout);
  if (std::strlen(path) >= sizeof sockaddr_un::sun_path || count <= 0 || bytes <= 0 || bytes > 4096) return 2;
  int sent = SendAll(path, count / 2, bytes);
  std::printf("half\n");
  std::fflush(stdout);
  sent += SendAll(path, count - count / 2, bytes);
  std::printf("flooded %d\n", sent);
  std::fflush(stdout);
  return sent == count ? 0 : 1;
}

int ForkFlood(const char* path, int children, int count, int bytes) {
  std::printf("pid=%d\n", static_cast<int>(getpid()));
  std::fflush(stdout);
  if (children <= 0 || children > 1000 || count <= 0 || count > 1000 || bytes <= 0 || bytes > 4096) return 2;
  int sent = 0;
  for (int first = 0; first < children; first += 8) {
    int running = 0;
    for (int i = first; i < children && i < first + 8; ++i) {
      const pid_t child = fork();
      if (child == 0) _exit(SendAll(path, count, bytes) == count ? 0 : 1);
      if (child > 0) ++running;
    }
    for (; running > 0; --running) {
      int status = 0;
      if (wait(&status) > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) sent += count;
    }
  }
  std::printf("flooded %d\n", sent);
  std::fflush(stdout);
  return sent == children * count ? 0 : 1;
}

int Steady(const char* path, int count) {
  std::printf("pid=%d\n", static_cast<int>(getpid()));
  std::fflush(stdout);
  sockaddr_un addr{};
  if (std::strlen(path) >= sizeof addr.sun_path || count <= 0 || count > 100000) return 2;
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path);
  char line[64];
  while (read(0, line, sizeof line) > 0) {
  }
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int sent = 0;
  for (int i = 0; i < count; ++i) {
    const std::string text = "$GROUPINFO:UPDATE t_groupList SET f_tryConnect = " + std::to_string(i);
    if (sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) ==
        static_cast<ssize_t>(text.size())) {
      ++sent;
    }
  }
  std::printf("sent %d\n", sent);
  std::fflush(stdout);
  return sent == count ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--replace") == 0) return Replace(argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "--flood") == 0) return Flood(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (argc == 6 && std::strcmp(argv[1], "--fork-flood") == 0) {
    return ForkFlood(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  }
  if (argc == 4 && std::strcmp(argv[1], "--steady") == 0) return Steady(argv[2], std::atoi(argv[3]));
  if (argc < 4) return 2;
  const std::string mode = argv[1];
  int fd = -1;
  sockaddr_un addr{};
  if (mode == "--path") {
    if (std::strlen(argv[2]) >= sizeof addr.sun_path) return 2;
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, argv[2]);
    fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  } else if (mode == "--fd") {
    fd = std::atoi(argv[2]);
  } else {
    return 2;
  }
  std::printf("uid=%u\n", static_cast<unsigned>(getuid()));
  bool all = true;
  for (int i = 3; i < argc; ++i) {
    const std::string item = argv[i];
    std::string bytes;
    if (item.rfind("text:", 0) == 0) {
      bytes = item.substr(5);
    } else if (item.rfind("command:", 0) == 0) {
      const int32_t command[6] = {static_cast<int32_t>(std::atoi(item.c_str() + 8)), 0, 0, 0, 0, 0};
      bytes.assign(reinterpret_cast<const char*>(command), sizeof command);
    } else {
      return 2;
    }
    const ssize_t n = mode == "--path"
                          ? sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr)
                          : send(fd, bytes.data(), bytes.size(), 0);
    if (n == static_cast<ssize_t>(bytes.size())) {
      std::printf("sent\n");
    } else {
      std::printf("refused %s\n", n < 0 ? std::strerror(errno) : "short");
      all = false;
    }
  }
  std::fflush(stdout);
  return all ? 0 : 1;
}
