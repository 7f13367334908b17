// Everything the engine knows about one device connection. One block per site, owned by
// the engine; zeroed at engine construction, at every connect and after every disconnect.
//
// The block is plain data so that it can be zeroed as a whole. Fields that one thread
// writes while others read are accessed through Load/Store (atomic, relaxed); the
// multi-field records through StoreRecord/LoadRecord. The text fields and the records read
// as a whole are a block of their own (SiteTexts), which the site's state lock guards.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "viewer/commands.h"
#include "viewer/protocol/protocol.h"

namespace vms {

template <class T>
inline T Load(const T& field) {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8);
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}
template <class T, class U>
inline void Store(T& field, U value) {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8);
  std::atomic_ref<T>(field).store(static_cast<T>(value), std::memory_order_relaxed);
}

// Copies a record that getters read field by field, one atomic 32-bit word at a time, so
// that a reader never races with the writer (callers hold the state lock against other
// writers).
template <class T>
inline void StoreRecord(T& dst, const T& src) {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % 4 == 0 && alignof(T) >= 4);
  auto* d = reinterpret_cast<uint32_t*>(&dst);
  const auto* s = reinterpret_cast<const uint32_t*>(&src);
  for (size_t i = 0; i < sizeof(T) / 4; ++i) __atomic_store_n(&d[i], s[i], __ATOMIC_RELAXED);
}
template <class T>
inline T LoadRecord(const T& src) {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % 4 == 0 && alignof(T) >= 4);
  T out;
  auto* d = reinterpret_cast<uint32_t*>(&out);
  const auto* s = reinterpret_cast<const uint32_t*>(&src);
  for (size_t i = 0; i < sizeof(T) / 4; ++i) d[i] = __atomic_load_n(&s[i], __ATOMIC_RELAXED);
  return out;
}

enum RequestState : int32_t {
  REQ_NONE = 0,
  REQ_OPTIONS = 1,
  REQ_DESCRIBE = 2,
  REQ_SETUP = 8,
  REQ_GET_PARAMETER = 16,
  REQ_PLAY = 128,
};

enum UserAgentKind : int32_t { UA_OTHER = 0, UA_KORVAL = 1, UA_YOLC = 2 };

struct TrackTable {
  int32_t setUpIndex;
  int32_t trackCount;
  char names[4][kTextField];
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
  int32_t logDate;
};

struct SystemTime {
  uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};

struct alignas(8) SiteState {
  // Connection and handshake.
  int32_t sockets[kMaxChannels];
  uint32_t resolvedAddress;  // 0xFFFFFFFF: not yet resolved
  uint32_t ddnsServerAddress;
  int32_t port;
  int32_t error;
  int32_t loginCount;
  int32_t mayRetry;
  int32_t stop;
  int32_t connected;
  int32_t protocolVersion;
  int32_t userAgentKind;
  int32_t cseq[kMaxChannels];
  int32_t sessionFromSetup[kMaxChannels];
  int32_t urlForm[kMaxChannels];
  int32_t mode[kMaxChannels];
  TrackTable tracks[kMaxChannels];
  DeviceInfo deviceInfo[kMaxChannels];
  int32_t requestState[kMaxChannels];
  int32_t waitForSps[kMaxChannels];

  // Device data. (A command's parameters travel in its own record, command_table.h.)
  int32_t getParameterSupported[kMaxChannels];
  StatusRecord status[kMaxChannels];
  int32_t type[kMaxChannels];
  LogDateRecord logDates[kMaxChannels];
  int32_t permission[6];
  int32_t channelNumbers[kMaxChannels];
  char requests[kMaxChannels][kTextField];
  int32_t replyVersionByte;
  int32_t spsSeen[kMaxChannels];
  int32_t keepAliveMarks[kMaxChannels];
  int32_t fixedSizeDevice;
};
static_assert(std::is_trivially_copyable_v<SiteState>);

// The texts of a connection and the records written and read as a whole: reached only
// with the site's state lock held (CSiteSession::Texts), cleared with the state block.
struct SiteTexts {
  char address[kTextField];
  char userId[kTextField];
  char password[kTextField];
  char session[kMaxChannels][kTextField];
  LogRecord logs[kMaxChannels];
  uint8_t mac[6];
  char softwareVersion[32];
  char channelNames[kMaxChannels][128];
  SystemTime playbackTimes[kMaxChannels];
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
