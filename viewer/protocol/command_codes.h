// Codes of the recorders' binary command bodies ("YolC"). A reply's code is its request's
// code plus one; 24, 32, 48 and 64 arrive unasked.
#pragma once

namespace vmsproto {

enum CommandCode : int {
  kCmdKeepAlivePlain = 0,   // GET_PARAMETER without body
  kCmdLogin = 16,
  kCmdLoginReply = 17,
  kCmdKeepAlive = 19,       // keep-alive with body
  kCmdStatusReply = 20,
  kCmdLiveVideo = 22,
  kCmdLiveVideoReply = 23,
  kCmdPlaybackRefused = 24, // unasked, first byte: the refusal (playback_codes.h)
  kCmdPlayback = 25,
  kCmdPlaybackEnded = 32,   // unasked, first byte (playback_codes.h)
  kCmdLogDate = 33,
  kCmdLogDateReply = 34,
  kCmdLogInfo = 35,
  kCmdLogInfoReply = 36,
  kCmdPtz = 37,
  kCmdPtzReply = 38,
  kCmd39 = 39,              // defined, not sent by the control
  kCmd39Reply = 40,
  kCmdRelay = 41,
  kCmdBackupRangeDone = 48, // unasked, first byte
  kCmdAudio = 49,
  kCmdAudioReply = 50,
  kCmdMac = 51,
  kCmdMacReply = 52,
  kCmdPermission = 53,
  kCmdPermissionReply = 54,
  kCmdChannelName = 55,
  kCmdChannelNameReply = 56,
  kCmdBackup = 57,
  kCmdNotice64 = 64,        // unasked, nothing read
  kCmdStreamType = 65,
  kCmdStreamTypeReply = 66,
  kCmdKeyFrame = 67,
  kCmdIFrameOnly = 69,
};

}  // namespace vmsproto
