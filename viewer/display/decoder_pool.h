// The display's decoder pool: one decode thread per screen slot, which takes the access
// units of the pair the slot owns from the engine's frame queue, decodes them and hands
// each picture to the slot. It reaches the display through DecodeSlots and the control
// through the display's DisplayHost.
//
// A decode thread with nothing to do waits on its slot's wake event, which is set by the
// stop, by a change of the slot's binding or switches (WakeAll) and by whoever queues a
// unit for the pair or changes its status (PairUpdated): an idle pool wakes for nothing.
// The wake event is the only thing the pool's threads share; the display's locks, which
// its DecodeSlots calls take, and their order are the display's (see display.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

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

  // Starts the 64 decode threads.
  void Start();
  // Ends every decode thread.
  void Stop();

  // Any thread, no lock needed. The pair (site, channel) has a new unit or a new status
  // (channel -1: every channel of the site): the thread of the slot that decodes it looks.
  void PairUpdated(int site, int channel);
  // The bindings, the split mode or the pause switch changed: every thread looks again.
  void WakeAll();

 private:
  // The state of a slot's passes up to the unit taken; the decode thread's own.
  struct DecodePass {
    uint64_t start = 0;     // the pacing timer's tick when the thread began
    int64_t nextDue = 0;    // pacing: when, in ms after start, the next unit is due
    int32_t lastSite = -2;  // the binding the last pass saw
    int32_t lastChannel = -2;
    bool rebound = false;   // the binding changed since the decode thread last looked
    bool waited = false;    // the thread waited for its wake event since the last pass
    ScreenBinding binding;  // the binding the unit was taken for
    uint64_t ticket = 0;    // and its ticket (DecodeSlots::Binding)
    DecoderInput input;     // the unit taken
  };

  // What a pass found: a unit, nothing to do until the wake event, or a unit not due
  // before the pacing allows (waitMs).
  struct PassResult {
    bool took = false;
    size_t length = 0;
    unsigned waitMs = INFINITE;
  };

  struct DecodeThread {
    std::atomic<int32_t> running{0};
    std::unique_ptr<Thread> thread;
    Event wake{false, false};  // auto-reset
    // Set by WakeAll: the screens may have changed, a picture kept thinned out is looked at.
    std::atomic<bool> relook{false};
    // The pair whose queue the thread reads ((site << 8) | channel), -1 for none:
    // published by the thread before it looks at the queue, read by PairUpdated.
    std::atomic<int32_t> pair{-1};
    DecodePass pass;
  };

  unsigned DecodeProc(int slot);
  // One pass of a slot up to taking a unit: binding, pacing, the slot's status copies and
  // the unit itself.
  PassResult TakeUnit(int slot, DecodePass& pass);

  DecodeSlots& m_display;
  DisplayHost& m_host;
  std::unique_ptr<DecodeThread[]> m_decoders;
};

}  // namespace vms
