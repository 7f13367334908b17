#include "client/widgets/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

namespace {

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

void WidgetBox(const QString& text, const QString& caption, BoxIcon icon) {
  QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app == nullptr) {
    LogMessageBox(text, caption, icon);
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

MessageBoxHandler InstallWidgetMessageBoxes() { return SetMessageBoxHandler(WidgetBox); }
