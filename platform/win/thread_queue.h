// The per-thread message queue of the platform layer: what is sent and posted to a
// thread's windows waits here until the thread pumps, and the pumping waits of thread.h
// sleep on it. The queue knows nothing of windows: the window part gives every queue it
// makes a sink that delivers the queue's messages. Not for use outside platform/win.
//
//   window.cpp --> thread.h (Event, thread ids)      thread.cpp --> thread_queue.h
//   window.cpp --> thread_queue.h                    thread_queue.cpp --> (Qt Core only)
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/win/types.h"

namespace winlayer {

struct ThreadQueue;

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

// A message sent from another thread; its sender waits until the sink replies. The window
// part derives the sender's side (its result and the event it waits on).
struct SentMessage {
  SentMessage(HWND h, UINT m, WPARAM w, LPARAM l) : hwnd(h), msg(m), wParam(w), lParam(l) {}
  virtual ~SentMessage() = default;
  const HWND hwnd;
  const UINT msg;
  const WPARAM wParam;
  const LPARAM lParam;
};

struct PostedMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// Where a queue's messages go. Lives as long as the process.
class QueueSink {
 public:
  // On the queue's thread: hands the message to its window and replies (0 when the window
  // is gone).
  virtual void DeliverSent(SentMessage& sm) const = 0;
  // On the queue's thread: hands the message to its window, if that is still alive.
  virtual void DeliverPosted(const PostedMessage& pm) const = 0;
  // Releases the sender of a message that will never be delivered, with 0.
  virtual void ReleaseSent(SentMessage& sm) const = 0;
  // The queue's thread is ending: the windows served by q lose their handles.
  virtual void QueueClosing(const ThreadQueue& q) const = 0;

 protected:
  ~QueueSink() = default;
};

// The calling thread's queue, made with sink on first use (that thread's id is
// threadId); nullptr once the thread is ending.
std::shared_ptr<ThreadQueue> EnsureQueue(const QueueSink& sink, uint32_t threadId);
// The calling thread's queue; nullptr when it has none.
ThreadQueue* CurrentQueue();
// The queue of the thread with that id; nullptr when it has none.
std::shared_ptr<ThreadQueue> FindQueue(uint32_t threadId);
uint32_t OwnerThreadId(const ThreadQueue& q);

// Queues a message and wakes the owner. False when the owner is ending (and, for posted
// messages, when 100000 are waiting already).
bool PushSent(ThreadQueue& q, std::shared_ptr<SentMessage> sm);
bool PushPosted(ThreadQueue& q, const PostedMessage& pm);
// Drops what is queued for a window whose handle is gone; its waiting senders get 0.
void PurgeWindow(ThreadQueue& q, HWND hwnd);

// Owner thread only, from here on.
// Dispatches one message sent to the calling thread; false when none is pending.
bool DispatchOneSent(ThreadQueue& q);
bool DispatchOnePosted(ThreadQueue& q);
// Everything pending: sent messages first, then the posted messages queued at the call.
bool PumpQueue(ThreadQueue& q);
// Blocks until a message is pending or deadline passes.
void WaitForMessage(ThreadQueue& q, Clock::time_point deadline);
// Dispatches until a quit is requested and no message is left; returns the exit code.
int RunQueueLoop(ThreadQueue& q);
// Requests the quit of RunQueueLoop; false when the owner is ending. Any thread.
bool RequestQuit(ThreadQueue& q, int exitCode);

// Wakes the owner of q if it is blocked in WaitForWake.
void Poke(ThreadQueue& q);
// Blocks until q is poked, a sent message is pending for q, or deadline passes (nullptr:
// no limit). Consumes the poke.
void WaitForWake(ThreadQueue& q, const Clock::time_point* deadline);
// Closes the calling thread's queue: its windows lose their handles, senders still waiting
// are released with 0 and posted messages are dropped. Runs when a thread ends.
void ShutdownCurrentQueue();

// On the QCoreApplication's thread: from now on, arriving messages wake Qt's event loop,
// which dispatches them. Does nothing elsewhere.
void EnsureQtHook(ThreadQueue& q);
bool HookedToQt(ThreadQueue& q);
// Owner thread, before a loop nested in the delivery of a Qt event: posts a new wake event
// when one is pending. The pending one may sit in Qt's queue behind the event being
// delivered, and a nested loop does not look at events queued before it began until a new
// one is posted; meanwhile arrivals post none, as one is pending.
void WakeQtAgain(ThreadQueue& q);

}  // namespace winlayer
