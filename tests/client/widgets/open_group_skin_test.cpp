// The open-group dialog in its skin: caption, tree images, bitmap OK and Cancel buttons,
// keys, on a fresh settings database.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/core/app/yolpro_app.h"
#include "client/widgets/skin_bitmaps.h"
#include "client/widgets/skin_button.h"
#include "client/ui/open_group_dialog.h"
#include "tests/client/core/open_app.h"
#include "tests/client/core/test_support.h"
#include "tests/support/qt_widgets_app.h"

namespace {

using client::CxSkinButton;

// Each test starts on a fresh data directory with the app opened over it. There are two groups:
// "Yard", shown, with the sites "Gate" and "Door", and "Other", not shown, with "Lobby".
class OpenGroupSkin : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::WidgetsApp();
    data = std::make_unique<client_test::DataDir>(true, false);
    // Stops SetUp at once if opening the app failed, so no test runs on a half-built fixture.
    ASSERT_NO_FATAL_FAILURE(client_test::OpenTestApp(*data, &app));
    Group("Yard", {"Gate", "Door"}, true);
    Group("Other", {"Lobby"}, false);
  }
  void TearDown() override { client_test::TakeBoxes(); }

  // Writes straight into the group database: one t_groupList row per site, then one t_groupInfo
  // row for the group, whose f_connected is 1 when shown is true and 0 otherwise.
  void Group(const std::string& group, const std::vector<std::string>& sites, bool shown) {
    for (const std::string& site : sites)
      client_test::RawExec(data->GroupInfo(),
                           "INSERT INTO t_groupList (f_groupName, f_siteName, f_connection, f_tryConnect, "
                           "f_streamType, f_IFrame) VALUES ('" + group + "', '" + site + "', 0, 0, 0, 0)");
    // 64 screen positions "0§1§…63§", and 32 entries of "-1§" used for both connected-position
    // columns.
    std::string positions;
    for (int i = 0; i < 64; ++i) positions += std::to_string(i) + "§";
    std::string free;
    for (int i = 0; i < 32; ++i) free += "-1§";
    client_test::RawExec(data->GroupInfo(),
                         "INSERT INTO t_groupInfo (f_groupName, f_connected, f_firstPos, f_splitMode, f_screenPos, "
                         "f_connectedPos_1, f_connectedPos_2) VALUES ('" + group + "', " + (shown ? "1" : "0") +
                             ", 0, 16, '" + positions + "', '" + free + "', '" + free + "')");
  }

  // Builds the dialog for "Yard" with three empty monitor names, loads it and shows it. It waits
  // until the window is exposed so that grabs and clicks reach a mapped window.
  std::unique_ptr<client::CDlgOpenGroup> Dialog() {
    const QString monitors[3];
    auto dialog = std::make_unique<client::CDlgOpenGroup>(*app, &app->GroupInfoSet().session,
                                                           QStringLiteral("Yard"), monitors);
    dialog->Load();
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    return dialog;
  }

  // The dialog's own buttons, OK first (the caption buttons carry no text).
  static std::vector<CxSkinButton*> Buttons(client::CDlgOpenGroup& dialog) {
    // Buttons with empty text are the caption buttons, so only the dialog's own buttons are kept.
    std::vector<CxSkinButton*> out;
    for (CxSkinButton* button : dialog.findChildren<CxSkinButton*>())
      if (!button->text().isEmpty()) out.push_back(button);
    // Sorting by x puts the left button first, which the tests expect to be OK.
    std::sort(out.begin(), out.end(), [](CxSkinButton* a, CxSkinButton* b) { return a->x() < b->x(); });
    return out;
  }

  std::unique_ptr<client_test::DataDir> data;
  std::unique_ptr<client::CYolProApp> app;
};

TEST_F(OpenGroupSkin, CaptionTreeImagesAndButtonsComeFromTheSkin) {
  auto dialog = Dialog();
  EXPECT_EQ(dialog->DialogId(), client::IDD_OPEN_GROUP);
  EXPECT_EQ(dialog->Title(), QStringLiteral("Open Group"));
  EXPECT_FALSE(dialog->IsResizable());
  EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(dialog->CaptionButton(client::ID_SKIN_MINIMIZE)->isVisible());
  EXPECT_FALSE(dialog->CaptionButton(client::ID_SKIN_MAXIMIZE)->isVisible());
  EXPECT_TRUE(dialog->CaptionButton(client::ID_SKIN_CLOSE)->isVisible());

  // Every control lies inside the frame, below the caption bar.
  const QRect inside = dialog->rect().adjusted(client::CSkinDlg::kSideWidth, client::CSkinDlg::kCaptionHeight,
                                               -client::CSkinDlg::kSideWidth, -client::CSkinDlg::kBottomHeight);
  // inside is the dialog rectangle less the side, caption and bottom bands. The caption buttons
  // are skipped because they sit on the caption bar.
  for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (qobject_cast<CxSkinButton*>(child) != nullptr && static_cast<CxSkinButton*>(child)->text().isEmpty())
      continue;
    EXPECT_TRUE(inside.contains(child->geometry())) << child->metaObject()->className();
  }

  QLabel* heading = dialog->findChild<QLabel*>();
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->text(), QStringLiteral("Select a group"));
  EXPECT_TRUE(heading->font().bold());
  EXPECT_EQ(heading->font().pixelSize(), 20);
  EXPECT_EQ(dialog->Tree()->palette().color(QPalette::Base), QColor(Qt::white));
  EXPECT_EQ(dialog->Tree()->palette().color(QPalette::Text), QColor(Qt::black));

  // Groups show image 1 of the tree strip, sites image 2.
  const QImage group = client::SkinStripImage(client::IDB_SKIN_TREE_IMAGES, 1).toImage();
  const QImage site = client::SkinStripImage(client::IDB_SKIN_TREE_IMAGES, 2).toImage();
  QTreeWidget* tree = dialog->Tree();
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = tree->topLevelItem(i);
    EXPECT_EQ(item->icon(0).pixmap(16, 16).toImage(), group) << i;
    for (int j = 0; j < item->childCount(); ++j)
      EXPECT_EQ(item->child(j)->icon(0).pixmap(16, 16).toImage(), site) << i << " " << j;
  }

  const auto buttons = Buttons(*dialog);
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0]->text(), QStringLiteral("OK"));
  EXPECT_EQ(buttons[1]->text(), QStringLiteral("Cancel"));
  const QImage face = client::SkinBitmap(client::IDB_SKIN_PUSH).toImage();
  for (CxSkinButton* button : buttons) {
    EXPECT_EQ(button->size(), QSize(75, 23));
    // Outside the text the normal face shows as it is.
    const QImage shot = button->grab().toImage();
    // Columns 0–5 and 70–74 of the 75-pixel button lie clear of the centred text. Both sides get
    // full alpha so only the colour is compared.
    for (int y = 0; y < 23; ++y)
      for (int x : {0, 1, 2, 3, 4, 5, 70, 71, 72, 73, 74})
        ASSERT_EQ(shot.pixel(x, y) | 0xFF000000u, face.pixel(x, y) | 0xFF000000u) << x << "," << y;
  }
}

TEST_F(OpenGroupSkin, OkConfirmsCancelRejectsAndEnterDoesNothing) {
  auto dialog = Dialog();
  QTreeWidget* tree = dialog->Tree();
  tree->setFocus();
  // The first site under the second top-level group, "Other". Return on it must neither close the
  // dialog nor choose anything.
  tree->setCurrentItem(tree->topLevelItem(1)->child(0));
  QTest::keyClick(tree, Qt::Key_Return);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->ChosenGroup().isEmpty());

  auto buttons = Buttons(*dialog);
  ASSERT_EQ(buttons.size(), 2u);
  // OK with a site selected chooses that site's group, accepts and hides the dialog.
  QTest::mouseClick(buttons[0], Qt::LeftButton);
  EXPECT_EQ(dialog->ChosenGroup(), QStringLiteral("Other"));
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_FALSE(dialog->isVisible());

  // The group shown already: OK leaves the dialog open; Cancel ends it.
  dialog = Dialog();
  // "Yard" was written with f_connected 1, so OK leaves the dialog open.
  dialog->Tree()->setCurrentItem(dialog->Tree()->topLevelItem(0));
  buttons = Buttons(*dialog);
  QTest::mouseClick(buttons[0], Qt::LeftButton);
  EXPECT_TRUE(dialog->isVisible());
  // The result is set to Accepted first, so a Rejected afterwards can only come from Cancel.
  dialog->setResult(QDialog::Accepted);
  QTest::mouseClick(buttons[1], Qt::LeftButton);
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(dialog->ChosenGroup().isEmpty());
}

}  // namespace

// fontconfig, loaded for the texts, keeps its configuration until the process ends.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  // Tells LeakSanitizer to ignore leaks reported inside libfontconfig.
  return "leak:libfontconfig.so\n";
}
