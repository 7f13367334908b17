#include "viewer/yolctrl/backup_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "viewer/yolctrl/yol_log.h"

namespace yol {
namespace {

constexpr int kDefaultFps = 25;
constexpr int kMaxFps = 120;
constexpr int kRtpClock = 90000;
// Units held before the rate is decided, at most.
constexpr size_t kHeldUnits = 32;
constexpr size_t kHeldBytes = 4 * 1024 * 1024;
// "_2" up to this suffix before the name is given up.
constexpr int kMaxSuffix = 999;

// NAL unit types of the Annex-B unit: bit t set for type t. The start codes are found by
// their 01 byte (memchr), which slice data holds rarely, rather than byte by byte.
uint32_t NalTypes(const uint8_t* p, size_t n) {
  uint32_t types = 0;
  size_t j = 2;  // where the next start code's 01 byte may be
  while (j + 1 < n) {
    const void* one = std::memchr(p + j, 1, n - 1 - j);
    if (one == nullptr) break;
    j = static_cast<size_t>(static_cast<const uint8_t*>(one) - p);
    if (p[j - 1] == 0 && p[j - 2] == 0) {
      types |= 1u << (p[j + 1] & 0x1F);
      j += 3;  // the next start code begins after the NAL header byte at the earliest
    } else {
      ++j;
    }
  }
  return types;
}

}  // namespace

std::string BackupFileStem(int channel, int64_t start) {
  const time_t t = static_cast<time_t>(std::max<int64_t>(start, 0));
  struct tm tm {};
  gmtime_r(&t, &tm);  // the device clock, without a time zone
  char name[64];
  std::snprintf(name, sizeof name, "CH%02d_%04d%02d%02d_%02d%02d%02d", channel + 1, tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return name;
}

int64_t WallClockOf(int64_t t, int64_t dstBegin, int64_t dstEnd) {
  constexpr int64_t kHour = 3600;
  if (dstBegin <= 0 || dstEnd <= 0) return t;
  const int64_t end = dstEnd - kHour;  // the end on the standard clock
  const bool inEffect = dstBegin < dstEnd ? t >= dstBegin && t < end : t < end || t >= dstBegin;
  return inEffect ? t + kHour : t;
}

struct BackupFile::Av {
  AVFormatContext* oc = nullptr;
  AVStream* st = nullptr;
  AVCodecParserContext* parser = nullptr;
  AVCodecContext* parserCodec = nullptr;
  AVPacket* packet = nullptr;

  ~Av() {
    if (oc) {
      if (oc->pb) avio_closep(&oc->pb);
      avformat_free_context(oc);
    }
    av_parser_close(parser);
    avcodec_free_context(&parserCodec);
    av_packet_free(&packet);
  }
};

BackupFile::BackupFile(std::string folder, int channel, int64_t start, int format)
    : m_folder(std::move(folder)), m_channel(channel), m_start(start), m_format(format), m_av(new Av) {
  m_av->packet = av_packet_alloc();
  m_av->parser = av_parser_init(AV_CODEC_ID_H264);
  m_av->parserCodec = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
  if (m_av->parser) m_av->parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
  if (!m_av->packet || !m_av->parser || !m_av->parserCodec) Fail("no libavformat objects");
  if (!IsBackupFormat(format)) Fail("unknown format");
}

BackupFile::~BackupFile() { Close(); }

bool BackupFile::Fail(const char* what) {
  if (m_status == kBackupDone)
    qCWarning(lcYol, "backup of channel %d failed: %s", m_channel, what);
  m_status = kBackupFailed;
  return false;
}

bool BackupFile::Add(const uint8_t* unit, size_t length, uint32_t rtpTime) {
  if (m_status != kBackupDone) return false;
  if (length == 0) return true;
  if (m_fps == 0) {
    // Units wait until the first with an SPS; then they are held until the rate is known.
    if (m_held.empty() && (NalTypes(unit, length) & (1u << 7)) == 0) return true;
    m_held.push_back(Held{std::vector<uint8_t>(unit, unit + length), rtpTime});
    m_heldBytes += length;
    if (m_held.size() < kHeldUnits && m_heldBytes < kHeldBytes) return true;
    return FlushHeld();
  }
  const uint32_t types = NalTypes(unit, length);
  return WriteUnit(unit, length, (types & (1u << 5 | 1u << 7)) != 0);
}

// The rate of the held units: the mean step between their time stamps, leaving out gaps
// of a second or more. Stamps of the recorded time give the recording's rate exactly;
// stamps of the moment of sending (a device playing at its own pace) jitter by some
// milliseconds from picture to picture, which the mean over the held units evens out.
bool BackupFile::FlushHeld() {
  uint64_t sum = 0;
  uint64_t steps = 0;
  for (size_t i = 1; i < m_held.size(); ++i) {
    const uint32_t d = m_held[i].rtpTime - m_held[i - 1].rtpTime;
    if (d > 0 && d < kRtpClock) sum += d, ++steps;
  }
  m_fps = steps == 0 || sum == 0
              ? kDefaultFps
              : static_cast<int>(std::clamp<uint64_t>((uint64_t{kRtpClock} * steps + sum / 2) / sum, 1, kMaxFps));
  std::vector<Held> held;
  held.swap(m_held);
  m_heldBytes = 0;
  for (const Held& h : held) {
    const uint32_t types = NalTypes(h.bytes.data(), h.bytes.size());
    if (!WriteUnit(h.bytes.data(), h.bytes.size(), (types & (1u << 5 | 1u << 7)) != 0)) return false;
  }
  return true;
}

bool BackupFile::WriteUnit(const uint8_t* unit, size_t length, bool key) {
  int width = m_width;
  int height = m_height;
  if (key) {
    // The picture size of a unit with an SPS, by libavcodec's parser (no decoding).
    uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(m_av->parser, m_av->parserCodec, &out, &outSize, unit, static_cast<int>(length), AV_NOPTS_VALUE,
                     AV_NOPTS_VALUE, 0);
    if (m_av->parser->width > 0 && m_av->parser->height > 0) {
      width = m_av->parser->width;
      height = m_av->parser->height;
    }
  }
  if (!m_av->oc) {
    if (!key) return true;  // a new file starts with a key unit
    if (!Open(width, height)) return false;
  } else if (m_format == kBackupAvi && key && (width != m_width || height != m_height)) {
    // One size per AVI header: the next file begins here.
    if (!Close() || !Open(width, height)) return false;
  }
  AVPacket* pkt = m_av->packet;
  av_packet_unref(pkt);
  pkt->data = const_cast<uint8_t*>(unit);
  pkt->size = static_cast<int>(length);
  pkt->stream_index = 0;
  pkt->pts = pkt->dts = av_rescale_q(m_filePictureCounts.back(), AVRational{1, m_fps}, m_av->st->time_base);
  pkt->duration = av_rescale_q(1, AVRational{1, m_fps}, m_av->st->time_base);
  pkt->flags = key ? AV_PKT_FLAG_KEY : 0;
  const int r = av_write_frame(m_av->oc, pkt);
  pkt->data = nullptr;
  pkt->size = 0;
  if (r < 0 || m_av->oc->pb->error < 0) return Fail("the file cannot be written");
  ++m_pictures;
  ++m_filePictureCounts.back();
  return true;
}

bool BackupFile::Open(int width, int height) {
  if (width <= 0 || height <= 0) return Fail("a key unit without a picture size");
  std::error_code ec;
  std::filesystem::create_directories(m_folder, ec);  // only the missing levels
  if (ec) return Fail("the folder cannot be created");
  const std::string stem = m_folder + "/" + BackupFileStem(m_channel, m_start);
  const char* ext = m_format == kBackupAvi ? ".avi" : ".nsf";
  std::string path;
  for (int n = 1; n <= kMaxSuffix; ++n) {
    path = stem + (n == 1 ? "" : "_" + std::to_string(n)) + ext;
    // The name is claimed before libavformat opens it: an existing file is never touched.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      break;
    }
    if (errno != EEXIST) return Fail("the file cannot be created");
    path.clear();
  }
  if (path.empty()) return Fail("no free file name");
  m_files.push_back(path);
  m_filePictureCounts.push_back(0);
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, m_format == kBackupAvi ? "avi" : "h264", path.c_str()) < 0 || !oc)
    return Fail("no muxer");
  m_av->oc = oc;
  AVStream* st = avformat_new_stream(oc, nullptr);
  if (!st) return Fail("no stream");
  m_av->st = st;
  st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  st->codecpar->codec_id = AV_CODEC_ID_H264;
  st->codecpar->width = width;
  st->codecpar->height = height;
  st->time_base = AVRational{1, m_fps};
  st->avg_frame_rate = AVRational{m_fps, 1};
  st->r_frame_rate = AVRational{m_fps, 1};
  if (avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return Fail("the file cannot be opened");
  if (avformat_write_header(oc, nullptr) < 0 || oc->pb->error < 0) return Fail("the file's header cannot be written");
  m_width = width;
  m_height = height;
  return true;
}

bool BackupFile::Close() {
  if (!m_av || !m_av->oc) return m_status == kBackupDone;
  AVFormatContext* oc = m_av->oc;
  bool ok = m_status == kBackupDone;
  if (ok && oc->pb) {
    // The trailer is written only for a file whose header was; a failed file is left as is.
    if (av_write_trailer(oc) < 0 || oc->pb->error < 0) ok = Fail("the file's index cannot be written");
  }
  if (oc->pb && avio_closep(&oc->pb) < 0 && ok) ok = Fail("the file cannot be closed");
  avformat_free_context(oc);
  m_av->oc = nullptr;
  m_av->st = nullptr;
  return ok;
}

std::vector<BackupFileLength> BackupFile::FileLengths() const {
  std::vector<BackupFileLength> out;
  for (size_t i = 0; i < m_files.size(); ++i)
    out.push_back({m_files[i], m_fps > 0 ? m_filePictureCounts[i] * 1000 / m_fps : 0});
  return out;
}

bool BackupFile::Finish() {
  if (m_status == kBackupDone && m_fps == 0 && !m_held.empty()) FlushHeld();
  if (!Close()) return false;
  if (m_status == kBackupDone && m_files.empty()) {
    qCWarning(lcYol, "backup of channel %d: no key unit in the range, no file written", m_channel);
    m_status = kBackupNoPictures;
  }
  return m_status == kBackupDone;
}

}  // namespace yol
