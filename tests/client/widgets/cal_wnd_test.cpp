// The month calendar on the offscreen platform: the month buttons across short months and
// year ends, which cell a click selects, the marks and what they do to the selected date,
// the lock, the colours a marked and a selected day are drawn in, and the month and weekday
// names of another language.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "client/widgets/cal_wnd.h"
#include "client/widgets/skin_button.h"
#include "tests/support/qt_widgets_app.h"
#include "tests/support/system_time.h"

namespace {

using testing_support::Date;

using client::CCalWnd;

std::string Text(const SYSTEMTIME& st) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d dow %d", st.wYear, st.wMonth, st.wDay,
                st.wHour, st.wMinute, st.wSecond, st.wDayOfWeek);
  return buf;
}

class Calendar : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::WidgetsApp();
    cal = std::make_unique<CCalWnd>(client::HealthCalendarStyle());
    cal->resize(221, 228);
    cal->show();
  }
  // The centre of the cell in grid row r, column c.
  QPoint Cell(int r, int c) const {
    const client::CalGeometry& g = cal->Geometry();
    return QPoint(g.leftMargin + c * g.cellWidth + g.cellWidth / 2,
                  g.gridTop + 5 + r * g.cellHeight + g.cellHeight / 2);
  }
  std::unique_ptr<CCalWnd> cal;
};

TEST_F(Calendar, GeometryOfTheHealthCalendar) {
  const client::CalGeometry& g = cal->Geometry();
  EXPECT_EQ(g.leftMargin, 1);
  EXPECT_EQ(g.cellWidth, (221 - 18) / 7);
  EXPECT_EQ(g.gridTop, 65);  // trunc(50 x 228 / 173)
  EXPECT_EQ(g.cellHeight, (228 - 65) / 6);
  // The search program's size gives the design geometry.
  const client::CalGeometry d = client::ComputeCalGeometry(166, 173);
  EXPECT_EQ(d.leftMargin, 1);
  EXPECT_EQ(d.cellWidth, 21);
  EXPECT_EQ(d.gridTop, 50);
  EXPECT_EQ(d.cellHeight, 20);
}

TEST_F(Calendar, MonthButtonsKeepTheDayOrTakeTheLastDayOfAShorterMonth) {
  struct Case {
    SYSTEMTIME from;
    bool next;
    SYSTEMTIME want;
  };
  const Case cases[] = {
      {Date(2024, 1, 31, 13, 5, 9), true, Date(2024, 2, 29, 13, 5, 9)},  // leap year
      {Date(2023, 1, 31, 13, 5, 9), true, Date(2023, 2, 28, 13, 5, 9)},  // common year
      {Date(2024, 3, 31, 8, 0, 1), false, Date(2024, 2, 29, 8, 0, 1)},
      {Date(2023, 3, 31, 8, 0, 1), false, Date(2023, 2, 28, 8, 0, 1)},
      {Date(2023, 3, 15), false, Date(2023, 2, 15)},
      {Date(2023, 12, 31, 23, 59, 59), true, Date(2024, 1, 31, 23, 59, 59)},  // across the year
      {Date(2024, 1, 1), false, Date(2023, 12, 1)},
      {Date(2023, 5, 31), true, Date(2023, 6, 30)},
      {Date(2023, 8, 31), false, Date(2023, 7, 31)},
  };
  for (const Case& c : cases) {
    cal->SetDate(c.from);
    if (c.next) {
      QTest::mouseClick(cal->MonthButton(client::ID_CAL_NEXT_MONTH), Qt::LeftButton);
    } else {
      QTest::mouseClick(cal->MonthButton(client::ID_CAL_PREV_MONTH), Qt::LeftButton);
    }
    const SYSTEMTIME got = cal->GetDate();
    const SYSTEMTIME want = client::CalAddDays(c.want, 0);  // with its day of the week
    EXPECT_EQ(Text(got), Text(want)) << "from " << Text(c.from) << (c.next ? " next" : " previous");
  }
}

TEST_F(Calendar, MonthChangeNotifiesOnlyOnceMarksWereGiven) {
  QSignalSpy spy(cal.get(), &CCalWnd::CalendarNotify);
  cal->SetDate(Date(2024, 5, 10));
  cal->OnNextMonth();
  EXPECT_EQ(spy.count(), 0);  // no marks yet: only a repaint
  cal->SetMarkedDays(0, nullptr);
  cal->OnNextMonth();
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toInt(), CCalWnd::kMonthChanged);
  EXPECT_EQ(Text(cal->GetDate()), Text(client::CalAddDays(Date(2024, 7, 10), 0)));
}

TEST_F(Calendar, ClickSelectsTheDayUnderTheCursorAndNothingOutsideTheDays) {
  // February 2024 begins on a Thursday (cell 4) and has 29 days: rows 0..4.
  struct Case {
    QPoint at;
    int wantDay;  // 0: nothing selected, no notification
  };
  const auto& g = cal->Geometry();
  const Case cases[] = {
      {Cell(0, 0), 0},  // the empty cell before day 1
      {Cell(0, 3), 0},
      {Cell(0, 4), 1},
      {Cell(0, 6), 3},
      {Cell(1, 0), 4},
      {Cell(4, 4), 29},
      {Cell(4, 5), 0},  // after the last day
      {Cell(5, 0), 0},
      {QPoint(0, Cell(2, 0).y()), 0},                                      // left margin
      {QPoint(Cell(2, 0).x(), g.gridTop - 1), 0},                          // above the grid
      {QPoint(g.leftMargin + 7 * g.cellWidth + 2, Cell(1, 0).y()), 0},     // right of the grid
  };
  for (const Case& c : cases) {
    cal->SetDate(Date(2024, 2, 15, 10, 20, 30));
    QSignalSpy spy(cal.get(), &CCalWnd::CalendarNotify);
    QTest::mouseClick(cal.get(), Qt::LeftButton, {}, c.at);
    const SYSTEMTIME got = cal->GetDate();
    if (c.wantDay == 0) {
      EXPECT_EQ(spy.count(), 0) << c.at.x() << "," << c.at.y();
      EXPECT_EQ(got.wDay, 15) << c.at.x() << "," << c.at.y();
    } else {
      ASSERT_EQ(spy.count(), 1) << c.at.x() << "," << c.at.y();
      EXPECT_EQ(spy.at(0).at(0).toInt(), CCalWnd::kDayClicked);
      EXPECT_EQ(Text(got), Text(client::CalAddDays(Date(2024, 2, c.wantDay, 10, 20, 30), 0)));
    }
  }
}

TEST_F(Calendar, MarksSelectTheLastMarkedDayAtMidnight) {
  const int64_t may3 = client::CalDayNumber(Date(2024, 5, 3));
  const int64_t may21 = client::CalDayNumber(Date(2024, 5, 21));
  const int64_t june2 = client::CalDayNumber(Date(2024, 6, 2));
  const int64_t days[] = {may21, june2, may3};

  cal->SetDate(Date(2024, 5, 10, 14, 30, 0));
  cal->SelectLastMarkedDay();  // nothing is marked: the date stays
  EXPECT_EQ(Text(cal->GetDate()), Text(client::CalAddDays(Date(2024, 5, 10, 14, 30, 0), 0)));

  cal->SetMarkedDays(3, days);
  EXPECT_TRUE(cal->MarksGiven());
  EXPECT_EQ(cal->FindMarkedDay(Date(2024, 5, 3, 23, 0, 0)), 2);
  EXPECT_EQ(cal->FindMarkedDay(Date(2024, 5, 4)), -1);
  // The 10th is not marked: its time stays.
  EXPECT_EQ(cal->GetDate().wHour, 14);

  cal->SelectLastMarkedDay();  // the 21st, not June's 2nd
  EXPECT_EQ(Text(cal->GetDate()), Text(client::CalAddDays(Date(2024, 5, 21), 0)));

  // A marked date given with a time becomes that day at midnight.
  cal->SetDate(Date(2024, 5, 3, 9, 9, 9));
  EXPECT_EQ(Text(cal->GetDate()), Text(client::CalAddDays(Date(2024, 5, 3), 0)));

  // The next month moves to the 3rd of June (no mark there but the 2nd) and then to the
  // last marked day of June.
  cal->OnNextMonth();
  EXPECT_EQ(Text(cal->GetDate()), Text(client::CalAddDays(Date(2024, 6, 2), 0)));

  // A date that does not exist is refused.
  cal->SetDate(Date(2023, 2, 29));
  EXPECT_EQ(cal->GetDate().wMonth, 6);
  cal->SetDate(Date(2024, 13, 1));
  EXPECT_EQ(cal->GetDate().wMonth, 6);
}

TEST_F(Calendar, MarkCountIsBoundedAndTheRestCleared) {
  std::vector<int64_t> many(500);
  const int64_t first = client::CalDayNumber(Date(2020, 1, 1));
  for (size_t i = 0; i < many.size(); ++i) many[i] = first + static_cast<int64_t>(i);
  cal->SetMarkedDays(500, many.data());
  EXPECT_EQ(cal->MarkedCount(), CCalWnd::kMaxMarkedDays);
  EXPECT_EQ(cal->FindMarkedDay(client::CalAddDays(Date(2020, 1, 1), 399)), 399);
  EXPECT_EQ(cal->FindMarkedDay(client::CalAddDays(Date(2020, 1, 1), 400)), -1);
  cal->SetMarkedDays(-3, many.data());
  EXPECT_EQ(cal->MarkedCount(), 0);
  EXPECT_EQ(cal->FindMarkedDay(Date(2020, 1, 1)), -1);
}

TEST_F(Calendar, LockedItIgnoresClicksAndMonthButtons) {
  cal->SetMarkedDays(0, nullptr);
  cal->SetDate(Date(2024, 2, 15));
  cal->SetLocked(true);
  QSignalSpy spy(cal.get(), &CCalWnd::CalendarNotify);
  QTest::mouseClick(cal.get(), Qt::LeftButton, {}, Cell(1, 0));
  QTest::mouseClick(cal->MonthButton(client::ID_CAL_NEXT_MONTH), Qt::LeftButton);
  QTest::mouseClick(cal->MonthButton(client::ID_CAL_PREV_MONTH), Qt::LeftButton);
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(Text(cal->GetDate()), Text(client::CalAddDays(Date(2024, 2, 15), 0)));
  cal->SetLocked(false);
  QTest::mouseClick(cal.get(), Qt::LeftButton, {}, Cell(1, 0));
  EXPECT_EQ(spy.count(), 1);
}

// Pixels of exactly colour inside rect.
int Count(const QImage& image, const QRect& rect, const QColor& colour) {
  int n = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      if ((image.pixel(x, y) & 0xFFFFFFu) == (colour.rgb() & 0xFFFFFFu)) ++n;
    }
  }
  return n;
}

TEST_F(Calendar, MarkedAndSelectedDaysAreDrawnInTheirColours) {
  const client::CalStyle style = client::HealthCalendarStyle();
  // May 2024 begins on a Wednesday (cell 3): the 5th is in row 1, column 0; the 6th in
  // column 1; the 7th in column 2.
  const int64_t days[] = {client::CalDayNumber(Date(2024, 5, 5)), client::CalDayNumber(Date(2024, 5, 6))};
  cal->SetMarkedDays(2, days);
  cal->SetDate(Date(2024, 5, 6));
  const QImage shot = cal->grab().toImage();
  const auto& g = cal->Geometry();
  auto cellRect = [&](int r, int c) {
    return QRect(g.leftMargin + c * g.cellWidth, g.gridTop + r * g.cellHeight + 8, g.cellWidth, g.cellHeight);
  };
  EXPECT_GT(Count(shot, cellRect(1, 0), style.markedColour), 0);
  EXPECT_EQ(Count(shot, cellRect(1, 0), style.selectedMarkedColour), 0);
  EXPECT_GT(Count(shot, cellRect(1, 1), style.selectedMarkedColour), 0);
  EXPECT_EQ(Count(shot, cellRect(1, 1), style.markedColour), 0);
  EXPECT_EQ(Count(shot, cellRect(1, 2), style.markedColour), 0);
  EXPECT_EQ(Count(shot, cellRect(1, 2), style.selectedMarkedColour), 0);
  // An unmarked selected day has the plain selected colour.
  cal->SetDate(Date(2024, 5, 7));
  const QImage again = cal->grab().toImage();
  EXPECT_GT(Count(again, cellRect(1, 2), style.selectedColour), 0);
  EXPECT_GT(Count(again, cellRect(1, 1), style.markedColour), 0);
}

// The bold day numbers of a week stand apart: between the ink of one number and the next
// there is a clear gap, so that "12 13 14" never reads as one run of digits.
TEST_F(Calendar, TheDayNumbersOfAWeekStandApart) {
  cal->SetDate(Date(2024, 5, 1));  // May 2024: row 2 holds the 12th to the 18th
  const QImage shot = cal->grab().toImage();
  const auto& g = cal->Geometry();
  const QRect band(g.leftMargin, g.gridTop + 2 * g.cellHeight + 8, 7 * g.cellWidth, g.cellHeight);
  std::vector<bool> ink;
  for (int x = band.left(); x <= band.right(); ++x) {
    bool dark = false;
    for (int y = band.top(); y <= band.bottom() && !dark; ++y) dark = qGray(shot.pixel(x, y)) < 128;
    ink.push_back(dark);
  }
  // The blank runs between the first and the last ink: six of them are the gaps between
  // the seven numbers, each at least a third of a cell (the digits of one number lie far closer).
  std::vector<int> gaps;
  const auto first = std::find(ink.begin(), ink.end(), true);
  const auto last = std::find(ink.rbegin(), ink.rend(), true).base();
  ASSERT_LT(first, last) << "no day numbers in the row";
  int run = 0;
  for (auto it = first; it != last; ++it) {
    if (*it) {
      if (run > 0) gaps.push_back(run);
      run = 0;
    } else {
      ++run;
    }
  }
  const int wide = static_cast<int>(std::count_if(gaps.begin(), gaps.end(), [&](int n) { return n >= g.cellWidth / 3; }));
  std::string runs;
  for (int n : gaps) runs += " " + std::to_string(n);
  EXPECT_EQ(wide, 6) << "blank runs:" << runs << " (cell " << g.cellWidth << ")";
}

// The names of another language: the title takes the style's month name and form, and the
// weekday captions are written over the background without the English ones; a style
// without names draws exactly what it always did.
TEST(CalendarNames, TitleAndWeekdaysInTheStylesLanguage) {
  testing_support::WidgetsApp();
  client::CalStyle english = client::SearchCalendarStyle();
  CCalWnd plain(english);
  plain.resize(166, 173);
  plain.SetDate(Date(2026, 9, 14));
  EXPECT_EQ(plain.Title(), QStringLiteral("Sep, 2026"));
  EXPECT_FALSE(plain.OwnWeekdayNames());
  // The English names given by name draw the same picture.
  client::CalStyle named = english;
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (size_t i = 0; i < 12; ++i) named.monthNames[i] = QString::fromLatin1(months[i]);
  named.titleForm = QStringLiteral("%1, %2");
  CCalWnd same(named);
  same.resize(166, 173);
  same.SetDate(Date(2026, 9, 14));
  EXPECT_EQ(same.grab().toImage(), plain.grab().toImage());

  client::CalStyle russian = english;
  russian.monthNames[8] = QStringLiteral("Сентябрь");
  russian.titleForm = QStringLiteral("%1 %2");
  russian.weekdayNames = {QStringLiteral("Вс"), QStringLiteral("Пн"), QStringLiteral("Вт"), QStringLiteral("Ср"),
                          QStringLiteral("Чт"), QStringLiteral("Пт"), QStringLiteral("Сб")};
  CCalWnd cal(russian);
  cal.resize(166, 173);
  cal.SetDate(Date(2026, 9, 14));
  EXPECT_EQ(cal.Title(), QStringLiteral("Сентябрь 2026"));
  cal.SetDate(Date(2026, 10, 14));
  EXPECT_EQ(cal.Title(), QStringLiteral("Oct 2026")) << "a month without a name keeps the English one";
  ASSERT_TRUE(cal.OwnWeekdayNames());
  // Each weekday's cell of the caption row holds ink of its caption's colour, Sunday's red,
  // where the plain background has none.
  const QImage shot = cal.grab().toImage();
  const QImage bare = QImage(QStringLiteral(":/skin/192.bmp")).convertToFormat(shot.format());
  ASSERT_FALSE(bare.isNull());
  const client::CalGeometry& g = cal.Geometry();
  for (int d = 0; d < 7; ++d) {
    const QRect cell(g.leftMargin + d * g.cellWidth, russian.weekdayTop, g.cellWidth,
                     russian.weekdayBottom - russian.weekdayTop);
    const QColor want = d == 0 ? russian.sundayColour : russian.weekdayColour;
    int near = 0, before = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
      for (int x = cell.left(); x <= cell.right(); ++x) {
        const QColor c = shot.pixelColor(x, y), b = bare.pixelColor(x, y);
        auto close = [&](const QColor& p) {
          return std::abs(p.red() - want.red()) + std::abs(p.green() - want.green()) + std::abs(p.blue() - want.blue()) < 60;
        };
        near += close(c);
        before += close(b);
      }
    EXPECT_EQ(before, 0) << "day " << d << ": the plain background has a caption";
    EXPECT_GT(near, 0) << "day " << d << ": no caption in its colour";
  }
}

}  // namespace
