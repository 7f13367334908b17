// The secondary monitor's window beside a main client's window on the same databases: its
// title, ribbon and screen menu, the command line's group, the messages the main client
// posts through the title (settings changed, close) and the close notice; and the main
// client's Multi Monitor commands, which start the secondary program.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/core/app/messages.h"
#include "client/core/app/program_starter.h"
#include "client/core/lang/language_table.h"
#include "client/sub/sub_frame.h"
#include "client/ui/commands.h"
#include "client/ui/settings_dialog.h"
#include "platform/win/instance.h"
#include "tests/client/ui/ui_fixture.h"
#include "tests/support/program_record.h"

namespace ui_test {
namespace {

using testing_support::RunUntil;

// The secondary frame, with a hook run when its closing shows the wait box.
class RecordingSubFrame : public client::CSubMainFrame {
 public:
  using CSubMainFrame::CSubMainFrame;
  void OnWaitDialog(bool show, int kind) override {
    if (show && kind == client::WAIT_SHUTDOWN && beforeShutdownBox) beforeShutdownBox();
    CSubMainFrame::OnWaitDialog(show, kind);
  }
  std::function<void()> beforeShutdownBox;
};

// A window published under a title, recording what reaches it.
class TitleStandIn : public Window {
 public:
  ~TitleStandIn() override {
    if (Handle()) Destroy();
  }
  LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
    if (msg == WM_CLOSE || msg == WM_BRING_TO_FRONT || msg == client::UM_MAIN_SETTINGS_CHANGED) messages.push_back(msg);
    return Window::WindowProc(msg, w, l);
  }
  std::vector<UINT> messages;
};

// Records what the frame asks to start.
struct RecordingStarter : client::CStarter {
  bool StartProgram(const QString& program, const QStringList& arguments, const QString& input) override {
    programs.push_back(program + u'|' + arguments.join(u'|') + u'|' + input);
    return true;
  }
  bool OpenPage(const QUrl&) override { return false; }
  QStringList programs;
};

// The main client's window (the fixture's) with groups A (shown) and B, and the window of
// secondary monitor 2 for group B, whose notices go to a bus the test reads.
class SecondaryFrame : public UiFixture {
 protected:
  void SetUp() override {
    // The windows' titles in a folder of this test: other tests run beside it.
    ASSERT_TRUE(names.isValid());
    setenv("VMS_INSTANCE_DIR", names.path().toLocal8Bit().constData(), 1);
    UiFixture::SetUp();
    client::SetAskHandler([this](const QString&, const QString&) {
      ++questions;
      return answerYes;
    });
    MakeGroup("A", {"Hall"}, true);
    MakeGroup("B", {"Gate", "Door"}, false);
    client::AppOptions options;
    options.programDir = data->Path();
    options.workbook = QStringLiteral(VMS_TEST_WORKBOOK);
    listener = std::make_unique<client::CYolProApp>(options);
    ASSERT_TRUE(listener->InitLoopbackSockets());

    options = client::CYolPro_SubApp::SecondaryOptions(options);
    sub = std::make_unique<client::CYolPro_SubApp>(options);
    ASSERT_TRUE(sub->TakeCommandLine(
        client::MakeSecondaryCommandLine(2, listener->OwnBusPort(), QStringLiteral("B"))));
    ASSERT_TRUE(sub->InitLoopbackSockets());
    sub->OpenDatabases();
    subDoc = std::make_unique<client::CYolProDoc>(*sub);
    subFrame = std::make_unique<RecordingSubFrame>(*sub, *subDoc);
    subDoc->SetUiLinks({subFrame->Handle(), subFrame->View()->Handle(), subFrame->View(), subFrame->TitleHandle()});
    ASSERT_TRUE(PublishWindowTitle(subFrame->TitleHandle(), sub->WindowTitle().toStdString()));
  }
  void TearDown() override {
    if (subFrame) WithdrawWindowTitle(subFrame->TitleHandle());
    if (subDoc) subDoc->StopReceiveEventProc();
    subFrame.reset();
    subDoc.reset();
    sub.reset();
    listener.reset();
    client::SetStarter(nullptr);
    UiFixture::TearDown();
    unsetenv("VMS_INSTANCE_DIR");
  }

  // The secondary's start-up group load, as its start-up timer asks for it.
  bool LoadSecondaryGroup(int sites) {
    sub->SendLoopbackCommand(client::LoopbackCommand{client::LBC_LOAD_GROUP, 0, 0, 0, 0, 0});
    return RunUntil([&] { return subDoc->SiteTable().CountSites() == sites && subFrame->DvrPane()->SiteCount() == sites; },
                    60000);
  }
  void ChooseGroup(const QString& name) {
    QComboBox* groups = frame->Ribbon()->ComboBox(client::kCmdGroupCombo);
    ASSERT_NE(groups, nullptr);
    frame->FillGroupCombo();
    groups->setCurrentIndex(groups->findText(name));
    ASSERT_EQ(groups->currentText(), name);
  }

  QTemporaryDir names;
  int questions = 0;
  std::unique_ptr<client::CYolProApp> listener;
  std::unique_ptr<client::CYolPro_SubApp> sub;
  std::unique_ptr<client::CYolProDoc> subDoc;
  std::unique_ptr<RecordingSubFrame> subFrame;
};

TEST_F(SecondaryFrame, TitleRibbonScreenMenuAndSnapshotFile) {
  // The main client finds monitor 2 by "%s - %s%d"; the window shows the same title.
  EXPECT_EQ(subFrame->windowTitle(), QStringLiteral("Quelm Pro - Multi Monitor2"));
  EXPECT_EQ(frame->MonitorWindowTitle(2), subFrame->windowTitle());
  EXPECT_TRUE(FindWindowByTitle(frame->MonitorWindowTitle(2).toStdString()));
  EXPECT_FALSE(FindWindowByTitle(frame->MonitorWindowTitle(1).toStdString()));
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("Quelm Pro"));

  // The first three categories of the main window, without GROUP, AUDIO OUT and MIC.
  client::CRibbonBar* ribbon = subFrame->Ribbon();
  ASSERT_EQ(ribbon->CategoryCount(), 3);
  ASSERT_EQ(frame->Ribbon()->CategoryCount(), 5);
  const QStringList missing = {app->LangText(3315, 51), app->LangText(3238, 19), app->LangText(3240, 21)};
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(ribbon->CategoryText(c), frame->Ribbon()->CategoryText(c));
    ASSERT_FALSE(ribbon->Panels(c).isEmpty());
    EXPECT_EQ(ribbon->Panels(c).front()->Name(), app->LangText(3236, 17));  // LIVE first
    for (client::CRibbonPanel* panel : ribbon->Panels(c)) EXPECT_FALSE(missing.contains(panel->Name())) << c;
  }
  for (int id : {static_cast<int>(client::kCmdSelect), static_cast<int>(client::kCmdManagement),
                 static_cast<int>(client::kCmdVolume), static_cast<int>(client::kCmdMicrophone),
                 static_cast<int>(client::kCmdLanguage), static_cast<int>(client::kCmdGroupCombo),
                 static_cast<int>(client::kCmdMonitorSelect), static_cast<int>(client::kCmdAbout)}) {
    EXPECT_TRUE(ribbon->Elements(id).isEmpty()) << id;
  }
  for (int id : {static_cast<int>(client::CYolProDoc::kCmdConnectAll), static_cast<int>(client::kCmdCapture),
                 static_cast<int>(client::kCmdPause), static_cast<int>(client::kCmdHealthAll),
                 static_cast<int>(client::kCmdHealthSite)}) {
    EXPECT_FALSE(ribbon->Elements(id).isEmpty()) << id;
  }

  // The screen menu's "IFrame Only" entries carry the monitor commands' ids here.
  EXPECT_EQ(subFrame->View()->IFrameMenuFirstId(), client::kCmdMonitorBase + 1);
  EXPECT_EQ(frame->View()->IFrameMenuFirstId(), client::CYolProView::kMenuIFrameAll);
  EXPECT_FALSE(subFrame->View()->OnCommand(client::CYolProView::kMenuIFrameAll));

  // Each process writes its snapshots in a folder of its own, never a shared file.
  const QString mine = subFrame->SnapshotTempFile();
  const QString theirs = frame->SnapshotTempFile();
  ASSERT_FALSE(mine.isEmpty());
  EXPECT_NE(QFileInfo(mine).absolutePath(), QFileInfo(theirs).absolutePath());
  EXPECT_NE(QFileInfo(mine).fileName(), QStringLiteral("temp2.dat"));
  struct stat folder {};
  ASSERT_EQ(stat(QFileInfo(mine).absolutePath().toLocal8Bit().constData(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

// A secondary program reads the operator's language while it starts, like the main client:
// the name its window is published under is the title the main client looks it up by in
// that language, so the main client brings it forward, tells it of new settings and closes
// it in Russian and Persian too.
TEST_F(SecondaryFrame, TheMainClientFindsASecondaryStartedInAnyLanguage) {
  WithdrawWindowTitle(subFrame->TitleHandle());
  const int before = GetLanguageIndex();
  struct Case {
    int language;
    const char* word;  // 3455/179 in that language
  };
  const Case cases[] = {{1, "Несколько мониторов"},
                        {2, "چند نمایشگر"},
                        {0, "Multi Monitor"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    SetLanguageIndex(0);  // a new process knows no language until it has read the settings
    Exec("UPDATE t_appSetup SET f_language = " + std::to_string(c.language));
    client::AppOptions options;
    options.programDir = data->Path();
    options.workbook = QStringLiteral(VMS_TEST_WORKBOOK);
    auto started = std::make_unique<client::CYolPro_SubApp>(client::CYolPro_SubApp::SecondaryOptions(options));
    const QString wanted = QStringLiteral("Quelm Pro - ") + QString::fromUtf8(c.word) + QStringLiteral("3");
    {
      client::CSubWindowFactory ui(*started);
      ASSERT_TRUE(started->InitInstance(
          ui, client::MakeSecondaryCommandLine(3, listener->OwnBusPort(), QStringLiteral("B"))));
      EXPECT_EQ(GetLanguageIndex(), c.language);
      EXPECT_EQ(frame->MonitorWindowTitle(3), wanted);
      EXPECT_EQ(ui.Frame()->windowTitle(), wanted);
      EXPECT_TRUE(FindWindowByTitle(wanted.toStdString()));
      // The main client's closing reaches it by that name.
      ASSERT_TRUE(PostMessageByTitle(frame->MonitorWindowTitle(3).toStdString(), WM_CLOSE, 0, 0));
      ASSERT_TRUE(RunUntil([&] { return ui.Frame()->isHidden() && started->QuitFlag() == 1; }, 60000));
    }
    started.reset();
    EXPECT_FALSE(FindWindowByTitle(wanted.toStdString()));
  }
  SetLanguageIndex(before);
}

TEST_F(SecondaryFrame, LoadsTheCommandLineGroupAndReloadsItWhenTheMainSettingsChange) {
  ASSERT_TRUE(LoadSecondaryGroup(2));
  EXPECT_EQ(subDoc->GetGroupName(), QStringLiteral("B"));
  EXPECT_EQ(subFrame->DvrPane()->windowTitle(), QStringLiteral("Group: B"));
  EXPECT_TRUE(offered.isEmpty());  // no open-group dialog, although B was not the shown group
  EXPECT_EQ(subDoc->SiteTable().GetSiteName(1), QStringLiteral("Door"));

  // The main client applied a change of group B: the secondary loads it again.
  Exec("INSERT INTO t_siteList (f_siteName, f_siteType, f_addr, f_id, f_pwd, f_port, f_maxCh, f_image, "
       "f_useChannelName, f_channelName, f_useNubraDDNS) VALUES ('Lot', 1, '127.0.0.1', 'admin', '1234', 5445, 4, "
       "0, 1, '', 0)");
  Exec("INSERT INTO t_groupList (f_groupName, f_siteName, f_connection, f_tryConnect, f_streamType, f_IFrame) "
       "VALUES ('B', 'Lot', 0, 0, 0, 0)");
  const std::string title = frame->MonitorWindowTitle(2).toStdString();
  // A message that carries a pointer inside the main frame is not taken from another process.
  ASSERT_TRUE(PostMessageByTitle(title, client::UM_GROUPINFO_SQL, 8, 0));
  ASSERT_TRUE(PostMessageByTitle(title, client::UM_MAIN_SETTINGS_CHANGED, 0, 0));
  ASSERT_TRUE(RunUntil([&] { return subFrame->DvrPane()->SiteCount() == 3; }, 60000));
  EXPECT_EQ(subDoc->SiteTable().GetSiteName(2), QStringLiteral("Lot"));
  EXPECT_EQ(subDoc->GetGroupName(), QStringLiteral("B"));
  // The reload sent the layout to the main client first.
  bool layout = false;
  for (client::BusMessage m = listener->Bus().Receive(2000); m.read; m = listener->Bus().Receive(200)) {
    layout = layout || (m.kind == client::BusMessage::GroupInfoSql && m.sql.find("UPDATE t_groupInfo") == 0 &&
                        m.sql.find("WHERE f_groupName = 'B'") != std::string::npos);
  }
  EXPECT_TRUE(layout);
}

TEST_F(SecondaryFrame, TheMainClientsCloseSendsOneNoticeBeforeTheWaitBox) {
  ASSERT_TRUE(LoadSecondaryGroup(2));
  subFrame->show();
  while (listener->Bus().Receive(50).read) {
  }
  std::vector<client::BusMessage> atBox;
  // The notice is handed to the bus's sender before the box; it reaches the main client
  // first of all that the secondary sends.
  subFrame->beforeShutdownBox = [&] {
    const client::BusMessage m = listener->Bus().Receive(5000);
    if (m.read) atBox.push_back(m);
  };
  // As the main client's closing does.
  ASSERT_TRUE(PostMessageByTitle(frame->MonitorWindowTitle(2).toStdString(), WM_CLOSE, 0, 0));
  ASSERT_TRUE(RunUntil([&] { return subFrame->isHidden() && !subDoc->SiteTable().IsLoaderRunning(); }, 60000));
  EXPECT_EQ(questions, 0);
  ASSERT_EQ(atBox.size(), 1u);
  EXPECT_EQ(atBox[0].kind, client::BusMessage::Command);
  EXPECT_EQ(atBox[0].command.code, client::LBC_MONITOR_CLOSED);
  EXPECT_EQ(atBox[0].command.site, 2);
  EXPECT_EQ(atBox[0].command.info1, 0);
  EXPECT_EQ(atBox[0].command.channel, 0);
  // Afterwards only the loader's layout and stream texts follow: no second notice.
  int texts = 0;
  for (client::BusMessage m = listener->Bus().Receive(2000); m.read; m = listener->Bus().Receive(200)) {
    EXPECT_NE(m.kind, client::BusMessage::Command);
    texts += m.kind == client::BusMessage::GroupInfoSql ? 1 : 0;
  }
  EXPECT_EQ(texts, 3);  // one layout, one stream-settings text per site
  // The frame's own destruction sends nothing more.
  subFrame.reset();
  EXPECT_FALSE(listener->Bus().Receive(100).read);
}

TEST_F(SecondaryFrame, MultiMonitorStartsTheSecondaryProgramFromTheProgramsFolder) {
  ASSERT_TRUE(LoadGroup(QStringLiteral("A"), QStringLiteral("Hall")));
  // The end of the load refills the combo boxes: the health one, then the groups.
  QComboBox* healthSites = frame->Ribbon()->ComboBox(client::kCmdHealthCombo);
  ASSERT_TRUE(RunUntil([&] { return healthSites->count() == 1; }, 60000));
  WithdrawWindowTitle(subFrame->TitleHandle());  // no secondary runs yet
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  ASSERT_TRUE(QFile::copy(QStringLiteral(RECORD_PROGRAM), folder.filePath(QStringLiteral("Quelm Pro_Sub"))));
  const QString record = folder.filePath(QStringLiteral("record.txt"));
  setenv("VMS_RECORD_FILE", record.toLocal8Bit().constData(), 1);
  // The stand-in runs on as a secondary client does, until the test ends.
  const QString hold = folder.filePath(QStringLiteral("hold"));
  ASSERT_TRUE(QFile(hold).open(QIODevice::WriteOnly));
  setenv("VMS_RECORD_HOLD", hold.toLocal8Bit().constData(), 1);
  client::CProgramStarter real(folder.path());
  client::SetStarter(&real);

  // The group the main window shows is refused.
  ASSERT_NO_FATAL_FAILURE(ChooseGroup(QStringLiteral("A")));
  frame->OnCommand(client::kCmdMonitorBase + 1);
  std::vector<client_test::Box> boxes = client_test::TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("The group is already in use."));
  EXPECT_EQ(frame->MonitorGroup(1), QString());

  ASSERT_NO_FATAL_FAILURE(ChooseGroup(QStringLiteral("B")));
  frame->OnCommand(client::kCmdMonitorBase + 1);
  const QString text = testing_support::AwaitRecord(record);
  unsetenv("VMS_RECORD_FILE");
  unsetenv("VMS_RECORD_HOLD");
  EXPECT_EQ(text, QStringLiteral("arg:-1\u00a7%1\u00a7B\u00a7\nstdin:").arg(app->OwnBusPort()));
  EXPECT_EQ(frame->MonitorGroup(1), QStringLiteral("B"));

  RecordingStarter starter;
  client::SetStarter(&starter);
  // Another monitor for a group that monitor 1 holds.
  ASSERT_NO_FATAL_FAILURE(ChooseGroup(QStringLiteral("B")));
  frame->OnCommand(client::kCmdMonitorBase + 2);
  boxes = client_test::TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("The group is already in use."));
  EXPECT_EQ(frame->MonitorGroup(2), QString());

  // Monitor 1's window exists: it comes to the front, nothing is started.
  TitleStandIn one;
  ASSERT_NE(one.Create(nullptr, RECT{0, 0, 1, 1}), nullptr);
  ASSERT_TRUE(PublishWindowTitle(one.Handle(), frame->MonitorWindowTitle(1).toStdString()));
  ASSERT_NO_FATAL_FAILURE(ChooseGroup(QStringLiteral("B")));
  frame->OnCommand(client::kCmdMonitorBase + 1);
  ASSERT_TRUE(RunUntil([&] { return one.messages.size() == 1; }));
  EXPECT_EQ(one.messages[0], WM_BRING_TO_FRONT);
  EXPECT_TRUE(client_test::TakeBoxes().empty());

  // Its close notice frees the slot; monitor 3 then starts with B.
  frame->OnMonitorClosed(1);
  EXPECT_EQ(frame->MonitorGroup(1), QString());
  ASSERT_NO_FATAL_FAILURE(ChooseGroup(QStringLiteral("B")));
  frame->OnCommand(client::kCmdMonitorBase + 3);
  EXPECT_TRUE(client_test::TakeBoxes().empty());
  EXPECT_EQ(starter.programs, QStringList{QStringLiteral("Quelm Pro_Sub|-3\u00a7%1\u00a7B\u00a7|").arg(app->OwnBusPort())});
  EXPECT_EQ(frame->MonitorGroup(3), QStringLiteral("B"));

  // The main window's closing closes the secondary windows.
  frame->close();
  ASSERT_TRUE(RunUntil([&] { return one.messages.size() == 2; }));
  EXPECT_EQ(one.messages[1], static_cast<UINT>(WM_CLOSE));
  WithdrawWindowTitle(one.Handle());
  QFile::remove(hold);  // the stand-in ends
}

// The operator chose another language and did not restart: the main client runs on in
// English, while a secondary started from now on reads Russian from the settings and
// publishes its title in Russian; one started in Persian earlier runs on too. The main
// client still finds each of them: Multi Monitor brings the window forward (for another
// group as well) and starts nothing, applied settings reach them, and its closing closes
// them.
TEST_F(SecondaryFrame, TheMainClientFindsItsSecondariesAfterTheLanguageChanged) {
  WithdrawWindowTitle(subFrame->TitleHandle());
  ASSERT_EQ(GetLanguageIndex(), 0);
  MakeGroup("C", {"Yard"}, false);
  RecordingStarter starter;
  client::SetStarter(&starter);
  frame->Ribbon()->ComboBox(client::kCmdLanguageCombo)->setCurrentIndex(1);
  frame->OnCommand(client::kCmdLanguage);
  ASSERT_EQ(client_test::TakeBoxes().size(), 1u);  // restart, and the operator does not
  ASSERT_NO_FATAL_FAILURE(ChooseGroup(QStringLiteral("B")));
  frame->OnCommand(client::kCmdMonitorBase + 1);
  ASSERT_EQ(starter.programs.size(), 1u);
  EXPECT_EQ(frame->MonitorWindowTitle(1), QStringLiteral("Quelm Pro - Multi Monitor1"));

  // The secondaries' windows under their titles in their languages.
  TitleStandIn russian, persian;
  ASSERT_NE(russian.Create(nullptr, RECT{0, 0, 1, 1}), nullptr);
  ASSERT_NE(persian.Create(nullptr, RECT{0, 0, 1, 1}), nullptr);
  ASSERT_TRUE(PublishWindowTitle(russian.Handle(), "Quelm Pro - Несколько мониторов1"));
  ASSERT_TRUE(PublishWindowTitle(persian.Handle(), "Quelm Pro - چند نمایشگر2"));

  // Multi Monitor 1 again, with its group and with another: its window comes forward.
  for (const char* group : {"B", "C"}) {
    SCOPED_TRACE(group);
    const size_t before = russian.messages.size();
    ASSERT_NO_FATAL_FAILURE(ChooseGroup(QString::fromLatin1(group)));
    frame->OnCommand(client::kCmdMonitorBase + 1);
    ASSERT_TRUE(RunUntil([&] { return russian.messages.size() == before + 1; }));
    EXPECT_EQ(russian.messages.back(), static_cast<UINT>(WM_BRING_TO_FRONT));
    EXPECT_TRUE(client_test::TakeBoxes().empty());
    EXPECT_EQ(starter.programs.size(), 1u) << "a second secondary started";
    EXPECT_EQ(frame->MonitorGroup(1), QStringLiteral("B"));
  }

  // Settings applied: both hear of them.
  const client::DialogHandler previous = client::SetDialogHandler([](QDialog& dialog) {
    if (auto* settings = dynamic_cast<client::CDlgVmsSettings*>(&dialog)) {
      settings->Page()->NewGroup();
      settings->Page()->ApplyGroupChanges();
      settings->CloseDialog();
    }
    return static_cast<int>(QDialog::Rejected);
  });
  frame->OnCommand(client::kCmdManagement);
  client::SetDialogHandler(previous);
  ASSERT_TRUE(RunUntil([&] { return !russian.messages.empty() && !persian.messages.empty() &&
                                    russian.messages.back() == client::UM_MAIN_SETTINGS_CHANGED &&
                                    persian.messages.back() == client::UM_MAIN_SETTINGS_CHANGED; }));

  // The main window's closing closes both.
  frame->close();
  ASSERT_TRUE(RunUntil([&] { return russian.messages.back() == WM_CLOSE && persian.messages.back() == WM_CLOSE; }));
  EXPECT_EQ(persian.messages.size(), 2u);
  WithdrawWindowTitle(russian.Handle());
  WithdrawWindowTitle(persian.Handle());
}

}  // namespace
}  // namespace ui_test
