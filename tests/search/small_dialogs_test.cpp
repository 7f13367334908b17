// The connect dialog's checks and the time search dialog's second pass of the repeated
// hour, on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "client/core/util/message_box.h"
#include "search/ui/connect_dialog.h"
#include "search/ui/goback_dialog.h"
#include "search/core/search_logic.h"
#include "search/core/search_strings.h"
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

// Key presses and releases, as the keyboard gives them; a disabled box takes none.
void Type(QWidget* w, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
  }
}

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

// The ID box follows the Model list: enabled for models 2 and 3, disabled for 0 and 1, and
// left as it is (enabled as created) when nothing is selected. A typed id comes back on OK.
TEST_F(SmallDialogsTest, ConnectDialogIdBoxFollowsTheModel) {
  struct Case {
    const char* name;
    int models;  // entries in the Model list
    std::vector<int> picks;  // selections made after opening, in order
    bool enabled;
  } cases[] = {
      {"empty list", 0, {}, true},
      {"opens on model 0", 4, {}, false},
      {"model 1", 4, {1}, false},
      {"model 2", 4, {2}, true},
      {"model 3", 4, {3}, true},
      {"model 3 then 1", 4, {3, 1}, false},
      {"model 2 then 4 keeps it", 5, {2, 4}, true},
      {"model 1 then 4 keeps it", 5, {1, 4}, false},
      {"model 2 then none keeps it", 4, {2, -1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CConnectDlg dlg;
    for (int i = 0; i < c.models; ++i) dlg.Model()->addItem(QStringLiteral("type %1").arg(i));
    dlg.show();
    for (int pick : c.picks) dlg.Model()->setCurrentIndex(pick);
    EXPECT_EQ(dlg.IdBox()->isEnabled(), c.enabled);
    Type(dlg.IdBox(), QStringLiteral("admin"));
    EXPECT_EQ(dlg.IdBox()->text(), c.enabled ? QStringLiteral("admin") : QString());
    if (dlg.Model()->currentIndex() == 0) continue;  // refused: no device type
    dlg.Addresses()->setCurrentText(QStringLiteral("10.1.2.3"));
    dlg.PasswordBox()->setText(QStringLiteral("1234"));
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.userId, c.enabled ? QStringLiteral("admin") : QString());
  }
  EXPECT_EQ(IdBoxEnabledForModel(-1), std::nullopt);
  EXPECT_EQ(IdBoxEnabledForModel(7), std::nullopt);
}

TEST_F(SmallDialogsTest, TimeSearchTellsTheSecondPassOfTheRepeatedHour) {
  const SYSTEMTIME start = AtTime(DateOf(1382832000), 1, 30, 15);  // 2013-10-27 01:30:15
  CDlgGoback ordinary(false, -1, start);
  ordinary.show();
  EXPECT_FALSE(ordinary.EndBox()->isVisible());
  ordinary.OnGo();
  EXPECT_EQ(SystemTimeToTime(ordinary.Chosen()), SystemTimeToTime(start));

  // The hour before the change hour runs twice; a change at midnight repeats 23.
  struct Case {
    int changeHour;
    QTime ticked, within, outside;
  } cases[] = {
      {3, QTime(2, 30, 15), QTime(2, 45, 0), QTime(4, 45, 0)},
      {1, QTime(0, 30, 15), QTime(0, 5, 0), QTime(1, 5, 0)},
      {0, QTime(23, 30, 15), QTime(23, 59, 59), QTime(0, 30, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.changeHour);
    CDlgGoback end(true, c.changeHour, start);
    end.show();
    EXPECT_TRUE(end.EndBox()->isVisible());
    end.EndBox()->click();
    EXPECT_EQ(end.SecondPass(), 1);
    EXPECT_TRUE(end.EndBox()->isChecked());
    EXPECT_EQ(end.Picker()->time(), c.ticked);
    end.Picker()->setTime(c.within);
    EXPECT_EQ(end.SecondPass(), 1);
    end.OnGo();
    EXPECT_EQ(end.Chosen().wHour, c.within.hour());
    end.Picker()->setTime(c.outside);  // out of the repeated hour
    EXPECT_EQ(end.SecondPass(), 0);
    EXPECT_FALSE(end.EndBox()->isChecked());
  }
}

// The time the operator types is the time chosen, whichever way the sections are ended,
// and the typing stays in the field.
TEST_F(SmallDialogsTest, TimeSearchTakesTheTypedTime) {
  const SYSTEMTIME start = AtTime(DateOf(1382832000), 10, 7, 45);
  struct Case {
    const char* typed;
    QTime chosen;
  } cases[] = {
      {"10:30:00", QTime(10, 30, 0)},
      {"10\t30\t00", QTime(10, 30, 0)},
      {"103000", QTime(10, 30, 0)},
      {"9:5:7", QTime(9, 5, 7)},
      {"23:59:59", QTime(23, 59, 59)},
      {"07\t00:30", QTime(7, 0, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    CDlgGoback dlg(false, -1, start);
    ASSERT_TRUE(search_test::TypeInto(dlg.Picker(), QString::fromLatin1(c.typed)));
    EXPECT_EQ(QApplication::focusWidget(), dlg.Picker());
    EXPECT_EQ(dlg.Picker()->time(), c.chosen);
    dlg.OnGo();
    EXPECT_EQ(QTime(dlg.Chosen().wHour, dlg.Chosen().wMinute, dlg.Chosen().wSecond), c.chosen);
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
