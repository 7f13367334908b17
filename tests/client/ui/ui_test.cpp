// The main window on a real bus: choosing the start-up group, storing the devices' events
// with the repeat filter, a site dropped on the screens, closing, the processor meter.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDateTime>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "client/core/app/messages.h"
#include "client/core/db/sql_query.h"
#include "client/core/util/message_box.h"
#include "platform/mutex.h"
#include "tests/client/core/harness/core_harness.h"
#include "tests/client/ui/ui_fixture.h"

namespace ui_test {
namespace {

using testing_support::RunUntil;

// Waits until everything sent on the bus before has been handled: a marker row written
// through the frame's event-log runner.
class Frame : public UiFixture {
 protected:
  bool Settle() {
    const std::string marker = "199" + std::to_string(++markers_ % 10) + "/01/01 00:00:00";
    app->SendLoopbackText(QString::fromStdString("$EVENTLOG:INSERT INTO t_time (f_date) VALUES (#" + marker + "#)"));
    return RunUntil([&] { return !EventRows("SELECT f_date FROM t_time WHERE f_date LIKE '199" +
                                             std::to_string(markers_ % 10) + "%'").empty(); },
                    30000);
  }
  int markers_ = 0;
};

struct OpenCase {
  const char* name;
  bool yardShown;       // the group marked as shown last time
  const char* choice;   // the group whose first site the operator picks when asked ("" cancels)
  bool asked;
  const char* group;    // the group the document holds afterwards
  const char* firstSite;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class OpenGroup : public Frame, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenGroup, TheLoaderOpensTheGroupTheFramePicks) {
  const OpenCase& c = GetParam();
  MakeGroup("Yard", {"Gate", "Door"}, c.yardShown);
  MakeGroup("Other", {"Lobby"}, false);
  choice = QString::fromUtf8(c.choice);
  app->SendLoopbackCommand(client::LoopbackCommand{client::LBC_LOAD_GROUP, 0, 0, 0, 0, 0});
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(RunUntil([&] { return doc->SiteTable().GetSiteName(0) == QString::fromUtf8(c.firstSite); }, 30000));
  EXPECT_EQ(doc->GetGroupName(), QString::fromUtf8(c.group));
  if (c.asked) {
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Yard"), QStringLiteral("Other")}));
  } else {
    EXPECT_TRUE(offered.isEmpty());
  }
  // A confirmed choice is marked as the group shown, for the next start.
  ASSERT_TRUE(Settle());
  const auto shown = client_test::RawRows(data->GroupInfo(), "SELECT f_groupName FROM t_groupInfo WHERE f_connected > 0");
  if (*c.group != '\0') {
    EXPECT_EQ(shown, (std::vector<std::vector<std::string>>{{c.group}}));
  } else {
    EXPECT_TRUE(shown.empty());
  }
  if (*c.firstSite != '\0') {
    EXPECT_EQ(doc->SiteTable().GetSiteName(1), *c.group == 'Y' ? QStringLiteral("Door") : QString());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenGroup,
    ::testing::Values(OpenCase{"ShownLastTime", true, "", false, "Yard", "Gate"},
                      OpenCase{"OperatorChooses", false, "Other", true, "Other", "Lobby"},
                      OpenCase{"OperatorCancels", false, "", true, "", ""}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

client::EventDatagram Motion(const char* site, const char* time, int alarm = 0) {
  client::EventDatagram d{};
  std::strncpy(d.siteName, site, sizeof(d.siteName) - 1);
  std::strncpy(d.time, time, sizeof(d.time) - 1);
  d.channel = 3;
  d.motion = 1;
  d.alarm = alarm;
  return d;
}

TEST_F(Frame, RepeatedEventsWithinTwoSecondsOfTheStoredOneAreDropped) {
  MakeGroup("Yard", {"Gate"}, true);
  ASSERT_TRUE(LoadGroup(QStringLiteral("Yard"), QStringLiteral("Gate")));
  // Yesterday noon: within the days that are kept.
  const QDateTime noon(QDate::currentDate().addDays(-1), QTime(12, 0));
  const auto at = [&noon](int seconds, const char* form) { return noon.addSecs(seconds).toString(QLatin1StringView(form)).toStdString(); };
  for (int second : {0, 2, 3, 4}) {
    client::EventDatagram d = Motion("gate", at(second, "yyyy/MM/dd HH:mm:ss").c_str());  // any letter case
    SendMessage(frame->Handle(), client::UM_EVENT_DATAGRAM, reinterpret_cast<WPARAM>(&d), 0);
  }
  // A changed flag within the window is a new event; an unknown site is dropped.
  client::EventDatagram alarm = Motion("gate", at(4, "yyyy/MM/dd HH:mm:ss").c_str(), 1);
  SendMessage(frame->Handle(), client::UM_EVENT_DATAGRAM, reinterpret_cast<WPARAM>(&alarm), 0);
  client::EventDatagram stranger = Motion("Nobody", at(10, "yyyy/MM/dd HH:mm:ss").c_str());
  SendMessage(frame->Handle(), client::UM_EVENT_DATAGRAM, reinterpret_cast<WPARAM>(&stranger), 0);

  const auto rows = EventRows("SELECT f_siteName, f_datetime, f_channel, f_alarm, f_motion FROM t_event ORDER BY rowid");
  const char* stored = "yyyy-MM-dd HH:mm:ss";
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"gate", at(0, stored), "3", "0", "1"},
                                                         {"gate", at(3, stored), "3", "0", "1"},
                                                         {"gate", at(4, stored), "3", "1", "1"}}));
}

TEST_F(Frame, ASixteenChannelSiteDroppedOnSplitNineFillsNineScreensInDropOrder) {
  MakeGroup("Yard", {"Gate", "Cam16"}, true, 16);
  ASSERT_TRUE(LoadGroup(QStringLiteral("Yard"), QStringLiteral("Gate")));
  auto* fake = new core_test::FakeControl;
  fake->SetAnswer([](DISPID id, const std::vector<LONG>& args) -> LONG {
    if (id == client::DISPID_vms_getsplitmode) return 9;
    // The drag-and-drop order runs backwards from screen 20: screen j has place 20 - j.
    if (id == client::DISPID_vms_getdecposition && !args.empty()) return 20 - args[0];
    return 0;
  });
  auto host = std::make_shared<client::Cvms_ctrl>();
  host->Attach(fake);
  fake->Release();
  doc->SetControl(host);

  frame->View()->PlaceSiteFromScreen(QStringLiteral("Cam16"), 15);  // place 5: screens 15, 14, ... 7
  const auto placed = fake->CallsOf(client::DISPID_vms_setsplitchannel);
  ASSERT_EQ(placed.size(), 9u);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(placed[static_cast<size_t>(i)].args, (std::vector<LONG>{15 - i, 1, i, 1}));
    EXPECT_EQ(doc->SiteTable().GetScreenMapEntry(15 - i), 100 + i);
  }
  EXPECT_EQ(fake->CallsOf(client::DISPID_vms_livevideotransfer).size(), 16u);
  EXPECT_EQ(fake->Calls().back().id, client::DISPID_vms_screenclear);

  // Nothing for an unknown site or a position off the screens.
  const size_t before = fake->Calls().size();
  frame->View()->PlaceSiteFromScreen(QStringLiteral("Nobody"), 0);
  frame->View()->PlaceSiteFromScreen(QStringLiteral("Cam16"), 64);
  EXPECT_EQ(fake->Calls().size(), before);
  doc->SetControl(nullptr);
  host->Destroy();
}

TEST_F(Frame, LayoutMessagesReachTheControl) {
  auto* fake = new core_test::FakeControl;
  fake->SetAnswer([](DISPID id, const std::vector<LONG>&) -> LONG { return id == client::DISPID_vms_getselectpos ? 5 : 0; });
  auto host = std::make_shared<client::Cvms_ctrl>();
  host->Attach(fake);
  fake->Release();
  doc->SetControl(host);

  // A first position off the screens leaves the selection; the split starts at the selected screen.
  SendMessage(frame->Handle(), client::UM_SET_SELECT_POS, 16, 70);
  EXPECT_TRUE(fake->CallsOf(client::DISPID_vms_setselectpos).empty());
  ASSERT_EQ(fake->CallsOf(client::DISPID_vms_setsplitmode).size(), 1u);
  EXPECT_EQ(fake->CallsOf(client::DISPID_vms_setsplitmode)[0].args, (std::vector<LONG>{5, 16}));
  // Split 64 starts at screen 0.
  SendMessage(frame->Handle(), client::UM_SET_SELECT_POS, 64, 3);
  const auto selects = fake->CallsOf(client::DISPID_vms_setselectpos);
  ASSERT_EQ(selects.size(), 2u);
  EXPECT_EQ(selects[0].args, std::vector<LONG>{3});
  EXPECT_EQ(selects[1].args, std::vector<LONG>{0});

  int32_t positions[64];
  for (int i = 0; i < 64; ++i) positions[i] = 63 - i;
  SendMessage(frame->Handle(), client::UM_INIT_SCREEN_POSITIONS, 0, 0);
  SendMessage(frame->Handle(), client::UM_INIT_SCREEN_POSITIONS, reinterpret_cast<WPARAM>(positions), 0);
  EXPECT_EQ(fake->CallsOf(client::DISPID_vms_initdraganddroppos).size(), 2u);
  EXPECT_EQ(fake->CallsOf(client::DISPID_vms_initscreenposition).size(), 1u);
  doc->SetControl(nullptr);
  host->Destroy();
}

TEST_F(Frame, OpenGroupDialogConfirmsOnlyAGroupThatIsFree) {
  MakeGroup("Yard", {"Gate", "Door"}, true);
  MakeGroup("Empty", {}, false);
  MakeGroup("Other", {"Lobby"}, false);
  MakeGroup("Spare", {"Shed"}, false);
  const QString monitors[3] = {QString(), QStringLiteral("Spare"), QString()};
  client::CDlgOpenGroup dialog(*app, &app->GroupInfoSet().session, QStringLiteral("Yard"), monitors);
  dialog.Load();
  QTreeWidget* tree = dialog.Tree();
  ASSERT_EQ(tree->topLevelItemCount(), 4);
  EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
  EXPECT_EQ(tree->topLevelItem(0)->childCount(), 2);
  EXPECT_EQ(tree->topLevelItem(0)->child(1)->text(0), QStringLiteral("Door"));
  EXPECT_EQ(tree->topLevelItem(1)->childCount(), 0);  // a group without sites

  // The group shown already, or one a secondary monitor shows: the dialog stays open.
  tree->setCurrentItem(tree->topLevelItem(0)->child(0));
  EXPECT_FALSE(dialog.Confirm());
  EXPECT_TRUE(client_test::TakeBoxes().empty());
  tree->setCurrentItem(tree->topLevelItem(3));
  EXPECT_FALSE(dialog.Confirm());
  const auto boxes = client_test::TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("The group is already in use."));

  // A site item stands for its group.
  tree->setCurrentItem(tree->topLevelItem(2)->child(0));
  EXPECT_TRUE(dialog.Confirm());
  EXPECT_EQ(dialog.ChosenGroup(), QStringLiteral("Other"));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(client_test::RawRows(data->GroupInfo(), "SELECT f_groupName FROM t_groupInfo WHERE f_connected > 0"),
            (std::vector<std::vector<std::string>>{{"Other"}}));
}

TEST_F(Frame, TheWaitBoxKeepsTheFirstTextUntilHidden) {
  frame->OnWaitDialog(true, client::WAIT_OPENING);
  frame->OnWaitDialog(true, client::WAIT_DISCONNECTING);
  EXPECT_EQ(frame->WaitText(), QStringLiteral("All sites are opening... Please wait!"));
  frame->OnWaitDialog(false, 0);
  EXPECT_EQ(frame->WaitText(), QString());
  frame->OnWaitDialog(true, 5);
  EXPECT_EQ(frame->WaitText(), QStringLiteral("Connecting sites... Plase wait!"));
  frame->OnWaitDialog(false, 0);
}

TEST_F(Frame, ClosingAsksFirstThenStopsTheLoader) {
  answerYes = false;
  EXPECT_FALSE(frame->close());
  EXPECT_TRUE(doc->SiteTable().IsLoaderRunning());
  EXPECT_EQ(app->QuitFlag(), 0);

  answerYes = true;
  EXPECT_TRUE(frame->close());
  EXPECT_FALSE(doc->SiteTable().IsLoaderRunning());
  EXPECT_EQ(app->QuitFlag(), 1);
}

// A failure told while the close question is up waits for the answer. Yes closes the
// program: the box, logged when it came, is not shown during the closing, where the
// stay-on-top closing box would hide it and the closing would wait for it.
TEST_F(Frame, ABoxWaitingForTheCloseQuestionIsNotShownWhileClosing) {
  client::SetAskHandler([](const QString&, const QString&) {
    ShowMessageBoxLater(QStringLiteral("no such table: t_event"), QStringLiteral("Quelm Pro"), BoxIcon::Error);
    return true;
  });
  EXPECT_TRUE(frame->close());
  EXPECT_EQ(app->QuitFlag(), 1);
  EXPECT_TRUE(client_test::TakeBoxes().empty());
  client::SetAskHandler([this](const QString&, const QString&) { return answerYes; });
}

// Once Yes is answered, nothing more is boxed: a statement that fails while the closing
// pumps the event loop (a connection's confirmation, say) and any other box are logged, so
// that no box comes under the closing box and holds the closing until it is answered.
TEST_F(Frame, AfterYesFailuresAreLoggedNotBoxed) {
  Exec("ALTER TABLE t_siteList RENAME TO t_siteListAway");
  bool ran = false;
  client::SetAskHandler([this, &ran](const QString&, const QString&) {
    QTimer::singleShot(0, frame.get(), [this, &ran] {
      CSQLQuery& query = app->SettingsQuery();
      {
        MutexLock cycle(query.SessionLock());
        query.Reset();
        query.SetSQL(QStringLiteral("UPDATE t_siteList SET f_maxCh = 4 WHERE f_siteName = 'Gate'"));
        query.ExecuteLocked();
        query.Reset();
      }
      ShowMessageBox(QStringLiteral("Site can not be found."), QStringLiteral("Quelm Pro"), BoxIcon::Error);
      ran = true;
    });
    return true;
  });
  EXPECT_TRUE(frame->close());
  EXPECT_TRUE(ran);
  EXPECT_EQ(app->QuitFlag(), 1);
  QCoreApplication::processEvents();
  EXPECT_TRUE(client_test::TakeBoxes().empty());
  client::SetAskHandler([this](const QString&, const QString&) { return answerYes; });
}

// Once Yes is answered the window takes no more commands while the closing pumps the event
// loop: the ribbon is disabled, and a command that still comes (a menu's) starts nothing.
TEST_F(Frame, AfterYesTheWindowTakesNoMoreCommands) {
  MakeGroup("Yard", {"Gate"}, true);
  ASSERT_TRUE(LoadGroup(QStringLiteral("Yard"), QStringLiteral("Gate")));
  int dialogs = 0;
  client::SetDialogHandler([&dialogs](QDialog&) {
    ++dialogs;
    return static_cast<int>(QDialog::Rejected);
  });
  bool clicked = false;
  client::SetAskHandler([this, &clicked](const QString&, const QString&) {
    QTimer::singleShot(0, frame.get(), [this, &clicked] {
      for (QWidget* element : frame->Ribbon()->Elements(client::kCmdSelect)) {
        auto* select = qobject_cast<QToolButton*>(element);
        if (select == nullptr || select->menu() == nullptr) continue;
        select->menu()->actions().value(0)->trigger();  // Open Group
      }
      for (QWidget* element : frame->Ribbon()->Elements(client::CYolProDoc::kCmdConnectAll)) {
        if (auto* button = qobject_cast<QToolButton*>(element)) button->click();
      }
      clicked = true;
    });
    return true;
  });
  EXPECT_TRUE(frame->close());
  EXPECT_TRUE(clicked);
  EXPECT_EQ(dialogs, 0);
  EXPECT_FALSE(frame->Ribbon()->isEnabled());
  client::SetAskHandler([this](const QString&, const QString&) { return answerYes; });
}

// Without a bus nothing loads the group, so nothing would hide the wait box: the start's
// box says so, and the wait box is not shown.
TEST_F(Frame, TheWaitBoxComesOnlyWithABus) {
  frame->StartTimers();
  EXPECT_EQ(frame->WaitText(), QStringLiteral("All sites are opening... Please wait!"));
  frame->OnWaitDialog(false, 0);
  doc->SiteTable().StopLoadProc();
  app->Bus().Close();
  ASSERT_EQ(app->OwnBusPort(), 0);
  frame->StartTimers();
  EXPECT_EQ(frame->WaitText(), QString());
}

// A statement that came over the bus and fails is told as any other: one box with the
// database's words, once until a statement on that database succeeds.
TEST_F(Frame, AFailedBusStatementIsToldOnce) {
  MakeGroup("Yard", {"Gate"}, true);
  ASSERT_TRUE(Settle());
  client_test::TakeBoxes();
  Exec("ALTER TABLE t_groupInfo RENAME TO t_groupInfoAway");
  for (int i = 0; i < 2; ++i) {
    app->SendLoopbackText(QStringLiteral("$GROUPINFO:UPDATE t_groupInfo SET f_splitMode = 9 WHERE f_groupName = 'Yard'"));
    ASSERT_TRUE(Settle());
  }
  const auto boxes = client_test::TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, QStringLiteral("CSQLQuery"));
  EXPECT_EQ(boxes[0].text, QStringLiteral("no such table: t_groupInfo\n"));
}

// Another program holds the settings database locked: the statements that come over the
// bus meanwhile do not hold up the window (the bus's next text is handled while the lock
// is still held), and none is lost: once the lock is let go they are stored in their order.
TEST_F(Frame, BusStatementsThatFindTheDatabaseLockedAreStoredInOrderLater) {
  MakeGroup("Yard", {"Gate"}, true);
  ASSERT_TRUE(Settle());
  client_test::TakeBoxes();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(data->GroupInfo().toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  for (int mode : {9, 10, 13}) {
    app->SendLoopbackText(
        QStringLiteral("$GROUPINFO:UPDATE t_groupInfo SET f_splitMode = %1 WHERE f_groupName = 'Yard'").arg(mode));
  }
  const bool handled = Settle();
  const auto splitMode = [this] {
    return client_test::RawRows(data->GroupInfo(), "SELECT f_splitMode FROM t_groupInfo WHERE f_groupName = 'Yard'");
  };
  EXPECT_EQ(splitMode(), (std::vector<std::vector<std::string>>{{"16"}}));
  EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  EXPECT_TRUE(handled);
  EXPECT_TRUE(RunUntil([&] { return splitMode() == std::vector<std::vector<std::string>>{{"13"}}; }, 30000));
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(client_test::TakeBoxes().empty());
}

// A statement that fails in the frame: its box runs an event loop, as a real one does, in
// which the bus goes on delivering events and statements. The box comes with neither
// database's lock held (another thread takes both while it is up), never inside another box,
// and what the bus brought meanwhile is applied.
TEST_F(Frame, AFailingStatementsBoxHoldsNoLockAndComesOneAtATime) {
  MakeGroup("Yard", {"Gate"}, true);
  ASSERT_TRUE(LoadGroup(QStringLiteral("Yard"), QStringLiteral("Gate")));
  ASSERT_TRUE(Settle());
  // An hour ago: within the kept days, and near enough to this computer's clock that the
  // recorder's clock is not told as far from it.
  const QDateTime noon = QDateTime::currentDateTime().addSecs(-3600);
  const auto at = [&noon](int seconds) {
    return noon.addSecs(seconds).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toStdString();
  };
  const auto gateEvents = [this] { return EventRows("SELECT f_datetime FROM t_event WHERE f_siteName = 'Gate'").size(); };

  struct Shown {
    QString caption;
    QString text;
    bool locksFree;
  };
  std::vector<Shown> shown;
  int up = 0;
  int mostUp = 0;
  bool appliedWhileUp = false;
  std::vector<std::thread> probes;
  const MessageBoxHandler before = SetMessageBoxHandler([&](const QString& text, const QString& caption, BoxIcon) {
    mostUp = std::max(mostUp, ++up);
    auto taken = std::make_shared<std::atomic<bool>>(false);
    probes.emplace_back([this, taken] {
      {
        MutexLock settings(app->SettingsQuery().SessionLock());
        MutexLock events(app->EventQuery().SessionLock());
      }
      taken->store(true);
    });
    const bool free = RunUntil([&] { return taken->load(); }, 60000);
    shown.push_back({caption, text, free});
    if (free && shown.size() == 1) {
      // While the first box is up: the same statement fails again (told by this box), another
      // one fails (told after it), an event of a site of the group and a statement of a
      // secondary come.
      app->Bus().SendEvent(Motion("Stranger", at(1).c_str()));
      QTimer::singleShot(0, frame.get(), [this] {
        CSQLQuery& query = app->SettingsQuery();
        MutexLock cycle(query.SessionLock());
        query.Reset();
        query.SetSQL(QStringLiteral("SELECT f_groupName FROM t_nothing"));
        query.ExecuteLocked();
        query.Reset();
      });
      app->Bus().SendEvent(Motion("Gate", at(2).c_str()));
      app->SendLoopbackText(QStringLiteral("$GROUPINFO:UPDATE t_groupInfo SET f_splitMode = 9 WHERE f_groupName = 'Yard'"));
      appliedWhileUp = RunUntil([&] {
        return gateEvents() == 1 &&
               client_test::RawRows(data->GroupInfo(), "SELECT f_splitMode FROM t_groupInfo WHERE f_groupName = 'Yard'") ==
                   std::vector<std::vector<std::string>>{{"9"}};
      }, 30000);
    }
    --up;
  });

  // The site list is gone: an event of a site not in the loaded group asks for it.
  Exec("ALTER TABLE t_siteList RENAME TO t_siteListAway");
  app->Bus().SendEvent(Motion("Stranger", at(0).c_str()));
  EXPECT_TRUE(RunUntil([&] { return shown.size() >= 2; }, 60000));
  ASSERT_TRUE(Settle());
  SetMessageBoxHandler(before);
  for (std::thread& probe : probes) probe.join();

  // No box came while a database session was held.
  for (const Shown& box : shown) EXPECT_TRUE(box.locksFree) << box.text.toStdString();
  ASSERT_EQ(shown.size(), 2u);
  const char* texts[] = {"no such table: t_siteList\n", "no such table: t_nothing\n"};
  for (size_t n = 0; n < 2; ++n) {
    EXPECT_EQ(shown[n].caption, QStringLiteral("CSQLQuery"));
    EXPECT_EQ(shown[n].text, QString::fromLatin1(texts[n]));
  }
  EXPECT_EQ(mostUp, 1);
  EXPECT_TRUE(appliedWhileUp);

  // The table back: the next event is stored, no box.
  Exec("ALTER TABLE t_siteListAway RENAME TO t_siteList");
  app->Bus().SendEvent(Motion("Gate", at(5).c_str()));
  EXPECT_TRUE(RunUntil([&] { return gateEvents() == 2; }, 30000));
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(client_test::TakeBoxes().empty());
}

// The groups listed without their sites are not a silent failure: told in one box, once the
// dialog's listing has returned.
TEST_F(Frame, OpenGroupTellsOnceThatTheSitesCannotBeRead) {
  MakeGroup("Yard", {"Gate", "Door"}, false);
  MakeGroup("Other", {"Lobby"}, false);
  client_test::TakeBoxes();
  Exec("ALTER TABLE t_groupList RENAME TO t_groupListAway");
  const QString monitors[3];
  client::CDlgOpenGroup dialog(*app, &app->GroupInfoSet().session, QString(), monitors);
  dialog.Load();
  ASSERT_EQ(dialog.Tree()->topLevelItemCount(), 2);
  ASSERT_TRUE(Settle());
  const auto boxes = client_test::TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, QStringLiteral("CSQLQuery"));
  EXPECT_EQ(boxes[0].text, QStringLiteral("no such table: t_groupList\n"));
}

TEST(CpuMeter, BusyShareOfTheInterval) {
  struct Case {
    const char* before;
    const char* after;
    double percent;
  } cases[] = {
      {"cpu  100 0 100 800 0 0 0 0 0 0", "cpu  150 0 150 900 0 0 0 0 0 0", 50},
      {"cpu  0 0 0 100 0", "cpu  0 0 0 200 0", 0},
      {"cpu  0 0 0 0 0", "cpu  999 0 0 1 0", 99.9},
      {"cpu  0 0 0 100 0", "cpu  0 0 0 100 0", -1},        // no time passed
      {"cpu  0 0 0 100 0", "intr 1 2 3 4 5", -1},           // not the processor line
      {"cpu  0 0 0 100 0", "cpu  x 0 0 200 0", -1},         // not a number
      {"cpu  999 0 0 100 0", "cpu  9 0 0 100 0", -1},       // counters went back
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(client::CpuMeter::BusyPercent(QString::fromLatin1(c.before), QString::fromLatin1(c.after)),
                     c.percent)
        << c.before << " -> " << c.after;
  }
}

}  // namespace
}  // namespace ui_test

// Qt's widgets load fontconfig, which keeps its configuration until the process ends.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
