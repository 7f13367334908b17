// Codes and layouts of recorded playback and archive search: the play command byte of
// command 25, the unasked playback messages, and the month (33/34) and day (35/36)
// searches. Shared by the playback control and the recorder simulator; the values are
// written here once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "viewer/protocol/protocol.h"

namespace vmsproto {

// Command byte of command 25 (payload offset 8).
enum YolPlayCommand : uint8_t {
  kPlayStop = 0,
  kPlayForward = 1,        // 1x
  kPlayRewind1x = 2,
  kPlayForward2x = 3,
  kPlayStepForward = 4,    // one picture, then paused
  kPlayStepBack = 5,
  kPlayJumpForward = 6,    // one minute, the play command goes on
  kPlayJumpBack = 7,
  kPlayRewind2x = 8,
  kPlayRewind4x = 9,
  kPlayRewind8x = 10,
  kPlayForward4x = 11,
  kPlayForward8x = 12,
  kPlayForward16x = 13,
  kPlayRewind16x = 14,
  kPlayForward32x = 15,
  kPlayPause = 16,
  kPlayRewind32x = 17,
};
inline constexpr int kPlayCommandCount = 18;  // codes 0..17

constexpr bool IsPlayCommand(int code) { return code >= 0 && code < kPlayCommandCount; }

// How the recorder plays a command: the direction of recorded time (+1 forward, -1
// reverse, 0 none: stop, pause, jumps), the recorded seconds per second of continuous
// play (0 for the commands that do not run), and whether only key pictures are sent.
struct PlayCommandInfo {
  int8_t direction;
  uint8_t speed;
  bool keyFramesOnly;
};

constexpr PlayCommandInfo PlayCommandInfoOf(int code) {
  switch (code) {
    case kPlayForward: return {1, 1, false};
    case kPlayForward2x: return {1, 2, false};
    case kPlayForward4x: return {1, 4, true};
    case kPlayForward8x: return {1, 8, true};
    case kPlayForward16x: return {1, 16, true};
    case kPlayForward32x: return {1, 32, true};
    case kPlayRewind1x: return {-1, 1, true};
    case kPlayRewind2x: return {-1, 2, true};
    case kPlayRewind4x: return {-1, 4, true};
    case kPlayRewind8x: return {-1, 8, true};
    case kPlayRewind16x: return {-1, 16, true};
    case kPlayRewind32x: return {-1, 32, true};
    case kPlayStepForward: return {1, 0, false};
    case kPlayStepBack: return {-1, 0, true};
    default: return {0, 0, false};  // stop, pause, jumps, unknown
  }
}

// One-minute jumps move the position by this many seconds.
inline constexpr int kPlayJumpSeconds = 60;

// First byte of message 32 (playback ended): nothing more is recorded in the play direction
// (playback goes on over midnight into the next day's recordings); the recorder has paused.
inline constexpr int8_t kPlaybackEndedNoMore = 0;

// First byte of message 48 (backup range done): the recorder has sent the whole range.
inline constexpr int8_t kBackupRangeDone = 0;

// First byte of message 24 (playback refused).
inline constexpr int8_t kPlaybackRefusedInvalid = -1;  // unknown command byte, no channel
inline constexpr int8_t kPlaybackRefusedBusy = -4;

// Result byte of replies 34 and 36.
inline constexpr int8_t kSearchOk = 0;
inline constexpr int8_t kSearchInvalid = -1;  // time not positive
inline constexpr int8_t kSearchBusy = -4;     // asked again by the program

// Command 33 carries a Unix time (device wall clock) within the month; reply 34 carries
// at payload offset 4 the month mask: bit j set when day j + 1 holds a recording on any
// channel of the device (0: none).
inline constexpr size_t kLogDateRequestLength = 20;
inline constexpr size_t kLogDateReplyLength = kHeaderSize + 8;

// Command 35 carries the Unix time of the day's midnight (device wall clock) and goes on
// the stream of the channel asked; reply 36 carries at payload offset 4 and 8 the
// device's daylight-saving begin and end (0 when it has none), then from offset 12 the
// day block: 25 rows of 30 bytes; bit k of byte j of row h stands for the 15-second slot
// 8j + k of row h. Rows are the wall-clock hours of the day; on the day daylight saving
// ends, row 24 is in use and the rows count the hours elapsed since midnight (the repeated
// hour twice).
inline constexpr size_t kLogInfoRequestLength = 20;
inline constexpr int kDayRows = 25;
inline constexpr int kDayRowBytes = 30;
inline constexpr int kDaySlotSeconds = 15;
inline constexpr int kDaySlotsPerRow = kDayRowBytes * 8;  // 240: one hour
inline constexpr size_t kDayBlockSize = kDayRows * kDayRowBytes;  // 750
inline constexpr size_t kLogInfoReplyLength = kHeaderSize + 12 + kDayBlockSize;
static_assert(kDayBlockSize == kLogInfoSize, "the day block is the log information of reply 36");

}  // namespace vmsproto
