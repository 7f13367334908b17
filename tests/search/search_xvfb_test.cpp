// QuelmPro_Search as a process of its own on an X server that the test starts (Xvfb),
// against a simulated recorder of four channels with a recorded day, the password given on
// its standard input: the day is marked and its time line drawn at the recorded hours
// (pixels of the screen), Play and FF 2X move the shown time, a jump posted to its title
// plays the channel 5 s before the event with video on the screen, Print from the
// right-click menu through the print dialog and the system's print dialog gives a PDF of
// the picture with its texts, and Exit leaves no connection on the recorder. A backup of two channels ticked in the backup dialog, of a
// range marked on the time line, gives one AVI file per channel that ffprobe reads.
#include <gtest/gtest.h>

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
#include <cstdio>
#include <set>
#include <sstream>
#include <thread>

#include "client/core/util/systemtime.h"
#include "tests/support/command_output.h"
#include "platform/win/instance.h"
#include "search/connect_workers.h"
#include "search/search_logic.h"
#include "search/search_start.h"
#include "tests/support/registered_control.h"
#include "tests/support/xvfb.h"
#include "tests/search/search_test_support.h"
#include "tools/recorder-sim/simulator.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr int kWaitMs = 60000;
constexpr int kPollMs = 200;
// Where the dialog puts things at 1024 x 768 (window at 0, 0).
constexpr int kTimeLineX = 43, kTimeLineY = 768 - 113;
constexpr int kTrackLeft = 6, kTrackWidth = 757 - 12;
const QPoint kPlay(43 + 3 * 45 + 20, 768 - 55 + 19);
const QPoint kFastForward(43 + 6 * 45 + 20, 768 - 55 + 19);
const QPoint kExit(1024 - 40 + 20, 8 + 19);
const QRect kVideo(16, 49, 1024 - 212, 768 - 210);

int64_t TodayMidnight() {
  const QDateTime now = QDateTime::currentDateTime();
  SYSTEMTIME st{};
  TimeToSystemTime(now.toSecsSinceEpoch() + now.offsetFromUtc(), &st);
  return SystemTimeToTime(search::AtTime(st, 0, 0, 0));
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
      std::cerr << testing_support::LogTail(root_ / "program.log") << "\n";
    }
    program_.Kill(SIGKILL, 0);
    sim_.Stop();
    delete app_;
    app_ = nullptr;
    server_.Stop();
    control_.Release();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void StartProgram(const std::vector<std::string>& env = {}) {
    const fs::path dir = root_ / "program";
    fs::copy_file(VMS_SEARCH_PATH, dir / "QuelmPro_Search");
    fs::copy_file(VMS_VIRODA_PATH, dir / "Lang" / "VirOda");
    // The command line leaves the password empty; it follows on the standard input.
    const std::string line = "0\xC2\xA7Lobby\xC2\xA7" "127.0.0.1\xC2\xA7" "admin\xC2\xA7\xC2\xA7" +
                             std::to_string(sim_.RtspPort()) + "\xC2\xA7";
    ASSERT_TRUE(program_.Start("/bin/sh", {"-c", "printf '1234\\n' | exec ./QuelmPro_Search \"$1\"", "sh", line},
                               dir.string(), (root_ / "program.log").string(), -1,
                               [&] {
                                 std::vector<std::string> e = env;
                                 e.push_back("QT_LOGGING_RULES=vms.search.debug=true");
                                 return e;
                               }()));
  }

  QImage Grab() {
    QCoreApplication::processEvents();
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
  }

  std::string Log() {
    std::ifstream in(root_ / "program.log");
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
    testing_support::ProcessGroup click;
    ASSERT_TRUE(click.Start(testing_support::FindOnPath("xdotool"),
                            {"mousemove", std::to_string(p.x()), std::to_string(p.y()), "click", "1"}, "",
                            (root_ / "xdotool.log").string()));
    std::string end;
    for (int i = 0; i < 100 && click.Running(&end); ++i) std::this_thread::sleep_for(milliseconds(50));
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

  // xdotool with args on the test's X server: its standard output.
  static std::string Xdo(const std::string& args) {
    static const std::string xdotool = testing_support::FindOnPath("xdotool");
    return testing_support::CommandOutput(xdotool + " " + args + " 2>/dev/null");
  }

  // The ids of the program's visible windows (the main dialog, its dialogs and menus), or
  // of those titled exactly title.
  static std::vector<std::string> Windows(const std::string& title = {}) {
    std::istringstream ids(Xdo(title.empty() ? "search --onlyvisible --classname QuelmPro_Search"
                                             : "search --onlyvisible --name '^" + title + "$'"));
    std::vector<std::string> found;
    for (std::string id; ids >> id;) found.push_back(id);
    return found;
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
  QImage shot_;
};

TEST_F(SearchOnXvfb, SearchPlayJumpPrintAndExit) {
  // The system's print dialog proposes a PDF in the home folder on a system without
  // printers (the program's folder lies outside it).
  const fs::path home = root_ / "home";
  fs::create_directories(home);
  StartProgram({"HOME=" + home.string()});
  ASSERT_FALSE(HasFatalFailure());
  // The day's time line: recorded at 09:00 and 15:00, not at 05:00 nor at 20:00.
  ASSERT_TRUE(WaitFor([&] {
    shot_ = Grab();
    return !shot_.isNull() && Recorded(shot_, 9) && Recorded(shot_, 15);
  })) << "the time line shows no recordings";
  EXPECT_FALSE(Recorded(shot_, 5));
  EXPECT_FALSE(Recorded(shot_, 20));
  EXPECT_NE(Log().find("day result"), std::string::npos);

  // Play from the first recording, then fast forward 2X: the shown time moves.
  Click(kPlay);
  ASSERT_TRUE(WaitFor([&] {
    const auto t = ShownTimes();
    return t.size() >= 2 && t.back() > t.front() && t.front() >= today_ + 8 * 3600;
  })) << "Play does not move the shown time";
  const size_t played = ShownTimes().size();
  Click(kFastForward);
  ASSERT_TRUE(WaitFor([&] {
    const auto t = ShownTimes();
    return t.size() >= played + 3 && t.back() > t[played];
  })) << "FF 2X does not move the shown time";

  // A jump posted to the title from outside: channel 3 plays 5 s before the event.
  const int64_t event = today_ + 15 * 3600;
  ASSERT_TRUE(PostMessageByTitle("Lobby - Quelm Pro(Search)", search::UM_SEARCH_GOTO,
                                 static_cast<WPARAM>(event), 3));
  ASSERT_TRUE(WaitFor([&] {
    for (int64_t t : ShownTimes())
      if (t >= event - 5 && t < event + 60) return true;
    return false;
  })) << "the jump does not play at the event";
  EXPECT_NE(Log().find("on channel 2 from " + std::to_string(event - 5)), std::string::npos);
  ASSERT_TRUE(WaitFor([&] {
    shot_ = Grab();
    return ShowsVideo(shot_);
  })) << "no video on the screen";

  // Print from the right-click menu on the picture (Print is the third item from the
  // bottom: Exit, Lock, Print).
  const size_t shown = Windows().size();
  ASSERT_GE(shown, 1u);
  Xdo("mousemove --sync " + std::to_string(kVideo.center().x()) + " " + std::to_string(kVideo.center().y()) +
      " click 3");
  ASSERT_TRUE(WaitFor([&] { return Windows().size() > shown; })) << "no menu";
  Xdo("key Up Up Up Return");
  // The print dialog with the picture: a memo, then its Print.
  QPoint printButton, memo;
  ASSERT_TRUE(WaitFor([&] {
    return Windows("Print").size() == 1 && LoggedPoint("print dialog: Print at ", &printButton) &&
           LoggedPoint(", memo at ", &memo);
  })) << "no print dialog";
  const std::vector<std::string> printDialog = Windows("Print");
  Click(memo);
  Xdo("type --delay 20 'Gate left open at noon'");
  SaveArtifact("search_print_dialog_xvfb.png");
  Click(printButton);
  // The system's print dialog, titled "Print" as well: its Print.
  std::string systemDialog;
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& id : Windows("Print"))
      if (id != printDialog[0]) systemDialog = id;
    return !systemDialog.empty();
  })) << "no system print dialog";
  SaveArtifact("search_system_print_dialog_xvfb.png");
  Xdo("windowfocus --sync " + systemDialog + " key Return");
  const fs::path pdf = home / "print.pdf";
  ASSERT_TRUE(WaitFor([&] { return Log().find("page printed on " + pdf.string()) != std::string::npos; }))
      << "no page printed";
  search_test::PrintedLayout layout;
  search_test::ExpectPrintedPage(QString::fromStdString(pdf.string()), QString::fromStdString((root_ / "page").string()),
                                 search::GetSearchAppTitle() + QStringLiteral(" Print"), QStringLiteral("Lobby"),
                                 QStringLiteral("Gate left open at noon"), QDate::currentDate(), &layout);
  ASSERT_FALSE(HasFatalFailure());
  // The picture: the video's many colours inside its frame.
  const QRect picture = layout.Picture();
  std::set<QRgb> colours;
  for (int y = picture.top(); y < picture.bottom(); y += picture.height() / 40)
    for (int x = picture.left(); x < picture.right(); x += picture.width() / 40)
      colours.insert(layout.At(x, y).rgb());
  EXPECT_GT(colours.size(), 200u);
  // The print dialog closes with its Escape; the program goes on.
  Xdo("windowfocus --sync " + printDialog[0] + " key Escape");
  ASSERT_TRUE(WaitFor([&] { return Windows("Print").empty(); })) << "the print dialog stays";

  // Exit: the program ends and the recorder has no connection left.
  Click(kExit);
  std::string end;
  ASSERT_TRUE(WaitFor([&] { return !program_.Running(&end); }, 30000)) << "the program does not end";
  EXPECT_TRUE(WaitFor([&] { return sim_.Connections() == 0; }, 10000)) << sim_.Connections() << " connections left";
}

// ffprobe's codec and counted pictures of a file's video ("h264,N"), or its complaint.
std::string Probe(const fs::path& file) {
  return testing_support::ProbeVideo(file.string(), "stream=codec_name,nb_read_frames");
}

TEST_F(SearchOnXvfb, BackupOfTwoTickedChannels) {
  // Every channel recorded 10:00-10:01 today.
  sim_.Stop();
  config_.archive = recsim::Archive();
  config_.archive.Add(0xF, today_ + 10 * 3600, today_ + 10 * 3600 + 60);
  ASSERT_TRUE(sim_.Start(config_)) << sim_.LastError();
  const fs::path home = root_ / "home";
  fs::create_directories(home);
  StartProgram({"HOME=" + home.string()});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitFor([&] {
    shot_ = Grab();
    return !shot_.isNull() && Recorded(shot_, 10);
  })) << "the time line shows no recordings";

  // 09:30 to 10:30 marked on the time line (its upper half moves the thumb without a seek),
  // then Recording.
  auto timeLine = [](double hour) { return QPoint(kTimeLineX + kTrackLeft + int(kTrackWidth * hour / 24), kTimeLineY + 5); };
  const auto transport = [](int index) { return QPoint(43 + index * 45 + 20, 768 - 55 + 19); };
  Click(timeLine(9.5));
  Click(transport(7));  // mark in
  Click(timeLine(10.5));
  Click(transport(8));  // mark out
  const QImage before = Grab();
  Click(transport(11));  // Recording
  int dx = -1, dy = -1;
  ASSERT_TRUE(WaitFor([&] {
    const std::string log = Log();
    const size_t at = log.find("backup dialog at ");
    return at != std::string::npos && std::sscanf(log.c_str() + at + 17, "%d,%d", &dx, &dy) == 2;
  })) << "no backup dialog";
  // Channels 3 and 4 unticked, then OK.
  // The dialog is on the screen once its face differs from what lay there before.
  ASSERT_TRUE(WaitFor([&] {
    const QImage now = Grab();
    int changed = 0;
    for (int y = dy; y < dy + 340 && y < now.height(); y += 4)
      for (int x = dx; x < dx + 380 && x < now.width(); x += 4) changed += now.pixel(x, y) != before.pixel(x, y);
    return changed > 2000;
  })) << "the backup dialog is not shown";
  for (int ch : {2, 3})
    Click(QPoint(dx + 20 + ch % 4 * 88 + 8, dy + 50 + ch / 4 * 24 + 10));
  Click(QPoint(dx + 205 + 37, dy + 300 + 11));
  ASSERT_TRUE(WaitFor([&] { return Log().find("backup ended: ") != std::string::npos; }, 120000))
      << "the backup does not end";
  EXPECT_NE(Log().find("backup ended: AVI backup success."), std::string::npos);
  EXPECT_NE(Log().find("backup of channels 0x3 "), std::string::npos);

  const SYSTEMTIME day = search::DateOf(today_);
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", day.wYear, day.wMonth, day.wDay);
  const fs::path folder = home / "Storage" / "Backup" / "Lobby" / date;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].filename().string().substr(0, 5), "CH01_");
  EXPECT_EQ(files[1].filename().string().substr(0, 5), "CH02_");
  for (const fs::path& f : files) {
    EXPECT_EQ(f.extension(), ".avi");
    const std::string probe = Probe(f);
    int pictures = 0;
    ASSERT_EQ(std::sscanf(probe.c_str(), "h264,%d", &pictures), 1) << f << ": " << probe;
    EXPECT_GT(pictures, 25 * 30) << f;  // most of the recorded minute
  }
  if (const char* artifacts = getenv("VMS_TEST_ARTIFACTS")) {
    shot_ = Grab();
    shot_.save(QString::fromStdString((fs::path(artifacts) / "search_backup_xvfb.png").string()));
  }
}

}  // namespace

// Qt loads fontconfig, which keeps its configuration until the process ends.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
