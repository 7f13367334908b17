// The playback control made in the test's process, its display looked at from inside: a
// channel's title stays on its screen when the screens are bound again, and the status
// texts reach the display, and the video sizes show the picture at their scale.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <string>

#include "platform/win/window.h"
#include "tests/support/qt_app.h"
#include "viewer/display/display.h"
#include "viewer/vms_ctrl.h"
#include "viewer/yolctrl/yol_ctrl.h"

namespace yol_test {
namespace {

class ContainerWindow : public Window {
 public:
  ~ContainerWindow() override {
    if (Handle()) Destroy();
  }
};

class YolInnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::App();
    ASSERT_NE(container.Create(nullptr, RECT{0, 0, 640, 480}), nullptr);
    control = new yol::CYolCtrl;
    control->AddRef();
    HWND h = nullptr;
    ASSERT_EQ(control->CreateControlWindow(container.Handle(), nullptr, RECT{0, 0, 640, 480}, &h), S_OK);
    display = control->InnerForTest()->DisplayForTest();
    ASSERT_NE(display, nullptr);
  }
  void TearDown() override {
    control->DestroyControlWindow();
    control->Release();
    container.Destroy();
  }

  LONG Title(LONG channel, const std::u16string& text) {
    BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    LONG r = -1;
    EXPECT_EQ(control->SetChannelTitle(channel, b, &r), S_OK);
    SysFreeString(b);
    return r;
  }
  LONG Status(bool second, const std::u16string& text) {
    BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    LONG r = -1;
    EXPECT_EQ(second ? control->ShowStatusText2(b, &r) : control->ShowStatusText(b, &r), S_OK);
    SysFreeString(b);
    return r;
  }
  LONG Split(LONG first, LONG code) {
    LONG r = -1;
    EXPECT_EQ(control->SetSplit(first, code, &r), S_OK);
    return r;
  }

  ContainerWindow container;
  yol::CYolCtrl* control = nullptr;
  vms::CVmsDisplay* display = nullptr;
};

// The program names its channels once; the screens are bound again at every split and
// channel button (the played channels' mask), and each keeps its channel's title, also
// while it is left unbound (a backup's disconnection, a channel shown alone).
TEST_F(YolInnerTest, ATitleStaysWithItsChannelWhenTheScreensAreBoundAgain) {
  EXPECT_EQ(Title(0, u"Gate"), 0);
  EXPECT_EQ(Title(2, u"Yard"), 0);
  EXPECT_EQ(Title(16, u"None"), -1);
  struct Step {
    LONG mask;
    int code;
    const char16_t* screen0;
    const char16_t* screen2;
  } steps[] = {
      {0x5, 204, u"Gate", u"Yard"},  // four screens
      {0x4, 201, u"Gate", u"Yard"},  // channel 3 alone: screen 0 unbound
      {0x5, 204, u"Gate", u"Yard"},  // four screens again
      {0x1, 101, u"Gate", u"Yard"},  // live channel 1 alone
      {0x0, 204, u"Gate", u"Yard"},  // nothing bound
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.code);
    EXPECT_EQ(Split(s.mask, s.code), 0);
    EXPECT_EQ(display->ScreenName(0), std::u16string(s.screen0));
    EXPECT_EQ(display->ScreenName(2), std::u16string(s.screen2));
  }
  // A new title replaces the old one on its screen at once and at the next binding.
  EXPECT_EQ(Title(0, u"Door"), 0);
  EXPECT_EQ(display->ScreenName(0), u"Door");
  EXPECT_EQ(Split(0x5, 204), 0);
  EXPECT_EQ(display->ScreenName(0), u"Door");
}

TEST_F(YolInnerTest, StatusTextsReachTheDisplayAndTheNextReplacesThem) {
  EXPECT_EQ(Status(false, u"Connecting..."), 0);
  EXPECT_EQ(display->StatusText(0), u"Connecting...");
  EXPECT_EQ(Status(false, u"Failed to connect"), 0);
  EXPECT_EQ(display->StatusText(0), u"Failed to connect");
  EXPECT_EQ(Status(true, std::u16string(17, u' ')), 0);
  EXPECT_EQ(display->StatusText(1), std::u16string(17, u' '));
  EXPECT_EQ(display->StatusText(0), u"Failed to connect");
  EXPECT_EQ(Status(false, std::u16string(300, u'x')), 0);
  EXPECT_EQ(display->StatusText(0).size(), vms::CVmsDisplay::kStatusTextChars);
}


// VideoSize50, 100 and 200 show the picture at that share of its size centred in its
// screen on black; VideoSizeFit makes it fill the screen again.
TEST_F(YolInnerTest, TheVideoSizesShowThePictureAtTheirScaleCentredInItsScreen) {
  constexpr QRgb kColour = qRgb(200, 30, 30), kBlack = qRgb(0, 0, 0);
  for (vms::OsdFlag f : {vms::OsdFlag::ChannelName, vms::OsdFlag::Resolution}) display->SetOsdFlag(f, 0);
  ASSERT_EQ(display->SetSplitMode(0, 1), 1);
  ASSERT_EQ(display->BindScreen(0, 0, 0), 0);
  vms::PictureBuffer p;
  ASSERT_TRUE(p.Reserve(160 * 120 * 4));
  std::fill_n(reinterpret_cast<uint32_t*>(p.bytes.get()), 160 * 120, kColour);
  ASSERT_EQ(display->StoreSlotPicture(0, 0, 160, 120, 4, p), 1);

  const struct {
    const char* name;
    DISPID method;
    int scale;
    RECT shown;  // where the picture lies in the 640 x 480 screen
  } cases[] = {
      {"VideoSize100", yol::kVideoSize100, 100, {240, 180, 400, 300}},
      {"VideoSize50", yol::kVideoSize50, 50, {280, 210, 360, 270}},
      {"VideoSize200", yol::kVideoSize200, 200, {160, 120, 480, 360}},
      {"VideoSizeFit", yol::kVideoSizeFit, vms::CVmsDisplay::kPictureFill, {0, 0, 640, 480}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // As the program calls them: through the dispatch interface, without arguments.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT r;
    VariantInit(&r);
    UINT argErr = 0;
    ASSERT_EQ(control->Invoke(c.method, IID_NULL, 0, DISPATCH_METHOD, &none, &r, nullptr, &argErr), S_OK);
    EXPECT_EQ(r.vt, VT_I4);
    EXPECT_EQ(r.lVal, 0);
    EXPECT_EQ(display->PictureScale(), c.scale);
    const RECT& s = c.shown;
    const auto shown = [&] {
      auto frames = display->Frames();
      MutexLock l(frames->lock);
      const QImage& f = frames->image;
      if (f.width() != 640 || f.height() != 480) return false;
      for (QPoint at : {QPoint(s.left, s.top), QPoint(s.right - 1, s.bottom - 1)})
        if (f.pixel(at) != kColour) return false;
      if (s.left == 0) return true;
      for (QPoint at : {QPoint(s.left - 1, s.top), QPoint(s.right, s.bottom - 1), QPoint(s.left, s.top - 1),
                        QPoint(s.right - 1, s.bottom), QPoint(0, 0), QPoint(639, 479)})
        if (f.pixel(at) != kBlack) return false;
      return true;
    };
    EXPECT_TRUE(testing_support::RunUntil(shown));
  }
}

}  // namespace
}  // namespace yol_test
