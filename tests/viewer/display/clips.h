// H.264 clips for the display's tests, made with ffmpeg's test pattern into a folder of
// the test process, and cut into the access units the engine's queues hold.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QtGlobal>

#include "tools/recorder-sim/clip.h"

namespace vms_test {

inline std::filesystem::path ClipFolder() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("vms-display-clips-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    // The folder goes with the process (kept apart from this static, which ends first).
    static const std::filesystem::path* const kept = new std::filesystem::path(d);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*kept, ignored);
    });
    return d;
  }();
  return dir;
}

inline void RemoveClipFolder() { std::filesystem::remove_all(ClipFolder()); }

// Makes (once) a clip of one of ffmpeg's generated sources (lavfi, "color=c=red:size=...",
// say): frame count, x264 profile and extra x264 parameters; a key frame every 25 frames.
// Empty path when ffmpeg fails.
inline std::string MakeSourceClip(const std::string& name, const std::string& source, int frames,
                                  const std::string& profile, const std::string& params = "") {
  const std::filesystem::path file = ClipFolder() / (name + ".h264");
  if (std::filesystem::exists(file)) return file.string();
  // A suite that ended removed the folder; a repeated run makes it again.
  std::error_code ignored;
  std::filesystem::create_directories(ClipFolder(), ignored);
  const std::string x264 = "keyint=25:min-keyint=25:scenecut=0" + std::string(params.empty() ? "" : ":") + params;
  const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i " + source +
                          ":rate=25 -frames:v " + std::to_string(frames) + " -c:v libx264 -profile:v " + profile +
                          " -pix_fmt yuv420p -x264-params " + x264 + " -bsf:v h264_mp4toannexb -f h264 '" +
                          file.string() + "'";
  if (std::system(cmd.c_str()) != 0) return std::string();
  return file.string();
}

// A clip of ffmpeg's test pattern of that size.
inline std::string MakeClip(const std::string& name, const std::string& size, int frames, const std::string& profile,
                            const std::string& params = "") {
  return MakeSourceClip(name, "testsrc2=size=" + size, frames, profile, params);
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The access units of an Annex-B clip, each NAL unit behind a four-byte start code.
inline std::vector<std::vector<uint8_t>> AccessUnits(const std::vector<uint8_t>& clip) {
  std::vector<std::vector<uint8_t>> units;
  const auto nals = recsim::SplitNalUnits(clip.data(), clip.size());
  for (const recsim::AccessUnit& au : recsim::GroupAccessUnits(clip.data(), nals)) {
    std::vector<uint8_t> u;
    for (const recsim::NalSpan& n : au.nals) {
      u.insert(u.end(), {0, 0, 0, 1});
      u.insert(u.end(), clip.begin() + static_cast<std::ptrdiff_t>(n.offset),
               clip.begin() + static_cast<std::ptrdiff_t>(n.offset + n.size));
    }
    units.push_back(std::move(u));
  }
  return units;
}

// The unit with 32 bytes of its last NAL unit's middle changed, as damage in transit would:
// its slice data no longer decodes cleanly.
inline std::vector<uint8_t> Damaged(std::vector<uint8_t> unit) {
  const size_t from = unit.size() / 2;
  for (size_t i = from; i < from + 32 && i < unit.size(); ++i) unit[i] = static_cast<uint8_t>(unit[i] ^ 0xA5);
  return unit;
}

// Lines written to a logging category while the object lives (any thread).
class CategoryLines {
 public:
  explicit CategoryLines(const char* category) : m_category(category) {
    Current().store(this);
    m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
      CategoryLines* self = Current().load();
      if (self != nullptr && context.category != nullptr && self->m_category == context.category) {
        std::lock_guard<std::mutex> l(self->m_lock);
        self->m_lines.push_back({type, text.toStdString()});
      }
    });
  }
  ~CategoryLines() {
    qInstallMessageHandler(m_previous);
    Current().store(nullptr);
  }
  CategoryLines(const CategoryLines&) = delete;
  CategoryLines& operator=(const CategoryLines&) = delete;

  std::vector<std::pair<QtMsgType, std::string>> Lines() {
    std::lock_guard<std::mutex> l(m_lock);
    return m_lines;
  }

 private:
  static std::atomic<CategoryLines*>& Current() {
    static std::atomic<CategoryLines*> current{nullptr};
    return current;
  }
  std::string m_category;
  QtMessageHandler m_previous = nullptr;
  std::mutex m_lock;
  std::vector<std::pair<QtMsgType, std::string>> m_lines;
};

// ffmpeg's own decoding of the clip as 32-bit BGRA frames, one after another.
inline std::vector<uint8_t> ReferenceBgra(const std::string& clip) {
  const std::string raw = clip + ".bgra";
  const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + clip +
                          "' -f rawvideo -pix_fmt bgra '" + raw + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  return ReadFile(raw);
}

}  // namespace vms_test
