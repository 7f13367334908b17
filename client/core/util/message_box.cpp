#include "client/core/util/message_box.h"

#include <cstdio>

#include "client/core/util/app_helpers.h"
#include "platform/mutex.h"

namespace {

// Function-local, so that a handler installed during static initialisation stays.
struct HandlerSlot {
  Mutex lock;
  MessageBoxHandler handler GUARDED_BY(lock);
};

HandlerSlot& Slot() {
  static HandlerSlot slot;
  return slot;
}

}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  HandlerSlot& slot = Slot();
  MutexLock guard(slot.lock);
  MessageBoxHandler previous = std::move(slot.handler);
  slot.handler = std::move(handler);
  return previous;
}

void ShowMessageBox(const QString& text, const QString& caption, BoxIcon icon) {
  lockcheck::RefuseNestedLoop("a message box");
  MessageBoxHandler handler;
  {
    HandlerSlot& slot = Slot();
    MutexLock guard(slot.lock);
    handler = slot.handler;
  }
  if (handler) {
    handler(text, caption, icon);
  } else {
    LogMessageBox(text, caption, icon);
  }
}

void ReportStartFailure(const QString& program, const QString& reason) {
  std::fprintf(stderr, "%s: cannot start: %s\n", qUtf8Printable(program), qUtf8Printable(reason));
  std::fflush(stderr);
  ShowMessageBox(QStringLiteral("Cannot start: ") + reason, program, BoxIcon::Error);
}

void LogMessageBox(const QString& text, const QString& caption, BoxIcon) {
  qCWarning(lcClientDebug, "%s: %s", qUtf8Printable(caption), qUtf8Printable(text));
}
