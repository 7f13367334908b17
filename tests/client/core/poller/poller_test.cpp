// The event poller: rising flags become event records on the bus, once per rise, and only
// with a device clock that can be believed.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "client/core/poller/event_poller.h"
#include "tests/client/core/harness/core_harness.h"

namespace core_test {
namespace {

using testing_support::RunUntil;

constexpr LONG kMay31Noon = 1717156800;  // 2024-05-31 12:00:00

// A device of four channels whose flags and clock the test sets.
struct Device {
  std::mutex lock;
  LONG clock = kMay31Noon;
  LONG motion[4] = {};
  LONG videoLoss[4] = {};

  LONG Answer(DISPID id, const std::vector<LONG>& a) {
    std::lock_guard<std::mutex> g(lock);
    const size_t c = a.size() > 1 && a[1] >= 0 && a[1] < 4 ? static_cast<size_t>(a[1]) : 0;
    switch (id) {
      case client::DISPID_vms_getmaxvideo: return 4;
      case client::DISPID_vms_isrecvkeepalive: return 1;
      case client::DISPID_vms_getevent_motion: return motion[c];
      case client::DISPID_vms_getevent_videoloss: return videoLoss[c];
      case client::DISPID_vms_getlivetime: return clock;
      default: return 0;
    }
  }
};

class PollerTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    frame.openGroup = [this] { doc->SetGroupName(QStringLiteral("G")); };
    MakeGroup("G", {"Gate"});
    app->SendLoopbackCommand(client::LoopbackCommand{client::LBC_LOAD_GROUP, 0, 0, 0, 0, 0});
    ASSERT_TRUE(RunUntil([&] { return frame.Count("WAIT 0 0") > 0; }));
    doc->SiteTable().SetSiteConnectionState(0, 1);
    FakeControl* control = UseFakeControl();
    control->SetAnswer([this](DISPID id, const std::vector<LONG>& a) { return device.Answer(id, a); });
    frame.ClearLog();
  }

  void SetMotion(int channel, LONG v) {
    std::lock_guard<std::mutex> g(device.lock);
    device.motion[channel] = v;
  }

  // Polls once and returns the event records that reached the frame since the last call.
  std::vector<EventDatagram> Poll() {
    doc->PollSitesOnce();
    EXPECT_TRUE(Settle());
    std::vector<EventDatagram> all = frame.Events();
    std::vector<EventDatagram> fresh(all.begin() + static_cast<long>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }

  Device device;

 private:
  size_t seen_ = 0;
};

TEST_F(PollerTest, AMotionFlagSendsOneRecordPerRise) {
  EXPECT_TRUE(Poll().empty());
  SetMotion(3, 1);
  const std::vector<EventDatagram> first = Poll();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_STREQ(first[0].siteName, "Gate");
  EXPECT_STREQ(first[0].time, "2024/05/31 12:00:00");
  const int32_t fields[] = {first[0].kind, first[0].channel, first[0].sensor, first[0].alarm, first[0].motion,
                            first[0].videoLoss};
  EXPECT_EQ(std::vector<int32_t>(std::begin(fields), std::end(fields)), (std::vector<int32_t>{0, 4, 0, 0, 1, 0}));

  EXPECT_TRUE(Poll().empty()) << "staying 1 sends nothing";
  SetMotion(3, 0);
  EXPECT_TRUE(Poll().empty()) << "falling sends nothing";
  SetMotion(3, 1);
  EXPECT_EQ(Poll().size(), 1u) << "rising again sends again";
}

// The recorder's motion is on before the link goes and still on when it is back: the new
// connection's first poll sends it again, whether the link was lost (the control's
// reconnecting status) or the site was disconnected on request, and whether or not a poll
// fell while the site was not connected.
TEST_F(PollerTest, AFlagStillSetAfterAReconnectionIsANewEvent) {
  struct Case {
    const char* name;
    bool requested;
    bool pollWhileDown;
  };
  const Case cases[] = {
      {"lost, back before the next poll", false, false},
      {"lost, polled while down", false, true},
      {"disconnected on request", true, true},
  };
  SetMotion(1, 1);
  ASSERT_EQ(Poll().size(), 1u);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const size_t connected = frame.Count("LOG_STATUS 0 " + std::to_string(client::LOG_CONNECTED));
    if (k.requested) {
      doc->DisconnectSite(0);
    } else {
      app->SendLoopbackCommand(client::LoopbackCommand{client::LBC_SITE_CONNECTING, 0, 0, 0, 0, 0});
      ASSERT_TRUE(RunUntil([&] { return doc->SiteTable().IsSiteConnected(0) == 0; }));
    }
    if (k.pollWhileDown) {
      EXPECT_TRUE(Poll().empty());
    }
    app->SendLoopbackCommand(client::LoopbackCommand{client::LBC_SITE_CONNECTED, 0, 4, 1, 0, 0});
    ASSERT_TRUE(RunUntil([&] {
      return frame.Count("LOG_STATUS 0 " + std::to_string(client::LOG_CONNECTED)) > connected;
    }));
    const std::vector<EventDatagram> again = Poll();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].channel, 2);
    EXPECT_EQ(again[0].motion, 1);
    EXPECT_TRUE(Poll().empty()) << "staying 1 on the same connection sends nothing";
  }
}

TEST_F(PollerTest, ADeviceClockIn1970SendsNothingButTheFlagsAreFollowed) {
  {
    std::lock_guard<std::mutex> g(device.lock);
    device.clock = 3600;  // 1970-01-01 01:00
  }
  SetMotion(0, 1);
  EXPECT_TRUE(Poll().empty());
  {
    std::lock_guard<std::mutex> g(device.lock);
    device.clock = kMay31Noon;
  }
  EXPECT_TRUE(Poll().empty()) << "the rise was seen already";
  SetMotion(0, 0);
  Poll();
  SetMotion(0, 1);
  EXPECT_EQ(Poll().size(), 1u);
}

TEST_F(PollerTest, VideoLossIsMarkedBothWaysAndRecordedOnlyWhenItStarts) {
  {
    std::lock_guard<std::mutex> g(device.lock);
    device.videoLoss[2] = 1;
  }
  const std::vector<EventDatagram> lost = Poll();
  ASSERT_EQ(lost.size(), 1u);
  const int32_t channel = lost[0].channel, loss = lost[0].videoLoss;
  EXPECT_EQ(channel, 3);
  EXPECT_EQ(loss, 1);
  {
    std::lock_guard<std::mutex> g(device.lock);
    device.videoLoss[2] = 0;
  }
  EXPECT_TRUE(Poll().empty());
  EXPECT_EQ(frame.Count("VIDEO_LOSS 0 2 1"), 1u);
  EXPECT_EQ(frame.Count("VIDEO_LOSS 0 2 0"), 1u);
}

TEST(EventFields, ALongSiteNameIsCutAtACharacterBoundary) {
  char field[50];
  // 30 two-byte characters do not fit in 49 bytes: 24 of them do.
  client::CopyUtf8Field(field, sizeof field, QString(30, QChar(0x00C4)));
  EXPECT_EQ(std::strlen(field), 48u);
  EXPECT_EQ(QString::fromUtf8(field), QString(24, QChar(0x00C4)));
  EXPECT_EQ(field[49], '\0');
  client::CopyUtf8Field(field, sizeof field, QStringLiteral("Gate"));
  EXPECT_STREQ(field, "Gate");
}

}  // namespace
}  // namespace core_test
