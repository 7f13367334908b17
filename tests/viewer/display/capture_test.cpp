// Snapshot requests of a control (vms_capture): each is written to its own path, also when
// several come before the control's window thread gets to the first; a request beyond the
// queue's bound is refused, not merged into another.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/text.h"
#include "platform/win/window.h"
#include "tests/support/container_window.h"
#include "tests/support/qt_app.h"
#include "platform/mutex.h"
#include "viewer/display/display.h"
#include "viewer/vms_ctrl.h"

using testing_support::RunUntil;

namespace vms {
namespace {

using Container = testing_support::ContainerWindow;

TEST(SnapshotRequests, EachRequestIsWrittenToItsOwnPath) {
  testing_support::App();
  setenv("VMS_AUDIO_DEVICE", "null", 1);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vms-capture-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  Container container;
  ASSERT_NE(container.Create(nullptr, RECT{0, 0, 320, 240}), nullptr);
  Cvms_ctrl* ctrl = new Cvms_ctrl;
  ctrl->AddRef();
  ASSERT_EQ(ctrl->CreateControlWindow(container.Handle(), nullptr, RECT{0, 0, 320, 240}, nullptr), S_OK);

  // A frame to take.
  ASSERT_NE(ctrl->DisplayForTest(), nullptr);
  ASSERT_TRUE(RunUntil([&] {
    auto frames = ctrl->DisplayForTest()->Frames();
    MutexLock l(frames->lock);
    return !frames->image.isNull();
  }));

  // Seventeen requests before the window thread looks: sixteen are queued, the last refused.
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < 17; ++i) {
    files.push_back(dir / ("shot" + std::to_string(i) + ".bmp"));
    BSTR path = SysAllocString(Utf8ToUtf16(files.back().string()).c_str());
    LONG ret = 99;
    ctrl->vms_capture(path, 0, 0, &ret);
    SysFreeString(path);
    EXPECT_EQ(ret, i < 16 ? 0 : -1) << i;
  }
  EXPECT_TRUE(RunUntil([&] {
    for (int i = 0; i < 16; ++i)
      if (!std::filesystem::exists(files[static_cast<size_t>(i)])) return false;
    return true;
  })) << "a request was merged into another";
  EXPECT_FALSE(std::filesystem::exists(files[16]));

  ctrl->DestroyControlWindow();
  ctrl->Release();
  std::filesystem::remove_all(dir);
  unsetenv("VMS_AUDIO_DEVICE");
}

}  // namespace
}  // namespace vms
