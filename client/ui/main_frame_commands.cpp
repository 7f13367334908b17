// The frame's own commands: find site, the search program and the web setup of the tree's
// site, snapshot, relay outputs, live pause, microphone, language and the About box; and
// the handlers that drive the DVR and log panes.
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "client/core/app/program_starter.h"
#include "client/core/app/secondary_launch.h"
#include "client/core/doc/yolpro_doc.h"
#include "client/core/lang/language_table.h"
#include "client/core/util/web_setup_url.h"
#include "client/core/util/app_helpers.h"
#include "client/core/util/message_box.h"
#include "client/widgets/capture_dialog.h"
#include "client/ui/main_frame.h"
#include "client/widgets/prompter.h"
#include "client/ui/yolpro_view.h"
#include "client/widgets/skin_bitmaps.h"
#include "platform/win/instance.h"

namespace client {

namespace {

// The search program's file, started from the program's folder.
const QString kSearchProgram = QStringLiteral("QuelmPro_Search");
constexpr char kAppVersion[] = "1.0.0";
// The About box's picture (drawn by res/skin/make_skin.py).
constexpr int kAboutArt = 921;

// The About box: the program's title, version and picture.
class CAboutBox : public QDialog {
 public:
  explicit CAboutBox(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About ") + GetAppTitle());
    auto* art = new QLabel;
    const QPixmap picture = SkinBitmap(kAboutArt);
    if (!picture.isNull()) art->setPixmap(picture);
    auto* title = new QLabel(GetAppTitle());
    QFont font = title->font();
    font.setPixelSize(22);
    font.setBold(true);
    title->setFont(font);
    auto* version = new QLabel(QStringLiteral("Version %1").arg(QString::fromLatin1(kAppVersion)));
    version->setObjectName(QStringLiteral("version"));
    auto* ok = new QToolButton;
    ok->setText(QStringLiteral("OK"));
    connect(ok, &QToolButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(art, 0, Qt::AlignHCenter);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(version, 0, Qt::AlignHCenter);
    layout->addWidget(ok, 0, Qt::AlignRight);
  }
};

}  // namespace

bool CMainFrame::RunFrameCommand(int id) {
  switch (id) {
    case kCmdFind: OnFindSite(); return true;
    case kCmdRemoteSearch: OnRemoteSearch(); return true;
    case kCmdRemoteSetup: OnRemoteSetup(); return true;
    case kCmdCapture: OnCapture(); return true;
    case kCmdAlarmOn:
    case kCmdAlarmOff: {
      const int site = GetTreeSelectedSite(true);
      if (site >= 0) m_doc.SetAlarmOutputs(id == kCmdAlarmOn ? 1 : 0, site);
      return true;
    }
    case kCmdPause: m_doc.ToggleLivePause(); return true;
    case kCmdMicrophone: {
      const int site = GetTreeSelectedSite(true);
      if (site >= 0) m_doc.ToggleMicrophone(site);
      return true;
    }
    case kCmdLanguage: OnLanguage(); return true;
    case kCmdAbout: OnAbout(); return true;
    default: return false;
  }
}

void CMainFrame::UpdateFrameCommandStates() {
  if (!m_ribbon) return;
  const bool paused = m_doc.LivePause() == 1;
  m_ribbon->SetChecked(kCmdPause, paused);
  for (QWidget* element : m_ribbon->Elements(kCmdPause)) {
    if (auto* button = qobject_cast<QAbstractButton*>(element))
      button->setText(paused ? m_app.LangText(3396, 151) : m_app.LangText(3242, 24));
  }
  const int site = GetTreeSelectedSite(false);
  const bool micOn = site >= 0 && m_doc.MicrophoneState(site) == 1;
  m_ribbon->SetChecked(kCmdMicrophone, micOn);
  for (QWidget* element : m_ribbon->Elements(kCmdMicrophone)) {
    if (auto* button = qobject_cast<QAbstractButton*>(element))
      button->setText(micOn ? m_app.LangText(3246, 146) : m_app.LangText(3241, 145));
  }
}

int CMainFrame::GetTreeSelectedSite(bool message) const {
  QTreeWidgetItem* item = m_dvrPane ? m_dvrPane->Tree()->currentItem() : nullptr;
  if (item == nullptr) {
    if (message) ShowMessageBox(m_app.LangText(3375, 30), GetAppTitle(), BoxIcon::Error);
    return -1;
  }
  if (item->parent() != nullptr) item = item->parent();
  const int site = m_doc.FindSite(item->text(0));
  if (site < 0 || site >= kMaxSites || m_doc.GetGroupName().isEmpty()) return -1;
  return site;
}

void CMainFrame::OnFindSite() {
  const QString text = m_findEdit ? m_findEdit->text() : QString();
  const int site = text.isEmpty() ? -1 : m_doc.FindNextSite(text, GetTreeSelectedSite(false));
  if (site < 0) {
    ShowMessageBox(m_app.LangText(3372, 27), GetAppTitle(), BoxIcon::Error);
    return;
  }
  m_dvrPane->SelectSiteNode(site);
}

void CMainFrame::OnRemoteSearch() {
  const int site = GetTreeSelectedSite(true);
  if (site < 0 || m_doc.IsSiteConnected(site) != 1) return;
  const CLoadDB& table = m_doc.SiteTable();
  const SiteRecord record = table.GetSite(site);
  if (record.address.isEmpty() || record.userId.isEmpty() || record.password.isEmpty() || record.port <= 0) return;
  const QString title = record.name + QStringLiteral(" - ") + GetAppTitle() + QStringLiteral("(Search)");
  if (FindWindowByTitle(title.toStdString())) {
    PostMessageByTitle(title.toStdString(), WM_BRING_TO_FRONT, 0, 0);
    return;
  }
  // Language, site, address, user id, password and port. The password item stays empty: a
  // command line is readable by every local user, so the password goes on the program's
  // standard input.
  StartProgramWithItems(m_app, kSearchProgram,
                        {QString::number(GetLanguageIndex()), record.name, record.address, record.userId, QString(),
                         QString::number(record.port)},
                        record.password);
}

QUrl CMainFrame::WebSetupPage(int site, bool* addressRefused) const {
  if (addressRefused != nullptr) *addressRefused = false;
  if (site < 0 || site >= kMaxSites || m_doc.IsSiteConnected(site) != 1) return QUrl();
  const int deviceClass = m_doc.GetDeviceClass(site);
  if (deviceClass < 1 || deviceClass > 3) return QUrl();
  int webPort = 0;
  if (deviceClass > 1) {
    webPort = m_doc.GetWebPort(site);
    if (webPort <= 0 || webPort > 65535) return QUrl();
  }
  const QUrl page = BuildWebSetupPage(deviceClass, m_doc.SiteTable().GetSiteAddress(site), webPort);
  // Only the stored address is left that can keep the page from being made.
  if (page.isEmpty() && addressRefused != nullptr) *addressRefused = true;
  return page;
}

QUrl CMainFrame::BuildWebSetupPage(int deviceClass, const QString& address, int webPort) {
  return ::BuildWebSetupPage(deviceClass, address, webPort);
}

void CMainFrame::OnRemoteSetup() {
  const int site = GetTreeSelectedSite(true);
  if (site < 0) return;
  bool addressRefused = false;
  const QUrl page = WebSetupPage(site, &addressRefused);
  if (!page.isEmpty()) {
    OpenPageOrTell(m_app, page);
  } else if (addressRefused) {
    ShowMessageBox(m_app.LangText(3461, 185).arg(m_doc.SiteTable().GetSiteAddress(site)), GetAppTitle(),
                   BoxIcon::Error);
  }
}

QString CMainFrame::SnapshotTempFile() {
  if (!m_snapshotDir || !m_snapshotDir->isValid()) {
    // A folder of this process only (mode 0700), gone when the frame goes.
    m_snapshotDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quelm-snapshot-XXXXXX"));
    if (!m_snapshotDir->isValid()) return QString();
  }
  return m_snapshotDir->filePath(QStringLiteral("snapshot.bmp"));
}

void CMainFrame::OnCapture() {
  const QString file = SnapshotTempFile();
  if (file.isEmpty()) return;
  QFile::remove(file);  // a picture left by an earlier snapshot is not this one
  if (!m_doc.CaptureSnapshot(file)) return;
  CDlgCapture dialog(m_app.Lang(), m_app.LangText(3237, 18), file, this);
  RunModal(dialog);
}

void CMainFrame::OpenSecondaryMonitor(int monitor) {
  if (monitor < 1 || monitor > kMaxMonitors) return;
  QComboBox* groups = m_ribbon ? m_ribbon->ComboBox(kCmdGroupCombo) : nullptr;
  if (groups == nullptr || groups->currentIndex() < 0) return;
  const QString group = groups->currentText();
  if (group.isEmpty()) return;
  // A separator in the name would shift the secondary's command-line fields.
  if (group.contains(QChar(0x00a7))) {
    ShowMessageBox(m_app.LangText(3460, 184).arg(GetSubProgramName(), QChar(0x00a7)), GetAppTitle(), BoxIcon::Error);
    return;
  }
  // Group names are unique without letter case, as the database compares them.
  const auto same = [&group](const QString& name) { return name.compare(group, Qt::CaseInsensitive) == 0; };
  const QString inUse = m_app.LangText(3454, 178);
  if (same(m_doc.GetGroupName())) {
    ShowMessageBox(inUse, GetAppTitle(), BoxIcon::Error);
    return;
  }
  // Its window, under the title of the language it runs in.
  std::string title;
  for (const QString& candidate : MonitorWindowTitles(monitor)) {
    if (FindWindowByTitle(candidate.toStdString())) {
      title = candidate.toStdString();
      break;
    }
  }
  QString& slot = m_monitorGroups[monitor - 1];
  const bool shown = !title.empty();
  if (!slot.isEmpty() && shown) {
    PostMessageByTitle(title, WM_BRING_TO_FRONT, 0, 0);
    return;
  }
  for (const QString& held : m_monitorGroups) {
    if (same(held)) {
      ShowMessageBox(inUse, GetAppTitle(), BoxIcon::Error);
      return;
    }
  }
  if (shown) {
    PostMessageByTitle(title, WM_BRING_TO_FRONT, 0, 0);
    return;
  }
  slot = group;
  qint64 pid = 0;
  if (!StartProgramOrTell(m_app, GetSubProgramName(), {MakeSecondaryCommandLine(monitor, m_app.OwnBusPort(), group)},
                          QString(), &pid)) {
    slot.clear();
    return;
  }
  // A secondary that ends without its close notice (killed, crashed) frees its slot too.
  auto& watch = m_monitorEnds[monitor - 1];
  watch = std::make_unique<CProcessEndWatch>(pid, [this, monitor] { OnMonitorClosed(monitor); });
  if (watch->Ended()) slot.clear();
}

void CMainFrame::OnLanguage() {
  QComboBox* names = m_ribbon ? m_ribbon->ComboBox(kCmdLanguageCombo) : nullptr;
  if (names == nullptr) return;
  const int index = names->currentIndex();
  if (m_lastLanguage < 0) m_lastLanguage = GetLanguageIndex();
  if (index < 0 || index > 2 || index == m_lastLanguage) return;
  m_lastLanguage = index;
  CSQLQuery& query = m_app.SettingsQuery();
  bool saved;
  {
    MutexLock guard(query.SessionLock());
    // Every row takes the choice, as the start reads the last row (a file upgraded from
    // an old version may hold more than one); a table without a row gets one.
    query.Reset();
    query.SetSQL(QStringLiteral("Update t_appSetup \t\t\t\t Set f_language = %1").arg(index));
    saved = query.ExecuteLocked();
    query.Reset();
    query.SetSQL(QStringLiteral("INSERT INTO t_appSetup (f_language) SELECT %1 WHERE NOT EXISTS "
                                "(SELECT 1 FROM t_appSetup)")
                     .arg(index));
    saved = saved && query.ExecuteLocked();
    query.Reset();
  }
  // A language that was not saved does not come at the next start: the failure's box says so.
  if (saved) ShowMessageBox(m_app.LangText(3398, 153), GetAppTitle(), BoxIcon::Information);
}

void CMainFrame::OnAbout() {
  CAboutBox box(this);
  RunModal(box);
}

void CMainFrame::ConnectPanes() {
  m_dvrPane->selectScreen = [this](int site, int channel) {
    if (m_view) m_view->SelectScreenOfChannel(site, channel);
  };
  if (m_view) {
    m_view->selectTreeItem = [this](int site, int channel) { m_dvrPane->SelectChannelItem(site, channel); };
    m_view->showConnecting = [this](int site) { m_dvrPane->ShowConnectingNote(site); };
  }
}

// --- the loader's tree and log messages

void CMainFrame::OnTreeClear() { m_dvrPane->ClearTree(); }
void CMainFrame::OnTreeAddSite(const QString& name) { m_dvrPane->AddSiteItem(name); }
void CMainFrame::OnTreeSiteNote(int site, const QString& note) { m_dvrPane->ShowSiteNote(site, note); }
void CMainFrame::OnTreeAddChannel(int site, const QString& name) { m_dvrPane->AddChannelItem(site, name); }
void CMainFrame::OnTreeSiteState(int site, bool connected) { m_dvrPane->SetSiteConnected(site, connected ? 1 : 0); }
void CMainFrame::OnTreeRemoveChannels(int site, const QString&) { m_dvrPane->RemoveSiteChannels(site); }
void CMainFrame::OnTreePaneShow(bool show) { m_dvrPane->Tree()->setVisible(show); }
void CMainFrame::OnChannelVideoLoss(int site, int channel, bool on) {
  m_dvrPane->SetChannelVideoLoss(site, channel, on ? 1 : 0);
}

void CMainFrame::OnLogStatus(int site, int code) {
  if (site < 0 || site >= kMaxSites) return;
  m_logPane->AddStatusLogRow(code, m_doc.SiteTable().GetSiteName(site), m_doc.GetGroupName());
}

void CMainFrame::OnLogChannel(int site, int channel, int code) {
  if (site < 0 || site >= kMaxSites || channel < 0 || channel >= kMaxChannels) return;
  m_logPane->AddChannelLogRow(channel + 1, code, m_doc.SiteTable().GetSiteName(site), m_doc.GetGroupName());
}

}  // namespace client
