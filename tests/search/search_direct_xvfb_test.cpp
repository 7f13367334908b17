// The search program on a direct device (the login id "sdvr" on its command line) as an
// operator meets it, on an X server against the simulator, which then acts as the direct
// device: Disconnect leaves the program idle, and Connect from the dialog reaches video
// again; a month search that the device answers as failed marks no day on the calendar; a
// jump to another day and to another month plays the event's channel there; a backup of
// a typed range holds the range's pictures and none of the next recording after a gap.
#include "tests/search/search_xvfb_fixture.h"

#include "tests/support/x_cursor.h"

namespace search_xvfb {
namespace {

class DirectOnXvfb : public SearchOnXvfb {
 protected:
  void SetUp() override {
    SearchOnXvfb::SetUp();
    user_ = "sdvr";
  }
  // The recorder again with the archive the test set.
  void RestartRecorder() {
    sim_.Stop();
    ASSERT_TRUE(sim_.Start(config_)) << sim_.LastError();
  }
  // The cursor over the dialog's background.
  testing_support::ShownCursor CursorOverDialog() {
    Xdo("mousemove --sync 600 25");
    return testing_support::CurrentCursor();
  }
  // The calendar's day numbers drawn in the colour of a marked day that is not selected.
  static int MarkedDayPixels(const QImage& shot) {
    const QRect calendar(1024 - 179, 768 - 356, 166, 173);
    int n = 0;
    for (int y = calendar.top(); y <= calendar.bottom(); ++y)
      for (int x = calendar.left(); x <= calendar.right(); ++x) {
        const QRgb p = shot.pixel(x, y);
        n += qRed(p) < 40 && std::abs(qGreen(p) - 132) < 30 && std::abs(qBlue(p) - 188) < 30;
      }
    return n;
  }
};

TEST_F(DirectOnXvfb, DisconnectThenConnectFromTheDialogToVideo) {
  StartProgram();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(DayShown()) << "the direct device's day is not shown";
  testing_support::ShownCursor arrow;
  ASSERT_TRUE(WaitFor([&] {
    arrow = CursorOverDialog();
    return arrow.width > 0;
  })) << "the server shows no cursor";
  SaveArtifact("search_direct_day.png");

  // The Connect button offers Disconnect: the program becomes idle, as after any end of a
  // connection, and nothing is left on the device.
  const size_t mark = LogMark();
  Click(kConnect);
  ASSERT_TRUE(WaitFor([&] { return LoggedSince(mark, "reset, reason") && LoggedSince(mark, "mode 3"); }))
      << "Disconnect leaves search mode on";
  ASSERT_TRUE(WaitFor([&] { return Windows().size() == 1u; })) << "the disconnect box stays";
  EXPECT_TRUE(WaitFor([&] { return CursorOverDialog() == arrow; })) << "the wait cursor stays";
  EXPECT_TRUE(WaitFor([&] {
    shot_ = Grab();
    return StatusTextPixels(shot_) > 100 && !Recorded(shot_, 9);
  })) << "no status text, or the day's time line stays";
  EXPECT_NE(Log().rfind("status text 0: \"Link disconnected.\""), std::string::npos);
  SaveArtifact("search_direct_disconnected.png");
  EXPECT_TRUE(WaitFor([&] { return sim_.Connections() == 0; }, 10000)) << sim_.Connections() << " connections left";

  // Connect from the dialog (the recorder's own login): searched, and Play shows video.
  const size_t again = LogMark();
  ConnectThroughDialog("Lobby", "search_direct_connect_dialog.png");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitFor([&] {
    shot_ = Grab();
    return LoggedSince(again, "day result") && Recorded(shot_, 9) && Recorded(shot_, 15);
  })) << "Connect does not search the day";
  EXPECT_TRUE(WaitFor([&] { return CursorOverDialog() == arrow; })) << "the wait cursor stays after Connect";
  Click(kPlay);
  ASSERT_TRUE(TilesMove({0, 1, 2, 3}, {})) << "no video after Connect";
  SaveArtifact("search_direct_connected_video.png");
}

TEST_F(DirectOnXvfb, AFailedMonthSearchMarksNoDay) {
  // The device stays busy for the month: its request and the five repeats of the control.
  config_.faults.busyAnswers = 6;
  RestartRecorder();
  ASSERT_FALSE(HasFatalFailure());
  StartProgram();
  ASSERT_FALSE(HasFatalFailure());
  // The day is searched after the failed month.
  ASSERT_TRUE(DayShown()) << "the day is not searched";
  shot_ = Grab();
  SaveArtifact("search_direct_failed_month.png");
  EXPECT_EQ(MarkedDayPixels(shot_), 0) << "days of the month are marked";
}

TEST_F(DirectOnXvfb, AJumpToAnotherDayAndMonthPlaysTheEvent) {
  // Besides today, 10:00-11:00 on every channel on another day of this month and on a day
  // of another month.
  const SYSTEMTIME today = search::DateOf(today_);
  const int64_t otherDay = today.wDay == 1 ? today_ + 86400 : today_ - 86400;
  const int64_t otherMonth = today_ - 40 * 86400;
  for (int64_t day : {otherDay, otherMonth}) config_.archive.Add(0xF, day + 10 * 3600, day + 11 * 3600);
  RestartRecorder();
  ASSERT_FALSE(HasFatalFailure());
  StartProgram();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(DayShown()) << "the direct device's day is not shown";

  const struct {
    int64_t day;
    int channel;
    const char* artifact;
  } jumps[] = {{otherDay, 3, "search_direct_jump_day.png"}, {otherMonth, 2, "search_direct_jump_month.png"}};
  for (const auto& j : jumps) {
    SCOPED_TRACE(j.artifact);
    const int64_t event = j.day + 10 * 3600 + 30 * 60;
    const size_t mark = LogMark();
    ASSERT_TRUE(PostMessageByTitle("Lobby - Quelm Pro(Search)", search::UM_SEARCH_GOTO, static_cast<WPARAM>(event),
                                   j.channel));
    // The day's time line (10:00-11:00, nothing at 09:00 or 15:00), then its pictures
    // from 5 s before the event on.
    ASSERT_TRUE(WaitFor([&] {
      shot_ = Grab();
      return LoggedSince(mark, "day result") && Recorded(shot_, 10.5) && !Recorded(shot_, 9) && !Recorded(shot_, 15);
    })) << "the jump does not search the event's day";
    ASSERT_TRUE(WaitFor([&] {
      const auto t = ShownTimes();
      int after = 0;
      for (int64_t s : t) after += s >= event - 5 && s < event + 60;
      return after >= 3;
    })) << "the jump does not play at the event";
    ASSERT_TRUE(WaitFor([&] {
      shot_ = Grab();
      return ShowsVideo(shot_);
    })) << "no video on the screen";
    // The channel alone, its pictures moving.
    EXPECT_TRUE(TilesMove({-1}, {})) << "the picture stands still";
    SaveArtifact(j.artifact);
  }
}

TEST_F(DirectOnXvfb, ABackupHoldsTheTypedRangeAndNothingAfterIt) {
  // Channel 1 recorded 10:00:00-10:00:10, then again from 14:00 after a gap.
  config_.archive = recsim::Archive();
  config_.archive.Add(0x1, today_ + 10 * 3600, today_ + 10 * 3600 + 10);
  config_.archive.Add(0x1, today_ + 14 * 3600, today_ + 15 * 3600);
  RestartRecorder();
  ASSERT_FALSE(HasFatalFailure());
  const fs::path home = root_ / "home";
  StartShowing(home, {14.5});
  ASSERT_FALSE(HasFatalFailure());

  // Marks at 10:00 (its upper half moves the thumb without a seek), Recording, and the
  // range 10:00:00-10:00:10 typed into the dialog, then OK.
  const QPoint atTen(kTimeLineX + kTrackLeft + int(kTrackWidth * 10.0 / 24), kTimeLineY + 5);
  Click(atTen);
  Click(Transport(7));  // mark in
  Click(Transport(8));  // mark out
  const QImage before = Grab();
  Click(Transport(11));  // Recording
  QPoint dialog;
  ASSERT_TRUE(BackupDialogShown(before, &dialog)) << "no backup dialog";
  for (const auto& [y, digits] : {std::pair{182, "100000"}, std::pair{210, "100010"}}) {
    Click(dialog + QPoint(70 + 14, y + 11));
    Xdo(std::string("type --delay 20 '") + digits + "'");
  }
  SaveArtifact("search_direct_backup_typed.png");
  Click(dialog + QPoint(205 + 37, 300 + 11));
  ASSERT_TRUE(WaitFor([&] { return Log().find("backup ended: ") != std::string::npos; }, 120000))
      << "the backup does not end";
  EXPECT_NE(Log().find("backup ended: AVI backup success."), std::string::npos);
  ASSERT_TRUE(WaitFor([&] { return Windows(search::GetSearchAppTitle().toStdString()).size() >= 1; }))
      << "no message box";
  SaveArtifact("search_direct_backup_success.png");

  const SYSTEMTIME day = search::DateOf(today_);
  char date[32], name[64];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", day.wYear, day.wMonth, day.wDay);
  std::snprintf(name, sizeof name, "CH01_%04d%02d%02d_100000.avi", day.wYear, day.wMonth, day.wDay);
  const fs::path file = home / "Storage" / "Backup" / "Lobby" / date / name;
  ASSERT_TRUE(fs::exists(file)) << file;
  // Ten seconds at 25 pictures a second: no fewer, and none of 14:00's.
  const std::string probe = ProbeTimed(file);
  char codec[32] = {};
  int pictures = 0;
  double seconds = 0;
  ASSERT_EQ(std::sscanf(probe.c_str(), "%31[^,],%d\n%lf", codec, &pictures, &seconds), 3) << probe;
  EXPECT_STREQ(codec, "h264");
  EXPECT_EQ(pictures, 250);
  EXPECT_NEAR(seconds, 10.0, 0.05);
}

}  // namespace
}  // namespace search_xvfb
