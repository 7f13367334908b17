// The loader thread against a stand-in of the document (its site host): the site commands
// of the bus become calls of the host, seen directly instead of through a control.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "client/core/loader/site_host.h"
#include "client/core/loader/site_table.h"
#include "tests/client/core/harness/core_harness.h"

namespace core_test {
namespace {

using client::LoopbackCommand;
using testing_support::RunUntil;

// Records every site command; the notices are kept as the document keeps them.
class RecordingSiteHost : public client::CSiteHost {
 public:
  client::UiLinks links;

  client::UiLinks Links() const override { return links; }
  bool TakeNotice(int site) override {
    std::lock_guard<std::mutex> g(lock_);
    if (site < 0 || site >= client::kMaxSites || notice_[site]) return false;
    notice_[site] = true;
    return true;
  }
  void ClearNotice(int site) override {
    std::lock_guard<std::mutex> g(lock_);
    if (site >= 0 && site < client::kMaxSites) notice_[site] = false;
  }
  void ConnectSite(int site) override { Add("CONNECT " + std::to_string(site)); }
  void DisconnectSite(int site) override { Add("DISCONNECT " + std::to_string(site)); }
  void DisconnectAllAndSaveLayout() override { Add("DISCONNECT_ALL_SAVE"); }
  QString GetDeviceChannelName(int site, int channel) const override {
    return QStringLiteral("Dock %1.%2").arg(site).arg(channel);
  }

  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> g(lock_);
    return calls_;
  }
  size_t CallCount() {
    std::lock_guard<std::mutex> g(lock_);
    return calls_.size();
  }

 private:
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> g(lock_);
    calls_.push_back(s);
  }
  mutable std::mutex lock_;
  bool notice_[client::kMaxSites] = {};
  std::vector<std::string> calls_;
};

// The fixture's application object and windows, with the table's loader thread serving
// the bus for the recording host in place of the document's.
class LoaderHostTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    doc.reset();  // its loader thread stops: one reader of the bus
    host.links = {frame.Handle(), view.Handle(), &view};
    table = std::make_unique<client::CLoadDB>(*app, host);
    ASSERT_TRUE(table->IsLoaderRunning());
    frame.openGroup = [this] { table->SetGroupName(QStringLiteral("Yard")); };
  }
  void TearDown() override {
    table.reset();
    CoreFixture::TearDown();
  }

  void Command(int code, int site = 0, int channel = 0) {
    ASSERT_TRUE(app->SendLoopbackCommand(LoopbackCommand{code, site, 0, 0, channel, 0}));
  }

  RecordingSiteHost host;
  std::unique_ptr<client::CLoadDB> table;
};

TEST_F(LoaderHostTest, ConnectAllConnectsOnlyTheSitesNotConnectedInTableOrder) {
  MakeGroup("Yard", {"Gate", "Dock", "Shed"});
  Command(client::LBC_LOAD_GROUP);
  ASSERT_TRUE(RunUntil([&] { return frame.Count("WAIT 0 0") > 0; }));
  ASSERT_EQ(table->CountSites(), 3);
  table->SetSiteConnectionState(1, 1);

  Command(client::LBC_CONNECT_ALL);
  ASSERT_TRUE(RunUntil([&] { return host.CallCount() >= 2; }));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(host.Calls(), (std::vector<std::string>{"CONNECT 0", "CONNECT 2"}));
}

TEST_F(LoaderHostTest, DisconnectAllStopsCyclingAndDisconnectsEveryIndexOnce) {
  Command(client::LBC_DISCONNECT_ALL);
  ASSERT_TRUE(RunUntil([&] { return host.CallCount() >= 64; }));
  ASSERT_TRUE(Settle());
  std::vector<std::string> expected;
  for (int s = 0; s < client::kMaxSites; ++s) expected.push_back("DISCONNECT " + std::to_string(s));
  EXPECT_EQ(host.Calls(), expected);
  EXPECT_EQ(view.cycleStops.load(), 1);
  EXPECT_EQ(frame.Count("WAIT 1 13"), 1u);
}

// A name the device reports after the site's channels were listed lists them again with it,
// names the screens that show them again (without placing them again) and stores it; a name already listed, or one of a
// site not shown connected, lists nothing.
TEST_F(LoaderHostTest, ANameReportedAfterTheListingListsTheChannelsAgain) {
  MakeGroup("Yard", {"Gate", "Dock", "Shed"});
  Command(client::LBC_LOAD_GROUP);
  ASSERT_TRUE(RunUntil([&] { return frame.Count("WAIT 0 0") > 0; }));
  ASSERT_TRUE(app->SendLoopbackCommand(LoopbackCommand{client::LBC_SITE_CONNECTED, 1, 2, 0, 0, 0}));
  Command(client::LBC_SYNC_SITES);
  ASSERT_TRUE(RunUntil([&] { return frame.Count("TREE_ADD_CHANNEL 1 CH-2") > 0; }));
  ASSERT_TRUE(Settle());
  auto treeLines = [&] {
    std::vector<std::string> out;
    for (const std::string& line : frame.Log())
      if (line.rfind("TREE_", 0) == 0 && line.rfind("TREE_PANE", 0) != 0) out.push_back(line);
    return out;
  };

  const size_t placed = view.Log().size();
  frame.ClearLog();
  Command(client::LBC_CHANNEL_NAME, 1, 1);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(treeLines(), (std::vector<std::string>{"TREE_REMOVE_CHANNELS 1", "TREE_ADD_CHANNEL 1 CH-1",
                                                   "TREE_ADD_CHANNEL 1 Dock 1.1"}));
  const std::vector<std::string> viewLog = view.Log();
  EXPECT_EQ(std::vector<std::string>(viewLog.begin() + static_cast<std::ptrdiff_t>(placed), viewLog.end()),
            std::vector<std::string>{"SCREEN_NAMES 1"});
  EXPECT_EQ(Rows("SELECT f_channelName FROM t_siteList WHERE f_siteName = 'Dock'")[0][0], "CH-1§Dock 1.1§");

  frame.ClearLog();
  Command(client::LBC_CHANNEL_NAME, 1, 1);  // the same name again
  Command(client::LBC_CHANNEL_NAME, 2, 0);  // a site whose channels are not listed
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(treeLines().empty());
  EXPECT_EQ(view.Log().size(), placed + 1);
  EXPECT_EQ(table->GetChannelName(2, 0), QStringLiteral("Dock 2.0"));
  EXPECT_EQ(Rows("SELECT f_channelName FROM t_siteList WHERE f_siteName = 'Shed'")[0][0], "CH-1§CH-2§");
}

TEST_F(LoaderHostTest, ChannelNamesComeFromTheHostAndNoticesOnlyOnce) {
  Command(client::LBC_CHANNEL_NAME, 5, 3);
  Command(client::LBC_CONNECT_FAILED, 7);
  Command(client::LBC_CONNECT_FAILED, 7);  // the host's notice flag is set already
  ASSERT_TRUE(Settle());
  EXPECT_EQ(table->GetChannelName(5, 3), QStringLiteral("Dock 5.3"));
  EXPECT_EQ(frame.Count("LOG_STATUS 7 " + std::to_string(client::LOG_CONNECT_FAILED)), 1u);
  EXPECT_EQ(view.Log(), (std::vector<std::string>{"SITE_CONNECTING 7"}));
  EXPECT_TRUE(host.Calls().empty());
}

}  // namespace
}  // namespace core_test
