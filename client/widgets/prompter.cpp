/*
 * Holds replaceable handlers for Yes/No questions, modal dialogs, popup menus and folder choice,
 * all guarded by one mutex. Each setter swaps in a new handler and returns the old one. Each entry
 * point first calls RefuseNestedLoop, then copies its handler under the lock and runs it, or Qt's
 * own dialog when none is set.
 */
#include "client/widgets/prompter.h"

#include <utility>

#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>

#include "client/core/util/message_box.h"
#include "client/widgets/qt_language.h"
#include "platform/mutex.h"
#include "platform/win/window.h"

namespace client {
namespace {

Mutex g_lock;
AskHandler g_ask GUARDED_BY(g_lock);
DialogHandler g_dialog GUARDED_BY(g_lock);
MenuHandler g_menu GUARDED_BY(g_lock);
FolderHandler g_folder GUARDED_BY(g_lock);

}  // namespace

AskHandler SetAskHandler(AskHandler handler) {
  MutexLock guard(g_lock);
  // std::exchange hands back the handler that was set before, so a caller can put it back later.
  return std::exchange(g_ask, std::move(handler));
}

DialogHandler SetDialogHandler(DialogHandler handler) {
  MutexLock guard(g_lock);
  return std::exchange(g_dialog, std::move(handler));
}

MenuHandler SetMenuHandler(MenuHandler handler) {
  MutexLock guard(g_lock);
  return std::exchange(g_menu, std::move(handler));
}

FolderHandler SetFolderHandler(FolderHandler handler) {
  MutexLock guard(g_lock);
  return std::exchange(g_folder, std::move(handler));
}

bool AskYesNo(const QString& text, const QString& caption) {
  lockcheck::RefuseNestedLoop("a question box");
  PrepareModalLoop();
  const MessageBoxUp up;  // a box that comes meanwhile waits for the answer
  // The handler is copied under the lock and called after the lock is released, so a handler that
  // blocks, or that installs another handler, does not keep g_lock held.
  AskHandler handler;
  {
    MutexLock guard(g_lock);
    handler = g_ask;
  }
  if (handler) return handler(text, caption);
  // Qt's question box: the buttons in the language of Qt's installed translation, their
  // words whole, the box in the language's direction.
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No);
  box.setLayoutDirection(LanguageDirection());
  WholeWordButtons(&box);
  // Any way of closing the box other than Yes, including Escape or the close button, gives false.
  return box.exec() == QMessageBox::Yes;
}

int RunModal(QDialog& dialog) {
  lockcheck::RefuseNestedLoop("a modal dialog");
  PrepareModalLoop();
  DialogHandler handler;
  {
    MutexLock guard(g_lock);
    handler = g_dialog;
  }
  if (handler) return handler(dialog);
  return dialog.exec();
}

QAction* RunMenu(QMenu& menu, const QPoint& pos) {
  lockcheck::RefuseNestedLoop("a popup menu");
  MenuHandler handler;
  {
    MutexLock guard(g_lock);
    handler = g_menu;
  }
  if (handler) return handler(menu, pos);
  return menu.exec(pos);
}

QString ChooseFolder(QWidget* parent, const QString& title, const QString& start) {
  lockcheck::RefuseNestedLoop("a folder dialog");
  FolderHandler handler;
  {
    MutexLock guard(g_lock);
    handler = g_folder;
  }
  if (handler) return handler(parent, title, start);
  // When the dialog is cancelled, the empty string Qt returns is passed on to the caller.
  return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
}

}  // namespace client
