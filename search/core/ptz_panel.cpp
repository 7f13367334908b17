/*
 * Maps panel button ids to PTZ command codes and keeps the panel's state. That state is the shown
 * group, the pan/tilt or zoom/focus sub-mode, and preset, tour and scan numbers for 16 channels.
 * Number, SetNumber and Step all reach the numbers through Slot, which checks the channel and
 * group once. CPtzRepeat is armed by Press and polled with the caller's clock through StepsDue,
 * which reports how many steps came due; Release stops it.
 */
#include "search/core/ptz_panel.h"

#include <algorithm>

namespace search {

int PtzPressCode(int id) {
  switch (id) {
    case IDC_PTZ_LEFT: return PTZ_LEFT;
    case IDC_PTZ_RIGHT: return PTZ_RIGHT;
    case IDC_PTZ_UP: return PTZ_UP;
    case IDC_PTZ_DOWN: return PTZ_DOWN;
    case IDC_PTZ_ZOOM_IN: return PTZ_ZOOM_IN;
    case IDC_PTZ_ZOOM_OUT: return PTZ_ZOOM_OUT;
    case IDC_PTZ_FOCUS_IN: return PTZ_FOCUS_IN;
    case IDC_PTZ_FOCUS_OUT: return PTZ_FOCUS_OUT;
    case IDC_MENU_UP: return PTZ_CURSOR_UP;
    case IDC_MENU_DOWN: return PTZ_CURSOR_DOWN;
    case IDC_MENU_LEFT: return PTZ_CURSOR_LEFT;
    case IDC_MENU_RIGHT: return PTZ_CURSOR_RIGHT;
    case IDC_PTZ_LEFT_UP: return PTZ_LEFT_UP;
    case IDC_PTZ_LEFT_DOWN: return PTZ_LEFT_DOWN;
    case IDC_PTZ_RIGHT_UP: return PTZ_RIGHT_UP;
    case IDC_PTZ_RIGHT_DOWN: return PTZ_RIGHT_DOWN;
    default: return -1;
  }
}

bool PtzPressClearsSupportFlag(int code) {
  return (code >= PTZ_LEFT && code <= PTZ_FOCUS_OUT) || (code >= PTZ_CURSOR_UP && code <= PTZ_CURSOR_RIGHT);
}

CPtzState::CPtzState() { ResetNumbers(); }

void CPtzState::ResetNumbers() {
  m_preset.fill(1);
  m_tour.fill(1);
  m_scan.fill(1);
}

int CPtzState::SelectGroup(int g) {
  // Pressing the shown group again (3 or above) hides it and reports the sub-mode. For example,
  // with group 4 shown and sub-mode 2, SelectGroup(4) sets the group to 0 and returns 2.
  if (g == m_group && g >= kPtzPresetGroup) {
    m_group = kPtzNoGroup;
    return m_subMode;
  }
  if (g == kPtzZoomFocus || g == kPtzPanTilt) {
    m_subMode = g;
    m_group = kPtzNoGroup;
    return g;
  }
  // Values outside 3..6, such as 0 or 7, change nothing and return the current group.
  if (g >= kPtzPresetGroup && g <= kPtzMenuGroup) m_group = g;
  return m_group;
}

int* CPtzState::Slot(int group, int channel) {
  if (channel < 0 || channel >= kPtzChannels) return nullptr;
  switch (group) {
    case kPtzPresetGroup: return &m_preset[static_cast<size_t>(channel)];
    case kPtzTourGroup: return &m_tour[static_cast<size_t>(channel)];
    case kPtzScanGroup: return &m_scan[static_cast<size_t>(channel)];
    default: return nullptr;
  }
}

int CPtzState::Number(int group, int channel) const {
  // The const_cast lets the const reader share Slot's bounds checks. Nothing is written through
  // the pointer here.
  int* slot = const_cast<CPtzState*>(this)->Slot(group, channel);
  return slot ? *slot : 0;
}

void CPtzState::SetNumber(int group, int channel, int value) {
  if (int* slot = Slot(group, channel)) *slot = value;
}

namespace {
// The top number for preset is 99, for tour 8, and 4 otherwise. Only scan reaches the last case
// through Step, because Slot rejects other groups first.
int TopOf(int group) { return group == kPtzPresetGroup ? 99 : group == kPtzTourGroup ? 8 : 4; }
}  // namespace

int CPtzState::Step(int group, int channel, bool up) {
  int* slot = Slot(group, channel);
  if (slot == nullptr) return -1;
  const int top = TopOf(group);
  // A stored number outside 1..top, such as 0 set through SetNumber, is left as it is. Example:
  // preset 99 stepping up gives 100, clamped back to 99.
  if (*slot < 1 || *slot > top) return -1;
  *slot = std::clamp(*slot + (up ? 1 : -1), 1, top);
  return *slot;
}

int CPtzState::Label(int channel) const {
  if (m_group < kPtzPresetGroup || m_group > kPtzScanGroup) return -1;
  const int n = Number(m_group, channel);
  // The 1..99 check applies to every group, so a tour number of 50 stored by SetNumber still
  // shows.
  return n >= 1 && n <= 99 ? n : -1;
}

void CPtzRepeat::Press(bool up, uint64_t now) {
  m_active = true;
  m_up = up;
  m_counter = 1;
  m_interval = kFirstMs;
  m_next = now + kFirstMs;
}

void CPtzRepeat::Release() {
  m_active = false;
  m_counter = 0;
}

int CPtzRepeat::StepsDue(uint64_t now) {
  int steps = 0;
  // Trace for a press at 0: due at 500, 1000 and 1500. The tick at 1500 takes the counter to 4, so
  // the interval drops to 100, and the next steps are at 1600, 1700 and so on. The cap of 1000
  // steps leaves later ones for the next call.
  while (m_active && now >= m_next && steps < 1000) {
    ++m_counter;
    ++steps;
    if (m_counter == 4) m_interval = kFastMs;  // the tick taking the counter from 3 to 4
    m_next += m_interval;
  }
  return steps;
}

}  // namespace search
