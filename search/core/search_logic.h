// The search program's rules that need no window and no control: the command line, the
// calendar helpers, the device class, the channel-button layouts and channel masks, the
// time line's positions and times, the search for the next and previous recording, the
// speed ladders, the daylight-saving day info and the refusal table.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "client/core/util/systemtime.h"

namespace search {

// --- Command line ---------------------------------------------------------------------

// The character that closes every item of a command line.
inline constexpr char16_t kItemEnd = u'\u00A7';
// The longest address and password the program keeps (the clients' 260-character fields).
inline constexpr int kMaxFieldChars = 259;
inline constexpr int kMaxChannels = 16;

// The leading integer of text, as atoi reads it: blanks, a sign, digits; no digits give 0.
// Values beyond the 32-bit range are clamped to it.
int LeadingInteger(QStringView text);
int64_t LeadingInteger64(QStringView text);

// Takes the language item off text: the integer before the first item end, which is then
// removed with everything before it; without an item end the index is 0 and text stays.
int TakeLanguageItem(QString& text);

// Items 2 to 8 of a command line.
struct SiteItems {
  QString siteName;
  QString address;
  QString userId;
  QString password;
  int port = 0;
  int channel = -1;          // 1..16 asked for; -1 none
  int64_t playTime = 0;      // Unix seconds of the device's wall clock; 0 none
};

enum class CommandLineResult {
  kEmpty,     // no items: the program stays idle
  kAccepted,  // connect with the items
  kRefused,   // an address or password longer than kMaxFieldChars or a port outside
              // 1..65535: the program stays idle (nothing is cut to fit)
};

// Reads what follows the language item. An item is the text before the next item end; an
// item without its item end is lost (empty, port 0). A time item of 0 or less, or one
// whose date cannot be shown, leaves playTime 0.
CommandLineResult ParseCommandRest(const QString& rest, SiteItems* items);

// True when the user id asks for the direct device connection ("sdvr" in any case).
bool IsDirectDeviceUser(const QString& userId);
// True when the user id may open the device's web setup ("admin" in any case).
bool IsAdminUser(const QString& userId);

// --- Calendar helpers --------------------------------------------------------------------

// Days of month (1..12) of year; 0 for another month.
int GetMonthLength(int year, int month);
// Weekday (0 Sunday .. 6 Saturday) of the 1st of the date's month, from its day and
// weekday.
int FirstWeekdayOfMonth(const SYSTEMTIME& date);
// 1 for every day up to the month's first Sunday, then weeks Monday to Sunday from 2.
int WeekOfMonth(const SYSTEMTIME& date);
// The Unix time of the day of the reference's year, in the pattern's month, with the
// pattern's weekday and week row and its time of day; the row one lower (2 for 1) when no
// day matches; -1 when neither matches.
int64_t FindDateByWeekRow(const SYSTEMTIME& reference, const SYSTEMTIME& pattern);
// The calendar date of seconds with the day of the week filled in.
SYSTEMTIME DateOf(int64_t seconds);
// The same day at h:m:s.
SYSTEMTIME AtTime(SYSTEMTIME date, int hour, int minute, int second);

// --- Devices and channels --------------------------------------------------------------

// Device classes.
enum DeviceClass : int { kDirectDevice = 0, kCamera = 1, kRecorder = 2, kNewRecorder = 3 };
int DeviceClassFromModel(int model, int channels);

// Model codes without pan, tilt and zoom.
bool ModelHasPtz(int model);

// The right panel's four columns of 41-pixel buttons, 42 pixels apart and clear of the
// panel's right edge: a button's left edge lies at (dialog width - kColumnN).
inline constexpr int kColumn0 = 180, kColumn1 = 138, kColumn2 = 96, kColumn3 = 54;
// The channel buttons' rows: the first one's top and the distance between rows.
inline constexpr int kChannelTop = 210, kChannelRow = 39;

// A control's position on the dialog, relative to its right edge (x is width - right).
struct ButtonPlace {
  bool shown = false;
  int right = 0;  // the button's left edge lies at (dialog width - right)
  int top = 0;
};
// The channel and split buttons for a channel count: how many channel buttons show and
// where the 4, 9, 10 and 16-screen buttons lie. False for a count without a layout (the
// buttons stay as they are).
struct ChannelButtonLayout {
  int channelButtons = 0;
  ButtonPlace split4, split9, split10, split16;
};
bool LayoutForChannelCount(int channels, ChannelButtonLayout* layout);
// The places of the 16 channel buttons (rows of four in the columns above from y 210,
// 41 x 39).
ButtonPlace ChannelButtonPlace(int index);

// The channel masks given to the control: bit n for channel n below the channel count,
// bits from the channel count on for the extra channel slots.
uint64_t MaskOfChannel(int channel, int channelCount, int extraCount);
// The first channel of a layout of screens asked to start at first: a layout that would run
// past the last channel starts early enough to end at it, as the control lays it out.
int LayoutFirst(int first, int screens, int channelCount);
// The channels of a layout of screens from first (see LayoutFirst).
uint64_t MaskOfSplit(int screens, int channelCount, int extraCount, int first = 0);
uint64_t MaskOfAllChannels(int channelCount, int extraCount);
// The transport's mask for the control's split count: the current channel alone in a
// single view, else the channels of the layout's screens from first.
uint64_t TransportMask(int splitCount, int currentChannel, int channelCount, int first = 0);
// The view a search starts with: 4 channels four screens, 8 or 9 nine, 10 ten, else 16.
int ViewForChannelCount(int channels);

// Key frames only, one flag per channel (bit n for channel n). True when every channel
// below the channel count has its flag; false without channels.
bool AllKeyFramesOnly(uint16_t flags, int channelCount);
// The flags after the "IFrame Only" command: all cleared when every channel had its flag,
// else set for every channel below the channel count.
uint16_t ToggledKeyFrameFlags(uint16_t flags, int channelCount);

// --- Play states --------------------------------------------------------------------------

enum YolPlayCommand : int {
  kPlayStop = 0,
  kPlay = 1,
  kRew1x = 2,
  kFf2x = 3,
  kFrameForward = 4,
  kFrameBack = 5,
  kMinuteForward = 6,
  kMinuteBack = 7,
  kRew2x = 8,
  kRew4x = 9,
  kRew8x = 10,
  kFf4x = 11,
  kFf8x = 12,
  kFf16x = 13,
  kRew16x = 14,
  kFf32x = 15,
  kPause = 16,
  kRew32x = 17,
};

bool IsRunning(int state);  // neither stopped nor paused
bool IsResting(int state);  // 0, 4, 5, 16: the play button starts playback from these
int Direction(int state);   // -1 reverse, 1 otherwise
int SpeedFactor(int state); // 1, 2, 4, 8, 16; 0 for the rest (32x included)
// The speed magnitude shown on the buttons (32 for 32x), 0 for a state without speed.
int SpeedMagnitude(int state);
int NextFastForward(int state, bool searchMode);
int NextRewind(int state);
// "2X" .. "32X" of a fast-forward or rewind state; "" for another.
QString SpeedText(int state);
// The fastest speed a device plays in one direction.
int TopSpeed(int deviceClass, int protocolVersion, int channels, bool forward, int splitCount);
// After a view change a state above what the new split count allows comes down to the
// fastest allowed speed of its direction.
int SpeedAfterViewChange(int state, int splitCount);

// --- Time line ------------------------------------------------------------------------------

inline constexpr int kDayRows = 25;
inline constexpr int kSlotsPerHour = 240;
inline constexpr int kSlotSeconds = 15;
using DayTable = std::array<std::array<uint32_t, kSlotsPerHour>, kDayRows>;
// One channel's day result: 25 rows of 30 bytes, bit k of byte j standing for slot 8j + k.
inline constexpr int kDayResultRowBytes = 30;
inline constexpr int kDayResultBytes = kDayRows * kDayResultRowBytes;

// Sets channel's bit (0..15) in every slot the block marks. Nothing for another channel.
void MergeDayResult(DayTable& table, int channel, const uint8_t* block);
// The last slot (hours 0..23) holding channel's recording as seconds of the day; -1 none.
int LastRecordedSecond(const DayTable& table, uint32_t mask);
// The recorded second of the day's first rows nearest to second in a direction, as seconds
// of those rows: second itself when its slot holds a masked channel's recording, else the
// first second of the next such slot (direction > 0) or the last second of the previous one
// (direction < 0); -1 for none.
int RecordedSecondFrom(const DayTable& table, uint32_t mask, int rows, int second, int direction);

struct TimeLineView {
  int range = 0;          // R, the slider's maximum
  bool hourView = false;
  int shownHour = 0;      // 0..24 in hour view
  int repeatedHour = -1;  // the change hour of an end day, -1 otherwise
  uint32_t channelMask = 0xFFFF;
  int Rows() const { return repeatedHour >= 0 ? 25 : 24; }
};

struct TimeOfDay {
  int hour = 0, minute = 0, second = 0;
  bool repeatedHour = false;  // the position lies in the repeated hour (end day)
  bool secondPass = false;    // the position lies in hour 24 of an end day
};

// The time of day of position p on the calendar's date. endDaySearch: the day has 25 hours
// and the program is in search mode.
TimeOfDay PositionToTimeOfDay(int p, const TimeLineView& view, bool endDaySearch);
// Position of a time of day. afterChange: the time lies after the end day's change (it
// is then placed an hour further).
int TimeToPosition(int hour, int minute, int second, const TimeLineView& view, bool afterChange);
// The first recorded position at or after a, the last at or before it; -1 for none.
int NextRecordPosition(const DayTable& table, const TimeLineView& view, int a);
int PreviousRecordPosition(const DayTable& table, const TimeLineView& view, int a);

// One hour label of the time line: the hour index (0..rows) it stands at and its text.
struct HourLabel {
  int index;
  QString text;
};
// The day row (24 hours, or 25 with the repeated hour primed) or the hour view's minutes.
std::vector<HourLabel> DayLabels(int repeatedHour);
std::vector<HourLabel> MinuteLabels();

// --- Daylight saving -------------------------------------------------------------------------

struct DstDayInfo {
  bool inEffect = false;
  bool startDay = false;
  int startHour = 0;      // the first hour after the skipped one
  bool endDay = false;
  int changeHour = -1;    // the end's hour: the second pass of the hour before it
  SYSTEMTIME change{};    // the moment of the change on the selected date
};
// The selected day's daylight-saving info from the device's start and end times (0 or
// less: none), moved into the selected date's year when they lie in another.
DstDayInfo AnalyseDstDay(int64_t start, int64_t end, const SYSTEMTIME& selected);
// The hour that occurs twice on an end day with that change hour.
inline int RepeatedClockHour(int changeHour) { return changeHour == 0 ? 23 : changeHour - 1; }

// The live daylight-saving state the control gives for a time in the repeated hour's
// second pass.
inline constexpr int kDstStateRepeatedHour = 2;

// The marks of a direct device's own day table: bit 31 on a slot of daylight time, bit 30
// on such a slot on the day of a change.
inline constexpr uint32_t kSlotDaylight = 1u << 31;
inline constexpr uint32_t kSlotDaylightChange = 1u << 30;
// The selected day's daylight-saving info from a direct device's day table: the first row
// with a daylight slot gives the start hour (a start day when it is not 0); when the day
// began in daylight time with a change mark, the first later row that leaves daylight time
// ends it: that row less one is the change hour of the 25-hour day.
DstDayInfo ScanDirectDayTable(const DayTable& table, const SYSTEMTIME& selected);

// The clock time of a time line's time of day on date. On an end day searched (endDay),
// the time of day counts the 25 rows: from the change hour's index on the clock hour is
// one less, and the row after hour 23 is 23 again (its second-pass flag).
int64_t ClockTimeOfPosition(const SYSTEMTIME& date, const TimeOfDay& tod, const DstDayInfo& dst, bool endDay);
// The device's clock (standard time all year) of a clock time of the selected day: one
// hour less while daylight saving is in effect, except on the start day before its start
// hour (the skipped hour included) and on the end day from the repeated hour's second pass
// (secondPass) on.
int64_t DeviceTimeOfClock(int64_t clock, const DstDayInfo& dst, bool secondPass);
// The shown (clock) time of a time in the device's clock on the selected day; on an end
// day *repeatedHour tells whether it lies in the repeated hour's second pass (it stays as
// it was on other days). addAtStartHour: on the start day the hour before the start hour
// counts as daylight time. secondPass: the position lies in the end day's last row. current:
// the date shown until now.
int64_t ShownTimeOfDevice(int64_t device, const DstDayInfo& dst, bool addAtStartHour, bool secondPass,
                          const SYSTEMTIME& current, bool* repeatedHour);
// Whether a play state counts the start day's hour before the start hour as daylight time:
// for a report the running states but the steps and jumps (1, 2, 3, 8 to 15); for a seek
// every state but the steps and jumps (4 to 7).
bool ReportAddsAtStartHour(int playState);
bool SeekAddsAtStartHour(int playState);

// --- Jump message and refusals --------------------------------------------------------------

enum class JumpAction { kIgnore, kPlayNow, kSearchFirst };
// What a jump to time t on channel c (1..16) does with the calendar showing calendarDay.
JumpAction DecideJump(int64_t t, int64_t channel, int calendarDay);

struct Refusal {
  int textId;
  int reason;
};
// The text and the reset reason of a refusal code of a channel connection.
Refusal RefusalForCode(int code);

// --- Connect dialog --------------------------------------------------------------------------

enum class ConnectCheck { kOk, kSelectDeviceType, kNoAddress, kCheckPassword };
inline constexpr int kMaxDevicePasswordChars = 8;
// The connect dialog's checks of its entries, in order: model entry 0 is no device type,
// an address is needed, a password holds at most 8 characters from 32 to 126.
ConnectCheck CheckConnectEntries(int modelIndex, const QString& address, const QString& password);

// The main window's frame without a caption: where a point of the window (w x h) lies
// for sizing. A resizable window that is not maximized answers bottom-right in the 6 x 6
// square of its bottom-right corner, bottom in its bottom 3 pixels and right in its right
// 3 pixels; anything else is the client area.
enum class FrameHit { kClient, kRight, kBottom, kBottomRight };
FrameHit HitTestFrame(int x, int y, int w, int h, bool resizable);
// The size of a window sized from (w x h) by (dx, dy) on the edges of hit, kept to the
// minimum tracking size.
void SizeByFrame(FrameHit hit, int w, int h, int dx, int dy, int* newW, int* newH);
inline constexpr int kMinWindowWidth = 1024, kMinWindowHeight = 768;

// The connect dialog's ID box by the Model list's selection: enabled for models 2 and 3,
// disabled for 0 and 1; any other selection (none, -1, included) leaves it as it is.
std::optional<bool> IdBoxEnabledForModel(int modelIndex);

}  // namespace search
