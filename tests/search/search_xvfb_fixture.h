// The search program as a process of its own on an X server that the test starts (Xvfb),
// against a simulated recorder in the test process, driven by clicks and keys (xdotool's
// command lines, run by the test process itself over one X connection: x_driver.h): the
// fixture the journeys share. Each journey file is a test program of its own.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <cstdio>
#include <set>
#include <sstream>
#include <thread>

#include "client/core/util/systemtime.h"
#include "client/widgets/cal_wnd.h"
#include "tests/support/command_output.h"
#include "platform/win/instance.h"
#include "search/core/connect_workers.h"
#include "search/core/search_logic.h"
#include "search/core/search_start.h"
#include "tests/support/registered_control.h"
#include "tests/support/x_driver.h"
#include "tests/support/xvfb.h"
#include "tests/search/search_test_support.h"
#include "tools/recorder-sim/simulator.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace search_xvfb {


constexpr int kWaitMs = 60000;
constexpr int kPollMs = 200;
// Where the dialog puts things at 1024 x 768 (window at 0, 0).
constexpr int kTimeLineX = 43, kTimeLineY = 768 - 113;
constexpr int kTrackLeft = 6, kTrackWidth = 757 - 12;
const QPoint kPlay(43 + 3 * 45 + 20, 768 - 55 + 19);
const QPoint kFastForward(43 + 6 * 45 + 20, 768 - 55 + 19);
const QPoint kExit(1024 - search::kColumn3 + 20, 4 + 19);
const QPoint kConnect(1024 - search::kColumn0 + 20, 160 + 19);
const QRect kVideo(16, 49, 1024 - 212, 768 - 210);

// ffprobe's codec, counted pictures and duration of a file's video, or its complaint.
inline std::string ProbeTimed(const fs::path& file) {
  return testing_support::ProbeVideo(file.string(), "stream=codec_name,nb_read_frames:format=duration");
}

inline int64_t TodayMidnight() {
  const QDateTime now = QDateTime::currentDateTime();
  SYSTEMTIME st{};
  TimeToSystemTime(now.toSecsSinceEpoch() + now.offsetFromUtc(), &st);
  return SystemTimeToTime(search::AtTime(st, 0, 0, 0));
}

// The cell of a day of the calendar's month, on the screen.
inline QPoint DayOnCalendar(int64_t t) {
  const SYSTEMTIME day = search::DateOf(t);
  const client::CalGeometry g = client::ComputeCalGeometry(166, 173);
  const int cell = client::CalMonthOffset(day) + day.wDay - 1;
  return QPoint(1024 - 179, 768 - 356) + QPoint(g.leftMargin + (cell % 7) * g.cellWidth + g.cellWidth / 2,
                                                g.gridTop + (cell / 7) * g.cellHeight + g.cellHeight / 2);
}

// The captions the control was last given (channel: caption) and the layout it last took,
// from its own account in the program's log (it tells each change).
struct ViewState {
  std::map<int, std::string> captions;
  int layout = 0;
};
inline ViewState ViewOf(const std::string& log) {
  ViewState v;
  for (size_t at = log.find("caption "); at != std::string::npos; at = log.find("caption ", at + 1)) {
    int ch = -1;
    char text[64] = {};
    if (std::sscanf(log.c_str() + at, "caption %d: \"%63[^\"]\"", &ch, text) == 2) v.captions[ch] = text;
  }
  for (size_t at = log.find("layout of "); at != std::string::npos; at = log.find("layout of ", at + 1))
    std::sscanf(log.c_str() + at, "layout of %d screens", &v.layout);
  return v;
}

class SearchOnXvfb : public testing::Test {
 protected:
  void SetUp() override {
    const char* clips = getenv("VMS_CLIP_DIR");
    ASSERT_NE(clips, nullptr) << "VMS_CLIP_DIR is not set: run tests/clips/make_clips.sh";
    if (testing_support::FindOnPath("xdotool").empty()) GTEST_SKIP() << "xdotool is missing";
    root_ = fs::temp_directory_path() / ("vms-search-xvfb-" + std::to_string(getpid()));
    fs::remove_all(root_);
    for (const char* sub : {"program/Lang", "runtime", "instance"}) fs::create_directories(root_ / sub);
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
    fs::permissions(root_ / "instance", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    setenv("VMS_INSTANCE_DIR", (root_ / "instance").c_str(), 1);
    std::string error;
    ASSERT_TRUE(server_.Start((root_ / "xvfb.log").string(), &error)) << error;
    setenv("DISPLAY", server_.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "search-xvfb-tests";
    static char* argv[] = {name, nullptr};
    app_ = new QGuiApplication(argc, argv);
    ASSERT_TRUE(control_.Register(YOLCTRL_PATH, "search-xvfb", &error)) << error;

    // Channels 1-4 recorded 08:00-12:00 today, channels 1 and 3 also 14:00-18:00.
    today_ = TodayMidnight();
    config_.channels = 4;
    config_.version = 12;
    config_.clip = std::string(clips) + "/cif.h264";
    config_.archive.Add(0xF, today_ + 8 * 3600, today_ + 12 * 3600);
    config_.archive.Add(0x5, today_ + 14 * 3600, today_ + 18 * 3600);
    ASSERT_TRUE(sim_.Start(config_)) << sim_.LastError();
  }

  void TearDown() override {
    if (HasFailure()) {
      if (!shot_.isNull()) shot_.save(QString::fromStdString((fs::current_path() / "search_xvfb.png").string()));
      std::error_code ec;
      fs::copy_file(log_, fs::current_path() / "search_xvfb.log", fs::copy_options::overwrite_existing, ec);
      std::cerr << testing_support::LogTail(log_) << "\n";
    }
    program_.Kill(SIGKILL, 0);
    sim_.Stop();
    delete app_;
    app_ = nullptr;
    testing_support::XDriver::Release();
    server_.Stop();
    control_.Release();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The program with a command line for the site at port, its password on the standard
  // input as the clients give it; port 0 starts it without a command line.
  void StartProgram(const std::vector<std::string>& env = {}, int port = -1, const std::string& password = "1234") {
    const fs::path dir = root_ / "program";
    fs::copy_file(VMS_SEARCH_PATH, dir / "QuelmPro_Search", fs::copy_options::skip_existing);
    fs::copy_file(VMS_VIRODA_PATH, dir / "Lang" / "VirOda", fs::copy_options::skip_existing);
    if (port < 0) port = sim_.RtspPort();
    // The command line leaves the password empty; it follows on the standard input.
    const std::string line = port == 0 ? std::string()
                                       : std::to_string(language_) + "\xC2\xA7Lobby\xC2\xA7" "127.0.0.1\xC2\xA7" + user_ + "\xC2\xA7\xC2\xA7" +
                                             std::to_string(port) + "\xC2\xA7";
    program_.Kill(SIGKILL, 0);
    log_ = root_ / ("program-" + std::to_string(++runs_) + ".log");
    ASSERT_TRUE(program_.Start("/bin/sh",
                               {"-c", "printf '%s\\n' \"$2\" | exec ./QuelmPro_Search ${1:+\"$1\"}", "sh", line, password},
                               dir.string(), log_.string(), -1, [&] {
                                 std::vector<std::string> e = env;
                                 // The program's own lines and the control's (captions, status
                                 // texts, layouts, backups), which the journeys read.
                                 e.push_back("QT_LOGGING_RULES=vms.search.debug=true;vms.yolctrl.info=true");
                                 return e;
                               }()));
  }

  QImage Grab() {
    QCoreApplication::processEvents();
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
  }

  std::string Log() {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The shown times the program logged, as Unix seconds.
  std::vector<int64_t> ShownTimes() {
    std::vector<int64_t> times;
    const std::string log = Log();
    const std::string key = "shown time ";
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
      int y, mo, d, h, mi, se;
      if (std::sscanf(log.c_str() + at + key.size(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &se) != 6)
        continue;
      SYSTEMTIME st{};
      st.wYear = uint16_t(y); st.wMonth = uint16_t(mo); st.wDay = uint16_t(d);
      st.wHour = uint16_t(h); st.wMinute = uint16_t(mi); st.wSecond = uint16_t(se);
      times.push_back(SystemTimeToTime(st));
    }
    return times;
  }

  bool WaitFor(const std::function<bool()>& pred, int ms = kWaitMs) {
    for (const auto deadline = Clock::now() + milliseconds(ms); Clock::now() < deadline;) {
      std::string end;
      if (!program_.Running(&end)) return pred();
      if (pred()) return true;
      std::this_thread::sleep_for(milliseconds(kPollMs));
    }
    return pred();
  }

  void Click(const QPoint& p) {
    ASSERT_TRUE(testing_support::RunXdo("mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1"));
  }

  // Waits until the day's time line shows the recording at 09:00 (shot_ is the screen).
  bool DayShown() {
    return WaitFor([&] {
      shot_ = Grab();
      return !shot_.isNull() && Recorded(shot_, 9);
    });
  }

  // The time line's bar pixel at hour h (the recorded colour or not).
  bool Recorded(const QImage& shot, double hour) {
    const int x = kTimeLineX + kTrackLeft + int(kTrackWidth * hour / 24);
    const int y = kTimeLineY + 26 - 3;
    return shot.pixel(x, y) == 0xFF2998FC;
  }

  // Video: many colours in the video area.
  bool ShowsVideo(const QImage& shot) {
    std::set<QRgb> colours;
    for (int y = kVideo.top(); y < kVideo.bottom(); y += 7)
      for (int x = kVideo.left(); x < kVideo.right(); x += 7) colours.insert(shot.pixel(x, y));
    return colours.size() > 200;
  }

  // xdotool's command line args on the test's X server: what xdotool prints.
  static std::string Xdo(const std::string& args) { return testing_support::XdoOutput(args); }

  // The ids of the program's visible windows (the main dialog, its dialogs and menus), or
  // of those titled exactly title.
  static std::vector<std::string> Windows(const std::string& title = {}) {
    std::istringstream ids(Xdo(title.empty() ? "search --onlyvisible --classname QuelmPro_Search"
                                             : "search --onlyvisible --name '^" + title + "$'"));
    std::vector<std::string> found;
    for (std::string id; ids >> id;) found.push_back(id);
    return found;
  }

  // Go to a time (hhmmss, "103000") typed into the time search dialog, then its Go.
  void GoTo(const std::string& hhmmss) {
    Click(Transport(10));
    QPoint go;
    ASSERT_TRUE(WaitFor([&] { return LoggedPoint(", Go at ", &go); })) << "no time search dialog";
    std::vector<std::string> dialog;
    ASSERT_TRUE(WaitFor([&] { return (dialog = Windows("Time search")).size() == 1; }));
    Xdo("windowfocus --sync " + dialog[0]);
    Xdo("type --delay 80 '" + hhmmss + "'");
    const std::string typed = hhmmss.substr(0, 2) + ":" + hhmmss.substr(2, 2) + ":" + hhmmss.substr(4, 2);
    ASSERT_TRUE(WaitFor([&] { return Log().find("time search dialog: " + typed) != std::string::npos; }))
        << "the time is not typed";
    Click(go);
  }

  // The window id has the keyboard.
  static bool HasKeyboard(const std::string& id) {
    std::istringstream out(Xdo("getwindowfocus"));
    std::string w;
    return out >> w && w == id;
  }

  // The main window's place on the screen (the visible window of the program's size).
  static QPoint MainWindowAt(const QSize& size = QSize(1024, 768)) {
    for (const std::string& id : Windows()) {
      int x = 0, y = 0, w = 0, h = 0;
      const std::string g = Xdo("getwindowgeometry --shell " + id);
      const size_t at = g.find("X=");
      if (at != std::string::npos && std::sscanf(g.c_str() + at, "X=%d Y=%d WIDTH=%d HEIGHT=%d", &x, &y, &w, &h) == 4 &&
          QSize(w, h) == size)
        return QPoint(x, y);
    }
    return QPoint(-10000, -10000);
  }

  // The first "x,y" after key in the program's log.
  bool LoggedPoint(const std::string& key, QPoint* p) {
    const std::string log = Log();
    const size_t at = log.find(key);
    int x = 0, y = 0;
    if (at == std::string::npos || std::sscanf(log.c_str() + at + key.size(), "%d,%d", &x, &y) != 2) return false;
    *p = QPoint(x, y);
    return true;
  }

  // The places of the Connect dialog's boxes and its OK, as the dialog logged them when it
  // was last shown.
  struct ConnectPlaces {
    QPoint site, address, port, id, password, ok;
  };
  bool ConnectDialogPlaces(ConnectPlaces* c) {
    const std::string log = Log();
    const size_t at = log.rfind("connect dialog: site at ");
    if (at == std::string::npos) return false;
    QPoint* const points[] = {&c->site, &c->address, &c->port, &c->id, &c->password, &c->ok};
    int v[12] = {};
    if (std::sscanf(log.c_str() + at,
                    "connect dialog: site at %d,%d, address at %d,%d, port at %d,%d, ID at %d,%d, password at %d,%d, "
                    "OK at %d,%d",
                    &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11]) != 12)
      return false;
    for (int i = 0; i < 6; ++i) *points[i] = QPoint(v[2 * i], v[2 * i + 1]);
    return true;
  }
  // A window of the program's besides those of before has the keyboard: a dialog just
  // opened. The program gives a dialog the keyboard once it has seen it mapped, after it
  // logged its places: clicks and keys sent before then reach the window behind it.
  static bool NewWindowHasKeyboard(const std::vector<std::string>& before) {
    for (const std::string& id : Windows())
      if (std::find(before.begin(), before.end(), id) == before.end() && HasKeyboard(id)) return true;
    return false;
  }
  // Connect: the Connect button opens the dialog; site, address, port, ID and password
  // typed into it once it has the keyboard, then OK.
  void ConnectThroughDialog(const std::string& site, const std::string& artifact) {
    const size_t mark = LogMark();
    const std::vector<std::string> before = Windows();
    Click(kConnect);
    ConnectPlaces places;
    ASSERT_TRUE(WaitFor([&] { return LoggedSince(mark, "connect dialog: ") && ConnectDialogPlaces(&places); }))
        << "the Connect button opens no connect dialog";
    ASSERT_TRUE(WaitFor([&] { return NewWindowHasKeyboard(before); })) << "the connect dialog does not take the keyboard";
    Fill(places.site, site);
    Fill(places.address, "127.0.0.1");
    Fill(places.port, std::to_string(sim_.RtspPort()));
    Fill(places.id, "admin");
    Fill(places.password, "1234");
    SaveArtifact(artifact);
    Click(places.ok);
  }
  // Logs since the mark: the log's length when taken.
  size_t LogMark() { return Log().size(); }
  bool LoggedSince(size_t mark, const std::string& text) { return Log().find(text, mark) != std::string::npos; }

  // The four screens of the 4-screen view (quarters of the video area), inside their
  // borders and captions; -1 stands for the whole area.
  static QRect Tile(int k) {
    if (k < 0) return kVideo.adjusted(40, 40, -40, -40);
    const int w = kVideo.width() / 2, h = kVideo.height() / 2;
    return QRect(kVideo.left() + (k % 2) * w + 30, kVideo.top() + (k / 2) * h + 40, w - 60, h - 70);
  }
  static bool SameArea(const QImage& a, const QImage& b, const QRect& r) {
    for (int y = r.top(); y <= r.bottom(); y += 3)
      for (int x = r.left(); x <= r.right(); x += 3)
        if (a.pixel(x, y) != b.pixel(x, y)) return false;
    return true;
  }
  // Waits for three grabs after another in which each tile of moving shows a new picture
  // and each tile of still the same one; the last grab is kept.
  bool TilesMove(const std::vector<int>& moving, const std::vector<int>& still, int ms = kWaitMs) {
    int streak = 0;
    QImage before = Grab();
    return WaitFor([&] {
      const QImage now = Grab();
      bool ok = true;
      for (int k : moving) ok = ok && !SameArea(before, now, Tile(k));
      for (int k : still) ok = ok && SameArea(before, now, Tile(k));
      streak = ok ? streak + 1 : 0;
      before = now;
      shot_ = now;
      return streak >= 3;
    }, ms);
  }
  // The colours of a tile: the clip's pattern has hundreds, the no-video picture a few.
  static size_t TileColours(const QImage& shot, int k) {
    std::set<QRgb> colours;
    const QRect r = Tile(k);
    for (int y = r.top(); y <= r.bottom(); y += 5)
      for (int x = r.left(); x <= r.right(); x += 5) colours.insert(shot.pixel(x, y));
    return colours.size();
  }
  // A button of the dialog (1024 x 768 at 0, 0).
  static QPoint ChannelButton(int index) {
    const search::ButtonPlace p = search::ChannelButtonPlace(index);
    return QPoint(1024 - p.right + 20, p.top + 19);
  }
  // The 4-screen button of a recorder of channels.
  static QPoint FourScreens(int channels = 4) {
    search::ChannelButtonLayout l;
    search::LayoutForChannelCount(channels, &l);
    return QPoint(1024 - l.split4.right + 20, l.split4.top + 19);
  }
  static QPoint Transport(int index) { return QPoint(43 + index * 45 + 20, 768 - 55 + 19); }
  // The status text's yellow pixels in the bottom left of the video area.
  static int StatusTextPixels(const QImage& shot) {
    int n = 0;
    for (int y = kVideo.bottom() - 40; y <= kVideo.bottom(); ++y)
      for (int x = kVideo.left(); x < kVideo.left() + 320; ++x) {
        const QRgb p = shot.pixel(x, y);
        n += qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 80;
      }
    return n;
  }
  // Clicks a point and types text over what the field held.
  void Fill(const QPoint& field, const std::string& text) {
    Click(field);
    Xdo("key --clearmodifiers ctrl+a");
    Xdo("type --delay 20 '" + text + "'");
  }

  // The recorder with only channels mask recorded from..to (Unix seconds), and the program
  // started for it with home as its home folder, once its time line shows the recording at
  // hour.
  void StartOnRecordings(uint32_t mask, int64_t from, int64_t to, const fs::path& home, double hour) {
    sim_.Stop();
    config_.archive = recsim::Archive();
    config_.archive.Add(mask, from, to);
    ASSERT_TRUE(sim_.Start(config_)) << sim_.LastError();
    StartShowing(home, {hour});
  }

  // The program started with home as its home folder, once its time line shows recordings
  // at each of hours.
  void StartShowing(const fs::path& home, std::initializer_list<double> hours) {
    fs::create_directories(home);
    StartProgram({"HOME=" + home.string()});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitFor([&] {
      shot_ = Grab();
      if (shot_.isNull()) return false;
      for (const double hour : hours) {
        if (!Recorded(shot_, hour)) return false;
      }
      return true;
    })) << "the time line shows no recordings";
  }

  // The backup dialog's place, once the program logged it and the dialog's face differs
  // from what lay there before.
  bool BackupDialogShown(const QImage& before, QPoint* at) {
    return WaitFor([&] { return LoggedPoint("backup dialog at ", at); }) && WaitFor([&] {
             const QImage now = Grab();
             int changed = 0;
             for (int y = at->y(); y < at->y() + 340 && y < now.height(); y += 4)
               for (int x = at->x(); x < at->x() + 380 && x < now.width(); x += 4)
                 changed += now.pixel(x, y) != before.pixel(x, y);
             return changed > 2000;
           });
  }

  void SaveArtifact(const std::string& name) {
    if (const char* artifacts = getenv("VMS_TEST_ARTIFACTS"))
      Grab().save(QString::fromStdString((fs::path(artifacts) / name).string()));
  }

  fs::path root_;
  testing_support::XvfbServer server_;
  testing_support::ProcessGroup program_;
  QGuiApplication* app_ = nullptr;
  testing_support::RegisteredControl control_;
  recsim::Simulator sim_;
  recsim::SiteConfig config_;
  int64_t today_ = 0;
  int language_ = 0;  // the command line's language index (1 Russian)
  std::string user_ = "admin";  // the command line's login id ("sdvr": the direct device)
  QImage shot_;
  fs::path log_;
  int runs_ = 0;
};

}  // namespace search_xvfb

// Fontconfig keeps its caches to the end of the process.
extern "C" __attribute__((weak, visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
