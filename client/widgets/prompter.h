// The questions, modal dialogs and popup menus of the main client. Handlers can take the
// place of them (the tests), so that nothing waits for a click. Plain message boxes go
// through ShowMessageBox (client/core/util/message_box.h).
#pragma once

#include <QString>

#include <functional>

class QAction;
class QDialog;
class QMenu;
class QPoint;
class QWidget;

namespace client {

// A Yes/No question: true for Yes.
using AskHandler = std::function<bool(const QString& text, const QString& caption)>;
// Runs a modal dialog (prepared by its caller) and gives its result, QDialog::Accepted or
// QDialog::Rejected.
using DialogHandler = std::function<int(QDialog& dialog)>;
// Shows a popup menu (prepared by its caller) at a screen point and gives the action
// chosen, nullptr when the menu was dismissed.
using MenuHandler = std::function<QAction*(QMenu& menu, const QPoint& pos)>;
// Asks for a folder, starting at start: the chosen folder, "" when none was chosen.
using FolderHandler = std::function<QString(QWidget* parent, const QString& title, const QString& start)>;

// Install for every later question, dialog or menu; an empty handler brings the real ones
// back. Each returns the handler installed before.
AskHandler SetAskHandler(AskHandler handler);
DialogHandler SetDialogHandler(DialogHandler handler);
MenuHandler SetMenuHandler(MenuHandler handler);
FolderHandler SetFolderHandler(FolderHandler handler);

bool AskYesNo(const QString& text, const QString& caption);
int RunModal(QDialog& dialog);
QAction* RunMenu(QMenu& menu, const QPoint& pos);
// Qt's folder dialog (folders only).
QString ChooseFolder(QWidget* parent, const QString& title, const QString& start);

}  // namespace client
