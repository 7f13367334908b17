// Message boxes of the client's data layer and helpers.
//
// By default a box is shown with Qt Widgets when the calling thread is the thread of a
// QApplication (modal, OK button); a box asked for on another thread is handed to that
// thread and shown there without blocking the caller; without a QApplication the text goes
// to the warning output. A handler can take the place of all of this (a program of its own
// look, the tests).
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
