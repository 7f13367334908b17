// A client start for the single-instance test: the real application object and its
// start-up with plain windows in place of the frame and the view.
// Usage: instance_probe PROGRAM_DIR WORKBOOK [FIRST_BUS_PORT LAST_BUS_PORT]
// Prints "started bus=<port>" and then "front" when another start asked for the window,
// or "refused bus=<port> db=<0|1>" when start-up refused.
#include <QCoreApplication>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <string>

#include "client/core/app/yolpro_app.h"
#include "client/core/util/message_box.h"
#include "platform/win/window.h"

namespace {

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

class ProbeFrame : public Window {
 public:
  ~ProbeFrame() override {
    if (Handle()) Destroy();
  }
  LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
    if (msg == WM_BRING_TO_FRONT) {
      Say("front");
      QCoreApplication::quit();
      return 0;
    }
    return Window::WindowProc(msg, w, l);
  }
};

class ProbeUi : public client::CMainWindowFactory {
 public:
  ~ProbeUi() override {
    if (view.Handle()) view.Destroy();
  }
  bool CreateFrameAndView(client::CYolProApp&, client::CYolProDoc&, client::UiLinks* links) override {
    if (frame.Create(nullptr, RECT{0, 0, 1280, 768}) == nullptr) return false;
    if (view.Create(frame.Handle(), RECT{0, 0, 1280, 768}) == nullptr) return false;
    links->frame = frame.Handle();
    links->view = view.Handle();
    return true;
  }
  void InitialUpdate() override {}
  void ShowMainWindow() override {}

  ProbeFrame frame;
  Window view;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) return 2;
  QCoreApplication qapp(argc, argv);
  SetMessageBoxHandler([](const QString& text, const QString&, BoxIcon) { Say("box " + text.toStdString()); });
  ProbeUi ui;
  client::AppOptions options;
  options.programDir = QString::fromLocal8Bit(argv[1]);
  options.workbook = QString::fromLocal8Bit(argv[2]);
  if (argc == 5) {
    options.firstBusPort = static_cast<uint16_t>(std::stoul(argv[3]));
    options.lastBusPort = static_cast<uint16_t>(std::stoul(argv[4]));
  }
  client::CYolProApp app(options);
  if (!app.InitInstance(ui)) {
    Say("refused bus=" + std::to_string(app.OwnBusPort()) +
        " db=" + std::to_string(app.GroupInfoSet().session.IsOpen() ? 1 : 0));
    return 3;
  }
  Say("started bus=" + std::to_string(app.OwnBusPort()));
  QTimer::singleShot(120000, &qapp, &QCoreApplication::quit);
  qapp.exec();
  return 0;
}
