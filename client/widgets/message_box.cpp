#include "client/widgets/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <QWidget>

#include "client/widgets/qt_language.h"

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

// The window a box belongs to, so that it opens centred on it: the modal dialog that runs,
// else the active window, else the program's only visible window; none when that is
// unclear.
QWidget* BoxOwner() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  QWidget* only = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = w->windowType();
    if (!w->isVisible() || (type != Qt::Window && type != Qt::Dialog)) continue;
    if (only != nullptr) return nullptr;
    only = w;
  }
  return only;
}

void ShowWithWidgets(const QString& text, const QString& caption, BoxIcon icon) {
  QMessageBox box(QtIcon(icon), caption, text, QMessageBox::Ok, BoxOwner());
  box.setLayoutDirection(client::LanguageDirection());
  client::WholeWordButtons(&box);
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
  // There, one box at a time as every box of that thread.
  QMetaObject::invokeMethod(
      app, [text, caption, icon] { ShowMessageBox(text, caption, icon); },
      Qt::QueuedConnection);
}

}  // namespace

MessageBoxHandler InstallWidgetMessageBoxes() { return SetMessageBoxHandler(WidgetBox); }
