// The main window of the client: a ribbon of categories with panels of buttons, the view
// in the middle, a status bar with the decoding rate and the processor load, the timers
// that drive the client's periodic work, and the handlers of the loader thread's messages.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QTimer>

#include <cstdint>
#include <memory>

#include "client/core/app/bus_sql.h"
#include "client/core/app/event_store.h"
#include "client/core/app/ui_links.h"
#include "client/core/app/yolpro_app.h"
#include "client/ui/wait_box.h"
#include "platform/win/window.h"

namespace client {

class CYolProDoc;
class CYolProView;

// Processor load from /proc/stat: each Sample gives the busy share since the previous one.
class CpuMeter {
 public:
  // Percent 0..100, or -1 when the counters cannot be read or no time passed.
  int Sample();
  // The busy share of the interval between two "cpu" lines of /proc/stat; -1 when either
  // line cannot be read or no time passed.
  static int BusyPercent(const QString& before, const QString& after);

 private:
  QString m_last;
};

class CMainFrame : public QMainWindow, public CFrameHandlers {
 public:
  static constexpr int kSyncIntervalMs = 1500;
  static constexpr int kStatusIntervalMs = 1000;
  static constexpr int kStartDelayMs = 1000;

  CMainFrame(CYolProApp& app, CYolProDoc& doc);
  ~CMainFrame() override;

  HWND Handle() const { return m_window.Handle(); }
  CYolProView* View() const { return m_view; }
  // Starts the timers (the group is loaded one second later).
  void StartTimers();
  void ToggleFullScreen();
  // The closing sequence without the question: disconnects and saves the layout, stops
  // the loader and the poller. Runs once.
  void Shutdown();
  QString IpsText() const;
  // The wait box's text while it is shown, else "".
  QString WaitText() const;
  // The text of a wait kind: 10..13 their language texts, any other the general one.
  QString WaitKindText(int kind) const;

  // CFrameHandlers
  void OnOpenGroup() override;
  void OnSetSelectPos(int splitMode, int firstPos) override;
  void OnInitScreenPositions(const int32_t* positions) override;
  void OnReconnectSites() override;
  void OnTreeClear() override {}
  void OnTreeAddSite(const QString&) override {}
  void OnTreeSiteNote(int, const QString&) override {}
  void OnTreeAddChannel(int, const QString&) override {}
  void OnTreeSiteState(int, bool) override {}
  void OnTreeRemoveChannels(int, const QString&) override {}
  void OnLogStatus(int, int) override {}
  void OnLogChannel(int, int, int) override {}
  void OnWaitDialog(bool show, int textKind) override;
  void OnRefreshHealth() override {}
  void OnHealthStatus(int, const HealthSiteStatus&) override {}
  void OnEventDatagram(const EventDatagram& event) override;
  void OnEventLogSql(const QString& sql) override;
  void OnGroupInfoSql(const QString& sql) override;
  void OnTreePaneShow(bool) override {}
  void OnMonitorClosed(int monitor) override;
  void OnChannelVideoLoss(int, int, bool) override {}

  // The group the client opens: the one shown last time, else the operator's choice.
  QString PickStartGroup();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class FrameWindow : public Window {
   public:
    explicit FrameWindow(CFrameHandlers& frame) : m_frame(frame) {}
    ~FrameWindow() override {
      if (Handle()) Destroy();
    }
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

   private:
    CFrameHandlers& m_frame;
  };

  void BuildRibbon();
  void BuildStatusBar();
  void SendBusCommand(int code);
  void OnStatusTimer();

  CYolProApp& m_app;
  CYolProDoc& m_doc;
  FrameWindow m_window;
  CYolProView* m_view = nullptr;
  CBusSqlRunner m_runner;
  CEventStore m_events;
  QTimer m_startTimer;
  QTimer m_syncTimer;
  QTimer m_statusTimer;
  QLabel* m_ips = nullptr;
  QProgressBar* m_cpuBar = nullptr;
  CpuMeter m_cpu;
  QWidget* m_ribbon = nullptr;
  QString m_monitorGroups[3];
  CWaitBox* m_wait = nullptr;
  bool m_fullScreen = false;
  bool m_shutDown = false;
};

// Creates CMainFrame and its view for CYolProApp::InitInstance.
class CMainWindowFactoryImpl : public CMainWindowFactory {
 public:
  bool CreateFrameAndView(CYolProApp& app, CYolProDoc& doc, UiLinks* links) override;
  void InitialUpdate() override;
  void ShowMainWindow() override;
  CMainFrame* Frame() const { return m_frame.get(); }

 private:
  std::unique_ptr<CMainFrame> m_frame;
};

}  // namespace client
