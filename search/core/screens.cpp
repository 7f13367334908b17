/*
 * Turns the operator's channel, split and filter choices and the control's own view changes into
 * ScreenActions for the owner to carry out. Each step reads the whole state through m_state,
 * writes its own part through m_own, and returns requests rather than calling the control.
 * m_layoutFirst is set where a layout is chosen (OnSplit, OnViewChanged, Stop, ShowCamera) and
 * read later by ShowViewAgain, SplitMask and ShownView, so those must follow a layout step to
 * describe it. Release and TakeBack pair through m_released. The last-switch time is shared by
 * every instance in the process.
 */
#include "search/core/screens.h"

#include <utility>

#include "search/core/search_strings.h"

namespace search {
namespace {

// Least gap between two channel switches on a new recorder that is playing without clock reports;
// a switch at 1000 holds back one at 1300 (300 < 450) but lets one at 1500 through.
constexpr unsigned kChannelSwitchMs = 450;

// The process-wide time of the last channel switch.
uint64_t g_lastChannelSwitch = 0;
// Stays false until the first switch, so the first switch is never held back by the zero start
// time.
bool g_channelSwitched = false;

// Used both for layouts (code is the screen count, value the first channel) and for masks (code
// 100 plus the count live, 200 plus the count in playback, value the channel mask).
ScreenRequest Split(uint64_t value, int code) {
  return {.kind = ScreenRequest::kSetSplit, .value = value, .code = code};
}

// The mask kind is carried in code and the mask in value.
ScreenRequest ChannelMask(int kind, uint64_t mask) {
  return {.kind = ScreenRequest::kSetChannelMask, .value = mask, .code = kind};
}

}  // namespace

// Entry 0 is "all" and entry i is channel i-1, which is why the other steps store channel n as
// filter index n+1.
CScreens::CScreens(ScreensShown& own, const SearchState& state) : m_own(own), m_state(state) {
  m_own.filterEntries.push_back(SearchText(IDS_ALL));
  for (int i = 1; i <= kMaxChannels; ++i) m_own.filterEntries.push_back(QString::number(i));
}

// Takes the caller's actions so that the selection refresh adds to what the step already asks for.
void CScreens::SetFilterIndex(int index, ScreenActions* act) {
  m_own.filterIndex = index;
  act->refresh |= ShownParts::kSelection;
}

void CScreens::SelectView(int view, ScreenActions* act) {
  m_own.selectedView = view;
  act->refresh |= ShownParts::kSelection;
}

ScreenActions CScreens::SelectChannel(const ScreenFacts& f, int n) {
  ScreenActions act;
  const int mode = m_state.mode;
  // Reselecting the one channel already shown, an out-of-range channel, mode 0, a lock, or
  // playback with no channels gives empty actions.
  if ((m_state.view == 1 && n == m_state.currentChannel) || n >= f.channels || n < 0 || mode == 0 ||
      m_state.Locked() || (mode == 2 && f.channels == 0))
    return act;
  if (f.deviceClass == kNewRecorder && !f.clockReporting && IsRunning(m_state.playState) && g_channelSwitched &&
      f.now - g_lastChannelSwitch < kChannelSwitchMs)
    return act;
  // The time is stored only after every guard has passed, so a rejected press does not lengthen
  // the wait.
  g_lastChannelSwitch = f.now;
  g_channelSwitched = true;
  m_own.currentChannel = n;
  m_own.view = 1;
  if (mode >= 2) {
    act.timeLineMask = 1u << n;
    // Channel 2, for example, selects filter entry 3 and time line bit 0x4.
    SetFilterIndex(n + 1, &act);
  }
  const uint64_t mask = MaskOfChannel(n, f.channels, f.extra);
  if (mode == 1) {
    // While recording locally, no live mask is requested; the layout request below is still made.
    if (!m_state.localRecording) act.requests.push_back(Split(mask, 101));
    // The PTZ number of the channel now shown, while the panel shows numbers.
    act.ptzNumberOf = n;
    act.requests.push_back(Split(n, 1));
  } else if (mode == 2) {
    act.requests.push_back(Split(mask, 201));
    act.requests.push_back(Split(n, 1));
    act.requests.push_back({.kind = ScreenRequest::kAskCurrentChannel});
    // Playback restarts on the channel once the control has laid it out.
    act.restartShownView = true;
  } else if (mode == 3) {
    act.requests.push_back(Split(n, 1));
  }
  SelectView(1, &act);
  return act;
}

ScreenActions CScreens::OnSplit(const ViewFacts& f, int k) {
  ScreenActions act;
  const int mode = m_state.mode;
  // In playback, a new recorder below protocol 8 takes no split; OnSearchSetup shows it one
  // channel at a time instead.
  if (mode == 0 || m_state.Locked() || (f.deviceClass == kNewRecorder && mode == 2 && f.protocolVersion < 8))
    return act;
  // The 16-screen layout keeps the current channel, because it is laid out from the dialog's
  // channel.
  if (k != 16) m_own.currentChannel = 0;
  act.timeLineMask = 0xFFFF;
  SetFilterIndex(0, &act);
  // The layout starts at the channel shown: the control's for 4, 9 and 10 screens, the
  // dialog's for 16.
  const int c = k != 16 ? f.controlChannel : m_state.currentChannel;
  const int n = f.channels;
  // On a 4-channel device asking for 4 screens, or an 8- or 9-channel device asking for 9, a
  // 16-screen layout from channel 0 is requested before the chosen split.
  if ((k == 4 && n == 4) || (k == 9 && (n == 8 || n == 9))) act.requests.push_back(Split(0, 16));
  act.requests.push_back(Split(c, k));
  // Must be set before the mask, which is computed from it, and stays in use for ShowViewAgain and
  // ShownView.
  m_layoutFirst = LayoutFirst(c, k, n);
  // The channels on the screens are the ones played or shown live.
  const uint64_t mask = MaskOfSplit(k, n, f.extra, m_layoutFirst);
  if (mode == 1) {
    if (!m_state.localRecording) act.requests.push_back(Split(mask, 100 + k));
  } else if (mode == 2) {
    act.requests.push_back(Split(mask, 200 + k));
    if (f.protocolVersion > 7 && IsRunning(m_state.playState))
      act.pauseThenResume = ScreenActions::Pause{.channel = 0, .mask = mask, .limitSpeed = true};
  }
  m_own.view = k;
  SelectView(k, &act);
  return act;
}

// Entry 0 or below shows every channel (0xFFFF); entry 3 shows bit 0x4; entries above kMaxChannels
// leave the time line alone but are still stored.
ScreenActions CScreens::OnChannelFilter(int entry) {
  ScreenActions act;
  if (entry <= 0)
    act.timeLineMask = 0xFFFF;
  else if (entry <= kMaxChannels)
    act.timeLineMask = 1u << (entry - 1);
  m_own.filterIndex = entry;
  return act;
}

ScreenActions CScreens::OnViewChanged(const ViewFacts& f) {
  ScreenActions act;
  const int mode = m_state.mode;
  // A one-channel device and mode 0 take nothing from the control's view changes.
  if (f.channels == 1 || mode == 0) return act;
  const int c = f.controlChannel;
  const int s = f.controlSplit;
  const int n = f.channels;
  m_own.view = s;
  if (s == 1) {
    m_own.currentChannel = c;
    SelectView(1, &act);
    const uint64_t mask = MaskOfChannel(c, n, f.extra);
    if (mode == 1) {
      if (!m_state.localRecording) act.requests.push_back(Split(mask, 101));
    } else if (mode == 2) {
      act.requests.push_back(Split(mask, 201));
      // Channels outside 0..31 give an empty time line mask, keeping the shift in range.
      act.timeLineMask = c >= 0 && c < 32 ? 1u << c : 0;
      SetFilterIndex(c + 1, &act);
      if (f.protocolVersion >= 8 && IsRunning(m_state.playState))
        act.pauseThenResume = ScreenActions::Pause{.channel = c, .mask = mask, .limitSpeed = false};
    }
    return act;
  }
  SelectView(s, &act);
  m_own.currentChannel = c;
  // Back to a split: it is laid out from the channel the control shows, as a split button
  // lays it out, and the channels shown or played are those of its screens.
  m_layoutFirst = LayoutFirst(c, s, n);
  const uint64_t mask = MaskOfSplit(s, n, f.extra, m_layoutFirst);
  if (mode == 1) {
    if (!m_state.localRecording) act.requests.push_back(Split(mask, 100 + s));
  } else if (mode == 2) {
    act.requests.push_back(Split(mask, 200 + s));
    // In playback, the channel stored just above is overridden: the split plays from channel 0
    // with the filter on all channels.
    m_own.currentChannel = 0;
    act.timeLineMask = 0xFFFF;
    SetFilterIndex(0, &act);
  }
  if (n == 4) act.requests.push_back(Split(0, 16));
  act.requests.push_back(Split(c, s));
  if (mode == 2 && f.protocolVersion >= 8 && IsRunning(m_state.playState))
    act.pauseThenResume = ScreenActions::Pause{.channel = 0, .mask = mask, .limitSpeed = true};
  return act;
}

ScreenActions CScreens::OnChannelMasks(const ScreenFacts& f, int which) {
  ScreenActions act;
  const uint64_t all = MaskOfAllChannels(f.channels, f.extra);
  // Only 2, or 1 while in playback, change masks and mode; any other value, such as the 3 posted
  // when stopping, only refreshes the mode controls.
  if (which == 2) {
    act.requests.push_back(ChannelMask(1, 0));
    act.requests.push_back(ChannelMask(2, all));
    act.mode = 2;
  } else if (which == 1 && m_state.mode == 2) {
    act.requests.push_back({.kind = ScreenRequest::kStopDirectPlayback});
    act.requests.push_back(ChannelMask(2, 0));
    act.requests.push_back(ChannelMask(1, all));
    act.mode = 1;
  }
  act.refresh = ShownParts::kModeControls;
  return act;
}

ScreenActions CScreens::LayoutChannelButtons(int channels) {
  ScreenActions act;
  ChannelButtonLayout l;
  // An unsupported count leaves the stored button count unchanged and returns no refresh.
  if (!LayoutForChannelCount(channels, &l)) return act;
  m_own.channelButtons = channels;
  act.refresh = ShownParts::kModeControls;
  return act;
}

ScreenActions CScreens::FillChannelFilter(int entries, bool captions) {
  ScreenActions act;
  m_own.filterEntries.clear();
  m_own.filterEntries.push_back(SearchText(IDS_ALL));
  for (int i = 1; i <= entries; ++i)
    m_own.filterEntries.push_back(captions ? SearchText(IDS_CHANNEL).arg(i) : QString::number(i));
  // Rebuilding the entries resets the choice to "all", since an old index may no longer exist.
  m_own.filterIndex = 0;
  act.refresh = ShownParts::kModeControls | ShownParts::kSelection;
  return act;
}

ScreenActions CScreens::Stop() {
  ScreenActions act = LayoutChannelButtons(16);
  // Only the refresh flags are taken, because filling the filter makes no requests.
  act.refresh |= FillChannelFilter(kMaxChannels, false).refresh;
  // Forgetting the device's names lets CaptionOf number every channel again.
  m_deviceCaptions = 0;
  act.requests.push_back(Split(0, 16));
  m_layoutFirst = 0;
  // The sixteen screens from the first channel are what the control now shows: the split
  // buttons say so.
  m_own.view = 16;
  m_own.currentChannel = 0;
  m_own.selectedView = 16;
  act.refresh |= ShownParts::kSelection;
  return act;
}

ScreenActions CScreens::ShowCamera() {
  ScreenActions act;
  act.requests = {Split(0, 16), Split(0, 1)};
  m_layoutFirst = 0;
  return act;
}

ScreenActions CScreens::ShowViewAgain(const ScreenFacts& f, bool anyConnected) {
  ScreenActions act;
  // Only in playback, and only when a connection came back.
  if (m_state.mode != 2 || !anyConnected) return act;
  const int view = m_state.view;
  if (view == 1)
    act.requests.push_back(Split(MaskOfChannel(m_state.currentChannel, f.channels, f.extra), 201));
  else if (view == 4 || view == 9 || view == 10 || view == 16)
    act.requests.push_back(Split(MaskOfSplit(view, f.channels, f.extra, m_layoutFirst), 200 + view));
  return act;
}

ScreenActions CScreens::Release() {
  ScreenActions act;
  act.requests.push_back(ChannelMask(2, 0));
  m_released = true;
  return act;
}

ScreenActions CScreens::TakeBack(const ScreenFacts& f) {
  ScreenActions act;
  // std::exchange clears the flag, so a second TakeBack after one Release requests nothing.
  if (std::exchange(m_released, false)) act.requests.push_back(ChannelMask(2, SplitMask(f)));
  return act;
}

int CScreens::TransportChannel(const ScreenFacts& f) const {
  return f.deviceClass == kNewRecorder ? f.controlChannel : 0;
}

uint64_t CScreens::SplitMask(const ScreenFacts& f) const {
  // Built from the control's split and channel rather than from the dialog's state.
  return TransportMask(f.controlSplit, f.controlChannel, f.channels, m_layoutFirst);
}

std::pair<int, uint64_t> CScreens::ShownView(const ScreenFacts& f) const {
  if (m_state.view == 1) return {m_state.currentChannel, MaskOfChannel(m_state.currentChannel, f.channels, f.extra)};
  return {0, MaskOfSplit(m_state.view, f.channels, f.extra, m_layoutFirst)};
}

std::optional<QString> CScreens::CaptionOf(int ch, const QString& given) {
  // The range check comes before the 32-bit caption mask is touched.
  if (ch < 0 || ch >= kMaxChannels) return std::nullopt;
  QString name = given.left(kMaxFieldChars);
  // A connection that does not know the name yet (a backup's, say) leaves the name the
  // device gave before; only a channel without one is captioned by its number.
  if (name.isEmpty() && m_deviceCaptions & (1u << ch)) return std::nullopt;
  if (name.isEmpty()) {
    // Channel 0 without a name becomes "CH-1".
    name = QStringLiteral("CH-%1").arg(ch + 1);
  } else {
    m_deviceCaptions |= 1u << ch;
  }
  return name;
}

}  // namespace search
