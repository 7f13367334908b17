// The display's decoder pool: one decode thread per screen slot, which takes the access
// units of the pair the slot owns from the engine's frame queue, decodes them and hands
// each picture to the slot; and the poller, one thread that makes the passes of the slots
// whose threads found nothing to do and are parked, and wakes a thread with the first
// unit it takes for it. It reaches the display through DecodeSlots and the control through
// the display's DisplayHost.
//
// Each decode thread's park lock is taken with no other lock held (the display's locks,
// which its DecodeSlots calls take, and their order are the display's; see display.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>

#include "platform/mutex.h"
#include "platform/win/thread.h"
#include "viewer/display/decode_slots.h"
#include "viewer/display/decoder.h"
#include "viewer/display/display.h"
#include "viewer/display/display_host.h"

namespace vms {

class DecoderPool {
 public:
  // Both must outlive the pool.
  DecoderPool(DecodeSlots& display, DisplayHost& host)
      : m_display(display), m_host(host), m_decoders(new DecodeThread[kScreens]) {}
  DecoderPool(const DecoderPool&) = delete;
  DecoderPool& operator=(const DecoderPool&) = delete;

  // Starts the poller, then the 64 decode threads.
  void Start();
  // Ends the poller, then every decode thread (parked ones are woken).
  void Stop();

 private:
  // The state of a slot's passes up to the unit taken: the decode thread's while it runs,
  // the poller's while the thread is parked.
  struct DecodePass {
    uint64_t start = 0;     // the pacing timer's tick when the thread began
    int64_t nextDue = 0;    // pacing: when, in ms after start, the next unit is due
    int32_t lastSite = -2;  // the binding the last pass saw
    int32_t lastChannel = -2;
    bool rebound = false;   // the binding changed since the decode thread last looked
    ScreenBinding binding;  // the binding the unit was taken for
    DecoderInput input;     // the unit taken
  };

  struct DecodeThread {
    enum { kRunning = 0, kParked = 1, kHanded = 2 };
    std::atomic<int32_t> running{0};
    std::unique_ptr<Thread> thread;
    Mutex parkLock;
    std::condition_variable parkCv;
    int32_t parkState GUARDED_BY(parkLock) = kRunning;
    size_t handed GUARDED_BY(parkLock) = 0;  // the length of the unit handed over
    DecodePass pass;
  };

  unsigned DecodeProc(int slot);
  // One pass of a slot up to taking a unit: pacing, binding, the slot's status copies and
  // the unit itself. True with length bytes in pass.input.
  bool TakeUnit(int slot, DecodePass& pass, size_t* length);
  // Parks the slot's thread until the poller hands it a unit (true, with its length) or
  // the pool stops (false).
  bool Park(int slot, size_t* length);
  unsigned PollProc();

  DecodeSlots& m_display;
  DisplayHost& m_host;
  std::unique_ptr<DecodeThread[]> m_decoders;
  std::atomic<int32_t> m_polling{0};
  std::unique_ptr<Thread> m_poller;  // makes the passes of parked decode threads
};

}  // namespace vms
