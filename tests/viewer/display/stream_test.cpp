// A screen fed by the engine from real peers: the recorder simulator playing a clip whose
// access units begin with delimiters, and GStreamer's RTSP server with x264enc at its
// defaults. Decoding goes on past the units a screen takes after each key unit, so every
// key unit is recognised.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/win/window.h"
#include "tests/support/child_process.h"
#include "tests/support/control_settings.h"
#include "tests/support/qt_app.h"
#include "tests/viewer/display/fake_host.h"
#include "tools/recorder-sim/simulator.h"
#include "viewer/commands.h"
#include "viewer/display/display.h"
#include "viewer/engine.h"

// fontconfig keeps a few blocks of its own to the end of the process.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace vms {
namespace {

using testing_support::RunUntil;

// Well past the 60 units a screen decodes after a key unit it recognises.
constexpr uint32_t kPictures = 150;
// Pictures come at 25 a second; generous for a loaded machine under the sanitizers.
constexpr int kDecodeMs = 120000;

class StreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing_support::UseControlSettings({{"Timing/RetryMs", "400"}}); }
  void SetUp() override {
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QGuiApplication(argc, argv);
    ASSERT_NE(owner.Create(nullptr, RECT{0, 0, 100, 100}), nullptr);
    engine = std::make_unique<CVmsNetEngine>(owner.Handle());
    host.SetChannelCount(0, 1);
    host.SetClientSize(320, 240);
    host.SetSource([this](int site, int channel, uint8_t* out, size_t cap) {
      return engine->Session(site).PopFrame(channel, out, cap);
    });
    display = std::make_unique<CVmsDisplay>(&host);
    engine->SetChannelListener([d = display.get()](int site, int channel) { d->ChannelUpdated(site, channel); });
    display->SignalReset();
    display->BindScreen(0, 0, 0);
  }
  void TearDown() override {
    if (engine) engine->SetChannelListener(nullptr);
    if (display) display->Stop();
    display.reset();
    if (engine) engine->Stop();
    engine.reset();
    if (owner.Handle()) owner.Destroy();
  }

  LocalCommand Cmd(int code) {
    LocalCommand c;
    std::memset(&c, 0, sizeof c);
    c.code = code;
    return c;
  }
  void Connect(int type, const char* user, const char* password, int port) {
    LocalCommand c = Cmd(LC_CONNECT);
    std::strcpy(c.address, "127.0.0.1");
    c.port = port;
    std::strcpy(c.userId, user);
    std::strcpy(c.password, password);
    c.mode = 1;
    c.type = type;
    ASSERT_EQ(engine->SendLocalCommand(c), 0);
  }
  // Decoded pictures of screen 0 reach kPictures.
  void ExpectContinuousDecoding() {
    const bool reached = RunUntil([&] { return display->Stats(0).decoded >= kPictures; }, kDecodeMs);
    const ScreenStats s = display->Stats(0);
    EXPECT_TRUE(reached) << "decoded " << s.decoded << ", dropped " << s.dropped;
    EXPECT_EQ(s.width, 352);
    EXPECT_EQ(s.height, 288);
  }

  Window owner;
  std::unique_ptr<CVmsNetEngine> engine;
  vms_test::FakeHost host;
  std::unique_ptr<CVmsDisplay> display;
};

TEST_F(StreamTest, UnitsThatBeginWithADelimiterFromTheRecorderSimulator) {
  const char* clips = std::getenv("VMS_CLIP_DIR");
  ASSERT_NE(clips, nullptr) << "VMS_CLIP_DIR is not set: run tests/clips/make_clips.sh";
  recsim::SiteConfig config;
  config.channels = 1;
  config.clip = std::string(clips) + "/cif_aud.h264";
  ASSERT_TRUE(std::filesystem::exists(config.clip)) << config.clip << ": run tests/clips/make_clips.sh";
  recsim::Simulator sim;
  ASSERT_TRUE(sim.Start(config)) << sim.LastError();
  Connect(1, "admin", "1234", sim.RtspPort());
  LocalCommand on = Cmd(LC_LIVE_VIDEO);
  on.command = 1;
  ASSERT_TRUE(RunUntil([&] { return Load(engine->Session(0).State().connected) != 0; }));
  ASSERT_EQ(engine->SendLocalCommand(on), 0);
  ExpectContinuousDecoding();
  display->Stop();
  engine->Stop();
  sim.Stop();
}

TEST_F(StreamTest, X264encAtItsDefaultsFromAPlainCamera) {
  testing_support::ChildProcess camera;
  ASSERT_TRUE(camera.Start({"/usr/bin/python3", VMS_SOURCE_DIR "/tests/fixtures/gst_rtsp_server.py", "x264enc"}));
  const std::string ready = camera.ReadLine(30000);
  ASSERT_EQ(ready.rfind("ready ", 0), 0u) << "the GStreamer RTSP server did not start: '" << ready << "'";
  Connect(3, "", "", std::stoi(ready.substr(6)));
  ExpectContinuousDecoding();
  display->Stop();
  engine->Stop();
  camera.Stop();
}

}  // namespace
}  // namespace vms
