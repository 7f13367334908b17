// QuelmPro_Search on the day daylight saving ends, on an X server that the test starts
// (Xvfb), against a simulated recorder whose clock runs on standard time all year and whose
// day table of that day has 25 rows: 02:00-03:00 runs twice, the second pass in row 3.
// Driven by clicks and keys as an operator would (xdotool): the time line shows 25 hours
// with the recordings in their rows, a seek and Play at the same place ask the recorder
// for the same recorded time (the second pass of 02, shown primed), a seek while playing
// goes on from its place, Go back with "DLS Endtime" ticked plays the second pass, and a
// minute jump from a still picture goes from one pass into the other.
#include "tests/search/search_xvfb_fixture.h"

namespace search_xvfb {
namespace {

class DstDayOnXvfb : public SearchOnXvfb {
 protected:
  void SetUp() override {
    SearchOnXvfb::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Today the clocks go back at 03:00 daylight time; they went forward on a day of the
    // same year, a month before or after.
    sim_.Stop();
    const int year = search::DateOf(today_).wYear;
    int64_t begin = today_ - 30 * 86400 + 2 * 3600;
    if (search::DateOf(begin).wYear != year) begin = today_ + 30 * 86400 + 2 * 3600;
    config_.archive.SetDst({begin, today_ + 3 * 3600});
    // Recorded 01:00-04:00 of the device's clock: rows 2 (02 first pass), 3 (02 second
    // pass) and 4 (03); and, as the fixture has it, 08:00-12:00 (rows 9-12) and
    // 14:00-18:00 on channels 1 and 3 (rows 15-18).
    config_.archive.Add(0xF, today_ + 1 * 3600, today_ + 4 * 3600);
    ASSERT_TRUE(sim_.Start(config_)) << sim_.LastError();
  }

  // The time line's pixel at the middle of row r of the 25-hour day.
  bool RecordedRow(const QImage& shot, int row) {
    const int x = kTimeLineX + kTrackLeft + kTrackWidth * (2 * row + 1) / 50;
    return shot.pixel(x, kTimeLineY + 26 - 3) == 0xFF2998FC;
  }

  // The program started: it searches the day as a day of 25 hours and its time line shows
  // the recordings of rows 3 and 9 (the screen read in shot_).
  void StartOnTheDay() {
    StartProgram();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitFor([&] { return Log().find("day result " + Date() + ": 25 rows") != std::string::npos; }))
        << "the day is not searched as a day of 25 hours";
    ASSERT_TRUE(WaitFor([&] {
      shot_ = Grab();
      return RecordedRow(shot_, 3) && RecordedRow(shot_, 9);
    })) << "the time line shows no recordings";
  }

  // A press on the time line's lower part (it seeks) at the time of the 25-hour day.
  void SeekAt(int row, int minute) {
    search::TimeLineView view;
    view.range = kTrackWidth;
    view.repeatedHour = 3;
    const int p = search::TimeToPosition(row, minute, 0, view, false);
    Click(QPoint(kTimeLineX + p + 6, kTimeLineY + 24));
  }

  // The first number after key logged after offset; 0 when none.
  int64_t LoggedAfter(const std::string& key, size_t offset, size_t* at = nullptr) {
    const std::string log = Log();
    const size_t found = log.find(key, offset);
    long long v = 0;
    if (found == std::string::npos || std::sscanf(log.c_str() + found + key.size(), "%lld", &v) != 1) return 0;
    if (at) *at = found;
    return v;
  }

  // The day's date as the program shows it, and a shown time of hour h (primed) after offset.
  std::string Date() const {
    const SYSTEMTIME d = search::DateOf(today_);
    return QString::asprintf("%d-%02d-%02d", d.wYear, d.wMonth, d.wDay).toStdString();
  }
  bool ShownAfter(size_t offset, const std::string& hour) {
    return Log().find("shown time " + Date() + " " + hour, offset) != std::string::npos;
  }
  // Whether a shown time of hour h is logged from offset on and before end.
  bool ShownBetween(size_t offset, size_t end, const std::string& hour) {
    const size_t found = Log().find("shown time " + Date() + " " + hour, offset);
    return found != std::string::npos && found < end;
  }
};

TEST_F(DstDayOnXvfb, SeekPlayAndGoBackOnTheDayDaylightSavingEnds) {
  StartOnTheDay();
  ASSERT_FALSE(HasFatalFailure());
  // The time line counts 25 rows: the recorded rows 2-4, 9-12 and 15-18, not 1, 6 and 20.
  for (int row : {2, 3, 4, 9, 12, 15, 18}) EXPECT_TRUE(RecordedRow(shot_, row)) << "row " << row;
  for (int row : {1, 6, 20}) EXPECT_FALSE(RecordedRow(shot_, row)) << "row " << row;
  SaveArtifact("search_dst_day.png");

  // A seek at 02:27 of the second pass (row 3) while paused shows the place's time, primed;
  // Play there asks for the recorded time the seek computed, which the recorder holds at
  // 02:27 of its clock.
  size_t from = Log().size();
  SeekAt(3, 30);
  size_t at = 0;
  int64_t seek = 0;
  ASSERT_TRUE(WaitFor([&] { return (seek = LoggedAfter("seek to ", from, &at)) != 0; })) << "no seek";
  EXPECT_NEAR(seek, today_ + 2 * 3600 + 30 * 60, 300);
  EXPECT_NE(Log().find("shown " + Date() + " 02'", at), std::string::npos) << "the seek's time is not primed";
  from = Log().size();
  Click(kPlay);
  int64_t played = 0;
  ASSERT_TRUE(WaitFor([&] { return (played = LoggedAfter("play state 1 on channel 0 from ", from)) != 0; }))
      << "Play asks for nothing";
  // The same place, or the next step of the time line (two minutes) where the recording is.
  EXPECT_GE(played, seek);
  EXPECT_LE(played, seek + 130);
  ASSERT_TRUE(WaitFor([&] { return ShownAfter(from, "02'"); })) << "playback is not shown in the second pass";
  ASSERT_TRUE(WaitFor([&] {
    shot_ = Grab();
    return ShowsVideo(shot_);
  })) << "no pictures";
  SaveArtifact("search_dst_play_second_pass.png");

  // A seek while playing, to 03:27 (row 4): the recorder is asked for 03:27 of its clock,
  // which is the time shown from there on. Until the seek is handled the times of the
  // second pass go on; once the seek shows its place, no report of the old place may.
  from = Log().size();
  SeekAt(4, 30);
  int64_t sought = 0;
  ASSERT_TRUE(WaitFor([&] { return (sought = LoggedAfter("play state 1 on channel 0 from ", from)) != 0; }))
      << "the seek while playing asks for nothing";
  EXPECT_NEAR(sought, today_ + 3 * 3600 + 30 * 60, 300);
  size_t seekShown = 0;
  ASSERT_TRUE(WaitFor([&] { return LoggedAfter("seek to ", from, &seekShown) != 0; })) << "the seek is not shown";
  EXPECT_NE(Log().find("shown " + Date() + " 03:", seekShown), std::string::npos) << "the seek shows another time";
  ASSERT_TRUE(WaitFor([&] { return ShownAfter(seekShown, "03:"); })) << "playback does not go on from the seek";
  SaveArtifact("search_dst_seek_playing.png");

  // Go back to 02:30 with "DLS Endtime" ticked: the second pass is played.
  Click(Transport(10));
  QPoint time, go, box;
  ASSERT_TRUE(WaitFor([&] {
    return LoggedPoint("time search dialog: time at ", &time) && LoggedPoint(", Go at ", &go) &&
           LoggedPoint("DLS Endtime at ", &box);
  })) << "no time search dialog with its DLS Endtime box";
  std::vector<std::string> dialog;
  ASSERT_TRUE(WaitFor([&] { return (dialog = Windows("Time search")).size() == 1; }));
  Xdo("windowfocus --sync " + dialog[0]);
  Xdo("type --delay 80 '023000'");
  ASSERT_TRUE(WaitFor([&] { return Log().find("time search dialog: 02:30:00") != std::string::npos; }))
      << "the time is not typed";
  Click(box);
  ASSERT_TRUE(WaitFor([&] {
    shot_ = Grab();
    return Windows("Time search").size() == 1;
  }));
  SaveArtifact("search_dst_goback_ticked.png");
  from = Log().size();
  EXPECT_FALSE(ShownBetween(seekShown, from, "02'")) << "the shown time steps back to before the seek";
  Click(go);
  ASSERT_TRUE(WaitFor([&] { return LoggedAfter("play state 1 on channel 0 from ", from) != 0; }))
      << "Go asks for nothing";
  EXPECT_EQ(LoggedAfter("play state 1 on channel 0 from ", from), today_ + 2 * 3600 + 30 * 60)
      << "Go with DLS Endtime ticked does not ask for the second pass of 02:30";
  ASSERT_TRUE(WaitFor([&] { return ShownAfter(from, "02':3"); })) << "the second pass is not shown";
  ASSERT_TRUE(WaitFor([&] {
    shot_ = Grab();
    return ShowsVideo(shot_);
  }));
  SaveArtifact("search_dst_goback_second_pass.png");
}

// A still picture at the end of the repeated hour's first pass (02:59:11), a minute on: the
// recorder is asked for a minute of its own clock on, which is the second pass (02':00:11,
// primed on the screen); a minute back from there is the first pass again.
TEST_F(DstDayOnXvfb, MinuteJumpsFromAStillPictureCrossThePasses) {
  StartOnTheDay();
  ASSERT_FALSE(HasFatalFailure());

  // The time line's step before row 3 is 02:59:11 of the first pass: 01:59:11 of the
  // recorder's clock.
  size_t from = Log().size();
  SeekAt(3, 0);
  size_t at = 0;
  ASSERT_TRUE(WaitFor([&] { return LoggedAfter("seek to ", from, &at) != 0; })) << "no seek";
  EXPECT_EQ(LoggedAfter("seek to ", from), today_ + 1 * 3600 + 59 * 60 + 11);
  EXPECT_NE(Log().find("shown " + Date() + " 02:59:11", at), std::string::npos) << "the seek shows another time";

  from = Log().size();
  Click(Transport(5));
  ASSERT_TRUE(WaitFor([&] { return ShownAfter(from, "02':00:11"); }))
      << "a minute on from the first pass does not show the second pass";
  EXPECT_EQ(LoggedAfter("play state 6 on channel 0 from ", from), today_ + 1 * 3600 + 59 * 60 + 11)
      << "the recorder is not asked to jump from the picture shown";
  EXPECT_FALSE(ShownAfter(from, "03:00:11"));
  SaveArtifact("search_dst_minute_on_second_pass.png");

  // A minute back (its guard is its own and the frame steps').
  from = Log().size();
  Click(Transport(1));
  ASSERT_TRUE(WaitFor([&] { return ShownAfter(from, "02:59:11"); }))
      << "a minute back from the second pass does not show the first";
  EXPECT_FALSE(ShownAfter(from, "01"));
  SaveArtifact("search_dst_minute_back_first_pass.png");
}

}  // namespace
}  // namespace search_xvfb
