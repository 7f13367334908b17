// The search program's controller without widgets: the modes, the transport and its play
// state, the requested channel and time, the lock. It owns four parts: the play clock (the
// shown time, seeks, steps, minute jumps, marks and the daylight-saving mapping), the
// screens (the split, the channel shown, the channel buttons and filter, the control's
// channel masks), the live controls and the calendar's searches. It talks to the
// playback control through PlaybackControl, runs the connect workers, takes the control's
// events and its own window messages, and tells its view (the main dialog) which parts of
// what it shows changed; the view reads them from the state the controller keeps.
#pragma once

#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/core/util/systemtime.h"
#include "platform/com/com.h"
#include "platform/win/window.h"
#include "search/core/connect_workers.h"
#include "search/core/day_search.h"
#include "search/core/live_controls.h"
#include "search/core/play_clock.h"
#include "search/core/playback_control.h"
#include "search/core/ptz_panel.h"
#include "search/core/screens.h"
#include "search/core/search_logic.h"
#include "search/core/search_start.h"
#include "search/core/search_state.h"
#include "search/core/time_line.h"

namespace search {


// Further private messages of the dialog (WM_USER + n).
// The Connect button back to "Connect".
inline constexpr UINT UM_SEARCH_CONNECT_BUTTON = kWmUser + 110;
// Ask each channel's name after pumping messages for a second.
inline constexpr UINT UM_SEARCH_CHANNEL_NAMES = kWmUser + 206;
// The control's option (lParam).
inline constexpr UINT UM_SEARCH_SET_OPTION = kWmUser + 281;

// What the controller needs of the dialog that shows it.
class SearchView : public ShownParts {
 public:
  virtual ~SearchView() = default;
  virtual void Refresh(unsigned parts) = 0;
  // The volume bar's value.
  virtual int Volume() const = 0;
  virtual bool FullScreen() const = 0;
  virtual void LeaveFullScreen() = 0;
  // The progress bar (the disk use, a backup's progress).
  virtual void ShowProgress(int percent) = 0;
  virtual void HideWaitBox() = 0;
  virtual bool WaitBoxShown() const = 0;
  // The backup: its connections are up or cannot be made; its events; the dialog's other
  // messages (sent to the controller's window).
  virtual void BackupChannelsReady() = 0;
  virtual void BackupCannotStart() = 0;
  // The device dropped the channels during a backup (a channel status of -3 or -4), or the
  // direct device's connection went: the backup dialog's progress starts again and its
  // run ends.
  virtual void BackupInterrupted() = 0;
  virtual void OnBackupEvent(DISPID id, const std::vector<LONG>& args) = 0;
  virtual LRESULT OnViewMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

// A button's presses: one is taken when the one taken before lies at least ms back (or
// there was none).
class PressGuard {
 public:
  bool Accept(unsigned ms);

 private:
  uint64_t m_last = 0;
  bool m_pressed = false;
};

// The least time between two presses of a button that takes them both.
struct PressGuards {
  unsigned playMs = 400;
  unsigned stepMs = 200;   // a frame step after a step or a jump back
  unsigned jumpMs = 1000;  // a minute jump after a press of its group
  unsigned pbMs = 900;
};

struct ControllerTiming {
  ConnectTiming connect;
  unsigned settleMs = 100;  // between the two requests of a playback restart
  unsigned channelNamesMs = 1000;  // before the channels' names are asked
  unsigned seekDelayMs = 450;      // from the time line's release to its seek
  PressGuards guards{};
};

class CSearchController {
 public:
  CSearchController(PlaybackControl& control, SearchView& view, const StartItems& start,
                    ControllerTiming timing = {});
  ~CSearchController();
  CSearchController(const CSearchController&) = delete;
  CSearchController& operator=(const CSearchController&) = delete;

  // The control's set-up and the start's connection (the dialog's set-up, once the view
  // has placed the control).
  void Start();

  // The window that takes the controller's messages (and the view's, handed on).
  HWND MessageWindow() const { return m_window.Handle(); }
  // A message posted to that window, taken from the event loop.
  void PostDialogMessage(UINT msg, LPARAM lParam);
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  void OnControlEvent(DISPID id, const std::vector<LONG>& args);

  // --- The operator's commands ---------------------------------------------------------
  // A channel button, a split button, the channel filter: a step of the screens with its
  // arguments (and the device's and the control's facts as they are now, for a step that
  // takes them; the protocol version for one that takes it); the controller does what it
  // returns.
  template <typename Step, typename... Args>
  void Screens(Step step, Args&&... args) {
    if constexpr (std::is_invocable_v<Step, CScreens&, const ScreenFacts&, Args...>)
      Act(std::invoke(step, m_screens, ScreenFactsNow(), std::forward<Args>(args)...));
    else if constexpr (std::is_invocable_v<Step, CScreens&, const ViewFacts&, Args...>)
      Act(std::invoke(step, m_screens, ViewFacts{ScreenFactsNow(), m_control.ProtocolVersion()},
                      std::forward<Args>(args)...));
    else
      Act(std::invoke(step, m_screens, std::forward<Args>(args)...));
  }
  void OnPlay();
  void OnFastForward();
  void OnRewind();
  void OnFrameStep(int code);
  void OnMinuteJump(int code);
  void OnSearchButton();
  void OnPbButton();
  void OnTimeSearchButton();
  void OnMarkIn();
  void OnMarkOut();
  // The calendar's choice of a day (monthChanged: another month was shown).
  void OnCalendarChosen(const SYSTEMTIME& date, bool monthChanged);
  // The operator moved the time line's thumb.
  void OnTimeLineMoved(int position) { m_clock.ThumbTo(position); }
  // The time line released, and pressed below its seek line.
  void OnTimeLineReleased();
  void OnTimeLineSeek();
  // The Connect button: true when it disconnects now (a connection exists or is being
  // made); Disconnect does that. Connect connects to the connect dialog's site.
  bool ConnectButtonDisconnects() const;
  void Disconnect();
  void Connect(const SiteConnection& site);
  // Go back: allowed in search mode with a connection; the time line's time for the dialog;
  // the time chosen (secondPass: the repeated hour's second pass).
  bool GoBackAllowed() const;
  // The time the time search dialog opens at: the shown time in search mode, else the time
  // line's.
  int64_t TimeSearchStart();
  void GoTo(int64_t chosen, bool secondPass);
  void OnIFrameOnly();
  // The lock's dialog accepted: on with the text to unlock it, or off. Only the operator
  // lifts the lock: nothing else the program does clears it.
  void SetLock(bool on, const QString& text);
  // The Recording button outside a backup: the local recording flag.
  void ToggleLocalRecording();
  // The exit's steps on the connections; Closing() afterwards.
  void Shutdown();

  // Live pause, sound, the microphone, the alarm output, PTZ, the video size, the channel
  // status: a step of the live controls with its arguments (and the device's facts as they
  // are now, for a step that takes them); the controller does what it returns.
  template <typename Step, typename... Args>
  void Live(Step step, Args&&... args) {
    if constexpr (std::is_invocable_v<Step, CLiveControls&, const LiveFacts&, Args...>) {
      const int channel = m_control.CurrentChannel();
      const LiveFacts device{.deviceClass = m_connect->DeviceClass(),
                             .connectedMask = m_connect->ConnectedMask(),
                             .alarmSupport = m_connect->AlarmSupport(),
                             .liveRunning = m_connect->Running(Purpose::kLive),
                             .currentChannel = channel,
                             .modelCode = m_control.ModelCode(channel),
                             .family = m_control.DeviceFamily(),
                             .protocolVersion = m_control.ProtocolVersion()};
      Act(std::invoke(step, m_live, device, std::forward<Args>(args)...));
    } else {
      Act(std::invoke(step, m_live, std::forward<Args>(args)...));
    }
  }
  // The PTZ panel's group and numbers, which the live controls keep and change.
  const CPtzState& Ptz() const { return m_live.Ptz(); }

  // --- The backup's needs ---------------------------------------------------------------
  // Playback stops before a backup runs, and is shown stopped after it.
  void StopForBackup();
  void StopForBackupEnd();
  // A direct device's playback stopped (its play command 0), as a request of its own.
  void StopDirectPlayback() { PlayDirect(0); }
  // The backup's end: the calendar's search that it made stale waits no more.
  void UnlockCalendar() { Refresh(m_search.EndSearch()); }
  // A backup that closes locks the dialog until the search connections are back.
  void LockWhileReconnecting();
  void ClearMarks();
  // The marked range (both marks set).
  MarkedRange MarkRange();

  // --- State ------------------------------------------------------------------------------
  // What the dialog shows.
  const SearchState& State() const { return m_state; }
  const StartItems& StartItemsGiven() const { return m_start; }
  const SiteConnection& Site() const { return m_site; }
  bool RepeatedHourShown() const { return m_clock.RepeatedHourShown(); }
  void SetNoPicture(bool on) { m_own.noPicture = on; }
  // A playback restart waits for the control to settle before its next request.
  bool Settling() const { return m_settle.Pending(); }
  // A request of the play clock waits: a restart's next step, a seek after a click on the
  // time line, or the seek's wait cursor until playback answers.
  bool RequestPending() const { return m_settle.Pending() || m_clock.SeekPending() || m_clock.SeekWaiting(); }
  // The channels' names wait to be asked.
  bool ChannelNamesPending() const { return m_names.Pending(); }
  // The time line, and the connections with what they know of the device (its class, its
  // channels, those connected).
  CTimeLine& TimeLine() { return m_timeLine; }
  CSearchConnect& Connections() { return *m_connect; }

 private:
  class MessageWindowImpl : public Window {
   public:
    explicit MessageWindowImpl(CSearchController& c) : m_c(c) {}
    ~MessageWindowImpl() override {
      if (Handle()) Destroy();
    }
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override { return m_c.OnMessage(msg, w, l); }

   private:
    CSearchController& m_c;
  };

  // A step that follows a wait (the control settling between two requests, the gaps
  // between disconnections, the pause before the channels' names are asked). It runs
  // from the event loop on its own, never inside another handler, and reads what it needs
  // when it runs. Starting another drops the one pending.
  class Deferred {
   public:
    Deferred();
    void Start(unsigned ms, std::function<void()> step);
    void Cancel();
    bool Pending() const { return static_cast<bool>(m_step); }

   private:
    QTimer m_timer;
    std::function<void()> m_step;
  };

  // Disconnects the channels from the first one on with a gap between them, then runs done.
  void DisconnectChannelsApart(int from, std::function<void()> done);
  void StartSearchWorker();
  // A playback request of the shown view's channels.
  void PlayShownView(int command);
  // A playback restart of the shown view once its layout has settled: a pause, then, once
  // the control has settled again, the play state. Each step reads the view and the play
  // state as they are when it runs; a newer request drops the step still pending.
  void RestartShownView();
  // Playback at a time chosen to go back to, once playback runs.
  void PlayChosenTime(int64_t chosen, bool secondPass);
  void SetMode(int mode);
  void ResetToStopped();
  void EnterSearch();
  void OnLiveSetup();
  void OnReset(int reason);
  void OnSearchSetup();
  void OnJump(int64_t t, int64_t channel);
  void OnPlaybackEnded(int status);
  void OnNotify(int code, LONG p1, LONG p2);
  void OnPlaybackRefused();
  // The device dropped the channels, or the direct connection went, during a backup: the
  // backup dialog's run ends (SearchView::BackupInterrupted).
  void InterruptBackup();
  // A playback request to the channel, or to the channels of mask: the play clock tags the
  // reports that follow (time 0: from where they are).
  void StartPlaybackAt(int channel, int64_t time, int command, uint64_t mask);
  void ResetTransportImages();
  void ShowPlayFace(bool playing);
  // The requests and waits of search mode end with it (and with a disconnection).
  void EndModeRequests();

  // Playback's requests: the play clock's requests and what it leaves to be done.
  // A play request of the transport's channel with the control's split (alone: of the
  // channel's own stream); time 0 plays from where the channels are.
  void PlayTransport(int64_t time, int command, bool alone);
  // The direct device's play command and play time.
  void PlayDirect(int command);
  void SeekDirect(int64_t time);
  // Playback paused (a direct device's stopped), its faces shown.
  void PausePlayback();
  // A shown time of the play clock's, posted to be taken from the event loop with the
  // latest request's tag (0: none).
  void PostShownTime(int64_t shown);
  // What a step of the play clock, or of the calendar's searches, left to be done.
  void Act(const ClockActions& act);
  void Act(DayActions act);
  // What the calendar's searches are told of the device.
  DayDevice Device() const;
  // The calendar's date, shown as the date the controls act from.
  void ShowCalendarDay(const SYSTEMTIME& date);
  // What a step of the live controls left to be done.
  void Act(const LiveActions& act);
  // What the screens are told of the device and the control, as they are now; what a step
  // of the screens left to be done.
  ScreenFacts ScreenFactsNow();
  void Act(const ScreenActions& act);
  // Playback paused on the channels of mask (channel: the one to play alone), resumed as
  // the view shows it once the control has settled (limitSpeed: at the speed the new
  // view allows).
  void PauseThenResume(int channel, uint64_t mask, bool limitSpeed);
  // The parts of what the dialog shows that changed.
  void Refresh(unsigned parts) { m_ui.Refresh(parts); }
  // The connection waits no more (its live set-up, its search's answer, its end).
  void EndConnectWait();
  // The search connections after a backup are waited for no more.
  void EndReconnectWait();
  // The connection ended: nothing it was waited for comes any more (its channels' names,
  // its searches, its set-up, the search connections after a backup).
  void EndConnectionWaits();

  PlaybackControl& m_control;
  SearchView& m_ui;
  const ControllerTiming m_timing;
  StartItems m_start;
  SiteConnection m_site;
  MessageWindowImpl m_window;
  std::unique_ptr<CSearchConnect> m_connect;
  CTimeLine m_timeLine;
  Deferred m_settle;       // the next request of a playback restart or a frame step
  Deferred m_disconnects;  // the next disconnection of the channels
  Deferred m_names;        // the channels' names asked
  // What the dialog shows. The controller writes its own part (m_own) and reads the whole
  // (m_state); each part it owns is handed its own part to write: nothing else names
  // m_store.
  SearchState m_store;
  ControllerShown& m_own{m_store};
  const SearchState& m_state{m_store};
  CPlayClock m_clock{m_store, m_store, m_timeLine};
  CLiveControls m_live{m_store, m_store};
  CDaySearch m_search{m_store, m_store, m_timeLine};
  CScreens m_screens{m_store, m_store};

  // The connection.
  bool m_directConnectStarted = false;
  bool m_playbackRefused = false;

  // The transport's presses.
  PressGuard m_playPress, m_jumpForwardPress, m_stepPress, m_pbPress;

};

}  // namespace search
