// The search program's rules without windows: command lines, calendar helpers, device
// classes, channel-button layouts and masks, time-line positions, record navigation,
// speed ladders, daylight saving and refusals.
#include <gtest/gtest.h>

#include <QRect>

#include <QStringList>

#include <cstring>
#include <memory>

#include "search/core/search_logic.h"
#include "tests/support/system_time.h"

using namespace search;

namespace {

QString Line(const QString& withEnds) {
  QString s = withEnds;
  return s.replace(u'|', kItemEnd);
}

// The date of that time, as the calendar gives it.
SYSTEMTIME CalendarDay(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
  return DateOf(SystemTimeToTime(testing_support::Date(y, m, d, h, mi, s)));
}

int64_t At(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
  return SystemTimeToTime(CalendarDay(y, m, d, h, mi, s));
}

TEST(CommandLineTest, LanguageItemAndRest) {
  struct Case {
    const char* line;
    int language;
    const char* rest;
  } cases[] = {
      {"1|site|", 1, "site|"},
      {"0|", 0, ""},
      {"  2x|a|", 2, "a|"},
      {"site|addr|", 0, "addr|"},         // no language item: the site name's integer
      {"12cam|addr|", 12, "addr|"},
      {"no items at all", 0, "no items at all"},
      {"99999999999999|x|", 2147483647, "x|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    QString text = Line(QString::fromUtf8(c.line));
    EXPECT_EQ(TakeLanguageItem(text), c.language);
    EXPECT_EQ(text, Line(QString::fromUtf8(c.rest)));
  }
}

TEST(CommandLineTest, Items) {
  struct Case {
    const char* rest;
    CommandLineResult result;
    const char* site;
    const char* address;
    const char* user;
    const char* password;
    int port;
    int channel;
    int64_t time;
  } cases[] = {
      {"Lobby|10.1.2.3|admin|pw|5445|", CommandLineResult::kAccepted, "Lobby", "10.1.2.3",
       "admin", "pw", 5445, -1, 0},
      {"Lobby|h|u|pw|5445|3|1700000000|", CommandLineResult::kAccepted, "Lobby", "h", "u", "pw",
       5445, 3, 1700000000},
      // Item 7 without item 8 still sets the channel; a time of 0 or less is ignored.
      {"S|h|u|p|80|3|", CommandLineResult::kAccepted, "S", "h", "u", "p", 80, 3, 0},
      {"S|h|u|p|80|3|0|", CommandLineResult::kAccepted, "S", "h", "u", "p", 80, 3, 0},
      {"S|h|u|p|80|3|-20|", CommandLineResult::kAccepted, "S", "h", "u", "p", 80, 3, 0},
      // An empty password item is passed on as an empty text.
      {"S|h|u||80|", CommandLineResult::kAccepted, "S", "h", "u", "", 80, -1, 0},
      // A port item without its closing item end reads as port 0: the program stays idle.
      {"S|h|u|p|5445", CommandLineResult::kRefused, "S", "h", "u", "p", 0, -1, 0},
      {"S|h|u|p|70000|", CommandLineResult::kRefused, "S", "h", "u", "p", 70000, -1, 0},
      {"S|h|u|p|-1|", CommandLineResult::kRefused, "S", "h", "u", "p", -1, -1, 0},
      {"S|h|u|p|65535|", CommandLineResult::kAccepted, "S", "h", "u", "p", 65535, -1, 0},
      {"", CommandLineResult::kEmpty, "", "", "", "", 0, -1, 0},
      // A time beyond the calendar is no time.
      {"S|h|u|p|1|2|99999999999999999|", CommandLineResult::kAccepted, "S", "h", "u", "p", 1, 2,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest);
    SiteItems items;
    EXPECT_EQ(ParseCommandRest(Line(QString::fromUtf8(c.rest)), &items), c.result);
    EXPECT_EQ(items.siteName, QString::fromUtf8(c.site));
    EXPECT_EQ(items.address, QString::fromUtf8(c.address));
    EXPECT_EQ(items.userId, QString::fromUtf8(c.user));
    EXPECT_EQ(items.password, QString::fromUtf8(c.password));
    EXPECT_EQ(items.port, c.port);
    EXPECT_EQ(items.channel, c.channel);
    EXPECT_EQ(items.playTime, c.time);
  }
}

TEST(CommandLineTest, LongFieldsLeaveTheProgramIdleInsteadOfBeingCut) {
  SiteItems items;
  const QString ok(kMaxFieldChars, u'a');
  const QString tooLong(kMaxFieldChars + 1, u'a');
  EXPECT_EQ(ParseCommandRest(QStringLiteral("S|%1|u|%2|80|").arg(ok, ok).replace(u'|', kItemEnd),
                             &items),
            CommandLineResult::kAccepted);
  EXPECT_EQ(items.address.size(), kMaxFieldChars);
  EXPECT_EQ(ParseCommandRest(QStringLiteral("S|%1|u|p|80|").arg(tooLong).replace(u'|', kItemEnd),
                             &items),
            CommandLineResult::kRefused);
  EXPECT_EQ(ParseCommandRest(QStringLiteral("S|a|u|%1|80|").arg(tooLong).replace(u'|', kItemEnd),
                             &items),
            CommandLineResult::kRefused);
}

TEST(CommandLineTest, WithoutLanguageItemEveryItemMovesOnePlace) {
  QString line = Line(QStringLiteral("Lobby|10.0.0.1|admin|pw|5445|"));
  EXPECT_EQ(TakeLanguageItem(line), 0);
  SiteItems items;
  EXPECT_EQ(ParseCommandRest(line, &items), CommandLineResult::kRefused);  // port "" reads 0
  EXPECT_EQ(items.siteName, QStringLiteral("10.0.0.1"));
  EXPECT_EQ(items.address, QStringLiteral("admin"));
}

TEST(CommandLineTest, UserIds) {
  EXPECT_TRUE(IsDirectDeviceUser(QStringLiteral("SDVR")));
  EXPECT_TRUE(IsDirectDeviceUser(QStringLiteral("sdvr")));
  EXPECT_FALSE(IsDirectDeviceUser(QStringLiteral("sdvr ")));
  EXPECT_TRUE(IsAdminUser(QStringLiteral("AdMiN")));
  EXPECT_FALSE(IsAdminUser(QStringLiteral("root")));
}

TEST(CalendarHelpersTest, MonthLengthsAndWeekRows) {
  EXPECT_EQ(GetMonthLength(1900, 2), 28);
  EXPECT_EQ(GetMonthLength(2000, 2), 29);
  EXPECT_EQ(GetMonthLength(2013, 2), 28);
  EXPECT_EQ(GetMonthLength(2024, 2), 29);
  EXPECT_EQ(GetMonthLength(2013, 13), 0);
  EXPECT_EQ(GetMonthLength(2013, 0), 0);
  EXPECT_EQ(GetMonthLength(2013, 4), 30);
  EXPECT_EQ(GetMonthLength(2013, 12), 31);

  // April 2013 begins on a Monday.
  EXPECT_EQ(FirstWeekdayOfMonth(CalendarDay(2013, 4, 17)), 1);
  EXPECT_EQ(WeekOfMonth(CalendarDay(2013, 4, 7)), 1);  // the first Sunday
  EXPECT_EQ(WeekOfMonth(CalendarDay(2013, 4, 8)), 2);
  EXPECT_EQ(WeekOfMonth(CalendarDay(2013, 4, 14)), 2);
  EXPECT_EQ(WeekOfMonth(CalendarDay(2013, 4, 15)), 3);
  // A month beginning on a Sunday: only the 1st is in row 1.
  EXPECT_EQ(FirstWeekdayOfMonth(CalendarDay(2012, 4, 30)), 0);
  EXPECT_EQ(WeekOfMonth(CalendarDay(2012, 4, 1)), 1);
  EXPECT_EQ(WeekOfMonth(CalendarDay(2012, 4, 2)), 2);
}

TEST(CalendarHelpersTest, DatesMoveToAnotherYearByWeekdayAndRow) {
  // Sunday 25 March 2012 (row 4) becomes Sunday 24 March 2013 (row 4).
  EXPECT_EQ(FindDateByWeekRow(CalendarDay(2013, 6, 1), CalendarDay(2012, 3, 25, 2)), At(2013, 3, 24, 2));
  // Sunday 28 October 2012 is in row 5; row 5 of October 2013 has Sunday the 27th.
  EXPECT_EQ(FindDateByWeekRow(CalendarDay(2013, 1, 1), CalendarDay(2012, 10, 28, 3)), At(2013, 10, 27, 3));
  // Row 6 Monday 30 April 2012 (the month begins on a Sunday); April 2013 has no row 6, and
  // row 5 holds Monday 29 April.
  EXPECT_EQ(WeekOfMonth(CalendarDay(2012, 4, 30)), 6);
  EXPECT_EQ(FindDateByWeekRow(CalendarDay(2013, 1, 1), CalendarDay(2012, 4, 30)), At(2013, 4, 29));
}

TEST(DeviceTest, ClassFromModel) {
  struct Case {
    int model, channels, cls;
  } cases[] = {
      {150, 16, 1}, {100, 1, 1}, {199, 0, 1}, {20, 1, 1}, {250, 1, 1}, {30, 4, 2}, {99, 16, 2},
      {200, 4, 3}, {250, 16, 3}, {10, 0, 2},  {10, 8, 2}, {40, 0, 2},  {300, 0, 2}, {200, -3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << "/" << c.channels);
    EXPECT_EQ(DeviceClassFromModel(c.model, c.channels), c.cls);
  }
  EXPECT_FALSE(ModelHasPtz(53));
  EXPECT_FALSE(ModelHasPtz(80));
  EXPECT_TRUE(ModelHasPtz(54));
}

TEST(DeviceTest, ChannelButtonLayouts) {
  struct Case {
    int channels;
    bool known;
    int buttons;
    ButtonPlace s4, s9, s10, s16;
  } cases[] = {
      {1, true, 0, {}, {}, {}, {}},
      {4, true, 4, {true, kColumn0, 249}, {}, {}, {}},
      {8, true, 8, {true, kColumn0, 288}, {true, kColumn1, 288}, {}, {}},
      {9, true, 9, {true, kColumn1, 288}, {true, kColumn2, 288}, {}, {}},
      {10, true, 10, {true, kColumn2, 288}, {}, {true, kColumn3, 288}, {}},
      {16, true, 16, {true, kColumn0, 366}, {true, kColumn1, 366}, {}, {true, kColumn2, 366}},
      {5, false, 0, {}, {}, {}, {}},
      {0, false, 0, {}, {}, {}, {}},
  };
  auto same = [](const ButtonPlace& a, const ButtonPlace& b) {
    return a.shown == b.shown && (!a.shown || (a.right == b.right && a.top == b.top));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    ChannelButtonLayout l;
    ASSERT_EQ(LayoutForChannelCount(c.channels, &l), c.known);
    if (!c.known) continue;
    EXPECT_EQ(l.channelButtons, c.buttons);
    EXPECT_TRUE(same(l.split4, c.s4));
    EXPECT_TRUE(same(l.split9, c.s9));
    EXPECT_TRUE(same(l.split10, c.s10));
    EXPECT_TRUE(same(l.split16, c.s16));
  }
  EXPECT_EQ(ChannelButtonPlace(0).right, kColumn0);
  EXPECT_EQ(ChannelButtonPlace(3).right, kColumn3);
  EXPECT_EQ(ChannelButtonPlace(5).top, 249);
  EXPECT_FALSE(ChannelButtonPlace(16).shown);
}

// No split button lies over a channel button, and all lie between the Connect row (to y
// 199) and the calendar (from y 768 - 356 on the smallest dialog).
TEST(DeviceTest, ChannelAndSplitButtonsLieApart) {
  constexpr QSize kButton(41, 39);
  for (int channels : {4, 8, 9, 10, 16}) {
    SCOPED_TRACE(channels);
    ChannelButtonLayout l;
    ASSERT_TRUE(LayoutForChannelCount(channels, &l));
    std::vector<QRect> shown;
    for (int i = 0; i < l.channelButtons; ++i)
      shown.emplace_back(QPoint(1024 - ChannelButtonPlace(i).right, ChannelButtonPlace(i).top), kButton);
    for (const ButtonPlace& p : {l.split4, l.split9, l.split10, l.split16})
      if (p.shown) shown.emplace_back(QPoint(1024 - p.right, p.top), kButton);
    for (size_t a = 0; a < shown.size(); ++a) {
      EXPECT_GE(shown[a].top(), 200);
      EXPECT_LT(shown[a].bottom(), 768 - 356);
      for (size_t b = a + 1; b < shown.size(); ++b)
        EXPECT_FALSE(shown[a].intersects(shown[b])) << "buttons " << a << " and " << b;
    }
  }
}

TEST(DeviceTest, ChannelMasks) {
  // One channel: its bit, and its extra slot's bit when it has one.
  EXPECT_EQ(MaskOfChannel(2, 4, 0), 0x4u);
  EXPECT_EQ(MaskOfChannel(1, 4, 2), 0x2u | (1u << 5));
  EXPECT_EQ(MaskOfChannel(3, 4, 2), 0x8u);
  EXPECT_EQ(MaskOfChannel(4, 4, 0), 0u);
  EXPECT_EQ(MaskOfChannel(-1, 4, 4), 0u);
  EXPECT_EQ(MaskOfChannel(15, 16, 16), (uint64_t{1} << 15) | (uint64_t{1} << 31));
  // Splits: the first screens below the channel count plus every extra slot.
  EXPECT_EQ(MaskOfSplit(4, 16, 0), 0xFu);
  EXPECT_EQ(MaskOfSplit(9, 4, 0), 0xFu);
  EXPECT_EQ(MaskOfSplit(4, 8, 2), 0xFu | 0x300u);
  EXPECT_EQ(MaskOfAllChannels(16, 16), 0xFFFFFFFFu);
  EXPECT_EQ(MaskOfAllChannels(99, 99), 0xFFFFFFFFu);  // counts are bounded
  // The transport's mask.
  EXPECT_EQ(TransportMask(1, 2, 4), 0x4u);
  EXPECT_EQ(TransportMask(1, 5, 4), 0u);
  EXPECT_EQ(TransportMask(9, 0, 4), 0xFu);
  EXPECT_EQ(TransportMask(16, 3, 16), 0xFFFFu);
  EXPECT_EQ(ViewForChannelCount(4), 4);
  EXPECT_EQ(ViewForChannelCount(8), 9);
  EXPECT_EQ(ViewForChannelCount(10), 10);
  EXPECT_EQ(ViewForChannelCount(1), 16);
}

TEST(TimeLineTest, DayResultsMergeIntoTheDayTable) {
  auto table = std::make_unique<DayTable>();
  uint8_t block[kDayResultBytes] = {};
  block[10 * kDayResultRowBytes + 0] = 0x02;  // slot 1 of row 10: 10:00:15
  MergeDayResult(*table, 0, block);
  MergeDayResult(*table, 2, block);
  MergeDayResult(*table, 16, block);  // no such channel
  MergeDayResult(*table, -1, block);
  EXPECT_EQ((*table)[10][1], 5u);
  EXPECT_EQ((*table)[10][0], 0u);
  uint8_t last[kDayResultBytes] = {};
  last[24 * kDayResultRowBytes + 29] = 0x80;  // slot 239 of row 24
  MergeDayResult(*table, 15, last);
  EXPECT_EQ((*table)[24][239], 0x8000u);
  EXPECT_EQ(LastRecordedSecond(*table, 0x1), 10 * 3600 + 15);
  EXPECT_EQ(LastRecordedSecond(*table, 0x8000), -1);  // row 24 does not count
}

TEST(TimeLineTest, PositionsAndTimes) {
  const int w = 749;
  TimeLineView day{w, false, 0, -1, 0xFFFF};
  // 24 hours: p = s * (W / 24) / 3600 + W * h / 24.
  EXPECT_EQ(TimeToPosition(0, 0, 0, day, false), 0);
  EXPECT_EQ(TimeToPosition(12, 30, 0, day, false), 1800 * (w / 24) / 3600 + w * 12 / 24);
  EXPECT_EQ(TimeToPosition(23, 59, 59, day, false), 3599 * (w / 24) / 3600 + w * 23 / 24);
  // 25 hours, repeated hour index 2: 02:30 of the second pass.
  TimeLineView end{w, false, 0, 2, 0xFFFF};
  EXPECT_EQ(TimeToPosition(2, 30, 0, end, true), w * 3 / 25 + 1800 * (w / 25) / 3600);
  EXPECT_EQ(TimeToPosition(2, 30, 0, end, false), 1800 * (w / 25) / 3600 + w * 2 / 25);
  // Hour view: minutes of the hour.
  TimeLineView hour{w, true, 7, -1, 0xFFFF};
  EXPECT_EQ(TimeToPosition(7, 30, 0, hour, false), 1800 * w / 3600);

  struct Case {
    const char* name;
    TimeLineView view;
    bool endDay;
    int p;
    int h, m, s;
    bool repeated, secondPass;
  } cases[] = {
      {"day start", day, false, 0, 0, 0, 0, false, false},
      {"day middle", day, false, w / 2, 11, 59, 2, false, false},
      {"day end", day, false, w, 23, 59, 0, false, false},
      {"day last but one", day, false, w - 1, 23, 58, 4, false, false},
      {"end day, last position", end, true, w - 1, 23, 59, 0, false, true},
      {"end day, range", end, true, w, 23, 59, 0, false, true},
      {"end day, repeated hour", end, true, w * 2 / 25 + 10, 2, 18, 11, true, false},
      {"end day in live mode", end, false, w / 2, 11, 59, 2, false, false},
      {"hour view start", hour, false, 0, 7, 0, 0, false, false},
      {"hour view end", hour, false, w, 7, 59, 0, false, false},
      {"hour view 24", TimeLineView{w, true, 24, 2, 0xFFFF}, false, w / 2, 23, 29, 57, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TimeOfDay t = PositionToTimeOfDay(c.p, c.view, c.endDay);
    EXPECT_EQ(t.hour, c.h);
    EXPECT_EQ(t.minute, c.m);
    EXPECT_EQ(t.second, c.s);
    EXPECT_EQ(t.repeatedHour, c.repeated);
    EXPECT_EQ(t.secondPass, c.secondPass);
  }
}

TEST(TimeLineTest, NextAndPreviousRecord) {
  auto table = std::make_unique<DayTable>();
  (*table)[1][0] |= 0x1;    // 01:00:00 channel 0
  (*table)[10][120] |= 0x4; // 10:30:00 channel 2
  const int w = 720;        // 30 units an hour, 1 unit every 2 minutes
  TimeLineView day{w, false, 0, -1, 0xFFFF};
  EXPECT_EQ(NextRecordPosition(*table, day, 0), 31);     // 30 + 1: after, not at
  EXPECT_EQ(NextRecordPosition(*table, day, 30), 30);    // exactly at it
  EXPECT_EQ(NextRecordPosition(*table, day, 31), 316);   // 10:30 = 315, + 1
  EXPECT_EQ(NextRecordPosition(*table, day, 316), -1);
  EXPECT_EQ(PreviousRecordPosition(*table, day, 400), 315);
  EXPECT_EQ(PreviousRecordPosition(*table, day, 314), 30);
  EXPECT_EQ(PreviousRecordPosition(*table, day, 29), -1);
  // The channel mask of the time line.
  day.channelMask = 0x1;
  EXPECT_EQ(NextRecordPosition(*table, day, 31), -1);
  EXPECT_EQ(PreviousRecordPosition(*table, day, 400), 30);
  // At the range's end only the last slots of the last row count.
  day.channelMask = 0xFFFF;
  EXPECT_EQ(NextRecordPosition(*table, day, w), -1);
  (*table)[23][238] |= 0x1;
  EXPECT_EQ(NextRecordPosition(*table, day, w), w);
  // 25 rows on an end day: row 24 is searched and rows are narrower.
  TimeLineView end{w, false, 0, 3, 0xFFFF};
  (*table)[24][0] |= 0x2;
  // 23:59:30 lies at 690, the first slot of row 24 at 691.
  EXPECT_EQ(NextRecordPosition(*table, end, 690), 690);
  EXPECT_EQ(NextRecordPosition(*table, end, 691), 24 * w / 25);
  EXPECT_EQ(NextRecordPosition(*table, end, 692), -1);
  EXPECT_EQ(PreviousRecordPosition(*table, end, 719), 24 * w / 25);
  // Hour view: slots of the shown hour only.
  TimeLineView hour{w, true, 10, -1, 0xFFFF};
  EXPECT_EQ(NextRecordPosition(*table, hour, 0), 120 * w * 15 / 3600);
  EXPECT_EQ(NextRecordPosition(*table, hour, 361), -1);
  EXPECT_EQ(PreviousRecordPosition(*table, hour, 719), 360 - 1);
  EXPECT_EQ(PreviousRecordPosition(*table, hour, 360), 360);
  EXPECT_EQ(PreviousRecordPosition(*table, hour, 359), -1);
}

TEST(TimeLineTest, HourLabels) {
  auto texts = [](const std::vector<HourLabel>& labels) {
    QStringList out;
    for (const HourLabel& l : labels) out << QStringLiteral("%1@%2").arg(l.text).arg(l.index);
    return out.join(u' ');
  };
  EXPECT_EQ(texts(DayLabels(-1)),
            "0@0 2@2 4@4 6@6 8@8 10@10 12@12 14@14 16@16 18@18 20@20 22@22 24@24");
  // A change at 3 o'clock: 2 runs twice, the second pass primed.
  EXPECT_EQ(texts(DayLabels(3)),
            "0@0 2@2 2'@3 4@5 6@7 8@9 10@11 12@13 14@15 16@17 18@19 20@21 22@23 24@25");
  // An odd repeated hour gets a label of its own first.
  EXPECT_EQ(texts(DayLabels(4)).left(20), "0@0 2@2 3@3 3'@4 4@5");
  EXPECT_EQ(texts(DayLabels(0)).left(13), "23'@0 0@1 2@3");
  EXPECT_EQ(texts(MinuteLabels()), "0@0 10@2 20@4 30@6 40@8 50@10 60@12");
}

TEST(PlayStateTest, DirectionsAndFactors) {
  for (int s : {2, 5, 7, 8, 9, 10, 14, 17}) EXPECT_EQ(Direction(s), -1) << s;
  for (int s : {0, 1, 3, 4, 6, 11, 12, 13, 15, 16}) EXPECT_EQ(Direction(s), 1) << s;
  const int factors[18] = {0, 0, 1, 2, 0, 0, 0, 0, 2, 4, 8, 4, 8, 16, 16, 0, 0, 0};
  for (int s = 0; s < 18; ++s) EXPECT_EQ(SpeedFactor(s), factors[s]) << s;
  EXPECT_TRUE(IsResting(4));
  EXPECT_FALSE(IsRunning(16));
  EXPECT_TRUE(IsRunning(6));
}

TEST(PlayStateTest, SpeedLadders) {
  auto ladder = [](int start, int steps, auto next) {
    QStringList out;
    int s = start;
    for (int i = 0; i < steps; ++i) out << SpeedText(s = next(s));
    return out.join(u' ');
  };
  EXPECT_EQ(ladder(0, 6, [](int s) { return NextFastForward(s, true); }), "2X 4X 8X 16X 32X 2X");
  EXPECT_EQ(ladder(0, 5, [](int s) { return NextFastForward(s, false); }), "2X 4X 8X 16X 2X");
  EXPECT_EQ(ladder(1, 7, NextRewind), "1X 2X 4X 8X 16X 32X 1X");
}

TEST(PlayStateTest, TopSpeeds) {
  struct Case {
    int cls, v, n;
    bool forward;
    int split, top;
  } cases[] = {
      {0, 0, 4, true, 1, 16},   {1, 9, 1, false, 1, 16},  {2, 4, 16, true, 1, 2},
      {2, 4, 4, false, 1, 4},   {2, 5, 4, true, 1, 16},   {2, 5, 8, true, 1, 8},
      {2, 5, 16, true, 1, 2},   {2, 5, 9, true, 1, 16},   {2, 5, 4, false, 1, 8},
      {2, 5, 8, false, 1, 4},   {2, 5, 16, false, 1, 2},  {2, 5, 10, false, 1, 16},
      {3, 2, 16, true, 1, 4},   {3, 3, 16, true, 1, 32},  {3, 2, 16, false, 1, 4},
      {3, 7, 16, false, 1, 16}, {3, 8, 16, false, 1, 32}, {3, 8, 16, true, 9, 16},
      {3, 8, 16, true, 10, 8},  {3, 8, 16, false, 16, 8}, {3, 7, 16, true, 16, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cls << " v" << c.v << " n" << c.n << " f" << c.forward
                                    << " s" << c.split);
    EXPECT_EQ(TopSpeed(c.cls, c.v, c.n, c.forward, c.split), c.top);
  }
  EXPECT_EQ(SpeedAfterViewChange(kFf16x, 4), kFf32x);
  EXPECT_EQ(SpeedAfterViewChange(kRew32x, 9), kRew16x);
  EXPECT_EQ(SpeedAfterViewChange(kFf32x, 16), kFf8x);
  EXPECT_EQ(SpeedAfterViewChange(kRew16x, 10), kRew8x);
  EXPECT_EQ(SpeedAfterViewChange(kFf8x, 16), kFf8x);
  EXPECT_EQ(SpeedAfterViewChange(kPlay, 16), kPlay);
}

TEST(DaylightSavingTest, DayInfo) {
  const int64_t start = At(2013, 3, 31, 2);   // 02:00 -> 03:00
  const int64_t end = At(2013, 10, 27, 3);    // 03:00 -> 02:00
  struct Case {
    const char* name;
    SYSTEMTIME day;
    bool inEffect, startDay, endDay;
    int startHour, changeHour;
  } cases[] = {
      {"winter", CalendarDay(2013, 1, 15), false, false, false, 0, -1},
      {"start day", CalendarDay(2013, 3, 31), true, true, false, 3, -1},
      {"summer", CalendarDay(2013, 7, 1), true, false, false, 0, -1},
      {"end day", CalendarDay(2013, 10, 27), true, false, true, 0, 3},
      {"after", CalendarDay(2013, 12, 1), false, false, false, 0, -1},
      // Another year: moved by weekday and week row (last Sundays of March and October).
      {"start day 2014", CalendarDay(2014, 3, 30), true, true, false, 3, -1},
      {"end day 2014", CalendarDay(2014, 10, 26), true, false, true, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DstDayInfo info = AnalyseDstDay(start, end, c.day);
    EXPECT_EQ(info.inEffect, c.inEffect);
    EXPECT_EQ(info.startDay, c.startDay);
    EXPECT_EQ(info.endDay, c.endDay);
    if (c.startDay) {
      EXPECT_EQ(info.startHour, c.startHour);
    }
    if (c.endDay) {
      EXPECT_EQ(info.changeHour, c.changeHour);
    }
  }
  // Across the new year (southern hemisphere): in effect before the end and after the start.
  const int64_t south_end = At(2013, 4, 7, 3);
  const int64_t south_start = At(2013, 10, 6, 2);
  EXPECT_TRUE(AnalyseDstDay(south_start, south_end, CalendarDay(2013, 1, 10)).inEffect);
  EXPECT_FALSE(AnalyseDstDay(south_start, south_end, CalendarDay(2013, 6, 10)).inEffect);
  EXPECT_TRUE(AnalyseDstDay(south_start, south_end, CalendarDay(2013, 12, 10)).inEffect);
  EXPECT_FALSE(AnalyseDstDay(0, end, CalendarDay(2013, 7, 1)).inEffect);
  EXPECT_FALSE(AnalyseDstDay(start, start, CalendarDay(2013, 7, 1)).inEffect);
}

// The recorder's day as it records it: the device clock (standard time all year) at the
// start of each row of the wall-clock day's table (-1 for the start day's skipped hour).
// The start day skips the hour after 02:00, the end day repeats 02:00-03:00 in row 3.
struct RecordedDay {
  const char* name;
  SYSTEMTIME date;
  int rows;
  int64_t RowStart(int row) const {
    const int64_t midnight = SystemTimeToTime(date);
    if (rows == 25) return midnight + (row - 1) * 3600;                  // from 23:00 the day before
    if (date.wMonth == 3) return row == 2 ? -1 : midnight + (row < 2 ? row : row - 1) * 3600;
    if (date.wMonth == 7) return midnight + (row - 1) * 3600;           // in daylight time
    return midnight + row * 3600;
  }
};

const RecordedDay kDays[] = {
    {"winter", CalendarDay(2013, 1, 15), 24},
    {"start day", CalendarDay(2013, 3, 31), 24},
    {"summer", CalendarDay(2013, 7, 1), 24},
    {"end day", CalendarDay(2013, 10, 27), 25},
};

DstDayInfo DayInfo(const SYSTEMTIME& day) { return AnalyseDstDay(At(2013, 3, 31, 2), At(2013, 10, 27, 3), day); }

// Every slot of every row, on each kind of day: the time line's position asks the device
// for the time that the recorder's own row holds there, and the device's time is shown as
// the time line's clock time again, primed in the repeated hour's second pass only.
TEST(DaylightSavingTest, APositionAsksForTheTimeItsRowHolds) {
  for (const RecordedDay& d : kDays) {
    SCOPED_TRACE(d.name);
    const DstDayInfo dst = DayInfo(d.date);
    TimeLineView view;
    view.range = 745;
    view.repeatedHour = dst.endDay ? dst.changeHour : -1;
    const bool endDay = d.rows == 25;
    for (int row = 0; row < d.rows; ++row) {
      if (d.RowStart(row) < 0) continue;
      for (int minute : {0, 7, 30, 52}) {
        const int p = TimeToPosition(row, minute, 0, view, false);
        if (p >= view.range - 1) continue;  // the end maps to 23:59:00
        const TimeOfDay tod = PositionToTimeOfDay(p, view, endDay);
        // The row the position lies in (a position falls at or a little before the time).
        const int at = tod.secondPass ? 24 : tod.hour;
        if (d.RowStart(at) < 0) continue;
        SCOPED_TRACE(std::to_string(at) + ":" + std::to_string(tod.minute) + ":" + std::to_string(tod.second));
        const int64_t clock = ClockTimeOfPosition(d.date, tod, dst, endDay);
        const bool secondPass = endDay && tod.repeatedHour;
        const int64_t device = DeviceTimeOfClock(clock, dst, secondPass);
        EXPECT_EQ(device, d.RowStart(at) + tod.minute * 60 + tod.second);
        bool primed = false;
        const int64_t shown = ShownTimeOfDevice(device, dst, true, tod.secondPass, d.date, &primed);
        EXPECT_EQ(shown, clock);
        EXPECT_EQ(primed, endDay && at == dst.changeHour);
      }
    }
  }
}

// The device's times turned into shown times at the edges the play state and the date
// decide: the start day's hour before the start hour, 23 o'clock of the day before the end
// day (its first hour) and of the day before the start day (still standard time).
TEST(DaylightSavingTest, ShownTimeAtTheEdgesOfTheDay) {
  const DstDayInfo start = DayInfo(CalendarDay(2013, 3, 31));
  const DstDayInfo end = DayInfo(CalendarDay(2013, 10, 27));
  struct Case {
    const char* name;
    const DstDayInfo& dst;
    int64_t device;
    bool addAtStartHour, secondPass;
    SYSTEMTIME current;
    int64_t shown;
    bool primed;
  } cases[] = {
      {"start day 01:30", start, At(2013, 3, 31, 1, 30), true, false, CalendarDay(2013, 3, 31), At(2013, 3, 31, 1, 30), false},
      {"start day 02:30 playing", start, At(2013, 3, 31, 2, 30), true, false, CalendarDay(2013, 3, 31),
       At(2013, 3, 31, 3, 30), false},
      {"start day 02:30 stepping", start, At(2013, 3, 31, 2, 30), false, false, CalendarDay(2013, 3, 31),
       At(2013, 3, 31, 2, 30), false},
      {"start day 23:30", start, At(2013, 3, 31, 23, 30), true, false, CalendarDay(2013, 3, 31), At(2013, 4, 1, 0, 30), false},
      {"the day before the start day, 23:30", start, At(2013, 3, 30, 23, 30), true, false, CalendarDay(2013, 3, 31),
       At(2013, 3, 30, 23, 30), false},
      {"end day, 23:30 the day before", end, At(2013, 10, 26, 23, 30), true, false, CalendarDay(2013, 10, 27),
       At(2013, 10, 27, 0, 30), false},
      {"end day, 23:30 the day before, shown already", end, At(2013, 10, 26, 23, 30), true, false,
       CalendarDay(2013, 10, 26), At(2013, 10, 26, 23, 30), false},
      {"end day 01:30 (first pass of 02)", end, At(2013, 10, 27, 1, 30), true, false, CalendarDay(2013, 10, 27),
       At(2013, 10, 27, 2, 30), false},
      {"end day 02:30 (second pass)", end, At(2013, 10, 27, 2, 30), true, false, CalendarDay(2013, 10, 27),
       At(2013, 10, 27, 2, 30), true},
      {"end day 23:30, the last row", end, At(2013, 10, 27, 23, 30), true, true, CalendarDay(2013, 10, 27),
       At(2013, 10, 27, 23, 30), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool primed = false;
    EXPECT_EQ(ShownTimeOfDevice(c.device, c.dst, c.addAtStartHour, c.secondPass, c.current, &primed), c.shown);
    EXPECT_EQ(primed, c.primed);
  }
  // The play states that count the start day's hour before the start hour as daylight
  // time: a report's 1, 2, 3 and 8 to 15; a seek's every state but the steps and jumps.
  for (int state = kPlayStop; state <= kRew32x; ++state) {
    SCOPED_TRACE(state);
    const bool stepOrJump = state >= kFrameForward && state <= kMinuteBack;
    EXPECT_EQ(ReportAddsAtStartHour(state), state == kPlay || state == kRew1x || state == kFf2x ||
                                                (state >= kRew2x && state <= kFf32x));
    EXPECT_EQ(SeekAddsAtStartHour(state), !stepOrJump);
  }
}

// A direct device's own day table with the marks the control sets: the start day's hours
// after the skipped one, the end day's hours up to the second pass (with the change mark),
// or a whole day of daylight time.
TEST(DaylightSavingTest, DirectDeviceDayTable) {
  struct Case {
    const char* name;
    int from, to;  // rows marked [from, to)
    bool change;
    bool inEffect, startDay, endDay;
    int startHour, changeHour;
  } cases[] = {
      {"winter", 0, 0, false, false, false, false, 0, -1},
      {"start day, skipped 02", 3, 24, true, true, true, false, 3, -1},
      {"start day, skipped 00", 1, 24, true, true, true, false, 1, -1},
      {"summer", 0, 24, false, true, false, false, 0, -1},
      {"end day, change at 03", 0, 4, true, true, false, true, 0, 3},
      {"end day, change at 01", 0, 2, true, true, false, true, 0, 1},
  };
  auto table = std::make_unique<DayTable>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& row : *table) row.fill(0);
    (*table)[10][5] = 0x3;  // recordings do not count
    for (int h = c.from; h < c.to; ++h)
      for (uint32_t& slot : (*table)[size_t(h)]) slot |= kSlotDaylight | (c.change ? kSlotDaylightChange : 0);
    const DstDayInfo info = ScanDirectDayTable(*table, CalendarDay(2013, 10, 27));
    EXPECT_EQ(info.inEffect, c.inEffect);
    EXPECT_EQ(info.startDay, c.startDay);
    EXPECT_EQ(info.endDay, c.endDay);
    if (c.startDay) {
      EXPECT_EQ(info.startHour, c.startHour);
      EXPECT_EQ(info.change.wHour, c.startHour);
    }
    if (c.endDay) {
      EXPECT_EQ(info.changeHour, c.changeHour);
      EXPECT_EQ(info.change.wHour, c.changeHour);
    }
  }
}

TEST(JumpTest, Decisions) {
  const int64_t t = At(2013, 5, 12, 10, 0, 0);
  EXPECT_EQ(DecideJump(t, 1, 12), JumpAction::kPlayNow);
  EXPECT_EQ(DecideJump(t, 16, 12), JumpAction::kPlayNow);  // only the day of the month
  EXPECT_EQ(DecideJump(t, 3, 11), JumpAction::kSearchFirst);
  // 5 s before midnight lies on the day before.
  EXPECT_EQ(DecideJump(At(2013, 5, 12, 0, 0, 3), 3, 11), JumpAction::kPlayNow);
  EXPECT_EQ(DecideJump(t, 17, 12), JumpAction::kIgnore);
  EXPECT_EQ(DecideJump(t, 0, 12), JumpAction::kIgnore);
  EXPECT_EQ(DecideJump(0, 3, 12), JumpAction::kIgnore);
  EXPECT_EQ(DecideJump(-5, 3, 12), JumpAction::kIgnore);
}

TEST(RefusalTest, CodesToTextsAndReasons) {
  struct Case {
    int code, text, reason;
  } cases[] = {{-1, 166, 27}, {-2, 163, 26}, {-3, 276, 22}, {-4, 142, 25}, {-5, 137, 29},
               {-6, 138, 30}, {-7, 143, 31}, {-8, 277, 23}, {7, 277, 23}};
  for (const Case& c : cases) {
    const Refusal r = RefusalForCode(c.code);
    EXPECT_EQ(r.textId, c.text) << c.code;
    EXPECT_EQ(r.reason, c.reason) << c.code;
  }
}

TEST(ConnectDialogTest, Checks) {
  const QString a = QStringLiteral("10.0.0.1");
  EXPECT_EQ(CheckConnectEntries(1, a, QStringLiteral("12345678")), ConnectCheck::kOk);
  EXPECT_EQ(CheckConnectEntries(-1, a, QStringLiteral("pw")), ConnectCheck::kOk);  // nothing chosen
  EXPECT_EQ(CheckConnectEntries(0, a, QStringLiteral("pw")), ConnectCheck::kSelectDeviceType);
  EXPECT_EQ(CheckConnectEntries(0, QString(), QStringLiteral("pw")), ConnectCheck::kSelectDeviceType);
  EXPECT_EQ(CheckConnectEntries(2, QString(), QStringLiteral("pw")), ConnectCheck::kNoAddress);
  EXPECT_EQ(CheckConnectEntries(2, a, QStringLiteral("123456789")), ConnectCheck::kCheckPassword);
  EXPECT_EQ(CheckConnectEntries(2, a, QStringLiteral("~ !a")), ConnectCheck::kOk);
  EXPECT_EQ(CheckConnectEntries(2, a, QStringLiteral("pa\tss")), ConnectCheck::kCheckPassword);
  EXPECT_EQ(CheckConnectEntries(2, a, QString::fromUtf8("p\xC3\xA4ss")), ConnectCheck::kCheckPassword);
  EXPECT_EQ(CheckConnectEntries(2, a, QString::fromUtf16(u"a\u001Fb")), ConnectCheck::kCheckPassword);
  EXPECT_EQ(CheckConnectEntries(2, a, QString()), ConnectCheck::kOk);
}


// The frame without a caption: the sizing edges of a resizable window that is not
// maximized, and the size they give, never below 1024 x 768.
TEST(WindowFrameTest, TheFrameIsSizedByItsBottomAndRightEdges) {
  const struct {
    int x, y;
    bool resizable;
    FrameHit hit;
  } hits[] = {
      {1023, 767, true, FrameHit::kBottomRight}, {1018, 762, true, FrameHit::kBottomRight},
      {1017, 767, true, FrameHit::kBottom},      {500, 765, true, FrameHit::kBottom},
      {500, 764, true, FrameHit::kClient},       {1021, 300, true, FrameHit::kRight},
      {1020, 300, true, FrameHit::kClient},      {0, 0, true, FrameHit::kClient},
      {1023, 767, false, FrameHit::kClient},     {500, 766, false, FrameHit::kClient},
      {1024, 767, true, FrameHit::kClient},      {-1, 767, true, FrameHit::kClient},
  };
  for (const auto& c : hits) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << (c.resizable ? "" : " fixed"));
    EXPECT_EQ(HitTestFrame(c.x, c.y, 1024, 768, c.resizable), c.hit);
  }
  const struct {
    FrameHit hit;
    int dx, dy, w, h;
  } sizes[] = {
      {FrameHit::kBottomRight, 100, 50, 1224, 868}, {FrameHit::kBottom, 100, 50, 1124, 868},
      {FrameHit::kRight, 100, 50, 1224, 818},       {FrameHit::kBottomRight, -500, -500, 1024, 768},
      {FrameHit::kClient, 100, 50, 1124, 818},
  };
  for (const auto& c : sizes) {
    int w = 0, h = 0;
    SizeByFrame(c.hit, 1124, 818, c.dx, c.dy, &w, &h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

}  // namespace
