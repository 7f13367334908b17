#include "platform/win/instance.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include <QLoggingCategory>

#include "platform/mutex.h"
#include "platform/win/window.h"

namespace {

constexpr uint32_t kMagic = 0x57534D56u;  // "VMSW"
constexpr size_t kMaxTitle = 1024;
constexpr int kIoTimeoutMs = 2000;

// One request on a title's socket; the title's bytes follow it. The answer is one byte:
// 1 taken, 0 not.
struct Request {
  uint32_t magic;
  uint32_t msg;
  int64_t wParam;
  int64_t lParam;
  uint32_t titleLength;
  uint32_t probe;  // 1: only asks whether the title is held
};
static_assert(sizeof(Request) == 32);

// Why dir cannot serve as a private folder of the user; empty when it can.
std::string FolderFault(const std::string& dir) {
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return dir + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return dir + " is not a folder";
  if (st.st_uid != getuid()) {
    return dir + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  }
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "others may enter " + dir + " (mode " + mode + "; it must be 0700)";
  }
  return {};
}

// The user's home folder: $HOME, else the one of the user database.
std::string HomeFolder() {
  const char* home = getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  std::vector<char> buf(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

// Why the home folder cannot hold the private folder; empty when it can: another user
// who may write there could put a folder of theirs in its place.
std::string HomeFault(const std::string& home) {
  struct stat st {};
  if (stat(home.c_str(), &st) != 0) return "home folder " + home + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "home folder " + home + " is not a folder";
  if ((st.st_uid != getuid() && st.st_uid != 0) || (st.st_mode & 022) != 0) {
    return "others may write in the home folder " + home;
  }
  return {};
}

bool Refuse(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
}

}  // namespace

std::string LocalSocketFault(const std::string& folder, const std::string& path) {
  std::string fault = FolderFault(folder);
  if (!fault.empty()) return fault;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {};
  if (!S_ISSOCK(st.st_mode)) return path + " is not a socket";
  if (st.st_uid != getuid()) return path + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  return {};
}

bool CloseFolderAgain(const std::string& folder, std::string* did) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool closed = false;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) != 0 &&
      fchmod(fd, 0700) == 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    *did = "others could enter " + folder + " (mode " + mode + "); it is closed to them again (0700)";
    closed = true;
  }
  close(fd);
  return closed;
}

namespace {

// What an entry of the given mode is, for the log.
const char* KindOf(mode_t mode) {
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISREG(mode)) return "a file";
  if (S_ISLNK(mode)) return "a link";
  if (S_ISFIFO(mode)) return "a pipe";
  return "an entry of another kind";
}

// The entries moved aside from one place that the folder may hold before each further
// move says how many it holds: they are kept for the user to look at and remove.
constexpr size_t kAsideTold = 100;
// The longest number of an entry moved aside that is read back.
constexpr size_t kAsideDigits = 9;

// The numbers n of the entries "<name>.aside-<n>" that stand in folder.
std::set<unsigned long> AsideNumbers(const std::string& folder, const std::string& name) {
  std::set<unsigned long> numbers;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return numbers;
  const std::string prefix = name + ".aside-";
  while (const dirent* e = readdir(dir)) {
    const std::string_view entry(e->d_name);
    if (entry.size() <= prefix.size() || entry.size() > prefix.size() + kAsideDigits ||
        entry.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    const std::string_view digits = entry.substr(prefix.size());
    if (digits.front() == '0' || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    numbers.insert(std::stoul(std::string(digits)));
  }
  closedir(dir);
  return numbers;
}

// Moves what stands at path in the user's closed folder out of the way when it is no
// socket of the user's (another user's socket or folder put there while the folder stood
// open, or a file, link or folder of the user's own). It is renamed within the folder to
// "<path>.aside-<n>", the lowest number free, never followed nor deleted; however many
// such entries the folder holds, the place is freed, and past kAsideTold of them each
// move says how many there are. True when something was moved; *did says what it was,
// whose, and where it went.
bool MoveForeignEntry(const std::string& folder, const std::string& path, std::string* did) {
  // Only in a folder that is closed: nobody else can put anything there between the look
  // and the move.
  if (!FolderFault(folder).empty()) return false;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  if (S_ISSOCK(st.st_mode) && st.st_uid == getuid()) return false;
  const size_t slash = path.rfind('/');
  const std::set<unsigned long> taken = AsideNumbers(folder, slash == std::string::npos ? path : path.substr(slash + 1));
  // Renamed within the folder, never followed nor deleted: whatever it holds stays whole.
  // Another process of the user's may take a number meanwhile: the next free one is tried.
  unsigned long n = 0;
  auto next = taken.begin();
  for (int tries = 0; tries < 64; ++tries) {
    for (++n; next != taken.end() && *next <= n; ++next) {
      if (*next == n) ++n;
    }
    const std::string aside = path + ".aside-" + std::to_string(n);
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      *did = KindOf(st.st_mode) + std::string(" of user ") + std::to_string(st.st_uid) + " stood at " + path +
             "; it is moved to " + aside;
      if (taken.size() + 1 >= kAsideTold) {
        *did += "; " + folder + " holds " + std::to_string(taken.size() + 1) +
                " entries moved aside from there, kept for the user to look at and remove";
      }
      return true;
    }
    if (errno != EEXIST) break;
  }
  return false;
}

}  // namespace

bool ClearSocketPlace(const std::string& folder, const std::string& path, std::string* did) {
  did->clear();
  MoveForeignEntry(folder, path, did);
  // The caller holds the name of path, so a socket of the user's left there is no
  // process's: it was left by one that has ended.
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid()) unlink(path.c_str());
  return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

bool UserInstanceFolder(std::string* path, std::string* why) {
  std::string dir;
  const char* own = getenv("VMS_INSTANCE_DIR");
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (own != nullptr && *own != '\0') {
    dir = own;
  } else if (runtime != nullptr && *runtime != '\0' && FolderFault(runtime).empty()) {
    dir = std::string(runtime) + "/vms-instance";
  } else {
    const std::string home = HomeFolder();
    if (home.empty()) return Refuse(why, "the user has no home folder");
    const std::string fault = HomeFault(home);
    if (!fault.empty()) return Refuse(why, fault);
    dir = home + "/.vms-instance";
  }
  if (dir.size() > kMaxInstanceFolder) {
    return Refuse(why, "the path of " + dir + " is too long for local sockets (at most " +
                           std::to_string(kMaxInstanceFolder) + " bytes)");
  }
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return Refuse(why, "cannot create " + dir + ": " + std::strerror(errno));
  }
  const std::string fault = FolderFault(dir);
  if (!fault.empty()) return Refuse(why, fault);
  *path = dir;
  return true;
}

namespace {

uint64_t Fnv1a(const std::string& text) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001B3ull;
  }
  return h;
}

std::string Hex(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// A file name for a mutex: the name's plain characters (at most 64) and its hash.
std::string MutexFile(const std::string& dir, const std::string& name) {
  std::string plain;
  for (char c : name) {
    if (plain.size() >= 64) break;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    plain.push_back(ok ? c : '_');
  }
  return dir + "/m-" + plain + "-" + Hex(Fnv1a(name)) + ".lock";
}

// The paths of title's lock and socket in the user's folder (*dir, when given); false
// when the title is empty or too long, or the folder cannot be used (*why says why, when
// given).
bool TitlePaths(const std::string& title, std::string* lockPath, sockaddr_un* addr, std::string* dir = nullptr,
                std::string* why = nullptr) {
  std::string folder;
  if (title.empty() || title.size() > kMaxTitle || !UserInstanceFolder(&folder, why)) return false;
  const std::string base = folder + "/w-" + Hex(Fnv1a(title));
  const std::string sock = base + ".sock";
  if (sock.size() >= sizeof addr->sun_path) return false;
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, sock.c_str(), sock.size() + 1);
  if (lockPath != nullptr) *lockPath = base + ".lock";
  if (dir != nullptr) *dir = folder;
  return true;
}

int OpenLockFile(const std::string& path) {
  return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Reads or writes exactly n bytes before the deadline; false otherwise.
bool Transfer(int fd, void* data, size_t n, bool write,
              std::chrono::steady_clock::time_point deadline) {
  auto* p = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < n) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd pfd{fd, static_cast<short>(write ? POLLOUT : POLLIN), 0};
    const int r = poll(&pfd, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    const ssize_t k = write ? send(fd, p + done, n - done, MSG_NOSIGNAL) : recv(fd, p + done, n - done, 0);
    if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (k <= 0) return false;
    done += static_cast<size_t>(k);
  }
  return true;
}

struct Published {
  HWND hwnd;
  std::string title;
  std::string sockPath;
  int listenFd;
  int lockFd;
  std::string folder;
  // The socket file that listenFd was bound to.
  dev_t dev = 0;
  ino_t ino = 0;
};

// How often the server looks whether its titles' sockets still stand in their places.
constexpr int kTitleCheckMs = 1000;

Q_LOGGING_CATEGORY(lcInstance, "vms.instance", QtWarningMsg)

// Why the process's last request to a title was refused: each reason is logged once,
// until a request gets through again.
class Refusals {
 public:
  void Log(const char* what, const std::string& title, const std::string& why) {
    {
      MutexLock guard(lock_);
      if (why == last_) return;
      last_ = why;
    }
    qCWarning(lcInstance, "Window titles: %s \"%s\": %s", what, title.c_str(), why.c_str());
  }
  void Clear() {
    MutexLock guard(lock_);
    last_.clear();
  }

 private:
  Mutex lock_;
  std::string last_ GUARDED_BY(lock_);
};

Refusals& TitleRefusals() {
  static Refusals refusals;
  return refusals;
}

// The process's server of its published titles: one thread, woken through a pipe.
class TitleService {
 public:
  ~TitleService() {
    {
      MutexLock guard(lock_);
      stop_ = true;
    }
    Wake();
    if (thread_.joinable()) thread_.join();
    for (Published& p : items_) Release(p);
    if (wake_[0] >= 0) close(wake_[0]);
    if (wake_[1] >= 0) close(wake_[1]);
  }

  bool Publish(HWND hwnd, const std::string& title) {
    std::string lockPath;
    sockaddr_un addr;
    std::string why, folder;
    if (!IsWindow(hwnd)) return false;
    if (!TitlePaths(title, &lockPath, &addr, &folder, &why)) {
      if (!why.empty()) TitleRefusals().Log("cannot publish", title, why);
      return false;
    }
    std::string did;
    {
      MutexLock guard(lock_);
      if (stop_ || !StartLocked()) return false;
      Published p{hwnd, title, addr.sun_path, -1, OpenLockFile(lockPath), folder};
      if (p.lockFd < 0) return false;
      if (flock(p.lockFd, LOCK_EX | LOCK_NB) != 0) {
        close(p.lockFd);
        return false;
      }
      // The lock is ours: whatever else stands at the socket's place is moved aside.
      ClearSocketPlace(folder, p.sockPath, &did);
      p.listenFd = Listen(&p);
      if (p.listenFd < 0) {
        why = std::string("cannot listen at ") + p.sockPath + ": " + std::strerror(errno);
        Release(p);
      } else {
        items_.push_back(p);
        Wake();
      }
    }
    if (!did.empty()) qCWarning(lcInstance, "Window titles: %s", did.c_str());
    if (!why.empty()) TitleRefusals().Log("cannot publish", title, why);
    return why.empty();
  }

  void Withdraw(HWND hwnd) {
    MutexLock guard(lock_);
    auto it = items_.begin();
    while (it != items_.end()) {
      if (it->hwnd == hwnd) {
        Release(*it);
        it = items_.erase(it);
      } else {
        ++it;
      }
    }
    Wake();
  }

 private:
  static void Release(Published& p) {
    if (p.listenFd >= 0) {
      unlink(p.sockPath.c_str());
      close(p.listenFd);
      p.listenFd = -1;
    }
    if (p.lockFd >= 0) {
      close(p.lockFd);  // releases the lock
      p.lockFd = -1;
    }
  }

  // A listening socket bound at p's path (which must be free), its file noted in p; -1
  // when it cannot be made.
  static int Listen(Published* p) {
    sockaddr_un addr{};
    if (p->sockPath.size() >= sizeof addr.sun_path) return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, p->sockPath.c_str(), p->sockPath.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      return -1;
    }
    struct stat st {};
    if (chmod(p->sockPath.c_str(), 0600) != 0 || listen(fd, 8) != 0 || lstat(p->sockPath.c_str(), &st) != 0) {
      unlink(p->sockPath.c_str());
      close(fd);
      return -1;
    }
    p->dev = st.st_dev;
    p->ino = st.st_ino;
    return fd;
  }

  // Puts the titles' own sockets back where something else stands in their places (a
  // socket or folder of another user's, put there while the folder stood open, or
  // anything else that is not the title's socket), closing the folder again first; each
  // repair is logged.
  void CheckPlaces() {
    std::vector<std::string> notes;
    {
      MutexLock guard(lock_);
      for (Published& p : items_) {
        struct stat st {};
        if (lstat(p.sockPath.c_str(), &st) == 0 && st.st_dev == p.dev && st.st_ino == p.ino) continue;
        std::string did;
        if (CloseFolderAgain(p.folder, &did)) notes.push_back(did);
        if (!FolderFault(p.folder).empty()) continue;
        const bool free = ClearSocketPlace(p.folder, p.sockPath, &did);
        if (!did.empty()) notes.push_back(did);
        if (!free) continue;
        Published fresh = p;
        const int fd = Listen(&fresh);
        if (fd < 0) continue;
        close(p.listenFd);
        p = fresh;
        p.listenFd = fd;
        notes.push_back("\"" + p.title + "\" is reachable at " + p.sockPath + " again");
      }
    }
    for (const std::string& note : notes) qCWarning(lcInstance, "Window titles: %s", note.c_str());
  }

  bool StartLocked() REQUIRES(lock_) {
    if (thread_.joinable()) return true;
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    thread_ = std::thread([this] { Run(); });
    return true;
  }

  void Wake() {
    if (wake_[1] >= 0) {
      const char b = 1;
      [[maybe_unused]] const ssize_t ignored = write(wake_[1], &b, 1);
    }
  }

  void Run() {
    auto lastCheck = std::chrono::steady_clock::now();
    for (;;) {
      std::vector<pollfd> fds;
      {
        MutexLock guard(lock_);
        if (stop_) return;
        fds.push_back({wake_[0], POLLIN, 0});
        for (const Published& p : items_) fds.push_back({p.listenFd, POLLIN, 0});
      }
      const int ready = poll(fds.data(), fds.size(), kTitleCheckMs);
      if (ready < 0 && errno != EINTR) return;
      const auto now = std::chrono::steady_clock::now();
      if (now - lastCheck >= std::chrono::milliseconds(kTitleCheckMs)) {
        lastCheck = now;
        CheckPlaces();
      }
      if (ready <= 0) continue;
      if (fds[0].revents != 0) {
        char drain[64];
        while (read(wake_[0], drain, sizeof drain) > 0) {
        }
      }
      for (size_t i = 1; i < fds.size(); ++i) {
        if ((fds[i].revents & POLLIN) != 0) Serve(fds[i].fd);
      }
    }
  }

  // One connection on a listening socket that is still published.
  void Serve(int listenFd) {
    int fd;
    {
      // Under the lock, so that a withdrawal cannot close the socket meanwhile; it is
      // non-blocking, accept4 does not wait.
      MutexLock guard(lock_);
      if (std::none_of(items_.begin(), items_.end(),
                       [&](const Published& p) { return p.listenFd == listenFd; })) {
        return;
      }
      fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (fd < 0) return;
    ucred peer{};
    socklen_t peerLen = sizeof peer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kIoTimeoutMs);
    Request req{};
    std::string title;
    uint8_t answer = 0;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerLen) == 0 && peer.uid == getuid() &&
        Transfer(fd, &req, sizeof req, false, deadline) && req.magic == kMagic &&
        req.titleLength > 0 && req.titleLength <= kMaxTitle) {
      title.resize(req.titleLength);
      if (Transfer(fd, title.data(), title.size(), false, deadline)) {
        HWND target = nullptr;
        {
          MutexLock guard(lock_);
          for (const Published& p : items_) {
            if (p.listenFd == listenFd && p.title == title) target = p.hwnd;
          }
        }
        if (target != nullptr) {
          answer = req.probe != 0 ? (IsWindow(target) ? 1 : 0)
                                  : (PostMessage(target, req.msg, static_cast<WPARAM>(req.wParam),
                                                 static_cast<LPARAM>(req.lParam))
                                         ? 1
                                         : 0);
        }
      }
    }
    Transfer(fd, &answer, 1, true, deadline);
    close(fd);
  }

  Mutex lock_;
  std::vector<Published> items_ GUARDED_BY(lock_);
  // Made by the first Publish under the lock; read without it afterwards.
  std::thread thread_;
  int wake_[2] = {-1, -1};
  bool stop_ GUARDED_BY(lock_) = false;
};

TitleService& Service() {
  static TitleService service;
  return service;
}

// Sends one request to the holder of title; true when it answered 1.
bool Ask(const std::string& title, UINT msg, WPARAM wParam, LPARAM lParam, bool probe) {
  sockaddr_un addr;
  std::string folder, why;
  if (!TitlePaths(title, nullptr, &addr, &folder, &why)) {
    if (!why.empty()) TitleRefusals().Log("nothing is sent to", title, why);
    return false;
  }
  // Found by its path at each request: a socket that another user put there while the
  // folder stood open is never asked. The folder is the programs' own: one found open is
  // closed again (the holder of the title puts its own socket back in place).
  why = LocalSocketFault(folder, addr.sun_path);
  std::string did;
  if (!why.empty() && CloseFolderAgain(folder, &did)) {
    qCWarning(lcInstance, "Window titles: %s", did.c_str());
    why = LocalSocketFault(folder, addr.sun_path);
  }
  if (!why.empty()) {
    TitleRefusals().Log("nothing is sent to", title, why);
    return false;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    // The socket may have changed since it was looked at: the process that listens on it
    // must be one of the user's.
    ucred peer{};
    socklen_t peerLength = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0 || peer.uid != getuid()) {
      TitleRefusals().Log("nothing is sent to", title,
                          std::string("the process that listens at ") + addr.sun_path + " is another user's (uid " +
                              std::to_string(peer.uid) + ")");
      close(fd);
      return false;
    }
    TitleRefusals().Clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kIoTimeoutMs);
    Request req{kMagic, msg, static_cast<int64_t>(wParam), static_cast<int64_t>(lParam),
                static_cast<uint32_t>(title.size()), probe ? 1u : 0u};
    uint8_t answer = 0;
    std::string copy = title;
    ok = Transfer(fd, &req, sizeof req, true, deadline) &&
         Transfer(fd, copy.data(), copy.size(), true, deadline) &&
         Transfer(fd, &answer, 1, false, deadline) && answer == 1;
  }
  close(fd);
  return ok;
}

}  // namespace

bool NamedMutex::Exists(const std::string& name) {
  std::string dir;
  if (!UserInstanceFolder(&dir)) return false;
  const int fd = OpenLockFile(MutexFile(dir, name));
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);  // also drops the lock when it was taken here
  return held;
}

bool NamedMutex::Create(const std::string& name, bool* held, std::string* why) {
  Close();
  if (held != nullptr) *held = false;
  std::string dir;
  if (!UserInstanceFolder(&dir, why)) return false;
  const std::string path = MutexFile(dir, name);
  const int fd = OpenLockFile(path);
  if (fd < 0) return Refuse(why, "cannot open " + path + ": " + std::strerror(errno));
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) {
      if (held != nullptr) *held = true;
      return Refuse(why, name + " is held by another process");
    }
    return Refuse(why, "cannot lock " + path + ": " + std::strerror(error));
  }
  fd_ = fd;
  return true;
}

void NamedMutex::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool PublishWindowTitle(HWND hwnd, const std::string& title) { return Service().Publish(hwnd, title); }

void WithdrawWindowTitle(HWND hwnd) { Service().Withdraw(hwnd); }

bool FindWindowByTitle(const std::string& title) { return Ask(title, WM_NULL, 0, 0, true); }

bool PostMessageByTitle(const std::string& title, UINT msg, WPARAM wParam, LPARAM lParam) {
  return Ask(title, msg, wParam, lParam, false);
}
