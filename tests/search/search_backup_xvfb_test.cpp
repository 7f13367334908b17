// Backups and the lock as an operator meets them, on an X server with the program as a
// process of its own against a simulated recorder: marks placed out before in give the
// backup dialog the range in order, and its OK starts the run; Cancel half way says that
// the backup was cancelled and names the partial file, which ffprobe reads; times typed
// as bare digits after a click into the dialog's time fields are the range backed up (the
// files named and as long as typed); the lock set from the right-click menu holds against
// the window manager's close (Alt+F4); a wrong password comes back selected for the next
// try, and once the operator unlocks the same close ends the program.
#include "tests/search/search_xvfb_fixture.h"
#include "tests/support/wm_close.h"

namespace search_xvfb {
namespace {

class BackupAndLockOnXvfb : public SearchOnXvfb {
 protected:
  // Right-click on the picture, then the menu's item that many up from the bottom.
  void MenuItemFromBottom(int up) {
    const size_t shown = Windows().size();
    Xdo("mousemove --sync " + std::to_string(kVideo.center().x()) + " " + std::to_string(kVideo.center().y()) +
        " click 3");
    ASSERT_TRUE(WaitFor([&] { return Windows().size() > shown; })) << "no menu";
    std::string keys;
    for (int i = 0; i < up; ++i) keys += " Up";
    Xdo("key" + keys + " Return");
  }
  // The lock dialog titled title: the password typed, then Return.
  void EnterPassword(const std::string& title, const std::string& password) {
    ASSERT_TRUE(WaitFor([&] { return Windows(title).size() == 1; })) << "no " << title << " dialog";
    const std::string id = Windows(title)[0];
    Xdo("windowfocus --sync " + id + " type --delay 20 '" + password + "'");
    Xdo("windowfocus --sync " + id + " key Return");
    ASSERT_TRUE(WaitFor([&] { return Windows(title).empty(); })) << "the " << title << " dialog stays";
  }
  // The play button's face, the pointer away from it.
  QImage PlayFace() {
    Xdo("mousemove --sync " + std::to_string(kVideo.center().x()) + " " + std::to_string(kVideo.center().y()));
    return Grab().copy(QRect(kPlay - QPoint(16, 16), QSize(32, 32)));
  }
  size_t Count(const std::string& text) {
    const std::string log = Log();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
};

TEST_F(BackupAndLockOnXvfb, MarksOutBeforeInACancelHalfWayAndALockThatHolds) {
  // Channels 1 and 2 recorded 10:00-10:10 today.
  const fs::path home = root_ / "home";
  StartOnRecordings(0x3, today_ + 10 * 3600, today_ + 10 * 3600 + 600, home, 10);
  ASSERT_FALSE(HasFatalFailure());
  const QImage playFace = PlayFace();  // nothing played yet

  // Mark in at 10:30, mark out at 09:30 (its upper half moves the thumb without a seek),
  // then Recording.
  auto timeLine = [](double hour) {
    return QPoint(kTimeLineX + kTrackLeft + int(kTrackWidth * hour / 24), kTimeLineY + 5);
  };
  Click(timeLine(10.5));
  Click(Transport(7));  // mark in
  Click(timeLine(9.5));
  Click(Transport(8));  // mark out
  const QImage before = Grab();
  Click(Transport(11));  // Recording
  QPoint dialog;
  ASSERT_TRUE(BackupDialogShown(before, &dialog)) << "no backup dialog";
  SaveArtifact("search_backup_marks_reversed_xvfb.png");
  // OK: the range holds the recordings, so the run starts ("No video data" before).
  Click(dialog + QPoint(205 + 37, 300 + 11));
  ASSERT_TRUE(WaitFor([&] { return Log().find("remote backup of channel 0") != std::string::npos; }))
      << "the backup does not start";
  EXPECT_EQ(Log().find("No video data"), std::string::npos);

  // Once channel 1's file grows, Cancel.
  const SYSTEMTIME day = search::DateOf(today_);
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", day.wYear, day.wMonth, day.wDay);
  const fs::path folder = home / "Storage" / "Backup" / "Lobby" / date;
  const auto files = [&] {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) found.push_back(e.path());
    std::sort(found.begin(), found.end());
    return found;
  };
  ASSERT_TRUE(WaitFor([&] {
    const auto f = files();
    std::error_code ec;
    return !f.empty() && fs::file_size(f[0], ec) > 100000;
  })) << "channel 1's file does not grow";
  SaveArtifact("search_backup_running_xvfb.png");
  Click(dialog + QPoint(205 + 75 + 10 + 37, 300 + 11));
  ASSERT_TRUE(WaitFor([&] { return Log().find("backup ended: ") != std::string::npos; }))
      << "the cancel says nothing";
  const std::string log = Log();
  const size_t said = log.find("backup ended: ");
  const std::string text = log.substr(said, log.find('\n', log.find('\n', said) + 1) - said);
  ASSERT_EQ(files().size(), 1u) << text;
  const fs::path partial = files()[0];
  EXPECT_EQ(partial.filename().string().substr(0, 5), "CH01_");
  // The range: about an hour, to the time line's resolution.
  int h = -1, m = -1, s = -1, rh = -1, rm = -1, rs = -1;
  char path[1024] = {};
  ASSERT_EQ(std::sscanf(text.c_str(), "backup ended: Backup cancelled.\nPartial file %1023[^:]: %d:%d:%d of %d:%d:%d.",
                        path, &h, &m, &s, &rh, &rm, &rs),
            7)
      << text;
  EXPECT_NEAR(rh * 3600 + rm * 60 + rs, 3600, 240) << text;
  EXPECT_EQ(fs::path(path), partial);
  const std::string probe = ProbeTimed(partial);
  double seconds = 0;
  char codec[32] = {};
  int pictures = 0;
  ASSERT_EQ(std::sscanf(probe.c_str(), "%31[^,],%d\n%lf", codec, &pictures, &seconds), 3) << probe;
  EXPECT_STREQ(codec, "h264");
  EXPECT_GT(pictures, 0);
  EXPECT_NEAR(h * 3600 + m * 60 + s, seconds, 1.0) << text;
  EXPECT_LT(seconds, 600.0);
  // The box with the text, centred on the program; Return closes it.
  ASSERT_TRUE(WaitFor([&] { return Windows(search::GetSearchAppTitle().toStdString()).size() >= 1; }))
      << "no message box";
  shot_ = Grab();
  SaveArtifact("search_backup_cancelled_xvfb.png");
  const std::string box = Windows(search::GetSearchAppTitle().toStdString()).back();
  Xdo("windowfocus --sync " + box + " key Return");
  // The search connections come back, and with them the dialog's input.
  const size_t ended = Count("search worker ended");
  ASSERT_TRUE(WaitFor([&] { return Count("search worker ended") > ended; })) << "the search does not come back";

  // Playing, then a backup of 10:01:00-10:01:20 typed into the dialog, which succeeds.
  Click(timeLine(10.05));
  Click(kPlay);
  ASSERT_TRUE(WaitFor([&] { return PlayFace() != playFace; })) << "the play button does not offer Pause";
  const size_t playing = ShownTimes().size();
  ASSERT_TRUE(WaitFor([&] { return ShownTimes().size() > playing + 1; })) << "nothing plays";
  Click(Transport(7));  // mark in
  Click(Transport(8));  // mark out
  const QImage beforeSecond = Grab();
  const size_t dialogs = Count("backup dialog at ");
  Click(Transport(11));  // Recording
  ASSERT_TRUE(WaitFor([&] { return Count("backup dialog at ") > dialogs; })) << "no second backup dialog";
  ASSERT_TRUE(BackupDialogShown(beforeSecond, &dialog)) << "no backup dialog";
  {
    const std::string log = Log();
    ASSERT_EQ(std::sscanf(log.c_str() + log.rfind("backup dialog at ") + 17, "%d,%d", &dialog.rx(), &dialog.ry()), 2);
  }
  // The pickers: start at (70, 182), end at (70, 210), 110 by 22. A click into the hour
  // section, then the digits alone: each section typed moves on to the next.
  for (const auto& [y, digits] : {std::pair{182, "100100"}, std::pair{210, "100120"}}) {
    Click(dialog + QPoint(70 + 14, y + 11));
    Xdo(std::string("type --delay 20 '") + digits + "'");
  }
  SaveArtifact("search_backup_typed_xvfb.png");
  const size_t reported = Count("backup ended: ");
  Click(dialog + QPoint(205 + 37, 300 + 11));
  ASSERT_TRUE(WaitFor([&] { return Count("backup ended: ") > reported; })) << "the backup does not end";
  ASSERT_NE(Log().find("backup ended: AVI backup success."), std::string::npos) << Log().substr(Log().rfind("backup ended: "));
  // The box says so over the dialog, still open, its bar full (the end colour to its right
  // end, no background left).
  ASSERT_TRUE(WaitFor([&] { return Windows(search::GetSearchAppTitle().toStdString()).size() >= 1; }))
      << "no message box";
  std::vector<std::string> backupDialog;
  const QRect bar(dialog + QPoint(100, 272), QSize(256, 22));
  ASSERT_TRUE(WaitFor([&] {
    shot_ = Grab();
    backupDialog = Windows("Backup");
    const QRgb end = shot_.pixel(bar.right() - 4, bar.top() + 3);
    return backupDialog.size() == 1u && qRed(end) < 60 && qGreen(end) > 200 && qBlue(end) > 200;
  })) << "the success box is not shown over the open dialog with its bar full";
  SaveArtifact("search_backup_success_xvfb.png");
  // Each channel's file starts at the typed start and holds the typed 20 seconds.
  std::vector<fs::path> typed;
  for (const fs::path& f : files())
    if (f.filename().string().find("_100100.avi") != std::string::npos) typed.push_back(f);
  ASSERT_EQ(typed.size(), 2u) << "no files of the typed range";
  for (const fs::path& f : typed) {
    SCOPED_TRACE(f.string());
    const std::string probe = ProbeTimed(f);
    ASSERT_EQ(std::sscanf(probe.c_str(), "%31[^,],%d\n%lf", codec, &pictures, &seconds), 3) << probe;
    EXPECT_NEAR(seconds, 20.0, 1.5);
  }
  EXPECT_EQ(typed[0].filename().string().substr(0, 5), "CH01_");
  EXPECT_EQ(typed[1].filename().string().substr(0, 5), "CH02_");
  const std::string success = Windows(search::GetSearchAppTitle().toStdString()).back();
  Xdo("windowfocus --sync " + success + " key Return");
  EXPECT_TRUE(WaitFor([&] { return Windows("Backup").empty(); })) << "the backup dialog stays";
  const size_t back = Count("search worker ended");
  ASSERT_TRUE(WaitFor([&] { return Count("search worker ended") > back; })) << "the search does not come back";
  // Playback stopped for the backup: the play button offers Play, and one press plays.
  EXPECT_TRUE(WaitFor([&] { return PlayFace() == playFace; })) << "the play button offers Pause";
  SaveArtifact("search_backup_after_success_xvfb.png");
  const size_t stopped = ShownTimes().size();
  Click(kPlay);
  EXPECT_TRUE(WaitFor([&] { return ShownTimes().size() > stopped + 1; })) << "one press does not play";
  EXPECT_TRUE(WaitFor([&] { return PlayFace() != playFace; })) << "the play button does not offer Pause";
  SaveArtifact("search_backup_plays_again_xvfb.png");
  Click(kPlay);  // paused again
  EXPECT_TRUE(WaitFor([&] { return PlayFace() == playFace; }));

  // Lock from the right-click menu (Lock is the second item from the bottom).
  MenuItemFromBottom(2);
  ASSERT_FALSE(HasFatalFailure());
  EnterPassword("Lock", "ab12");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitFor([&] { return Log().find("lock on") != std::string::npos; })) << "not locked";
  // The window manager's close (Alt+F4) is refused: the program and its window stay. (A
  // close sent while the password dialog is still up goes to a window that dialog blocks.)
  std::vector<std::string> main;
  ASSERT_TRUE(WaitFor([&] { return (main = Windows()).size() == 1u; })) << "the Lock dialog stays";
  ASSERT_TRUE(testing_support::CloseAsTheWindowManager(main[0]));
  ASSERT_TRUE(WaitFor([&] { return Log().find("window close refused") != std::string::npos; }))
      << "the close was not refused";
  std::string end;
  EXPECT_TRUE(program_.Running(&end)) << end;
  EXPECT_EQ(Windows(), main);
  SaveArtifact("search_locked_after_close_xvfb.png");

  // A wrong password: "Password is incorrect", and once its box is closed the entry takes
  // the next try in place of the wrong one.
  MenuItemFromBottom(2);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitFor([&] { return Windows("Unlock").size() == 1; })) << "no Unlock dialog";
  const std::string unlock = Windows("Unlock")[0];
  Xdo("windowfocus --sync " + unlock + " type --delay 20 'ab13'");
  Xdo("windowfocus --sync " + unlock + " key Return");
  ASSERT_TRUE(WaitFor([&] { return Windows("Error").size() == 1; })) << "no box for the wrong password";
  shot_ = Grab();
  SaveArtifact("search_unlock_wrong_password_xvfb.png");
  Xdo("windowfocus --sync " + Windows("Error")[0] + " key Return");
  ASSERT_TRUE(WaitFor([&] { return Windows("Error").empty(); })) << "the box stays";
  EnterPassword("Unlock", "ab12");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitFor([&] { return Log().find("lock off") != std::string::npos; })) << "not unlocked";
  ASSERT_TRUE(WaitFor([&] { return Windows() == main; })) << "the Unlock dialog stays";
  ASSERT_TRUE(testing_support::CloseAsTheWindowManager(main[0]));
  EXPECT_TRUE(WaitFor([&] { return !program_.Running(&end); }, 30000)) << "the program does not end";
}

// Without a window manager, as an operator types: the lock dialog takes the keys once it
// opens; after "Password is incorrect", closed with Return, the dialog takes the keyboard
// back and the next password typed locks.
TEST_F(BackupAndLockOnXvfb, AfterAWrongPasswordTheLockDialogTakesTheKeysAgain) {
  StartProgram({}, 0);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitFor([&] { return !Windows().empty() && Log().find("mode 3") != std::string::npos; }))
      << "no idle program";
  MenuItemFromBottom(2);
  ASSERT_FALSE(HasFatalFailure());
  std::vector<std::string> lock;
  ASSERT_TRUE(WaitFor([&] { return (lock = Windows("Lock")).size() == 1 && HasKeyboard(lock[0]); }))
      << "the Lock dialog does not take the keyboard";
  Xdo("type --delay 20 'ab'");
  Xdo("key Return");
  std::vector<std::string> box;
  ASSERT_TRUE(WaitFor([&] { return (box = Windows("Error")).size() == 1 && HasKeyboard(box[0]); }))
      << "no box for the wrong password";
  SaveArtifact("search_lock_wrong_password_xvfb.png");
  Xdo("key Return");
  ASSERT_TRUE(WaitFor([&] { return Windows("Error").empty(); })) << "the box stays";
  EXPECT_TRUE(WaitFor([&] { return HasKeyboard(lock[0]); }, 10000)) << "the Lock dialog does not take the keyboard back";
  Xdo("type --delay 20 'ab12'");
  SaveArtifact("search_lock_typed_again_xvfb.png");
  Xdo("key Return");
  ASSERT_TRUE(WaitFor([&] { return Log().find("lock on") != std::string::npos; })) << "the keys went nowhere";
  EXPECT_TRUE(WaitFor([&] { return Windows("Lock").empty(); }));
}

}  // namespace
}  // namespace search_xvfb
