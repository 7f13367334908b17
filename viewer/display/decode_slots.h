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
  // The slot's binding, its four fields read together, and the ticket under which the
  // pictures decoded for it are stored: every change of the slot's binding takes a new
  // ticket, so that a picture decoded for the binding before is refused.
  virtual ScreenBinding Binding(int slot, uint64_t* ticket) = 0;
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
  // The step at which the slot's pair is shown on the current page (as ConversionStep), or
  // 0 when no visible screen shows it.
  virtual int ShownStep(int slot, int pictureWidth, int pictureHeight) = 0;
  // Takes the slot's new picture, decoded for the binding of that ticket, in exchange for
  // its previous buffer (CVmsDisplay's StoreSlotPicture); 0 and nothing stored when the
  // slot's binding changed since the ticket was read.
  virtual int StoreDecodedPicture(int slot, uint64_t ticket, int channel, int width, int height, int bytesPerPixel,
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
