// A month calendar drawn by the program: a background bitmap with the frame and the
// weekday captions (the week starts on Sunday), the month and year as its title, the day
// numbers in a grid of 6 rows of 7 cells, and two bitmap buttons that change the month.
// Days that hold something (events, recordings) are marked in their own colour; the
// selected day has its own colour, another when it is marked too.
//
// The look comes from a style record: the background and button bitmaps, the buttons'
// places, the title's place and weight and the colours. The health monitor's per-site
// calendar and the search program's calendar are this one class with two styles.
//
// The calendar tells its host by the signal CalendarNotify: kDayClicked when a day was
// clicked, kMonthChanged when the month was changed with the month buttons (the host then
// gives the new month's marks).
#pragma once

#include <array>
#include <cstdint>

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

#include "client/core/util/systemtime.h"

namespace client {

class CxSkinButton;

// Child ids of the month buttons.
inline constexpr int ID_CAL_PREV_MONTH = 10040;
inline constexpr int ID_CAL_NEXT_MONTH = 10041;

struct CalStyle {
  int background = 0;  // bitmap id, drawn at (0, 0)
  // The month buttons: their rectangles (right and bottom exclusive) and their normal and
  // pressed bitmaps.
  QRect prevButton;
  int prevNormal = 0;
  int prevDown = 0;
  QRect nextButton;
  int nextNormal = 0;
  int nextDown = 0;
  // The title's top is trunc(7 x y scale + titleTopShift); its bottom trunc(21 x y scale).
  int titleTopShift = 0;
  int titleWeight = 700;  // 100..900
  // The day numbers: their weight and pixel size at the design height (0 for the title's)
  // and whether they are centred in their cells rather than set to the cells' right edge.
  int dayWeight = 0;
  int daySize = 0;
  bool dayCentred = false;
  QColor titleColour;
  QColor dayColour;             // an ordinary day
  QColor markedColour;          // a marked day that is not selected
  QColor selectedColour;        // the selected day
  QColor selectedMarkedColour;  // the selected day when it is marked
  // The texts in the operator's language. The month names, January first (an empty name:
  // the English abbreviation), and the title's form, %1 the month and %2 the year (empty:
  // "%1, %2").
  std::array<QString, 12> monthNames{};
  QString titleForm;
  // The weekday captions, Sunday first. Given, they are drawn between weekdayTop and
  // weekdayBottom (at the design height) over plainBackground, the background without
  // captions of its own; empty, the background's own captions stand.
  std::array<QString, 7> weekdayNames{};
  int plainBackground = 0;
  int weekdayTop = 0;
  int weekdayBottom = 0;
  QColor weekdayColour;
  QColor sundayColour;
};

// The per-site health dialog's calendar: 221 x 228, background 941, buttons 938/937 and
// 940/939, a bold black title, black days, marked days amber.
CalStyle HealthCalendarStyle();
// The search program's calendar: 166 x 173, background 185, buttons 186/187 at (4, 4) and
// 188/189 at (142, 4), 20 x 22, clear of a heavy white title between them, white days of
// normal weight centred in their cells, marked days blue, the selected day amber; weekday
// captions of another language go over background 192 in the row from y 30 to 46, pale,
// Sunday's red.
CalStyle SearchCalendarStyle();

// Cells of the day grid, computed from the window's client size w x h against the design
// size 166 x 173.
struct CalGeometry {
  double xScale = 1.0;
  double yScale = 1.0;
  int leftMargin = 1;
  int cellWidth = 1;
  int gridTop = 50;
  int cellHeight = 1;
};
CalGeometry ComputeCalGeometry(int width, int height);

// Calendar arithmetic on SYSTEMTIMEs, without time zones.
// True for a date and time that exists (years 1601..30827).
bool IsValidCalDate(const SYSTEMTIME& st);
// Days of st's month.
int CalDaysInMonth(int year, int month);
// Day number of st's date: Unix seconds of its midnight / 86400.
int64_t CalDayNumber(const SYSTEMTIME& st);
// Cell of day 1 of st's month in the first grid row (0 = Sunday).
int CalMonthOffset(const SYSTEMTIME& st);
// st moved by days whole days, its time of day kept, the day of the week set.
SYSTEMTIME CalAddDays(const SYSTEMTIME& st, int64_t days);
// The same day of the previous / next month, or that month's last day when it is shorter.
SYSTEMTIME CalPreviousMonth(const SYSTEMTIME& st);
SYSTEMTIME CalNextMonth(const SYSTEMTIME& st);
// The day of the month under client point (x, y) in a month of days days whose day 1 is
// in cell offset; 0 for a point outside the days (the margins, the empty cells).
int CalHitTest(const CalGeometry& g, int offset, int days, int x, int y);

class CCalWnd : public QWidget {
  Q_OBJECT

 public:
  enum Notify { kDayClicked = 0, kMonthChanged = 1 };
  static constexpr int kMaxMarkedDays = 400;

  explicit CCalWnd(const CalStyle& style, QWidget* parent = nullptr);

  // Stores count day numbers (count bounded to 0..400, the rest cleared), notes that marks
  // were given and sets the selected date again.
  void SetMarkedDays(int count, const int64_t* days);
  // The date becomes the selected date; when marks were given and its day is marked, that
  // day at 00:00:00. A date that does not exist is ignored.
  void SetDate(const SYSTEMTIME& date);
  SYSTEMTIME GetDate() const { return m_date; }
  // Index of date's day number among the marked days; -1 when it is not marked.
  int FindMarkedDay(const SYSTEMTIME& date) const;
  // The last marked day of the selected month becomes the selected date; nothing when
  // none is marked.
  void SelectLastMarkedDay();
  // While locked, day clicks and the month buttons do nothing.
  void SetLocked(bool locked) { m_locked = locked; }
  bool IsLocked() const { return m_locked; }
  // True once marks were given.
  bool MarksGiven() const { return m_marksState == kMarksGiven; }
  int MarkedCount() const { return m_markedCount; }

  const CalGeometry& Geometry() const { return m_geometry; }
  // The title of the selected month ("Oct, 2026") and the font it is drawn in.
  QString Title() const;
  QFont TitleFont() const;
  // True when the calendar draws the style's weekday captions itself.
  bool OwnWeekdayNames() const;
  CxSkinButton* MonthButton(int id) const;

  // The month buttons' actions, also run by their clicks.
  void OnPreviousMonth();
  void OnNextMonth();

 signals:
  void CalendarNotify(int what);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  static constexpr int kMarksNone = 2;
  static constexpr int kMarksGiven = 1;

  void AfterMonthMove();
  bool IsMarked(int64_t dayNumber) const;

  CalStyle m_style;
  SYSTEMTIME m_date{};
  std::array<int64_t, kMaxMarkedDays> m_marked{};
  int m_markedCount = 0;
  int m_marksState = kMarksNone;
  bool m_locked = false;
  CalGeometry m_geometry;
  QPixmap m_background;
  CxSkinButton* m_prev = nullptr;
  CxSkinButton* m_next = nullptr;
};

}  // namespace client
