// COmbrelApp: the search program's application object. It reads the command line and the
// standard input's password, loads the language's texts from the program's folder and
// runs the main dialog until it closes. Each site gets a process of its own: there is no
// single-instance lock.
#pragma once

#include <QString>

#include <memory>

#include "search/core/search_start.h"

namespace search {

class COmbrelDlg;

class COmbrelApp {
 public:
  COmbrelApp();
  ~COmbrelApp();

  // Reads the command line and stdinFd's password, loads the texts and makes and shows
  // the dialog. False when the user's private folder cannot be used (said on standard
  // error and in a box) or no dialog could be made.
  bool InitInstance(const QString& commandLine, int stdinFd);
  // Runs the event loop until the dialog closes; the process's exit code.
  int Run();
  void ExitInstance();

  const StartItems& Start() const { return m_start; }
  COmbrelDlg* Dialog() const { return m_dialog.get(); }

 private:
  StartItems m_start;
  std::unique_ptr<COmbrelDlg> m_dialog;
  bool m_comReady = false;
};

}  // namespace search
