// The control's 1 ms timer: counts ticks for the decode threads' pacing and, once a
// second, hands the count of pictures of the last second to the control's window.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win/mmtimer.h"
#include "platform/win/types.h"

namespace vms {

class CMMTimer {
 public:
  // resolution: the wanted period in ms, limited to what the timer supports.
  explicit CMMTimer(unsigned resolution);
  ~CMMTimer();
  CMMTimer(const CMMTimer&) = delete;
  CMMTimer& operator=(const CMMTimer&) = delete;

  void SetTarget(HWND wnd) { m_target.store(wnd); }
  bool Start(unsigned delay, bool oneShot);
  void Stop();

  uint64_t Ticks() const { return m_ticks.load(std::memory_order_relaxed); }
  // One more picture (an access unit queued or a picture decoded) in the current second.
  void CountPicture() { m_pictures.fetch_add(1, std::memory_order_relaxed); }
  unsigned Period() const { return m_period; }
  // The counter itself, for the engine's depacketisers (which count every unit queued).
  std::atomic<uint32_t>* PictureCounter() { return &m_pictures; }

 private:
  void Tick();

  unsigned m_period;
  PeriodicTimer m_timer;
  std::atomic<uint64_t> m_ticks{0};
  std::atomic<uint32_t> m_pictures{0};
  std::atomic<HWND> m_target{nullptr};
};

}  // namespace vms
