#include "platform/win/window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/win/queue_internal.h"
#include "platform/win/thread.h"

// Writes the window object's private fields for the registry below.
struct WindowAccess {
  static void SetHandle(Window& w, HWND h) { w.handle_.store(h, std::memory_order_release); }
  static RECT& Rect(Window& w) { return w.rect_; }
  static const RECT& Rect(const Window& w) { return w.rect_; }
};

namespace winlayer {

// A thread's queue refuses posted messages beyond this many.
constexpr size_t kMaxPostedMessages = 100000;

struct SentMessage {
  SentMessage(HWND h, UINT m, WPARAM w, LPARAM l) : hwnd(h), msg(m), wParam(w), lParam(l) {}
  const HWND hwnd;
  const UINT msg;
  const WPARAM wParam;
  const LPARAM lParam;
  LRESULT result = 0;  // written before done is set
  Event done{true, false};
};

struct PostedMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

class QueueNotifier;

struct ThreadQueue {
  explicit ThreadQueue(uint32_t id) : threadId(id) {}

  const uint32_t threadId;
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::deque<PostedMessage> posted;
  bool poked = false;
  bool quit = false;
  int quitCode = 0;
  bool shutdown = false;
  // Set on the QCoreApplication's thread: a message arriving posts one wake event to it.
  QueueNotifier* notifier = nullptr;
  bool wakePending = false;
  // The application object last examined for a hook by the owner thread.
  const QCoreApplication* qtCheckedApp = nullptr;
};

// ---------------------------------------------------------------------------------------
// Registry of windows and of the threads that have queues.

struct WindowEntry {
  Window* window = nullptr;  // nullptr once the object is gone while its destruction runs
  std::shared_ptr<ThreadQueue> queue;
  HWND parent = nullptr;
  std::vector<HWND> children;
  bool destroying = false;
};

struct Registry {
  std::mutex m;  // taken before any queue's lock, never after
  std::unordered_map<HWND, WindowEntry> windows;
  std::unordered_map<uint32_t, std::shared_ptr<ThreadQueue>> threads;
  uintptr_t handlesIssued = 0;
};

// Never destroyed: threads may still be ending while static objects are torn down.
Registry& Reg() {
  static Registry* registry = new Registry;
  return *registry;
}

HWND NewHandleLocked(Registry& reg) {
  ++reg.handlesIssued;
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10000) + (reg.handlesIssued << 4));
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

// The calling thread's queue, made on first use; nullptr while the thread is ending.
ThreadQueue* EnsureQueue() {
  if (t_queue.q) return t_queue.q.get();
  if (t_queue.closed) return nullptr;
  auto q = std::make_shared<ThreadQueue>(GetCurrentThreadId());
  {
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.m);
    reg.threads[q->threadId] = q;
  }
  t_queue.q = std::move(q);
  return t_queue.q.get();
}

// ---------------------------------------------------------------------------------------
// Dispatch.

// The message being handled on this thread; nested handlers stack up.
struct DispatchContext {
  SentMessage* sent;  // set when the message came from another thread's SendMessage
  bool replied;
  DispatchContext* outer;
};

thread_local DispatchContext* t_context = nullptr;

void Reply(SentMessage& sm, LRESULT result) {
  sm.result = result;
  sm.done.Set();
}

LRESULT CallWindowProc(Window& w, SentMessage* sm, UINT msg, WPARAM wParam, LPARAM lParam) {
  DispatchContext ctx{sm, false, t_context};
  t_context = &ctx;
  const LRESULT result = w.WindowProc(msg, wParam, lParam);
  t_context = ctx.outer;
  if (sm != nullptr && !ctx.replied) Reply(*sm, result);
  return result;
}

// The window behind hwnd when it is alive and owned by the calling thread.
Window* LookupOwned(HWND hwnd) {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.m);
  auto it = reg.windows.find(hwnd);
  if (it == reg.windows.end() || it->second.queue->threadId != GetCurrentThreadId()) {
    return nullptr;
  }
  return it->second.window;
}

bool DispatchOnePosted(ThreadQueue& q) {
  PostedMessage pm{};
  {
    std::lock_guard<std::mutex> lock(q.m);
    if (q.posted.empty()) return false;
    pm = q.posted.front();
    q.posted.pop_front();
  }
  if (Window* w = LookupOwned(pm.hwnd)) CallWindowProc(*w, nullptr, pm.msg, pm.wParam, pm.lParam);
  return true;
}

// Everything pending: sent messages first, then the posted messages queued now.
bool PumpQueue(ThreadQueue& q) {
  size_t postedBudget = 0;
  {
    std::lock_guard<std::mutex> lock(q.m);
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

// Drops the messages queued for a released window; its waiting senders get 0.
void PurgeWindow(ThreadQueue& q, HWND hwnd) {
  std::vector<std::shared_ptr<SentMessage>> released;
  {
    std::lock_guard<std::mutex> lock(q.m);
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
  for (auto& sm : released) Reply(*sm, 0);
}

// Under reg.m: unlinks and forgets a window; its object no longer has a handle.
std::shared_ptr<ThreadQueue> EraseWindowLocked(Registry& reg,
                                               std::unordered_map<HWND, WindowEntry>::iterator it) {
  const HWND hwnd = it->first;
  WindowEntry& e = it->second;
  if (e.window != nullptr) WindowAccess::SetHandle(*e.window, nullptr);
  if (e.parent != nullptr) {
    auto parent = reg.windows.find(e.parent);
    if (parent != reg.windows.end()) {
      auto& siblings = parent->second.children;
      siblings.erase(std::remove(siblings.begin(), siblings.end(), hwnd), siblings.end());
    }
  }
  for (HWND c : e.children) {
    auto child = reg.windows.find(c);
    if (child != reg.windows.end()) child->second.parent = nullptr;
  }
  std::shared_ptr<ThreadQueue> q = std::move(e.queue);
  reg.windows.erase(it);
  return q;
}

// The owner thread is ending: its windows lose their handles (without WM_DESTROY), waiting
// senders get 0 and posted messages are dropped.
void ShutdownQueue(const std::shared_ptr<ThreadQueue>& q) {
  std::deque<std::shared_ptr<SentMessage>> pending;
  {
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.m);
    auto t = reg.threads.find(q->threadId);
    if (t != reg.threads.end() && t->second == q) reg.threads.erase(t);
    for (auto it = reg.windows.begin(); it != reg.windows.end();) {
      if (it->second.queue == q) {
        auto victim = it++;
        EraseWindowLocked(reg, victim);
      } else {
        ++it;
      }
    }
    std::lock_guard<std::mutex> qlock(q->m);
    q->shutdown = true;
    pending.swap(q->sent);
    q->posted.clear();
  }
  for (auto& sm : pending) Reply(*sm, 0);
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

class QueueNotifier final : public QObject {
 public:
  explicit QueueNotifier(std::shared_ptr<ThreadQueue> q);
  ~QueueNotifier() override;

  void Detach() {
    std::lock_guard<std::mutex> lock(q_->m);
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
      std::lock_guard<std::mutex> lock(q_->m);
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

// Under q.m.
void WakeQtLocked(ThreadQueue& q) {
  if (q.notifier == nullptr || q.wakePending) return;
  q.wakePending = true;
  QCoreApplication::postEvent(q.notifier, new QEvent(WakeEventType()));
}

// Notifiers still alive when this module's static objects are destroyed (at exit, or when
// the module is unloaded while the application object lives on) are detached, and deleted
// when that happens on their thread.
struct NotifierSet {
  std::mutex m;
  std::vector<QueueNotifier*> live;

  ~NotifierSet() {
    g_qtHooksClosed.store(true);
    std::vector<QueueNotifier*> list;
    {
      std::lock_guard<std::mutex> lock(m);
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

QueueNotifier::QueueNotifier(std::shared_ptr<ThreadQueue> q) : q_(std::move(q)) {
  NotifierSet& set = Notifiers();
  std::lock_guard<std::mutex> lock(set.m);
  set.live.push_back(this);
}

QueueNotifier::~QueueNotifier() {
  Detach();
  if (g_qtHooksClosed.load()) return;
  NotifierSet& set = Notifiers();
  std::lock_guard<std::mutex> lock(set.m);
  auto it = std::find(set.live.begin(), set.live.end(), this);
  if (it != set.live.end()) set.live.erase(it);
}

// Called by the queue's owner thread: hooks the queue into Qt's event loop when this is the
// application object's thread.
void EnsureQtHook(ThreadQueue& q) {
  if (g_qtHooksClosed.load()) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || t_queue.q.get() != &q) return;
  {
    std::lock_guard<std::mutex> lock(q.m);
    if (q.notifier != nullptr || q.shutdown || q.qtCheckedApp == app) return;
    q.qtCheckedApp = app;
  }
  if (app->thread() != QThread::currentThread()) return;
  auto* notifier = new QueueNotifier(t_queue.q);
  notifier->setParent(app);
  std::lock_guard<std::mutex> lock(q.m);
  q.notifier = notifier;
  if (!q.sent.empty() || !q.posted.empty()) WakeQtLocked(q);
}

bool HookedToQt(ThreadQueue& q) {
  std::lock_guard<std::mutex> lock(q.m);
  return q.notifier != nullptr;
}

// The calling thread's part of a Window's destruction (the entry is marked destroying):
// WM_DESTROY, then the children, then the handle.
void ReleaseHandle(HWND hwnd);

void DestroyTree(HWND hwnd) {
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  const uint32_t self = GetCurrentThreadId();
  for (;;) {
    HWND next = nullptr;
    {
      Registry& reg = Reg();
      std::lock_guard<std::mutex> lock(reg.m);
      auto it = reg.windows.find(hwnd);
      if (it == reg.windows.end()) break;
      std::vector<HWND>& children = it->second.children;
      for (size_t i = 0; i < children.size() && next == nullptr;) {
        auto child = reg.windows.find(children[i]);
        if (child == reg.windows.end()) {
          children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (child->second.queue->threadId != self) {
          child->second.parent = nullptr;  // another thread's child is only unlinked
          children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (child->second.destroying) {
          ++i;  // its destruction is already running further up this thread's stack
        } else {
          child->second.destroying = true;
          next = children[i];
        }
      }
    }
    if (next == nullptr) break;
    DestroyTree(next);
  }
  ReleaseHandle(hwnd);
}

void ReleaseHandle(HWND hwnd) {
  std::shared_ptr<ThreadQueue> q;
  {
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.m);
    auto it = reg.windows.find(hwnd);
    if (it == reg.windows.end()) return;
    q = EraseWindowLocked(reg, it);
  }
  PurgeWindow(*q, hwnd);
}


ThreadQueue* CurrentQueue() { return t_queue.q.get(); }

bool DispatchOneSent(ThreadQueue& q) {
  std::shared_ptr<SentMessage> sm;
  {
    std::lock_guard<std::mutex> lock(q.m);
    if (q.sent.empty()) return false;
    sm = std::move(q.sent.front());
    q.sent.pop_front();
  }
  Window* w = LookupOwned(sm->hwnd);
  if (w == nullptr) {
    Reply(*sm, 0);
  } else {
    CallWindowProc(*w, sm.get(), sm->msg, sm->wParam, sm->lParam);
  }
  return true;
}

void Poke(ThreadQueue& q) {
  std::lock_guard<std::mutex> lock(q.m);
  q.poked = true;
  q.cv.notify_all();
}

void WaitForWake(ThreadQueue& q, const Clock::time_point* deadline) {
  std::unique_lock<std::mutex> lock(q.m);
  auto ready = [&q] { return q.poked || !q.sent.empty(); };
  if (deadline != nullptr) {
    q.cv.wait_until(lock, *deadline, ready);
  } else {
    q.cv.wait(lock, ready);
  }
  q.poked = false;
}

void ShutdownCurrentQueue() {
  if (t_queue.q) ShutdownQueue(t_queue.q);
  t_queue.q.reset();
  t_queue.closed = true;
}

}  // namespace winlayer

using winlayer::Reg;
using winlayer::Registry;

// ---------------------------------------------------------------------------------------
// Window

Window::~Window() {
  const HWND h = Handle();
  if (h == nullptr) return;
  bool owner = false;
  {
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.m);
    auto it = reg.windows.find(h);
    if (it == reg.windows.end()) return;
    if (it->second.destroying) {
      // Deleted while its destruction runs further up the owner's stack.
      it->second.window = nullptr;
      return;
    }
    owner = it->second.queue->threadId == GetCurrentThreadId();
    if (!owner) {
      it->second.window = nullptr;
      it->second.destroying = true;
    }
  }
  if (owner) {
    Destroy();
  } else {
    winlayer::ReleaseHandle(h);
  }
}

LRESULT Window::WindowProc(UINT, WPARAM, LPARAM) { return 0; }

HWND Window::Create(HWND parent, const RECT& rc) {
  if (Handle() != nullptr) return nullptr;
  winlayer::ThreadQueue* q = winlayer::EnsureQueue();
  if (q == nullptr) return nullptr;
  winlayer::EnsureQtHook(*q);
  HWND h = nullptr;
  {
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.m);
    if (parent != nullptr) {
      auto it = reg.windows.find(parent);
      if (it == reg.windows.end() || it->second.destroying) return nullptr;
    }
    h = winlayer::NewHandleLocked(reg);
    winlayer::WindowEntry entry;
    entry.window = this;
    entry.queue = winlayer::t_queue.q;
    entry.parent = parent;
    reg.windows.emplace(h, std::move(entry));
    if (parent != nullptr) reg.windows[parent].children.push_back(h);
    WindowAccess::Rect(*this) = rc;
    WindowAccess::SetHandle(*this, h);
  }
  if (SendMessage(h, WM_CREATE, 0, 0) == -1) {
    Destroy();
    return nullptr;
  }
  return IsWindow(h) ? h : nullptr;
}

bool Window::Destroy() {
  const HWND h = Handle();
  if (h == nullptr) return false;
  {
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.m);
    auto it = reg.windows.find(h);
    if (it == reg.windows.end() || it->second.destroying ||
        it->second.queue->threadId != GetCurrentThreadId()) {
      return false;
    }
    it->second.destroying = true;
  }
  winlayer::DestroyTree(h);
  return true;
}

HWND Window::Parent() const { return GetParent(Handle()); }

RECT Window::ClientRect() const {
  RECT r{};
  {
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.m);
    r = WindowAccess::Rect(*this);
  }
  const int64_t width = static_cast<int64_t>(r.right) - r.left;
  const int64_t height = static_cast<int64_t>(r.bottom) - r.top;
  return RECT{0, 0, static_cast<int32_t>(std::clamp<int64_t>(width, 0, INT32_MAX)),
              static_cast<int32_t>(std::clamp<int64_t>(height, 0, INT32_MAX))};
}

void Window::Move(const RECT& rc) {
  {
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.m);
    WindowAccess::Rect(*this) = rc;
  }
  const RECT client = ClientRect();
  const auto width = static_cast<uint32_t>(std::min<int32_t>(client.right, 0xFFFF));
  const auto height = static_cast<uint32_t>(std::min<int32_t>(client.bottom, 0xFFFF));
  SendMessage(Handle(), WM_SIZE, 0, MAKELPARAM(width, height));
}

uint32_t Window::OwnerThreadId() const {
  const HWND h = Handle();
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.m);
  auto it = reg.windows.find(h);
  return it == reg.windows.end() ? 0 : it->second.queue->threadId;
}

// ---------------------------------------------------------------------------------------
// Messages

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd == nullptr) return 0;
  Window* direct = nullptr;
  std::shared_ptr<winlayer::SentMessage> sm;
  {
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.m);
    auto it = reg.windows.find(hwnd);
    if (it == reg.windows.end() || it->second.window == nullptr) return 0;
    winlayer::ThreadQueue& q = *it->second.queue;
    if (q.threadId == GetCurrentThreadId()) {
      direct = it->second.window;
    } else {
      sm = std::make_shared<winlayer::SentMessage>(hwnd, msg, wParam, lParam);
      std::lock_guard<std::mutex> qlock(q.m);
      if (q.shutdown) return 0;
      q.sent.push_back(sm);
      q.cv.notify_all();
      winlayer::WakeQtLocked(q);
    }
  }
  if (direct != nullptr) return winlayer::CallWindowProc(*direct, nullptr, msg, wParam, lParam);
  sm->done.Wait(INFINITE);
  return sm->result;
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd == nullptr) return false;
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.m);
  auto it = reg.windows.find(hwnd);
  if (it == reg.windows.end()) return false;
  winlayer::ThreadQueue& q = *it->second.queue;
  std::lock_guard<std::mutex> qlock(q.m);
  if (q.shutdown || q.posted.size() >= winlayer::kMaxPostedMessages) return false;
  q.posted.push_back(winlayer::PostedMessage{hwnd, msg, wParam, lParam});
  q.cv.notify_all();
  winlayer::WakeQtLocked(q);
  return true;
}

bool ReplyMessage(LRESULT result) {
  winlayer::DispatchContext* ctx = winlayer::t_context;
  if (ctx == nullptr || ctx->sent == nullptr || ctx->replied) return false;
  ctx->replied = true;
  winlayer::Reply(*ctx->sent, result);
  return true;
}

bool InSendMessage() {
  return winlayer::t_context != nullptr && winlayer::t_context->sent != nullptr;
}

bool IsWindow(HWND hwnd) {
  if (hwnd == nullptr) return false;
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.m);
  return reg.windows.count(hwnd) != 0;
}

HWND GetParent(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.m);
  auto it = reg.windows.find(hwnd);
  return it == reg.windows.end() ? nullptr : it->second.parent;
}

// ---------------------------------------------------------------------------------------
// Pumping

bool PumpPendingMessages() {
  winlayer::ThreadQueue* q = winlayer::CurrentQueue();
  if (q == nullptr) return false;
  winlayer::EnsureQtHook(*q);
  return winlayer::PumpQueue(*q);
}

void PumpMessagesFor(unsigned ms) {
  using winlayer::Clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  winlayer::ThreadQueue* q = winlayer::CurrentQueue();
  bool qt = false;
  if (q != nullptr) {
    winlayer::EnsureQtHook(*q);
    winlayer::PumpQueue(*q);
    qt = winlayer::HookedToQt(*q);
  } else if (QCoreApplication* app = QCoreApplication::instance()) {
    qt = app->thread() == QThread::currentThread();
  }

  // Qt's loop delivers both Qt's events and (through the hook) this thread's messages. It
  // refuses to run while the application is quitting; the plain wait below takes over then.
  while (qt) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    const int wait = static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX));
    bool fired = false;
    QEventLoop loop;
    QTimer::singleShot(wait, Qt::PreciseTimer, &loop, [&fired, &loop] {
      fired = true;
      loop.quit();
    });
    loop.exec();
    if (!fired) qt = false;
  }

  if (q == nullptr) {
    const Clock::time_point now = Clock::now();
    if (now < deadline) {
      Sleep(static_cast<unsigned>(
          std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count()));
    }
    return;
  }
  while (Clock::now() < deadline) {
    if (winlayer::DispatchOneSent(*q) || winlayer::DispatchOnePosted(*q)) continue;
    std::unique_lock<std::mutex> lock(q->m);
    q->cv.wait_until(lock, deadline, [q] { return !q->sent.empty() || !q->posted.empty(); });
  }
}

int RunMessageLoop() {
  winlayer::ThreadQueue* q = winlayer::EnsureQueue();
  if (q == nullptr) return 0;
  for (;;) {
    if (winlayer::DispatchOneSent(*q) || winlayer::DispatchOnePosted(*q)) continue;
    std::unique_lock<std::mutex> lock(q->m);
    if (q->quit && q->sent.empty() && q->posted.empty()) {
      q->quit = false;
      return q->quitCode;
    }
    q->cv.wait(lock, [q] { return !q->sent.empty() || !q->posted.empty() || q->quit; });
  }
}

void PostQuitMessage(int exitCode) {
  winlayer::ThreadQueue* q = winlayer::EnsureQueue();
  if (q == nullptr) return;
  std::lock_guard<std::mutex> lock(q->m);
  q->quit = true;
  q->quitCode = exitCode;
  q->cv.notify_all();
}

bool PostThreadQuit(uint32_t threadId, int exitCode) {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.m);
  auto it = reg.threads.find(threadId);
  if (it == reg.threads.end()) return false;
  winlayer::ThreadQueue& q = *it->second;
  std::lock_guard<std::mutex> qlock(q.m);
  if (q.shutdown) return false;
  q.quit = true;
  q.quitCode = exitCode;
  q.cv.notify_all();
  return true;
}
