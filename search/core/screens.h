// The search program's screens: the split and the channel shown, the channel buttons'
// layout, the channel filter and the time line's channels, the channels the control's
// screens show live or play (its channel masks), the screens let go of their channels while
// another day is searched, and the channels' captions.
//
// The screens ask nothing of their owner: each step is told what it needs of the device and
// the control (ScreenFacts) and returns what is to be done (ScreenActions), which the owner
// does.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "search/core/search_state.h"

namespace search {

// What a step of the screens is told of the device and the control.
struct ScreenFacts {
  int deviceClass = kDirectDevice;
  int channels = 0;          // the connection's channels
  int extra = 0;             // its extra channels
  int controlChannel = 0;    // the control's current channel
  int controlSplit = 1;      // the control's split count
  uint64_t now = 0;          // GetTickCount64()
  bool clockReporting = false;  // playback's reports move the shown time
};

// What a split button and a view change of the control are told besides: the device's
// protocol version (asked of the device only for them).
struct ViewFacts : ScreenFacts {
  int protocolVersion = 0;
};

// A request to the control that a step of the screens asks for.
struct ScreenRequest {
  enum Kind {
    kSetSplit,             // value, code
    kSetChannelMask,       // code: the kind (1 live, 2 playback); value: the mask
    kAskCurrentChannel,    // the control is asked its current channel once it laid it out
    kStopDirectPlayback,   // the direct device's play command 0
  } kind = kSetSplit;
  uint64_t value = 0;
  int code = 0;

  bool operator==(const ScreenRequest&) const = default;
};

// What a step of the screens leaves its owner to do, in this order: the requests to the
// control as listed, the time line's channels, the mode, the PTZ number of a channel, the
// parts of the dialog to refresh, then playback: paused on the shown channels and resumed
// once the control has settled (limitSpeed: at the speed the new view allows), or restarted
// on the channel shown once the control has laid it out.
struct [[nodiscard]] ScreenActions {
  std::vector<ScreenRequest> requests;
  std::optional<uint32_t> timeLineMask;
  int mode = -1;          // -1: unchanged
  int ptzNumberOf = -1;   // -1: none
  unsigned refresh = 0;
  struct Pause {
    int channel = 0;
    uint64_t mask = 0;
    bool limitSpeed = false;
    bool operator==(const Pause&) const = default;
  };
  std::optional<Pause> pauseThenResume;
  bool restartShownView = false;
};

class CScreens {
 public:
  // own: the part of what the dialog shows that the screens keep; state: the whole, read.
  CScreens(ScreensShown& own, const SearchState& state);

  // The operator's choices: a channel button (the channel alone), a split button (4, 9,
  // 10 or 16 screens), the channel filter's entry (0: all channels).
  ScreenActions SelectChannel(const ScreenFacts& f, int channel);
  ScreenActions OnSplit(const ViewFacts& f, int screens);
  ScreenActions OnChannelFilter(int entry);
  // The control changed its view itself (a double click on a screen, say): the layout
  // follows the view the control shows.
  ScreenActions OnViewChanged(const ViewFacts& f);
  // The control's channel masks as the mode asks them (which: 2 search, 1 live).
  ScreenActions OnChannelMasks(const ScreenFacts& f, int which);

  // The channel buttons' layout for the channel count, and the channel filter's entries
  // (captions: "Channel n", else the numbers); the filter shows all channels.
  ScreenActions LayoutChannelButtons(int channels);
  ScreenActions FillChannelFilter(int entries, bool captions);
  // Stopped: sixteen screens from the first channel, the buttons and the filter of sixteen
  // channels, no caption the device gave.
  ScreenActions Stop();
  // A camera shows its one channel alone.
  ScreenActions ShowCamera();
  // The search connections came back (after a backup): the screens show the current view
  // again.
  ScreenActions ShowViewAgain(const ScreenFacts& f, bool anyConnected);

  // The screens let go of their channels: no picture of the day left, not even one still
  // on its way, stays on them; the next play request gives them their channels back.
  ScreenActions Release();
  ScreenActions TakeBack(const ScreenFacts& f);

  // The transport's channel and the mask of the control's split; the shown view's channel
  // and the mask of its channels (the channel alone, or the split).
  int TransportChannel(const ScreenFacts& f) const;
  uint64_t SplitMask(const ScreenFacts& f) const;
  std::pair<int, uint64_t> ShownView(const ScreenFacts& f) const;

  // A channel's name as the control tells it: the caption to show, or none (a connection
  // that does not know the name keeps the one the device gave before).
  std::optional<QString> CaptionOf(int channel, const QString& name);

 private:
  void SetFilterIndex(int index, ScreenActions* act);
  void SelectView(int view, ScreenActions* act);

  ScreensShown& m_own;
  const SearchState& m_state;
  // The first channel of the control's layout of screens (its split count's).
  int m_layoutFirst = 0;
  bool m_released = false;
  // The channels captioned with the name their device gave (bit n: channel n).
  uint32_t m_deviceCaptions = 0;
};

}  // namespace search
