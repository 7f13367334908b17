// The core end to end: the real control, created by its ProgID from the registered
// library, connects a site of the recorder simulator; its event becomes the loader's
// command and the connection is recorded in the settings database; motion switched on in
// the simulator becomes one row of the event log.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "client/core/app/event_store.h"
#include "platform/com/cocreate.h"
#include "tests/client/core/harness/core_harness.h"
#include "tests/support/control_settings.h"
#include "tests/support/registered_control.h"
#include "tools/recorder-sim/simulator.h"

namespace core_test {
namespace {

using testing_support::RunUntil;

class EndToEnd : public CoreFixture {
 protected:
  static void SetUpTestSuite() {
    testing_support::UseControlSettings({{"Timing/KeepAliveMs", "200"}, {"Timing/KeepAliveLongMs", "400"}});
    std::string error;
    ASSERT_TRUE(control_.Register(YOLPRO_PATH, "core", &error)) << error;
  }
  static void TearDownTestSuite() { control_.Release(); }

  void TearDown() override {
    if (doc) {
      doc->StopReceiveEventProc();
      doc->SetControl(nullptr);
    }
    if (control) control->Destroy();
    sim.Stop();
    CoreFixture::TearDown();
  }

  std::vector<std::vector<std::string>> EventRows(const std::string& sql) {
    return client_test::RawRows(data->EventLog(), sql);
  }

  static inline testing_support::RegisteredControl control_;
  recsim::Simulator sim;
  std::shared_ptr<client::Cvms_ctrl> control;
};

TEST_F(EndToEnd, AConnectedSiteIsRecordedAndItsMotionBecomesOneEventRow) {
  const char* clips = getenv("VMS_CLIP_DIR");
  ASSERT_NE(clips, nullptr) << "VMS_CLIP_DIR is not set: run tests/clips/make_clips.sh";
  recsim::SiteConfig config;
  config.channels = 4;
  config.clip = std::string(clips) + "/cif.h264";
  ASSERT_TRUE(sim.Start(config)) << sim.LastError();

  // The group's one site is marked to connect when the group is shown.
  MakeGroup("G", {"Gate"}, 1, sim.RtspPort());
  client::CEventStore store;
  frame.openGroup = [this] { doc->SetGroupName(QStringLiteral("G")); };
  frame.reconnect = [this] { doc->ReconnectFlaggedSites(); };
  frame.storeEvent = [&](const EventDatagram& e) {
    store.InsertEventRecord(e, doc->SiteTable(), app->SettingsQuery(), app->EventQuery());
  };

  // What the view does when it is made.
  control = std::make_shared<client::Cvms_ctrl>();
  ASSERT_EQ(control->Create(view.Handle(), nullptr, RECT{0, 0, 640, 480}), S_OK);
  control->CallLong(client::DISPID_vms_setautolivestreamtransfer, {AxLong(0)});
  control->CallLong(client::DISPID_vms_setoemlogo, {AxLong(0)});
  doc->SetControl(control);
  control->CallLong(client::DISPID_vms_setaudiovolume, {AxLong(7)});
  doc->OnNewDocument();

  app->SendLoopbackCommand(client::LoopbackCommand{client::LBC_LOAD_GROUP, 0, 0, 0, 0, 0});
  ASSERT_TRUE(RunUntil(
      [&] { return Rows("SELECT f_connection, f_tryConnect FROM t_groupList")[0] == std::vector<std::string>{"1", "1"}; },
      60000))
      << "frame: " << ::testing::PrintToString(frame.Log());
  ASSERT_TRUE(RunUntil([&] { return frame.Count("LOG_STATUS 0 1") == 1; }));
  EXPECT_EQ(Rows("SELECT f_maxCh FROM t_siteList")[0][0], "4");
  EXPECT_EQ(doc->SiteTable().IsSiteConnected(0), 1);

  // The frame's 1500 ms re-read shows the site's channels.
  app->SendLoopbackCommand(client::LoopbackCommand{client::LBC_SYNC_SITES, 0, 0, 0, 0, 0});
  ASSERT_TRUE(RunUntil([&] {
    const auto v = view.Log();
    return std::find(v.begin(), v.end(), "SITE_CHANNELS 0") != v.end();
  }));

  vmsproto::StatusRecord status;
  status.motion = 1;
  status.recordingState = 2;  // recording on motion: the flag counts
  sim.SetStatus(1, status);
  ASSERT_TRUE(RunUntil([&] { return !EventRows("SELECT * FROM t_event").empty(); }, 60000));
  ASSERT_TRUE(Settle());
  const auto rows = EventRows("SELECT f_siteName, f_channel, f_sensor, f_alarm, f_motion, f_videoloss FROM t_event");
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"Gate", "2", "0", "0", "1", "0"}}));
  EXPECT_EQ(EventRows("SELECT count(*) FROM t_time")[0][0], "1");
}

}  // namespace
}  // namespace core_test
