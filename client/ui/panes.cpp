/*
 * Draws the DVR pane's fixed-height header: a skin bitmap stretched over it, or a flat fill when
 * that bitmap cannot be had, under two labels for a site's clock and name. ShowSiteClock sets or
 * clears both labels together, and resizeEvent keeps them stacked across the header's full width.
 */
#include "client/ui/panes.h"

#include <QPainter>

#include "client/widgets/skin_bitmaps.h"

namespace client {

namespace {

constexpr int kHeaderHeight = 88;
constexpr int kHeaderBitmap = 921;

// Each label is a child of the header and has a translucent background, so the painted face shows
// through around the text; the size in pixels is the only difference between the clock's label and
// the name's.
QLabel* HeaderLabel(QWidget* parent, int pixelSize) {
  auto* label = new QLabel(parent);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(pixelSize);
  font.setWeight(QFont::DemiBold);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor(50, 56, 73));
  label->setPalette(palette);
  label->setAttribute(Qt::WA_TranslucentBackground);
  return label;
}

}  // namespace

CDlgDVRPane::CDlgDVRPane(QWidget* parent)
    : QWidget(parent), m_clock(HeaderLabel(this, 17)), m_name(HeaderLabel(this, 24)) {
  setFixedHeight(kHeaderHeight);
}

void CDlgDVRPane::ShowSiteClock(const QString& name, const SYSTEMTIME& time, int dlsFlag) {
  if (name.isEmpty() || time.wYear <= 1970) {
    m_clock->clear();
    m_name->clear();
  } else {
    // The year is printed whole, so with a four-digit year the text reads year/month/day then
    // hour:minute:second, and index 13 (4 + 1 + 2 + 1 + 2 + 1 + 2) is the colon after the hour.
    // The apostrophe goes in there; std::min keeps the insert inside a shorter text.
    QString text = QString::asprintf("%02d/%02d/%02d %02d:%02d:%02d", time.wYear, time.wMonth, time.wDay,
                                     time.wHour, time.wMinute, time.wSecond);
    if (dlsFlag == 2) text.insert(std::min<qsizetype>(13, text.size()), QLatin1Char('\''));
    m_clock->setText(text);
    m_name->setText(name);
  }
  update();
}

void CDlgDVRPane::resizeEvent(QResizeEvent*) {
  // The clock sits at y 15 and the name at y 43, each 25 px tall, 3 px in from the left; std::max
  // keeps the width at zero rather than negative on a header narrower than 3 px.
  m_clock->setGeometry(3, 15, std::max(0, width() - 3), 25);
  m_name->setGeometry(3, 43, std::max(0, width() - 3), 25);
}

// The header's face: bitmap 921 (252 x 88) stretched over the header.
void CDlgDVRPane::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPixmap face = SkinBitmap(kHeaderBitmap);
  // Without the bitmap, a plain light fill is painted instead, so the labels still have a
  // background.
  if (!face.isNull()) {
    p.drawPixmap(rect(), face);
    return;
  }
  p.fillRect(rect(), QColor(220, 226, 238));
}

}  // namespace client
