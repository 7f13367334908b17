#include "search/ui/search_app.h"

#include <QApplication>

#include <string>

#include "client/core/util/app_helpers.h"
#include "client/core/util/message_box.h"
#include "platform/com/cocreate.h"
#include "platform/win/instance.h"
#include "search/ui/search_dialog.h"
#include "search/ui/search_language.h"

namespace search {

COmbrelApp::COmbrelApp() = default;

COmbrelApp::~COmbrelApp() { ExitInstance(); }

bool COmbrelApp::InitInstance(const QString& commandLine, int stdinFd) {
  m_start = ReadStartItems(commandLine, stdinFd);
  // The clients find the program, and send it where to play, through its window's name
  // in the user's private folder.
  std::string folder, why;
  if (!UserInstanceFolder(&folder, &why)) {
    ReportStartFailure(QCoreApplication::applicationName(), QString::fromStdString(why));
    return false;
  }
  // The playback control is created by its ProgID through the class registry.
  m_comReady = SUCCEEDED(CoInitialize(nullptr));
  // The texts come from the program's folder, never from the current directory.
  // Qt's own texts (the boxes' buttons) in Russian only with the program's Russian texts.
  InstallSearchLanguage(m_start.language, GetProgramDirectory());
  m_dialog = std::make_unique<COmbrelDlg>(m_start);
  QObject::connect(m_dialog.get(), &COmbrelDlg::closed, qApp, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  m_dialog->show();
  m_dialog->InitDialog();
  return true;
}

int COmbrelApp::Run() { return m_dialog ? QApplication::exec() : 1; }

void COmbrelApp::ExitInstance() {
  m_dialog.reset();
  RemoveSearchLanguage();
  if (m_comReady) CoUninitialize();
  m_comReady = false;
}

}  // namespace search
