// Sound devices in place of waveIn / waveOut. Audio is G.711 mu-law in both directions:
// 8000 samples per second, mono, one byte per sample.
//
// The device is chosen by the environment variable VMS_AUDIO_DEVICE, read at each open:
//   unset or empty  the ALSA "default" device; when ALSA has no sound card, or the device
//                   takes neither mu-law nor 16-bit samples, the null device for output
//                   and no device for input
//   null            the null device: output is discarded, input is silence at real-time pace
//   file:PREFIX     the file device: output is appended to PREFIX.out as the mu-law bytes
//                   played (after the volume); input is read from PREFIX.in at real-time
//                   pace, from its start again at its end (an empty file reads as silence).
//                   The open fails when the file cannot be opened.
// Any other value is taken as unset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace wave {

inline constexpr unsigned kBytesPerSecond = 8000;
// The code the encoder gives for a zero sample.
inline constexpr uint8_t kMuLawZero = 0xFF;
// Full volume: samples are played as they are.
inline constexpr uint16_t kFullVolume = 0xFFFF;

// G.711 mu-law: the 16-bit linear value of a code, and the code of a 16-bit sample.
int16_t MuLawToLinear(uint8_t code);
uint8_t LinearToMuLaw(int16_t sample);
// The code of the sample of `code` scaled by volume / 65535 (truncated toward zero).
uint8_t ScaleMuLaw(uint8_t code, uint16_t volume);

enum class DeviceKind { Alsa, Null, File };

class Output {
 public:
  virtual ~Output() = default;
  virtual DeviceKind Kind() const = 0;
  // Queues mu-law bytes to be played at volume (0..65535) and returns at once with the
  // number of bytes taken: what does not fit in the device's buffer is dropped. One
  // writing thread at a time.
  virtual size_t Write(const uint8_t* mulaw, size_t len, uint16_t volume) = 0;
};

// An output device holding at most about bufferBytes unplayed bytes (1..65536); nullptr
// when the chosen device cannot be opened.
std::unique_ptr<Output> OpenOutput(size_t bufferBytes);

class Input {
 public:
  // Stops the capture and waits for its thread (a pumping wait on a window thread).
  virtual ~Input() = default;
  virtual DeviceKind Kind() const = 0;
};

// Receives each captured block on the capture thread.
using BlockHandler = std::function<void(const uint8_t* mulaw, size_t len)>;

// Starts capturing at once: every blockBytes bytes (1..65536) captured are passed to
// onBlock, on a thread of the device's own. nullptr when the chosen device cannot be
// opened or onBlock is empty; *why (when given) then says why.
std::unique_ptr<Input> OpenInput(size_t blockBytes, BlockHandler onBlock, std::string* why = nullptr);

}  // namespace wave
