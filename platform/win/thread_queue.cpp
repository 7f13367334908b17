#include "platform/win/thread_queue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <deque>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/mutex.h"

namespace winlayer {

class QueueNotifier;

// A thread's queue refuses posted messages beyond this many.
constexpr size_t kMaxPostedMessages = 100000;

struct ThreadQueue {
  ThreadQueue(const QueueSink& s, uint32_t id) : sink(s), threadId(id) {}

  const QueueSink& sink;
  const uint32_t threadId;
  Mutex m;  // guards what follows
  std::condition_variable cv;
  std::deque<std::shared_ptr<SentMessage>> sent GUARDED_BY(m);
  std::deque<PostedMessage> posted GUARDED_BY(m);
  bool poked GUARDED_BY(m) = false;
  bool quit GUARDED_BY(m) = false;
  int quitCode GUARDED_BY(m) = 0;
  bool shutdown GUARDED_BY(m) = false;
  // Set on the QCoreApplication's thread: a message arriving posts one wake event to it.
  QueueNotifier* notifier GUARDED_BY(m) = nullptr;
  bool wakePending GUARDED_BY(m) = false;
  // The application object last examined for a hook by the owner thread.
  const QCoreApplication* qtCheckedApp GUARDED_BY(m) = nullptr;
};

namespace {

// ---------------------------------------------------------------------------------------
// The threads that have queues, by id.

struct QueueTable {
  Mutex m;  // never held while another lock is taken
  std::unordered_map<uint32_t, std::shared_ptr<ThreadQueue>> threads GUARDED_BY(m);
};

// Never destroyed: threads may still be ending while static objects are torn down.
QueueTable& Table() {
  static QueueTable* table = new QueueTable;
  return *table;
}

// ---------------------------------------------------------------------------------------
// The calling thread's queue.

void ShutdownQueue(const std::shared_ptr<ThreadQueue>& q);

struct QueueHolder {
  std::shared_ptr<ThreadQueue> q;
  bool closed = false;
  ~QueueHolder() {
    if (q) ShutdownQueue(q);
    q.reset();
    closed = true;
  }
};

thread_local QueueHolder t_queue;

// The owner thread is ending: its windows lose their handles (without WM_DESTROY), waiting
// senders get 0 and posted messages are dropped.
void ShutdownQueue(const std::shared_ptr<ThreadQueue>& q) {
  {
    QueueTable& table = Table();
    MutexLock lock(table.m);
    auto t = table.threads.find(q->threadId);
    if (t != table.threads.end() && t->second == q) table.threads.erase(t);
  }
  // Once the windows are gone no sender can reach the queue any more; what was queued
  // before is released below.
  q->sink.QueueClosing(*q);
  std::deque<std::shared_ptr<SentMessage>> pending;
  {
    MutexLock lock(q->m);
    q->shutdown = true;
    pending.swap(q->sent);
    q->posted.clear();
  }
  for (auto& sm : pending) q->sink.ReleaseSent(*sm);
}

// ---------------------------------------------------------------------------------------
// Qt hook: on the QCoreApplication's thread, a child object of the application receives a
// wake event whenever messages arrive and drains the queue from Qt's event loop. It goes
// away with the application object.

std::atomic<bool> g_qtHooksClosed{false};

QEvent::Type WakeEventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace

class QueueNotifier final : public QObject {
 public:
  explicit QueueNotifier(std::shared_ptr<ThreadQueue> q);
  ~QueueNotifier() override;

  void Detach() {
    MutexLock lock(q_->m);
    if (q_->notifier != this) return;
    q_->notifier = nullptr;
    q_->wakePending = false;
    q_->qtCheckedApp = nullptr;
  }

  bool event(QEvent* e) override {
    bool wake = false;
    {
      // Wake events are made and posted under this lock: taking it before reading the
      // event also orders the poster's writes before the reads here.
      MutexLock lock(q_->m);
      wake = e->type() == WakeEventType();
      if (wake) q_->wakePending = false;
    }
    if (!wake) return QObject::event(e);
    // Arrivals from here on post a new wake event.
    if (t_queue.q.get() == q_.get()) PumpQueue(*q_);
    return true;
  }

 private:
  std::shared_ptr<ThreadQueue> q_;
};

namespace {

void WakeQtLocked(ThreadQueue& q) REQUIRES(q.m) {
  if (q.notifier == nullptr || q.wakePending) return;
  q.wakePending = true;
  QCoreApplication::postEvent(q.notifier, new QEvent(WakeEventType()));
}

// Notifiers still alive when this module's static objects are destroyed (at exit, or when
// the module is unloaded while the application object lives on) are detached, and deleted
// when that happens on their thread.
struct NotifierSet {
  Mutex m;
  std::vector<QueueNotifier*> live GUARDED_BY(m);

  ~NotifierSet() {
    g_qtHooksClosed.store(true);
    std::vector<QueueNotifier*> list;
    {
      MutexLock lock(m);
      list.swap(live);
    }
    for (QueueNotifier* n : list) {
      n->Detach();
      if (n->thread() == QThread::currentThread()) delete n;
    }
  }
};

NotifierSet& Notifiers() {
  static NotifierSet set;
  return set;
}

}  // namespace

QueueNotifier::QueueNotifier(std::shared_ptr<ThreadQueue> q) : q_(std::move(q)) {
  NotifierSet& set = Notifiers();
  MutexLock lock(set.m);
  set.live.push_back(this);
}

QueueNotifier::~QueueNotifier() {
  Detach();
  if (g_qtHooksClosed.load()) return;
  NotifierSet& set = Notifiers();
  MutexLock lock(set.m);
  auto it = std::find(set.live.begin(), set.live.end(), this);
  if (it != set.live.end()) set.live.erase(it);
}

void EnsureQtHook(ThreadQueue& q) {
  if (g_qtHooksClosed.load()) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || t_queue.q.get() != &q) return;
  {
    MutexLock lock(q.m);
    if (q.notifier != nullptr || q.shutdown || q.qtCheckedApp == app) return;
    q.qtCheckedApp = app;
  }
  if (app->thread() != QThread::currentThread()) return;
  auto* notifier = new QueueNotifier(t_queue.q);
  notifier->setParent(app);
  MutexLock lock(q.m);
  q.notifier = notifier;
  if (!q.sent.empty() || !q.posted.empty()) WakeQtLocked(q);
}

void WakeQtAgain(ThreadQueue& q) {
  MutexLock lock(q.m);
  if (q.notifier == nullptr || !q.wakePending) return;
  QCoreApplication::postEvent(q.notifier, new QEvent(WakeEventType()));
}

bool HookedToQt(ThreadQueue& q) {
  MutexLock lock(q.m);
  return q.notifier != nullptr;
}

// ---------------------------------------------------------------------------------------
// Queues

std::shared_ptr<ThreadQueue> EnsureQueue(const QueueSink& sink, uint32_t threadId) {
  if (t_queue.q) return t_queue.q;
  if (t_queue.closed) return nullptr;
  auto q = std::make_shared<ThreadQueue>(sink, threadId);
  {
    QueueTable& table = Table();
    MutexLock lock(table.m);
    table.threads[q->threadId] = q;
  }
  t_queue.q = std::move(q);
  return t_queue.q;
}

ThreadQueue* CurrentQueue() { return t_queue.q.get(); }

std::shared_ptr<ThreadQueue> FindQueue(uint32_t threadId) {
  QueueTable& table = Table();
  MutexLock lock(table.m);
  auto it = table.threads.find(threadId);
  return it == table.threads.end() ? nullptr : it->second;
}

uint32_t OwnerThreadId(const ThreadQueue& q) { return q.threadId; }

bool PushSent(ThreadQueue& q, std::shared_ptr<SentMessage> sm) {
  MutexLock lock(q.m);
  if (q.shutdown) return false;
  q.sent.push_back(std::move(sm));
  q.cv.notify_all();
  WakeQtLocked(q);
  return true;
}

bool PushPosted(ThreadQueue& q, const PostedMessage& pm) {
  MutexLock lock(q.m);
  if (q.shutdown || q.posted.size() >= kMaxPostedMessages) return false;
  q.posted.push_back(pm);
  q.cv.notify_all();
  WakeQtLocked(q);
  return true;
}

void PurgeWindow(ThreadQueue& q, HWND hwnd) {
  std::vector<std::shared_ptr<SentMessage>> released;
  {
    MutexLock lock(q.m);
    for (auto it = q.sent.begin(); it != q.sent.end();) {
      if ((*it)->hwnd == hwnd) {
        released.push_back(std::move(*it));
        it = q.sent.erase(it);
      } else {
        ++it;
      }
    }
    q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(),
                                  [hwnd](const PostedMessage& pm) { return pm.hwnd == hwnd; }),
                   q.posted.end());
  }
  for (auto& sm : released) q.sink.ReleaseSent(*sm);
}

bool DispatchOneSent(ThreadQueue& q) {
  std::shared_ptr<SentMessage> sm;
  {
    MutexLock lock(q.m);
    if (q.sent.empty()) return false;
    sm = std::move(q.sent.front());
    q.sent.pop_front();
  }
  // Whatever loop runs here (Qt's included), its handlers may want the locks held.
  lockcheck::RefuseNestedLoop("a sent message's dispatch");
  q.sink.DeliverSent(*sm);
  return true;
}

bool DispatchOnePosted(ThreadQueue& q) {
  PostedMessage pm{};
  {
    MutexLock lock(q.m);
    if (q.posted.empty()) return false;
    pm = q.posted.front();
    q.posted.pop_front();
  }
  lockcheck::RefuseNestedLoop("a posted message's dispatch");
  q.sink.DeliverPosted(pm);
  return true;
}

bool PumpQueue(ThreadQueue& q) {
  size_t postedBudget = 0;
  {
    MutexLock lock(q.m);
    postedBudget = q.posted.size();
  }
  bool any = false;
  for (;;) {
    if (DispatchOneSent(q)) {
      any = true;
      continue;
    }
    if (postedBudget == 0 || !DispatchOnePosted(q)) break;
    --postedBudget;
    any = true;
  }
  return any;
}

void WaitForMessage(ThreadQueue& q, Clock::time_point deadline) {
  MutexLock lock(q.m);
  lock.WaitUntil(q.cv, deadline, [&q]() REQUIRES(q.m) { return !q.sent.empty() || !q.posted.empty(); });
}

int RunQueueLoop(ThreadQueue& q) {
  for (;;) {
    if (DispatchOneSent(q) || DispatchOnePosted(q)) continue;
    MutexLock lock(q.m);
    if (q.quit && q.sent.empty() && q.posted.empty()) {
      q.quit = false;
      return q.quitCode;
    }
    lock.Wait(q.cv, [&q]() REQUIRES(q.m) { return !q.sent.empty() || !q.posted.empty() || q.quit; });
  }
}

bool RequestQuit(ThreadQueue& q, int exitCode) {
  MutexLock lock(q.m);
  if (q.shutdown) return false;
  q.quit = true;
  q.quitCode = exitCode;
  q.cv.notify_all();
  return true;
}

void Poke(ThreadQueue& q) {
  MutexLock lock(q.m);
  q.poked = true;
  q.cv.notify_all();
}

void WaitForWake(ThreadQueue& q, const Clock::time_point* deadline) {
  MutexLock lock(q.m);
  auto ready = [&q]() REQUIRES(q.m) { return q.poked || !q.sent.empty(); };
  if (deadline != nullptr) {
    lock.WaitUntil(q.cv, *deadline, ready);
  } else {
    lock.Wait(q.cv, ready);
  }
  q.poked = false;
}

void ShutdownCurrentQueue() {
  if (t_queue.q) ShutdownQueue(t_queue.q);
  t_queue.q.reset();
  t_queue.closed = true;
}

}  // namespace winlayer
