#include "viewer/mmtimer.h"

#include <algorithm>

#include "platform/win/window.h"
#include "viewer/commands.h"

namespace vms {

CMMTimer::CMMTimer(unsigned resolution)
    : m_period(std::clamp(resolution, PeriodicTimer::MinPeriod(), PeriodicTimer::MaxPeriod())) {}

CMMTimer::~CMMTimer() { Stop(); }

bool CMMTimer::Start(unsigned delay, bool oneShot) {
  m_timer.Stop();
  m_ticks.store(0);
  m_pictures.store(0);
  return m_timer.Start(delay, m_period, oneShot, [this] { Tick(); });
}

void CMMTimer::Stop() { m_timer.Stop(); }

void CMMTimer::Tick() {
  const uint64_t t = m_ticks.fetch_add(1, std::memory_order_relaxed) + 1;
  if (t % 1000 == 0) {
    const uint32_t count = m_pictures.exchange(0, std::memory_order_relaxed);
    HWND w = m_target.load();
    if (w) ::SendMessage(w, UM_VMS_IPS, count, 0);
  }
}

}  // namespace vms
