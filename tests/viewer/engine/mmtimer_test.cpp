// The control's 1 ms clock: its ticks follow the monotonic clock and the picture count
// reaches the control's window once per thousand ticks.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/win/thread.h"
#include "platform/win/window.h"
#include "tests/support/qt_app.h"
#include "viewer/commands.h"
#include "viewer/mmtimer.h"

using testing_support::RunUntil;

namespace vms {
namespace {

class CountWindow : public Window {
 public:
  std::vector<uint32_t> counts;
  ~CountWindow() override {
    if (Handle()) Destroy();
  }

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == UM_VMS_IPS) counts.push_back(static_cast<uint32_t>(wParam));
    return Window::WindowProc(msg, wParam, lParam);
  }
};

// The ticks are the milliseconds since the first one, however late a thread would have
// woken to count them on a loaded machine; before the first tick and after Stop they stand.
TEST(MMTimerTest, TicksFollowTheMonotonicClock) {
  CMMTimer timer(1);
  EXPECT_EQ(timer.Ticks(), 0u);
  const uint64_t before = GetTickCount64();
  ASSERT_TRUE(timer.Start(0, false));
  const uint64_t started = GetTickCount64();
  EXPECT_GE(timer.Ticks(), 1u);
  ASSERT_TRUE(RunUntil([&] { return GetTickCount64() - started >= 50; }));
  const uint64_t t1 = GetTickCount64();
  const uint64_t ticks = timer.Ticks();
  const uint64_t t2 = GetTickCount64();
  EXPECT_GE(ticks + 1, t1 - started);
  EXPECT_LE(ticks, t2 - before + 2);

  timer.Stop();
  const uint64_t stopped = timer.Ticks();
  EXPECT_GE(stopped, ticks);
  ASSERT_TRUE(RunUntil([&] { return GetTickCount64() - t2 >= 5; }));
  EXPECT_EQ(timer.Ticks(), stopped);

  // A first tick far away: none yet; a one-shot ticks once.
  ASSERT_TRUE(timer.Start(100000, false));
  EXPECT_EQ(timer.Ticks(), 0u);
  ASSERT_TRUE(timer.Start(0, true));
  ASSERT_TRUE(RunUntil([&] { return GetTickCount64() - t2 >= 10; }));
  EXPECT_EQ(timer.Ticks(), 1u);
}

TEST(MMTimerTest, PictureCountReachesTheWindowEveryThousandTicks) {
  testing_support::App();
  CountWindow window;
  ASSERT_NE(window.Create(nullptr, RECT{0, 0, 10, 10}), nullptr);
  CMMTimer timer(1);
  timer.SetTarget(window.Handle());
  ASSERT_TRUE(timer.Start(1, false));
  for (int i = 0; i < 3; ++i) timer.CountPicture();
  timer.PictureCounter()->fetch_add(2);
  ASSERT_TRUE(RunUntil([&] {
    PumpPendingMessages();
    return !window.counts.empty();
  }));
  EXPECT_EQ(window.counts[0], 5u);
  EXPECT_GE(timer.Ticks(), CMMTimer::kTicksPerCount);
  timer.Stop();
}

}  // namespace
}  // namespace vms
