// The message boxes of the data layer shown with Qt Widgets: on the application's thread
// the box is modal; from another thread it is handed to the application's thread and the
// caller goes on at once.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>

#include <QDialog>
#include <QMenu>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client/widgets/message_box.h"
#include "client/widgets/prompter.h"
#include "client/widgets/qt_language.h"
#include "platform/mutex.h"
#include "tests/support/qt_app.h"
#include "tests/support/qt_widgets_app.h"

namespace {

struct Seen {
  QString text;
  QString caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int count = 0;
};

// Closes every message box that comes up, after noting what it shows.
class BoxCloser {
 public:
  BoxCloser() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box == nullptr || !box->isVisible()) continue;
        seen.text = box->text();
        seen.caption = box->windowTitle();
        seen.icon = box->icon();
        ++seen.count;
        box->button(QMessageBox::Ok)->click();
      }
    });
    timer_.start();
  }
  Seen seen;

 private:
  QTimer timer_;
};

class WidgetMessageBox : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::WidgetsApp();
    previous_ = InstallWidgetMessageBoxes();
  }
  void TearDown() override { SetMessageBoxHandler(previous_); }

 private:
  MessageBoxHandler previous_;
};

TEST_F(WidgetMessageBox, ShownOnTheApplicationsThreadFromEitherThread) {
  struct Case {
    bool fromWorker;
    BoxIcon icon;
    QMessageBox::Icon shown;
  };
  const Case cases[] = {
      {false, BoxIcon::Warning, QMessageBox::Warning},
      {true, BoxIcon::Error, QMessageBox::Critical},
      {true, BoxIcon::Information, QMessageBox::Information},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fromWorker ? "worker" : "application thread");
    BoxCloser closer;
    const QString text = QStringLiteral("Database open fail") + QString::number(int(c.icon));
    if (c.fromWorker) {
      std::atomic<bool> returned{false};
      // The worker is never blocked by the box: it returns while nobody serves the events.
      std::thread worker([&] {
        ShowMessageBox(text, QStringLiteral("Quelm Pro"), c.icon);
        returned.store(true);
      });
      worker.join();
      EXPECT_TRUE(returned.load());
      EXPECT_EQ(closer.seen.count, 0);
      ASSERT_TRUE(testing_support::RunUntil([&] { return closer.seen.count == 1; }));
    } else {
      ShowMessageBox(text, QStringLiteral("Quelm Pro"), c.icon);  // modal: returns once closed
      EXPECT_EQ(closer.seen.count, 1);
    }
    EXPECT_EQ(closer.seen.text, text);
    EXPECT_EQ(closer.seen.caption, QStringLiteral("Quelm Pro"));
    EXPECT_EQ(closer.seen.icon, c.shown);
  }
}

// In Russian and Persian the boxes' buttons carry the language's words from Qt's own
// translations, and a Persian box reads right to left while the program's windows keep
// their left-to-right layout. Persian words are whole: no mnemonic's underline cuts the
// joined letters of "بله" or "نه" apart.
TEST_F(WidgetMessageBox, ButtonsInTheLanguageAndPersianRightToLeft) {
  struct Case {
    int language;
    const char* ok;
    const char* yes;
    const char* no;
    Qt::LayoutDirection direction;
  };
  const Case cases[] = {
      {client::kLanguageRussian, "OK", "&Да", "&Нет", Qt::LeftToRight},
      {client::kLanguagePersian, "تأیید", "بله", "نه",
       Qt::RightToLeft},
      {0, "OK", "&Yes", "&No", Qt::LeftToRight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    EXPECT_EQ(client::InstallQtLanguage(c.language), c.language != 0);
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    // Notes each box's buttons and direction, then answers it with its last button.
    QStringList texts;
    std::vector<Qt::LayoutDirection> directions;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box == nullptr || !box->isVisible() || box->buttons().isEmpty()) continue;
        QStringList words;
        for (QMessageBox::StandardButton b : {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No}) {
          if (box->button(b) != nullptr) words << box->button(b)->text();
        }
        texts << words.join(u'|');
        directions.push_back(box->layoutDirection());
        box->buttons().back()->click();
      }
    });
    timer.start();
    ShowMessageBox(QStringLiteral("Password incorrect."), QStringLiteral("Quelm Pro"), BoxIcon::Error);
    client::AskYesNo(QStringLiteral("Exit?"), QStringLiteral("Quelm Pro"));
    EXPECT_EQ(texts, (QStringList{QString::fromUtf8(c.ok), QString::fromUtf8(c.yes) + u'|' + QString::fromUtf8(c.no)}));
    EXPECT_EQ(directions, (std::vector<Qt::LayoutDirection>{c.direction, c.direction}));
  }
  EXPECT_EQ(client::LanguageDirection(), Qt::LeftToRight);
}

// A label that begins right to left loses its mnemonic markers, wherever they stand, and
// keeps an '&' it shows; others keep theirs.
TEST(WholeWords, RightToLeftLabelsLoseTheirMnemonics) {
  const struct {
    const char* label;
    const char* shown;
  } cases[] = {
      {"&کنترل", "کنترل"},
      {"&چند نمایشگر", "چند نمایشگر"},
      {"چند &نمایشگر", "چند نمایشگر"},
      {"&وضعیت/رویداد", "وضعیت/رویداد"},
      {"سایت &&دوربین", "سایت &&دوربین"},
      {"سایت        &", "سایت        "},
      {"&Control", "&Control"},
      {"&Quelm Pro", "&Quelm Pro"},
      {"Demo: &کنترل", "Demo: &کنترل"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client::WholeWords(QString::fromUtf8(c.label)), QString::fromUtf8(c.shown)) << c.label;
  }
}

// No box, question, modal dialog, menu or folder dialog starts while the thread holds one
// of the program's locks: the test builds end the program there, naming the lock. The
// handlers stand in for the real ones, so that nothing waits for a click.
class NestedLoopUnderALock : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing_support::WidgetsApp();
    box_ = SetMessageBoxHandler([this](const QString&, const QString&, BoxIcon) { ++ran_; });
    ask_ = client::SetAskHandler([this](const QString&, const QString&) { return ++ran_ > 0; });
    dialog_ = client::SetDialogHandler([this](QDialog&) { return ++ran_; });
    menu_ = client::SetMenuHandler([this](QMenu&, const QPoint&) -> QAction* {
      ++ran_;
      return nullptr;
    });
    folder_ = client::SetFolderHandler([this](QWidget*, const QString&, const QString&) {
      ++ran_;
      return QString();
    });
  }
  void TearDown() override {
    SetMessageBoxHandler(box_);
    client::SetAskHandler(ask_);
    client::SetDialogHandler(dialog_);
    client::SetMenuHandler(menu_);
    client::SetFolderHandler(folder_);
  }

  struct Entry {
    const char* refused;
    std::function<void()> run;
  };
  std::vector<Entry> Entries() {
    return {
        {"a message box", [] { ShowMessageBox(QStringLiteral("no such table: t_event"), QStringLiteral("CSQLQuery"), BoxIcon::Error); }},
        {"a question box", [] { client::AskYesNo(QStringLiteral("Exit?"), QStringLiteral("Quelm Pro")); }},
        {"a modal dialog",
         [] {
           QDialog dialog;
           client::RunModal(dialog);
         }},
        {"a popup menu",
         [] {
           QMenu menu;
           client::RunMenu(menu, QPoint());
         }},
        {"a folder dialog", [] { client::ChooseFolder(nullptr, QStringLiteral("Folder"), QString()); }},
    };
  }

  int ran_ = 0;

 private:
  MessageBoxHandler box_;
  client::AskHandler ask_;
  client::DialogHandler dialog_;
  client::MenuHandler menu_;
  client::FolderHandler folder_;
};

void HoldingTheSessionLock(const std::function<void()>& entry) {
  Mutex session;
  MutexLock lock(session);
  entry();
}

TEST_F(NestedLoopUnderALock, RefusedUnderALockNamingItAndShownWithout) {
  for (const Entry& e : Entries()) {
    SCOPED_TRACE(e.refused);
    EXPECT_DEATH(HoldingTheSessionLock(e.run),
                 std::string("Refused: ") + e.refused +
                     " while this thread holds 1 lock\\(s\\):\n"
                     "  the lock taken in HoldingTheSessionLock at [^\n]*message_box_test\\.cpp:[0-9]+\n");
    // Once the lock is let go, it runs.
    const int before = ran_;
    {
      Mutex session;
      MutexLock lock(session);
      lock.Unlock();
      e.run();
    }
    EXPECT_EQ(ran_, before + 1);
  }
}

// A caption that begins right to left is set apart as a right-to-left unit; others stay.
TEST(StandAloneText, RightToLeftTextsAreSetApart) {
  const QString persian = QString::fromUtf8("\u06af\u0631\u0648\u0647: Demo");
  EXPECT_EQ(client::StandAloneText(persian), QChar(0x2067) + persian + QChar(0x2069));
  for (const QString& same : {QStringLiteral("Group: Demo"), QString(), QStringLiteral("Demo: ") + persian}) {
    EXPECT_EQ(client::StandAloneText(same), same);
  }
}

}  // namespace
