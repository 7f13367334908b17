// The search program's connections: one channel connection at a time, made by three
// workers (live view, search, backup), and the control's connection events.
//
// Each worker is a thread of the platform layer, woken by a UI timer (first after
// firstWakeMs, then every wakeMs) or at once by channel 0's connection. It connects
// channel 0, then, once the device's channel count is known, every channel still missing,
// and ends when all are connected or after five wakes without any connected channel. The
// control belongs to the UI thread: every call a worker makes into it is sent to a window
// of the UI thread and made there. The state both sides use is kept under one lock, held
// only for the access itself. A worker is stopped on the UI thread with a pumping wait, so
// that a call it is making through the UI thread can finish.
#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/mutex.h"
#include "platform/win/thread.h"
#include "platform/win/window.h"

Q_DECLARE_LOGGING_CATEGORY(lcSearch)

namespace search {

class PlaybackControl;

// The dialog's private window messages (WM_USER + n).
inline constexpr UINT kWmUser = 0x0400;
inline constexpr UINT UM_SEARCH_CALENDAR_MARKS = kWmUser + 100;
inline constexpr UINT UM_SEARCH_CHANNEL_MASKS = kWmUser + 101;
inline constexpr UINT UM_SEARCH_DAY = kWmUser + 102;
inline constexpr UINT UM_SEARCH_LIVE_SETUP = kWmUser + 104;
inline constexpr UINT UM_SEARCH_RESET = kWmUser + 105;
inline constexpr UINT UM_SEARCH_RESET_BUTTONS = kWmUser + 106;
inline constexpr UINT UM_SEARCH_MONTH_RESULT = kWmUser + 107;
inline constexpr UINT UM_SEARCH_DAY_RESULT = kWmUser + 108;
inline constexpr UINT UM_SEARCH_PLAYBACK_REFUSED = kWmUser + 109;
inline constexpr UINT UM_SEARCH_SETUP = kWmUser + 111;
inline constexpr UINT UM_SEARCH_PLAY_TIME = kWmUser + 112;
inline constexpr UINT UM_SEARCH_NOTIFY = kWmUser + 150;
inline constexpr UINT UM_SEARCH_CLOCK = kWmUser + 201;
inline constexpr UINT UM_SEARCH_SEEK_TICK = kWmUser + 203;
inline constexpr UINT UM_SEARCH_PLAY = kWmUser + 207;
inline constexpr UINT UM_SEARCH_GOTO = kWmUser + 209;
inline constexpr UINT UM_SEARCH_SLIDER_SEEK = kWmUser + 280;
inline constexpr UINT UM_SEARCH_UNSUPPORTED = kWmUser + 301;
// A call a worker asks the UI thread to make (wParam: the std::function to run).
inline constexpr UINT UM_SEARCH_RUN_ON_UI = kWmUser + 500;
// What the connections tell their owner's window, sent on the UI thread and taken at once:
// a worker ended (wParam: its Purpose; the wait box goes); the search connections are
// complete outside a backup (the search set-up follows unless the wait box is shown); the
// backup worker has every channel, or it gave up (or the network went during a backup).
inline constexpr UINT UM_SEARCH_CONNECT_ENDED = kWmUser + 510;
inline constexpr UINT UM_SEARCH_SEARCH_CONNECTED = kWmUser + 511;
inline constexpr UINT UM_SEARCH_BACKUP_READY = kWmUser + 512;
inline constexpr UINT UM_SEARCH_BACKUP_CANNOT_START = kWmUser + 513;

// Reasons of UM_SEARCH_RESET besides the refusal table's.
inline constexpr int kResetReasonLost = 2;
inline constexpr int kResetReasonFailed = 23;
inline constexpr int kResetReasonConnectLimit = 25;
inline constexpr int kResetReasonRemotePriority = 30;

// The refusal codes that RtspConnectFailed reports.
inline constexpr int kRefuseUnauthorized = -1;
inline constexpr int kRefuseConnectLimit = -4;
inline constexpr int kRefuseLocalPriority = -5;
inline constexpr int kRefuseRemotePriority = -6;

// Restarts of the live worker after refusals -1 and -5 without a connection between them.
inline constexpr int kMaxLiveRestarts = 5;
// Wakes without any connected channel after which a worker gives up.
inline constexpr int kMaxTries = 5;

enum class Purpose { kLive, kSearch, kBackup };

struct ConnectTiming {
  unsigned firstWakeMs = 100;
  unsigned wakeMs = 4000;
  unsigned liveSettleMs = 500;   // after the live worker drops old connections
  unsigned backupPollMs = 100;   // while the backup worker waits for the old ones to go
  unsigned channelGapMs = 10;    // between the backup worker's connections
};

// The connection data of the site.
struct SiteConnection {
  QString siteName;
  QString address;
  QString userId;
  QString password;
  int port = 0;
};

class CSearchConnect : public QObject {
 public:
  // The window that carries the workers' calls to the UI thread; made on the calling
  // (UI) thread. owner: the window of the UI thread that takes the dialog's messages and
  // those above (UM_SEARCH_CONNECT_ENDED ...); the connections tell it, and ask nothing of
  // it. They show their status texts on the control.
  CSearchConnect(PlaybackControl& control, HWND owner, ConnectTiming timing = {});
  ~CSearchConnect() override;
  CSearchConnect(const CSearchConnect&) = delete;
  CSearchConnect& operator=(const CSearchConnect&) = delete;

  void SetSite(const SiteConnection& site);
  const SiteConnection& Site() const { return m_site; }

  void Start(Purpose p);
  void Stop(Purpose p);
  void StopAll();
  bool Running(Purpose p) const;
  bool AnyRunning() const;
  // Wakes a worker as its timer does (tests).
  void Wake(Purpose p);

  // The address a channel connects to.
  QString ChannelAddress(int channel);

  // Control events of connections (UI thread).
  void OnChannelConnected(int channel);
  void OnRtspDisconnected(int channel);
  void OnNetworkLost(int channel);
  void OnRtspConnectFailed(int channel, int code);
  void OnLiveChannelClosed(int channel);

  // Disconnects channels 0..15 (UI thread).
  void DisconnectAll();

  // Shared state (the lock is held only for each access).
  uint32_t ConnectedMask() const;
  void SetConnectedMask(uint32_t mask);
  int ChannelCount() const;
  void SetChannelCount(int n);
  int ExtraChannelCount() const;
  void SetExtraChannelCount(int n);
  int DeviceClass() const;
  void SetDeviceClass(int c);
  int ProtocolVersion() const;
  int AlarmSupport() const;
  void SetAlarmSupport(int support);
  bool LinkUp() const;
  void SetLinkUp(bool up);
  int LastConnectError() const;
  void SetLastConnectError(int code);
  bool Quit() const;
  void SetQuit();
  int TryCount(Purpose p) const;

  // Dialog state the event handlers read (UI thread only).
  int mode = 0;
  int connectKind = 0;
  bool backupRunning = false;
  bool backupFailed = false;
  bool backupDialogOpen = false;
  // A backup's connections are going, before the search connections come back: their
  // ends are expected.
  bool backupEnding = false;

 private:
  struct Worker {
    std::unique_ptr<Thread> thread;
    std::unique_ptr<Event> stop;
    std::unique_ptr<Event> wake;
    std::atomic<bool> running{false};
    int tries = 0;  // under m_lock
    QTimer timer;
  };

  class UiWindow : public Window {
   public:
    ~UiWindow() override {
      if (Handle()) Destroy();
    }
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;
  };

  Worker& W(Purpose p) { return m_workers[static_cast<int>(p)]; }
  const Worker& W(Purpose p) const { return m_workers[static_cast<int>(p)]; }
  // Runs fn on the UI thread (at once when called there).
  void OnUi(const std::function<void()>& fn);
  // The worker of purpose p; giveUp runs on the UI thread when it gives up.
  unsigned ConnectProc(Purpose p, const std::function<void()>& giveUp);
  void Ended(Purpose p);
  void OnTimer(Purpose p);
  void ConnectMissing(Purpose p, int count, uint32_t mask);
  static uint32_t FullMask(int count);
  // To the owner's window (UI thread): a message posted, and one sent (taken at once).
  void Post(UINT msg, LPARAM lParam);
  void Tell(UINT msg, WPARAM wParam = 0);
  void ShowStatusText(int textId);

  PlaybackControl& m_control;
  const HWND m_owner;
  const ConnectTiming m_timing;
  SiteConnection m_site;
  UiWindow m_window;
  Worker m_workers[3];
  int m_liveRestarts = 0;

  mutable Mutex m_lock;  // guards what follows
  uint32_t m_connected GUARDED_BY(m_lock) = 0;
  int m_channels GUARDED_BY(m_lock) = 0;
  int m_extra GUARDED_BY(m_lock) = 0;
  int m_class GUARDED_BY(m_lock) = 0;
  int m_version GUARDED_BY(m_lock) = 0;
  int m_alarm GUARDED_BY(m_lock) = 0;
  bool m_linkUp GUARDED_BY(m_lock) = false;
  int m_lastError GUARDED_BY(m_lock) = 0;
  bool m_quit GUARDED_BY(m_lock) = false;
};

}  // namespace search
