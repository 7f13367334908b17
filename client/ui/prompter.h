// The questions and modal dialogs of the main client. Handlers can take the place of them
// (the tests), so that nothing waits for a click. Plain message boxes go through
// ShowMessageBox (client/core/util/message_box.h).
#pragma once

#include <QString>

#include <functional>

class QDialog;

namespace client {

// A Yes/No question: true for Yes.
using AskHandler = std::function<bool(const QString& text, const QString& caption)>;
// Runs a modal dialog (prepared by its caller) and gives its result, QDialog::Accepted or
// QDialog::Rejected.
using DialogHandler = std::function<int(QDialog& dialog)>;

// Install for every later question or dialog; an empty handler brings the real ones back.
// Each returns the handler installed before.
AskHandler SetAskHandler(AskHandler handler);
DialogHandler SetDialogHandler(DialogHandler handler);

bool AskYesNo(const QString& text, const QString& caption);
int RunModal(QDialog& dialog);

}  // namespace client
