// The main window end to end: the real control, created by the view from the registered
// library, and a settings database whose start-up group names two simulated recorders.
// The frame's start-up timer loads the group, the sites connect, and the screens that the
// saved layout gives them decode pictures.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>

#include "client/widgets/capture_dialog.h"
#include "client/ui/commands.h"

#include "platform/com/cocreate.h"
#include "viewer/protocol/command_codes.h"
#include "tests/client/ui/ui_fixture.h"
#include "tests/support/control_settings.h"
#include "tests/support/registered_control.h"
#include "tools/recorder-sim/simulator.h"
#include "viewer/display/screen_stats.h"

namespace ui_test {
namespace {

using testing_support::RunUntil;

class MainWindowEndToEnd : public UiFixture {
 protected:
  static void SetUpTestSuite() {
    testing_support::UseControlSettings({{"Timing/KeepAliveMs", "200"}, {"Timing/KeepAliveLongMs", "400"}});
    std::string error;
    ASSERT_TRUE(control_.Register(YOLPRO_PATH, "ui", &error)) << error;
  }
  static void TearDownTestSuite() { control_.Release(); }
  void TearDown() override {
    if (stats != nullptr) stats->Release();
    // The frame's closing: the layout is saved, the loader and the poller stop.
    if (frame) frame->Shutdown();
    UiFixture::TearDown();
    for (recsim::Simulator& s : sims) s.Stop();
  }

  // The decoded count of a screen, -1 when it cannot be read or shows another channel.
  LONG Decoded(int screen, int site, int channel) {
    VmsScreenStats st{};
    if (stats == nullptr || FAILED(stats->GetScreenStats(screen, &st))) return -1;
    if (st.site != site || st.channel != channel) return -1;
    return st.decoded;
  }

  // Two recorders, screen 0 showing channel 1 of North and screen 1 channel 2 of South,
  // both connecting at start; then what the program does after making the frame and the
  // view, until both are connected.
  void StartTwoRecorders() {
    const char* clips = getenv("VMS_CLIP_DIR");
    ASSERT_NE(clips, nullptr) << "VMS_CLIP_DIR is not set: run tests/clips/make_clips.sh";
    std::vector<int> ports;
    for (recsim::Simulator& s : sims) {
      recsim::SiteConfig config;
      config.channels = 4;
      config.clip = std::string(clips) + "/cif.h264";
      ASSERT_TRUE(s.Start(config)) << s.LastError();
      ports.push_back(s.RtspPort());
    }
    MakeGroup("Demo", {"North", "South"}, true, 4, ports, 1, {0, 101});
    doc->OnNewDocument();
    frame->View()->InitialUpdate();
    frame->show();
    frame->StartTimers();
    auto control = frame->View()->Control();
    ASSERT_TRUE(control && control->Exists());
    ASSERT_TRUE(RunUntil([&] { return doc->IsSiteConnected(0) == 1 && doc->IsSiteConnected(1) == 1; }, 60000))
        << "group: " << doc->GetGroupName().toStdString();
  }

  // The two recorders shown and connected, screen 1 selected.
  void ShowTwoRecorders() {
    ASSERT_NO_FATAL_FAILURE(StartTwoRecorders());
    auto control = frame->View()->Control();
    ASSERT_TRUE(RunUntil([&] {
      int site = -1, channel = -1;
      control->CallLong(client::DISPID_vms_setselectpos, {AxLong(1)});
      return doc->GetSelectedSiteChannel(&site, &channel) && site == 1 && channel == 1;
    }, 60000));
  }

  static inline testing_support::RegisteredControl control_;
  recsim::Simulator sims[2];
  IVmsScreenStats* stats = nullptr;
};

TEST_F(MainWindowEndToEnd, TheStartUpGroupLoadsConnectsAndItsScreensDecode) {
  ASSERT_NO_FATAL_FAILURE(StartTwoRecorders());
  auto control = frame->View()->Control();
  ASSERT_EQ(control->QueryControl(IID_IVmsScreenStats, reinterpret_cast<void**>(&stats)), S_OK);
  EXPECT_EQ(doc->GetGroupName(), QStringLiteral("Demo"));
  ASSERT_TRUE(RunUntil([&] { return Decoded(0, 0, 0) > 0 && Decoded(1, 1, 1) > 0; }, 60000))
      << "screen 0: " << Decoded(0, 0, 0) << " screen 1: " << Decoded(1, 1, 1);
  // The status timer shows the decoding rate.
  EXPECT_TRUE(RunUntil([&] { return frame->IpsText() != QStringLiteral("0 IPS"); }, 30000))
      << frame->IpsText().toStdString();
}

// The PTZ requests a simulated recorder received on a channel's stream: command, preset.
std::vector<std::pair<int, int>> PtzRequests(const recsim::Simulator& sim, int channel) {
  std::vector<std::pair<int, int>> out;
  for (const recsim::ReceivedRequest& r : sim.Requests(channel)) {
    if (r.code == vmsproto::kCmdPtz && r.payload.size() >= 2) out.emplace_back(r.payload[0], r.payload[1]);
  }
  return out;
}

void Mouse(QWidget* w, QEvent::Type type) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

TEST_F(MainWindowEndToEnd, ThePtzPadMovesAndStopsTheCameraOfTheSelectedScreen) {
  ASSERT_NO_FATAL_FAILURE(ShowTwoRecorders());
  auto control = frame->View()->Control();
  client::CPtzPane_Dlg* pad = frame->PtzPane()->Dialog();
  using Ptz = std::vector<std::pair<int, int>>;
  Mouse(pad->Button(489), QEvent::MouseButtonPress);  // Up
  Mouse(pad->Button(489), QEvent::MouseButtonRelease);
  EXPECT_TRUE(RunUntil([&] { return PtzRequests(sims[1], 1).size() >= 2; }, 30000));
  EXPECT_EQ(PtzRequests(sims[1], 1), (Ptz{{client::PTZ_UP, 0}, {client::PTZ_STOP, 0}}));

  pad->PresetList()->setCurrentIndex(98);
  pad->Button(520)->click();  // Preset Go "99"
  EXPECT_TRUE(RunUntil([&] { return PtzRequests(sims[1], 1).size() >= 3; }, 30000));
  EXPECT_EQ(PtzRequests(sims[1], 1).back(), (std::pair<int, int>{client::PTZ_PRESET_GO, 99}));

  // Held while the selection moves to North's screen: the stop still goes to South's camera.
  Mouse(pad->Button(491), QEvent::MouseButtonPress);  // Left
  control->CallLong(client::DISPID_vms_setselectpos, {AxLong(0)});
  ASSERT_TRUE(RunUntil([&] {
    int site = -1, channel = -1;
    return doc->GetSelectedSiteChannel(&site, &channel) && site == 0;
  }, 30000));
  Mouse(pad->Button(491), QEvent::MouseButtonRelease);
  EXPECT_TRUE(RunUntil([&] { return PtzRequests(sims[1], 1).size() >= 5; }, 30000));
  const Ptz south = PtzRequests(sims[1], 1);
  ASSERT_GE(south.size(), 5u);
  EXPECT_EQ(south[3], (std::pair<int, int>{client::PTZ_LEFT, 0}));
  EXPECT_EQ(south[4], (std::pair<int, int>{client::PTZ_STOP, 0}));
  EXPECT_TRUE(PtzRequests(sims[0], 0).empty());
}

// Capture: the control writes the selected screen into the private temporary file, and the
// snapshot dialog stores it as a JPEG that `file` recognises.
TEST_F(MainWindowEndToEnd, CaptureStoresTheSelectedScreenAsAJpegFile) {
  ASSERT_NO_FATAL_FAILURE(ShowTwoRecorders());
  ASSERT_EQ(frame->View()->Control()->QueryControl(IID_IVmsScreenStats, reinterpret_cast<void**>(&stats)), S_OK);
  ASSERT_TRUE(RunUntil([&] { return Decoded(1, 1, 1) > 0; }, 60000));
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  bool confirmed = false;
  client::SetDialogHandler([&](QDialog& dialog) {
    auto* capture = dynamic_cast<client::CDlgCapture*>(&dialog);
    if (capture == nullptr) return static_cast<int>(QDialog::Rejected);
    capture->PathEdit()->setText(folder.path());
    capture->NameEdit()->setText(QStringLiteral("shot"));
    capture->FormatCombo()->setCurrentIndex(1);
    // The control writes the picture once the UI thread serves its messages.
    const QString temp = frame->SnapshotTempFile();
    const auto complete = [&] {
      QFile bmp(temp);
      if (!bmp.open(QIODevice::ReadOnly)) return false;
      const QByteArray head = bmp.read(6);
      if (head.size() < 6) return false;
      const qint64 declared = static_cast<uint8_t>(head[2]) | (static_cast<uint8_t>(head[3]) << 8) |
                              (static_cast<uint8_t>(head[4]) << 16) | (static_cast<qint64>(static_cast<uint8_t>(head[5])) << 24);
      return declared > 54 && bmp.size() == declared;
    };
    if (!RunUntil(complete, 30000)) return static_cast<int>(QDialog::Rejected);
    confirmed = capture->Confirm();
    return dialog.result();
  });
  frame->OnCommand(client::kCmdCapture);
  ASSERT_TRUE(confirmed);
  const QString jpeg = folder.filePath(QStringLiteral("shot.jpg"));
  QProcess file;
  file.start(QStringLiteral("file"), {QStringLiteral("-b"), jpeg});
  ASSERT_TRUE(file.waitForFinished(60000));
  EXPECT_TRUE(file.readAllStandardOutput().startsWith("JPEG image data")) << jpeg.toStdString();
  EXPECT_FALSE(QFileInfo::exists(frame->SnapshotTempFile()));
  if (const char* dir = getenv("VMS_TEST_ARTIFACTS")) {
    QDir().mkpath(QString::fromLocal8Bit(dir));
    QFile::copy(jpeg, QString::fromLocal8Bit(dir) + QStringLiteral("/capture.jpg"));
  }
}

}  // namespace
}  // namespace ui_test

// Qt's widgets load fontconfig, which keeps its configuration until the process ends.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
