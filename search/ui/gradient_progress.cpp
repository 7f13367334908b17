/*
 * Paints the progress bar itself. The filled part of the width is split into Steps() equal bands,
 * coloured by BandColour in a linear walk from the start to the end colour, and the rest is
 * painted in the background colour. The range is fixed at 0..100 and Qt's own text is hidden; the
 * percentage is drawn only while ShowPercent is on.
 */
#include "search/ui/gradient_progress.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cstdlib>

namespace search {

CGradientProgressCtrl::CGradientProgressCtrl(QWidget* parent) : QProgressBar(parent) {
  setRange(0, 100);
  setValue(0);
  setTextVisible(false);
  m_background = palette().color(QPalette::Button);
}

void CGradientProgressCtrl::UseBackupColours() {
  m_start = QColor(77, 57, 251);
  m_end = QColor(11, 255, 255);
  m_background = QColor(57, 57, 57);
  update();
}

QString CGradientProgressCtrl::PercentText() const {
  return QString::asprintf("%.1f%%", static_cast<double>(value()));
}

int CGradientProgressCtrl::Steps() const {
  // With the backup colours (77,57,251) to (11,255,255), the differences are 66, 198 and 4, which
  // gives 198 bands.
  const int steps = std::max({std::abs(m_end.red() - m_start.red()), std::abs(m_end.green() - m_start.green()),
                              std::abs(m_end.blue() - m_start.blue())});
  return std::max(steps, 1);
}

QColor CGradientProgressCtrl::BandColour(int i) const {
  const int n = Steps();
  // Integer interpolation: band 0 is exactly the start colour, and the last band stops one step
  // short of the end colour. For red with n 198 and i 99: 77 + (11 - 77) * 99 / 198 = 44.
  auto mix = [i, n](int a, int b) { return a + (b - a) * i / n; };
  return QColor(mix(m_start.red(), m_end.red()), mix(m_start.green(), m_end.green()),
                mix(m_start.blue(), m_end.blue()));
}

void CGradientProgressCtrl::paintEvent(QPaintEvent*) {
  // Drawn off-screen first, then copied in one go.
  QPixmap buffer(size());
  {
    QPainter p(&buffer);
    const QRect r = rect();
    const int lower = minimum(), upper = maximum(), pos = value();
    // An empty range or an out-of-range value paints the whole bar in the button colour, with no
    // bands and no text.
    if (upper <= lower || pos < lower || pos > upper) {
      p.fillRect(r, palette().color(QPalette::Button));
    } else {
      // The fill is pos * width / upper. For 50 of 100 on a 300 px bar that is 150 px. The 64-bit
      // product keeps wide bars from overflowing.
      const int filled = static_cast<int>(int64_t{pos} * r.width() / std::max(upper, 1));
      const int steps = Steps();
      const double band = static_cast<double>(r.width()) / steps;
      int x = 0;
      for (int i = 0; i < steps && x < filled; ++i) {
        // Band edges are rounded to whole pixels and capped at the filled width. x never moves
        // back, so a band narrower than a pixel paints nothing.
        const int next = std::min(filled, static_cast<int>((i + 1) * band + 0.5));
        if (next > x) p.fillRect(QRect(x, 0, next - x, r.height()), BandColour(i));
        x = std::max(x, next);
      }
      if (x < r.width()) p.fillRect(QRect(x, 0, r.width() - x, r.height()), m_background);
      if (m_showPercent) {
        p.setPen(m_text);
        p.drawText(r, Qt::AlignCenter, PercentText());
      }
    }
  }
  // The finished buffer is copied onto the widget in one draw.
  QPainter(this).drawPixmap(0, 0, buffer);
}

}  // namespace search
