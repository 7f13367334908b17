// The secondary monitor's window: the main client's frame, titled with its monitor so that
// the main client finds it, with a ribbon for live viewing, camera control and health of
// the one group of its command line. It reloads that group when the main client reports
// changed settings, and on closing it asks nothing and tells the main client.
#pragma once

#include <memory>

#include "client/sub/sub_app.h"
#include "client/ui/main_frame.h"

namespace client {

class CSubMainFrame : public CMainFrame {
 public:
  CSubMainFrame(CYolPro_SubApp& app, CYolProDoc& doc);
  ~CSubMainFrame() override;

  // UM_OPEN_GROUP: the command line's group, as it is (also when empty); the database is
  // not read and nothing is asked.
  void OnOpenGroup() override { OpenCommandLineGroup(); }
  void OpenCommandLineGroup();
  // UM_MAIN_SETTINGS_CHANGED: the loader thread disconnects, saves, resets and loads the
  // group again.
  void OnMainSettingsChanged();
  // The close notice: one LBC_MONITOR_CLOSED with the monitor number to the main client's
  // bus, which frees the monitor's slot there.
  void NotifyMainOfClose();

  // Event records and statements go to the main client's bus, never to this window.
  void OnEventDatagram(const EventDatagram&) override {}
  void OnEventLogSql(const QString&) override {}
  void OnGroupInfoSql(const QString&) override {}

 protected:
  // The close box or the main client's WM_CLOSE: the notice, then the closing without the
  // question.
  void closeEvent(QCloseEvent* event) override;
  // WM_CLOSE and UM_MAIN_SETTINGS_CHANGED from the main client, besides the main window's.
  bool OnForeignMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  // The loader thread disconnects the sites and sends the layout when its loop ends.
  void SaveLayoutOnClose() override {}

 private:
  CYolPro_SubApp& m_sub;
};

// Makes the secondary frame for CYolProApp::InitInstance.
class CSubWindowFactory : public CMainWindowFactoryImpl {
 public:
  explicit CSubWindowFactory(CYolPro_SubApp& app) : m_sub(app) {}

 protected:
  std::unique_ptr<CMainFrame> MakeFrame(CYolProApp& app, CYolProDoc& doc) override;

 private:
  CYolPro_SubApp& m_sub;
};

}  // namespace client
