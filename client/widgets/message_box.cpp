#include "client/widgets/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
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
  const QPointer<QWidget> owner = BoxOwner();
  QMessageBox box(QtIcon(icon), caption, text, QMessageBox::Ok, owner);
  box.setLayoutDirection(client::LanguageDirection());
  client::WholeWordButtons(&box);
  box.exec();
  // The window the box belongs to takes the keyboard back, as a window manager gives it
  // back: without one, the keys would go to whatever lies under the pointer, past the
  // window's shortcuts, or nowhere.
  if (owner != nullptr && owner->isVisible() && !owner->isMinimized()) owner->activateWindow();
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
