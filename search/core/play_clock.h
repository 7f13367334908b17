// The play clock's requests and the control's position reports. Each play request tags the
// reports that follow it; a report from before the latest request tells nothing of where
// the channels are now. The control's first reports after a request repeat the last one
// from before, which are dropped; after a request that moves a channel against the
// direction of play, a report from ahead of where the channel was was sent before the
// device took the request, and is dropped once. Within a request the shown time moves only
// in the direction of play, with the channel ahead of the others.
#pragma once

#include <cstdint>

#include "search/core/search_logic.h"

namespace search {

class CPlayClock {
 public:
  // A play request to the channels of mask channels: time is its time (0: from where they
  // are), command its play command, state the play state before it (a minute jump keeps
  // it).
  void Request(uint32_t channels, int64_t time, int command, int state);
  // A position report of a channel (0..kMaxChannels-1, t > 0) while the program plays in
  // state (shows: it shows reports now, in search mode and neither stopped nor paused):
  // the time the reports now show, to post with Tag(); 0 when the report moves nothing.
  int64_t Report(int channel, int64_t t, int state, bool shows);
  // The latest request's tag of the reports posted.
  uint64_t Tag() const { return m_request; }
  // The shown time starts anew with the next report.
  void Restart() { m_lastPlayTime = 0; }
  // A report of the latest request has been shown.
  bool Reporting() const { return m_lastPlayTime != 0; }
  // The requests end with their mode: the reports posted before now are dropped and no
  // channel is played.
  void EndRequests();

 private:
  uint32_t m_played = 0;
  uint64_t m_request = 1;   // counts the requests
  uint32_t m_movedBack = 0; // channels the request moved against the direction of play
  int64_t m_repeated[kMaxChannels] = {};
  int64_t m_last[kMaxChannels] = {};
  int64_t m_lastPlayTime = 0;
};

}  // namespace search
