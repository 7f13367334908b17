// The display manager with its threads running: bindings and the ownership of decoding,
// pages and positions, zoom, decoding through the slots' threads, the composed frame and
// the snapshot.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QImage>

#include <array>
#include <deque>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/text.h"
#include "platform/mutex.h"
#include "tests/viewer/display/clips.h"
#include "tests/viewer/display/fake_host.h"
#include "viewer/display/decoder.h"
#include "viewer/display/display.h"
#include "viewer/display/layout.h"
#include "viewer/display/snapshot.h"

// fontconfig keeps a few blocks of its own to the end of the process.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace vms {
namespace {

using vms_test::FakeHost;
using Live = FakeHost::LiveRequest;

// Texts need a GUI application; the offscreen platform draws them without a screen.
void GuiApp() {
  static int argc = 1;
  static char name[] = "tests";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QGuiApplication(argc, argv);
}

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiApp();
    display = std::make_unique<CVmsDisplay>(&host);
    host.SetOnUpdate([d = display.get()](int site, int channel) { d->ChannelUpdated(site, channel); });
  }
  void TearDown() override {
    host.SetOnUpdate(nullptr);
    display->Stop();
    display.reset();
  }
  // A solid picture of w x h in one colour (BGRA bytes).
  void Store(int slot, int w, int h, QRgb colour) {
    PictureBuffer p;
    ASSERT_TRUE(p.Reserve(static_cast<size_t>(w) * h * 4));
    auto* px = reinterpret_cast<uint32_t*>(p.bytes.get());
    for (int i = 0; i < w * h; ++i) px[i] = colour;
    ASSERT_EQ(display->StoreSlotPicture(slot, 0, w, h, 4, p), 1);
  }
  // A picture of w x h in n x n equal cells, cell (column, row) in colourOf(column, row).
  void StoreCells(int slot, int w, int h, int n, const std::function<QRgb(int, int)>& colourOf) {
    PictureBuffer p;
    ASSERT_TRUE(p.Reserve(static_cast<size_t>(w) * h * 4));
    auto* px = reinterpret_cast<uint32_t*>(p.bytes.get());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) px[y * w + x] = colourOf(x * n / w, y * n / h);
    ASSERT_EQ(display->StoreSlotPicture(slot, 0, w, h, 4, p), 1);
  }
  // No text over the pictures.
  void NoTexts() {
    for (OsdFlag f : {OsdFlag::Alarm, OsdFlag::Motion, OsdFlag::Sensor, OsdFlag::Record, OsdFlag::ChannelName,
                      OsdFlag::Cover, OsdFlag::VideoLossImage, OsdFlag::Resolution}) {
      display->SetOsdFlag(f, 0);
    }
  }
  QImage Frame() {
    auto frames = display->Frames();
    MutexLock l(frames->lock);
    return frames->image;
  }
  // Waits for a composed frame for which pred holds.
  bool WaitFrame(const std::function<bool(const QImage&)>& pred) {
    return host.WaitForFrame([&] {
      const QImage f = Frame();
      return !f.isNull() && pred(f);
    });
  }

  FakeHost host;
  std::unique_ptr<CVmsDisplay> display;
};

// ---------------------------------------------------------------------------------------
// Bindings: who decodes a pair shown on several screens, and when the stream is let go.

struct Op {
  char kind;  // 'B' bind, 'U' unbind, 'R' release the site
  int slot;
  int site;
  int channel;
  int result;
};

struct Expect {
  int slot, site, channel, owner, decodesItself;
};

struct BindCase {
  const char* name;
  std::vector<Op> ops;
  std::vector<Expect> bindings;
  std::vector<Live> requests;  // live-video requests, in order
};

TEST_F(DisplayTest, BindingsHandOverDecodingAndLetUnshownPairsGo) {
  const BindCase cases[] = {
      {"a second screen of an owned pair mirrors it",
       {{'B', 0, 2, 1, 0}, {'B', 3, 2, 1, 0}},
       {{0, 2, 1, 0, 1}, {3, 2, 1, 0, 0}},
       {}},
      {"unbinding the owner hands the pair to the mirror, the stream stays",
       {{'B', 0, 2, 1, 0}, {'B', 3, 2, 1, 0}, {'U', 0, 0, 0, 0}},
       {{0, -1, -1, 0, 1}, {3, 2, 1, 3, 1}},
       {}},
      {"unbinding the last screen of a pair lets its stream go",
       {{'B', 0, 2, 1, 0}, {'B', 3, 2, 1, 0}, {'U', 0, 0, 0, 0}, {'U', 3, 0, 0, 0}},
       {{0, -1, -1, 0, 1}, {3, -1, -1, 3, 1}},
       {{2, 1, 0}}},
      {"binding a screen to the pair it shows changes nothing",
       {{'B', 4, 2, 1, 0}, {'B', 4, 2, 1, 0}},
       {{4, 2, 1, 4, 1}},
       {}},
      {"the first remaining screen takes over and every mirror follows it",
       {{'B', 1, 2, 1, 0}, {'B', 5, 2, 1, 0}, {'B', 7, 2, 1, 0}, {'B', 1, 3, 4, 0}},
       {{1, 3, 4, 1, 1}, {5, 2, 1, 5, 1}, {7, 2, 1, 5, 0}},
       {}},
      {"rebinding the only screen of a pair lets the old stream go",
       {{'B', 4, 2, 1, 0}, {'B', 4, 2, 2, 0}},
       {{4, 2, 2, 4, 1}},
       {{2, 1, 0}}},
      {"a mirror that leaves does not disturb the owner",
       {{'B', 0, 2, 1, 0}, {'B', 3, 2, 1, 0}, {'B', 3, 5, 5, 0}},
       {{0, 2, 1, 0, 1}, {3, 5, 5, 3, 1}},
       {}},
      {"releasing a site clears its screens without a request",
       {{'B', 0, 2, 1, 0}, {'B', 1, 2, 2, 0}, {'B', 2, 3, 1, 0}, {'R', 0, 2, 0, 0}},
       {{0, -1, -1, 0, 1}, {1, -1, -1, 1, 1}, {2, 3, 1, 2, 1}},
       {}},
      {"out of range arguments change nothing",
       {{'B', 64, 0, 0, -1}, {'B', -1, 0, 0, -1}, {'B', 0, 64, 0, -1}, {'B', 0, 0, 16, -1}, {'U', 64, 0, 0, -1}},
       {{0, -1, -1, 0, 1}},
       {}},
  };
  for (const BindCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int s = 0; s < kScreens; ++s) display->UnbindScreen(s);
    host.ClearLiveRequests();
    for (const Op& op : c.ops) {
      int r = 0;
      if (op.kind == 'B') r = display->BindScreen(op.slot, op.site, op.channel);
      if (op.kind == 'U') r = display->UnbindScreen(op.slot);
      if (op.kind == 'R') display->ReleaseSiteScreens(op.site);
      EXPECT_EQ(r, op.result) << op.kind << " " << op.slot;
    }
    for (const Expect& e : c.bindings) {
      const ScreenBinding b = display->Binding(e.slot);
      EXPECT_EQ(b.site, e.site) << "slot " << e.slot;
      EXPECT_EQ(b.channel, e.channel) << "slot " << e.slot;
      EXPECT_EQ(b.owner, e.owner) << "slot " << e.slot;
      EXPECT_EQ(b.decodesItself, e.decodesItself) << "slot " << e.slot;
      EXPECT_EQ(display->GetScreenInfo(e.slot), e.site < 0 ? -1 : (e.site << 16 | e.channel));
    }
    EXPECT_EQ(host.LiveRequests(), c.requests);
  }
}

TEST_F(DisplayTest, PagesPositionsAndAutomaticLiveStreams) {
  host.SetClientSize(800, 600);
  // Pages start at the position that holds the slot; mode 64 always at 0.
  EXPECT_EQ(display->SetSplitMode(5, 4), 1);
  EXPECT_EQ(display->FirstPos(), 5);
  EXPECT_EQ(display->HitTest(450, 50), 6);
  EXPECT_EQ(display->HitTest(450, 350), 8);
  EXPECT_EQ(display->PageIndexOf(7), 2);
  EXPECT_EQ(display->SetSplitMode(99, 9), 1);
  EXPECT_EQ(display->FirstPos(), 0);
  EXPECT_EQ(display->SetSplitMode(5, 64), 1);
  EXPECT_EQ(display->FirstPos(), 0);
  EXPECT_EQ(display->SetSplitMode(0, 5), -1);
  EXPECT_EQ(display->SplitMode(), 64);

  // Position maps: refused when an entry repeats or lies outside; accepted otherwise.
  int32_t map[kScreens];
  for (int i = 0; i < kScreens; ++i) map[i] = 63 - i;
  map[10] = map[11];
  EXPECT_EQ(display->SetPositions(map), -1);
  map[10] = 63 - 10;
  map[0] = 64;
  EXPECT_EQ(display->SetPositions(map), -1);
  EXPECT_EQ(display->PositionAt(0), 0);
  map[0] = 63;
  EXPECT_EQ(display->SetPositions(map), 0);
  EXPECT_EQ(display->PositionAt(0), 63);
  EXPECT_EQ(display->PositionOf(63), 0);
  EXPECT_EQ(display->PositionOf(64), -1);
  EXPECT_EQ(display->FirstPos(), 63);
  EXPECT_EQ(display->ResetPositions(), 0);

  // Dragging a screen onto another swaps them; a drop outside every screen does not.
  EXPECT_EQ(display->SetSplitMode(0, 4), 1);
  display->OnLButtonDown(100, 100, kMouseLeftButton);
  display->OnLButtonUp(700, 500, 0);
  EXPECT_EQ(display->PositionAt(0), 3);
  EXPECT_EQ(display->PositionAt(3), 0);
  EXPECT_EQ(display->HitTest(100, 100), 3);
  display->OnLButtonDown(100, 100, kMouseLeftButton);
  display->OnLButtonUp(900, 900, 0);
  display->OnLButtonDown(900, 900, kMouseLeftButton);
  display->OnLButtonUp(100, 100, 0);
  EXPECT_EQ(display->PositionAt(0), 3);
  EXPECT_EQ(display->Selected(), -1);  // the last click hit no screen
  display->ResetPositions();

  // Automatic live streams: the pairs of the visible page on, owned pairs beyond it off,
  // each pair once, only for connected sites.
  host.SetConnected(0, true, true);
  host.SetConnected(1, true);
  display->BindScreen(0, 0, 0);
  display->BindScreen(1, 0, 1);
  display->BindScreen(2, 2, 0);  // site 2 is not connected
  display->BindScreen(5, 1, 3);
  display->BindScreen(6, 0, 0);  // a mirror of slot 0, beyond the page
  host.ClearLiveRequests();
  EXPECT_EQ(display->SetSplitMode(0, 4), 1);
  EXPECT_EQ(host.LiveRequests(), (std::vector<Live>{{0, 0, 1}, {0, 1, 1}, {1, 3, 0}}));
  host.ClearLiveRequests();
  EXPECT_EQ(display->SetAutoLive(0), 0);
  EXPECT_EQ(display->SetSplitMode(4, 4), 1);
  EXPECT_TRUE(host.LiveRequests() == (std::vector<Live>{{0, 0, 1}, {0, 1, 1}, {1, 3, 1}}));
}

TEST_F(DisplayTest, WheelBandAndPanKeepTheViewInsideThePicture) {
  host.SetClientSize(800, 600);
  display->SignalReset();
  display->BindScreen(0, 0, 0);
  Store(0, 704, 480, qRgb(1, 2, 3));
  EXPECT_EQ(display->SetSplitMode(0, 1), 1);
  display->SetSelected(0);
  // The renderer takes the picture's size as the slot's full view.
  ASSERT_TRUE(host.WaitForFrame([&] { return !RectEmpty(display->FullRect(0)); }));
  EXPECT_EQ(display->FullRect(0).right, 704);

  // A band drawn with Shift over the top-left quarter zooms to it: half the picture,
  // centred where the band was, its left edge even.
  display->OnLButtonDown(0, 0, kMouseLeftButton | kMouseShift);
  for (int i = 0; i < 4; ++i) display->OnMouseMove(400, 300, kMouseLeftButton | kMouseShift);
  EXPECT_EQ(display->BandVisible(), 1);
  EXPECT_EQ(display->BandRect().right, 400);
  display->OnLButtonUp(400, 300, kMouseShift);
  const RECT band = display->ViewRect(0);
  EXPECT_EQ(band.left, 2);
  EXPECT_EQ(band.top, 20);
  EXPECT_EQ(band.right, 352);
  EXPECT_EQ(band.bottom, 220);
  EXPECT_EQ(display->ZoomPercent(), 50);

  EXPECT_EQ(display->SetSplitMode(0, 1), 1);  // back to the whole picture
  for (int i = 0; i < 18; ++i) display->OnMouseWheel(120);
  EXPECT_EQ(display->ZoomPercent(), 90);
  display->OnMouseWheel(120);
  EXPECT_EQ(display->ZoomPercent(), 90);
  display->OnMouseWheel(-120);
  EXPECT_EQ(display->ZoomPercent(), 85);
  const RECT before = display->ViewRect(0);
  display->OnMouseWheel(240);
  EXPECT_EQ(display->ZoomPercent(), 85);
  EXPECT_EQ(display->Zoomed(), 1);
  const RECT v = display->ViewRect(0);
  EXPECT_EQ(v.left, before.left);
  EXPECT_EQ(v.right - v.left, 104);  // 704 / 1000 * 150 * 0.5, twice
  EXPECT_EQ(v.left % 2, 0);

  // A drag far to the right pans the view to the picture's left edge, no further.
  display->OnLButtonDown(400, 300, kMouseLeftButton);
  for (int i = 0; i < 120; ++i) display->OnMouseMove(790, 300, kMouseLeftButton);
  display->OnLButtonUp(790, 300, 0);
  EXPECT_EQ(display->ViewRect(0).left, 0);
  EXPECT_EQ(display->ViewRect(0).right - display->ViewRect(0).left, 104);

  // A window that became zero wide during a drag moves nothing and divides by nothing.
  display->OnLButtonDown(10, 10, kMouseLeftButton);
  host.SetClientSize(0, 0);
  for (int i = 0; i < 8; ++i) display->OnMouseMove(300, 200, kMouseLeftButton);
  display->OnLButtonUp(300, 200, 0);
  host.SetClientSize(800, 600);
  display->OnLButtonDown(10, 10, kMouseLeftButton | kMouseShift);
  host.SetClientSize(0, 0);
  for (int i = 0; i < 8; ++i) display->OnMouseMove(300, 200, kMouseLeftButton | kMouseShift);
  display->OnLButtonUp(300, 200, kMouseShift);
  host.SetClientSize(800, 600);
  EXPECT_EQ(display->ViewRect(0).left, 0);
  EXPECT_EQ(display->ViewRect(0).right, 104);

  // A picture of another size resets the view to the whole picture.
  Store(0, 352, 288, qRgb(1, 2, 3));
  ASSERT_TRUE(host.WaitForFrame([&] { return display->FullRect(0).right == 352; }));
  EXPECT_EQ(display->ViewRect(0).right, 352);
  EXPECT_EQ(display->ZoomPercent(), 0);
}

// ---------------------------------------------------------------------------------------
// Decoding through the slots' threads.

class DecodeThreadTest : public DisplayTest {
 protected:
  static void TearDownTestSuite() { vms_test::RemoveClipFolder(); }
  void SetUp() override {
    DisplayTest::SetUp();
    // Frames keep coming, so that waits re-test their conditions often.
    host.SetClientSize(320, 240);
    display->SignalReset();
  }

  void Feed(int site, int channel, const std::string& clip) {
    ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
    for (auto& u : vms_test::AccessUnits(vms_test::ReadFile(clip))) host.Queue(site, channel, std::move(u));
  }
  bool Drained(int site, int channel) {
    return host.WaitForFrame([&] { return host.Queued(site, channel) == 0; });
  }
  // The slot's thread is done with the last unit once its counts stop moving.
  ScreenStats Settled(int slot) {
    ScreenStats last = display->Stats(slot);
    for (int i = 0; i < 50; ++i) {
      host.WaitForFrame([] { return false; }, 100);
      const ScreenStats now = display->Stats(slot);
      if (now.decoded == last.decoded && now.dropped == last.dropped) return now;
      last = now;
    }
    return last;
  }
};

TEST_F(DecodeThreadTest, EveryUnitIsDecodedOrCountedAsDropped) {
  // 75 pictures, a key picture every 25: with the default limit of 60 units after each
  // SPS, all are decoded; slot 1 takes only the key pictures.
  const std::string clip = vms_test::MakeClip("gop_cif", "352x288", 75, "baseline");
  host.SetChannelCount(0, 4);
  display->BindScreen(0, 0, 0);
  display->BindScreen(1, 0, 1);
  ASSERT_EQ(display->SetDecodingFrameLimit(1, 1), 0);
  EXPECT_EQ(display->SetDecodingFrameLimit(1, 31), -1);
  Feed(0, 0, clip);
  Feed(0, 1, clip);
  ASSERT_TRUE(Drained(0, 0));
  ASSERT_TRUE(Drained(0, 1));
  const ScreenStats all = Settled(0);
  EXPECT_EQ(all.decoded, 75u);
  EXPECT_EQ(all.dropped, 0u);
  EXPECT_EQ(all.width, 352);
  EXPECT_EQ(all.height, 288);
  const ScreenStats keys = Settled(1);
  EXPECT_EQ(keys.decoded, 3u);
  EXPECT_EQ(keys.dropped, 72u);
}

TEST_F(DecodeThreadTest, NonReferenceSlicesAreSkippedAndMirrorsDoNotDecode) {
  // With B-frames, x264 codes them as slices no picture refers to (header byte 0x01).
  const std::string clip = vms_test::MakeClip("bframes_cif", "352x288", 25, "main", "bframes=2:b-pyramid=none");
  size_t nonReference = 0;
  for (const auto& u : vms_test::AccessUnits(vms_test::ReadFile(clip))) nonReference += u.size() > 4 && u[4] == 0x01;
  ASSERT_GT(nonReference, 0u);
  host.SetChannelCount(0, 1);
  display->BindScreen(2, 0, 0);
  display->BindScreen(3, 0, 0);  // mirror of slot 2
  Feed(0, 0, clip);
  ASSERT_TRUE(Drained(0, 0));
  const ScreenStats s = Settled(2);
  EXPECT_EQ(s.dropped, nonReference);
  EXPECT_GE(s.decoded + 2, 25u - nonReference);  // the decoder may hold back a picture
  EXPECT_EQ(display->Stats(3).decoded, 0u);
}

TEST_F(DecodeThreadTest, SizeChangesAndOversizedStreams) {
  host.SetChannelCount(0, 2);
  display->BindScreen(0, 0, 0);
  Feed(0, 0, vms_test::MakeClip("size_a", "352x288", 25, "baseline"));
  Feed(0, 0, vms_test::MakeClip("size_b", "704x576", 25, "baseline"));
  ASSERT_TRUE(Drained(0, 0));
  const ScreenStats changed = Settled(0);
  EXPECT_EQ(changed.decoded, 50u);
  EXPECT_EQ(changed.width, 704);
  EXPECT_EQ(changed.height, 576);

  // Larger than 1920 x 1088: refused, nothing decoded, every unit counted.
  display->BindScreen(1, 0, 1);
  Feed(0, 1, vms_test::MakeClip("oversized", "2048x1152", 3, "baseline"));
  ASSERT_TRUE(Drained(0, 1));
  const ScreenStats big = Settled(1);
  EXPECT_EQ(big.decoded, 0u);
  EXPECT_EQ(big.dropped, 3u);
  EXPECT_EQ(big.width, 0);
}

TEST_F(DecodeThreadTest, EveryPictureIsThinnedForTheScreensThatShowIt) {
  // Split 64 in a 320 x 240 window: the first picture after the parameter sets is
  // converted for the small screen already, like the ones after it.
  const std::vector<std::vector<uint8_t>> units =
      vms_test::AccessUnits(vms_test::ReadFile(vms_test::MakeClip("thin_cif", "352x288", 3, "baseline")));
  ASSERT_EQ(units.size(), 3u);
  host.SetChannelCount(0, 1);
  display->BindScreen(0, 0, 0);
  for (int n = 1; n <= 3; ++n) {
    host.Queue(0, 0, units[static_cast<size_t>(n - 1)]);
    ASSERT_TRUE(host.WaitForFrame([&] { return display->Stats(0).decoded == static_cast<uint32_t>(n); }));
    SlotPicture p;
    ASSERT_EQ(display->CopySlotPicture(0, &p), 1);
    EXPECT_EQ(p.width, 352) << n;
    EXPECT_GT(p.step, 1) << n;
    EXPECT_EQ(p.pixelsWidth, ColourConverter::ConvertedSide(352, p.step)) << n;
    EXPECT_EQ(p.pixelsHeight, ColourConverter::ConvertedSide(288, p.step)) << n;
  }
}

TEST_F(DecodeThreadTest, ASmallScreenSkipsTheLoopFilterAndAFullSizeOneShowsTheStreamsOwnPictures) {
  // Split 64 in a 320 x 240 window: the screen shows its pictures at a fraction of their
  // size, and from the key unit on they are decoded without the deblocking filter. In split
  // mode 1 the filter is back at the next picture, and from the next key unit on the
  // screen's picture is the stream's own, pixel for pixel.
  const std::string clip = vms_test::MakeClip("deblock_slot_cif", "352x288", 50, "main", "bframes=0");
  ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
  std::vector<std::vector<uint8_t>> units = vms_test::AccessUnits(vms_test::ReadFile(clip));
  ASSERT_EQ(units.size(), 50u);

  // The stream's own last picture, decoded and converted whole.
  std::vector<uint8_t> last;
  {
    H264Decoder decoder;
    H264DecAttr attr;
    attr.maxWidthMbs = 22;
    attr.maxHeightMbs = 18;
    ASSERT_TRUE(decoder.Open(attr));
    ColourConverter converter;
    for (std::vector<uint8_t> u : units) {
      const size_t length = u.size();
      u.resize(length + kDecoderInputPadding, 0);
      H264DecPicture picture;
      ASSERT_EQ(decoder.DecodeFrame(u.data(), length, &picture), kDecPicture);
      last.assign(ColourConverter::BgraBytes(picture.width, picture.height), 0);
      int w = 0;
      int h = 0;
      ASSERT_TRUE(converter.ToBgra(picture, 1, last.data(), &w, &h));
      last.resize(static_cast<size_t>(w) * h * 4);
    }
  }

  host.SetChannelCount(0, 1);
  display->BindScreen(0, 0, 0);
  auto feed = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) host.Queue(0, 0, units[i]);
    return host.WaitForFrame([&] { return display->Stats(0).decoded == to; });
  };
  ASSERT_TRUE(feed(0, 20));
  EXPECT_FALSE(display->Stats(0).loopFilter);
  SlotPicture small;
  ASSERT_EQ(display->CopySlotPicture(0, &small), 1);
  EXPECT_GE(small.step, 2);

  ASSERT_EQ(display->SetSplitMode(0, 1), 1);
  ASSERT_TRUE(feed(20, 25));
  EXPECT_TRUE(display->Stats(0).loopFilter);
  ASSERT_TRUE(feed(25, 50));
  EXPECT_TRUE(display->Stats(0).loopFilter);
  SlotPicture full;
  ASSERT_EQ(display->CopySlotPicture(0, &full), 1);
  ASSERT_EQ(full.step, 1);
  ASSERT_EQ(static_cast<size_t>(full.pixelsWidth) * full.pixelsHeight * 4, last.size());
  EXPECT_EQ(std::memcmp(full.pixels.bytes.get(), last.data(), last.size()), 0);
}

// The key unit shapes of FindSpsEnd's table through the slots' threads: a group of pictures
// whose key unit is rebuilt in the shape, each on a slot of its own. A key unit that holds
// its PPS in its head starts decoding whatever comes between SPS and PPS; one that does
// not is dropped, and so is the rest of its group, which refers to its picture.
struct KeyUnitShape {
  const char* name;
  const char* nals;  // A delimiter, S SPS, P PPS, E a short SEI, F an SEI of 200 bytes, I the IDR
  bool decodes;
};

TEST_F(DecodeThreadTest, KeyUnitsDecodeWhateverLiesBetweenTheirParameterSets) {
  const std::vector<std::vector<uint8_t>> units =
      vms_test::AccessUnits(vms_test::ReadFile(vms_test::MakeClip("shapes_cif", "352x288", 25, "baseline")));
  ASSERT_EQ(units.size(), 25u);
  std::map<char, std::vector<uint8_t>> nal = {{'A', {0x09, 0xF0}}, {'E', {0x06, 0x06, 0x01, 0xC4, 0x80}}};
  nal['F'].assign(200, 0x55);
  nal['F'][0] = 0x06;
  const std::vector<uint8_t>& key = units[0];
  for (const recsim::NalSpan& n : recsim::SplitNalUnits(key.data(), key.size())) {
    const char kind = n.type == kNalSps ? 'S' : n.type == kNalPps ? 'P' : n.type == 5 ? 'I' : '?';
    nal[kind].assign(key.begin() + static_cast<std::ptrdiff_t>(n.offset),
                     key.begin() + static_cast<std::ptrdiff_t>(n.offset + n.size));
  }
  ASSERT_EQ(nal.count('S') + nal.count('P') + nal.count('I'), 3u);

  const KeyUnitShape shapes[] = {
      {"SPS, PPS, IDR", "SPI", true},
      {"SPS, SPS, PPS, IDR", "SSPI", true},
      {"SPS, SEI, PPS, IDR", "SEPI", true},
      {"AUD, SPS, PPS, IDR", "ASPI", true},
      {"SPS alone", "S", false},
      {"SPS, a long SEI, PPS past byte 128, IDR", "SFPI", false},
  };
  host.SetChannelCount(0, 16);
  for (size_t k = 0; k < std::size(shapes); ++k) {
    const int slot = static_cast<int>(k);
    display->BindScreen(slot, 0, slot);
    std::vector<uint8_t> unit;
    for (const char* c = shapes[k].nals; *c; ++c) {
      unit.insert(unit.end(), {0, 0, 0, 1});
      unit.insert(unit.end(), nal[*c].begin(), nal[*c].end());
    }
    host.Queue(0, slot, std::move(unit));
    for (size_t i = 1; i < units.size(); ++i) host.Queue(0, slot, units[i]);
  }
  for (size_t k = 0; k < std::size(shapes); ++k) {
    const int slot = static_cast<int>(k);
    ASSERT_TRUE(Drained(0, slot)) << shapes[k].name;
    const ScreenStats s = Settled(slot);
    EXPECT_EQ(s.decoded, shapes[k].decodes ? 25u : 0u) << shapes[k].name;
    EXPECT_EQ(s.dropped, shapes[k].decodes ? 0u : 25u) << shapes[k].name;
  }
}

// A stream with damaged units on one screen and the same stream whole on another: the
// first counts its damaged units as errors, the second none, and the decoder's warnings in
// "vms.decoder" are the first screen's, a few per window.
TEST_F(DecodeThreadTest, DamagedUnitsCountAsErrorsOnTheirOwnScreen) {
  const std::vector<std::vector<uint8_t>> units =
      vms_test::AccessUnits(vms_test::ReadFile(vms_test::MakeClip("damaged_cif", "352x288", 50, "baseline")));
  ASSERT_EQ(units.size(), 50u);
  vms_test::CategoryLines lines("vms.decoder");
  host.SetChannelCount(0, 2);
  display->BindScreen(4, 0, 0);
  display->BindScreen(5, 0, 1);
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < units.size(); ++i) {
    const bool damage = i % 25 >= 5 && i % 25 < 20;  // 15 units of each group
    host.Queue(0, 0, damage ? vms_test::Damaged(units[i]) : units[i]);
    host.Queue(0, 1, units[i]);
  }
  ASSERT_TRUE(Drained(0, 0));
  ASSERT_TRUE(Drained(0, 1));
  const ScreenStats hurt = Settled(4);
  const ScreenStats whole = Settled(5);
  const auto elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(hurt.errors, 15u) << "most of the 30 damaged units";
  EXPECT_LE(hurt.errors, 30u);
  EXPECT_EQ(whole.errors, 0u);
  EXPECT_EQ(whole.decoded, 50u);
  int shown = 0;
  for (const auto& [type, text] : lines.Lines()) {
    EXPECT_EQ(text.rfind("slot 4: ", 0), 0u) << text;
    if (text.find("were left out") == std::string::npos) ++shown;
  }
  EXPECT_GE(shown, 1);
  EXPECT_LE(shown, kDecoderLogBurst * (2 + elapsedMs / kDecoderLogWindowMs));
}

TEST_F(DecodeThreadTest, AScreenBoundAnewWaitsForTheNewStreamsParameterSets) {
  // The slot's thread idles between the two streams; the units of the second, which
  // begins without its parameter sets and key picture, are all dropped.
  const std::string clip = vms_test::MakeClip("rebind_cif", "352x288", 25, "baseline");
  host.SetChannelCount(0, 2);
  display->BindScreen(0, 0, 0);
  Feed(0, 0, clip);
  ASSERT_TRUE(Drained(0, 0));
  EXPECT_EQ(Settled(0).decoded, 25u);
  display->BindScreen(0, 0, 1);
  std::vector<std::vector<uint8_t>> units = vms_test::AccessUnits(vms_test::ReadFile(clip));
  ASSERT_EQ(units.size(), 25u);
  for (size_t i = 1; i < units.size(); ++i) host.Queue(0, 1, std::move(units[i]));
  ASSERT_TRUE(Drained(0, 1));
  const ScreenStats s = Settled(0);
  EXPECT_EQ(s.decoded, 25u);
  EXPECT_EQ(s.dropped, 24u);
}

// ---------------------------------------------------------------------------------------
// The composed frame and the snapshot.

bool Near(QRgb a, QRgb b, int tolerance = 0) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

TEST_F(DisplayTest, ComposedFrameShowsBackgroundBorderLogoAndPictures) {
  host.SetClientSize(801, 601);  // split 4: 400 x 300 cells and a one-pixel strip
  display->SignalReset();
  EXPECT_EQ(display->SetSplitMode(0, 4), 1);
  display->SetSelected(0);
  display->BindScreen(1, 0, 0);
  Store(1, 64, 48, qRgb(12, 34, 56));
  host.SetChannelCount(0, 1);
  display->BindScreen(3, 0, 5);
  vms::ChannelStatusCopy covert;
  covert.covert = 1;
  host.SetStatus(0, 5, covert);
  ASSERT_TRUE(WaitFrame([](const QImage& f) {
    return f.width() == 801 && Near(f.pixel(600, 150), qRgb(12, 34, 56)) && Near(f.pixel(410, 590), qRgb(0, 0, 0));
  }));
  const QImage f = Frame();
  EXPECT_TRUE(Near(f.pixel(800, 300), qRgb(110, 110, 110)));  // the strip outside every screen
  EXPECT_TRUE(Near(f.pixel(0, 0), qRgb(255, 0, 0)));          // the selected screen's border
  EXPECT_TRUE(Near(f.pixel(1, 150), qRgb(255, 0, 0)));
  EXPECT_TRUE(Near(f.pixel(401, 150), qRgb(110, 110, 110)));  // another screen's border
  EXPECT_TRUE(Near(f.pixel(200, 150), qRgb(40, 150, 210)));   // the built-in logo's lens
  EXPECT_TRUE(Near(f.pixel(200, 450), qRgb(40, 150, 210)));
  EXPECT_TRUE(Near(f.pixel(403, 299), qRgb(110, 110, 110)));  // the picture stays inside
  EXPECT_TRUE(Near(f.pixel(797, 297), qRgb(12, 34, 56)));
  EXPECT_TRUE(Near(f.pixel(402, 302), qRgb(0, 0, 0)));        // covert: black

  // A resized window gets a frame of its new size.
  host.SetClientSize(640, 480);
  display->SignalReset();
  ASSERT_TRUE(WaitFrame([](const QImage& img) { return img.width() == 640 && img.height() == 480; }));
  int w = 0;
  int h = 0;
  display->BackBufferSize(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
}

// The pictures' size: filling the screen, or 50, 100 and 200 percent of the picture centred
// on black and cut at the screen's edges (its border untouched).
TEST_F(DisplayTest, APictureAtAFixedScaleSitsCentredInItsScreen) {
  NoTexts();
  constexpr QRgb kTopLeft = qRgb(200, 30, 30), kTopRight = qRgb(30, 200, 30), kBottomLeft = qRgb(30, 30, 200),
                 kBottomRight = qRgb(220, 220, 40), kBlack = qRgb(0, 0, 0);
  host.SetClientSize(801, 601);
  display->SignalReset();
  EXPECT_EQ(display->SetSplitMode(0, 1), 1);
  display->BindScreen(0, 0, 0);
  // A 160 x 120 picture in four colour quarters.
  StoreCells(0, 160, 120, 2, [&](int column, int row) {
    return row == 0 ? (column == 0 ? kTopLeft : kTopRight) : (column == 0 ? kBottomLeft : kBottomRight);
  });

  EXPECT_EQ(display->SetPictureScale(75), -1);
  EXPECT_EQ(display->PictureScale(), CVmsDisplay::kPictureFill);
  const struct {
    int scale;
    RECT shown;  // where the picture lies in the 801 x 601 frame
  } cases[] = {
      {100, {320, 240, 480, 360}}, {50, {360, 270, 440, 330}}, {200, {240, 180, 560, 420}},
      {CVmsDisplay::kPictureFill, {0, 0, 801, 601}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    ASSERT_EQ(display->SetPictureScale(c.scale), 0);
    const RECT& r = c.shown;
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const std::vector<std::pair<QPoint, QRgb>> expected = {
        {{r.left + 1, r.top + 1}, kTopLeft},          {{r.right - 2, r.top + 1}, kTopRight},
        {{r.left + 1, r.bottom - 2}, kBottomLeft},     {{r.right - 2, r.bottom - 2}, kBottomRight},
        {{cx - 2, cy - 2}, kTopLeft},                  {{cx + 2, cy + 2}, kBottomRight},
    };
    ASSERT_TRUE(WaitFrame([&](const QImage& f) {
      for (const auto& [at, colour] : expected)
        if (!Near(f.pixel(at), colour)) return false;
      // Black around a picture smaller than its screen.
      return r.left == 0 || (Near(f.pixel(r.left - 1, cy), kBlack) && Near(f.pixel(r.right, cy), kBlack) &&
                             Near(f.pixel(cx, r.top - 1), kBlack) && Near(f.pixel(cx, r.bottom), kBlack) &&
                             Near(f.pixel(0, 0), kBlack) && Near(f.pixel(800, 600), kBlack));
    }));
  }

  // Sixteen screens at 200 %: the middle of the picture at the middle of screen 1's inside
  // (202, 2) to (398, 148), the rest cut at its edges; the border stays.
  EXPECT_EQ(display->SetSplitMode(0, 16), 1);
  display->BindScreen(1, 0, 0);
  ASSERT_EQ(display->SetPictureScale(200), 0);
  ASSERT_TRUE(WaitFrame([&](const QImage& f) {
    return Near(f.pixel(297, 70), kTopLeft) && Near(f.pixel(303, 70), kTopRight) &&
           Near(f.pixel(297, 80), kBottomLeft) && Near(f.pixel(303, 80), kBottomRight) &&
           Near(f.pixel(202, 2), kTopLeft) && Near(f.pixel(397, 147), kBottomRight) &&
           Near(f.pixel(201, 75), qRgb(110, 110, 110));
  }));
}

// A band drawn with Shift zooms to the part of the picture under it at every size, also
// inside a view zoomed before: at a fixed scale through where the picture is drawn, cut to
// the picture; a band beside the picture changes nothing. The part zoomed to is magnified over the place of the whole
// picture (the screen, or the picture's rectangle at a fixed scale, cut to the screen), so
// that a second band inside it picks the part under it again.
TEST_F(DisplayTest, ABandZoomsToThePartOfThePictureUnderItAtEverySize) {
  NoTexts();
  // A 352 x 288 picture in 4 x 4 cells of 88 x 72 pixels, each of its own colour.
  const auto cell = [](int column, int row) { return qRgb(30 + 60 * column, 30 + 60 * row, 128); };
  constexpr QRgb kBlack = qRgb(0, 0, 0);
  host.SetClientSize(640, 480);
  display->SignalReset();
  EXPECT_EQ(display->SetSplitMode(0, 1), 1);
  display->BindScreen(0, 0, 0);
  display->SetSelected(0);
  StoreCells(0, 352, 288, 4, cell);
  ASSERT_TRUE(WaitFrame([&](const QImage& f) { return f.width() == 640 && display->FullRect(0).right == 352; }));

  // Where the whole picture is drawn at each size.
  constexpr RECT kFill{0, 0, 640, 480}, kAt100{144, 96, 496, 384}, kAt50{232, 168, 408, 312};
  const struct {
    const char* name;
    int scale;
    RECT first;      // a band drawn before, in the client's pixels (empty: none)
    RECT drag;       // from (left, top) to (right, bottom), in the client's pixels
    RECT band;       // the band drawn while dragging
    RECT view;       // the part of the picture zoomed to
    int zoom;        // percent
    RECT drawn;      // where the view is drawn
    QRgb topLeft;    // the colours at the drawn view's corners
    QRgb bottomRight;
  } cases[] = {
      {"the screen's top right cell filling the screen", CVmsDisplay::kPictureFill, {}, {480, 0, 640, 120},
       {480, 0, 640, 120}, {272, 12, 346, 62}, 75, kFill, cell(3, 0), cell(3, 0)},
      {"the top left cell of the picture in the middle at 100 %", 100, {}, {144, 96, 232, 168}, {144, 96, 232, 168},
       {8, 12, 82, 62}, 75, kAt100, cell(0, 0), cell(0, 0)},
      {"a band from the bottom right cell out over the border at 50 %, cut to the picture", 50, {},
       {364, 276, 600, 470}, {364, 276, 408, 312}, {272, 228, 346, 278}, 75, kAt50, cell(3, 3), cell(3, 3)},
      {"the part of the top left cell left on the screen at 200 %, dragged upwards", 200, {}, {144, 96, 0, 0},
       {144, 96, 0, 0}, {22, 28, 82, 68}, 80, kFill, cell(0, 0), cell(0, 0)},
      {"a band beside the picture at 50 %", 50, {}, {10, 10, 200, 150}, {232, 168, 232, 168}, {0, 0, 352, 288}, 0,
       kAt50, cell(0, 0), cell(3, 3)},
      // The top left four cells zoomed to (14, 22, 164, 122) fill the screen: cell (1, 1)
      // starts at (316, 240).
      {"a second band over cell (1, 1) of four zoomed cells filling the screen", CVmsDisplay::kPictureFill,
       {0, 0, 320, 240}, {330, 250, 490, 380}, {330, 250, 490, 380}, {96, 78, 126, 98}, 90, kFill, cell(1, 1), cell(1, 1)},
      // The top left four cells zoomed to (14, 22, 164, 122) put the corner of cell (1, 1) at
      // (318, 240) of the screen.
      {"a second band over cell (1, 1) of four zoomed cells at 100 %", 100, {144, 96, 320, 240}, {330, 250, 490, 380},
       {330, 250, 490, 380}, {100, 78, 156, 116}, 81, kAt100, cell(1, 1), cell(1, 1)},
      // Zoomed to (30, 40, 164, 130), cell (1, 1) starts at (273, 157), beyond the screen's
      // right and bottom edges.
      {"a second band over cell (1, 1) of a zoomed part cut by the screen at 200 %", 200, {0, 0, 320, 240},
       {300, 200, 600, 450}, {300, 200, 600, 450}, {98, 82, 146, 114}, 84, kFill, cell(1, 1), cell(1, 1)},
  };
  const auto same = [](const RECT& a, const RECT& b) {
    return ::testing::AssertionResult(SameRect(a, b))
           << "(" << a.left << ", " << a.top << ", " << a.right << ", " << a.bottom << ") against (" << b.left << ", "
           << b.top << ", " << b.right << ", " << b.bottom << ")";
  };
  const auto dragBand = [&](const RECT& drag) {
    display->OnLButtonDown(drag.left, drag.top, kMouseLeftButton | kMouseShift);
    for (int i = 0; i < 4; ++i) display->OnMouseMove(drag.right, drag.bottom, kMouseLeftButton | kMouseShift);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(display->SetPictureScale(c.scale), 0);
    EXPECT_EQ(display->SetSplitMode(0, 1), 1);  // the whole picture again
    if (!RectEmpty(c.first)) {
      dragBand(c.first);
      display->OnLButtonUp(c.first.right, c.first.bottom, kMouseShift);
    }
    dragBand(c.drag);
    EXPECT_TRUE(same(display->BandRect(), c.band));
    display->OnLButtonUp(c.drag.right, c.drag.bottom, kMouseShift);
    EXPECT_EQ(display->BandVisible(), 0);
    EXPECT_TRUE(same(display->ViewRect(0), c.view));
    EXPECT_EQ(display->ZoomPercent(), c.zoom);

    const RECT& d = c.drawn;
    const bool whole = SameRect(d, kFill);
    EXPECT_TRUE(WaitFrame([&](const QImage& f) {
      if (!Near(f.pixel(d.left, d.top), c.topLeft) || !Near(f.pixel(d.right - 1, d.bottom - 1), c.bottomRight))
        return false;
      if (c.topLeft == c.bottomRight && (!Near(f.pixel(d.right - 1, d.top), c.topLeft) ||
                                         !Near(f.pixel(d.left, d.bottom - 1), c.topLeft)))
        return false;
      return whole || (Near(f.pixel(d.left - 1, d.top), kBlack) && Near(f.pixel(d.right, d.bottom - 1), kBlack) &&
                       Near(f.pixel(d.left, d.top - 1), kBlack) && Near(f.pixel(d.right - 1, d.bottom), kBlack));
    })) << "drawn at (" << d.left << ", " << d.top << ", " << d.right << ", " << d.bottom << ")";
  }
}

// A frame whose pictures did not change is presented again only when what is drawn over
// them did: a screen's name given or taken after its picture shows without a new picture.
TEST_F(DisplayTest, ATextChangedOverAnUnchangedPictureIsPresented) {
  NoTexts();
  host.SetClientSize(801, 601);
  display->SignalReset();
  EXPECT_EQ(display->SetSplitMode(0, 4), 1);
  display->BindScreen(0, 0, 0);
  const QRgb colour = qRgb(12, 34, 56);
  Store(0, 64, 48, colour);
  // The name's corner of screen 0: only the picture there.
  const auto nameCorner = [&](const QImage& f) {
    for (int y = 5; y < 40; ++y)
      for (int x = 5; x < 200; ++x)
        if (!Near(f.pixel(x, y), colour)) return true;
    return false;
  };
  ASSERT_TRUE(WaitFrame([&](const QImage& f) { return f.width() == 801 && Near(f.pixel(200, 150), colour); }));
  EXPECT_FALSE(nameCorner(Frame()));

  display->SetOsdFlag(OsdFlag::ChannelName, 1);
  const std::u16string name = u"WWWWWWWW";
  ASSERT_EQ(display->SetScreenName(0, name.data(), name.size()), 0);
  ASSERT_TRUE(WaitFrame(nameCorner));
  // The name alone changes: the picture shows without it again.
  ASSERT_EQ(display->SetScreenName(0, u"", 0), 0);
  ASSERT_TRUE(WaitFrame([&](const QImage& f) { return !nameCorner(f); }));
}

// A screen left without a live picture shows the idle picture by itself, with no redraw
// asked of the display: its site disconnected, the screen emptied, its picture cleared, or
// its site's connection lost. A picture stored afterwards shows only on a screen still
// bound to a site that is live. Screen 0 (of another site) goes on showing its pictures;
// being drawn before screen 1, its new picture tells that a frame saw the one stored
// before it on screen 1.
TEST_F(DisplayTest, AScreenWithoutALivePictureShowsTheIdlePicture) {
  host.SetClientSize(801, 601);  // split 4: screen 0 centred at (200, 150), screen 1 at (600, 150)
  display->SignalReset();
  EXPECT_EQ(display->SetSplitMode(0, 4), 1);
  const QRgb lens = qRgb(40, 150, 210);  // the built-in logo's, at a screen's centre
  const auto shows = [&](int x, QRgb colour) {
    return WaitFrame([&](const QImage& f) { return f.width() == 801 && Near(f.pixel(x, 150), colour); });
  };
  // Stores colour on screen 1, then sync on screen 0: true with what a frame drawn after
  // both shows on screen 1.
  const auto afterStores = [&](QRgb colour, QRgb sync, QRgb* one) {
    Store(1, 64, 48, colour);
    Store(0, 64, 48, sync);
    if (!shows(200, sync)) return false;
    *one = Frame().pixel(600, 150);
    return true;
  };
  struct Case {
    const char* what;
    std::function<void()> leave;
    bool laterPictureShown;
  };
  const Case cases[] = {
      {"its site disconnected", [&] { display->ReleaseSiteScreens(0); }, false},
      {"the screen emptied", [&] { display->UnbindScreen(1); }, false},
      {"its picture cleared", [&] { display->ClearSlotPicture(1); }, true},
      {"its site's connection lost", [&] { display->SetSiteLive(0, false); }, false},
  };
  int n = 0;
  QRgb one = 0;
  for (const Case& c : cases) {
    const QRgb shown = qRgb(10, 20 + n, 30), other = qRgb(90, 20 + n, 60);
    const QRgb late = qRgb(200, 100 + n, 0), sync = qRgb(70, 200, 20 + n);
    ++n;
    display->SetSiteLive(0, true);
    ASSERT_EQ(display->BindScreen(1, 0, 0), 0);
    ASSERT_EQ(display->BindScreen(0, 1, 0), 0);
    Store(0, 64, 48, other);
    Store(1, 64, 48, shown);
    ASSERT_TRUE(shows(600, shown) && shows(200, other)) << c.what;
    c.leave();
    ASSERT_TRUE(shows(600, lens)) << c.what;
    EXPECT_TRUE(Near(Frame().pixel(200, 150), other)) << c.what;
    ASSERT_TRUE(afterStores(late, sync, &one)) << c.what;
    EXPECT_TRUE(Near(one, c.laterPictureShown ? late : lens)) << c.what;
  }

  // Not live, the screen keeps its name over the idle picture, and stays idle until a
  // picture of the site's next connection comes: the pictures of the old one are dropped.
  ASSERT_EQ(display->BindScreen(1, 0, 0), 0);
  const std::u16string name = u"WWWWWWWW";
  ASSERT_EQ(display->SetScreenName(1, name.data(), name.size()), 0);
  const auto named = [](const QImage& f) {
    for (int y = 8; y < 25; ++y)
      for (int x = 410; x < 480; ++x)
        if (!Near(f.pixel(x, y), qRgb(18, 32, 64), 8)) return true;
    return false;
  };
  display->SetSiteLive(0, false);
  ASSERT_TRUE(afterStores(qRgb(1, 2, 3), qRgb(4, 5, 6), &one));
  EXPECT_TRUE(Near(one, lens));
  EXPECT_TRUE(named(Frame()));
  display->SetSiteLive(0, true);
  Store(0, 64, 48, qRgb(7, 8, 9));
  ASSERT_TRUE(shows(200, qRgb(7, 8, 9)));
  EXPECT_TRUE(Near(Frame().pixel(600, 150), lens)) << "a picture of the lost connection shows";
  Store(1, 64, 48, qRgb(11, 12, 13));
  EXPECT_TRUE(shows(600, qRgb(11, 12, 13)));
}

// The status texts are shown over the view at its bottom corners, whatever the screens
// show; the next text of a line replaces it and an empty one clears it. They are painted
// where the frame is shown, never into the frame that snapshots and prints take.
TEST_F(DisplayTest, StatusTextsAreShownOverTheViewAndReplacedByTheNext) {
  host.SetClientSize(640, 480);
  display->SignalReset();
  EXPECT_EQ(display->SetSplitMode(0, 16), 1);
  const QRgb colour = qRgb(12, 34, 56);
  display->BindScreen(12, 0, 0);
  display->BindScreen(15, 0, 1);
  Store(12, 64, 48, colour);
  Store(15, 64, 48, colour);
  ASSERT_TRUE(WaitFrame([&](const QImage& f) {
    return f.width() == 640 && Near(f.pixel(60, 420), colour) && Near(f.pixel(580, 420), colour);
  }));
  // The view as shown: the frame with the texts painted over it.
  const auto shown = [&] {
    QImage view(640, 480, QImage::Format_RGB32);
    QPainter p(&view);
    PaintPresented(p, view.size(), *display->Frames());
    return view;
  };
  // The text's pixels in the bottom left and right corners of the view.
  const auto drawn = [](const QImage& f, bool right) {
    int n = 0;
    for (int y = f.height() - 40; y < f.height(); ++y)
      for (int x = right ? f.width() - 250 : 0; x < (right ? f.width() : 250); ++x)
        n += qRed(f.pixel(x, y)) > 200 && qGreen(f.pixel(x, y)) > 200 && qBlue(f.pixel(x, y)) < 80;
    return n;
  };
  const auto status = [&](int line) {
    auto frames = display->Frames();
    MutexLock l(frames->lock);
    return frames->status[line];
  };
  EXPECT_EQ(drawn(shown(), false), 0);
  const std::u16string failed = u"Failed to connect";
  ASSERT_EQ(display->SetStatusText(0, failed.data(), failed.size()), 0);
  ASSERT_TRUE(host.WaitForFrame([&] { return status(0) == failed; }));
  EXPECT_GT(drawn(shown(), false), 50);
  EXPECT_EQ(drawn(shown(), true), 0);
  EXPECT_EQ(drawn(Frame(), false), 0);  // the frame itself holds only the pictures
  EXPECT_EQ(display->StatusText(0), failed);
  // A shorter text takes its place; the second line has its own corner.
  const std::u16string loss = u"Lost";
  const int before = drawn(shown(), false);
  ASSERT_EQ(display->SetStatusText(0, loss.data(), loss.size()), 0);
  ASSERT_TRUE(host.WaitForFrame([&] { return status(0) == loss; }));
  EXPECT_GT(drawn(shown(), false), 0);
  EXPECT_LT(drawn(shown(), false), before);
  ASSERT_EQ(display->SetStatusText(1, failed.data(), failed.size()), 0);
  ASSERT_TRUE(host.WaitForFrame([&] { return status(1) == failed; }));
  EXPECT_GT(drawn(shown(), true), 50);
  EXPECT_EQ(drawn(Frame(), true), 0);
  ASSERT_EQ(display->SetStatusText(0, u"", 0), 0);
  ASSERT_TRUE(host.WaitForFrame([&] { return status(0).empty(); }));
  EXPECT_EQ(drawn(shown(), false), 0);
  EXPECT_EQ(display->SetStatusText(2, loss.data(), loss.size()), -1);
  // A long text is kept to its limit, and shown cut to the view's width.
  const std::u16string longText(400, u'x');
  ASSERT_EQ(display->SetStatusText(1, longText.data(), longText.size()), 0);
  EXPECT_EQ(display->StatusText(1).size(), CVmsDisplay::kStatusTextChars);
  ASSERT_TRUE(host.WaitForFrame([&] { return status(1).size() == CVmsDisplay::kStatusTextChars; }));
  const QImage wide = shown();
  int leftmost = wide.width();
  for (int y = wide.height() - 40; y < wide.height(); ++y)
    for (int x = 0; x < wide.width(); ++x)
      if (qRed(wide.pixel(x, y)) > 200 && qGreen(wide.pixel(x, y)) > 200 && qBlue(wide.pixel(x, y)) < 80)
        leftmost = std::min(leftmost, x);
  EXPECT_GE(leftmost, 6);
}

TEST_F(DisplayTest, SnapshotsAreTheFrameOrTheFullScreenPicture) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vms-shot-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  // The default capture folder is made under the documents folder: keep it in ours.
  const char* home = std::getenv("HOME");
  const std::string savedHome = home ? home : "";
  setenv("HOME", dir.c_str(), 1);
  host.SetClientSize(640, 480);
  display->SignalReset();
  EXPECT_EQ(display->SetSplitMode(0, 16), 1);
  display->BindScreen(5, 0, 0);
  Store(5, 64, 48, qRgb(200, 10, 10));
  ASSERT_TRUE(WaitFrame([](const QImage& f) { return f.width() == 640 && Near(f.pixel(240, 180), qRgb(200, 10, 10)); }));

  // Split 16: the whole frame as composed; the folder chain is made first.
  std::string file;
  ASSERT_TRUE(SnapshotFile(Utf8ToUtf16((dir / "a" / "b" / "s16.bmp").string()), 0, nullptr, &file));
  ASSERT_TRUE(WriteSnapshot(*display, file, 0, 0, 0));
  QImage shot(QString::fromStdString(file), "BMP");
  ASSERT_FALSE(shot.isNull());
  const QImage frame = Frame().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shot.size(), frame.size());
  int differing = 0;
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x) differing += (shot.pixel(x, y) & 0xFFFFFF) != (frame.pixel(x, y) & 0xFFFFFF);
  EXPECT_EQ(differing, 0);

  // Split 1: the selected screen's picture at its own size; zoomed, the part shown.
  PictureBuffer p;
  ASSERT_TRUE(p.Reserve(704 * 480 * 4));
  auto* px = reinterpret_cast<uint32_t*>(p.bytes.get());
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 704; ++x) px[y * 704 + x] = qRgb(x / 4, (x % 4) * 64, 100);
  ASSERT_EQ(display->StoreSlotPicture(5, 0, 704, 480, 4, p), 1);
  display->SetSelected(5);
  EXPECT_EQ(display->SetSplitMode(5, 1), 1);
  ASSERT_TRUE(host.WaitForFrame([&] { return display->FullRect(5).right == 704; }));
  for (int i = 0; i < 10; ++i) display->OnMouseWheel(120);  // 50 percent
  QImage zoomed;
  ASSERT_TRUE(display->CaptureImage(false, 0, 0, 0, &zoomed));
  ASSERT_EQ(zoomed.width(), 704);
  ASSERT_EQ(zoomed.height(), 480);
  const auto column = [](QRgb c) { return qRed(c) * 4 + qGreen(c) / 64; };
  const RECT v = display->ViewRect(5);
  EXPECT_EQ(v.right - v.left, 352);
  EXPECT_EQ(column(zoomed.pixel(0, 240)), v.left);
  EXPECT_EQ(column(zoomed.pixel(703, 240)), v.right - 1);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "Documents" / "VOR" / "Capture"));
  setenv("HOME", savedHome.c_str(), 1);
  std::filesystem::remove_all(dir);
}


// ---------------------------------------------------------------------------------------
// Rebinding while a picture is decoded, and the picture a screen that grows keeps.

// Units handed to the decode threads by the test itself, with a hook that runs on the
// decode thread as it takes a unit of a pair: whatever the hook does to the display then
// happens while that unit is being decoded. The queues live as long as a decode thread may
// still be in the host's source.
class UnitSource {
 public:
  using Hook = std::function<void()>;
  explicit UnitSource(FakeHost& host) : m_host(host), m_queues(std::make_shared<Queues>()) {
    host.SetSource([queues = m_queues](int site, int channel, uint8_t* out, size_t cap) {
      return queues->Pop(site, channel, out, cap);
    });
  }
  ~UnitSource() { m_host.SetSource(nullptr); }
  UnitSource(const UnitSource&) = delete;
  UnitSource& operator=(const UnitSource&) = delete;
  void Queue(int site, int channel, std::vector<uint8_t> unit, Hook hook = nullptr) {
    MutexLock l(m_queues->lock);
    m_queues->units[{site, channel}].push_back({std::move(unit), std::move(hook)});
  }
  bool Empty(int site, int channel) {
    MutexLock l(m_queues->lock);
    return m_queues->units[{site, channel}].empty();
  }

 private:
  struct Entry {
    std::vector<uint8_t> unit;
    Hook hook;
  };
  struct Queues {
    Mutex lock;
    std::map<std::pair<int, int>, std::deque<Entry>> units GUARDED_BY(lock);
    int Pop(int site, int channel, uint8_t* out, size_t cap) {
      Entry e;
      {
        MutexLock l(lock);
        auto& q = units[{site, channel}];
        if (q.empty()) return -1;
        e = std::move(q.front());
        q.pop_front();
      }
      if (e.unit.size() > cap) return -1;
      std::memcpy(out, e.unit.data(), e.unit.size());
      if (e.hook) e.hook();
      return static_cast<int>(e.unit.size());
    }
  };
  FakeHost& m_host;
  std::shared_ptr<Queues> m_queues;
};

// Whether a picture holds more than one colour: the test pattern does, a flat clip not.
bool Patterned(const SlotPicture& p) {
  const auto* px = reinterpret_cast<const uint32_t*>(p.pixels.bytes.get());
  int far = 0;
  for (int i = 0; i < p.pixelsWidth * p.pixelsHeight; ++i) far += !Near(px[i] | 0xFF000000u, px[0] | 0xFF000000u, 40);
  return far > p.pixelsWidth * p.pixelsHeight / 20;
}

// A screen rebound while its thread decodes a picture of the pair before never shows that
// picture: not under the new name (the new pair may never send one), not later when the
// screen takes over the decoding of a pair it mirrored, and not a picture the decoder
// held back for reordering and gives out with the new pair's first.
TEST_F(DecodeThreadTest, APictureDecodedForTheBindingBeforeIsNeverStored) {
  const auto key = vms_test::AccessUnits(vms_test::ReadFile(vms_test::MakeClip("stale_cif", "352x288", 1, "baseline")));
  ASSERT_EQ(key.size(), 1u);
  UnitSource source(host);
  host.SetChannelCount(0, 4);
  host.SetChannelCount(1, 2);
  const auto done = [&](int slot, uint32_t n) {
    return host.WaitForFrame([&] { return display->Stats(slot).decoded + display->Stats(slot).dropped >= n; });
  };
  SlotPicture p;

  // Rebound to a pair that sends nothing, while the old pair's key picture is decoded.
  ASSERT_EQ(display->BindScreen(0, 0, 0), 0);
  source.Queue(0, 0, key[0], [&] { display->BindScreen(0, 0, 1); });
  display->ChannelUpdated(0, 0);
  ASSERT_TRUE(done(0, 1));
  EXPECT_EQ(display->CopySlotPicture(0, &p), 0) << "the old camera's picture stays on the rebound screen";

  // Made a mirror while decoding, then the owner of the pair it mirrors.
  ASSERT_EQ(display->BindScreen(2, 0, 3), 0);
  ASSERT_EQ(display->BindScreen(1, 0, 2), 0);
  source.Queue(0, 2, key[0], [&] { display->BindScreen(1, 0, 3); });
  display->ChannelUpdated(0, 2);
  ASSERT_TRUE(done(1, 1));
  ASSERT_EQ(display->UnbindScreen(2), 0);
  EXPECT_EQ(display->Binding(1).decodesItself, 1);
  EXPECT_EQ(display->CopySlotPicture(1, &p), 0) << "the hand-over brings back a picture of the pair before";

  // A stream with B-frames holds a picture back; the screen rebound to a flat clip of the
  // same size shows the flat clip's first picture, not the one held back.
  const auto reordered = vms_test::AccessUnits(
      vms_test::ReadFile(vms_test::MakeClip("stale_bframes", "352x288", 8, "main", "bframes=2:b-pyramid=none")));
  const auto flat = vms_test::AccessUnits(
      vms_test::ReadFile(vms_test::MakeSourceClip("stale_flat", "color=c=0x3060C0:size=352x288", 1, "baseline")));
  ASSERT_EQ(reordered.size(), 8u);
  ASSERT_EQ(flat.size(), 1u);
  ASSERT_EQ(display->BindScreen(3, 1, 0), 0);
  for (const auto& u : reordered) source.Queue(1, 0, u);
  display->ChannelUpdated(1, 0);
  ASSERT_TRUE(host.WaitForFrame([&] { return source.Empty(1, 0); }));
  Settled(3);
  ASSERT_EQ(display->CopySlotPicture(3, &p), 1);
  ASSERT_TRUE(Patterned(p));
  const uint32_t before = display->Stats(3).decoded;
  ASSERT_EQ(display->BindScreen(3, 1, 1), 0);
  source.Queue(1, 1, flat[0]);
  display->ChannelUpdated(1, 1);
  ASSERT_TRUE(host.WaitForFrame([&] { return display->Stats(3).decoded > before; }));
  ASSERT_EQ(display->CopySlotPicture(3, &p), 1);
  EXPECT_FALSE(Patterned(p)) << "a picture of the stream before shows under the new one";
}

// A picture shown thinned out in a small screen is shown and captured at its own size once
// its screen is the full screen, though no new picture comes (the live view paused).
TEST_F(DecodeThreadTest, AFullScreenShowsAHeldPictureAtItsOwnSize) {
  const auto key = vms_test::AccessUnits(vms_test::ReadFile(vms_test::MakeClip("held_cif", "352x288", 1, "baseline")));
  ASSERT_EQ(key.size(), 1u);
  host.SetChannelCount(0, 1);
  ASSERT_EQ(display->SetSplitMode(0, 16), 1);  // 80 x 60 screens in the 320 x 240 window
  ASSERT_EQ(display->BindScreen(5, 0, 0), 0);
  host.Queue(0, 0, key[0]);
  ASSERT_TRUE(host.WaitForFrame([&] { return display->Stats(5).decoded == 1; }));
  SlotPicture p;
  ASSERT_EQ(display->CopySlotPicture(5, &p), 1);
  ASSERT_GT(p.step, 1);

  display->SetLivePause(1);
  display->OnLButtonDblClk(120, 90);  // screen 5
  ASSERT_EQ(display->SplitMode(), 1);
  ASSERT_EQ(display->FirstPos(), 5);
  EXPECT_TRUE(host.WaitForFrame([&] { return display->CopySlotPicture(5, &p) == 1 && p.step == 1; }))
      << "the full screen keeps the picture thinned out at step " << p.step;
  EXPECT_EQ(p.pixelsWidth, 352);
  EXPECT_EQ(p.pixelsHeight, 288);
  EXPECT_EQ(display->Stats(5).decoded, 1u);

  // The snapshot: 352 x 288 pixels that are not blocks of the thinned picture.
  ASSERT_TRUE(host.WaitForFrame([&] { return display->FullRect(5).right == 352; }));
  QImage shot;
  ASSERT_TRUE(display->CaptureImage(false, 0, 0, 0, &shot));
  ASSERT_EQ(shot.size(), QSize(352, 288));
  int inside = 0;  // neighbours that differ inside a block of 4 columns
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x + 1 < shot.width(); ++x) inside += x % 4 != 3 && shot.pixel(x, y) != shot.pixel(x + 1, y);
  EXPECT_GT(inside, 352 * 288 / 20);
}

// ---------------------------------------------------------------------------------------
// The full screen: double clicks, the snapshot and the navigator of the screen shown.

// Double clicks go into the full screen of the screen under the pointer and back to the
// split mode and page before, whatever happened to the selection meanwhile.
TEST_F(DisplayTest, DoubleClicksGoIntoAndOutOfTheFullScreen) {
  host.SetClientSize(901, 901);  // a strip of a pixel or more beside the screens
  struct Step {
    int x, y;  // the double click
    int mode, first, selected;  // afterwards
  };
  struct Case {
    const char* name;
    int pos, mode;  // SetSplitMode before
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"split 9", 0, 9, {{450, 450, 1, 4, 4}, {10, 10, 9, 0, 4}}},
      {"split 64 goes back to its first page", 5, 64, {{120, 10, 1, 1, 1}, {500, 500, 64, 0, 1}}},
      {"split 4 from slot 5", 5, 4, {{600, 100, 1, 6, 6}, {100, 100, 4, 5, 6}, {100, 800, 1, 7, 7}, {1, 1, 4, 5, 7}}},
      {"split 16 beside every screen", 0, 16, {{900, 900, 1, 0, -1}, {5, 5, 16, 0, -1}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(display->SetSplitMode(1, 9), 1);  // some other mode first
    ASSERT_EQ(display->SetSplitMode(c.pos, c.mode), 1) << c.name;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      display->OnLButtonDblClk(s.x, s.y);
      EXPECT_EQ(display->SplitMode(), s.mode) << c.name << ", click " << i;
      EXPECT_EQ(display->FirstPos(), s.first) << c.name << ", click " << i;
      EXPECT_EQ(display->Selected(), s.selected) << c.name << ", click " << i;
    }
  }
}

// In the full screen the wheel, the band, the navigator and the snapshot are of the screen
// shown, also when the client selected another screen meanwhile (a channel chosen in its
// tree); the snapshot shows the part zoomed to, by the wheel or by a band, and nothing of a
// covert picture.
TEST_F(DisplayTest, AFullScreenSnapshotIsWhatTheScreenShows) {
  constexpr QRgb kTopLeft = qRgb(200, 30, 30), kTopRight = qRgb(30, 200, 30), kBottomLeft = qRgb(30, 30, 200),
                 kBottomRight = qRgb(220, 220, 40), kOther = qRgb(20, 120, 240), kPen = qRgb(237, 28, 36);
  host.SetClientSize(800, 600);
  display->SignalReset();
  ASSERT_EQ(display->SetSplitMode(0, 4), 1);
  ASSERT_EQ(display->BindScreen(0, 0, 0), 0);
  ASSERT_EQ(display->BindScreen(1, 0, 1), 0);
  StoreCells(0, 160, 120, 2, [&](int column, int row) {
    return row == 0 ? (column == 0 ? kTopLeft : kTopRight) : (column == 0 ? kBottomLeft : kBottomRight);
  });
  Store(1, 320, 240, kOther);
  ASSERT_TRUE(WaitFrame([&](const QImage& f) { return Near(f.pixel(600, 150), kOther); }));

  display->OnLButtonDblClk(200, 150);
  ASSERT_TRUE(host.WaitForFrame([&] { return display->FullRect(0).right == 160; }));
  for (int i = 0; i < 10; ++i) display->OnMouseWheel(120);  // 50 percent
  // Panned to the picture's left edge, so that its view differs from a centred one.
  display->OnLButtonDown(400, 300, kMouseLeftButton);
  for (int i = 0; i < 40; ++i) display->OnMouseMove(790, 300, kMouseLeftButton);
  display->OnLButtonUp(790, 300, 0);
  display->SetSelected(1);
  display->OnMouseWheel(-120);  // 45 percent, still of screen 0
  EXPECT_EQ(display->ViewRect(1).right - display->ViewRect(1).left, 320) << "the wheel zoomed the screen not shown";
  const RECT view = display->ViewRect(0);
  EXPECT_EQ(view.left, 0);
  EXPECT_EQ(view.right - view.left, 88);

  QImage shot;
  ASSERT_TRUE(display->CaptureImage(false, 0, 0, 0, &shot));
  ASSERT_EQ(shot.size(), QSize(160, 120)) << "the snapshot is of another screen";
  EXPECT_TRUE(Near(shot.pixel(60, 25), kTopLeft));
  EXPECT_TRUE(Near(shot.pixel(155, 110), kBottomRight));

  // The navigator, after a move over the full screen: the whole picture in its box at the
  // bottom left, the view's outline over it.
  display->OnMouseMove(400, 300, 0);
  const RECT box{10, 600 - 135, 270, 600 - 10};
  const int outlineLeft = box.left + view.left * 260 / 160;
  ASSERT_TRUE(WaitFrame([&](const QImage& f) { return Near(f.pixel(box.left + 5, box.top + 5), kTopLeft); }));
  const QImage nav = Frame();
  EXPECT_TRUE(Near(nav.pixel(box.right - 5, box.bottom - 5), kBottomRight));
  bool outline = false;
  for (int x = std::max(0, outlineLeft - 2); x <= outlineLeft + 2; ++x) outline = outline || Near(nav.pixel(x, 528), kPen);
  EXPECT_TRUE(outline) << "no outline of the view at x " << outlineLeft;

  // A band drawn with Shift over the top-left quarter: the snapshot is of that part alone.
  display->OnLButtonDblClk(10, 10);
  display->OnLButtonDblClk(200, 150);
  ASSERT_EQ(display->FirstPos(), 0);
  display->OnLButtonDown(0, 0, kMouseLeftButton | kMouseShift);
  for (int i = 0; i < 4; ++i) display->OnMouseMove(400, 300, kMouseLeftButton | kMouseShift);
  display->OnLButtonUp(400, 300, kMouseShift);
  ASSERT_LE(display->ViewRect(0).right, 80);
  ASSERT_TRUE(display->CaptureImage(false, 0, 0, 0, &shot));
  EXPECT_TRUE(Near(shot.pixel(150, 110), kTopLeft)) << "the snapshot ignores the band's zoom";

  // Covert: the screen is black with its text, and so is the snapshot.
  host.SetChannelCount(0, 1);
  vms::ChannelStatusCopy covert;
  covert.covert = 1;
  host.SetStatus(0, 0, covert);
  ASSERT_TRUE(WaitFrame([](const QImage& f) { return Near(f.pixel(100, 100), qRgb(0, 0, 0)); }));
  const QImage black = Frame();
  for (const QPoint at : {QPoint(0, 100), QPoint(799, 500), QPoint(100, 0), QPoint(700, 599)}) {
    for (QRgb c : {kTopLeft, kTopRight, kBottomLeft, kBottomRight})
      EXPECT_FALSE(Near(black.pixel(at), c, 8)) << "the picture's edge stays around the covert screen";
  }
  ASSERT_TRUE(display->CaptureImage(false, 0, 0, 0, &shot));
  int picture = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      for (QRgb c : {kTopLeft, kTopRight, kBottomLeft, kBottomRight}) picture += Near(shot.pixel(x, y), c, 8);
  EXPECT_EQ(picture, 0) << "the covert screen's picture is in the snapshot";
}

// ---------------------------------------------------------------------------------------
// The texts and marks over the screens, and the selection's border.

TEST_F(DisplayTest, TextsAndMarksSitInTheirPlaces) {
  host.SetClientSize(800, 600);  // split 4: screens of 400 x 300
  display->SignalReset();
  ASSERT_EQ(display->SetSplitMode(0, 4), 1);
  display->SetSelected(0);
  host.SetChannelCount(0, 4);
  const struct {
    int slot;
    const char16_t* name;
    vms::ChannelStatusCopy status;
  } screens[] = {
      {0, u"Gate", {0, 1, 1, 0, 1, 0, 0, 0, 0}},  // alarm, motion, record
      {1, u"Yard", {0, 0, 0, 1, 0, 0, 0, 0, 0}},  // sensor
      {2, u"Hall", {0, 0, 0, 0, 0, 1, 0, 0, 0}},  // covert
      {3, u"Dock", {0, 0, 0, 0, 0, 0, 1, 0, 0}},  // no authority
  };
  for (const auto& s : screens) {
    ASSERT_EQ(display->BindScreen(s.slot, 0, s.slot), 0);
    ASSERT_EQ(display->SetScreenName(s.slot, s.name, 4), 0);
    Store(s.slot, 64, 48, qRgb(60, 60, 60));
    host.SetStatus(0, s.slot, s.status);
  }
  // What a rectangle of the frame holds: pixels near a colour.
  const auto count = [](const QImage& f, RECT r, QRgb colour) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += Near(f.pixel(x, y), colour, 30);
    return n;
  };
  const QRgb red = qRgb(255, 0, 0), yellow = qRgb(255, 255, 0), white = qRgb(255, 255, 255),
             green = qRgb(0, 97, 0);
  ASSERT_TRUE(WaitFrame([&](const QImage& f) {
    return count(f, RECT{760, 5, 795, 45}, red) > 0 && count(f, RECT{0, 300, 400, 600}, qRgb(0, 0, 0)) > 1000;
  }));
  QImage f = Frame();
  // Screen 0, selected: its name yellow, its size dark green below it, M top right, A
  // bottom left, R bottom right; screen 1: white name, S, no A or R.
  EXPECT_GT(count(f, RECT{5, 5, 60, 20}, yellow), 0);
  EXPECT_GT(count(f, RECT{405, 5, 460, 20}, white), 0);
  EXPECT_EQ(count(f, RECT{405, 5, 460, 20}, yellow), 0);
  EXPECT_GT(count(f, RECT{355, 5, 395, 45}, red), 0);
  EXPECT_GT(count(f, RECT{5, 255, 45, 295}, red), 0);
  EXPECT_GT(count(f, RECT{355, 255, 395, 295}, red), 0);
  EXPECT_GT(count(f, RECT{755, 5, 795, 45}, red), 0);
  EXPECT_EQ(count(f, RECT{405, 255, 445, 295}, red) + count(f, RECT{755, 255, 795, 295}, red), 0);
  // Covert and no authority: black, the text in the middle, nothing else.
  EXPECT_GT(count(f, RECT{150, 440, 250, 460}, white), 0);
  EXPECT_GT(count(f, RECT{550, 440, 650, 460}, white), 0);
  EXPECT_EQ(count(f, RECT{5, 305, 100, 345}, white) + count(f, RECT{405, 305, 500, 345}, white), 0);

  // The size text begins 20 pixels below the screen's top, with or without the name.
  const auto firstGreenRow = [&](const QImage& img) {
    for (int y = 0; y < 60; ++y)
      if (count(img, RECT{5, y, 120, y + 1}, green) > 0) return y;
    return -1;
  };
  const int withName = firstGreenRow(f);
  EXPECT_GE(withName, 20);
  EXPECT_LT(withName, 30);
  display->SetOsdFlag(OsdFlag::ChannelName, 0);
  ASSERT_TRUE(WaitFrame([&](const QImage& img) { return count(img, RECT{5, 5, 60, 20}, yellow) == 0; }));
  EXPECT_EQ(firstGreenRow(Frame()), withName);
}

// The selected screen's border goes with the screen when the positions are set anew.
TEST_F(DisplayTest, TheSelectionsBorderFollowsNewPositions) {
  host.SetClientSize(800, 600);
  display->SignalReset();
  ASSERT_EQ(display->SetSplitMode(0, 4), 1);
  display->SetSelected(0);
  const QRgb red = qRgb(255, 0, 0), grey = qRgb(110, 110, 110);
  ASSERT_TRUE(WaitFrame([&](const QImage& f) { return Near(f.pixel(0, 150), red) && Near(f.pixel(400, 150), grey); }));
  int32_t map[kScreens];
  for (int i = 0; i < kScreens; ++i) map[i] = i;
  std::swap(map[0], map[1]);
  ASSERT_EQ(display->SetPositions(map), 0);
  EXPECT_TRUE(WaitFrame([&](const QImage& f) { return Near(f.pixel(400, 150), red) && Near(f.pixel(0, 150), grey); }))
      << "the border stays on the old position";
}

}  // namespace
}  // namespace vms
