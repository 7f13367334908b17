// What the tests of another user's reach need: a process run as another user of the machine
// (through setpriv, which only root may use that way), and the warnings logged meanwhile.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtGlobal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "child_process.h"
#include "xvfb.h"

namespace testing_support {

// The user the other processes run as: nobody.
inline constexpr char kOtherUser[] = "65534";

// What another user could do in the user's folder while it stood open, done here as root:
// the entry at path (a holder's socket) is moved to path + ".moved", and a folder of
// kOtherUser's with a file "note" ("kept") of theirs stands in its place.
inline void PutOtherUsersFolder(const std::string& path) {
  const uid_t other = static_cast<uid_t>(std::stoul(kOtherUser));
  if (std::filesystem::exists(std::filesystem::symlink_status(path))) {
    ASSERT_EQ(rename(path.c_str(), (path + ".moved").c_str()), 0);
  }
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  { std::ofstream(path + "/note") << "kept"; }
  ASSERT_EQ(chown((path + "/note").c_str(), other, other), 0);
  ASSERT_EQ(chown(path.c_str(), other, other), 0);
}

// setpriv's path when it can run a process as kOtherUser here; empty otherwise.
inline std::string OtherUserRunner() {
  const std::string setpriv = FindOnPath("setpriv");
  if (setpriv.empty()) return {};
  const std::string as = std::string(" --reuid=") + kOtherUser + " --regid=" + kOtherUser;
  return std::system((setpriv + as + " --clear-groups true").c_str()) == 0 ? setpriv : std::string();
}

// The arguments that run program (with its arguments) as kOtherUser with an empty environment.
inline std::vector<std::string> AsOtherUser(const std::string& setpriv, const std::vector<std::string>& program) {
  std::vector<std::string> args = {"/usr/bin/env", "-i", setpriv, std::string("--reuid=") + kOtherUser,
                                   std::string("--regid=") + kOtherUser, "--clear-groups"};
  args.insert(args.end(), program.begin(), program.end());
  return args;
}

// Starts a taker as kOtherUser: a program that moves the socket at its path aside, binds its
// own there, and says "uid=N" and then "bound". Empty when it holds the place; else what went
// wrong.
inline std::string TakeAsOtherUser(ChildProcess* taker, const std::string& setpriv,
                                   const std::vector<std::string>& program) {
  if (!taker->Start(AsOtherUser(setpriv, program))) return "the taker did not start";
  const std::string uid = taker->ReadLine(30000);
  if (uid != std::string("uid=") + kOtherUser) return "the taker ran as " + uid;
  const std::string bound = taker->ReadLine(30000);
  return bound == "bound" ? std::string() : bound;
}

// The warnings Qt's log takes while an object of this class lives.
class WarningLog {
 public:
  WarningLog() {
    {
      std::lock_guard<std::mutex> guard(Lock());
      Lines().clear();
    }
    previous_ = qInstallMessageHandler(&Record);
  }
  ~WarningLog() { qInstallMessageHandler(previous_); }
  WarningLog(const WarningLog&) = delete;
  WarningLog& operator=(const WarningLog&) = delete;

  // How many warnings hold part.
  size_t Count(const std::string& part) const { return Matching(part).size(); }
  // The warnings that hold part.
  std::vector<std::string> Matching(const std::string& part) const {
    std::lock_guard<std::mutex> guard(Lock());
    std::vector<std::string> found;
    for (const std::string& line : Lines()) {
      if (line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Record(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtWarningMsg) return;
    std::lock_guard<std::mutex> guard(Lock());
    Lines().push_back(text.toStdString());
  }

  QtMessageHandler previous_ = nullptr;
};

}  // namespace testing_support
