// What the search program shows, as its controller and the controller's play clock keep it:
// the main dialog reads it whole after each refresh.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "client/core/util/systemtime.h"
#include "search/core/search_logic.h"

namespace search {

// The tray icons of a live connection and of the reset dialog.
inline constexpr int kTrayIconConnected = 165;
inline constexpr int kTrayIconIdle = 128;

// The transport buttons' faces.
struct TransportFaces {
  bool playing = false;     // the play button offers "Pause"
  bool forward = false;     // fast forward shown active
  bool rewind = false;      // rewind shown active
  int forwardSpeed = 0;     // the state whose speed the tooltips name (0: "FF" / "REW")
  int rewindSpeed = 0;
};

// The time line's marks, kept as seconds of the day's rows (a row an hour, 25 rows on the
// day daylight saving ends) so that each view draws them and the backup takes the times
// kept.
struct PlayMarks {
  bool in = false, out = false;
  int inSecond = 0, outSecond = 0;
};

// The parts of what the dialog shows; a refresh names those that changed, and the dialog
// reads them from the state.
struct ShownParts {
  enum Part : unsigned {
    kModeControls = 1u << 0,  // the mode's controls, the site text, the channel buttons'
                              // layout and the channel filter's entries
    kTime = 1u << 1,          // the shown date and time
    kTransport = 1u << 2,     // the transport buttons' faces
    kSelection = 1u << 3,     // the selected split or channel button, the filter's entry
    kCalendar = 1u << 4,      // the calendar's date, marked days and lock
    kButtons = 1u << 5,       // enabled buttons, the Connect button, the cursor, the tray
    kTools = 1u << 6,         // live pause, alarm, record, marks, PTZ number, frame rate
  };
};

// What the dialog shows is kept by five owners, each writing its own part and reading the
// others': the controller (the mode, the transport, the lock, the buttons), the screens,
// the play clock (the shown time, the marks, the seek's wait), the calendar's searches
// (the calendar, the day's daylight saving, the channel and time asked to play) and the
// live controls. Each wait has a flag of its own, set and ended by its owner.

// The controller's part.
struct ControllerShown {
  // The mode (0 none, 1 live, 2 search, 3 stopped).
  int mode = 0;

  // Playback.
  int playState = kPlayStop;
  TransportFaces transport;
  bool noPicture = false;
  uint16_t iframeFlags = 0;

  // The lock: the operator's (its password lockText), and the wait for the search
  // connections after a backup.
  bool locked = false;
  bool reconnectLock = false;
  QString lockText;
  bool closing = false;

  // The buttons and texts around the screens; connectWait: a connection is being made
  // (until its live set-up or its day's search, or its end).
  bool transportEnabled = true;
  bool searchEnabled = true;
  bool connectShowsDisconnect = false;
  bool connectWait = false;
  int trayIcon = kTrayIconIdle;
  bool siteTextShown = true;
  bool localRecording = false;
};

// The screens' part: the split shown (1: a channel alone), the channel, the split or
// channel button shown selected (0: none), the channel buttons' layout and the channel
// filter.
struct ScreensShown {
  int view = 1;
  int currentChannel = 0;
  int selectedView = 0;
  std::vector<QString> filterEntries;  // the channel filter's entries, "All" first
  int filterIndex = 0;
  int channelButtons = 16;
};

// The play clock's part: the date and time of the pictures (or of the calendar's day), its
// text, whether it lies in the repeated hour's second pass, the last time reported, the
// marks, and the wait for playback to answer a seek.
struct ClockShown {
  SYSTEMTIME currentDate{};
  QString shownTimeText;
  bool shownPrimed = false;
  int64_t shownPlayTime = 0;
  PlayMarks marks;
  bool seekWait = false;
};

// The calendar's searches' part: the calendar, its search and the selected day's daylight
// saving; a channel (1-based, 0: all) and time asked to play once the day's search is done.
struct DaySearchShown {
  SYSTEMTIME calendarDate{};
  bool calendarLocked = false;  // a search is under way
  bool searchBusy = false;      // the calendar's choice waits for its search
  std::vector<int64_t> markedDays;  // days since 1970 with recordings
  bool marksGiven = false;          // a month's answer has marked the days
  DstDayInfo dst;
  int requestedChannel = -1;
  int64_t requestedTime = 0;
};

// The live controls' part, with the channel status (bit n: channel n).
struct LiveShown {
  bool livePause = false;
  bool audioOn = true;
  bool mic = false;
  bool alarmOut = false;
  uint32_t videoLostMask = 0, sensorMask = 0, motionMask = 0, alarmMask = 0;
  int diskUse = 0;
  QString frameRateText;
  QString ptzNumberText;
};

// The whole, as the dialog reads it. Each owner is handed its own part to write and the
// whole as const to read.
struct SearchState : ControllerShown, ScreensShown, ClockShown, DaySearchShown, LiveShown {
  // Input is refused: the operator's lock, or the wait for the search connections.
  bool Locked() const { return locked || reconnectLock; }
  // The calendar takes no choice: a search is under way, or input is refused.
  bool CalendarClosed() const { return calendarLocked || Locked(); }
  // The wait cursor: while any wait runs (a connection, a seek, the calendar's search, the
  // search connections after a backup).
  bool Busy() const { return connectWait || seekWait || searchBusy || reconnectLock; }
};

}  // namespace search
