// What the recorder simulator received from the control under test, read back as command
// payloads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/recorder-sim/simulator.h"

namespace testing_support {

// The payloads of the requests with a command code that a channel's stream received,
// oldest first.
inline std::vector<std::vector<uint8_t>> Payloads(const recsim::Simulator& sim, int stream, int code) {
  std::vector<std::vector<uint8_t>> out;
  for (const recsim::ReceivedRequest& r : sim.Requests(stream))
    if (r.code == code) out.push_back(r.payload);
  return out;
}

// The first bytes of a payload; all of it when it is shorter.
inline std::vector<uint8_t> PayloadStart(const std::vector<uint8_t>& payload, size_t bytes) {
  return std::vector<uint8_t>(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(std::min(bytes, payload.size())));
}

}  // namespace testing_support
