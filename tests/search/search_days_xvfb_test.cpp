// Days as an operator crosses them, on an X server with the program as a process of its own
// against a simulated recorder: playback goes on over midnight into the next day's
// recording (the clock shows the new day from 00:00:00 on and the pictures keep moving),
// and a day picked on the calendar while playing leaves no picture of the day before on
// the screens.
#include "tests/search/search_xvfb_fixture.h"

namespace search_xvfb {
namespace {

// The program's log line of the day result of t's date.
std::string DayResultOf(int64_t t) {
  const SYSTEMTIME day = search::DateOf(t);
  char line[40];
  std::snprintf(line, sizeof line, "day result %04d-%02d-%02d", day.wYear % 10000, day.wMonth % 100, day.wDay % 100);
  return line;
}

// A recorder of 16 channels recorded from 23:30 today to 00:03 tomorrow. Go to 23:59:50
// and its Play: the shown time passes midnight into tomorrow, the calendar follows, and
// the screens go on playing the next day's pictures.
TEST_F(SearchOnXvfb, PlaybackGoesOnOverMidnight) {
  config_.channels = 16;
  const int64_t midnight = today_ + 86400;
  ASSERT_NO_FATAL_FAILURE(StartOnRecordings(0xFFFF, midnight - 1800, midnight + 180, root_ / "home", 23.75));

  // Go to 23:59:50.
  GoTo("235950");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitFor([&] {
    const auto t = ShownTimes();
    return !t.empty() && t.back() >= midnight - 10 && t.back() < midnight;
  })) << "Go does not play at 23:59:50";
  SaveArtifact("search_midnight_before.png");

  // Past midnight: the clock shows tomorrow from its first seconds on, the recorder plays
  // tomorrow's pictures and the screens move.
  ASSERT_TRUE(WaitFor([&] {
    const auto t = ShownTimes();
    return !t.empty() && t.back() >= midnight + 3;
  })) << "the shown time stops at " << (ShownTimes().empty() ? 0 : ShownTimes().back() - midnight) << " s from midnight";
  const auto shown = ShownTimes();
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](int64_t t) { return t >= midnight && t <= midnight + 2; }))
      << "no shown time in tomorrow's first seconds";
  EXPECT_GE(sim_.PlayedPictureMs(0), midnight * 1000) << "the recorder sent no picture of tomorrow";
  EXPECT_EQ(sim_.PlayCommand(0), vmsproto::kPlayForward);
  ASSERT_TRUE(TilesMove({-1}, {})) << "the screens do not play past midnight";
  SaveArtifact("search_midnight_after.png");
  EXPECT_TRUE(WaitFor([&] { return Log().find(DayResultOf(midnight)) != std::string::npos; }))
      << "the calendar does not follow into tomorrow";
  // Playback goes on through the day's search.
  const size_t reports = ShownTimes().size();
  EXPECT_TRUE(WaitFor([&] {
    const auto t = ShownTimes();
    return t.size() >= reports + 2 && t.back() > t[reports];
  })) << "playback stops with the next day's search";
}

// Playing today's recording, another day without recordings picked on the calendar: the
// four screens show no picture of today's any more, and Play does not bring one back.
TEST_F(SearchOnXvfb, ADayWithoutRecordingsShowsNoPictureOfTheDayBefore) {
  StartProgram();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(DayShown()) << "the time line shows no recordings";
  Click(kPlay);
  ASSERT_TRUE(TilesMove({0, 1, 2, 3}, {})) << "not every screen plays";
  SaveArtifact("search_day_playing.png");

  // The day before (or after, on the month's first), in the same month.
  const int64_t other = search::DateOf(today_).wDay > 1 ? today_ - 86400 : today_ + 86400;
  const size_t mark = LogMark();
  Click(DayOnCalendar(other));
  ASSERT_TRUE(WaitFor([&] { return LoggedSince(mark, DayResultOf(other)); })) << "the day is not searched";
  const auto noPictures = [&] {
    shot_ = Grab();
    for (int k = 0; k < 4; ++k)
      if (TileColours(shot_, k) >= 60) return false;
    return true;
  };
  ASSERT_TRUE(WaitFor(noPictures)) << "a picture of the day before stays on a screen";
  EXPECT_FALSE(Recorded(shot_, 9)) << "the time line shows the day before";
  SaveArtifact("search_day_without_recordings.png");

  // Play finds nothing to play: no picture on any screen through the next two frame rate
  // reports (once a second), not even one that was on its way when the day was picked.
  const size_t played = LogMark();
  Click(kPlay);
  ASSERT_TRUE(WaitFor([&] { return LoggedSince(played, "play state 16"); })) << "Play does not pause";
  const auto rateReports = [&] {
    const std::string log = Log();
    int n = 0;
    for (size_t at = log.find("frame rate line", played); at != std::string::npos; at = log.find("frame rate line", at + 1))
      ++n;
    return n;
  };
  bool picture = false;
  ASSERT_TRUE(WaitFor([&] {
    picture = picture || !noPictures();
    return rateReports() >= 2;
  })) << "no frame rate report";
  EXPECT_FALSE(picture || !noPictures()) << "Play brings a picture back";
  SaveArtifact("search_day_without_recordings_play.png");
}

}  // namespace
}  // namespace search_xvfb
