// The connect dialog's checks and the time search dialog's second pass of the repeated
// hour, on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include "client/core/util/message_box.h"
#include "search/connect_dialog.h"
#include "search/goback_dialog.h"
#include "search/search_logic.h"
#include "search/search_strings.h"
#include "tests/search/search_test_support.h"

using namespace search;

namespace {

class SmallDialogsTest : public testing::Test {
 protected:
  void SetUp() override {
    search_test::EnsureApp("search_small_dialogs_tests");
    old = SetMessageBoxHandler([this](const QString& text, const QString&, BoxIcon) { boxes.push_back(text); });
  }
  void TearDown() override { SetMessageBoxHandler(old); }
  std::vector<QString> boxes;
  MessageBoxHandler old;
};

TEST_F(SmallDialogsTest, ConnectDialogChecksItsEntries) {
  CConnectDlg dlg;
  dlg.show();
  // No model list entries: nothing is selected, which is accepted; the site name defaults
  // to the address.
  dlg.Addresses()->setCurrentText(QStringLiteral("10.1.2.3"));
  dlg.PasswordBox()->setText(QStringLiteral("123456789"));
  dlg.OnOK();
  EXPECT_EQ(boxes, (std::vector<QString>{SearchText(IDS_CHECK_PASSWORD)}));
  EXPECT_EQ(dlg.result(), 0);
  dlg.PasswordBox()->setText(QStringLiteral("1234"));
  dlg.PortBox()->setText(QStringLiteral("5446"));
  dlg.OnOK();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.siteName, QStringLiteral("10.1.2.3"));
  EXPECT_EQ(dlg.address, QStringLiteral("10.1.2.3"));
  EXPECT_EQ(dlg.port, 5446);
  EXPECT_EQ(dlg.password, QStringLiteral("1234"));

  // Model entry 0 is no device type.
  CConnectDlg typed;
  typed.Model()->addItems({QStringLiteral("-"), QStringLiteral("Recorder")});
  typed.show();
  typed.Model()->setCurrentIndex(0);
  typed.Addresses()->setCurrentText(QStringLiteral("10.1.2.3"));
  typed.OnOK();
  EXPECT_EQ(boxes.back(), SearchText(IDS_SELECT_DEVICE_TYPE));
  EXPECT_EQ(typed.result(), 0);
}

TEST_F(SmallDialogsTest, TimeSearchTellsTheSecondPassOfTheRepeatedHour) {
  const SYSTEMTIME start = AtTime(DateOf(1382832000), 1, 30, 15);  // 2013-10-27 01:30:15
  CDlgGoback ordinary(false, -1, start);
  ordinary.show();
  EXPECT_FALSE(ordinary.EndBox()->isVisible());
  ordinary.OnGo();
  EXPECT_EQ(SystemTimeToTime(ordinary.Chosen()), SystemTimeToTime(start));

  // The change at 3 o'clock: 2 runs twice.
  CDlgGoback end(true, 3, start);
  end.show();
  EXPECT_TRUE(end.EndBox()->isVisible());
  end.EndBox()->click();
  EXPECT_EQ(end.SecondPass(), 1);
  EXPECT_EQ(end.Picker()->time(), QTime(2, 30, 15));
  end.Picker()->setTime(QTime(2, 45, 0));
  EXPECT_EQ(end.SecondPass(), 1);
  end.Picker()->setTime(QTime(4, 45, 0));  // out of the repeated hour
  EXPECT_EQ(end.SecondPass(), 0);
  EXPECT_FALSE(end.EndBox()->isChecked());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
