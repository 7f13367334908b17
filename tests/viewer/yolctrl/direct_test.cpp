// The direct device connection against the recorder simulator: one table of the Notify
// sequences of a login, the refusals, a loss, the month, the day tables of ordinary and
// daylight-saving days, playback and direct backups: two that end, one whose connection
// goes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/viewer/yolctrl/yol_fixture.h"
#include "tests/support/command_output.h"
#include "tools/recorder-sim/simulator.h"
#include "viewer/display/screen_stats.h"
#include "viewer/protocol/playback_codes.h"

namespace yol_test {
namespace {

constexpr uint32_t kDstBit = 1u << 31;
constexpr uint32_t kChangeBit = 1u << 30;
constexpr int kSlots = vmsproto::kDaySlotsPerRow;
constexpr size_t kTableSlots = size_t{vmsproto::kDayRows} * kSlots;

// The pictures ffprobe counts in a file; -1 when it cannot read it.
int FramesOf(const std::string& file) {
  const std::string out = testing_support::ProbeVideo(file, "stream=nb_read_frames");
  return !out.empty() && out[0] >= '0' && out[0] <= '9' ? std::atoi(out.c_str()) : -1;
}

// What the search program reads of the daylight-saving bits of a direct connection's day
// table: the first row with bit 31 is the start hour (a start day when it is not 0); a
// later row with bit 31 in its first slot is the repeated hour; a later row without sets
// the end day, with the row before it as the repeated hour, when the slot numbered as the
// start hour carries bit 30.
struct DstScan {
  bool any = false;
  int startHour = -1;
  bool startDay = false;
  bool endDay = false;
  int repeatedHour = -1;
};

DstScan ScanDst(const std::vector<uint32_t>& t) {
  DstScan d;
  for (int h = 0; h < vmsproto::kDayRows; ++h) {
    for (int s = 0; s < kSlots; ++s) {
      const uint32_t v = t[static_cast<size_t>(h * kSlots + s)];
      if (!d.any) {
        if ((v & kDstBit) == 0) continue;
        d.any = true;
        d.startHour = h;
        d.startDay = h != 0;
        break;
      }
      if (v & kDstBit) {
        d.repeatedHour = h;
        break;
      }
      if (!d.endDay && (t[static_cast<size_t>(d.startHour)] & kChangeBit)) {
        d.endDay = true;
        d.repeatedHour = h == 0 ? 0 : h - 1;
      }
      break;
    }
  }
  return d;
}

class YolDirectTest : public YolFixture {
 protected:
  void SetUp() override {
    YolFixture::SetUp();
    const char* clips = std::getenv("VMS_CLIP_DIR");
    ASSERT_NE(clips, nullptr) << "VMS_CLIP_DIR is not set: run tests/clips/make_clips.sh";
    dir = std::filesystem::temp_directory_path() / ("yol-direct-test-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    config.channels = 4;
    config.version = 11;
    config.clip = std::string(clips) + "/cif.h264";
    config.fps = 25;
    recsim::Archive& a = config.archive;
    a.SetDst({DeviceTime("2026-03-29T02:00:00"), DeviceTime("2026-10-25T03:00:00")});
    a.Add(0b0001, DeviceTime("2026-03-10T08:00:00"), DeviceTime("2026-03-10T10:00:00"));
    a.Add(0b0100, DeviceTime("2026-03-10T09:00:00"), DeviceTime("2026-03-10T09:30:00"));
    // Channel 2: 12 seconds in two pieces, the last of its day.
    a.Add(0b0010, DeviceTime("2026-03-10T08:00:00"), DeviceTime("2026-03-10T08:00:06"));
    a.Add(0b0010, DeviceTime("2026-03-10T08:00:20"), DeviceTime("2026-03-10T08:00:26"));
    a.Add(0b1111, DeviceTime("2026-03-29T01:00:00"), DeviceTime("2026-03-29T04:00:00"));   // start day
    a.Add(0b0010, DeviceTime("2026-10-24T23:30:00"), DeviceTime("2026-10-25T03:00:00"));  // end day
    a.Add(0b1000, DeviceTime("2026-07-01T12:00:00"), DeviceTime("2026-07-01T12:10:00"));  // summer
  }
  void TearDown() override {
    YolFixture::TearDown();
    sim.Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Shows channels 0..3 of what is played on four screens.
  void ShowFour() {
    EXPECT_EQ(Call(yol::kSetSplit, {AxLong(0), AxLong(4)}), 0);
    EXPECT_EQ(Call(yol::kSetChannelMask, {AxLong(2), AxLong(0xF)}), 0);
  }
  LONG Decoded(int screen) {
    IVmsScreenStats* stats = nullptr;
    VmsScreenStats st{};
    if (control->QueryInterface(IID_IVmsScreenStats, reinterpret_cast<void**>(&stats)) == S_OK) {
      EXPECT_EQ(stats->GetScreenStats(screen, &st), S_OK);
      stats->Release();
    }
    return st.decoded;
  }
  LONG Connect(int port, const char16_t* password) {
    BSTR addr = SysAllocString(u"127.0.0.1");
    BSTR pwd = SysAllocString(password);
    const LONG r = Call(yol::kConnectDevice, {AxBstr(addr), AxLong(port), AxLong(1), AxBstr(pwd)});
    SysFreeString(addr);
    SysFreeString(pwd);
    return r;
  }
  std::vector<std::vector<LONG>> Notifies(int code) {
    std::vector<std::vector<LONG>> out;
    for (const auto& e : Events(yol::kNotify))
      if (e[0] == code) out.push_back(e);
    return out;
  }
  bool WaitNotify(int code, size_t count = 1, int timeoutMs = 60000) {
    return RunUntil([&] { return Notifies(code).size() >= count; }, timeoutMs);
  }
  // The Notify codes in the order of their first appearance, without the rates of the
  // shown channel that come every second.
  std::vector<int> CodeOrder() {
    std::vector<int> out;
    for (const auto& e : Events(yol::kNotify))
      if (e[0] != yol::kNotifyFrameRate && std::find(out.begin(), out.end(), e[0]) == out.end())
        out.push_back(static_cast<int>(e[0]));
    return out;
  }
  void LogIn() {
    ASSERT_EQ(Connect(sim.RtspPort(), u"1234"), 0);
    ASSERT_TRUE(WaitNotify(yol::kNotifyDirectLoggedIn));
  }
  // GetDayTable: 0 (asked), then after Notify 5 the table.
  std::vector<uint32_t> DayTable(const char* midnight) {
    const LONG t = static_cast<LONG>(DeviceTime(midnight));
    const size_t before = Notifies(yol::kNotifyDirectDayTable).size();
    BSTR out = nullptr;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_BSTR;
    ref.pbstrVal = &out;
    EXPECT_EQ(Call(yol::kGetDayTable, {AxLong(t), AxLong(0), ref}), 0);
    EXPECT_TRUE(WaitNotify(yol::kNotifyDirectDayTable, before + 1));
    EXPECT_EQ(Call(yol::kGetDayTable, {AxLong(t), AxLong(0), ref}), 1);
    std::vector<uint32_t> table;
    if (out && SysStringByteLen(out) == kTableSlots * sizeof(uint32_t)) {
      table.resize(kTableSlots);
      std::memcpy(table.data(), out, kTableSlots * sizeof(uint32_t));
    }
    SysFreeString(out);
    return table;
  }
  // The channel bits of a day table are the archive's day blocks.
  void ExpectRecordings(const std::vector<uint32_t>& table, const char* midnight) {
    const int64_t t = DeviceTime(midnight);
    for (int ch = 0; ch < config.channels; ++ch) {
      const recsim::DayBlock block = config.archive.Day(ch, t);
      for (size_t i = 0; i < kTableSlots; ++i) {
        const bool recorded = (block[i / 8] >> (i % 8)) & 1u;
        ASSERT_EQ(((table[i] >> ch) & 1u) != 0, recorded) << midnight << " channel " << ch << " slot " << i;
      }
    }
  }
  // A backup from a time on, up to to when it is given.
  LONG Backup(int ch, const char* from, const char* to = nullptr) {
    BSTR folder = SysAllocStringUtf8((dir / "backup" / "site").string() + "\\");
    const LONG end = to ? static_cast<LONG>(DeviceTime(to)) : 0;
    const LONG r = Call(yol::kStartBackup, {AxLong(ch), AxLong(ch), AxLong(static_cast<LONG>(DeviceTime(from))),
                                            AxBstr(folder), AxLong(end), AxLong(0), AxLong(1)});
    SysFreeString(folder);
    return r;
  }
  LONG StopBackup() {
    BSTR none = SysAllocString(u"");
    const LONG r = Call(yol::kStartBackup, {AxLong(0), AxLong(0), AxLong(0), AxBstr(none), AxLong(0), AxLong(0),
                                            AxLong(0)});
    SysFreeString(none);
    return r;
  }

  recsim::SiteConfig config;
  recsim::Simulator sim;
  std::filesystem::path dir;
};

struct DirectCase {
  const char* name;
  std::function<void(recsim::SiteConfig&)> configure;
  std::function<void()> run;  // connects and acts
  std::vector<int> codes;                   // the Notify codes, in order of first appearance
};

TEST_F(YolDirectTest, TheNotifySequencesOfTheDirectConnection) {
  const std::vector<DirectCase> cases = {
      {"login as sdvr with the device's password", nullptr,
       [this] {
         LogIn();
         EXPECT_EQ(Notifies(yol::kNotifyDirectLoggedIn)[0], (std::vector<LONG>{3, 4, 0}));
         EXPECT_EQ(Call(yol::kGetChannelCount, {AxLong(0)}), 4);
         EXPECT_EQ(Call(yol::kGetLiveChannelCount, {}), 4);
         EXPECT_EQ(Call(yol::kIsRemoteSetupAllowed, {}), 1);
         // Entering search: the program is told to set its search up.
         EXPECT_EQ(Call(yol::kPrepareSearch, {AxLong(0)}), 0);
         EXPECT_TRUE(WaitNotify(yol::kNotifyDirectSearchReady));
         // One login on each of the four streams, with the id "sdvr".
         int logins = 0;
         for (int s = 0; s < 4; ++s)
           for (const recsim::ReceivedRequest& r : sim.Requests(s))
             if (r.code == vmsproto::kCmdLogin) {
               ++logins;
               EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.payload.data())), "sdvr");
             }
         EXPECT_EQ(logins, 4);
       },
       {1, 3, 7}},
      {"a wrong password", nullptr,
       [this] {
         ASSERT_EQ(Connect(sim.RtspPort(), u"4321"), 0);
         ASSERT_TRUE(WaitNotify(22));
         EXPECT_EQ(Notifies(22)[0][2], -3);
       },
       {1, 22}},
      {"too many clients", [](recsim::SiteConfig& c) { c.faults.loginResult = -4; },
       [this] {
         ASSERT_EQ(Connect(sim.RtspPort(), u"1234"), 0);
         ASSERT_TRUE(WaitNotify(25));
       },
       {1, 25}},
      {"client access off", [](recsim::SiteConfig& c) { c.faults.loginResult = -7; },
       [this] {
         ASSERT_EQ(Connect(sim.RtspPort(), u"1234"), 0);
         ASSERT_TRUE(WaitNotify(24));
         EXPECT_EQ(Notifies(24)[0][2], -7);
       },
       {1, 24}},
      {"no device at the port", nullptr,
       [this] {
         const int port = sim.RtspPort();
         sim.Stop();
         ASSERT_EQ(Connect(port, u"1234"), 0);
         ASSERT_TRUE(WaitNotify(23));
       },
       {1, 23}},
      {"the device goes away", nullptr,
       [this] {
         LogIn();
         sim.DropConnections();
         ASSERT_TRUE(WaitNotify(2));
       },
       {1, 3, 2}},
      {"the month", nullptr,
       [this] {
         LogIn();
         const int64_t t = DeviceTime("2026-03-10T00:00:00");
         EXPECT_EQ(Call(yol::kSetSearchDate, {AxLong(static_cast<LONG>(t))}), 0);
         ASSERT_TRUE(WaitNotify(4));
         const LONG mask = Notifies(4)[0][2];
         EXPECT_EQ(mask, config.archive.MonthMask(t));
         EXPECT_EQ(mask, (1 << 9) | (1 << 28));  // the 10th and the 29th
       },
       {1, 3, 4}},
      {"day tables of an ordinary, a start, an end and a summer day", nullptr,
       [this] {
         LogIn();
         // Outside daylight saving: the recordings only.
         auto table = DayTable("2026-03-10T00:00:00");
         ASSERT_EQ(table.size(), kTableSlots);
         ExpectRecordings(table, "2026-03-10T00:00:00");
         EXPECT_EQ(table[8 * kSlots + 1], 0b0011u);  // 08:00:15 on channels 1 and 2
         EXPECT_FALSE(ScanDst(table).any);
         // Clocks go forward at 02:00: hour 2 is skipped, 3 is the start hour.
         table = DayTable("2026-03-29T00:00:00");
         ASSERT_EQ(table.size(), kTableSlots);
         ExpectRecordings(table, "2026-03-29T00:00:00");
         DstScan d = ScanDst(table);
         EXPECT_TRUE(d.startDay);
         EXPECT_EQ(d.startHour, 3);
         EXPECT_FALSE(d.endDay);
         EXPECT_EQ(table[2 * kSlots] & 0xFFFF, 0u);  // the skipped hour holds nothing
         // Clocks go back at 03:00: 25 rows, row 3 the second pass of 02:00.
         table = DayTable("2026-10-25T00:00:00");
         ASSERT_EQ(table.size(), kTableSlots);
         ExpectRecordings(table, "2026-10-25T00:00:00");
         d = ScanDst(table);
         EXPECT_FALSE(d.startDay);
         EXPECT_TRUE(d.endDay);
         EXPECT_EQ(d.repeatedHour, 3);
         EXPECT_NE(table[3 * kSlots] & 0b0010, 0u);  // recorded in the second pass
         // A summer day lies wholly in daylight saving, without a change.
         table = DayTable("2026-07-01T00:00:00");
         ASSERT_EQ(table.size(), kTableSlots);
         ExpectRecordings(table, "2026-07-01T00:00:00");
         d = ScanDst(table);
         EXPECT_TRUE(d.any);
         EXPECT_FALSE(d.startDay);
         EXPECT_FALSE(d.endDay);
         for (size_t i = 0; i < kTableSlots; ++i) ASSERT_EQ(table[i] & kChangeBit, 0u) << i;
       },
       {1, 3, 5}},
      {"playback from a time", nullptr,
       [this] {
         LogIn();
         ShowFour();
         const LONG t = static_cast<LONG>(DeviceTime("2026-03-10T09:00:00"));
         EXPECT_EQ(Call(yol::kPlayControl, {AxLong(vmsproto::kPlayStop), AxLong(0)}), 0);
         EXPECT_EQ(Call(yol::kSetPlayTime, {AxLong(t)}), 0);
         EXPECT_EQ(Call(yol::kPlayControl, {AxLong(vmsproto::kPlayForward), AxLong(0)}), 0);
         auto times = [&](int ch) {
           std::vector<LONG> out;
           for (const auto& e : Notifies(9))
             if (e[1] == ch) out.push_back(e[2]);
           return out;
         };
         ASSERT_TRUE(RunUntil([&] { return times(0).size() >= 3 && times(2).size() >= 3; }, 60000));
         for (int ch : {0, 2}) {
           const auto v = times(ch);
           EXPECT_GE(v[0], t);
           EXPECT_LE(v[0], t + 2);
           for (size_t i = 1; i < v.size(); ++i) EXPECT_GT(v[i], v[i - 1]);
         }
         EXPECT_TRUE(times(3).empty());  // nothing recorded there
         // The screens show the direct connection's channels.
         ASSERT_TRUE(RunUntil([&] { return Decoded(0) > 0 && Decoded(2) > 0; }, 60000));
         EXPECT_EQ(Decoded(3), 0);
         EXPECT_EQ(Call(yol::kPlayControl, {AxLong(vmsproto::kPlayStop), AxLong(0)}), 0);
       },
       {1, 3, 9}},
      {"a backup to the channel's last recording, then one stopped by the program", nullptr,
       [this] {
         LogIn();
         ShowFour();  // the backup's screen leaves its pictures to the file meanwhile
         EXPECT_EQ(Call(yol::kSetBackupFormat, {AxLong(0)}), 0);
         const LONG from = static_cast<LONG>(DeviceTime("2026-03-10T08:00:00"));
         EXPECT_EQ(Backup(1, "2026-03-10T08:00:00"), 1);
         EXPECT_EQ(Backup(2, "2026-03-10T08:00:00"), 0);  // one at a time
         // The device sends both pieces, then has nothing more: the channel is done.
         ASSERT_TRUE(WaitNotify(35, 1, 120000));
         EXPECT_EQ(Notifies(35)[0], (std::vector<LONG>{35, 1, 0}));
         const auto positions = Notifies(36);
         ASSERT_GE(positions.size(), 2u);
         for (size_t i = 0; i < positions.size(); ++i) {
           EXPECT_EQ(positions[i][2], 1);
           EXPECT_GE(positions[i][1], from);
           EXPECT_LE(positions[i][1], from + 26);
           if (i > 0) {
             EXPECT_GT(positions[i][1], positions[i - 1][1]);
           }
         }
         // Progress in 15-second units of the rest of the day (16 hours from 08:00).
         for (const auto& p : Notifies(16)) {
           EXPECT_EQ(p[1], 1);
           EXPECT_EQ(p[2] >> 16, 16 * 240);
           EXPECT_LE(p[2] & 0xFFFF, 2);
         }
         const auto first = dir / "backup" / "site" / "CH02_20260310_080000.avi";
         ASSERT_TRUE(std::filesystem::exists(first));
         EXPECT_NEAR(FramesOf(first.string()), 12 * 25, 25);  // both pieces, every picture
         EXPECT_EQ(Decoded(1), 0);

         // Channel 1 plays on until the program has seen its end time and stops it.
         const LONG to = static_cast<LONG>(DeviceTime("2026-03-10T09:00:03"));
         EXPECT_EQ(Backup(0, "2026-03-10T09:00:00"), 1);
         ASSERT_TRUE(RunUntil(
             [&] {
               for (const auto& p : Notifies(36))
                 if (p[2] == 0 && p[1] >= to) return true;
               return false;
             },
             60000));
         EXPECT_EQ(StopBackup(), 1);
         ASSERT_TRUE(WaitNotify(35, 2));
         EXPECT_EQ(Notifies(35)[1], (std::vector<LONG>{35, 0, 0}));
         const auto second = dir / "backup" / "site" / "CH01_20260310_090000.avi";
         ASSERT_TRUE(std::filesystem::exists(second));
         EXPECT_GT(std::filesystem::file_size(second), 10000u);
         EXPECT_EQ(StopBackup(), 0);  // nothing runs
       },
       {1, 3, 36, 16, 35}},
      {"a backup of a range up to its end, with a gap and more recordings after it", nullptr,
       [this] {
         LogIn();
         EXPECT_EQ(Call(yol::kSetBackupFormat, {AxLong(0)}), 0);
         std::filesystem::remove_all(dir / "backup");  // an earlier case's file of that start
         const LONG to = static_cast<LONG>(DeviceTime("2026-03-10T08:00:04"));
         EXPECT_EQ(Backup(1, "2026-03-10T08:00:00", "2026-03-10T08:00:04"), 1);
         // The device sends the range and then has nothing more: the channel is done
         // without a stop, its file holds the range's pictures and none of the next piece.
         ASSERT_TRUE(WaitNotify(35, 1, 120000));
         EXPECT_EQ(Notifies(35)[0], (std::vector<LONG>{35, 1, 0}));
         for (const auto& p : Notifies(36)) EXPECT_LT(p[1], to);
         const auto file = dir / "backup" / "site" / "CH02_20260310_080000.avi";
         ASSERT_TRUE(std::filesystem::exists(file));
         EXPECT_EQ(FramesOf(file.string()), 4 * 25);
         // An end before the start is refused.
         EXPECT_EQ(Backup(1, "2026-03-10T08:00:04", "2026-03-10T08:00:00"), 0);
         EXPECT_EQ(StopBackup(), 0);  // nothing runs any more
       },
       {1, 3, 36, 16, 35}},
      {"a backup on the day daylight saving ends is named by the wall clock", nullptr,
       [this] {
         LogIn();
         DayTable("2026-10-25T00:00:00");  // the device tells its daylight saving with the day
         EXPECT_EQ(Call(yol::kSetBackupFormat, {AxLong(0)}), 0);
         // 01:40 of daylight time is 00:40 on the device's clock; 02:10 of the repeated
         // hour's second pass is 02:10 on it.
         EXPECT_EQ(Backup(1, "2026-10-25T00:40:00", "2026-10-25T00:40:04"), 1);
         ASSERT_TRUE(WaitNotify(35, 1, 120000));
         EXPECT_TRUE(std::filesystem::exists(dir / "backup" / "site" / "CH02_20261025_014000.avi"));
         EXPECT_EQ(Backup(1, "2026-10-25T02:10:00", "2026-10-25T02:10:04"), 1);
         ASSERT_TRUE(WaitNotify(35, 2, 120000));
         EXPECT_TRUE(std::filesystem::exists(dir / "backup" / "site" / "CH02_20261025_021000.avi"));
       },
       {1, 3, 5, 36, 16, 35}},
      {"a backup of a range before where the channel was played", nullptr,
       [this] {
         LogIn();
         ShowFour();
         // Played at 09:00 first: the channel's last position lies after the backup's range.
         const LONG played = static_cast<LONG>(DeviceTime("2026-03-10T09:00:00"));
         EXPECT_EQ(Call(yol::kSetPlayTime, {AxLong(played)}), 0);
         EXPECT_EQ(Call(yol::kPlayControl, {AxLong(vmsproto::kPlayForward), AxLong(0)}), 0);
         ASSERT_TRUE(RunUntil([&] {
           for (const auto& e : Notifies(9))
             if (e[1] == 0 && e[2] >= played + 2) return true;
           return false;
         }, 60000));
         EXPECT_EQ(Call(yol::kPlayControl, {AxLong(vmsproto::kPlayStop), AxLong(0)}), 0);
         EXPECT_EQ(Call(yol::kSetBackupFormat, {AxLong(0)}), 0);
         // The backup's positions and progress are its own, from its first report on.
         const LONG from = static_cast<LONG>(DeviceTime("2026-03-10T08:10:00"));
         EXPECT_EQ(Backup(0, "2026-03-10T08:10:00"), 1);
         ASSERT_TRUE(WaitNotify(36, 3));
         for (const auto& p : Notifies(36)) {
           EXPECT_EQ(p[2], 0);
           EXPECT_GE(p[1], from);
           EXPECT_LT(p[1], played) << "the position played before the backup";
         }
         ASSERT_FALSE(Notifies(16).empty());
         for (const auto& p : Notifies(16)) EXPECT_LE(p[2] & 0xFFFF, 240) << "units past the range's first hour";
         EXPECT_EQ(StopBackup(), 1);
         ASSERT_TRUE(WaitNotify(35));
       },
       {1, 3, 9, 36, 16, 35}},
      {"a backup whose connection goes", nullptr,
       [this] {
         LogIn();
         EXPECT_EQ(Call(yol::kSetBackupFormat, {AxLong(0)}), 0);
         EXPECT_EQ(Backup(0, "2026-03-10T08:00:00"), 1);
         const auto file = dir / "backup" / "site" / "CH01_20260310_080000.avi";
         ASSERT_TRUE(RunUntil([&] {
           std::error_code ec;
           return std::filesystem::file_size(file, ec) > 0 && !ec && !Notifies(16).empty();
         }, 60000));
         sim.DropConnections();
         // The loss first, then the channel's end as lost, once: the program's run does not
         // wait for an end that never comes.
         ASSERT_TRUE(WaitNotify(35));
         EXPECT_EQ(Notifies(2).size(), 1u);
         EXPECT_EQ(Notifies(35), (std::vector<std::vector<LONG>>{{35, 0, -5}}));
         // What was written is kept, closed, and named with its recorded time.
         EXPECT_GT(FramesOf(file.string()), 0);
         const std::string files = CallText(yol::kGetBackupFiles, {AxLong(0)});
         EXPECT_NE(files.find("\t" + file.string() + "\n"), std::string::npos) << files;
         EXPECT_EQ(StopBackup(), 0);  // nothing runs any more
       },
       {1, 3, 36, 16, 2, 35}},
  };
  for (const DirectCase& c : cases) {
    SCOPED_TRACE(c.name);
    recsim::SiteConfig cfg = config;
    if (c.configure) c.configure(cfg);
    ASSERT_TRUE(sim.Start(cfg)) << sim.LastError();
    c.run();
    EXPECT_EQ(CodeOrder(), c.codes);
    EXPECT_EQ(Call(yol::kDisconnectDevice, {}), 0);
    EXPECT_EQ(Call(yol::kIsRemoteSetupAllowed, {}), 0);
    // The connection is closed, and a new one may follow.
    if (sim.Running()) {
      EXPECT_TRUE(sim.WaitUntil([&] { return sim.Connections() == 0; }, 30000));
    }
    sim.Stop();
    ClearEvents();
  }
}

}  // namespace
}  // namespace yol_test
