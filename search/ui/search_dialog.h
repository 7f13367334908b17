// COmbrelDlg: the search program's one main window. A frameless 1024 x 768 dialog that
// hosts the playback control YolCtrl (child 1000) and carries the split and channel
// buttons, the month calendar, the time line with its hour labels, the transport buttons,
// the volume bar and the window buttons. It connects through the three connect workers,
// searches a month and a day, plays the recordings and follows the jump message that the
// monitoring clients post to its title.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPixmap>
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
#include "search/core/backup_rules.h"
#include "search/core/backup_run.h"
#include "search/core/connect_workers.h"
#include "search/core/ptz_panel.h"
#include "search/core/search_menu.h"
#include "search/core/snapshot_files.h"
#include "search/core/playback_control.h"
#include "search/core/search_controller.h"
#include "search/core/search_logic.h"
#include "search/core/search_start.h"
#include "search/core/yol_control.h"
#include "viewer/yolctrl/yolctrl_ids.h"

namespace client {
class CxSkinButton;
class CWaitBox;
class CCalWnd;
}  // namespace client

namespace search {

class CSearchSlider;
class CGlyphButton;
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

class COmbrelDlg : public QWidget, public SearchView, public BackupRunView {
  Q_OBJECT

 public:
  // control: a stand-in for the playback control (tests); nullptr hosts the real one.
  explicit COmbrelDlg(const StartItems& start, YolControl* control = nullptr,
                      ControllerTiming timing = {}, QWidget* parent = nullptr);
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

  CSearchController& Controller() { return *m_ctl; }
  const CSearchController& Controller() const { return *m_ctl; }
  // Handles one of the dialog's messages (UI thread).
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) { return m_ctl->OnMessage(msg, wParam, lParam); }
  // Handles one event of the control (UI thread).
  void OnControlEvent(DISPID id, const std::vector<LONG>& args) { m_ctl->OnControlEvent(id, args); }

  // What the controller keeps and the dialog shows (the tests and the exit path read it).
  const SearchState& State() const { return m_ctl->State(); }
  QString ShownTimeText() const;
  CSearchConnect& Connections() { return m_ctl->Connections(); }
  CSearchSlider& Slider() { return *m_slider; }
  CHourLabels& HourLabels() { return *m_labels; }
  CVolumeBar& Volume() { return *m_volume; }
  CGlyphButton* Button(int id) const;
  QWidget* VideoArea() const { return m_video; }
  bool Closing() const { return m_closing; }

  // Buttons and commands.
  void OnConnectButton();
  void OnGoBack();
  void OnFullScreen();
  void OnMaximize();
  void OnExit();
  // The Recording button: the backup dialog with the marked range in search mode, else
  // the local recording flag.
  void OnRecording();

  // The backup (search/backup_window.cpp; the run is CBackupRun).
  CDlgAviBackup* BackupDialog() const;
  const BackupRecord& Backup() const { return m_run->Record(); }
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
  // A system command (Alt+Space opens the window's system menu): 0x0010 is the About box.
  void OnSysCommand(unsigned id);
  void ShowSystemMenu();
  // "IFrame Only": for a recorder of family 1 with protocol version 12 or more in search
  // mode, every channel's key-frames-only flag toggles (all set: all cleared; else all set)
  // and playback goes on with the new flags.
  void OnIFrameOnly() { m_ctl->OnIFrameOnly(); }
  void OnMenuCommand(int id);
  std::vector<MenuItemState> ContextMenu() const;
  void ShowContextMenu(const QPoint& globalPos);
  void OnPtzGroup(int group);
  void OnPtzPress(int buttonId);
  void OnPtzRelease(int buttonId);
  void OnPtzButton(int buttonId);
  void OnPtzRepeatTick(uint64_t now);
  void OnLivePause() { m_ctl->Live(&CLiveControls::OnLivePause); }
  void OnAudioButton();
  void OnMicrophone() { m_ctl->Live(&CLiveControls::OnMicrophone); }
  void OnAlarmButton() { m_ctl->Live(&CLiveControls::OnAlarmButton); }
  CPtzRepeat& PtzRepeat() { return m_ptzRepeat; }
  QString PtzNumberText() const;
  QString FrameRateText() const;
  // The event list (1021) and its 16 x 16 images.
  QWidget* EventList() const { return m_eventList; }
  const std::vector<QPixmap>& EventImages() const { return m_eventImages; }
  CSystemTray& Tray() { return m_tray; }
  // The folder Remote Setup loads the outside setup tool from (the program's folder).
  void SetProgramDirectory(const QString& dir) { m_programDir = dir; }
  // Shows a device's web setup page (the program sets CDlgIPCamSetup here).
  void SetWebSetupOpener(std::function<void(const QUrl&)> open) { m_openWebSetup = std::move(open); }

  // SearchView.
  void Refresh(unsigned parts) override;
  int Volume() const override;
  bool FullScreen() const override { return m_fullScreen; }
  void LeaveFullScreen() override;
  void ShowProgress(int percent) override;
  void HideWaitBox() override;
  bool WaitBoxShown() const override;
  void BackupChannelsReady() override;
  void BackupCannotStart() override;
  void BackupInterrupted() override;
  void OnBackupEvent(DISPID id, const std::vector<LONG>& args) override;
  LRESULT OnViewMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  // BackupRunView.
  bool BackupDialogOpen() const override;
  bool BackupDialogRunning() const override;
  void SetBackupDialogRunning(bool on) override;
  void ShowRunProgress(int percent) override;
  void ShowUnitsProgress(int percent) override;
  void EndBackupDialogLater() override;
  void CloseBackupDialog() override;
  void ShowClosingWaitBox() override;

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
  void RefreshTools();
  bool RepeatedHourMark();
  class ForeignWindow;

  // The move or the sizing by the pointer ends.
  void EndWindowTracking();
  // Enters or leaves full screen, locked or not.
  void SetFullScreen(bool on);
  PlaybackControl& Control() { return *m_playback; }
  void CreateControls();
  void PlaceMainAreas(int cw, int ch);
  void ShowModeControls();
  void SetTitle();
  void ShowTransport();
  void ShowSelection();
  void ShowSiteName();
  void LayoutChannelButtons();
  void SetButtonSelected(int id, bool selected);
  int ChannelCount() const { return m_ctl->Connections().ChannelCount(); }
  int DeviceClass() const { return m_ctl->Connections().DeviceClass(); }
  bool Locked() const { return m_ctl->State().Locked(); }
  void OnBackupStart();

  // The control.
  std::unique_ptr<YolDispatchControl> m_ownControl;
  YolControl* m_control;
  std::unique_ptr<PlaybackControl> m_playback;
  std::unique_ptr<CSearchController> m_ctl;
  std::unique_ptr<CBackupRun> m_run;
  std::unique_ptr<ForeignWindow> m_foreign;

  QString m_title;
  bool m_titlePublished = false;

  // Widgets.
  bool m_controlsReady = false;
  QWidget* m_video = nullptr;
  CSearchSlider* m_slider = nullptr;
  CHourLabels* m_labels = nullptr;
  CVolumeBar* m_volume = nullptr;
  client::CCalWnd* m_calendar = nullptr;
  QLabel* m_timeText = nullptr;   // static 1115
  QLabel* m_siteText = nullptr;   // static 1116
  QComboBox* m_channelList = nullptr;  // 1020
  std::vector<int64_t> m_shownMarks;   // the calendar's marks
  bool m_marksShown = false;
  std::vector<std::pair<int, CGlyphButton*>> m_buttons;
  std::unique_ptr<CEndWaitDlg> m_waitBox;
  CGradientProgressCtrl* m_progress = nullptr;  // 1127
  QPointer<CDlgAviBackup> m_backupDlg;
  QTimer m_clockTimer;
  QTimer m_seekTimer;

  // Window state.
  bool m_closing = false;
  bool m_fullScreen = false;
  bool m_maximized = false;
  QRect m_fullScreenRect, m_maximizedRect;
  bool m_layoutDone = false;
  // Moving by the background or sizing by the frame without a window manager: where the
  // press was, and the window's place or size then.
  QPoint m_pressedAt;
  bool m_dragging = false;
  QPoint m_dragStart;
  FrameHit m_sizing = FrameHit::kClient;  // the edges held
  QSize m_sizeFrom;

  // Tools.
  PrivateSnapshotFile m_captureFile{QStringLiteral("capture.bmp")};
  QString m_programDir;
  std::function<void(const QUrl&)> m_openWebSetup;
  int m_savedVolume = 0;
  CPtzRepeat m_ptzRepeat;
  QTimer m_ptzRepeatTimer;
  QWidget* m_ptzPanel = nullptr;
  QLabel* m_ptzNumber = nullptr;  // 1155
  QLabel* m_fpsLine = nullptr;    // 1147
  QWidget* m_eventList = nullptr; // 1021
  std::vector<QPixmap> m_eventImages;  // its image list
  CSystemTray m_tray;
};

}  // namespace search
