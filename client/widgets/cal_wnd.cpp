/*
 * Implements the calendar's two styles, its grid geometry, date arithmetic on SYSTEMTIMEs through
 * day numbers from calendar::DaysFromCivil, and CCalWnd itself. The widget keeps one selected date
 * in m_date and up to kMaxMarkedDays marked day numbers. SetDate, the month buttons and left
 * clicks change m_date, and paintEvent redraws from it using the geometry that resizeEvent
 * recomputes. A month move goes through CalPreviousMonth or CalNextMonth, then selects that
 * month's last marked day and signals kMonthChanged once marks were given. A day click moves
 * within the month and signals kDayClicked. SetLocked stops both until it is cleared.
 */
#include "client/widgets/cal_wnd.h"

#include <algorithm>
#include <cmath>

#include <QFont>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "client/widgets/skin_bitmaps.h"
#include "client/widgets/skin_button.h"
#include "platform/time/calendar.h"

namespace client {

namespace {

// The size in pixels that the grid's design values are laid out for; ComputeCalGeometry scales by
// the widget's size over this.
constexpr int kDesignWidth = 166;
constexpr int kDesignHeight = 173;
constexpr int kGridRows = 6;
constexpr int kDayTextDrop = 8;  // day numbers sit this far below their cell's top
constexpr int kHitRowLift = 5;   // a click counts this far above the cell's row

// English abbreviations for the title, indexed 0 for January, used for any month whose name in the
// style is empty.
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A rectangle given by its left, top, right and bottom, right and bottom exclusive.
QRect Ltrb(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }

}  // namespace

// These coordinates are fixed pixels: the button rectangles go straight to setGeometry and are not
// scaled like the day grid.
CalStyle HealthCalendarStyle() {
  CalStyle s;
  s.background = 941;
  s.prevButton = Ltrb(1, 1, 42, 31);
  s.prevNormal = 938;
  s.prevDown = 937;
  s.nextButton = Ltrb(173, 1, 214, 31);
  s.nextNormal = 940;
  s.nextDown = 939;
  s.titleTopShift = -2;
  s.titleWeight = 700;
  s.titleColour = QColor(0, 0, 0);
  s.dayColour = QColor(0, 0, 0);
  s.markedColour = QColor(213, 149, 0);
  s.selectedColour = QColor(89, 89, 89);
  s.selectedMarkedColour = QColor(20, 190, 255);
  return s;
}

// Setting plainBackground and the caption row makes OwnWeekdayNames true only once all seven
// weekdayNames are also filled in; until then background 185 with its own captions is used.
CalStyle SearchCalendarStyle() {
  CalStyle s;
  s.background = 185;
  s.prevButton = Ltrb(4, 4, 24, 26);
  s.prevNormal = 186;
  s.prevDown = 187;
  s.nextButton = Ltrb(142, 4, 162, 26);
  s.nextNormal = 188;
  s.nextDown = 189;
  s.titleTopShift = 0;
  s.titleWeight = 900;
  s.dayWeight = 400;
  s.daySize = 12;
  s.dayCentred = true;
  s.titleColour = QColor(255, 255, 255);
  s.dayColour = QColor(255, 255, 255);
  s.markedColour = QColor(1, 132, 188);
  s.selectedColour = QColor(255, 170, 60);
  s.selectedMarkedColour = QColor(70, 255, 255);
  s.plainBackground = 192;
  s.weekdayTop = 30;
  s.weekdayBottom = 46;
  s.weekdayColour = QColor(0xC8, 0xD2, 0xDE);
  s.sundayColour = QColor(0xE0, 0x70, 0x70);
  return s;
}

// At the design size 166 x 173 both scales are 1, leftMargin is 1, cellWidth is (166 - 18) / 7 =
// 21, gridTop is 50 and cellHeight is (173 - 50) / 6 = 20. At 332 wide, leftMargin becomes 2 and
// cellWidth becomes (332 - 36) / 7 = 42. Sizes below 1 are taken as 1, and cells are at least 1
// pixel, which keeps CalHitTest's divisions defined.
CalGeometry ComputeCalGeometry(int width, int height) {
  CalGeometry g;
  width = std::max(width, 1);
  height = std::max(height, 1);
  g.xScale = static_cast<double>(width) / kDesignWidth;
  g.yScale = static_cast<double>(height) / kDesignHeight;
  g.leftMargin = static_cast<int>(g.xScale);
  g.cellWidth = std::max(1, (width - 18 * g.leftMargin) / 7);
  g.gridTop = static_cast<int>(50 * g.yScale);
  g.cellHeight = std::max(1, (height - g.gridTop) / kGridRows);
  return g;
}

// Counts the days from the first of this month to the first of the next, rolling December into
// January of the next year, so a leap February gives 29. A month outside 1..12 gives 0.
int CalDaysInMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  const int next = month == 12 ? 1 : month + 1;
  const int nextYear = month == 12 ? year + 1 : year;
  return static_cast<int>(calendar::DaysFromCivil(nextYear, next, 1) -
                          calendar::DaysFromCivil(year, month, 1));
}

// The day is checked against the real length of its month, so February 30 fails; hour, minute and
// second are range-checked, and no other field is looked at.
bool IsValidCalDate(const SYSTEMTIME& st) {
  return st.wYear >= 1601 && st.wYear <= 30827 && st.wMonth >= 1 && st.wMonth <= 12 &&
         st.wDay >= 1 && st.wDay <= CalDaysInMonth(st.wYear, st.wMonth) && st.wHour < 24 &&
         st.wMinute < 60 && st.wSecond < 60;
}

int64_t CalDayNumber(const SYSTEMTIME& st) {
  return calendar::DaysFromCivil(st.wYear, st.wMonth, st.wDay);
}

// The weekday of the month's first day is the number of empty cells before day 1 in the first row;
// paintEvent and CalHitTest both lay out the days from it.
int CalMonthOffset(const SYSTEMTIME& st) {
  return calendar::DayOfWeek(calendar::DaysFromCivil(st.wYear, st.wMonth, 1));
}

// Converts to a day number and back with calendar::CivilFromDays, so month and year boundaries
// come out of the conversion. The copy of st keeps its hour, minute, second and milliseconds.
SYSTEMTIME CalAddDays(const SYSTEMTIME& st, int64_t days) {
  const int64_t day = CalDayNumber(st) + days;
  int64_t y = 0;
  int m = 0;
  int d = 0;
  calendar::CivilFromDays(day, &y, &m, &d);
  SYSTEMTIME out = st;
  out.wYear = static_cast<uint16_t>(y);
  out.wMonth = static_cast<uint16_t>(m);
  out.wDay = static_cast<uint16_t>(d);
  out.wDayOfWeek = static_cast<uint16_t>(calendar::DayOfWeek(day));
  return out;
}

// Steps back by the longer of the previous month's length and the current day. March 15 goes back
// 28 days to February 15 in a common year. March 31 goes back 31 days and lands on February 28.
SYSTEMTIME CalPreviousMonth(const SYSTEMTIME& st) {
  const int prevMonth = st.wMonth == 1 ? 12 : st.wMonth - 1;
  const int prevYear = st.wMonth == 1 ? st.wYear - 1 : st.wYear;
  const int dp = CalDaysInMonth(prevYear, prevMonth);
  return CalAddDays(st, -std::max<int64_t>(dp, st.wDay));
}

// Steps forward by the current month's length, shortened by how far the day overshoots the next
// month. January 31 in a common year steps 31 - 3 = 28 days to February 28; January 15 steps 31
// days to February 15.
SYSTEMTIME CalNextMonth(const SYSTEMTIME& st) {
  const int nextMonth = st.wMonth == 12 ? 1 : st.wMonth + 1;
  const int nextYear = st.wMonth == 12 ? st.wYear + 1 : st.wYear;
  const int dc = CalDaysInMonth(st.wYear, st.wMonth);
  const int dn = CalDaysInMonth(nextYear, nextMonth);
  int64_t step = dc;
  if (st.wDay > dn) step -= st.wDay - dn;
  return CalAddDays(st, step);
}

// Take leftMargin 1, cellWidth 21, gridTop 50, cellHeight 20 and offset 3. The point (70, 80)
// gives column (70 - 1) / 21 = 3 and row (80 - 55) / 20 = 1, so the day is 1 * 7 + 3 - 3 + 1 = 8.
// Points left of the margin or above the grid return 0 before any division.
int CalHitTest(const CalGeometry& g, int offset, int days, int x, int y) {
  if (x < g.leftMargin || y < g.gridTop) return 0;
  const int column = (x - g.leftMargin) / g.cellWidth;
  // Between gridTop and gridTop + kHitRowLift the numerator is negative but above -cellHeight, and
  // integer division truncates it to row 0.
  const int row = (y - g.gridTop - kHitRowLift) / g.cellHeight;
  // Points right of the seventh column or below the sixth row belong to no cell.
  if (column >= 7 || row >= kGridRows) return 0;
  const int day = row * 7 + column - offset + 1;
  return day >= 1 && day <= days ? day : 0;
}

// m_date starts as the local time. The background is chosen only here, so a style's weekday names
// are looked at once, at construction.
CCalWnd::CCalWnd(const CalStyle& style, QWidget* parent)
    : QWidget(parent), m_style(style), m_date(LocalSystemTime()) {
  m_background = SkinBitmap(OwnWeekdayNames() ? m_style.plainBackground : m_style.background);
  m_prev = new CxSkinButton(this);
  m_prev->setObjectName(QStringLiteral("calPrevMonth"));
  m_prev->setGeometry(m_style.prevButton);
  m_prev->SetSkin(m_style.prevNormal, m_style.prevDown, 0, 0);
  m_prev->setFocusPolicy(Qt::NoFocus);
  m_next = new CxSkinButton(this);
  m_next->setObjectName(QStringLiteral("calNextMonth"));
  m_next->setGeometry(m_style.nextButton);
  m_next->SetSkin(m_style.nextNormal, m_style.nextDown, 0, 0);
  m_next->setFocusPolicy(Qt::NoFocus);
  connect(m_prev, &QAbstractButton::clicked, this, &CCalWnd::OnPreviousMonth);
  connect(m_next, &QAbstractButton::clicked, this, &CCalWnd::OnNextMonth);
  // Taken from the size at construction and kept current by resizeEvent; painting and clicks only
  // read it.
  m_geometry = ComputeCalGeometry(width(), height());
}

// Only the two month button ids map to a button; any other id gives nullptr.
CxSkinButton* CCalWnd::MonthButton(int id) const {
  if (id == ID_CAL_PREV_MONTH) return m_prev;
  if (id == ID_CAL_NEXT_MONTH) return m_next;
  return nullptr;
}

// Searches only the first m_markedCount entries, so the zeroed tail of m_marked never matches.
bool CCalWnd::IsMarked(int64_t dayNumber) const {
  return std::find(m_marked.begin(), m_marked.begin() + m_markedCount, dayNumber) !=
         m_marked.begin() + m_markedCount;
}

// A null days pointer counts as no marks, and the bounded count keeps the copy inside m_marked.
// The fill clears entries left from a longer earlier list. Calling SetDate again applies the
// midnight rule to the current date under the new marks.
void CCalWnd::SetMarkedDays(int count, const int64_t* days) {
  count = days == nullptr ? 0 : std::clamp(count, 0, kMaxMarkedDays);
  m_marked.fill(0);
  std::copy(days, days + count, m_marked.begin());
  m_markedCount = count;
  m_marksState = kMarksGiven;
  SetDate(m_date);
}

// CalAddDays with 0 days recomputes wDayOfWeek from the date. The time fields are zeroed only when
// marks were given and this day is among them.
void CCalWnd::SetDate(const SYSTEMTIME& date) {
  if (!IsValidCalDate(date)) return;
  m_date = CalAddDays(date, 0);  // the day of the week from the date, not from the caller
  if (m_marksState == kMarksGiven && FindMarkedDay(m_date) >= 0) {
    m_date.wHour = 0;
    m_date.wMinute = 0;
    m_date.wSecond = 0;
    m_date.wMilliseconds = 0;
  }
  update();
}

// Returns the first matching index, so with duplicate day numbers the earliest one wins. An
// invalid date gives -1 before any day number is taken.
int CCalWnd::FindMarkedDay(const SYSTEMTIME& date) const {
  if (!IsValidCalDate(date)) return -1;
  const int64_t day = CalDayNumber(date);
  for (int i = 0; i < m_markedCount; ++i) {
    if (m_marked[static_cast<size_t>(i)] == day) return i;
  }
  return -1;
}

// Walks from the month's last day downward, so the first marked day found is the latest one, and
// SetDate sets it to midnight. With no marked day, m_date stays as it was.
void CCalWnd::SelectLastMarkedDay() {
  SYSTEMTIME day = m_date;
  for (int d = CalDaysInMonth(m_date.wYear, m_date.wMonth); d >= 1; --d) {
    day.wDay = static_cast<uint16_t>(d);
    if (FindMarkedDay(day) >= 0) {
      SetDate(day);
      return;
    }
  }
}

// The month moves on m_date directly, without SetDate; AfterMonthMove may then replace the date
// with a marked day.
void CCalWnd::OnPreviousMonth() {
  if (m_locked) return;
  m_date = CalPreviousMonth(m_date);
  AfterMonthMove();
}

void CCalWnd::OnNextMonth() {
  if (m_locked) return;
  m_date = CalNextMonth(m_date);
  AfterMonthMove();
}

// kMonthChanged goes out only after marks were given, so a host that never called SetMarkedDays
// gets no month signals, though the repaint still happens.
void CCalWnd::AfterMonthMove() {
  SelectLastMarkedDay();
  update();
  if (m_marksState == kMarksGiven) emit CalendarNotify(kMonthChanged);
}

void CCalWnd::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_geometry = ComputeCalGeometry(width(), height());
}

// Acts only on a left-button release. Moving by day - wDay keeps the time of day and stays in the
// month. Points outside any day, such as empty cells, do nothing and send no signal.
void CCalWnd::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || m_locked) return;
  const QPoint p = event->position().toPoint();
  const int days = CalDaysInMonth(m_date.wYear, m_date.wMonth);
  const int day = CalHitTest(m_geometry, CalMonthOffset(m_date), days, p.x(), p.y());
  if (day == 0) return;
  m_date = CalAddDays(m_date, day - m_date.wDay);
  update();
  emit CalendarNotify(kDayClicked);
}

// Needs both a nonzero plain background and all seven names non-empty; a single empty name keeps
// the background's own captions.
bool CCalWnd::OwnWeekdayNames() const {
  return m_style.plainBackground != 0 &&
         std::none_of(m_style.weekdayNames.begin(), m_style.weekdayNames.end(),
                      [](const QString& name) { return name.isEmpty(); });
}

// (wMonth + 11) % 12 maps month 1 to index 0 and month 12 to 11. An empty form falls back to "%1,
// %2" and an empty name to kMonthNames, so month 10 gives "Oct, " followed by the year.
QString CCalWnd::Title() const {
  const int month = (m_date.wMonth + 11) % 12;
  const QString& name = m_style.monthNames[month];
  const QString form = m_style.titleForm.isEmpty() ? QStringLiteral("%1, %2") : m_style.titleForm;
  return form.arg(name.isEmpty() ? QString::fromLatin1(kMonthNames[month]) : name, QString::number(m_date.wYear));
}

// Starts at 14 pixels at the design height and shrinks one pixel at a time, not below 6, until the
// centred title starts right of prevButton.right() and ends by nextButton.left(). In the search
// style on a 166-wide widget these are 23 and 142, so a title up to 118 wide fits, starting at
// (166 - 118) / 2 = 24.
QFont CCalWnd::TitleFont() const {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(std::max(1, static_cast<int>(14 * m_geometry.yScale)));
  font.setWeight(static_cast<QFont::Weight>(std::clamp(m_style.titleWeight, 100, 900)));
  // A long month name takes a smaller size, so that the title stays clear of the month
  // buttons.
  const QString title = Title();
  auto clear = [&] {
    const int tw = QFontMetrics(font).horizontalAdvance(title);
    const int left = (width() - tw) / 2;
    return left > m_style.prevButton.right() && left + tw <= m_style.nextButton.left();
  };
  for (int size = font.pixelSize(); size > 6 && !clear();) font.setPixelSize(--size);
  return font;
}

// Draws the background, or the palette's window colour when there is no bitmap, then the title,
// the optional weekday captions and the day numbers, in that order.
void CCalWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int w = width();
  if (!m_background.isNull()) {
    painter.drawPixmap(0, 0, m_background);
  } else {
    painter.fillRect(rect(), palette().color(QPalette::Window));
  }
  const CalGeometry& g = m_geometry;

  // This font starts as the title's unshrunk font and becomes the base for the captions and the
  // day numbers below.
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(std::max(1, static_cast<int>(14 * g.yScale)));
  font.setWeight(static_cast<QFont::Weight>(std::clamp(m_style.titleWeight, 100, 900)));
  painter.setFont(TitleFont());
  painter.setPen(m_style.titleColour);
  const int titleTop = static_cast<int>(7 * g.yScale + m_style.titleTopShift);
  const int titleBottom = static_cast<int>(21 * g.yScale);
  painter.drawText(Ltrb(0, titleTop, w, titleBottom),
                   Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                   Title());

  // Each caption is centred in its grid column; column 0, Sunday, takes sundayColour.
  if (OwnWeekdayNames()) {
    QFont caption = font;
    caption.setWeight(QFont::Normal);
    caption.setPixelSize(std::max(1, static_cast<int>(10 * g.yScale)));
    painter.setFont(caption);
    const int top = static_cast<int>(m_style.weekdayTop * g.yScale);
    const int bottom = static_cast<int>(m_style.weekdayBottom * g.yScale);
    for (int d = 0; d < 7; ++d) {
      painter.setPen(d == 0 ? m_style.sundayColour : m_style.weekdayColour);
      painter.drawText(Ltrb(g.leftMargin + d * g.cellWidth, top, g.leftMargin + (d + 1) * g.cellWidth, bottom),
                       Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, m_style.weekdayNames[d]);
    }
  }

  // A style value of 0 keeps the title's weight or scaled size for the day numbers.
  if (m_style.dayWeight > 0) font.setWeight(static_cast<QFont::Weight>(std::clamp(m_style.dayWeight, 100, 900)));
  if (m_style.daySize > 0) font.setPixelSize(std::max(1, static_cast<int>(m_style.daySize * g.yScale)));
  // A two-digit number takes at most three quarters of its cell, so that the numbers of
  // neighbouring days stand apart whatever face the system gives for the font.
  const int roomy = g.cellWidth * 3 / 4;
  // With a 21-pixel cell, "88" may be at most 15 pixels wide; the loop stops at 6 pixels whatever
  // the width.
  for (int size = font.pixelSize(); size > 6 && QFontMetrics(font).horizontalAdvance(QStringLiteral("88")) > roomy;) {
    font.setPixelSize(--size);
  }
  painter.setFont(font);
  const int days = CalDaysInMonth(m_date.wYear, m_date.wMonth);
  const int offset = CalMonthOffset(m_date);
  SYSTEMTIME day = m_date;
  // Day i sits in cell offset + i - 1, with its column from % 7 and its row from / 7. With offset
  // 6, day 31 is cell 36, row 5, column 1, which is why the grid has six rows.
  for (int i = 1; i <= days; ++i) {
    day.wDay = static_cast<uint16_t>(i);
    const int r = offset + i - 1;
    const int left = g.leftMargin + (r % 7) * g.cellWidth;
    const int top = g.gridTop + (r / 7) * g.cellHeight + kDayTextDrop;
    const bool marked = IsMarked(CalDayNumber(day));
    QColor colour = m_style.dayColour;
    // The selected day's colour takes precedence over the marked colour, and a day that is both
    // gets its own colour.
    if (i == m_date.wDay) {
      colour = marked ? m_style.selectedMarkedColour : m_style.selectedColour;
    } else if (marked) {
      colour = m_style.markedColour;
    }
    painter.setPen(colour);
    // Right-aligned numbers are padded to two characters by "%2d" so that single digits line up
    // with the tens.
    painter.drawText(QRect(left, top, g.cellWidth, g.cellHeight),
                     (m_style.dayCentred ? Qt::AlignHCenter : Qt::AlignRight) | Qt::AlignTop | Qt::TextSingleLine,
                     m_style.dayCentred ? QString::number(i) : QString::asprintf("%2d", i));
  }
}

}  // namespace client
