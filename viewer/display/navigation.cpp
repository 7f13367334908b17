/*
 * Keeps, per slot, the picture's full rectangle and the viewed part of it, and changes the view
 * from mouse input: panning, band zoom and wheel zoom. PictureSize and NewSplitMode reset a view
 * to the whole picture; Pan, ZoomToBand and Wheel compute a new rectangle and pass it through
 * EvenAndClamp so it stays inside the picture with even left and top edges. The zoom percent and
 * the zoom flag are single values shared by all slots, not kept per slot. BeginPan must come
 * first, since the band and the pan are both measured from the drag start it records.
 */
#include "viewer/display/navigation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "viewer/display/layout.h"

namespace vms {
namespace {

// How long, in milliseconds, the navigator stays shown after ShowNavigator.
constexpr int32_t kNavigatorMs = 1500;
// BandMode() reports a band drag when m_bandMode holds this value.
constexpr int32_t kBandMode = 4;

// Even-and-clamp of a view inside the full picture: an odd left or top edge moves the
// rectangle by one pixel, then it is shifted back inside.
RECT EvenAndClamp(RECT r, const RECT& full) {
  if (r.left % 2 != 0) {
    r.left += 1;
    r.right += 1;
  }
  if (r.top % 2 != 0) {
    r.top += 1;
    r.bottom += 1;
  }
  // The shifts below move the whole rectangle and keep its size; only the low edges are checked
  // against 0, so the picture is taken to start at the origin.
  if (r.left < 0) {
    r.right -= r.left;
    r.left = 0;
  }
  if (r.top < 0) {
    r.bottom -= r.top;
    r.top = 0;
  }
  if (r.right > full.right) {
    const int d = r.right - full.right;
    r.left -= d;
    r.right -= d;
  }
  if (r.bottom > full.bottom) {
    const int d = r.bottom - full.bottom;
    r.top -= d;
    r.bottom -= d;
  }
  return r;
}

// The full screen in its frame.
RECT ScreenArea(const ScreenDrawing& screen) { return GetScreenRect(0, 1, screen.frameWidth, screen.frameHeight); }

}  // namespace

void Navigation::PictureSize(int slot, int width, int height) {
  const RECT pic{0, 0, width, height};
  // A picture of the same size keeps its view and zoom, so a stream of same-sized pictures does
  // not undo the user's zoom on each frame.
  if (SameRect(m_fullRect[slot], pic)) return;
  m_fullRect[slot] = pic;
  m_viewRect[slot] = pic;
  m_zoomPercent = 0;
}

void Navigation::NewSplitMode(int firstSlot, bool fullScreen) {
  if (!fullScreen) m_zoomed = 0;
  m_viewRect[firstSlot] = m_fullRect[firstSlot];
  m_zoomPercent = 0;
}

void Navigation::BeginPan(POINT start, bool band) {
  m_dragStart = start;
  m_dragging = 1;
  if (band) {
    m_bandMode = kBandMode;
    m_bandVisible = 1;
  } else {
    m_bandVisible = 0;
  }
  // Cleared so that a band left over from an earlier drag is not drawn.
  m_bandRect = RECT{0, 0, 0, 0};
}

void Navigation::BeginMove(int source) {
  m_dragSource = source;
  m_dragging = 1;
}

RECT Navigation::FrameBand(int x, int y, const ScreenDrawing& screen) const {
  const ClientSize& c = screen.client;
  // Client coordinates are scaled to frame pixels in 64 bits so the product cannot overflow; with
  // a client 1920 wide and a frame 960 wide, x 1000 becomes 500. The corners stay in drag order.
  const auto fx = [&](int v) { return static_cast<int>(static_cast<int64_t>(v) * screen.frameWidth / c.width); };
  const auto fy = [&](int v) { return static_cast<int>(static_cast<int64_t>(v) * screen.frameHeight / c.height); };
  return RECT{fx(m_dragStart.x), fy(m_dragStart.y), fx(x), fy(y)};
}

RECT Navigation::ViewOrFull(int slot) const {
  return RectEmpty(m_viewRect[slot]) ? m_fullRect[slot] : m_viewRect[slot];
}

void Navigation::DrawBand(int slot, int x, int y, const ScreenDrawing& screen) {
  // FrameBand divides by the client size.
  if (screen.client.width <= 0 || screen.client.height <= 0) return;
  RECT band = FrameBand(x, y, screen);
  if (screen.scale > 0 && SlotOk(slot) && !RectEmpty(m_fullRect[slot])) {
    const RECT shown = PlacePicture(ScreenArea(screen), m_fullRect[slot], screen.scale).shown;
    // Each corner is clamped to the shown part, so the drawn band never reaches past the picture.
    band = RECT{std::clamp(band.left, shown.left, shown.right), std::clamp(band.top, shown.top, shown.bottom),
                std::clamp(band.right, shown.left, shown.right), std::clamp(band.bottom, shown.top, shown.bottom)};
  }
  m_bandRect = band;
  m_bandVisible = 1;
}

void Navigation::SetView(int slot, RECT view) {
  m_viewRect[slot] = EvenAndClamp(view, m_fullRect[slot]);
  m_bandVisible = 0;
}

void Navigation::Pan(int slot, int x, int y, ClientSize client) {
  if (!SlotOk(slot) || client.width <= 0 || client.height <= 0) return;
  const RECT& f = m_fullRect[slot];
  // Panning slows as the zoom grows: k is 1/3 at zoom 0 and 1/30 at zoom 90.
  const double k = ((100 - m_zoomPercent) * 0.5) / 150;
  // Measured from the drag's start, with the sign flipped so the picture follows the mouse. With a
  // picture 1920 wide, a client 960 wide and zoom 0, dragging 300 pixels right gives dx = -200.
  const int dx = static_cast<int>(std::trunc(k * (m_dragStart.x - x) * RectWidth(f) / client.width));
  const int dy = static_cast<int>(std::trunc(k * (m_dragStart.y - y) * RectHeight(f) / client.height));
  RECT v = m_viewRect[slot];
  v.left += dx;
  v.right += dx;
  v.top += dy;
  v.bottom += dy;
  SetView(slot, v);
}

void Navigation::ZoomToBand(int slot, int x, int y, const ScreenDrawing& screen) {
  const ClientSize& client = screen.client;
  if (!SlotOk(slot) || client.width <= 0 || client.height <= 0) return;
  const RECT f = m_fullRect[slot];
  if (RectEmpty(f)) return;
  RECT picked{};  // the band in the picture's pixels
  if (screen.scale > 0) {
    // The view is drawn where the whole picture is at that scale: the band is cut to it and
    // mapped through it.
    picked = PictureUnder(ScreenArea(screen), f, ViewOrFull(slot), screen.scale, FrameBand(x, y, screen));
    if (RectEmpty(picked)) {
      m_bandVisible = 0;
      return;
    }
  } else {
    // The view fills the screen: the band's distances from the screen's edges are the
    // view's pixels scaled to the screen (the whole picture's before any zoom), so a band
    // inside a zoomed view picks the part under it.
    const RECT band{std::min(m_dragStart.x, x), std::min(m_dragStart.y, y), std::max(m_dragStart.x, x),
                    std::max(m_dragStart.y, y)};
    const RECT v = ViewOrFull(slot);
    const double sx = static_cast<double>(RectWidth(v)) / client.width;
    const double sy = static_cast<double>(RectHeight(v)) / client.height;
    // With a view of 1920 x 1080, a client of 960 x 540 and a band from x 240 to x 720, sx is 2,
    // which picks 480..1440.
    picked.left = v.left - static_cast<int>(std::trunc((0 - band.left) * sx));
    picked.right = v.right - static_cast<int>(std::trunc((client.width - band.right) * sx));
    picked.top = v.top - static_cast<int>(std::trunc((0 - band.top) * sy));
    picked.bottom = v.bottom - static_cast<int>(std::trunc((client.height - band.bottom) * sy));
  }
  // The band's width as a percent of the whole picture; 960 of 1920 gives 50. An inverted band
  // makes this negative, and the view is left unchanged.
  const int n = static_cast<int>(std::trunc(static_cast<double>(RectWidth(picked)) / RectWidth(f) * 100));
  if (n < 0) return;
  const int cx = (picked.left + picked.right) / 2;
  const int cy = (picked.top + picked.bottom) / 2;
  // The new view keeps the full picture's aspect ratio, whatever the band's shape. The division by
  // 100 comes first, so 1920 gives 19 * 50 / 2 = 475.
  const int hw = (RectWidth(f) / 100) * n / 2;
  const int hh = (RectHeight(f) / 100) * n / 2;
  const RECT zoomed = EvenAndClamp(RECT{cx - hw, cy - hh, cx + hw, cy + hh}, f);
  m_bandVisible = 0;
  if (RectEmpty(zoomed)) return;
  m_viewRect[slot] = zoomed;
  m_zoomPercent = 100 - n;
  m_zoomed = 1;
}

bool Navigation::Wheel(int slot, int delta) {
  if (delta == 120) {
    // Only a band zoom can bring the percent this high, because wheel steps stop at 90.
    if (m_zoomPercent >= 99) return false;
    m_zoomPercent = std::min(m_zoomPercent + 5, 90);
  } else if (delta == -120) {
    if (m_zoomPercent > 0) m_zoomPercent = std::max(m_zoomPercent - 5, 0);
  }
  // Any other delta leaves the percent as it is, but the view is still recomputed.
  m_zoomed = 1;
  if (!SlotOk(slot)) return true;
  const RECT f = m_fullRect[slot];
  if (m_zoomPercent == 0) {
    m_viewRect[slot] = f;
    return true;
  }
  const RECT& v = m_viewRect[slot];
  const int cx = (v.left + v.right) / 2;
  const int cy = (v.top + v.bottom) / 2;
  // Per mille of the full size that stays in view. At zoom 50 a picture 1920 wide gives a half
  // width of 480, so the view is 960 wide around its old centre.
  const double keep = 1000.0 - 10.0 * m_zoomPercent;
  const int hw = static_cast<int>(std::trunc((RectWidth(f) / 1000.0) * keep * 0.5));
  const int hh = static_cast<int>(std::trunc((RectHeight(f) / 1000.0) * keep * 0.5));
  SetView(slot, RECT{cx - hw, cy - hh, cx + hw, cy + hh});
  return true;
}

void Navigation::ShowNavigator(uint64_t now) {
  m_navigatorMs = kNavigatorMs;
  m_navigatorTick = now;
}

bool Navigation::NavigatorShown(uint64_t now) {
  // The elapsed time is capped at INT32_MAX so the cast stays in range. Shown at tick 1000 and
  // polled at 1600, 900 ms remain; polled again at 2600, the time is 0 and the result is false.
  m_navigatorMs -= static_cast<int32_t>(std::min<uint64_t>(now - m_navigatorTick, INT32_MAX));
  m_navigatorTick = now;
  if (m_navigatorMs < 0) m_navigatorMs = 0;
  return m_navigatorMs > 0;
}

}  // namespace vms
