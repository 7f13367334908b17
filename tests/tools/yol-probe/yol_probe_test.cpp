// yol-probe against a recorder with an archive: the month and the day it prints are the
// archive's, and playing a recorded time at 1x, 2x, 8x and 4x rewind moves the reported
// position at the speed (1x and 2x decoding every picture of the clip); a loss during play
// is printed when it comes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"
#include "tools/recorder-sim/simulator.h"

namespace {

// Time allowed for the registration run in SetUp; it gets no margin added.
constexpr int kRegisterMs = 60000;
// Added to a probe's own run length to form its timeout, so a 6-second play is given 6000 + 120000
// ms before it is killed.
constexpr int kProbeMarginMs = 120000;
constexpr int kAnswerMs = 60000;  // a step of the probe under the sanitizers on a loaded machine
// Frames per second given to the simulator, also used for the expected r_frame_rate and frame
// counts, so the clip and the expectations stay in step.
constexpr int kClipFps = 25;

// A text that fails to parse records a non-fatal failure and yields 0, so the test goes on with
// time 0 rather than stopping.
int64_t DeviceTime(const char* text) {
  int64_t t = 0;
  EXPECT_TRUE(recsim::ParseDeviceTime(text, &t)) << text;
  return t;
}

// Each test gets its own temporary folder holding the password file and the registry, a
// four-channel simulator with an archive, and a finished registration run before its body starts.
class YolProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* clips = std::getenv("VMS_CLIP_DIR");
    ASSERT_NE(clips, nullptr) << "VMS_CLIP_DIR is not set: run tests/clips/make_clips.sh";
    // The process id and test name keep concurrent runs and different tests apart; the folder is
    // cleared first in case an earlier run with the same id left it behind.
    dir_ = std::filesystem::temp_directory_path() /
           ("yol-probe-test-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    config_.channels = 4;
    config_.version = 11;
    config_.clip = std::string(clips) + "/cif.h264";
    config_.fps = kClipFps;
    // The first argument selects channels by bit, so 0xF covers all four configured channels for
    // two hours on the 10th, and 0b0100 adds half an hour on the 11th for one channel only.
    config_.archive.Add(0xF, DeviceTime("2026-03-10T08:00:00"), DeviceTime("2026-03-10T10:00:00"));
    config_.archive.Add(0b0100, DeviceTime("2026-03-11T10:00:00"), DeviceTime("2026-03-11T10:30:00"));
    // A fatal failure here makes gtest skip the test body.
    ASSERT_TRUE(sim_.Start(config_)) << sim_.LastError();
    // Written before any Run, because every Run feeds this file to the program's standard input.
    std::ofstream(dir_ / "password") << "1234\n";
    std::string out;
    // Registration runs with this test's registry folder in the environment; every later probe run
    // gets the same folder.
    ASSERT_TRUE(Run(VMS_REGSVR_PATH, {YOLCTRL_PATH}, kRegisterMs, &out)) << out;
  }
  void TearDown() override {
    // The simulator is stopped first; remove_all with an error_code reports a failed delete
    // through ec instead of throwing.
    sim_.Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Runs exe (its standard input the password file) with the registry folder in its
  // environment; true when it exits with code 0 within timeoutMs. Its output in *out.
  bool Run(const std::string& exe, const std::vector<std::string>& args, int timeoutMs, std::string* out,
           const std::string& shellPrefix = "") {
    // exec replaces the shell with exe, so the exit code seen is exe's own; "$0" is exe and "$@"
    // the arguments that follow. shellPrefix runs first in the same shell, so "ulimit -f 64; "
    // applies to exe.
    std::vector<std::string> shArgs = {
        "-c", shellPrefix + "exec \"$0\" \"$@\" < \"" + (dir_ / "password").string() + "\"", exe};
    shArgs.insert(shArgs.end(), args.begin(), args.end());
    // One log path per test folder, overwritten by each run and read back once the run is over.
    const std::filesystem::path log = dir_ / "run.log";
    testing_support::ProcessGroup process;
    std::string end = "not started";
    // Success needs both a started process and an end within timeoutMs; end holds the text
    // describing how it ended.
    const bool ended = process.Start("/bin/sh", shArgs, "", log.string(), -1,
                                     {"VMS_REGISTRY_DIR=" + dir_.string(), "ASAN_OPTIONS=detect_leaks=0",
                                      "QT_QPA_PLATFORM=offscreen"}) &&
                       process.WaitEnd(timeoutMs, &end);
    // The group is killed in every case, even after a normal exit, so no child outlives the call.
    process.Kill(SIGKILL, 0);
    std::ifstream in(log, std::ios::binary);
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Only the exact end text "exit code 0" counts as success; any other exit code, signal or
    // timeout appends its reason to *out.
    if (ended && end == "exit code 0") return true;
    *out += "\n(" + (ended ? end : "still running: killed") + ")";
    return false;
  }

  // The probe's output lines; it must exit with 0 unless mayFail.
  std::vector<std::string> Probe(std::vector<std::string> args, int seconds, bool mayFail = false,
                                 const std::string& shellPrefix = "") {
    // Every probe run connects to the simulator's RTSP port as admin, with the password read from
    // standard input.
    std::vector<std::string> all = {"--connect", "127.0.0.1:" + std::to_string(sim_.RtspPort()), "--user", "admin",
                                    "--password-stdin"};
    all.insert(all.end(), args.begin(), args.end());
    std::string out;
    // With seconds 0, as in the month query, the timeout is the margin alone: 120000 ms.
    const bool ok = Run(YOL_PROBE_PATH, all, seconds * 1000 + kProbeMarginMs, &out, shellPrefix);
    // With mayFail set, a failed run adds no failure, and its lines are still returned for tests
    // that expect the probe to fail.
    if (!mayFail) {
      EXPECT_TRUE(ok) << out;
    }
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }

  std::filesystem::path dir_;
  recsim::SiteConfig config_;
  recsim::Simulator sim_;
};

// The expected lines are built from the archive itself, so the test follows any change to the
// archive in SetUp.
TEST_F(YolProbeTest, MonthAndDayAreTheArchives) {
  const auto lines = Probe({"--month", "2026-03", "--day", "2026-03-10"}, 0);
  std::vector<std::string> results;
  for (const std::string& l : lines)
    if (l.rfind("month ", 0) == 0 || l.rfind("day ", 0) == 0) results.push_back(l);
  // The archive's intervals of that day, channel by channel.
  std::vector<std::string> expected = {"month 2026-03 status=0 days=10,11"};
  // Only recordings that start within [dayStart, dayStart + 86400) count, which leaves out the
  // recording on the 11th.
  const int64_t dayStart = DeviceTime("2026-03-10T00:00:00");
  for (int ch = 0; ch < 4; ++ch) {
    std::string recorded;
    for (const recsim::Recording& r : config_.archive.Recordings()) {
      // Seconds are taken from the start of the day: 08:00-10:00 gives from 28800 and to 36000,
      // printed as "08:00:00-10:00:00".
      if (r.channel != ch || r.from < dayStart || r.from >= dayStart + 86400) continue;
      char text[32];
      const int from = static_cast<int>(r.from - dayStart), to = static_cast<int>(r.to - dayStart);
      std::snprintf(text, sizeof text, "%02d:%02d:%02d-%02d:%02d:%02d", from / 3600, from / 60 % 60, from % 60,
                    to / 3600, to / 60 % 60, to % 60);
      // Intervals of one channel are joined by commas; a channel with none gives an empty
      // recorded= field.
      recorded += (recorded.empty() ? "" : ",") + std::string(text);
    }
    // rows=24 is expected on every channel, whatever it recorded.
    expected.push_back("day 2026-03-10 ch=" + std::to_string(ch) + " status=0 rows=24 recorded=" + recorded);
  }
  EXPECT_EQ(results, expected);
}

// speed is the text passed to --speed, rate the expected time_rate, and everyPicture whether the
// decoded frame rate is checked too.
struct SpeedCase {
  const char* speed;
  double rate;
  bool everyPicture;
};

// Makes gtest print a case as "speed 2" instead of its raw bytes.
void PrintTo(const SpeedCase& c, std::ostream* os) { *os << "speed " << c.speed; }

class YolProbePlayTest : public YolProbeTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(YolProbePlayTest, ThePositionMovesAtTheSpeed) {
  const SpeedCase c = GetParam();
  constexpr int kSeconds = 6;
  // 09:00 on the 10th lies inside the two hours every channel recorded, so channel 1 has video to
  // play for the whole run.
  const auto lines = Probe({"--play", "1", "--at", "2026-03-10T09:00:00", "--speed", c.speed, "--seconds",
                            std::to_string(kSeconds)},
                           kSeconds);
  int found = 0;
  for (const std::string& l : lines) {
    int ch, reports, decoded, ended;
    long first, last;
    double rate, fps;
    char speed[16];
    // Only a line that fills all nine fields counts; every other line is skipped. %15s keeps the
    // speed within its 16-byte buffer.
    if (std::sscanf(l.c_str(), "play ch=%d speed=%15s first=%ld last=%ld reports=%d time_rate=%lf decoded=%d fps=%lf ended=%d",
                    &ch, speed, &first, &last, &reports, &rate, &decoded, &fps, &ended) != 9) {
      continue;
    }
    ++found;
    EXPECT_EQ(ch, 1);
    EXPECT_GE(reports, 3) << l;
    // Tolerance is 15% of the speed's size; for -4 any rate from -4.6 to -3.4 passes.
    EXPECT_NEAR(rate, c.rate, std::fabs(c.rate) * 0.15) << l;
    const long at = static_cast<long>(DeviceTime("2026-03-10T09:00:00"));
    // The first position may be off by 2 plus the speed in seconds: 3 s at 1x, 10 s at 8x, 6 s at
    // 4x rewind.
    EXPECT_LE(std::labs(first - at), 2 + std::lround(std::fabs(c.rate))) << l;
    if (c.everyPicture) {
      // At 1x at least 21.25 pictures a second must be decoded, at 2x 42.5.
      EXPECT_GE(fps, 0.85 * kClipFps * c.rate) << l;
    }
    EXPECT_EQ(ended, 0) << l;
  }
  // Exactly one play line must appear: none, or more than one, fails.
  EXPECT_EQ(found, 1);
}

INSTANTIATE_TEST_SUITE_P(Speeds, YolProbePlayTest,
                         ::testing::Values(SpeedCase{"1", 1.0, true}, SpeedCase{"2", 2.0, true},
                                           SpeedCase{"8", 8.0, false}, SpeedCase{"-4", -4.0, false}),
                         [](const auto& info) {
                           const std::string s = info.param.speed;
                           // "-4" becomes "Rewind4x" and "2" becomes "Forward2x", because gtest
                           // test names may not contain '-'.
                           return s[0] == '-' ? "Rewind" + s.substr(1) + "x" : "Forward" + s + "x";
                         });

// The recorder goes away while a channel plays: its connection dropped, or the recorder
// stopped. The probe says "lost ch=C" as the control reports it, long before the run's
// end.
class YolProbeLossTest : public YolProbeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(YolProbeLossTest, ALossDuringPlayIsPrintedWhenItComes) {
  // true stops the simulator; false only drops its connections.
  const bool stopped = GetParam();
  constexpr int kPlaySeconds = 120;
  // The loss reaches the probe within moments; the wait is a step's, still well below the
  // run's length.
  constexpr int kLostWithinMs = kAnswerMs;
  // The wait for the loss is at most half the 120-second play, so a "lost" line cannot come only
  // from the probe ending its run.
  static_assert(kLostWithinMs <= kPlaySeconds * 1000 / 2);
  // The probe is started directly here, not through Run, because its lines must be read while it
  // is still playing.
  testing_support::ChildProcess probe;
  // Variable assignments placed before exec apply to the exec'd probe; the folder is quoted for
  // the shell.
  const std::string env = "VMS_REGISTRY_DIR='" + dir_.string() + "' ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen ";
  ASSERT_TRUE(probe.Start({"/bin/sh", "-c", env + "exec \"$0\" \"$@\" < '" + (dir_ / "password").string() + "'",
                           YOL_PROBE_PATH, "--connect", "127.0.0.1:" + std::to_string(sim_.RtspPort()), "--user",
                           "admin", "--password-stdin", "--play", "1", "--at", "2026-03-10T09:00:00", "--speed", "1",
                           "--seconds", std::to_string(kPlaySeconds)}));
  std::string line;
  // Lines are skipped until one starts with "connected "; an empty line from ReadLine also ends
  // the loop, and the assertion below then fails.
  do {
    line = probe.ReadLine(kAnswerMs);
  } while (!line.empty() && line.rfind("connected ", 0) != 0);
  ASSERT_EQ(line.rfind("connected ", 0), 0u) << "the probe did not connect";
  // The fault is injected only once channel 1 plays, so the loss happens during play.
  ASSERT_TRUE(sim_.WaitUntil([&] { return sim_.VideoOn(1); }, kAnswerMs)) << "channel 1 does not play";
  if (stopped) {
    sim_.Stop();
  } else {
    sim_.DropConnections();
  }
  // Timing starts after the fault, so ms measures only how long the loss took to reach the probe's
  // output.
  const auto lostAt = std::chrono::steady_clock::now();
  do {
    line = probe.ReadLine(kLostWithinMs);
  } while (!line.empty() && line != "lost ch=1");
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lostAt).count();
  EXPECT_EQ(line, "lost ch=1") << "nothing within " << ms << " ms";
  // Even with the right line, a loss that took the whole wait fails here.
  EXPECT_LT(ms, kLostWithinMs);
}

INSTANTIATE_TEST_SUITE_P(Loss, YolProbeLossTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "RecorderStopped" : "ConnectionDropped"; });


// ---- backups

// ffprobe's "key=value" lines of a file (format given or guessed), frames counted.
std::map<std::string, std::string> FfProbe(const std::string& file, const char* format = nullptr) {
  // -count_frames makes ffprobe decode the streams to fill nb_read_frames, which the tests compare
  // to frame counts.
  std::string cmd = "ffprobe -v error -count_frames ";
  // A forced format is needed for a raw H.264 stream, which has no container for ffprobe to guess
  // from.
  if (format) cmd += std::string("-f ") + format + " ";
  cmd += "-show_entries format=format_name,duration:stream=codec_name,r_frame_rate,nb_read_frames,width,height "
         "-of default=nw=1 '" + file + "' 2>&1";
  std::map<std::string, std::string> out;
  // If the command cannot be started, the map stays empty.
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    const size_t eq = l.find('=');
    // The text is split at the first '='; a key seen again replaces the earlier value.
    if (eq != std::string::npos) out[l.substr(0, eq)] = l.substr(eq + 1);
  }
  pclose(p);
  return out;
}

// ffmpeg decodes the whole file without a complaint.
std::string DecodeErrors(const std::string& file) {
  std::string out;
  // -f null - decodes the whole file without writing it; only errors are printed, so empty output
  // means a clean decode.
  FILE* p = popen(("ffmpeg -nostdin -v error -i '" + file + "' -f null - 2>&1").c_str(), "r");
  if (!p) return "ffmpeg not run";
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  // A non-zero exit adds a marker, so a failure with no printed message still gives a non-empty
  // result.
  if (pclose(p) != 0) out += "(ffmpeg failed)";
  return out;
}

// Only fully parsed lines are kept, so these defaults never reach a caller.
struct BackupLine {
  int ch = -1;
  int status = 1;
  std::string files;
  int reports = 0;
  long last = 0;
};

std::vector<BackupLine> BackupLines(const std::vector<std::string>& lines) {
  std::vector<BackupLine> out;
  for (const std::string& l : lines) {
    BackupLine b;
    // Zeroed and read with at most 2047 characters, so the path stays terminated.
    char files[2048] = {};
    // On an empty file field, %s skips the space and takes "reports=N" as the file, so this match
    // stops at 3 and the second pattern handles the line.
    if (std::sscanf(l.c_str(), "backup ch=%d status=%d file=%2047s reports=%d last=%ld", &b.ch, &b.status, files,
                    &b.reports, &b.last) == 5) {
      b.files = files;
      out.push_back(b);
    } else if (std::sscanf(l.c_str(), "backup ch=%d status=%d file= reports=%d last=%ld", &b.ch, &b.status,
                           &b.reports, &b.last) == 4) {
      out.push_back(b);
    }
  }
  return out;
}

// Adds two recordings for channels 0 and 1 on the 12th and a backup speed, then restarts the
// simulator so it picks up the new config.
class YolProbeBackupTest : public YolProbeTest {
 protected:
  // Channels 1 and 2 recorded 08:00-08:03 and 08:06-08:10 on 2026-03-12: 7 of 10 minutes.
  void SetUp() override {
    YolProbeTest::SetUp();
    // Nothing is restarted after a fatal failure in the base SetUp.
    if (HasFatalFailure()) return;
    // The simulator is stopped before the config changes, so the next Start runs with them.
    sim_.Stop();
    config_.backupSpeed = kSpeed;
    config_.archive.Add(0b0011, DeviceTime("2026-03-12T08:00:00"), DeviceTime("2026-03-12T08:03:00"));
    config_.archive.Add(0b0011, DeviceTime("2026-03-12T08:06:00"), DeviceTime("2026-03-12T08:10:00"));
    ASSERT_TRUE(sim_.Start(config_)) << sim_.LastError();
  }
  // Every backup covers 08:00-08:10 on the 12th and gets 60 s plus the margin.
  std::vector<std::string> Backup(const std::string& channels, const std::string& folder,
                                  std::vector<std::string> more = {}, bool mayFail = false,
                                  const std::string& shellPrefix = "") {
    std::vector<std::string> args = {"--backup", channels, "--from", "2026-03-12T08:00:00", "--to",
                                     "2026-03-12T08:10:00", "--folder", folder};
    args.insert(args.end(), more.begin(), more.end());
    return Probe(args, 60, mayFail, shellPrefix);
  }
  static constexpr int kSpeed = 64;  // the simulator's highest backup speed
  // 3 + 4 recorded minutes: 420 s, so 10500 frames at 25 fps.
  static constexpr int kRecordedSeconds = 7 * 60;
};

TEST_F(YolProbeBackupTest, TwoChannelsGiveAviFilesOfTheRecordedMinutes) {
  // None of out, site or day exists yet, so the probe must create the folders.
  const std::string folder = (dir_ / "out" / "site" / "day").string();  // two missing levels
  const auto lines = Backup("0,1", folder);
  const auto backups = BackupLines(lines);
  ASSERT_EQ(backups.size(), 2u);
  const long end = static_cast<long>(DeviceTime("2026-03-12T08:10:00"));
  for (int ch = 0; ch < 2; ++ch) {
    const BackupLine& b = backups[static_cast<size_t>(ch)];
    EXPECT_EQ(b.ch, ch);
    EXPECT_EQ(b.status, 0);
    // The name is the channel counted from 1 plus the --from time: channel 0 gives
    // CH01_20260312_080000.avi.
    EXPECT_EQ(b.files, folder + "/CH0" + std::to_string(ch + 1) + "_20260312_080000.avi");
    // BackupTime rises to the end of the range: the last report within two report steps.
    EXPECT_GE(b.reports, 2);
    EXPECT_LE(b.last, end);
    // Two report steps at speed 64 are 128 s, so last must lie in [end - 128, end].
    EXPECT_GE(b.last, end - 2 * kSpeed);
    auto p = FfProbe(b.files);
    EXPECT_EQ(p["codec_name"], "h264");
    EXPECT_EQ(p["format_name"], "avi");
    EXPECT_EQ(p["r_frame_rate"], std::to_string(kClipFps) + "/1");
    EXPECT_NEAR(std::atof(p["duration"].c_str()), kRecordedSeconds, 1.0);
    // 10500 frames, give or take one second's worth (25).
    EXPECT_NEAR(std::atoi(p["nb_read_frames"].c_str()), kRecordedSeconds * kClipFps, kClipFps);
    EXPECT_EQ(DecodeErrors(b.files), "");
  }
  // Nothing but the two files.
  int entries = 0;
  // Counts regular files at any depth under out; exactly the two backups must be there.
  for (auto it = std::filesystem::recursive_directory_iterator(dir_ / "out"); it != decltype(it)(); ++it)
    entries += it->is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 2);
}

TEST_F(YolProbeBackupTest, NsfIsTheAnnexBStreamAndNoFileIsOverwritten) {
  const std::string folder = (dir_ / "nsf").string();
  // Backs up channel 1 alone as a raw stream, which FfProbe reads with the h264 format forced.
  auto first = BackupLines(Backup("1", folder, {"--format", "nsf"}));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].status, 0);
  EXPECT_EQ(first[0].files, folder + "/CH02_20260312_080000.nsf");
  auto p = FfProbe(first[0].files, "h264");
  EXPECT_EQ(p["codec_name"], "h264");
  EXPECT_NEAR(std::atoi(p["nb_read_frames"].c_str()), kRecordedSeconds * kClipFps, kClipFps);
  // The size is kept to show the second run leaves the first file as it was.
  const auto size = std::filesystem::file_size(first[0].files);
  // The same range again: a new name, the first file untouched.
  auto second = BackupLines(Backup("1", folder, {"--format", "nsf"}));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].status, 0);
  EXPECT_EQ(second[0].files, folder + "/CH02_20260312_080000_2.nsf");
  EXPECT_EQ(std::filesystem::file_size(first[0].files), size);
}

TEST_F(YolProbeBackupTest, FailuresEndTheChannelWithTheirStatus) {
  // A file-size limit of 64 blocks: the write fails, never a success.
  auto limited = BackupLines(Backup("0", (dir_ / "limited").string(), {}, true, "ulimit -f 64; "));
  ASSERT_EQ(limited.size(), 1u);
  EXPECT_LT(limited[0].status, 0);

  // Busy: -4.
  sim_.Stop();
  // The simulator is restarted with one busy answer; the backup must end with status -4.
  config_.faults.busyAnswers = 1;
  ASSERT_TRUE(sim_.Start(config_)) << sim_.LastError();
  auto busy = BackupLines(Backup("0", (dir_ / "busy").string(), {}, true));
  ASSERT_EQ(busy.size(), 1u);
  EXPECT_EQ(busy[0].status, -4);

  // The recorder goes away during the range: NetworkLost.
  sim_.Stop();
  config_.faults.busyAnswers = 0;
  // The busy fault is cleared so that only the drop after 3000 ms applies.
  config_.faults.dropAfterMs = 3000;
  ASSERT_TRUE(sim_.Start(config_)) << sim_.LastError();
  const auto lines = Backup("0", (dir_ / "lost").string(), {}, true);
  bool lost = false;
  // A "lost ch=0" line must appear and the channel must end with a non-zero status.
  for (const std::string& l : lines) lost = lost || l == "lost ch=0";
  EXPECT_TRUE(lost);
  auto dropped = BackupLines(lines);
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_NE(dropped[0].status, 0);
}

// The backup steps over the direct device connection: channel after channel from --from
// at the recorder's own pace, each up to --to (two pieces of 10 s with a 30-second gap
// before it) and nothing after it.
TEST_F(YolProbeBackupTest, TheDirectConnectionBacksUpChannelAfterChannel) {
  sim_.Stop();
  // Two 10-second pieces with a 30-second gap, 08:00:00-08:00:10 and 08:00:40-08:00:50, for
  // channels 0 and 1.
  config_.archive.Add(0b0011, DeviceTime("2026-03-13T08:00:00"), DeviceTime("2026-03-13T08:00:10"));
  config_.archive.Add(0b0011, DeviceTime("2026-03-13T08:00:40"), DeviceTime("2026-03-13T08:00:50"));
  ASSERT_TRUE(sim_.Start(config_)) << sim_.LastError();
  auto direct = [&](const std::string& channels, const char* to, const std::string& folder, bool mayFail) {
    // The direct connection is given no --user; the password still comes from standard input.
    const std::vector<std::string> args = {"--connect", "127.0.0.1:" + std::to_string(sim_.RtspPort()), "--direct",
                                           "--password-stdin", "--backup", channels, "--from", "2026-03-13T08:00:00",
                                           "--to", to, "--folder", folder};
    std::string out;
    // Run is called directly because these arguments differ from Probe's fixed prefix; the timeout
    // is 120 s plus the margin.
    const bool ok = Run(YOL_PROBE_PATH, args, 120000 + kProbeMarginMs, &out);
    if (!mayFail) {
      EXPECT_TRUE(ok) << out;
    }
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  const std::string folder = (dir_ / "direct" / "site").string();
  const auto whole = BackupLines(direct("0,1", "2026-03-13T08:01:00", folder, false));
  ASSERT_EQ(whole.size(), 2u);
  // The two pieces make 20 recorded seconds, so 500 frames.
  constexpr int kRecorded = 20;
  for (int ch = 0; ch < 2; ++ch) {
    const BackupLine& b = whole[static_cast<size_t>(ch)];
    EXPECT_EQ(b.ch, ch);
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(b.files, folder + "/CH0" + std::to_string(ch + 1) + "_20260313_080000.avi");
    EXPECT_GE(b.reports, 2);
    // The last report may not go past the end of the last piece, 08:00:50.
    EXPECT_LE(b.last, static_cast<long>(DeviceTime("2026-03-13T08:00:50")));
    auto p = FfProbe(b.files);
    EXPECT_EQ(p["codec_name"], "h264");
    EXPECT_EQ(p["format_name"], "avi");
    EXPECT_EQ(p["r_frame_rate"], std::to_string(kClipFps) + "/1");
    EXPECT_NEAR(std::atof(p["duration"].c_str()), kRecorded, 1.0);
    EXPECT_NEAR(std::atoi(p["nb_read_frames"].c_str()), kRecorded * kClipFps, kClipFps);
    EXPECT_EQ(DecodeErrors(b.files), "");
  }

  // Up to 08:00:05: the file holds those five seconds, no picture after them.
  const auto part = BackupLines(direct("1", "2026-03-13T08:00:05", folder, false));
  ASSERT_EQ(part.size(), 1u);
  EXPECT_EQ(part[0].status, 0);
  // The name ends in _2 because the first run already wrote CH02_20260313_080000.avi into the same
  // folder.
  EXPECT_EQ(part[0].files, folder + "/CH02_20260313_080000_2.avi");
  auto p = FfProbe(part[0].files);
  EXPECT_EQ(p["r_frame_rate"], std::to_string(kClipFps) + "/1");
  EXPECT_EQ(std::atoi(p["nb_read_frames"].c_str()), 5 * kClipFps);
  EXPECT_NEAR(std::atof(p["duration"].c_str()), 5.0, 0.05);

  // A wrong password is refused with Notify 22.
  std::ofstream(dir_ / "password") << "4321\n";
  const auto refused = direct("0", "2026-03-13T08:01:00", folder, true);
  const std::string expected = "connect 127.0.0.1:" + std::to_string(sim_.RtspPort()) + " failed notify=22";
  // The exact refusal line must appear among the output lines.
  EXPECT_NE(std::find(refused.begin(), refused.end(), expected), refused.end());
}

}  // namespace
