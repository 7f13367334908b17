// The ALSA "default" device, opened in mu-law when it takes it, else in 16-bit samples
// converted here. Playback never waits: the device's own buffer is the queue, and what
// does not fit is dropped. Capture waits on the device in short steps so that a stop is
// seen at once.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>

#include "platform/audio/wave_internal.h"
#include "platform/win/thread.h"

namespace wave::detail {
namespace {

constexpr char kDevice[] = "default";
constexpr snd_pcm_uframes_t kStartFrames = 1024;  // playback starts with this much queued
constexpr int kCaptureWaitMs = 20;

// ALSA reports its failures on stderr by default; a missing card is no error here.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(Quiet); });
}

// Opens the device non-blocking in mu-law or 16-bit samples, 8000 per second, mono, with
// a buffer of about bufferFrames. On failure *why says why.
snd_pcm_t* OpenPcm(snd_pcm_stream_t stream, size_t bufferFrames, bool* muLaw, std::string* why) {
  SilenceAlsa();
  snd_pcm_t* pcm = nullptr;
  const int err = snd_pcm_open(&pcm, kDevice, stream, SND_PCM_NONBLOCK);
  if (err < 0) {
    *why = std::string("ALSA cannot open its \"") + kDevice + "\" device: " + snd_strerror(err);
    return nullptr;
  }
  const unsigned latencyUs = static_cast<unsigned>(bufferFrames * 1000000 / kBytesPerSecond);
  for (snd_pcm_format_t format : {SND_PCM_FORMAT_MU_LAW, SND_PCM_FORMAT_S16}) {
    if (snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kBytesPerSecond, 1, latencyUs) == 0) {
      *muLaw = format == SND_PCM_FORMAT_MU_LAW;
      return pcm;
    }
  }
  snd_pcm_close(pcm);
  *why = std::string("ALSA's \"") + kDevice + "\" device takes neither mu-law nor 16-bit samples at 8000 per second";
  return nullptr;
}

// After an underrun or overrun (or a suspend) the device is prepared again.
bool Recover(snd_pcm_t* pcm, snd_pcm_sframes_t err) {
  if (err != -EPIPE && err != -ESTRPIPE) return false;
  return snd_pcm_prepare(pcm) == 0;
}

class AlsaOutput final : public Output {
 public:
  AlsaOutput(snd_pcm_t* pcm, bool muLaw) : pcm_(pcm), muLaw_(muLaw) {}
  ~AlsaOutput() override { snd_pcm_close(pcm_); }
  DeviceKind Kind() const override { return DeviceKind::Alsa; }

  size_t Write(const uint8_t* mulaw, size_t len, uint16_t volume) override {
    if (!mulaw) return 0;
    size_t taken = 0;
    while (taken < len) {
      const size_t n = std::min(kChunk, len - taken);
      const void* frames = muLaw_ ? static_cast<const void*>(bytes_) : static_cast<const void*>(samples_);
      for (size_t i = 0; i < n; ++i) {
        const uint8_t code = mulaw[taken + i];
        if (muLaw_) {
          bytes_[i] = ScaleMuLaw(code, volume);
        } else {
          samples_[i] = static_cast<int16_t>(int32_t{MuLawToLinear(code)} * volume / kFullVolume);
        }
      }
      snd_pcm_sframes_t w = snd_pcm_writei(pcm_, frames, n);
      if (w < 0 && Recover(pcm_, w)) w = snd_pcm_writei(pcm_, frames, n);
      if (w <= 0) break;  // the buffer is full (-EAGAIN) or the device failed
      taken += static_cast<size_t>(w);
      if (static_cast<size_t>(w) < n) break;
    }
    return taken;
  }

 private:
  static constexpr size_t kChunk = 512;
  snd_pcm_t* pcm_;
  bool muLaw_;
  uint8_t bytes_[kChunk];
  int16_t samples_[kChunk];
};

class AlsaSource final : public Source {
 public:
  AlsaSource(snd_pcm_t* pcm, bool muLaw) : pcm_(pcm), muLaw_(muLaw) {}
  ~AlsaSource() override { snd_pcm_close(pcm_); }

  bool Fill(uint8_t* block, size_t len, Event& stop) override {
    if (!started_) {
      if (snd_pcm_start(pcm_) < 0) return false;
      started_ = true;
    }
    size_t got = 0;
    while (got < len) {
      if (stop.IsSet()) return false;
      const int ready = snd_pcm_wait(pcm_, kCaptureWaitMs);
      if (ready < 0) {
        if (!Restart(ready)) return false;
        continue;
      }
      if (ready == 0) continue;
      const size_t want = std::min(kChunk, len - got);
      snd_pcm_sframes_t r =
          muLaw_ ? snd_pcm_readi(pcm_, block + got, want) : snd_pcm_readi(pcm_, samples_, want);
      if (r == -EAGAIN) continue;
      if (r < 0) {
        if (!Restart(r)) return false;
        continue;
      }
      if (!muLaw_) {
        for (snd_pcm_sframes_t i = 0; i < r; ++i) block[got + static_cast<size_t>(i)] = LinearToMuLaw(samples_[i]);
      }
      got += static_cast<size_t>(r);
    }
    return true;
  }

 private:
  bool Restart(snd_pcm_sframes_t err) { return Recover(pcm_, err) && snd_pcm_start(pcm_) == 0; }

  static constexpr size_t kChunk = 512;
  snd_pcm_t* pcm_;
  bool muLaw_;
  bool started_ = false;
  int16_t samples_[kChunk];
};

}  // namespace

std::unique_ptr<Output> OpenAlsaOutput(size_t bufferBytes) {
  bool muLaw = false;
  std::string why;
  snd_pcm_t* pcm = OpenPcm(SND_PCM_STREAM_PLAYBACK, bufferBytes, &muLaw, &why);
  if (!pcm) return nullptr;
  // Play as soon as a block is queued rather than when the buffer is full.
  snd_pcm_sw_params_t* sw = nullptr;
  if (snd_pcm_sw_params_malloc(&sw) == 0) {
    snd_pcm_uframes_t bufferSize = 0;
    snd_pcm_uframes_t periodSize = 0;
    if (snd_pcm_sw_params_current(pcm, sw) == 0 && snd_pcm_get_params(pcm, &bufferSize, &periodSize) == 0) {
      snd_pcm_sw_params_set_start_threshold(pcm, sw, std::min(kStartFrames, bufferSize));
      snd_pcm_sw_params(pcm, sw);
    }
    snd_pcm_sw_params_free(sw);
  }
  return std::make_unique<AlsaOutput>(pcm, muLaw);
}

std::unique_ptr<Source> OpenAlsaSource(size_t blockBytes, std::string* why) {
  bool muLaw = false;
  snd_pcm_t* pcm = OpenPcm(SND_PCM_STREAM_CAPTURE, blockBytes * 4, &muLaw, why);
  if (!pcm) return nullptr;
  return std::make_unique<AlsaSource>(pcm, muLaw);
}

}  // namespace wave::detail
