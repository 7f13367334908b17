// The control's display manager: 64 screen slots bound to (site, channel) pairs, the
// on-screen-text switches and the slots' pictures, around three parts of their own: the
// screen grid (split modes, pages, positions, selection, hit tests: screen_grid.h), the
// navigation (zoom, pan, drag, band: navigation.h) and the decoder pool (one decode
// thread per slot: decoder_pool.h); and the render thread that draws the screens.
//
// Locks: the display lock guards the screen grid, the navigation, the bindings and the
// slots' names; each slot's picture has a lock of its own. The display lock may be held
// while a slot lock is taken, never the other way round. A decode thread holds one of the
// two at a time; the render thread copies what a frame needs under the display lock and
// composes outside it. The render thread's events and the decode threads' wake events are
// set with any of these locks held or none: their own locks are taken last.
//
// Waking: no thread of the display looks at anything on a clock of its own while nothing
// changes. What a frame shows (pictures, status copies, bindings, names, switches)
// signals the render thread when it changes; what a decode thread reads (bindings, the
// pause switch, its pair's queue and status) wakes it.
#pragma once

#include <QImage>
#include <QSize>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/mutex.h"
#include "platform/win/thread.h"
#include "platform/win/types.h"
#include "viewer/commands.h"
#include "viewer/display/decode_slots.h"
#include "viewer/display/display_host.h"
#include "viewer/display/navigation.h"
#include "viewer/display/screen_grid.h"

class QPainter;

namespace vms {

// Key state flags of mouse messages (wParam).
constexpr WPARAM kMouseLeftButton = 0x0001;
constexpr WPARAM kMouseShift = 0x0004;

struct ScreenBinding {
  int32_t site = -1;
  int32_t channel = -1;
  int32_t owner = 0;          // the slot that decodes the pair
  int32_t decodesItself = 1;  // 1: this slot is the owner; 0: it mirrors the owner
};

// A slot's status copies (written by its decode thread, or from the owner for a mirror),
// its name and its decoding limit. Flags and numbers are single 32-bit values.
struct ScreenSlot {
  std::atomic<int32_t> videoLoss{0};
  std::atomic<int32_t> alarm{0};
  std::atomic<int32_t> motion{0};
  std::atomic<int32_t> sensor{0};
  std::atomic<int32_t> record{0};
  std::atomic<int32_t> covert{0};
  std::atomic<int32_t> noAuthority{0};
  std::atomic<int32_t> diskSpace{0};
  std::atomic<int32_t> liveTime{0};
  char16_t name[40] = {};  // under the display lock
  std::atomic<int32_t> decodeFrameLimit{60};
};

// Pixel bytes sized to the picture they hold.
struct PictureBuffer {
  std::unique_ptr<uint8_t[]> bytes;
  size_t capacity = 0;
  // Makes room for at least n bytes (keeping nothing); false when it cannot.
  bool Reserve(size_t n);
};

// A slot's picture. width x height is the picture's size as decoded; the pixels may hold
// it thinned out for a small screen: every step-th pixel of every step-th row, in
// pixelsWidth x pixelsHeight pixels.
struct SlotPicture {
  int32_t slot = 0;
  int32_t channel = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerPixel = 0;
  int32_t reserved = 0;
  int32_t pixelsWidth = 0;
  int32_t pixelsHeight = 0;
  int32_t step = 1;
  PictureBuffer pixels;
  bool HasPicture() const {
    return width > 0 && height > 0 && bytesPerPixel > 0 && pixelsWidth > 0 && pixelsHeight > 0 && pixels.bytes;
  }
};

// Counts of one slot's decode thread, for diagnostics.
struct ScreenStats {
  uint32_t decoded = 0;  // pictures decoded
  uint32_t dropped = 0;  // access units taken from the queue and not decoded
  uint32_t errors = 0;   // access units whose decoding reported errors (damaged data)
  int32_t width = 0;     // size of the last picture stored
  int32_t height = 0;
  bool loopFilter = true;  // the last picture was decoded with the deblocking filter
};

enum class OsdFlag { Alarm, Motion, Sensor, Record, ChannelName, Cover, VideoLossImage, Resolution };

// What the control's window does with its cursor after a mouse message.
enum class MouseCursor { Unchanged, Hand, Arrow };

// The frame last composed, shared with whoever shows it.
struct PresentedFrame {
  Mutex lock;
  QImage image GUARDED_BY(lock);  // Format_RGB32; null before the first frame
  // The status texts shown over the frame: drawn where the frame is shown, never into the
  // frame itself, so that snapshots and prints hold only the pictures and their marks.
  std::u16string status[2] GUARDED_BY(lock);
};

// Paints the frame last composed into an area of the given size, black where it does not
// reach, with the status texts over it at the bottom corners.
void PaintPresented(QPainter& p, const QSize& area, PresentedFrame& frames);

class DecoderPool;

// The display is its decoder pool's DecodeSlots (decode_slots.h): the pool reaches the
// display through that interface alone.
class CVmsDisplay final : private DecodeSlots {
 public:
  // Starts the render thread and the 64 decode threads; the host must outlive the display.
  explicit CVmsDisplay(DisplayHost* host);
  ~CVmsDisplay();
  CVmsDisplay(const CVmsDisplay&) = delete;
  CVmsDisplay& operator=(const CVmsDisplay&) = delete;

  // Ends every thread (the destructor does it too). Call before the host goes away.
  void Stop();

  // ---- layout, pages and selection
  // 1, or -1 for a mode outside the split modes (nothing changes then).
  int SetSplitMode(int pos, int mode);
  // The slot under a point of the control's client area, or -1.
  int HitTest(int x, int y);
  int SplitMode() override;
  int Selected();
  int FirstPos();
  // 0, or -1 for a slot of 64 or more or a negative one.
  int SetSelected(int slot);
  int ResetPositions();
  // -1 when an entry lies outside 0..63 or two entries are equal (nothing changes).
  int SetPositions(const int32_t map[kScreens]);
  // Index of the slot in the position map / page map, 0 when none matches, -1 for a slot
  // outside 0..63.
  int PositionOf(int slot);
  int PageIndexOf(int slot);
  // positionMap[k], or -1 for k outside 0..63.
  int PositionAt(int k);

  // ---- bindings
  // 0, or -1 for a slot, site or channel out of range (nothing changes).
  int BindScreen(int slot, int site, int channel);
  int UnbindScreen(int slot);
  void ReleaseSiteScreens(int site);
  // A site whose connection is lost (or whose attempt failed) is not live: its screens
  // keep their bindings and names, lose their pictures and show the idle picture until it
  // is live again, whatever a decode thread still stores meanwhile. Live again, the
  // pictures of the old connection are dropped once more. A disconnected site counts as
  // live (its screens are released).
  void SetSiteLive(int site, bool live);
  // Asks the site again for the live video of the channels its screens show, as a
  // screen's change would: with automatic live transfer those on the current page, else
  // every one. For a site that has logged in again after a lost connection.
  void AskSiteLiveAgain(int site);
  // (site << 16) | channel, or -1 when unbound or out of range.
  int GetScreenInfo(int slot);
  // The pair has a new access unit in its queue or a new status (channel -1: every
  // channel of the site): the decode thread that reads it looks. Whoever fills the
  // host's queues calls it; any thread, with or without locks, never blocks.
  void ChannelUpdated(int site, int channel);
  ScreenBinding Binding(int slot);

  // ---- switches
  void SetOsdFlag(OsdFlag which, int on);
  // Keeps at most 39 characters. 0, or -1 for a slot out of range.
  int SetScreenName(int slot, const char16_t* text, size_t length);
  // The status texts drawn over the view, line 0 at the bottom left and line 1 at the
  // bottom right; the next text of a line replaces it, an empty one clears it. Keeps at
  // most kStatusTextChars characters. 0, or -1 for another line.
  static constexpr size_t kStatusTextChars = 259;
  int SetStatusText(int line, const char16_t* text, size_t length);
  std::u16string StatusText(int line);
  // The name a slot shows ("" for a slot out of range).
  std::u16string ScreenName(int slot);
  // n must be 1..30 and the slot 0..63: 0, else -1.
  int SetDecodingFrameLimit(int slot, int n);
  // The pictures' size in their screens: kPictureFill (each picture fills its screen) or
  // 50, 100 or 200 percent of the picture's own size, centred in the screen on black and
  // cut at its edges. 0, or -1 for another value (nothing changes).
  static constexpr int kPictureFill = 0;
  int SetPictureScale(int percent);
  int PictureScale();
  void SetLivePause(int on);
  // 0, or -1 without engine.
  int SetAutoLive(int on);
  void SetMultiAdapter(int flag);

  // ---- render thread signals
  void Redraw();
  void SignalReset();
  void SignalFrame();

  // ---- pictures of the slots
  // Takes the caller's pixels (width x height) in exchange for the slot's previous buffer
  // (the caller gets that one back, to reuse). Does nothing unless the sizes, the pixels
  // and the slot are valid and the picture is within the largest screen picture; returns
  // 1 when stored.
  int StoreSlotPicture(int slot, int channel, int width, int height, int bytesPerPixel, PictureBuffer& pixels);
  // The same for a picture of width x height thinned out by step into the pixels'
  // pixelsWidth x pixelsHeight.
  int StoreSlotPicture(int slot, int channel, int width, int height, int bytesPerPixel, PictureBuffer& pixels,
                       int pixelsWidth, int pixelsHeight, int step);
  // 1 with a copy of the slot's picture, 0 when it has none.
  int CopySlotPicture(int slot, SlotPicture* out);
  void ClearSlotPicture(int slot);
  ScreenStats Stats(int slot);

  // ---- mouse, in the control's client coordinates (keys: kMouseLeftButton, kMouseShift)
  MouseCursor OnLButtonDown(int x, int y, WPARAM keys);
  MouseCursor OnMouseMove(int x, int y, WPARAM keys);
  MouseCursor OnLButtonUp(int x, int y, WPARAM keys);
  void OnMouseWheel(int delta);
  void OnLButtonDblClk(int x, int y);

  // ---- the composed frame
  std::shared_ptr<PresentedFrame> Frames() const { return m_presented; }

  // ---- snapshot (on the control's window thread)
  // Builds the snapshot image: in split mode 1 the full-screen slot's picture at its own
  // size with its name and marks, otherwise the whole frame as last composed; with the time
  // stamp when printTime. False without a composed frame.
  bool CaptureImage(bool printTime, int32_t t, int dlsFlag, int timeFormat, QImage* out);

  // For tests: the rectangles the renderer keeps per slot, and the zoom state.
  RECT FullRect(int slot);
  RECT ViewRect(int slot);
  int ZoomPercent();
  int Zoomed();
  int BandVisible();
  RECT BandRect();
  int LivePause() const override { return m_livePause.load(); }
  int DecodingFrameLimit(int slot) override;
  void BackBufferSize(int* width, int* height);

 private:
  struct RenderState;
  class RenderEvents;

  // The decoder pool's calls (DecodeSlots), each taking the locks it needs.
  ScreenBinding Binding(int slot, uint64_t* ticket) override;
  int StoreDecodedPicture(int slot, uint64_t ticket, int channel, int width, int height, int bytesPerPixel,
                          PictureBuffer& pixels, int pixelsWidth, int pixelsHeight, int step) override;
  void SetSlotStatus(int slot, const ChannelStatusCopy& status) override;
  int ConversionStep(int slot, int pictureWidth, int pictureHeight) override;
  int ShownStep(int slot, int pictureWidth, int pictureHeight) override;
  // The step for the largest screen of the page that shows the slot's pair, 0 when none does.
  int PageStepLocked(int slot, int pictureWidth, int pictureHeight) REQUIRES(m_lock);
  void CountDecoded(int slot, bool loopFilter) override;
  void CountDropped(int slot) override;
  void CountError(int slot) override;

  int SetSplitModeLocked(int pos, int mode) REQUIRES(m_lock);
  void HandOverLocked(int site, int channel) REQUIRES(m_lock);
  bool PairShownLocked(int site, int channel) REQUIRES(m_lock);
  bool PairOwnedLocked(int site, int channel) REQUIRES(m_lock);
  // The slot's on-screen status and name cleared (slot in range).
  void ClearSlotStatus(int slot) REQUIRES(m_lock);
  // The slot's binding changed: its picture is cleared and a picture decoded for the binding
  // before is no longer taken (slot in range).
  void NewSlotBinding(int slot) REQUIRES(m_lock);
  // Stores under the slot's lock; with checkTicket, only for that ticket.
  int PutSlotPicture(int slot, bool checkTicket, uint64_t ticket, int channel, int width, int height,
                     int bytesPerPixel, PictureBuffer& pixels, int pixelsWidth, int pixelsHeight, int step);
  ClientSize Client();
  // How the full screen is drawn, for the mouse over it.
  ScreenDrawing FullScreenDrawing() REQUIRES(m_lock);
  // Something a frame shows changed: the render thread composes the next frame at its
  // pace (any thread, any lock held).
  void ContentChanged();

  // The render thread.
  unsigned RenderProc();
  bool InitDevice();
  void ReleaseDevice();
  void DrawFrame(bool full);

  // Picture access for the renderer and the snapshot, under the slot's lock.
  bool PeekPicture(int slot, int* width, int* height, uint64_t* serial);
  // src (empty: the whole picture) stretched onto dst, only its part inside clip drawn.
  bool StretchSlotPicture(int slot, const RECT& src, QImage& target, const RECT& dst, const RECT& clip,
                          uint64_t* serial);

  DisplayHost* m_host;

  Mutex m_lock;  // the display lock
  ScreenBinding m_bindings[kScreens] GUARDED_BY(m_lock);
  bool m_siteLost[kMaxSites] GUARDED_BY(m_lock) = {};  // SetSiteLive
  ScreenSlot m_slots[kScreens];  // their names under the display lock
  ScreenGrid m_grid GUARDED_BY(m_lock);
  std::array<std::atomic<int32_t>, 8> m_osd{};
  std::atomic<int32_t> m_autoLive{1};
  std::atomic<int32_t> m_livePause{0};
  std::atomic<int32_t> m_multiAdapter{0};
  Navigation m_nav GUARDED_BY(m_lock);
  std::u16string m_statusText[2] GUARDED_BY(m_lock);
  int m_pictureScale GUARDED_BY(m_lock) = kPictureFill;
  int32_t m_backBufferWidth = 0;
  int32_t m_backBufferHeight = 0;

  // Slot pictures, each under its own lock.
  struct PictureSlot {
    Mutex lock;
    SlotPicture picture GUARDED_BY(lock);
    uint64_t serial GUARDED_BY(lock) = 0;  // changes with every store and clear
    // Changes with every change of the slot's binding (written under the display lock too).
    uint64_t ticket GUARDED_BY(lock) = 0;
    std::atomic<uint32_t> decoded{0};
    std::atomic<uint32_t> dropped{0};
    std::atomic<uint32_t> errors{0};
    std::atomic<int32_t> loopFilter{1};  // the last picture decoded was deblocked
  };
  std::unique_ptr<PictureSlot[]> m_pictures;

  std::shared_ptr<PresentedFrame> m_presented;

  std::unique_ptr<DecoderPool> m_pool;
  std::unique_ptr<RenderEvents> m_events;
  std::unique_ptr<Thread> m_renderThread;
  std::unique_ptr<RenderState> m_render;  // the render thread's own objects
  bool m_stopped = false;
};

}  // namespace vms
