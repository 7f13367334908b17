// The codes the control fires to its container: the event codes of vms_ctrl_event and the
// connection status values that event 1 carries. Clients include this header.
#pragma once

#include <cstdint>

namespace vms {

// Event codes of vms_ctrl_event.
enum EventCode : int32_t {
  VMS_EV_STATUS = 1,
  VMS_EV_DEVSTATUS = 2,
  VMS_EV_CHNAME = 3,
  VMS_EV_NETINFO = 4,
  VMS_EV_LOGINFO = 5,
  VMS_EV_LOGDATE = 6,
  VMS_EV_REPLY24 = 7,
  VMS_EV_AUDIO = 8,
  VMS_EV_REPLY32 = 9,
  VMS_EV_PERMISSION = 10,
  VMS_EV_REPLY64 = 11,
  VMS_EV_AUDIOUPLOAD = 12,
  VMS_EV_REPLY40 = 13,
  VMS_EV_PTZ = 14,
  VMS_EV_REPLY48 = 15,
  VMS_EV_STREAMTYPE = 16,
};

// Connection status values carried by event 1.
enum ConnectionStatus : int32_t {
  STATUS_LIVE = 1,
  STATUS_PLAYBACK = 2,
  STATUS_BACKUP = 3,
  STATUS_DISCONNECTED = 4,
  STATUS_RETRYING = 5,
  // The device refused the login (its result byte): wrong credentials, too many clients.
  STATUS_LOGIN_REFUSED = -3,
  STATUS_TOO_MANY_CLIENTS = -4,
  STATUS_SEND_FAILED = -20,
  STATUS_NO_ANSWER = -21,
  STATUS_DDNS_FAILED = -23,
  STATUS_STREAM_TIMEOUT = -24,
  STATUS_STREAM_SOCKET_ERROR = -26,
  STATUS_QUEUE_ALLOC_FAILED = -28,
  STATUS_CONNECT_FAILED = -29,
  STATUS_IN_USE = -30,
};

}  // namespace vms
