// Decoding ffmpeg-made clips with the screens' decoder and colour conversion: picture
// sizes, pixels close to ffmpeg's own decoding to BGRA, and the decoders' log.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/viewer/display/clips.h"
#include "viewer/display/decoder.h"

extern "C" {
#include <libavutil/log.h>
}

namespace vms {
namespace {

using vms_test::AccessUnits;
using vms_test::MakeClip;
using vms_test::ReadFile;

struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgra;  // width * height * 4
};

// Decodes every unit the way a decode thread does: the SPS gives the decoder's size. With
// throughInput each unit is copied into one reused input that the decoder takes by
// reference, as the decode thread does; otherwise the decoder is given the unit's bytes.
// skipFilter, asked at each key unit with the unit's index, switches the deblocking
// filter off from there to the next key unit.
std::vector<Decoded> DecodeClip(const std::string& path, bool throughInput = false,
                                const std::function<bool(size_t)>& skipFilter = nullptr) {
  std::vector<Decoded> out;
  H264Decoder decoder;
  DecoderInput input;
  ColourConverter converter;
  int openW = 0;
  int openH = 0;
  size_t index = 0;
  for (std::vector<uint8_t>& unit : AccessUnits(ReadFile(path))) {
    const size_t at = index++;
    const size_t length = unit.size();
    unit.resize(length + kDecoderInputPadding, 0);
    if ((unit[4] & 0x1F) == 7) {
      size_t end = 5;
      while (end + 4 < length && !(unit[end] == 0 && unit[end + 1] == 0 && unit[end + 2] == 0 && unit[end + 3] == 1)) ++end;
      uint8_t sps[512];
      const size_t n = UnescapeNal(unit.data() + 4, end - 4, sps, sizeof sps);
      int w = 0;
      int h = 0;
      EXPECT_EQ(ParseSps(sps, n, &w, &h), 0);
      if (w != openW || h != openH) {
        H264DecAttr attr;
        attr.maxWidthMbs = static_cast<uint32_t>(w / 16);
        attr.maxHeightMbs = static_cast<uint32_t>(h / 16);
        attr.refFrames = 2;
        EXPECT_TRUE(decoder.Open(attr));
        openW = w;
        openH = h;
      }
      if (skipFilter) decoder.SkipLoopFilter(skipFilter(at));
    }
    H264DecPicture picture;
    int r = kDecError;
    if (throughInput) {
      uint8_t* into = input.Prepare(length);
      EXPECT_NE(into, nullptr);
      if (into == nullptr) break;
      std::memcpy(into, unit.data(), length + kDecoderInputPadding);
      r = decoder.DecodeFrame(input, length, &picture);
    } else {
      r = decoder.DecodeFrame(unit.data(), length, &picture);
    }
    if (r == kDecNoPicture) continue;
    EXPECT_EQ(r, kDecPicture);
    if (r != kDecPicture) continue;
    EXPECT_LE(picture.width, openW);  // the SPS gives the coded size; the picture is cropped
    EXPECT_LE(picture.height, openH);
    Decoded d;
    std::vector<uint8_t> buffer(ColourConverter::BgraBytes(picture.width, picture.height));
    EXPECT_TRUE(converter.ToBgra(picture, 1, buffer.data(), &d.width, &d.height));
    buffer.resize(static_cast<size_t>(d.width) * d.height * 4);
    d.bgra = std::move(buffer);
    out.push_back(std::move(d));
  }
  return out;
}

double Psnr(const uint8_t* a, const uint8_t* b, int width, int height) {
  double sum = 0;
  size_t n = 0;
  for (int i = 0; i < width * height; ++i) {
    for (int c = 0; c < 3; ++c) {  // blue, green, red; the fourth byte carries nothing
      const double d = double(a[i * 4 + c]) - double(b[i * 4 + c]);
      sum += d * d;
      ++n;
    }
  }
  const double mse = sum / static_cast<double>(n);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct ClipCase;
void PrintTo(const ClipCase& c, std::ostream* os);

struct ClipCase {
  const char* name;
  const char* size;
  int width;
  int height;
  const char* profile;
  const char* params;
  int frames;
};

void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

class DecoderClips : public ::testing::TestWithParam<ClipCase> {
 protected:
  static void TearDownTestSuite() { vms_test::RemoveClipFolder(); }
};

TEST_P(DecoderClips, PicturesMatchFfmpegsOwnDecoding) {
  const ClipCase& c = GetParam();
  const std::string clip = MakeClip(c.name, c.size, c.frames, c.profile, c.params);
  ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
  const std::vector<Decoded> pictures = DecodeClip(clip);
  const std::vector<uint8_t> reference = vms_test::ReferenceBgra(clip);
  // Units taken by reference from the decode threads' reused input decode the same.
  const std::vector<Decoded> byReference = DecodeClip(clip, true);
  ASSERT_EQ(byReference.size(), pictures.size());
  for (size_t i = 0; i < pictures.size(); ++i) EXPECT_TRUE(byReference[i].bgra == pictures[i].bgra) << "picture " << i;
  const size_t frameBytes = static_cast<size_t>(c.width) * c.height * 4;
  // With B-frames the decoder holds the last pictures back until more units come (a live
  // stream never ends); the pictures it gives are the first ones, in display order.
  ASSERT_GE(pictures.size() + 3, static_cast<size_t>(c.frames));
  ASSERT_LE(pictures.size(), static_cast<size_t>(c.frames));
  ASSERT_EQ(reference.size(), frameBytes * static_cast<size_t>(c.frames));
  double worst = 99;
  for (size_t i = 0; i < pictures.size(); ++i) {
    ASSERT_EQ(pictures[i].width, c.width) << "picture " << i;
    ASSERT_EQ(pictures[i].height, c.height) << "picture " << i;
    worst = std::min(worst, Psnr(pictures[i].bgra.data(), reference.data() + i * frameBytes, c.width, c.height));
  }
  // The two conversions round and sample chroma differently; a wrong plane, stride, order
  // of U and V or colour matrix falls far below this.
  EXPECT_GT(worst, 45.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, DecoderClips,
    ::testing::Values(ClipCase{"baseline_cif", "352x288", 352, 288, "baseline", "", 30},
                      ClipCase{"main_d1", "704x576", 704, 576, "main", "", 30},
                      ClipCase{"high_scaling", "720x576", 720, 576, "high",
                               "cqm4=6,13,20,28,13,20,28,32,20,28,32,37,28,32,37,42", 30},
                      ClipCase{"cropped_1080", "1920x1080", 1920, 1080, "main", "", 4},
                      ClipCase{"slices_cif", "352x288", 352, 288, "baseline", "slices=4", 30},
                      ClipCase{"slices_720", "1280x720", 1280, 720, "main", "slices=4", 8}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

TEST(DecoderLoopFilter, SkippedUpToTheNextKeyUnitThenThePicturesAreExactAgain) {
  // Two key units, 25 pictures apart: the first group decoded without the deblocking
  // filter differs from the stream's own pictures but stays close to them; with the filter
  // back from the second key unit on, every picture is the stream's own again.
  const std::string clip = MakeClip("deblock_cif", "352x288", 50, "main", "bframes=0");
  ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
  const std::vector<Decoded> exact = DecodeClip(clip);
  const std::vector<Decoded> lean = DecodeClip(clip, false, [](size_t index) { return index < 25; });
  ASSERT_EQ(exact.size(), 50u);
  ASSERT_EQ(lean.size(), 50u);
  size_t differing = 0;
  for (size_t i = 0; i < 25; ++i) {
    ASSERT_EQ(lean[i].bgra.size(), exact[i].bgra.size());
    differing += lean[i].bgra != exact[i].bgra;
    EXPECT_GT(Psnr(lean[i].bgra.data(), exact[i].bgra.data(), 352, 288), 30.0) << i;
  }
  EXPECT_GT(differing, 0u);
  for (size_t i = 25; i < 50; ++i) EXPECT_TRUE(lean[i].bgra == exact[i].bgra) << i;

  // Closing the decoder forgets the setting: a decoder opened again deblocks.
  H264Decoder decoder;
  H264DecAttr attr;
  attr.maxWidthMbs = 22;
  attr.maxHeightMbs = 18;
  ASSERT_TRUE(decoder.Open(attr));
  decoder.SkipLoopFilter(true);
  EXPECT_TRUE(decoder.SkipsLoopFilter());
  ASSERT_TRUE(decoder.Open(attr));
  EXPECT_FALSE(decoder.SkipsLoopFilter());
  decoder.Close();
  decoder.SkipLoopFilter(true);  // without a decoder: nothing to switch
  EXPECT_FALSE(decoder.SkipsLoopFilter());
}

// Two screens' decoders on one thread, one fed damaged units: its log takes the errors of
// its own calls only, and the decoder's lines go to "vms.decoder" with its slot, at most a
// burst of them in a window. What FFmpeg says outside a decoder's call (another user of
// FFmpeg in the process) is no screen's.
TEST(DecoderLog, ErrorsAndLinesBelongToTheScreenWhoseDecoderSaidThem) {
  const std::string clip = MakeClip("damage_cif", "352x288", 25, "baseline");
  ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
  std::vector<std::vector<uint8_t>> units = AccessUnits(ReadFile(clip));
  ASSERT_EQ(units.size(), 25u);
  vms_test::CategoryLines lines("vms.decoder");
  DecoderLog damagedLog(7);
  DecoderLog wholeLog(8);
  H264Decoder damaged;
  H264Decoder whole;
  damaged.SetLog(&damagedLog);
  whole.SetLog(&wholeLog);
  H264DecAttr attr;
  attr.maxWidthMbs = 22;
  attr.maxHeightMbs = 18;
  attr.refFrames = 2;
  ASSERT_TRUE(damaged.Open(attr));
  ASSERT_TRUE(whole.Open(attr));
  int damagedErrors = 0;
  int wholeErrors = 0;
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < units.size(); ++i) {
    for (bool hurt : {true, false}) {
      std::vector<uint8_t> u = hurt && i >= 1 ? vms_test::Damaged(units[i]) : units[i];
      const size_t length = u.size();
      u.resize(length + kDecoderInputPadding, 0);
      H264DecPicture picture;
      const int r = (hurt ? damaged : whole).DecodeFrame(u.data(), length, &picture);
      const bool error = (hurt ? damagedLog : wholeLog).TakeError() || r == kDecError;
      (hurt ? damagedErrors : wholeErrors) += error ? 1 : 0;
    }
  }
  const auto elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(damagedErrors, 12) << "most of the 24 damaged units";
  EXPECT_EQ(wholeErrors, 0);
  int shown = 0;
  for (const auto& [type, text] : lines.Lines()) {
    EXPECT_EQ(type, QtWarningMsg) << text;
    EXPECT_EQ(text.rfind("slot 7: ", 0), 0u) << text;
    if (text.find("were left out") == std::string::npos) ++shown;
  }
  EXPECT_GE(shown, 1);
  EXPECT_LE(shown, kDecoderLogBurst * (2 + elapsedMs / kDecoderLogWindowMs));

  // Outside a decoder's call the line is FFmpeg's own: no screen's, and no screen's error.
  av_log(nullptr, AV_LOG_ERROR, "a line of another user of FFmpeg\n");
  EXPECT_FALSE(wholeLog.TakeError());
  for (const auto& line : lines.Lines()) EXPECT_EQ(line.second.find("another user"), std::string::npos);
  EXPECT_GE(av_log_get_level(), AV_LOG_WARNING) << "FFmpeg's output is silenced for the whole process";
}

TEST(DecoderSizeChange, ANewSequenceOfAnotherSizeOpensANewDecoder) {
  const std::string small = MakeClip("change_cif", "352x288", 25, "main");
  const std::string large = MakeClip("change_d1", "704x576", 25, "main");
  ASSERT_FALSE(small.empty());
  ASSERT_FALSE(large.empty());
  std::vector<uint8_t> both = ReadFile(small);
  const std::vector<uint8_t> second = ReadFile(large);
  both.insert(both.end(), second.begin(), second.end());
  const std::string joined = (vms_test::ClipFolder() / "change.h264").string();
  FILE* f = std::fopen(joined.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(both.data(), 1, both.size(), f);
  std::fclose(f);
  const std::vector<Decoded> pictures = DecodeClip(joined);
  // Pictures held back for B-frames are lost when the decoder is opened anew.
  ASSERT_GE(pictures.size(), 44u);
  size_t first = 0;
  while (first < pictures.size() && pictures[first].width == 352) {
    EXPECT_EQ(pictures[first].height, 288);
    ++first;
  }
  EXPECT_GE(first, 22u);
  for (size_t i = first; i < pictures.size(); ++i) {
    EXPECT_EQ(pictures[i].width, 704) << i;
    EXPECT_EQ(pictures[i].height, 576) << i;
  }
  EXPECT_GE(pictures.size() - first, 22u);
}

TEST(DecoderErrors, WithoutDecoderOrWithGarbage) {
  H264Decoder decoder;
  H264DecPicture picture;
  uint8_t unit[8 + kDecoderInputPadding] = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00};
  EXPECT_EQ(decoder.DecodeFrame(unit, 8, &picture), kDecBadHandle);
  H264DecAttr attr;
  attr.maxWidthMbs = 22;
  attr.maxHeightMbs = 18;
  attr.refFrames = 2;
  ASSERT_TRUE(decoder.Open(attr));
  EXPECT_EQ(decoder.DecodeFrame(unit, 8, nullptr), kDecBadHandle);
  // A slice without parameter sets gives no picture.
  EXPECT_NE(decoder.DecodeFrame(unit, 8, &picture), kDecPicture);

  // Through an input: nothing before it is prepared, no more than it holds.
  DecoderInput input;
  EXPECT_EQ(decoder.DecodeFrame(input, 8, &picture), kDecError);
  EXPECT_EQ(input.Prepare(0), nullptr);
  uint8_t* into = input.Prepare(8);
  ASSERT_NE(into, nullptr);
  std::memcpy(into, unit, sizeof unit);
  EXPECT_EQ(decoder.DecodeFrame(input, 9, &picture), kDecError);
  EXPECT_EQ(decoder.DecodeFrame(input, 0, &picture), kDecError);
  EXPECT_EQ(decoder.DecodeFrame(input, 8, nullptr), kDecBadHandle);
  EXPECT_NE(decoder.DecodeFrame(input, 8, &picture), kDecPicture);
  H264Decoder closed;
  EXPECT_EQ(closed.DecodeFrame(input, 8, &picture), kDecBadHandle);
  // A larger unit than the input holds gets room for it.
  into = input.Prepare(1 << 20);
  ASSERT_NE(into, nullptr);
  std::memset(into, 0, (1 << 20) + kDecoderInputPadding);
  EXPECT_EQ(input.Data(), into);
}

// A planar 4:2:0 picture over the caller's planes.
H264DecPicture Planar(const std::vector<uint8_t>& y, const std::vector<uint8_t>& u, const std::vector<uint8_t>& v,
                      int width, int height, int yStride, int uvStride) {
  H264DecPicture p;
  p.y = y.data();
  p.u = u.data();
  p.v = v.data();
  p.width = width;
  p.height = height;
  p.yStride = yStride;
  p.uvStride = uvStride;
  return p;
}

TEST(ColourConversion, ThinnedPicturesTakeEveryStepthPixel) {
  // A 64 x 32 picture whose luma is the column and whose chroma is neutral.
  std::vector<uint8_t> y(64 * 32);
  std::vector<uint8_t> u(32 * 16, 128);
  std::vector<uint8_t> v(32 * 16, 128);
  for (int row = 0; row < 32; ++row)
    for (int x = 0; x < 64; ++x) y[row * 64 + x] = static_cast<uint8_t>(16 + x * 3);
  const H264DecPicture p = Planar(y, u, v, 64, 32, 64, 32);
  ColourConverter c;
  std::vector<uint8_t> full(ColourConverter::BgraBytes(64, 32, 1));
  std::vector<uint8_t> thin(ColourConverter::BgraBytes(64, 32, 2));
  int w = 0;
  int h = 0;
  ASSERT_TRUE(c.ToBgra(p, 1, full.data(), &w, &h));
  EXPECT_EQ(w, 64);
  ASSERT_TRUE(c.ToBgra(p, 2, thin.data(), &w, &h));
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 16);
  for (int x = 0; x < 32; ++x) EXPECT_EQ(thin[(5 * 32 + x) * 4 + 1], full[(10 * 64 + 2 * x) * 4 + 1]) << x;
  // Too small once thinned.
  EXPECT_FALSE(c.ToBgra(p, 3, thin.data(), &w, &h));
}

TEST(ColourConversion, EveryStepGivesThePictureThinnedByHand) {
  // Noise in every plane, rows longer than the picture (as the decoder's are) and a width
  // that leaves an odd tail after the blocks of 16 gathered at a time: at each step the
  // conversion equals that of the planes thinned by hand and converted whole.
  constexpr int kWidth = 362;
  constexpr int kHeight = 200;
  constexpr int kYStride = 384;
  constexpr int kUvStride = 192;
  std::vector<uint8_t> y(kYStride * kHeight);
  std::vector<uint8_t> u(kUvStride * kHeight / 2);
  std::vector<uint8_t> v(kUvStride * kHeight / 2);
  uint32_t seed = 12345;
  const auto noise = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  for (auto* plane : {&y, &u, &v})
    for (auto& b : *plane) b = noise();
  const H264DecPicture p = Planar(y, u, v, kWidth, kHeight, kYStride, kUvStride);
  ColourConverter c;
  for (int step = 2; step <= 8; ++step) {
    SCOPED_TRACE(step);
    const int w = ColourConverter::ConvertedSide(kWidth, step);
    const int h = ColourConverter::ConvertedSide(kHeight, step);
    std::vector<uint8_t> ty(static_cast<size_t>(w) * h);
    std::vector<uint8_t> tu(static_cast<size_t>(w / 2) * (h / 2));
    std::vector<uint8_t> tv(tu.size());
    for (int row = 0; row < h; ++row)
      for (int x = 0; x < w; ++x) ty[row * w + x] = y[row * step * kYStride + x * step];
    for (int row = 0; row < h / 2; ++row) {
      for (int x = 0; x < w / 2; ++x) {
        tu[row * (w / 2) + x] = u[row * step * kUvStride + x * step];
        tv[row * (w / 2) + x] = v[row * step * kUvStride + x * step];
      }
    }
    const H264DecPicture byHand = Planar(ty, tu, tv, w, h, w, w / 2);
    std::vector<uint8_t> expected(ColourConverter::BgraBytes(w, h, 1));
    std::vector<uint8_t> thinned(ColourConverter::BgraBytes(kWidth, kHeight, step));
    int ew = 0, eh = 0, tw = 0, th = 0;
    ASSERT_TRUE(c.ToBgra(byHand, 1, expected.data(), &ew, &eh));
    ASSERT_TRUE(c.ToBgra(p, step, thinned.data(), &tw, &th));
    ASSERT_EQ(tw, w);
    ASSERT_EQ(th, h);
    const size_t bytes = static_cast<size_t>(w) * h * 4;
    EXPECT_EQ(std::memcmp(expected.data(), thinned.data(), bytes), 0);
  }
}

}  // namespace
}  // namespace vms
