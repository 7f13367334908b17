// The control's command table: one descriptor per local command, read by the three that
// handle a command on its way to the device, each for its own part of the descriptor:
//
//   command method     the arguments it takes, the device version it needs
//                        -> LocalCommand, the datagram to the command port
//   command thread     how the record is executed, the device command it becomes
//                        -> DeviceCommand, queued in the site's ring
//   keep-alive thread  the site modes that send it, the stream that carries it, its payload
//                        -> the body of a GET_PARAMETER (viewer/protocol)
//
// The arguments of a command travel in the records themselves, each in its one field of
// the LocalCommand and of the DeviceCommand (Arg below); nothing of a command is parked
// in the site's state block on the way.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "viewer/commands.h"
#include "viewer/protocol/protocol.h"

namespace vms {

// What a command carries besides its code and site, named in the order its method takes
// it. Each argument has one field in the LocalCommand and, unless said otherwise, one in
// the DeviceCommand.
enum class Arg : uint8_t {
  Channel,    // LocalCommand.channel        -> DeviceCommand.channel (which picks the stream)
  OnOff,      // LocalCommand.command        -> DeviceCommand.onOff
  Command,    // LocalCommand.command        -> DeviceCommand.command
  Preset,     // LocalCommand.preset         -> DeviceCommand.preset
  Time,       // LocalCommand.time           -> DeviceCommand.time
  End,        // LocalCommand.endTime        -> DeviceCommand.end
  KeyFlag,    // LocalCommand.keyFlag        -> DeviceCommand.keyFlag
  KeyFrame,   // LocalCommand.keyFrame       -> DeviceCommand.keyFrame
  Mask,       // LocalCommand.channelMask    -> DeviceCommand.mask (its low 32 bits)
  RelayMask,  // LocalCommand.relayMask      -> DeviceCommand.relayMask
  VideoMask,  // LocalCommand.videoMask      (the stream mask's own; no device field)
  AudioMask,  // LocalCommand.audioMask      (carried, not used)
};

// How the command thread executes a record.
enum class Execution : uint8_t {
  Connect,     // starts the site's connection
  Disconnect,  // stops it
  StreamMask,  // live: the live video of each channel asked for; playback: all channels played
  Device,      // one DeviceCommand in the site's ring
};

// The site modes (bit 1 << mode) in which the keep-alive thread sends a device command.
using ModeSet = uint8_t;
constexpr ModeSet ModeBit(int mode) { return static_cast<ModeSet>(1u << mode); }
constexpr ModeSet kLiveMode = ModeBit(vmsproto::kModeLive);
constexpr ModeSet kPlaybackMode = ModeBit(vmsproto::kModePlayback);
constexpr ModeSet kBackupMode = ModeBit(vmsproto::kModeBackup);
constexpr ModeSet kEveryMode = kLiveMode | kPlaybackMode | kBackupMode;

// The stream that carries a device command.
enum class Route : uint8_t {
  ChannelStream,  // the stream of its channel (channel 0 for a command without one)
  FirstStream,    // the first stream, whatever its channel
};

// The arguments of a command, in its method's order.
struct ArgList {
  static constexpr int kMax = 8;
  constexpr ArgList() = default;
  constexpr ArgList(std::initializer_list<Arg> list) {
    for (Arg a : list) items[count++] = a;
  }
  constexpr const Arg* begin() const { return items; }
  constexpr const Arg* end() const { return items + count; }
  constexpr bool Has(Arg a) const {
    for (Arg x : *this)
      if (x == a) return true;
    return false;
  }
  Arg items[kMax] = {};
  uint8_t count = 0;
};

// The payload of a device command's body, from the queued record.
using PayloadFn = void (*)(const DeviceCommand& record, vmsproto::CommandPayload& payload);

struct CommandDescriptor {
  LocalCommandCode code;
  Execution execution;
  ArgList args{};
  // The device protocol version the command's method asks for; 0: every device.
  int minVersion = 0;
  // Device commands only.
  int device = 0;  // its code (vmsproto::CommandCode)
  ModeSet modes = 0;
  Route route = Route::ChannelStream;
  PayloadFn payload = nullptr;  // none: a body without payload

  bool SentIn(int mode) const { return mode >= 0 && mode < 8 && (modes & ModeBit(mode)) != 0; }
  // The stream that carries the record.
  int StreamOf(const DeviceCommand& record) const { return route == Route::FirstStream ? 0 : record.channel; }
  vmsproto::CommandPayload PayloadOf(const DeviceCommand& record) const {
    vmsproto::CommandPayload p;
    if (payload) payload(record, p);
    return p;
  }
};

// The descriptor of a local command code (LC_CONNECT .. LC_PLAYBACK_KEYFRAME).
const CommandDescriptor& CommandFor(LocalCommandCode code);
// The descriptor of a code read from a datagram; null for a code that is none of them.
const CommandDescriptor* FindCommand(int32_t code);
// The descriptor whose device command this is (for a queued record); null for none.
const CommandDescriptor* FindDeviceCommand(int32_t device);

// The record of a command for a site with its arguments in the descriptor's order (the
// missing ones 0), zero-filled elsewhere. Byte-sized fields keep the argument's low byte.
LocalCommand MakeLocalCommand(const CommandDescriptor& d, int site, std::initializer_list<int64_t> args);
// The device command that a record of a Device descriptor becomes.
DeviceCommand MakeDeviceCommand(const CommandDescriptor& d, const LocalCommand& cmd);

}  // namespace vms
