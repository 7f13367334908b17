#include "viewer/display/decoder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/log.h>
#include <xvid.h>
}

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VMS_THIN_SSSE3 1
#endif

namespace vms {

Q_LOGGING_CATEGORY(lcDecoder, "vms.decoder", QtWarningMsg)

static_assert(kDecoderInputPadding >= AV_INPUT_BUFFER_PADDING_SIZE);

// ---------------------------------------------------------------------------------------
// The decoders' log

bool LogRateLimit::Take(int64_t nowMs, int64_t* heldBack) {
  if (!m_started || nowMs - m_windowStart >= m_windowMs || nowMs < m_windowStart) {
    m_started = true;
    m_windowStart = nowMs;
    m_taken = 0;
  }
  if (m_taken >= m_burst) {
    ++m_heldBack;
    return false;
  }
  ++m_taken;
  *heldBack = m_heldBack;
  m_heldBack = 0;
  return true;
}

namespace {

// The screen's log of the decoder working on this thread, while it is in a call of
// libavcodec.
thread_local DecoderLog* t_decoderLog = nullptr;

class DecoderLogScope {
 public:
  explicit DecoderLogScope(DecoderLog* log) : m_saved(t_decoderLog) { t_decoderLog = log; }
  ~DecoderLogScope() { t_decoderLog = m_saved; }
  DecoderLogScope(const DecoderLogScope&) = delete;
  DecoderLogScope& operator=(const DecoderLogScope&) = delete;

 private:
  DecoderLog* m_saved;
};

// libavcodec decodes each screen's units on the calling thread (one thread per decoder),
// so a line said during a screen's call is that screen's decoder's.
void LogCallback(void* context, int level, const char* format, va_list args) {
  if (DecoderLog* log = t_decoderLog) {
    log->Take(context, level, format, args);
  } else {
    av_log_default_callback(context, level, format, args);
  }
}

// The callback is the process's: installed with the first decoder, and FFmpeg's default
// put back when this library's statics end, so that FFmpeg, which other users may keep
// loaded, never calls into a library that is gone.
struct LogCallbackInstall {
  LogCallbackInstall() { av_log_set_callback(LogCallback); }
  ~LogCallbackInstall() { av_log_set_callback(av_log_default_callback); }
};

void InstallLogCallback() { static LogCallbackInstall installed; }

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void DecoderLog::Take(void* context, int level, const char* format, va_list args) {
  if (level <= AV_LOG_ERROR) m_error = true;
  const bool warning = level <= AV_LOG_WARNING;
  if (!m_lineOpen) {
    // A line begins: whether it goes out is decided once, for all its parts.
    m_lineOpen = true;
    m_lineLevel = level;
    m_line.clear();
    int64_t heldBack = 0;
    m_lineShown = warning ? m_limit.Take(SteadyMs(), &heldBack) : lcDecoder().isDebugEnabled();
    if (heldBack > 0)
      qCWarning(lcDecoder, "slot %d: %lld more lines of the decoder were left out", m_slot,
                static_cast<long long>(heldBack));
    if (m_lineShown && context != nullptr) {
      const AVClass* avc = *static_cast<AVClass**>(context);
      if (avc != nullptr && avc->item_name != nullptr) m_line = std::string(avc->item_name(context)) + ": ";
    }
  }
  const size_t length = format != nullptr ? std::strlen(format) : 0;
  const bool ends = length > 0 && format[length - 1] == '\n';
  if (m_lineShown && format != nullptr) {
    char part[1024];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(part, sizeof part, format, copy);
    va_end(copy);
    if (n > 0) m_line.append(part, std::min(static_cast<size_t>(n), sizeof part - 1));
  }
  if (!ends) return;
  m_lineOpen = false;
  if (!m_lineShown) return;
  while (!m_line.empty() && (m_line.back() == '\n' || m_line.back() == '\r')) m_line.pop_back();
  if (m_lineLevel <= AV_LOG_WARNING) {
    qCWarning(lcDecoder, "slot %d: %s", m_slot, m_line.c_str());
  } else {
    qCDebug(lcDecoder, "slot %d: %s", m_slot, m_line.c_str());
  }
}

// ---------------------------------------------------------------------------------------
// Sequence parameter sets

size_t UnescapeNal(const uint8_t* nal, size_t length, uint8_t* out, size_t cap) {
  if (nal == nullptr || length == 0 || cap == 0) return 0;
  size_t n = 0;
  out[n++] = nal[0];
  int zeros = 0;
  for (size_t i = 1; i < length && n < cap; ++i) {
    const uint8_t b = nal[i];
    // An emulation-prevention byte: the 03 of a 00 00 03 that begins before the last
    // three bytes of the unit.
    if (zeros >= 2 && b == 3 && i - 2 + 3 < length) {
      zeros = 0;
      continue;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    out[n++] = b;
  }
  return n;
}

namespace {

// Reads bits most significant first; past the end every bit reads as zero.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t length) : m_data(data), m_bits(length * 8) {}

  uint32_t Bit() {
    if (m_pos >= m_bits) {
      ++m_pos;
      return 0;
    }
    const uint32_t b = (m_data[m_pos >> 3] >> (7 - (m_pos & 7))) & 1u;
    ++m_pos;
    return b;
  }
  uint64_t Bits(int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | Bit();
    return v;
  }
  void Skip(int n) { m_pos += static_cast<size_t>(n); }
  // Exp-Golomb: leading zero bits up to 32 or to the end of the data, then as many bits.
  uint64_t Ue() {
    int zeros = 0;
    while (zeros < 32 && m_pos < m_bits && Bit() == 0) ++zeros;
    return ((uint64_t{1} << zeros) - 1) + Bits(zeros);
  }
  int64_t Se() {
    const uint64_t k = Ue();
    return (k & 1) ? static_cast<int64_t>((k + 1) / 2) : -static_cast<int64_t>(k / 2);
  }
  bool PastEnd() const { return m_pos > m_bits; }

 private:
  const uint8_t* m_data;
  size_t m_bits;
  size_t m_pos = 0;
};

void SkipScalingList(BitReader& br, int size) {
  int64_t last = 8;
  int64_t next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      const int64_t delta = br.Se();
      next = ((last + delta) % 256 + 256) % 256;
    }
    if (next != 0) last = next;
  }
}

constexpr uint64_t kMaxMbs = 1024;  // 16384 pixels

}  // namespace

int ParseSps(const uint8_t* nal, size_t length, int* width, int* height) {
  if (nal == nullptr || length == 0 || (nal[0] & 0x1F) != 7) return 0;
  BitReader br(nal + 1, length - 1);
  const uint64_t profile = br.Bits(8);
  br.Skip(3);
  br.Skip(5);
  br.Bits(8);  // level
  const uint64_t id = br.Ue();
  if (br.PastEnd() || id >= 32) return -1;
  if (profile >= 100) {
    const uint64_t chroma = br.Ue();
    if (chroma == 3) br.Skip(1);
    br.Ue();  // bit depth of luma - 8
    br.Ue();  // bit depth of chroma - 8
    br.Skip(1);
    if (br.Bit()) {
      const int lists = chroma == 3 ? 12 : 8;
      for (int i = 0; i < lists; ++i)
        if (br.Bit()) SkipScalingList(br, i < 6 ? 16 : 64);
    }
  }
  br.Ue();  // log2 of the largest frame number - 4
  const uint64_t pocType = br.Ue();
  if (pocType == 0) {
    br.Ue();
  } else if (pocType == 1) {
    br.Skip(1);
    br.Se();
    br.Se();
    const uint64_t n = std::min<uint64_t>(br.Ue(), 256);
    for (uint64_t i = 0; i < n; ++i) br.Se();
  } else if (pocType > 2) {
    return -1;
  }
  br.Ue();  // reference frames
  br.Skip(1);
  const uint64_t widthMbs = br.Ue() + 1;
  const uint64_t heightUnits = br.Ue() + 1;
  // A stream coded as fields counts its height in field macroblock rows.
  const bool frameMbsOnly = br.Bit() != 0;
  const uint64_t heightMbs = frameMbsOnly ? heightUnits : heightUnits * 2;
  if (widthMbs > kMaxMbs || heightMbs > kMaxMbs) return -1;
  *width = static_cast<int>(widthMbs * 16);
  *height = static_cast<int>(heightMbs * 16);
  return 0;
}

// ---------------------------------------------------------------------------------------
// Access units

size_t FindStartCode(const uint8_t* unit, size_t from, size_t end) {
  for (size_t i = from; i + 3 <= end; ++i) {
    if (unit[i + 2] > 1) {
      i += 2;  // no 00 00 01 begins at i, i + 1 or i + 2
      continue;
    }
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) return i;
  }
  return end;
}

int FindSpsEnd(const uint8_t* unit, size_t length, size_t sps) {
  if (unit == nullptr || sps >= length) return -1;
  // Room for the 00 00 01 of a four-byte start code that begins at the bound.
  const size_t window = std::min(length, kPpsSearchBytes + 4);
  size_t pps = window;
  for (size_t p = FindStartCode(unit, sps + 1, window); p < window; p = FindStartCode(unit, p + 1, window)) {
    const size_t begins = unit[p - 1] == 0 ? p - 1 : p;  // p > sps: a byte lies before it
    if (begins > kPpsSearchBytes) break;
    if (p + 3 < length && (unit[p + 3] & 0x1F) == kNalPps) {
      pps = p;
      break;
    }
  }
  if (pps >= window) return -1;
  // The SPS ends at the first start code after it, at the latest the PPS's; the zero before
  // 00 00 01 belongs to a four-byte start code.
  const size_t next = FindStartCode(unit, sps + 1, pps + 3);
  return static_cast<int>(next > sps + 1 && unit[next - 1] == 0 ? next - 1 : next);
}

int FindLeadingNal(const uint8_t* unit, size_t length) {
  if (unit == nullptr || length < 4) return -1;
  size_t header;
  if (unit[0] == 0 && unit[1] == 0 && unit[2] == 1) {
    header = 3;
  } else if (unit[0] == 0 && unit[1] == 0 && unit[2] == 0 && unit[3] == 1) {
    header = 4;
  } else {
    return -1;
  }
  const size_t window = std::min(length, kLeadingNalBytes);
  for (int skipped = 0; header < window; ++skipped) {
    const uint8_t type = unit[header] & 0x1F;
    if (type != kNalAccessUnitDelimiter && type != kNalSei) return static_cast<int>(header);
    if (skipped == kLeadingNalSkips) return -1;
    const size_t next = FindStartCode(unit, header + 1, window);
    if (next >= window) return -1;
    header = next + 3;
  }
  return -1;
}

// ---------------------------------------------------------------------------------------
// Decoder

namespace {

void FillPicture(const AVFrame& frame, H264DecPicture* out) {
  *out = H264DecPicture{};
  out->y = frame.data[0];
  out->u = frame.data[1];
  out->v = frame.data[2];
  out->width = frame.width;
  out->height = frame.height;
  out->yStride = frame.linesize[0];
  out->uvStride = frame.linesize[1];
  out->interlaced = frame.interlaced_frame ? 1 : 0;
}

}  // namespace

H264Decoder::~H264Decoder() { Close(); }

bool H264Decoder::Open(const H264DecAttr& attr) {
  Close();
  InstallLogCallback();
  DecoderLogScope scope(m_log);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (codec == nullptr) return false;
  m_ctx = avcodec_alloc_context3(codec);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (m_ctx == nullptr || m_frame == nullptr || m_packet == nullptr) {
    Close();
    return false;
  }
  m_ctx->thread_count = 1;
  const uint32_t w = std::min<uint32_t>(attr.maxWidthMbs, kMaxPictureWidth / 16);
  const uint32_t h = std::min<uint32_t>(attr.maxHeightMbs, kMaxPictureHeight / 16);
  m_ctx->coded_width = static_cast<int>(w * 16);
  m_ctx->coded_height = static_cast<int>(h * 16);
  if (avcodec_open2(m_ctx, codec, nullptr) < 0) {
    Close();
    return false;
  }
  return true;
}

void H264Decoder::Close() {
  DecoderLogScope scope(m_log);
  m_skipLoopFilter = false;
  if (m_ctx) avcodec_free_context(&m_ctx);
  if (m_frame) av_frame_free(&m_frame);
  if (m_held) av_frame_free(&m_held);
  if (m_packet) av_packet_free(&m_packet);
}

int H264Decoder::DecodeFrame(const uint8_t* data, size_t length, H264DecPicture* out) {
  if (m_ctx == nullptr || out == nullptr) return kDecBadHandle;
  if (data == nullptr || length == 0 || length > INT32_MAX - kDecoderInputPadding) return kDecError;
  DecoderLogScope scope(m_log);
  // The packet borrows the caller's bytes; the decoder copies what it keeps.
  m_packet->data = const_cast<uint8_t*>(data);
  m_packet->size = static_cast<int>(length);
  const int r = avcodec_send_packet(m_ctx, m_packet);
  m_packet->data = nullptr;
  m_packet->size = 0;
  if (r < 0 && r != AVERROR(EAGAIN)) return kDecError;
  return Decode(out);
}

int H264Decoder::DecodeFrame(DecoderInput& input, size_t length, H264DecPicture* out) {
  if (m_ctx == nullptr || out == nullptr) return kDecBadHandle;
  if (input.m_buffer == nullptr || length == 0 || length > input.m_capacity ||
      length > INT32_MAX - kDecoderInputPadding) {
    return kDecError;
  }
  DecoderLogScope scope(m_log);
  // The packet holds a reference to the input's buffer, which the decoder takes over
  // instead of copying the unit; it lets go of it once the unit is decoded.
  m_packet->buf = av_buffer_ref(input.m_buffer);
  if (m_packet->buf == nullptr) return kDecError;
  m_packet->data = input.m_buffer->data;
  m_packet->size = static_cast<int>(length);
  const int r = avcodec_send_packet(m_ctx, m_packet);
  av_packet_unref(m_packet);
  if (r < 0 && r != AVERROR(EAGAIN)) return kDecError;
  return Decode(out);
}

void H264Decoder::ReleasePicture() {
  if (m_frame) av_frame_unref(m_frame);
}

void H264Decoder::HoldPicture() {
  if (m_frame == nullptr || m_frame->buf[0] == nullptr) return;
  if (m_held == nullptr) m_held = av_frame_alloc();
  if (m_held == nullptr) {
    av_frame_unref(m_frame);
    return;
  }
  av_frame_unref(m_held);
  av_frame_move_ref(m_held, m_frame);
}

bool H264Decoder::HeldPicture(H264DecPicture* out) const {
  if (m_held == nullptr || m_held->buf[0] == nullptr || out == nullptr) return false;
  FillPicture(*m_held, out);
  return true;
}

void H264Decoder::DropHeldPicture() {
  if (m_held) av_frame_unref(m_held);
}

void H264Decoder::SkipLoopFilter(bool skip) {
  if (m_ctx == nullptr) return;
  // Read by the decoder at every slice header.
  m_ctx->skip_loop_filter = skip ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
  m_skipLoopFilter = skip;
}

int H264Decoder::Decode(H264DecPicture* out) {
  const int r = avcodec_receive_frame(m_ctx, m_frame);
  if (r == AVERROR(EAGAIN)) return kDecNoPicture;
  if (r < 0) return kDecError;
  if (m_frame->decode_error_flags != 0 && m_log != nullptr) m_log->MarkError();
  if ((m_frame->format != AV_PIX_FMT_YUV420P && m_frame->format != AV_PIX_FMT_YUVJ420P) ||
      m_frame->width <= 0 || m_frame->height <= 0 || m_frame->linesize[0] <= 0 || m_frame->linesize[1] <= 0 ||
      m_frame->linesize[2] != m_frame->linesize[1]) {
    av_frame_unref(m_frame);
    return kDecError;
  }
  FillPicture(*m_frame, out);
  return kDecPicture;
}

// ---------------------------------------------------------------------------------------
// Decoder input

DecoderInput::~DecoderInput() { av_buffer_unref(&m_buffer); }

uint8_t* DecoderInput::Prepare(size_t cap) {
  if (cap == 0 || cap > INT32_MAX - kDecoderInputPadding) return nullptr;
  // Only the caller may write into the buffer: one the decoder still refers to is
  // replaced, as is one too small.
  if (m_buffer != nullptr && (cap > m_capacity || av_buffer_is_writable(m_buffer) == 0)) {
    av_buffer_unref(&m_buffer);
    m_capacity = 0;
  }
  if (m_buffer == nullptr) {
    // Not cleared: only the bytes of each unit and the padding after them are read.
    m_buffer = av_buffer_alloc(cap + kDecoderInputPadding);
    if (m_buffer == nullptr) return nullptr;
    m_capacity = cap;
  }
  return m_buffer->data;
}

uint8_t* DecoderInput::Data() const { return m_buffer != nullptr ? m_buffer->data : nullptr; }

// ---------------------------------------------------------------------------------------
// Colour conversion

void InitColourConversion() {
  static std::once_flag once;
  std::call_once(once, [] {
    xvid_gbl_init_t init;
    std::memset(&init, 0, sizeof init);
    init.version = XVID_VERSION;
    xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
  });
}

namespace {
// The converter works on whole groups of pixels and may touch a few bytes past a row.
constexpr size_t kConversionSlack = 64;

#if VMS_THIN_SSSE3
// The shuffles that gather every kStep-th byte into 16 output bytes from kStep loads of 16
// input bytes: output byte j is input byte j * kStep, which lies in load j * kStep / 16;
// the shuffle of each load puts its bytes in place and zeroes the others (0x80).
template <int kStep>
constexpr std::array<std::array<uint8_t, 16>, kStep> ThinMasks() {
  std::array<std::array<uint8_t, 16>, kStep> masks{};
  for (int load = 0; load < kStep; ++load)
    for (int j = 0; j < 16; ++j)
      masks[load][j] = j * kStep / 16 == load ? static_cast<uint8_t>(j * kStep % 16) : uint8_t{0x80};
  return masks;
}

// Every kStep-th byte of a row of inBytes bytes, 16 at a time while whole loads fit in the
// row: the count of output bytes written.
template <int kStep>
__attribute__((target("ssse3"))) int ThinRowSsse3(const uint8_t* in, int inBytes, uint8_t* out, int width) {
  static constexpr auto kMasks = ThinMasks<kStep>();
  __m128i masks[kStep];
  for (int load = 0; load < kStep; ++load)
    masks[load] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kMasks[load].data()));
  int x = 0;
  for (; x + 16 <= width && (x + 16) * kStep <= inBytes; x += 16) {
    const uint8_t* src = in + static_cast<ptrdiff_t>(x) * kStep;
    __m128i gathered = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), masks[0]);
    for (int load = 1; load < kStep; ++load) {
      const __m128i part = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * load));
      gathered = _mm_or_si128(gathered, _mm_shuffle_epi8(part, masks[load]));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), gathered);
  }
  return x;
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3") != 0;
  return has;
}
#endif

// Every kStep-th byte of rows rows of width bytes, each kStep rows apart in the source
// (whose rows hold inBytes bytes): with the step known to the compiler the loop has no
// multiplication, and with SSSE3 the bytes are gathered 16 at a time.
template <int kStep>
void ThinRows(const uint8_t* in, ptrdiff_t inStride, int inBytes, uint8_t* out, int width, int rows) {
#if VMS_THIN_SSSE3
  const bool vector = HasSsse3();
#endif
  for (int row = 0; row < rows; ++row) {
    const uint8_t* src = in + static_cast<ptrdiff_t>(row) * kStep * inStride;
    uint8_t* dst = out + static_cast<size_t>(row) * width;
    int x = 0;
#if VMS_THIN_SSSE3
    if (vector) x = ThinRowSsse3<kStep>(src, inBytes, dst, width);
#endif
    for (; x < width; ++x) dst[x] = src[x * kStep];
  }
}

void ThinRows(int step, const uint8_t* in, ptrdiff_t inStride, int inBytes, uint8_t* out, int width, int rows) {
  switch (step) {
    case 2: ThinRows<2>(in, inStride, inBytes, out, width, rows); return;
    case 3: ThinRows<3>(in, inStride, inBytes, out, width, rows); return;
    case 4: ThinRows<4>(in, inStride, inBytes, out, width, rows); return;
    case 5: ThinRows<5>(in, inStride, inBytes, out, width, rows); return;
    case 6: ThinRows<6>(in, inStride, inBytes, out, width, rows); return;
    case 7: ThinRows<7>(in, inStride, inBytes, out, width, rows); return;
    case 8: ThinRows<8>(in, inStride, inBytes, out, width, rows); return;
    default:
      for (int row = 0; row < rows; ++row) {
        const uint8_t* src = in + static_cast<ptrdiff_t>(row) * step * inStride;
        uint8_t* dst = out + static_cast<size_t>(row) * width;
        for (int x = 0; x < width; ++x) dst[x] = src[x * step];
      }
  }
}
}  // namespace

size_t ColourConverter::BgraBytes(int width, int height, int step) {
  const int w = ConvertedSide(width, step);
  const int h = ConvertedSide(height, step);
  if (w <= 0 || h <= 0) return 0;
  return static_cast<size_t>(w) * static_cast<size_t>(h) * 4 + kConversionSlack;
}

bool ColourConverter::ToBgra(const H264DecPicture& p, int step, uint8_t* out, int* width, int* height) {
  if (step < 1) return false;
  const int w = ConvertedSide(p.width, step);
  const int h = ConvertedSide(p.height, step);
  if (out == nullptr || w < 16 || h < 16 || p.width > kMaxPictureWidth || p.height > kMaxPictureHeight || !p.y ||
      !p.u || !p.v || p.yStride < p.width || p.uvStride < (p.width + 1) / 2) {
    return false;
  }
  InitColourConversion();
  // The conversion image: Y, then V, then U, each row as wide as the picture (YV12).
  const size_t ySize = static_cast<size_t>(w) * h;
  const size_t cSize = ySize / 4;
  const size_t need = ySize + 2 * cSize + kConversionSlack;
  if (need > m_capacity) {
    m_image.reset(new (std::nothrow) uint8_t[need]);
    m_capacity = m_image ? need : 0;
    if (!m_image) return false;
    std::memset(m_image.get(), 0, need);
  }
  uint8_t* y = m_image.get();
  uint8_t* v = y + ySize;
  uint8_t* u = v + cSize;
  const int cw = w / 2;
  if (step == 1) {
    for (int row = 0; row < h; ++row)
      std::memcpy(y + static_cast<size_t>(row) * w, p.y + static_cast<ptrdiff_t>(row) * p.yStride, w);
    for (int row = 0; row < h / 2; ++row) {
      std::memcpy(u + static_cast<size_t>(row) * cw, p.u + static_cast<ptrdiff_t>(row) * p.uvStride, cw);
      std::memcpy(v + static_cast<size_t>(row) * cw, p.v + static_cast<ptrdiff_t>(row) * p.uvStride, cw);
    }
  } else {
    // Pixel (x, y) of the converted picture is pixel (x * step, y * step) of the decoded
    // one, its chroma the chroma sample that covers it. The rows read are scattered over
    // a picture that is seldom still in the cache: asking for all of their cache lines
    // first lets the memory fetch them together instead of one after another.
    const int yLast = (w - 1) * step;
    const int cLast = (cw - 1) * step;
    for (int row = 0; row < h; ++row) {
      const uint8_t* in = p.y + static_cast<ptrdiff_t>(row) * step * p.yStride;
      for (int x = 0; x <= yLast; x += 64) __builtin_prefetch(in + x);
      __builtin_prefetch(in + yLast);
    }
    for (int row = 0; row < h / 2; ++row) {
      const ptrdiff_t at = static_cast<ptrdiff_t>(row * step) * p.uvStride;
      for (int x = 0; x <= cLast; x += 64) {
        __builtin_prefetch(p.u + at + x);
        __builtin_prefetch(p.v + at + x);
      }
      __builtin_prefetch(p.u + at + cLast);
      __builtin_prefetch(p.v + at + cLast);
    }
    const int chromaWidth = (p.width + 1) / 2;
    ThinRows(step, p.y, p.yStride, p.width, y, w, h);
    ThinRows(step, p.u, p.uvStride, chromaWidth, u, cw, h / 2);
    ThinRows(step, p.v, p.uvStride, chromaWidth, v, cw, h / 2);
  }
  xvid_gbl_convert_t c;
  std::memset(&c, 0, sizeof c);
  c.version = XVID_VERSION;
  c.input.csp = XVID_CSP_YV12;
  c.input.plane[0] = y;
  c.input.stride[0] = w;
  c.output.csp = XVID_CSP_BGRA;
  c.output.plane[0] = out;
  c.output.stride[0] = w * 4;
  c.width = w;
  c.height = h;
  // Field pictures take their chroma per field; a progressive picture is converted whole.
  c.interlacing = p.interlaced && step == 1 && h % 4 == 0 ? 1 : 0;
  if (xvid_global(nullptr, XVID_GBL_CONVERT, &c, nullptr) < 0) return false;
  *width = w;
  *height = h;
  return true;
}

}  // namespace vms
