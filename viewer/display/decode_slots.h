// What the decoder pool needs of the display: each slot's binding and decoding switches,
// the step its pictures are converted at, and where its status copies, pictures and counts
// go. The display implements it; every call takes the display's locks it needs itself, in
// the order display.h gives, so the pool holds none of them.
#pragma once

#include <cstdint>

namespace vms {

struct ChannelStatusCopy;
struct PictureBuffer;
struct ScreenBinding;

class DecodeSlots {
 public:
  // The slot's binding, its four fields read together.
  virtual ScreenBinding Binding(int slot) = 0;
  // The number of visible screens, and the switch that stops all decoding.
  virtual int SplitMode() = 0;
  virtual int LivePause() const = 0;
  // Units the slot decodes after each sequence parameter set.
  virtual int DecodingFrameLimit(int slot) = 0;
  // The bound channel's status bytes, copied for the slot's screen.
  virtual void SetSlotStatus(int slot, const ChannelStatusCopy& status) = 0;
  // The step at which a picture of that size decoded by the slot is converted: 1 in split
  // mode 1 and for a pair on no visible screen, else as coarse as the largest screen
  // showing the pair allows.
  virtual int ConversionStep(int slot, int pictureWidth, int pictureHeight) = 0;
  // Takes the slot's new picture in exchange for its previous buffer (CVmsDisplay's).
  virtual int StoreSlotPicture(int slot, int channel, int width, int height, int bytesPerPixel,
                               PictureBuffer& pixels, int pixelsWidth, int pixelsHeight, int step) = 0;
  // The slot's counts: a picture stored (decoded with the deblocking filter or not), a unit
  // taken and not decoded, a unit whose decoding reported errors.
  virtual void CountDecoded(int slot, bool loopFilter) = 0;
  virtual void CountDropped(int slot) = 0;
  virtual void CountError(int slot) = 0;

 protected:
  ~DecodeSlots() = default;
};

}  // namespace vms
