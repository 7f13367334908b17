/*
 * Derives the tick count from the steady clock instead of counting it on a thread; Start records
 * when the first tick falls, and Ticks and Stop compute counts from that time.
 */
#include "viewer/mmtimer.h"

#include <algorithm>
#include <chrono>

#include "platform/win/window.h"
#include "viewer/commands.h"

namespace vms {

CMMTimer::CMMTimer(unsigned resolution)
    : m_period(std::clamp(resolution, PeriodicTimer::MinPeriod(), PeriodicTimer::MaxPeriod() / kTicksPerCount)) {}

CMMTimer::~CMMTimer() { Stop(); }

int64_t CMMTimer::NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool CMMTimer::Start(unsigned delay, bool oneShot) {
  m_countTimer.Stop();
  m_firstTickUs.store(kStopped);
  m_stoppedTicks.store(0);
  m_pictures.store(0);
  if (delay > PeriodicTimer::MaxPeriod()) return false;
  m_oneShot = oneShot;
  m_firstTickUs.store(NowUs() + int64_t{delay} * 1000);
  if (oneShot) return true;
  // The count goes with every kTicksPerCount-th tick: the first at tick kTicksPerCount.
  const unsigned every = m_period * kTicksPerCount;
  // Tick k falls at delay + (k-1)·period ms, so with period 1 and delay 0 the first count fires at
  // 999 ms, on tick 1000.
  if (m_countTimer.Start(delay + every - m_period, every, false, [this] { SendCount(); })) return true;
  m_firstTickUs.store(kStopped);
  return false;
}

void CMMTimer::Stop() {
  m_countTimer.Stop();
  // The exchange lets only one caller save the count, and max keeps the count from going down.
  const int64_t first = m_firstTickUs.exchange(kStopped);
  if (first != kStopped) m_stoppedTicks.store(std::max<uint64_t>(m_stoppedTicks.load(), TicksAt(NowUs() - first)));
}

uint64_t CMMTimer::TicksAt(int64_t sinceFirstUs) const {
  if (sinceFirstUs < 0) return 0;
  if (m_oneShot) return 1;
  // With a period of 2 ms, 5000 µs after the first tick gives 5000/2000 + 1 = 3.
  return static_cast<uint64_t>(sinceFirstUs) / (uint64_t{m_period} * 1000) + 1;
}

uint64_t CMMTimer::Ticks() const {
  const int64_t first = m_firstTickUs.load(std::memory_order_relaxed);
  if (first == kStopped) return m_stoppedTicks.load(std::memory_order_relaxed);
  return TicksAt(NowUs() - first);
}

void CMMTimer::SendCount() {
  // Zeroing the counter here makes each message carry only the pictures counted since the last
  // one.
  const uint32_t count = m_pictures.exchange(0, std::memory_order_relaxed);
  HWND w = m_target.load();
  if (w) ::SendMessage(w, UM_VMS_IPS, count, 0);
}

}  // namespace vms
