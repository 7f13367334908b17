/*
 * Draws every ribbon picture with QPainter, scaled to the list's size, and builds the ribbon from
 * it. CRibbonBar holds a tab bar over a stack of pages, one per category; each CRibbonPanel puts
 * large buttons in its row and small controls in columns of three, and registers each by command
 * id so that the bar can find, check and read them. Every control's signal goes through its panel
 * to CRibbonBar::Command, which closes the drop-downs before calling the bar's handler. FitPanels
 * collapses panels from the right into buttons with popup frames when the row is too narrow.
 * CSplitGrid is the hover grid of a split button's menu, and CRibbonProgress paints the CPU bar.
 */
#include "client/ui/ribbon.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QWidgetAction>

#include <algorithm>

#include "client/core/lang/language_table.h"
#include "client/widgets/qt_language.h"

namespace client {

namespace {

// The colours shared by the pictures: kInk for outlines and solid shapes, kAccent for highlights,
// kGood and kBad for the connected and disconnected lights.
const QColor kInk(38, 60, 96);
const QColor kAccent(239, 72, 16);
const QColor kGood(46, 150, 70);
const QColor kBad(200, 40, 40);

// A screen of the split pictures: a rectangle with a light face.
void Screen(QPainter& p, const QRectF& r) {
  p.setBrush(QColor(214, 226, 242));
  p.drawRect(r);
}

// The split layouts of the split buttons, as lists of cells on a grid of n x n: big cells
// first (x, y, size), then the grid is filled with cells of size 1.
struct SplitPicture {
  // grid is the side of the square grid in cells.
  int grid;
  // Each entry is (x, y, size) of a square screen on the grid, with x and y in cells from the top
  // left.
  std::vector<std::array<int, 3>> big;
};

// Maps a large-image index to its layout. Example: case 6 is a 4 x 4 grid whose 3 x 3 big screen
// covers 9 of the 16 cells, leaving 7 small ones, 8 screens in all. Any other index gives a plain
// 2 x 2 grid of four screens.
SplitPicture SplitOf(int image) {
  switch (image) {
    case 6: return {4, {{0, 0, 3}}};                    // 8: one big and seven small
    case 7: return {4, {{0, 0, 2}, {2, 0, 2}}};         // 10: two big and eight small
    case 8: return {4, {{1, 1, 2}}};                    // 11: one big in the middle
    case 9: return {4, {{0, 0, 2}}};                    // 13: one big and twelve small
    case 10: return {5, {{0, 0, 2}, {3, 3, 2}}};        // 20
    case 11: return {5, {{1, 1, 3}}};                   // 21: five by five around a centre
    case 12: return {6, {{0, 0, 3}}};                   // 28
    case 13: return {6, {{1, 1, 2}, {3, 3, 2}}};        // 29
    case 14: return {6, {{0, 0, 2}}};                   // 32
    case 15: return {7, {{1, 1, 3}}};                   // 37
    default: return {2, {}};
  }
}

// The cell size is the area's width divided by the grid, so the area is taken to be square. Cells
// covered by a big screen are marked in taken, and the second pass draws a small screen only in
// the unmarked ones. Example: case 7 puts two 2 x 2 screens on the top half of a 4 x 4 grid, and
// the 8 free cells give 10 screens.
void DrawSplit(QPainter& p, const QRectF& area, const SplitPicture& split) {
  const double cell = area.width() / split.grid;
  std::vector<bool> taken(static_cast<size_t>(split.grid * split.grid), false);
  auto cellRect = [&](int x, int y, int n) {
    return QRectF(area.left() + x * cell, area.top() + y * cell, n * cell, n * cell);
  };
  for (const auto& b : split.big) {
    Screen(p, cellRect(b[0], b[1], b[2]));
    for (int y = b[1]; y < b[1] + b[2]; ++y)
      for (int x = b[0]; x < b[0] + b[2]; ++x) taken[static_cast<size_t>(y * split.grid + x)] = true;
  }
  for (int y = 0; y < split.grid; ++y)
    for (int x = 0; x < split.grid; ++x)
      if (!taken[static_cast<size_t>(y * split.grid + x)]) Screen(p, cellRect(x, y, 1));
}

// A camera body, a small top block and a light lens, all as fractions of the side s.
void DrawCamera(QPainter& p, double s) {
  p.setBrush(kInk);
  p.drawRoundedRect(QRectF(0.12 * s, 0.3 * s, 0.76 * s, 0.52 * s), 0.08 * s, 0.08 * s);
  p.drawRect(QRectF(0.35 * s, 0.2 * s, 0.25 * s, 0.12 * s));
  p.setBrush(QColor(214, 226, 242));
  p.drawEllipse(QPointF(0.5 * s, 0.56 * s), 0.16 * s, 0.16 * s);
}

// A flat box with a coloured light at its right end; the light's colour is the only difference
// between its uses.
void DrawRecorder(QPainter& p, double s, const QColor& led) {
  p.setBrush(kInk);
  p.drawRoundedRect(QRectF(0.08 * s, 0.35 * s, 0.84 * s, 0.36 * s), 0.06 * s, 0.06 * s);
  p.setBrush(led);
  p.drawEllipse(QPointF(0.78 * s, 0.53 * s), 0.07 * s, 0.07 * s);
}

// All coordinates are fractions of s, so one drawing serves 16 and 32 px. The pen is s/16 wide but
// at least 1: 2 px at 32 and 1 px at 16.
void DrawImage(QPainter& p, int list, int index, double s) {
  QPen pen(kInk, std::max(1.0, s / 16));
  p.setPen(pen);
  // The panel list has two pictures: index 0 is the About sign and every other index the four
  // screens that the panels use (index 27).
  if (list == kPanelImages) {
    if (index == 0) {  // About: an "i" in a circle
      p.setBrush(QColor(214, 226, 242));
      p.drawEllipse(QRectF(0.1 * s, 0.1 * s, 0.8 * s, 0.8 * s));
      p.setBrush(kInk);
      p.drawRect(QRectF(0.45 * s, 0.42 * s, 0.1 * s, 0.32 * s));
      p.drawEllipse(QPointF(0.5 * s, 0.28 * s), 0.06 * s, 0.06 * s);
    } else {  // the panels' icon: four screens
      DrawSplit(p, QRectF(0.1 * s, 0.1 * s, 0.8 * s, 0.8 * s), {2, {}});
    }
    return;
  }
  // The status list ignores the index: it is always the magnifier, drawn with a light pen.
  if (list == kStatusImages) {  // the find button: a magnifier
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(240, 240, 240), std::max(1.5, s / 10)));
    p.drawEllipse(QRectF(0.15 * s, 0.15 * s, 0.45 * s, 0.45 * s));
    p.drawLine(QPointF(0.55 * s, 0.55 * s), QPointF(0.85 * s, 0.85 * s));
    return;
  }
  // The large and small lists share these indices, so each picture looks the same at either size.
  switch (index) {
    case 0:  // a site
    case 1:  // a language: a globe
      if (index == 0) {
        DrawRecorder(p, s, kGood);
      } else {
        p.setBrush(QColor(120, 170, 230));
        p.drawEllipse(QRectF(0.12 * s, 0.12 * s, 0.76 * s, 0.76 * s));
        p.drawLine(QPointF(0.12 * s, 0.5 * s), QPointF(0.88 * s, 0.5 * s));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(0.32 * s, 0.12 * s, 0.36 * s, 0.76 * s));
      }
      break;
    case 2:  // select a group: a folder
      p.setBrush(QColor(240, 196, 90));
      p.drawRect(QRectF(0.1 * s, 0.3 * s, 0.8 * s, 0.52 * s));
      p.drawRect(QRectF(0.1 * s, 0.2 * s, 0.32 * s, 0.12 * s));
      break;
    case 3:  // connect
    case 4:  // disconnect
      DrawRecorder(p, s, index == 3 ? kGood : kBad);
      p.setPen(QPen(index == 3 ? kGood : kBad, std::max(1.5, s / 12)));
      if (index == 3) {
        p.drawLine(QPointF(0.3 * s, 0.18 * s), QPointF(0.7 * s, 0.18 * s));
        p.drawLine(QPointF(0.58 * s, 0.08 * s), QPointF(0.7 * s, 0.18 * s));
      } else {
        p.drawLine(QPointF(0.3 * s, 0.1 * s), QPointF(0.5 * s, 0.3 * s));
        p.drawLine(QPointF(0.5 * s, 0.1 * s), QPointF(0.3 * s, 0.3 * s));
      }
      break;
    case 5:  // the split grid
      DrawSplit(p, QRectF(0.1 * s, 0.1 * s, 0.8 * s, 0.8 * s), {3, {}});
      break;
    // The ten split layouts come from SplitOf, on a slightly larger area than the plain grid of
    // case 5.
    case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15:
      DrawSplit(p, QRectF(0.08 * s, 0.08 * s, 0.84 * s, 0.84 * s), SplitOf(index));
      break;
    case 16: {  // sequence: a circular arrow
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(kInk, std::max(1.5, s / 10)));
      p.drawArc(QRectF(0.18 * s, 0.18 * s, 0.64 * s, 0.64 * s), 30 * 16, 300 * 16);
      p.setBrush(kInk);
      QPainterPath head;
      head.moveTo(0.78 * s, 0.2 * s);
      head.lineTo(0.9 * s, 0.45 * s);
      head.lineTo(0.62 * s, 0.4 * s);
      head.closeSubpath();
      p.drawPath(head);
      break;
    }
    case 17: {  // management: a gear
      p.setBrush(kInk);
      for (int i = 0; i < 8; ++i) {
        p.save();
        p.translate(0.5 * s, 0.5 * s);
        p.rotate(i * 45.0);
        p.drawRect(QRectF(-0.07 * s, -0.42 * s, 0.14 * s, 0.2 * s));
        p.restore();
      }
      p.drawEllipse(QPointF(0.5 * s, 0.5 * s), 0.28 * s, 0.28 * s);
      p.setBrush(QColor(214, 226, 242));
      p.drawEllipse(QPointF(0.5 * s, 0.5 * s), 0.11 * s, 0.11 * s);
      break;
    }
    case 18:  // full screen: four corners
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(kInk, std::max(1.5, s / 10)));
      p.drawRect(QRectF(0.15 * s, 0.15 * s, 0.7 * s, 0.7 * s));
      p.setBrush(QColor(214, 226, 242));
      p.drawRect(QRectF(0.3 * s, 0.3 * s, 0.4 * s, 0.4 * s));
      break;
    case 19:  // remote search: a magnifier over a screen
      Screen(p, QRectF(0.08 * s, 0.1 * s, 0.6 * s, 0.45 * s));
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(kInk, std::max(1.5, s / 10)));
      p.drawEllipse(QRectF(0.42 * s, 0.42 * s, 0.32 * s, 0.32 * s));
      p.drawLine(QPointF(0.7 * s, 0.7 * s), QPointF(0.9 * s, 0.9 * s));
      break;
    case 20:  // remote setup: a recorder and a spanner
      DrawRecorder(p, s, kGood);
      p.setPen(QPen(kAccent, std::max(1.5, s / 10)));
      p.drawLine(QPointF(0.2 * s, 0.9 * s), QPointF(0.55 * s, 0.78 * s));
      break;
    case 21:  // alarm on: a bell with a red light
    case 22:  // alarm off
      p.setBrush(index == 21 ? kAccent : QColor(150, 150, 150));
      p.drawChord(QRectF(0.2 * s, 0.15 * s, 0.6 * s, 0.9 * s), 0, 180 * 16);
      p.drawRect(QRectF(0.15 * s, 0.6 * s, 0.7 * s, 0.1 * s));
      p.drawEllipse(QPointF(0.5 * s, 0.8 * s), 0.08 * s, 0.08 * s);
      break;
    case 23:  // microphone
      p.setBrush(kInk);
      p.drawRoundedRect(QRectF(0.38 * s, 0.1 * s, 0.24 * s, 0.48 * s), 0.12 * s, 0.12 * s);
      p.setBrush(Qt::NoBrush);
      p.drawArc(QRectF(0.26 * s, 0.3 * s, 0.48 * s, 0.4 * s), 180 * 16, 180 * 16);
      p.drawLine(QPointF(0.5 * s, 0.7 * s), QPointF(0.5 * s, 0.88 * s));
      break;
    case 24:  // capture: a camera
      DrawCamera(p, s);
      break;
    case 25:  // health of all sites: a heart line
      Screen(p, QRectF(0.08 * s, 0.15 * s, 0.84 * s, 0.7 * s));
      p.setPen(QPen(kBad, std::max(1.5, s / 12)));
      p.drawPolyline(QPolygonF({QPointF(0.12 * s, 0.55 * s), QPointF(0.35 * s, 0.55 * s),
                                QPointF(0.45 * s, 0.3 * s), QPointF(0.55 * s, 0.72 * s),
                                QPointF(0.65 * s, 0.5 * s), QPointF(0.88 * s, 0.5 * s)}));
      break;
    case 26:  // pause
      p.setBrush(kInk);
      p.drawRect(QRectF(0.25 * s, 0.2 * s, 0.17 * s, 0.6 * s));
      p.drawRect(QRectF(0.58 * s, 0.2 * s, 0.17 * s, 0.6 * s));
      break;
    // An unknown index still gives a picture: a single screen.
    default:
      Screen(p, QRectF(0.15 * s, 0.15 * s, 0.7 * s, 0.7 * s));
      break;
  }
}

}  // namespace

QPixmap RibbonImage(int list, int index) {
  // The large list is 32 px, the application button 45 px and every other list 16 px; the
  // transparent fill lets the button's background show around each shape.
  const int size = list == kLargeImages ? 32 : list == kAppButtonImage ? 45 : 16;
  QPixmap image(size, size);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  if (list == kAppButtonImage) {  // the application button: a lens in a ring
    // Rings of solid colour (Qt's gradients fill their colour tables on a thread pool).
    p.setPen(QPen(QColor(200, 200, 200), 2));
    p.setBrush(QColor(20, 40, 80));
    p.drawEllipse(QRectF(2, 2, size - 4, size - 4));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(55, 90, 145));
    p.drawEllipse(QRectF(7, 7, size - 14, size - 14));
    p.setBrush(QColor(90, 140, 210));
    p.drawEllipse(QRectF(12, 12, size - 24, size - 24));
    p.setBrush(QColor(10, 10, 20));
    p.drawEllipse(QPointF(size / 2.0, size / 2.0), size / 5.0, size / 5.0);
    p.setBrush(QColor(230, 240, 255));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(size / 2.0 - 3, size / 2.0 - 3), 2.5, 2.5);
    return image;
  }
  DrawImage(p, list, index, size);
  return image;
}

// --- the split grid

namespace {
// Shared by every CSplitGrid: the side n of the highlighted n x n block, 0 when none. Highlighted
// reads it, so after a choice it still holds the chosen size when the command runs.
int g_highlighted = 0;
}  // namespace

CSplitGrid::CSplitGrid(std::function<void()> chosen, QWidget* parent)
    : QWidget(parent), m_chosen(std::move(chosen)), m_name(new QLabel(QStringLiteral("Insert Site"))) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  QFont bold = m_name->font();
  bold.setBold(true);
  m_name->setFont(bold);
  layout->addWidget(m_name);
  m_icons = new QWidget;
  m_icons->setFixedSize(8 * kCell, 8 * kCell);
  m_icons->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(m_icons);
  setMouseTracking(true);
}

int CSplitGrid::Highlighted() { return g_highlighted; }

// Indices run row by row: index 10 is column 2 of row 1.
QRect CSplitGrid::IconRect(int index) const {
  const QPoint origin = m_icons->geometry().topLeft();
  return QRect(origin.x() + (index % 8) * kCell, origin.y() + (index / 8) * kCell, kCell, kCell);
}

// The inverse of IconRect, -1 for a point outside the 8 x 8 cells.
int CSplitGrid::IconAt(const QPoint& p) const {
  const QPoint local = p - m_icons->geometry().topLeft();
  if (local.x() < 0 || local.y() < 0 || local.x() >= 8 * kCell || local.y() >= 8 * kCell) return -1;
  return (local.y() / kCell) * 8 + local.x() / kCell;
}

// The block grows to the farther of row and column: index 10 (row 1, column 2) gives n = 3 and the
// label "3 x 3 Site". An index outside 0..63 clears the highlight but keeps the label's last text;
// update runs only when n changed.
void CSplitGrid::HoverIcon(int index) {
  if (index < 0 || index > 63) {
    if (g_highlighted != 0) {
      g_highlighted = 0;
      update();
    }
    return;
  }
  const int n = std::max(index / 8 + 1, index % 8 + 1);
  m_name->setText(QStringLiteral("%1 x %2 Site").arg(n).arg(n));
  if (n != g_highlighted) {
    g_highlighted = n;
    update();
  }
}

// Called as the menu opens, so each opening starts with no block highlighted and the initial
// label.
void CSplitGrid::Reset() {
  g_highlighted = 0;
  m_name->setText(QStringLiteral("Insert Site"));
  update();
}

void CSplitGrid::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  const QColor shadow = palette().color(QPalette::Dark);
  for (int i = 0; i < 64; ++i) {
    const QRect cell = IconRect(i).adjusted(2, 2, -2, -2);
    // A cell is lit when both its row and its column are below n, which fills the top-left n x n
    // square.
    if (i / 8 + 1 <= g_highlighted && i % 8 + 1 <= g_highlighted) {
      p.setPen(QColor(255, 226, 148));
      p.setBrush(QColor(255, 226, 148));
      p.drawRect(cell.adjusted(0, 0, -1, -1));
      p.setPen(kAccent);
      p.setBrush(Qt::NoBrush);
      p.drawRect(cell.adjusted(-1, -1, 0, 0));
    } else {
      p.setPen(shadow);
      p.setBrush(Qt::NoBrush);
      p.drawRect(cell.adjusted(0, 0, -1, -1));
    }
  }
}

void CSplitGrid::mouseMoveEvent(QMouseEvent* event) { HoverIcon(IconAt(event->position().toPoint())); }

void CSplitGrid::leaveEvent(QEvent*) { HoverIcon(-1); }

// Only a left release on a cell chooses: HoverIcon first sets the shared size to that cell's
// block, then the callback runs and can read it through Highlighted.
void CSplitGrid::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int icon = IconAt(event->position().toPoint());
  if (icon < 0) return;
  HoverIcon(icon);
  if (m_chosen) m_chosen();
}

// --- the CPU bar

CRibbonProgress::CRibbonProgress(QWidget* parent) : QWidget(parent) { setFixedSize(70, 22); }

// Nothing is checked here; paintEvent draws nothing while max is not above min.
void CRibbonProgress::SetRange(int min, int max) {
  m_min = min;
  m_max = max;
  update();
}

void CRibbonProgress::SetPos(int pos) {
  m_pos = pos;
  update();
}

// The fill's width is the bar's width times the position over the range, in long long so the
// product cannot overflow int. Example: a 70 px widget gives a 66 px bar; range 0..100 at 50 fills
// 33 px, then 31 px inside the border. A position outside the range is clamped to an empty or full
// bar. The text starts 22 px right of the fill's left edge.
void CRibbonProgress::paintEvent(QPaintEvent*) {
  const int range = m_max - m_min;
  if (rect().isEmpty() || range <= 0) return;
  QPainter p(this);
  const QRect bar = rect().adjusted(2, 2, -2, -2);
  p.setPen(QColor(90, 90, 90));
  p.setBrush(QColor(30, 30, 30));
  p.drawRect(bar.adjusted(0, 0, -1, -1));
  const int pos = std::clamp(m_pos - m_min, 0, range);
  QRect filled(bar.left(), bar.top(), static_cast<int>(static_cast<long long>(bar.width()) * pos / range),
               bar.height());
  filled.adjust(1, 1, -1, -1);
  if (filled.width() > 0) {
    p.fillRect(filled, QColor(60, 170, 70));
    p.fillRect(QRect(filled.left(), filled.top(), filled.width(), filled.height() / 2), QColor(110, 200, 100));
  }
  p.setPen(Qt::white);
  p.drawText(QRect(filled.left() + 22, filled.top() + 1, bar.right() - filled.left() - 22, bar.height()),
             Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

// --- panels

QString RibbonButtonLabel(const QString& text, const QFontMetrics& metrics) {
  // Tries every space as the break point and keeps the split whose wider line is narrowest, but
  // only when it is narrower than the whole text on one line. Spaces at either end, or runs of
  // spaces, leave an empty half and are skipped, and a text without a space comes back unchanged.
  QString best = text;
  int narrowest = metrics.horizontalAdvance(text);
  for (qsizetype at = text.indexOf(u' '); at >= 0; at = text.indexOf(u' ', at + 1)) {
    const QString first = text.left(at).trimmed();
    const QString second = text.mid(at + 1).trimmed();
    if (first.isEmpty() || second.isEmpty()) continue;
    const int wider = std::max(metrics.horizontalAdvance(first), metrics.horizontalAdvance(second));
    if (wider < narrowest) {
      narrowest = wider;
      best = first + u'\n' + second;
    }
  }
  return best;
}

namespace {

// A large button: the picture above its label, as wide as the label's wider line needs and
// never narrower, so that no language's text is cut.
class CRibbonButton : public QToolButton {
 public:
  // The width is the larger of the icon's width and the label's wider line plus one space; the
  // height is the icon, 4 px and the label's one or two lines. A button with a split menu adds the
  // style's indicator width, and the style then adds its own margins.
  QSize sizeHint() const override {
    ensurePolished();
    QStyleOptionToolButton option = Option();
    const QFontMetrics metrics = fontMetrics();
    QSize label = metrics.size(Qt::TextShowMnemonic, option.text);
    label.setWidth(label.width() + metrics.horizontalAdvance(u' '));
    const int w = std::max(option.iconSize.width(), label.width());
    const int h = option.iconSize.height() + 4 + label.height();
    option.rect.setSize(QSize(w, h));
    const int indicator =
        popupMode() == MenuButtonPopup ? style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this) : 0;
    return style()->sizeFromContents(QStyle::CT_ToolButton, &option, QSize(w + indicator, h), this);
  }
  // Layouts cannot shrink the button below its text, so a narrow ribbon collapses whole panels in
  // FitPanels instead of cutting labels.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  // Painting goes through Option so the drawn text is the split label, the one sizeHint measured,
  // rather than the button's one-line text.
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    painter.drawComplexControl(QStyle::CC_ToolButton, Option());
  }

 private:
  QStyleOptionToolButton Option() const {
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.text = RibbonButtonLabel(text(), option.fontMetrics);
    return option;
  }
};

// A large button with its text under its 32 x 32 picture.
CRibbonButton* LargeButton(const QString& text, const QPixmap& picture) {
  // Minimum horizontally keeps the button at least its hinted width; Expanding vertically lets it
  // fill the panel's row height.
  auto* button = new CRibbonButton;
  button->setText(text);
  button->setIcon(QIcon(picture));
  button->setIconSize(QSize(32, 32));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);
  button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
  return button;
}

// Places a right-to-left drop-down menu of a button as it shows: its right edge at the
// button's right edge (within the screen). Qt places a button's menu by the button's own
// direction, and the ribbon's buttons keep the program's left-to-right layout.
class RightAlignedMenu : public QObject {
 public:
  // Owned by the button, so it is deleted with the button and its menu.
  explicit RightAlignedMenu(QToolButton* button) : QObject(button), m_button(button) {}

  // Acts only on the Show of a right-to-left menu and lets the show go on. Example: a button whose
  // right edge is at x 100 and a 300 px menu give x -200, clamped to the screen's left. The upper
  // bound is never below the left, so a menu wider than the screen starts at its left edge.
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* menu = qobject_cast<QMenu*>(watched);
    if (event->type() != QEvent::Show || menu == nullptr || !menu->isRightToLeft()) return false;
    const QRect screen = m_button->screen()->availableGeometry();
    const int right = m_button->mapToGlobal(QPoint(m_button->width(), 0)).x();
    const int x = std::clamp(right - menu->width(), screen.left(),
                             std::max(screen.left(), screen.right() + 1 - menu->width()));
    menu->move(x, menu->y());
    return false;
  }

 private:
  QToolButton* m_button;
};

// The style of a right-to-left menu: its items' texts aligned in the menu's direction. The
// style aligns them by the painter's direction, which follows the application's layout,
// and that stays left to right in every language.
class MenuItemStyle : public QProxyStyle {
 public:
  // The proxy wraps a new instance of the application's current style, looked up by its name.
  MenuItemStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

  // The painter takes the item's own direction for the call and gets its previous state back
  // afterwards, so later drawing is not affected.
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    painter->save();
    painter->setLayoutDirection(option->direction);
    QProxyStyle::drawControl(element, option, painter, widget);
    painter->restore();
  }
};

// A button's drop-down menu, owned by the button; the button itself stays a command. The
// menu reads in the language's direction: right to left in Persian, where it drops from
// the button's right edge.
void AttachMenu(QToolButton* button, QMenu* menu) {
  // A null menu leaves the button a plain command button.
  if (menu == nullptr) return;
  // The menu's own window flags are passed along so that reparenting keeps it a popup window
  // rather than turning it into a child widget.
  menu->setParent(button, menu->windowFlags());
  menu->setLayoutDirection(LanguageDirectionOf(GetLanguageIndex()));
  if (menu->isRightToLeft()) {
    // One style for every such menu, for as long as the application runs.
    static QPointer<MenuItemStyle> style;
    if (style == nullptr) {
      style = new MenuItemStyle;
      style->setParent(QCoreApplication::instance());
    }
    menu->setStyle(style);
  }
  menu->installEventFilter(new RightAlignedMenu(button));
  button->setMenu(menu);
  // With this mode a click on the button's face runs its command and only the arrow opens the
  // menu.
  button->setPopupMode(QToolButton::MenuButtonPopup);
}

}  // namespace

CRibbonPanel::CRibbonPanel(const QString& name, std::function<void(int)> command, QWidget* parent)
    : QFrame(parent), m_name(name.toUpper()), m_command(std::move(command)) {
  setFrameShape(QFrame::StyledPanel);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 2, 4, 1);
  outer->setSpacing(1);
  m_row = new QHBoxLayout;
  m_row->setSpacing(3);
  outer->addLayout(m_row, 1);
  auto* title = new QLabel;
  title->setAlignment(Qt::AlignCenter);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(3);
  auto* icon = new QLabel;
  icon->setPixmap(RibbonImage(kPanelImages, 27));
  titleRow->addStretch(1);
  titleRow->addWidget(icon);
  title->setText(m_name);
  QFont small = title->font();
  // The title uses 85 % of the default point size.
  small.setPointSizeF(small.pointSizeF() * 0.85);
  title->setFont(small);
  titleRow->addWidget(title);
  titleRow->addStretch(1);
  outer->addLayout(titleRow);
}

void CRibbonPanel::SetCollapsed(bool collapsed) {
  // A panel not yet placed on a page (m_page unset) or already in the asked state is left as it
  // is.
  if (collapsed == m_collapsed || m_page == nullptr) return;
  m_collapsed = collapsed;
  if (collapsed) {
    // Collapsing moves the panel into its drop-down frame and shows the button that AddPanel
    // placed right after it; expanding puts the panel back just before that button, where it was.
    m_page->removeWidget(this);
    m_dropDown->layout()->addWidget(this);
    m_collapsedButton->show();
  } else {
    m_dropDown->hide();
    m_dropDown->layout()->removeWidget(this);
    m_page->insertWidget(m_page->indexOf(m_collapsedButton), this);
    m_collapsedButton->hide();
  }
  // Moving the panel between layouts reparents it, and a reparented widget is hidden until shown
  // again.
  show();
}

void CRibbonPanel::ShowDropDown() {
  m_dropDown->adjustSize();
  // The drop-down opens under the collapsed button; being a popup window, it closes on a click
  // outside it.
  m_dropDown->move(m_collapsedButton->mapToGlobal(QPoint(0, m_collapsedButton->height())));
  m_dropDown->show();
}

void CRibbonPanel::Register(int id, QWidget* element) {
  // The property lets other code map a widget back to its command id; the multimap allows several
  // elements under one id.
  element->setProperty("commandId", id);
  element->setFocusPolicy(Qt::NoFocus);
  m_elements.emplace(id, element);
}

QToolButton* CRibbonPanel::AddButton(int id, const QString& text, int image, QMenu* menu) {
  // A large button ends the current column of small controls, so the next small one starts a new
  // column after it.
  m_column = nullptr;
  CRibbonButton* button = LargeButton(text, RibbonImage(kLargeImages, image));
  AttachMenu(button, menu);
  QObject::connect(button, &QToolButton::clicked, this, [this, id] { m_command(id); });
  Register(id, button);
  m_row->addWidget(button);
  return button;
}

QVBoxLayout* CRibbonPanel::SmallColumn() {
  // Columns hold up to three controls. Example: the fourth small control after a large button
  // opens a second column.
  if (m_column == nullptr || m_columnCount >= 3) {
    m_column = new QVBoxLayout;
    m_column->setSpacing(1);
    m_row->addLayout(m_column);
    m_columnCount = 0;
  }
  ++m_columnCount;
  return m_column;
}

QToolButton* CRibbonPanel::AddSmallButton(int id, const QString& text, int smallImage, QMenu* menu) {
  auto* button = new QToolButton;
  button->setText(text);
  button->setIcon(QIcon(RibbonImage(kSmallImages, smallImage)));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setAutoRaise(true);
  AttachMenu(button, menu);
  QObject::connect(button, &QToolButton::clicked, this, [this, id] { m_command(id); });
  Register(id, button);
  SmallColumn()->addWidget(button);
  return button;
}

QCheckBox* CRibbonPanel::AddCheckBox(int id, const QString& text) {
  auto* box = new QCheckBox(text);
  QObject::connect(box, &QCheckBox::clicked, this, [this, id] { m_command(id); });
  Register(id, box);
  SmallColumn()->addWidget(box);
  return box;
}

QComboBox* CRibbonPanel::AddComboBox(int id, int width, const QString& label) {
  auto* combo = new QComboBox;
  combo->setEditable(false);
  combo->setFixedWidth(width);
  // activated fires only on the user's choice, so filling or setting the list from code sends no
  // command.
  QObject::connect(combo, &QComboBox::activated, this, [this, id](int) { m_command(id); });
  Register(id, combo);
  // With a label, the label and list share one row, which counts as one of the column's three
  // places.
  QVBoxLayout* column = SmallColumn();
  if (label.isEmpty()) {
    column->addWidget(combo);
  } else {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(label));
    row->addWidget(combo);
    column->addLayout(row);
  }
  return combo;
}

QLabel* CRibbonPanel::AddLabel(const QString& text) {
  auto* label = new QLabel(text);
  SmallColumn()->addWidget(label);
  return label;
}

QSlider* CRibbonPanel::AddSlider(int id, int width, int min, int max, int page, int pos) {
  auto* slider = new QSlider(Qt::Horizontal);
  slider->setRange(min, max);
  slider->setPageStep(page);
  slider->setValue(pos);
  slider->setFixedWidth(width);
  // valueChanged fires on any change, from the user, the -/+ buttons or code, so every step sends
  // the command.
  QObject::connect(slider, &QSlider::valueChanged, this, [this, id](int) { m_command(id); });
  Register(id, slider);
  auto* minus = new QToolButton;
  minus->setText(QStringLiteral("-"));
  minus->setAutoRaise(true);
  minus->setFocusPolicy(Qt::NoFocus);
  // Each press moves the slider by 1; QSlider keeps the value within its range.
  QObject::connect(minus, &QToolButton::clicked, slider, [slider] { slider->setValue(slider->value() - 1); });
  auto* plus = new QToolButton;
  plus->setText(QStringLiteral("+"));
  plus->setAutoRaise(true);
  plus->setFocusPolicy(Qt::NoFocus);
  QObject::connect(plus, &QToolButton::clicked, slider, [slider] { slider->setValue(slider->value() + 1); });
  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  row->addWidget(minus);
  row->addWidget(slider);
  row->addWidget(plus);
  SmallColumn()->addLayout(row);
  return slider;
}

CSplitGrid* CRibbonPanel::AddSplitGrid(int id, const QString& text, int image) {
  auto* menu = new QMenu;
  auto* button = AddButton(id, text, image, menu);
  // AddButton set the split mode; InstantPopup makes the whole button open the grid.
  button->setPopupMode(QToolButton::InstantPopup);
  // A picture of the screens, not texts: it keeps the program's layout in every language.
  menu->setLayoutDirection(Qt::LeftToRight);
  // Choosing a cell closes the menu first, then sends the command, which can read the chosen size
  // through CSplitGrid::Highlighted.
  auto* grid = new CSplitGrid([this, id, menu] {
    menu->close();
    m_command(id);
  });
  auto* action = new QWidgetAction(menu);
  action->setDefaultWidget(grid);
  menu->addAction(action);
  QObject::connect(menu, &QMenu::aboutToShow, grid, [grid] { grid->Reset(); });
  grid->setProperty("commandId", id);
  return grid;
}

void CRibbonPanel::AddSeparator() {
  // A separator also ends the current column of small controls.
  m_column = nullptr;
  auto* line = new QFrame;
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  m_row->addWidget(line);
}

// --- the bar

CRibbonBar::CRibbonBar(QWidget* parent) : QWidget(parent) {
  // Changing tabs shows the matching page and fits its panels to the width; the Maximum vertical
  // policy keeps the bar from growing taller than its contents need.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  m_tabRow = new QHBoxLayout;
  m_tabRow->setContentsMargins(2, 2, 2, 0);
  m_appButton = new QToolButton;
  m_appButton->setAutoRaise(true);
  m_appButton->setFixedSize(45, 45);
  m_appButton->setIconSize(QSize(45, 45));
  m_appButton->setFocusPolicy(Qt::NoFocus);
  // The application button stays hidden until SetAppButton gives it a picture.
  m_appButton->setVisible(false);
  m_tabs = new QTabBar;
  m_tabs->setDrawBase(false);
  m_tabs->setExpanding(false);
  m_tabRow->addWidget(m_appButton);
  m_tabRow->addWidget(m_tabs, 0, Qt::AlignBottom);
  m_tabRow->addStretch(1);
  outer->addLayout(m_tabRow);
  m_pages = new QStackedWidget;
  outer->addWidget(m_pages);
  QObject::connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
    m_pages->setCurrentIndex(index);
    FitPanels();
  });
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void CRibbonBar::SetAppButton(const QPixmap& image) {
  m_appButton->setIcon(QIcon(image));
  m_appButton->setVisible(true);
}

// Each page's row ends in a stretch, and panels are inserted before it so they pack to the left.
// An empty list in m_panels keeps its index equal to the page's and the tab's, and the tab's index
// is returned.
int CRibbonBar::AddCategory(const QString& text) {
  auto* page = new QWidget;
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(2);
  row->addStretch(1);
  m_pages->addWidget(page);
  m_panels.emplace_back();
  return m_tabs->addTab(WholeWords(text));
}

CRibbonPanel* CRibbonBar::AddPanel(int category, const QString& name) {
  // An out-of-range category gives nullptr and adds nothing.
  if (category < 0 || category >= m_pages->count()) return nullptr;
  QWidget* page = m_pages->widget(category);
  auto* row = static_cast<QHBoxLayout*>(page->layout());
  auto* panel = new CRibbonPanel(name, [this](int id) { Command(id); }, page);
  // The panel and then its collapsed button go in before the stretch, so each panel sits directly
  // before its button, the order SetCollapsed uses to put it back.
  row->insertWidget(row->count() - 1, panel);
  panel->m_page = row;
  CRibbonButton* collapsed = LargeButton(panel->Name(), RibbonImage(kPanelImages, 27));
  collapsed->setFocusPolicy(Qt::NoFocus);
  collapsed->hide();
  QObject::connect(collapsed, &QToolButton::clicked, panel, [panel] { panel->ShowDropDown(); });
  row->insertWidget(row->count() - 1, collapsed);
  panel->m_collapsedButton = collapsed;
  // The drop-down is a popup window owned by the bar; the panel moves into it when it collapses.
  panel->m_dropDown = new QFrame(this, Qt::Popup);
  panel->m_dropDown->setFrameShape(QFrame::StyledPanel);
  auto* drop = new QVBoxLayout(panel->m_dropDown);
  drop->setContentsMargins(0, 0, 0, 0);
  m_panels[static_cast<size_t>(category)].push_back(panel);
  return panel;
}

QToolButton* CRibbonBar::AddTabRowButton(int id, const QString& tip, const QPixmap& image) {
  auto* button = new QToolButton;
  button->setIcon(QIcon(image));
  button->setToolTip(tip);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setProperty("commandId", id);
  QObject::connect(button, &QToolButton::clicked, this, [this, id] { Command(id); });
  m_tabRow->addWidget(button);
  return button;
}

QList<CRibbonPanel*> CRibbonBar::Panels(int category) const {
  QList<CRibbonPanel*> list;
  if (category < 0 || static_cast<size_t>(category) >= m_panels.size()) return list;
  for (CRibbonPanel* panel : m_panels[static_cast<size_t>(category)]) list.push_back(panel);
  return list;
}

// Gathers every element registered under the id, across all categories and panels, in the order
// they were added.
QList<QWidget*> CRibbonBar::Elements(int id) const {
  QList<QWidget*> list;
  for (const auto& category : m_panels) {
    for (CRibbonPanel* panel : category) {
      auto range = panel->m_elements.equal_range(id);
      for (auto it = range.first; it != range.second; ++it) list.push_back(it->second);
    }
  }
  return list;
}

// The first list registered under the id, or nullptr when none is.
QComboBox* CRibbonBar::ComboBox(int id) const {
  for (QWidget* element : Elements(id))
    if (auto* combo = qobject_cast<QComboBox*>(element)) return combo;
  return nullptr;
}

QSlider* CRibbonBar::Slider(int id) const {
  for (QWidget* element : Elements(id))
    if (auto* slider = qobject_cast<QSlider*>(element)) return slider;
  return nullptr;
}

// Buttons become checkable on first use; elements that are not buttons are skipped.
void CRibbonBar::SetChecked(int id, bool checked) {
  for (QWidget* element : Elements(id)) {
    if (auto* button = qobject_cast<QAbstractButton*>(element)) {
      button->setCheckable(true);
      button->setChecked(checked);
    }
  }
}

// Reads only the first button under the id; false when there is none.
bool CRibbonBar::IsChecked(int id) const {
  for (QWidget* element : Elements(id))
    if (auto* button = qobject_cast<QAbstractButton*>(element)) return button->isChecked();
  return false;
}

void CRibbonBar::Command(int id) {
  // A command from a dropped-down panel closes the drop-down.
  for (const auto& category : m_panels) {
    for (CRibbonPanel* panel : category) panel->m_dropDown->hide();
  }
  if (m_command) m_command(id);
}

// fixed is the row's margins plus the spacing between panels.
void CRibbonBar::FitPanels() {
  const int category = m_tabs->currentIndex();
  if (category < 0 || static_cast<size_t>(category) >= m_panels.size()) return;
  const std::vector<CRibbonPanel*>& panels = m_panels[static_cast<size_t>(category)];
  if (panels.empty()) return;
  const QHBoxLayout* row = panels.front()->m_page;
  const QMargins margins = row->contentsMargins();
  const int fixed = margins.left() + margins.right() + row->spacing() * static_cast<int>(panels.size() - 1);
  // The fewest panels collapsed from the right end with which the row fits.
  size_t collapse = 0;
  for (; collapse < panels.size(); ++collapse) {
    int needed = fixed;
    for (size_t i = 0; i < panels.size(); ++i) {
      const bool folded = i >= panels.size() - collapse;
      needed += (folded ? panels[i]->m_collapsedButton->sizeHint() : panels[i]->sizeHint()).width();
    }
    if (needed <= width()) break;
  }
  for (size_t i = 0; i < panels.size(); ++i) panels[i]->SetCollapsed(i >= panels.size() - collapse);
}

void CRibbonBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Refitting on every resize folds or unfolds panels as the window changes width.
  FitPanels();
}

// The ribbon has no context menu.
void CRibbonBar::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

}  // namespace client
