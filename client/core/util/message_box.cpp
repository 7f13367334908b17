#include "client/core/util/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <QtGlobal>

#include <mutex>

namespace {

std::mutex g_handlerLock;
MessageBoxHandler g_handler;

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
  std::lock_guard<std::mutex> guard(g_handlerLock);
  MessageBoxHandler previous = std::move(g_handler);
  g_handler = std::move(handler);
  return previous;
}

void ShowMessageBox(const QString& text, const QString& caption, BoxIcon icon) {
  MessageBoxHandler handler;
  {
    std::lock_guard<std::mutex> guard(g_handlerLock);
    handler = g_handler;
  }
  if (handler) {
    handler(text, caption, icon);
  } else {
    DefaultBox(text, caption, icon);
  }
}
