// Pieces shared by the sound devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/wave.h"

class Event;

namespace wave::detail {

// Where the bytes of a capture come from; used by the capture thread only.
class Source {
 public:
  virtual ~Source() = default;
  // Fills block with len bytes. False when stop was set first or the device failed: the
  // capture then ends.
  virtual bool Fill(uint8_t* block, size_t len, Event& stop) = 0;
};

// The ALSA "default" device; nullptr when ALSA has no such device or it takes neither
// mu-law nor 16-bit samples at 8000 samples per second (*why then says which).
std::unique_ptr<Output> OpenAlsaOutput(size_t bufferBytes);
std::unique_ptr<Source> OpenAlsaSource(size_t blockBytes, std::string* why);

}  // namespace wave::detail
