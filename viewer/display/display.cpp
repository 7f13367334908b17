/*
 * Keeps the state of the screen wall: the grid of split modes and positions, the binding of each
 * slot to a site and channel, the per-slot status, and the pictures the slots show. It owns the
 * decoder pool and the render thread and starts both in the constructor. Each slot's picture sits
 * under its own lock with a ticket and a serial. A binding change bumps the ticket, so a decode
 * thread storing a picture decoded under the old one is refused, and every stored or cleared
 * picture bumps the serial the render thread compares. Whenever bindings, page positions, the mode
 * or the pause switch change, the decode threads are woken through the pool. Render work is asked
 * for through RenderEvents bits. Where both locks are taken, the display lock comes first and the
 * picture lock second.
 */
#include "viewer/display/display.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstring>
#include <new>

#include "viewer/commands.h"
#include "viewer/display/decoder.h"
#include "viewer/display/decoder_pool.h"
#include "viewer/display/layout.h"
#include "viewer/display/render_internal.h"

namespace vms {
namespace {

bool SiteOk(int site) { return site >= 0 && site < kMaxSites; }
// Unbound slots hold site and channel -1, so this also tells a bound slot from an empty one.
bool RealPair(int site, int channel) { return SiteOk(site) && channel >= 0 && channel < kMaxChannels; }

// One counter for the process: only every fourth dragging move is acted on.
std::atomic<uint32_t> g_moveCounter{0};

}  // namespace

// The old contents are not kept: a larger request replaces the buffer outright. If allocation
// fails, bytes is null, capacity is 0 and the next call allocates again.
bool PictureBuffer::Reserve(size_t n) {
  if (n <= capacity && bytes) return true;
  bytes.reset(new (std::nothrow) uint8_t[n]);
  capacity = bytes ? n : 0;
  return bytes != nullptr;
}

CVmsDisplay::CVmsDisplay(DisplayHost* host)
    : m_host(host),
      m_pictures(new PictureSlot[kScreens]),
      m_presented(std::make_shared<PresentedFrame>()),
      m_pool(new DecoderPool(*this, *host)),
      m_events(new RenderEvents),
      m_render(new RenderState) {
  // Until the render thread sizes its frame to the window, layouts use the screen's size.
  m_backBufferWidth = 1920;
  m_backBufferHeight = 1080;
  // The primary screen is asked only when a QGuiApplication exists; under a plain core application
  // the sizes stay 1920 x 1080.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      m_backBufferWidth = screen->size().width();
      m_backBufferHeight = screen->size().height();
    }
  }
  for (int i = 0; i < kScreens; ++i) m_pictures[i].picture.slot = i;
  for (auto& f : m_osd) f.store(1);

  m_renderThread = Thread::CreateSuspended([this] { return RenderProc(); });
  if (m_renderThread) m_renderThread->Resume();

  // Every slot starts unbound, as its own owner with decodesItself 1. TakeUnit then finds the site
  // out of range and publishes no pair.
  for (int i = 0; i < kScreens; ++i) m_bindings[i] = ScreenBinding{-1, -1, i, 1};
  InitColourConversion();
  // Started after the bindings are set, so the first pass of each decode thread reads a defined
  // binding.
  m_pool->Start();
  m_autoLive.store(1);
  m_livePause.store(0);
}

CVmsDisplay::~CVmsDisplay() { Stop(); }

void CVmsDisplay::Stop() {
  // Stop may run twice, once explicitly and once from the destructor; the flag makes the second
  // call return.
  if (m_stopped) return;
  m_stopped = true;
  // The pool is joined first, so no decode thread stores a picture or sets a render event once the
  // render thread has ended.
  m_pool->Stop();
  m_events->Set(RenderEvents::kStop);
  if (m_renderThread) {
    m_renderThread->Join(INFINITE);
    m_renderThread.reset();
  }
}

ClientSize CVmsDisplay::Client() { return m_host->GetClientSize(); }

ScreenDrawing CVmsDisplay::FullScreenDrawing() {
  return ScreenDrawing{Client(), m_backBufferWidth, m_backBufferHeight, m_pictureScale};
}

// ---------------------------------------------------------------------------------------
// The screen grid: split modes, pages, positions and selection

int CVmsDisplay::SetSplitModeLocked(int pos, int mode) {
  // An invalid mode changes nothing and returns -1; callers wake the pool only on 1.
  if (!IsSplitMode(mode)) return -1;
  m_grid.SetMode(pos, mode);
  m_nav.NewSplitMode(m_grid.FirstPos(), mode == 1);

  // Page positions below the mode come first in the loop, so a pair on the page is asked on before
  // any off-page copy of it is reached. With mode 4 and the pair at positions 2 and 9, position 2
  // asks on and marks it handled, and position 9 is skipped. Off-page slots that only show another
  // slot's decoding are left alone. Pairs of unconnected sites are not marked, so a later slot of
  // theirs is looked at again.
  if (m_autoLive.load() == 1 && m_host->HasEngine() && m_host->LiveMode(0)) {
    bool handled[kMaxSites][kMaxChannels] = {};
    for (int j = 0; j < kScreens; ++j) {
      const int s = m_grid.PageSlot(j);
      const ScreenBinding& b = m_bindings[s];
      if (!RealPair(b.site, b.channel) || handled[b.site][b.channel]) continue;
      if (!m_host->IsConnected(b.site)) continue;
      if (j < mode) {
        m_host->LiveVideo(b.site, b.channel, 1);
        handled[b.site][b.channel] = true;
      } else if (b.decodesItself == 1) {
        m_host->LiveVideo(b.site, b.channel, 0);
        handled[b.site][b.channel] = true;
      }
    }
  }
  return 1;
}

int CVmsDisplay::SetSplitMode(int pos, int mode) {
  int r;
  {
    MutexLock l(m_lock);
    r = SetSplitModeLocked(pos, mode);
  }
  if (r == 1) {
    // The pacing of the decode threads depends on the mode.
    m_pool->WakeAll();
    Redraw();
  }
  return r;
}

int CVmsDisplay::HitTest(int x, int y) {
  MutexLock l(m_lock);
  return m_grid.HitTest(x, y, Client());
}

// The grid's mode is atomic: read without the display lock.
int CVmsDisplay::SplitMode() NO_THREAD_SAFETY_ANALYSIS { return m_grid.Mode(); }

int CVmsDisplay::Selected() {
  MutexLock l(m_lock);
  return m_grid.Selected();
}

int CVmsDisplay::FirstPos() {
  MutexLock l(m_lock);
  return m_grid.FirstPos();
}

// Returns 0 for a valid slot whether or not the selection changed; it redraws only on a change.
int CVmsDisplay::SetSelected(int slot) {
  if (!SlotOk(slot)) return -1;
  bool changed;
  {
    MutexLock l(m_lock);
    changed = m_grid.Selected() != slot;
    m_grid.Select(slot);
  }
  if (changed) Redraw();
  return 0;
}

int CVmsDisplay::ResetPositions() {
  {
    MutexLock l(m_lock);
    m_grid.ResetPositions();
  }
  Redraw();
  return 0;
}

int CVmsDisplay::SetPositions(const int32_t map[kScreens]) {
  if (!ScreenGrid::IsPositionMap(map)) return -1;
  {
    MutexLock l(m_lock);
    m_grid.SetPositions(map);
  }
  // Page positions decide which screens show a pair and at what size, so the decode threads look
  // again.
  m_pool->WakeAll();
  ContentChanged();
  return 0;
}

int CVmsDisplay::PositionOf(int slot) {
  if (slot >= kScreens) return -1;
  MutexLock l(m_lock);
  return m_grid.PositionOf(slot);
}

int CVmsDisplay::PageIndexOf(int slot) {
  if (slot >= kScreens) return -1;
  MutexLock l(m_lock);
  return m_grid.PageIndexOf(slot);
}

int CVmsDisplay::PositionAt(int k) {
  if (!SlotOk(k)) return -1;
  MutexLock l(m_lock);
  return m_grid.PositionAt(k);
}

// ---------------------------------------------------------------------------------------
// Bindings

bool CVmsDisplay::PairShownLocked(int site, int channel) {
  // Counts every slot, on the current page or not.
  for (const ScreenBinding& b : m_bindings)
    if (b.site == site && b.channel == channel) return true;
  return false;
}

bool CVmsDisplay::PairOwnedLocked(int site, int channel) {
  for (const ScreenBinding& b : m_bindings)
    if (b.site == site && b.channel == channel && b.decodesItself == 1) return true;
  return false;
}

// The first slot that still shows the pair becomes the owner of its decoding.
void CVmsDisplay::HandOverLocked(int site, int channel) {
  // The lowest-numbered slot with the pair wins. With the pair on slots 3, 7 and 12 after slot 3
  // leaves it, slot 7 decodes and slot 12 gets owner 7 and decodesItself 0.
  int first = -1;
  for (int j = 0; j < kScreens; ++j) {
    if (m_bindings[j].site == site && m_bindings[j].channel == channel) {
      first = j;
      break;
    }
  }
  if (first < 0) return;
  for (int j = 0; j < kScreens; ++j) {
    ScreenBinding& b = m_bindings[j];
    if (b.site != site || b.channel != channel) continue;
    b.owner = first;
    b.decodesItself = j == first ? 1 : 0;
  }
  // The new owner's thread must publish the pair and start reading its queue, so every thread
  // looks again.
  m_pool->WakeAll();
  ContentChanged();
}

int CVmsDisplay::BindScreen(int slot, int site, int channel) {
  if (!SlotOk(slot) || !RealPair(site, channel)) return -1;
  MutexLock l(m_lock);
  int j = -1;
  // A slot that already decodes the pair is looked for among the others; the slot being bound is
  // skipped, so it can become the owner again.
  for (int k = 0; k < kScreens; ++k) {
    const ScreenBinding& b = m_bindings[k];
    if (k != slot && b.site == site && b.channel == channel && b.decodesItself == 1) {
      j = k;
      break;
    }
  }
  const ScreenBinding old = m_bindings[slot];
  m_bindings[slot] = j < 0 ? ScreenBinding{site, channel, slot, 1} : ScreenBinding{site, channel, j, 0};
  // The ticket is bumped by NewSlotBinding, so a picture of the old pair still being decoded is
  // refused when stored.
  ClearSlotStatus(slot);
  NewSlotBinding(slot);
  if (RealPair(old.site, old.channel)) {
    // Only an old owner hands over, and only if no other slot owns the pair. When no slot shows
    // the pair any more, its live video is stopped.
    if (old.decodesItself == 1 && !PairOwnedLocked(old.site, old.channel)) HandOverLocked(old.site, old.channel);
    if (!PairShownLocked(old.site, old.channel)) m_host->LiveVideo(old.site, old.channel, 0);
  }
  m_pool->WakeAll();
  return 0;
}

int CVmsDisplay::UnbindScreen(int slot) {
  if (!SlotOk(slot)) return -1;
  MutexLock l(m_lock);
  const ScreenBinding old = m_bindings[slot];
  m_bindings[slot] = ScreenBinding{-1, -1, slot, 1};
  NewSlotBinding(slot);
  ClearSlotStatus(slot);
  // A slot that only showed another slot's decoding leaves its pair as it is. An owner hands over
  // if the pair is still shown and otherwise stops its live video.
  if (RealPair(old.site, old.channel) && old.decodesItself == 1 && !PairOwnedLocked(old.site, old.channel)) {
    if (PairShownLocked(old.site, old.channel)) {
      HandOverLocked(old.site, old.channel);
    } else {
      m_host->LiveVideo(old.site, old.channel, 0);
    }
  }
  m_pool->WakeAll();
  return 0;
}

void CVmsDisplay::ReleaseSiteScreens(int site) {
  if (!SiteOk(site)) return;
  MutexLock l(m_lock);
  // All slots of the site are cleared in one pass, so no slot is left to take over and no handover
  // or live request is made.
  for (int i = 0; i < kScreens; ++i) {
    if (m_bindings[i].site != site) continue;
    m_bindings[i] = ScreenBinding{-1, -1, i, 1};
    NewSlotBinding(i);
    ClearSlotStatus(i);
  }
  m_pool->WakeAll();
}

void CVmsDisplay::SetSiteLive(int site, bool live) {
  if (!SiteOk(site)) return;
  MutexLock l(m_lock);
  // Slots of the site keep their bindings; only their pictures are cleared, bumping each serial.
  m_siteLost[site] = !live;
  for (int i = 0; i < kScreens; ++i) {
    if (m_bindings[i].site == site) ClearSlotPicture(i);
  }
}

void CVmsDisplay::AskSiteLiveAgain(int site) {
  if (!SiteOk(site) || !m_host->HasEngine()) return;
  MutexLock l(m_lock);
  // With auto live only the current page, positions below the mode, is asked; otherwise every
  // slot.
  const bool pageOnly = m_autoLive.load() == 1;
  const int mode = m_grid.Mode();
  bool asked[kMaxChannels] = {};
  for (int j = 0; j < kScreens; ++j) {
    if (pageOnly && j >= mode) break;
    const ScreenBinding& b = m_bindings[pageOnly ? m_grid.PageSlot(j) : j];
    // The asked flags are per channel, so a channel shown on several screens is asked once.
    if (b.site != site || !RealPair(b.site, b.channel) || asked[b.channel]) continue;
    m_host->LiveVideo(site, b.channel, 1);
    asked[b.channel] = true;
  }
}

int CVmsDisplay::GetScreenInfo(int slot) {
  if (!SlotOk(slot)) return -1;
  MutexLock l(m_lock);
  const ScreenBinding& b = m_bindings[slot];
  if (b.site < 0 || b.channel < 0) return -1;
  // Site in the upper bits, channel in the lower 16: site 2, channel 5 gives 0x20005, which is
  // 131077.
  return (b.site << 16) | b.channel;
}

// No display lock is taken: the pool only compares the pairs its threads published.
void CVmsDisplay::ChannelUpdated(int site, int channel) { m_pool->PairUpdated(site, channel); }

ScreenBinding CVmsDisplay::Binding(int slot) {
  uint64_t ticket = 0;
  return Binding(slot, &ticket);
}

ScreenBinding CVmsDisplay::Binding(int slot, uint64_t* ticket) {
  if (!SlotOk(slot)) return ScreenBinding{-1, -1, -1, 0};
  MutexLock l(m_lock);
  PictureSlot& p = m_pictures[slot];
  // The ticket is read under both locks. Binding changes bump it through NewSlotBinding while
  // holding the display lock, so the binding and ticket returned belong together.
  MutexLock pl(p.lock);
  *ticket = p.ticket;
  return m_bindings[slot];
}

// ---------------------------------------------------------------------------------------
// Switches

void CVmsDisplay::SetOsdFlag(OsdFlag which, int on) {
  // The exchange returns the old value, so content is redrawn only when the flag really changes.
  if (m_osd[static_cast<size_t>(which)].exchange(on) != on) ContentChanged();
}

int CVmsDisplay::SetScreenName(int slot, const char16_t* text, size_t length) {
  if (!SlotOk(slot)) return -1;
  MutexLock l(m_lock);
  char16_t* name = m_slots[slot].name;
  size_t n = 0;
  // At most 39 characters are copied, stopping at a NUL or the given length, and the rest is
  // filled with NULs. The 40-character name therefore always ends in a NUL; null text gives an
  // empty name.
  for (; text != nullptr && n < length && n < 39 && text[n] != u'\0'; ++n) name[n] = text[n];
  std::fill(name + n, name + 40, u'\0');
  ContentChanged();
  return 0;
}

int CVmsDisplay::SetStatusText(int line, const char16_t* text, size_t length) {
  if (line < 0 || line > 1) return -1;
  {
    MutexLock l(m_lock);
    // Null text clears the line; longer text is cut to kStatusTextChars.
    m_statusText[line].assign(text != nullptr ? text : u"", text != nullptr ? std::min(length, kStatusTextChars) : 0);
  }
  Redraw();
  return 0;
}

int CVmsDisplay::SetPictureScale(int percent) {
  // Only fill and the three fixed percentages are accepted; anything else returns -1 and changes
  // nothing.
  if (percent != kPictureFill && percent != 50 && percent != 100 && percent != 200) return -1;
  {
    MutexLock l(m_lock);
    m_pictureScale = percent;
  }
  Redraw();
  return 0;
}

int CVmsDisplay::PictureScale() {
  MutexLock l(m_lock);
  return m_pictureScale;
}

std::u16string CVmsDisplay::StatusText(int line) {
  if (line < 0 || line > 1) return {};
  MutexLock l(m_lock);
  return m_statusText[line];
}

std::u16string CVmsDisplay::ScreenName(int slot) {
  if (!SlotOk(slot)) return {};
  MutexLock l(m_lock);
  const char16_t* name = m_slots[slot].name;
  return std::u16string(name, std::find(name, name + 40, u'\0'));
}

int CVmsDisplay::SetDecodingFrameLimit(int slot, int n) {
  // Kept in an atomic and read by the decode thread without the display lock. Once that many units
  // have followed a key unit, the rest up to the next key unit are dropped.
  if (!SlotOk(slot) || n < 1 || n > 30) return -1;
  m_slots[slot].decodeFrameLimit.store(n);
  return 0;
}

int CVmsDisplay::DecodingFrameLimit(int slot) { return SlotOk(slot) ? m_slots[slot].decodeFrameLimit.load() : -1; }

void CVmsDisplay::SetLivePause(int on) {
  // Only a real change wakes the threads; while the pause is 1, TakeUnit takes no unit.
  if (m_livePause.exchange(on) != on) m_pool->WakeAll();
}

int CVmsDisplay::SetAutoLive(int on) {
  if (!m_host->HasEngine()) return -1;
  // Setting the same value returns 0 with no live requests.
  if (m_autoLive.load() == on) return 0;
  m_autoLive.store(on);
  if (on) {
    MutexLock l(m_lock);
    // Turning auto live on reapplies the current mode, which asks live video on for the page and
    // off for owners elsewhere. Turning it off asks every owned, connected pair on.
    SetSplitModeLocked(m_grid.FirstPos(), m_grid.Mode());
  } else {
    MutexLock l(m_lock);
    for (const ScreenBinding& b : m_bindings) {
      if (RealPair(b.site, b.channel) && b.decodesItself == 1 && m_host->IsConnected(b.site))
        m_host->LiveVideo(b.site, b.channel, 1);
    }
  }
  if (on) Redraw();
  return 0;
}

void CVmsDisplay::SetMultiAdapter(int flag) {
  // A change of the flag asks the render thread for a reset; setting the same value does nothing.
  if (m_multiAdapter.exchange(flag) != flag) SignalReset();
}

void CVmsDisplay::Redraw() { m_events->Set(RenderEvents::kRedraw); }
void CVmsDisplay::ContentChanged() { m_events->Set(RenderEvents::kContent); }
void CVmsDisplay::SignalReset() { m_events->Set(RenderEvents::kReset); }
void CVmsDisplay::SignalFrame() { m_events->Set(RenderEvents::kFrame); }

// ---------------------------------------------------------------------------------------
// Pictures

int CVmsDisplay::StoreSlotPicture(int slot, int channel, int width, int height, int bytesPerPixel,
                                  PictureBuffer& pixels) {
  // A picture stored at full size: the pixels held are the picture's own size, at step 1.
  return StoreSlotPicture(slot, channel, width, height, bytesPerPixel, pixels, width, height, 1);
}

int CVmsDisplay::StoreSlotPicture(int slot, int channel, int width, int height, int bytesPerPixel,
                                  PictureBuffer& pixels, int pixelsWidth, int pixelsHeight, int step) {
  // Pictures stored this way skip the ticket check that decoded pictures go through.
  return PutSlotPicture(slot, false, 0, channel, width, height, bytesPerPixel, pixels, pixelsWidth, pixelsHeight, step);
}

int CVmsDisplay::StoreDecodedPicture(int slot, uint64_t ticket, int channel, int width, int height, int bytesPerPixel,
                                     PictureBuffer& pixels, int pixelsWidth, int pixelsHeight, int step) {
  return PutSlotPicture(slot, true, ticket, channel, width, height, bytesPerPixel, pixels, pixelsWidth, pixelsHeight,
                        step);
}

int CVmsDisplay::PutSlotPicture(int slot, bool checkTicket, uint64_t ticket, int channel, int width, int height,
                                int bytesPerPixel, PictureBuffer& pixels, int pixelsWidth, int pixelsHeight, int step) {
  // A refused picture returns 0 and leaves the caller's buffer untouched. The held pixels may be
  // smaller than the picture, for a picture thinned at a step, but never larger, and the buffer
  // must cover them.
  if (!SlotOk(slot) || width <= 0 || height <= 0 || bytesPerPixel <= 0 || bytesPerPixel > 4 || !pixels.bytes ||
      width > kMaxPictureWidth || height > kMaxPictureHeight || step < 1 || pixelsWidth <= 0 ||
      pixelsHeight <= 0 || pixelsWidth > width || pixelsHeight > height ||
      pixels.capacity < static_cast<size_t>(pixelsWidth) * pixelsHeight * bytesPerPixel) {
    return 0;
  }
  PictureSlot& p = m_pictures[slot];
  MutexLock l(p.lock);
  // A picture decoded for the slot's binding before the last change is not its screen's.
  if (checkTicket && ticket != p.ticket) return 0;
  SlotPicture& s = p.picture;
  // The slot takes the caller's buffer and hands back its previous one. The decode thread
  // therefore reserves its converted buffer again before every conversion.
  std::swap(s.pixels, pixels);
  s.slot = slot;
  s.channel = channel;
  s.width = width;
  s.height = height;
  s.bytesPerPixel = bytesPerPixel;
  s.reserved = 0;
  s.pixelsWidth = pixelsWidth;
  s.pixelsHeight = pixelsHeight;
  s.step = step;
  // The render thread compares serials to know that the slot's picture changed.
  ++p.serial;
  ContentChanged();
  return 1;
}

int CVmsDisplay::CopySlotPicture(int slot, SlotPicture* out) {
  if (!SlotOk(slot) || out == nullptr) return 0;
  PictureSlot& p = m_pictures[slot];
  MutexLock l(p.lock);
  SlotPicture& s = p.picture;  // not const: clang 14 loses the lock of a const reference
  if (!s.HasPicture()) return 0;
  // Only the pixels held are copied, so a picture thinned at step 2 copies a quarter of the full
  // size.
  const size_t n = static_cast<size_t>(s.pixelsWidth) * s.pixelsHeight * s.bytesPerPixel;
  if (!out->pixels.Reserve(n)) return 0;
  std::memcpy(out->pixels.bytes.get(), s.pixels.bytes.get(), n);
  out->slot = s.slot;
  out->channel = s.channel;
  out->width = s.width;
  out->height = s.height;
  out->bytesPerPixel = s.bytesPerPixel;
  out->reserved = 0;
  out->pixelsWidth = s.pixelsWidth;
  out->pixelsHeight = s.pixelsHeight;
  out->step = s.step;
  return 1;
}

void CVmsDisplay::ClearSlotPicture(int slot) {
  if (!SlotOk(slot)) return;
  PictureSlot& p = m_pictures[slot];
  MutexLock l(p.lock);
  SlotPicture& s = p.picture;
  // The pixel buffer stays allocated for the next picture; only the sizes and channel are zeroed.
  s.channel = s.width = s.height = s.bytesPerPixel = s.reserved = s.pixelsWidth = s.pixelsHeight = 0;
  s.step = 1;
  ++p.serial;
  ContentChanged();
}

void CVmsDisplay::NewSlotBinding(int slot) {
  PictureSlot& p = m_pictures[slot];
  {
    MutexLock l(p.lock);
    // The ticket changes before the picture is cleared, so a store that slips in between already
    // fails the ticket check.
    ++p.ticket;
  }
  ClearSlotPicture(slot);
}

void CVmsDisplay::ClearSlotStatus(int slot) {
  ScreenSlot& s = m_slots[slot];
  s.videoLoss.store(0);
  s.alarm.store(0);
  s.motion.store(0);
  s.sensor.store(0);
  s.record.store(0);
  s.covert.store(0);
  s.noAuthority.store(0);
  s.diskSpace.store(0);
  s.liveTime.store(0);
  std::fill(std::begin(s.name), std::end(s.name), u'\0');
  // The navigation forgets what it knew of the slot's old picture as well.
  m_nav.ForgetPicture(slot);
  ContentChanged();
}

ScreenStats CVmsDisplay::Stats(int slot) {
  ScreenStats st;
  if (!SlotOk(slot)) return st;
  PictureSlot& p = m_pictures[slot];
  // The counters are atomics read without the lock; only the picture size is read under it, so the
  // result is not one snapshot.
  st.decoded = p.decoded.load();
  st.dropped = p.dropped.load();
  st.errors = p.errors.load();
  st.loopFilter = p.loopFilter.load() != 0;
  MutexLock l(p.lock);
  st.width = p.picture.width;
  st.height = p.picture.height;
  return st;
}

bool CVmsDisplay::PeekPicture(int slot, int* width, int* height, uint64_t* serial) {
  PictureSlot& p = m_pictures[slot];
  MutexLock l(p.lock);
  *serial = p.serial;
  if (!p.picture.HasPicture()) return false;
  *width = p.picture.width;
  *height = p.picture.height;
  return true;
}

bool CVmsDisplay::StretchSlotPicture(int slot, const RECT& src, QImage& target, const RECT& dst, const RECT& clip,
                                     uint64_t* serial) {
  PictureSlot& p = m_pictures[slot];
  MutexLock l(p.lock);
  *serial = p.serial;
  SlotPicture& s = p.picture;  // not const: clang 14 loses the lock of a const reference
  // Only 4-byte BGRA pictures can be stretched.
  if (!s.HasPicture() || s.bytesPerPixel != 4 || s.step < 1) return false;
  // The source as asked, in the pixels held, kept inside the picture as it is now.
  const RECT whole{0, 0, s.pixelsWidth, s.pixelsHeight};
  RECT r = whole;
  if (!RectEmpty(src)) {
    // The source rectangle is in full-picture coordinates and is divided by the step to reach the
    // pixels held. At step 2, a left edge of 100 becomes 50. Each edge is clamped to the pixels,
    // and a source left empty by this falls back to the whole picture.
    r.left = std::clamp(src.left / s.step, 0, s.pixelsWidth);
    r.right = std::clamp(src.right / s.step, 0, s.pixelsWidth);
    r.top = std::clamp(src.top / s.step, 0, s.pixelsHeight);
    r.bottom = std::clamp(src.bottom / s.step, 0, s.pixelsHeight);
    if (RectEmpty(r)) r = whole;
  }
  StretchPixels(s.pixels.bytes.get(), s.pixelsWidth * 4, r, target, dst, clip);
  return true;
}

void CVmsDisplay::SetSlotStatus(int slot, const ChannelStatusCopy& status) {
  if (!SlotOk(slot)) return;
  ScreenSlot& screen = m_slots[slot];
  // Only what a frame shows asks for one; the disk space and the time are not drawn.
  bool changed = false;
  const auto take = [&changed](std::atomic<int32_t>& field, int32_t value) {
    if (field.exchange(value) != value) changed = true;
  };
  take(screen.videoLoss, status.videoLoss);
  take(screen.alarm, status.alarm);
  take(screen.motion, status.motion);
  take(screen.sensor, status.sensor);
  take(screen.record, status.record);
  take(screen.covert, status.covert);
  take(screen.noAuthority, status.noAuthority);
  screen.diskSpace.store(status.diskSpace);
  screen.liveTime.store(status.liveTime);
  if (changed) ContentChanged();
}

void CVmsDisplay::CountDecoded(int slot, bool loopFilter) {
  if (!SlotOk(slot)) return;
  PictureSlot& p = m_pictures[slot];
  // Records whether the last decoded picture was filtered; it says nothing about earlier ones.
  p.loopFilter.store(loopFilter ? 1 : 0);
  p.decoded.fetch_add(1);
}

void CVmsDisplay::CountDropped(int slot) {
  if (SlotOk(slot)) m_pictures[slot].dropped.fetch_add(1);
}

void CVmsDisplay::CountError(int slot) {
  if (SlotOk(slot)) m_pictures[slot].errors.fetch_add(1);
}

int CVmsDisplay::ConversionStep(int slot, int pictureWidth, int pictureHeight) {
  // Never below 1, even for a slot whose pair is not on the page, so a conversion always has a
  // valid step.
  if (!SlotOk(slot)) return 1;
  MutexLock l(m_lock);
  return std::max(1, PageStepLocked(slot, pictureWidth, pictureHeight));
}

// Unlike ConversionStep, this returns 0 for a pair not shown on the page, so a kept picture is not
// converted again for a screen nobody sees.
int CVmsDisplay::ShownStep(int slot, int pictureWidth, int pictureHeight) {
  if (!SlotOk(slot)) return 0;
  MutexLock l(m_lock);
  return PageStepLocked(slot, pictureWidth, pictureHeight);
}

int CVmsDisplay::PageStepLocked(int slot, int pictureWidth, int pictureHeight) {
  const int mode = m_grid.Mode();
  const ScreenBinding& own = m_bindings[slot];
  if (!RealPair(own.site, own.channel)) return 0;
  bool shown = false;
  int width = 0;
  int height = 0;
  // Only page positions below the mode count. The largest screen showing the pair sets the size,
  // less 4 pixels for its border.
  for (int i = 0; i < mode; ++i) {
    const ScreenBinding& b = m_bindings[m_grid.PageSlot(i)];
    if (b.site != own.site || b.channel != own.channel) continue;
    shown = true;
    const RECT r = GetScreenRect(i, mode, m_backBufferWidth, m_backBufferHeight);
    width = std::max(width, RectWidth(r) - 4);
    height = std::max(height, RectHeight(r) - 4);
  }
  if (!shown) return 0;
  if (mode == 1 || pictureWidth <= 0 || pictureHeight <= 0 || width <= 0 || height <= 0) return 1;
  // The step is the smaller of the two integer ratios. A 1920 x 1080 picture on a 480 x 270
  // screen, taken as 476 x 266, gives min(4, 4), so 4.
  int step = std::min(pictureWidth / width, pictureHeight / height);
  // Never below 16 x 16 pixels, and no coarser than a step of 8.
  while (step > 1 && (pictureWidth / step < 16 || pictureHeight / step < 16)) --step;
  return std::clamp(step, 1, 8);
}

// ---------------------------------------------------------------------------------------
// Mouse: the grid and the navigation

MouseCursor CVmsDisplay::OnLButtonDown(int x, int y, WPARAM keys) {
  {
    MutexLock l(m_lock);
    const int hit = m_grid.HitTest(x, y, Client());
    m_grid.Select(hit);
    // In single mode a press starts panning, or a band with shift; otherwise it starts moving the
    // hit screen, to be swapped on release.
    if (m_grid.Mode() == 1) {
      m_nav.BeginPan(POINT{x, y}, (keys & kMouseShift) != 0);
    } else {
      m_nav.BeginMove(hit);
    }
  }
  Redraw();
  return MouseCursor::Hand;
}

MouseCursor CVmsDisplay::OnMouseMove(int x, int y, WPARAM keys) {
  MouseCursor cursor = MouseCursor::Unchanged;
  bool frame = false;
  {
    MutexLock l(m_lock);
    const bool single = m_grid.Mode() == 1;
    if (single || m_nav.Dragging()) {
      m_nav.ShowNavigator(GetTickCount64());
      cursor = MouseCursor::Hand;
      // The navigator shows from the next frame on.
      if (single) ContentChanged();
    }
    if (!m_nav.Dragging() || !(keys & kMouseLeftButton)) return cursor;
    // The counter is process-wide, so every display's moves share the count; three of every four
    // moves end here.
    if ((g_moveCounter.fetch_add(1) + 1) % 4 != 0) return cursor;
    m_nav.DragTo(POINT{x, y});
    // In the grid, a drag only follows the mouse; the screens are swapped on release.
    if (!single) {
      m_nav.HideBand();
      return cursor;
    }
    if ((keys & kMouseShift) && m_nav.BandMode()) {
      m_nav.DrawBand(m_grid.PageSlot(0), x, y, FullScreenDrawing());
    } else {
      m_nav.Pan(m_grid.PageSlot(0), x, y, Client());
      m_nav.HideBand();
    }
    frame = true;
  }
  if (frame) SignalFrame();
  return cursor;
}

MouseCursor CVmsDisplay::OnLButtonUp(int x, int y, WPARAM keys) {
  bool redraw = false;
  {
    MutexLock l(m_lock);
    if (!m_nav.Dragging()) return MouseCursor::Arrow;
    if (m_grid.Mode() == 1) {
      if ((keys & kMouseShift) && m_nav.BandMode()) {
        m_nav.ZoomToBand(m_grid.PageSlot(0), x, y, FullScreenDrawing());
      } else {
        m_nav.Pan(m_grid.PageSlot(0), x, y, Client());
      }
    } else {
      const int t = m_grid.HitTest(x, y, Client());
      const int src = m_nav.DragSource();
      // Swaps only between two valid, different slots; only then are the threads woken and the
      // wall redrawn.
      if (SlotOk(t) && SlotOk(src) && t != src) {
        m_grid.Swap(src, t);
        redraw = true;
      }
    }
    m_nav.EndDrag();
  }
  if (redraw) {
    m_pool->WakeAll();
    Redraw();
  }
  return MouseCursor::Arrow;
}

void CVmsDisplay::OnMouseWheel(int delta) {
  {
    MutexLock l(m_lock);
    if (m_grid.Mode() != 1) return;
    // A wheel turn the navigation does not act on asks for no frame.
    if (!m_nav.Wheel(m_grid.PageSlot(0), delta)) return;
  }
  SignalFrame();
}

void CVmsDisplay::OnLButtonDblClk(int x, int y) {
  {
    MutexLock l(m_lock);
    if (m_grid.Mode() == 1) {
      const int previous = m_grid.PreviousMode();
      // The previous mode comes back; for the all-screens mode it starts from position 0,
      // otherwise from the remembered position.
      SetSplitModeLocked(previous == kScreens ? 0 : m_grid.RestorePos(), previous);
    } else {
      // The position is remembered before switching, so the next double-click returns to this
      // page.
      m_grid.RememberRestorePos();
      m_grid.Select(m_grid.HitTest(x, y, Client()));
      SetSplitModeLocked(m_grid.Selected(), 1);
    }
  }
  // The screens' sizes changed: the decode threads convert for the new ones.
  m_pool->WakeAll();
  Redraw();
}

// ---------------------------------------------------------------------------------------
// Accessors for tests and the snapshot

RECT CVmsDisplay::FullRect(int slot) {
  if (!SlotOk(slot)) return RECT{0, 0, 0, 0};
  MutexLock l(m_lock);
  return m_nav.Full(slot);
}

RECT CVmsDisplay::ViewRect(int slot) {
  if (!SlotOk(slot)) return RECT{0, 0, 0, 0};
  MutexLock l(m_lock);
  return m_nav.View(slot);
}

int CVmsDisplay::ZoomPercent() {
  MutexLock l(m_lock);
  return m_nav.ZoomPercent();
}

int CVmsDisplay::Zoomed() {
  MutexLock l(m_lock);
  return m_nav.Zoomed();
}

int CVmsDisplay::BandVisible() {
  MutexLock l(m_lock);
  return m_nav.BandVisible();
}

RECT CVmsDisplay::BandRect() {
  MutexLock l(m_lock);
  return m_nav.Band();
}

void CVmsDisplay::BackBufferSize(int* width, int* height) {
  MutexLock l(m_lock);
  *width = m_backBufferWidth;
  *height = m_backBufferHeight;
}

}  // namespace vms
