// Window messages inside the main client: what the loader thread, the document and the
// event poller send to the main frame and the view. Every message is sent with SendMessage
// unless its line says posted. Text pointers are NUL-terminated UTF-16 and valid only
// during the call; record pointers likewise.
#pragma once

#include <cstdint>

#include <QString>

#include "platform/win/types.h"

namespace client {

// To the view.
inline constexpr UINT UM_SITE_CHANNELS = WM_USER + 202;          // site, 0: place its channels
inline constexpr UINT UM_REQUEST_CHANNEL_NAMES = WM_USER + 203;  // site, 0
inline constexpr UINT UM_SITE_CONNECTING = WM_USER + 204;        // site, 0: "Connecting..."
inline constexpr UINT UM_SCREEN_NAMES = WM_USER + 205;           // site, 0: name its screens again
inline constexpr UINT UM_DEVICE_UNSUPPORTED = WM_USER + 206;     // posted; 0, 0
inline constexpr UINT UM_SCREEN_CLEAR = WM_USER + 220;           // posted; 0, 0

// To the frame.
inline constexpr UINT UM_OPEN_GROUP = WM_USER + 207;             // 0, 0
inline constexpr UINT UM_SET_SELECT_POS = WM_USER + 208;         // split mode, first position
inline constexpr UINT UM_INIT_SCREEN_POSITIONS = WM_USER + 209;  // const int32_t[64] or 0, 0
inline constexpr UINT UM_RECONNECT_SITES = WM_USER + 210;        // 0, 0
inline constexpr UINT UM_TREE_CLEAR = WM_USER + 211;             // 0, 0
inline constexpr UINT UM_TREE_ADD_SITE = WM_USER + 212;          // name, 0
inline constexpr UINT UM_TREE_SITE_NOTE = WM_USER + 213;         // note, site
inline constexpr UINT UM_TREE_ADD_CHANNEL = WM_USER + 214;       // site, channel name
inline constexpr UINT UM_TREE_SITE_STATE = WM_USER + 215;        // site, 1 connected / 0 not
inline constexpr UINT UM_TREE_REMOVE_CHANNELS = WM_USER + 216;   // site, channel name or ""
inline constexpr UINT UM_LOG_STATUS = WM_USER + 217;             // site, status code
inline constexpr UINT UM_LOG_CHANNEL = WM_USER + 218;            // site*100+channel, code
inline constexpr UINT UM_WAIT_DIALOG = WM_USER + 221;            // 1 show / 0 hide, text kind
inline constexpr UINT UM_REFRESH_HEALTH = WM_USER + 222;         // 0, 0; returns 1
inline constexpr UINT UM_HEALTH_STATUS = WM_USER + 223;          // site, const HealthSiteStatus*
inline constexpr UINT UM_EVENT_DATAGRAM = WM_USER + 224;         // const EventDatagram*, 0
inline constexpr UINT UM_EVENTLOG_SQL = WM_USER + 225;           // statement, 0
inline constexpr UINT UM_GROUPINFO_SQL = WM_USER + 226;          // statement, 0
// Work on the frame's panes that other threads hand to the UI thread.
inline constexpr UINT UM_TREE_PANE_SHOW = WM_USER + 227;         // 1 show / 0 hide, 0
inline constexpr UINT UM_MONITOR_CLOSED = WM_USER + 228;         // monitor 1..3, 0
inline constexpr UINT UM_TREE_VIDEO_LOSS = WM_USER + 229;        // site, channel | on << 16

// Between the main client and its secondary monitors, posted through the window titles.
inline constexpr UINT UM_MAIN_SETTINGS_CHANGED = WM_USER + 300;  // posted; 0, 0: reload the group

// Status codes of UM_LOG_STATUS and UM_LOG_CHANNEL.
enum LogStatus : int {
  LOG_CONNECTED = 1,
  LOG_DISCONNECTED = 4,
  LOG_ALREADY_IN_USE = 5,
  LOG_BAD_PASSWORD = 6,
  LOG_CONNECT_FAILED = 7,
  LOG_MAX_CLIENT = 9,
  LOG_STREAM_TYPE_REFUSED = 14,
};

// Text kinds of UM_WAIT_DIALOG.
enum WaitText : int {
  WAIT_SHUTDOWN = 10,       // 3352 "Shutdown application... Please wait!"
  WAIT_CONNECTING = 11,     // 3353 "All sites are connecting... Please wait!"
  WAIT_OPENING = 12,        // 3354 "All sites are opening... Please wait!"
  WAIT_DISCONNECTING = 13,  // 3355 "All sites are disconnecting... Please wait!"
};

// One site's snapshot from the event poller to the health monitor.
struct HealthSiteStatus {
  int32_t connection = 0;
  int32_t tryConnect = 0;
  int32_t videoLoss[16] = {};
  int32_t second[16] = {};  // left 0
  int32_t sensor[16] = {};
  int32_t motion[16] = {};
  int32_t diskSpace = 0;    // vms_gethddspace: used << 16 | total
  QString name;             // left empty by the poller
  QString portText;
  QString address;
};

}  // namespace client
