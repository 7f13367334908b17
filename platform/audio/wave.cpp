// Choice of the sound device, the null and file devices, and the capture thread.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/wave.h"
#include "platform/audio/wave_internal.h"
#include "platform/win/thread.h"

namespace wave {
namespace {

using Clock = std::chrono::steady_clock;

// Upper bound on bufferBytes and blockBytes in OpenOutput and OpenInput.
constexpr size_t kMaxBytes = 65536;
constexpr char kFilePrefix[] = "file:";

// The device ChosenDevice picks. With no setting it is ALSA with an empty prefix.
struct Choice {
  DeviceKind kind = DeviceKind::Alsa;
  std::string prefix;  // the file device's
};

// Reads VMS_AUDIO_DEVICE on each call. "file:" alone, with nothing after its 5 characters, stays
// ALSA, as does any unknown value.
Choice ChosenDevice() {
  Choice c;
  const char* v = std::getenv("VMS_AUDIO_DEVICE");
  if (!v) return c;
  const std::string text(v);
  if (text == "null") {
    c.kind = DeviceKind::Null;
  } else if (text.size() > sizeof kFilePrefix - 1 && text.compare(0, sizeof kFilePrefix - 1, kFilePrefix) == 0) {
    c.kind = DeviceKind::File;
    c.prefix = text.substr(sizeof kFilePrefix - 1);
  }
  return c;
}

// The time len bytes take to play.
Clock::duration PlayTime(size_t len) {
  // The product is 64-bit before the division. For example, 800 bytes gives 800 * 1000000 / 8000 =
  // 100000 us, which is 100 ms.
  return std::chrono::microseconds(static_cast<int64_t>(len) * 1000000 / kBytesPerSecond);
}

// ---------------------------------------------------------------------------------------
// Output

class NullOutput final : public Output {
 public:
  DeviceKind Kind() const override { return DeviceKind::Null; }
  // Reports every byte as taken, so a writer never sees the null device fall behind.
  size_t Write(const uint8_t*, size_t len, uint16_t) override { return len; }
};

// Plays into a file: a buffer of bufferBytes that empties at real-time pace stands for the
// sound card's, so a writer that runs ahead loses what does not fit, as it would there.
class FileOutput final : public Output {
 public:
  FileOutput(int fd, size_t bufferBytes) : fd_(fd), capacity_(bufferBytes) {}
  ~FileOutput() override { close(fd_); }
  DeviceKind Kind() const override { return DeviceKind::File; }

  // playEnd_ is when the bytes already taken finish playing, and the time left until then is
  // converted back to queued bytes. For example, with capacity 4000, playEnd_ 250 ms ahead means
  // 2000 queued, so a write of 3000 takes 2000 and moves playEnd_ 250 ms later.
  size_t Write(const uint8_t* mulaw, size_t len, uint16_t volume) override {
    if (!mulaw || len == 0) return 0;
    const Clock::time_point now = Clock::now();
    // Once the pretend buffer has drained, the queue counts from now, so idle time never buys room
    // beyond capacity_.
    if (playEnd_ < now) playEnd_ = now;
    const auto queuedUs = std::chrono::duration_cast<std::chrono::microseconds>(playEnd_ - now).count();
    const size_t queued = static_cast<size_t>(queuedUs * kBytesPerSecond / 1000000);
    const size_t take = std::min(len, capacity_ - std::min(capacity_, queued));
    uint8_t out[1024];
    for (size_t done = 0; done < take;) {
      const size_t n = std::min(sizeof out, take - done);
      for (size_t i = 0; i < n; ++i) out[i] = ScaleMuLaw(mulaw[done + i], volume);
      WriteAll(out, n);
      done += n;
    }
    // playEnd_ advances by what was taken even when WriteAll lost bytes.
    playEnd_ += PlayTime(take);
    return take;
  }

 private:
  // Retries after EINTR and carries on after a partial write.
  void WriteAll(const uint8_t* p, size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd_, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;  // a full disk loses the sound, as a broken card would
      p += w;
      n -= static_cast<size_t>(w);
    }
  }

  int fd_;
  size_t capacity_;
  Clock::time_point playEnd_{};
};

// ---------------------------------------------------------------------------------------
// Input

// A source that hands out one block per block time, never ahead of real time: after a
// delay it starts its schedule again rather than catching up in a burst.
class PacedSource : public detail::Source {
 public:
  // On the first call the first block is due one period from now. For example, len 160 gives a 20
  // ms period. A false return means stop was set.
  bool Fill(uint8_t* block, size_t len, Event& stop) final {
    const Clock::duration period = PlayTime(len);
    const Clock::time_point now = Clock::now();
    if (!started_) {
      next_ = now + period;
      started_ = true;
    }
    for (Clock::time_point t = now; t < next_; t = Clock::now()) {
      // The +1 ms makes up for the truncation: 19.6 ms left waits 20 ms, not 19. The loop checks
      // the clock again after each wait.
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next_ - t).count() + 1;
      if (stop.Wait(static_cast<unsigned>(ms)) == WaitResult::Signaled) return false;
    }
    // When next_ has already passed, the wait loop never runs, so stop is checked here as well.
    if (stop.IsSet()) return false;
    Produce(block, len);
    next_ += period;
    const Clock::time_point after = Clock::now();
    // When a block comes out late, the next one is due a full period after now rather than at
    // once.
    if (next_ < after) next_ = after + period;
    return true;
  }

 protected:
  virtual void Produce(uint8_t* block, size_t len) = 0;

 private:
  bool started_ = false;
  Clock::time_point next_{};
};

class NullSource final : public PacedSource {
 protected:
  void Produce(uint8_t* block, size_t len) override { std::memset(block, kMuLawZero, len); }
};

class FileSource final : public PacedSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  ~FileSource() override { close(fd_); }

 protected:
  // Reads until len bytes are in and goes back to the start at each end. For example, with a
  // 100-byte file and len 160, it reads 100, rewinds and reads 60. readSinceRewind stops a file
  // that yields nothing after a rewind from looping forever. What is not filled gets the silence
  // code.
  void Produce(uint8_t* block, size_t len) override {
    size_t got = 0;
    bool readSinceRewind = true;
    while (got < len) {
      const ssize_t r = ::read(fd_, block + got, len - got);
      if (r < 0 && errno == EINTR) continue;
      if (r > 0) {
        got += static_cast<size_t>(r);
        readSinceRewind = true;
        continue;
      }
      // The end (or a read error): from the start again, unless the file gives nothing.
      if (r < 0 || !readSinceRewind || lseek(fd_, 0, SEEK_SET) != 0) break;
      readSinceRewind = false;
    }
    std::memset(block + got, kMuLawZero, len - got);
  }

 private:
  int fd_;
};

// Each block reuses block_, so onBlock only sees the bytes of the current block during its call.
class Capture final : public Input {
 public:
  Capture(DeviceKind kind, std::unique_ptr<detail::Source> source, size_t blockBytes, BlockHandler onBlock)
      : kind_(kind), source_(std::move(source)), block_(blockBytes), onBlock_(std::move(onBlock)) {}

  // stop_ is set before the thread is joined, so the Fill under way returns false and the loop
  // ends.
  ~Capture() override {
    stop_.Set();
    thread_.reset();  // joins
  }

  bool Start() {
    thread_ = Thread::CreateSuspended([this] {
      while (source_->Fill(block_.data(), block_.size(), stop_)) onBlock_(block_.data(), block_.size());
      return 0u;
    });
    if (!thread_) return false;
    thread_->Resume();
    return true;
  }

  DeviceKind Kind() const override { return kind_; }

 private:
  DeviceKind kind_;
  std::unique_ptr<detail::Source> source_;
  std::vector<uint8_t> block_;
  BlockHandler onBlock_;
  Event stop_{true, false};
  std::unique_ptr<Thread> thread_;
};

// Retries the open after EINTR. The mode only applies when O_CREAT makes the file.
int OpenFile(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

// A file that cannot be opened fails the open. ALSA failing falls back to the null device.
std::unique_ptr<Output> OpenOutput(size_t bufferBytes) {
  if (bufferBytes == 0 || bufferBytes > kMaxBytes) return nullptr;
  const Choice c = ChosenDevice();
  switch (c.kind) {
    case DeviceKind::File: {
      // O_APPEND adds each session's sound after what earlier opens wrote.
      const int fd = OpenFile(c.prefix + ".out", O_WRONLY | O_CREAT | O_APPEND);
      if (fd < 0) return nullptr;
      return std::make_unique<FileOutput>(fd, bufferBytes);
    }
    case DeviceKind::Alsa:
      if (std::unique_ptr<Output> out = detail::OpenAlsaOutput(bufferBytes)) return out;
      break;
    case DeviceKind::Null:
      break;
  }
  return std::make_unique<NullOutput>();
}

// When no why is given, it points at a local string, so the failures below can write it
// unconditionally.
std::unique_ptr<Input> OpenInput(size_t blockBytes, BlockHandler onBlock, std::string* why) {
  std::string reason;
  if (!why) why = &reason;
  if (blockBytes == 0 || blockBytes > kMaxBytes || !onBlock) {
    *why = "a capture takes blocks of 1..65536 bytes and a handler";
    return nullptr;
  }
  const Choice c = ChosenDevice();
  std::unique_ptr<detail::Source> source;
  switch (c.kind) {
    case DeviceKind::File: {
      const std::string path = c.prefix + ".in";
      const int fd = OpenFile(path, O_RDONLY);
      if (fd < 0) {
        *why = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
      }
      source = std::make_unique<FileSource>(fd);
      break;
    }
    case DeviceKind::Alsa:
      // Without a sound card there is nothing to capture: no silence stands in for it.
      source = detail::OpenAlsaSource(blockBytes, why);
      if (!source) return nullptr;
      break;
    case DeviceKind::Null:
      source = std::make_unique<NullSource>();
      break;
  }
  // If Start fails, the Capture is destroyed here, and its destructor copes with a missing thread.
  auto capture = std::make_unique<Capture>(c.kind, std::move(source), blockBytes, std::move(onBlock));
  if (!capture->Start()) {
    *why = "cannot start the capture thread";
    return nullptr;
  }
  return capture;
}

}  // namespace wave
