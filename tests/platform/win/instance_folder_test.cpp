// The user's private folder of the programs' shared names and bus: which folder is taken,
// which is refused and why, the named mutex's account of a refusal, and the windows found
// by their titles there, which are asked only through sockets of the user.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win/instance.h"
#include "tests/platform/win/win_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/other_user.h"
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

// A window of this process holds a title; the folder is opened to others by mistake, and
// a process of another user moves the title's socket aside and listens in its place,
// answering as the window would. The window is then not found by its title and nothing is
// posted there, while the folder stands open or once it is closed again; each refusal is
// logged once for its reason. With the window's own socket back, both work again.
TEST_F(InstanceFolder, ASocketOfAnotherUserInATitlesPlaceIsNotAsked) {
  const std::string setpriv = testing_support::OtherUserRunner();
  if (setpriv.empty()) GTEST_SKIP() << "setpriv cannot run a process as user " << kOtherUser << " here (only root may)";
  // The other user reaches the folder through the test's root, and runs a copy of the
  // taker, wherever the build lies.
  ASSERT_EQ(chmod(root_.c_str(), 0711), 0);
  const std::string folder = Folder("names", 0700);
  Set("VMS_INSTANCE_DIR", folder);
  ASSERT_EQ(mkdir((root_ + "/bin").c_str(), 0755), 0);
  const std::string taker = root_ + "/bin/title_taker";
  fs::copy_file(TITLE_TAKER, taker);
  fs::permissions(taker, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  const testing_support::WarningLog log;

  constexpr UINT kMsg = WM_APP + 40;
  std::mutex postedLock;
  std::vector<WPARAM> posted;
  Event arrived(false);
  WindowThread window([&](UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
    if (msg == kMsg) {
      {
        std::lock_guard<std::mutex> guard(postedLock);
        posted.push_back(wParam);
      }
      arrived.Set();
    }
    return 0;
  });
  const std::string title = "Quelm Pro - Multi Monitor1";
  ASSERT_TRUE(PublishWindowTitle(window.hwnd(), title));
  ASSERT_TRUE(FindWindowByTitle(title));
  ASSERT_TRUE(PostMessageByTitle(title, kMsg, 1, 0));
  ASSERT_EQ(arrived.Wait(kLongWait), WaitResult::Signaled);

  std::string path;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".sock") path = entry.path().string();
  }
  ASSERT_FALSE(path.empty()) << "the title has no socket in " << folder;
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  testing_support::ChildProcess other;
  const std::string failed = testing_support::TakeAsOtherUser(&other, setpriv, {taker, path});
  if (!failed.empty()) {
    chmod(folder.c_str(), 0700);
    FAIL() << failed;
  }

  struct Case {
    const char* name;
    mode_t mode;
    std::string why;
  };
  const Case cases[] = {
      {"the folder open to others", 0777, "others may enter " + folder + " (mode 0777"},
      {"the folder closed again", 0700, path + " belongs to another user (uid " + std::to_string(kOtherUser) + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    EXPECT_FALSE(FindWindowByTitle(title));
    EXPECT_FALSE(PostMessageByTitle(title, kMsg, 2, 0));
    EXPECT_FALSE(PostMessageByTitle(title, WM_CLOSE, 0, 0));
    EXPECT_EQ(log.Count(c.why), 1u);
  }
  EXPECT_EQ(log.Count("Window titles: nothing is sent to \"" + title + "\""), 2u);
  other.CloseInput();
  EXPECT_EQ(other.ReadLine(30000), "accepted 0");

  // The taker's socket goes (its user may no longer change the closed folder) and the
  // window's own comes back: found and posted to again.
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(rename((path + ".moved").c_str(), path.c_str()), 0);
  arrived.Reset();
  EXPECT_TRUE(FindWindowByTitle(title));
  EXPECT_TRUE(PostMessageByTitle(title, kMsg, 3, 0));
  ASSERT_EQ(arrived.Wait(kLongWait), WaitResult::Signaled);
  {
    std::lock_guard<std::mutex> guard(postedLock);
    EXPECT_EQ(posted, (std::vector<WPARAM>{1, 3}));
  }
  WithdrawWindowTitle(window.hwnd());
  EXPECT_FALSE(FindWindowByTitle(title));
}

}  // namespace
