// The decoder pool. The decode thread of a screen slot takes the access units of the pair
// the slot owns from the engine's frame queue, opens a decoder for the size its sequence
// parameter set gives, decodes, converts to BGRA and hands each picture to the slot. A
// slot with nothing to do waits on its wake event until there is something new for it.
#include <algorithm>
#include <cstring>

#include "platform/win/thread.h"
#include "viewer/commands.h"
#include "viewer/display/decoder.h"
#include "viewer/display/decoder_pool.h"
#include "viewer/display/display.h"

namespace vms {
namespace {

constexpr size_t kUnitBytes = 512 * 1024;
constexpr int kPacingMs = 33;
// After a picture buffer could not be had, the thread tries again this much later.
constexpr unsigned kRetryMs = 10;
// A pair whose largest screen shows its pictures at half their size or less (converted at
// this step or coarser) is decoded without the deblocking filter: the thinned picture
// hardly shows the block edges it smooths, and the filter is a share of the decoding.
constexpr int kSkipLoopFilterStep = 2;

int32_t PairKey(int site, int channel) { return (site << 8) | channel; }

}  // namespace

void DecoderPool::Start() {
  for (int i = 0; i < kScreens; ++i) {
    DecodeThread& d = m_decoders[i];
    d.running.store(1);
    d.thread = Thread::CreateSuspended([this, i] { return DecodeProc(i); });
    if (d.thread) {
      d.thread->Resume();
    } else {
      d.running.store(0);
    }
  }
}

void DecoderPool::Stop() {
  for (int i = 0; i < kScreens; ++i) m_decoders[i].running.store(0);
  WakeAll();
  for (int i = 0; i < kScreens; ++i) {
    DecodeThread& d = m_decoders[i];
    if (!d.thread) continue;
    d.thread->Join(INFINITE);
    d.thread.reset();
  }
}

void DecoderPool::PairUpdated(int site, int channel) {
  if (site < 0 || site >= kMaxSites || channel >= kMaxChannels) return;
  for (int i = 0; i < kScreens; ++i) {
    DecodeThread& d = m_decoders[i];
    const int32_t key = d.pair.load();
    if (key < 0 || key >> 8 != site || (channel >= 0 && (key & 0xFF) != channel)) continue;
    d.wake.Set();
  }
}

void DecoderPool::WakeAll() {
  for (int i = 0; i < kScreens; ++i) {
    m_decoders[i].relook.store(true);
    m_decoders[i].wake.Set();
  }
}

DecoderPool::PassResult DecoderPool::TakeUnit(int slot, DecodePass& pass) {
  PassResult result;
  DecodeThread& self = m_decoders[slot];
  uint64_t ticket = 0;
  const ScreenBinding b = m_display.Binding(slot, &ticket);
  if (b.site != pass.lastSite || b.channel != pass.lastChannel) {
    pass.rebound = true;
    pass.lastSite = b.site;
    pass.lastChannel = b.channel;
  }
  if (b.site < 0 || b.site >= kMaxSites || b.channel < 0 || b.channel >= kMaxChannels || b.decodesItself == 0) {
    self.pair.store(-1);
    return result;
  }
  // Published before the site and its queue are looked at: a login, a status or a unit
  // that comes after the look finds the pair and sets the wake event.
  self.pair.store(PairKey(b.site, b.channel));
  if (m_display.LivePause() == 1 || m_host.ChannelCount(b.site) == 0) return result;

  // Live pictures of a few large screens are decoded at the timer's pace; a recording
  // played faster than it was recorded is decoded as fast as the device sends it.
  if (m_host.HasTimer() && m_display.SplitMode() <= 10) {
    const int64_t elapsed = static_cast<int64_t>(m_host.Ticks() - pass.start);
    if (!m_host.PacedDecoding(b.site)) {
      pass.nextDue = elapsed;
    } else {
      // A thread that waited for units has no pictures to catch up on: the next is due
      // at once, the one after it a period later. One that fell behind decoding catches
      // up without waiting.
      if (pass.waited) pass.nextDue = std::max(pass.nextDue, elapsed - kPacingMs);
      const int64_t early = kPacingMs - (elapsed - pass.nextDue);
      if (early > 0) {
        result.waitMs = static_cast<unsigned>(early);
        return result;
      }
      pass.nextDue += kPacingMs;
    }
  }
  pass.waited = false;

  // The decoder takes the unit by reference; while it holds the last one, another
  // buffer is taken.
  uint8_t* const unit = pass.input.Prepare(kUnitBytes);
  if (unit == nullptr) {
    result.waitMs = kRetryMs;
    return result;
  }

  ChannelStatusCopy status;
  m_host.ReadChannelStatus(b.site, b.channel, &status);
  m_display.SetSlotStatus(slot, status);

  const int got = m_host.PopAccessUnit(b.site, b.channel, unit, kUnitBytes);
  if (got <= 0 || static_cast<size_t>(got) > kUnitBytes) return result;
  // The decoder reads a little past the unit: the padding is zero.
  std::memset(unit + got, 0, kDecoderInputPadding);
  pass.binding = b;
  pass.ticket = ticket;
  result.took = true;
  result.length = static_cast<size_t>(got);
  return result;
}

unsigned DecoderPool::DecodeProc(int slot) {
  DecodeThread& self = m_decoders[slot];
  DecodePass& pass = self.pass;
  Sleep(10);
  pass.start = m_host.HasTimer() ? m_host.Ticks() : 0;
  pass.nextDue = kPacingMs;

  DecoderLog log(slot);
  H264Decoder decoder;
  decoder.SetLog(&log);
  int decoderWidth = 0;
  int decoderHeight = 0;
  uint8_t spsBytes[512];
  ColourConverter converter;
  PictureBuffer converted;
  bool ready = false;
  int count = 0;
  // The last picture when it was stored thinned out: the decoder keeps it, so that it can
  // be converted again at a finer step when its screen grows and no new picture comes
  // (a paused, stalled or key-picture-only stream), under the ticket it was decoded for.
  struct Held {
    bool valid = false;
    uint64_t ticket = 0;
    int channel = 0;
    int step = 1;
  } held;
  const auto dropHeld = [&] {
    decoder.DropHeldPicture();
    held.valid = false;
  };
  const auto refineHeld = [&] {
    H264DecPicture kept;
    if (!held.valid || !decoder.HeldPicture(&kept)) return;
    int step = m_display.ShownStep(slot, kept.width, kept.height);
    if (step <= 0 || step >= held.step) return;
    while (step > 1 && (ColourConverter::ConvertedSide(kept.width, step) < 16 ||
                        ColourConverter::ConvertedSide(kept.height, step) < 16)) {
      --step;
    }
    int width = 0;
    int height = 0;
    if (!converted.Reserve(ColourConverter::BgraBytes(kept.width, kept.height, step)) ||
        !converter.ToBgra(kept, step, converted.bytes.get(), &width, &height) ||
        m_display.StoreDecodedPicture(slot, held.ticket, held.channel, kept.width, kept.height, 4, converted, width,
                                      height, step) != 1) {
      dropHeld();
      return;
    }
    held.step = step;
    if (step == 1) dropHeld();
  };

  // A pass that finds nothing to do waits on the slot's wake event (or, for a unit the
  // pacing holds back, until it is due). A wake that comes while the thread works leaves
  // the event set, so the next wait ends at once and nothing is missed.
  while (self.running.load() == 1) {
    if (self.relook.exchange(false)) refineHeld();
    const PassResult taken = TakeUnit(slot, pass);
    if (!taken.took) {
      self.wake.Wait(taken.waitMs);
      pass.waited = true;
      continue;
    }
    const size_t length = taken.length;
    if (pass.rebound) {
      // Nothing of the pair before comes out for the new one: not a picture the decoder
      // holds back for reordering, nor one kept for its screen.
      ready = false;
      pass.rebound = false;
      decoder.Close();
      decoderWidth = decoderHeight = 0;
      held.valid = false;
    }
    const ScreenBinding b = pass.binding;
    uint8_t* const unit = pass.input.Data();

    // A key unit has its sequence parameter set first, after any delimiters and SEI.
    const int lead = FindLeadingNal(unit, length);
    if (lead >= 0 && (unit[lead] & 0x1F) == kNalSps) {
      const size_t sps = static_cast<size_t>(lead);
      const int spsEnd = FindSpsEnd(unit, length, sps);
      if (spsEnd < 0) {
        m_display.CountDropped(slot);
        continue;
      }
      const size_t n = UnescapeNal(unit + sps, static_cast<size_t>(spsEnd) - sps, spsBytes, sizeof spsBytes);
      int width = 0;
      int height = 0;
      int refs = 2;
      if (ParseSps(spsBytes, n, &width, &height) != 0) width = height = 0;
      if (m_host.HighResolutionDevice(b.site)) {
        width = 1920;
        height = 1088;
        refs = 5;
      }
      if (width > kMaxPictureWidth || height > kMaxPictureHeight) {
        // Larger pictures than the screens take are refused until the next SPS.
        decoder.Close();
        decoderWidth = decoderHeight = 0;
        ready = false;
        m_display.CountDropped(slot);
        continue;
      }
      if (width > 0 && height > 0 && (!decoder.IsOpen() || width != decoderWidth || height != decoderHeight)) {
        H264DecAttr attr;
        attr.maxWidthMbs = static_cast<uint32_t>(width / 16);
        attr.maxHeightMbs = static_cast<uint32_t>(height / 16);
        attr.refFrames = static_cast<uint32_t>(refs);
        if (decoder.Open(attr)) {
          decoderWidth = width;
          decoderHeight = height;
        } else {
          decoderWidth = decoderHeight = 0;
        }
      }
      // The filter is left out only from a key unit on, so that a screen grown since
      // shows exact pictures from its next key unit.
      if (decoder.IsOpen()) {
        decoder.SkipLoopFilter(m_display.ConversionStep(slot, width, height) >= kSkipLoopFilterStep);
      }
      count = 1;
      ready = true;
    } else {
      if (count >= m_display.DecodingFrameLimit(slot)) {
        ready = false;
        m_display.CountDropped(slot);
        continue;
      }
      ++count;
      if (lead >= 0 && unit[lead] == 0x01) {  // a slice no other picture refers to
        m_display.CountDropped(slot);
        continue;
      }
    }

    if (!decoder.IsOpen() || !ready) {
      m_display.CountDropped(slot);
      continue;
    }
    H264DecPicture picture;
    const int r = decoder.DecodeFrame(pass.input, length, &picture);
    if (log.TakeError() || r == kDecError) m_display.CountError(slot);
    if (r == kDecNoPicture) continue;
    if (r == kDecBadHandle) {
      decoder.Close();
      decoderWidth = decoderHeight = 0;
      continue;
    }
    if (r != kDecPicture) {
      // The slot keeps the picture it has.
      m_display.CountDropped(slot);
      continue;
    }
    m_host.CountPicture();
    const bool filtered = !decoder.SkipsLoopFilter();
    if (picture.width > kMaxPictureWidth || picture.height > kMaxPictureHeight) {
      decoder.Close();
      decoderWidth = decoderHeight = 0;
      ready = false;
      m_display.CountDropped(slot);
      continue;
    }
    // The step for the picture's own size and the screens that show it now.
    int step = m_display.ConversionStep(slot, picture.width, picture.height);
    while (step > 1 && (ColourConverter::ConvertedSide(picture.width, step) < 16 ||
                        ColourConverter::ConvertedSide(picture.height, step) < 16)) {
      --step;
    }
    // A screen that grew has the filter back at once; the pictures up to the next key
    // unit refer to ones decoded without it.
    if (step < kSkipLoopFilterStep && !filtered) decoder.SkipLoopFilter(false);
    if (!converted.Reserve(ColourConverter::BgraBytes(picture.width, picture.height, step))) {
      ready = false;
      Sleep(kRetryMs);
      continue;
    }
    int width = 0;
    int height = 0;
    const bool convertedOk = converter.ToBgra(picture, step, converted.bytes.get(), &width, &height);
    if (convertedOk && step > 1) {
      decoder.HoldPicture();
      held = Held{true, pass.ticket, b.channel, step};
    } else {
      decoder.ReleasePicture();
      dropHeld();
    }
    if (!convertedOk) {
      m_display.CountDropped(slot);
      continue;
    }
    // The picture first, then its count: whoever sees the count finds the picture. A
    // picture decoded for the binding before a change of it is not stored.
    if (m_display.StoreDecodedPicture(slot, pass.ticket, b.channel, picture.width, picture.height, 4, converted, width,
                                      height, step) != 1) {
      dropHeld();
      m_display.CountDropped(slot);
      continue;
    }
    m_display.CountDecoded(slot, filtered);
  }
  decoder.Close();
  return 0;
}

}  // namespace vms
