#include "client/core/app/yolpro_app.h"

#include <QCoreApplication>

#include "client/core/app/bus_sql.h"
#include "client/core/db/maintenance.h"
#include "client/core/doc/yolpro_doc.h"
#include "client/core/util/app_helpers.h"
#include "client/core/util/message_box.h"
#include "platform/com/cocreate.h"
#include "platform/mutex.h"

namespace client {

namespace {

Mutex g_currentLock;
CYolProApp* g_current GUARDED_BY(g_currentLock) = nullptr;

QString ProgramDirOf(const AppOptions& options) {
  return options.programDir.isEmpty() ? GetProgramDirectory() : options.programDir;
}

QString WorkbookOf(const AppOptions& options) {
  return options.workbook.isEmpty() ? ProgramDirOf(options) + QStringLiteral("/Lang/Language")
                                    : options.workbook;
}

}  // namespace

CYolProApp::CYolProApp(const AppOptions& options)
    : m_lang(WorkbookOf(options)),
      m_programDir(ProgramDirOf(options)),
      m_firstBusPort(options.firstBusPort),
      m_lastBusPort(options.lastBusPort),
      m_busPortPauseMs(options.busPortPauseMs),
      m_singleInstance(options.singleInstance),
      m_maintainDatabases(options.maintainDatabases) {
  // An application of a process in which an earlier one closed (tests) shows its boxes.
  ShowBoxesAgain();
  ForgetShownFailures();
  MutexLock guard(g_currentLock);
  g_current = this;
}

CYolProApp::~CYolProApp() {
  if (m_titlePublished) WithdrawWindowTitle(m_links.title ? m_links.title : m_links.frame);
  // The document closes after its frame: its loader thread and event poller end here
  // when the frame's close has not ended them already.
  if (m_doc) m_doc->OnCloseDocument();
  m_doc.reset();
  m_bus.Close();
  m_instance.Close();
  MutexLock guard(g_currentLock);
  if (g_current == this) g_current = nullptr;
}

CYolProApp* CYolProApp::Current() {
  MutexLock guard(g_currentLock);
  return g_current;
}

bool CYolProApp::InitLoopbackSockets() {
  if (m_bus.Init(m_firstBusPort, m_lastBusPort, m_busPortPauseMs)) return true;
  qCWarning(lcClientDebug, "Loopback bus: %s", m_bus.InitError().c_str());
  return false;
}

QString CYolProApp::WindowTitle() const { return GetAppTitle(); }

void CYolProApp::OpenDatabases() {
  const QString fail = LangText(3376, 31);
  if (!OpenGroupInfoDatabase(&m_groupInfo.session, &m_groupInfo.props, &m_groupInfo.dataSource,
                             m_programDir)) {
    ShowMessageBox(fail + QStringLiteral("Groupinfo"), GetAppTitle(), BoxIcon::Warning);
  }
  if (!OpenEventLogDatabase(&m_eventLog.session, &m_eventLog.props, &m_eventLog.dataSource,
                            m_programDir)) {
    ShowMessageBox(fail + QStringLiteral("Evnet"), GetAppTitle(), BoxIcon::Warning);
  }
}

void CYolProApp::MaintainDatabases() {
  // Before any window shows: the upgrade and the purge may wait for another program's
  // write as long as the other threads' statements do.
  const BusyWaitLimit patient(CDataSource::kBusyTimeoutMs);
  if (m_maintainDatabases) {
    UpgradeDatabase(SettingsQuery());
    PurgeOldEvents(EventQuery());
  }
  LoadLanguageSetting(SettingsQuery());
}

bool CYolProApp::InitInstance(CMainWindowFactory& ui) {
  // The user's private folder holds the single-instance guard, the bus and the windows'
  // names: without it the programs cannot find one another.
  std::string folder, why;
  if (!UserInstanceFolder(&folder, &why)) {
    ReportStartFailure(GetAppTitle(), QString::fromStdString(why));
    return false;
  }
  // 1-2. One client per user: a second start brings the running window forward and ends,
  // before it takes a bus port or a database session.
  if (m_singleInstance) {
    // The main window's title is the application title in every language.
    const std::string running = GetAppTitle().toStdString();
    if (NamedMutex::Exists(kInstanceMutexName)) {
      if (FindWindowByTitle(running)) PostMessageByTitle(running, WM_BRING_TO_FRONT, 0, 0);
      return false;
    }
    bool held = false;
    if (!m_instance.Create(kInstanceMutexName, &held, &why)) {
      // Held: another start took it a moment ago, and this one ends as a second start.
      if (!held) ReportStartFailure(GetAppTitle(), QString::fromStdString(why));
      return false;
    }
  }
  // Without a bus the client runs on, but loads no group and saves no change: the operator
  // is told why, once the language is read.
  const bool busOpen = InitLoopbackSockets();

  // 5. The component layer on this thread.
  if (FAILED(CoInitialize(nullptr))) {
    ShowMessageBox(LoadResourceString(100), GetAppTitle(), BoxIcon::Warning);
    return false;
  }
  // 7. The settings profile of the programs.
  if (QCoreApplication::instance() != nullptr) {
    QCoreApplication::setOrganizationName(QStringLiteral("Dravel by Halvern"));
    QCoreApplication::setApplicationName(GetAppTitle());
  }
  // 9-13.
  OpenDatabases();
  MaintainDatabases();
  if (!busOpen) {
    ShowMessageBox(LangText(3459, 183).arg(QString::fromStdString(m_bus.InitError())), GetAppTitle(),
                   BoxIcon::Warning);
  }

  // 14-15. The document (its loader thread starts serving the bus), the frame and the
  // view, the event poller, the control.
  m_doc = std::make_unique<CYolProDoc>(*this);
  UiLinks links;
  if (!ui.CreateFrameAndView(*this, *m_doc, &links)) return false;
  m_links = links;
  m_doc->SetUiLinks(links);
  m_doc->OnNewDocument();
  ui.InitialUpdate();

  // 16.
  ui.ShowMainWindow();
  // The name the other processes look the window up by, in the language read above: the
  // main client finds a secondary by its title in the operator's language.
  m_titlePublished =
      PublishWindowTitle(m_links.title ? m_links.title : m_links.frame, WindowTitle().toStdString());
  return true;
}

bool CYolProApp::SendLoopbackCommand(const LoopbackCommand& command) const {
  return m_bus.SendCommand(command);
}

bool CYolProApp::SendLoopbackText(const QString& text) const {
  const QByteArray bytes = text.toUtf8();
  if (bytes.size() > static_cast<qsizetype>(kBusDatagram - 1)) {
    WriteDebugText(QStringLiteral("Too long for the bus, not sent: ") + MaskPasswordForLog(text));
    return false;
  }
  return m_bus.SendText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

bool CYolProApp::SendEventDatagram(const EventDatagram& event) const { return m_bus.SendEvent(event); }

}  // namespace client
