// The pieces of a screen's decoding: the reader of sequence parameter sets that finds a
// stream's picture size, the H.264 decoder (libavcodec, one context per screen, one thread
// each) and the colour conversion of its planar 4:2:0 pictures into the display's 32-bit
// BGRA (xvidcore's converter).
#pragma once

#include <QLoggingCategory>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace vms {

// The decoders' log: "vms.decoder". libavcodec's warnings and errors for a screen's
// decoder, with the screen's slot, are on by default (rate-limited per slot); its other
// messages are debug lines, off unless the rules enable them.
Q_DECLARE_LOGGING_CATEGORY(lcDecoder)

// Lets at most burst lines through in each window of windowMs; the lines held back are
// counted and told with the first line of a later window.
class LogRateLimit {
 public:
  LogRateLimit(int burst, int64_t windowMs) : m_burst(burst), m_windowMs(windowMs) {}
  // Whether a line at nowMs (a steady clock) goes out; when it does, *heldBack is the
  // count of lines held back before it (0 when none).
  bool Take(int64_t nowMs, int64_t* heldBack);

 private:
  int m_burst;
  int64_t m_windowMs;
  int64_t m_windowStart = 0;
  bool m_started = false;
  int m_taken = 0;
  int64_t m_heldBack = 0;
};

// The warnings and errors of one screen's decoder let through per window.
constexpr int kDecoderLogBurst = 5;
constexpr int64_t kDecoderLogWindowMs = 10000;

// What libavcodec says while a screen's decoder works (H264Decoder::SetLog), on the
// screen's decode thread: its lines go to lcDecoder with the slot, and its errors mark the
// unit being decoded. libavcodec's log callback is the process's own, shared with every
// other user of FFmpeg in the process: it is installed once, on a decoder's first use, and
// gives whatever no screen's decoder says to FFmpeg's own default output.
class DecoderLog {
 public:
  explicit DecoderLog(int slot) : m_slot(slot) {}
  DecoderLog(const DecoderLog&) = delete;
  DecoderLog& operator=(const DecoderLog&) = delete;

  int Slot() const { return m_slot; }
  // Whether an error was reported since the last call (for the unit just decoded).
  bool TakeError() {
    const bool e = m_error;
    m_error = false;
    return e;
  }
  void MarkError() { m_error = true; }
  // One call of libavcodec's log (level and a formatted part of a line).
  void Take(void* context, int level, const char* format, va_list args);

 private:
  int m_slot;
  bool m_error = false;
  LogRateLimit m_limit{kDecoderLogBurst, kDecoderLogWindowMs};
  std::string m_line;       // the line being put together
  bool m_lineOpen = false;  // a line has begun and not ended
  bool m_lineShown = true;  // the line goes out
  int m_lineLevel = 0;
};

// The largest picture a screen takes; larger streams are refused.
constexpr int kMaxPictureWidth = 1920;
constexpr int kMaxPictureHeight = 1088;

// Copies a NAL unit without its emulation-prevention bytes: the header byte, then the
// payload with the 03 of every 00 00 03 dropped that begins before the last three bytes.
// Writes at most cap bytes (the rest is cut); returns the count written.
size_t UnescapeNal(const uint8_t* nal, size_t length, uint8_t* out, size_t cap);

// NAL unit types the decode thread looks at.
constexpr uint8_t kNalSei = 6;
constexpr uint8_t kNalSps = 7;
constexpr uint8_t kNalPps = 8;
constexpr uint8_t kNalAccessUnitDelimiter = 9;

// How far into an access unit its leading NAL unit is looked for: at most this many
// delimiters and SEI units before it, and its header byte within this many bytes.
constexpr int kLeadingNalSkips = 8;
constexpr size_t kLeadingNalBytes = 4096;

// The offset of the header byte of the first NAL unit of an Annex-B access unit that is
// neither an access unit delimiter nor SEI, for a unit that begins with a start code
// (00 00 01 or 00 00 00 01); delimiters and SEI are skipped within the bounds above. -1
// for a unit that does not begin with a start code or has no such NAL unit within them.
int FindLeadingNal(const uint8_t* unit, size_t length);

// Offset of the first 00 00 01 at or after from and before end, or end.
size_t FindStartCode(const uint8_t* unit, size_t from, size_t end);

// A key unit's picture parameter set is looked for at its head: its start code begins
// within the unit's first this many bytes plus one.
constexpr size_t kPpsSearchBytes = 128;

// The end of the sequence parameter set whose header byte is at sps, the leading NAL unit
// of a key unit (FindLeadingNal): where the next start code begins. -1 when no picture
// parameter set follows it whose start code begins within the first kPpsSearchBytes + 1
// bytes of the unit: without one the unit cannot start decoding. Other NAL units may come
// between the two (a repeated SPS, SEI).
int FindSpsEnd(const uint8_t* unit, size_t length, size_t sps);

// Reads the picture size of an unescaped sequence parameter set (header byte first; bits
// past the end read as zero). 0 with the size written; 0 without writing when the unit is
// not an SPS; -1 when it is malformed (an id of 32 or more, data ending before the id, an
// unknown picture order count type, or a picture wider or higher than 16384 pixels).
int ParseSps(const uint8_t* nal, size_t length, int* width, int* height);

// Opening parameters of a decoder: the largest picture in macroblocks and the reference
// frame count (the other words are reserved, 0).
struct H264DecAttr {
  uint32_t reserved0 = 0;
  uint32_t reserved1 = 0;
  uint32_t maxWidthMbs = 0;
  uint32_t maxHeightMbs = 0;
  uint32_t refFrames = 0;
  uint32_t workMode = 0;
  uint32_t reserved6 = 0;
  uint32_t reserved7 = 0;
};

// A decoded planar 4:2:0 picture; its planes stay valid until the decoder's next call or
// ReleasePicture.
// The size is the displayed one (the decoder has already applied the cropping).
struct H264DecPicture {
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t yStride = 0;
  int32_t uvStride = 0;
  int32_t cropLeft = 0;
  int32_t cropRight = 0;
  int32_t cropTop = 0;
  int32_t cropBottom = 0;
  int32_t interlaced = 0;  // the picture was coded as two fields
};

// Bytes that must be readable (and zero) after an access unit handed to the decoder.
constexpr size_t kDecoderInputPadding = 64;

// Results of H264Decoder::DecodeFrame.
constexpr int kDecPicture = 0;
constexpr int kDecNoPicture = -2;
constexpr int kDecBadHandle = -3;
constexpr int kDecError = -1;

// A buffer for access units that the decoder takes by reference instead of copying each
// unit it is given. Filled by its user between two decodes.
class DecoderInput {
 public:
  DecoderInput() = default;
  ~DecoderInput();
  DecoderInput(const DecoderInput&) = delete;
  DecoderInput& operator=(const DecoderInput&) = delete;

  // Room for cap bytes followed by kDecoderInputPadding more; the contents are not kept.
  // A buffer the decoder still holds is left to it and another one taken. nullptr when
  // none can be had.
  uint8_t* Prepare(size_t cap);
  // The buffer Prepare gave last; nullptr before.
  uint8_t* Data() const;

 private:
  friend class H264Decoder;
  AVBufferRef* m_buffer = nullptr;
  size_t m_capacity = 0;
};

class H264Decoder {
 public:
  H264Decoder() = default;
  ~H264Decoder();
  H264Decoder(const H264Decoder&) = delete;
  H264Decoder& operator=(const H264Decoder&) = delete;

  // Opens a decoder (closing one that is open); false when it cannot be had.
  bool Open(const H264DecAttr& attr);
  void Close();
  bool IsOpen() const { return m_ctx != nullptr; }

  // Decodes one Annex-B access unit (kDecoderInputPadding zero bytes must follow it).
  // kDecPicture with *out filled, kDecNoPicture while no picture is ready, kDecBadHandle
  // when no decoder is open or out is null, kDecError for data it cannot decode or a
  // picture that is not planar 4:2:0 of 8 bits.
  int DecodeFrame(const uint8_t* data, size_t length, H264DecPicture* out);
  // The same for the first length bytes of a prepared input (length at most its
  // capacity, the padding after them zero), without copying them.
  int DecodeFrame(DecoderInput& input, size_t length, H264DecPicture* out);
  // Gives the last picture back to the decoder's pool once it is converted, so that the
  // pool needs no picture beyond the ones the stream refers to.
  void ReleasePicture();
  // Keeps the last picture instead (its planes stay where the picture said) until the next
  // one is kept, DropHeldPicture or Close: a picture shown thinned out, to be converted
  // again when its screen grows. HeldPicture gives it; false when none is kept.
  void HoldPicture();
  bool HeldPicture(H264DecPicture* out) const;
  void DropHeldPicture();

  // Skips the deblocking filter of the pictures decoded from now on (the default after
  // Open is to apply it). Pictures that refer to ones decoded without it differ slightly
  // from the stream's own until the next key picture: switch it on at a key unit to have
  // the exact pictures from there on.
  void SkipLoopFilter(bool skip);
  bool SkipsLoopFilter() const { return m_skipLoopFilter; }
  // What libavcodec says in this decoder's calls goes to log (nullptr: to FFmpeg's default
  // output); a picture decoded with errors marks it too. The log must outlive the
  // decoder's calls and be used on the calling thread only.
  void SetLog(DecoderLog* log) { m_log = log; }

 private:
  DecoderLog* m_log = nullptr;
  AVCodecContext* m_ctx = nullptr;
  AVFrame* m_frame = nullptr;
  AVFrame* m_held = nullptr;  // HoldPicture's; no picture when its buffer is empty
  AVPacket* m_packet = nullptr;
  bool m_skipLoopFilter = false;

  int Decode(H264DecPicture* out);
};

// xvidcore's global set-up; done once per process, on first use.
void InitColourConversion();

// The planar picture is packed into a conversion image sized to the picture, which
// xvidcore then converts into rows of width x 4 bytes.
class ColourConverter {
 public:
  // The size of a picture converted with every step-th pixel of every step-th row, made
  // even (the converter works on pairs of rows and columns).
  static int ConvertedSide(int side, int step) { return step >= 1 ? (side / step) & ~1 : 0; }
  // Bytes the output of a width x height picture needs at that step (the converter may
  // write a few bytes past the last pixel of very narrow pictures).
  static size_t BgraBytes(int width, int height, int step = 1);
  // Converts into out (BgraBytes of the picture's size and step) and gives the converted
  // size. A step above 1 takes every step-th pixel of every step-th row, for a screen much
  // smaller than the picture. False for a converted size below 16 x 16, a picture larger
  // than the screens take, or when the conversion image cannot be allocated.
  bool ToBgra(const H264DecPicture& picture, int step, uint8_t* out, int* width, int* height);

 private:
  std::unique_ptr<uint8_t[]> m_image;
  size_t m_capacity = 0;
};

}  // namespace vms
