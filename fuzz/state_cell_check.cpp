// The state block's own check: compiled by the fuzz tree's configuration once per case.
// Case 0 reaches every kind of field of the block as the engine does (cells, cells in
// records of cells, records field by field and whole) and clears and copies the block as a
// whole; it must compile. Every other case reaches a field plainly and must not.
#include <cstring>
#include <type_traits>

#include "viewer/site_state.h"

namespace {

using namespace vms;

static_assert(std::is_trivially_copyable_v<SiteState> && std::is_standard_layout_v<SiteState>);

int Check(SiteState& st) {
#if VMS_CASE == 0
  Store(st.resolvedAddress, 0xFFFFFFFFu);
  Store(st.error, -20);
  int32_t expected = -20;
  const bool replaced = CompareExchange(st.error, expected, 0);
  Store(st.tracks[1].trackCount, 2);
  Store(st.logDates[0].logDate, 7);
  Store(st.permission[5], 3);
  StatusRecord status{};
  status.motion = 1;
  StoreRecord(st.status[3], status);
  Store(st.status[3], &StatusRecord::liveTime, 5);
  Store(st.deviceInfo[0], &DeviceInfo::channelCount, 4);
  SiteState snapshot;
  std::memcpy(&snapshot, &st, sizeof st);
  ZeroState(st);
  return replaced + static_cast<int>(Load(snapshot.resolvedAddress) == 0xFFFFFFFFu) + Load(snapshot.error) +
         Load(snapshot.tracks[1].trackCount) + Load(snapshot.logDates[0].logDate) + Load(snapshot.permission[5]) +
         LoadRecord(snapshot.status[3]).motion + Load(snapshot.status[3], &StatusRecord::liveTime) +
         Load(snapshot.deviceInfo[0], &DeviceInfo::channelCount) + Load(st.error);
#elif VMS_CASE == 1  // a cell read plainly
  return st.logDates[0].logDate;
#elif VMS_CASE == 2  // a cell written plainly
  st.logDates[0].logDate = 1;
  return 0;
#elif VMS_CASE == 3  // a cell changed in place
  ++st.loginCount;
  return 0;
#elif VMS_CASE == 4  // a cell copied out, which reads it plainly
  const auto copy = st.error;
  return Load(copy);
#elif VMS_CASE == 5  // a field of a record read plainly
  return st.status[0].motion;
#elif VMS_CASE == 6  // a record copied out plainly
  const StatusRecord copy = st.status[0];
  return copy.motion;
#elif VMS_CASE == 7  // a record overwritten plainly
  st.deviceInfo[0] = DeviceInfo{};
  return 0;
#elif VMS_CASE == 8  // the block copied plainly
  const SiteState copy = st;
  return Load(copy.error);
#endif
}

}  // namespace

int StateCellCheck(SiteState& st) { return Check(st); }
