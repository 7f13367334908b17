// COmbrelDlg: the search program's one main window. A frameless 1024 x 768 dialog that
// hosts the playback control YolCtrl (child 1000) and carries the split and channel
// buttons, the month calendar, the time line with its hour labels, the transport buttons,
// the volume bar and the window buttons. It connects through the three connect workers,
// searches a month and a day, plays the recordings and follows the jump message that the
// monitoring clients post to its title.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/core/util/systemtime.h"
#include "platform/win/window.h"
#include "search/backup_rules.h"
#include "search/connect_workers.h"
#include "search/ptz_panel.h"
#include "search/search_menu.h"
#include "search/snapshot_files.h"
#include "search/search_logic.h"
#include "search/search_start.h"
#include "search/yol_control.h"

namespace client {
class CxSkinButton;
class CWaitBox;
class CCalWnd;
}  // namespace client

namespace search {

class CSearchSlider;
class CDlgIPCamSetup;
class CHourLabels;
class CVolumeBar;
class CDlgAviBackup;
class CGradientProgressCtrl;

// Control ids of the dialog's buttons.
enum SearchControlId : int {
  IDC_CONNECT = 1001,
  IDC_AUDIO = 1004,
  IDC_RECORD = 1005,
  IDC_LIVE_PAUSE = 1006,
  IDC_CAPTURE = 1007,
  IDC_VOLUME = 1022,
  IDC_EXIT_SMALL = 1023,
  IDC_MAXIMIZE = 1024,
  IDC_MINIMIZE = 1025,
  IDC_SEARCH = 1026,
  IDC_CH1 = 1029,  // .. 1044
  IDC_SPLIT4 = 1045,
  IDC_SPLIT9 = 1046,
  IDC_SPLIT16 = 1047,
  IDC_PROGRESS = 1127,
  IDC_ALARM = 1128,
  IDC_REW = 1130,
  IDC_REW_JUMP = 1131,
  IDC_REW_FRAME = 1132,
  IDC_PLAY = 1133,
  IDC_FF_FRAME = 1134,
  IDC_TIME_SEARCH = 1135,
  IDC_FF_JUMP = 1140,
  IDC_FF = 1141,
  IDC_FULL_SCREEN = 1160,
  IDC_SPLIT10 = 1161,
  IDC_GO_BACK = 1188,
  IDC_MARK_IN = 2017,
  IDC_MARK_OUT = 2018,
  IDC_PB = 2019,
};

// The tray icons of a live connection and of the reset dialog.
inline constexpr int kTrayIconConnected = 165;
inline constexpr int kTrayIconIdle = 128;

// The frame-rate line's message: wParam frames per second, lParam bytes per second.
inline constexpr UINT UM_SEARCH_FRAME_RATE = kWmUser + 117;
// The Connect button back to "Connect".
inline constexpr UINT UM_SEARCH_CONNECT_BUTTON = kWmUser + 110;
// Ask each channel's name after pumping messages for a second.
inline constexpr UINT UM_SEARCH_CHANNEL_NAMES = kWmUser + 206;
// The control's option (lParam).
inline constexpr UINT UM_SEARCH_SET_OPTION = kWmUser + 281;
// The channel status messages (lParam: the channel's bit or the whole mask).
inline constexpr UINT UM_SEARCH_SENSOR = kWmUser + 114;
inline constexpr UINT UM_SEARCH_MOTION = kWmUser + 115;
inline constexpr UINT UM_SEARCH_ALARM = kWmUser + 116;
inline constexpr UINT UM_SEARCH_VIDEO_BACK = kWmUser + 118;
inline constexpr UINT UM_SEARCH_VIDEO_LOST = kWmUser + 119;

// The disconnect wait box: a caption-less box with one text of three kinds.
class CEndWaitDlg {
 public:
  enum Kind { kShutdown = 0, kDisconnect = 1, kClosingBackup = 2 };
  explicit CEndWaitDlg(QWidget* owner);
  ~CEndWaitDlg();
  // Shows the box with the kind's text (another kind keeps the text shown before).
  void Show(int kind);
  bool Hide();
  bool Shown() const { return m_shown; }
  QString Text() const;
  // The modal form: shows the kind's text and returns after 1500 ms.
  static void RunModal(QWidget* owner, int kind);

 private:
  std::unique_ptr<client::CWaitBox> m_box;
  QString m_text;
  bool m_shown = false;
};

class COmbrelDlg : public QWidget, public ConnectHost {
  Q_OBJECT

 public:
  // control: a stand-in for the playback control (tests); nullptr hosts the real one.
  explicit COmbrelDlg(const StartItems& start, YolControl* control = nullptr,
                      ConnectTiming timing = {}, QWidget* parent = nullptr);
  ~COmbrelDlg() override;

  // The set-up (OnInitDialog): the control, the controls, the reset, the command line's
  // connection and the title.
  void InitDialog();

  // The window of the platform layer that receives the dialog's messages.
  HWND MessageWindow() const;
  // The window that holds the title other processes find; it takes only the jump message
  // and bring-to-front.
  HWND TitleWindow() const;
  QString Title() const { return m_title; }
  bool TitlePublished() const { return m_titlePublished; }

  // Handles one of the dialog's messages (UI thread).
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // Handles one event of the control (UI thread).
  void OnControlEvent(DISPID id, const std::vector<LONG>& args);

  // State, for the tests and the exit path.
  int Mode() const { return m_mode; }
  int PlayState() const { return m_playState; }
  int View() const { return m_view; }
  int CurrentChannel() const { return m_currentChannel; }
  int RequestedChannel() const { return m_requestedChannel; }
  int64_t ShownPlayTime() const { return m_shownPlayTime; }
  QString ShownTimeText() const;
  SYSTEMTIME CurrentDate() const { return m_currentDate; }
  uint16_t IFrameFlags() const { return m_iframeFlags; }
  CSearchConnect& Connections() { return *m_connect; }
  CSearchSlider& Slider() { return *m_slider; }
  CHourLabels& HourLabels() { return *m_labels; }
  CVolumeBar& Volume() { return *m_volume; }
  client::CxSkinButton* Button(int id) const;
  QWidget* VideoArea() const { return m_video; }
  bool Closing() const { return m_closing; }
  std::vector<int64_t> MarkedDays() const { return m_markedDays; }
  int64_t CalendarTime() const;

  // Buttons and commands.
  void SelectChannel(int n);
  void OnSplit(int screens);
  void OnChannelFilter(int entry);
  void OnPlay();
  void OnFastForward();
  void OnRewind();
  void OnFrameStep(int code);
  void OnMinuteJump(int code);
  void OnConnectButton();
  void OnSearchButton();
  void OnPbButton();
  void OnTimeSearchButton();
  void OnMarkIn();
  void OnMarkOut();
  void OnGoBack();
  void OnFullScreen();
  void OnMaximize();
  void OnExit();
  void OnCalendarNotify(bool monthChanged);
  void OnVolumeChanged();
  void OnSliderReleased();
  // The Recording button: the backup dialog with the marked range in search mode, else
  // the local recording flag.
  void OnRecording();

  // The backup (search/backup_run.cpp).
  CDlgAviBackup* BackupDialog() const;
  const BackupRecord& Backup() const { return m_backup; }
  bool LocalRecording() const { return m_localRecording; }
  // The main dialog's progress bar (1127).
  int ProgressValue() const;

  // Tools (search_tools.cpp): snapshot, print, lock, remote setup, the right-click menu,
  // the PTZ panel, live pause, audio, microphone, alarm and the channel status.
  // The snapshot request shared by capture and print: the shown picture as a BMP at path.
  void SaveControlSnapshot(const QString& path);
  void OnCapture();
  void OnPrint();
  void OnLock();
  void OnRemoteSetup();
  // "IFrame Only": for a recorder of family 1 with protocol version 12 or more in search
  // mode, every channel's key-frames-only flag toggles (all set: all cleared; else all set)
  // and playback goes on with the new flags.
  void OnIFrameOnly();
  void OnMenuCommand(int id);
  std::vector<MenuItemState> ContextMenu() const;
  void ShowContextMenu(const QPoint& globalPos);
  void OnPtzGroup(int group);
  void OnPtzPress(int buttonId);
  void OnPtzRelease(int buttonId);
  void OnPtzButton(int buttonId);
  void OnPtzRepeatTick(uint64_t now);
  void PtzCommand(int channel, int code, int value);
  void OnLivePause();
  void OnAudioButton();
  void OnMicrophone();
  void OnAlarmButton();
  void OnAudioState(int state);
  void OnChannelStatus(const std::vector<LONG>& a);
  LRESULT OnFrameRate(WPARAM framesPerSecond, LPARAM bytesPerSecond);
  bool IsLocked() const { return m_locked; }
  QString LockPassword() const { return m_lockPassword; }
  bool LivePaused() const { return m_livePause; }
  bool AudioOn() const { return m_audioOn; }
  bool MicrophoneOn() const { return m_mic; }
  bool AlarmOut() const { return m_alarmOut; }
  uint32_t VideoLostMask() const { return m_videoLostMask; }
  uint32_t SensorMask() const { return m_sensorMask; }
  uint32_t MotionMask() const { return m_motionMask; }
  uint32_t AlarmMask() const { return m_alarmMask; }
  int DiskUse() const { return m_diskUse; }
  CPtzState& Ptz() { return m_ptz; }
  CPtzRepeat& PtzRepeat() { return m_ptzRepeat; }
  QString PtzNumberText() const;
  QString FrameRateText() const;
  CSystemTray& Tray() { return m_tray; }
  // The folder Remote Setup loads the outside setup tool from (the program's folder).
  void SetProgramDirectory(const QString& dir) { m_programDir = dir; }
  // Shows a device's web setup page (the program sets CDlgIPCamSetup here).
  void SetWebSetupOpener(std::function<void(const QUrl&)> open) { m_openWebSetup = std::move(open); }

  // ConnectHost.
  void PostDialogMessage(UINT msg, LPARAM lParam) override;
  void ShowStatusText(const QString& text) override;
  void HideWaitBox() override;
  bool WaitBoxShown() const override;
  void SearchConnectEnded() override;
  // Binds the control's screens of the current view to the played channels.
  void BindPlayedScreens();
  void BackupChannelsReady() override;
  void BackupCannotStart() override;

 signals:
  void closed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateToolControls();
  void PlaceToolControls(int cw, int ch);
  bool RepeatedHourMark();
  int64_t NowWallClock() const;
  bool AnyChannelConnected();
  void ShowPtzNumber(int number);
  class DialogWindow;
  class ForeignWindow;

  YolControl& Ctrl() { return *m_control; }
  LONG Call(DISPID id, std::initializer_list<LONG> args = {});
  void CreateControls();
  void PlaceMainAreas(int cw, int ch);
  void ShowModeControls();
  void SetTitle();
  void SetMode(int mode);
  void ResetToStopped();
  void EnterSearch();
  void OnLiveSetup();
  void OnReset(int reason);
  void OnSearchSetup();
  void OnMonthResult(LONG mask);
  void MarkCalendar(LONG mask);
  void StartDaySearch();
  void OnDayResult();
  void OnPlayTimeShown(int64_t t);
  void OnJump(int64_t t, int64_t channel);
  void Seek();
  void OnSeekTick();
  void OnPlaybackEnded(int status);
  void OnMonthSearchDone(int channel, int status);
  void OnDaySearchDone(int channel, int status);
  void OnNotify(int code, LONG p1, LONG p2);
  void OnViewChanged();
  void OnPlaybackRefused();
  void StartPlaybackAt(int channel, int64_t time, int command, uint64_t mask);
  void PausePlayback();
  void ResetTransportImages();
  void LayoutChannelButtons(int channels);
  void SetButtonSelected(int id, bool selected);
  void ClearSplitAndChannelSelection();
  uint64_t SplitMaskOfControl();
  int TransportChannel();
  void ApplySpeedLimitOfView();
  int64_t PositionTime(int p, TimeOfDay* tod = nullptr);
  int64_t DstCorrected(int64_t t, int position);
  void SetShownTimeText(const SYSTEMTIME& st, bool repeatedPrime);
  void SetCalendarDate(const SYSTEMTIME& date);
  SYSTEMTIME CalendarDate() const;
  int ChannelCount() const;
  int ExtraCount() const;
  int DeviceClass() const;
  int ProtocolVersion();
  bool Locked() const { return m_locked; }
  void OnBackupStart();
  void OnBackupEnd();
  void StartNextRemoteBackup();
  void OnBackupTime(int channel, int64_t t);
  void OnBackupChannelDone(int channel, int status);
  void OnDirectBackupUnits(LONG value);
  void OnDirectBackupPosition(LONG position);
  void OnDirectBackupChannelDone(int status);
  // The disk use of a channel status report, shown in the progress bar.
  void OnDiskUse(LONG value);

  // The control.
  std::unique_ptr<YolDispatchControl> m_ownControl;
  YolControl* m_control;
  std::unique_ptr<CSearchConnect> m_connect;
  std::unique_ptr<DialogWindow> m_window;
  std::unique_ptr<ForeignWindow> m_foreign;

  // Start items.
  StartItems m_start;
  QString m_title;
  bool m_titlePublished = false;

  // Widgets.
  QWidget* m_video = nullptr;
  CSearchSlider* m_slider = nullptr;
  CHourLabels* m_labels = nullptr;
  CVolumeBar* m_volume = nullptr;
  client::CCalWnd* m_calendar = nullptr;
  QLabel* m_timeText = nullptr;   // static 1115
  QLabel* m_siteText = nullptr;   // static 1116
  QComboBox* m_channelList = nullptr;  // 1020
  std::vector<std::pair<int, client::CxSkinButton*>> m_buttons;
  std::unique_ptr<CEndWaitDlg> m_waitBox;
  CGradientProgressCtrl* m_progress = nullptr;  // 1127
  QPointer<CDlgAviBackup> m_backupDlg;
  BackupRecord m_backup;
  int m_busyBackupRepeats = 0;
  int m_diskUse = 0;
  QTimer m_clockTimer;
  QTimer m_seekTimer;

  // Dialog state.
  int m_mode = 0;
  int m_view = 1;
  int m_currentChannel = 0;
  int m_playState = 0;
  bool m_locked = false;
  bool m_closing = false;
  bool m_fullScreen = false;
  bool m_maximized = false;
  QRect m_fullScreenRect, m_maximizedRect;
  bool m_layoutDone = false;
  bool m_localRecording = false;
  bool m_playbackRefused = false;
  bool m_deviceSupportsCommands = true;
  bool m_noPicture = false;
  bool m_directConnectStarted = false;
  bool m_searchBusy = false;
  bool m_keepCalendarView = false;
  bool m_startAtMidnight = false;
  bool m_markIn = false, m_markOut = false;
  bool m_playbackMaskPending = false;
  uint16_t m_iframeFlags = 0;
  SYSTEMTIME m_currentDate{};
  int64_t m_lastPlayTime = 0;      // last reported play time
  int64_t m_shownPlayTime = 0;
  int64_t m_holdTime = 0;
  bool m_hold = false;
  bool m_ignoreNextReport = false;
  bool m_reportsMoveDisplay = true;
  bool m_skipOnce = false;
  bool m_seekPending = false;
  uint64_t m_seekTick = 0;
  int64_t m_lastSliderTime = 0;
  bool m_repeatedHourFlag = false;
  bool m_secondPass = false;
  int m_requestedChannel = -1;
  int64_t m_requestedTime = 0;
  int m_dayResults = 0;
  int m_busyMonthRepeats = 0;
  int m_busyDayRepeats = 0;
  DstDayInfo m_dst;
  int64_t m_dstStart = 0, m_dstEnd = 0;
  std::vector<int64_t> m_markedDays;
  uint64_t m_lastPlayPress = 0, m_lastJumpForward = 0, m_lastJumpBackOrStep = 0, m_lastPbPress = 0;
  bool m_playPressed = false, m_jumpForwardPressed = false, m_stepPressed = false,
       m_pbPressed = false;
  QPoint m_dragOffset;
  bool m_dragging = false;

  // Tools.
  PrivateSnapshotFile m_captureFile{QStringLiteral("capture.bmp")};
  QString m_programDir;
  std::function<void(const QUrl&)> m_openWebSetup;
  QString m_lockPassword;
  bool m_livePause = false;
  bool m_audioOn = true;
  int m_savedVolume = 0;
  bool m_mic = false;
  bool m_alarmOut = false;
  bool m_alarmSupported = false;
  uint32_t m_videoLostMask = 0, m_sensorMask = 0, m_motionMask = 0, m_alarmMask = 0;
  CPtzState m_ptz;
  CPtzRepeat m_ptzRepeat;
  QTimer m_ptzRepeatTimer;
  QWidget* m_ptzPanel = nullptr;
  QLabel* m_ptzNumber = nullptr;  // 1155
  QLabel* m_fpsLine = nullptr;    // 1147
  QWidget* m_eventList = nullptr; // 1021
  CSystemTray m_tray;
};

}  // namespace search
