// What the display needs from the control that owns it: the engine's frame queues and
// per-site state, the pacing timer, the live-video command and the window it draws for.
// The control implements it over its engine and timer, which outlive the display; tests
// implement it with fakes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vms {

// A channel's status bytes and the site's disk-space word, as the screen keeps them.
struct ChannelStatusCopy {
  int32_t videoLoss = 0;
  int32_t alarm = 0;
  int32_t motion = 0;
  int32_t sensor = 0;
  int32_t record = 0;
  int32_t covert = 0;
  int32_t noAuthority = 0;
  int32_t diskSpace = 0;
  int32_t liveTime = 0;
};

struct ClientSize {
  int32_t width = 0;
  int32_t height = 0;
};

class DisplayHost {
 public:
  // Engine. Every call may come from any thread; site is 0..63 and channel 0..15.
  virtual bool HasEngine() = 0;
  // The site's channel count from its login reply; 0 until it is logged in.
  virtual int ChannelCount(int site) = 0;
  // The site's device is one of the high-resolution models.
  virtual bool HighResolutionDevice(int site) = 0;
  virtual void ReadChannelStatus(int site, int channel, ChannelStatusCopy* out) = 0;
  // The oldest access unit of the channel copied to out (at most cap bytes): its length,
  // or a negative value when there is none.
  virtual int PopAccessUnit(int site, int channel, uint8_t* out, size_t cap) = 0;
  virtual bool IsConnected(int site) = 0;
  // The site's connection was made in live mode.
  virtual bool LiveMode(int site) = 0;
  // Live video of the channel on (1) or off (0); only queues the request.
  virtual void LiveVideo(int site, int channel, int on) = 0;
  // The site's pictures are decoded at the pacing timer's pace (live video) rather than as
  // fast as the device sends them (recordings played faster than recorded).
  virtual bool PacedDecoding(int /*site*/) { return true; }

  // The pacing timer: its 1 ms tick count and the count of pictures of the current second.
  virtual bool HasTimer() = 0;
  virtual uint64_t Ticks() = 0;
  virtual void CountPicture() = 0;

  // The control: its OEM variant, its client area, and the signal that a new frame was
  // composed (called by the render thread).
  virtual int OemVariant() = 0;
  virtual ClientSize GetClientSize() = 0;
  virtual void Present() = 0;

 protected:
  ~DisplayHost() = default;
};

}  // namespace vms
