// The control's 1 ms clock: counts ticks for the decode threads' pacing and, once a
// second, hands the count of pictures of the last second to the control's window.
//
// The ticks are read from the monotonic clock, so no thread wakes to count them; the only
// thread is the once-a-second timer of the picture count.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win/mmtimer.h"
#include "platform/win/types.h"

namespace vms {

class CMMTimer {
 public:
  // Ticks between two picture counts sent to the window.
  static constexpr unsigned kTicksPerCount = 1000;

  // resolution: the wanted period in ms, limited to what the timer supports.
  explicit CMMTimer(unsigned resolution);
  ~CMMTimer();
  CMMTimer(const CMMTimer&) = delete;
  CMMTimer& operator=(const CMMTimer&) = delete;

  void SetTarget(HWND wnd) { m_target.store(wnd); }
  // The first tick comes delay ms after the call, then one each period (a one-shot timer
  // ticks once). Restarting counts from 0 again.
  bool Start(unsigned delay, bool oneShot);
  // The count stays where it is.
  void Stop();

  // The ticks since Start.
  uint64_t Ticks() const;
  // One more picture (an access unit queued or a picture decoded) in the current second.
  void CountPicture() { m_pictures.fetch_add(1, std::memory_order_relaxed); }
  // The counter itself, for the engine's depacketisers (which count every unit queued).
  std::atomic<uint32_t>* PictureCounter() { return &m_pictures; }

 private:
  static int64_t NowUs();
  uint64_t TicksAt(int64_t nowUs) const;
  void SendCount();

  unsigned m_period;
  std::atomic<bool> m_oneShot{false};
  PeriodicTimer m_countTimer;
  // Microseconds of the monotonic clock at the first tick; kStopped while not running.
  static constexpr int64_t kStopped = INT64_MIN;
  std::atomic<int64_t> m_firstTickUs{kStopped};
  std::atomic<uint64_t> m_stoppedTicks{0};  // the count kept by Stop
  std::atomic<uint32_t> m_pictures{0};
  std::atomic<HWND> m_target{nullptr};
};

}  // namespace vms
