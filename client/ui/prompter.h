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

namespace client {

// A Yes/No question: true for Yes.
using AskHandler = std::function<bool(const QString& text, const QString& caption)>;
// Runs a modal dialog (prepared by its caller) and gives its result, QDialog::Accepted or
// QDialog::Rejected.
using DialogHandler = std::function<int(QDialog& dialog)>;
// Shows a popup menu (prepared by its caller) at a screen point and gives the action
// chosen, nullptr when the menu was dismissed.
using MenuHandler = std::function<QAction*(QMenu& menu, const QPoint& pos)>;

// Install for every later question, dialog or menu; an empty handler brings the real ones
// back. Each returns the handler installed before.
AskHandler SetAskHandler(AskHandler handler);
DialogHandler SetDialogHandler(DialogHandler handler);
MenuHandler SetMenuHandler(MenuHandler handler);

bool AskYesNo(const QString& text, const QString& caption);
int RunModal(QDialog& dialog);
QAction* RunMenu(QMenu& menu, const QPoint& pos);

}  // namespace client
