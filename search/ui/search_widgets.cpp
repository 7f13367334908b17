/*
 * Paints and drives the search dialog's own controls: glyph buttons, the time line, its hour
 * labels and the volume bar. CSearchSlider reads everything it draws from its CTimeLine model and
 * reports operator moves through moved(), while FollowModel() pulls model changes back in without
 * echoing them. CHourLabels listens to the slider's followed() signal and rebuilds its labels only
 * when the view or the repeated hour changes. CVolumeBar ignores QSlider's own range and value,
 * keeping its own position and drawing into an off-screen pixmap.
 */
#include "search/ui/search_widgets.h"

#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

#include "client/widgets/skin_bitmaps.h"

namespace search {
namespace {
constexpr int kGlyphStrip = 2405;
}  // namespace

// --- CGlyphButton ---------------------------------------------------------------------------

CGlyphButton::CGlyphButton(QWidget* parent) : client::CxSkinButton(parent) {}

void CGlyphButton::SetGlyph(Glyph glyph) {
  m_glyph = glyph;
  // The picture is the glyph's index in the strip, so the enum order must match the strip. The
  // caption is cleared so the base paint draws only the face under the picture.
  m_picture = client::SkinStripImage(kGlyphStrip, static_cast<int>(glyph), kGlyphSize);
  if (glyph != Glyph::kNone) setText(QString());
  update();
}

void CGlyphButton::paintEvent(QPaintEvent* event) {
  client::CxSkinButton::paintEvent(event);
  if (m_picture.isNull()) return;
  QPainter p(this);
  if (!isEnabled()) p.setOpacity(0.35);
  // A pressed button's picture moves one pixel right and down, following the pressed face.
  const int shift = Pressed() ? 1 : 0;
  p.drawPixmap((width() - kGlyphSize) / 2 + shift, (height() - kGlyphSize) / 2 + shift, m_picture);
}

// --- CSearchSlider -------------------------------------------------------------------------

CSearchSlider::CSearchSlider(CTimeLine& model, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), m_model(model) {
  // The geometry is fixed by the time line's range: positions run over its width less the
  // thumb.
  setFixedSize(m_model.Range() + 2 * m_trackLeft, 26);
  setRange(0, m_model.Range());
  setValue(m_model.Position());
  // Only operator changes reach the owner; model-driven changes are filtered by m_following.
  connect(this, &QSlider::valueChanged, this, [this](int v) {
    if (!m_following) emit moved(v);
  });
}

void CSearchSlider::FollowModel() {
  // Setting the value here fires valueChanged; the flag keeps that from being emitted as moved()
  // back to the owner, which would move the model to where it already is.
  m_following = true;
  setValue(m_model.Position());
  m_following = false;
  update();
  // CHourLabels connects to this so its labels follow a change of view or repeated hour.
  emit followed();
}

void CSearchSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  const int barTop = 2 * r.bottom() / 3;
  const int barBottom = r.bottom();
  const int w = m_model.Range();
  // A day with a repeated hour is drawn as 25 equal hour columns instead of 24.
  const int rows = m_model.RepeatedHour() >= 0 ? 25 : 24;
  const bool hourView = m_model.HourView();
  const int shownHour = m_model.ShownHour();
  const uint32_t channelMask = m_model.ChannelMask();
  const DayTable& table = m_model.Table();
  // Background pattern: a darker stripe above the bar.
  p.fillRect(r, QColor(222, 224, 225));
  p.fillRect(QRect(QPoint(0, barTop), QPoint(r.right(), barBottom)), QColor::fromRgb(kBarColour));
  // Recordings.
  const QColor rec = QColor::fromRgb(kRecordColour);
  const int firstHour = hourView ? shownHour : 0;
  const int lastHour = hourView ? shownHour : rows - 1;
  for (int h = firstHour; h <= lastHour; ++h) {
    for (int i = 0; i < kSlotsPerHour; ++i) {
      // A slot is drawn only if it has a recording on at least one channel in the mask.
      if (!(table[h][i] & channelMask)) continue;
      int x;
      if (hourView)
        x = w * i / kSlotsPerHour;
      else
        x = w * h / rows + (w / rows) * i / kSlotsPerHour;
      // The last slot of an hour is one pixel wider, and in the hour view each slot gets three
      // more.
      int width = i == kSlotsPerHour - 1 ? 2 : 1;
      if (hourView) width += 3;
      p.fillRect(QRect(m_trackLeft + x, barTop, width + 1, barBottom - barTop + 1), rec);
    }
  }
  // Selection.
  const int selStart = m_model.SelectionStart();
  const int selEnd = m_model.SelectionEnd();
  // A negative end means no selection; min/max let the selection be dragged in either direction.
  if (selStart >= 0 && selEnd >= 0) {
    const int a = std::min(selStart, selEnd);
    const int b = std::max(selStart, selEnd);
    p.fillRect(QRect(QPoint(m_trackLeft + a, barTop + 1), QPoint(m_trackLeft + b, barBottom - 1)),
               QColor::fromRgb(kSelectionColour));
  }
  // Scale ticks in the strip above the bar.
  const int stripTop = barTop - 5;
  p.fillRect(QRect(0, stripTop, r.width(), 5), QColor::fromRgb(kBarColour));
  const int ticks = hourView ? 12 : rows;
  // The loop runs to ticks inclusive, so both ends of the track get a mark.
  for (int i = 0; i <= ticks; ++i)
    p.fillRect(QRect(m_trackLeft + w * i / ticks, stripTop, 1, 5), Qt::black);
  // Thumb.
  const int x = PositionX(value());
  const QRect thumb(x - kThumbSize / 2, 0, kThumbSize, stripTop - 1);
  p.setPen(QColor(40, 40, 40));
  // The thumb is orange while the operator holds it, grey otherwise.
  p.setBrush(m_model.Held() ? QColor(255, 133, 1) : QColor(91, 91, 91));
  p.drawRect(thumb.adjusted(0, 0, -1, -1));
}

int CSearchSlider::PositionFromX(int x) const {
  const int channelLeft = 0;
  const int channelRight = width();
  const int span = channelRight - kThumbSize - channelLeft;
  if (span <= 0) return 0;
  // Inverse of PositionX over the whole control width less the thumb, e.g. a range of 480 gives
  // width 492 and span 481, so x = 245 maps to 480 * 240 / 481 = 239.
  const int p = maximum() * (x - kThumbSize / 2 - channelLeft) / span;
  return std::clamp(p, minimum(), maximum());
}

void CSearchSlider::mousePressEvent(QMouseEvent* event) {
  if (!isEnabled() || m_model.Locked() || event->button() != Qt::LeftButton) return;
  // Held is set even when the press lands on the thumb, so a following move drags it from there.
  m_model.SetHeld(true);
  const int x = static_cast<int>(event->position().x());
  const int thumbX = PositionX(value());
  // A press within half a thumb of the thumb does not jump; elsewhere the thumb jumps to the
  // press, and a press low in the control also asks for a seek.
  if (std::abs(x - thumbX) > kThumbSize / 2) {
    setValue(PositionFromX(x));
    if (event->position().y() > 23) emit seekRequested();
  }
  update();
}

void CSearchSlider::mouseMoveEvent(QMouseEvent* event) {
  if (!m_model.Held()) return;
  setValue(PositionFromX(static_cast<int>(event->position().x())));
}

void CSearchSlider::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_model.Held()) return;
  m_model.SetHeld(false);
  update();
  (void)event;
  // Emitted here because these overrides replace QSlider's own mouse handling.
  emit sliderReleased();
}

// --- CHourLabels ----------------------------------------------------------------------------

CHourLabels::CHourLabels(const CSearchSlider& slider, QWidget* parent)
    : QWidget(parent), m_slider(slider) {
  setAttribute(Qt::WA_TranslucentBackground);
  // The labels lie over the time line's lower edge, where a press seeks: presses go
  // through them.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(&slider, &CSearchSlider::followed, this, [this] { Follow(); });
  Follow();
}

void CHourLabels::Follow() {
  const bool hourView = m_slider.HourView();
  const int repeatedHour = m_slider.RepeatedHour();
  // Labels are rebuilt only when the view or the repeated hour differs from the last build.
  if (hourView == m_hourView && repeatedHour == m_repeatedHour) return;
  m_hourView = hourView;
  m_repeatedHour = repeatedHour;
  if (hourView) {
    m_labels = MinuteLabels();
    m_rows = 12;
  } else {
    m_labels = DayLabels(repeatedHour);
    // Same 25-row rule as the slider's columns, so labels sit on its tick marks.
    m_rows = repeatedHour >= 0 && repeatedHour <= 24 ? 25 : 24;
  }
  update();
}

void CHourLabels::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(11);
  p.setFont(f);
  p.setPen(QColor(20, 20, 20));
  const int w = m_slider.TrackWidth();
  for (const HourLabel& l : m_labels) {
    // Each label is centred in a 30-pixel box on its hour mark.
    const int x = m_slider.TrackLeft() + w * l.index / m_rows;
    p.drawText(QRect(x - 15, 0, 30, height()), Qt::AlignCenter, l.text);
  }
}

// --- CVolumeBar -----------------------------------------------------------------------------

CVolumeBar::CVolumeBar(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {
  setMouseTracking(true);
}

// These limits are separate from QSlider's range; GetValue() returns m_min + m_pos.
bool CVolumeBar::SetRange(int min, int max) {
  m_max = max;
  m_span = max - min;
  m_min = min;
  return true;
}

bool CVolumeBar::SetPos(int p) {
  if (p > m_span) return false;
  m_pos = p;
  update();
  return true;
}

void CVolumeBar::SetPosFromPoint(int x, int y) {
  const bool vertical = orientation() == Qt::Vertical;
  const int e = vertical ? height() : width();
  // A margin of one twelfth is left at each end, e.g. a length of 120 gives margin 10 and usable
  // length 100, so x = 60 with span 100 gives position 50.
  const int m = e / 12;
  const int l = e - (2 * e) / 12;
  if (l <= 0) return;
  double v = double((vertical ? y : x) - m) / l * m_span;
  // Clamped to 0..span and truncated; a repaint happens only when the position changes.
  v = std::clamp(v, 0.0, double(std::max(m_span, 0)));
  const int pos = static_cast<int>(v);
  if (pos != m_pos) {
    m_pos = pos;
    update();
  }
}

void CVolumeBar::paintEvent(QPaintEvent*) {
  // Everything is drawn into an off-screen pixmap first, then blitted in one call.
  QPixmap buffer(size());
  QPainter p(&buffer);
  p.setPen(Qt::NoPen);
  p.fillRect(rect(), QColor(7, 9, 12));
  // Dividing by span + 1 keeps f below 1 and avoids a division by zero at span 0, e.g. position
  // 100 of span 100 gives 100/101.
  const double f = double(m_pos) / (m_span + 1);
  const QColor fill(255, 133, 1);
  if (orientation() == Qt::Horizontal) {
    const int w = width();
    const int left = w / 12, right = w - w / 12, tw = right - left;
    const int cy = height() / 2;
    p.fillRect(QRect(QPoint(left - 1, cy - 3), QPoint(right + 1, cy + 3)), Qt::black);
    p.fillRect(QRect(QPoint(left, cy - 2), QPoint(right, cy + 2)), QColor(254, 206, 80));
    const int x = left + static_cast<int>(tw * f);
    // The part right of the thumb is painted grey over the yellow track, leaving only the part up
    // to the thumb yellow.
    p.fillRect(QRect(QPoint(x, cy - 2), QPoint(right, cy + 2)), QColor(91, 91, 91));
    const int c = tw / 12;
    // The thumb rectangle is kept for mouseMoveEvent's hover test, so it always reflects the last
    // paint.
    m_thumbRect = QRect(QPoint(x - c, cy - tw / 20), QPoint(x + c, cy + tw / 16));
    p.fillRect(m_thumbRect, QColor(91, 91, 91));
    p.fillRect(m_thumbRect.adjusted(1, 1, -1, -1), QColor(222, 219, 222));
    const int gx = m_thumbRect.left() + m_thumbRect.width() / 3 - 1;
    p.fillRect(QRect(QPoint(gx, m_thumbRect.top() + m_thumbRect.height() / 4 + 1),
                     QPoint(gx + 7, m_thumbRect.bottom() - m_thumbRect.height() / 4 - 1)),
               m_dragging ? QColor(254, 206, 80) : fill);
  } else {
    const int h = height();
    const int top = h / 12, bottom = h - h / 12, l = bottom - top;
    const int cx = width() / 2;
    QPainterPath wedge;
    wedge.moveTo(cx - l / 6, top);
    wedge.lineTo(cx, top);
    wedge.lineTo(cx, bottom);
    wedge.closeSubpath();
    p.fillPath(wedge, QColor(231, 227, 231));
    const int y = top + static_cast<int>(f * l);
    QPainterPath filled;
    // The filled wedge starts at the thumb's height, narrowing in step with f.
    filled.moveTo(cx - (1 - f) * l / 6, y);
    filled.lineTo(cx, y);
    filled.lineTo(cx, bottom);
    filled.closeSubpath();
    p.fillPath(filled, fill);
    p.fillRect(QRect(cx - 1, top, 1, l), QColor(189, 190, 189));
    p.fillRect(QRect(cx + 1, top, 1, l), QColor(90, 93, 90));
    p.fillRect(QRect(cx, top, 1, l), QColor(128, 128, 128));
    const int r = l / 12;
    m_thumbRect = QRect(cx - r, y - r, 2 * r, 2 * r);
    p.setPen(QColor(128, 128, 128));
    p.setBrush(m_dragging ? fill : QColor(222, 219, 222));
    p.drawEllipse(m_thumbRect);
    if (m_hover || m_dragging)
      p.fillRect(QRect(m_thumbRect.left() + m_thumbRect.width() / 4, y - 1, m_thumbRect.width() / 2, 2),
                 m_dragging ? QColor(128, 128, 128) : fill);
  }
  p.end();
  QPainter(this).drawPixmap(0, 0, buffer);
}

void CVolumeBar::mousePressEvent(QMouseEvent* event) {
  // A second press during a drag is ignored.
  if (m_disabled || event->button() != Qt::LeftButton || m_dragging) return;
  m_dragging = true;
  m_hover = true;
  SetPosFromPoint(static_cast<int>(event->position().x()), static_cast<int>(event->position().y()));
}

void CVolumeBar::mouseMoveEvent(QMouseEvent* event) {
  if (m_disabled) return;
  const QPoint pt = event->position().toPoint();
  if (m_dragging) SetPosFromPoint(pt.x(), pt.y());
  // Hover is tested against the thumb as last painted.
  const bool hover = m_thumbRect.contains(pt);
  if (hover != m_hover) {
    m_hover = hover;
    update();
  }
}

void CVolumeBar::mouseReleaseEvent(QMouseEvent* event) {
  if (m_disabled || !m_dragging) return;
  m_dragging = false;
  // The release point sets the final position before sliderReleased() is emitted.
  SetPosFromPoint(static_cast<int>(event->position().x()), static_cast<int>(event->position().y()));
  update();
  emit sliderReleased();
}

}  // namespace search
