// The talk-back uplink: the microphone (the file device speaking a known signal) reaches
// the recorder simulator in packets of the device's size, and what the device answers or
// does to the connection reaches the control's window.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <vector>

#include "platform/audio/wave.h"
#include "platform/win/window.h"
#include "tests/support/loopback.h"
#include "tests/viewer/audio/audio_test_util.h"
#include "tools/recorder-sim/simulator.h"
#include "viewer/audio.h"
#include "viewer/commands.h"
#include "viewer/protocol/protocol.h"
#include "viewer/settings.h"

namespace vms {
namespace {

using audio_test::DeviceFolder;
using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 20000;
constexpr size_t kBlock = 960;
constexpr size_t kSignalBlocks = 4;

struct Uplinked {
  int result;
  LPARAM lParam;
  bool operator==(const Uplinked&) const = default;
};

// A control's window as the uplink sees it: it records the uplink's messages.
class ControlWindow : public Window {
 public:
  ControlWindow() { EXPECT_NE(Create(nullptr, RECT{0, 0, 10, 10}), nullptr); }
  ~ControlWindow() override {
    if (Handle()) Destroy();
  }
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == UM_VMS_AUDIOUPLOAD) events.push_back({static_cast<int>(static_cast<intptr_t>(wParam)), lParam});
    return Window::WindowProc(msg, wParam, lParam);
  }
  std::vector<Uplinked> events;
};

// Serves this thread's windows until pred() holds.
bool PumpUntil(const std::function<bool()>& pred) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!pred()) {
    if (Clock::now() > deadline) return false;
    PumpMessagesFor(5);
  }
  return true;
}

// Four distinct blocks of 960 bytes, none of them silence.
std::vector<uint8_t> Signal() {
  std::vector<uint8_t> v(kSignalBlocks * kBlock);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(0x10 + (i / kBlock) * 0x31 + (i % 97));
  return v;
}

// Which block of the signal these 960 bytes are; -1 when none.
int BlockOf(const std::vector<uint8_t>& signal, const uint8_t* bytes) {
  for (size_t b = 0; b < kSignalBlocks; ++b) {
    if (std::memcmp(signal.data() + b * kBlock, bytes, kBlock) == 0) return static_cast<int>(b);
  }
  return -1;
}

CAudioTalk::DeviceTypeFn DeviceType(int site, int type) {
  return [site, type](int asked) { return asked == site ? type : -1; };
}

// The microphone speaks the signal from the file device.
class Uplink : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Speak(signal_);
    folder_.Choose();
    mic_ = AcquireWaveIn();
    ASSERT_TRUE(mic_->Capturing());
  }
  void TearDown() override {
    mic_.reset();
    unsetenv("VMS_AUDIO_DEVICE");
  }

  DeviceFolder folder_;
  const std::vector<uint8_t> signal_ = Signal();
  std::shared_ptr<CWaveIn> mic_;
};

TEST_F(Uplink, DeviceTypeDecidesThePacketsAndTheMicrophoneArrivesWhole) {
  const struct {
    int deviceType;
    size_t packet;
  } cases[] = {{200, 984}, {255, 984}, {199, 504}, {1, 504}};
  for (const auto& c : cases) {
    SCOPED_TRACE("device type " + std::to_string(c.deviceType));
    recsim::Simulator sim;
    ASSERT_TRUE(sim.Start(recsim::SiteConfig{})) << sim.LastError();
    ControlWindow control;
    auto talk = AcquireAudioTalk(control.Handle());
    const Clock::time_point on = Clock::now();
    MicOnOff(*talk, control.Handle(), 3, true, "127.0.0.1", sim.RtspPort(), DeviceType(3, c.deviceType));
    ASSERT_TRUE(sim.WaitUntil([&] { return sim.Uplink().bytes >= 6 * kBlock; }, kWaitMs));
    const recsim::UplinkStats u = sim.Uplink();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - on).count();
    EXPECT_EQ(talk->UsingIndex(), 3);
    // The device's answer that it took the talk-back: the one event.
    ASSERT_TRUE(PumpUntil([&] { return !control.events.empty(); }));
    talk->StopFor(control.Handle());
    talk.reset();

    EXPECT_EQ(u.connections, 1);
    for (int length : u.packetLengths) ASSERT_EQ(length, static_cast<int>(c.packet));
    // Whole microphone blocks in the order spoken, one per 120 ms at most.
    std::set<int> seen;
    for (size_t at = 0; at + kBlock <= u.audio.size(); at += kBlock) {
      const int block = BlockOf(signal_, u.audio.data() + at);
      ASSERT_GE(block, 0) << "audio at " << at << " is no block of the microphone";
      seen.insert(block);
    }
    EXPECT_GE(seen.size(), 2u);
    EXPECT_LE(u.bytes, static_cast<size_t>(elapsed) * 8 + kBlock);
    EXPECT_EQ(control.events, (std::vector<Uplinked>{{1, SiteLParam(3, 0)}}));
  }
}

TEST_F(Uplink, OffFromAnotherControlReportsButLeavesTheUplinkRunning) {
  recsim::Simulator sim;
  ASSERT_TRUE(sim.Start(recsim::SiteConfig{})) << sim.LastError();
  ControlWindow first;
  ControlWindow second;
  auto talk = AcquireAudioTalk(first.Handle());
  EXPECT_EQ(talk->UsingIndex(), -1);
  MicOnOff(*talk, first.Handle(), 2, true, "127.0.0.1", sim.RtspPort(), DeviceType(2, 1));
  ASSERT_TRUE(sim.WaitUntil([&] { return sim.Uplink().packets >= 2 && talk->UsingIndex() == 2; }, kWaitMs));
  ASSERT_TRUE(PumpUntil([&] { return !first.events.empty(); }));  // the device took it

  MicOnOff(*talk, second.Handle(), 5, false, "", 0, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return !second.events.empty(); }));
  EXPECT_EQ(second.events, (std::vector<Uplinked>{{0, SiteLParam(5, 0)}}));
  EXPECT_EQ(talk->UsingIndex(), 2);
  const size_t before = sim.Uplink().packets;
  ASSERT_TRUE(sim.WaitUntil([&] { return sim.Uplink().packets >= before + 4; }, kWaitMs));

  // Off from the control that switched it on: reported, and the uplink goes.
  MicOnOff(*talk, first.Handle(), 2, false, "", 0, nullptr);
  EXPECT_EQ(talk->UsingIndex(), -1);
  ASSERT_TRUE(PumpUntil([&] { return first.events.size() >= 2; }));
  // A later on starts again on a new connection, which the device takes again.
  MicOnOff(*talk, first.Handle(), 2, true, "127.0.0.1", sim.RtspPort(), DeviceType(2, 1));
  ASSERT_TRUE(sim.WaitUntil([&] { return sim.Uplink().connections == 2; }, kWaitMs));
  ASSERT_TRUE(PumpUntil([&] { return talk->UsingIndex() == 2 && first.events.size() >= 3; }));
  PumpMessagesFor(0);
  EXPECT_EQ(first.events, (std::vector<Uplinked>{{1, SiteLParam(2, 0)}, {0, SiteLParam(2, 0)}, {1, SiteLParam(2, 0)}}));
  EXPECT_EQ(second.events.size(), 1u);
}

TEST_F(Uplink, LostConnectionBecomesEventZero) {
  recsim::Simulator sim;
  ASSERT_TRUE(sim.Start(recsim::SiteConfig{})) << sim.LastError();
  ControlWindow control;
  auto talk = AcquireAudioTalk(control.Handle());

  // The device takes the uplink, then closes it.
  MicOnOff(*talk, control.Handle(), 7, true, "127.0.0.1", sim.RtspPort(), DeviceType(7, 200));
  ASSERT_TRUE(sim.WaitUntil([&] { return sim.Uplink().packets >= 1; }, kWaitMs));
  ASSERT_TRUE(PumpUntil([&] { return !control.events.empty(); }));
  sim.DropConnections();
  ASSERT_TRUE(PumpUntil([&] { return control.events.size() >= 2; }));
  EXPECT_EQ(control.events, (std::vector<Uplinked>{{1, SiteLParam(7, 0)}, {0, SiteLParam(7, 0)}}));
  EXPECT_EQ(talk->UsingIndex(), -1);

  // Nobody listens at the port.
  const uint16_t rtsp = sim.RtspPort();
  sim.Stop();
  control.events.clear();
  MicOnOff(*talk, control.Handle(), 9, true, "127.0.0.1", rtsp, DeviceType(9, 200));
  ASSERT_TRUE(PumpUntil([&] { return !control.events.empty(); }));
  EXPECT_EQ(control.events, (std::vector<Uplinked>{{0, SiteLParam(9, 0)}}));
  EXPECT_EQ(talk->UsingIndex(), -1);
}

// The warnings the process logs while it lives.
class LoggedWarnings {
 public:
  LoggedWarnings() { previous_ = qInstallMessageHandler(&LoggedWarnings::Handle); }
  ~LoggedWarnings() { qInstallMessageHandler(previous_); }
  static int Containing(const char* text) {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const QString& line : lines_) n += line.contains(QString::fromUtf8(text)) ? 1 : 0;
    return n;
  }

 private:
  static void Handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtWarningMsg) return;
    std::lock_guard lock(mutex_);
    lines_.push_back(message);
  }
  static inline std::mutex mutex_;
  static inline std::vector<QString> lines_;
  QtMessageHandler previous_;
};

// Without a capture device (ALSA's default names a card that does not exist) there is no
// microphone: the device still takes the uplink, but no audio is sent however long it is
// on, here four microphone blocks' time, counted by the file device's capture, which hands
// out blocks at a microphone's pace. The log tells why, once, for every control after.
TEST(UplinkWithoutMicrophone, SendsNothingAndTheLogSaysWhyOnce) {
  LoggedWarnings warnings;
  DeviceFolder folder;
  unsetenv("VMS_AUDIO_DEVICE");
  const std::string conf = folder.Prefix() + ".conf";
  std::ofstream(conf) << "pcm.!default { type hw card 31 }\n";
  setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  snd_config_update_free_global();  // ALSA keeps the configuration it read first
  std::shared_ptr<CWaveIn> mic = AcquireWaveIn();
  EXPECT_FALSE(mic->Capturing());
  mic.reset();
  mic = AcquireWaveIn();  // as the next control would
  unsetenv("ALSA_CONFIG_PATH");
  snd_config_update_free_global();
  EXPECT_EQ(LoggedWarnings::Containing("no microphone (ALSA"), 1);

  recsim::Simulator sim;
  ASSERT_TRUE(sim.Start(recsim::SiteConfig{})) << sim.LastError();
  ControlWindow control;
  auto talk = AcquireAudioTalk(control.Handle());
  MicOnOff(*talk, control.Handle(), 1, true, "127.0.0.1", sim.RtspPort(), DeviceType(1, 200));
  ASSERT_TRUE(PumpUntil([&] { return !control.events.empty(); }));
  EXPECT_EQ(control.events, (std::vector<Uplinked>{{1, SiteLParam(1, 0)}}));

  folder.Speak({});
  folder.Choose();
  std::atomic<int> blocks{0};
  auto pace = wave::OpenInput(kBlock, [&](const uint8_t*, size_t) { blocks.fetch_add(1); });
  unsetenv("VMS_AUDIO_DEVICE");
  ASSERT_NE(pace, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return blocks.load() >= 4; }));
  pace.reset();
  EXPECT_EQ(talk->UsingIndex(), 1);
  EXPECT_EQ(sim.Uplink().connections, 1);
  EXPECT_EQ(sim.Uplink().packets, 0u);
  EXPECT_EQ(sim.Uplink().bytes, 0u);
  talk->StopFor(control.Handle());
}

// A device of our own that answers the uplink.
class AnsweringDevice {
 public:
  ~AnsweringDevice() {
    if (conn_ >= 0) close(conn_);
  }
  uint16_t Port() const { return listener_.Port(); }

  bool Accept() {
    conn_ = listener_.Accept(kWaitMs);
    return conn_ >= 0;
  }
  bool ReadExactly(uint8_t* p, size_t n) {
    while (n > 0) {
      pollfd w{conn_, POLLIN, 0};
      if (poll(&w, 1, kWaitMs) != 1) return false;
      const ssize_t r = ::recv(conn_, p, n, 0);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }
  void Answer(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(::send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  void Hangup() {
    close(conn_);
    conn_ = -1;
  }

 private:
  testing_support::LoopbackListener listener_{1};
  int conn_ = -1;
};

// A 20-byte answer: magic, byte 8, byte 9 (2: scrambled from byte 12 on), result at 16.
std::vector<uint8_t> Answer(const char* magic, uint8_t b8, uint8_t b9, int8_t result) {
  std::vector<uint8_t> a(20, 0);
  std::memcpy(a.data(), magic, 4);
  a[8] = b8;
  a[9] = b9;
  a[16] = static_cast<uint8_t>(result);
  if (b9 == 2) vmsproto::Scramble(a.data() + 12, a.size() - 12, Settings().scrambleKey);
  return a;
}

TEST_F(Uplink, DeviceAnswersBecomeEvents) {
  AnsweringDevice device;
  ASSERT_NE(device.Port(), 0);
  ControlWindow control;
  auto talk = AcquireAudioTalk(control.Handle());
  MicOnOff(*talk, control.Handle(), 4, true, "127.0.0.1", static_cast<uint16_t>(device.Port() - 1), DeviceType(4, 1));
  ASSERT_TRUE(device.Accept());

  // The packet header: magic, big-endian length, 0 1 1, thirteen 0x7F.
  uint8_t packet[504];
  ASSERT_TRUE(device.ReadExactly(packet, sizeof packet));
  const uint8_t header[24] = {'Y', 'o', 'l', 'A', 0, 0, 0x01, 0xF8, 0, 1, 1, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
                              0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F};
  EXPECT_EQ(std::memcmp(packet, header, sizeof header), 0);

  // Answers with another magic or byte 8 other than 1 are ignored.
  device.Answer(Answer("YolX", 1, 1, 7));
  device.Answer(Answer("YolA", 2, 1, 8));
  device.Answer(Answer("YolA", 1, 1, 5));
  ASSERT_TRUE(PumpUntil([&] { return control.events.size() >= 1; }));
  device.Answer(Answer("YolA", 1, 2, -3));
  ASSERT_TRUE(PumpUntil([&] { return control.events.size() >= 2; }));
  EXPECT_EQ(talk->UsingIndex(), 4);

  device.Hangup();
  ASSERT_TRUE(PumpUntil([&] { return control.events.size() >= 3; }));
  EXPECT_EQ(control.events, (std::vector<Uplinked>{{5, SiteLParam(4, 0)}, {-3, SiteLParam(4, 0)}, {0, SiteLParam(4, 0)}}));
  EXPECT_EQ(talk->UsingIndex(), -1);
}

}  // namespace
}  // namespace vms
