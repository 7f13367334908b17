// Fixed identifiers of the playback control YolCtrl, for its clients: class, events interface,
// ProgID and the DISPIDs of its methods and events. They never change.
#pragma once

#include "platform/com/com.h"

namespace yol {

// YolCtrl class {E7640905-5FFF-47FF-8D0A-B521ED901D19}
inline constexpr CLSID CLSID_YolCtrl = {
    0xE7640905, 0x5FFF, 0x47FF, {0x8D, 0x0A, 0xB5, 0x21, 0xED, 0x90, 0x1D, 0x19}};
// _DYolCtrlEvents {1AD8B286-BBB7-4072-BE2F-31947A0E0744}
inline constexpr IID DIID__DYolCtrlEvents = {
    0x1AD8B286, 0xBBB7, 0x4072, {0xBE, 0x2F, 0x31, 0x94, 0x7A, 0x0E, 0x07, 0x44}};
// YolCtrl type library {0A092293-7813-4D3B-9051-532082D90F6E}
inline constexpr GUID LIBID_YolCtrlLib = {
    0x0A092293, 0x7813, 0x4D3B, {0x90, 0x51, 0x53, 0x20, 0x82, 0xD9, 0x0F, 0x6E}};

inline constexpr char16_t kYolProgId[] = u"YolCtrl.YolCtrl";
inline constexpr char16_t kYolProgIdVersion[] = u"YolCtrl.YolCtrl.1";

// DISPIDs of the control's methods (15 and 49 are property gets).
enum Method : DISPID {
  // Connection and device facts.
  kConnectDevice = 1,
  kDisconnectDevice = 2,
  kConnectChannel = 131,
  kDisconnectChannel = 128,
  kSetConnectedChannelCount = 126,
  kEnableChannel = 134,
  kGetResolvedAddress = 172,
  kGetDdnsAddress = 191,
  kGetProtocolVersion = 173,
  kGetDeviceFamily = 174,
  kGetModelCode = 132,
  kGetChannelCount = 140,
  kGetLiveChannelCount = 65,
  kGetExtraChannelCount = 149,
  kGetWebPort = 145,
  kIsRemoteSetupAllowed = 71,
  kGetAlarmSupport = 147,
  kGetChannelName = 170,
  kRequestChannelName = 171,
  // Set-up and view.
  kInitControl = 101,
  kSetOption = 165,
  kSetOwnerWindow = 4,
  kSetNotifyMessage = 31,
  kResetView = 176,
  kSetDisplayMode = 106,
  kSetChannelTitle = 105,
  kShowStatusText = 63,
  kShowStatusText2 = 64,
  kSetSplit = 6,
  kSetChannelMask = 10,
  kCurrentChannel = 15,
  kSplitCount = 49,
  kRepaint = 16,
  kParentMoved = 17,
  kResize = 18,
  kVideoSize100 = 57,
  kVideoSize50 = 58,
  kVideoSize200 = 59,
  kVideoSizeFit = 60,
  kEnableLiveItem44 = 44,
  kEnableLiveItem45 = 45,
  kEnableLiveItem46 = 46,
  kEnableLiveItem47 = 47,
  kEnableLiveItem48 = 48,
  // Live, audio, PTZ, alarm.
  kPauseLive = 5,
  kLocalRecord = 22,
  kMuteAudio = 103,
  kSetVolume = 24,
  kEnableAudio = 29,
  kSetChannelAudio = 162,
  kPtzCommand = 20,
  kPtzChannelCommand = 141,
  kSetAlarmOut = 23,
  kSetAlarmOut2 = 144,
  kSetAlarmOut3 = 178,
  kInputFrameAt = 36,
  kInputFrame = 122,
  // Search and playback.
  kSearchMonth = 129,
  kSearchDay = 130,
  kGetMonthResult = 136,
  kGetDayResult = 137,
  kGetDstStartTime = 138,
  kGetDstEndTime = 139,
  kSetSearchDate = 11,
  kGetDayTable = 12,
  kPrepareSearch = 27,
  kStartPlayback = 135,
  kStartPlaybackMulti = 182,
  kPlayControl = 13,
  kSetPlayTime = 14,
  kGetDstState = 104,
  // Snapshot and backup.
  kBeginSnapshot = 184,
  kGetStreamMode = 151,
  kSaveSnapshot = 183,
  kSetBackupFormat = 124,
  kGetBackupFormat = 125,
  kStartBackup = 78,
  kStartRemoteBackup = 142,
  kIsChannelBackupLocked = 192,
  // The files of the channel's last backup run, one line each: the recorded milliseconds
  // it holds, a tab, its path.
  kGetBackupFiles = 193,
};

// DISPIDs of the events; the comment gives the count of 32-bit parameters.
enum Event : DISPID {
  kNotify = 3,              // 3
  kDeviceEvent = 4,         // 2
  kPresetChanged = 5,       // 2
  kViewChanged = 6,         // 2
  kChannelConnected = 10,   // 2
  kRtspDisconnected = 11,   // 1
  kDeviceEvent12 = 12,      // 2
  kRtspConnectFailed = 13,  // 2
  kNetworkLost = 14,        // 1
  kMonthSearchDone = 15,    // 2
  kDaySearchDone = 16,      // 2
  kLiveChannelClosed = 17,  // 1
  kChannelStatus = 18,      // 12
  kIgnoredEvent = 19,       // 2
  kPlaybackEnded = 20,      // 2
  kCommandResult = 21,      // 2
  kPlayTime = 22,           // 4: channel, time, the report's milliseconds (-1: unknown), its age in ms
  kBackupTime = 23,         // 5
  kBackupChannelDone = 24,  // 3
  kIgnoredEvent26 = 26,     // 2
  kChannelNameReady = 27,   // 1
  kAudioStateChanged = 30,  // 2
};

// Codes of the Notify event (its first parameter).
enum NotifyCode : int32_t {
  kNotifyPlaybackRefused = 6,  // the device refused a playback request: channel, its result
  // Once a second: the shown channel's pictures and bytes received in the last second.
  kNotifyFrameRate = 19,
  // The direct device connection (ConnectDevice): the two values follow the code.
  kNotifyDirectConnecting = 1,      // 0, 0: the connection is being made
  kNotifyDirectLost = 2,            // 0, the connection's status: lost after the login
  kNotifyDirectLoggedIn = 3,        // channel count, extra channel count
  kNotifyDirectMonth = 4,           // 0, the month's day mask (0 none, negative: failed)
  kNotifyDirectDayTable = 5,        // 0, 0: GetDayTable now copies the day's table out
  kNotifyDirectSearchReady = 7,     // 0, 0: PrepareSearch on the direct connection: search now
  kNotifyDirectPlayTime = 9,        // channel, its recorded position
  kNotifyDirectBackupProgress = 16, // channel, finished units | all units << 16
  kNotifyDirectBackupDone = 35,     // channel, 0 or a negative status (BackupChannelDone's)
  kNotifyDirectBackupPosition = 36, // the recorded position, channel
  kNotifyDirectWrongPassword = 22,  // 0, the login's result
  kNotifyDirectFailed = 23,         // 0, the connection's status: the device not reached
  kNotifyDirectRefused = 24,        // 0, the login's result: refused for another reason
  kNotifyDirectConnectLimit = 25,   // 0, the login's result: too many clients
};

// The purpose of a connection (ConnectChannel's seventh argument).
enum Purpose : int32_t {
  kPurposeSearch = 0,
  kPurposeLive = 1,
  kPurposeBackup = 2,
};

}  // namespace yol
