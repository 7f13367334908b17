// The connect workers with short, injected wake periods against a scripted device: a
// device that answers channel 0 at once gets its other channels without waiting for the
// next wake; a silent one is given up at the sixth wake; refusals reset the dialog with
// their reasons; a refusing device is not asked for ever.
#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "platform/win/window.h"
#include "search/core/connect_workers.h"
#include "search/core/playback_control.h"
#include "search/core/search_strings.h"
#include "search/core/yol_control.h"
#include "tests/search/pumped_loop.h"
#include "tests/search/scripted_control.h"
#include "tests/support/qt_app.h"
#include "viewer/yolctrl/yolctrl_ids.h"

using namespace search;
using search_test::ScriptedControl;

namespace {

bool RunUntil(const std::function<bool()>& pred, int timeoutMs = 20000) {
  return search_test::RunUntilPumped(pred, timeoutMs);
}

// The window the connections tell, as the controller's: it records the messages posted
// to it (once the loop has taken them) and those sent; the search set-up follows the
// complete search connections, as no wait box is shown.
class RecordingHost : public Window {
 public:
  RecordingHost() { Create(nullptr, RECT{0, 0, 0, 0}); }
  ~RecordingHost() override {
    if (Handle()) Destroy();
  }

  std::vector<std::pair<UINT, LPARAM>> posted;
  int searchEnded = 0;

  LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
    if (msg == UM_SEARCH_CONNECT_ENDED) {
      if (w == static_cast<WPARAM>(Purpose::kSearch)) ++searchEnded;
    } else if (msg == UM_SEARCH_SEARCH_CONNECTED) {
      PostMessage(Handle(), UM_SEARCH_SETUP, 0, 0);
    } else if (msg >= kWmUser) {
      posted.emplace_back(msg, l);
    } else {
      return Window::WindowProc(msg, w, l);
    }
    return 1;
  }

  // The messages posted so far, taken from the loop first.
  std::vector<LPARAM> Resets() {
    PumpPendingMessages();
    std::vector<LPARAM> r;
    for (const auto& [msg, l] : posted)
      if (msg == UM_SEARCH_RESET) r.push_back(l);
    return r;
  }
  bool Posted(UINT msg) {
    PumpPendingMessages();
    for (const auto& p : posted)
      if (p.first == msg) return true;
    return false;
  }
  bool NothingPosted() {
    PumpPendingMessages();
    return posted.empty();
  }
};

class ConnectWorkersTest : public testing::Test {
 protected:
  void SetUp() override { testing_support::App(); }

  void Make(ConnectTiming timing) {
    connect = std::make_unique<CSearchConnect>(playback, host.Handle(), timing);
    CSearchConnect* c = connect.get();
    control.fire = [c](DISPID id, std::vector<LONG> a) {
      if (id == yol::kChannelConnected) c->OnChannelConnected(a[0]);
      if (id == yol::kRtspConnectFailed) c->OnRtspConnectFailed(a[0], a[1]);
    };
    connect->connectKind = 2;
    connect->SetSite({QStringLiteral("Lobby"), QStringLiteral("127.0.0.1"), QStringLiteral("admin"),
                      QStringLiteral("pw"), 5445});
  }

  ScriptedControl control;
  PlaybackControl playback{control};
  RecordingHost host;
  std::unique_ptr<CSearchConnect> connect;
};

constexpr unsigned kNever = 600000;

TEST_F(ConnectWorkersTest, AnAnswerOnChannelZeroConnectsTheRestAtOnce) {
  // The periodic wake would come only after ten minutes: the rest must follow the wake of
  // channel 0's connection.
  Make({1, kNever});
  control.answer = ScriptedControl::kConnect;
  connect->mode = 2;
  connect->Start(Purpose::kSearch);
  ASSERT_TRUE(RunUntil([&] { return host.Posted(UM_SEARCH_SETUP); }));
  EXPECT_EQ(connect->ConnectedMask(), 0xFu);
  EXPECT_EQ(control.connects, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(control.calls[yol::kSetConnectedChannelCount], 1);
  // The worker is marked ended before it hands its end to this thread.
  ASSERT_TRUE(RunUntil([&] { return !connect->Running(Purpose::kSearch) && host.searchEnded > 0; }));
  EXPECT_EQ(host.searchEnded, 1);
  EXPECT_TRUE(host.Resets().empty());
  // Outside search mode the live set-up follows instead.
  connect->StopAll();
}

TEST_F(ConnectWorkersTest, ASilentDeviceIsGivenUpAtTheSixthWake) {
  Make({1, 5});
  connect->mode = 2;
  connect->SetLinkUp(true);
  connect->Start(Purpose::kSearch);
  ASSERT_TRUE(RunUntil([&] { return !host.Resets().empty(); }));
  EXPECT_EQ(control.connects, (std::vector<int>(5, 0)));  // five wakes, channel 0 each time
  EXPECT_EQ(host.Resets(), (std::vector<LPARAM>{kResetReasonLost}));
  EXPECT_EQ(control.statusTexts.back(), SearchText(IDS_CONNECT_FAILED));
  EXPECT_FALSE(connect->LinkUp());
  EXPECT_EQ(control.calls[yol::kDisconnectChannel], 16);  // it was linked
  ASSERT_TRUE(RunUntil([&] { return !connect->Running(Purpose::kSearch); }));
}

TEST_F(ConnectWorkersTest, ConnectLimitGivesReason25) {
  // Refused while the live worker runs: the workers stop and the dialog resets.
  Make({1, kNever});
  connect->mode = 1;
  connect->Start(Purpose::kLive);
  ASSERT_TRUE(RunUntil([&] { return control.connects.size() == 1; }));
  connect->OnRtspConnectFailed(0, kRefuseConnectLimit);
  EXPECT_FALSE(connect->AnyRunning());
  EXPECT_EQ(connect->LastConnectError(), kRefuseConnectLimit);
  EXPECT_EQ(host.Resets(), (std::vector<LPARAM>{kResetReasonConnectLimit}));
  EXPECT_EQ(control.statusTexts.back(), SearchText(IDS_CONNECT_LIMIT));

  // The live worker's own give-up after such a refusal says the same.
  host.posted.clear();
  control.connects.clear();
  Make({1, 5});
  connect->mode = 1;
  connect->SetLastConnectError(kRefuseConnectLimit);
  connect->Start(Purpose::kLive);
  ASSERT_TRUE(RunUntil([&] { return !host.Resets().empty(); }));
  EXPECT_EQ(host.Resets(), (std::vector<LPARAM>{kResetReasonConnectLimit}));
  EXPECT_EQ(control.connects.size(), 5u);
}

TEST_F(ConnectWorkersTest, RemotePriorityWhileLinkedEndsTheSearchWorkerAtItsNextWake) {
  Make({kNever, kNever});
  connect->mode = 2;
  connect->SetLinkUp(true);
  connect->Start(Purpose::kSearch);
  connect->Wake(Purpose::kSearch);
  ASSERT_TRUE(RunUntil([&] { return control.connects.size() == 1; }));
  connect->OnRtspConnectFailed(0, kRefuseRemotePriority);
  EXPECT_TRUE(connect->Running(Purpose::kSearch));
  EXPECT_EQ(connect->TryCount(Purpose::kSearch), kMaxTries + 1);
  EXPECT_TRUE(host.Resets().empty());
  connect->Wake(Purpose::kSearch);
  ASSERT_TRUE(RunUntil([&] { return !host.Resets().empty(); }));
  EXPECT_EQ(host.Resets(), (std::vector<LPARAM>{kResetReasonLost}));
  EXPECT_EQ(control.connects.size(), 1u);  // no further attempt

  // Not linked: the worker stops at once with reason 30.
  host.posted.clear();
  Make({kNever, kNever});
  connect->mode = 2;
  connect->Start(Purpose::kSearch);
  connect->OnRtspConnectFailed(0, kRefuseRemotePriority);
  EXPECT_FALSE(connect->Running(Purpose::kSearch));
  EXPECT_EQ(host.Resets(), (std::vector<LPARAM>{kResetReasonRemotePriority}));
}

TEST_F(ConnectWorkersTest, ARefusingDeviceIsAskedAgainAtMostFiveTimes) {
  Make({1, kNever});
  control.answer = ScriptedControl::kRefuse;
  control.refusal = kRefuseLocalPriority;
  connect->mode = 1;
  connect->Start(Purpose::kLive);
  // The first refusal and five restarts, each refused in turn.
  ASSERT_TRUE(RunUntil([&] { return host.Resets().size() == 6 && !connect->AnyRunning(); }));
  EXPECT_EQ(control.connects.size(), 6u);
  for (LPARAM reason : host.Resets()) EXPECT_EQ(reason, 29);
  // Nothing more comes.
  const size_t asked = control.connects.size();
  for (int i = 0; i < 50; ++i) {
    QCoreApplication::processEvents();
    PumpPendingMessages();
  }
  EXPECT_EQ(control.connects.size(), asked);
}

// The network lost during a backup: the owner's window is told at once, on this thread,
// that the backup cannot go on (before the loop runs again), and the reset follows posted.
TEST_F(ConnectWorkersTest, ABackupThatLosesTheNetworkIsToldAtOnce) {
  Make({kNever, kNever});
  connect->mode = 2;
  connect->SetDeviceClass(kRecorder);
  connect->SetConnectedMask(0xF);
  connect->backupRunning = true;
  connect->OnNetworkLost(1);
  EXPECT_EQ(host.posted, (std::vector<std::pair<UINT, LPARAM>>{{UM_SEARCH_BACKUP_CANNOT_START, 0}}));
  EXPECT_TRUE(connect->backupFailed);
  EXPECT_EQ(control.statusTexts.back(), SearchText(IDS_NETWORK_LOSS));
  EXPECT_EQ(host.Resets(), (std::vector<LPARAM>{kResetReasonLost}));
  // Told once.
  connect->OnNetworkLost(2);
  const std::pair<UINT, LPARAM> cannotStart{UM_SEARCH_BACKUP_CANNOT_START, 0};
  EXPECT_EQ(std::count(host.posted.begin(), host.posted.end(), cannotStart), 1);
}

TEST_F(ConnectWorkersTest, EventsForChannelsOutsideTheDeviceAreIgnored) {
  Make({kNever, kNever});
  connect->mode = 2;
  connect->SetConnectedMask(0x1);
  connect->SetDeviceClass(kRecorder);
  connect->OnChannelConnected(16);
  connect->OnChannelConnected(-1);
  connect->OnRtspDisconnected(99);
  connect->OnRtspConnectFailed(-3, -4);
  connect->OnNetworkLost(16);
  EXPECT_EQ(connect->ConnectedMask(), 0x1u);
  EXPECT_TRUE(host.NothingPosted());
  // A recorder losing its last channel outside any worker resets the dialog.
  connect->OnRtspDisconnected(0);
  EXPECT_EQ(host.Resets(), (std::vector<LPARAM>{kResetReasonLost}));
}

}  // namespace
