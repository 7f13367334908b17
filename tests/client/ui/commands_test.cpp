// The frame's commands, the DVR tree, the log pane and the PTZ pane, on the real bus and
// loader with a scripted control.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <cmath>

#include "client/core/app/program_starter.h"
#include "client/core/db/maintenance.h"
#include "client/core/lang/language_table.h"
#include "client/ui/commands.h"
#include "client/ui/drag_mime.h"
#include "tests/client/core/harness/core_harness.h"
#include "tests/client/ui/ui_fixture.h"
#include "tests/support/program_record.h"

namespace ui_test {
namespace {

using testing_support::RunUntil;

// Records what the frame asks to start or open.
struct RecordingStarter : client::CStarter {
  bool StartProgram(const QString& program, const QStringList& arguments, const QString& input) override {
    programs.push_back(program + u'|' + arguments.join(u'|') + u'|' + input);
    return true;
  }
  bool OpenPage(const QUrl& page) override {
    pages.push_back(page.toString());
    return true;
  }
  QStringList programs;
  QStringList pages;
};

class FrameCommands : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    client::SetStarter(&starter);
  }
  void TearDown() override {
    client::SetStarter(nullptr);
    client::SetMenuHandler(nullptr);
    if (host_) {
      doc->SetControl(nullptr);
      host_->Destroy();
    }
    UiFixture::TearDown();
  }
  core_test::FakeControl* UseFakeControl(std::function<LONG(DISPID, const std::vector<LONG>&)> answer) {
    auto* fake = new core_test::FakeControl;
    fake->SetAnswer(std::move(answer));
    host_ = std::make_shared<client::Cvms_ctrl>();
    host_->Attach(fake);
    fake->Release();
    doc->SetControl(host_);
    return fake;
  }
  // The group "Yard" of Gate, Door and Lot loaded; the tree holds their nodes.
  void LoadYard(int tryConnect = 0) {
    MakeGroup("Yard", {"Gate", "Door", "Lot"}, true, 4, {}, tryConnect);
    ASSERT_TRUE(LoadGroup(QStringLiteral("Yard"), QStringLiteral("Gate")));
    ASSERT_TRUE(RunUntil([&] { return Pane()->SiteCount() == 3; }, 30000));
  }
  client::CDVRPane* Pane() { return frame->DvrPane(); }
  client::CDragDropTreeCtrl* Tree() { return frame->DvrPane()->Tree(); }
  // Marks site connected with `channels` channel items, as the loader's messages do.
  void Connect(int site, int channels) {
    doc->SiteTable().SetSiteConnectionState(site, 1);
    frame->OnTreeSiteState(site, true);
    for (int c = 0; c < channels; ++c) frame->OnTreeAddChannel(site, QStringLiteral("CH-%1").arg(c + 1));
  }
  QTreeWidgetItem* Channel(int site, int channel) { return Pane()->SiteNode(site)->child(channel); }

  RecordingStarter starter;
  std::shared_ptr<client::Cvms_ctrl> host_;
};

TEST_F(FrameCommands, TheLoaderFillsTheTreeAndItsMessagesMarkSitesAndChannels) {
  ASSERT_NO_FATAL_FAILURE(LoadYard());
  EXPECT_EQ(Pane()->SiteNode(1)->text(0), QStringLiteral("Door"));
  EXPECT_EQ(Pane()->ItemImage(Pane()->SiteNode(1)), client::CDVRPane::kSiteOff);
  Connect(1, 3);
  EXPECT_EQ(Pane()->ItemImage(Pane()->SiteNode(1)), client::CDVRPane::kSiteOn);
  EXPECT_EQ(Channel(1, 2)->text(0), QStringLiteral("CH-3"));
  // Video loss from the poller's message, and back.
  frame->OnChannelVideoLoss(1, 2, true);
  EXPECT_EQ(Pane()->ItemImage(Channel(1, 2)), client::CDVRPane::kChannelLoss);
  frame->OnChannelVideoLoss(1, 2, false);
  EXPECT_EQ(Pane()->ItemImage(Channel(1, 2)), client::CDVRPane::kChannel);
  // Out of range: nothing, no crash.
  frame->OnChannelVideoLoss(1, 7, true);
  frame->OnTreeAddChannel(9, QStringLiteral("x"));
  frame->OnTreeSiteState(-1, true);
  // A refused login replaces the channels with a note; the view's "Connecting...".
  frame->OnTreeSiteNote(1, QStringLiteral("Password incorrect."));
  ASSERT_EQ(Pane()->SiteNode(1)->childCount(), 1);
  EXPECT_EQ(Channel(1, 0)->text(0), QStringLiteral("Password incorrect."));
  frame->View()->OnSiteConnecting(2);
  EXPECT_EQ(Channel(2, 0)->text(0), QStringLiteral("Connecting..."));
  frame->OnTreeRemoveChannels(2, QString());
  EXPECT_EQ(Pane()->SiteNode(2)->childCount(), 0);
  frame->OnTreeClear();
  EXPECT_EQ(Pane()->SiteCount(), 0);
  EXPECT_EQ(Tree()->topLevelItemCount(), 0);
}

TEST_F(FrameCommands, TreeSelectionKeepsToOneParentAndShiftTakesARange) {
  ASSERT_NO_FATAL_FAILURE(LoadYard());
  Connect(0, 4);
  client::CDragDropTreeCtrl* tree = Tree();
  const auto selected = [&] {
    QStringList names;
    for (QTreeWidgetItem* item : tree->Selection()) names << item->text(0);
    return names;
  };
  // Ctrl adds site nodes; a channel under another parent is ignored.
  tree->PressItem(Pane()->SiteNode(1), Qt::NoModifier);
  tree->ReleaseItem(Qt::NoModifier);
  tree->PressItem(Pane()->SiteNode(2), Qt::ControlModifier);
  EXPECT_EQ(selected(), (QStringList{QStringLiteral("Door"), QStringLiteral("Lot")}));
  tree->PressItem(Channel(0, 1), Qt::ControlModifier);
  EXPECT_EQ(selected(), (QStringList{QStringLiteral("Door"), QStringLiteral("Lot")}));
  // Ctrl again on a selected item takes it out.
  tree->PressItem(Pane()->SiteNode(2), Qt::ControlModifier);
  EXPECT_EQ(selected(), QStringList{QStringLiteral("Door")});
  // A plain click on a channel: the one selected item gives way; Shift then takes the range
  // in display order, from the anchor down or up.
  tree->PressItem(Channel(0, 1), Qt::NoModifier);
  tree->ReleaseItem(Qt::NoModifier);
  tree->PressItem(Channel(0, 3), Qt::ShiftModifier);
  EXPECT_EQ(selected(), (QStringList{QStringLiteral("CH-2"), QStringLiteral("CH-3"), QStringLiteral("CH-4")}));
  tree->PressItem(Channel(0, 0), Qt::ShiftModifier);
  EXPECT_EQ(selected(), (QStringList{QStringLiteral("CH-1"), QStringLiteral("CH-2")}));
  // Shift onto a site node, another parent: ignored.
  tree->PressItem(Pane()->SiteNode(2), Qt::ShiftModifier);
  EXPECT_EQ(selected(), (QStringList{QStringLiteral("CH-1"), QStringLiteral("CH-2")}));
  // A plain press keeps a multi-selection until its release, which leaves the clicked one.
  tree->PressItem(Channel(0, 2), Qt::NoModifier);
  EXPECT_EQ(selected().size(), 2);
  tree->ReleaseItem(Qt::NoModifier);
  EXPECT_EQ(selected(), QStringList{QStringLiteral("CH-3")});
}

TEST_F(FrameCommands, TooltipMenuAndDragFollowTheSite) {
  ASSERT_NO_FATAL_FAILURE(LoadYard(1));
  client::CDragDropTreeCtrl* tree = Tree();
  EXPECT_EQ(tree->TooltipText(Pane()->SiteNode(0)),
            QStringLiteral("Address: 127.0.0.1 \nPort: 5445 \nID: admin \nMax Channel: 4"));
  Connect(0, 2);
  EXPECT_EQ(tree->TooltipText(Channel(0, 1)), QString());

  // The menu says "Disconnect" for a site whose try-connect flag is set; choosing it
  // disconnects the site. A channel label gives no menu.
  auto* fake = UseFakeControl([](DISPID, const std::vector<LONG>&) -> LONG { return 0; });
  QStringList menus;
  client::SetMenuHandler([&](QMenu& menu, const QPoint&) -> QAction* {
    menus << menu.actions().value(0)->text();
    return menu.actions().value(0);
  });
  Pane()->ShowSiteMenu(QStringLiteral("CH-1"), QPoint());
  EXPECT_TRUE(menus.isEmpty());
  Pane()->ShowSiteMenu(QStringLiteral("Door"), QPoint());
  ASSERT_EQ(menus, QStringList{QStringLiteral("Disconnect")});
  ASSERT_EQ(fake->CallsOf(client::DISPID_vms_disconnect).size(), 1u);
  EXPECT_EQ(fake->CallsOf(client::DISPID_vms_disconnect)[0].args, std::vector<LONG>{1});
  doc->SiteTable().SetSiteTryConnect(1, 0);
  Pane()->ShowSiteMenu(QStringLiteral("Door"), QPoint());
  EXPECT_EQ(menus.last(), QStringLiteral("Connect"));
  EXPECT_EQ(fake->CallsOf(client::DISPID_vms_connect).size(), 1u);

  // A drag of a site that is not connected starts nothing; a channel of a connected site
  // carries its site and position.
  tree->PressItem(Pane()->SiteNode(2), Qt::NoModifier);
  EXPECT_EQ(tree->DragData(), nullptr);
  tree->ClearSelection();
  tree->PressItem(Channel(0, 1), Qt::NoModifier);
  const std::unique_ptr<QMimeData> data = tree->DragData();
  ASSERT_NE(data, nullptr);
  QString site;
  int channel = -2;
  ASSERT_TRUE(client::DecodeSiteChannel(data->data(QString::fromLatin1(client::kSiteChannelMimeType)), &site, &channel));
  EXPECT_EQ(site, QStringLiteral("Gate"));
  EXPECT_EQ(channel, 1);
}

TEST_F(FrameCommands, SelectionsGoBetweenTheTreeAndTheScreensOnce) {
  ASSERT_NO_FATAL_FAILURE(LoadYard());
  Connect(0, 4);
  // Screen 5 shows channel 2 of site 0.
  LONG selected = 0;
  auto* fake = UseFakeControl([&](DISPID id, const std::vector<LONG>& args) -> LONG {
    if (id == client::DISPID_vms_getdisplayinfobyscreen) return !args.empty() && args[0] == 5 ? 2 : -1;
    if (id == client::DISPID_vms_getselectpos) return selected;
    return 0;
  });
  Tree()->PressItem(Channel(0, 2), Qt::NoModifier);
  ASSERT_EQ(fake->CallsOf(client::DISPID_vms_setselectpos).size(), 1u);
  EXPECT_EQ(fake->CallsOf(client::DISPID_vms_setselectpos)[0].args, std::vector<LONG>{5});
  // The view's click on a screen selects the item without selecting the screen again.
  frame->View()->selectTreeItem(0, 3);
  EXPECT_EQ(Tree()->currentItem(), Channel(0, 3));
  EXPECT_EQ(fake->CallsOf(client::DISPID_vms_setselectpos).size(), 1u);
}

TEST_F(FrameCommands, FindSiteAndTheTreeSiteMessages) {
  ASSERT_NO_FATAL_FAILURE(LoadYard());
  // Nothing selected: the commands that need a site say so.
  frame->OnCommand(client::kCmdAlarmOn);
  auto boxes = client_test::TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("Please select a site from site list."));
  // Find: "o" finds Door, then Lot, then Door again; "zz" nothing.
  QLineEdit* find = frame->findChild<QLineEdit*>();
  ASSERT_NE(find, nullptr);
  find->setText(QStringLiteral("o"));
  frame->OnCommand(client::kCmdFind);
  EXPECT_EQ(Tree()->currentItem(), Pane()->SiteNode(1));
  frame->OnCommand(client::kCmdFind);
  EXPECT_EQ(Tree()->currentItem(), Pane()->SiteNode(2));
  frame->OnCommand(client::kCmdFind);
  EXPECT_EQ(Tree()->currentItem(), Pane()->SiteNode(1));
  find->setText(QStringLiteral("zz"));
  frame->OnCommand(client::kCmdFind);
  boxes = client_test::TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("Site can not be found."));
  EXPECT_EQ(frame->GetTreeSelectedSite(false), 1);
  // Enter in the box answers as the button does: the next match, or the box.
  auto enter = [&] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(find, &press);
  };
  find->setText(QStringLiteral("o"));
  enter();
  EXPECT_EQ(Tree()->currentItem(), Pane()->SiteNode(2));
  EXPECT_TRUE(client_test::TakeBoxes().empty());
  find->setText(QStringLiteral("zz"));
  enter();
  boxes = client_test::TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("Site can not be found."));
}

TEST_F(FrameCommands, RemoteSearchStartsTheSearchProgramWithThePasswordOnItsInput) {
  ASSERT_NO_FATAL_FAILURE(LoadYard());
  // The real starter, on a folder where a stand-in records how it was started.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  ASSERT_TRUE(QFile::copy(QStringLiteral(RECORD_PROGRAM), folder.filePath(QStringLiteral("QuelmPro_Search"))));
  const QString record = folder.filePath(QStringLiteral("record.txt"));
  setenv("VMS_RECORD_FILE", record.toLocal8Bit().constData(), 1);
  client::CProgramStarter real(folder.path());
  client::SetStarter(&real);

  // Not connected: nothing starts.
  frame->DvrPane()->SelectSiteNode(1);
  frame->OnCommand(client::kCmdRemoteSearch);
  Connect(1, 2);
  Tree()->PressItem(Channel(1, 1), Qt::NoModifier);  // a channel stands for its site
  frame->OnCommand(client::kCmdRemoteSearch);
  const QString text = testing_support::AwaitRecord(record);
  unsetenv("VMS_RECORD_FILE");
  client::SetStarter(&starter);
  EXPECT_EQ(text, QStringLiteral("arg:0\u00a7Door\u00a7127.0.0.1\u00a7admin\u00a7\u00a75445\u00a7\nstdin:1234\n"));
}

// A secondary client that ends without its close notice (killed, or crashed) frees its
// Multi Monitor slot: the slot is held while the program runs, and free once it has ended.
TEST_F(FrameCommands, AMonitorSlotIsFreedWhenItsSecondaryProgramEnds) {
  ASSERT_NO_FATAL_FAILURE(LoadYard());
  MakeGroup("Other", {"Lobby"}, false);
  frame->FillGroupCombo();
  QComboBox* groups = frame->Ribbon()->ComboBox(client::kCmdGroupCombo);
  groups->setCurrentIndex(groups->findText(QStringLiteral("Other")));
  ASSERT_EQ(groups->currentText(), QStringLiteral("Other"));
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  ASSERT_TRUE(QFile::copy(QStringLiteral(RECORD_PROGRAM), folder.filePath(QStringLiteral("Quelm Pro_Sub"))));
  const QString record = folder.filePath(QStringLiteral("record.txt"));
  const QString hold = folder.filePath(QStringLiteral("hold"));
  ASSERT_TRUE(QFile(hold).open(QIODevice::WriteOnly));
  setenv("VMS_RECORD_FILE", record.toLocal8Bit().constData(), 1);
  setenv("VMS_RECORD_HOLD", hold.toLocal8Bit().constData(), 1);
  client::CProgramStarter real(folder.path());
  client::SetStarter(&real);
  frame->OnCommand(client::kCmdMonitorBase + 2);
  const QString text = testing_support::AwaitRecord(record);
  unsetenv("VMS_RECORD_FILE");
  unsetenv("VMS_RECORD_HOLD");
  client::SetStarter(&starter);
  EXPECT_FALSE(text.isEmpty());
  EXPECT_EQ(frame->MonitorGroup(2), QStringLiteral("Other"));
  QFile::remove(hold);  // the secondary ends without a word
  EXPECT_TRUE(RunUntil([&] { return frame->MonitorGroup(2).isEmpty(); }, 30000));
  EXPECT_TRUE(client_test::TakeBoxes().empty());
}

// A site saved by an older version under a name with the list separator: the search
// program would read its items shifted (the password item "x"), so it is not started and
// the operator is told why.
TEST_F(FrameCommands, RemoteSearchOfASiteWhoseNameHoldsTheSeparatorStartsNothing) {
  MakeGroup("Yard", {"Gate", "Lab\u00a7admin\u00a7x"}, true, 4);
  ASSERT_TRUE(LoadGroup(QStringLiteral("Yard"), QStringLiteral("Gate")));
  ASSERT_TRUE(RunUntil([&] { return Pane()->SiteCount() == 2; }, 30000));
  Connect(1, 2);
  Pane()->SelectSiteNode(1);
  client_test::TakeBoxes();
  frame->OnCommand(client::kCmdRemoteSearch);
  EXPECT_TRUE(starter.programs.isEmpty()) << starter.programs.join(u'\n').toStdString();
  const auto boxes = client_test::TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("QuelmPro_Search was not started"))) << boxes[0].text.toStdString();
  // The other site starts as before.
  Connect(0, 2);
  Pane()->SelectSiteNode(0);
  frame->OnCommand(client::kCmdRemoteSearch);
  ASSERT_EQ(starter.programs.size(), 1);
  EXPECT_TRUE(starter.programs[0].startsWith(QStringLiteral("QuelmPro_Search|0\u00a7Gate\u00a7")));
}

// What cannot be started or opened is said in a box, in the operator's language: a search
// program missing from the program's folder, a page with no browser to open it.
TEST_F(FrameCommands, AProgramOrPageThatCannotBeOpenedIsSaid) {
  ASSERT_NO_FATAL_FAILURE(LoadYard());
  Connect(0, 2);
  UseFakeControl([](DISPID id, const std::vector<LONG>&) -> LONG {
    if (id == client::DISPID_vms_getdevicetype) return 250;
    return id == client::DISPID_vms_getwebport ? 8080 : 4;
  });
  QTemporaryDir empty;
  ASSERT_TRUE(empty.isValid());
  client::CProgramStarter real(empty.path());  // no program there, and no browser
  const struct {
    int language;
    QString program;
    QString page;
  } cases[] = {
      {0, QStringLiteral("The program \"QuelmPro_Search\" could not be started."),
       QStringLiteral("No web browser could open http://127.0.0.1:8080/cgi-bin/websetup.cgi.")},
      {1, QStringLiteral("Не удалось запустить программу «QuelmPro_Search»."),
       QStringLiteral("Ни один веб-браузер не смог открыть http://127.0.0.1:8080/cgi-bin/websetup.cgi.")},
      {2, QStringLiteral("برنامهٔ «QuelmPro_Search» اجرا نشد."),
       QStringLiteral("هیچ مرورگر وبی نتوانست http://127.0.0.1:8080/cgi-bin/websetup.cgi را باز کند.")},
  };
  const int before = GetLanguageIndex();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    SetLanguageIndex(c.language);
    client::SetStarter(&real);
    Pane()->SelectSiteNode(0);
    frame->OnCommand(client::kCmdRemoteSearch);
    frame->OnCommand(client::kCmdRemoteSetup);
    client::SetStarter(&starter);
    const auto boxes = client_test::TakeBoxes();
    EXPECT_EQ(boxes.size(), 2u);
    if (boxes.size() != 2u) continue;
    EXPECT_EQ(boxes[0].text, c.program);
    EXPECT_EQ(boxes[1].text, c.page);
    for (const auto& box : boxes) EXPECT_EQ(box.icon, BoxIcon::Error);
  }
  SetLanguageIndex(before);
}

TEST_F(FrameCommands, RemoteSetupOpensThePageOfTheDeviceClass) {
  ASSERT_NO_FATAL_FAILURE(LoadYard());
  Connect(0, 2);
  LONG type = 40, channels = 4, webPort = 0;
  UseFakeControl([&](DISPID id, const std::vector<LONG>&) -> LONG {
    if (id == client::DISPID_vms_getdevicetype) return type;
    if (id == client::DISPID_vms_getmaxvideo) return channels;
    if (id == client::DISPID_vms_getwebport) return webPort;
    return 0;
  });
  Pane()->SelectSiteNode(0);
  // Class 2 with web port 0: nothing.
  frame->OnCommand(client::kCmdRemoteSetup);
  EXPECT_TRUE(starter.pages.isEmpty());
  webPort = 8080;
  frame->OnCommand(client::kCmdRemoteSetup);
  type = 250;
  frame->OnCommand(client::kCmdRemoteSetup);
  channels = 1;
  frame->OnCommand(client::kCmdRemoteSetup);
  EXPECT_EQ(starter.pages, (QStringList{QStringLiteral("http://127.0.0.1:8080/index.html?client"),
                                        QStringLiteral("http://127.0.0.1:8080/cgi-bin/websetup.cgi"),
                                        QStringLiteral("http://127.0.0.1/index.html?setup")}));
  // The page is built from parts: an address that is not a host opens nothing.
  using client::CMainFrame;
  EXPECT_EQ(CMainFrame::BuildWebSetupPage(2, QStringLiteral("cam.example"), 81).toString(),
            QStringLiteral("http://cam.example:81/index.html?client"));
  for (const char* address : {"evil.example/x?y", "a b", "user@host", "host:99", "[::1", "", "a#b"})
    EXPECT_TRUE(CMainFrame::BuildWebSetupPage(2, QString::fromLatin1(address), 80).isEmpty()) << address;
}

// Commands that cannot start what they open say why: Multi Monitor on a group whose name
// holds the list separator, Remote Setup of a site whose stored address is no host.
TEST_F(FrameCommands, ACommandThatCannotOpenItsWindowSaysWhy) {
  ASSERT_NO_FATAL_FAILURE(LoadYard());
  Connect(0, 2);
  UseFakeControl([&](DISPID id, const std::vector<LONG>&) -> LONG {
    if (id == client::DISPID_vms_getdevicetype) return 40;
    if (id == client::DISPID_vms_getmaxvideo) return 4;
    if (id == client::DISPID_vms_getwebport) return 8080;
    return 0;
  });
  QComboBox* groups = frame->Ribbon()->ComboBox(client::kCmdGroupCombo);
  ASSERT_NE(groups, nullptr);
  groups->addItem(QStringLiteral("Lab\u00a7x"));
  groups->setCurrentIndex(groups->count() - 1);
  frame->OnCommand(client::kCmdMonitorBase + 1);
  auto boxes = client_test::TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("Quelm Pro_Sub was not started: the group's name holds \"\u00a7\", which its "
                                          "command line cannot carry. Change it in the settings."));
  EXPECT_TRUE(starter.programs.isEmpty());

  Exec("UPDATE t_siteList SET f_addr = 'cam.example/x?y' WHERE f_siteName = 'Gate'");
  app->SendLoopbackCommand(client::LoopbackCommand{client::LBC_SYNC_SITES, 0, 0, 0, 0, 0});
  ASSERT_TRUE(RunUntil([&] { return doc->SiteTable().GetSiteAddress(0) == QStringLiteral("cam.example/x?y"); }, 30000));
  Pane()->SelectSiteNode(0);
  frame->OnCommand(client::kCmdRemoteSetup);
  boxes = client_test::TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("The setup page was not opened: the site's address \"cam.example/x?y\" is no "
                                          "host name or address. Change it in the settings."));
  EXPECT_TRUE(starter.pages.isEmpty());
}

TEST_F(FrameCommands, PauseAlarmMicrophoneLanguageAndAbout) {
  ASSERT_NO_FATAL_FAILURE(LoadYard());
  Connect(2, 1);
  auto* fake = UseFakeControl([&](DISPID id, const std::vector<LONG>&) -> LONG {
    return id == client::DISPID_vms_getmaxrelay ? 2 : 0;
  });
  QAbstractButton* pause = qobject_cast<QAbstractButton*>(frame->Ribbon()->Elements(client::kCmdPause).value(0));
  ASSERT_NE(pause, nullptr);
  EXPECT_EQ(pause->text(), QStringLiteral("Pause"));
  frame->OnCommand(client::kCmdPause);
  EXPECT_EQ(fake->CallsOf(client::DISPID_vms_setlivepause).back().args, std::vector<LONG>{1});
  EXPECT_TRUE(pause->isChecked());
  EXPECT_EQ(pause->text(), QStringLiteral("Play"));
  frame->OnCommand(client::kCmdPause);
  EXPECT_EQ(fake->CallsOf(client::DISPID_vms_setlivepause).back().args, std::vector<LONG>{0});
  EXPECT_EQ(pause->text(), QStringLiteral("Pause"));

  Pane()->SelectSiteNode(2);
  frame->OnCommand(client::kCmdAlarmOff);
  ASSERT_EQ(fake->CallsOf(client::DISPID_vms_setalarmout).size(), 1u);
  EXPECT_EQ(fake->CallsOf(client::DISPID_vms_setalarmout)[0].args, (std::vector<LONG>{2, 0xFFFF, 0}));
  frame->OnCommand(client::kCmdMicrophone);
  ASSERT_EQ(fake->CallsOf(client::DISPID_vms_mic_onoff).size(), 1u);
  EXPECT_EQ(fake->CallsOf(client::DISPID_vms_mic_onoff)[0].args[0], 2);

  // The language that is active: nothing; another: stored, and a restart asked for.
  frame->OnCommand(client::kCmdLanguage);
  EXPECT_TRUE(client_test::TakeBoxes().empty());
  frame->Ribbon()->ComboBox(client::kCmdLanguageCombo)->setCurrentIndex(1);
  frame->OnCommand(client::kCmdLanguage);
  const auto boxes = client_test::TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("Please restart application for changes to take effect."));
  EXPECT_EQ(client_test::RawRows(data->GroupInfo(), "SELECT f_language FROM t_appSetup WHERE ID = 1"),
            (std::vector<std::vector<std::string>>{{"1"}}));

  // About: a box with the program's title and version.
  QString about;
  client::SetDialogHandler([&](QDialog& dialog) {
    about = dialog.windowTitle();
    return static_cast<int>(QDialog::Accepted);
  });
  frame->OnCommand(client::kCmdAbout);
  EXPECT_EQ(about, QStringLiteral("About Quelm Pro"));
}

// The language chosen is the one the next start reads, whatever rows the settings file
// holds (an upgraded file may hold two).
TEST_F(FrameCommands, TheLanguageChosenIsTheOneTheNextStartReads) {
  struct Case {
    const char* rows;
    int choice;
  } cases[] = {
      {"INSERT INTO t_appSetup (ID, f_language) VALUES (1, 0), (2, 0)", 1},
      {"INSERT INTO t_appSetup (ID, f_language) VALUES (1, 1)", 2},
      {"", 1},
  };
  QComboBox* names = frame->Ribbon()->ComboBox(client::kCmdLanguageCombo);
  ASSERT_NE(names, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    Exec("DELETE FROM t_appSetup");
    if (*c.rows != '\0') Exec(c.rows);
    names->setCurrentIndex(c.choice);
    frame->OnCommand(client::kCmdLanguage);
    const auto boxes = client_test::TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Please restart application for changes to take effect."));
    EXPECT_EQ(LoadLanguageSetting(app->SettingsQuery()), c.choice);
    SetLanguageIndex(0);
  }
}

TEST_F(FrameCommands, CaptureWithNoVideoShowsNoDialogAndTheTemporaryFileIsPrivate) {
  UseFakeControl([](DISPID id, const std::vector<LONG>&) -> LONG {
    return id == client::DISPID_vms_getdisplayinfobyscreen ? -1 : 0;
  });
  int dialogs = 0;
  client::SetDialogHandler([&](QDialog&) {
    ++dialogs;
    return static_cast<int>(QDialog::Rejected);
  });
  frame->OnCommand(client::kCmdCapture);
  EXPECT_EQ(dialogs, 0);
  const QString file = frame->SnapshotTempFile();
  const QFileInfo folder(QFileInfo(file).absolutePath());
  EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
            QFile::Permissions());
  EXPECT_NE(QFileInfo(file).absolutePath(), QCoreApplication::applicationDirPath());
}

TEST_F(FrameCommands, TheLogPaneListsNewestFirstAndKeepsTenThousandRows) {
  ASSERT_NO_FATAL_FAILURE(LoadYard());
  client::CLogPane* log = frame->LogPane();
  QTreeWidget* list = log->List();
  // The group load's start-up row.
  ASSERT_TRUE(RunUntil([&] { return list->topLevelItemCount() >= 1; }, 30000));
  EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("Start up."));
  frame->OnLogStatus(1, client::LOG_MAX_CLIENT);
  frame->OnLogStatus(1, 3);
  frame->OnLogChannel(2, 4, client::LOG_STREAM_TYPE_REFUSED);
  frame->OnLogStatus(-1, 1);
  ASSERT_EQ(list->topLevelItemCount(), 4);
  EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("ch: 5,  Mainstream could not be sent."));
  EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("Lot"));
  EXPECT_EQ(list->topLevelItem(1)->text(2), QString());
  EXPECT_EQ(list->topLevelItem(2)->text(2), QStringLiteral("Max client."));
  EXPECT_EQ(list->topLevelItem(2)->text(0), QStringLiteral("Yard"));
  EXPECT_EQ(list->topLevelItem(2)->text(3).size(), 19);
  for (int i = 0; i < client::CLogPane::kMaxRows; ++i) log->AddStatusLogRow(1, QStringLiteral("S%1").arg(i), QStringLiteral("G"));
  EXPECT_EQ(list->topLevelItemCount(), client::CLogPane::kMaxRows);
  EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("S9999"));
  EXPECT_EQ(list->topLevelItem(client::CLogPane::kMaxRows - 1)->text(1), QStringLiteral("S0"));
}

// A left press or release of the mouse on a widget.
void Mouse(QWidget* w, QEvent::Type type) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

TEST_F(FrameCommands, PtzStopsTheCameraThePressMovedAndTheListsGiveTheArgument) {
  ASSERT_NO_FATAL_FAILURE(LoadYard());
  Connect(0, 4);
  Connect(1, 4);
  // Screen 0 shows (0, 2), screen 1 (1, 3); screen 2 nothing.
  LONG selected = 0;
  auto* fake = UseFakeControl([&](DISPID id, const std::vector<LONG>& args) -> LONG {
    if (id == client::DISPID_vms_getselectpos) return selected;
    if (id == client::DISPID_vms_getdisplayinfobyscreen) {
      const LONG screen = args.empty() ? -1 : args[0];
      return screen == 0 ? 2 : screen == 1 ? (1 << 16) | 3 : -1;
    }
    return 0;
  });
  client::CPtzPane_Dlg* pad = frame->PtzPane()->Dialog();
  const auto ptz = [&] {
    std::vector<std::vector<LONG>> calls;
    for (const auto& c : fake->CallsOf(client::DISPID_vms_setptzcontrol)) calls.push_back(c.args);
    return calls;
  };
  Mouse(pad->Button(489), QEvent::MouseButtonPress);  // Up
  Mouse(pad->Button(489), QEvent::MouseButtonRelease);
  EXPECT_EQ(ptz(), (std::vector<std::vector<LONG>>{{0, 2, client::PTZ_UP, 0}, {0, 2, client::PTZ_STOP, 0}}));
  // A double click: its second press moves again and its release stops.
  Mouse(pad->Button(495), QEvent::MouseButtonPress);  // LeftDown
  Mouse(pad->Button(495), QEvent::MouseButtonRelease);
  Mouse(pad->Button(495), QEvent::MouseButtonDblClick);
  Mouse(pad->Button(495), QEvent::MouseButtonRelease);
  const std::vector<std::vector<LONG>> sent = ptz();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(std::vector<std::vector<LONG>>(sent.begin() + 2, sent.end()),
            (std::vector<std::vector<LONG>>{{0, 2, client::PTZ_LEFT_DOWN, 0},
                                            {0, 2, client::PTZ_STOP, 0},
                                            {0, 2, client::PTZ_LEFT_DOWN, 0},
                                            {0, 2, client::PTZ_STOP, 0}}));
  EXPECT_FALSE(pad->Holding());
  // The selected screen changes while the button is held: the stop still goes to (0, 2).
  Mouse(pad->Button(492), QEvent::MouseButtonPress);  // Right
  selected = 1;
  Mouse(pad->Button(492), QEvent::MouseButtonRelease);
  EXPECT_EQ(ptz().back(), (std::vector<LONG>{0, 2, client::PTZ_STOP, 0}));
  // A press that ends with the pane hidden stops too.
  frame->show();
  frame->PtzPane()->show();
  ASSERT_TRUE(RunUntil([&] { return frame->PtzPane()->isVisible(); }, 60000));
  Mouse(pad->Button(504), QEvent::MouseButtonPress);  // Zoom In on (1, 3)
  EXPECT_EQ(ptz().back(), (std::vector<LONG>{1, 3, client::PTZ_ZOOM_IN, 0}));
  frame->PtzPane()->hide();
  EXPECT_EQ(ptz().back(), (std::vector<LONG>{1, 3, client::PTZ_STOP, 0}));
  EXPECT_FALSE(pad->Holding());
  // Preset Go "99", Scan Start "4", Scan Stop.
  pad->PresetList()->setCurrentIndex(98);
  pad->Button(520)->click();
  EXPECT_EQ(ptz().back(), (std::vector<LONG>{1, 3, client::PTZ_PRESET_GO, 99}));
  pad->ScanList()->setCurrentIndex(3);
  pad->Button(523)->click();
  EXPECT_EQ(ptz().back(), (std::vector<LONG>{1, 3, client::PTZ_AUTO_PAN, 4}));
  pad->Button(524)->click();
  EXPECT_EQ(ptz().back(), (std::vector<LONG>{1, 3, client::PTZ_AUTO_PAN_OFF, 4}));
  // No channel on the selected screen: a press is swallowed and sends nothing.
  selected = 2;
  const size_t before = ptz().size();
  Mouse(pad->Button(489), QEvent::MouseButtonPress);
  Mouse(pad->Button(489), QEvent::MouseButtonRelease);
  EXPECT_EQ(ptz().size(), before);
}

// Each direction button of the pad shows an arrow the way its command moves the camera:
// the glyph is wide ahead of the face's middle (the head) and narrow behind it (the shaft).
TEST_F(FrameCommands, ThePadArrowsPointTheWayOfTheirCommand) {
  const struct {
    int id;
    double dx, dy;  // the command's direction on the screen
  } pads[] = {{493, -1, -1}, {489, 0, -1}, {494, 1, -1}, {491, -1, 0},
              {492, 1, 0},   {495, -1, 1}, {490, 0, 1},  {496, 1, 1}};
  for (const auto& pad : pads) {
    const QImage face = frame->PtzPane()->Dialog()->Button(pad.id)->grab().toImage();
    ASSERT_FALSE(face.isNull()) << pad.id;
    const double norm = std::hypot(pad.dx, pad.dy);
    // Dark pixels of the glyph within a pixel of the line across the arrow at u along it.
    const auto across = [&](double u) {
      int n = 0;
      for (int y = 0; y < face.height(); ++y) {
        for (int x = 0; x < face.width(); ++x) {
          const double px = x + 0.5 - face.width() / 2.0, py = y + 0.5 - face.height() / 2.0;
          if (qGray(face.pixel(x, y)) < 100 && std::abs((px * pad.dx + py * pad.dy) / norm - u) <= 1.0) ++n;
        }
      }
      return n;
    };
    EXPECT_GT(across(4), 2 * across(-5)) << "button " << pad.id << ": ahead " << across(4) << ", behind " << across(-5);
  }
}

// The pad's captions on the pane's white face, whatever the frame's look: the darkest
// pixel of each is near black.
TEST_F(FrameCommands, ThePtzCaptionsAreDarkOnWhite) {
  for (int look : {client::CMainFrame::kDefaultLook, 213}) {
    frame->ApplyLook(look);
    for (int id : {519, 508, 509}) {
      QLabel* label = nullptr;
      for (QLabel* l : frame->PtzPane()->Dialog()->findChildren<QLabel*>())
        if (l->property("controlId").toInt() == id) label = l;
      ASSERT_NE(label, nullptr) << id;
      const QImage image = label->grab().toImage();
      int darkest = 255;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
      EXPECT_LT(darkest, 80) << "label " << id << " in look " << look;
      EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white)) << "label " << id << " in look " << look;
    }
  }
}

}  // namespace
}  // namespace ui_test

extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
