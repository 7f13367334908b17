// Everything the engine knows about one device connection. One block per site, owned by
// the engine; zeroed at engine construction, at every connect and after every disconnect.
//
// The block is plain data so that it can be zeroed as a whole. Every field of it is a cell
// (state_cell.h), which one thread writes while others read: reached only through
// Load/Store, the records field by field or through LoadRecord/StoreRecord. The text
// fields and the records read as a whole are a block of their own (SiteTexts), which the
// site's state lock guards.
#pragma once

#include <cstdint>
#include <type_traits>

#include "viewer/commands.h"
#include "viewer/protocol/protocol.h"
#include "viewer/state_cell.h"

namespace vms {

enum RequestState : int32_t {
  REQ_NONE = 0,
  REQ_OPTIONS = 1,
  REQ_DESCRIBE = 2,
  REQ_SETUP = 8,
  REQ_GET_PARAMETER = 16,
  REQ_PLAY = 128,
};

enum UserAgentKind : int32_t { UA_OTHER = 0, UA_KORVAL = 1, UA_YOLC = 2 };

// The tracks a stream's DESCRIBE announced and how many are set up; their names are texts
// (SiteTexts::trackNames).
constexpr int kMaxTracks = 4;
struct TrackTable {
  Cell<int32_t> setUpIndex;
  Cell<int32_t> trackCount;
};

// Contents of the login reply and the status record of a stream, as the codec reads them.
using DeviceInfo = vmsproto::DeviceInfo;
using StatusRecord = vmsproto::StatusRecord;

constexpr int kLogInfoBytes = 750;

struct LogRecord {
  int32_t dlsBegin;
  int32_t dlsEnd;
  int32_t hasInfo;  // 1 once a log-information reply arrived for the channel
  uint8_t info[kLogInfoBytes];
};

struct LogDateRecord {
  Cell<int32_t> logDate;
};

struct SystemTime {
  uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};

struct alignas(8) SiteState {
  // Connection and handshake.
  Cell<int32_t> sockets[kMaxChannels];
  Cell<uint32_t> resolvedAddress;  // 0xFFFFFFFF: not yet resolved
  Cell<uint32_t> ddnsServerAddress;
  Cell<int32_t> port;
  Cell<int32_t> error;
  Cell<int32_t> loginCount;
  Cell<int32_t> mayRetry;
  Cell<int32_t> stop;
  Cell<int32_t> connected;
  Cell<int32_t> protocolVersion;
  Cell<int32_t> userAgentKind;
  Cell<int32_t> cseq[kMaxChannels];
  Cell<int32_t> sessionFromSetup[kMaxChannels];
  Cell<int32_t> urlForm[kMaxChannels];
  Cell<int32_t> mode[kMaxChannels];
  TrackTable tracks[kMaxChannels];
  Record<DeviceInfo> deviceInfo[kMaxChannels];
  Cell<int32_t> requestState[kMaxChannels];
  Cell<int32_t> waitForSps[kMaxChannels];

  // Device data. (A command's parameters travel in its own record, command_table.h.)
  Cell<int32_t> getParameterSupported[kMaxChannels];
  Record<StatusRecord> status[kMaxChannels];
  Cell<int32_t> type[kMaxChannels];
  LogDateRecord logDates[kMaxChannels];
  Cell<int32_t> permission[6];
  Cell<int32_t> channelNumbers[kMaxChannels];
  Cell<int32_t> replyVersionByte;
  Cell<int32_t> spsSeen[kMaxChannels];
  Cell<int32_t> keepAliveMarks[kMaxChannels];
  Cell<int32_t> fixedSizeDevice;
};
static_assert(std::is_trivially_copyable_v<SiteState>);

// The texts of a connection and the records written and read as a whole: reached only
// with the site's state lock held (CSiteSession::Texts), cleared with the state block.
struct SiteTexts {
  char address[kTextField];
  char userId[kTextField];
  char password[kTextField];
  char session[kMaxChannels][kTextField];
  char trackNames[kMaxChannels][kMaxTracks][kTextField];
  char requests[kMaxChannels][kTextField];  // the header of each stream's last request
  LogRecord logs[kMaxChannels];
  uint8_t mac[6];
  char softwareVersion[32];
  char channelNames[kMaxChannels][128];
  SystemTime playbackTimes[kMaxChannels];
  // When each stream's latest sender report came (GetTickCount64), 0 before the first.
  uint64_t playbackTimeTicks[kMaxChannels];
};

static_assert(sizeof(SiteState) % 8 == 0);

// Zeroes the whole block. Getters on other threads may read scalar fields at the same
// moment, so the block is cleared with atomic word stores; callers hold the state lock.
inline void ZeroState(SiteState& s) {
  auto* words = reinterpret_cast<uint64_t*>(&s);
  for (size_t i = 0; i < sizeof s / 8; ++i) __atomic_store_n(&words[i], 0, __ATOMIC_RELAXED);
}

// Unix seconds of a device clock to and from a calendar time, with no time-zone change.
SystemTime UnixToSystemTime(int64_t seconds);
int64_t SystemTimeToUnix(const SystemTime& t);

}  // namespace vms
