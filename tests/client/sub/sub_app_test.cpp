// The secondary client's command line, and where its bus sends: its own commands to its
// own loader thread, texts, events and the close notice to the main client's bus.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <QTemporaryDir>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "client/core/util/message_box.h"
#include "client/sub/sub_app.h"
#include "tests/client/core/test_support.h"

namespace {

using client::LoopbackCommand;
using client::SecondaryLaunchArguments;

// Each case is a command line and what parsing must yield: an accepted line gives the monitor, the
// main bus port and the group, and a refused line gives no value at all. The accepted cases show
// the group ending at the next separator, so "Gate §North§" yields "Gate " with its trailing space
// and drops the rest.
TEST(SecondaryCommandLine, FieldsAndRefusals) {
  struct Case {
    const char* line;
    bool accepted;
    const char* monitor;
    uint16_t port;
    const char* group;
  };
  // The refused cases require the monitor to be a single digit from 1 to 3 with nothing before it,
  // and the port to be plain decimal from 1 to 65535. 4294988407 minus 2^32 is 21111, so a port
  // cut to 32 bits would look valid.
  const Case cases[] = {
      {"-2\u00a721111\u00a7Lobby\u00a7", true, "2", 21111, "Lobby"},
      {"-1\u00a721111\u00a7Gate \u00a7North\u00a7", true, "1", 21111, "Gate "},
      {"-3\u00a765535\u00a7\u00a7", true, "3", 65535, ""},
      // Without its final separator the group is empty, and the window opens without one.
      {"-2\u00a721111\u00a7Lobby", true, "2", 21111, ""},
      {"", false, "", 0, ""},
      {"-", false, "", 0, ""},
      // Without separators every field is empty.
      {"-2", false, "", 0, ""},
      // Monitors the main client could never find or close.
      {"-4\u00a721111\u00a7Lobby\u00a7", false, "", 0, ""},
      {"-0\u00a721111\u00a7Lobby\u00a7", false, "", 0, ""},
      {"-02\u00a721111\u00a7Lobby\u00a7", false, "", 0, ""},
      {"- 2\u00a721111\u00a7Lobby\u00a7", false, "", 0, ""},
      // A port nobody listens on.
      {"-2\u00a7\u00a7Lobby\u00a7", false, "", 0, ""},
      {"-2\u00a70\u00a7Lobby\u00a7", false, "", 0, ""},
      {"-2\u00a765536\u00a7Lobby\u00a7", false, "", 0, ""},
      {"-2\u00a74294988407\u00a7Lobby\u00a7", false, "", 0, ""},
      {"-2\u00a7-21111\u00a7Lobby\u00a7", false, "", 0, ""},
      {"-2\u00a72111x\u00a7Lobby\u00a7", false, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<SecondaryLaunchArguments> args =
        client::ParseSecondaryCommandLine(QString::fromUtf8(c.line));
    // ASSERT ends the whole test at the first wrong acceptance, so no fields of a wrong result are
    // compared.
    ASSERT_EQ(args.has_value(), c.accepted);
    if (!args) continue;
    EXPECT_EQ(args->monitor, QString::fromUtf8(c.monitor));
    EXPECT_EQ(args->mainBusPort, c.port);
    EXPECT_EQ(args->group, QString::fromUtf8(c.group));
  }
  // What the main client writes reads back.
  const auto back = client::ParseSecondaryCommandLine(
      client::MakeSecondaryCommandLine(3, 21112, QStringLiteral("North Gate")));
  // A round trip: the monitor number comes back as the text "3" and the space inside the group is
  // kept.
  ASSERT_TRUE(back);
  EXPECT_EQ(back->monitor, QStringLiteral("3"));
  EXPECT_EQ(back->mainBusPort, 21112);
  EXPECT_EQ(back->group, QStringLiteral("North Gate"));
}

// A main client with its loopback bus up, and message boxes caught into boxes instead of shown, so
// tests can check the text of a refusal.
class SecondaryBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler that was there before is kept and put back in TearDown, so the catching stops
    // with this test.
    previous = ::SetMessageBoxHandler(
        [this](const QString& text, const QString&, ::BoxIcon) { boxes << text; });
    main = MakeApp(client::AppOptions());
    ASSERT_TRUE(main->InitLoopbackSockets());
  }
  void TearDown() override { ::SetMessageBoxHandler(previous); }

  template <typename App = client::CYolProApp>
  std::unique_ptr<App> MakeApp(client::AppOptions options) {
    // Every app uses the test's own data folder as its program folder, so no bus from another test
    // is found there.
    options.programDir = data.Path();
    options.workbook = QStringLiteral(VMS_TEST_WORKBOOK);
    return std::make_unique<App>(options);
  }
  // EXPECT rather than ASSERT, because gtest's ASSERT works only in functions returning void; a
  // failure is recorded and the app is still returned.
  std::unique_ptr<client::CYolPro_SubApp> MakeSub(int monitor) {
    auto sub = MakeApp<client::CYolPro_SubApp>(client::CYolPro_SubApp::SecondaryOptions());
    EXPECT_TRUE(sub->TakeCommandLine(
        client::MakeSecondaryCommandLine(monitor, main->OwnBusPort(), QStringLiteral("Lobby"))));
    EXPECT_TRUE(sub->InitLoopbackSockets());
    return sub;
  }

  // The next datagram on app's bus, waited for with a generous deadline.
  static client::BusMessage Next(client::CYolProApp& app) { return app.Bus().Receive(10000); }
  // With a 50 ms wait, true means no datagram arrived in that time.
  static bool Quiet(client::CYolProApp& app) { return !app.Bus().Receive(50).read; }

  client_test::DataDir data;
  ::MessageBoxHandler previous;
  QStringList boxes;
  std::unique_ptr<client::CYolProApp> main;
};

// The options let monitors 2 and 3 run beside the main client: no single-instance check and no
// database maintenance.
TEST_F(SecondaryBusTest, SecondariesTakeTheirOwnPortsFrom21113) {
  EXPECT_EQ(client::CYolPro_SubApp::SecondaryOptions().firstBusPort, 21113);
  EXPECT_EQ(client::CYolPro_SubApp::SecondaryOptions().busPortPauseMs, 1u);
  EXPECT_FALSE(client::CYolPro_SubApp::SecondaryOptions().singleInstance);
  EXPECT_FALSE(client::CYolPro_SubApp::SecondaryOptions().maintainDatabases);
  // The test's own folder holds no other bus: the ports of a fresh start.
  auto second = MakeSub(2);
  auto third = MakeSub(3);
  // The main client holds 21111, and secondaries start at 21113, taking the next free port in the
  // order they are made.
  EXPECT_EQ(main->OwnBusPort(), 21111);
  EXPECT_EQ(second->OwnBusPort(), 21113);
  EXPECT_EQ(third->OwnBusPort(), 21114);
  EXPECT_EQ(second->MainBusPort(), main->OwnBusPort());
  // The title ends in the monitor number; the main client finds a secondary's window by this
  // title.
  EXPECT_EQ(second->WindowTitle(), QStringLiteral("Quelm Pro - Multi Monitor2"));
  EXPECT_EQ(third->WindowTitle(), QStringLiteral("Quelm Pro - Multi Monitor3"));
}

TEST_F(SecondaryBusTest, CommandsStayHomeTextsAndEventsGoToTheMainClient) {
  auto sub = MakeSub(2);
  // A plain command goes to the secondary's own bus and is read back there.
  ASSERT_TRUE(sub->SendLoopbackCommand(LoopbackCommand{client::LBC_LOAD_GROUP, 0, 0, 0, 0, 0}));
  client::BusMessage m = Next(*sub);
  ASSERT_EQ(m.kind, client::BusMessage::Command);
  EXPECT_EQ(m.command.code, client::LBC_LOAD_GROUP);

  // The "$GROUPINFO:" prefix is removed, and the rest reaches the main client as GroupInfoSql.
  ASSERT_TRUE(sub->SendLoopbackText(QStringLiteral("$GROUPINFO:UPDATE t_groupList SET f_tryConnect = 1")));
  m = Next(*main);
  ASSERT_EQ(m.kind, client::BusMessage::GroupInfoSql);
  EXPECT_EQ(m.sql, "UPDATE t_groupList SET f_tryConnect = 1");

  client::EventDatagram event{};
  std::strcpy(event.siteName, "Gate");
  event.channel = 3;
  ASSERT_TRUE(sub->SendEventDatagram(event));
  m = Next(*main);
  ASSERT_EQ(m.kind, client::BusMessage::Event);
  EXPECT_STREQ(m.event.siteName, "Gate");

  // With false, this command goes to the main client's bus instead of the secondary's own. The
  // Quiet checks then show that nothing else was sent to either bus.
  ASSERT_TRUE(sub->SendLoopbackCommand(LoopbackCommand{client::LBC_MONITOR_CLOSED, 2, 0, 0, 0, 0}, false));
  m = Next(*main);
  ASSERT_EQ(m.kind, client::BusMessage::Command);
  EXPECT_EQ(m.command.code, client::LBC_MONITOR_CLOSED);
  EXPECT_EQ(m.command.site, 2);
  EXPECT_TRUE(Quiet(*sub));
  EXPECT_TRUE(Quiet(*main));
}

// Each line is refused with the same box, even the monitor-4 line whose group is present. A port
// of 0 shows no port was taken.
TEST_F(SecondaryBusTest, ARefusedCommandLineSaysSoAndTakesNoPort) {
  for (const char* line : {"", "-", "-4\u00a721111\u00a7Lobby\u00a7"}) {
    SCOPED_TRACE(line);
    boxes.clear();
    // A fresh app for each line, so no line's checks depend on the one before.
    auto sub = MakeApp<client::CYolPro_SubApp>(client::CYolPro_SubApp::SecondaryOptions());
    EXPECT_FALSE(sub->TakeCommandLine(QString::fromUtf8(line)));
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Group name is empty")});
    EXPECT_EQ(sub->OwnBusPort(), 0);
  }
}

// Without the user's folder a secondary client reaches neither the main client's bus nor
// its window: it does not start, and says why.
TEST_F(SecondaryBusTest, WithoutTheUsersFolderASecondaryDoesNotStart) {
  // A window factory that fails the test if it is asked for windows, showing that InitInstance
  // stops before building any.
  class NoWindows : public client::CMainWindowFactory {
   public:
    bool CreateFrameAndView(client::CYolProApp&, client::CYolProDoc&, client::UiLinks*) override {
      ADD_FAILURE() << "windows made";
      return false;
    }
    void InitialUpdate() override {}
    void ShowMainWindow() override {}
  } ui;
  QTemporaryDir open;
  ASSERT_TRUE(open.isValid());
  // With 0755, others may enter the folder, which is the condition the refusal names.
  ASSERT_EQ(chmod(open.path().toLocal8Bit().constData(), 0755), 0);
  // The variable is put back straight after InitInstance and before any check, so a failing check
  // cannot leave other tests pointed at this folder.
  const std::string own = getenv("VMS_INSTANCE_DIR");
  setenv("VMS_INSTANCE_DIR", open.path().toLocal8Bit().constData(), 1);
  auto sub = MakeApp<client::CYolPro_SubApp>(client::CYolPro_SubApp::SecondaryOptions());
  const bool started = sub->InitInstance(
      ui, client::MakeSecondaryCommandLine(2, main->OwnBusPort(), QStringLiteral("Lobby")));
  setenv("VMS_INSTANCE_DIR", own.c_str(), 1);
  EXPECT_FALSE(started);
  EXPECT_EQ(sub->OwnBusPort(), 0);
  ASSERT_EQ(boxes.size(), 1);
  // The stream adds the whole box text to the failure message.
  EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Cannot start: others may enter ") + open.path())) << boxes[0].toStdString();
}

}  // namespace
