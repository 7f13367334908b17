// The program "Quelm Pro" on an X server of the test's own (Xvfb), as a person sees it:
// the program folder laid out as an installation (the program, its language workbook,
// fresh databases, a logo of one flat colour), the control registered in a registry folder
// of the test's own, simulated recorders in the test process, the screen read back and the
// pointer and keys driven with xdotool's command lines, which the test process runs itself
// over one X connection (tests/support/x_driver.h). Shared by the test cases of
// client_ui_xvfb_tests.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/ui/ribbon.h"
#include "tests/support/registered_control.h"
#include "tests/support/x_driver.h"
#include "tests/support/xvfb.h"
#include "tools/recorder-sim/simulator.h"

namespace ui_xvfb {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// From the program's start to its first pictures: start-up, loading the group, logging in
// to both recorders, decoding; all under AddressSanitizer on a possibly loaded machine.
constexpr int kVideoMs = 120000;
constexpr int kMovingMs = 60000;  // from the first pictures to the next ones
constexpr int kPollMs = 250;      // between two readings of the screen

using testing_support::LogTail;

// --- reading the screen

inline int MaxOf(QRgb p) { return std::max({qRed(p), qGreen(p), qBlue(p)}); }
inline int MinOf(QRgb p) { return std::min({qRed(p), qGreen(p), qBlue(p)}); }

// The logo the test gives the program (LOGO.BMP in its folder): one flat colour that
// neither the program's widgets nor the clip show in a large solid area. An empty screen
// shows the logo stretched over the whole screen, without filtering: a solid rectangle
// of exactly this colour.
constexpr QRgb kLogo = qRgb(40, 200, 140);

// The solid rectangles of the logo's colour on the screen (connected areas of that colour
// at least 64 x 48 whose bounding box they fill to 90%), top to bottom, left to right.
inline std::vector<QRect> EmptyScreens(const QImage& shot) {
  const int w = shot.width(), h = shot.height();
  std::vector<uint8_t> seen(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  auto logo = [&](int x, int y) {
    return reinterpret_cast<const QRgb*>(shot.constScanLine(y))[x] == kLogo;
  };
  std::vector<QRect> found;
  std::vector<QPoint> stack;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t at = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
      if (seen[at] || !logo(x, y)) continue;
      seen[at] = 1;
      stack.assign(1, QPoint(x, y));
      long long count = 0;
      int left = x, right = x, top = y, bottom = y;
      while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        ++count;
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
        const QPoint next[4] = {{p.x() + 1, p.y()}, {p.x() - 1, p.y()}, {p.x(), p.y() + 1}, {p.x(), p.y() - 1}};
        for (const QPoint& n : next) {
          if (n.x() < 0 || n.y() < 0 || n.x() >= w || n.y() >= h) continue;
          const size_t i = static_cast<size_t>(n.y()) * static_cast<size_t>(w) + static_cast<size_t>(n.x());
          if (seen[i] || !logo(n.x(), n.y())) continue;
          seen[i] = 1;
          stack.push_back(n);
        }
      }
      const QRect r(QPoint(left, top), QPoint(right, bottom));
      if (r.width() >= 64 && r.height() >= 48 && 10 * count >= 9LL * r.width() * r.height()) found.push_back(r);
    }
  }
  return found;
}

// Where screens 0 and 1 lie, from the empty screens. In split 4 the screens are a 2 x 2
// grid of equal cells; with screens 0 and 1 showing video, the empty screens are exactly
// the two of the bottom row: side by side, of one size, a narrow border apart, with room
// for the top row above them. Screens 0 and 1 are then the cells above them, one cell
// height plus that border higher. Each area returned leaves out a tenth of the screen's
// width and height at each side: the borders, most of a screen's texts, and a pixel or
// two of error. False when the empty screens are not such a bottom row (yet).
inline bool TopRow(const std::vector<QRect>& empty, QRect* screen0, QRect* screen1) {
  if (empty.size() != 2) return false;
  const QRect a = empty[0].left() < empty[1].left() ? empty[0] : empty[1];
  const QRect b = empty[0].left() < empty[1].left() ? empty[1] : empty[0];
  const int border = b.left() - a.right() - 1;
  if (std::abs(a.top() - b.top()) > 2 || std::abs(a.width() - b.width()) > 2 ||
      std::abs(a.height() - b.height()) > 2 || border < 0 || border > a.width() / 10 ||
      a.top() - a.height() - border < 0) {
    return false;
  }
  const int dx = a.width() / 10, dy = a.height() / 10;
  *screen0 = a.translated(0, -a.height() - border).adjusted(dx, dy, -dx, -dy);
  *screen1 = b.translated(0, -b.height() - border).adjusted(dx, dy, -dx, -dy);
  return true;
}

// How a region's strongly coloured pixels (brightest channel >= 128, brightest minus
// darkest >= 96) fall into the six hue sectors around red, yellow, green, cyan, blue and
// magenta.
struct Colours {
  std::array<int, 6> sector{};
  int pixels = 0;
};

inline Colours Measure(const QImage& shot, const QRect& area) {
  Colours c;
  const QRect r = area.intersected(shot.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
    for (int x = r.left(); x <= r.right(); ++x) {
      ++c.pixels;
      const int red = qRed(row[x]), green = qGreen(row[x]), blue = qBlue(row[x]);
      const int mx = MaxOf(row[x]);
      const int d = mx - MinOf(row[x]);
      if (mx < 128 || d < 96) continue;
      double hue = 0;
      if (mx == red) {
        hue = 60.0 * (green - blue) / d;
      } else if (mx == green) {
        hue = 120.0 + 60.0 * (blue - red) / d;
      } else {
        hue = 240.0 + 60.0 * (red - green) / d;
      }
      if (hue < 0) hue += 360.0;
      ++c.sector[static_cast<size_t>((static_cast<int>(hue) + 30) / 60 % 6)];
    }
  }
  return c;
}

// The clip is ffmpeg's test pattern: bars of strong red, yellow, green, cyan, blue and
// magenta, with moving shapes. A screen without pictures is one flat colour (the logo, or
// black or grey before the control draws), and a screen's texts are small. So a screen
// shows video when at least four of the six hue sectors each cover 3% of its area.
inline bool ShowsVideo(const Colours& c) {
  int strong = 0;
  for (int n : c.sector) {
    if (c.pixels > 0 && 100LL * n >= 3LL * c.pixels) ++strong;
  }
  return strong >= 4;
}

// Pixels of a region (per mille) that differ clearly between two shots.
inline int ChangedPerMille(const QImage& a, const QImage& b, const QRect& area) {
  const QRect r = area.intersected(a.rect()).intersected(b.rect());
  if (r.isEmpty()) return 0;
  long long changed = 0;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = r.left(); x <= r.right(); ++x) {
      const int d = std::max({std::abs(qRed(ra[x]) - qRed(rb[x])), std::abs(qGreen(ra[x]) - qGreen(rb[x])),
                              std::abs(qBlue(ra[x]) - qBlue(rb[x]))});
      if (d > 48) ++changed;
    }
  }
  return static_cast<int>(changed * 1000 / (static_cast<long long>(r.width()) * r.height()));
}

inline std::string Describe(const QImage& shot) {
  std::ostringstream s;
  const std::vector<QRect> empty = EmptyScreens(shot);
  s << "empty screens:";
  for (const QRect& r : empty) s << " " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
  QRect top[2];
  if (!TopRow(empty, &top[0], &top[1])) return s.str() + " (not the bottom row of split 4)";
  for (int n = 0; n < 2; ++n) {
    const Colours c = Measure(shot, top[n]);
    s << "; screen " << n << " hue sectors";
    for (int v : c.sector) s << " " << v;
    s << " of " << c.pixels << (ShowsVideo(c) ? " (video)" : "");
  }
  return s.str();
}

// --- the program's folder

inline void Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "") << " in: " << sql;
  sqlite3_free(message);
}

// The group of the given recorders (4 channels each, connected at start, named "Recorder n"
// from firstNumber on), in split 4 (or split); screen n shows screenMap[n] (site * 100 +
// channel), the others none. "Demo" by default, marked as the group shown last time.
inline void WriteGroup(const fs::path& database, const std::vector<uint16_t>& ports, const std::vector<int>& screenMap,
                const std::string& group = "Demo", size_t firstNumber = 1, int split = 4) {
  const std::string shown = group == "Demo" ? "1" : "0";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << database;
  Exec(db, "BEGIN");
  for (size_t s = 0; s < ports.size(); ++s) {
    const std::string name = "Recorder " + std::to_string(s + firstNumber);
    Exec(db, "INSERT INTO t_siteList (f_siteName, f_siteType, f_addr, f_id, f_pwd, f_port, f_maxCh, f_image, "
             "f_useChannelName, f_channelName, f_useNubraDDNS) VALUES ('" + name + "', 1, '127.0.0.1', 'admin', "
             "'1234', " + std::to_string(ports[s]) + ", 4, 0, 1, '', 0)");
    Exec(db, "INSERT INTO t_groupList (f_groupName, f_siteName, f_connection, f_tryConnect, f_streamType, f_IFrame) "
             "VALUES ('" + group + "', '" + name + "', 0, 1, 0, 0)");
  }
  std::string positions, first, second;
  for (int i = 0; i < 64; ++i) {
    positions += std::to_string(i) + "§";
    const int entry = i < static_cast<int>(screenMap.size()) ? screenMap[static_cast<size_t>(i)] : -1;
    (i < 32 ? first : second) += std::to_string(entry) + "§";
  }
  Exec(db, "INSERT INTO t_groupInfo (f_groupName, f_connected, f_firstPos, f_splitMode, f_screenPos, "
           "f_connectedPos_1, f_connectedPos_2) VALUES ('" + group + "', " + shown + ", 0, " + std::to_string(split) +
               ", '" + positions + "', '" +
               first + "', '" +
           second + "')");
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

class ProgramOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* clips = getenv("VMS_CLIP_DIR");
    ASSERT_NE(clips, nullptr) << "VMS_CLIP_DIR is not set: run tests/clips/make_clips.sh";
    clip_ = std::string(clips) + "/cif.h264";
    root_ = fs::temp_directory_path() / ("vms-ui-xvfb-" + std::to_string(getpid()));
    fs::remove_all(root_);
    for (const char* sub : {"program/Lang", "config", "runtime", "instance", "tmp"}) fs::create_directories(root_ / sub);
    // Folders of the user's own: the settings profile, the runtime folder and the one that
    // keeps the program to a single instance per user.
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
    fs::permissions(root_ / "instance", fs::perms::owner_all);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    setenv("VMS_INSTANCE_DIR", (root_ / "instance").c_str(), 1);
    StartServer();
    ASSERT_FALSE(HasFatalFailure());
    // Both this process and the program use the server.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "client-ui-xvfb-tests";
    static char* argv[] = {name, nullptr};
    app_ = new QGuiApplication(argc, argv);
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    // The control registered in a registry folder of this process, which the program shares.
    std::string error;
    ASSERT_TRUE(control_.Register(YOLPRO_PATH, "ui-xvfb", &error)) << error;
  }

  void TearDown() override {
    if (HasFailure()) SaveDiagnostics();
    program_.Kill(SIGKILL, 0);  // no questions at exit, no leak report of a killed process
    for (recsim::Simulator& s : sims_) s.Stop();
    // Before the server goes: Qt ends a process whose X connection breaks.
    delete app_;
    app_ = nullptr;
    testing_support::XDriver::Release();
    server_.Stop();
    control_.Release();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Xvfb on a free display; both this process and the program use it.
  void StartServer() {
    std::string error;
    ASSERT_TRUE(server_.Start((root_ / "xvfb.log").string(), &error)) << error;
    display_ = server_.Display();
    setenv("DISPLAY", display_.c_str(), 1);
  }

  // The program folder as an installation lays it out, then the program started in it, on
  // display (by default the test's own). Without recorders the settings database holds no
  // group. With secondPorts it holds the group "Demo 2" of those recorders too, listed
  // before "Demo", with the same screens. language: the operator's language setting.
  void StartProgram(const std::vector<uint16_t>& ports, const std::vector<int>& screenMap,
                    const std::string& display = "", const std::vector<uint16_t>& secondPorts = {},
                    int language = 0) {
    const fs::path dir = root_ / "program";
    fs::copy_file(VMS_PROGRAM_PATH, dir / "Quelm Pro");
    fs::copy_file(VMS_SUB_PROGRAM_PATH, dir / "Quelm Pro_Sub");
    fs::copy_file(VMS_WORKBOOK_PATH, dir / "Lang" / "Language");
    for (const char* db : {"QuelmPro_GroupInfo.db", "eventlog.db"})
      fs::copy_file(fs::path(VMS_PRISTINE_DATA_DIR) / db, dir / db);
    if (!secondPorts.empty()) WriteGroup(dir / "QuelmPro_GroupInfo.db", secondPorts, screenMap, "Demo 2", ports.size() + 1);
    if (!ports.empty()) WriteGroup(dir / "QuelmPro_GroupInfo.db", ports, screenMap, "Demo", 1, split_);
    if (language != 0) SetLanguage(language);
    QImage logo(64, 36, QImage::Format_RGB32);
    logo.fill(kLogo);
    ASSERT_TRUE(logo.save(QString::fromStdString((dir / "LOGO.BMP").string()), "BMP"));
    ASSERT_FALSE(HasFailure());
    // The program's temporary files (the snapshot's picture) in the test's folder.
    std::vector<std::string> env{"TMPDIR=" + (root_ / "tmp").string()};
    env.insert(env.end(), programEnv_.begin(), programEnv_.end());
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    ASSERT_TRUE(
        program_.Start((dir / "Quelm Pro").string(), {}, dir.string(), (root_ / "program.log").string(), -1, env));
  }

  // The operator's language setting in the program's settings database, read at the next
  // start.
  void SetLanguage(int language) {
    sqlite3* db = nullptr;
    const fs::path database = root_ / "program" / "QuelmPro_GroupInfo.db";
    ASSERT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << database;
    Exec(db, "UPDATE t_appSetup SET f_language = " + std::to_string(language));
    sqlite3_close(db);
  }

  // Two recorders of 4 channels playing the clip; their ports in ports_.
  void StartRecorders() {
    for (size_t n = 0; n < 2; ++n) {
      configs_[n].channels = 4;
      configs_[n].clip = clip_;
      ASSERT_TRUE(sims_[n].Start(configs_[n])) << sims_[n].LastError();
      ports_.push_back(sims_[n].RtspPort());
    }
  }

  // Reads the screen until the empty screens are the bottom row of split 4 and screens 0
  // and 1 above them show video; top receives those two screens' areas.
  void WaitForVideo(QRect top[2]) {
    std::string end;
    bool shown = false;
    for (const auto deadline = Clock::now() + milliseconds(kVideoMs); !shown && Clock::now() < deadline;) {
      ASSERT_TRUE(program_.Running(&end)) << "the program ended: " << end;
      shot_ = Grab();
      shown = TopRow(EmptyScreens(shot_), &top[0], &top[1]) && ShowsVideo(Measure(shot_, top[0])) &&
              ShowsVideo(Measure(shot_, top[1]));
      if (!shown) std::this_thread::sleep_for(milliseconds(kPollMs));
    }
    ASSERT_TRUE(shown) << "screens 0 and 1 show no video after " << kVideoMs / 1000 << " s";
  }

  // The video is live: both screens change, while the layout stays.
  void WaitForMovingVideo(const QRect top[2]) {
    std::string end;
    const QImage first = shot_;
    bool moving = false;
    for (const auto deadline = Clock::now() + milliseconds(kMovingMs); !moving && Clock::now() < deadline;) {
      std::this_thread::sleep_for(milliseconds(kPollMs));
      ASSERT_TRUE(program_.Running(&end)) << "the program ended: " << end;
      shot_ = Grab();
      QRect now[2];
      moving = TopRow(EmptyScreens(shot_), &now[0], &now[1]) && now[0] == top[0] && now[1] == top[1] &&
               ChangedPerMille(first, shot_, top[0]) >= 2 && ChangedPerMille(first, shot_, top[1]) >= 2;
    }
    EXPECT_TRUE(moving) << "screen 0 changed " << ChangedPerMille(first, shot_, top[0]) << " per mille, screen 1 "
                        << ChangedPerMille(first, shot_, top[1]);
  }

  // The recorders started, then the program with screen 0 showing channel 1 of the first
  // recorder and screen 1 channel 2 of the second, until both screens show moving video.
  void ShowLiveVideo(QRect top[2]) {
    StartRecorders();
    ASSERT_FALSE(HasFatalFailure());
    StartProgram(ports_, {0, 101});
    ASSERT_FALSE(HasFatalFailure());
    WaitForVideo(top);
    ASSERT_FALSE(HasFatalFailure());
    WaitForMovingVideo(top);
  }

  // The recorders started, then the program with two groups of them: "Demo 2" (Recorder 3
  // and 4) listed first, then "Demo" (Recorder 1 and 2), shown, with channel 1 of the
  // first on screen 0 and channel 2 of the second on screen 1; until both show video.
  void ShowTwoGroups(QRect top[2]) {
    StartRecorders();
    ASSERT_FALSE(HasFatalFailure());
    StartProgram(ports_, {0, 101}, "", ports_);
    ASSERT_FALSE(HasFatalFailure());
    WaitForVideo(top);
  }

  // Reads the screen until the face of a window that has just shown is painted: a window
  // just mapped may still be black (or show what lay under it) until the program paints it.
  // Painted: less than a quarter of place dark, the same in two looks in a row, and ready()
  // true of that look (when given). shot_ holds the screen last read; false when the face
  // is not painted within kMovingMs.
  bool WaitForFace(const QRect& place, const std::function<bool()>& ready = {});

  // Opens the ribbon's Control tab (its mnemonic, the main window mainId given the keyboard)
  // until its Capture button shows; false when it does not. shot_ holds the screen last read.
  bool FindCaptureButton(const std::string& mainId, QPoint* capture);

  QImage Grab() {
    QCoreApplication::processEvents();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return {};
    return screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
  }

  void SaveDiagnostics() {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    if (!shot_.isNull()) {
      const fs::path png = fs::current_path() / ("client_ui_xvfb_" + name + ".png");
      if (shot_.save(QString::fromStdString(png.string()), "PNG")) std::cerr << "screen saved in " << png << "\n";
      std::cerr << Describe(shot_) << "\n";
    }
    // The screen as it is at the end too: shot_ may be from before the last steps.
    const QImage now = Grab();
    const fs::path end = fs::current_path() / ("client_ui_xvfb_" + name + "_end.png");
    if (!now.isNull() && now.save(QString::fromStdString(end.string()), "PNG")) {
      std::cerr << "screen at the end in " << end << "\n";
    }
    std::cerr << LogTail(root_ / "program.log") << "\n" << LogTail(root_ / "xvfb.log") << "\n";
  }

  std::string clip_;
  fs::path root_;
  std::string display_;
  testing_support::XvfbServer server_;
  testing_support::ProcessGroup program_;
  QGuiApplication* app_ = nullptr;
  testing_support::RegisteredControl control_;
  recsim::Simulator sims_[2];
  recsim::SiteConfig configs_[2];
  std::vector<uint16_t> ports_;
  std::vector<std::string> programEnv_;  // more of the program's environment ("NAME=value")
  int split_ = 4;  // the split mode of the group StartProgram writes
  QImage shot_;  // the last screen read
};

// Runs the program tool (a path) with args through the shell; its standard output, "" on
// failure or without the tool.
inline std::string ToolOutput(const std::string& tool, const std::string& args) {
  if (tool.empty()) return {};
  std::string out;
  FILE* p = popen((tool + " " + args + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return {};
  char chunk[512];
  size_t n = 0;
  while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
  pclose(p);
  return out;
}

// Runs xdotool's command line args on the test's X server; what xdotool prints.
inline std::string Xdo(const std::string& args) { return testing_support::XdoOutput(args); }

// The place of a window on the screen; false when xdotool cannot tell it.
inline bool WindowPlace(const std::string& window, QRect* where) {
  std::istringstream geometry(Xdo("getwindowgeometry --shell " + window));
  int x = -1, y = -1, w = -1, h = -1;
  std::string line;
  while (std::getline(geometry, line)) {
    if (line.rfind("X=", 0) == 0) x = std::atoi(line.c_str() + 2);
    if (line.rfind("Y=", 0) == 0) y = std::atoi(line.c_str() + 2);
    if (line.rfind("WIDTH=", 0) == 0) w = std::atoi(line.c_str() + 6);
    if (line.rfind("HEIGHT=", 0) == 0) h = std::atoi(line.c_str() + 7);
  }
  if (x < 0 || y < 0 || w <= 0 || h <= 0) return false;
  *where = QRect(x, y, w, h);
  return true;
}

// The first window whose title is exactly title, with its place on the screen.
inline bool FindWindow(const std::string& title, QRect* where, std::string* id = nullptr) {
  std::istringstream ids(Xdo("search --name '^" + title + "$'"));
  std::string window;
  if (!(ids >> window) || !WindowPlace(window, where)) return false;
  if (id != nullptr) *id = window;
  return true;
}

// Waits up to ms for the keyboard to go to a window that has just shown. The program gives
// a new dialog the keyboard once it has seen the dialog mapped, a moment after X shows it;
// keys sent before then reach the window behind it, which a modal dialog blocks.
inline bool WaitForFocus(const std::string& window, int ms = kMovingMs) {
  for (const auto deadline = Clock::now() + milliseconds(ms); Clock::now() < deadline;) {
    std::istringstream focus(Xdo("getwindowfocus"));
    std::string id;
    if (focus >> id && id == window) return true;
    std::this_thread::sleep_for(milliseconds(kPollMs / 5));
  }
  return false;
}

// True while the window of that id (as xdotool prints it) is on the screen.
inline bool WindowShown(const std::string& id) {
  std::istringstream ids(Xdo("search --onlyvisible --name '.*'"));
  for (std::string shown; ids >> shown;) {
    if (shown == id) return true;
  }
  return false;
}

// Waits up to ms for the window of that id to leave the screen; false when it stays. A menu
// holds the keyboard until it goes: keys sent before then are the menu's.
inline bool WaitWindowGone(const std::string& id, int ms) {
  for (const auto deadline = Clock::now() + milliseconds(ms); Clock::now() < deadline;) {
    if (!WindowShown(id)) return true;
    std::this_thread::sleep_for(milliseconds(kPollMs / 5));
  }
  return !WindowShown(id);
}

// Waits up to ms for a window that has just shown to be on the screen at a place that holds
// still: X knows a window before the program has mapped and placed it, so its place is read
// again until two looks a poll apart agree while it shows. *where receives the last place
// read; false when the window cannot be read or does not settle.
inline bool SettledPlace(const std::string& window, QRect* where, int ms = kMovingMs) {
  QRect before;
  for (const auto deadline = Clock::now() + milliseconds(ms); Clock::now() < deadline;) {
    if (!WindowPlace(window, where)) return false;
    if (*where == before && WindowShown(window)) return true;
    before = *where;
    std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  return false;
}

// Waits up to ms for a window titled exactly title to show at a place that holds still
// (SettledPlace); its place in *where and its id in *id.
inline bool WaitForWindow(const std::string& title, QRect* where, std::string* id = nullptr, int ms = kMovingMs) {
  const auto deadline = Clock::now() + milliseconds(ms);
  std::string window;
  while (!FindWindow(title, where, &window) && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  if (window.empty() || left <= 0 || !SettledPlace(window, where, static_cast<int>(left))) return false;
  if (id != nullptr) *id = window;
  return true;
}

// Moves the pointer to p and clicks the left button there.
inline void Click(const QPoint& p) {
  Xdo("mousemove --sync " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1");
}

// Where the ribbon shows the button whose picture is image of the list (32 x 32 or 16 x 16):
// the centre of the one place in the ribbon's band where every opaque pixel of the picture
// (at least minOpaque of them) is on the screen as drawn. False when no place or several
// show it (another tab is open, say).
inline bool FindRibbonPicture(const QImage& shot, client::RibbonImageList list, int image, size_t minOpaque,
                       QPoint* centre) {
  const QImage icon = client::RibbonImage(list, image).toImage().convertToFormat(QImage::Format_ARGB32);
  std::vector<std::pair<QPoint, QRgb>> opaque;
  for (int y = 0; y < icon.height(); ++y) {
    for (int x = 0; x < icon.width(); ++x) {
      const QRgb p = icon.pixel(x, y);
      if (qAlpha(p) == 255) opaque.emplace_back(QPoint(x, y), p & 0xFFFFFFu);
    }
  }
  if (opaque.size() < minOpaque) return false;
  const int bottom = std::min(shot.height(), 200) - icon.height();
  int found = 0;
  for (int y = 0; y <= bottom; ++y) {
    for (int x = 0; x + icon.width() <= shot.width(); ++x) {
      bool same = true;
      for (const auto& [at, colour] : opaque) {
        const auto* row = reinterpret_cast<const QRgb*>(shot.constScanLine(y + at.y()));
        if ((row[x + at.x()] & 0xFFFFFFu) != colour) {
          same = false;
          break;
        }
      }
      if (same && found++ == 0) *centre = QPoint(x + icon.width() / 2, y + icon.height() / 2);
    }
  }
  return found == 1;
}

inline bool FindRibbonButton(const QImage& shot, int image, QPoint* centre) {
  return FindRibbonPicture(shot, client::kLargeImages, image, 64, centre);
}

// The rows of the DVR tree that show a channel with video: the centres of the runs of rows
// (left of the pane's right edge) that hold the channel image's blue, top to bottom.
inline std::vector<QPoint> ChannelRows(const QImage& shot) {
  const QRgb blue = qRgb(0x3A, 0x8D, 0xE0);
  std::vector<QPoint> rows;
  int first = -1, last = -1, x0 = 0;
  for (int y = 0; y < shot.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
    int hit = -1;
    for (int x = 0; x < std::min(240, shot.width()); ++x) {
      if (line[x] == blue) {
        hit = x;
        break;
      }
    }
    if (hit >= 0 && first < 0) {
      first = y;
      x0 = hit;
    }
    if (hit >= 0) last = y;
    if ((hit < 0 || y + 1 == shot.height()) && first >= 0) {
      if (last - first >= 3) rows.emplace_back(x0 + 30, (first + last) / 2);
      first = -1;
    }
  }
  return rows;
}

// Runs xdotool's command line arguments on the test's X server; true when it succeeded.
inline bool XDoTool(const std::string& arguments) { return testing_support::RunXdo(arguments); }

// Presses the left button at from, moves to to in ten steps and lets go there.
inline bool DragWithMouse(const QPoint& from, const QPoint& to) {
  std::ostringstream drag;
  drag << "mousemove " << from.x() << " " << from.y() << " sleep 0.3 mousedown 1 sleep 0.3";
  for (int step = 1; step <= 10; ++step) {
    drag << " mousemove " << from.x() + (to.x() - from.x()) * step / 10 << " "
         << from.y() + (to.y() - from.y()) * step / 10 << " sleep 0.1";
  }
  drag << " sleep 0.3 mouseup 1";
  return XDoTool(drag.str());
}

// The picture that Capture has the control write into the program's temporary folder
// (tmp/quelm-snapshot-*/snapshot.bmp), once it is complete: a BMP as long as its header
// says; empty when there is none.
inline fs::path WrittenSnapshot(const fs::path& tmp) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(tmp, ec)) {
    if (entry.path().filename().string().rfind("quelm-snapshot-", 0) != 0) continue;
    const fs::path bmp = entry.path() / "snapshot.bmp";
    std::ifstream in(bmp, std::ios::binary);
    unsigned char head[6] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) continue;
    const uintmax_t declared = head[2] | (head[3] << 8) | (head[4] << 16) | (static_cast<uintmax_t>(head[5]) << 24);
    if (head[0] == 'B' && head[1] == 'M' && declared > 54 && fs::file_size(bmp, ec) == declared) return bmp;
  }
  return {};
}

// Saves the screen under $VMS_TEST_ARTIFACTS, when it is set.
inline void SaveArtifact(const QImage& shot, const std::string& name) {
  const char* dir = getenv("VMS_TEST_ARTIFACTS");
  if (dir == nullptr || *dir == '\0' || shot.isNull()) return;
  std::error_code ec;
  fs::create_directories(dir, ec);
  shot.save(QString::fromStdString((fs::path(dir) / (name + ".png")).string()), "PNG");
}

// Pixels of exactly colour inside area.
inline int CountColour(const QImage& shot, const QRect& area, QRgb colour) {
  const QRect r = area.intersected(shot.rect());
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
    for (int x = r.left(); x <= r.right(); ++x) n += (row[x] & 0xFFFFFFu) == (colour & 0xFFFFFFu) ? 1 : 0;
  }
  return n;
}

// Dark pixels (brightest channel below 96) in area: the text of a list's rows.
inline int DarkPixels(const QImage& shot, const QRect& area) {
  const QRect r = area.intersected(shot.rect());
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
    for (int x = r.left(); x <= r.right(); ++x) n += MaxOf(row[x]) < 96 ? 1 : 0;
  }
  return n;
}

inline bool ProgramOnXvfb::WaitForFace(const QRect& place, const std::function<bool()>& ready) {
  QImage before;
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs); Clock::now() < deadline;) {
    shot_ = Grab();
    if (!before.isNull() && ChangedPerMille(before, shot_, place) == 0 &&
        DarkPixels(shot_, place) * 4 < place.width() * place.height() && (!ready || ready())) {
      return true;
    }
    before = shot_;
    std::this_thread::sleep_for(milliseconds(kPollMs));
  }
  return false;
}

inline bool ProgramOnXvfb::FindCaptureButton(const std::string& mainId, QPoint* capture) {
  constexpr int kCaptureImage = 24;  // the Capture button's camera, of the 32 x 32 list
  for (const auto deadline = Clock::now() + milliseconds(kMovingMs);
       !FindRibbonButton(shot_, kCaptureImage, capture) && Clock::now() < deadline;) {
    Xdo("windowfocus --sync " + mainId);
    Xdo("key --clearmodifiers alt+c");
    std::this_thread::sleep_for(milliseconds(kPollMs));
    shot_ = Grab();
  }
  return FindRibbonButton(shot_, kCaptureImage, capture);
}

}  // namespace ui_xvfb
