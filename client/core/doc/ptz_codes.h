// PTZ command codes passed to vms_setptzcontrol; one numbering for the client's PTZ pane
// and the search program's PTZ buttons.
#pragma once

namespace client {

enum PtzCode : int {
  PTZ_STOP = 0,
  PTZ_LEFT = 1,
  PTZ_RIGHT = 2,
  PTZ_UP = 3,
  PTZ_DOWN = 4,
  PTZ_ZOOM_IN = 5,
  PTZ_ZOOM_OUT = 6,
  PTZ_FOCUS_IN = 7,
  PTZ_FOCUS_OUT = 8,
  PTZ_PRESET_MEM = 13,
  PTZ_PRESET_GO = 14,
  PTZ_CURSOR_MENU = 15,
  PTZ_CURSOR_ENTER = 16,
  PTZ_CURSOR_UP = 17,
  PTZ_CURSOR_DOWN = 18,
  PTZ_CURSOR_LEFT = 19,
  PTZ_CURSOR_RIGHT = 20,
  PTZ_TOUR_ON = 21,
  PTZ_TOUR_OFF = 22,
  PTZ_AUTO_PAN = 27,
  PTZ_LEFT_UP = 29,
  PTZ_LEFT_DOWN = 30,
  PTZ_RIGHT_UP = 31,
  PTZ_RIGHT_DOWN = 32,
  PTZ_CURSOR_ESC = 37,
  PTZ_AUTO_PAN_OFF = 38,
};

}  // namespace client
