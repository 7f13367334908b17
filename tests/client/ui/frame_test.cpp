// The main window's own parts: the ribbon and its split grid, the status bar's meters, the
// timers' work, full screen, the size limit, the look, the panes and the health combo boxes.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>

#include "client/core/app/messages.h"
#include "client/core/lang/language_table.h"
#include "client/ui/commands.h"
#include "client/ui/log_pane.h"
#include "client/ui/ribbon.h"
#include "tests/client/core/harness/core_harness.h"
#include "tests/client/ui/ui_fixture.h"

namespace ui_test {
namespace {

using testing_support::RunUntil;

class FrameParts : public UiFixture {
 protected:
  // A scripted control in the document's hands; answer gives the getters' results.
  core_test::FakeControl* UseFakeControl(std::function<LONG(DISPID, const std::vector<LONG>&)> answer) {
    auto* fake = new core_test::FakeControl;
    fake->SetAnswer(std::move(answer));
    host_ = std::make_shared<client::Cvms_ctrl>();
    host_->Attach(fake);
    fake->Release();
    doc->SetControl(host_);
    return fake;
  }
  void TearDown() override {
    if (host_) {
      doc->SetControl(nullptr);
      host_->Destroy();
    }
    UiFixture::TearDown();
  }
  std::shared_ptr<client::Cvms_ctrl> host_;
};

TEST_F(FrameParts, TheSplitGridHighlightsTheSquareThatReachesThePointedIcon) {
  int chosen = 0;
  client::CSplitGrid grid([&] { ++chosen; });
  grid.Reset();
  EXPECT_EQ(grid.GroupName(), QStringLiteral("Insert Site"));
  struct Case {
    int icon;
    int size;
    const char* name;
  } cases[] = {
      {19, 4, "4 x 4 Site"},  // row 2, column 3
      {0, 1, "1 x 1 Site"},
      {7, 8, "8 x 8 Site"},   // row 0, column 7
      {50, 7, "7 x 7 Site"},  // row 6, column 2
      {-1, 0, "7 x 7 Site"},  // off the icons: nothing highlighted, the name stays
      {64, 0, "7 x 7 Site"},
  };
  for (const Case& c : cases) {
    grid.HoverIcon(c.icon);
    EXPECT_EQ(client::CSplitGrid::Highlighted(), c.size) << c.icon;
    EXPECT_EQ(grid.GroupName(), QString::fromLatin1(c.name)) << c.icon;
  }

  // The pointer itself: a move over icon 19, then a release on icon 10 chooses 3 x 3.
  grid.show();
  ASSERT_TRUE(RunUntil([&] { return grid.isVisible(); }, 60000));
  const QPointF over19 = grid.IconRect(19).center();
  QMouseEvent move(QEvent::MouseMove, over19, grid.mapToGlobal(over19), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&grid, &move);
  EXPECT_EQ(client::CSplitGrid::Highlighted(), 4);
  const QPointF over10 = grid.IconRect(10).center();
  QMouseEvent release(QEvent::MouseButtonRelease, over10, grid.mapToGlobal(over10), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(&grid, &release);
  EXPECT_EQ(chosen, 1);
  EXPECT_EQ(client::CSplitGrid::Highlighted(), 3);
  EXPECT_EQ(grid.GroupName(), QStringLiteral("3 x 3 Site"));

  // The frame sends the chosen size to the view: 3 x 3 screens from the selected one.
  auto* fake = UseFakeControl([](DISPID id, const std::vector<LONG>&) -> LONG {
    return id == client::DISPID_vms_getselectpos ? 4 : 0;
  });
  frame->OnCommand(client::kCmdSplitGrid);
  ASSERT_EQ(fake->CallsOf(client::DISPID_vms_setsplitmode).size(), 1u);
  EXPECT_EQ(fake->CallsOf(client::DISPID_vms_setsplitmode)[0].args, (std::vector<LONG>{4, 9}));

  grid.Reset();
  EXPECT_EQ(client::CSplitGrid::Highlighted(), 0);
  EXPECT_EQ(grid.GroupName(), QStringLiteral("Insert Site"));
}

TEST_F(FrameParts, TheRibbonHasItsCategoriesEachOpeningWithGroupAndLive) {
  client::CRibbonBar* ribbon = frame->Ribbon();
  const QStringList expected = {
      QStringLiteral("&Quelm Pro"), QStringLiteral("&Control"), QStringLiteral("&Health/Event"),
      QStringLiteral("&Language"), QStringLiteral("&Multi Monitor")};
  ASSERT_EQ(ribbon->CategoryCount(), expected.size());
  const QStringList extra[] = {
      {QStringLiteral("SEARCH"), QStringLiteral("DEVICE"), QStringLiteral("SCREEN MODE"), QStringLiteral("VIEW")},
      {QStringLiteral("ALARM"), QStringLiteral("CONTROL"), QStringLiteral("AUDIO OUT"), QStringLiteral("MIC"),
       QStringLiteral("SEQUENCE")},
      {QStringLiteral("HEALTH/EVENT MANAGEMENT")},
      {QStringLiteral("LANGUAGE")},
      {QStringLiteral("MULTI MONITOR")}};
  for (int c = 0; c < ribbon->CategoryCount(); ++c) {
    EXPECT_EQ(ribbon->CategoryText(c), expected[c]);
    QStringList names;
    for (client::CRibbonPanel* panel : ribbon->Panels(c)) names.push_back(panel->Name());
    EXPECT_EQ(names, QStringList({QStringLiteral("GROUP"), QStringLiteral("LIVE")}) + extra[c]) << c;
  }
  // The volume slider: 0..15, page 4, at 7; the language combo box holds the three languages.
  QSlider* volume = ribbon->Slider(client::kCmdVolume);
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->minimum(), 0);
  EXPECT_EQ(volume->maximum(), 15);
  EXPECT_EQ(volume->pageStep(), 4);
  EXPECT_EQ(volume->value(), 7);
  QComboBox* languages = ribbon->ComboBox(client::kCmdLanguageCombo);
  ASSERT_NE(languages, nullptr);
  EXPECT_EQ(languages->count(), 3);
  EXPECT_EQ(languages->itemText(2), QStringLiteral("Persian"));
  // Ten split buttons, 50008 .. 50037.
  for (int split : {8, 10, 11, 13, 20, 21, 28, 29, 32, 37})
    EXPECT_EQ(ribbon->Elements(client::kCmdSplitBase + split).size(), 1) << split;

  // Moving the slider sets the control's volume.
  auto* fake = UseFakeControl([](DISPID, const std::vector<LONG>&) -> LONG { return 0; });
  volume->setValue(12);
  ASSERT_FALSE(fake->CallsOf(client::DISPID_vms_setaudiovolume).empty());
  EXPECT_EQ(fake->CallsOf(client::DISPID_vms_setaudiovolume).back().args, std::vector<LONG>{12});
}

TEST_F(FrameParts, TheCpuBarShowsTheSampleTruncated) {
  frame->ShowCpuSample(99.9);
  EXPECT_EQ(frame->CpuBar()->Pos(), 99);
  EXPECT_EQ(frame->CpuBar()->Text(), QStringLiteral("99 %"));
  frame->ShowCpuSample(0.4);
  EXPECT_EQ(frame->CpuBar()->Pos(), 0);
  EXPECT_EQ(frame->CpuBar()->Text(), QStringLiteral("0 %"));
}

TEST_F(FrameParts, TheClockTimerShowsTheSelectedScreensSiteAndDeviceTime) {
  MakeGroup("Yard", {"Gate"}, true);
  ASSERT_TRUE(LoadGroup(QStringLiteral("Yard"), QStringLiteral("Gate")));
  // Screen 2 shows channel 1 of site 0; the device's clock is 2024-10-27 02:30:00 in
  // daylight-saving time.
  LONG selected = 2;
  UseFakeControl([&](DISPID id, const std::vector<LONG>& args) -> LONG {
    if (id == client::DISPID_vms_getselectpos) return selected;
    if (id == client::DISPID_vms_getdisplayinfobyscreen) return !args.empty() && args[0] == 2 ? 1 : -1;
    if (id == client::DISPID_vms_getlivetime) return 1729996200;
    if (id == client::DISPID_vms_getlivedlsflag) return 2;
    return 0;
  });
  frame->OnTimer101();
  EXPECT_EQ(frame->DvrPane()->Header()->ClockText(), QStringLiteral("2024/10/27 02':30:00"));
  EXPECT_EQ(frame->DvrPane()->Header()->NameText(), QStringLiteral("Gate"));
  // A selected screen without a channel: the header is emptied.
  selected = 5;
  frame->OnTimer101();
  EXPECT_EQ(frame->DvrPane()->Header()->ClockText(), QString());
  EXPECT_EQ(frame->DvrPane()->Header()->NameText(), QString());
}

TEST_F(FrameParts, FullScreenRestoresWhatWasShownBefore) {
  frame->show();
  // A hidden status bar stays hidden, a shown log pane stays shown.
  frame->OnCommand(client::kCmdStatusBar);
  frame->OnCommand(client::kCmdPaneLog);
  ASSERT_TRUE(frame->statusBar()->isHidden());
  ASSERT_FALSE(frame->LogPane()->isHidden());
  EXPECT_FALSE(frame->Ribbon()->IsChecked(client::kCmdStatusBar));
  EXPECT_TRUE(frame->Ribbon()->IsChecked(client::kCmdPaneLog));

  const QRect before = frame->geometry();
  frame->OnCommand(client::kCmdFullScreen);
  EXPECT_TRUE(frame->IsFullScreen());
  EXPECT_TRUE(frame->Ribbon()->isHidden());
  EXPECT_TRUE(frame->LogPane()->isHidden());
  EXPECT_TRUE(frame->DvrPane()->isHidden());

  // Esc leaves full screen.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(frame.get(), &esc);
  EXPECT_FALSE(frame->IsFullScreen());
  EXPECT_FALSE(frame->Ribbon()->isHidden());
  EXPECT_TRUE(frame->statusBar()->isHidden());
  EXPECT_FALSE(frame->LogPane()->isHidden());
  EXPECT_FALSE(frame->DvrPane()->isHidden());
  EXPECT_TRUE(frame->PtzPane()->isHidden());
  // Outside full screen the window is never smaller than 1280 x 768.
  EXPECT_EQ(frame->minimumSize(), QSize(1280, 768));
  // The window's place and size come back exactly.
  EXPECT_TRUE(RunUntil([&] { return frame->geometry() == before; }, 10000))
      << frame->geometry().y() << " instead of " << before.y();
}

TEST_F(FrameParts, TheStartTimerLoadsTheStartUpGroupOverTheBus) {
  MakeGroup("Yard", {"Gate", "Door"}, true);
  frame->StartTimers();
  EXPECT_EQ(frame->WaitText(), QStringLiteral("All sites are opening... Please wait!"));
  // One second later the loader gets the load command from the bus, loads the group and
  // hides the wait box.
  ASSERT_TRUE(RunUntil([&] { return doc->GetGroupName() == QStringLiteral("Yard"); }, 30000));
  EXPECT_TRUE(RunUntil([&] { return frame->WaitText().isEmpty(); }, 30000)) << frame->WaitText().toStdString();
  EXPECT_EQ(doc->SiteTable().GetSiteName(1), QStringLiteral("Door"));
}

TEST_F(FrameParts, AnsweringNoToTheExitQuestionKeepsTheTimersRunning) {
  frame->StartTimers();
  answerYes = false;
  frame->OnCommand(client::kCmdExit);
  EXPECT_TRUE(frame->TimersRunning());
  EXPECT_EQ(app->QuitFlag(), 0);
  frame->OnWaitDialog(false, 0);
}

TEST_F(FrameParts, TheLookIsStoredAndReadBack) {
  frame->ApplyLook(213);
  EXPECT_EQ(client::CMainFrame::ReadStoredLook(), 213);
  client::CMainFrame second(*app, *doc);
  EXPECT_EQ(second.Look(), 213);
  second.Shutdown();
  frame->ApplyLook(client::CMainFrame::kDefaultLook);
}

TEST_F(FrameParts, TheLookLivesInTheOneSettingsFileAndAnEarlierFileIsReadOnce) {
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
  const QString ini = config.filePath(QStringLiteral("Dravel by Halvern/Quelm Pro.ini"));
  const QString conf = config.filePath(QStringLiteral("Dravel by Halvern/Quelm Pro.conf"));
  const auto read = [](const QString& file) {
    return QSettings(file, QSettings::IniFormat).value(QStringLiteral("ApplicationLook"));
  };
  // A look set by an earlier version is taken over once.
  QSettings(conf, QSettings::IniFormat).setValue(QStringLiteral("ApplicationLook"), 215);
  EXPECT_EQ(client::CMainFrame::ReadStoredLook(), 215);
  EXPECT_EQ(read(ini).toInt(), 215);
  EXPECT_FALSE(read(conf).isValid());
  // A change goes to the settings file only, where the next frame reads it.
  frame->ApplyLook(213);
  EXPECT_EQ(read(ini).toInt(), 213);
  EXPECT_FALSE(read(conf).isValid());
  EXPECT_EQ(client::CMainFrame::ReadStoredLook(), 213);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home);
}

// In every language every large button of every ribbon category is as wide as its label
// needs, in a window of the least size: no label is cut. Panels that do not fit are
// collapsed into a button of their own, whose drop-down shows them whole.
TEST_F(FrameParts, TheRibbonsButtonsHoldTheirWholeLabelsInEveryLanguage) {
  const int before = GetLanguageIndex();
  const auto whole = [](QToolButton* button, const std::string& where) {
    const QFontMetrics metrics = button->fontMetrics();
    for (const QString& word : button->text().split(u' ', Qt::SkipEmptyParts)) {
      EXPECT_LT(metrics.horizontalAdvance(word), button->width()) << where << button->text().toStdString();
    }
    EXPECT_GE(button->width(), button->sizeHint().width()) << where << button->text().toStdString();
  };
  for (int language : {0, 1, 2}) {
    SetLanguageIndex(language);
    client::CMainFrame window(*app, *doc);
    window.show();
    ASSERT_TRUE(RunUntil([&] { return window.isVisible(); }, 60000));
    client::CRibbonBar* ribbon = window.Ribbon();
    int collapsed = 0;
    for (int category = 0; category < ribbon->CategoryCount(); ++category) {
      ribbon->SetCurrentCategory(category);
      for (client::CRibbonPanel* panel : ribbon->Panels(category)) {
        const std::string where = "language " + std::to_string(language) + ", " + panel->Name().toStdString() + ": ";
        if (panel->IsCollapsed()) {
          ++collapsed;
          QToolButton* folded = panel->CollapsedButton();
          ASSERT_TRUE(RunUntil([&] { return folded->isVisible() && folded->width() > 0; }, 10000)) << where;
          whole(folded, where);
          folded->click();
        }
        ASSERT_TRUE(RunUntil([&] { return panel->isVisible() && panel->width() > 0; }, 10000)) << where;
        for (QToolButton* button : panel->findChildren<QToolButton*>()) {
          if (button->toolButtonStyle() == Qt::ToolButtonTextUnderIcon) whole(button, where);
        }
        if (panel->IsCollapsed()) panel->DropDown()->hide();
      }
    }
    EXPECT_EQ(window.width(), client::CMainFrame::kMinWidth) << "language " << language;
    // The group's tree and the log read right to left in Persian only, and the group
    // pane's caption is set apart as a right-to-left text; the window keeps its layout.
    const Qt::LayoutDirection texts = language == 2 ? Qt::RightToLeft : Qt::LeftToRight;
    EXPECT_EQ(window.DvrPane()->Tree()->layoutDirection(), texts) << "language " << language;
    EXPECT_EQ(window.LogPane()->widget()->layoutDirection(), texts) << "language " << language;
    EXPECT_EQ(window.DvrPane()->layoutDirection(), Qt::LeftToRight) << "language " << language;
    EXPECT_EQ(window.layoutDirection(), Qt::LeftToRight) << "language " << language;
    EXPECT_EQ(window.DvrPane()->windowTitle().startsWith(QChar(0x2067)), language == 2) << "language " << language;
    // A tab's mnemonic underlines its first letter, but none stands in a Persian word,
    // whose joined letters it would cut apart.
    for (int category = 0; category < ribbon->CategoryCount(); ++category) {
      const QString tab = ribbon->CategoryText(category);
      EXPECT_EQ(tab.startsWith(u'&'), !tab.isRightToLeft()) << "language " << language << ": " << tab.toStdString();
      EXPECT_EQ(tab.contains(u'&'), !tab.isRightToLeft()) << "language " << language << ": " << tab.toStdString();
    }
    if (language == 2) {
      EXPECT_EQ(ribbon->CategoryText(1), QString::fromUtf8("کنترل"));
    }
    // English needs no collapsed panel at the least size.
    if (language == 0) {
      EXPECT_EQ(collapsed, 0);
    }
    window.Shutdown();
  }
  SetLanguageIndex(before);
}

TEST_F(FrameParts, TheLogPaneShowsItsFirstRowsWhole) {
  frame->show();
  frame->OnCommand(client::kCmdPaneLog);  // the log pane shows, as a group's opening shows it
  client::CLogPane* pane = frame->LogPane();
  QTreeWidget* list = pane->List();
  ASSERT_TRUE(RunUntil([&] { return pane->isVisible() && list->viewport()->height() > 0; }, 60000));
  for (int i = 0; i <= client::CLogPane::kShownRows; ++i) {
    pane->AddStatusLogRow(1, QStringLiteral("S%1").arg(i), QStringLiteral("G"));
  }
  const int last = client::CLogPane::kShownRows - 1;
  ASSERT_TRUE(RunUntil([&] { return list->visualItemRect(list->topLevelItem(last)).height() > 0; }, 60000));
  EXPECT_LE(list->visualItemRect(list->topLevelItem(last)).bottom(), list->viewport()->height() - 1)
      << "viewport " << list->viewport()->height() << ", row " << list->visualItemRect(list->topLevelItem(0)).height();
}

TEST_F(FrameParts, AGroupLoadRefillsTheSiteAndGroupComboBoxes) {
  MakeGroup("Yard", {"Gate", "Door"}, true);
  MakeGroup("Park", {"Lot"}, false);
  ASSERT_TRUE(LoadGroup(QStringLiteral("Yard"), QStringLiteral("Gate")));
  // The loader asks for the refresh after the load; the boxes then hold the group's sites
  // and every group.
  ASSERT_TRUE(RunUntil([&] { return frame->Ribbon()->ComboBox(client::kCmdHealthCombo)->count() == 2; }, 30000));
  QComboBox* sites = frame->Ribbon()->ComboBox(client::kCmdHealthCombo);
  EXPECT_EQ(sites->itemText(0), QStringLiteral("Gate"));
  EXPECT_EQ(sites->itemText(1), QStringLiteral("Door"));
  EXPECT_EQ(sites->currentIndex(), 0);
  QComboBox* groups = frame->Ribbon()->ComboBox(client::kCmdGroupCombo);
  EXPECT_EQ(groups->count(), 2);
  EXPECT_EQ(frame->DvrPane()->windowTitle(), QStringLiteral("Group: Yard"));
}

}  // namespace
}  // namespace ui_test

// Qt's widgets load fontconfig, which keeps its configuration until the process ends.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
