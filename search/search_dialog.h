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
class CHourLabels;
class CVolumeBar;
class CDlgAviBackup;
class CGradientProgressCtrl;

// Control ids of the dialog's buttons.
enum SearchControlId : int {
  IDC_CONNECT = 1001,
  IDC_RECORD = 1005,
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

  // ConnectHost.
  void PostDialogMessage(UINT msg, LPARAM lParam) override;
  void ShowStatusText(const QString& text) override;
  void HideWaitBox() override;
  bool WaitBoxShown() const override;
  void SearchConnectEnded() override;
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

 private:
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
};

}  // namespace search
