#include "client/ui/main_frame.h"

#include <QCloseEvent>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>

#include "client/core/doc/yolpro_doc.h"
#include "client/core/util/message_box.h"
#include "client/ui/open_group_dialog.h"
#include "client/ui/prompter.h"
#include "client/ui/yolpro_view.h"

namespace client {

namespace {

const QString kTitle = QStringLiteral("Quelm Pro");

// "cpu  user nice system idle iowait irq softirq steal ..." -> total and idle jiffies.
bool ParseCpuLine(const QString& line, unsigned long long* total, unsigned long long* idle) {
  const QStringList fields = line.simplified().split(QLatin1Char(' '));
  if (fields.size() < 5 || fields[0] != QStringLiteral("cpu")) return false;
  unsigned long long sum = 0;
  for (qsizetype i = 1; i < fields.size() && i <= 10; ++i) {
    bool ok = false;
    const unsigned long long v = fields[i].toULongLong(&ok);
    if (!ok) return false;
    sum += v;
  }
  bool ok = false;
  unsigned long long idleSum = fields[4].toULongLong(&ok);
  if (!ok) return false;
  if (fields.size() > 5) idleSum += fields[5].toULongLong();
  *total = sum;
  *idle = idleSum;
  return true;
}

}  // namespace

int CpuMeter::BusyPercent(const QString& before, const QString& after) {
  unsigned long long t0 = 0, i0 = 0, t1 = 0, i1 = 0;
  if (!ParseCpuLine(before, &t0, &i0) || !ParseCpuLine(after, &t1, &i1)) return -1;
  if (t1 <= t0 || i1 < i0) return -1;
  const unsigned long long total = t1 - t0;
  const unsigned long long idle = std::min(i1 - i0, total);
  return static_cast<int>((total - idle) * 100 / total);
}

int CpuMeter::Sample() {
  QFile file(QStringLiteral("/proc/stat"));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QString line = QString::fromLatin1(file.readLine(512));
  const int percent = m_last.isEmpty() ? -1 : BusyPercent(m_last, line);
  m_last = line;
  return percent;
}

LRESULT CMainFrame::FrameWindow::WindowProc(UINT msg, WPARAM w, LPARAM l) {
  LRESULT result = 0;
  if (DispatchFrameMessage(m_frame, msg, w, l, &result)) return result;
  return Window::WindowProc(msg, w, l);
}

CMainFrame::CMainFrame(CYolProApp& app, CYolProDoc& doc)
    : m_app(app), m_doc(doc), m_window(*this), m_runner(app.SettingsQuery(), app.EventQuery()) {
  setWindowTitle(kTitle);
  m_window.Create(nullptr, RECT{0, 0, 1280, 768});
  m_view = new CYolProView(doc, this);
  setCentralWidget(m_view);
  m_wait = new CWaitBox(this);
  BuildRibbon();
  BuildStatusBar();
  resize(1280, 768);
  m_startTimer.setSingleShot(true);
  connect(&m_startTimer, &QTimer::timeout, this, [this] { SendBusCommand(LBC_LOAD_GROUP); });
  connect(&m_syncTimer, &QTimer::timeout, this, [this] { SendBusCommand(LBC_SYNC_SITES); });
  connect(&m_statusTimer, &QTimer::timeout, this, [this] { OnStatusTimer(); });
}

CMainFrame::~CMainFrame() {
  m_startTimer.stop();
  m_syncTimer.stop();
  m_statusTimer.stop();
  Shutdown();
  OnWaitDialog(false, 0);
  m_window.Destroy();
}

void CMainFrame::BuildRibbon() {
  // One category of panels; a panel is a titled row of buttons, its title upper-cased.
  auto* ribbon = new QTabWidget(this);
  auto* category = new QWidget;
  auto* panels = new QHBoxLayout(category);
  panels->setContentsMargins(4, 2, 4, 2);
  auto addPanel = [panels](const QString& name) {
    auto* box = new QGroupBox(name.toUpper());
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(4, 2, 4, 2);
    panels->addWidget(box);
    return row;
  };
  auto addButton = [this](QHBoxLayout* row, const QString& text, auto action) {
    auto* button = new QPushButton(text);
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QPushButton::clicked, this, action);
    row->addWidget(button);
  };

  QHBoxLayout* live = addPanel(m_app.LangText(3236, 17));
  addButton(live, m_app.LangText(3362, 92), [this] { m_doc.OnCommand(CYolProDoc::kCmdConnectAll); });
  addButton(live, m_app.LangText(3363, 93), [this] { m_doc.OnCommand(CYolProDoc::kCmdDisconnectAll); });

  QHBoxLayout* screens = addPanel(m_app.LangText(3368, 97));
  for (int n = 1; n <= 8; ++n) {
    if (n == 7) continue;
    const int split = n * n;
    addButton(screens, QStringLiteral("%1 x %1").arg(n), [this, split] {
      if (m_view) m_view->SetSplitMode(split);
    });
  }

  QHBoxLayout* view = addPanel(m_app.LangText(3370, 25));
  addButton(view, m_app.LangText(3019, 12), [this] { ToggleFullScreen(); });

  panels->addStretch(1);
  ribbon->addTab(category, QStringLiteral("&") + kTitle);
  ribbon->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  m_ribbon = ribbon;
  setMenuWidget(ribbon);
}

void CMainFrame::BuildStatusBar() {
  m_ips = new QLabel(QStringLiteral("0 IPS"));
  m_cpuBar = new QProgressBar;
  m_cpuBar->setRange(0, 100);
  m_cpuBar->setValue(0);
  m_cpuBar->setFixedSize(70, 22);
  m_cpuBar->setFormat(QStringLiteral("%v %"));
  statusBar()->addPermanentWidget(m_ips);
  statusBar()->addPermanentWidget(new QLabel(QStringLiteral("CPU: ")));
  statusBar()->addPermanentWidget(m_cpuBar);
}

void CMainFrame::StartTimers() {
  m_startTimer.start(kStartDelayMs);
  m_syncTimer.start(kSyncIntervalMs);
  m_statusTimer.start(kStatusIntervalMs);
  m_cpu.Sample();
  OnWaitDialog(true, WAIT_OPENING);
}

void CMainFrame::SendBusCommand(int code) {
  if (m_app.QuitFlag() != 0) return;
  m_app.SendLoopbackCommand(LoopbackCommand{code, 0, 0, 0, 0, 0});
}

QString CMainFrame::IpsText() const { return m_ips ? m_ips->text() : QString(); }

void CMainFrame::OnStatusTimer() {
  m_ips->setText(QStringLiteral("%1 IPS").arg(m_doc.GetTotalIps()));
  const int cpu = m_cpu.Sample();
  if (cpu >= 0) m_cpuBar->setValue(cpu);
}

void CMainFrame::ToggleFullScreen() {
  m_fullScreen = !m_fullScreen;
  m_ribbon->setVisible(!m_fullScreen);
  statusBar()->setVisible(!m_fullScreen);
  if (m_fullScreen) {
    showFullScreen();
    if (m_view) m_view->setFocus();
  } else {
    showNormal();
  }
}

void CMainFrame::keyPressEvent(QKeyEvent* event) {
  if (m_fullScreen && (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
                       event->key() == Qt::Key_Enter)) {
    ToggleFullScreen();
  }
  QMainWindow::keyPressEvent(event);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (!m_shutDown && !AskYesNo(m_app.LangText(3314, 50) + QStringLiteral("\n\r"), kTitle)) {
    event->ignore();
    return;
  }
  Shutdown();
  event->accept();
}

void CMainFrame::Shutdown() {
  if (m_shutDown) return;
  m_shutDown = true;
  OnWaitDialog(true, WAIT_SHUTDOWN);
  m_startTimer.stop();
  m_syncTimer.stop();
  m_statusTimer.stop();
  m_doc.DisconnectAllAndSaveLayout();
  PumpMessagesFor(300);
  m_app.SetQuitFlag();
  m_doc.SiteTable().StopLoadProc();
  m_doc.StopReceiveEventProc();
}

// --- the loader thread's messages

QString CMainFrame::PickStartGroup() {
  CSQLQuery& query = m_app.SettingsQuery();
  QStringList all;
  QString chosen;
  bool failed = false;
  {
    auto guard = query.LockSession();
    query.Reset();
    query.SetSQL(QStringLiteral("SELECT f_groupName FROM t_groupInfo"));
    if (query.Execute()) {
      QString name;
      while (query.ReadString(name)) all.push_back(name);
      query.Reset();
      query.SetSQL(QStringLiteral("SELECT f_groupName FROM t_groupInfo WHERE f_connected > 0"));
      if (query.Execute()) {
        query.ReadString(chosen);
      } else {
        failed = true;
      }
    } else {
      failed = true;
    }
    query.Reset();
  }
  if (!failed && chosen.isEmpty() && !all.isEmpty()) {
    OnWaitDialog(false, 0);
    CDlgOpenGroup dialog(m_app, &m_app.GroupInfoSet().session, QString(), m_monitorGroups, this);
    dialog.Load();
    if (RunModal(dialog) == QDialog::Accepted) chosen = dialog.ChosenGroup();
    if (chosen.isEmpty()) m_doc.SiteTable().ResetSiteTable();
  }
  if (chosen.isEmpty()) {
    OnWaitDialog(false, 0);
    return QString();
  }
  m_doc.SetGroupName(chosen);
  return chosen;
}

void CMainFrame::OnOpenGroup() { PickStartGroup(); }

void CMainFrame::OnSetSelectPos(int splitMode, int firstPos) {
  if (firstPos >= 0 && firstPos < kScreens) {
    if (auto control = m_doc.Control()) control->CallLong(DISPID_vms_setselectpos, {AxLong(firstPos)});
  }
  if (m_view) m_view->SetSplitMode(splitMode);
}

void CMainFrame::OnInitScreenPositions(const int32_t* positions) {
  auto control = m_doc.Control();
  if (!control) return;
  control->CallLong(DISPID_vms_initdraganddroppos, {});
  if (positions == nullptr) return;
  LONG copy[kScreens];
  for (int i = 0; i < kScreens; ++i) copy[i] = positions[i];
  VARIANT array;
  VariantInit(&array);
  array.vt = VT_BYREF | VT_I4;
  array.plVal = copy;
  control->CallLong(DISPID_vms_initscreenposition, {array});
}

void CMainFrame::OnReconnectSites() { m_doc.ReconnectFlaggedSites(); }

QString CMainFrame::WaitKindText(int kind) const {
  switch (kind) {
    case WAIT_SHUTDOWN: return m_app.LangText(3352, 82);
    case WAIT_CONNECTING: return m_app.LangText(3353, 83);
    case WAIT_OPENING: return m_app.LangText(3354, 84);
    case WAIT_DISCONNECTING: return m_app.LangText(3355, 85);
    default: return QStringLiteral("Connecting sites... Plase wait!");
  }
}

QString CMainFrame::WaitText() const { return m_wait && m_wait->Shown() ? m_wait->Text() : QString(); }

void CMainFrame::OnWaitDialog(bool show, int textKind) {
  if (!m_wait) return;
  if (show) {
    m_wait->ShowText(WaitKindText(textKind));
  } else {
    m_wait->HideBox();
  }
}

void CMainFrame::OnEventDatagram(const EventDatagram& event) {
  m_events.InsertEventRecord(event, m_doc.SiteTable(), m_app.EventQuery());
}

void CMainFrame::OnEventLogSql(const QString& sql) { m_runner.RunEventLog(sql); }

void CMainFrame::OnGroupInfoSql(const QString& sql) { m_runner.RunGroupInfo(sql); }

void CMainFrame::OnMonitorClosed(int monitor) {
  if (monitor >= 1 && monitor <= 3) m_monitorGroups[monitor - 1].clear();
}

// --- start-up

bool CMainWindowFactoryImpl::CreateFrameAndView(CYolProApp& app, CYolProDoc& doc, UiLinks* links) {
  m_frame = std::make_unique<CMainFrame>(app, doc);
  if (m_frame->Handle() == nullptr || m_frame->View() == nullptr || m_frame->View()->Handle() == nullptr) {
    m_frame.reset();
    return false;
  }
  links->frame = m_frame->Handle();
  links->view = m_frame->View()->Handle();
  links->viewCalls = m_frame->View();
  return true;
}

void CMainWindowFactoryImpl::InitialUpdate() {
  if (m_frame) m_frame->View()->InitialUpdate();
}

void CMainWindowFactoryImpl::ShowMainWindow() {
  if (!m_frame) return;
  m_frame->show();
  m_frame->StartTimers();
}

}  // namespace client
