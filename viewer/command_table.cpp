/*
 * Holds the single table of command descriptors and the two conversions that move a command's
 * arguments from a method call into a LocalCommand, and from a LocalCommand into a DeviceCommand.
 * Compile-time checks keep the rows in code order with no gaps, so CommandFor and FindCommand can
 * index directly. They also keep each device code on one Device row, so FindDeviceCommand can stop
 * at the first match. MakeLocalCommand writes each argument through PutArg in the row's args
 * order, and MakeDeviceCommand reads them back through CopyArg. A payload lambda therefore sees 0
 * in any field whose Arg its row does not list.
 */
#include "viewer/command_table.h"

#include <cstring>
#include <iterator>

namespace vms {
namespace {

using vmsproto::CommandPayload;
namespace proto = vmsproto;

// One row per local command, in the order of their codes.
constexpr CommandDescriptor kCommands[] = {
    {.code = LC_CONNECT, .execution = Execution::Connect},
    {.code = LC_DISCONNECT, .execution = Execution::Disconnect},
    {.code = LC_STREAM_MASK, .execution = Execution::StreamMask, .args = {Arg::VideoMask, Arg::AudioMask}},
    {.code = LC_LIVE_VIDEO,
     .execution = Execution::Device,
     .args = {Arg::Channel, Arg::OnOff},
     .device = proto::kCmdLiveVideo,
     .modes = kLiveMode,
     .payload = [](const DeviceCommand& c, CommandPayload& p) { p.onOff = static_cast<uint8_t>(c.onOff); }},
    {.code = LC_AUDIO,
     .execution = Execution::Device,
     .args = {Arg::Channel, Arg::OnOff},
     .minVersion = 3,
     .device = proto::kCmdAudio,
     .modes = kEveryMode,
     .payload = [](const DeviceCommand& c, CommandPayload& p) { p.onOff = static_cast<uint8_t>(c.onOff); }},
    {.code = LC_REQ_MAC,
     .execution = Execution::Device,
     .minVersion = 5,
     .device = proto::kCmdMac,
     .modes = kEveryMode},
    {.code = LC_REQ_CHNAME,
     .execution = Execution::Device,
     .args = {Arg::Channel},
     .minVersion = 5,
     .device = proto::kCmdChannelName,
     .modes = kEveryMode},
    {.code = LC_ALARM_OUT,
     .execution = Execution::Device,
     .args = {Arg::RelayMask, Arg::Command},
     .device = proto::kCmdRelay,
     .modes = kLiveMode,
     .payload =
         [](const DeviceCommand& c, CommandPayload& p) {
           // Only the low byte of the relay mask reaches the payload, so 0x1FF becomes 0xFF. The
           // relay on/off travels as the row's Command argument.
           p.relayMask = static_cast<uint8_t>(c.relayMask & 0xFF);
           p.onOff = static_cast<uint8_t>(c.command);
         }},
    {.code = LC_PTZ,
     .execution = Execution::Device,
     .args = {Arg::Channel, Arg::Command, Arg::Preset},
     .device = proto::kCmdPtz,
     .modes = kLiveMode,
     .payload =
         [](const DeviceCommand& c, CommandPayload& p) {
           p.ptzCommand = static_cast<uint8_t>(c.command);
           p.ptzPreset = static_cast<uint8_t>(c.preset);
         }},
    {.code = LC_REQ_PERMISSION,
     .execution = Execution::Device,
     .minVersion = 5,
     .device = proto::kCmdPermission,
     .modes = kEveryMode},
    // A playback session plays with it, a backup session asks for its range.
    {.code = LC_SEARCH,
     .execution = Execution::Device,
     .args = {Arg::Channel, Arg::Time, Arg::End, Arg::Command, Arg::KeyFlag, Arg::Mask, Arg::KeyFrame},
     .device = proto::kCmdPlayback,
     .modes = kPlaybackMode | kBackupMode,
     .payload =
         [](const DeviceCommand& c, CommandPayload& p) {
           // mask already holds only the low 32 bits of LocalCommand.channelMask, cut by CopyArg.
           p.playback.begin = c.time;
           p.playback.end = c.end;
           p.playback.command = static_cast<uint8_t>(c.command);
           p.playback.keyFrame = static_cast<uint8_t>(c.keyFrame);
           p.playback.keyFlag = static_cast<uint8_t>(c.keyFlag);
           p.playback.channelMask = c.mask;
         }},
    {.code = LC_REQ_LOGDATE,
     .execution = Execution::Device,
     .args = {Arg::Time},
     .device = proto::kCmdLogDate,
     .modes = kEveryMode,
     .route = Route::FirstStream,
     .payload = [](const DeviceCommand& c, CommandPayload& p) { p.month = c.time; }},
    {.code = LC_REQ_LOGINFO,
     .execution = Execution::Device,
     .args = {Arg::Channel, Arg::Time},
     .device = proto::kCmdLogInfo,
     .modes = kEveryMode,
     .payload = [](const DeviceCommand& c, CommandPayload& p) { p.day = c.time; }},
    {.code = LC_ROBBERY_BACKUP,
     .execution = Execution::Device,
     .args = {Arg::Command},
     .minVersion = 5,
     .device = proto::kCmdBackup,
     .modes = kLiveMode,
     .payload = [](const DeviceCommand& c, CommandPayload& p) { p.backupCommand = static_cast<uint8_t>(c.command); }},
    {.code = LC_LIVE_STREAM_TYPE,
     .execution = Execution::Device,
     .args = {Arg::Channel, Arg::Command},
     .minVersion = 11,
     .device = proto::kCmdStreamType,
     .modes = kLiveMode,
     .payload = [](const DeviceCommand& c, CommandPayload& p) { p.streamType = static_cast<uint8_t>(c.command); }},
    {.code = LC_LIVE_IFRAME_ONLY,
     .execution = Execution::Device,
     .args = {Arg::Channel, Arg::Command},
     .minVersion = 12,
     .device = proto::kCmdIFrameOnly,
     .modes = kLiveMode,
     .payload = [](const DeviceCommand& c, CommandPayload& p) { p.onOff = static_cast<uint8_t>(c.command); }},
    // The channel travels in the payload; the request goes on the first stream.
    {.code = LC_PLAYBACK_KEYFRAME,
     .execution = Execution::Device,
     .args = {Arg::Channel, Arg::Time},
     .minVersion = 12,
     .device = proto::kCmdKeyFrame,
     .modes = kPlaybackMode,
     .route = Route::FirstStream,
     .payload =
         [](const DeviceCommand& c, CommandPayload& p) {
           p.keyFrameTime = c.time;
           p.keyFrameChannel = c.channel;
         }},
};

// Row i must carry code LC_CONNECT + i; together with the size check, this is what makes
// kCommands[code - LC_CONNECT] valid. For example, LC_PTZ (108) is row 8.
constexpr bool InCodeOrder() {
  for (size_t i = 0; i < std::size(kCommands); ++i)
    if (kCommands[i].code != LC_CONNECT + static_cast<int>(i)) return false;
  return true;
}
static_assert(InCodeOrder() && std::size(kCommands) == LC_PLAYBACK_KEYFRAME - LC_CONNECT + 1,
              "one row per local command, in the order of their codes");

// Each device command is queued by one row, which the keep-alive thread finds by its code.
constexpr bool DeviceCodesUnique() {
  // Runs over every pair of rows at compile time. A duplicate would leave FindDeviceCommand
  // returning the earlier row, and the later row would never be found for a queued record.
  for (size_t i = 0; i < std::size(kCommands); ++i)
    for (size_t j = i + 1; j < std::size(kCommands); ++j)
      if (kCommands[i].execution == Execution::Device && kCommands[i].device == kCommands[j].device) return false;
  return true;
}
static_assert(DeviceCodesUnique(), "a device command has one row");

// Where each argument lies in the records.
void PutArg(LocalCommand& c, Arg a, int64_t v) {
  // Every 32-bit field keeps the low 32 bits of v, and every byte field keeps its low byte, so 300
  // becomes 44.
  const auto v32 = static_cast<int32_t>(v);
  switch (a) {
    case Arg::Channel: c.channel = v32; break;
    // OnOff and Command share LocalCommand.command; a row listing both would keep only the later
    // value.
    case Arg::OnOff:
    case Arg::Command: c.command = static_cast<uint8_t>(v); break;
    case Arg::Preset: c.preset = static_cast<uint8_t>(v); break;
    case Arg::Time: c.time = v32; break;
    case Arg::End: c.endTime = v32; break;
    case Arg::KeyFlag: c.keyFlag = static_cast<uint8_t>(v); break;
    case Arg::KeyFrame: c.keyFrame = static_cast<uint8_t>(v); break;
    // All 64 bits are kept here; CopyArg keeps only the low 32.
    case Arg::Mask: c.channelMask = v; break;
    case Arg::RelayMask: c.relayMask = v32; break;
    case Arg::VideoMask: c.videoMask = v32; break;
    case Arg::AudioMask: c.audioMask = v32; break;
  }
}

void CopyArg(DeviceCommand& d, const LocalCommand& c, Arg a) {
  switch (a) {
    case Arg::Channel: d.channel = c.channel; break;
    // OnOff and Command both read the same command byte, so DeviceCommand.onOff and
    // DeviceCommand.command hold 0..255.
    case Arg::OnOff: d.onOff = c.command; break;
    case Arg::Command: d.command = c.command; break;
    case Arg::Preset: d.preset = c.preset; break;
    case Arg::Time: d.time = c.time; break;
    case Arg::End: d.end = c.endTime; break;
    case Arg::KeyFlag: d.keyFlag = c.keyFlag; break;
    case Arg::KeyFrame: d.keyFrame = c.keyFrame; break;
    // Only the low 32 bits travel, so a channelMask of 0x100000003 becomes 3.
    case Arg::Mask: d.mask = static_cast<int32_t>(c.channelMask & 0xFFFFFFFF); break;
    case Arg::RelayMask: d.relayMask = c.relayMask; break;
    // These masks have no DeviceCommand field, so a StreamMask row's arguments never reach a
    // device record.
    case Arg::VideoMask:
    case Arg::AudioMask: break;  // the command thread's own
  }
}

}  // namespace

// Has no range check: code must lie in LC_CONNECT..LC_PLAYBACK_KEYFRAME, unlike FindCommand, which
// accepts untrusted codes.
const CommandDescriptor& CommandFor(LocalCommandCode code) { return kCommands[code - LC_CONNECT]; }

const CommandDescriptor* FindCommand(int32_t code) {
  // Codes read from a datagram outside the table, such as 99 or 117, give null instead of reading
  // past the array.
  if (code < LC_CONNECT || code > LC_PLAYBACK_KEYFRAME) return nullptr;
  return &kCommands[code - LC_CONNECT];
}

const CommandDescriptor* FindDeviceCommand(int32_t device) {
  // A linear search over the rows, skipping rows that are not Device rows, whose device field is
  // unused.
  for (const CommandDescriptor& d : kCommands)
    if (d.execution == Execution::Device && d.device == device) return &d;
  return nullptr;
}

LocalCommand MakeLocalCommand(const CommandDescriptor& d, int site, std::initializer_list<int64_t> args) {
  LocalCommand cmd;
  // Zero-fills the whole packed record, text fields included, so that fields the row does not name
  // go out as 0.
  std::memset(&cmd, 0, sizeof cmd);
  cmd.code = d.code;
  cmd.site = site;
  const Arg* a = d.args.begin();
  // Arguments pair with the row's args in order. Extra values are ignored and missing ones stay 0:
  // LC_PTZ with {2, 5} gives channel 2, command 5 and preset 0.
  for (int64_t v : args) {
    if (a == d.args.end()) break;
    PutArg(cmd, *a++, v);
  }
  return cmd;
}

DeviceCommand MakeDeviceCommand(const CommandDescriptor& d, const LocalCommand& cmd) {
  // Starts from all zeros, so only the row's listed arguments are copied and reserved stays 0.
  DeviceCommand record{};
  record.code = d.device;
  for (Arg a : d.args) CopyArg(record, cmd, a);
  return record;
}

}  // namespace vms
