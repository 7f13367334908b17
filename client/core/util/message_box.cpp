#include "client/core/util/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <QtGlobal>

#include <mutex>

namespace {

// Function-local, so that a handler installed during static initialisation stays.
struct HandlerSlot {
  std::mutex lock;
  MessageBoxHandler handler;
};

HandlerSlot& Slot() {
  static HandlerSlot slot;
  return slot;
}

QMessageBox::Icon QtIcon(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::Error: return QMessageBox::Critical;
    case BoxIcon::Information: return QMessageBox::Information;
    case BoxIcon::Question: return QMessageBox::Question;
    case BoxIcon::Warning: return QMessageBox::Warning;
    case BoxIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

void ShowWithWidgets(const QString& text, const QString& caption, BoxIcon icon) {
  QMessageBox box(QtIcon(icon), caption, text, QMessageBox::Ok);
  box.exec();
}

void DefaultBox(const QString& text, const QString& caption, BoxIcon icon) {
  QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app == nullptr) {
    qWarning("%s: %s", qUtf8Printable(caption), qUtf8Printable(text));
    return;
  }
  if (QThread::currentThread() == app->thread()) {
    ShowWithWidgets(text, caption, icon);
    return;
  }
  QMetaObject::invokeMethod(
      app, [text, caption, icon] { ShowWithWidgets(text, caption, icon); },
      Qt::QueuedConnection);
}

}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  HandlerSlot& slot = Slot();
  std::lock_guard<std::mutex> guard(slot.lock);
  MessageBoxHandler previous = std::move(slot.handler);
  slot.handler = std::move(handler);
  return previous;
}

void ShowMessageBox(const QString& text, const QString& caption, BoxIcon icon) {
  MessageBoxHandler handler;
  {
    HandlerSlot& slot = Slot();
    std::lock_guard<std::mutex> guard(slot.lock);
    handler = slot.handler;
  }
  if (handler) {
    handler(text, caption, icon);
  } else {
    DefaultBox(text, caption, icon);
  }
}
