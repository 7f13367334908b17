// QuelmPro_Search: the search and playback program of one site.
#include <QApplication>

#include <unistd.h>

#include "client/widgets/message_box.h"
#include "client/widgets/prompter.h"
#include "search/ui/search_app.h"
#include "search/ui/search_dialog.h"
#include "search/core/search_start.h"
#include "search/ui/web_setup_dialog.h"

int main(int argc, char** argv) {
  // The items are taken before Qt looks at the arguments.
  const QString commandLine = search::CommandLineText(argc, argv);
  search::PrepareWebSetupViews();
  QApplication qtApp(argc, argv);
  // The settings ("Storage/Folder") live in "Dravel by Halvern/QuelmPro_Search.conf" of the
  // user's configuration folder.
  QApplication::setOrganizationName(QStringLiteral("Dravel by Halvern"));
  QApplication::setApplicationName(QStringLiteral("QuelmPro_Search"));
  InstallWidgetMessageBoxes();
  search::COmbrelApp app;
  if (!app.InitInstance(commandLine, STDIN_FILENO)) return 1;
  if (search::COmbrelDlg* dialog = app.Dialog()) {
    dialog->SetWebSetupOpener([dialog](const QUrl& url) {
      search::CDlgIPCamSetup setup(dialog);
      setup.SetUrl(url);
      client::RunModal(setup);
    });
  }
  const int code = app.Run();
  app.ExitInstance();
  return code;
}
