// recorder-sim's command line: each option lands in its field, bad values are refused, and
// the program itself exits with 2 on a bad command line and serves the faults it was given.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/loopback.h"
#include "tools/recorder-sim/options.h"
#include "tools/recorder-sim/simulator.h"

// The environment the test runs with, handed unchanged to posix_spawn, so the program sees the
// same variables (VMS_CLIP_DIR among them).
extern char** environ;

namespace {

using recsim::ProgramOptions;
using Args = std::vector<std::string>;

// The longest the tests wait for the program's output, its end, or an RTSP reply: 20 s, counted
// anew by each call.
constexpr int kTimeoutMs = 20000;

// Name/value pairs only: the loop that drops each required option in turn erases two entries at a
// time, so every entry here must be an option name followed by exactly one value.
const Args kRequired = {"--port", "27000", "--channels", "4", "--version", "11", "--device-type", "1",
                        "--user", "admin", "--password", "1234", "--clip", "clip.h264"};

// The extra options come after the required ones, so a repeated option such as --port overrides
// its required value: the last one counts.
Args With(const Args& extra) {
  Args args = kRequired;
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(RecorderSimOptionsTest, RequiredOptionsFillTheSiteAndFaultsStayOff) {
  ProgramOptions o;
  std::string error;
  ASSERT_TRUE(recsim::ParseProgramOptions(kRequired, &o, &error)) << error;
  EXPECT_EQ(o.port, 27000);
  EXPECT_EQ(o.sites, 1);
  EXPECT_EQ(o.config.channels, 4);
  EXPECT_EQ(o.config.version, 11);
  EXPECT_EQ(o.config.deviceType, 1);
  EXPECT_EQ(o.config.user, "admin");
  EXPECT_EQ(o.config.password, "1234");
  EXPECT_EQ(o.config.clip, "clip.h264");
  EXPECT_FALSE(o.config.audio);
  EXPECT_EQ(o.motionPeriodS, 0);
  // A default Faults is the reference, so these checks keep holding if a default changes; only a
  // field the parser sets by itself would fail them.
  const recsim::Faults none;
  const recsim::Faults& f = o.config.faults;
  EXPECT_EQ(f.dropAfterMs, none.dropAfterMs);
  EXPECT_EQ(f.stall, none.stall);
  EXPECT_EQ(f.loginResult, none.loginResult);
  EXPECT_EQ(f.lyingLengthReply, none.lyingLengthReply);
  EXPECT_EQ(f.oversizedReply, none.oversizedReply);
  EXPECT_EQ(f.garbageInterleaved, none.garbageInterleaved);
  EXPECT_EQ(f.optionsWithoutUserAgent, none.optionsWithoutUserAgent);
  EXPECT_EQ(f.dropEvery, none.dropEvery);
  EXPECT_EQ(f.beginAfterMs, none.beginAfterMs);
  EXPECT_EQ(f.endAfterMs, none.endAfterMs);
  EXPECT_EQ(f.busyAnswers, none.busyAnswers);
  EXPECT_TRUE(o.config.archive.Empty());
  EXPECT_FALSE(o.config.archive.Dst().Any());
}

// Each --record adds its channels' interval; what the program prints is the merged list.
TEST(RecorderSimOptionsTest, RecordAndDstBuildTheArchive) {
  // The expected lines follow the order Recordings() gives: by channel, then by start, with
  // touching intervals of one channel merged.
  struct Case {
    Args extra;
    std::vector<std::string> recordings;  // "channel from to", channels 1-based
  };
  // In the second case channel 4's 08:00:00–08:00:01 and 08:00:01–00:00 touch and become one line,
  // channel 2 keeps its one second, and "3-3" is a range of a single channel.
  const Case cases[] = {
      {{"--record", "1-4@2026-12-01T08:00:00/2026-12-01T12:00:00"},
       {"1 2026-12-01T08:00:00 2026-12-01T12:00:00", "2 2026-12-01T08:00:00 2026-12-01T12:00:00",
        "3 2026-12-01T08:00:00 2026-12-01T12:00:00", "4 2026-12-01T08:00:00 2026-12-01T12:00:00"}},
      {{"--record", "2,4@2026-12-01T08:00:00/2026-12-01T08:00:01", "--record",
        "4@2026-12-01T08:00:01/2026-12-02T00:00:00", "--record", "3-3@2026-12-05T23:00:00/2026-12-06T01:00:00"},
       {"2 2026-12-01T08:00:00 2026-12-01T08:00:01", "3 2026-12-05T23:00:00 2026-12-06T01:00:00",
        "4 2026-12-01T08:00:00 2026-12-02T00:00:00"}},
  };
  for (const Case& c : cases) {
    // The value of the first --record names the case.
    SCOPED_TRACE(c.extra[1]);
    ProgramOptions o;
    std::string error;
    ASSERT_TRUE(recsim::ParseProgramOptions(With(c.extra), &o, &error)) << error;
    std::vector<std::string> got;
    for (const recsim::Recording& r : o.config.archive.Recordings()) {
      // Recording channels are 0-based; +1 brings them back to the numbering of the command line.
      got.push_back(std::to_string(r.channel + 1) + " " + recsim::FormatDeviceTime(r.from) + " " +
                    recsim::FormatDeviceTime(r.to));
    }
    EXPECT_EQ(got, c.recordings);
  }
  // A fresh ProgramOptions for the --dst checks; the second parse below reuses it and checks only
  // that it is accepted.
  ProgramOptions o;
  std::string error;
  ASSERT_TRUE(recsim::ParseProgramOptions(With({"--dst", "2026-03-29T02:00:00/2026-10-25T03:00:00"}), &o, &error))
      << error;
  EXPECT_EQ(recsim::FormatDeviceTime(o.config.archive.Dst().begin), "2026-03-29T02:00:00");
  EXPECT_EQ(recsim::FormatDeviceTime(o.config.archive.Dst().end), "2026-10-25T03:00:00");
  // Daylight saving across the new year.
  ASSERT_TRUE(recsim::ParseProgramOptions(With({"--dst", "2026-10-04T02:00:00/2026-04-05T03:00:00"}), &o, &error))
      << error;
}

TEST(RecorderSimOptionsTest, EachOptionSetsItsField) {
  struct Case {
    Args extra;
    // Reads one field as an int; bool fields go through int{...}, so true is 1.
    std::function<int(const ProgramOptions&)> field;
    int expected;
  };
  // --no-authority takes 1-based channels as a bit mask: channel 2 is bit 1 (2) and channel 4 is
  // bit 3 (8), so "2,4" gives 0xA. "describe" for --oversized is stored as -1 rather than a reply
  // number.
  const Case cases[] = {
      {{"--sites", "64"}, [](const ProgramOptions& o) { return o.sites; }, 64},
      {{"--audio"}, [](const ProgramOptions& o) { return int{o.config.audio}; }, 1},
      {{"--drop-after", "1500"}, [](const ProgramOptions& o) { return o.config.faults.dropAfterMs; }, 1500},
      {{"--drop-after", "0"}, [](const ProgramOptions& o) { return o.config.faults.dropAfterMs; }, 0},
      {{"--stall"}, [](const ProgramOptions& o) { return int{o.config.faults.stall}; }, 1},
      {{"--login-result", "-4"}, [](const ProgramOptions& o) { return o.config.faults.loginResult; }, -4},
      {{"--login-result", "-128"}, [](const ProgramOptions& o) { return o.config.faults.loginResult; }, -128},
      {{"--lying-length", "20"}, [](const ProgramOptions& o) { return o.config.faults.lyingLengthReply; }, 20},
      {{"--oversized", "36"}, [](const ProgramOptions& o) { return o.config.faults.oversizedReply; }, 36},
      {{"--oversized", "describe"}, [](const ProgramOptions& o) { return o.config.faults.oversizedReply; }, -1},
      {{"--garbage-interleaved"},
       [](const ProgramOptions& o) { return int{o.config.faults.garbageInterleaved}; }, 1},
      {{"--no-user-agent"},
       [](const ProgramOptions& o) { return int{o.config.faults.optionsWithoutUserAgent}; }, 1},
      {{"--drop-every", "7"}, [](const ProgramOptions& o) { return o.config.faults.dropEvery; }, 7},
      {{"--drop-every", "1000000"}, [](const ProgramOptions& o) { return o.config.faults.dropEvery; }, 1000000},
      {{"--busy", "3"}, [](const ProgramOptions& o) { return o.config.faults.busyAnswers; }, 3},
      {{"--no-authority", "2,4"}, [](const ProgramOptions& o) { return static_cast<int>(o.config.noAuthority); }, 0xA},
      {{"--fault-at", "2000"}, [](const ProgramOptions& o) { return o.config.faults.beginAfterMs; }, 2000},
      {{"--fault-at", "2000", "--fault-end", "5000"},
       [](const ProgramOptions& o) { return o.config.faults.endAfterMs; }, 5000},
      {{"--fault-end", "86400000"}, [](const ProgramOptions& o) { return o.config.faults.endAfterMs; }, 86400000},
      {{"--sps-ahead"}, [](const ProgramOptions& o) { return int{o.config.keyUnits.spsAhead}; }, 1},
      {{"--sei-before-pps"}, [](const ProgramOptions& o) { return int{o.config.keyUnits.seiBeforePps}; }, 1},
      {{"--motion-period", "2"}, [](const ProgramOptions& o) { return o.motionPeriodS; }, 2},
      {{"--motion-period", "86400"}, [](const ProgramOptions& o) { return o.motionPeriodS; }, 86400},
      // The last of a repeated option counts.
      {{"--port", "1"}, [](const ProgramOptions& o) { return o.port; }, 1},
      // The highest ports whose audio ports fit.
      {{"--port", "65534"}, [](const ProgramOptions& o) { return o.port; }, 65534},
      {{"--port", "65532", "--sites", "2"}, [](const ProgramOptions& o) { return o.sites; }, 2},
  };
  for (const Case& c : cases) {
    // The option, and its value when it has one, name the case.
    SCOPED_TRACE(c.extra.front() + (c.extra.size() > 1 ? " " + c.extra[1] : ""));
    ProgramOptions o;
    std::string error;
    ASSERT_TRUE(recsim::ParseProgramOptions(With(c.extra), &o, &error)) << error;
    // Each case checks only its own field; the others may still hold their defaults or required
    // values.
    EXPECT_EQ(c.field(o), c.expected);
  }
}

TEST(RecorderSimOptionsTest, BadCommandLinesAreRefused) {
  // Numbers must be plain decimal digits within range: a sign, a space, a hex prefix, trailing
  // text or a value too large for any integer are refused alike.
  const Args cases[] = {
      {"--bogus"},
      {"stray"},
      {"--drop-every"},  // value missing
      {"--drop-every", "0"},
      {"--drop-every", "1000001"},
      {"--drop-every", "-3"},
      {"--drop-every", ""},
      {"--drop-every", " 5"},
      {"--drop-every", "+5"},
      {"--drop-every", "5x"},
      {"--drop-every", "0x10"},
      {"--drop-every", "99999999999999999999"},
      {"--drop-after", "-1"},
      {"--drop-after", "86400001"},
      {"--login-result", "0"},
      {"--login-result", "3"},
      {"--login-result", "-129"},
      {"--login-result", "-"},
      {"--lying-length", "19"},  // a command, not a reply
      {"--lying-length", "0"},
      {"--lying-length", "describe"},
      {"--oversized", "256"},
      {"--oversized", "DESCRIBE"},
      {"--fault-at", "-5"},
      {"--fault-at", "86400001"},
      {"--fault-end", "0"},
      {"--fault-at", "5000", "--fault-end", "5000"},
      {"--fault-end", "100", "--fault-at", "200"},
      {"--port", "0"},
      {"--port", "65536"},
      {"--port", "65535"},  // its audio port would be 65536
      {"--port", "65533", "--sites", "2"},
      {"--sites", "0"},
      {"--sites", "65"},
      {"--channels", "17"},
      {"--version", "1000"},
      {"--device-type", "256"},
      {"--clip", ""},
      {"--no-authority", "5"},  // beyond --channels 4
      {"--no-authority", "0"},
      {"--no-authority", ""},
      {"--busy", "0"},
      {"--busy", "-1"},
      {"--record"},
      {"--record", ""},
      {"--record", "1-4"},
      {"--record", "@2026-12-01T08:00:00/2026-12-01T12:00:00"},
      {"--record", "0@2026-12-01T08:00:00/2026-12-01T12:00:00"},
      {"--record", "5@2026-12-01T08:00:00/2026-12-01T12:00:00"},  // beyond --channels 4
      {"--record", "17@2026-12-01T08:00:00/2026-12-01T12:00:00"},
      {"--record", "3-1@2026-12-01T08:00:00/2026-12-01T12:00:00"},
      {"--record", "1-@2026-12-01T08:00:00/2026-12-01T12:00:00"},
      {"--record", "-2@2026-12-01T08:00:00/2026-12-01T12:00:00"},
      {"--record", "1,,2@2026-12-01T08:00:00/2026-12-01T12:00:00"},
      {"--record", "1,@2026-12-01T08:00:00/2026-12-01T12:00:00"},
      {"--record", " 1@2026-12-01T08:00:00/2026-12-01T12:00:00"},
      {"--record", "1@2026-12-01T12:00:00/2026-12-01T12:00:00"},  // empty
      {"--record", "1@2026-12-01T12:00:00/2026-12-01T08:00:00"},  // reversed
      {"--record", "1@2026-12-01T08:00:00"},
      {"--record", "1@2026-12-01T08:00:00/"},
      {"--record", "1@2026-12-01T08:00:00/2026-12-01T12:00:00/2026-12-01T13:00:00"},
      {"--record", "1@2026-12-01T08:00:00-2026-12-01T12:00:00"},
      {"--record", "1@2026-12-01T08:00/2026-12-01T12:00"},
      {"--record", "1@2026-02-30T08:00:00/2026-03-01T12:00:00"},
      {"--record", "1@1999-12-31T08:00:00/2000-01-01T12:00:00"},
      {"--record", "1@2037-12-31T08:00:00/2038-01-01T12:00:00"},
      {"--record", "1@@2026-12-01T08:00:00/2026-12-01T12:00:00"},
      {"--dst"},
      {"--dst", "2026-03-29T02:00:00"},
      {"--dst", "2026-03-29T02:30:00/2026-10-25T03:00:00"},  // not on the hour
      {"--dst", "2026-03-29T02:00:00/2026-10-25T03:00:01"},
      {"--dst", "2026-03-29T02:00:00/2026-03-29T05:00:00"},  // one day
      {"--dst", "2026-03-29T02:00:00/2026-10-25T00:00:00"},  // back at midnight
      {"--dst", "2026-03-29T02:00:00/2026-10-25T03:00:00/x"},
      {"--motion-period"},
      {"--motion-period", "1"},  // no time for the motion to end
      {"--motion-period", "0"},
      {"--motion-period", "86401"},
      {"--motion-period", "2.5"},
  };
  for (const Args& extra : cases) {
    std::string text;
    // Each argument in brackets, so an empty value or a leading space shows in the trace.
    for (const std::string& a : extra) text += "[" + a + "]";
    SCOPED_TRACE(text);
    ProgramOptions o;
    std::string error;
    // Every refusal must also explain itself: an empty error fails the case.
    EXPECT_FALSE(recsim::ParseProgramOptions(With(extra), &o, &error));
    EXPECT_FALSE(error.empty());
  }
  // Each required option missing in turn.
  for (size_t i = 0; i < kRequired.size(); i += 2) {
    // The option removed in this round names the case.
    SCOPED_TRACE(kRequired[i]);
    Args args = kRequired;
    // Removes the option name and its value; i steps by two over the pairs.
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    ProgramOptions o;
    std::string error;
    // Only the result is checked here, not the error text.
    EXPECT_FALSE(recsim::ParseProgramOptions(args, &o, &error));
  }
}

// The program with its output in a pipe; reaped (killed first when still running) when
// the object goes.
class Program {
 public:
  // pid_ is still set only when ExitCode has not reaped the program; the signal goes to that
  // process alone, not to a group.
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  bool Start(const Args& args) {
    int pipeFds[2];
    // Both ends close on exec, so the child holds the pipe only through the dup2 actions below,
    // which give descriptors 1 and 2 without that flag; the pipe then reads as ended once the
    // program and its copies are gone.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and standard error share the pipe, so the usage text is found whichever
    // stream it is written to.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    // RECORDER_SIM_PATH is both the program spawned and its argv[0].
    std::vector<char*> argv = {const_cast<char*>(RECORDER_SIM_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // posix_spawn reports failure through its return value, not errno.
    const int r = posix_spawn(&pid_, RECORDER_SIM_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The test's own write end must go, or the pipe would never read as ended and ExitCode would
    // wait until the deadline.
    close(pipeFds[1]);
    // Kept even when the spawn failed, so the destructor closes it.
    out_ = pipeFds[0];
    // pid_ is not to be trusted after a failed spawn; -1 keeps the destructor from killing or
    // waiting on it.
    if (r != 0) pid_ = -1;
    return r == 0;
  }

  // Reads output until it holds text; false at the end of the output or after the deadline.
  bool WaitFor(const std::string& text) {
    // One deadline for the whole wait, however many reads it takes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (output_.find(text) == std::string::npos) {
      // Read stops on the deadline, the end of the output, or a failed poll; text that never
      // appears ends here with false.
      if (!Read(deadline)) return false;
    }
    return true;
  }

  // The exit code once the program has ended by itself (its output closed), else -1.
  int ExitCode() {
    // Drains the output until it ends or the deadline passes; the end of the output is taken as
    // the program having ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (Read(deadline)) {
    }
    // Still open at the deadline: the program is left running for the destructor to kill.
    if (!closed_) return -1;
    int status = 0;
    const pid_t pid = pid_;
    // Cleared before waiting, so the destructor neither kills nor waits for it again, even when
    // waitpid fails.
    pid_ = -1;
    // An end by a signal gives -1 as well, so a crash never passes for an exit code.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  const std::string& Output() const { return output_; }

 private:
  // At most one read of up to 4096 bytes per call; false on a timed-out or failed poll without
  // marking the output closed.
  bool Read(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // Once the output has ended, later calls return at once.
    if (left <= 0 || closed_) return false;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char chunk[4096];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    // End of file or a read error: the output counts as closed for good.
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    output_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  bool closed_ = false;
  std::string output_;
};

TEST(RecorderSimProgramTest, BadCommandLineExitsWithUsage) {
  // An unknown option, a value out of range, and no options at all (each required one missing)
  // must all exit with 2 and print the usage somewhere in the output.
  for (const Args& args : {With({"--bogus"}), With({"--drop-every", "0"}), Args{}}) {
    Program program;
    ASSERT_TRUE(program.Start(args));
    EXPECT_EQ(program.ExitCode(), 2) << program.Output();
    EXPECT_NE(program.Output().find("usage: recorder-sim"), std::string::npos) << program.Output();
  }
}

TEST(RecorderSimProgramTest, HelpPrintsTheUsageAndExitsWithZero) {
  // Help wins over everything: with the required options, alone, or after an unknown option.
  for (const Args& args : {Args{"--help"}, Args{"-h"}, With({"--help"}), Args{"--bogus", "--help"}}) {
    Program program;
    ASSERT_TRUE(program.Start(args));
    EXPECT_EQ(program.ExitCode(), 0) << program.Output();
    // rfind from 0 finds the usage only at the very start, so nothing may be printed before it.
    EXPECT_EQ(program.Output().rfind("usage: recorder-sim", 0), 0u) << program.Output();
  }
}

// The faults given on the command line are the ones the site plays: here an OPTIONS reply
// without its User-Agent line.
TEST(RecorderSimProgramTest, ServesTheFaultsOfItsCommandLine) {
  const char* clips = std::getenv("VMS_CLIP_DIR");
  ASSERT_NE(clips, nullptr) << "VMS_CLIP_DIR is not set: run tests/clips/make_clips.sh";
  // A free pair of loopback ports, found by the library and given back.
  uint16_t port = 0;
  {
    // Port 0 lets the simulator pick free ports; the block's end destroys it, so the port is free
    // again for the program to bind.
    recsim::Simulator finder;
    ASSERT_TRUE(finder.Start(recsim::SiteConfig{}, 0)) << finder.LastError();
    port = finder.RtspPort();
  }
  Args args = {"--port", std::to_string(port), "--channels", "1", "--version", "11", "--device-type", "1",
               "--user", "admin", "--password", "1234", "--clip", std::string(clips) + "/cif.h264",
               "--no-user-agent"};
  Program program;
  ASSERT_TRUE(program.Start(args));
  // Connecting before the program reports that it listens could reach a port not yet bound.
  ASSERT_TRUE(program.WaitFor("site 0: listening on 127.0.0.1:" + std::to_string(port))) << program.Output();

  testing_support::LoopbackClient client;
  ASSERT_TRUE(client.Connect(port));
  // The smallest OPTIONS request: the URL and CSeq only.
  const std::string request = "OPTIONS rtsp://127.0.0.1:" + std::to_string(port) + " RTSP/1.0\r\nCSeq: 1\r\n\r\n";
  ASSERT_TRUE(client.Send(request));
  std::string reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  // Receives until the blank line that ends the headers, or until Receive gives up.
  while (reply.find("\r\n\r\n") == std::string::npos && client.Receive(&reply, deadline)) {
  }
  // The reply must still succeed: only the User-Agent line is left out.
  ASSERT_EQ(reply.rfind("RTSP/1.0 200 OK\r\n", 0), 0u) << reply;
  EXPECT_EQ(reply.find("User-Agent"), std::string::npos) << reply;
}

// A script compares these lines with what a viewer finds: one per recorded interval, the
// channels 1-based, before the sites listen.
TEST(RecorderSimProgramTest, PrintsTheArchiveItPlays) {
  const char* clips = std::getenv("VMS_CLIP_DIR");
  ASSERT_NE(clips, nullptr) << "VMS_CLIP_DIR is not set: run tests/clips/make_clips.sh";
  uint16_t port = 0;
  {
    recsim::Simulator finder;
    ASSERT_TRUE(finder.Start(recsim::SiteConfig{}, 0)) << finder.LastError();
    port = finder.RtspPort();
  }
  Program program;
  // Channels are given as "3,1", yet the printed lines come in channel order; the --dst adds no
  // line of its own before the sites listen.
  ASSERT_TRUE(program.Start({"--port", std::to_string(port), "--channels", "4", "--version", "11", "--device-type", "1",
                             "--user", "admin", "--password", "1234", "--clip", std::string(clips) + "/cif.h264",
                             "--record", "3,1@2026-12-01T08:00:00/2026-12-01T12:00:00", "--record",
                             "1@2026-12-01T13:00:00/2026-12-01T14:30:00", "--dst",
                             "2026-03-29T02:00:00/2026-10-25T03:00:00"}));
  ASSERT_TRUE(program.WaitFor("site 0: listening")) << program.Output();
  const std::string expected =
      "record ch=1 from=2026-12-01T08:00:00 to=2026-12-01T12:00:00\n"
      "record ch=1 from=2026-12-01T13:00:00 to=2026-12-01T14:30:00\n"
      "record ch=3 from=2026-12-01T08:00:00 to=2026-12-01T12:00:00\n"
      "site 0: listening";
  // The output must begin with exactly these lines: the archive, then the listening site, with
  // nothing before or between.
  EXPECT_EQ(program.Output().rfind(expected, 0), 0u) << program.Output();
}

// Motion on channel 1 comes and goes with the period of the command line.
TEST(RecorderSimProgramTest, ReportsMotionOnChannelOneEveryPeriod) {
  const char* clips = std::getenv("VMS_CLIP_DIR");
  ASSERT_NE(clips, nullptr) << "VMS_CLIP_DIR is not set: run tests/clips/make_clips.sh";
  uint16_t port = 0;
  {
    recsim::Simulator finder;
    ASSERT_TRUE(finder.Start(recsim::SiteConfig{}, 0)) << finder.LastError();
    port = finder.RtspPort();
  }
  Args args = {"--port", std::to_string(port), "--channels", "4", "--version", "11", "--device-type", "1",
               "--user", "admin", "--password", "1234", "--clip", std::string(clips) + "/cif.h264",
               "--motion-period", "2"};
  Program program;
  ASSERT_TRUE(program.Start(args));
  // Each WaitFor has its own 20 s, so the on and off of one period are awaited in turn.
  ASSERT_TRUE(program.WaitFor("channel 1: motion on\n")) << program.Output();
  ASSERT_TRUE(program.WaitFor("channel 1: motion off\n")) << program.Output();
  // And on again in the next period.
  const size_t firstOn = program.Output().find("channel 1: motion on\n");
  // An off followed at once by an on proves that the motion started again after ending, not just
  // once.
  ASSERT_TRUE(program.WaitFor("channel 1: motion off\nchannel 1: motion on\n")) << program.Output();
  EXPECT_LT(firstOn, program.Output().find("channel 1: motion off\n"));
}

}  // namespace
