// Playback, the hour view and a backup of what the operator marked, on an X server with the
// program as a process of its own against a simulated recorder, in one run of the program:
// play, pause (the frame-rate line tells no pictures), FF (it goes on from the paused
// time), 1 minute back while paused (the shown time goes back a minute), the hour view,
// Mark in and Mark out 20 s apart at the shown time while playing, Recording and OK: the
// backup dialog shows the run's progress, the run ends with "AVI backup success." and each
// channel's AVI holds the marked 20 s, as ffprobe reads it, to one position of the hour view.
// And in the day view: play from the day's start, Go to a typed time, marks and their AVIs.
#include "search/core/time_line.h"
#include "tests/search/search_xvfb_fixture.h"

namespace search_xvfb {
namespace {

// Seconds of one position of the hour view.
constexpr double kHourStep = 3600.0 / search::CTimeLine::kRange + 1;

class MarksOnXvfb : public SearchOnXvfb {
 protected:
  size_t Count(const std::string& text) {
    const std::string log = Log();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // The time of day that the last line starting with key names, on today's date (-1 none).
  int64_t LoggedTime(const std::string& key) {
    const std::string log = Log();
    const size_t at = log.rfind(key);
    int h = 0, m = 0, s = 0;
    if (at == std::string::npos || std::sscanf(log.c_str() + at + key.size(), "%d:%d:%d", &h, &m, &s) != 3)
      return -1;
    return today_ + h * 3600 + m * 60 + s;
  }
  // The shown time when the last line with key was logged: the last shown time before it.
  int64_t ShownAt(const std::string& key) {
    const std::string log = Log().substr(0, Log().rfind(key));
    const std::string shown = "shown time ";
    const size_t at = log.rfind(shown);
    int y, mo, d, h, mi, se;
    if (at == std::string::npos ||
        std::sscanf(log.c_str() + at + shown.size(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &se) != 6)
      return -1;
    return today_ + h * 3600 + mi * 60 + se;
  }
  int64_t Last() {
    const auto t = ShownTimes();
    return t.empty() ? 0 : t.back();
  }
  // Waits until the shown time has moved on by seconds from its last value.
  bool MovesOn(int seconds) {
    const int64_t from = Last();
    return WaitFor([&] { return Last() >= from + seconds; });
  }
  // Recording, then OK in the backup dialog (its face saved as dialogShot): the range the
  // run backs up, once it starts.
  void StartBackup(const std::string& dialogShot, long long* from, long long* to) {
    const QImage before = Grab();
    Click(Transport(11));
    QPoint dialog;
    ASSERT_TRUE(BackupDialogShown(before, &dialog)) << "no backup dialog";
    SaveArtifact(dialogShot);
    Click(dialog + QPoint(205 + 37, 300 + 11));
    ASSERT_TRUE(WaitFor([&] { return Log().find("backup of channels 0x3 from ") != std::string::npos; }))
        << "the backup does not start";
    const std::string log = Log();
    const size_t at = log.find("backup of channels 0x3 from ");
    ASSERT_EQ(std::sscanf(log.c_str() + at, "backup of channels 0x3 from %lld to %lld", from, to), 2);
  }
  // The files of today's backups under home, in the order of their names.
  std::vector<fs::path> BackupFiles(const fs::path& home) {
    const SYSTEMTIME day = search::DateOf(today_);
    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", day.wYear, day.wMonth, day.wDay);
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home / "Storage" / "Backup" / "Lobby" / date, ec))
      files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
  }
  // A press of the play button that pauses: the pause is logged, and the frame-rate line
  // then tells no pictures while the picture stands still.
  void Pause() {
    const size_t pauses = Count("play state 16 ");
    Click(kPlay);
    ASSERT_TRUE(WaitFor([&] { return Count("play state 16 ") > pauses; })) << "no pause";
    ASSERT_TRUE(WaitFor([&] {
      const std::string log = Log();
      const size_t line = log.rfind("frame rate line ");
      return line != std::string::npos && line > log.rfind("play state 16 ") &&
             log.compare(line + 16, 9, "FPS :   0") == 0;
    })) << "the frame-rate line tells pictures while paused";
  }
};

TEST_F(MarksOnXvfb, PlayPauseHourViewMarksAndTheirBackup) {
  // Channels 1 and 2 recorded 08:00-11:00 today.
  const fs::path home = root_ / "home";
  StartOnRecordings(0x3, today_ + 8 * 3600, today_ + 11 * 3600, home, 9);
  ASSERT_FALSE(HasFatalFailure());

  // Play from the first recording, then pause.
  Click(kPlay);
  ASSERT_TRUE(WaitFor([&] {
    const auto t = ShownTimes();
    return t.size() >= 3 && t.back() > t.front() && t.front() >= today_ + 8 * 3600;
  })) << "Play does not move the shown time";
  Pause();
  ASSERT_FALSE(HasFatalFailure());
  const int64_t paused = Last();
  const size_t shownWhilePaused = ShownTimes().size();

  // FF goes on from the paused time, at 2X, 4X, 8X, past the recording's second minute.
  Click(kFastForward);
  ASSERT_TRUE(WaitFor([&] { return ShownTimes().size() >= shownWhilePaused + 2; })) << "FF shows no time";
  const auto afterFf = ShownTimes();
  for (size_t i = shownWhilePaused; i < afterFf.size(); ++i)
    EXPECT_GE(afterFf[i], paused - 1) << "FF after the pause went back";
  Click(kFastForward);
  Click(kFastForward);
  ASSERT_TRUE(WaitFor([&] { return Last() >= today_ + 8 * 3600 + 150; })) << "FF 8X does not move on";

  // Play at 1x, pause again, then one minute back while paused.
  Click(kPlay);
  ASSERT_TRUE(MovesOn(2)) << "Play after FF does not play";
  Pause();
  ASSERT_FALSE(HasFatalFailure());
  const int64_t paused2 = Last();
  Click(Transport(1));
  ASSERT_TRUE(WaitFor([&] { return Last() == paused2 - 60; }))
      << "1 minute back while paused shows " << Last() - paused2 << " s";

  // The hour view, then play; Mark in, and Mark out 20 s later.
  Click(Transport(9));
  ASSERT_TRUE(WaitFor([&] { return Log().find("time line: hour view") != std::string::npos; }))
      << "no hour view";
  shot_ = Grab();
  SaveArtifact("search_hour_view_xvfb.png");
  Click(kPlay);
  ASSERT_TRUE(MovesOn(3)) << "Play in the hour view does not play";
  Click(Transport(7));
  ASSERT_TRUE(WaitFor([&] { return LoggedTime("mark in at ") > 0; })) << "no mark in";
  const int64_t in = LoggedTime("mark in at ");
  const int64_t shownIn = ShownAt("mark in at ");
  EXPECT_LE(std::llabs(in - shownIn), int64_t(kHourStep)) << "mark in away from the shown time";
  ASSERT_TRUE(WaitFor([&] { return Last() >= shownIn + 20; })) << "the shown time stops";
  Click(Transport(8));
  ASSERT_TRUE(WaitFor([&] { return LoggedTime("mark out at ") > 0; })) << "no mark out";
  const int64_t out = LoggedTime("mark out at ");
  const int64_t shownOut = ShownAt("mark out at ");
  EXPECT_LE(std::llabs(out - shownOut), int64_t(kHourStep)) << "mark out away from the shown time";
  EXPECT_NEAR(double(out - in), 20.0, kHourStep);
  shot_ = Grab();
  SaveArtifact("search_hour_view_marks_xvfb.png");

  // Recording, OK: the run of both channels shows its progress and ends well.
  long long from = 0, to = 0;
  StartBackup("search_marks_backup_dialog_xvfb.png", &from, &to);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(from, in);
  EXPECT_EQ(to, out);
  ASSERT_TRUE(WaitFor([&] { return Count("backup progress ") > 0 || Count("backup ended: ") > 0; }))
      << "the run shows no progress";
  shot_ = Grab();
  SaveArtifact("search_marks_backup_running_xvfb.png");
  ASSERT_TRUE(WaitFor([&] { return Log().find("backup ended: ") != std::string::npos; })) << "the run does not end";
  EXPECT_NE(Log().find("backup ended: AVI backup success."), std::string::npos);
  // Each channel's half of the bar fills while it is written.
  {
    const std::string log = Log();
    const size_t firstEnd = log.find("backup of channel 0 ended");
    ASSERT_NE(firstEnd, std::string::npos);
    std::vector<int> first, second;
    for (size_t at = log.find("backup progress "); at != std::string::npos; at = log.find("backup progress ", at + 1))
      (at < firstEnd ? first : second).push_back(std::atoi(log.c_str() + at + 16));
    EXPECT_FALSE(first.empty()) << "no progress while channel 1 is written";
    for (int p : first) EXPECT_TRUE(p > 0 && p <= 50) << p;
    EXPECT_FALSE(second.empty()) << "no progress while channel 2 is written";
    for (int p : second) EXPECT_TRUE(p >= 50 && p <= 100) << p;
  }
  ASSERT_TRUE(WaitFor([&] { return Windows(search::GetSearchAppTitle().toStdString()).size() >= 1; }))
      << "no message box";
  shot_ = Grab();
  SaveArtifact("search_marks_backup_done_xvfb.png");

  // Each channel's file holds the marked 20 s, to one position of the hour view.
  const std::vector<fs::path> files = BackupFiles(home);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].filename().string().substr(0, 5), "CH01_");
  EXPECT_EQ(files[1].filename().string().substr(0, 5), "CH02_");
  for (const fs::path& f : files) {
    const double seconds = std::atof(testing_support::ProbeVideo(f.string(), "format=duration").c_str());
    EXPECT_NEAR(seconds, 20.0, kHourStep) << f;
  }
}

// The day view, as the program opens in: Play from the day's start shows the recording's
// first second; Go to a typed 10:30:00, Mark in, 20 s of playing, Mark out, Recording and
// OK: each channel's AVI starts within 2 s of the time shown at Mark in and lasts 20 s
// (within 2), though a position of the day view stands for about two minutes.
TEST_F(MarksOnXvfb, DayViewMarksBackUpTheShownTimes) {
  const fs::path home = root_ / "home";
  StartOnRecordings(0x3, today_ + 8 * 3600, today_ + 11 * 3600, home, 9);
  ASSERT_FALSE(HasFatalFailure());

  Click(kPlay);
  ASSERT_TRUE(WaitFor([&] { return ShownTimes().size() >= 2; })) << "Play does not move the shown time";
  const int64_t first = ShownTimes().front();
  EXPECT_GE(first, today_ + 8 * 3600) << "played from before the recording";
  EXPECT_LE(first, today_ + 8 * 3600 + 2) << "the recording's first " << first - today_ - 8 * 3600
                                          << " s are skipped";
  shot_ = Grab();
  SaveArtifact("search_day_start_xvfb.png");

  // Go to 10:30:00, typed in the time search dialog.
  GoTo("103000");
  ASSERT_FALSE(HasFatalFailure());
  const int64_t at = today_ + 10 * 3600 + 30 * 60;
  ASSERT_TRUE(WaitFor([&] { return Last() >= at + 2 && Last() < at + 60; })) << "Go does not play at 10:30:00";

  // Mark in, 20 s, Mark out, in the day view.
  Click(Transport(7));
  ASSERT_TRUE(WaitFor([&] { return LoggedTime("mark in at ") > 0; })) << "no mark in";
  const int64_t shownIn = ShownAt("mark in at ");
  ASSERT_TRUE(WaitFor([&] { return Last() >= shownIn + 20; })) << "the shown time stops";
  Click(Transport(8));
  ASSERT_TRUE(WaitFor([&] { return LoggedTime("mark out at ") > 0; })) << "no mark out";
  const int64_t shownOut = ShownAt("mark out at ");
  EXPECT_EQ(Log().find("time line: hour view"), std::string::npos) << "left the day view";
  shot_ = Grab();
  SaveArtifact("search_day_view_marks_xvfb.png");

  // Recording, OK: the range is the shown times; the run ends well.
  long long from = 0, to = 0;
  StartBackup("search_day_view_backup_dialog_xvfb.png", &from, &to);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_LE(std::llabs(from - shownIn), 2) << "the backup starts " << from - shownIn << " s from Mark in";
  EXPECT_LE(std::llabs(to - shownOut), 2) << "the backup ends " << to - shownOut << " s from Mark out";
  ASSERT_TRUE(WaitFor([&] { return Log().find("backup ended: ") != std::string::npos; })) << "the run does not end";
  EXPECT_NE(Log().find("backup ended: AVI backup success."), std::string::npos);
  ASSERT_TRUE(WaitFor([&] { return Windows(search::GetSearchAppTitle().toStdString()).size() >= 1; }))
      << "no message box";
  shot_ = Grab();
  SaveArtifact("search_day_view_backup_done_xvfb.png");

  // Each channel's AVI: named for its start, within 2 s of Mark in's shown time, 20 s long.
  const std::vector<fs::path> files = BackupFiles(home);
  ASSERT_EQ(files.size(), 2u);
  for (const fs::path& f : files) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0, ch = 0;
    ASSERT_EQ(std::sscanf(f.filename().string().c_str(), "CH%d_%4d%2d%2d_%2d%2d%2d", &ch, &y, &mo, &d, &h, &mi, &se), 7)
        << f;
    const int64_t start = today_ + h * 3600 + mi * 60 + se;
    EXPECT_LE(std::llabs(start - shownIn), 2) << f << " starts " << start - shownIn << " s from Mark in";
    const double seconds = std::atof(testing_support::ProbeVideo(f.string(), "format=duration").c_str());
    EXPECT_NEAR(seconds, 20.0, 2.0) << f;
  }
}

}  // namespace
}  // namespace search_xvfb
