// Programs a test runs on an X server of its own: a process in a group of its own that dies
// with the test process, and Xvfb on a free display, which it reports once it takes
// connections. Nothing of either is left running when the objects go.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

// The first executable file called name in a folder of PATH, or "".
inline std::string FindOnPath(const char* name) {
  const char* path = getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// The last maxChars of a log, headed by its name, for a failure message.
inline std::string LogTail(const std::filesystem::path& file, size_t maxChars = 6000) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  if (s.size() > maxChars) s = "..." + s.substr(s.size() - maxChars);
  return "--- " + file.filename().string() + " ---\n" + s;
}

// A program run by the test in a process group of its own. Its output goes to a log file;
// it gets the test process's environment with the given entries replaced or added; it dies
// with the test process (parent-death signal), and its whole group is killed when the
// object goes.
class ProcessGroup {
 public:
  ProcessGroup() = default;
  ProcessGroup(const ProcessGroup&) = delete;
  ProcessGroup& operator=(const ProcessGroup&) = delete;
  ~ProcessGroup() { Kill(SIGKILL, 0); }

  // dir: the working folder ("" keeps the test's). extraFd >= 0 becomes descriptor 3.
  // env: entries "NAME=value".
  bool Start(const std::string& exe, const std::vector<std::string>& args, const std::string& dir,
             const std::string& log, int extraFd = -1, const std::vector<std::string>& env = {}) {
    if (pid_ > 0) return false;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The child's environment is made here: after fork only system calls are safe.
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
      const char* eq = std::strchr(*e, '=');
      const size_t name = eq != nullptr ? static_cast<size_t>(eq - *e) + 1 : std::strlen(*e);
      bool replaced = false;
      for (const std::string& v : env) replaced = replaced || v.compare(0, name, *e, name) == 0;
      if (!replaced) entries.emplace_back(*e);
    }
    entries.insert(entries.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);

    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = getpid();
    const pid_t pid = out >= 0 && in >= 0 ? fork() : -1;
    if (pid == 0) {
      // Only system calls from here to exec: other threads of the test may hold locks.
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(126);
      if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      if (extraFd == 3) {
        fcntl(3, F_SETFD, 0);
      } else if (extraFd >= 0) {
        dup2(extraFd, 3);
      }
      execve(exe.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    if (out >= 0) close(out);
    if (in >= 0) close(in);
    if (pid < 0) return false;
    setpgid(pid, pid);  // here too: either side may run first
    pid_ = pid;
    return true;
  }

  // True while the process runs; otherwise *end tells how it ended ("exit code N" or
  // "signal N"). The process is not reaped here, so that its group id stays its own until
  // Kill.
  bool Running(std::string* end) const {
    if (pid_ <= 0) {
      *end = "not started";
      return false;
    }
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      *end = "cannot be waited for";
      return false;
    }
    if (info.si_pid != pid_) return true;
    *end = info.si_code == CLD_EXITED ? "exit code " + std::to_string(info.si_status)
                                      : "signal " + std::to_string(info.si_status);
    return false;
  }

  // Waits up to timeoutMs for the process to end: false while it still runs; otherwise
  // true, with *end telling how it ended, as Running does.
  bool WaitEnd(int timeoutMs, std::string* end) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The process's descriptor becomes readable when it ends; without one (an old kernel)
    // its state is looked at every 20 ms.
    const int fd = pid_ > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)) : -1;
    bool running = Running(end);
    while (running) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(left));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 20)));
      }
      running = Running(end);
    }
    if (fd >= 0) close(fd);
    return !running;
  }

  // Sends sig to the group and gives the process graceMs to end; then kills what is left
  // of the group and reaps the process.
  void Kill(int sig, int graceMs) {
    if (pid_ <= 0) return;
    kill(-pid_, sig);
    std::string end;
    WaitEnd(graceMs, &end);
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Xvfb on a free display, which it reports on a descriptor of ours (-displayfd) once it
// takes connections. Its output goes to a log file.
class XvfbServer {
 public:
  XvfbServer() = default;
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  ~XvfbServer() { Stop(); }

  // Starts the server with one screen of the given size ("WIDTHxHEIGHTxDEPTH") and waits up
  // to timeoutMs for its display. False with *error set (and the server stopped) when it
  // cannot be started or reports no display.
  bool Start(const std::string& log, std::string* error, const std::string& screen = "1600x1000x24",
             int timeoutMs = 60000) {
    const std::string xvfb = FindOnPath("Xvfb");
    if (xvfb.empty()) {
      *error = "Xvfb is not on PATH (Debian package xvfb)";
      return false;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      *error = std::string("no pipe: ") + std::strerror(errno);
      return false;
    }
    const bool started =
        server_.Start(xvfb, {"-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"}, "", log, fds[1]);
    close(fds[1]);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (started && text.find('\n') == std::string::npos && text.size() < 16) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[16];
      const ssize_t n = read(fds[0], chunk, sizeof chunk);
      if (n <= 0) break;
      text.append(chunk, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (!started) {
      *error = "Xvfb cannot be started";
      return false;
    }
    const size_t digits = text.find_first_not_of("0123456789");
    if (!(digits > 0 && digits <= 5 && digits < text.size() && text[digits] == '\n')) {
      Stop();
      *error = "Xvfb reported no display: '" + text + "'\n" + LogTail(log);
      return false;
    }
    display_ = ":" + text.substr(0, digits);
    return true;
  }

  // ":N" once started.
  std::string Display() const { return display_; }

  // True while the server runs; otherwise *end tells how it ended.
  bool Running(std::string* end) const { return server_.Running(end); }

  // Asks the server to end, gives it 10 s, then kills it.
  void Stop() {
    server_.Kill(SIGTERM, 10000);
    display_.clear();
  }

  // Ends the server at once, as its crash would: its clients' connections break.
  void Kill() {
    server_.Kill(SIGKILL, 0);
    display_.clear();
  }

 private:
  ProcessGroup server_;
  std::string display_;
};

}  // namespace testing_support
