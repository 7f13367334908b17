// The message boxes of the data layer shown with Qt Widgets: on the application's thread
// the box is modal; from another thread it is handed to the application's thread and the
// caller goes on at once.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <atomic>
#include <thread>

#include "client/widgets/message_box.h"
#include "tests/support/qt_app.h"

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
    static int argc = 1;
    static char name[] = "message-box-tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QApplication(argc, argv);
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

}  // namespace
