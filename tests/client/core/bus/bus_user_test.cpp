// Who may reach the bus, tried as an attacker would: a process of another user sends the
// statement that points a site at a port of its choice and the command that reloads the
// group, so that the client logs in there with the site's password. Against the real core
// with its real settings database: the other user's datagrams change nothing, whether
// they are sent to the bus's socket (the folder keeps them out) or through a socket that
// was handed to that user (the bus drops them by their sender); the same datagrams from
// the client's own user do their work. A folder opened by mistake and another user's socket
// put in the bus's place meanwhile are mended by the bus.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDateTime>
#include <QtGlobal>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/core/app/event_store.h"
#include "tests/client/core/harness/core_harness.h"
#include "tests/support/child_process.h"
#include "tests/support/other_user.h"
#include "tests/support/xvfb.h"

namespace core_test {
namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::RunUntil;

constexpr char kStatement[] = "$GROUPINFO:UPDATE t_siteList SET f_port = 27666 WHERE f_siteName = 'Site A'";
using testing_support::kOtherUser;

class BusUsers : public CoreFixture {
 protected:
  void SetUp() override {
    setpriv_ = testing_support::OtherUserRunner();
    if (setpriv_.empty()) GTEST_SKIP() << "setpriv cannot run a process as user " << kOtherUser << " here (only root may)";
    CoreFixture::SetUp();
    MakeGroup("G", {"Site A"});
    frame.openGroup = [this] { doc->SetGroupName(QStringLiteral("G")); };
    // A copy of the sender that the other user may run, wherever the build lies.
    char pattern[] = "/tmp/vms-sender-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    senderDir_ = pattern;
    ASSERT_EQ(chmod(senderDir_.c_str(), 0755), 0);
    sender_ = senderDir_ + "/bus_sender";
    fs::copy_file(BUS_SENDER, sender_);
    fs::permissions(sender_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    log_.emplace();
  }
  void TearDown() override {
    if (IsSkipped()) return;
    log_.reset();
    CoreFixture::TearDown();
    std::error_code ec;
    fs::remove_all(senderDir_, ec);
  }

  using CoreFixture::BusPath;
  std::string BusPath() { return BusPath(app->OwnBusPort()); }

  // Runs the sender with a clean environment, as the other user when asked; its output
  // lines (the first names the user it ran as).
  std::vector<std::string> Send(bool otherUser, const std::vector<std::string>& target) {
    std::vector<std::string> program = {sender_};
    program.insert(program.end(), target.begin(), target.end());
    program.insert(program.end(),
                   {std::string("text:") + kStatement, "command:" + std::to_string(client::LBC_RELOAD_GROUP)});
    std::vector<std::string> args = {"/usr/bin/env", "-i"};
    args.insert(args.end(), program.begin(), program.end());
    ChildProcess p;
    EXPECT_TRUE(p.Start(otherUser ? testing_support::AsOtherUser(setpriv_, program) : args));
    std::vector<std::string> lines;
    for (std::string line = p.ReadLine(30000); !line.empty(); line = p.ReadLine(30000)) lines.push_back(line);
    return lines;
  }

  // Stores the events that reach the frame, as the main client does.
  void StoreEvents() {
    frame.storeEvent = [this](const EventDatagram& e) {
      store_.InsertEventRecord(e, doc->SiteTable(), app->SettingsQuery(), app->EventQuery());
    };
  }
  // A motion event of Site A on channel, an hour ago.
  static EventDatagram Motion(int channel) {
    EventDatagram e{};
    std::strcpy(e.siteName, "Site A");
    const QByteArray time =
        QDateTime::currentDateTime().addSecs(-3600).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toLatin1();
    std::strncpy(e.time, time.constData(), sizeof e.time - 1);
    e.channel = channel;
    e.motion = 1;
    return e;
  }
  bool Stored(int channel) {
    return client_test::RawRows(data->EventLog(), "SELECT f_channel FROM t_event WHERE f_siteName = 'Site A' AND "
                                                  "f_channel = " + std::to_string(channel)).size() == 1;
  }
  // Ends the client and starts it again, with meanwhile() run while it is down.
  void Restart(const std::function<void()>& meanwhile) {
    doc.reset();
    runner.reset();
    app.reset();
    meanwhile();
    ASSERT_NO_FATAL_FAILURE(client_test::OpenTestApp(*data, &app));
    runner = std::make_unique<client::CBusSqlRunner>(app->SettingsQuery(), app->EventQuery());
    frame.runner = runner.get();
    doc = std::make_unique<client::CYolProDoc>(*app);
    doc->SetUiLinks({frame.Handle(), view.Handle(), &view});
  }

  std::string Port() { return Rows("SELECT f_port FROM t_siteList WHERE f_siteName = 'Site A'")[0][0]; }
  size_t Warnings(const std::string& part) const { return log_->Count(part); }
  // Nothing of the datagrams reached the frame or the database.
  void ExpectUntouched() {
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Port(), "5445");
    for (const std::string& line : frame.Log()) {
      EXPECT_EQ(line.find("t_siteList"), std::string::npos) << line;
      EXPECT_NE(line, "WAIT 1 " + std::to_string(client::WAIT_DISCONNECTING));
    }
  }

  std::string setpriv_;
  std::string senderDir_;
  std::string sender_;
  std::optional<testing_support::WarningLog> log_;
  client::CEventStore store_;
};

TEST_F(BusUsers, AnotherUsersProcessCannotReachTheBusSocket) {
  const std::vector<std::string> out = Send(true, {"--path", BusPath()});
  EXPECT_EQ(out, (std::vector<std::string>{std::string("uid=") + kOtherUser, "refused Permission denied",
                                           "refused Permission denied"}));
  ExpectUntouched();
}

TEST_F(BusUsers, DatagramsOfAnotherUserThroughAHandedSocketAreDroppedAndLoggedOnce) {
  // A socket of the bus's user, connected to the bus and then handed to the other user.
  const int handed = socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(handed, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = BusPath();
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(connect(handed, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::vector<std::string> out = Send(true, {"--fd", std::to_string(handed)});
  close(handed);
  EXPECT_EQ(out, (std::vector<std::string>{std::string("uid=") + kOtherUser, "sent", "sent"}));
  ASSERT_TRUE(RunUntil([&] { return app->Bus().ForeignDatagrams() == 2; }));
  EXPECT_EQ(Warnings("datagrams of another user's process (uid 65534"), 1u);
  ExpectUntouched();
}

// The folder is opened to others after the bus took its port, and another user moves the
// bus's socket aside and binds one of their own in its place; the folder then stays open,
// or the user closes it again. A secondary client's send to the main client's port finds
// the other user's socket and sends nothing there (it closes the folder, but the port is
// not its own): it waits until the main client has mended its place, by its own look or
// at its next own event. The folder is closed again, the other user's socket moved aside
// and the port bound again, each logged; the secondary's datagram arrives and the own
// event is stored. Nothing reaches the other user.
TEST_F(BusUsers, AnOpenedFolderAndAnotherUsersSocketAtTheOwnPortAreMended) {
  std::string folder;
  ASSERT_TRUE(UserInstanceFolder(&folder));
  StoreEvents();
  client::LoopbackBus secondary;
  ASSERT_TRUE(secondary.Init(app->OwnBusPort() + 1));
  secondary.SetTargetPort(app->OwnBusPort());
  const std::string opened = "others could enter " + folder + " (mode 0777); it is closed to them again (0700)";
  // What the bus logs when it has mended port's place.
  const auto mended = [&](uint16_t port) {
    const std::string path = BusPath(port);
    return "a socket of user " + std::string(kOtherUser) + " stood at " + path + "; it is moved to " + path +
           ".aside-";
  };
  const auto rebound = [&](uint16_t port) {
    return "port " + std::to_string(port) + " is bound at " + BusPath(port) + " again";
  };
  struct Case {
    const char* name;
    bool secondarysPort;  // the other user takes the secondary's own port, not the main client's
    mode_t modeAfter;     // of the folder once the other user's socket stands at the port
    size_t opened;        // logged closings of the folder, so far
  };
  const Case cases[] = {
      {"the main client's port, the folder left open", false, 0777, 1},
      {"the main client's port, the folder closed again by hand", false, 0700, 1},
      {"the secondary's own port, the folder left open", true, 0777, 2},
  };
  int channel = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint16_t port = c.secondarysPort ? secondary.OwnPort() : app->OwnBusPort();
    const std::string path = BusPath(port);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    ChildProcess other;
    const std::string failed = testing_support::TakeAsOtherUser(&other, setpriv_, {sender_, "--replace", path});
    if (!failed.empty()) {
      chmod(folder.c_str(), 0700);
      FAIL() << failed;
    }
    ASSERT_EQ(chmod(folder.c_str(), c.modeAfter), 0);
    if (c.secondarysPort) {
      // What the secondary sends itself.
      EXPECT_TRUE(secondary.SendCommandTo(client::LoopbackCommand{client::LBC_RELOAD_GROUP, 0, 0, 0, 0, 0}, port));
      EXPECT_EQ(secondary.Receive(20000).command.code, client::LBC_RELOAD_GROUP);
    } else {
      // The secondary does not mend the main client's port; it waits for the main client.
      ++channel;
      const std::string marker = "DELETE FROM t_time WHERE f_date = #1999/11/" + std::to_string(10 + channel) + "#";
      EXPECT_TRUE(secondary.SendText("$EVENTLOG:" + marker));
      EXPECT_TRUE(RunUntil([&] { return frame.Count("EVENTLOG_SQL " + marker) == 1; }));
      EXPECT_TRUE(app->SendEventDatagram(Motion(channel)));
      ASSERT_TRUE(RunUntil([&] { return Stored(channel); }));
      EXPECT_TRUE(secondary.SendCommand(client::LoopbackCommand{client::LBC_MONITOR_CLOSED, channel, 0, 0, 0, 0}));
      EXPECT_TRUE(RunUntil([&] { return frame.Count("MONITOR_CLOSED " + std::to_string(channel)) == 1; }));
    }
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // The bus may have looked at its place before the test set the folder's mode: then it
    // closed the folder once more.
    EXPECT_GE(Warnings(opened), c.opened);
    EXPECT_EQ(Warnings(mended(port)), c.secondarysPort ? 1u : static_cast<size_t>(channel));
    EXPECT_EQ(Warnings(rebound(port)), c.secondarysPort ? 1u : static_cast<size_t>(channel));
    other.CloseInput();
    EXPECT_EQ(other.ReadLine(30000), "received 0");
    // The bus's old socket, moved aside by the other user, is no name of the bus's.
    unlink((path + ".moved").c_str());
  }
  EXPECT_EQ(Warnings("Loopback bus: nothing is sent to port"), 0u);
  EXPECT_EQ(Port(), "5445");
}

// Another user's folder, with a file in it, stands at the bus's first port: put there
// while the client runs, in place of the bus's socket moved aside, and again while the
// client is down. The running bus finds it on its own look, without a datagram of its own,
// and the starting one before it binds: the folder is moved aside whole, logged, and the
// port bound there; the next own event is stored. The client keeps its port across the
// restart.
TEST_F(BusUsers, AnotherUsersFolderAtTheOwnPortIsMovedAsideWhileRunningAndBeforeStart) {
  StoreEvents();
  ASSERT_EQ(app->OwnBusPort(), client::kFirstBusPort);
  const std::string path = BusPath(client::kFirstBusPort);
  const auto putFolder = [&] { testing_support::PutOtherUsersFolder(path); };
  const auto isOwnSocket = [&] {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid();
  };
  struct Case {
    const char* name;
    bool running;
  };
  const Case cases[] = {{"while the client runs", true}, {"while the client is down", false}};
  int channel = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++channel;
    const std::string aside = path + ".aside-" + std::to_string(channel);
    const std::string moved = "Loopback bus: a folder of user 65534 stood at " + path + "; it is moved to " + aside;
    if (c.running) {
      ASSERT_NO_FATAL_FAILURE(putFolder());
      ASSERT_TRUE(RunUntil([&] { return isOwnSocket() && Warnings(moved) == 1; }));
      ASSERT_EQ(unlink((path + ".moved").c_str()), 0);  // the bus's old socket
    } else {
      ASSERT_NO_FATAL_FAILURE(Restart(putFolder));
      EXPECT_EQ(app->OwnBusPort(), client::kFirstBusPort);
      EXPECT_TRUE(isOwnSocket());
    }
    EXPECT_EQ(Warnings(moved), 1u);
    std::ifstream note(aside + "/note");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(note), {}), "kept");
    EXPECT_TRUE(app->SendEventDatagram(Motion(channel)));
    EXPECT_TRUE(RunUntil([&] { return Stored(channel); }));
  }
  EXPECT_EQ(Warnings("datagrams to the own port were lost"), 0u);
}

// A secondary client sends a burst to the main client's port while its place is taken:
// another user's socket stands there (put there while the folder stood open), or nothing
// does (the main client's socket file removed). No datagram goes to another user's
// socket, none is lost: each send waits until the main client has mended its place by its
// own look (it sends nothing itself meanwhile), and all arrive in the order sent.
TEST_F(BusUsers, ASecondarysSendsWhileTheMainPortsPlaceIsTakenAllArrive) {
  std::string folder;
  ASSERT_TRUE(UserInstanceFolder(&folder));
  client::LoopbackBus secondary;
  ASSERT_TRUE(secondary.Init(app->OwnBusPort() + 1));
  secondary.SetTargetPort(app->OwnBusPort());
  const std::string path = BusPath(app->OwnBusPort());
  struct Case {
    const char* name;
    bool otherUsersSocket;  // else nothing stands there
  };
  const Case cases[] = {{"another user's socket at the main port", true}, {"nothing at the main port", false}};
  constexpr int kBurst = 20;
  int month = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess other;
    if (c.otherUsersSocket) {
      ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
      const std::string failed = testing_support::TakeAsOtherUser(&other, setpriv_, {sender_, "--replace", path});
      ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
      ASSERT_TRUE(failed.empty()) << failed;
    } else {
      ASSERT_EQ(unlink(path.c_str()), 0);
    }
    std::vector<std::string> markers;
    const std::string prefix = "DELETE FROM t_time WHERE f_date = #1998/" + std::to_string(++month) + "/";
    for (int i = 0; i < kBurst; ++i) markers.push_back(prefix + std::to_string(10 + i) + "#");
    std::atomic<int> sent{0};
    std::atomic<bool> done{false};
    std::thread sender([&] {
      for (const std::string& m : markers) sent += secondary.SendText("$EVENTLOG:" + m) ? 1 : 0;
      done = true;
    });
    const bool ended = RunUntil([&] { return done.load(); });
    sender.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(sent.load(), kBurst);
    ASSERT_TRUE(RunUntil([&] { return frame.Count("EVENTLOG_SQL " + markers.back()) == 1; }));
    std::vector<std::string> arrived;
    for (const std::string& line : frame.Log()) {
      if (line.rfind("EVENTLOG_SQL " + prefix, 0) == 0) arrived.push_back(line.substr(std::strlen("EVENTLOG_SQL ")));
    }
    EXPECT_EQ(arrived, markers);
    if (c.otherUsersSocket) {
      other.CloseInput();
      EXPECT_EQ(other.ReadLine(30000), "received 0");
      unlink((path + ".moved").c_str());
    }
  }
}

TEST_F(BusUsers, TheSameDatagramsOfTheOwnUserDoTheirWork) {
  const std::vector<std::string> out = Send(false, {"--path", BusPath()});
  EXPECT_EQ(out, (std::vector<std::string>{"uid=" + std::to_string(getuid()), "sent", "sent"}));
  ASSERT_TRUE(RunUntil([&] { return Port() == "27666"; }));
  ASSERT_TRUE(RunUntil([&] { return frame.Count("WAIT 1 " + std::to_string(client::WAIT_DISCONNECTING)) == 1; }));
  EXPECT_EQ(app->Bus().ForeignDatagrams(), 0u);
}

}  // namespace
}  // namespace core_test
