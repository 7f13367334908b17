// The document: what the control's events become on the bus, and the texts by which it
// saves the layout and disconnects every site.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/client/core/harness/core_harness.h"

namespace core_test {
namespace {

using client::BusMessage;
using client::LoopbackCommand;
using testing_support::RunUntil;

constexpr int32_t kSentinel = 99;

class DocTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    frame.openGroup = [this] { doc->SetGroupName(QStringLiteral("Bob's")); };
    ASSERT_TRUE(listener.Init());
  }

  void LoadGroup() {
    MakeGroup("Bob''s", {"Gate", "O''Hara"});
    app->SendLoopbackCommand(LoopbackCommand{client::LBC_LOAD_GROUP, 0, 0, 0, 0, 0});
    ASSERT_TRUE(RunUntil([&] { return frame.Count("WAIT 0 0") > 0; }));
  }

  // From now on the document's datagrams come to this test instead of the loader thread.
  void Listen() { app->Bus().SetTargetPort(listener.OwnPort()); }

  // Everything sent to the bus up to a sentinel command sent now.
  std::vector<BusMessage> Sent() {
    app->SendLoopbackCommand(LoopbackCommand{kSentinel, 0, 0, 0, 0, 0});
    std::vector<BusMessage> out;
    for (;;) {
      BusMessage m = listener.Receive(10000);
      if (!m.read) {
        ADD_FAILURE() << "the sentinel did not come";
        return out;
      }
      if (m.kind == BusMessage::Command && m.command.code == kSentinel) return out;
      out.push_back(m);
    }
  }

  client::LoopbackBus listener;
};

std::vector<int32_t> Fields(const LoopbackCommand& c) {
  return {c.code, c.site, c.info1, c.info2, c.channel, c.value};
}

TEST_F(DocTest, ControlEventsBecomeTheLoadersCommands) {
  FakeControl* control = UseFakeControl();
  control->SetAnswer([](DISPID id, const std::vector<LONG>&) -> LONG {
    if (id == client::DISPID_vms_getmaxvideo) return 4;
    if (id == client::DISPID_vms_getdevicetype) return 120;
    return 0;
  });
  Listen();
  struct Case {
    LONG event, site, p1, p4;
    std::vector<int32_t> command;  // empty: nothing is sent
  };
  const Case cases[] = {
      {1, 3, 0, 1, {200, 3, 4, 120, 0, 0}},
      {1, 3, 0, 4, {208, 3, 0, 0, 0, 0}},
      {1, 5, 0, 5, {4, 5, 0, 0, 0, 0}},
      {1, 6, 0, -30, {201, 6, 0, 0, 0, 0}},
      {1, 7, 0, -29, {207, 7, 0, 0, 0, 0}},
      {1, 8, 0, -20, {209, 8, 0, 0, 0, 0}},
      {1, 9, 0, -4, {203, 9, 0, 0, 0, 0}},
      {1, 10, 0, -3, {202, 10, 0, 0, 0, 0}},
      {1, 10, 0, 2, {}},        // playback started: nothing
      // A connection lost, or an attempt that failed otherwise: the loader tells it.
      {1, 11, 0, -21, {207, 11, 0, 0, 0, 0}},
      {1, 11, 0, -23, {207, 11, 0, 0, 0, 0}},
      {1, 11, 0, -24, {207, 11, 0, 0, 0, 0}},
      {1, 11, 0, -26, {207, 11, 0, 0, 0, 0}},
      {1, 11, 0, -28, {207, 11, 0, 0, 0, 0}},
      {1, 11, 0, -7, {}},       // a login result of no meaning to the client
      {3, 2, 5, 0, {210, 2, 0, 0, 5, 0}},
      {3, 2, 70, 0, {210, 2, 0, 0, -1, 0}},
      {16, 4, 2, 1, {7, 4, 0, 0, 2, 1}},
      {16, 4, 2, -1, {7, 4, 0, 0, 2, -1}},
      {12, 4, 0, 1, {}},        // microphone state, kept
      {2, 4, 0, 200, {}},       // first status byte: ignored
  };
  for (const Case& c : cases) {
    doc->OnCtrlNotify(c.event, c.site, c.p1, 0, 0, c.p4);
    const std::vector<BusMessage> sent = Sent();
    if (c.command.empty()) {
      EXPECT_TRUE(sent.empty()) << "event " << c.event << " p4 " << c.p4;
    } else {
      ASSERT_EQ(sent.size(), 1u) << "event " << c.event << " p4 " << c.p4;
      ASSERT_EQ(sent[0].kind, BusMessage::Command);
      EXPECT_EQ(Fields(sent[0].command), c.command) << "event " << c.event << " p4 " << c.p4;
    }
  }
  EXPECT_EQ(doc->MicrophoneState(4), 1);

  // An unsupported PTZ command: silent once after the PTZ pane set its flag, shown after.
  doc->SetPtzReplyFlag(1);
  doc->OnCtrlNotify(14, 0, 0, 0, 0, -3);
  doc->OnCtrlNotify(14, 0, 0, 0, 0, -3);
  ASSERT_TRUE(RunUntil([&] { return !view.Log().empty(); }));
  EXPECT_EQ(view.Log(), (std::vector<std::string>{"DEVICE_UNSUPPORTED"}));

  // Once the client is closing, events are ignored.
  app->SetQuitFlag();
  doc->OnCtrlNotify(1, 3, 0, 0, 0, 1);
  EXPECT_TRUE(Sent().empty());
}

// The frame's and the view's settings of the control go through the document's named
// methods: each makes its own calls, and none without a control.
TEST_F(DocTest, NamedControlMethodsMakeTheirCalls) {
  FakeControl* control = UseFakeControl();
  control->SetAnswer([](DISPID id, const std::vector<LONG>&) -> LONG {
    return id == client::DISPID_vms_getwebport ? 8080 : 0;
  });
  int32_t positions[64];
  for (int i = 0; i < 64; ++i) positions[i] = 63 - i;
  using Calls = std::vector<std::pair<DISPID, std::vector<LONG>>>;
  struct Case {
    const char* name;
    std::function<void()> call;
    Calls calls;
  };
  const Case cases[] = {
      {"auto live", [&] { doc->SetAutoLiveStreaming(0); }, {{client::DISPID_vms_setautolivestreamtransfer, {0}}}},
      {"logo", [&] { doc->SetOemLogo(0); }, {{client::DISPID_vms_setoemlogo, {0}}}},
      {"volume", [&] { doc->SetAudioVolume(7); }, {{client::DISPID_vms_setaudiovolume, {7}}}},
      {"select", [&] { doc->SelectScreen(12); }, {{client::DISPID_vms_setselectpos, {12}}}},
      {"positions reset", [&] { doc->InitScreenPositions(nullptr); }, {{client::DISPID_vms_initdraganddroppos, {}}}},
      {"positions",
       [&] { doc->InitScreenPositions(positions); },
       {{client::DISPID_vms_initdraganddroppos, {}}, {client::DISPID_vms_initscreenposition, {0}}}},
      {"web port", [&] { EXPECT_EQ(doc->GetWebPort(3), 8080); }, {{client::DISPID_vms_getwebport, {3}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t mark = control->Calls().size();
    c.call();
    const std::vector<FakeControl::Call> all = control->Calls();
    Calls made;
    for (size_t i = mark; i < all.size(); ++i) made.emplace_back(all[i].id, all[i].args);
    EXPECT_EQ(made, c.calls);
  }
  const auto set = control->CallsOf(client::DISPID_vms_initscreenposition);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].positions, std::vector<LONG>(positions, positions + 64));

  const std::shared_ptr<client::Cvms_ctrl> host = doc->Control();  // keeps the stand-in
  doc->SetControl(nullptr);
  const size_t before = control->Calls().size();
  for (const Case& c : cases) {
    if (std::string(c.name) != "web port") c.call();
  }
  EXPECT_EQ(doc->GetWebPort(3), 0);
  EXPECT_EQ(control->Calls().size(), before);
}

TEST_F(DocTest, SavingTheLayoutSendsItsTextsAndDisconnectsEverySite) {
  LoadGroup();
  FakeControl* control = UseFakeControl();
  control->SetAnswer([](DISPID id, const std::vector<LONG>& a) -> LONG {
    switch (id) {
      case client::DISPID_vms_getdraganddropposition: return 63 - a[0];
      case client::DISPID_vms_getdisplayinfobyscreen: return a[0] == 0 ? 1 : a[0] == 1 ? (1 << 16) : -1;
      case client::DISPID_vms_getfirstdrawpos: return 4;
      case client::DISPID_vms_getsplitmode: return 16;
      default: return 0;
    }
  });
  client::CLoadDB& table = doc->SiteTable();
  table.SetChannelStreamType(0, 1, 1);   // shown on screen 0
  table.SetChannelIFrameOnly(1, 0, 1);   // shown on screen 1
  table.SetChannelStreamType(1, 3, 1);   // shown nowhere: not saved
  table.SetSiteConnectionState(0, 1);
  Listen();

  doc->DisconnectAllAndSaveLayout();
  const std::vector<BusMessage> sent = Sent();

  std::string screenPos, first = "1§", second;
  for (int p = 0; p < 64; ++p) screenPos += std::to_string(63 - p) + "§";
  for (int i = 1; i < 32; ++i) first += "-1§";
  for (int i = 0; i < 32; ++i) second += "-1§";
  const std::vector<std::string> expected = {
      "UPDATE t_groupInfo \t\t\t\t\t  SET f_firstPos = 4, f_splitMode = 16, f_connectedPos_1 = '" + first +
          "', f_connectedPos_2 = '" + second + "', f_screenPos = '" + screenPos +
          "' \t\t\t\t\t  WHERE f_groupName = 'Bob''s'",
      "UPDATE t_groupList \t\t\t\t\t  SET f_streamType = 2, f_IFrame = 0 \t\t\t\t\t  "
      "WHERE f_siteName = 'Gate' AND f_groupName = 'Bob''s'",
      "UPDATE t_groupList \t\t\t\t\t\t\t  SET f_connection = 0 \t\t\t\t\t\t\t  "
      "WHERE f_siteName = 'Gate' AND f_groupName = 'Bob''s'",
      "UPDATE t_groupList \t\t\t\t\t  SET f_streamType = 0, f_IFrame = 1 \t\t\t\t\t  "
      "WHERE f_siteName = 'O''Hara' AND f_groupName = 'Bob''s'",
  };
  std::vector<std::string> texts;
  for (const BusMessage& m : sent) {
    EXPECT_EQ(m.kind, BusMessage::GroupInfoSql);
    texts.push_back(m.sql);
  }
  EXPECT_EQ(texts, expected);

  const auto disconnects = control->CallsOf(client::DISPID_vms_disconnect);
  ASSERT_EQ(disconnects.size(), 64u);
  for (int s = 0; s < 64; ++s) EXPECT_EQ(disconnects[static_cast<size_t>(s)].args, std::vector<LONG>{s});
  EXPECT_EQ(table.IsSiteConnected(0), 0);
  EXPECT_EQ(view.cycleStops.load(), 1);

  // The texts pass the bus's guard and land where they belong.
  for (const std::string& t : texts) {
    EXPECT_EQ(client::ExecuteBusStatement(app->SettingsQuery(), client::BusDatabase::GroupInfo,
                                          QString::fromStdString(t)),
              client::BusSqlResult::Done)
        << t;
  }
  EXPECT_EQ(Rows("SELECT f_firstPos, f_splitMode, f_screenPos FROM t_groupInfo"),
            (std::vector<std::vector<std::string>>{{"4", "16", screenPos}}));
  EXPECT_EQ(Rows("SELECT f_siteName, f_streamType, f_IFrame FROM t_groupList ORDER BY f_index"),
            (std::vector<std::vector<std::string>>{{"Gate", "2", "0"}, {"O'Hara", "0", "1"}}));
}

// A member taken out of the shown group (as Apply does) while its sites are connected: the
// re-reads keep each record with its own site, and the layout saved at the reload gives
// each site its own stream settings; a site renamed meanwhile keeps its record.
TEST_F(DocTest, EachSiteKeepsItsStreamSettingsWhenAMemberIsTakenOut) {
  MakeGroup("Bob''s", {"Gate", "Hall", "Yard"});
  Exec("UPDATE t_groupList SET f_streamType = 5, f_IFrame = 4 WHERE f_siteName = 'Gate'");
  Exec("UPDATE t_groupList SET f_streamType = 2, f_IFrame = 0 WHERE f_siteName = 'Yard'");
  app->SendLoopbackCommand(LoopbackCommand{client::LBC_LOAD_GROUP, 0, 0, 0, 0, 0});
  ASSERT_TRUE(RunUntil([&] { return frame.Count("WAIT 0 0") > 0; }));
  FakeControl* control = UseFakeControl();
  // Channels 0 to 2 of every site on screens site*3 + channel.
  control->SetAnswer([](DISPID id, const std::vector<LONG>& a) -> LONG {
    if (id != client::DISPID_vms_getdisplayinfobyscreen) return 0;
    return a[0] < 9 ? ((a[0] / 3) << 16) | (a[0] % 3) : -1;
  });
  Exec("DELETE FROM t_groupList WHERE f_siteName = 'Gate'");
  Exec("UPDATE t_siteList SET f_siteName = 'Shed' WHERE f_siteName = 'Yard'");
  Exec("UPDATE t_groupList SET f_siteName = 'Shed' WHERE f_siteName = 'Yard'");
  app->SendLoopbackCommand(LoopbackCommand{client::LBC_SYNC_SITES, 0, 0, 0, 0, 0});
  ASSERT_TRUE(Settle());
  const client::CLoadDB& table = doc->SiteTable();
  EXPECT_EQ(table.CountSites(), 3);
  EXPECT_EQ(table.GetSiteName(0), QStringLiteral("Gate"));
  EXPECT_EQ(table.GetSiteName(1), QStringLiteral("Hall"));
  EXPECT_EQ(table.GetSiteName(2), QStringLiteral("Shed"));
  EXPECT_EQ(table.GetChannelStreamType(0, 2), 1);
  EXPECT_EQ(table.GetChannelStreamType(1, 0), 0);
  EXPECT_EQ(table.GetChannelIFrameOnly(1, 2), 0);
  doc->DisconnectAllAndSaveLayout();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Rows("SELECT f_siteName, f_streamType, f_IFrame FROM t_groupList ORDER BY f_index"),
            (std::vector<std::vector<std::string>>{{"Hall", "0", "0"}, {"Shed", "2", "0"}}));
}

TEST_F(DocTest, ATextTooLongForADatagramIsNotSentAtAll) {
  LoadGroup();
  // Quoting doubles the quotes of a name; the statement no longer fits and is dropped
  // whole rather than cut before its WHERE clause.
  Exec("UPDATE t_siteList SET f_siteName = '" + std::string(500, '\'') + std::string(500, '\'') +
       "' WHERE f_siteName = 'Gate'");
  Exec("UPDATE t_groupList SET f_siteName = '" + std::string(1000, '\'') + "' WHERE f_siteName = 'Gate'");
  app->SendLoopbackCommand(LoopbackCommand{client::LBC_SYNC_SITES, 0, 0, 0, 0, 0});
  ASSERT_TRUE(Settle());
  ASSERT_EQ(doc->SiteTable().GetSiteName(0).size(), 500);
  Listen();
  doc->ConnectSite(0);
  EXPECT_TRUE(Sent().empty());
  doc->ConnectSite(1);
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(DocTest, TextsQueuedWhenTheClientClosesAreWrittenBeforeTheLoaderStops) {
  LoadGroup();
  // The frame's close: the layout goes to the bus, then the quit flag, then the loader is
  // stopped while the UI thread serves its messages.
  for (int i = 1; i <= 30; ++i) {
    ASSERT_TRUE(app->SendLoopbackText(QStringLiteral("$GROUPINFO:UPDATE t_groupInfo SET f_firstPos = %1 "
                                                     "WHERE f_groupName = 'Bob''s'")
                                          .arg(i)));
  }
  app->SetQuitFlag();
  doc->SiteTable().StopLoadProc();
  EXPECT_EQ(Rows("SELECT f_firstPos FROM t_groupInfo")[0][0], "30");
}

TEST_F(DocTest, ClosingTheDocumentEndsTheLoaderAndThePoller) {
  LoadGroup();
  doc->OnNewDocument();
  ASSERT_TRUE(doc->SiteTable().IsLoaderRunning());
  app->SetQuitFlag();
  doc->OnCloseDocument();
  EXPECT_FALSE(doc->SiteTable().IsLoaderRunning());
  doc->OnCloseDocument();  // a second close (the document's destruction) finds nothing to end
}

}  // namespace
}  // namespace core_test
