// Quelm Pro_Sub: the secondary-monitor client, started by the main client with
// "-monitor§port§group§" as its first argument.
#include <QApplication>

#include "client/sub/sub_app.h"
#include "client/sub/sub_frame.h"
#include "client/ui/client_run.h"
#include "client/widgets/desktop_starter.h"
#include "client/widgets/message_box.h"

int main(int argc, char** argv) {
  QApplication qtApp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quelm Pro"));
  InstallWidgetMessageBoxes();
  InstallDesktopStarter();
  const QString commandLine = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  int code = 1;
  {
    client::CYolPro_SubApp app;
    client::CSubWindowFactory ui(app);
    if (app.InitInstance(ui, commandLine)) code = client::RunStartedClient(app);
  }
  return code;
}
