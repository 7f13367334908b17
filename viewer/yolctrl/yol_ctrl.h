// The playback control YolCtrl: a windowed control with a dispatch interface of its own
// (yol_methods.h) and the events interface _DYolCtrlEvents, built on the viewer control's
// engine and display, which it holds as an inner object and drives through its methods.
//
// A connection purpose (search 0, live 1, backup 2) is one engine site whose number is
// the purpose; its streams are the device's channels. The direct device connection
// (ConnectDevice, yol_direct.cpp) is one more site, logged in with the id "sdvr", that
// searches, plays and backs up all channels at once and reports through Notify. The site's session is made with the
// purpose as its mode and without retries of its own: the program's workers retry. The
// screens show channel k on screen k; the channel masks choose which site they show.
//
// Threads: every event is fired on the control's window thread. Methods may come from any
// thread; the control's own state is under its lock, which is never held while an event
// is fired or the inner control is called.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ax/control_window.h"
#include "platform/com/com.h"
#include "platform/com/connpoint.h"
#include "platform/mutex.h"
#include "platform/win/mmtimer.h"
#include "platform/win/window.h"
#include "viewer/display/screen_stats.h"
#include "viewer/protocol/protocol.h"
#include "viewer/yolctrl/backup_file.h"
#include "viewer/yolctrl/yol_methods.h"
#include "viewer/yolctrl/yolctrl_ids.h"

class AxEventSink;

namespace vms {
class Cvms_ctrl;
}

namespace yol {

constexpr int kPurposes = 3;
constexpr int kChannels = 16;
// A purpose and a channel in range.
inline bool PurposeOk(LONG p) { return p >= 0 && p < kPurposes; }
inline bool ChannelOk(LONG ch) { return ch >= 0 && ch < kChannels; }
// SetVolume's scale (the program's volume bar); the device players have 0..15.
constexpr LONG kFullVolume = 100;
// The engine site of the direct device connection.
constexpr int kDirectSite = kPurposes;

class CYolCtrl final : public IDispatch,
                       public IConnectionPointContainer,
                       public IControlWindow,
                       public IVmsScreenStats,
                       public Window {
 public:
  CYolCtrl();
  ~CYolCtrl() override;

  // IUnknown
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // IDispatch
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT, LCID, void** info) override;
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT* argErr) override;
  // IConnectionPointContainer
  HRESULT EnumConnectionPoints(void** out) override;
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override;
  // IControlWindow
  HRESULT CreateControlWindow(HWND parent, void* nativeParent, const RECT& rc, HWND* created) override;
  HRESULT DestroyControlWindow() override;
  HRESULT SetObjectRect(const RECT& rc) override;
  // IVmsScreenStats
  HRESULT GetScreenStats(LONG screen, VmsScreenStats* out) override;

  // The methods.
#define YOL_DECLARE(id, name, params) HRESULT name params;
  YOL_METHOD_LIST(YOL_DECLARE)
#undef YOL_DECLARE

  // The inner viewer control, for tests.
  vms::Cvms_ctrl* InnerForTest() { return m_inner; }

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  enum class Phase { Idle, Connecting, LoggedIn };
  // One purpose's site: the channels asked for and those reported connected, and the
  // device it connects to.
  struct PurposeSite {
    Phase phase = Phase::Idle;
    uint32_t wanted = 0;
    uint32_t connected = 0;
    std::u16string address;
    LONG port = 0;
  };
  // The daylight saving that the search site's day search last told (reply 36 of channel
  // 0: its begin and end, 0 for none) and the device that told it. A backup connection
  // searches nothing: its files are named by the wall clock with what the search told of
  // the same device.
  struct SearchedDst {
    std::u16string address;
    LONG port = 0;
    LONG begin = 0;
    LONG end = 0;
  };

  void Fire(DISPID id, std::initializer_list<LONG> args);
  void OnInnerEvent(DISPID id, const std::vector<LONG>& args);
  void OnSiteStatus(int purpose, LONG status);
  void OnChannelUp(int purpose, int channel);
  void PollPlayTimes();
  // The screens of played channels that have nothing more to play show no picture.
  void ClearEndedScreens();
  // Once a second: Notify kNotifyFrameRate with the shown channel's rates.
  void PollFrameRate();
  // The site and channel of the selected screen's picture (-1, -1 none).
  void ShownStream(LONG* site, LONG* channel);
  // A play request of a site's channels: one that holds the shown channel's picture still
  // (stop, pause, a step) has the next rate report tell 0 at once, and the count after it
  // start from the request, so that no picture received before it is told as shown now.
  void RestartFrameRate(LONG site, uint32_t channels, LONG command);
  void ForgetPlayTimes(uint32_t channels);
  void StopTimer();
  // The logged-in site whose device facts the getters give (search, live, backup), or -1.
  int FactsSite();
  bool LoggedIn(int purpose);
  // The daylight-saving flag of the live site's last status (2: the repeated hour), 0
  // without a live site.
  LONG LiveDlsFlag();
  // Binds screen k to channel k of the purpose's (or the direct connection's) site for
  // each bit of the mask (other screens unbound); 0.
  LONG ShowMask(int purpose, uint32_t mask);
  // Stores and draws a status text (line 0 or 1); the inner control's result.
  LONG ShowStatus(int line, BSTR text);
  // Binds the channel's screen to the site's channel, or leaves it unbound, with the
  // channel's title.
  void BindChannelScreen(int channel, int site);
  void UnbindChannelScreen(int channel);
  void ShowChannelTitle(int channel);
  // The device's channel mask bounded to its channel count.
  uint32_t BoundMask(int purpose, uint64_t mask);

  // Live, audio, PTZ, alarm and status (yol_live.cpp).
  // The site that device commands go to: the live site, else the one of the device facts;
  // -1 when none is logged in.
  int CommandSite();
  // The inner control's reply events of the live and device commands; false for others.
  bool OnLiveEvent(LONG code, LONG channel, LONG value);
  // Fires ChannelStatus for each connected channel whose status record changed.
  void PollChannelStatus();
  LONG ApplyVolume();

  // Remote backups (yol_backup.cpp): one writer thread per running channel.
  struct BackupJob;
  unsigned BackupProc(int channel, BackupJob& job);
  // Ends the channel's writer (the range done, or stopped) and waits for its thread; the
  // status it ended with, or 1 when none ran. With report, a channel whose writer had not
  // posted its end ends with BackupChannelDone (kBackupConnectionLost), so that the
  // program's run does not wait for an end that never comes.
  int EndBackup(int channel, bool stop, bool report = false);
  void EndAllBackups(bool report);
  // Ends a writer taken out of its run as EndBackup describes (channel: the one it wrote).
  void EndJob(BackupJob& job, int channel, bool stop, bool report);
  void OnBackupMessage(int channel, int code, LONG value);
  void OnBackupDone(int channel, int status);
  void PollBackupTimes();
  // Keeps the daylight saving of the search site's day search of channel 0 (window thread).
  void NoteSearchedDst();

  // The direct device connection (yol_direct.cpp).
  struct Direct;
  bool DirectLoggedIn();
  void OnDirectEvent(LONG code, LONG channel, LONG value);
  void OnDirectStatus(LONG status);
  void OnDirectDayInfo(int channel, LONG status);
  void PollDirect();
  // Ends the direct backup's writer and waits for its thread: stop drops what is queued,
  // otherwise the queue is written first. With report, a writer that had not posted its
  // end ends with Notify 35 (kBackupConnectionLost), as EndBackup does. The channel it ran
  // on, or -1 when none ran.
  int EndDirectBackup(bool stop, bool report = false);
  void OnDirectBackupDone(int channel, int status);
  void ShowAgain(int channel);
  void ForgetDirect();
  // The site whose recordings the screens play: the direct connection's while it is
  // logged in, else the search purpose's.
  int PlayedSite();
  // The screens bound to the direct connection's channels now (ShowMask); those to bind,
  // which leave out a running backup's channel: its pictures are the writer's alone.
  uint32_t NoteDirectShown(uint32_t mask);

  std::atomic<ULONG> m_refs{0};
  ConnectionPoint m_events;
  vms::Cvms_ctrl* m_inner = nullptr;  // one reference, from construction to destruction
  AxEventSink* m_innerSink = nullptr;
  PeriodicTimer m_pollTimer;

  Mutex m_lock;  // guards what follows
  PurposeSite m_sites[kPurposes] GUARDED_BY(m_lock);
  SearchedDst m_searchedDst GUARDED_BY(m_lock);  // written on the window thread only
  LONG m_lastPlayTime[kChannels] GUARDED_BY(m_lock) = {};
  // Played channels whose recordings ended in the play direction (message 32), until they
  // are asked to play again.
  uint32_t m_ended GUARDED_BY(m_lock) = 0;
  std::u16string m_statusText[2] GUARDED_BY(m_lock);
  // The channels' titles: a screen bound again shows its channel's title.
  std::u16string m_titles[kChannels] GUARDED_BY(m_lock);
  LONG m_backupFormat GUARDED_BY(m_lock) = 0;
  std::unique_ptr<BackupJob> m_backups[kChannels] GUARDED_BY(m_lock);
  LONG m_volume GUARDED_BY(m_lock) = kFullVolume;  // SetVolume's 0..kFullVolume
  bool m_muted GUARDED_BY(m_lock) = false;
  // The status record last fired per purpose and channel.
  struct FiredStatus {
    bool fired = false;
    vmsproto::StatusRecord record;
    int32_t disk = 0;
  };
  FiredStatus m_firedStatus[kPurposes][kChannels] GUARDED_BY(m_lock);
  LONG m_lastBackupTime[kChannels] GUARDED_BY(m_lock) = {};
  // The files of each channel's last backup run (remote or direct) with the recorded time
  // each holds: a run that failed or lost its connection leaves them partial.
  std::vector<BackupFileLength> m_backupFiles[kChannels] GUARDED_BY(m_lock);
  std::unique_ptr<Direct> m_direct PT_GUARDED_BY(m_lock);  // the object lives as long as the control
  // The shown channel's counts at the last rate report (window thread only).
  struct RateBase {
    uint64_t tick = 0;
    LONG site = -1, channel = -1;
    uint64_t units = 0, bytes = 0;
    bool still = false;  // the picture was held still since: the next report tells 0
  } m_rateBase;
};

// Window messages of the control to itself.
constexpr UINT UM_YOL_CHANNEL_UP = WM_USER + 300;    // wParam purpose, lParam channel
constexpr UINT UM_YOL_CHANNEL_DOWN = WM_USER + 301;  // wParam channel, lParam 1: a live channel
constexpr UINT UM_YOL_POLL = WM_USER + 302;          // the play-time poll
constexpr UINT UM_YOL_BACKUP_DONE = WM_USER + 303;   // wParam channel, lParam status
constexpr UINT UM_YOL_DIRECT_NOTIFY = WM_USER + 304;  // wParam the Notify code, lParam its first value
constexpr UINT UM_YOL_DIRECT_BACKUP_DONE = WM_USER + 305;  // wParam channel, lParam status

}  // namespace yol
