// BraskNetFind: finds the recorders on the local network. A search sends a probe by UDP
// to port 5445, broadcast on every interface that can broadcast (or to the targets given
// by BraskSetTargets or the settings' [NetFinder] Targets), and reports each recorder that
// answers once, as UM_NETFINDER_DEVICE sent to the window given to BraskDiscover.
//
// Wire format, all integers little-endian:
//   probe, 16 bytes:  "YolF", version (u16, 1), kind (u16, 1 probe), nonce (u64)
//   reply, 70 bytes:  "YolF", version (u16, 1), kind (u16, 2 reply), the probe's nonce
//                     (u64), the device's port (u16), 2 zero bytes, MAC text (18 bytes,
//                     NUL-terminated), model text (32 bytes, NUL-terminated)
// A reply of another size, version, kind or nonce, or with an unterminated text, is
// ignored. The device's address is the reply's sender, whatever the reply says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace netfind {

inline constexpr UINT UM_NETFINDER_DEVICE = WM_USER + 150;
inline constexpr uint16_t kNetFinderPort = 5445;
inline constexpr int kMaxDevices = 200;
inline constexpr uint16_t kProtocolVersion = 1;
inline constexpr uint16_t kKindProbe = 1;
inline constexpr uint16_t kKindReply = 2;
inline constexpr size_t kProbeSize = 16;
inline constexpr size_t kMacTextSize = 18;
inline constexpr size_t kModelTextSize = 32;
inline constexpr size_t kReplySize = 4 + 2 + 2 + 8 + 2 + 2 + kMacTextSize + kModelTextSize;
// How long one search listens for replies, and how often it sends its probe again.
inline constexpr int kSearchMs = 3000;
inline constexpr int kProbeRepeatMs = 1000;

// The record of UM_NETFINDER_DEVICE (lParam points to it during the call; wParam is the
// device's index 0..199). Every text is NUL-terminated.
struct NetFinderDevice {
  char address[60];
  char mac[124];
  uint16_t port;
  uint8_t reserved[6];
  char model[972];
};
static_assert(sizeof(NetFinderDevice) == 1164, "the finder's device record is 1164 bytes");
static_assert(offsetof(NetFinderDevice, port) == 184 && offsetof(NetFinderDevice, model) == 192,
              "the finder's device record layout");

struct Reply {
  uint16_t port = 0;
  std::string mac;
  std::string model;
};

std::vector<uint8_t> BuildProbe(uint64_t nonce);
// The nonce of a valid probe; false for anything else.
bool ParseProbe(const uint8_t* data, size_t size, uint64_t* nonce);
// Texts longer than their fields are cut to fit with their NUL.
std::vector<uint8_t> BuildReply(uint64_t nonce, uint16_t port, const std::string& mac, const std::string& model);
bool ParseReply(const uint8_t* data, size_t size, uint64_t nonce, Reply* reply);

}  // namespace netfind

// Starts a search whose devices are sent to window (a search still running is stopped
// first). 1 when the search started, 0 when window is not a window or no socket could be
// made.
int BraskDiscover(HWND window);
// Stops the search and returns once its thread has ended: no message is sent after it
// returns. Messages that the search sends meanwhile are served while it waits. Returns 1.
int BraskDiscoverStop();
// The addresses later searches probe ("a.b.c.d" each); an empty list brings back the
// default: the settings' [NetFinder] Targets (a comma-separated list) when given, else the
// broadcast address of every interface that can broadcast.
void BraskSetTargets(const std::vector<std::string>& targets);
