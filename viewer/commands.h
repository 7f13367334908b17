// The control's internal records: the local command datagram that every command method
// sends to the engine's command thread, the queued device command, the window messages
// by which the engine reports to the control (the event and status codes the control
// fires to its container are in vms_status.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/win/types.h"
#include "viewer/vms_status.h"

namespace vms {

constexpr int kMaxSites = 64;
constexpr int kMaxChannels = 16;
constexpr int kMaxScreens = 64;
constexpr int kTextField = 260;

// Local command codes: the command methods' requests to the command thread.
enum LocalCommandCode : int32_t {
  LC_CONNECT = 100,
  LC_DISCONNECT = 101,
  LC_STREAM_MASK = 102,
  LC_LIVE_VIDEO = 103,
  LC_AUDIO = 104,
  LC_REQ_MAC = 105,
  LC_REQ_CHNAME = 106,
  LC_ALARM_OUT = 107,
  LC_PTZ = 108,
  LC_REQ_PERMISSION = 109,
  LC_SEARCH = 110,
  LC_REQ_LOGDATE = 111,
  LC_REQ_LOGINFO = 112,
  LC_ROBBERY_BACKUP = 113,
  LC_LIVE_STREAM_TYPE = 114,
  LC_LIVE_IFRAME_ONLY = 115,
  LC_PLAYBACK_KEYFRAME = 116,
};

// One datagram on the loopback command port; little-endian, zero-filled before use.
#pragma pack(push, 1)
struct LocalCommand {
  int32_t code;
  int32_t type;
  int32_t site;
  int32_t channel;
  char address[kTextField];
  int32_t port;
  char userId[kTextField];
  char password[kTextField];
  int32_t mode;         // 0 playback, 1 live, 2 backup
  int32_t videoMask;    // bit n = channel n
  int32_t audioMask;    // carried, not used
  uint8_t command;      // on/off, PTZ command, relay on/off, backup command, stream type...
  uint8_t preset;
  uint8_t keyFlag;
  uint8_t keyFrame;
  int32_t time;         // begin (search), month, day, key-frame time
  int32_t endTime;
  int32_t relayMask;
  int32_t noRetry;      // connect: 1 when the session is not to retry by itself
  int64_t channelMask;  // playback channels, low 32 bits used
};
#pragma pack(pop)

static_assert(sizeof(LocalCommand) == 840);
static_assert(offsetof(LocalCommand, code) == 0);
static_assert(offsetof(LocalCommand, type) == 4);
static_assert(offsetof(LocalCommand, site) == 8);
static_assert(offsetof(LocalCommand, channel) == 12);
static_assert(offsetof(LocalCommand, address) == 16);
static_assert(offsetof(LocalCommand, port) == 276);
static_assert(offsetof(LocalCommand, userId) == 280);
static_assert(offsetof(LocalCommand, password) == 540);
static_assert(offsetof(LocalCommand, mode) == 800);
static_assert(offsetof(LocalCommand, videoMask) == 804);
static_assert(offsetof(LocalCommand, audioMask) == 808);
static_assert(offsetof(LocalCommand, command) == 812);
static_assert(offsetof(LocalCommand, preset) == 813);
static_assert(offsetof(LocalCommand, keyFlag) == 814);
static_assert(offsetof(LocalCommand, keyFrame) == 815);
static_assert(offsetof(LocalCommand, time) == 816);
static_assert(offsetof(LocalCommand, endTime) == 820);
static_assert(offsetof(LocalCommand, relayMask) == 824);
static_assert(offsetof(LocalCommand, noRetry) == 828);
static_assert(offsetof(LocalCommand, channelMask) == 832);

// A queued device request: twelve 32-bit fields, filled by the command thread from a local
// command's arguments (command_table.h) and read by the keep-alive thread, which builds the
// command's payload from them.
struct DeviceCommand {
  int32_t code = 0;       // device command code
  int32_t mask = 0;       // playback channel mask, low 32 bits
  int32_t reserved = 0;   // always 0
  int32_t time = 0;       // begin, month, day or key-frame time
  int32_t end = 0;        // end time
  int32_t channel = 0;    // the channel; it selects the stream that carries the command
  int32_t onOff = 0;      // live video and device audio on or off
  int32_t command = 0;    // command byte: PTZ command, relay on/off, play or backup command...
  int32_t preset = 0;     // PTZ preset
  int32_t keyFlag = 0;
  int32_t keyFrame = 0;
  int32_t relayMask = 0;
};
static_assert(sizeof(DeviceCommand) == 48 && std::is_trivially_copyable_v<DeviceCommand>);

constexpr int kRingCommands = 64;

// Window messages from the engine and the timer to the control's window. In each, lParam
// holds the site index in its high 16 bits and a stream or channel in its low 16 bits.
constexpr UINT UM_VMS_STATUS = WM_USER + 100;       // sent; wParam = status
constexpr UINT UM_VMS_FIRST_REPLY = WM_USER + 102;  // posted replies +102 .. +116
constexpr UINT UM_VMS_LAST_REPLY = WM_USER + 116;
constexpr UINT UM_VMS_AUDIOUPLOAD = WM_USER + 112;
constexpr UINT UM_VMS_SNAPSHOT = WM_USER + 202;
constexpr UINT UM_VMS_IPS = WM_USER + 210;          // sent once a second; wParam = count

inline LPARAM SiteLParam(int site, int low) {
  return static_cast<LPARAM>(static_cast<int32_t>((static_cast<uint32_t>(site) << 16) |
                                                  (static_cast<uint32_t>(low) & 0xFFFFu)));
}
inline int SiteOfLParam(LPARAM lp) { return static_cast<int32_t>(lp) >> 16; }

// Method results.
constexpr int32_t kOk = 0;
constexpr int32_t kMissing = -1;        // engine or display missing, or argument out of range
constexpr int32_t kVersionTooOld = -32;

}  // namespace vms
