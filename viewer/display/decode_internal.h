// What a decode thread keeps from one pass to the next; shared by the display's source
// files.
#pragma once

#include <cstdint>

#include "viewer/display/decoder.h"
#include "viewer/display/display.h"

namespace vms {

// The state of a slot's passes up to the unit taken: the decode thread's while it runs,
// the poller's while the thread is parked.
struct CVmsDisplay::DecodePass {
  uint64_t start = 0;     // the pacing timer's tick when the thread began
  int64_t nextDue = 0;    // pacing: when, in ms after start, the next unit is due
  int32_t lastSite = -2;  // the binding the last pass saw
  int32_t lastChannel = -2;
  bool rebound = false;   // the binding changed since the decode thread last looked
  ScreenBinding binding;  // the binding the unit was taken for
  DecoderInput input;     // the unit taken
};

}  // namespace vms
