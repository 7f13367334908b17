// The web setup dialog on an X server of its own (Xvfb): a page of a local HTTP server,
// addressed as a recorder's web setup page, loads in the dialog's web view, and Escape
// does not close the dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEngineView>

#include <unistd.h>

#include <filesystem>

#include "client/core/util/web_setup_url.h"
#include "platform/win/thread.h"
#include "search/ui/web_setup_dialog.h"
#include "tests/support/xvfb.h"

namespace fs = std::filesystem;

// The web engine's own code (Chromium, not built with the sanitizers) frees some objects
// through a base type of another size, and keeps objects for the process's life (with the
// session bus and device libraries it starts); at exit it sometimes leaves blocks allocated
// by a module it has already unloaded, which no suppression can name. In this program only,
// those are not reported and there is no leak check at exit. The rest of the suite keeps
// every check.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "new_delete_type_mismatch=0";
}
extern "C" __attribute__((visibility("default"), used)) int __lsan_is_turned_off() { return 1; }

namespace {

bool RunUntil(const std::function<bool()>& pred, int timeoutMs = 90000) {
  const uint64_t deadline = GetTickCount64() + static_cast<uint64_t>(timeoutMs);
  while (!pred()) {
    if (GetTickCount64() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// One page for every request; the request lines are kept.
class PageServer : public QObject {
 public:
  bool Start() {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, s, [this, s] {
          buffer_ += s->readAll();
          if (!buffer_.contains("\r\n\r\n")) return;
          requests.push_back(QString::fromLatin1(buffer_.left(buffer_.indexOf("\r\n"))));
          buffer_.clear();
          const QByteArray body = "<html><head><title>Device setup</title></head><body>setup</body></html>";
          s->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size()) +
                   "\r\nConnection: close\r\n\r\n" + body);
          s->disconnectFromHost();
        });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
    return server_.listen(QHostAddress::LocalHost, 0);
  }
  int Port() const { return server_.serverPort(); }
  std::vector<QString> requests;

 private:
  QTcpServer server_;
  QByteArray buffer_;
};

TEST(WebSetupOnXvfb, ALocalPageLoadsAndEscapeKeepsTheDialog) {
  const fs::path root = fs::temp_directory_path() / ("vms-websetup-xvfb-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "runtime");
  fs::permissions(root / "runtime", fs::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  testing_support::XvfbServer xvfb;
  std::string error;
  ASSERT_TRUE(xvfb.Start((root / "xvfb.log").string(), &error)) << error;
  setenv("DISPLAY", xvfb.Display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // Chromium's sandbox refuses to run as root.
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
  search::PrepareWebSetupViews();
  static int argc = 1;
  static char name[] = "search-web-xvfb-tests";
  static char* argv[] = {name, nullptr};
  auto* app = new QApplication(argc, argv);

  PageServer server;
  ASSERT_TRUE(server.Start());
  const QUrl url = BuildWebSetupPage(2, QStringLiteral("127.0.0.1"), server.Port());
  ASSERT_FALSE(url.isEmpty());
  {
    search::CDlgIPCamSetup dialog;
    dialog.SetUrl(url);
    dialog.show();
    ASSERT_NE(dialog.View(), nullptr);
    bool loaded = false, ok = false;
    QObject::connect(dialog.View(), &QWebEngineView::loadFinished, [&](bool result) {
      loaded = true;
      ok = result;
    });
    ASSERT_TRUE(RunUntil([&] { return loaded; }));
    EXPECT_TRUE(ok);
    ASSERT_TRUE(RunUntil([&] { return dialog.View()->title() == QStringLiteral("Device setup"); }));
    ASSERT_FALSE(server.requests.empty());
    EXPECT_EQ(server.requests.front(), QStringLiteral("GET /index.html?client HTTP/1.1"));

    QWidget* target = dialog.View()->focusProxy() ? dialog.View()->focusProxy() : dialog.View();
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QCoreApplication::sendEvent(target, &press);
      QKeyEvent toDialog(QEvent::KeyPress, key, Qt::NoModifier);
      QCoreApplication::sendEvent(&dialog, &toDialog);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog.isVisible());
  }
  delete app;
  fs::remove_all(root);
}

}  // namespace
