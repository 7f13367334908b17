// Windows, message queues and message dispatch.
//
// A window belongs to the thread that created it; that thread gets a message queue of its
// own. A message SENT from another thread waits in the owner's queue until the owner pumps
// (PumpPendingMessages, PumpMessagesFor, RunMessageLoop, Qt's event loop, or any pumping
// wait of this layer); the sender blocks meanwhile, serving messages sent to its own
// windows. POSTED messages are delivered in order by the owner's pumps (not by waits).
// When a thread ends, the windows it still owns lose their handles (without WM_DESTROY)
// and senders still waiting on them return 0.
//
// On the thread of the QCoreApplication, once that thread creates a window or pumps while
// the application object exists, arriving messages wake Qt's event loop, so
// QCoreApplication::exec() and QEventLoop::exec() deliver them too.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win/types.h"

class Window {
 public:
  Window() = default;
  // Safety net: destroys a window still alive (on its owner thread; from another thread
  // the handle is just released, without WM_DESTROY). By then the derived part is gone and
  // WM_DESTROY reaches only Window::WindowProc, so a derived class calls Destroy() in its
  // own destructor.
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Called on the owner thread for every message; the default returns 0.
  virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);

  // Binds the window to the calling thread, gives it a handle, links it under parent
  // (nullptr: none) and sends WM_CREATE. nullptr when the window already has a handle,
  // parent is not a window, or WM_CREATE returned -1 (the window is then destroyed).
  HWND Create(HWND parent, const RECT& rc);
  // Owner thread only (false elsewhere, or when not alive). Sends WM_DESTROY to the window,
  // then destroys its children of the same thread (each gets WM_DESTROY; children of other
  // threads are unlinked), then releases the handle: posted messages still queued for it
  // are dropped and threads blocked in SendMessage to it return 0 at once. The handle stays
  // valid while WM_DESTROY runs.
  bool Destroy();

  // nullptr when not alive.
  HWND Handle() const { return handle_.load(std::memory_order_acquire); }
  // nullptr when there is none or the window is not alive.
  HWND Parent() const;
  // {0, 0, width, height} of the last rectangle given to Create or Move.
  RECT ClientRect() const;
  // Stores the rectangle, then sends WM_SIZE (wParam 0, lParam MAKELPARAM(width, height)).
  void Move(const RECT& rc);
  // 0 when not alive.
  uint32_t OwnerThreadId() const;

 private:
  friend struct WindowAccess;
  std::atomic<HWND> handle_{nullptr};
  RECT rect_{0, 0, 0, 0};  // guarded by the window registry's lock
};

// 0 at once for a handle that is not a window. On the owner thread: calls WindowProc. From
// another thread: blocks until the owner's handler returns or calls ReplyMessage, serving
// messages sent to the calling thread's windows meanwhile; 0 when the window is destroyed
// or its owner thread ends first.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Queues the message for the owner thread. False when hwnd is not a window or the owner's
// queue already holds 100000 posted messages.
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Inside the handler of a message sent from another thread: releases the sender now with
// result. False when the current message was not sent from another thread, or was replied.
bool ReplyMessage(LRESULT result);
// True inside the handler of a message sent from another thread.
bool InSendMessage();
bool IsWindow(HWND hwnd);
HWND GetParent(HWND hwnd);

// Dispatches what is pending for the calling thread: sent messages first, then the posted
// messages queued at the call. True when at least one message was dispatched.
bool PumpPendingMessages();
// Dispatches the calling thread's messages for ms milliseconds; on the QCoreApplication's
// thread it runs Qt's event loop meanwhile.
void PumpMessagesFor(unsigned ms);
// Before a modal loop of Qt's (a box, a dialog) runs on the calling thread: the messages
// that come while it runs are dispatched by it, even when it runs inside the delivery of
// an event that Qt's queue held before their wake.
void PrepareModalLoop();
// A worker's message loop (it does not run Qt's events): dispatches until a quit is
// requested for this thread (PostQuitMessage, PostThreadQuit) and no message is left;
// returns the exit code. Gives the thread a queue when it had none.
int RunMessageLoop();
// Requests the quit of the calling thread's innermost RunMessageLoop.
void PostQuitMessage(int exitCode);
// Ends threadId's RunMessageLoop; false when that thread has no message queue.
bool PostThreadQuit(uint32_t threadId, int exitCode);
