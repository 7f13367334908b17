// The user's private folder of the programs' shared names and bus: which folder is taken,
// which is refused and why, the named mutex's account of a refusal, and the windows found
// by their titles there, which are asked only through sockets and processes of the user;
// a title's holder puts its socket back where another user's stood.
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win/instance.h"
#include "tests/platform/win/win_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/other_user.h"
#include "tests/support/qt_app.h"
#include "tests/support/xvfb.h"

namespace {

namespace fs = std::filesystem;

// The user that the tests hand folders to, when the test may (as root).
constexpr uid_t kOtherUser = 65534;

class InstanceFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"VMS_INSTANCE_DIR", "XDG_RUNTIME_DIR", "HOME"}) {
      const char* v = getenv(name);
      saved_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    }
    char pattern[] = "/tmp/vms-folder-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // A folder under the test's root with mode, made fresh.
  std::string Folder(const std::string& name, mode_t mode) {
    const std::string path = root_ + "/" + name;
    EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }
  // Hands path to another user; false when this process may not.
  static bool GiveAway(const std::string& path) { return chown(path.c_str(), kOtherUser, kOtherUser) == 0; }

  static void Set(const char* name, const std::string& value) {
    if (value.empty()) {
      unsetenv(name);
    } else {
      setenv(name, value.c_str(), 1);
    }
  }

  std::string root_;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(InstanceFolder, TheOwnPrivateFolderIsTakenAndAnyOtherRefused) {
  const bool root = geteuid() == 0;
  struct Case {
    const char* name;
    // Sets the environment; returns the folder expected, or "" for a refusal.
    std::function<std::string()> arrange;
    const char* why;  // a part of the reason of a refusal
    bool needsRoot;
  };
  const Case cases[] = {
      {"the given folder, made",
       [this] {
         Set("VMS_INSTANCE_DIR", root_ + "/given");
         return root_ + "/given";
       },
       "", false},
      {"the given folder open to others",
       [this] {
         Set("VMS_INSTANCE_DIR", Folder("open", 0755));
         return std::string();
       },
       "others may enter " , false},
      {"the given folder of another user",
       [this] {
         const std::string f = Folder("theirs", 0700);
         EXPECT_TRUE(GiveAway(f));
         Set("VMS_INSTANCE_DIR", f);
         return std::string();
       },
       "belongs to another user (uid 65534)", true},
      {"a link to a private folder",
       [this] {
         const std::string f = Folder("target", 0700);
         fs::create_symlink(f, root_ + "/link");
         Set("VMS_INSTANCE_DIR", root_ + "/link");
         return std::string();
       },
       "is not a folder", false},
      {"the longest path a socket's address leaves room for",
       [this] {
         const std::string longest = root_ + "/" + std::string(kMaxInstanceFolder - root_.size() - 1, 'x');
         Set("VMS_INSTANCE_DIR", longest);
         return longest;
       },
       "", false},
      {"a path one byte longer",
       [this] {
         Set("VMS_INSTANCE_DIR", root_ + "/" + std::string(kMaxInstanceFolder - root_.size(), 'x'));
         return std::string();
       },
       "too long for local sockets", false},
      {"the runtime folder",
       [this] {
         Set("VMS_INSTANCE_DIR", "");
         Set("XDG_RUNTIME_DIR", Folder("run", 0700));
         return root_ + "/run/vms-instance";
       },
       "", false},
      {"a runtime folder open to others: the home folder",
       [this] {
         Set("VMS_INSTANCE_DIR", "");
         Set("XDG_RUNTIME_DIR", Folder("run", 0777));
         Set("HOME", Folder("home", 0755));
         return root_ + "/home/.vms-instance";
       },
       "", false},
      {"a runtime folder of another user: the home folder",
       [this] {
         Set("VMS_INSTANCE_DIR", "");
         const std::string run = Folder("run", 0700);
         EXPECT_TRUE(GiveAway(run));
         Set("XDG_RUNTIME_DIR", run);
         Set("HOME", Folder("home", 0700));
         return root_ + "/home/.vms-instance";
       },
       "", true},
      {"no runtime folder: the home folder",
       [this] {
         Set("VMS_INSTANCE_DIR", "");
         Set("XDG_RUNTIME_DIR", "");
         Set("HOME", Folder("home", 0750));
         return root_ + "/home/.vms-instance";
       },
       "", false},
      {"a home folder others may write in",
       [this] {
         Set("VMS_INSTANCE_DIR", "");
         Set("XDG_RUNTIME_DIR", "");
         Set("HOME", Folder("home", 0777));
         return std::string();
       },
       "others may write in the home folder", false},
      {"the home's folder made first by another user",
       [this] {
         Set("VMS_INSTANCE_DIR", "");
         Set("XDG_RUNTIME_DIR", "");
         Set("HOME", Folder("home", 0755));
         EXPECT_TRUE(GiveAway(Folder("home/.vms-instance", 0700)));
         return std::string();
       },
       "belongs to another user (uid 65534)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !root) {
      std::printf("case \"%s\" skipped: only root may give a folder to another user\n", c.name);
      continue;
    }
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root_)) fs::remove_all(entry.path(), ec);
    const std::string expected = c.arrange();
    std::string path, why;
    const bool taken = UserInstanceFolder(&path, &why);
    ASSERT_EQ(taken, !expected.empty()) << why;
    if (taken) {
      EXPECT_EQ(path, expected);
      struct stat st {};
      ASSERT_EQ(lstat(path.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_EQ(st.st_uid, getuid());
    } else {
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
  }
}

TEST_F(InstanceFolder, AMutexSaysWhetherAnotherHoldsItOrWhyItCannotBeTaken) {
  Set("VMS_INSTANCE_DIR", root_ + "/names");
  NamedMutex first, second;
  bool held = true;
  std::string why;
  ASSERT_TRUE(first.Create("MUTEX_TEST", &held, &why)) << why;
  EXPECT_FALSE(held);
  EXPECT_FALSE(second.Create("MUTEX_TEST", &held, &why));
  EXPECT_TRUE(held);
  EXPECT_TRUE(NamedMutex::Exists("MUTEX_TEST"));
  first.Close();
  EXPECT_TRUE(second.Create("MUTEX_TEST", &held, &why));

  ASSERT_EQ(chmod((root_ + "/names").c_str(), 0755), 0);
  NamedMutex third;
  EXPECT_FALSE(third.Create("MUTEX_OTHER", &held, &why));
  EXPECT_FALSE(held);
  EXPECT_NE(why.find("mode 0755"), std::string::npos) << why;
}

// What stands at the place of a socket the programs name (a bus port, a window title) and
// is not a socket of the user's is moved aside within the closed folder, whole: a folder
// with what it holds, a link without following it; the log says what it was and whose. A
// socket of the user's left by a process that has ended is removed. The entries go to the
// same place one after another, so that each finds the names of the earlier ones taken.
TEST_F(InstanceFolder, WhatStandsAtASocketsPlaceIsMovedAsideWholeAndSaidWhatAndWhose) {
  const bool root = geteuid() == 0;
  const std::string folder = Folder("names", 0700);
  const std::string path = folder + "/port-21111";
  const std::string outside = root_ + "/outside";
  { std::ofstream(outside) << "outside"; }
  const auto socketAt = [](const std::string& at) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, at.c_str(), at.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);  // the file stays, as one left by a process that has ended
  };
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* kind;  // as logged; nullptr: removed, not moved
    bool otherUser;
  };
  const Case cases[] = {
      {"another user's folder with a file in it",
       [&] {
         ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
         { std::ofstream(path + "/note") << "kept"; }
         ASSERT_TRUE(GiveAway(path + "/note"));
         ASSERT_TRUE(GiveAway(path));
       },
       "a folder", true},
      {"another user's socket",
       [&] {
         socketAt(path);
         ASSERT_EQ(lchown(path.c_str(), kOtherUser, kOtherUser), 0);
       },
       "a socket", true},
      {"a file of the user's", [&] { std::ofstream(path) << "kept"; }, "a file", false},
      {"a link of the user's to a file outside", [&] { ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0); },
       "a link", false},
      {"a pipe of the user's", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "a pipe", false},
      {"a socket of the user's left by an ended process", [&] { socketAt(path); }, nullptr, false},
  };
  int moved = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherUser && !root) continue;
    c.arrange();
    struct stat before {};
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    std::string did = "stale";
    EXPECT_TRUE(ClearSocketPlace(folder, path, &did));
    struct stat st {};
    EXPECT_NE(lstat(path.c_str(), &st), 0);
    if (c.kind == nullptr) {
      EXPECT_EQ(did, "");
      continue;
    }
    const std::string aside = path + ".aside-" + std::to_string(++moved);
    const uid_t owner = c.otherUser ? kOtherUser : getuid();
    EXPECT_EQ(did, std::string(c.kind) + " of user " + std::to_string(owner) + " stood at " + path +
                       "; it is moved to " + aside);
    ASSERT_EQ(lstat(aside.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, before.st_ino);
    EXPECT_EQ(st.st_uid, owner);
    if (S_ISDIR(st.st_mode)) {
      std::ifstream note(aside + "/note");
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(note), {}), "kept");
    }
  }
  // The link was not followed: what it pointed at stands as it was.
  std::ifstream target(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "outside");

  // In a folder open to others nothing is touched: another user could change the entry
  // between the look and the move.
  { std::ofstream(path) << "kept"; }
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  std::string did;
  EXPECT_FALSE(ClearSocketPlace(folder, path, &did));
  EXPECT_EQ(did, "");
  EXPECT_TRUE(fs::is_regular_file(path));
}

// However many entries were moved aside from a place before, the place is freed: the
// entry goes to the lowest free number, and past a hundred of them the move says how many
// the folder keeps.
TEST_F(InstanceFolder, APlaceIsFreedHoweverManyEntriesWereMovedAsideBefore) {
  const std::string folder = Folder("names", 0700);
  const std::string path = folder + "/port-21111";
  constexpr int kBefore = 1000;
  for (int n = 1; n <= kBefore; ++n) {
    if (n != 7) std::ofstream(path + ".aside-" + std::to_string(n)) << n;
  }
  { std::ofstream(path + ".aside-0012") << "not a number the folder gives"; }
  struct Case {
    const char* name;
    int number;  // where the entry goes
    int kept;    // the entries moved aside that the folder holds then
  } const cases[] = {{"a gap is filled", 7, kBefore}, {"past the last", kBefore + 1, kBefore + 1},
                     {"and on", kBefore + 2, kBefore + 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    { std::ofstream(path) << c.name; }
    std::string did;
    ASSERT_TRUE(ClearSocketPlace(folder, path, &did));
    EXPECT_EQ(did, "a file of user " + std::to_string(getuid()) + " stood at " + path + "; it is moved to " + path +
                       ".aside-" + std::to_string(c.number) + "; " + folder + " holds " + std::to_string(c.kept) +
                       " entries moved aside from there, kept for the user to look at and remove");
    std::ifstream moved(path + ".aside-" + std::to_string(c.number));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}), c.name);
  }
  // A few moved aside are only said where they went.
  const std::string other = folder + "/port-21112";
  { std::ofstream(other) << "x"; }
  std::string did;
  ASSERT_TRUE(ClearSocketPlace(folder, other, &did));
  EXPECT_EQ(did.find("holds"), std::string::npos) << did;
}

// What the tests of another user's reach at a title's socket need: the folder of the
// names (reached by the other user through the test's root), a copy of the taker that the
// other user may run, and a window of this process that takes what is posted to it.
class TitlePlaces : public InstanceFolder {
 protected:
  static constexpr UINT kMsg = WM_APP + 40;

  void SetUp() override {
    InstanceFolder::SetUp();
    setpriv_ = testing_support::OtherUserRunner();
    if (setpriv_.empty()) GTEST_SKIP() << "setpriv cannot run a process as user " << kOtherUser << " here (only root may)";
    ASSERT_EQ(chmod(root_.c_str(), 0711), 0);
    folder_ = Folder("names", 0700);
    Set("VMS_INSTANCE_DIR", folder_);
    ASSERT_EQ(mkdir((root_ + "/bin").c_str(), 0755), 0);
    taker_ = root_ + "/bin/title_taker";
    fs::copy_file(TITLE_TAKER, taker_);
    fs::permissions(taker_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    window_.emplace([this](UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
      if (msg == kMsg) {
        {
          std::lock_guard<std::mutex> guard(postedLock_);
          posted_.push_back(wParam);
        }
        arrived_.Set();
      }
      return 0;
    });
  }
  void TearDown() override {
    if (window_) WithdrawWindowTitle(window_->hwnd());
    window_.reset();
    InstanceFolder::TearDown();
  }

  // Publishes title for the window; the path of its socket.
  std::string Publish(const std::string& title) {
    std::set<std::string> before = Sockets();
    EXPECT_TRUE(PublishWindowTitle(window_->hwnd(), title));
    for (const std::string& path : Sockets()) {
      if (before.count(path) == 0) return path;
    }
    ADD_FAILURE() << "the title has no socket in " << folder_;
    return {};
  }
  std::set<std::string> Sockets() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      if (entry.path().extension() == ".sock") found.insert(entry.path().string());
    }
    return found;
  }
  // Opens the folder, lets the other user's taker move what stands at path aside and
  // listen there, and sets the folder's mode to modeAfter; empty when it did.
  std::string Take(testing_support::ChildProcess* taker, const std::string& path, mode_t modeAfter) {
    EXPECT_EQ(chmod(folder_.c_str(), 0777), 0);
    const std::string failed = testing_support::TakeAsOtherUser(taker, setpriv_, {taker_, path});
    chmod(folder_.c_str(), failed.empty() ? modeAfter : 0700);
    return failed;
  }
  // Posts wParam to title; true when it arrived.
  bool PostArrives(const std::string& title, WPARAM wParam) {
    arrived_.Reset();
    return PostMessageByTitle(title, kMsg, wParam, 0) && arrived_.Wait(kLongWait) == WaitResult::Signaled;
  }
  std::vector<WPARAM> Posted() {
    std::lock_guard<std::mutex> guard(postedLock_);
    return posted_;
  }
  mode_t FolderMode() const {
    struct stat st {};
    return stat(folder_.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  std::string setpriv_;
  std::string folder_;
  std::string taker_;
  std::optional<WindowThread> window_;

 private:
  std::mutex postedLock_;
  std::vector<WPARAM> posted_;
  Event arrived_{false};
};

// A window of this process holds a title; the folder is opened to others by mistake, and
// a process of another user moves the title's socket aside and listens in its place,
// answering as the window would; the folder then stays open or is closed again by hand.
// The holder of the title puts its own socket back (closing the folder again first), each
// step logged; the window is found and posted to again, and nothing ever reached the
// other user's socket.
TEST_F(TitlePlaces, AnotherUsersSocketInATitlesPlaceIsNotAskedAndTheHolderPutsItsOwnBack) {
  const testing_support::WarningLog log;
  const std::string title = "Quelm Pro - Multi Monitor1";
  const std::string path = Publish(title);
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(FindWindowByTitle(title));
  ASSERT_TRUE(PostArrives(title, 1));

  struct Case {
    const char* name;
    mode_t modeAfter;
    size_t closings;  // of the folder logged, so far
  };
  const Case cases[] = {
      {"the folder left open", 0777, 1},
      {"the folder closed again by hand", 0700, 1},
  };
  WPARAM next = 2;
  size_t round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++round;
    testing_support::ChildProcess other;
    const std::string failed = Take(&other, path, c.modeAfter);
    ASSERT_TRUE(failed.empty()) << failed;
    ASSERT_TRUE(testing_support::RunUntil([&] { return FindWindowByTitle(title); }));
    EXPECT_EQ(FolderMode(), 0700u);
    EXPECT_TRUE(PostArrives(title, next++));
    EXPECT_EQ(log.Count("Window titles: others could enter " + folder_ + " (mode 0777); it is closed to them again"),
              c.closings);
    EXPECT_EQ(log.Count("Window titles: a socket of user " + std::to_string(kOtherUser) + " stood at " + path +
                        "; it is moved to " + path + ".aside-" + std::to_string(round)),
              1u);
    EXPECT_EQ(log.Count("Window titles: \"" + title + "\" is reachable at " + path + " again"), round);
    other.CloseInput();
    EXPECT_EQ(other.ReadLine(30000), "accepted 0");
    ASSERT_EQ(unlink((path + ".moved").c_str()), 0);  // the old socket, moved aside
  }
  EXPECT_EQ(Posted(), (std::vector<WPARAM>{1, 2, 3}));
  WithdrawWindowTitle(window_->hwnd());
  EXPECT_FALSE(FindWindowByTitle(title));
}

// Another user's folder (with a file in it) stands at a title's place: put there while the
// title is published, in place of its socket moved aside, or before the title is
// published. The holder moves the folder aside whole, logs it and listens in its place:
// the window is found and posted to.
TEST_F(TitlePlaces, AnotherUsersFolderAtATitlesPlaceIsMovedAsideWhileHeldAndBeforeIt) {
  const testing_support::WarningLog log;
  const std::string title = "Quelm Pro - Multi Monitor2";
  const std::string path = Publish(title);
  ASSERT_FALSE(path.empty());
  const auto putFolder = [&] { testing_support::PutOtherUsersFolder(path); };
  struct Case {
    const char* name;
    bool published;
  };
  const Case cases[] = {{"while the title is published", true}, {"before the title is published", false}};
  WPARAM next = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string aside = path + ".aside-" + std::to_string(next);
    if (c.published) {
      ASSERT_NO_FATAL_FAILURE(putFolder());
      ASSERT_TRUE(testing_support::RunUntil([&] { return FindWindowByTitle(title); }));
      ASSERT_EQ(unlink((path + ".moved").c_str()), 0);  // the title's old socket
    } else {
      WithdrawWindowTitle(window_->hwnd());
      ASSERT_NO_FATAL_FAILURE(putFolder());
      ASSERT_TRUE(PublishWindowTitle(window_->hwnd(), title));
    }
    EXPECT_TRUE(PostArrives(title, next++));
    EXPECT_EQ(log.Count("Window titles: a folder of user " + std::to_string(kOtherUser) + " stood at " + path +
                        "; it is moved to " + aside),
              1u);
    std::ifstream note(aside + "/note");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(note), {}), "kept");
  }
  EXPECT_EQ(Posted(), (std::vector<WPARAM>{1, 2}));
}

// Between the look at a title's socket and the connection to it, what stands there may
// change: a process of another user that listens behind a socket file of the user's (here
// given to the user by the test) is not asked, and the refusal is logged once.
TEST_F(TitlePlaces, AListenerOfAnotherUserBehindTheUsersSocketFileIsNotAsked) {
  const testing_support::WarningLog log;
  const std::string title = "QuelmPro_Search - Gate";
  // The title's path, with a file of the user's there for the taker to move aside.
  const std::string path = Publish(title);
  ASSERT_FALSE(path.empty());
  WithdrawWindowTitle(window_->hwnd());
  { std::ofstream placeholder(path); }
  testing_support::ChildProcess other;
  const std::string failed = Take(&other, path, 0700);
  ASSERT_TRUE(failed.empty()) << failed;
  ASSERT_EQ(lchown(path.c_str(), getuid(), getgid()), 0);

  EXPECT_FALSE(FindWindowByTitle(title));
  EXPECT_FALSE(PostMessageByTitle(title, WM_CLOSE, 0, 0));
  EXPECT_EQ(log.Count("Window titles: nothing is sent to \"" + title + "\": the process that listens at " + path +
                      " is another user's (uid " + std::to_string(kOtherUser) + ")"),
            1u);
  other.CloseInput();
  EXPECT_EQ(other.ReadLine(30000), "accepted 2");
  EXPECT_TRUE(Posted().empty());
}

}  // namespace
