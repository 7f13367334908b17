// Message boxes of the client's data layer and helpers.
//
// The data layer names the box; what shows it is up to the program. A program with a user
// interface installs its handler at start (client/widgets/message_box.h shows them with
// Qt Widgets); without one the text goes to the warning output of the logging category
// "vms.client". Tests install a handler that records the boxes.
#pragma once

#include <QString>

#include <functional>

enum class BoxIcon { None, Error, Information, Question, Warning };

using MessageBoxHandler =
    std::function<void(const QString& text, const QString& caption, BoxIcon icon)>;

// Installs handler for every later box; an empty handler brings the default back. Returns
// the handler that was installed before (empty for the default).
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Shows text with caption and icon, and an OK button.
void ShowMessageBox(const QString& text, const QString& caption, BoxIcon icon);

// A program that cannot start: "<program>: cannot start: <reason>" on standard error, and
// the reason in an error box captioned program.
void ReportStartFailure(const QString& program, const QString& reason);

// The default: writes caption and text as a warning of "vms.client".
void LogMessageBox(const QString& text, const QString& caption, BoxIcon icon);
