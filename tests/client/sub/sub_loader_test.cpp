// A secondary client beside a main client on the same real SQLite files: the secondary's
// statements and event records reach the databases through the main client's bus and
// frame runner, and its own loader thread handles only its commands.
#include <gtest/gtest.h>

#include <QDateTime>

#include <atomic>
#include <cstring>
#include <memory>

#include "client/sub/sub_app.h"
#include "tests/client/core/harness/core_harness.h"

namespace core_test {
namespace {

using client::LoopbackCommand;
using testing_support::RunUntil;

class SecondaryBesideMain : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    // The main frame's hooks open group A and store each event datagram through the main app's
    // queries and the main doc's site table, so events the secondary sends end up in the main
    // client's event log.
    frame.openGroup = [this] { doc->SetGroupName(QStringLiteral("A")); };
    frame.storeEvent = [this](const EventDatagram& e) {
      store.InsertEventRecord(e, doc->SiteTable(), app->SettingsQuery(), app->EventQuery());
    };
    // In group B, Gate is index 0 and Door index 1; SetUp checks Door at index 1 and the tests use
    // site 1 for it.
    MakeGroup("A", {"Hall"});
    MakeGroup("B", {"Gate", "Door"});

    client::AppOptions options = client::CYolPro_SubApp::SecondaryOptions();
    options.programDir = data->Path();
    options.workbook = QStringLiteral(VMS_TEST_WORKBOOK);
    sub = std::make_unique<client::CYolPro_SubApp>(options);
    // The secondary's command line carries the main client's bus port and group B; its statements
    // and events go to that port.
    ASSERT_TRUE(sub->TakeCommandLine(client::MakeSecondaryCommandLine(2, app->OwnBusPort(), QStringLiteral("B"))));
    ASSERT_TRUE(sub->InitLoopbackSockets());
    sub->OpenDatabases();
    ASSERT_NE(subFrame.Create(nullptr, RECT{0, 0, 10, 10}), nullptr);
    ASSERT_NE(subView.Create(nullptr, RECT{0, 0, 10, 10}), nullptr);
    subFrame.openGroup = [this] { subDoc->SetGroupName(sub->CommandLineGroup()); };
    subDoc = std::make_unique<client::CYolProDoc>(*sub);
    subDoc->SetUiLinks({subFrame.Handle(), subView.Handle(), &subView});
    // Only a raw pointer to the fake is kept, and it is still used after Release; the tests rely
    // on the host attached to subDoc keeping the fake alive.
    fake = new FakeControl;
    auto host = std::make_shared<client::Cvms_ctrl>();
    host->Attach(fake);
    fake->Release();
    subDoc->SetControl(host);

    // SetUp returns only after the secondary's loader has loaded group B, which shows as "WAIT 0
    // 0" in its frame log.
    ASSERT_TRUE(sub->SendLoopbackCommand(LoopbackCommand{client::LBC_LOAD_GROUP, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(RunUntil([&] { return subFrame.Count("WAIT 0 0") > 0; }));
    ASSERT_EQ(subDoc->SiteTable().GetSiteName(1), QStringLiteral("Door"));
  }
  // The secondary's doc goes first, before the view, frame and app it refers to; the main fixture
  // is torn down last.
  void TearDown() override {
    subDoc.reset();
    subView.Destroy();
    subFrame.Destroy();
    sub.reset();
    CoreFixture::TearDown();
  }

  // Gives "?" unless exactly one row matches, so a missing or duplicated row never reads as "0" or
  // "1".
  std::string TryConnect(const std::string& group, const std::string& site) {
    const auto rows = Rows("SELECT f_tryConnect FROM t_groupList WHERE f_groupName = '" + group +
                           "' AND f_siteName = '" + site + "'");
    return rows.size() == 1 ? rows[0][0] : "?";
  }
  // rfind with position 0 is a prefix test; only lines that start with "GROUPINFO_SQL " and then
  // `start` are counted.
  size_t MainTexts(const std::string& start) {
    size_t n = 0;
    for (const std::string& line : frame.Log()) n += line.rfind("GROUPINFO_SQL " + start, 0) == 0 ? 1 : 0;
    return n;
  }

  std::unique_ptr<client::CYolPro_SubApp> sub;
  StandInFrame subFrame;
  StandInView subView;
  std::unique_ptr<client::CYolProDoc> subDoc;
  FakeControl* fake = nullptr;
  client::CEventStore store;
};

TEST_F(SecondaryBesideMain, AConnectAndADisconnectReachTheMainClientsDatabase) {
  // Connecting Door must set only the B/Door row, leaving Gate and group A's Hall at "0".
  subDoc->ConnectSite(1);
  ASSERT_TRUE(RunUntil([&] { return TryConnect("B", "Door") == "1"; }));
  EXPECT_EQ(TryConnect("B", "Gate"), "0");
  EXPECT_EQ(TryConnect("A", "Hall"), "0");
  EXPECT_EQ(fake->CallsOf(client::DISPID_vms_connect).size(), 1u);

  // The control reports the disconnection: the secondary's loader thread clears the screen,
  // logs it, and the main client's row goes back to 0.
  ASSERT_TRUE(sub->SendLoopbackCommand(LoopbackCommand{client::LBC_SITE_DISCONNECTED, 1, 0, 0, 0, 0}));
  ASSERT_TRUE(RunUntil([&] { return TryConnect("B", "Door") == "0"; }));
  ASSERT_TRUE(RunUntil([&] { return subFrame.Count("LOG_STATUS 1 4") == 1; }));
  EXPECT_EQ(subDoc->SiteTable().GetSiteTryConnect(1), 0);

  // The main client's close notice changes nothing here; texts on the secondary's own
  // port are not run there.
  ASSERT_TRUE(sub->SendLoopbackCommand(LoopbackCommand{client::LBC_MONITOR_CLOSED, 2, 0, 0, 0, 0}));
  // A separate bus sends a statement straight to the secondary's own port; if the secondary ran
  // it, rows would read 7.
  client::LoopbackBus other;
  ASSERT_TRUE(other.Init());
  other.SetTargetPort(sub->OwnBusPort());
  ASSERT_TRUE(other.SendText("$GROUPINFO:UPDATE t_groupList SET f_tryConnect = 7"));
  ASSERT_TRUE(sub->SendLoopbackCommand(LoopbackCommand{client::LBC_LOAD_GROUP, 0, 0, 0, 0, 0}));
  // Two OPEN_GROUP entries, the one from SetUp and this one, show the loader handled every command
  // sent before this load.
  ASSERT_TRUE(RunUntil([&] { return subFrame.Count("OPEN_GROUP") == 2; }));
  EXPECT_EQ(subFrame.Count("MONITOR_CLOSED 2"), 0u);
  for (const std::string& line : subFrame.Log()) EXPECT_NE(line.rfind("GROUPINFO_SQL", 0), 0u) << line;
  // The main client's pending statements settle before the row count is read.
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM t_groupList WHERE f_tryConnect = 7")[0][0], "0");
}

TEST_F(SecondaryBesideMain, ClosingSendsOneLayoutAndOneStreamTextPerSite) {
  sub->SetQuitFlag();
  subDoc->SiteTable().StopLoadProc();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(MainTexts("UPDATE t_groupInfo"), 1u);
  // The tabs must match the statement text exactly for the prefix to count; two stream-type texts
  // means one for each of Gate and Door.
  EXPECT_EQ(MainTexts("UPDATE t_groupList \t\t\t\t\t  SET f_streamType"), 2u);
  EXPECT_EQ(MainTexts("UPDATE t_groupList \t\t\t\t\t\t\t  SET f_connection"), 0u);
  EXPECT_EQ(fake->CallsOf(client::DISPID_vms_disconnect).size(), 64u);
}

// The secondary's recorder has motion on channel 1 when its link is lost and still when it
// is back: the secondary's first poll of the new connection sends the event again, and the
// main client stores it.
TEST_F(SecondaryBesideMain, MotionStillOnAfterALostLinkIsStoredAgain) {
  // Atomic because the fake's answer reads the clock while the test advances it.
  std::atomic<LONG> clock{static_cast<LONG>(QDateTime(QDate::currentDate(), QTime(8, 0), Qt::UTC).toSecsSinceEpoch())};
  fake->SetAnswer([&clock](DISPID id, const std::vector<LONG>& a) -> LONG {
    switch (id) {
      case client::DISPID_vms_getmaxvideo: return 4;
      case client::DISPID_vms_isrecvkeepalive: return 1;
      // Motion is reported only when the second argument is 0, the recorder's first channel.
      case client::DISPID_vms_getevent_motion: return a.size() > 1 && a[1] == 0 ? 1 : 0;
      case client::DISPID_vms_getlivetime: return clock.load();
      default: return 0;
    }
  });
  // Each call waits until the secondary's site table shows Door in the expected connection state.
  auto connect = [&](int32_t code, int32_t state) {
    ASSERT_TRUE(sub->SendLoopbackCommand(LoopbackCommand{code, 1, 4, 1, 0, 0}));
    ASSERT_TRUE(RunUntil([&] { return subDoc->SiteTable().IsSiteConnected(1) == state; }));
  };
  auto stored = [&] {
    return client_test::RawRows(data->EventLog(), "SELECT count(*) FROM t_event WHERE f_siteName = 'Door'")[0][0];
  };
  connect(client::LBC_SITE_CONNECTED, 1);
  subDoc->PollSitesOnce();
  ASSERT_TRUE(RunUntil([&] { return stored() == "1"; }));
  connect(client::LBC_SITE_CONNECTING, 0);
  // The clock moves on 60 seconds, so the second poll reports a later live time than the first.
  clock += 60;
  connect(client::LBC_SITE_CONNECTED, 1);
  subDoc->PollSitesOnce();
  ASSERT_TRUE(RunUntil([&] { return stored() == "2"; }));
}

TEST_F(SecondaryBesideMain, AMotionEventOfTheSecondarysSiteIsStored) {
  // The datagram starts zeroed, so copying at most sizeof e.time - 1 bytes keeps the time string
  // terminated.
  EventDatagram e{};
  std::strcpy(e.siteName, "Gate");
  // An hour ago: within the days that are kept.
  const QByteArray time =
      QDateTime::currentDateTime().addSecs(-3600).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toLatin1();
  std::strncpy(e.time, time.constData(), sizeof e.time - 1);
  e.channel = 2;
  e.motion = 1;
  ASSERT_TRUE(sub->SendEventDatagram(e));
  // Passes only once the event log holds exactly this one row; a second copy of the event would
  // fail the comparison.
  ASSERT_TRUE(RunUntil([&] {
    return client_test::RawRows(data->EventLog(), "SELECT f_siteName, f_channel, f_motion FROM t_event") ==
           std::vector<std::vector<std::string>>{{"Gate", "2", "1"}};
  }));
}

}  // namespace
}  // namespace core_test
