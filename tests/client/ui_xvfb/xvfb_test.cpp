// The program "Quelm Pro" end to end, as a person sees it: started as a process of its own
// from a program folder laid out as an installation (the program, its language workbook,
// fresh databases), on an X server of the test's own (Xvfb), with the control registered
// in a registry folder of the test's own and two simulated recorders in the test process.
// The settings database holds one group of the two recorders, marked as the group shown
// last time, in split 4 (2 x 2) with screen 0 showing channel 1 of the first recorder and
// screen 1 channel 2 of the second. The test reads the X screen until those two screens
// show moving video, while the two other screens stay empty. A channel is dragged from the
// tree onto an empty screen and the picture stored through the ribbon's Capture, the health
// windows are opened: all with xdotool's pointer and keys, and read from the screen as well.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/ui/ribbon.h"
#include "client/netfind/brask_netfind.h"
#include "client/widgets/desktop_starter.h"
#include "client/core/doc/ptz_codes.h"
#include "client/widgets/skin_bitmaps.h"
#include "tests/support/wm_close.h"
#include "tests/support/registered_control.h"
#include "tests/support/xvfb.h"
#include "tests/client/ui_xvfb/program_on_xvfb.h"
#include "tools/recorder-sim/discovery.h"
#include "tools/recorder-sim/simulator.h"
#include "viewer/protocol/protocol.h"

namespace {

using namespace ui_xvfb;

// The large ribbon picture of GROUP's Management button.
constexpr int kManagementImage = 17;

TEST_F(ProgramOnXvfb, TheStartUpGroupShowsLiveVideoOnItsScreens) {
  ASSERT_EQ(QGuiApplication::primaryScreen()->size(), QSize(1600, 1000));
  QRect top[2];
  ShowLiveVideo(top);
}

// Both recorders go away (restarted, say) and come back on the same ports: the program
// connects again by itself and its screens show live video again, without a hand on it.
TEST_F(ProgramOnXvfb, VideoComesBackWhenTheRecordersRestart) {
  QRect top[2];
  ShowLiveVideo(top);
  ASSERT_FALSE(HasFailure());

  for (recsim::Simulator& s : sims_) s.Stop();
  // The screens stop moving: two readings a second apart are the same.
  std::string end;
  bool still = false;
  QImage before = Grab();
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs); !still && Clock::now() < deadline;) {
    std::this_thread::sleep_for(milliseconds(1000));
    ASSERT_TRUE(program_.Running(&end)) << "the program ended: " << end;
    shot_ = Grab();
    still = ChangedPerMille(before, shot_, top[0]) == 0 && ChangedPerMille(before, shot_, top[1]) == 0;
    before = shot_;
  }
  ASSERT_TRUE(still) << "the screens move on without their recorders";

  for (size_t n = 0; n < 2; ++n) ASSERT_TRUE(sims_[n].Start(configs_[n], ports_[n])) << sims_[n].LastError();
  WaitForVideo(top);
  ASSERT_FALSE(HasFatalFailure());
  WaitForMovingVideo(top);
}

// The picture that Capture has the control write into the program's temporary folder
// (tmp/quelm-snapshot-*/snapshot.bmp) is complete: a BMP as long as its header says.
bool SnapshotWritten(const fs::path& tmp) { return !WrittenSnapshot(tmp).empty(); }

// The window that has the keyboard, with its place on the screen.
bool FocusedWindow(QRect* where, std::string* id) {
  std::istringstream focus(Xdo("getwindowfocus"));
  std::string window;
  if (!(focus >> window) || !WindowPlace(window, where)) return false;
  *id = window;
  return true;
}

// What `file -b` says of path.
std::string FileType(const fs::path& path) {
  return ToolOutput(testing_support::FindOnPath("file"), "-b '" + path.string() + "'");
}

// The DVR tree lists both recorders' channels; a channel dragged from it with the mouse onto
// an empty screen shows its video there.
TEST_F(ProgramOnXvfb, AChannelDraggedFromTheTreeOntoAnEmptyScreenShowsItsVideo) {
  ASSERT_FALSE(testing_support::FindOnPath("xdotool").empty()) << "xdotool is not installed";
  StartRecorders();
  ASSERT_FALSE(HasFatalFailure());
  // Only screen 0 shows a channel: screens 1, 2 and 3 are empty.
  StartProgram(ports_, {0});
  ASSERT_FALSE(HasFatalFailure());
  std::string end;
  std::vector<QPoint> channels;
  std::vector<QRect> empty;
  bool ready = false;
  for (const auto deadline = Clock::now() + milliseconds(kVideoMs); !ready && Clock::now() < deadline;) {
    ASSERT_TRUE(program_.Running(&end)) << "the program ended: " << end;
    shot_ = Grab();
    channels = ChannelRows(shot_);
    empty = EmptyScreens(shot_);
    ready = channels.size() == 8 && empty.size() == 3;
    if (!ready) std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  SaveArtifact(shot_, "tree_before_drag");
  ASSERT_TRUE(ready) << channels.size() << " channel rows, " << empty.size() << " empty screens";
  // Screen 1: the empty screen of the top row.
  const QRect target = *std::min_element(empty.begin(), empty.end(), [](const QRect& a, const QRect& b) {
    return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
  });
  // Channel 2 of the second recorder: the sixth channel row.
  const QPoint from = channels[5];
  const QPoint to = target.center();
  ASSERT_TRUE(DragWithMouse(from, to));
  const int dx = target.width() / 10, dy = target.height() / 10;
  const QRect area = target.adjusted(dx, dy, -dx, -dy);
  bool shown = false;
  for (const auto deadline = Clock::now() + milliseconds(kVideoMs); !shown && Clock::now() < deadline;) {
    ASSERT_TRUE(program_.Running(&end)) << "the program ended: " << end;
    shot_ = Grab();
    shown = ShowsVideo(Measure(shot_, area));
    if (!shown) std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  SaveArtifact(shot_, "channel_dropped");
  ASSERT_TRUE(shown) << "the dropped channel shows no video";
  EXPECT_TRUE(sims_[1].VideoOn(1));

  // Capture on the ribbon's "Control" tab (its mnemonic), found by its camera picture.
  ASSERT_FALSE(testing_support::FindOnPath("file").empty()) << "file is not installed";
  QRect mainWindow;
  std::string mainId;
  ASSERT_TRUE(FindWindow("Quelm Pro", &mainWindow, &mainId));
  QPoint capture;
  const bool found = FindCaptureButton(mainId, &capture);
  SaveArtifact(shot_, "control_tab");
  ASSERT_TRUE(found) << "no Capture button on the ribbon";
  Click(capture);

  // The snapshot dialog has the keyboard once the control has written the picture.
  QRect dialog;
  std::string dialogId;
  auto dialogOpen = [&] { return FocusedWindow(&dialog, &dialogId) && dialogId != mainId; };
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs);
       !(dialogOpen() && SnapshotWritten(root_ / "tmp")) && Clock::now() < deadline;) {
    ASSERT_TRUE(program_.Running(&end)) << "the program ended: " << end;
    std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  shot_ = Grab();
  ASSERT_TRUE(dialogOpen()) << "no snapshot dialog";
  ASSERT_TRUE(SnapshotWritten(root_ / "tmp")) << "no snapshot picture in the temporary folder";
  ASSERT_TRUE(SettledPlace(dialogId, &dialog)) << "the snapshot dialog does not hold still";

  // Its margins: 22 at the sides, the caption's 50 above, 23 below; the path field fills the
  // middle of the first row, the name field that of the second (the rows are text fields
  // of some 24 pixels, 6 apart), the format list follows the name field; "OK" (75 x 23) is
  // left of "Cancel" at the bottom right.
  const fs::path folder = root_ / "captures";
  Click(dialog.topLeft() + QPoint(dialog.width() / 2, 50 + 12));
  Xdo("key --clearmodifiers ctrl+a");
  Xdo("type --delay 20 '" + folder.string() + "'");
  Click(dialog.topLeft() + QPoint(dialog.width() / 2, 50 + 24 + 6 + 12));
  Xdo("key --clearmodifiers Tab Down");
  shot_ = Grab();
  SaveArtifact(shot_, "capture_dialog");
  Click(dialog.topLeft() + QPoint(dialog.width() - 22 - 75 - 6 - 37, dialog.height() - 23 - 12));

  std::vector<fs::path> stored;
  auto storedFiles = [&] {
    stored.clear();
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) stored.push_back(entry.path());
    return stored;
  };
  // The dialog's window still on the screen. (Once it closes, the keyboard need not go back
  // to the main window: with no window manager it may stay with the screen's root.)
  const std::string snapshotId = dialogId;
  auto dialogShown = [&] { return WindowShown(snapshotId); };
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs);
       !(storedFiles().size() == 1 && !dialogShown()) && Clock::now() < deadline;) {
    ASSERT_TRUE(program_.Running(&end)) << "the program ended: " << end;
    std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  shot_ = Grab();
  SaveArtifact(shot_, "capture_stored");
  ASSERT_EQ(storedFiles().size(), 1u) << "the dialog stored no picture in " << folder;
  EXPECT_FALSE(dialogShown()) << "the snapshot dialog stays open after OK";
  const fs::path jpeg = stored.front();
  EXPECT_EQ(jpeg.extension(), ".jpg") << jpeg;
  EXPECT_EQ(FileType(jpeg).rfind("JPEG image data", 0), 0u) << jpeg << ": " << FileType(jpeg);
  // In split 4 the picture is the whole display as shown: the clip's colour bars on the two
  // screens of the top row, not a black frame, and the two empty screens below.
  QImage picture(QString::fromStdString(jpeg.string()));
  ASSERT_FALSE(picture.isNull()) << jpeg;
  picture = picture.convertToFormat(QImage::Format_RGB32);
  ASSERT_GE(picture.width(), 320);
  ASSERT_GE(picture.height(), 240);
  const int qw = picture.width() / 2, qh = picture.height() / 2;
  for (int n = 0; n < 4; ++n) {
    const QRect quarter = QRect(n % 2 * qw, n / 2 * qh, qw, qh).adjusted(qw / 10, qh / 10, -qw / 10, -qh / 10);
    EXPECT_EQ(ShowsVideo(Measure(picture, quarter)), n < 2) << "screen " << n << " of the stored picture";
  }
  SaveArtifact(picture, "capture");
  EXPECT_FALSE(SnapshotWritten(root_ / "tmp")) << "the temporary picture stays after it was stored";
}

// A web page opens in the browser that BROWSER names (here a script that records its
// argument); a URL without a host opens nothing.
TEST_F(ProgramOnXvfb, PagesOpenInTheBrowserThatBrowserNames) {
  const fs::path script = root_ / "browser.sh";
  const fs::path record = root_ / "browser.txt";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << record.string() << ".part\" && mv \"" << record.string()
        << ".part\" \"" << record.string() << "\"\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  setenv("BROWSER", script.c_str(), 1);
  CDesktopStarter starter;
  EXPECT_FALSE(starter.OpenPage(QUrl(QStringLiteral("file:///etc/passwd"))));
  EXPECT_TRUE(starter.OpenPage(QUrl(QStringLiteral("http://127.0.0.1:8080/index.html?client"))));
  std::string text;
  for (const auto deadline = Clock::now() + milliseconds(60000); text.empty() && Clock::now() < deadline;) {
    std::ifstream in(record);
    std::getline(in, text);
    if (text.empty()) std::this_thread::sleep_for(milliseconds(20));
  }
  unsetenv("BROWSER");
  EXPECT_EQ(text, "http://127.0.0.1:8080/index.html?client");
}

// The X server goes away under the running program (its session ends, the server dies):
// the program ends, without a crash and without a sanitizer's report, while its threads
// are busy with two recorders' video. The program has a server of its own here, so that
// the test's connection survives.
TEST_F(ProgramOnXvfb, TheProgramEndsInOrderWhenItsXServerGoesAway) {
  StartRecorders();
  ASSERT_FALSE(HasFatalFailure());
  testing_support::XvfbServer own;
  std::string error;
  ASSERT_TRUE(own.Start((root_ / "xvfb-program.log").string(), &error)) << error;
  StartProgram(ports_, {0, 101}, own.Display());
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(sims_[0].WaitUntil([&] { return sims_[0].VideoOn(0); }, kVideoMs)) << "no video asked of recorder 1";
  ASSERT_TRUE(sims_[1].WaitUntil([&] { return sims_[1].VideoOn(1); }, kVideoMs)) << "no video asked of recorder 2";

  own.Kill();
  std::string end;
  ASSERT_TRUE(program_.WaitEnd(60000, &end)) << "the program runs on without its X server";
  EXPECT_EQ(end.rfind("exit code ", 0), 0u) << "the program ended by " << end;
  const std::string log = LogTail(root_ / "program.log", 200000);
  for (const char* report : {"AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "ThreadSanitizer",
                             "runtime error:"}) {
    EXPECT_EQ(log.find(report), std::string::npos) << report << " in\n" << log;
  }
}

// --- the health monitor and the per-site health window

// The ids of the visible windows titled exactly title.
std::vector<std::string> WindowsTitled(const std::string& title) {
  std::istringstream ids(Xdo("search --onlyvisible --name '^" + title + "$'"));
  std::vector<std::string> found;
  std::string window;
  while (ids >> window) found.push_back(window);
  return found;
}

// Closes the main window as the window manager would and waits for the program's question:
// the question's window id, "" when none came.
std::string QuestionAtClose(const std::string& mainId) {
  if (!testing_support::CloseAsTheWindowManager(mainId)) return {};
  std::vector<std::string> titled;
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs); titled.size() < 2 && Clock::now() < deadline;) {
    std::this_thread::sleep_for(milliseconds(kPollMs));
    titled = WindowsTitled("Quelm Pro");
  }
  if (titled.size() != 2) return {};
  return titled[0] == mainId ? titled[1] : titled[0];
}

// Waits for a box of the program (titled as the main window, whose id is mainId) to show:
// its id, "" when none came.
std::string WaitForBox(const std::string& mainId, int ms = kMovingMs) {
  for (const auto deadline = Clock::now() + milliseconds(ms); Clock::now() < deadline;) {
    for (const std::string& id : WindowsTitled("Quelm Pro")) {
      if (id != mainId) return id;
    }
    std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  return {};
}

// The top of the vertical run of pure white (at least 40 pixels) in the ribbon's band, when
// there is exactly one: the separator of the Health/Event panel, the only one of its tab
// (the first tab has two, the others none).
bool FindSeparator(const QImage& shot, QPoint* top) {
  const int bottom = std::min(shot.height(), 140);
  int found = 0;
  for (int x = 0; x < shot.width(); ++x) {
    int run = 0;
    for (int y = 30; y < bottom; ++y) {
      run = (shot.pixel(x, y) & 0xFFFFFFu) == 0xFFFFFFu ? run + 1 : 0;
      if (run == 40) {
        if (found++ == 0) *top = QPoint(x, y - run + 1);
        break;
      }
    }
  }
  return found == 1;
}

// Rows of a table in an SQLite file, each value as text ("" for NULL); none when the file
// cannot be read.
std::vector<std::vector<std::string>> ReadRows(const fs::path& database, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return rows;
  }
  sqlite3_busy_timeout(db, 1000);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const unsigned char* text = sqlite3_column_text(st, c);
        row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
      }
      rows.push_back(std::move(row));
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

// The first recorder's motion events as stored, in the order they were stored: the time
// and the channel of each.
std::vector<std::pair<std::string, int>> MotionRows(const fs::path& database) {
  std::vector<std::pair<std::string, int>> rows;
  for (const auto& r : ReadRows(database, "SELECT f_datetime, f_channel FROM t_event WHERE f_siteName = "
                                          "'Recorder 1' AND f_motion = 1 ORDER BY rowid")) {
    rows.emplace_back(r[0], std::atoi(r[1].c_str()));
  }
  return rows;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Renames a table of a database the program has open, as sqlite3 would.
void RenameTable(const fs::path& database, const std::string& from, const std::string& to) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  Exec(db, "ALTER TABLE " + from + " RENAME TO " + to);
  sqlite3_close(db);
}

// A status record with motion on, from a recorder that records on motion: the motion flag
// counts.
vmsproto::StatusRecord MotionOn() {
  vmsproto::StatusRecord motion;
  motion.motion = 1;
  motion.recordingState = 2;
  return motion;
}

class HealthOnXvfb : public ProgramOnXvfb {
 protected:
  // The "Health/Event" tab opened by its mnemonic in the main window, until its panel's
  // separator shows: mainId receives the main window's id, separator the separator's top
  // ("All Site" lies left of it, the site list and "Selected Site" right of it).
  void OpenHealthTab(std::string* mainId, QPoint* separator) {
    QRect mainWindow;
    ASSERT_TRUE(FindWindow("Quelm Pro", &mainWindow, mainId));
    for (const auto deadline = Clock::now() + milliseconds(kMovingMs);
         !FindSeparator(shot_, separator) && Clock::now() < deadline;) {
      Xdo("windowfocus --sync " + *mainId);
      Xdo("key --clearmodifiers alt+h");
      std::this_thread::sleep_for(milliseconds(kPollMs));
      shot_ = Grab();
    }
    ASSERT_TRUE(FindSeparator(shot_, separator)) << "no Health/Event panel on the ribbon";
  }

  // ShowLiveVideo with the program's debug lines in its log: the statements it runs, and
  // when an event could not be stored.
  void ShowLiveVideoWithDebugLines(QRect top[2]) {
    setenv("QT_LOGGING_RULES", "vms.client.debug=true", 1);
    ShowLiveVideo(top);
    unsetenv("QT_LOGGING_RULES");
  }

  // Waits while the program runs until its log holds text; false when it never came.
  bool WaitForLogText(const std::string& text) {
    std::string end;
    for (const auto deadline = Clock::now() + milliseconds(kVideoMs); Clock::now() < deadline;) {
      if (LogTail(root_ / "program.log", 5000000).find(text) != std::string::npos) return true;
      if (!program_.Running(&end)) {
        ADD_FAILURE() << "the program ended: " << end;
        return false;
      }
      std::this_thread::sleep_for(milliseconds(kPollMs));
    }
    return false;
  }

  // Waits while the program runs until the first recorder has n motion events stored.
  void WaitForMotionRows(size_t n) {
    const fs::path eventLog = root_ / "program" / "eventlog.db";
    std::string end;
    for (const auto deadline = Clock::now() + milliseconds(kVideoMs);
         MotionRows(eventLog).size() < n && Clock::now() < deadline;) {
      ASSERT_TRUE(program_.Running(&end)) << "the program ended: " << end;
      std::this_thread::sleep_for(milliseconds(kPollMs));
    }
  }

  // "Selected Site" (right of the Health/Event panel's separator) opens the first
  // recorder's window, where today is marked and selected; a click on today lists the
  // day's events. Screenshots prefix + "site" and prefix + "site_events" go to
  // $VMS_TEST_ARTIFACTS.
  void ListTodaysEvents(const QPoint& separator, const std::string& prefix) {
    // "Selected Site" opens the first recorder's window: today is marked and selected.
    Click(separator + QPoint(45, 43));
    QRect site;
    ASSERT_TRUE(WaitForWindow("Recorder 1", &site)) << "no health window of Recorder 1";
    // The window is known to X before it is placed: its place is read again with each look.
    const QRgb markedToday = qRgb(20, 190, 255);
    auto calendarOf = [](const QRect& window) {
      return QRect(window.topLeft() + QPoint(81, 235), QSize(221, 228));
    };
    QRect calendar = calendarOf(site);
    for (const auto deadline = Clock::now() + milliseconds(kMovingMs);
         CountColour(shot_, calendar, markedToday) == 0 && Clock::now() < deadline;) {
      std::this_thread::sleep_for(milliseconds(kPollMs));
      shot_ = Grab();
      if (FindWindow("Recorder 1", &site)) calendar = calendarOf(site);
    }
    SaveArtifact(shot_, prefix + "site");
    ASSERT_GT(CountColour(shot_, calendar, markedToday), 0) << "today is not marked and selected";

    // A click on today lists the day's events in the list at (340, 170).
    const QDate today = QDate::currentDate();
    const int offset = QDate(today.year(), today.month(), 1).dayOfWeek() % 7;
    const int cell = offset + today.day() - 1;
    const int cellWidth = (221 - 18) / 7, gridTop = 50 * 228 / 173, cellHeight = (228 - gridTop) / 6;
    const QRect events(site.topLeft() + QPoint(340, 170), QSize(520, 270));
    auto dark = [&] {
      int n = 0;
      const QRect r = events.adjusted(2, 30, -2, -2).intersected(shot_.rect());
      for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) n += MaxOf(shot_.pixel(x, y)) < 128 ? 1 : 0;
      }
      return n;
    };
    const int before = dark();
    Click(calendar.topLeft() + QPoint(1 + (cell % 7) * cellWidth + cellWidth / 2,
                                      gridTop + 5 + (cell / 7) * cellHeight + cellHeight / 2));
    for (const auto deadline = Clock::now() + milliseconds(kMovingMs);
         dark() < before + 200 && Clock::now() < deadline;) {
      std::this_thread::sleep_for(milliseconds(kPollMs));
      shot_ = Grab();
    }
    SaveArtifact(shot_, prefix + "site_events");
    EXPECT_GE(dark(), before + 200) << "no events listed for today";
  }
};

// Rows of the event log's t_event: channel, motion, video loss of a site.
std::vector<std::array<int, 3>> StoredEvents(const fs::path& database, const std::string& site) {
  std::vector<std::array<int, 3>> rows;
  const std::string sql = "SELECT f_channel, f_motion, f_videoloss FROM t_event WHERE f_siteName = '" + site + "'";
  for (const auto& r : ReadRows(database, sql)) {
    rows.push_back({std::atoi(r[0].c_str()), std::atoi(r[1].c_str()), std::atoi(r[2].c_str())});
  }
  return rows;
}

// The first recorder reports motion on channel 1 and video loss on channel 3 from the
// start. The program stores both events; its health monitor ("All Site") shows the two
// recorders connected with the motion and video-loss icons, and the first recorder's
// health window ("Selected Site") marks today in its calendar and lists the events of the
// day clicked. Screenshots go to $VMS_TEST_ARTIFACTS when it is set.
TEST_F(HealthOnXvfb, TheHealthWindowsShowTheRecordersEvents) {
  ASSERT_FALSE(testing_support::FindOnPath("xdotool").empty()) << "xdotool is not installed";
  vmsproto::StatusRecord loss;
  loss.videoLoss = 1;
  loss.recordingState = 2;
  sims_[0].SetStatus(0, MotionOn());
  sims_[0].SetStatus(2, loss);
  QRect top[2];
  ShowLiveVideo(top);
  ASSERT_FALSE(HasFailure());

  const fs::path eventLog = root_ / "program" / "eventlog.db";
  auto stored = [&](int channel, bool isMotion) {
    for (const auto& r : StoredEvents(eventLog, "Recorder 1")) {
      if (r[0] == channel && (isMotion ? r[1] : r[2]) == 1) return true;
    }
    return false;
  };
  for (const auto deadline = Clock::now() + milliseconds(kVideoMs);
       !(stored(1, true) && stored(3, false)) && Clock::now() < deadline;) {
    std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  ASSERT_TRUE(stored(1, true)) << "no motion event stored for channel 1";
  ASSERT_TRUE(stored(3, false)) << "no video-loss event stored for channel 3";

  const char* artifacts = getenv("VMS_TEST_ARTIFACTS");
  auto save = [&](const std::string& name) {
    if (artifacts == nullptr || *artifacts == '\0') return;
    fs::create_directories(artifacts);
    shot_.save(QString::fromStdString((fs::path(artifacts) / ("health_" + name + ".png")).string()), "PNG");
  };

  // The "Health/Event" tab by its mnemonic; its buttons found from the panel's separator,
  // the one vertical run of pure white in the ribbon.
  std::string mainId;
  QPoint separator;
  OpenHealthTab(&mainId, &separator);
  save("ribbon");
  ASSERT_FALSE(HasFatalFailure());
  Click(separator + QPoint(-36, 17));

  QRect manager;
  ASSERT_TRUE(WaitForWindow("Demo  -  Health Manager", &manager)) << "no health monitor";
  // The list lies at (25, 200) of the window. Both recorders are connected (their rows
  // carry the green light of a connected recorder, not the grey one), channel 1 of the
  // first shows the motion icon and channel 3 the video-loss icon.
  const QRect list(manager.topLeft() + QPoint(25, 200), QSize(manager.width() - 50, manager.height() - 230));
  const QRgb connectedLight = qRgb(0x3C, 0xD0, 0x5A), idleLight = qRgb(0x9A, 0xA4, 0xB0);
  const QRgb motionIcon = qRgb(0xE8, 0x8A, 0x12), lossIcon = qRgb(0xD0, 0x20, 0x20);
  auto monitorShows = [&] {
    return CountColour(shot_, list, connectedLight) >= 8 && CountColour(shot_, list, idleLight) == 0 &&
           CountColour(shot_, list, motionIcon) > 0 && CountColour(shot_, list, lossIcon) > 0;
  };
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs); !monitorShows() && Clock::now() < deadline;) {
    std::this_thread::sleep_for(milliseconds(kPollMs));
    shot_ = Grab();
  }
  save("manager");
  EXPECT_TRUE(monitorShows()) << "connected lights " << CountColour(shot_, list, connectedLight) << ", idle lights "
                              << CountColour(shot_, list, idleLight) << ", motion "
                              << CountColour(shot_, list, motionIcon) << ", video loss "
                              << CountColour(shot_, list, lossIcon);

  ListTodaysEvents(separator, "health_");
  ASSERT_FALSE(HasFatalFailure());

  // The main window closed from outside with both health windows up, and Yes: the program
  // ends.
  const std::string question = QuestionAtClose(mainId);
  ASSERT_FALSE(question.empty()) << "no question when the main window was closed";
  shot_ = Grab();
  save("question");
  Xdo("windowfocus --sync " + question);
  Xdo("key Return");  // Yes
  std::string end;
  EXPECT_TRUE(program_.WaitEnd(kVideoMs, &end)) << "the program runs on after Yes";
}

// The event table renamed away while the program runs (as sqlite3 would), then "Selected
// Site": its listing fails with one box, and a motion event that comes while the box is up
// is handled (not stored, and no second box) while the video goes on. OK; the table put
// back, the next event is stored; then a close of the main window from outside asks its
// question: No leaves the program running, Yes ends it with the site's health window still
// open. Screenshots (sqlfail_*.png) go to $VMS_TEST_ARTIFACTS.
TEST_F(HealthOnXvfb, AFailingStatementShowsOneBoxAndTheProgramGoesOn) {
  ASSERT_FALSE(testing_support::FindOnPath("xdotool").empty()) << "xdotool is not installed";
  QRect top[2];
  ShowLiveVideoWithDebugLines(top);
  ASSERT_FALSE(HasFailure());
  std::string end;
  const fs::path eventLog = root_ / "program" / "eventlog.db";
  RenameTable(eventLog, "t_event", "t_eventAway");
  ASSERT_FALSE(HasFailure());

  // Health/Event > Selected Site.
  std::string mainId;
  QPoint separator;
  OpenHealthTab(&mainId, &separator);
  ASSERT_FALSE(HasFatalFailure());
  Click(separator + QPoint(45, 43));
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs);
       WindowsTitled("CSQLQuery").empty() && Clock::now() < deadline;) {
    std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  ASSERT_EQ(WindowsTitled("CSQLQuery").size(), 1u) << "no box of the failed listing";

  // Motion on channel 1 of the first recorder while the box is up: the program tries to
  // store it and cannot, and says so in its log, not in a box inside the box.
  sims_[0].SetStatus(0, MotionOn());
  EXPECT_TRUE(WaitForLogText("Event not stored")) << "the motion event never came";
  const QImage withBox = Grab();
  shot_ = withBox;
  SaveArtifact(shot_, "sqlfail_box");
  EXPECT_EQ(WindowsTitled("CSQLQuery").size(), 1u);
  // The video goes on behind the box.
  bool moving = false;
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs); !moving && Clock::now() < deadline;) {
    std::this_thread::sleep_for(milliseconds(kPollMs));
    shot_ = Grab();
    moving = ChangedPerMille(withBox, shot_, top[0]) >= 2 && ChangedPerMille(withBox, shot_, top[1]) >= 2;
  }
  EXPECT_TRUE(moving) << "the video stopped while the box was up";
  SaveArtifact(shot_, "sqlfail_video_on");

  // OK. Then the box that tells that events are not being stored, which waited for it.
  const std::string box = WindowsTitled("CSQLQuery").front();
  Xdo("windowfocus --sync " + box);
  Xdo("key Return");
  ASSERT_TRUE(WaitWindowGone(box, kMovingMs)) << "the box stayed";
  EXPECT_TRUE(WindowsTitled("CSQLQuery").empty());
  const std::string told = WaitForBox(mainId);
  ASSERT_FALSE(told.empty()) << "not told that events are not being stored";
  shot_ = Grab();
  SaveArtifact(shot_, "sqlfail_events_box");
  Xdo("windowfocus --sync " + told);
  Xdo("key Return");
  ASSERT_TRUE(WaitWindowGone(told, kMovingMs)) << "the box stayed";

  // The table back: the next event (motion on channel 2) is stored.
  RenameTable(eventLog, "t_eventAway", "t_event");
  sims_[0].SetStatus(1, MotionOn());
  auto stored = [&] {
    for (const auto& r : StoredEvents(eventLog, "Recorder 1")) {
      if (r[0] == 2 && r[1] == 1) return true;
    }
    return false;
  };
  for (const auto deadline = Clock::now() + milliseconds(kVideoMs); !stored() && Clock::now() < deadline;) {
    ASSERT_TRUE(program_.Running(&end)) << "the program ended: " << end;
    std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  EXPECT_TRUE(stored()) << "the next event was not stored";
  shot_ = Grab();
  SaveArtifact(shot_, "sqlfail_after");
  EXPECT_TRUE(WindowsTitled("CSQLQuery").empty()) << "a box came after the table was back";

  // The main window closed from outside: the question comes, the program goes on at No.
  std::string asked = QuestionAtClose(mainId);
  ASSERT_FALSE(asked.empty()) << "no question when the main window was closed";
  shot_ = Grab();
  SaveArtifact(shot_, "sqlfail_question");
  Xdo("windowfocus --sync " + asked);
  Xdo("key Escape");  // No
  ASSERT_TRUE(WaitWindowGone(asked, kMovingMs));
  EXPECT_TRUE(program_.Running(&end)) << "the program ended at No: " << end;
  // Every close asks: again.
  asked = QuestionAtClose(mainId);
  ASSERT_FALSE(asked.empty()) << "no question at the second close";
  shot_ = Grab();
  SaveArtifact(shot_, "sqlfail_question_again");
  // Yes: the program ends, the health window of the site open as it is.
  Xdo("windowfocus --sync " + asked);
  Xdo("key Return");  // Yes
  EXPECT_TRUE(program_.WaitEnd(kVideoMs, &end)) << "the program runs on after Yes";
}

// The first recorder has motion on channel 1 from the start. It is killed while the motion
// goes on and started again on the same port with the motion still on: once the program has
// connected again by itself, the motion is a new event, stored a second time, and the
// recorder's health window lists both. Screenshots (lostlink_*.png) go to
// $VMS_TEST_ARTIFACTS.
TEST_F(HealthOnXvfb, MotionStillOnWhenALostRecorderComesBackIsANewEvent) {
  sims_[0].SetStatus(0, MotionOn());
  QRect top[2];
  ShowLiveVideo(top);
  ASSERT_FALSE(HasFailure());
  std::string end;
  const fs::path eventLog = root_ / "program" / "eventlog.db";
  WaitForMotionRows(1);
  ASSERT_EQ(MotionRows(eventLog).size(), 1u) << "no motion event at the start";

  // Killed: the program marks the recorder not connected in its settings.
  sims_[0].Stop();
  const fs::path settings = root_ / "program" / "QuelmPro_GroupInfo.db";
  auto connected = [&] {
    const auto rows = ReadRows(settings, "SELECT f_connection FROM t_groupList WHERE f_siteName = 'Recorder 1'");
    return rows.size() == 1 ? rows[0][0] : std::string("?");
  };
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs);
       connected() != "0" && Clock::now() < deadline;) {
    ASSERT_TRUE(program_.Running(&end)) << "the program ended: " << end;
    std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  ASSERT_EQ(connected(), "0") << "the program did not tell the lost recorder";
  shot_ = Grab();
  SaveArtifact(shot_, "lostlink_down");

  // Back on the same port, the motion on: the video comes back, and a second event.
  ASSERT_TRUE(sims_[0].Start(configs_[0], ports_[0])) << sims_[0].LastError();
  WaitForVideo(top);
  ASSERT_FALSE(HasFatalFailure());
  WaitForMotionRows(2);
  shot_ = Grab();
  SaveArtifact(shot_, "lostlink_back");
  const auto rows = MotionRows(eventLog);
  ASSERT_EQ(rows.size(), 2u) << "no event for the motion that went on while the link was down";
  EXPECT_EQ(rows[1].second, 1);
  EXPECT_LT(rows[0].first, rows[1].first);

  // The operator lists the day's events of the recorder: both motions.
  std::string mainId;
  QPoint separator;
  OpenHealthTab(&mainId, &separator);
  ASSERT_FALSE(HasFatalFailure());
  ListTodaysEvents(separator, "lostlink_");
}

// The event table renamed away while the program runs: motion on channel 1 of the first
// recorder brings one box saying that events are not being stored; OK, and motion on
// channel 2 brings no second box. The table put back, both events are stored, in the order
// they came, without a box. Screenshots (eventsfail_*.png) go to $VMS_TEST_ARTIFACTS.
TEST_F(HealthOnXvfb, EventsTheLogCannotTakeAreToldKeptAndStoredOnceItCan) {
  ASSERT_FALSE(testing_support::FindOnPath("xdotool").empty()) << "xdotool is not installed";
  QRect top[2];
  ShowLiveVideoWithDebugLines(top);
  ASSERT_FALSE(HasFailure());
  std::string mainId;
  QRect mainWindow;
  ASSERT_TRUE(FindWindow("Quelm Pro", &mainWindow, &mainId));
  const fs::path eventLog = root_ / "program" / "eventlog.db";
  const fs::path log = root_ / "program.log";
  RenameTable(eventLog, "t_event", "t_eventAway");
  ASSERT_FALSE(HasFailure());

  sims_[0].SetStatus(0, MotionOn());
  const std::string box = WaitForBox(mainId, kVideoMs);
  ASSERT_FALSE(box.empty()) << "not told that the event was not stored";
  EXPECT_NE(LogTail(log, 5000000).find("Events cannot be stored in the event log: "), std::string::npos);
  shot_ = Grab();
  SaveArtifact(shot_, "eventsfail_box");
  Xdo("windowfocus --sync " + box);
  Xdo("key Return");
  ASSERT_TRUE(WaitWindowGone(box, kMovingMs)) << "the box stayed";

  // The next event comes (its statement in the log) and is kept without a word.
  sims_[0].SetStatus(1, MotionOn());
  ASSERT_TRUE(WaitForLogText("#, 2, 0, 0, 1, 0)")) << "the second event never came";

  RenameTable(eventLog, "t_eventAway", "t_event");
  ASSERT_FALSE(HasFailure());
  WaitForMotionRows(2);
  shot_ = Grab();
  SaveArtifact(shot_, "eventsfail_stored");
  const auto rows = MotionRows(eventLog);
  ASSERT_EQ(rows.size(), 2u) << "the kept events were not stored";
  EXPECT_EQ(rows[0].second, 1);
  EXPECT_EQ(rows[1].second, 2);
  // Every box is written to the log when it is asked for, before the events it follows
  // were stored.
  EXPECT_EQ(Occurrences(LogTail(log, 5000000), "Events cannot be stored in the event log"), 1u);
  EXPECT_EQ(Occurrences(LogTail(log, 5000000), "could not be kept"), 0u);
  EXPECT_EQ(WindowsTitled("Quelm Pro").size(), 1u) << "a box once the events were stored";
}

// The first recorder's clock is 100 days behind the computer's. Its motion on channel 1
// brings one box naming it and is stored at the recorder's time; after OK its motion on
// channel 2 is stored too, without a second box. Screenshots (clock_*.png) go to
// $VMS_TEST_ARTIFACTS.
TEST_F(HealthOnXvfb, ARecorderWhoseClockIsFarOffIsToldOnceAndItsEventsAreStored) {
  ASSERT_FALSE(testing_support::FindOnPath("xdotool").empty()) << "xdotool is not installed";
  configs_[0].clockOffsetSeconds = -100LL * 24 * 3600;
  // The day of its events: its clock is read as a wall-clock time.
  const QDate behind = QDateTime::currentDateTimeUtc().addDays(-100).date();
  QRect top[2];
  ShowLiveVideo(top);
  ASSERT_FALSE(HasFailure());
  std::string mainId;
  QRect mainWindow;
  ASSERT_TRUE(FindWindow("Quelm Pro", &mainWindow, &mainId));
  const fs::path eventLog = root_ / "program" / "eventlog.db";

  sims_[0].SetStatus(0, MotionOn());
  const std::string box = WaitForBox(mainId, kVideoMs);
  ASSERT_FALSE(box.empty()) << "not told of the recorder's clock";
  EXPECT_NE(LogTail(root_ / "program.log", 5000000).find("The clock of the recorder \"Recorder 1\""),
            std::string::npos);
  shot_ = Grab();
  SaveArtifact(shot_, "clock_box");
  WaitForMotionRows(1);
  const std::string day = behind.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
  auto rows = MotionRows(eventLog);
  ASSERT_EQ(rows.size(), 1u) << "the event was not stored";
  EXPECT_EQ(rows[0].first.substr(0, 10), day);
  Xdo("windowfocus --sync " + box);
  Xdo("key Return");
  ASSERT_TRUE(WaitWindowGone(box, kMovingMs)) << "the box stayed";

  sims_[0].SetStatus(1, MotionOn());
  WaitForMotionRows(2);
  rows = MotionRows(eventLog);
  ASSERT_EQ(rows.size(), 2u) << "the second event was not stored";
  EXPECT_EQ(rows[1].second, 2);
  EXPECT_EQ(rows[1].first.substr(0, 10), day);
  // A box is written to the log when it is asked for, before the event is stored.
  EXPECT_EQ(Occurrences(LogTail(root_ / "program.log", 5000000), "The clock of the recorder"), 1u);
  EXPECT_EQ(WindowsTitled("Quelm Pro").size(), 1u) << "told twice of one recorder's clock";
  shot_ = Grab();
  SaveArtifact(shot_, "clock_after");
}

// The group's table renamed away while the program shows live video (as sqlite3 would): the
// re-read that runs by itself every 1.5 s fails, and one box says so; the failures that
// follow, while the box is up and after OK, are logged with their count, no second box,
// and the video goes on. The table back, the failures end without a box. Then the layout's
// table away too and the main window closed: Yes ends the program, although the closing's
// statements fail (logged, never boxed). Screenshots (brokentable_*.png) go to
// $VMS_TEST_ARTIFACTS.
TEST_F(ProgramOnXvfb, ABrokenGroupTableIsToldOnceAndTheClosingIsNotHeldByFailures) {
  ASSERT_FALSE(testing_support::FindOnPath("xdotool").empty()) << "xdotool is not installed";
  QRect top[2];
  ShowLiveVideo(top);
  ASSERT_FALSE(HasFailure());
  std::string end;
  const fs::path settings = root_ / "program" / "QuelmPro_GroupInfo.db";
  auto exec = [&](const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(settings.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    Exec(db, sql);
    sqlite3_close(db);
  };
  const fs::path log = root_ / "program.log";
  auto logged = [&](const std::string& text) { return Occurrences(LogTail(log, 5000000), text); };
  auto waitLogged = [&](const std::string& text, size_t times) {
    for (const auto deadline = Clock::now() + milliseconds(kVideoMs); logged(text) < times && Clock::now() < deadline;) {
      if (!program_.Running(&end)) return false;
      std::this_thread::sleep_for(milliseconds(kPollMs));
    }
    return logged(text) >= times;
  };
  const std::string again = "failed again";

  exec("ALTER TABLE t_groupList RENAME TO t_groupListAway");
  ASSERT_FALSE(HasFailure());
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs);
       WindowsTitled("CSQLQuery").empty() && Clock::now() < deadline;) {
    std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  ASSERT_EQ(WindowsTitled("CSQLQuery").size(), 1u) << "no box of the failed re-read";
  // Two more re-reads fail while the box is up: the same box, the failures logged.
  ASSERT_TRUE(waitLogged(again, 2)) << "the re-reads' failures are not logged";
  shot_ = Grab();
  SaveArtifact(shot_, "brokentable_box");
  EXPECT_EQ(WindowsTitled("CSQLQuery").size(), 1u);

  // OK; three more re-reads fail: no second box, the video goes on.
  const std::string box = WindowsTitled("CSQLQuery").front();
  Xdo("windowfocus --sync " + box);
  Xdo("key Return");
  ASSERT_TRUE(WaitWindowGone(box, kMovingMs)) << "the box stayed";
  const size_t before = logged(again);
  ASSERT_TRUE(waitLogged(again, before + 3)) << "the re-reads stopped";
  EXPECT_TRUE(WindowsTitled("CSQLQuery").empty()) << "a box came again after OK";
  WaitForMovingVideo(top);
  SaveArtifact(shot_, "brokentable_after_ok");
  ASSERT_FALSE(HasFailure());

  // The table back: the failures end, without a box.
  exec("ALTER TABLE t_groupListAway RENAME TO t_groupList");
  ASSERT_TRUE(waitLogged("succeed again", 1)) << "the end of the failures is not logged";
  EXPECT_TRUE(WindowsTitled("CSQLQuery").empty());

  // The layout's table away, then the closing, which saves the layout: Yes ends the program.
  exec("ALTER TABLE t_groupInfo RENAME TO t_groupInfoAway");
  const std::vector<std::string> mains = WindowsTitled("Quelm Pro");
  ASSERT_EQ(mains.size(), 1u);
  const std::string asked = QuestionAtClose(mains[0]);
  ASSERT_FALSE(asked.empty()) << "no question when the main window was closed";
  shot_ = Grab();
  SaveArtifact(shot_, "brokentable_question");
  Xdo("windowfocus --sync " + asked);
  Xdo("key Return");  // Yes
  EXPECT_TRUE(program_.WaitEnd(kVideoMs, &end)) << "the program runs on after Yes";
  EXPECT_TRUE(WindowsTitled("CSQLQuery").empty());
  EXPECT_GE(logged("no such table: t_groupInfo"), 1u) << "the closing's failure is not logged";
}

// --- group management from an empty start: the LAN finder, a new group, Connect

// The visible windows on the test's X server but those that cover the whole screen (the
// root and the main window): the program's dialogs, each with its id and place.
std::vector<std::pair<std::string, QRect>> Dialogs(const QSize& screen) {
  std::vector<std::pair<std::string, QRect>> found;
  std::istringstream ids(Xdo("search --onlyvisible --name '.*'"));
  std::string window;
  while (ids >> window) {
    QRect place;
    if (WindowPlace(window, &place) && place.size() != screen) found.emplace_back(window, place);
  }
  return found;
}


// A consistent copy of a database under $VMS_TEST_ARTIFACTS, when it is set (SQLite's
// online backup: the program may be writing it).
void SaveDatabaseArtifact(const fs::path& database, const std::string& name) {
  const char* dir = getenv("VMS_TEST_ARTIFACTS");
  if (dir == nullptr || *dir == '\0') return;
  std::error_code ec;
  fs::create_directories(dir, ec);
  const fs::path copy = fs::path(dir) / name;
  fs::remove(copy, ec);
  sqlite3* from = nullptr;
  sqlite3* to = nullptr;
  if (sqlite3_open_v2(database.c_str(), &from, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_open(copy.c_str(), &to) == SQLITE_OK) {
    sqlite3_busy_timeout(from, 1000);
    if (sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main")) {
      sqlite3_backup_step(b, -1);
      sqlite3_backup_finish(b);
    }
  }
  sqlite3_close(to);
  sqlite3_close(from);
}

// Where the screen shows picture as drawn (every opaque pixel of it but its white, which
// the program leaves transparent): the centre of the first place from the top, false when
// none.
bool FindPicture(const QImage& shot, const QImage& picture, QPoint* centre) {
  const QImage rgb = picture.convertToFormat(QImage::Format_ARGB32);
  std::vector<std::pair<QPoint, QRgb>> drawn;
  for (int y = 0; y < rgb.height(); ++y) {
    for (int x = 0; x < rgb.width(); ++x) {
      const QRgb p = rgb.pixel(x, y);
      if (qAlpha(p) == 255 && (p & 0xFFFFFFu) != 0xFFFFFFu) drawn.emplace_back(QPoint(x, y), p & 0xFFFFFFu);
    }
  }
  if (drawn.empty()) return false;
  for (int y = 0; y + rgb.height() <= shot.height(); ++y) {
    for (int x = 0; x + rgb.width() <= shot.width(); ++x) {
      bool same = true;
      for (const auto& [at, colour] : drawn) {
        if ((reinterpret_cast<const QRgb*>(shot.constScanLine(y + at.y()))[x + at.x()] & 0xFFFFFFu) != colour) {
          same = false;
          break;
        }
      }
      if (same) {
        *centre = QPoint(x + rgb.width() / 2, y + rgb.height() / 2);
        return true;
      }
    }
  }
  return false;
}

// Waits for a dialog of at least size, other than those of known ids, to show while the
// program runs; its id and its place, once that holds still (SettledPlace), in *dialog.
// (The size tells the dialogs from the program's smaller wait box.) False when none shows;
// *end tells when the program ended.
bool WaitForDialog(testing_support::ProcessGroup& program, const QSize& size, const std::vector<std::string>& known,
                   std::pair<std::string, QRect>* dialog, std::string* end) {
  const QSize screen = QGuiApplication::primaryScreen()->size();
  for (const auto deadline = Clock::now() + milliseconds(kVideoMs); Clock::now() < deadline;) {
    if (!program.Running(end)) return false;
    for (const auto& d : Dialogs(screen)) {
      if (std::find(known.begin(), known.end(), d.first) == known.end() && d.second.width() >= size.width() &&
          d.second.height() >= size.height() && SettledPlace(d.first, &dialog->second)) {
        dialog->first = d.first;
        return true;
      }
    }
    std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  return false;
}

// The least sizes of the settings dialog, the finder and the site dialog.
const QSize kSettingsSize(700, 560), kFinderSize(600, 380), kSiteSize(380, 330);
// Places inside the dialogs, from their top-left corners, and in the main window.
const QPoint kSettingsFind(326, 485);        // "Find" under the site list
const QPoint kSettingsFirstSite(100, 182);   // the site list's first row
const QPoint kSettingsAddToGroup(412, 298);  // ">>>"
const QPoint kSettingsRemoveFromGroup(412, 330);  // "<<<"
const QPoint kSettingsGroupNew(499, 485);    // "New" under the group tree
const QPoint kSettingsFirstGroup(530, 165);  // the group tree's first item
const QRect kFinderRows[2] = {QRect(25, 69, 540, 12), QRect(25, 83, 540, 12)};  // the list's first rows
const QPoint kSiteName(220, 62);
const QPoint kSitePassword(220, 258);
const QPoint kSiteOk(320, 296);
// The DVR tree's picture of a site not connected (bitmap 875, image 1), and the place of
// the site's name right of it.
const int kTreeImages = 875;
const QPoint kTreeNameFromIcon(35, 0);
const QPoint kSettingsRename(584, 485);      // "Rename" under the group tree
const QPoint kSettingsApply(756, 485);       // "Apply" under the group tree
const QPoint kSettingsClose(769, 526);       // "Close" at the bottom right

// A program without any group opens the settings dialog at start. There "Find" lists the
// two simulated recorders that answer the LAN finder on the loopback interface; a double
// click on one opens the site dialog with its address and port, where the operator names
// it and types its password. A new group takes the site (">>>"), and the group menu's
// "Connect" applies everything and makes it the shown group. The settings database then
// holds the site, the group and its member, the group marked connected; the main window
// shows the group's site in its DVR tree, whose "Connect" brings its channels, and a
// channel dragged onto a screen shows moving video. Screenshots and the databases go to
// $VMS_TEST_ARTIFACTS when it is set. The case has a name of its own, so that it runs apart
// from the LAN finder's tests (its recorders answer on the finder's fixed port).
class GroupManagementOnXvfb : public ProgramOnXvfb {};

TEST_F(GroupManagementOnXvfb, ANewGroupMadeOfAFoundRecorderShowsItsVideo) {
  ASSERT_FALSE(testing_support::FindOnPath("xdotool").empty()) << "xdotool is not installed";
  StartRecorders();
  ASSERT_FALSE(HasFatalFailure());
  // The recorders answer the finder as `recorder-sim --discovery` does, each with its port.
  std::vector<recsim::DiscoveryAnswer> answers;
  for (size_t n = 0; n < 2; ++n) {
    answers.push_back({ports_[n], "00:1B:2C:3D:4E:6" + std::to_string(n), "Tarvo Series"});
  }
  recsim::DiscoveryResponder discovery;
  ASSERT_TRUE(discovery.Start(answers, netfind::kNetFinderPort)) << discovery.LastError();
  // The finder searches the loopback interface only.
  const fs::path settingsDir = root_ / "config" / "Dravel by Halvern";
  fs::create_directories(settingsDir);
  std::ofstream(settingsDir / "Quelm Pro.ini") << "[NetFinder]\nTargets=127.255.255.255\n";
  StartProgram({}, {});
  ASSERT_FALSE(HasFatalFailure());
  const fs::path groupInfo = root_ / "program" / "QuelmPro_GroupInfo.db";

  std::string end;
  const QSize screen = QGuiApplication::primaryScreen()->size();
  auto waitDialog = [&](const QSize& size, const std::vector<std::string>& known,
                        std::pair<std::string, QRect>* dialog) {
    return WaitForDialog(program_, size, known, dialog, &end);
  };
  // Right-clicks at p and, once the menu shows (a window besides the dialogs shown before),
  // types keys into it. False when no menu shows.
  auto menu = [&](const QPoint& p, const std::string& keys) {
    std::vector<std::string> before;
    for (const auto& d : Dialogs(screen)) before.push_back(d.first);
    Xdo("mousemove --sync " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 3");
    std::pair<std::string, QRect> shown;
    if (!waitDialog(QSize(1, 1), before, &shown)) return false;
    Xdo("key " + keys);
    return true;
  };
  // Waits for the dialog of that id to go.
  auto waitGone = [&](const std::string& id) {
    for (const auto deadline = Clock::now() + milliseconds(kVideoMs); Clock::now() < deadline;) {
      if (!program_.Running(&end)) return false;
      const auto dialogs = Dialogs(screen);
      if (std::none_of(dialogs.begin(), dialogs.end(), [&](const auto& d) { return d.first == id; })) return true;
      std::this_thread::sleep_for(milliseconds(kPollMs));
    }
    return false;
  };

  std::pair<std::string, QRect> dialog;
  ASSERT_TRUE(waitDialog(kSettingsSize, {}, &dialog)) << "no settings dialog at start; " << end;
  const std::string settingsId = dialog.first;
  const QRect settings = dialog.second;
  shot_ = Grab();
  SaveArtifact(shot_, "management_start");
  Click(settings.topLeft() + kSettingsFind);
  ASSERT_TRUE(waitDialog(kFinderSize, {settingsId}, &dialog)) << "no finder after Find; " << end;
  const std::string finderId = dialog.first;
  const QRect finder = dialog.second;
  // Both recorders are listed: text in the list's first two rows.
  auto listed = [&] {
    shot_ = Grab();
    return DarkPixels(shot_, kFinderRows[0].translated(finder.topLeft())) > 20 &&
           DarkPixels(shot_, kFinderRows[1].translated(finder.topLeft())) > 20;
  };
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs); !listed() && Clock::now() < deadline;) {
    std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  SaveArtifact(shot_, "management_finder");
  ASSERT_TRUE(listed()) << "the finder does not list both recorders";
  EXPECT_GT(discovery.Probes(), 0);
  const QPoint firstRow = finder.topLeft() + kFinderRows[0].center();
  Xdo("mousemove --sync " + std::to_string(firstRow.x()) + " " + std::to_string(firstRow.y()) + " click --repeat 2 1");

  ASSERT_TRUE(waitGone(finderId)) << "the finder stays open; " << end;
  ASSERT_TRUE(waitDialog(kSiteSize, {settingsId, finderId}, &dialog)) << "no site dialog after the finder; " << end;
  const QRect site = dialog.second;
  ASSERT_TRUE(WaitForFocus(dialog.first)) << "the site dialog does not take the keyboard";
  Click(site.topLeft() + kSiteName);
  Xdo("type --delay 20 Lobby");
  Click(site.topLeft() + kSitePassword);
  Xdo("type --delay 20 1234");
  shot_ = Grab();
  SaveArtifact(shot_, "management_site");
  Click(site.topLeft() + kSiteOk);
  ASSERT_TRUE(waitGone(dialog.first)) << "the site dialog stays open; " << end;

  Click(settings.topLeft() + kSettingsGroupNew);
  Click(settings.topLeft() + kSettingsFirstSite);
  Click(settings.topLeft() + kSettingsAddToGroup);
  shot_ = Grab();
  SaveArtifact(shot_, "management_group");
  // The group menu's fourth item, "Connect".
  ASSERT_TRUE(menu(settings.topLeft() + kSettingsFirstGroup, "Down Down Down Down Return")) << "no group menu";
  ASSERT_TRUE(waitGone(settingsId)) << "the settings dialog stays open; " << end;

  // The databases: the found recorder's site, the group with it as member, marked shown.
  auto stored = [&] {
    return ReadRows(groupInfo, "SELECT f_addr, f_port, f_id, f_pwd FROM t_siteList WHERE f_siteName = 'Lobby'");
  };
  auto stateOk = [&] {
    const auto sites = stored();
    return sites.size() == 1 &&
           ReadRows(groupInfo, "SELECT 1 FROM t_groupList WHERE f_groupName = 'Group_1' AND f_siteName = 'Lobby'")
                   .size() == 1 &&
           ReadRows(groupInfo, "SELECT 1 FROM t_groupInfo WHERE f_groupName = 'Group_1' AND f_connected = 1").size() ==
               1;
  };
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs); !stateOk() && Clock::now() < deadline;) {
    std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  SaveDatabaseArtifact(groupInfo, "management_QuelmPro_GroupInfo.db");
  SaveDatabaseArtifact(root_ / "program" / "eventlog.db", "management_eventlog.db");
  ASSERT_TRUE(stateOk()) << "the settings database lacks the new site, group or member";
  const auto sites = stored();
  EXPECT_EQ(sites[0][0], "127.0.0.1");
  EXPECT_EQ(sites[0][2], "admin");
  EXPECT_EQ(sites[0][3], "1234");
  const auto found = std::find(ports_.begin(), ports_.end(), static_cast<uint16_t>(std::atoi(sites[0][1].c_str())));
  ASSERT_NE(found, ports_.end()) << "the site's port " << sites[0][1] << " is neither recorder's";
  recsim::Simulator& chosen = sims_[found - ports_.begin()];
  EXPECT_EQ(ReadRows(groupInfo, "SELECT 1 FROM t_groupInfo").size(), 1u);
  EXPECT_EQ(ReadRows(groupInfo, "SELECT 1 FROM t_groupList").size(), 1u);
  // The DVR tree lists the group's one site; its menu's "Connect" connects it and lists its
  // channels.
  const QImage siteOff = client::SkinStripImage(kTreeImages, 1).toImage();
  QPoint siteIcon;
  auto inTree = [&] {
    shot_ = Grab();
    return FindPicture(shot_, siteOff, &siteIcon) &&
           DarkPixels(shot_, QRect(siteIcon + kTreeNameFromIcon - QPoint(8, 8), QSize(120, 16))) >= 20;
  };
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs); !inTree() && Clock::now() < deadline;) {
    ASSERT_TRUE(program_.Running(&end)) << "the program ended: " << end;
    std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  ASSERT_TRUE(inTree()) << "the DVR tree does not list the site";
  std::vector<QPoint> channels;
  ASSERT_TRUE(menu(siteIcon + kTreeNameFromIcon, "Down Return")) << "no site menu in the DVR tree";
  for (const auto deadline = Clock::now() + milliseconds(kVideoMs);
       channels.size() != 4 && Clock::now() < deadline;) {
    ASSERT_TRUE(program_.Running(&end)) << "the program ended: " << end;
    std::this_thread::sleep_for(milliseconds(kPollMs));
    shot_ = Grab();
    channels = ChannelRows(shot_);
  }
  SaveArtifact(shot_, "management_connected");
  ASSERT_EQ(channels.size(), 4u) << "the site's channels are not listed";

  // Channel 1 dragged onto the first empty screen shows moving video there.
  const std::vector<QRect> empty = EmptyScreens(shot_);
  ASSERT_FALSE(empty.empty()) << "no empty screen";
  const QRect target = *std::min_element(empty.begin(), empty.end(), [](const QRect& a, const QRect& b) {
    return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
  });
  ASSERT_TRUE(DragWithMouse(channels[0], target.center()));
  const int dx = target.width() / 10, dy = target.height() / 10;
  const QRect area = target.adjusted(dx, dy, -dx, -dy);
  bool shown = false;
  for (const auto deadline = Clock::now() + milliseconds(kVideoMs); !shown && Clock::now() < deadline;) {
    ASSERT_TRUE(program_.Running(&end)) << "the program ended: " << end;
    shot_ = Grab();
    shown = ShowsVideo(Measure(shot_, area));
    if (!shown) std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  SaveArtifact(shot_, "management_video");
  ASSERT_TRUE(shown) << "the dropped channel shows no video";
  EXPECT_TRUE(chosen.VideoOn(0));
  const QImage first = shot_;
  bool moving = false;
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs); !moving && Clock::now() < deadline;) {
    std::this_thread::sleep_for(milliseconds(kPollMs));
    shot_ = Grab();
    moving = ChangedPerMille(first, shot_, area) >= 2;
  }
  EXPECT_TRUE(moving) << "the video does not move";
}

// --- a secondary monitor

// Where the ribbon shows the small button whose picture is image (of the 16 x 16 list).
bool FindSmallRibbonButton(const QImage& shot, int image, QPoint* centre) {
  return FindRibbonPicture(shot, client::kSmallImages, image, 32, centre);
}

// The drop-down arrow of the ribbon's menu button whose picture is centred at icon: the
// light triangle of rows 6, 4 and 2 pixels wide that the style draws right of the picture
// (within 200 pixels, 20 rows up or down), nearest to it. False when none is there.
bool FindMenuArrow(const QImage& shot, const QPoint& icon, QPoint* arrow) {
  auto light = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < shot.width() && y < shot.height() && MinOf(shot.pixel(x, y)) > 150;
  };
  // Exactly the pixels x0 .. x0 + n - 1 of row y are light, not their neighbours.
  auto run = [&](int x0, int y, int n) {
    if (light(x0 - 1, y) || light(x0 + n, y)) return false;
    for (int x = x0; x < x0 + n; ++x) {
      if (!light(x, y)) return false;
    }
    return true;
  };
  for (int x = icon.x() + 8; x < std::min(shot.width() - 8, icon.x() + 200); ++x) {
    for (int y = std::max(0, icon.y() - 20); y < std::min(shot.height() - 3, icon.y() + 20); ++y) {
      if (run(x, y, 6) && run(x + 1, y + 1, 4) && run(x + 2, y + 2, 2)) {
        *arrow = QPoint(x + 3, y + 1);
        return true;
      }
    }
  }
  return false;
}

// Opens the drop-down menu of the ribbon's menu button whose picture is at icon (a click
// on its arrow) and chooses its item row of rows as an operator does: the pointer on the
// item, which the menu highlights, and a click there. Keys typed at once could reach the
// window that had the keyboard before the menu took it. *known: the windows shown then,
// the menu among them.
bool ChooseFromButtonMenu(const QPoint& icon, int row, int rows, std::vector<std::string>* known) {
  const QSize screen = QGuiApplication::primaryScreen()->size();
  auto ids = [&] {
    std::vector<std::string> shown;
    for (const auto& d : Dialogs(screen)) shown.push_back(d.first);
    return shown;
  };
  auto grab = [] {
    QCoreApplication::processEvents();
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
  };
  QPoint arrow;
  if (!FindMenuArrow(grab(), icon, &arrow)) return false;
  *known = ids();
  Click(arrow);
  // The menu drops below the button from its left edge (a tooltip shows right of the
  // pointer).
  QRect menu;
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs); menu.isNull() && Clock::now() < deadline;) {
    for (const auto& d : Dialogs(screen)) {
      QRect place;
      if (std::find(known->begin(), known->end(), d.first) == known->end() && d.second.left() <= arrow.x() &&
          d.second.top() > arrow.y() && SettledPlace(d.first, &place)) {
        menu = place;
        known->push_back(d.first);
      }
    }
    if (menu.isNull()) std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  if (menu.isNull()) return false;
  auto rowY = [&](int r) { return menu.top() + menu.height() * (2 * r + 1) / (2 * rows); };
  // The highlight fills the item's row from the menu's left edge, where no text is.
  auto highlighted = [&](const QImage& shot, int r) {
    int blue = 0;
    for (int x = menu.left() + 2; x < menu.left() + 12; ++x) {
      const QRgb p = shot.pixel(x, rowY(r));
      if (qBlue(p) > 120 && qBlue(p) > qRed(p) + 60) ++blue;
    }
    return blue >= 5;
  };
  const QPoint item(menu.left() + menu.width() / 2, rowY(row));
  Xdo("mousemove --sync " + std::to_string(item.x()) + " " + std::to_string(item.y()));
  bool shown = false;
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs); !shown && Clock::now() < deadline;) {
    const QImage shot = grab();
    shown = highlighted(shot, row);
    for (int r = 0; r < rows; ++r) shown = shown && (r == row || !highlighted(shot, r));
    if (!shown) std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  if (!shown) {
    ADD_FAILURE() << "the menu does not highlight its item " << row << " under the pointer";
    return false;
  }
  Click(item);
  return true;
}

// True when process pid no longer runs: gone, or a zombie that nobody has reaped yet.
bool ProcessGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t name = line.rfind(')');
  return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'Z';
}

// The processes of the program folder's secondary program.
std::vector<pid_t> SecondaryProcesses(const fs::path& program) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string first;
    if (std::getline(cmdline, first, '\0') && first == program.string()) {
      const pid_t pid = static_cast<pid_t>(std::atoi(name.c_str()));
      if (!ProcessGone(pid)) found.push_back(pid);
    }
  }
  return found;
}

// The main program shows the group "Demo" of the first recorder, in English. The operator
// chooses Russian in the "Language" tab and "Selected Language", and does not restart as the
// box asks: the main program goes on in English, while the language stored is Russian (in
// both rows of a settings file upgraded from the first version). The
// operator opens the "Multi Monitor" tab, where the group combo box lists "Demo 2" (of the
// second recorder) first, and chooses "Multi Monitor 1" under "Selected Group": the program
// "Quelm Pro_Sub" starts in Russian and its window "Quelm Pro - Несколько мониторов1" shows
// live video of the second recorder, while the main window goes on showing the first's.
// Multi Monitor 1 chosen again brings that window forward and starts no second one.
// Settings applied in the main window's management dialog (a new group) make the secondary
// log in again; Exit in the main program closes the secondary's window and ends
// its process. Screenshots go to $VMS_TEST_ARTIFACTS.
TEST_F(ProgramOnXvfb, MultiMonitorOneShowsTheSecondGroupInAWindowOfItsOwn) {
  ASSERT_FALSE(testing_support::FindOnPath("xdotool").empty()) << "xdotool is not installed";
  StartRecorders();
  ASSERT_FALSE(HasFatalFailure());
  StartProgram({ports_[0]}, {0, 1}, "", {ports_[1]});
  ASSERT_FALSE(HasFatalFailure());
  QRect top[2];
  WaitForVideo(top);
  ASSERT_FALSE(HasFatalFailure());
  SaveArtifact(shot_, "multi_monitor_main_alone");
  EXPECT_EQ(sims_[1].ConnectionsAccepted(), 0) << "the second group is shown by nobody yet";
  std::string end;
  const QSize screen = QGuiApplication::primaryScreen()->size();
  const std::vector<std::string> mains = WindowsTitled("Quelm Pro");
  ASSERT_EQ(mains.size(), 1u);
  const std::string mainId = mains[0];

  // Waits for a window besides those known to show; its id and place, once that holds
  // still, in *shown.
  auto waitNewWindow = [&](const std::vector<std::string>& known, std::pair<std::string, QRect>* shown) {
    for (const auto deadline = Clock::now() + milliseconds(kMovingMs); Clock::now() < deadline;) {
      for (const auto& d : Dialogs(screen)) {
        if (std::find(known.begin(), known.end(), d.first) == known.end() && SettledPlace(d.first, &shown->second)) {
          shown->first = d.first;
          return true;
        }
      }
      std::this_thread::sleep_for(milliseconds(kPollMs));
    }
    return false;
  };
  auto ids = [&] {
    std::vector<std::string> known;
    for (const auto& d : Dialogs(screen)) known.push_back(d.first);
    return known;
  };
  auto buttonMenu = [&](const QPoint& icon, int row, int rows, std::vector<std::string>* known) {
    return ChooseFromButtonMenu(icon, row, rows, known);
  };

  const fs::path groupInfo = root_ / "program" / "QuelmPro_GroupInfo.db";
  const fs::path subProgram = root_ / "program" / "Quelm Pro_Sub";
  // A second row of the setup table, as a settings file upgraded from the first version
  // holds: the language chosen must be the one a start reads.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(groupInfo.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    Exec(db, "INSERT INTO t_appSetup (f_language) VALUES (0)");
    sqlite3_close(db);
  }

  // The main window's tab of mnemonic key, until its small button of picture image shows;
  // that button's centre in *button.
  auto showTab = [&](const std::string& key, int image, QPoint* button) {
    Xdo("windowfocus --sync " + mainId);
    Xdo("key alt+" + key);
    for (const auto deadline = Clock::now() + milliseconds(kMovingMs);
         !FindSmallRibbonButton(shot_ = Grab(), image, button) && Clock::now() < deadline;) {
      std::this_thread::sleep_for(milliseconds(kPollMs));
    }
    return FindSmallRibbonButton(shot_, image, button);
  };

  // The "Language" tab: "Russian", the second item of its combo box, which stands above
  // "Selected Language", then that button; the box asks for a restart, and OK.
  QPoint selectedLanguage;
  ASSERT_TRUE(showTab("l", 1, &selectedLanguage)) << "no \"Selected Language\" button";
  std::vector<std::string> known = ids();
  Click(selectedLanguage + QPoint(55, -24));
  std::pair<std::string, QRect> languages;
  ASSERT_TRUE(waitNewWindow(known, &languages)) << "the language combo box does not open";
  shot_ = Grab();
  SaveArtifact(shot_, "multi_monitor_languages");
  Click(QPoint(languages.second.center().x(), languages.second.top() + languages.second.height() / 2));
  auto open = [&](const std::string& window) {
    const std::vector<std::string> shown = ids();
    return std::find(shown.begin(), shown.end(), window) != shown.end();
  };
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs); open(languages.first) && Clock::now() < deadline;) {
    std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  ASSERT_FALSE(open(languages.first)) << "the language combo box stays open";
  known = ids();
  Click(selectedLanguage);
  std::pair<std::string, QRect> restart;
  ASSERT_TRUE(waitNewWindow(known, &restart)) << "no box after \"Selected Language\"";
  EXPECT_TRUE(WaitForFace(restart.second)) << "the box is not painted";
  SaveArtifact(shot_, "multi_monitor_restart_box");
  ASSERT_TRUE(WaitForFocus(restart.first)) << "the box does not take the keyboard";
  Xdo("key Return");
  ASSERT_EQ(ReadRows(groupInfo, "SELECT f_language FROM t_appSetup"),
            (std::vector<std::vector<std::string>>{{"1"}, {"1"}}))
      << "Russian was not stored";

  // The "Multi Monitor" tab (its mnemonic), then "Multi Monitor 1", the first item under
  // "Selected Group".
  auto chooseMultiMonitorOne = [&] {
    QPoint selectedGroup;
    const bool shown = showTab("m", 0, &selectedGroup);
    SaveArtifact(shot_, "multi_monitor_tab");
    if (!shown) {
      ADD_FAILURE() << "no \"Selected Group\" button";
      return false;
    }
    return buttonMenu(selectedGroup, 0, 3, &known);
  };
  ASSERT_TRUE(chooseMultiMonitorOne()) << "no menu under \"Selected Group\"";

  // The secondary's window, titled in Russian.
  const std::string subTitle = "Quelm Pro - Несколько мониторов1";
  std::vector<std::string> secondaries;
  for (const auto deadline = Clock::now() + milliseconds(kVideoMs);
       secondaries.empty() && Clock::now() < deadline;) {
    ASSERT_TRUE(program_.Running(&end)) << "the program ended: " << end;
    std::this_thread::sleep_for(milliseconds(kPollMs));
    secondaries = WindowsTitled("Quelm Pro - .+1");
  }
  ASSERT_EQ(secondaries.size(), 1u) << "no window \"" << subTitle << "\"";
  const std::string subId = secondaries[0];
  EXPECT_EQ(Xdo("getwindowname " + subId), subTitle + "\n");
  const pid_t subPid = static_cast<pid_t>(std::atoi(Xdo("getwindowpid " + subId).c_str()));
  ASSERT_GT(subPid, 0);
  // The secondary is no child of the test: it goes with the test whatever happens.
  struct KillAtEnd {
    pid_t pid;
    ~KillAtEnd() { kill(pid, SIGKILL); }
  } killAtEnd{subPid};

  // Each window, raised in turn, shows live video of its own recorder. The two windows lie
  // over each other: the main window is told from the secondary by its GROUP category
  // (the Management button), which the secondary has not.
  auto showsVideo = [&](const std::string& window, bool isMain, const std::string& artifact) {
    QRect screens[2];
    QPoint management;
    bool shown = false;
    for (const auto deadline = Clock::now() + milliseconds(kVideoMs); !shown && Clock::now() < deadline;) {
      Xdo("windowraise " + window);
      std::this_thread::sleep_for(milliseconds(kPollMs));
      shot_ = Grab();
      shown = FindRibbonButton(shot_, kManagementImage, &management) == isMain &&
              TopRow(EmptyScreens(shot_), &screens[0], &screens[1]) && ShowsVideo(Measure(shot_, screens[0])) &&
              ShowsVideo(Measure(shot_, screens[1]));
    }
    SaveArtifact(shot_, artifact);
    if (!shown) return false;
    const QImage first = shot_;
    bool moving = false;
    for (const auto deadline = Clock::now() + milliseconds(kMovingMs); !moving && Clock::now() < deadline;) {
      std::this_thread::sleep_for(milliseconds(kPollMs));
      shot_ = Grab();
      moving = ChangedPerMille(first, shot_, screens[0]) >= 2 && ChangedPerMille(first, shot_, screens[1]) >= 2;
    }
    return moving;
  };
  ASSERT_TRUE(showsVideo(subId, false, "multi_monitor_secondary")) << "the secondary window shows no live video";
  EXPECT_GE(sims_[1].Connections(), 1);
  EXPECT_TRUE(sims_[1].VideoOn(0));
  EXPECT_TRUE(sims_[1].VideoOn(1));
  ASSERT_TRUE(showsVideo(mainId, true, "multi_monitor_main")) << "the main window shows no live video";
  EXPECT_TRUE(sims_[0].VideoOn(0));

  // Multi Monitor 1 again, with the main window in front: the secondary's window comes
  // forward (the main window's Management button is covered), and it stays the only one.
  ASSERT_TRUE(chooseMultiMonitorOne()) << "no menu under \"Selected Group\"";
  bool covered = false;
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs); !covered && Clock::now() < deadline;) {
    std::this_thread::sleep_for(milliseconds(kPollMs));
    QPoint management;
    covered = !FindRibbonButton(shot_ = Grab(), kManagementImage, &management);
  }
  SaveArtifact(shot_, "multi_monitor_again");
  EXPECT_TRUE(covered) << "the secondary window did not come forward";
  EXPECT_EQ(SecondaryProcesses(subProgram).size(), 1u) << "Multi Monitor 1 started twice";
  EXPECT_EQ(WindowsTitled("Quelm Pro - .+1").size(), 1u);
  // The main window in front again (the secondary may still be taking its activation:
  // raised again until the main window shows).
  const int logins = sims_[1].ConnectionsAccepted();
  QPoint management;
  bool mainShown = false;
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs); !mainShown && Clock::now() < deadline;) {
    Xdo("windowraise " + mainId);
    mainShown = FindRibbonButton(shot_ = Grab(), kManagementImage, &management);
    if (!mainShown) std::this_thread::sleep_for(milliseconds(kPollMs));
  }

  // Management: a new group, Apply, Close.
  ASSERT_TRUE(mainShown) << "no Management button";
  known = ids();
  Click(management);
  std::pair<std::string, QRect> settings;
  ASSERT_TRUE(waitNewWindow(known, &settings)) << "no settings dialog";
  ASSERT_GE(settings.second.width(), kSettingsSize.width());
  Click(settings.second.topLeft() + kSettingsGroupNew);
  Click(settings.second.topLeft() + kSettingsApply);
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs);
       ReadRows(groupInfo, "SELECT 1 FROM t_groupInfo WHERE f_groupName = 'Group_1'").empty() &&
       Clock::now() < deadline;) {
    std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  shot_ = Grab();
  SaveArtifact(shot_, "multi_monitor_settings");
  ASSERT_EQ(ReadRows(groupInfo, "SELECT 1 FROM t_groupInfo WHERE f_groupName = 'Group_1'").size(), 1u)
      << "Apply stored no new group";
  Click(settings.second.topLeft() + kSettingsClose);
  bool again = false;
  for (const auto deadline = Clock::now() + milliseconds(kVideoMs); !again && Clock::now() < deadline;) {
    std::this_thread::sleep_for(milliseconds(kPollMs));
    again = sims_[1].ConnectionsAccepted() > logins;
  }
  ASSERT_TRUE(again) << "the secondary did not log in again after the settings were applied";
  ASSERT_TRUE(showsVideo(subId, false, "multi_monitor_secondary_reloaded")) << "no live video after the reload";

  // Exit in the main window's GROUP "Select" menu, and Yes: both programs end.
  Xdo("windowraise " + mainId);
  QPoint select;
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs);
       !FindRibbonButton(shot_ = Grab(), 2, &select) && Clock::now() < deadline;) {
    Xdo("windowraise " + mainId);
    std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  ASSERT_TRUE(FindRibbonButton(shot_, 2, &select)) << "no Select button";
  ASSERT_TRUE(buttonMenu(select, 1, 2, &known)) << "no menu under Select";
  std::pair<std::string, QRect> question;
  ASSERT_TRUE(waitNewWindow(known, &question)) << "no question on exit";
  ASSERT_TRUE(WaitForFocus(question.first)) << "the question does not take the keyboard";
  // The secondary's window goes, and its process ends (a build with the leak checker
  // spends a second or two more there, after the window has gone).
  const auto exitAt = Clock::now();
  Xdo("key Return");
  auto since = [&] { return std::chrono::duration_cast<milliseconds>(Clock::now() - exitAt).count(); };
  bool closed = false;
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs); !closed && Clock::now() < deadline;) {
    closed = WindowsTitled("Quelm Pro - .+1").empty();
    if (!closed) std::this_thread::sleep_for(milliseconds(kPollMs / 5));
  }
  const auto windowGone = since();
  EXPECT_TRUE(closed) << "the secondary's window stays after Exit";
  bool gone = false;
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs); !gone && Clock::now() < deadline;) {
    gone = ProcessGone(subPid);
    if (!gone) std::this_thread::sleep_for(milliseconds(kPollMs / 5));
  }
  EXPECT_TRUE(gone) << "the secondary program runs on after Exit";
  std::cout << "the secondary's window went " << windowGone << " ms after Exit, its process ended after " << since()
            << " ms\n";
  EXPECT_TRUE(program_.WaitEnd(kVideoMs, &end)) << "the main program runs on";
}

}  // namespace

// --- an operator's management page, PTZ pad and ribbon in two languages

// The PTZ requests a simulated recorder received on a channel's stream: command, preset.
std::vector<std::pair<int, int>> PtzRequests(const recsim::Simulator& sim, int channel) {
  std::vector<std::pair<int, int>> out;
  for (const recsim::ReceivedRequest& r : sim.Requests(channel)) {
    if (r.code == vmsproto::kCmdPtz && r.payload.size() >= 2) out.emplace_back(r.payload[0], r.payload[1]);
  }
  return out;
}

// The unticked check box that stands lowest in the first column right of the VIEW panel's
// Full screen button: with the DVR pane and the status bar shown at start, the camera
// control pane's ("Camera Control" in any language). False when there is none.
bool FindPtzPaneCheckBox(const QImage& shot, QPoint* centre) {
  QPoint fullScreen;
  if (!FindRibbonButton(shot, 18, &fullScreen)) return false;
  const auto white = [&](int x, int y) { return (shot.pixel(x, y) & 0xFFFFFFu) == 0xFFFFFFu; };
  QRect lowest;
  for (int x = fullScreen.x() + 20; x < std::min(shot.width() - 1, fullScreen.x() + 60) && lowest.isNull(); ++x) {
    for (int y = 1; y < std::min(shot.height() - 1, 160); ++y) {
      // The top-left corner of a white square of 9 to 16 pixels.
      if (!white(x, y) || white(x - 1, y) || white(x, y - 1)) continue;
      int w = 0, h = 0;
      while (x + w < shot.width() && white(x + w, y)) ++w;
      while (y + h < shot.height() && white(x, y + h)) ++h;
      if (w >= 9 && w <= 16 && h >= 9 && h <= 16 && std::abs(w - h) <= 2) lowest = QRect(x, y, w, h);
    }
  }
  if (lowest.isNull()) return false;
  *centre = lowest.center();
  return true;
}

// The operator's journey over one run in English and one in Russian. In English: the
// camera-control pane shown with its VIEW check box, a double click on its Left-Up button
// moves the camera of the selected screen twice, each move stopped; in the Management
// page the group "Demo 2" is renamed "Court" and applied, its first member taken out, and
// the page closed by the window manager, where the question to apply is answered Yes: the
// settings database then holds "Court" with the member's screens cleared and the screens
// of the member behind it moved down one site. In Russian: the ribbon and the pane shown
// again, with every large button of the first category on the screen. Screenshots go to
// $VMS_TEST_ARTIFACTS (operator_*.png): the ribbon's labels are whole, the pad's arrows
// point the way of their command, its captions are black on white.
class OperatorOnXvfb : public ProgramOnXvfb {
 protected:
  // Shows the camera-control pane with its check box; false when the pad does not show.
  bool ShowPtzPane(QPoint* leftUp) {
    QPoint box;
    shot_ = Grab();
    if (!FindPtzPaneCheckBox(shot_, &box)) return false;
    Click(box);
    for (const auto deadline = Clock::now() + milliseconds(kMovingMs); Clock::now() < deadline;) {
      shot_ = Grab();
      if (FindPicture(shot_, client::SkinBitmap(881).toImage(), leftUp)) return true;
      std::this_thread::sleep_for(milliseconds(kPollMs));
    }
    return false;
  }
};

TEST_F(OperatorOnXvfb, ManagementPtzPadAndRibbonInTwoLanguages) {
  ASSERT_FALSE(testing_support::FindOnPath("xdotool").empty()) << "xdotool is not installed";
  QRect top[2];
  ShowTwoGroups(top);
  ASSERT_FALSE(HasFatalFailure());
  const fs::path dir = root_ / "program";
  const fs::path groupInfo = dir / "QuelmPro_GroupInfo.db";
  std::string end;

  // The pad: a double click on Left-Up moves the camera of screen 0 and stops it twice.
  QPoint leftUp;
  ASSERT_TRUE(ShowPtzPane(&leftUp)) << "no camera-control pane after its check box";
  SaveArtifact(shot_, "operator_ptz_en");
  Click(top[0].center());  // screen 0, channel 1 of the first recorder, selected
  Xdo("mousemove --sync " + std::to_string(leftUp.x()) + " " + std::to_string(leftUp.y()) + " click --repeat 2 1");
  using Ptz = std::vector<std::pair<int, int>>;
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs);
       PtzRequests(sims_[0], 0).size() < 4 && Clock::now() < deadline;) {
    std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  EXPECT_EQ(PtzRequests(sims_[0], 0), (Ptz{{client::PTZ_LEFT_UP, 0}, {client::PTZ_STOP, 0},
                                           {client::PTZ_LEFT_UP, 0}, {client::PTZ_STOP, 0}}));

  // Management: rename "Demo 2", apply, take its first member out, close by the window
  // manager and answer Yes.
  auto waitDialog = [&](const QSize& size, const std::vector<std::string>& known,
                        std::pair<std::string, QRect>* dialog) {
    return WaitForDialog(program_, size, known, dialog, &end);
  };
  QPoint management;
  shot_ = Grab();
  ASSERT_TRUE(FindRibbonButton(shot_, kManagementImage, &management)) << "no Management button";
  Click(management);
  std::pair<std::string, QRect> dialog;
  ASSERT_TRUE(waitDialog(kSettingsSize, {}, &dialog)) << "no settings dialog; " << end;
  const std::string settingsId = dialog.first;
  const QPoint at = dialog.second.topLeft();
  ASSERT_TRUE(WaitForFocus(settingsId)) << "the settings dialog does not take the keyboard";
  // The first group's menu, its second item "Rename": the label edit takes the new name.
  Xdo("mousemove --sync " + std::to_string((at + kSettingsFirstGroup).x()) + " " +
      std::to_string((at + kSettingsFirstGroup).y()) + " click 3");
  std::pair<std::string, QRect> menu;
  ASSERT_TRUE(waitDialog(QSize(1, 1), {settingsId}, &menu)) << "no group menu";
  Xdo("key Down Down Return");
  ASSERT_TRUE(WaitWindowGone(menu.first, kMovingMs)) << "the group menu stays";
  Xdo("type --delay 20 Court");
  Xdo("key Return");
  shot_ = Grab();
  SaveArtifact(shot_, "operator_renamed");
  Click(at + kSettingsApply);
  auto renamed = [&] {
    return ReadRows(groupInfo, "SELECT f_groupName FROM t_groupInfo ORDER BY f_index") ==
           std::vector<std::vector<std::string>>{{"Court"}, {"Demo"}};
  };
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs); !renamed() && Clock::now() < deadline;) {
    std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  ASSERT_TRUE(renamed()) << "the rename was not applied";
  // Its first member ("Recorder 3") with the keyboard from the group, then "<<<".
  Click(at + kSettingsFirstGroup);
  Xdo("key Down");
  Click(at + kSettingsRemoveFromGroup);
  shot_ = Grab();
  SaveArtifact(shot_, "operator_removed");
  ASSERT_TRUE(testing_support::CloseAsTheWindowManager(settingsId));
  std::pair<std::string, QRect> question;
  ASSERT_TRUE(waitDialog(QSize(100, 60), {settingsId}, &question)) << "no question when closed; " << end;
  EXPECT_TRUE(WaitForFace(question.second)) << "the question is not painted";
  SaveArtifact(shot_, "operator_question");
  ASSERT_TRUE(WaitForFocus(question.first)) << "the question does not take the keyboard";
  Xdo("key Return");  // Yes
  const std::string court = "SELECT f_connectedPos_1 FROM t_groupInfo WHERE f_groupName = 'Court'";
  auto removed = [&] {
    const auto rows = ReadRows(groupInfo, court);
    return rows.size() == 1 && rows[0][0].rfind("-1§1§-1§", 0) == 0 &&
           ReadRows(groupInfo, "SELECT f_siteName FROM t_groupList WHERE f_groupName = 'Court'") ==
               std::vector<std::vector<std::string>>{{"Recorder 4"}};
  };
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs); !removed() && Clock::now() < deadline;) {
    std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  SaveDatabaseArtifact(groupInfo, "operator_QuelmPro_GroupInfo.db");
  const auto stored = ReadRows(groupInfo, court);
  ASSERT_TRUE(removed()) << "Court's stored screens: " << (stored.empty() ? std::string("none") : stored[0][0]);

  // Russian: the program started again with the language setting 1.
  program_.Kill(SIGKILL, 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(groupInfo.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  Exec(db, "UPDATE t_appSetup SET f_language = 1");
  sqlite3_close(db);
  ASSERT_TRUE(program_.Start((dir / "Quelm Pro").string(), {}, dir.string(), (root_ / "program.log").string(), -1,
                             {"TMPDIR=" + (root_ / "tmp").string()}));
  bool shown = false;
  for (const auto deadline = Clock::now() + milliseconds(kVideoMs); !shown && Clock::now() < deadline;) {
    ASSERT_TRUE(program_.Running(&end)) << "the program ended: " << end;
    std::this_thread::sleep_for(milliseconds(kPollMs));
    shot_ = Grab();
    shown = FindRibbonButton(shot_, kManagementImage, &management);
  }
  ASSERT_TRUE(shown) << "no ribbon after the start in Russian";
  // Every large button of the first category is on the screen: none collapsed or cut away.
  for (int image : {2, 17, 3, 4, 19, 20, 5, 6, 15, 18}) {
    QPoint centre;
    EXPECT_TRUE(FindRibbonButton(shot_, image, &centre)) << "ribbon picture " << image;
  }
  ASSERT_TRUE(ShowPtzPane(&leftUp)) << "no camera-control pane in Russian";
  SaveArtifact(shot_, "operator_ribbon_and_ptz_ru");
}

// Management as the operator uses it on the shown group "Demo" (Recorder 1 on screen 0,
// Recorder 2 on screen 1): Recorder 2 taken out with "<<<" and applied, a new group made
// after it, then Close answered No. What was applied is shown: the main window loads the
// group again, screen 1 is empty and screen 0 shows video; the new group is not saved.
// Then "Demo 2" renamed to "DEMO" beside "Demo": a box says that the name is in use and the
// group keeps its name. Screenshots (apply_no_*.png) go to $VMS_TEST_ARTIFACTS.
TEST_F(ProgramOnXvfb, AppliedChangesAreShownAfterNoAndATakenNameIsTold) {
  ASSERT_FALSE(testing_support::FindOnPath("xdotool").empty()) << "xdotool is not installed";
  QRect top[2];
  ShowTwoGroups(top);
  ASSERT_FALSE(HasFatalFailure());
  const fs::path groupInfo = root_ / "program" / "QuelmPro_GroupInfo.db";
  std::string end;
  auto waitDialog = [&](const QSize& size, const std::vector<std::string>& known,
                        std::pair<std::string, QRect>* dialog) {
    return WaitForDialog(program_, size, known, dialog, &end);
  };
  auto waitRows = [&](const std::string& sql, const std::vector<std::vector<std::string>>& rows) {
    for (const auto deadline = Clock::now() + milliseconds(kMovingMs); Clock::now() < deadline;) {
      if (ReadRows(groupInfo, sql) == rows) return true;
      std::this_thread::sleep_for(milliseconds(kPollMs));
    }
    return false;
  };
  // The dialog up and given the keyboard, so that keys sent to it are its own.
  auto openManagement = [&](std::pair<std::string, QRect>* dialog) {
    QPoint management;
    shot_ = Grab();
    if (!FindRibbonButton(shot_, kManagementImage, &management)) return false;
    Click(management);
    return waitDialog(kSettingsSize, {}, dialog) && WaitForFocus(dialog->first);
  };
  // Apply has sent every statement once it greys its button (the button's text has no dark
  // pixel left, while Rename beside it still has): an edit made before then is sent with it.
  auto waitApplied = [&](const QPoint& at) {
    const QRect apply(at + kSettingsApply - QPoint(25, 7), QSize(50, 15));
    const QRect rename(at + kSettingsRename - QPoint(25, 7), QSize(50, 15));
    for (const auto deadline = Clock::now() + milliseconds(kMovingMs); Clock::now() < deadline;) {
      shot_ = Grab();
      if (DarkPixels(shot_, apply) == 0 && DarkPixels(shot_, rename) > 20) return true;
      std::this_thread::sleep_for(milliseconds(kPollMs));
    }
    return false;
  };

  std::pair<std::string, QRect> settings;
  ASSERT_TRUE(openManagement(&settings)) << "no settings dialog; " << end;
  QPoint at = settings.second.topLeft();
  // The tree: Demo 2, Recorder 3, Recorder 4, Demo, Recorder 1, Recorder 2.
  Click(at + kSettingsFirstGroup);
  Xdo("key Down Down Down Down Down");
  Click(at + kSettingsRemoveFromGroup);
  Click(at + kSettingsApply);
  ASSERT_TRUE(waitRows("SELECT f_siteName FROM t_groupList WHERE f_groupName = 'Demo' ORDER BY f_index",
                       {{"Recorder 1"}}))
      << "the removal was not applied";
  ASSERT_TRUE(waitApplied(at)) << "Apply is not greyed after it";
  Click(at + kSettingsGroupNew);
  shot_ = Grab();
  SaveArtifact(shot_, "apply_no_edited");
  Click(at + kSettingsClose);
  std::pair<std::string, QRect> question;
  ASSERT_TRUE(waitDialog(QSize(100, 60), {settings.first}, &question)) << "no question at Close; " << end;
  EXPECT_TRUE(WaitForFace(question.second)) << "the question is not painted";
  SaveArtifact(shot_, "apply_no_question");
  Xdo("windowfocus --sync " + question.first);
  Xdo("key Escape");  // No
  ASSERT_TRUE(WaitWindowGone(settings.first, kMovingMs)) << "the settings dialog stays";

  // The group loaded again: screens 1 to 3 empty, screen 0 with video.
  bool reloaded = false;
  for (const auto deadline = Clock::now() + milliseconds(kVideoMs); !reloaded && Clock::now() < deadline;) {
    ASSERT_TRUE(program_.Running(&end)) << "the program ended: " << end;
    std::this_thread::sleep_for(milliseconds(kPollMs));
    shot_ = Grab();
    reloaded = EmptyScreens(shot_).size() == 3 && ShowsVideo(Measure(shot_, top[0]));
  }
  SaveArtifact(shot_, "apply_no_reloaded");
  EXPECT_TRUE(reloaded) << "the main window does not show what was applied: " << Describe(shot_);
  EXPECT_EQ(ReadRows(groupInfo, "SELECT f_groupName FROM t_groupInfo ORDER BY f_index"),
            (std::vector<std::vector<std::string>>{{"Demo 2"}, {"Demo"}}));

  // "Demo 2" renamed to "DEMO": the name is in use.
  ASSERT_TRUE(openManagement(&settings)) << "no settings dialog the second time; " << end;
  at = settings.second.topLeft();
  Xdo("mousemove --sync " + std::to_string((at + kSettingsFirstGroup).x()) + " " +
      std::to_string((at + kSettingsFirstGroup).y()) + " click 3");
  std::pair<std::string, QRect> menu;
  ASSERT_TRUE(waitDialog(QSize(1, 1), {settings.first}, &menu)) << "no group menu";
  Xdo("key Down Down Return");  // Rename
  ASSERT_TRUE(WaitWindowGone(menu.first, kMovingMs)) << "the group menu stays";
  Xdo("type --delay 20 DEMO");
  Xdo("key Return");
  std::pair<std::string, QRect> box;
  ASSERT_TRUE(waitDialog(QSize(100, 60), {settings.first}, &box)) << "no word on the taken name; " << end;
  EXPECT_TRUE(WaitForFace(box.second)) << "the box is not painted";
  SaveArtifact(shot_, "apply_no_name_in_use");
  EXPECT_GT(DarkPixels(shot_, box.second), 100) << "the box shows no text";
  Xdo("windowfocus --sync " + box.first);
  Xdo("key Return");
  ASSERT_TRUE(WaitWindowGone(box.first, kMovingMs)) << "the box stays";
  shot_ = Grab();
  SaveArtifact(shot_, "apply_no_name_kept");
  Click(at + kSettingsClose);
  ASSERT_TRUE(WaitWindowGone(settings.first, kMovingMs)) << "the settings dialog stays (a question?)";
  EXPECT_EQ(ReadRows(groupInfo, "SELECT f_groupName FROM t_groupInfo ORDER BY f_index"),
            (std::vector<std::vector<std::string>>{{"Demo 2"}, {"Demo"}}));
}

// --- the microphone

// The picture of the ribbon's microphone button, of the 32 x 32 list.
constexpr int kMicrophoneImage = 23;

// The microphone of the Control tab against the recorder of the site chosen in the tree.
// A press switches it on: the recorder takes the uplink, the operator's voice (the file
// sound device) reaches it, and the button is pressed and says "Off". A second press
// switches it off: the button looks as before ("On") and no second uplink opens, as one
// did for every press while the button followed nothing. A third press opens the next.
// Screenshots (microphone_*.png) go to $VMS_TEST_ARTIFACTS.
TEST_F(ProgramOnXvfb, TheMicrophoneGoesOnAndOffAgainstTheRecorder) {
  ASSERT_FALSE(testing_support::FindOnPath("xdotool").empty()) << "xdotool is not installed";
  const fs::path voice = root_ / "voice";
  {
    std::ofstream in(voice.string() + ".in", std::ios::binary);
    for (int i = 0; i < 8000; ++i) in.put(static_cast<char>(0x20 + i % 64));
  }
  programEnv_.push_back("VMS_AUDIO_DEVICE=file:" + voice.string());
  QRect top[2];
  ShowLiveVideo(top);
  ASSERT_FALSE(HasFailure());
  const std::vector<std::string> mains = WindowsTitled("Quelm Pro");
  ASSERT_EQ(mains.size(), 1u);

  // The first recorder's first channel chosen in the tree.
  std::vector<QPoint> channels;
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs);
       (channels = ChannelRows(shot_ = Grab())).size() != 8 && Clock::now() < deadline;) {
    std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  ASSERT_EQ(channels.size(), 8u) << "the recorders' channels are not listed";
  Click(channels[0]);

  // The Control tab and its microphone button; the pointer then rests on the video, so
  // that the button is drawn as it is, not as the pointer over it.
  Xdo("windowfocus --sync " + mains[0]);
  Xdo("key alt+c");
  QPoint button;
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs);
       !FindRibbonButton(shot_ = Grab(), kMicrophoneImage, &button) && Clock::now() < deadline;) {
    std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  ASSERT_TRUE(FindRibbonButton(shot_, kMicrophoneImage, &button)) << "no microphone button";
  const QPoint rest = top[0].center();
  const auto moveTo = [](const QPoint& p) {
    Xdo("mousemove --sync " + std::to_string(p.x()) + " " + std::to_string(p.y()));
  };
  moveTo(rest);
  // The button's face: its picture and its label below.
  const QRect face(button.x() - 30, button.y() - 20, 60, 64);
  const QRect label(button.x() - 30, button.y() + 17, 60, 24);
  const QImage before = shot_ = Grab();
  SaveArtifact(before, "microphone_before");
  const auto waitFor = [&](const std::function<bool()>& done) {
    for (const auto deadline = Clock::now() + milliseconds(kMovingMs); Clock::now() < deadline;) {
      shot_ = Grab();
      if (done()) return true;
      std::this_thread::sleep_for(milliseconds(kPollMs));
    }
    return false;
  };
  const recsim::Simulator& recorder = sims_[0];
  // On: a label longer than "On" (light letters on the ribbon's dark face), on a face that
  // differs.
  const auto letters = [](const QImage& shot, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) n += MinOf(shot.pixel(x, y)) > 170 ? 1 : 0;
    }
    return n;
  };
  const auto saysOff = [&] {
    return letters(shot_, label) > letters(before, label) && ChangedPerMille(before, shot_, face) > 20;
  };
  const auto looksAsBefore = [&] { return ChangedPerMille(before, shot_, face) == 0; };

  Click(button);
  moveTo(rest);
  ASSERT_TRUE(waitFor([&] { return recorder.Uplink().connections == 1 && saysOff(); }))
      << "uplinks: " << recorder.Uplink().connections << "; the button does not say Off";
  SaveArtifact(shot_.copy(face.adjusted(-100, -60, 100, 20)), "microphone_on");
  ASSERT_TRUE(recorder.WaitUntil([&] { return recorder.Uplink().packets >= 2; }, kMovingMs));
  const recsim::UplinkStats spoken = recorder.Uplink();
  ASSERT_GE(spoken.audio.size(), 960u);
  for (size_t i = 0; i < 960; ++i) ASSERT_EQ(spoken.audio[i], 0x20 + i % 64) << "not the voice at byte " << i;

  Click(button);
  moveTo(rest);
  ASSERT_TRUE(waitFor(looksAsBefore)) << "the button does not go back to On; uplinks: "
                                      << recorder.Uplink().connections;
  SaveArtifact(shot_.copy(face.adjusted(-100, -60, 100, 20)), "microphone_off");
  EXPECT_EQ(recorder.Uplink().connections, 1);

  Click(button);
  moveTo(rest);
  ASSERT_TRUE(waitFor([&] { return recorder.Uplink().connections == 2 && saysOff(); }))
      << "uplinks: " << recorder.Uplink().connections << "; the button does not say Off again";
  EXPECT_EQ(sims_[1].Uplink().connections, 0);
}

// --- secondary windows and boxes in Persian and Russian

class LanguagesOnXvfb : public ProgramOnXvfb {
 protected:
  // The ribbon's "Multi Monitor" tab, whose label is the language's and the last of the
  // tab row (the tabs stand at the bottom of the row of the 45-pixel application button):
  // with the first tab shown (its mnemonic is the application title's in every language),
  // the row is clicked from right to left until the page below changes. The tab's
  // "Selected Group" button's centre in *button.
  bool OpenMultiMonitorTab(const std::string& window, QPoint* button) {
    QRect place;
    if (!WindowPlace(window, &place)) return false;
    Xdo("windowfocus --sync " + window);
    Xdo("key alt+q");
    QPoint select;
    for (const auto deadline = Clock::now() + milliseconds(kMovingMs);
         !FindRibbonButton(shot_ = Grab(), 2, &select) && Clock::now() < deadline;) {
      std::this_thread::sleep_for(milliseconds(kPollMs));
    }
    if (!FindRibbonButton(shot_, 2, &select)) return false;
    const int right = place.left() + std::min(place.width(), 900);
    const QRect page(place.left(), place.top() + 52, right - place.left(), 60);
    const int y = place.top() + 36;
    // Where the tab was found before is tried first: the row is walked only once. Places
    // where the row shows nothing but one flat colour (the row's end, beyond the last tab)
    // are not clicked: no tab lies there.
    const QImage row = Grab();
    auto blank = [&](int x) {
      const QRect around = QRect(x - 6, y - 8, 13, 17).intersected(row.rect());
      if (around.isEmpty()) return false;
      return CountColour(row, around, row.pixel(x, y)) == around.width() * around.height();
    };
    std::vector<int> xs;
    if (tabOffset_ > 0) xs.push_back(place.left() + tabOffset_);
    for (int x = right - 1; x > place.left() + 50; x -= 12) {
      if (!blank(x)) xs.push_back(x);
    }
    for (const int x : xs) {
      const QImage before = Grab();
      Click(QPoint(x, y));
      for (int n = 0; n < 3; ++n) {
        std::this_thread::sleep_for(milliseconds(kPollMs / 2));
        shot_ = Grab();
        if (ChangedPerMille(before, shot_, page) > 20) {
          tabOffset_ = x - place.left();
          return FindSmallRibbonButton(shot_, 0, button);
        }
      }
    }
    return false;
  }

  int tabOffset_ = 0;  // the Multi Monitor tab's distance from the window's left edge, once found

  // The drop-down menu of the ribbon's menu button whose picture is centred at icon, opened
  // by a click on its arrow, against the button: in a right-to-left language its right
  // edge stands at the button's right edge (or as near as the screen's left edge lets it)
  // and its rows' texts end flush right; otherwise
  // its left edge at the button's left edge and the texts begin flush left. The screen with
  // the menu open is saved as artifact; the menu is closed again (Escape). *leading: the
  // space between the menu's edge on the reading side and its texts; when leading holds a
  // size already (that of the other direction), the menu's mirror image keeps it.
  void CheckButtonMenu(const QPoint& icon, int rows, bool rightToLeft, const std::string& artifact, int* leading) {
    const QSize screen = QGuiApplication::primaryScreen()->size();
    // The button's edges, on its picture's row: where the frame that the style draws round
    // the button under the pointer changes that row.
    const int y = icon.y();
    const int x0 = std::max(0, icon.x() - 150), x1 = std::min(screen.width() - 1, icon.x() + 200);
    Xdo("mousemove --sync " + std::to_string(icon.x()) + " " + std::to_string(screen.height() - 5));
    QImage away;
    for (const auto deadline = Clock::now() + milliseconds(kMovingMs); Clock::now() < deadline;) {
      const QImage now = Grab();
      if (!away.isNull() && ChangedPerMille(away, now, QRect(x0, y, x1 - x0 + 1, 1)) == 0) break;
      away = now;
      std::this_thread::sleep_for(milliseconds(kPollMs));
    }
    Xdo("mousemove --sync " + std::to_string(icon.x()) + " " + std::to_string(y));
    int left = -1, right = -1;
    for (const auto deadline = Clock::now() + milliseconds(kMovingMs); left < 0 && Clock::now() < deadline;) {
      std::this_thread::sleep_for(milliseconds(kPollMs));
      shot_ = Grab();
      for (int x = x0; x <= x1; ++x) {
        if (shot_.pixel(x, y) == away.pixel(x, y)) continue;
        if (left < 0) left = x;
        right = x;
      }
    }
    ASSERT_GE(left, 0) << "the button under the pointer shows no frame";
    QPoint arrow;
    ASSERT_TRUE(FindMenuArrow(shot_, icon, &arrow)) << "no arrow beside the button";
    std::vector<std::string> known;
    for (const auto& d : Dialogs(screen)) known.push_back(d.first);
    Click(arrow);
    std::pair<std::string, QRect> menu;
    for (const auto deadline = Clock::now() + milliseconds(kMovingMs); menu.first.empty() && Clock::now() < deadline;) {
      for (const auto& d : Dialogs(screen)) {
        if (std::find(known.begin(), known.end(), d.first) == known.end() && d.second.top() > arrow.y()) menu = d;
      }
      if (menu.first.empty()) std::this_thread::sleep_for(milliseconds(kPollMs));
    }
    ASSERT_FALSE(menu.first.empty()) << "no menu under the button";
    QRect place;
    ASSERT_TRUE(SettledPlace(menu.first, &place)) << "the menu does not hold still";
    // Each row's text: its leftmost and rightmost dark pixel, once the menu is painted.
    std::vector<std::pair<int, int>> texts;
    auto read = [&] {
      texts.clear();
      for (int r = 0; r < rows; ++r) {
        const int middle = place.top() + place.height() * (2 * r + 1) / (2 * rows);
        int first = -1, last = -1;
        for (int ty = middle - 4; ty <= middle + 4; ++ty) {
          for (int x = place.left() + 2; x < place.right() - 1; ++x) {
            if (MinOf(shot_.pixel(x, ty)) >= 110) continue;
            if (first < 0 || x < first) first = x;
            last = std::max(last, x);
          }
        }
        if (first < 0) return false;
        texts.emplace_back(first, last);
      }
      return true;
    };
    // Painted, with text in each row.
    const bool painted = WaitForFace(place, read);
    SaveArtifact(shot_.copy(QRect(QPoint(std::min(left, place.left()) - 20, y - 40),
                                  QPoint(std::max(right, place.right()) + 20, place.bottom() + 20))
                                .intersected(shot_.rect())),
                 artifact);
    ASSERT_TRUE(painted) << "the menu shows no text in a row";
    std::ostringstream where;
    where << "button " << left << ".." << right << ", menu " << place.left() << ".." << place.right() << ", texts";
    for (const auto& t : texts) where << " " << t.first << ".." << t.second;
    int spread = 0;
    for (const auto& t : texts) {
      spread = std::max(spread, std::abs(rightToLeft ? t.second - texts[0].second : t.first - texts[0].first));
    }
    if (rightToLeft) {
      // Its right edge at the button's, unless the screen's left edge holds it back.
      EXPECT_NEAR(place.left(), std::max(0, right + 1 - place.width()), 1) << where.str();
    } else {
      EXPECT_NEAR(place.left(), left, 1) << where.str();
    }
    EXPECT_LE(spread, 2) << "the texts are not flush " << (rightToLeft ? "right: " : "left: ") << where.str();
    int margin = rightToLeft ? place.right() - texts[0].second : texts[0].first - place.left();
    for (const auto& t : texts) {
      margin = std::min(margin, rightToLeft ? place.right() - t.second : t.first - place.left());
    }
    if (*leading >= 0) {
      EXPECT_NEAR(margin, *leading, 2) << "not the mirror image: " << where.str();
    }
    *leading = margin;
    std::cout << artifact << ": " << where.str() << "\n";
    Xdo("key Escape");
    EXPECT_TRUE(WaitWindowGone(menu.first, kMovingMs)) << "the menu stays open";
  }

  // The program ended and started again with the operator's language setting language.
  void RestartIn(int language) {
    program_.Kill(SIGKILL, 0);  // reaps an ended program too
    SetLanguage(language);
    ASSERT_FALSE(HasFatalFailure());
    const fs::path dir = root_ / "program";
    ASSERT_TRUE(program_.Start((dir / "Quelm Pro").string(), {}, dir.string(), (root_ / "program.log").string(), -1,
                               {"TMPDIR=" + (root_ / "tmp").string()}));
  }

  // The program's one main window, once its ribbon shows, in *main.
  void WaitForMainWindow(std::string* main) {
    std::string end;
    QPoint management;
    bool shown = false;
    for (const auto deadline = Clock::now() + milliseconds(kVideoMs); !shown && Clock::now() < deadline;) {
      ASSERT_TRUE(program_.Running(&end)) << "the program ended: " << end;
      std::this_thread::sleep_for(milliseconds(kPollMs));
      shown = FindRibbonButton(shot_ = Grab(), kManagementImage, &management);
    }
    ASSERT_TRUE(shown) << "no ribbon";
    std::vector<std::string> mains;
    for (const auto deadline = Clock::now() + milliseconds(kMovingMs); mains.size() != 1 && Clock::now() < deadline;) {
      mains = WindowsTitled("Quelm Pro");
      if (mains.size() != 1) std::this_thread::sleep_for(milliseconds(kPollMs));
    }
    ASSERT_EQ(mains.size(), 1u);
    *main = mains[0];
  }

  // The main window raised until its Management button shows.
  bool RaiseMain(const std::string& mainId) {
    QPoint management;
    for (const auto deadline = Clock::now() + milliseconds(kMovingMs); Clock::now() < deadline;) {
      Xdo("windowraise " + mainId);
      if (FindRibbonButton(shot_ = Grab(), kManagementImage, &management)) return true;
      std::this_thread::sleep_for(milliseconds(kPollMs));
    }
    return false;
  }

  // Exit in the GROUP "Select" menu of the main window's first tab (its mnemonic is the
  // application title's, in every language): the question, saved as artifact; true when
  // it showed and took the keyboard.
  bool AskExit(const std::string& mainId, const std::string& artifact) {
    Xdo("windowfocus --sync " + mainId);
    Xdo("key alt+q");
    QPoint select;
    for (const auto deadline = Clock::now() + milliseconds(kMovingMs);
         !FindRibbonButton(shot_ = Grab(), 2, &select) && Clock::now() < deadline;) {
      std::this_thread::sleep_for(milliseconds(kPollMs));
    }
    std::vector<std::string> known;
    if (!FindRibbonButton(shot_, 2, &select) || !ChooseFromButtonMenu(select, 1, 2, &known)) return false;
    std::pair<std::string, QRect> question;
    std::string end;
    if (!WaitForDialog(program_, QSize(100, 60), known, &question, &end)) return false;
    // The box painted: its buttons' words on the screen.
    WaitForFace(question.second, [&] { return DarkPixels(shot_, question.second) > 100; });
    SaveArtifact(shot_.copy(question.second.adjusted(-4, -4, 4, 4)), artifact);
    // Its keys are its own once it has the keyboard.
    return WaitForFocus(question.first);
  }
};

// The Select menu and the Multi Monitor menu follow the language: in English each drops
// from its button's left edge, its texts flush left; in Persian from the right edge, its
// texts read right to left, flush right, the mirror image of the English menu.
// Screenshots (menu_*.png) go to $VMS_TEST_ARTIFACTS.
TEST_F(LanguagesOnXvfb, MenusDropFromTheEdgeWhereTheLanguageReads) {
  ASSERT_FALSE(testing_support::FindOnPath("xdotool").empty()) << "xdotool is not installed";
  StartRecorders();
  ASSERT_FALSE(HasFatalFailure());
  StartProgram({ports_[0]}, {0, 1}, "", {ports_[1]});
  ASSERT_FALSE(HasFatalFailure());
  int leading[2] = {-1, -1};  // the menus' texts from their edges on the reading side
  for (const int language : {0, 2}) {
    SCOPED_TRACE(language);
    const std::string name = language == 2 ? "persian" : "english";
    if (language == 2) {
      RestartIn(2);
      ASSERT_FALSE(HasFatalFailure());
    }
    std::string main;
    WaitForMainWindow(&main);
    ASSERT_FALSE(HasFatalFailure());
    Xdo("windowfocus --sync " + main);
    Xdo("key alt+q");
    QPoint select;
    for (const auto deadline = Clock::now() + milliseconds(kMovingMs);
         !FindRibbonButton(shot_ = Grab(), 2, &select) && Clock::now() < deadline;) {
      std::this_thread::sleep_for(milliseconds(kPollMs));
    }
    ASSERT_TRUE(FindRibbonButton(shot_, 2, &select)) << "no Select button";
    CheckButtonMenu(select, 2, language == 2, "menu_select_" + name, &leading[0]);
    ASSERT_FALSE(HasFatalFailure());
    QPoint selectedGroup;
    tabOffset_ = 0;
    ASSERT_TRUE(OpenMultiMonitorTab(main, &selectedGroup)) << "no Multi Monitor tab";
    CheckButtonMenu(selectedGroup, 3, language == 2, "menu_multi_monitor_" + name, &leading[1]);
    ASSERT_FALSE(HasFatalFailure());
  }
}

// One recorder of 16 channels, shown by both groups: the main window's group holds a
// connection for each of its channels, and Multi Monitor 1 opens "Demo 2" of the same
// recorder in the secondary program, a second client of it, whose window shows its video.
// Screenshots (second_client_*.png) go to $VMS_TEST_ARTIFACTS.
TEST_F(LanguagesOnXvfb, ASecondaryIsServedByTheRecorderWhoseSixteenChannelsTheMainWindowHolds) {
  ASSERT_FALSE(testing_support::FindOnPath("xdotool").empty()) << "xdotool is not installed";
  configs_[0].channels = 16;
  configs_[0].clip = clip_;
  ASSERT_TRUE(sims_[0].Start(configs_[0])) << sims_[0].LastError();
  const uint16_t port = sims_[0].RtspPort();
  StartProgram({port}, {0, 1}, "", {port});
  ASSERT_FALSE(HasFatalFailure());
  QRect top[2];
  WaitForVideo(top);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(sims_[0].WaitUntil([&] { return sims_[0].Connections() >= 16; }, kMovingMs))
      << "the main window holds " << sims_[0].Connections() << " connections";
  const int mainConnections = sims_[0].Connections();
  const std::vector<std::string> mains = WindowsTitled("Quelm Pro");
  ASSERT_EQ(mains.size(), 1u);
  QPoint selectedGroup;
  ASSERT_TRUE(OpenMultiMonitorTab(mains[0], &selectedGroup)) << "no Multi Monitor tab";
  std::vector<std::string> known;
  ASSERT_TRUE(ChooseFromButtonMenu(selectedGroup, 0, 3, &known)) << "no menu under \"Selected Group\"";
  std::vector<std::string> secondaries;
  std::string end;
  for (const auto deadline = Clock::now() + milliseconds(kVideoMs); secondaries.empty() && Clock::now() < deadline;) {
    ASSERT_TRUE(program_.Running(&end)) << "the program ended: " << end;
    std::this_thread::sleep_for(milliseconds(kPollMs));
    secondaries = WindowsTitled("Quelm Pro - .+1");
  }
  ASSERT_EQ(secondaries.size(), 1u) << "no secondary window";
  const pid_t subPid = static_cast<pid_t>(std::atoi(Xdo("getwindowpid " + secondaries[0]).c_str()));
  struct KillAtEnd {
    pid_t pid;
    ~KillAtEnd() {
      if (pid > 0) kill(pid, SIGKILL);
    }
  } killAtEnd{subPid};
  // The secondary's window (no Management button) with video on its screens 0 and 1.
  bool shown = false;
  for (const auto deadline = Clock::now() + milliseconds(kVideoMs); !shown && Clock::now() < deadline;) {
    Xdo("windowraise " + secondaries[0]);
    std::this_thread::sleep_for(milliseconds(kPollMs));
    shot_ = Grab();
    QRect screens[2];
    QPoint management;
    shown = !FindRibbonButton(shot_, kManagementImage, &management) &&
            TopRow(EmptyScreens(shot_), &screens[0], &screens[1]) && ShowsVideo(Measure(shot_, screens[0])) &&
            ShowsVideo(Measure(shot_, screens[1]));
  }
  SaveArtifact(shot_, "second_client_secondary");
  EXPECT_TRUE(shown) << "the secondary shows no video of the recorder: " << Describe(shot_);
  EXPECT_GT(sims_[0].ConnectionsAccepted(), mainConnections);
}

// In Persian the operator opens Multi Monitor 1 for the group "Demo 2": the secondary
// program starts and shows it. Multi Monitor 1 chosen again brings that window forward and
// starts nothing. Exit, answered Yes in the Persian question, ends the main program and
// with it the secondary. Then the program runs in Russian and asks its question there.
// Screenshots (languages_*.png) go to $VMS_TEST_ARTIFACTS: the Persian tree, the Persian
// and the Russian question with their buttons in the language.
TEST_F(LanguagesOnXvfb, PersianMultiMonitorOpensOnceAndEndsWithTheMainProgram) {
  ASSERT_FALSE(testing_support::FindOnPath("xdotool").empty()) << "xdotool is not installed";
  StartRecorders();
  ASSERT_FALSE(HasFatalFailure());
  StartProgram({ports_[0]}, {0, 1}, "", {ports_[1]}, 2);
  ASSERT_FALSE(HasFatalFailure());
  QRect top[2];
  WaitForVideo(top);
  ASSERT_FALSE(HasFatalFailure());
  SaveArtifact(shot_, "languages_persian_main");
  std::string end;
  const std::vector<std::string> mains = WindowsTitled("Quelm Pro");
  ASSERT_EQ(mains.size(), 1u);
  const std::string mainId = mains[0];
  const fs::path subProgram = root_ / "program" / "Quelm Pro_Sub";

  // Multi Monitor 1, the first item under "Selected Group".
  Xdo("windowfocus --sync " + mainId);
  QPoint selectedGroup;
  ASSERT_TRUE(OpenMultiMonitorTab(mainId, &selectedGroup)) << "no Multi Monitor tab";
  SaveArtifact(shot_, "languages_persian_multi_monitor_tab");
  std::vector<std::string> known;
  ASSERT_TRUE(ChooseFromButtonMenu(selectedGroup, 0, 3, &known)) << "no menu under \"Selected Group\"";
  std::vector<pid_t> subs;
  for (const auto deadline = Clock::now() + milliseconds(kVideoMs);
       (subs.empty() || sims_[1].ConnectionsAccepted() == 0) && Clock::now() < deadline;) {
    ASSERT_TRUE(program_.Running(&end)) << "the program ended: " << end;
    std::this_thread::sleep_for(milliseconds(kPollMs));
    subs = SecondaryProcesses(subProgram);
  }
  ASSERT_EQ(subs.size(), 1u) << "no secondary program";
  struct KillAtEnd {
    pid_t pid;
    ~KillAtEnd() { kill(pid, SIGKILL); }
  } killAtEnd{subs[0]};
  ASSERT_GE(sims_[1].ConnectionsAccepted(), 1) << "the secondary did not log in to the second group's recorder";

  // Again, with the main window in front: the secondary's window comes forward (the main
  // window's Management button is covered) and no second secondary starts.
  ASSERT_TRUE(RaiseMain(mainId)) << "the main window does not come up";
  Xdo("windowfocus --sync " + mainId);
  ASSERT_TRUE(OpenMultiMonitorTab(mainId, &selectedGroup)) << "no Multi Monitor tab";
  ASSERT_TRUE(ChooseFromButtonMenu(selectedGroup, 0, 3, &known)) << "no menu under \"Selected Group\"";
  bool covered = false;
  QPoint management;
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs); !covered && Clock::now() < deadline;) {
    std::this_thread::sleep_for(milliseconds(kPollMs));
    covered = !FindRibbonButton(shot_ = Grab(), kManagementImage, &management);
  }
  SaveArtifact(shot_, "languages_persian_secondary");
  EXPECT_TRUE(covered) << "the secondary window did not come forward";
  EXPECT_EQ(SecondaryProcesses(subProgram), subs) << "Multi Monitor 1 started twice";

  // Exit and Yes (Return): the main program ends, and the secondary with it.
  ASSERT_TRUE(RaiseMain(mainId)) << "the main window does not come up";
  ASSERT_TRUE(AskExit(mainId, "languages_persian_question")) << "no question on exit";
  Xdo("key Return");
  ASSERT_TRUE(program_.WaitEnd(kVideoMs, &end)) << "the main program runs on";
  const auto mainEnded = Clock::now();
  bool gone = false;
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs); !gone && Clock::now() < deadline;) {
    gone = ProcessGone(subs[0]);
    if (!gone) std::this_thread::sleep_for(milliseconds(kPollMs / 5));
  }
  EXPECT_TRUE(gone) << "the secondary program runs on after the main one closed";
  std::cout << "the secondary ended " << std::chrono::duration_cast<milliseconds>(Clock::now() - mainEnded).count()
            << " ms after the main program\n";

  // Russian: the question's buttons in Russian.
  RestartIn(1);
  ASSERT_FALSE(HasFatalFailure());
  std::string russian;
  WaitForMainWindow(&russian);
  ASSERT_FALSE(HasFatalFailure()) << "after the start in Russian";
  ASSERT_TRUE(AskExit(russian, "languages_russian_question")) << "no question on exit in Russian";
  Xdo("key Return");
  EXPECT_TRUE(program_.WaitEnd(kVideoMs, &end)) << "the program runs on";
}
