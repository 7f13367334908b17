// Two controls in one process share the microphone capture and the uplink sender.
#include <gtest/gtest.h>

#include "tests/support/qt_app.h"
#include "viewer/audio.h"
#include "viewer/vms_ctrl.h"
#include "tests/support/container_window.h"

namespace vms {
namespace {

using Container = testing_support::ContainerWindow;

// Both controls are created before either window, so the lock counts show each new control
// counting the ones already alive. The two windows then share one capture and one sender even
// though each control has an engine of its own. The shared objects go away only when the last
// window closes, not the first.
TEST(SharedAudio, ClosingTheFirstOfTwoControlsKeepsTheSharedObjects) {
  testing_support::App();
  Container container;
  ASSERT_NE(container.Create(nullptr, RECT{0, 0, 320, 240}), nullptr);
  auto* first = new Cvms_ctrl;
  first->AddRef();
  auto* second = new Cvms_ctrl;
  second->AddRef();
  EXPECT_EQ(first->LockCountAtCreate(), 1);
  EXPECT_EQ(second->LockCountAtCreate(), 2);

  HWND h = nullptr;
  ASSERT_EQ(first->CreateControlWindow(container.Handle(), nullptr, RECT{0, 0, 320, 240}, &h), S_OK);
  ASSERT_EQ(second->CreateControlWindow(container.Handle(), nullptr, RECT{0, 0, 320, 240}, &h), S_OK);
  EXPECT_EQ(LiveWaveIns(), 1);
  EXPECT_EQ(LiveAudioTalks(), 1);
  EXPECT_NE(first->EngineForTest(), second->EngineForTest());

  ASSERT_EQ(first->DestroyControlWindow(), S_OK);
  EXPECT_EQ(LiveWaveIns(), 1);
  EXPECT_EQ(LiveAudioTalks(), 1);
  ASSERT_EQ(second->DestroyControlWindow(), S_OK);
  EXPECT_EQ(LiveWaveIns(), 0);
  EXPECT_EQ(LiveAudioTalks(), 0);
  first->Release();
  second->Release();
}

}  // namespace
}  // namespace vms
