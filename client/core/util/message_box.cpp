#include "client/core/util/message_box.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <utility>
#include <vector>

#include "client/core/util/app_helpers.h"
#include "platform/mutex.h"
#include "platform/win/window.h"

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

struct Box {
  QString text;
  QString caption;
  BoxIcon icon;
};

// The boxes that wait until no box is up, in the order they came; the application
// object's thread shows them.
struct WaitingBoxes {
  Mutex lock;
  std::vector<Box> boxes GUARDED_BY(lock);
  bool showPosted GUARDED_BY(lock) = false;  // a ShowWaitingBoxes is on its way to the event loop
};

WaitingBoxes& Waiting() {
  static WaitingBoxes waiting;
  return waiting;
}

// Set once the program closes: boxes are logged only.
std::atomic<bool> g_closing{false};

// The boxes of the program up on this thread (a box's event loop can ask for another), and
// those of them shown by ShowMessageBox.
thread_local int t_boxesUp = 0;
thread_local std::vector<Box> t_shown;

bool Same(const Box& a, const Box& b) { return a.icon == b.icon && a.caption == b.caption && a.text == b.text; }

bool ShownNow(const Box& box) {
  for (const Box& b : t_shown) {
    if (Same(b, box)) return true;
  }
  return false;
}

// One box per caption and icon, in the order of their first text; each text once.
std::vector<Box> Merged(const std::vector<Box>& boxes) {
  std::vector<Box> merged;
  std::vector<QStringList> texts;
  for (const Box& b : boxes) {
    size_t i = 0;
    while (i < merged.size() && (merged[i].caption != b.caption || merged[i].icon != b.icon)) ++i;
    if (i == merged.size()) {
      merged.push_back({QString(), b.caption, b.icon});
      texts.emplace_back();
    }
    if (!texts[i].contains(b.text)) texts[i].push_back(b.text);
  }
  for (size_t i = 0; i < merged.size(); ++i) {
    QString& text = merged[i].text;
    for (const QString& t : texts[i]) {
      if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
      text += t;
    }
  }
  return merged;
}

void Present(const Box& box, bool logged);

// On the application object's thread, from its event loop.
void ShowWaitingBoxes() {
  std::vector<Box> boxes;
  {
    WaitingBoxes& w = Waiting();
    MutexLock guard(w.lock);
    w.showPosted = false;
    if (t_boxesUp > 0) {
      // Shown once the box that is up is answered, but for those that box tells.
      std::erase_if(w.boxes, [](const Box& b) { return ShownNow(b); });
      return;
    }
    boxes.swap(w.boxes);
  }
  for (const Box& b : Merged(boxes)) Present(b, true);
}

// Has the waiting boxes shown from the application object's event loop; false without one.
bool PostShowWaitingBoxes() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return false;
  {
    WaitingBoxes& w = Waiting();
    MutexLock guard(w.lock);
    if (w.boxes.empty() || w.showPosted) return true;
    w.showPosted = true;
  }
  QMetaObject::invokeMethod(app, [] { ShowWaitingBoxes(); }, Qt::QueuedConnection);
  return true;
}

// Keeps the box until no box is up.
void Keep(const Box& box) {
  WaitingBoxes& w = Waiting();
  MutexLock guard(w.lock);
  w.boxes.push_back(box);
}

// The box now, or, while a box is up on this thread, once it is answered. logged: the text
// is in the log already.
void Present(const Box& box, bool logged) {
  if (g_closing.load()) {
    if (!logged) LogMessageBox(box.text, box.caption, box.icon);
    return;
  }
  if (MessageBoxIsUp()) {
    if (!logged) LogMessageBox(box.text, box.caption, box.icon);
    if (!ShownNow(box)) Keep(box);  // else told by the box that is up
    return;
  }
  MessageBoxHandler handler;
  {
    HandlerSlot& slot = Slot();
    MutexLock guard(slot.lock);
    handler = slot.handler;
  }
  if (handler) {
    MessageBoxUp up;
    t_shown.push_back(box);
    // The box's loop serves the window messages that come while it is up.
    PrepareModalLoop();
    handler(box.text, box.caption, box.icon);
    t_shown.pop_back();
  } else if (!logged) {
    LogMessageBox(box.text, box.caption, box.icon);
  }
}

}  // namespace

MessageBoxUp::MessageBoxUp() { ++t_boxesUp; }

MessageBoxUp::~MessageBoxUp() {
  if (--t_boxesUp == 0) PostShowWaitingBoxes();
}

bool MessageBoxIsUp() { return t_boxesUp > 0; }

void DropWaitingBoxes() {
  g_closing.store(true);
  size_t dropped = 0;
  {
    WaitingBoxes& w = Waiting();
    MutexLock guard(w.lock);
    dropped = w.boxes.size();
    w.boxes.clear();
  }
  if (dropped > 0) qCInfo(lcClientDebug, "closing: %zu waiting box(es) not shown", dropped);
}

void ShowBoxesAgain() { g_closing.store(false); }

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  HandlerSlot& slot = Slot();
  MutexLock guard(slot.lock);
  MessageBoxHandler previous = std::move(slot.handler);
  slot.handler = std::move(handler);
  return previous;
}

void ShowMessageBox(const QString& text, const QString& caption, BoxIcon icon) {
  lockcheck::RefuseNestedLoop("a message box");
  Present({text, caption, icon}, false);
}

void ShowMessageBoxLater(const QString& text, const QString& caption, BoxIcon icon) {
  const Box box{text, caption, icon};
  if (QCoreApplication::instance() == nullptr) {
    // No event loop that a box could run: the handler at once.
    Present(box, false);
    return;
  }
  LogMessageBox(text, caption, icon);
  if (ShownNow(box) || g_closing.load()) return;
  Keep(box);
  if (!MessageBoxIsUp()) PostShowWaitingBoxes();
}

void ReportStartFailure(const QString& program, const QString& reason) {
  std::fprintf(stderr, "%s: cannot start: %s\n", qUtf8Printable(program), qUtf8Printable(reason));
  std::fflush(stderr);
  ShowMessageBox(QStringLiteral("Cannot start: ") + reason, program, BoxIcon::Error);
}

void LogMessageBox(const QString& text, const QString& caption, BoxIcon) {
  qCWarning(lcClientDebug, "%s: %s", qUtf8Printable(caption), qUtf8Printable(text));
}
