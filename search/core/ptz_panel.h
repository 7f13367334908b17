// The PTZ panel's rules: the command code of each button, the groups, the preset, tour and
// scan numbers kept per channel, and the press-and-hold repeat of the up and down buttons
// (its clock given by the caller, so that tests step it).
#pragma once

#include <array>
#include <cstdint>

#include "client/core/doc/ptz_codes.h"

namespace search {

// PTZ command codes: the numbering the client's PTZ pane uses.
using client::PtzCode;
using enum client::PtzCode;

// The panel's buttons.
enum PtzButtonId : int {
  IDC_PTZ_PT = 1117,
  IDC_PTZ_ZF = 1118,
  IDC_PTZ_ZOOM_IN = 1119,
  IDC_PTZ_ZOOM_OUT = 1120,
  IDC_PTZ_FOCUS_IN = 1121,
  IDC_PTZ_UP = 1122,
  IDC_PTZ_DOWN = 1123,
  IDC_PTZ_LEFT = 1124,
  IDC_PTZ_RIGHT = 1125,
  IDC_PTZ_FOCUS_OUT = 1126,
  IDC_PRESET_MEM = 1151,
  IDC_PRESET_GO = 1152,
  IDC_PRESET_UP = 1153,
  IDC_PRESET_DOWN = 1154,
  IDC_PTZ_NUMBER = 1155,
  IDC_PTZ_PRESET = 1156,
  IDC_PTZ_LEFT_UP = 1163,
  IDC_PTZ_RIGHT_UP = 1164,
  IDC_PTZ_LEFT_DOWN = 1165,
  IDC_PTZ_RIGHT_DOWN = 1166,
  IDC_PTZ_TOUR = 1167,
  IDC_TOUR_START = 1168,
  IDC_TOUR_STOP = 1169,
  IDC_TOUR_UP = 1170,
  IDC_TOUR_DOWN = 1171,
  IDC_PTZ_SCAN = 1172,
  IDC_SCAN_START = 1173,
  IDC_SCAN_STOP = 1174,
  IDC_SCAN_UP = 1175,
  IDC_SCAN_DOWN = 1176,
  IDC_PTZ_MENU = 1177,
  IDC_MENU_ENTER = 1178,
  IDC_MENU_EXIT = 1179,
  IDC_MENU_UP = 1180,
  IDC_MENU_DOWN = 1181,
  IDC_MENU_LEFT = 1182,
  IDC_MENU_RIGHT = 1183,
};

// Groups shown and sub-modes.
enum PtzGroup : int {
  kPtzNoGroup = 0,
  kPtzZoomFocus = 1,
  kPtzPanTilt = 2,
  kPtzPresetGroup = 3,
  kPtzTourGroup = 4,
  kPtzScanGroup = 5,
  kPtzMenuGroup = 6,
};

inline constexpr int kPtzChannels = 16;

// The code a press of a direction, zoom, focus or menu-cursor button sends; -1 for other
// buttons. Their release sends PTZ_STOP.
int PtzPressCode(int buttonId);
// Codes before which the device's first "not supported" answer is not shown (1..8, 17..20).
bool PtzPressClearsSupportFlag(int code);
// Models without PTZ: ModelHasPtz (search_logic.h).

class CPtzState {
 public:
  CPtzState();

  int Group() const { return m_group; }
  int SubMode() const { return m_subMode; }
  // A group button: returns the group shown afterwards (a second press of a group of 3 or
  // more returns to the sub-mode, as does 1 or 2).
  int SelectGroup(int g);

  // The number of a group (3 preset 1..99, 4 tour 1..8, 5 scan 1..4) of a channel; 0 for a
  // channel or group outside the table.
  int Number(int group, int channel) const;
  void SetNumber(int group, int channel, int value);
  // Every channel's preset, tour and scan number back to 1.
  void ResetNumbers();
  // Up or down on a group's number of a channel: a number outside its range stays and
  // the label is emptied (-1); otherwise it moves by one, clamped, and is returned.
  int Step(int group, int channel, bool up);
  // The label's number of the group shown for a channel (-1: empty).
  int Label(int channel) const;

 private:
  int* Slot(int group, int channel);
  int m_group = kPtzNoGroup;
  int m_subMode = kPtzPanTilt;
  std::array<int, kPtzChannels> m_preset{}, m_tour{}, m_scan{};
};

// Press-and-hold of an up or down button: a step 500, 1000 and 1500 ms after the press,
// then every 100 ms, until the release.
class CPtzRepeat {
 public:
  static constexpr uint64_t kFirstMs = 500;
  static constexpr uint64_t kFastMs = 100;

  void Press(bool up, uint64_t now);
  void Release();
  bool Active() const { return m_active; }
  bool Up() const { return m_up; }
  // The steps due by now (each moves the number once).
  int StepsDue(uint64_t now);
  uint64_t NextDue() const { return m_next; }
  uint64_t Interval() const { return m_interval; }

 private:
  bool m_active = false;
  bool m_up = true;
  int m_counter = 0;
  uint64_t m_next = 0;
  uint64_t m_interval = kFirstMs;
};

}  // namespace search
