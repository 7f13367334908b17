// Playback through the control from the simulator's archive: the reported recorded
// positions in each direction, a pause, a step, a gap, the end of the recordings and a
// busy recorder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/viewer/yolctrl/yol_fixture.h"
#include "tools/recorder-sim/simulator.h"
#include "viewer/display/screen_stats.h"
#include "viewer/protocol/playback_codes.h"

namespace yol_test {
namespace {

class YolPlaybackTest : public YolFixture {
 protected:
  void SetUp() override {
    YolFixture::SetUp();
    const char* clips = std::getenv("VMS_CLIP_DIR");
    ASSERT_NE(clips, nullptr) << "VMS_CLIP_DIR is not set: run tests/clips/make_clips.sh";
    config.channels = 4;
    config.version = 11;
    config.clip = std::string(clips) + "/cif.h264";
  }
  void TearDown() override {
    if (stats) stats->Release();
    YolFixture::TearDown();
  }
  // Starts the recorder, connects its four channels for search and shows them on four
  // screens (screen k: channel k).
  void Start() {
    ASSERT_TRUE(sim.Start(config)) << sim.LastError();
    for (int ch = 0; ch < config.channels; ++ch) EXPECT_EQ(ConnectChannel(sim.RtspPort(), yol::kPurposeSearch, ch), 0);
    ASSERT_TRUE(WaitEvents(yol::kChannelConnected, 4));
    EXPECT_EQ(Call(yol::kSetSplit, {AxLong(0), AxLong(4)}), 0);
    EXPECT_EQ(Call(yol::kSetChannelMask, {AxLong(2), AxLong(0xF)}), 0);
    ASSERT_EQ(control->QueryInterface(IID_IVmsScreenStats, reinterpret_cast<void**>(&stats)), S_OK);
  }
  LONG Play(int ch, const char* at, int command) {
    return Call(yol::kStartPlaybackMulti, {AxLong(ch), AxLong(static_cast<LONG>(DeviceTime(at))), AxLong(0),
                                           AxLong(command), AxLong(0), AxLongLong(1LL << ch)});
  }
  std::vector<LONG> Times(int ch) {
    std::vector<LONG> out;
    for (const auto& e : Events(yol::kPlayTime))
      if (e[0] == ch) out.push_back(e[1]);
    return out;
  }
  LONG Decoded(int screen) {
    VmsScreenStats st{};
    EXPECT_EQ(stats->GetScreenStats(screen, &st), S_OK);
    return st.decoded;
  }

  recsim::SiteConfig config;
  recsim::Simulator sim;
  IVmsScreenStats* stats = nullptr;
};

TEST_F(YolPlaybackTest, ForwardRisesFromTheTimeRewindFallsPauseReportsNothing) {
  config.archive.Add(0xF, DeviceTime("2026-03-10T08:00:00"), DeviceTime("2026-03-10T10:00:00"));
  Start();
  const LONG t = static_cast<LONG>(DeviceTime("2026-03-10T09:00:00"));
  EXPECT_EQ(Play(0, "2026-03-10T09:00:00", vmsproto::kPlayForward), 0);
  EXPECT_EQ(Play(1, "2026-03-10T09:00:00", vmsproto::kPlayRewind1x), 0);
  EXPECT_EQ(Play(2, "2026-03-10T09:00:00", vmsproto::kPlayPause), 0);
  ASSERT_TRUE(RunUntil([&] { return Times(0).size() >= 4 && Times(1).size() >= 4; }, 60000));
  const std::vector<LONG> forward = Times(0);
  const std::vector<LONG> rewind = Times(1);
  EXPECT_GE(forward[0], t);
  EXPECT_LE(forward[0], t + 2);
  for (size_t i = 1; i < forward.size(); ++i) EXPECT_GT(forward[i], forward[i - 1]);
  EXPECT_LE(rewind[0], t);
  EXPECT_GE(rewind[0], t - 2);
  for (size_t i = 1; i < rewind.size(); ++i) EXPECT_LT(rewind[i], rewind[i - 1]);
  EXPECT_TRUE(Times(2).empty());
  // With each time, the milliseconds of the recorder's report and how long ago it came.
  for (const auto& e : Events(yol::kPlayTime)) {
    ASSERT_EQ(e.size(), 4u);
    EXPECT_GE(e[2], 0);
    EXPECT_LT(e[2], 1000);
    EXPECT_GE(e[3], 0);
    EXPECT_LE(e[3], 60000);
  }
  EXPECT_GT(Decoded(0), 0);
  EXPECT_GT(Decoded(1), 0);
  EXPECT_EQ(Decoded(2), 0);
}

// Pictures that came while no screen showed a played channel (on their way when playback
// was paused) are not shown once a screen shows the channel again.
TEST_F(YolPlaybackTest, AScreenShownAgainShowsNoPictureThatCameWhileHidden) {
  config.archive.Add(0xF, DeviceTime("2026-03-10T08:00:00"), DeviceTime("2026-03-10T10:00:00"));
  Start();
  EXPECT_EQ(Call(yol::kSetChannelMask, {AxLong(2), AxLong(0)}), 0);
  EXPECT_EQ(Play(0, "2026-03-10T09:00:00", vmsproto::kPlayForward), 0);
  ASSERT_TRUE(RunUntil([&] { return Times(0).size() >= 2; }, 60000));
  EXPECT_EQ(Call(yol::kStartPlaybackMulti, {AxLong(0), AxLong(0), AxLong(0), AxLong(vmsproto::kPlayPause), AxLong(0),
                                            AxLongLong(1)}),
            0);
  ASSERT_TRUE(sim.WaitUntil([&] { return sim.PlayCommand(0) == vmsproto::kPlayPause; }, 60000));
  EXPECT_EQ(Call(yol::kSetChannelMask, {AxLong(2), AxLong(0xF)}), 0);
  // Two of the control's once-a-second rate reports later, screen 0 has decoded nothing.
  const size_t from = Events(yol::kNotify).size();
  ASSERT_TRUE(RunUntil([&] {
    size_t n = 0;
    const auto all = Events(yol::kNotify);
    for (size_t i = from; i < all.size(); ++i) n += all[i][0] == yol::kNotifyFrameRate;
    return n >= 2;
  }, 60000));
  EXPECT_EQ(Decoded(0), 0);
}

// Once a second the control tells the picture and bit rates of the channel on the selected
// screen: the played one's are the recording's, a paused one's are 0.
TEST_F(YolPlaybackTest, TheShownChannelsRatesComeAsNotify19) {
  config.archive.Add(0xF, DeviceTime("2026-03-10T08:00:00"), DeviceTime("2026-03-10T10:00:00"));
  Start();
  EXPECT_EQ(Play(1, "2026-03-10T09:00:00", vmsproto::kPlayForward), 0);
  EXPECT_EQ(Play(2, "2026-03-10T09:00:00", vmsproto::kPlayPause), 0);
  const auto rates = [&](size_t from) {
    std::vector<std::vector<LONG>> out;
    const auto all = Events(yol::kNotify);
    for (size_t i = 0; i < all.size(); ++i)
      if (i >= from && all[i][0] == yol::kNotifyFrameRate) out.push_back(all[i]);
    return out;
  };
  // Channel 2 shown alone: its recording's 25 pictures a second and their bytes.
  EXPECT_EQ(Call(yol::kSetSplit, {AxLong(1), AxLong(1)}), 0);
  size_t from = Events(yol::kNotify).size();
  ASSERT_TRUE(RunUntil([&] {
    for (const auto& r : rates(from))
      if (r[1] >= 20 && r[1] <= 30 && r[2] > 0) return true;
    return false;
  }, 60000));
  // Channel 3, paused: nothing.
  EXPECT_EQ(Call(yol::kSetSplit, {AxLong(2), AxLong(1)}), 0);
  from = Events(yol::kNotify).size();
  ASSERT_TRUE(RunUntil([&] { return rates(from).size() >= 2; }, 60000));
  for (const auto& r : rates(from)) EXPECT_EQ(r, (std::vector<LONG>{yol::kNotifyFrameRate, 0, 0}));
}

// A request that holds the shown channel's picture still has the next rate report tell no
// pictures at once, even midway through a second of pictures, and the reports after it count
// only what came after the request.
TEST_F(YolPlaybackTest, APictureHeldStillIsToldAtOnceAsNoPictures) {
  config.archive.Add(0xF, DeviceTime("2026-03-10T08:00:00"), DeviceTime("2026-03-10T10:00:00"));
  Start();
  EXPECT_EQ(Call(yol::kSetSplit, {AxLong(1), AxLong(1)}), 0);
  const auto rates = [&](size_t from) {
    std::vector<std::vector<LONG>> out;
    const auto all = Events(yol::kNotify);
    for (size_t i = from; i < all.size(); ++i)
      if (all[i][0] == yol::kNotifyFrameRate) out.push_back(all[i]);
    return out;
  };
  const struct {
    int command;
    LONG atMost;  // pictures a second told after the first report
  } cases[] = {
      {vmsproto::kPlayPause, 0},
      {vmsproto::kPlayStop, 0},
      {vmsproto::kPlayStepForward, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Playing with the mask of the shown screens, as the search program asks.
    EXPECT_EQ(Call(yol::kStartPlaybackMulti, {AxLong(1), AxLong(static_cast<LONG>(DeviceTime("2026-03-10T09:00:00"))),
                                              AxLong(0), AxLong(vmsproto::kPlayForward), AxLong(0), AxLongLong(0x2)}),
              0);
    size_t from = Events(yol::kNotify).size();
    ASSERT_TRUE(RunUntil([&] {
      const auto r = rates(from);
      return !r.empty() && r.back()[1] >= 20;
    }, 60000));
    // Midway through a second: pictures came since the last report.
    size_t reports = Events(yol::kNotify).size();
    LONG decoded = Decoded(1);
    ASSERT_TRUE(RunUntil([&] {
      if (Events(yol::kNotify).size() != reports) {
        reports = Events(yol::kNotify).size();
        decoded = Decoded(1);
      }
      return Decoded(1) >= decoded + 5;
    }, 60000));
    EXPECT_EQ(Call(yol::kStartPlaybackMulti, {AxLong(1), AxLong(0), AxLong(0), AxLong(c.command), AxLong(0),
                                              AxLongLong(0x2)}),
              0);
    from = Events(yol::kNotify).size();
    ASSERT_TRUE(RunUntil([&] { return rates(from).size() >= 3; }, 60000));
    const auto after = rates(from);
    EXPECT_EQ(after[0], (std::vector<LONG>{yol::kNotifyFrameRate, 0, 0}));
    for (size_t i = 1; i < after.size(); ++i) EXPECT_LE(after[i][1], c.atMost) << i;
  }
}

// A channel's backup reports only positions of its own range, also when the backup
// connection played another range before and the recorder is slow to tell the new range's
// first position: the run before's last position is never told as the new run's (it would
// set the run's progress, or end it at once).
TEST_F(YolPlaybackTest, EachBackupRunReportsOnlyItsOwnPositions) {
  config.archive.Add(0xF, DeviceTime("2026-03-10T08:00:00"), DeviceTime("2026-03-10T10:00:00"));
  // A recorder that tells a range's first position only a while after the request.
  config.faults.firstReportAfterMs = 1500;
  ASSERT_TRUE(sim.Start(config)) << sim.LastError();
  EXPECT_EQ(ConnectChannel(sim.RtspPort(), yol::kPurposeBackup, 0), 0);
  ASSERT_TRUE(WaitEvents(yol::kChannelConnected, 1));
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("yol-backup-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const struct {
    const char* from;
    const char* to;
  } runs[] = {
      {"2026-03-10T09:30:00", "2026-03-10T09:31:00"},  // a later range first
      {"2026-03-10T08:10:00", "2026-03-10T08:11:00"},
      {"2026-03-10T08:10:00", "2026-03-10T08:10:30"},  // the same start, an end before the last position
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.from + std::string(" ") + run.to);
    ClearEvents();
    const LONG from = static_cast<LONG>(DeviceTime(run.from)), to = static_cast<LONG>(DeviceTime(run.to));
    const std::u16string path = folder.u16string();
    BSTR dir = SysAllocStringLen(path.data(), static_cast<UINT>(path.size()));
    EXPECT_EQ(Call(yol::kStartRemoteBackup,
                   {AxLong(0), AxLong(from), AxLong(to), AxBstr(dir), AxLong(0), AxLong(0), AxLong(0), AxLong(0)}),
              0);
    SysFreeString(dir);
    ASSERT_TRUE(WaitEvents(yol::kBackupChannelDone, 1, 60000));
    const auto times = Events(yol::kBackupTime);
    EXPECT_FALSE(times.empty());
    for (const auto& t : times) {
      EXPECT_EQ(t[0], 0);
      EXPECT_GE(t[1], from) << t[1] - from;
      EXPECT_LE(t[1], to + 1) << t[1] - to;
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

// A recorder's clock runs on standard time all year; its backup files are named by the
// wall clock, the time the operator chose, with the daylight saving that a day's search
// told of the same recorder: the hour before the repeated one, both passes of it, the hour
// after, a summer day. Before any search, and on a recorder never searched, the name keeps
// the recorder's clock.
TEST_F(YolPlaybackTest, RemoteBackupFilesAreNamedByTheWallClockOfTheRecorderSearched) {
  config.archive.SetDst({DeviceTime("2026-03-29T02:00:00"), DeviceTime("2026-10-25T03:00:00")});
  config.archive.Add(0x1, DeviceTime("2026-10-25T00:00:00"), DeviceTime("2026-10-25T04:00:00"));
  config.archive.Add(0x1, DeviceTime("2026-07-01T12:00:00"), DeviceTime("2026-07-01T12:10:00"));
  ASSERT_TRUE(sim.Start(config)) << sim.LastError();
  recsim::Simulator other;  // the same recordings and daylight saving, never searched
  ASSERT_TRUE(other.Start(config)) << other.LastError();
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("yol-backup-dst-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // A backup of 4 s of channel 1 from a time of the recorder's clock; the file it wrote.
  auto backup = [&](const char* from) -> std::string {
    ClearEvents();
    const LONG t = static_cast<LONG>(DeviceTime(from));
    const std::u16string path = folder.u16string();
    BSTR dir = SysAllocStringLen(path.data(), static_cast<UINT>(path.size()));
    EXPECT_EQ(Call(yol::kStartRemoteBackup,
                   {AxLong(0), AxLong(t), AxLong(t + 4), AxBstr(dir), AxLong(0), AxLong(0), AxLong(0), AxLong(0)}),
              0);
    SysFreeString(dir);
    if (!WaitEvents(yol::kBackupChannelDone, 1, 60000)) return "no end";
    EXPECT_EQ(Events(yol::kBackupChannelDone)[0][2], 0);
    const std::string files = CallText(yol::kGetBackupFiles, {AxLong(0)});
    const size_t tab = files.find('\t'), end = files.find('\n');
    if (tab == std::string::npos || end == std::string::npos || end != files.size() - 1) return files;
    return std::filesystem::path(files.substr(tab + 1, end - tab - 1)).filename().string();
  };

  EXPECT_EQ(ConnectChannel(sim.RtspPort(), yol::kPurposeBackup, 0), 0);
  ASSERT_TRUE(WaitEvents(yol::kChannelConnected, 1));
  EXPECT_EQ(backup("2026-07-01T12:00:00"), "CH01_20260701_120000.avi") << "nothing searched yet";

  EXPECT_EQ(ConnectChannel(sim.RtspPort(), yol::kPurposeSearch, 0), 0);
  ASSERT_TRUE(WaitEvents(yol::kChannelConnected, 1));
  EXPECT_EQ(Call(yol::kSearchDay, {AxLong(0), AxLong(static_cast<LONG>(DeviceTime("2026-10-25T00:00:00")))}), 0);
  ASSERT_TRUE(WaitEvents(yol::kDaySearchDone, 1));
  const struct {
    const char* from;  // the recorder's clock
    const char* name;
  } cases[] = {
      {"2026-10-25T00:40:00", "CH01_20261025_014000.avi"},  // daylight time
      {"2026-10-25T01:10:00", "CH01_20261025_021000.avi"},  // the repeated hour's first pass
      {"2026-10-25T02:20:00", "CH01_20261025_022000.avi"},  // its second pass
      {"2026-10-25T03:10:00", "CH01_20261025_031000.avi"},  // standard time
      {"2026-07-01T12:00:00", "CH01_20260701_130000.avi"},  // a summer day
  };
  for (const auto& c : cases) EXPECT_EQ(backup(c.from), c.name) << c.from;

  // Another recorder: what the search told is not its daylight saving.
  EXPECT_EQ(Call(yol::kDisconnectChannel, {AxLong(0)}), 0);
  ClearEvents();
  EXPECT_EQ(ConnectChannel(other.RtspPort(), yol::kPurposeBackup, 0), 0);
  ASSERT_TRUE(WaitEvents(yol::kChannelConnected, 1));
  EXPECT_EQ(backup("2026-07-01T12:05:00"), "CH01_20260701_120500.avi");
  EXPECT_EQ(Call(yol::kDisconnectChannel, {AxLong(0)}), 0);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

TEST_F(YolPlaybackTest, AStepDecodesOnePicture) {
  config.archive.Add(0xF, DeviceTime("2026-03-10T08:00:00"), DeviceTime("2026-03-10T10:00:00"));
  Start();
  EXPECT_EQ(Play(0, "2026-03-10T09:00:00", vmsproto::kPlayStepForward), 0);
  ASSERT_TRUE(RunUntil([&] { return Decoded(0) >= 1; }, 60000));
  // Another channel plays for a few seconds meanwhile: the stepped one stays at one.
  EXPECT_EQ(Play(1, "2026-03-10T09:00:00", vmsproto::kPlayForward), 0);
  ASSERT_TRUE(RunUntil([&] { return Times(1).size() >= 3; }, 60000));
  EXPECT_EQ(Decoded(0), 1);
}

TEST_F(YolPlaybackTest, AGapIsSkippedAndTheEndIsReported) {
  config.archive.Add(0b0001, DeviceTime("2026-03-10T08:00:00"), DeviceTime("2026-03-10T08:00:06"));
  config.archive.Add(0b0001, DeviceTime("2026-03-10T08:01:00"), DeviceTime("2026-03-10T08:01:04"));
  Start();
  EXPECT_EQ(Play(0, "2026-03-10T08:00:02", vmsproto::kPlayForward), 0);
  ASSERT_TRUE(WaitEvents(yol::kPlaybackEnded, 1, 60000));
  EXPECT_EQ(Events(yol::kPlaybackEnded)[0][0], 0);
  const LONG gapFrom = static_cast<LONG>(DeviceTime("2026-03-10T08:00:06"));
  const LONG gapTo = static_cast<LONG>(DeviceTime("2026-03-10T08:01:00"));
  bool after = false;
  for (LONG t : Times(0)) {
    EXPECT_TRUE(t < gapFrom || t >= gapTo) << t - gapFrom << " s into the gap";
    after = after || t >= gapTo;
  }
  EXPECT_TRUE(after) << "nothing played after the gap";
  // With nothing more to play the channel's screen shows no picture, still bound to it.
  ASSERT_TRUE(RunUntil([&] {
    VmsScreenStats st{};
    return stats->GetScreenStats(0, &st) == S_OK && st.width == 0 && st.site == yol::kPurposeSearch && st.channel == 0;
  }, 60000));
  // Asked to play again, it shows its pictures.
  EXPECT_EQ(Play(0, "2026-03-10T08:00:02", vmsproto::kPlayForward), 0);
  ASSERT_TRUE(RunUntil([&] {
    VmsScreenStats st{};
    return stats->GetScreenStats(0, &st) == S_OK && st.width > 0;
  }, 60000));
}

TEST_F(YolPlaybackTest, ABusyRecorderRefusesThePlayRequest) {
  config.archive.Add(0xF, DeviceTime("2026-03-10T08:00:00"), DeviceTime("2026-03-10T10:00:00"));
  config.faults.busyAnswers = 1;
  Start();
  EXPECT_EQ(Play(2, "2026-03-10T09:00:00", vmsproto::kPlayForward), 0);
  const auto refused = [&] {
    std::vector<std::vector<LONG>> out;
    for (const auto& e : Events(yol::kNotify))
      if (e[0] != yol::kNotifyFrameRate) out.push_back(e);
    return out;
  };
  ASSERT_TRUE(RunUntil([&] { return !refused().empty(); }, 60000));
  EXPECT_EQ(refused()[0], (std::vector<LONG>{yol::kNotifyPlaybackRefused, 2, -4}));
  // Asked again, it plays.
  EXPECT_EQ(Play(2, "2026-03-10T09:00:00", vmsproto::kPlayForward), 0);
  ASSERT_TRUE(RunUntil([&] { return Times(2).size() >= 2; }, 60000));
}

}  // namespace
}  // namespace yol_test
