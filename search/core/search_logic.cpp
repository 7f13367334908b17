/*
 * Stateless helpers for the search program: they parse the command line's items, do calendar
 * arithmetic on SYSTEMTIME dates, derive device classes, button places and channel bit masks, step
 * the play states and their speeds, and map the time line's positions to times of day and back
 * over a day table of recorded slots. The daylight-saving helpers build on one another:
 * AnalyseDstDay or ScanDirectDayTable yields a DstDayInfo, which ClockTimeOfPosition,
 * DeviceTimeOfClock and ShownTimeOfDevice then read to turn between shown, clock and device time.
 * Each function takes all it needs as arguments and keeps nothing between calls.
 */
#include "search/core/search_logic.h"

#include <algorithm>
#include <limits>

#include "platform/time/calendar.h"

namespace search {

// --- Command line ---------------------------------------------------------------------

int64_t LeadingInteger64(QStringView text) {
  // Leading whitespace is skipped: space, tab and the four other control whitespace characters.
  qsizetype i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' ||
                             text[i] == u'\r' || text[i] == u'\v' || text[i] == u'\f'))
    ++i;
  // At most one sign is taken; "+" is accepted and ignored.
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
    negative = text[i] == u'-';
    ++i;
  }
  // Once value reaches kLimit, further digits are still read but ignored, so a long run of digits
  // stops growing instead of overflowing int64_t.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 10 - 10;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    if (value < kLimit) value = value * 10 + (text[i].unicode() - u'0');
  }
  // "12abc" gives 12 and "  -7" gives -7, while empty text or text with no leading digits ("x5")
  // gives 0.
  return negative ? -value : value;
}

int LeadingInteger(QStringView text) {
  // The 64-bit value is clamped into int's range, so "9999999999" gives INT_MAX instead of
  // wrapping.
  const int64_t v = LeadingInteger64(text);
  return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(),
                                              std::numeric_limits<int>::max()));
}

int TakeLanguageItem(QString& text) {
  // The number comes from the text before the first item end, and that text and the mark are
  // removed; with no mark the text stays as it is and the result is 0.
  const qsizetype end = text.indexOf(kItemEnd);
  if (end < 0) return 0;
  const int index = LeadingInteger(QStringView(text).left(end));
  text.remove(0, end + 1);
  return index;
}

namespace {

// The text before the next item end, removed with it; empty (and nothing removed) when no
// item end remains.
QString TakeItem(QString& rest, bool* found = nullptr) {
  const qsizetype end = rest.indexOf(kItemEnd);
  if (found) *found = end >= 0;
  if (end < 0) return QString();
  QString item = rest.left(end);
  rest.remove(0, end + 1);
  return item;
}

}  // namespace

CommandLineResult ParseCommandRest(const QString& restIn, SiteItems* items) {
  *items = SiteItems{};
  if (restIn.isEmpty()) return CommandLineResult::kEmpty;
  QString rest = restIn;
  items->siteName = TakeItem(rest);
  items->address = TakeItem(rest);
  items->userId = TakeItem(rest);
  items->password = TakeItem(rest);
  // A missing port item reads as 0, which the check below refuses.
  items->port = LeadingInteger(TakeItem(rest));
  bool found = false;
  const QString channel = TakeItem(rest, &found);
  // The channel is set only when its item end was found, and the play time only when its item was
  // found, is positive and converts to a date.
  if (found) items->channel = LeadingInteger(channel);
  const QString time = TakeItem(rest, &found);
  const int64_t seconds = found ? LeadingInteger64(time) : 0;
  SYSTEMTIME st{};
  if (seconds > 0 && TimeToSystemTime(seconds, &st)) items->playTime = seconds;
  // Only the address, the password and the port are checked here; the channel and the time are
  // kept as read.
  if (items->address.size() > kMaxFieldChars || items->password.size() > kMaxFieldChars ||
      items->port < 1 || items->port > 65535)
    return CommandLineResult::kRefused;
  return CommandLineResult::kAccepted;
}

bool IsDirectDeviceUser(const QString& userId) {
  // The comparison ignores case.
  return userId.compare(QStringLiteral("sdvr"), Qt::CaseInsensitive) == 0;
}

bool IsAdminUser(const QString& userId) {
  // The comparison ignores case.
  return userId.compare(QStringLiteral("admin"), Qt::CaseInsensitive) == 0;
}

// --- Calendar helpers --------------------------------------------------------------------

int GetMonthLength(int year, int month) {
  // A month outside 1..12 gives 0, which FindDateByWeekRow takes as "no such month"; February
  // follows the Gregorian leap rule (2000: 29, 1900: 28).
  switch (month) {
    case 4: case 6: case 9: case 11:
      return 30;
    case 2:
      return ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 29 : 28;
    case 1: case 3: case 5: case 7: case 8: case 10: case 12:
      return 31;
    default:
      return 0;
  }
}

int FirstWeekdayOfMonth(const SYSTEMTIME& date) {
  // The 1st's weekday (0 = Sunday) is worked back from the date's own wDayOfWeek, so that field
  // must be right. The 10th on a Wednesday (3): (3 - 9) % 7 = -6, +7 = 1, so the 1st is a Monday;
  // the second modulo keeps C++'s negative remainder in 0..6.
  return ((date.wDayOfWeek - (date.wDay - 1)) % 7 + 7) % 7;
}

int WeekOfMonth(const SYSTEMTIME& date) {
  const int first = FirstWeekdayOfMonth(date);
  // Rows end on a Sunday: in a month that starts on Monday, days 1-7 are row 1 and days 8-14 are
  // row 2; in one that starts on Sunday, day 1 alone is row 1.
  const int firstSunday = first == 0 ? 1 : 8 - first;
  if (date.wDay <= firstSunday) return 1;
  return (date.wDay - firstSunday - 1) / 7 + 2;
}

SYSTEMTIME DateOf(int64_t seconds) {
  SYSTEMTIME st{};
  // When the conversion fails, the date comes back all zero.
  TimeToSystemTime(seconds, &st);
  return st;
}

SYSTEMTIME AtTime(SYSTEMTIME date, int hour, int minute, int second) {
  date.wHour = static_cast<uint16_t>(hour);
  date.wMinute = static_cast<uint16_t>(minute);
  date.wSecond = static_cast<uint16_t>(second);
  date.wMilliseconds = 0;
  return date;
}

// In the reference's year, this finds the day of the pattern's month with the pattern's weekday
// and week row. If no day matches, it tries the neighbouring row instead: row 2 for row 1,
// otherwise the row before, as when the pattern lay in a row that month lacks that year. It
// returns that day at the pattern's time in seconds, or -1.
int64_t FindDateByWeekRow(const SYSTEMTIME& reference, const SYSTEMTIME& pattern) {
  const int year = reference.wYear;
  const int month = pattern.wMonth;
  const int length = GetMonthLength(year, month);
  if (length == 0) return -1;
  const int wanted = WeekOfMonth(pattern);
  const int firstWeekday =
      calendar::DayOfWeek(calendar::DaysFromCivil(year, month, 1));
  for (int row : {wanted, wanted == 1 ? 2 : wanted - 1}) {
    for (int day = 1; day <= length; ++day) {
      SYSTEMTIME d{};
      d.wYear = static_cast<uint16_t>(year);
      d.wMonth = static_cast<uint16_t>(month);
      d.wDay = static_cast<uint16_t>(day);
      // Each day's weekday is computed from the 1st's, so WeekOfMonth gets a correct wDayOfWeek.
      d.wDayOfWeek = static_cast<uint16_t>((firstWeekday + day - 1) % 7);
      if (d.wDayOfWeek != pattern.wDayOfWeek || WeekOfMonth(d) != row) continue;
      return SystemTimeToTime(AtTime(d, pattern.wHour, pattern.wMinute, pattern.wSecond));
    }
  }
  return -1;
}

// --- Devices and channels --------------------------------------------------------------

int DeviceClassFromModel(int model, int channels) {
  // The checks run in order: a model in 100..199 is a camera whatever its channel count, any
  // single-channel device is a camera, no known channels means a recorder, and only then is a
  // model of 200 or more a newer recorder.
  if (model >= 100 && model <= 199) return kCamera;
  if (channels == 1) return kCamera;
  if (channels <= 0) return kRecorder;
  if (model >= 200) return kNewRecorder;
  return kRecorder;
}

bool ModelHasPtz(int model) {
  // Every model except the six listed has PTZ, unknown models included.
  switch (model) {
    case 53: case 60: case 64: case 65: case 66: case 80:
      return false;
    default:
      return true;
  }
}

bool LayoutForChannelCount(int channels, ChannelButtonLayout* layout) {
  ChannelButtonLayout l;
  // The split buttons lie in the free columns of the last channel row, or in the row under
  // it when that row is full.
  auto at = [](int right, int row) { return ButtonPlace{true, right, kChannelTop + kChannelRow * row}; };
  // Only the counts listed have a layout; any other count returns false and leaves *layout
  // untouched, and a single channel gets the default layout. With 8 channels, rows 0 and 1 are
  // full, so the split buttons go in row 2 from column 0; with 9, the ninth button takes column 0
  // of row 2, so they start at column 1.
  switch (channels) {
    case 1:
      break;
    case 4:
      l.channelButtons = 4;
      l.split4 = at(kColumn0, 1);
      break;
    case 8:
      l.channelButtons = 8;
      l.split4 = at(kColumn0, 2);
      l.split9 = at(kColumn1, 2);
      break;
    case 9:
      l.channelButtons = 9;
      l.split4 = at(kColumn1, 2);
      l.split9 = at(kColumn2, 2);
      break;
    case 10:
      l.channelButtons = 10;
      l.split4 = at(kColumn2, 2);
      l.split10 = at(kColumn3, 2);
      break;
    case 16:
      l.channelButtons = 16;
      l.split4 = at(kColumn0, 4);
      l.split9 = at(kColumn1, 4);
      l.split16 = at(kColumn2, 4);
      break;
    default:
      return false;
  }
  *layout = l;
  return true;
}

ButtonPlace ChannelButtonPlace(int index) {
  static constexpr int kRights[4] = {kColumn0, kColumn1, kColumn2, kColumn3};
  if (index < 0 || index >= kMaxChannels) return {};
  // Buttons fill four columns per row: index 5 is column 1 of row 1; an index out of range gives a
  // default ButtonPlace.
  return ButtonPlace{true, kRights[index % 4], kChannelTop + kChannelRow * (index / 4)};
}

namespace {
// Counts are held to 0..kMaxChannels so the masks' loops and shifts stay in range.
int ClampCount(int n) { return std::clamp(n, 0, kMaxChannels); }
}  // namespace

uint64_t MaskOfChannel(int channel, int channelCount, int extraCount) {
  const int n = ClampCount(channelCount);
  const int extra = ClampCount(extraCount);
  uint64_t mask = 0;
  // Bits 0..n-1 are the channels and bits from n on their extra streams. Channel 2 with 4 channels
  // and 4 extras sets bits 2 and 6 (0x44).
  if (channel >= 0 && channel < n) mask |= uint64_t{1} << channel;
  if (channel >= 0 && channel < extra) mask |= uint64_t{1} << (n + channel);
  return mask;
}

int LayoutFirst(int first, int screens, int channelCount) {
  const int n = ClampCount(channelCount);
  // A first channel out of range starts the split at 0. A split that runs past the last channel is
  // pulled back to end on it: first 6 with 4 screens gives 4 of 8 channels, or 5 of 9. A single
  // screen keeps its first.
  if (first < 0 || first >= n) return 0;
  return screens > 1 && first + screens > n ? std::max(0, n - screens) : first;
}

uint64_t MaskOfSplit(int screens, int channelCount, int extraCount, int first) {
  const int n = ClampCount(channelCount);
  const int extra = ClampCount(extraCount);
  const int from = LayoutFirst(first, screens, n);
  uint64_t mask = 0;
  // 4 screens of 8 channels from first 5 start at 4, giving 0xF0; the loop below then adds every
  // extra stream's bit, whatever the split.
  for (int i = from; i < std::min(from + screens, n); ++i) mask |= uint64_t{1} << i;
  for (int i = 0; i < extra; ++i) mask |= uint64_t{1} << (n + i);
  return mask;
}

uint64_t MaskOfAllChannels(int channelCount, int extraCount) {
  // A split as wide as kMaxChannels always starts at channel 0, so every channel's bit and every
  // extra stream's bit is set.
  return MaskOfSplit(kMaxChannels, channelCount, extraCount);
}

uint64_t TransportMask(int splitCount, int currentChannel, int channelCount, int first) {
  const int n = ClampCount(channelCount);
  // A single screen gives only the current channel's bit, or 0 when that channel is out of range;
  // a split gives its channels' bits and none of the extras.
  if (splitCount <= 1)
    return currentChannel >= 0 && currentChannel < n ? uint64_t{1} << currentChannel : 0;
  return MaskOfSplit(splitCount, n, 0, first);
}

bool AllKeyFramesOnly(uint16_t flags, int channelCount) {
  const int n = ClampCount(channelCount);
  const uint32_t all = (uint32_t{1} << n) - 1;
  // This is true only when each of the first n flag bits is set; no channels gives false.
  return n > 0 && (flags & all) == all;
}

uint16_t ToggledKeyFrameFlags(uint16_t flags, int channelCount) {
  // The toggle is all or nothing: flags of 0x3 with 4 channels give 0xF, and 0xF gives 0.
  if (AllKeyFramesOnly(flags, channelCount)) return 0;
  const int n = ClampCount(channelCount);
  return static_cast<uint16_t>((uint32_t{1} << n) - 1);
}

int ViewForChannelCount(int channels) {
  // 8 and 9 channels share the 9-screen view; any count not listed gets 16.
  switch (channels) {
    case 4: return 4;
    case 8: case 9: return 9;
    case 10: return 10;
    default: return 16;
  }
}

// --- Play states --------------------------------------------------------------------------

bool IsRunning(int state) { return state != kPlayStop && state != kPause; }

bool IsResting(int state) {
  // A frame step counts as resting here, although IsRunning also counts it as running.
  return state == kPlayStop || state == kFrameForward || state == kFrameBack || state == kPause;
}

int Direction(int state) {
  // Every backward state gives -1, the frame step back and the minute jump back included; all
  // others give 1, stop and pause included.
  switch (state) {
    case kRew1x: case kFrameBack: case kMinuteBack: case kRew2x: case kRew4x: case kRew8x:
    case kRew16x: case kRew32x:
      return -1;
    default:
      return 1;
  }
}

int SpeedFactor(int state) {
  // Play and both 32x states give 0 here; SpeedMagnitude adds 32 for the latter.
  switch (state) {
    case kRew1x: return 1;
    case kFf2x: case kRew2x: return 2;
    case kRew4x: case kFf4x: return 4;
    case kRew8x: case kFf8x: return 8;
    case kFf16x: case kRew16x: return 16;
    default: return 0;
  }
}

int SpeedMagnitude(int state) {
  return state == kFf32x || state == kRew32x ? 32 : SpeedFactor(state);
}

int NextFastForward(int state, bool searchMode) {
  // The speed steps 2x, 4x, 8x, 16x; from 16x it goes to 32x only in search mode, else back to 2x.
  // Any other state, 32x included, starts at 2x.
  switch (state) {
    case kFf2x: return kFf4x;
    case kFf4x: return kFf8x;
    case kFf8x: return kFf16x;
    case kFf16x: return searchMode ? kFf32x : kFf2x;
    default: return kFf2x;
  }
}

int NextRewind(int state) {
  // The rewind speed steps 1x up to 32x; any other state, 32x included, starts again at 1x.
  switch (state) {
    case kRew1x: return kRew2x;
    case kRew2x: return kRew4x;
    case kRew4x: return kRew8x;
    case kRew8x: return kRew16x;
    case kRew16x: return kRew32x;
    default: return kRew1x;
  }
}

QString SpeedText(int state) {
  // Play and the resting states have no speed text.
  switch (state) {
    case kRew1x: return QStringLiteral("1X");
    case kFf2x: case kRew2x: return QStringLiteral("2X");
    case kFf4x: case kRew4x: return QStringLiteral("4X");
    case kFf8x: case kRew8x: return QStringLiteral("8X");
    case kFf16x: case kRew16x: return QStringLiteral("16X");
    case kFf32x: case kRew32x: return QStringLiteral("32X");
    default: return QString();
  }
}

int TopSpeed(int deviceClass, int v, int n, bool forward, int splitCount) {
  // For a recorder, v below 5 caps both directions at 2 when n is 16 and at 4 otherwise. For a
  // newer recorder, v of 8 or more also caps by split: v 8, forward, 10 screens gives 32, then 8.
  switch (deviceClass) {
    case kRecorder:
      if (v < 5) return n == 16 ? 2 : 4;
      if (forward) return n == 4 ? 16 : n == 8 ? 8 : n == 16 ? 2 : 16;
      return n == 4 ? 8 : n == 8 ? 4 : n == 16 ? 2 : 16;
    case kNewRecorder: {
      int top;
      if (forward)
        top = v < 3 ? 4 : 32;
      else
        top = v < 3 ? 4 : v <= 7 ? 16 : 32;
      if (v >= 8) {
        if (splitCount == 9) top = std::min(top, 16);
        if (splitCount == 10 || splitCount == 16) top = std::min(top, 8);
      }
      return top;
    }
    default:
      return 16;
  }
}

int SpeedAfterViewChange(int state, int splitCount) {
  // Only the 16x and 32x states are remapped, so a 16x state can rise to 32x on 1 or 4 screens. 8
  // or 9 screens give 16x and any other split 8x, keeping the direction.
  if (state != kFf16x && state != kRew16x && state != kFf32x && state != kRew32x) return state;
  const bool forward = Direction(state) > 0;
  if (splitCount == 1 || splitCount == 4) return forward ? kFf32x : kRew32x;
  if (splitCount == 8 || splitCount == 9) return forward ? kFf16x : kRew16x;
  return forward ? kFf8x : kRew8x;
}

// --- Time line ------------------------------------------------------------------------------

void MergeDayResult(DayTable& table, int channel, const uint8_t* block) {
  // A bad channel or a null block is ignored. Bit k of byte j in each hour's row marks slot 8j +
  // k; it is ORed into the table, so other channels' bits stay.
  if (channel < 0 || channel >= kMaxChannels || block == nullptr) return;
  const uint32_t bit = uint32_t{1} << channel;
  for (int h = 0; h < kDayRows; ++h) {
    for (int j = 0; j < kDayResultRowBytes; ++j) {
      const uint8_t byte = block[h * kDayResultRowBytes + j];
      for (int k = 0; k < 8; ++k)
        if (byte & (1u << k)) table[h][8 * j + k] |= bit;
    }
  }
}

int LastRecordedSecond(const DayTable& table, uint32_t mask) {
  // The scan runs back from hour 23's last slot and returns the first second of the latest slot
  // that has any bit of mask, or -1.
  for (int h = 23; h >= 0; --h)
    for (int s = kSlotsPerHour - 1; s >= 0; --s)
      if (table[h][s] & mask) return h * 3600 + s * kSlotSeconds;
  return -1;
}

int RecordedSecondFrom(const DayTable& table, uint32_t mask, int rows, int second, int direction) {
  const int count = std::clamp(rows, 0, kDayRows) * kSlotsPerHour;
  // Only the first rows hours are searched, so a negative second or no rows gives -1.
  if (second < 0 || count == 0) return -1;
  const int from = std::min(second / kSlotSeconds, count);
  auto recorded = [&](int slot) { return (table[slot / kSlotsPerHour][slot % kSlotsPerHour] & mask) != 0; };
  // A second whose own slot holds a recording is returned unchanged; otherwise forward gives the
  // first second of the next recorded slot and backward the last second of the one before. A
  // second past the end clamps to the end, so only backward finds anything.
  if (from < count && recorded(from)) return second;
  if (direction > 0) {
    for (int slot = from + 1; slot < count; ++slot)
      if (recorded(slot)) return slot * kSlotSeconds;
  } else {
    for (int slot = std::min(from, count) - 1; slot >= 0; --slot)
      if (recorded(slot)) return slot * kSlotSeconds + kSlotSeconds - 1;
  }
  return -1;
}

TimeOfDay PositionToTimeOfDay(int p, const TimeLineView& view, bool endDaySearch) {
  TimeOfDay t;
  // A range below 1 counts as 1, so the divisions below never divide by zero.
  const int64_t r = std::max(view.range, 1);
  if (view.hourView) {
    t.hour = std::clamp(view.shownHour, 0, 24);
    if (t.hour == 24) t.hour = 23;
    // In the hour view the range spans 3600 seconds, and a thumb at the end shows 59:00 rather
    // than 60:00 or 00:00.
    const int64_t secs = int64_t{p} * 3600 / r;
    t.minute = static_cast<int>(secs / 60);
    t.second = static_cast<int>(secs % 60);
    if (p >= r - 1 && (t.minute == 0 || t.minute >= 60)) {
      t.minute = 59;
      t.second = 0;
    }
    return t;
  }
  // The day view spans 86400 seconds, or 90000 (25 hours) on a day whose daylight time ends. With
  // a range of 1440, position 720 is 43200 s, 12:00:00.
  const int64_t secs = int64_t{p} * (endDaySearch ? 90000 : 86400) / r;
  t.hour = static_cast<int>(secs / 3600);
  t.minute = static_cast<int>(secs % 3600 / 60);
  t.second = static_cast<int>(secs % 60);
  t.repeatedHour = endDaySearch && t.hour == view.repeatedHour;
  // The 25th hour folds back onto 23 with secondPass set, and its top or the line's end shows
  // 23:59:00.
  if (endDaySearch && t.hour >= 24) {
    t.secondPass = true;
    if (t.minute == 0 || p >= r - 1) {
      t.hour = 23;
      t.minute = 59;
      t.second = 0;
    } else {
      t.hour = 23;
    }
  } else if (p >= r - 1 && t.hour >= 24) {
    t.hour = 23;
    t.minute = 59;
    t.second = 0;
  } else if (p >= r - 1 && t.hour == 0) {
    t.minute = 0;
    t.second = 0;
  }
  return t;
}

int TimeToPosition(int hour, int minute, int second, const TimeLineView& view, bool afterChange) {
  const int64_t w = view.range;
  const int64_t s = int64_t{minute} * 60 + second;
  if (view.hourView) return static_cast<int>(s * w / 3600);
  // A 24-hour day gives each hour w/24, truncated before the seconds are scaled.
  if (view.repeatedHour < 0) return static_cast<int>(s * (w / 24) / 3600 + w * hour / 24);
  // On a 25-hour day, afterChange moves the time one hour on. With range 2400, 02:30 gives
  // 2400*3/25 = 288 plus 1800*96/3600 = 48, so 336.
  if (afterChange) return static_cast<int>(w * (hour + 1) / 25 + s * (w / 25) / 3600);
  return static_cast<int>(s * (w / 25) / 3600 + w * hour / 25);
}

namespace {

int64_t DaySlotPosition(int h, int s, int64_t r, int rows) {
  // Slot s of hour h is placed as a share of its hour, each of the rows hours taking r/rows of the
  // range.
  return int64_t{s} * r * kSlotSeconds / (int64_t{rows} * 3600) + int64_t{h} * r / rows;
}

}  // namespace

int NextRecordPosition(const DayTable& table, const TimeLineView& view, int a) {
  const int64_t r = view.range;
  const uint32_t mask = view.channelMask;
  if (view.hourView) {
    // In the hour view only the shown hour's slots are searched; the result is -1 when no
    // recording lies at or after a.
    const int h = std::clamp(view.shownHour, 0, kDayRows - 1);
    for (int s = 0; s < kSlotsPerHour; ++s) {
      if (!(table[h][s] & mask)) continue;
      const int64_t pos = int64_t{s} * r * kSlotSeconds / 3600;
      if (pos >= a) return static_cast<int>(pos);
    }
    return -1;
  }
  const int rows = view.Rows();
  // At the line's very end, a is returned only when the last row has a recorded slot from 236 on.
  if (a == r) {
    for (int s = 236; s < kSlotsPerHour; ++s)
      if (table[rows - 1][s] & mask) return a;
    return -1;
  }
  for (int h = 0; h < rows; ++h) {
    for (int s = 0; s < kSlotsPerHour; ++s) {
      if (!(table[h][s] & mask)) continue;
      const int64_t pos = DaySlotPosition(h, s, r, rows);
      // A slot exactly at a is returned as a; one later is returned one position further on.
      if (pos >= a) return static_cast<int>(pos == a ? pos : pos + 1);
    }
  }
  return -1;
}

int PreviousRecordPosition(const DayTable& table, const TimeLineView& view, int a) {
  const int64_t r = view.range;
  const uint32_t mask = view.channelMask;
  if (view.hourView) {
    const int h = std::clamp(view.shownHour, 0, kDayRows - 1);
    for (int s = kSlotsPerHour - 1; s >= 0; --s) {
      if (!(table[h][s] & mask)) continue;
      const int64_t pos = int64_t{s} * r * kSlotSeconds / 3600;
      // A slot exactly at a is returned as a; one earlier is returned one position further back.
      if (pos <= a) return static_cast<int>(pos == a ? pos : pos - 1);
    }
    return -1;
  }
  const int rows = view.Rows();
  for (int h = rows - 1; h >= 0; --h) {
    for (int s = kSlotsPerHour - 1; s >= 0; --s) {
      if (!(table[h][s] & mask)) continue;
      const int64_t pos = DaySlotPosition(h, s, r, rows);
      if (pos <= a) return static_cast<int>(pos);
    }
  }
  return -1;
}

std::vector<HourLabel> DayLabels(int repeatedHour) {
  std::vector<HourLabel> labels;
  // With no repeated hour there are labels 0, 2, ... 24, each at its own index.
  if (repeatedHour < 0 || repeatedHour > 24) {
    for (int h = 0; h <= 24; h += 2) labels.push_back({h, QString::number(h)});
    return labels;
  }
  // Index c is the second pass of the hour before it.
  const int c = repeatedHour;
  const int repeated = RepeatedClockHour(c);
  // With a repeated hour c there are 26 indexes. Index c carries the repeated clock hour with a
  // prime, each index after it is one clock hour behind, and even clock hours are labelled, plus
  // the hour just before c. With c = 2, index 3 is "2" and index 25 is "24".
  for (int i = 0; i <= 25; ++i) {
    if (i == c) {
      labels.push_back({i, QString::number(repeated) + u'\''});
      continue;
    }
    const int clock = i < c ? i : i - 1;
    if (clock % 2 == 0 || (c > 0 && i == c - 1)) labels.push_back({i, QString::number(clock)});
  }
  return labels;
}

std::vector<HourLabel> MinuteLabels() {
  std::vector<HourLabel> labels;
  // Labels 0, 10, ... 60 lie at indexes 0, 2, ... 12.
  for (int m = 0; m <= 60; m += 10) labels.push_back({m / 5, QString::number(m)});
  return labels;
}

// --- Daylight saving -------------------------------------------------------------------------

namespace {

int64_t DayNumber(const SYSTEMTIME& st) {
  // Day numbers let dates be compared across months and years.
  return calendar::DaysFromCivil(st.wYear, st.wMonth, st.wDay);
}

}  // namespace

DstDayInfo AnalyseDstDay(int64_t start, int64_t end, const SYSTEMTIME& selected) {
  DstDayInfo info;
  // A change time that is not positive leaves the info at its default, not in effect.
  if (start <= 0 || end <= 0) return info;
  SYSTEMTIME s = DateOf(start);
  SYSTEMTIME e = DateOf(end);
  // Change times from another year are carried into the selected year by their week row and
  // weekday.
  if (s.wYear != selected.wYear || e.wYear != selected.wYear) {
    start = FindDateByWeekRow(selected, s);
    end = FindDateByWeekRow(selected, e);
    if (start <= 0 || end <= 0) return info;
    s = DateOf(start);
    e = DateOf(end);
  }
  if (start == end) return info;
  const int64_t day = DayNumber(selected);
  const int64_t startDay = DayNumber(s);
  const int64_t endDay = DayNumber(e);
  // On the end day the change hour is the end's hour; on the start day the start hour is the one
  // after the start's.
  if (day == endDay) {
    info.inEffect = true;
    info.endDay = true;
    info.changeHour = e.wHour;
    info.change = AtTime(selected, e.wHour, 0, 0);
  } else if (day == startDay) {
    info.inEffect = true;
    info.startDay = true;
    info.startHour = s.wHour + 1;
    info.change = AtTime(selected, info.startHour, 0, 0);
  } else if (start < end) {
    info.inEffect = day > startDay && day < endDay;
  } else {
    info.inEffect = day < endDay || day > startDay;
  }
  return info;
}

DstDayInfo ScanDirectDayTable(const DayTable& table, const SYSTEMTIME& selected) {
  DstDayInfo info;
  int startHour = -1;
  for (int h = 0; h < kDayRows; ++h) {
    const auto& row = table[static_cast<size_t>(h)];
    if (startHour < 0) {
      // The first row in daylight time.
      if (std::any_of(row.begin(), row.end(), [](uint32_t v) { return (v & kSlotDaylight) != 0; })) {
        startHour = h;
        info.inEffect = true;
        if (h != 0) {
          info.startDay = true;
          info.startHour = h;
        }
      }
      continue;
    }
    // A later row: the first slot of standard time ends the daylight time of a day that
    // began in it with a change mark.
    if (row[0] & kSlotDaylight) continue;
    if (!info.endDay && (table[0][static_cast<size_t>(startHour)] & kSlotDaylightChange)) {
      info.endDay = true;
      info.changeHour = h - 1;
    }
  }
  if (info.startDay) info.change = AtTime(selected, info.startHour, 0, 0);
  // When both a start and an end are found, the end's change date wins.
  if (info.endDay) info.change = AtTime(selected, info.changeHour, 0, 0);
  return info;
}

int64_t ClockTimeOfPosition(const SYSTEMTIME& date, const TimeOfDay& tod, const DstDayInfo& dst, bool endDay) {
  int64_t t = SystemTimeToTime(AtTime(date, tod.hour, tod.minute, tod.second));
  // On an end day, a time from the change hour on is one hour earlier in seconds, and the second
  // pass adds the hour back. With change hour 3, 03:30 gives t - 3600.
  if (endDay && dst.endDay) {
    if (tod.hour >= dst.changeHour) t -= 3600;
    if (tod.secondPass) t += 3600;
  }
  return t;
}

int64_t DeviceTimeOfClock(int64_t clock, const DstDayInfo& dst, bool secondPass) {
  // An hour is taken off while daylight time holds, except before the start hour on a start day
  // and, on an end day, from the change hour on or in the second pass.
  if (!dst.inEffect) return clock;
  const int hour = DateOf(clock).wHour;
  if (dst.startDay && hour < dst.startHour) return clock;
  if (dst.endDay && (secondPass || hour >= dst.changeHour)) return clock;
  return clock - 3600;
}

int64_t ShownTimeOfDevice(int64_t device, const DstDayInfo& dst, bool addAtStartHour, bool secondPass,
                          const SYSTEMTIME& current, bool* repeatedHour) {
  if (!dst.inEffect) return device;
  const SYSTEMTIME st = DateOf(device);
  const int h = st.wHour;
  // On an end day, hours before r - 1 gain an hour; hour r - 1 is flagged as the repeated one
  // (when repeatedHour is not null) and stays as it is.
  if (dst.endDay) {
    const int r = dst.changeHour;
    if (repeatedHour) *repeatedHour = h == r - 1;
    if (h < r - 1) return device + 3600;
    // 23 o'clock of the day before, in the device's clock, is the day's first hour.
    const bool otherDate = st.wYear != current.wYear || st.wMonth != current.wMonth || st.wDay != current.wDay;
    if (h == 23 && !secondPass && otherDate) return device + 3600;
    return device;
  }
  if (dst.startDay) {
    const int s = dst.startHour;
    // On a start day, hours before s - 1 stay as they are, hour s - 1 gains an hour only when
    // addAtStartHour is set, and hours after it gain an hour.
    if (h < s - 1) return device;
    if (h == s - 1) return addAtStartHour ? device + 3600 : device;
    if (h == 23) {
      // 23 o'clock is daylight time only from the change's date on.
      const SYSTEMTIME& c = dst.change;
      const bool later = c.wYear > st.wYear || c.wMonth > st.wMonth || c.wDay > st.wDay;
      const bool equal = c.wYear == st.wYear || c.wMonth == st.wMonth || c.wDay == st.wDay;
      return !later && equal ? device + 3600 : device;
    }
    return device + 3600;
  }
  return device + 3600;
}

bool ReportAddsAtStartHour(int playState) {
  // This relies on the play-state constants' order from kRew2x to kFf32x.
  return playState == kPlay || playState == kRew1x || playState == kFf2x ||
         (playState >= kRew2x && playState <= kFf32x);
}

// Every state outside kFrameForward..kMinuteBack adds the hour.
bool SeekAddsAtStartHour(int playState) { return playState < kFrameForward || playState > kMinuteBack; }

// --- Jump message and refusals --------------------------------------------------------------

JumpAction DecideJump(int64_t t, int64_t channel, int calendarDay) {
  // The time must be positive and the channel in 1..kMaxChannels. The day is read five seconds
  // before t, so a jump just after midnight counts as the day before; only the day of the month is
  // compared.
  if (t <= 0 || channel < 1 || channel > kMaxChannels) return JumpAction::kIgnore;
  SYSTEMTIME st{};
  if (!TimeToSystemTime(t - 5, &st)) return JumpAction::kIgnore;
  return st.wDay == calendarDay ? JumpAction::kPlayNow : JumpAction::kSearchFirst;
}

Refusal RefusalForCode(int code) {
  // Codes -1 to -7 each have their own pair, and every other code gets the last one.
  switch (code) {
    case -1: return {166, 27};
    case -2: return {163, 26};
    case -3: return {276, 22};
    case -4: return {142, 25};
    case -5: return {137, 29};
    case -6: return {138, 30};
    case -7: return {143, 31};
    default: return {277, 23};
  }
}

// --- Connect dialog --------------------------------------------------------------------------

ConnectCheck CheckConnectEntries(int modelIndex, const QString& address, const QString& password) {
  // The checks run in order and the first that fails is returned; a password must be at most
  // kMaxDevicePasswordChars long and printable ASCII (32..126).
  if (modelIndex == 0) return ConnectCheck::kSelectDeviceType;
  if (address.isEmpty()) return ConnectCheck::kNoAddress;
  if (password.size() > kMaxDevicePasswordChars) return ConnectCheck::kCheckPassword;
  for (QChar c : password)
    if (c.unicode() < 32 || c.unicode() > 126) return ConnectCheck::kCheckPassword;
  return ConnectCheck::kOk;
}

FrameHit HitTestFrame(int x, int y, int w, int h, bool resizable) {
  // Only a resizable frame is hit-tested. A 6-pixel square at the bottom right is checked first,
  // then 3-pixel bands along the bottom and the right edge.
  if (!resizable || x < 0 || y < 0 || x >= w || y >= h) return FrameHit::kClient;
  if (x >= w - 6 && y >= h - 6) return FrameHit::kBottomRight;
  if (y >= h - 3) return FrameHit::kBottom;
  if (x >= w - 3) return FrameHit::kRight;
  return FrameHit::kClient;
}

void SizeByFrame(FrameHit hit, int w, int h, int dx, int dy, int* newW, int* newH) {
  // Only the edges the hit names follow the drag, and neither size goes below its minimum, even on
  // a client hit.
  const bool right = hit == FrameHit::kRight || hit == FrameHit::kBottomRight;
  const bool bottom = hit == FrameHit::kBottom || hit == FrameHit::kBottomRight;
  *newW = std::max(kMinWindowWidth, right ? w + dx : w);
  *newH = std::max(kMinWindowHeight, bottom ? h + dy : h);
}

std::optional<bool> IdBoxEnabledForModel(int modelIndex) {
  // Indexes 2 and 3 enable the box and 0 and 1 disable it; any other index gives no answer
  // (nullopt).
  if (modelIndex == 2 || modelIndex == 3) return true;
  if (modelIndex == 0 || modelIndex == 1) return false;
  return std::nullopt;
}

}  // namespace search
