// Quelm Pro: the main monitoring client.
#include <QApplication>

#include "client/core/app/yolpro_app.h"
#include "client/ui/client_run.h"
#include "client/ui/main_frame.h"
#include "client/widgets/desktop_starter.h"
#include "client/widgets/message_box.h"

int main(int argc, char** argv) {
  QApplication qtApp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quelm Pro"));
  InstallWidgetMessageBoxes();
  InstallDesktopStarter();
  int code = 1;
  {
    client::CYolProApp app;
    client::CMainWindowFactoryImpl ui;
    if (app.InitInstance(ui)) code = client::RunStartedClient(app);
    // The frame goes before the application object: the document's threads stop last.
  }
  return code;
}
