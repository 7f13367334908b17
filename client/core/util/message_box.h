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
//
// One box at a time: a box asked for on a thread while a box of the program is up on that
// thread is never shown inside it. It is logged; the same box as one that is up is told by
// that one; another is shown from the event loop once the box that is up is answered,
// together with the others that came meanwhile (one box per caption and icon, each text
// once).
void ShowMessageBox(const QString& text, const QString& caption, BoxIcon icon);

// For a caller that holds a lock (a statement that failed in its statement cycle): the box
// is logged now and shown from the event loop of the application object's thread, that is
// once the caller has returned and let its locks go; boxes asked for meanwhile are merged
// as above. Without an application object, which no box can be shown without, the handler
// has it at once.
void ShowMessageBoxLater(const QString& text, const QString& caption, BoxIcon icon);

// The program closes (the operator answered Yes): from now on every box asked for is
// logged, never shown, since nobody is there to answer it and the closing would wait for
// it; the boxes still waiting for a box that was up (the close question) are not shown
// either, each was logged when it came. ShowBoxesAgain undoes it, for a window that opens
// afterwards in the same process (tests).
void DropWaitingBoxes();
void ShowBoxesAgain();

// A box of the program shown by other means than ShowMessageBox (a question): counts as a
// box that is up on the calling thread while this object lives.
class MessageBoxUp {
 public:
  MessageBoxUp();
  ~MessageBoxUp();
  MessageBoxUp(const MessageBoxUp&) = delete;
  MessageBoxUp& operator=(const MessageBoxUp&) = delete;
};

// True while a box of the program is up on the calling thread.
bool MessageBoxIsUp();

// A program that cannot start: "<program>: cannot start: <reason>" on standard error, and
// the reason in an error box captioned program.
void ReportStartFailure(const QString& program, const QString& reason);

// The default: writes caption and text as a warning of "vms.client".
void LogMessageBox(const QString& text, const QString& caption, BoxIcon icon);
