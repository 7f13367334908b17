// The client's message boxes shown with Qt Widgets.
#pragma once

#include "client/core/util/message_box.h"

// Installs the widget boxes as the handler of ShowMessageBox (client/core/util/
// message_box.h) and returns the handler installed before. A box asked for on the thread of
// the QApplication is shown there, modal, with an OK button; one asked for on another
// thread is handed to that thread and shown there without blocking the caller. Without a
// QApplication the box is logged as by default.
MessageBoxHandler InstallWidgetMessageBoxes();
