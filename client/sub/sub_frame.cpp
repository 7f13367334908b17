/*
 * The secondary monitor's frame and the factory that makes it in place of the main frame. It opens
 * only the command line's group and handles two messages from the main client, WM_CLOSE and
 * UM_MAIN_SETTINGS_CHANGED. On closing it sends the main client one LBC_MONITOR_CLOSED notice
 * before shutting down.
 */
#include "client/sub/sub_frame.h"

#include <QCloseEvent>

#include "client/core/app/messages.h"
#include "client/core/doc/yolpro_doc.h"
#include "client/ui/commands.h"
#include "client/ui/yolpro_view.h"
#include "client/widgets/qt_language.h"
#include "platform/win/instance.h"

namespace client {

CSubMainFrame::CSubMainFrame(CYolPro_SubApp& app, CYolProDoc& doc)
    : CMainFrame(app, doc, RibbonKind::Secondary), m_sub(app) {
  // The monitor commands are not on this ribbon: their ids serve the screen menu.
  View()->SetIFrameMenuIds(kCmdMonitorBase + 1);
}

CSubMainFrame::~CSubMainFrame() {
  // Here, while this class's closing steps still apply.
  Shutdown();
}

void CSubMainFrame::OpenCommandLineGroup() {
  const QString& group = m_sub.CommandLineGroup();
  // The DVR pane is titled "<language text>: <group>", and the group is set on the document
  // without reading the database.
  DvrPane()->setWindowTitle(StandAloneText(App().LangText(3315, 51) + QStringLiteral(": ") + group));
  Doc().SetGroupName(group);
  LogPane()->AddStatusLogRow(0, QString(), group);
}

// LBC_RELOAD_GROUP goes on the bus to this client's loader thread, which reloads the group.
void CSubMainFrame::OnMainSettingsChanged() { SendBusCommand(LBC_RELOAD_GROUP); }

void CSubMainFrame::NotifyMainOfClose() {
  // A monitor text that is not a number gives 0 here.
  const LoopbackCommand notice{LBC_MONITOR_CLOSED, m_sub.MonitorNumber().toInt(), 0, 0, 0, 0};
  // false picks the main client's bus port, not this client's own.
  m_sub.SendLoopbackCommand(notice, false);
}

void CSubMainFrame::closeEvent(QCloseEvent* event) {
  // The notice is sent only while shutdown has not started, so a close that comes again does not
  // repeat it.
  if (!ShutDownStarted()) NotifyMainOfClose();
  Shutdown();
  event->accept();
}

bool CSubMainFrame::OnForeignMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE:
      // close() leads to closeEvent, so a close from the main client also sends the notice.
      close();
      return true;
    case UM_MAIN_SETTINGS_CHANGED:
      OnMainSettingsChanged();
      return true;
    default:
      return CMainFrame::OnForeignMessage(msg, wParam, lParam);
  }
}

// The app argument is ignored; the frame uses the secondary app held in m_sub.
std::unique_ptr<CMainFrame> CSubWindowFactory::MakeFrame(CYolProApp&, CYolProDoc& doc) {
  return std::make_unique<CSubMainFrame>(m_sub, doc);
}

}  // namespace client
