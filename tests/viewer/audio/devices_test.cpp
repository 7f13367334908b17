// The sound devices and the site player: what reaches the device, at which volume, and
// what is dropped when the writer runs ahead of the sound card.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "platform/audio/wave.h"
#include "tests/viewer/audio/audio_test_util.h"
#include "viewer/audio.h"

namespace vms {
namespace {

using audio_test::DeviceFolder;
using Clock = std::chrono::steady_clock;

std::vector<uint8_t> Pattern(size_t len, int seed) {
  std::vector<uint8_t> v(len);
  for (size_t i = 0; i < len; ++i) v[i] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(seed) * 31 + i / 256);
  return v;
}

// What the card should get for a code at a volume step of 0..15: the sample scaled by
// step / 15, computed here from the tables alone; full volume plays the codes as they are.
uint8_t AtVolume(uint8_t code, int step) {
  if (step == 15) return code;
  const int32_t level = step * 65535 / 15;
  return wave::LinearToMuLaw(static_cast<int16_t>(int32_t{wave::MuLawToLinear(code)} * level / 65535));
}

// Collects captured blocks from the capture thread.
struct Captured {
  std::mutex m;
  std::condition_variable cv;
  std::vector<uint8_t> bytes;
  std::vector<Clock::time_point> times;

  wave::BlockHandler Handler() {
    return [this](const uint8_t* p, size_t len) {
      std::lock_guard lock(m);
      bytes.insert(bytes.end(), p, p + len);
      times.push_back(Clock::now());
      cv.notify_all();
    };
  }
  bool WaitBlocks(size_t n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return times.size() >= n; });
  }
};

class FileDevice : public ::testing::Test {
 protected:
  void SetUp() override { folder_.Choose(); }
  void TearDown() override { unsetenv("VMS_AUDIO_DEVICE"); }
  DeviceFolder folder_;
};

TEST_F(FileDevice, PlayerHandsTheDeviceWholeBlocksAtItsVolume) {
  const std::vector<uint8_t> audio = Pattern(2 * CWaveOut::kBlockBytes, 1);
  for (int step : {15, 10, 0}) {
    SCOPED_TRACE("volume " + std::to_string(step));
    folder_.ForgetPlayed();
    CWaveOut player;
    ASSERT_TRUE(player.SetVolume(step));
    std::vector<uint8_t> expected(audio.size());
    for (size_t i = 0; i < audio.size(); ++i) expected[i] = AtVolume(audio[i], step);

    // 1500 bytes: one block goes to the device, the rest waits for the block to fill.
    EXPECT_TRUE(player.Write(audio.data(), 1500));
    EXPECT_EQ(folder_.Played(), std::vector<uint8_t>(expected.begin(), expected.begin() + 1024));
    EXPECT_TRUE(player.Write(audio.data() + 1500, audio.size() - 1500));
    EXPECT_EQ(folder_.Played(), expected);
  }
}

TEST_F(FileDevice, VolumeOutsideTheScaleChangesNothing) {
  CWaveOut player;
  EXPECT_EQ(player.Volume(), CWaveOut::kDefaultVolume);
  EXPECT_FALSE(player.SetVolume(16));
  EXPECT_FALSE(player.SetVolume(-1));
  EXPECT_EQ(player.Volume(), CWaveOut::kDefaultVolume);
  for (int step = 0; step <= 15; ++step) {
    ASSERT_TRUE(player.SetVolume(step));
    EXPECT_EQ(player.Volume(), step);
  }
}

TEST_F(FileDevice, WriterRunningAheadLosesWhatTheCardCannotHold) {
  // Twenty blocks at once, 2.5 s of sound: the device holds five, the rest is dropped and
  // the call returns without waiting for the card.
  const std::vector<uint8_t> audio = Pattern(20 * CWaveOut::kBlockBytes, 2);
  CWaveOut player;
  ASSERT_TRUE(player.SetVolume(CWaveOut::kMaxVolume));
  EXPECT_FALSE(player.Write(audio.data(), audio.size()));
  const std::vector<uint8_t> played = folder_.Played();
  const size_t held = CWaveOut::kDeviceBlocks * CWaveOut::kBlockBytes;
  ASSERT_GE(played.size(), held);
  EXPECT_LT(played.size(), audio.size());
  EXPECT_TRUE(std::equal(played.begin(), played.begin() + static_cast<ptrdiff_t>(held), audio.begin()));
}

TEST(WaveDevices, PlayerWithoutDeviceDropsEverything) {
  setenv("VMS_AUDIO_DEVICE", "file:/nonexistent-folder/dev", 1);
  CWaveOut player;
  const std::vector<uint8_t> audio = Pattern(3000, 3);
  EXPECT_FALSE(player.Write(audio.data(), audio.size()));
  EXPECT_FALSE(player.Write(audio.data(), audio.size()));
  std::string why;
  EXPECT_EQ(wave::OpenInput(960, [](const uint8_t*, size_t) {}, &why), nullptr);
  EXPECT_NE(why.find("/nonexistent-folder/dev.in"), std::string::npos) << why;
  unsetenv("VMS_AUDIO_DEVICE");
}

TEST_F(FileDevice, CaptureReadsTheFileLoopingAtRealTimePace) {
  const std::vector<uint8_t> spoken = Pattern(1500, 4);
  folder_.Speak(spoken);
  Captured got;
  const Clock::time_point opened = Clock::now();
  auto mic = wave::OpenInput(960, got.Handler());
  ASSERT_NE(mic, nullptr);
  EXPECT_EQ(mic->Kind(), wave::DeviceKind::File);
  ASSERT_TRUE(got.WaitBlocks(4));
  mic.reset();

  ASSERT_GE(got.bytes.size(), 4u * 960);
  for (size_t i = 0; i < got.bytes.size(); ++i) ASSERT_EQ(got.bytes[i], spoken[i % spoken.size()]) << "byte " << i;
  // Never ahead of the clock: block k is handed out no sooner than k * 120 ms.
  for (size_t k = 0; k < got.times.size(); ++k) {
    EXPECT_GE(got.times[k] - opened, std::chrono::milliseconds(120) * (k + 1)) << "block " << k;
  }
}

TEST_F(FileDevice, EmptyFileIsSilence) {
  folder_.Speak({});
  Captured got;
  auto mic = wave::OpenInput(960, got.Handler());
  ASSERT_NE(mic, nullptr);
  ASSERT_TRUE(got.WaitBlocks(2));
  mic.reset();
  for (uint8_t b : got.bytes) ASSERT_EQ(b, wave::kMuLawZero);
}

TEST(WaveDevices, NullDeviceDiscardsAndHearsSilence) {
  setenv("VMS_AUDIO_DEVICE", "null", 1);
  auto speaker = wave::OpenOutput(5120);
  ASSERT_NE(speaker, nullptr);
  EXPECT_EQ(speaker->Kind(), wave::DeviceKind::Null);
  const std::vector<uint8_t> audio = Pattern(65536, 5);
  EXPECT_EQ(speaker->Write(audio.data(), audio.size(), wave::kFullVolume), audio.size());

  Captured got;
  auto mic = wave::OpenInput(960, got.Handler());
  ASSERT_NE(mic, nullptr);
  EXPECT_EQ(mic->Kind(), wave::DeviceKind::Null);
  ASSERT_TRUE(got.WaitBlocks(1));
  mic.reset();
  for (uint8_t b : got.bytes) ASSERT_EQ(b, wave::kMuLawZero);
  unsetenv("VMS_AUDIO_DEVICE");
}

// ALSA itself, pointed at a configuration of our own: a default device that plays into
// ALSA's null plugin, then one naming a card that does not exist. Without the card the
// player drops what it is given and there is no microphone at all: no silence stands in
// for it, and the reason names ALSA's failure.
TEST(WaveDevices, AlsaDefaultDeviceOrNoMicrophoneWithoutACard) {
  DeviceFolder folder;
  unsetenv("VMS_AUDIO_DEVICE");
  const std::string conf = folder.Prefix() + ".conf";
  const struct {
    const char* config;
    wave::DeviceKind speakerKind;
    bool microphone;
  } cases[] = {
      {"pcm.!default { type plug slave.pcm { type null } }\n", wave::DeviceKind::Alsa, true},
      {"pcm.!default { type hw card 31 }\n", wave::DeviceKind::Null, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    std::ofstream(conf, std::ios::trunc) << c.config;
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    snd_config_update_free_global();  // ALSA keeps the configuration it read first
    auto speaker = wave::OpenOutput(5120);
    ASSERT_NE(speaker, nullptr);
    EXPECT_EQ(speaker->Kind(), c.speakerKind);
    const std::vector<uint8_t> audio = Pattern(1024, 6);
    EXPECT_EQ(speaker->Write(audio.data(), audio.size(), 30000), audio.size());
    speaker.reset();

    Captured got;
    std::string why;
    auto mic = wave::OpenInput(960, got.Handler(), &why);
    if (!c.microphone) {
      EXPECT_EQ(mic, nullptr);
      EXPECT_NE(why.find("ALSA"), std::string::npos) << why;
      continue;
    }
    ASSERT_NE(mic, nullptr) << why;
    EXPECT_EQ(mic->Kind(), wave::DeviceKind::Alsa);
    EXPECT_TRUE(got.WaitBlocks(2));
    mic.reset();
    EXPECT_EQ(got.bytes.size() % 960, 0u);
  }
  unsetenv("ALSA_CONFIG_PATH");
  snd_config_update_free_global();
}

}  // namespace
}  // namespace vms
