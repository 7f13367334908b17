// The main window of the client: a ribbon of categories with panels of buttons, the view
// in the middle, a status bar with the decoding rate and the processor load, the timers
// that drive the client's periodic work, and the handlers of the loader thread's messages.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <memory>

#include "client/core/app/bus_sql.h"
#include "client/core/app/event_store.h"
#include "client/core/app/program_starter.h"
#include "client/core/app/ui_links.h"
#include "client/core/app/yolpro_app.h"
#include "client/ui/commands.h"
#include "client/ui/dvr_pane.h"
#include "client/ui/log_pane.h"
#include "client/ui/ptz_pane.h"
#include "client/ui/health_windows.h"
#include "client/ui/panes.h"
#include "client/ui/ribbon.h"
#include "client/widgets/wait_box.h"
#include "platform/win/window.h"

namespace client {

class CYolProDoc;
class CYolProView;

// Processor load from /proc/stat: each Sample gives the busy share since the previous one.
class CpuMeter {
 public:
  // Percent 0..100, or -1 when the counters cannot be read or no time passed.
  double Sample();
  // The busy share in percent of the interval between two "cpu" lines of /proc/stat; -1
  // when either line cannot be read or no time passed.
  static double BusyPercent(const QString& before, const QString& after);

 private:
  QString m_last;
};

class CMainFrame : public QMainWindow, public CFrameHandlers {
 public:
  // Timer 100: site synchronisation, IPS and CPU meters; 101: the selected screen's clock;
  // 102: the start-up group, once.
  static constexpr int kSyncIntervalMs = 1500;
  static constexpr int kClockIntervalMs = 900;
  static constexpr int kStartDelayMs = 1000;
  static constexpr int kMinWidth = 1280;
  static constexpr int kMinHeight = 768;
  static constexpr int kDefaultLook = 216;

  CMainFrame(CYolProApp& app, CYolProDoc& doc);
  ~CMainFrame() override;

  HWND Handle() const { return m_window.Handle(); }
  // The window published under the program's title for the other processes' look-up.
  HWND TitleHandle() const { return m_titleWindow.Handle(); }
  CYolProView* View() const { return m_view; }
  CRibbonBar* Ribbon() const { return m_ribbon; }
  CDVRPane* DvrPane() const { return m_dvrPane; }
  CLogPane* LogPane() const { return m_logPane; }
  CPtzPane* PtzPane() const { return m_ptzPane; }
  CHealthWindows& Health() { return m_health; }
  CRibbonProgress* CpuBar() const { return m_cpuBar; }
  // Starts the timers (the group is loaded one second later) and shows the wait box.
  void StartTimers();
  bool TimersRunning() const { return m_timer100.isActive() && m_timer101.isActive(); }
  void ToggleFullScreen();
  bool IsFullScreen() const { return m_fullScreen; }
  // The closing sequence without the question: takes no more commands, disconnects and
  // saves the layout, stops the loader and the poller. Runs once.
  void Shutdown();
  QString IpsText() const;
  // The wait box's text while it is shown, else "".
  QString WaitText() const;
  // The text of a wait kind: 10..13 their language texts, any other the general one.
  QString WaitKindText(int kind) const;

  // A command of the ribbon, the status bar or a menu.
  void OnCommand(int id);
  // The timers' work, also run by the tests.
  void OnTimer100();
  void OnTimer101();
  // A turn of storing the events kept while the event log could not take them; while it
  // takes them and more are kept, the next turn follows from the event loop.
  void StoreKeptEvents();
  // A processor-time sample in percent: the CPU bar shows it truncated.
  void ShowCpuSample(double percent);
  // Combo box 379: the group names in their order.
  void FillGroupCombo();
  // Multi Monitor n (1..3): starts the secondary client for the group of combo box 379 or
  // brings its window to the front.
  void OpenSecondaryMonitor(int monitor);
  // The group remembered for secondary monitor 1..3, "" when the slot is free.
  QString MonitorGroup(int monitor) const;
  // The title the secondary client of monitor 1..3 publishes when it runs in this client's
  // language.
  QString MonitorWindowTitle(int monitor) const;
  // Every title that window may carry: a secondary takes its language from the settings
  // database as it starts, and a language chosen since this client started is stored there
  // at once. This client's own first.
  QStringList MonitorWindowTitles(int monitor) const;
  // Posts msg to the window of secondary monitor 1..3, in whichever language it runs.
  void PostToMonitorWindow(int monitor, UINT msg);
  // Command 419: the settings dialog, then what its results ask for (settings_command.cpp).
  void RunSettingsDialog();
  // The visual look 210..218: the palette of the window, stored as "ApplicationLook".
  void ApplyLook(int look);
  int Look() const { return m_look; }
  // The look stored in the settings file (the default when none is).
  static int ReadStoredLook();
  static constexpr char kLookKey[] = "ApplicationLook";

  // CFrameHandlers
  void OnOpenGroup() override;
  void OnSetSelectPos(int splitMode, int firstPos) override;
  void OnInitScreenPositions(const int32_t* positions) override;
  void OnReconnectSites() override;
  void OnTreeClear() override;
  void OnTreeAddSite(const QString& name) override;
  void OnTreeSiteNote(int site, const QString& note) override;
  void OnTreeAddChannel(int site, const QString& name) override;
  void OnTreeSiteState(int site, bool connected) override;
  void OnTreeRemoveChannels(int site, const QString& name) override;
  void OnLogStatus(int site, int code) override;
  void OnLogChannel(int site, int channel, int code) override;
  void OnWaitDialog(bool show, int textKind) override;
  void OnRefreshHealth() override;
  void OnHealthStatus(int site, const HealthSiteStatus& status) override;
  void OnEventDatagram(const EventDatagram& event) override;
  void OnEventLogSql(const QString& sql) override;
  void OnGroupInfoSql(const QString& sql) override;
  void OnTreePaneShow(bool show) override;
  void OnMonitorClosed(int monitor) override;
  void OnChannelVideoLoss(int site, int channel, bool on) override;

  // The group the client opens: the one shown last time, else the operator's choice.
  QString PickStartGroup();

  // The frame's own commands (main_frame_commands.cpp).
  // The site of the DVR tree's selected item (a channel stands for its site), -1 when
  // there is none or no group is loaded; with message, "Please select a site from site
  // list." when no item is selected.
  int GetTreeSelectedSite(bool message) const;
  // Where the control writes a snapshot: a file in a folder private to this process.
  QString SnapshotTempFile();
  // The web setup page of a site: "" when the site is not connected, its device has no
  // web port or its address is not a host name or address.
  // addressRefused: set when the site's page is not made only for its stored address.
  QUrl WebSetupPage(int site, bool* addressRefused = nullptr) const;
  // The page of a device of class 1, 2 or 3 at address (a host name or an IP address, else
  // the page is empty) and web port.
  static QUrl BuildWebSetupPage(int deviceClass, const QString& address, int webPort);

 protected:
  // The ribbon of a secondary monitor's window: the first three categories without the
  // group, audio-out and microphone panels; no language, monitor or About buttons.
  enum class RibbonKind { Main, Secondary };
  CMainFrame(CYolProApp& app, CYolProDoc& doc, RibbonKind ribbon);

  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // A message another process posted through the published title; only integer messages
  // come this way. The main window takes WM_BRING_TO_FRONT; false for any other.
  virtual bool OnForeignMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // Closing: the main window disconnects its sites and saves the layout before the loader
  // thread stops.
  virtual void SaveLayoutOnClose();
  CYolProApp& App() const { return m_app; }
  CYolProDoc& Doc() const { return m_doc; }
  bool ShutDownStarted() const { return m_shutDown; }
  void SendBusCommand(int code);

 private:
  void BuildRibbon(RibbonKind kind);
  void BuildStatusBar(RibbonKind ribbon);
  void CreatePanes();
  void TogglePane(QWidget* pane);
  void UpdateCommandStates();
  // The commands of main_frame_commands.cpp; false for an id that is none of them.
  bool RunFrameCommand(int id);
  void UpdateFrameCommandStates();
  void OnFindSite();
  void OnRemoteSearch();
  void OnRemoteSetup();
  void OnCapture();
  void OnLanguage();
  void OnAbout();
  void ConnectPanes();

  CYolProApp& m_app;
  CYolProDoc& m_doc;
  FrameMessageWindow m_window;
  // Passes the foreign messages to OnForeignMessage.
  class TitleWindow : public Window {
   public:
    explicit TitleWindow(CMainFrame& frame) : m_frame(frame) {}
    ~TitleWindow() override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

   private:
    CMainFrame& m_frame;
  };
  TitleWindow m_titleWindow;
  CYolProView* m_view = nullptr;
  CBusSqlRunner m_runner;
  CEventStore m_events;
  bool m_keptTurnPosted = false;  // a StoreKeptEvents is on its way to the event loop
  CHealthWindows m_health;
  QTimer m_timer100;
  QTimer m_timer101;
  QTimer m_timer102;
  CRibbonBar* m_ribbon = nullptr;
  CDVRPane* m_dvrPane = nullptr;
  CLogPane* m_logPane = nullptr;
  CPtzPane* m_ptzPane = nullptr;
  QLineEdit* m_findEdit = nullptr;
  QLabel* m_ips = nullptr;
  CRibbonProgress* m_cpuBar = nullptr;
  CpuMeter m_cpu;
  QString m_monitorGroups[3];
  // The end of the secondary client started for each slot, which frees the slot when it
  // ends without its close notice.
  std::unique_ptr<CProcessEndWatch> m_monitorEnds[3];
  CWaitBox* m_wait = nullptr;
  int m_look = kDefaultLook;
  bool m_fullScreen = false;
  bool m_shutDown = false;
  // What was shown when full screen began.
  QRect m_savedGeometry;
  bool m_savedMaximized = false;
  bool m_statusWasVisible = true;
  bool m_dvrWasVisible = true;
  bool m_logWasVisible = false;
  bool m_ptzWasVisible = false;
  // The language last applied by the language command.
  int m_lastLanguage = -1;
  std::unique_ptr<QTemporaryDir> m_snapshotDir;
};

// Creates CMainFrame and its view for CYolProApp::InitInstance.
class CMainWindowFactoryImpl : public CMainWindowFactory {
 public:
  bool CreateFrameAndView(CYolProApp& app, CYolProDoc& doc, UiLinks* links) override;
  void InitialUpdate() override;
  void ShowMainWindow() override;
  CMainFrame* Frame() const { return m_frame.get(); }

 protected:
  // The frame the program shows; another program makes its own.
  virtual std::unique_ptr<CMainFrame> MakeFrame(CYolProApp& app, CYolProDoc& doc);

 private:
  std::unique_ptr<CMainFrame> m_frame;
};

}  // namespace client
