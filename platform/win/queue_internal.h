// Shared between the thread and window parts of the layer: per-thread message queues and
// the pumping wait built on them. Not for use outside platform/win.
#pragma once

#include <chrono>
#include <cstdint>

namespace winlayer {

struct ThreadQueue;

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

// The calling thread's queue; nullptr when it has none.
ThreadQueue* CurrentQueue();
// Dispatches one message sent to the calling thread; false when none is pending.
bool DispatchOneSent(ThreadQueue& q);
// Wakes the owner of q if it is blocked in WaitForWake.
void Poke(ThreadQueue& q);
// Blocks until q is poked, a sent message is pending for q, or deadline passes (nullptr:
// no limit). Consumes the poke. Called by q's owner thread only.
void WaitForWake(ThreadQueue& q, const Clock::time_point* deadline);
// Closes the calling thread's queue: senders still waiting are released with 0 and posted
// messages are dropped. Runs when a thread ends.
void ShutdownCurrentQueue();

uint32_t AllocateThreadId();
// Gives the calling (new) thread the id allocated for it.
void AdoptThreadId(uint32_t id);

}  // namespace winlayer
