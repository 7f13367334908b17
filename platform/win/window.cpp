/*
 * Implements windows and their messages on top of per-thread queues: a process-wide registry maps
 * handles it issues to entries holding the window object, its owner thread's queue, its parent and
 * its children, all under one mutex. SendMessage calls WindowProc directly on the owner thread;
 * otherwise it pushes a PendingSend into the owner's queue and blocks until Reply sets its event.
 * The queue hands messages back through WindowSink, which looks the window up again and dispatches
 * through CallWindowProc, whose thread-local context stack lets ReplyMessage release a sender
 * early. Destruction marks the entry destroying under the lock, then DestroyTree sends WM_DESTROY,
 * destroys same-thread children depth-first and erases the entry. The pump functions drive the
 * calling thread's queue, running a QEventLoop instead while it is hooked to Qt.
 */
#include "platform/win/window.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/mutex.h"
#include "platform/win/thread.h"
#include "platform/win/thread_queue.h"

// Writes the window object's private fields for the registry below.
struct WindowAccess {
  // The release store pairs with the acquire load in Handle(), so a thread that reads the handle
  // also sees what was written before it, such as the rect_ that Create stores just before.
  static void SetHandle(Window& w, HWND h) { w.handle_.store(h, std::memory_order_release); }
  static RECT& Rect(Window& w) { return w.rect_; }
  static const RECT& Rect(const Window& w) { return w.rect_; }
};

namespace winlayer {

// The sender's side of a message sent from another thread.
struct PendingSend final : SentMessage {
  using SentMessage::SentMessage;
  // Reply writes result before setting done, so the sender may read it once its wait on done
  // returns.
  LRESULT result = 0;  // written before done is set
  Event done{true, false};
};

// ---------------------------------------------------------------------------------------
// Registry of windows.

struct WindowEntry {
  // Cleared by ~Window; SendMessage then returns 0 and LookupOwned's nullptr makes WindowSink
  // treat the window as gone.
  Window* window = nullptr;  // nullptr once the object is gone while its destruction runs
  std::shared_ptr<ThreadQueue> queue;
  HWND parent = nullptr;
  std::vector<HWND> children;
  // Set by Destroy, by ~Window from a foreign thread, and by DestroyTree for a chosen child; it
  // blocks a second Destroy, new children in Create, and picking the child twice.
  bool destroying = false;
};

struct Registry {
  Mutex m;  // taken before any queue's lock, never after; also guards the windows' rect_
  std::unordered_map<HWND, WindowEntry> windows GUARDED_BY(m);
  uintptr_t handlesIssued GUARDED_BY(m) = 0;
};

// Never destroyed: threads may still be ending while static objects are torn down.
Registry& Reg() {
  static Registry* registry = new Registry;
  return *registry;
}

HWND NewHandleLocked(Registry& reg) REQUIRES(reg.m) {
  ++reg.handlesIssued;
  // Handles run 0x10010, 0x10020, 0x10030…, one step of 16 per window; the counter only grows, so
  // a value is not handed out twice and nullptr never names a window.
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10000) + (reg.handlesIssued << 4));
}

// ---------------------------------------------------------------------------------------
// Dispatch.

// The message being handled on this thread; nested handlers stack up.
struct DispatchContext {
  PendingSend* sent;  // set when the message came from another thread's SendMessage
  bool replied;
  DispatchContext* outer;
};

thread_local DispatchContext* t_context = nullptr;

void Reply(PendingSend& sm, LRESULT result) {
  sm.result = result;
  sm.done.Set();
}

LRESULT CallWindowProc(Window& w, PendingSend* sm, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The context lives on this stack and is unlinked before returning, so a nested dispatch inside
  // WindowProc leaves ReplyMessage seeing only the innermost message.
  DispatchContext ctx{sm, false, t_context};
  t_context = &ctx;
  const LRESULT result = w.WindowProc(msg, wParam, lParam);
  t_context = ctx.outer;
  // If the handler already called ReplyMessage, the sender keeps that earlier result and this
  // return value goes only to the local caller.
  if (sm != nullptr && !ctx.replied) Reply(*sm, result);
  return result;
}

// The window behind hwnd when it is alive and owned by the calling thread.
Window* LookupOwned(HWND hwnd) {
  Registry& reg = Reg();
  MutexLock lock(reg.m);
  auto it = reg.windows.find(hwnd);
  // A window of another thread counts as absent, so a queued message never runs off its owner
  // thread.
  if (it == reg.windows.end() || OwnerThreadId(*it->second.queue) != GetCurrentThreadId()) {
    return nullptr;
  }
  return it->second.window;
}

// Under reg.m: unlinks and forgets a window; its object no longer has a handle.
std::shared_ptr<ThreadQueue> EraseWindowLocked(Registry& reg, std::unordered_map<HWND, WindowEntry>::iterator it)
    REQUIRES(reg.m) {
  const HWND hwnd = it->first;
  WindowEntry& e = it->second;
  // Handle() turns nullptr, so the object no longer counts as alive for Destroy, Create or
  // SendMessage through it.
  if (e.window != nullptr) WindowAccess::SetHandle(*e.window, nullptr);
  if (e.parent != nullptr) {
    auto parent = reg.windows.find(e.parent);
    if (parent != reg.windows.end()) {
      auto& siblings = parent->second.children;
      // Unlinks only: the former children become parentless and stay alive.
      siblings.erase(std::remove(siblings.begin(), siblings.end(), hwnd), siblings.end());
    }
  }
  for (HWND c : e.children) {
    auto child = reg.windows.find(c);
    if (child != reg.windows.end()) child->second.parent = nullptr;
  }
  // Moved out before the erase so the caller still holds the queue, even when this was its last
  // window.
  std::shared_ptr<ThreadQueue> q = std::move(e.queue);
  reg.windows.erase(it);
  return q;
}

// What the queues of threads with windows do with their messages.
class WindowSink final : public QueueSink {
 public:
  void DeliverSent(SentMessage& message) const override {
    auto& sm = static_cast<PendingSend&>(message);
    Window* w = LookupOwned(sm.hwnd);
    if (w == nullptr) {
      // The window is gone or not owned here: the sender is released with 0 instead of blocking.
      Reply(sm, 0);
    } else {
      CallWindowProc(*w, &sm, sm.msg, sm.wParam, sm.lParam);
    }
  }
  void DeliverPosted(const PostedMessage& pm) const override {
    if (Window* w = LookupOwned(pm.hwnd)) CallWindowProc(*w, nullptr, pm.msg, pm.wParam, pm.lParam);
  }
  // A sent message the queue drops without delivery still releases its sender, with 0.
  void ReleaseSent(SentMessage& sm) const override { Reply(static_cast<PendingSend&>(sm), 0); }
  // The owner thread is ending: its windows lose their handles (without WM_DESTROY).
  void QueueClosing(const ThreadQueue& q) const override {
    Registry& reg = Reg();
    MutexLock lock(reg.m);
    for (auto it = reg.windows.begin(); it != reg.windows.end();) {
      if (it->second.queue.get() == &q) {
        // The iterator is advanced before the erase invalidates victim; the returned queue is
        // dropped at once.
        auto victim = it++;
        EraseWindowLocked(reg, victim);
      } else {
        ++it;
      }
    }
  }
};

// Trivially destroyed: threads may still be ending while static objects are torn down.
const WindowSink kWindowSink;

// The calling thread's queue, made on first use; nullptr while the thread is ending.
std::shared_ptr<ThreadQueue> EnsureWindowQueue() {
  return EnsureQueue(kWindowSink, GetCurrentThreadId());
}

// The calling thread's part of a Window's destruction (the entry is marked destroying):
// WM_DESTROY, then the children, then the handle.
void ReleaseHandle(HWND hwnd);

void DestroyTree(HWND hwnd) {
  // WM_DESTROY goes out while the entry is still registered, so the handle stays valid inside the
  // handler.
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  const uint32_t self = GetCurrentThreadId();
  // Each pass picks one child under the lock and recurses without it; the list is read again each
  // pass because the recursion and its handlers can change it.
  for (;;) {
    HWND next = nullptr;
    {
      Registry& reg = Reg();
      MutexLock lock(reg.m);
      auto it = reg.windows.find(hwnd);
      if (it == reg.windows.end()) break;
      std::vector<HWND>& children = it->second.children;
      // Example: children [A gone, B of another thread, C destroying, D] — A and B are erased with
      // i kept at 0, C is skipped, D is marked and chosen.
      for (size_t i = 0; i < children.size() && next == nullptr;) {
        auto child = reg.windows.find(children[i]);
        if (child == reg.windows.end()) {
          children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (OwnerThreadId(*child->second.queue) != self) {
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
  // The entry is erased only after every same-thread descendant is gone.
  ReleaseHandle(hwnd);
}

void ReleaseHandle(HWND hwnd) {
  std::shared_ptr<ThreadQueue> q;
  {
    Registry& reg = Reg();
    MutexLock lock(reg.m);
    auto it = reg.windows.find(hwnd);
    // The entry may already be gone, for instance erased by QueueClosing; then nothing is purged.
    if (it == reg.windows.end()) return;
    q = EraseWindowLocked(reg, it);
  }
  // Runs after reg.m is released, on the queue that q keeps alive.
  PurgeWindow(*q, hwnd);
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
    MutexLock lock(reg.m);
    auto it = reg.windows.find(h);
    if (it == reg.windows.end()) return;
    // Only the object pointer is cleared; the destruction running further up the owner's stack
    // finishes and sends nothing to the deleted object.
    if (it->second.destroying) {
      // Deleted while its destruction runs further up the owner's stack.
      it->second.window = nullptr;
      return;
    }
    owner = winlayer::OwnerThreadId(*it->second.queue) == GetCurrentThreadId();
    // From a foreign thread no WM_DESTROY is sent; marking destroying stops the owner from
    // starting its own DestroyTree before ReleaseHandle erases the entry.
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
  // A window that is alive cannot be created a second time.
  if (Handle() != nullptr) return nullptr;
  std::shared_ptr<winlayer::ThreadQueue> q = winlayer::EnsureWindowQueue();
  if (q == nullptr) return nullptr;
  winlayer::EnsureQtHook(*q);
  HWND h = nullptr;
  {
    Registry& reg = Reg();
    MutexLock lock(reg.m);
    if (parent != nullptr) {
      auto it = reg.windows.find(parent);
      // A parent being destroyed is refused, so no child joins a tree whose walk has begun; a
      // parent of another thread is allowed.
      if (it == reg.windows.end() || it->second.destroying) return nullptr;
    }
    h = winlayer::NewHandleLocked(reg);
    winlayer::WindowEntry entry;
    entry.window = this;
    entry.queue = q;
    entry.parent = parent;
    reg.windows.emplace(h, std::move(entry));
    // operator[] cannot insert here: the parent was found under this same lock.
    if (parent != nullptr) reg.windows[parent].children.push_back(h);
    WindowAccess::Rect(*this) = rc;
    WindowAccess::SetHandle(*this, h);
  }
  if (SendMessage(h, WM_CREATE, 0, 0) == -1) {
    Destroy();
    return nullptr;
  }
  // The WM_CREATE handler may itself have destroyed the window.
  return IsWindow(h) ? h : nullptr;
}

bool Window::Destroy() {
  const HWND h = Handle();
  if (h == nullptr) return false;
  {
    Registry& reg = Reg();
    MutexLock lock(reg.m);
    auto it = reg.windows.find(h);
    if (it == reg.windows.end() || it->second.destroying ||
        winlayer::OwnerThreadId(*it->second.queue) != GetCurrentThreadId()) {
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
    MutexLock lock(reg.m);
    r = WindowAccess::Rect(*this);
  }
  // Done in 64 bits: left -2000000000, right 2000000000 gives 4000000000, clamped to INT32_MAX; an
  // inverted rectangle gives 0.
  const int64_t width = static_cast<int64_t>(r.right) - r.left;
  const int64_t height = static_cast<int64_t>(r.bottom) - r.top;
  return RECT{0, 0, static_cast<int32_t>(std::clamp<int64_t>(width, 0, INT32_MAX)),
              static_cast<int32_t>(std::clamp<int64_t>(height, 0, INT32_MAX))};
}

void Window::Move(const RECT& rc) {
  {
    Registry& reg = Reg();
    MutexLock lock(reg.m);
    WindowAccess::Rect(*this) = rc;
  }
  const RECT client = ClientRect();
  // Each size is capped to 16 bits for MAKELPARAM: a width of 70000 is sent as 65535.
  const auto width = static_cast<uint32_t>(std::min<int32_t>(client.right, 0xFFFF));
  const auto height = static_cast<uint32_t>(std::min<int32_t>(client.bottom, 0xFFFF));
  SendMessage(Handle(), WM_SIZE, 0, MAKELPARAM(width, height));
}

uint32_t Window::OwnerThreadId() const {
  const HWND h = Handle();
  Registry& reg = Reg();
  MutexLock lock(reg.m);
  auto it = reg.windows.find(h);
  return it == reg.windows.end() ? 0 : winlayer::OwnerThreadId(*it->second.queue);
}

// ---------------------------------------------------------------------------------------
// Messages

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd == nullptr) return 0;
  Window* direct = nullptr;
  std::shared_ptr<winlayer::PendingSend> sm;
  {
    Registry& reg = Reg();
    MutexLock lock(reg.m);
    auto it = reg.windows.find(hwnd);
    // An entry whose object was deleted receives nothing.
    if (it == reg.windows.end() || it->second.window == nullptr) return 0;
    winlayer::ThreadQueue& q = *it->second.queue;
    if (winlayer::OwnerThreadId(q) == GetCurrentThreadId()) {
      direct = it->second.window;
    } else {
      sm = std::make_shared<winlayer::PendingSend>(hwnd, msg, wParam, lParam);
      // Pushed while reg.m is held, so the window cannot be erased between the lookup and the
      // push; a refused push returns 0.
      if (!winlayer::PushSent(q, sm)) return 0;
    }
  }
  // Called after the lock is dropped, so WindowProc may use the registry.
  if (direct != nullptr) return winlayer::CallWindowProc(*direct, nullptr, msg, wParam, lParam);
  // The owner's handler may want a lock the caller holds.
  lockcheck::RefuseNestedLoop("a message sent to another thread's window");
  // done is set by Reply: when the handler returns, through ReplyMessage, when the window is gone
  // at delivery, or through ReleaseSent; the shared pointer keeps the message alive for both
  // sides.
  sm->done.Wait(INFINITE);
  return sm->result;
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd == nullptr) return false;
  Registry& reg = Reg();
  MutexLock lock(reg.m);
  auto it = reg.windows.find(hwnd);
  if (it == reg.windows.end()) return false;
  return winlayer::PushPosted(*it->second.queue, winlayer::PostedMessage{hwnd, msg, wParam, lParam});
}

bool ReplyMessage(LRESULT result) {
  winlayer::DispatchContext* ctx = winlayer::t_context;
  if (ctx == nullptr || ctx->sent == nullptr || ctx->replied) return false;
  // Marked first so CallWindowProc does not reply a second time when the handler returns.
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
  MutexLock lock(reg.m);
  return reg.windows.count(hwnd) != 0;
}

HWND GetParent(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  Registry& reg = Reg();
  MutexLock lock(reg.m);
  auto it = reg.windows.find(hwnd);
  return it == reg.windows.end() ? nullptr : it->second.parent;
}

// ---------------------------------------------------------------------------------------
// Pumping

bool PumpPendingMessages() {
  lockcheck::RefuseNestedLoop("a message pump");
  winlayer::ThreadQueue* q = winlayer::CurrentQueue();
  if (q == nullptr) return false;
  winlayer::EnsureQtHook(*q);
  return winlayer::PumpQueue(*q);
}

void PumpMessagesFor(unsigned ms) {
  lockcheck::RefuseNestedLoop("a message pump");
  using winlayer::Clock;
  // The deadline is fixed before the first pump, so that pump counts toward ms.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  winlayer::ThreadQueue* q = winlayer::CurrentQueue();
  bool qt = false;
  if (q != nullptr) {
    winlayer::EnsureQtHook(*q);
    winlayer::WakeQtAgain(*q);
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
    // Rounded up to whole milliseconds (2.3 ms left waits 3) and capped to int for the timer.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    const int wait = static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX));
    bool fired = false;
    QEventLoop loop;
    QTimer::singleShot(wait, Qt::PreciseTimer, &loop, [&fired, &loop] {
      fired = true;
      loop.quit();
    });
    loop.exec();
    // exec ended without the timer firing, so the loop was stopped otherwise; the plain wait below
    // covers the rest of the time.
    if (!fired) qt = false;
  }

  // A thread without a queue just sleeps out the remaining time.
  if (q == nullptr) {
    const Clock::time_point now = Clock::now();
    if (now < deadline) {
      Sleep(static_cast<unsigned>(
          std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count()));
    }
    return;
  }
  while (Clock::now() < deadline) {
    // Sent messages are tried before posted ones, one at a time, with the deadline checked after
    // each.
    if (winlayer::DispatchOneSent(*q) || winlayer::DispatchOnePosted(*q)) continue;
    winlayer::WaitForMessage(*q, deadline);
  }
}

void PrepareModalLoop() {
  winlayer::ThreadQueue* q = winlayer::CurrentQueue();
  if (q == nullptr) return;
  winlayer::EnsureQtHook(*q);
  winlayer::WakeQtAgain(*q);
}

int RunMessageLoop() {
  lockcheck::RefuseNestedLoop("a message loop");
  // Creates the queue when missing; nullptr only while the thread is ending, and the loop then
  // returns 0.
  std::shared_ptr<winlayer::ThreadQueue> q = winlayer::EnsureWindowQueue();
  if (q == nullptr) return 0;
  return winlayer::RunQueueLoop(*q);
}

void PostQuitMessage(int exitCode) {
  std::shared_ptr<winlayer::ThreadQueue> q = winlayer::EnsureWindowQueue();
  if (q != nullptr) winlayer::RequestQuit(*q, exitCode);
}

bool PostThreadQuit(uint32_t threadId, int exitCode) {
  // FindQueue does not create a queue, so a thread that never had one gets false.
  std::shared_ptr<winlayer::ThreadQueue> q = winlayer::FindQueue(threadId);
  return q != nullptr && winlayer::RequestQuit(*q, exitCode);
}
