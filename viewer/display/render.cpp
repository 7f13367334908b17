// The render thread: composes the visible screens into a 32-bit frame of the window's size
// (background with the logo, the slots' pictures stretched without filtering, the texts and
// the zoom lines) and hands each frame to the control's window.
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/thread.h"
#include "viewer/display/decoder_pool.h"
#include "viewer/display/display.h"
#include "viewer/display/layout.h"
#include "viewer/display/render_internal.h"

namespace vms {
namespace {

// The frame never grows beyond this, whatever size the window reports.
constexpr int kMaxFrameSide = 8192;
// A logo file larger than this is not used.
constexpr int kMaxLogoSide = 4096;

constexpr QRgb kBackground = qRgb(110, 110, 110);
constexpr QRgb kSelectedBorder = qRgb(255, 0, 0);

RECT Shrink(const RECT& r, int by) { return RECT{r.left + by, r.top + by, r.right - by, r.bottom - by}; }

void FillRect(QImage& img, const RECT& r, QRgb colour) {
  const int left = std::max(0, r.left);
  const int top = std::max(0, r.top);
  const int right = std::min(img.width(), r.right);
  const int bottom = std::min(img.height(), r.bottom);
  if (right <= left || bottom <= top) return;
  for (int y = top; y < bottom; ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    std::fill(row + left, row + right, colour);
  }
}

QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

QFont MakeFont(int pixelSize, int weight) {
  QFont f;
  f.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  f.setPixelSize(pixelSize);
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

// Draws text in a rectangle without clipping; with a shadow one pixel right and down.
void ShadowText(QPainter& p, const QRect& r, int flags, const QString& text, const QColor& colour) {
  p.setPen(QColor(0, 0, 0));
  p.drawText(r.translated(1, 1), flags | Qt::TextDontClip, text);
  p.setPen(colour);
  p.drawText(r, flags | Qt::TextDontClip, text);
}

// Whether two frames' inputs give the same frame over the same composition: the texts,
// the navigator and the zoom lines drawn over it, and the screens' places.
bool SameFrame(const FrameState& a, const FrameState& b) {
  if (a.split != b.split || a.scale != b.scale || a.selected != b.selected || a.width != b.width || a.height != b.height ||
      !std::equal(std::begin(a.osd), std::end(a.osd), std::begin(b.osd)) || a.oem != b.oem ||
      a.navigator != b.navigator || a.bandVisible != b.bandVisible || !SameRect(a.band, b.band) ||
      !SameRect(a.selectedFull, b.selectedFull) || !SameRect(a.selectedView, b.selectedView) ||
      a.client.width != b.client.width || a.client.height != b.client.height || a.status[0] != b.status[0] ||
      a.status[1] != b.status[1]) {
    return false;
  }
  for (int i = 0; i < a.split && i < kScreens; ++i) {
    const PositionState& p = a.pos[i];
    const PositionState& q = b.pos[i];
    if (p.slot != q.slot || p.owner != q.owner || p.bound != q.bound || p.black != q.black || p.idle != q.idle ||
        !SameRect(p.rect, q.rect) || !SameRect(p.src, q.src) || p.videoLoss != q.videoLoss || p.alarm != q.alarm || p.motion != q.motion ||
        p.sensor != q.sensor || p.record != q.record || p.covert != q.covert || p.noAuthority != q.noAuthority ||
        p.name != q.name || !SameRect(p.fullRect, q.fullRect)) {
      return false;
    }
  }
  return true;
}

int PenWidth(const ClientSize& c, int w, int h) {
  if (c.width >= 0.9 * w && c.height >= 0.9 * h) return 2;
  const auto between = [&](int div) {
    return (w / div < c.width && c.width < w) || (h / div < c.height && c.height < h);
  };
  if (between(2)) return 4;
  if (between(3)) return 5;
  if (between(4)) return 6;
  return 7;
}

}  // namespace

bool TextAvailable() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

void StretchPixels(const uint8_t* base, int stride, const RECT& src, QImage& target, const RECT& dst,
                   const RECT& clip) {
  const int dw = dst.right - dst.left;
  const int dh = dst.bottom - dst.top;
  const int sw = src.right - src.left;
  const int sh = src.bottom - src.top;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || target.isNull()) return;
  const int i0 = std::max({0, -dst.left, clip.left - dst.left});
  const int i1 = std::min({dw, target.width() - dst.left, clip.right - dst.left});
  const int j0 = std::max({0, -dst.top, clip.top - dst.top});
  const int j1 = std::min({dh, target.height() - dst.top, clip.bottom - dst.top});
  if (i1 <= i0 || j1 <= j0) return;
  thread_local std::vector<int> columns;
  columns.resize(static_cast<size_t>(i1 - i0));
  for (int i = i0; i < i1; ++i)
    columns[i - i0] = src.left + static_cast<int>((static_cast<int64_t>(2 * i + 1) * sw) / (2 * int64_t{dw}));
  for (int j = j0; j < j1; ++j) {
    const int sy = src.top + static_cast<int>((static_cast<int64_t>(2 * j + 1) * sh) / (2 * int64_t{dh}));
    const auto* in = reinterpret_cast<const uint32_t*>(base + static_cast<ptrdiff_t>(sy) * stride);
    auto* out = reinterpret_cast<uint32_t*>(target.scanLine(dst.top + j)) + dst.left;
    for (int i = i0; i < i1; ++i) out[i] = in[columns[i - i0]] | 0xFF000000u;
  }
}

QImage BuiltInLogo() {
  QImage img(940, 520, QImage::Format_RGB32);
  img.fill(qRgb(18, 32, 64));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  // A band across the middle, a camera body on it and its lens: three flat colours that
  // stay recognisable when the picture is shrunk into a small screen.
  p.fillRect(QRect(0, 200, 940, 120), QColor(30, 60, 110));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(210, 214, 222));
  p.drawRoundedRect(QRect(330, 150, 280, 220), 24, 24);
  p.setBrush(QColor(40, 150, 210));
  p.drawEllipse(QPoint(470, 260), 80, 80);
  p.setBrush(QColor(240, 240, 240));
  p.drawEllipse(QPoint(500, 230), 16, 16);
  p.setBrush(QColor(210, 214, 222));
  p.drawRect(QRect(560, 120, 40, 30));
  for (int i = 0; i < 5; ++i) p.fillRect(QRect(60 + i * 30, 440, 18, 40 - i * 6), QColor(40, 150, 210));
  p.end();
  return img;
}

// ---------------------------------------------------------------------------------------

unsigned CVmsDisplay::RenderProc() {
  // A frame is composed for an event, or when what a frame shows changed (the content
  // signal), at most once per cadence: 15 ms after the last frame when it showed 9
  // screens or fewer, 10 ms otherwise, then 10 ms more. While nothing changes and no
  // navigator counts down, the thread waits without a time limit.
  int previousSplit = 0;
  bool pending = false;  // the content changed since the last frame
  uint64_t lastFrame = 0;
  for (;;) {
    unsigned wait = INFINITE;
    if (pending || m_render->NavigatorShown()) {
      const uint64_t cadence = previousSplit <= 9 ? 15 : 10;
      const uint64_t since = GetTickCount64() - lastFrame;
      wait = since >= cadence ? 0 : static_cast<unsigned>(cadence - since);
    }
    const int ev = m_events->Wait(wait, !pending);
    if (ev == RenderEvents::kContent) {
      pending = true;
      continue;
    }
    if (ev == RenderEvents::kStop) break;
    if (ev != RenderEvents::kReset && ev != RenderEvents::kRedraw) {
      if (m_events->WaitStop(10)) break;
    }
    previousSplit = SplitMode();
    switch (ev) {
      case RenderEvents::kReset:
        if (!InitDevice()) {
          // Retried once a second until it succeeds.
          if (m_events->WaitStop(1000)) break;
          SignalReset();
        }
        break;
      case RenderEvents::kRelease:
        ReleaseDevice();
        break;
      case RenderEvents::kRedraw:
        pending = false;
        DrawFrame(true);
        lastFrame = GetTickCount64();
        break;
      default:
        pending = false;
        DrawFrame(false);
        lastFrame = GetTickCount64();
        Sleep(1);
        break;
    }
  }
  ReleaseDevice();
  return 0;
}

bool CVmsDisplay::InitDevice() {
  ReleaseDevice();
  RenderState& rs = *m_render;
  const ClientSize c = m_host->GetClientSize();
  if (c.width <= 0 || c.height <= 0) return false;
  const int w = std::min(c.width, kMaxFrameSide);
  const int h = std::min(c.height, kMaxFrameSide);
  QImage composition(w, h, QImage::Format_RGB32);
  QImage back(w, h, QImage::Format_RGB32);
  if (composition.isNull() || back.isNull()) return false;
  composition.fill(qRgb(0, 0, 0));
  back.fill(qRgb(0, 0, 0));
  QImage logo;
  if (logo.load(QStringLiteral("LOGO.BMP"), "BMP") && logo.width() <= kMaxLogoSide && logo.height() <= kMaxLogoSide) {
    logo = logo.convertToFormat(QImage::Format_RGB32);
  } else {
    logo = BuiltInLogo();
  }
  if (logo.isNull()) return false;
  rs.composition = std::move(composition);
  rs.back = std::move(back);
  rs.logo = std::move(logo);
  rs.Forget();
  rs.haveDevice = true;
  {
    MutexLock l(m_lock);
    m_backBufferWidth = w;
    m_backBufferHeight = h;
  }
  // The screens' sizes changed: the decode threads convert for the new ones.
  m_pool->WakeAll();
  Redraw();
  return true;
}

void CVmsDisplay::ReleaseDevice() {
  RenderState& rs = *m_render;
  rs.haveDevice = false;
  rs.composition = QImage();
  rs.back = QImage();
  rs.logo = QImage();
  rs.Forget();
}

void CVmsDisplay::DrawFrame(bool full) {
  RenderState& rs = *m_render;
  // What changes from here on asks for the next frame.
  m_events->Take(RenderEvents::kContent);
  if (!rs.haveDevice) return;
  auto fs = std::make_unique<FrameState>();

  // What the frame needs, under the display lock; pictures whose size changed reset their
  // slot's view.
  {
    MutexLock l(m_lock);
    fs->split = m_grid.Mode();
    fs->scale = m_pictureScale;
    fs->selected = m_grid.Selected();
    fs->width = m_backBufferWidth;
    fs->height = m_backBufferHeight;
    for (int k = 0; k < 8; ++k) fs->osd[k] = m_osd[k].load();
    fs->oem = m_host->OemVariant();
    fs->client = Client();
    fs->status[0] = m_statusText[0];
    fs->status[1] = m_statusText[1];
    for (int i = 0; i < fs->split && i < kScreens; ++i) {
      PositionState& ps = fs->pos[i];
      const int s = m_grid.PageSlot(i);
      const ScreenBinding& b = m_bindings[s];
      ps.slot = s;
      ps.owner = b.owner >= 0 && b.owner < kScreens ? b.owner : s;
      ps.bound = b.site >= 0;
      ps.rect = GetScreenRect(i, fs->split, fs->width, fs->height);
      ScreenSlot& slot = m_slots[s];
      if (ps.bound && b.decodesItself == 0 && ps.owner != s) {
        const ScreenSlot& o = m_slots[ps.owner];
        slot.videoLoss.store(o.videoLoss.load());
        slot.alarm.store(o.alarm.load());
        slot.motion.store(o.motion.load());
        slot.sensor.store(o.sensor.load());
        slot.record.store(o.record.load());
        slot.covert.store(o.covert.load());
        slot.noAuthority.store(o.noAuthority.load());
        slot.diskSpace.store(o.diskSpace.load());
        slot.liveTime.store(o.liveTime.load());
      }
      ps.videoLoss = slot.videoLoss.load();
      ps.alarm = slot.alarm.load();
      ps.motion = slot.motion.load();
      ps.sensor = slot.sensor.load();
      ps.record = slot.record.load();
      ps.covert = slot.covert.load();
      ps.noAuthority = slot.noAuthority.load();
      ps.idle = ps.bound && b.site < kMaxSites && m_siteLost[b.site];
      ps.black = !ps.idle && (ps.covert != 0 || ps.noAuthority != 0);
      ps.name.assign(slot.name, std::find(std::begin(slot.name), std::end(slot.name), u'\0'));
      int w = 0;
      int h = 0;
      uint64_t serial = 0;
      if (ps.bound && !ps.black && !ps.idle && PeekPicture(ps.owner, &w, &h, &serial)) m_nav.PictureSize(s, w, h);
      ps.fullRect = m_nav.Full(s);
      if (fs->split == 1) ps.src = RectEmpty(m_nav.View(s)) ? m_nav.Full(s) : m_nav.View(s);
    }
    if (fs->split == 1) {
      fs->navigator = m_nav.NavigatorShown(GetTickCount64());
      fs->bandVisible = m_nav.BandVisible() != 0;
      fs->band = m_nav.Band();
      // The navigator is of the screen shown, whichever is selected.
      const int shown = m_grid.PageSlot(0);
      fs->selectedFull = m_nav.Full(shown);
      fs->selectedView = m_nav.View(shown);
    }
  }

  // Composition, outside the display lock.
  QImage& comp = rs.composition;
  bool changed = full;
  // The idle picture of a display position: the logo inside a border of 2 pixels, red for
  // the selected screen.
  const RECT logoRect{0, 0, rs.logo.width(), rs.logo.height()};
  const auto drawIdle = [&](int i) {
    const PositionState& ps = fs->pos[i];
    const bool selected = ps.slot == fs->selected;
    FillRect(comp, ps.rect, selected ? kSelectedBorder : kBackground);
    StretchPixels(rs.logo.constBits(), static_cast<int>(rs.logo.bytesPerLine()), logoRect, comp, Shrink(ps.rect, 2));
    rs.drawn[i] = RenderState::Drawn{true, false, -1, 0, ps.rect, RECT{0, 0, 0, 0}, true};
    rs.border[i] = selected ? 1 : 0;
  };
  if (full) {
    comp.fill(kBackground);
    rs.Forget();
    for (int i = 0; i < fs->split; ++i) drawIdle(i);
  }
  for (int i = 0; i < fs->split; ++i) {
    const PositionState& ps = fs->pos[i];
    RenderState::Drawn& d = rs.drawn[i];
    const RECT inner = Shrink(ps.rect, 2);
    if (ps.bound && ps.black) {
      if (!(d.valid && d.black && SameRect(d.dst, inner))) {
        FillRect(comp, inner, qRgb(0, 0, 0));
        changed = true;
      }
      d = RenderState::Drawn{true, true, ps.owner, 0, inner, RECT{0, 0, 0, 0}};
      continue;
    }
    if (ps.bound && !ps.idle) {
      const RECT area = fs->split == 1 ? ps.rect : inner;
      const RECT src = fs->split == 1 ? ps.src : RECT{0, 0, 0, 0};
      int w = 0;
      int h = 0;
      uint64_t serial = 0;
      if (PeekPicture(ps.owner, &w, &h, &serial)) {
        // At a fixed scale the picture sits centred in its screen, a zoomed part of it
        // stretched over the same place.
        const PicturePlace place = PlacePicture(area, RECT{0, 0, w, h}, fs->scale);
        if (d.valid && !d.black && !d.idle && d.owner == ps.owner && d.serial == serial &&
            SameRect(d.dst, place.rect) && SameRect(d.shown, place.shown) && SameRect(d.src, src)) {
          continue;
        }
        changed = true;
        // What the picture leaves of its screen is black; once drawn at this place, the
        // next pictures cover the same part.
        if (!SameRect(place.shown, area) && !(d.valid && !d.black && !d.idle && SameRect(d.shown, place.shown)))
          FillRect(comp, area, qRgb(0, 0, 0));
        if (StretchSlotPicture(ps.owner, src, comp, place.rect, place.shown, &serial)) {
          d = RenderState::Drawn{true, false, ps.owner, serial, place.rect, src, false, place.shown};
          continue;
        }
      }
    }
    // Nothing to show (no binding any more, no picture, a site that is not live): the idle
    // picture in place of whatever was drawn there before.
    if (d.valid && d.idle && SameRect(d.dst, ps.rect)) continue;
    drawIdle(i);
    changed = true;
  }
  // Each border follows the selection, also when the screens changed places without a
  // redraw. The full screen's picture covers its border; black or idle, the full screen has
  // its border again, so that no edge of the picture before stays around it.
  for (int i = 0; i < fs->split; ++i) {
    const PositionState& ps = fs->pos[i];
    if (fs->split == 1 && !rs.drawn[i].idle && !rs.drawn[i].black) {
      rs.border[i] = -1;
      continue;
    }
    const int want = ps.slot == fs->selected ? 1 : 0;
    if (rs.border[i] == want) continue;
    const QRgb colour = want == 1 ? kSelectedBorder : kBackground;
    const RECT& r = ps.rect;
    FillRect(comp, RECT{r.left, r.top, r.right, r.top + 2}, colour);
    FillRect(comp, RECT{r.left, r.bottom - 2, r.right, r.bottom}, colour);
    FillRect(comp, RECT{r.left, r.top, r.left + 2, r.bottom}, colour);
    FillRect(comp, RECT{r.right - 2, r.top, r.right, r.bottom}, colour);
    rs.border[i] = want;
    changed = true;
  }

  // Nothing new: the frame presented last is this one.
  if (!changed && rs.presented && SameFrame(*rs.presented, *fs)) return;

  // The frame: the composition, then the navigator, the zoom lines and the texts.
  QImage& back = rs.back;
  if (back.size() != comp.size()) back = QImage(comp.size(), QImage::Format_RGB32);
  if (back.isNull()) return;
  std::memcpy(back.bits(), comp.constBits(), static_cast<size_t>(comp.sizeInBytes()));

  if (fs->split == 1 && fs->navigator) {
    const RECT& r = fs->pos[0].rect;
    const RECT box{r.left + 10, r.bottom - 135, r.left + 270, r.bottom - 10};
    uint64_t serial = 0;
    const PositionState& full0 = fs->pos[0];
    if (full0.bound && !full0.black && !full0.idle) StretchSlotPicture(full0.owner, RECT{0, 0, 0, 0}, back, box, box, &serial);
    QPainter p(&back);
    QPen pen(QColor(237, 28, 36));
    pen.setWidth(PenWidth(fs->client, fs->width, fs->height));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (fs->bandVisible) {
      const RECT& b = fs->band;
      p.drawRect(QRect(QPoint(std::min(b.left, b.right), std::min(b.top, b.bottom)),
                       QPoint(std::max(b.left, b.right), std::max(b.top, b.bottom))));
    }
    const RECT& f = fs->selectedFull;
    if (!RectEmpty(f)) {
      const RECT& v = fs->selectedView;
      const double sx = static_cast<double>(RectWidth(box)) / RectWidth(f);
      const double sy = static_cast<double>(RectHeight(box)) / RectHeight(f);
      p.drawRect(QRectF(box.left + (v.left - f.left) * sx, box.top + (v.top - f.top) * sy, RectWidth(v) * sx,
                        RectHeight(v) * sy));
    }
  }

  if (TextAvailable()) {
    const QColor textColour = fs->oem == 1 || fs->oem == 2 ? QColor(90, 90, 90) : QColor(255, 255, 255);
    const QColor red(255, 0, 0);
    QPainter p(&back);
    const QFont small = MakeFont(14, 600);
    const QFont large = MakeFont(17, 900);
    auto osd = [&](OsdFlag f) { return fs->osd[static_cast<int>(f)] == 1; };
    for (int i = 0; i < fs->split; ++i) {
      const PositionState& ps = fs->pos[i];
      const RECT& r = ps.rect;
      if (!ps.idle && osd(OsdFlag::Cover) && ps.videoLoss == 0 && (ps.covert != 0 || ps.noAuthority != 0)) {
        p.setFont(large);
        p.setPen(textColour);
        p.drawText(ToQRect(r), Qt::AlignCenter | Qt::TextDontClip,
                   ps.covert != 0 ? QStringLiteral("COVERT ON") : QStringLiteral("NO AUTHORITY"));
        continue;
      }
      p.setFont(small);
      if (osd(OsdFlag::ChannelName) && !ps.name.empty()) {
        const QString name = QString::fromUtf16(ps.name.data(), static_cast<qsizetype>(ps.name.size()));
        ShadowText(p, QRect(QPoint(r.left + 5, r.top + 5), QPoint(r.right, r.top + 45)), Qt::AlignLeft | Qt::AlignTop,
                   name, ps.slot == fs->selected ? QColor(255, 255, 0) : textColour);
      }
      // The marks and the size of a picture that is not live are not shown.
      if (ps.idle) continue;
      if (osd(OsdFlag::Resolution) && !RectEmpty(ps.fullRect)) {
        const QString res = QStringLiteral("%1 \u00D7 %2").arg(RectWidth(ps.fullRect)).arg(RectHeight(ps.fullRect));
        ShadowText(p, QRect(QPoint(r.left + 5, r.top + 20), QPoint(r.right, r.top + 40)), Qt::AlignLeft | Qt::AlignTop,
                   res, QColor(0, 97, 0));
      }
      p.setPen(red);
      const QRect topRight(QPoint(r.right - 45, r.top + 5), QPoint(r.right - 5, r.top + 45));
      if (ps.motion != 0) {
        if (osd(OsdFlag::Motion)) p.drawText(topRight, Qt::AlignRight | Qt::AlignTop | Qt::TextDontClip, QStringLiteral("M"));
      } else if (ps.sensor != 0 && osd(OsdFlag::Sensor)) {
        p.drawText(topRight, Qt::AlignRight | Qt::AlignTop | Qt::TextDontClip, QStringLiteral("S"));
      }
      if (ps.alarm != 0 && osd(OsdFlag::Alarm))
        p.drawText(QRect(QPoint(r.left + 5, r.bottom - 45), QPoint(r.left + 45, r.bottom - 5)),
                   Qt::AlignLeft | Qt::AlignBottom | Qt::TextDontClip, QStringLiteral("A"));
      if (ps.record != 0 && osd(OsdFlag::Record))
        p.drawText(QRect(QPoint(r.right - 45, r.bottom - 45), QPoint(r.right - 5, r.bottom - 5)),
                   Qt::AlignRight | Qt::AlignBottom | Qt::TextDontClip, QStringLiteral("R"));
    }
  }

  {
    MutexLock l(m_presented->lock);
    std::swap(m_presented->image, rs.back);
    m_presented->status[0] = fs->status[0];
    m_presented->status[1] = fs->status[1];
  }
  rs.presented = std::move(fs);
  m_host->Present();
}

void PaintPresented(QPainter& p, const QSize& area, PresentedFrame& frames) {
  QImage frame;
  std::u16string status[2];
  {
    MutexLock l(frames.lock);
    frame = frames.image;  // shares the pixels; the render thread writes a copy
    status[0] = frames.status[0];
    status[1] = frames.status[1];
  }
  if (frame.isNull()) {
    p.fillRect(QRect(QPoint(0, 0), area), Qt::black);
    return;
  }
  p.drawImage(QPoint(0, 0), frame);
  if (frame.width() < area.width())
    p.fillRect(QRect(frame.width(), 0, area.width() - frame.width(), area.height()), Qt::black);
  if (frame.height() < area.height())
    p.fillRect(QRect(0, frame.height(), area.width(), area.height() - frame.height()), Qt::black);
  if (!TextAvailable()) return;
  // The status texts at the view's bottom corners, each on a dark band of its own so that
  // it reads as a note over the view rather than part of a screen's picture.
  p.setFont(MakeFont(17, 900));
  const QFontMetrics metrics(p.font());
  const int width = std::min(frame.width(), area.width());
  const int height = std::min(frame.height(), area.height());
  QString texts[2];
  for (int line = 0; line < 2; ++line)
    texts[line] = QString::fromUtf16(status[line].data(), static_cast<qsizetype>(status[line].size()));
  int leftEnd = 0;
  for (int line = 0; line < 2; ++line) {
    const QString& text = texts[line];
    if (text.trimmed().isEmpty()) continue;
    // The first line keeps the left half when both are shown; a longer text is cut with "...".
    const int room = std::max(0, (texts[1 - line].trimmed().isEmpty() ? width : width / 2) - 24);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, room);
    const int w = metrics.horizontalAdvance(shown) + 12;
    const int h = metrics.height() + 4;
    QRect band(0, height - 8 - h, w, h);
    band.moveLeft(line == 0 ? 6 : std::max(leftEnd + 6, width - 6 - w));
    if (line == 0) leftEnd = band.right();
    p.fillRect(band, QColor(0, 0, 0, 150));
    ShadowText(p, band.adjusted(6, 2, -6, -2), Qt::AlignLeft | Qt::AlignVCenter, shown, QColor(255, 255, 0));
  }
}

}  // namespace vms
