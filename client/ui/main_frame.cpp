/*
 * Builds the client's main window (ribbon, status bar, dock panes and central view) and handles
 * the loader thread's messages through the CFrameHandlers overrides. CMainWindowFactoryImpl
 * creates the frame, runs the view's initial update, then shows the frame and starts its timers.
 * One second after the start, timer 102 sends LBC_LOAD_GROUP over the bus, and the loader's
 * answers come back into OnOpenGroup, OnRefreshHealth and the other handlers. Every ribbon, menu
 * and status-bar command goes through OnCommand: the view tries it first, then the frame's switch,
 * then RunFrameCommand. Shutdown is guarded by m_shutDown and runs once, from closeEvent or from
 * the destructor, whichever comes first.
 */
#include "client/ui/main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>

#include "client/core/app/secondary_launch.h"
#include "client/core/doc/yolpro_doc.h"
#include "client/core/lang/language_table.h"
#include "client/core/util/app_helpers.h"
#include "client/core/util/systemtime.h"
#include "platform/win/instance.h"
#include "client/core/util/message_box.h"
#include "client/ui/open_group_dialog.h"
#include "client/widgets/prompter.h"
#include "client/widgets/qt_language.h"
#include "client/ui/yolpro_view.h"

namespace client {

namespace {

// Serves as the main category's name, the caption of the closing question, and the first part of
// every secondary monitor title.
const QString kTitle = QStringLiteral("Quelm Pro");

// "cpu  user nice system idle iowait irq softirq steal ..." -> total and idle jiffies.
bool ParseCpuLine(const QString& line, unsigned long long* total, unsigned long long* idle) {
  // simplified() collapses runs of blanks, so "cpu  10 0 5 80 5" splits into six fields with no
  // empty ones.
  const QStringList fields = line.simplified().split(QLatin1Char(' '));
  // Only the aggregate line is taken ("cpu0" and the like fail), and it must carry at least four
  // counters.
  if (fields.size() < 5 || fields[0] != QStringLiteral("cpu")) return false;
  unsigned long long sum = 0;
  // Sums at most the first ten counters; any further fields are ignored. A single non-numeric
  // counter rejects the whole line.
  for (qsizetype i = 1; i < fields.size() && i <= 10; ++i) {
    bool ok = false;
    const unsigned long long v = fields[i].toULongLong(&ok);
    if (!ok) return false;
    sum += v;
  }
  bool ok = false;
  // Idle is field 4 plus field 5 when present. Field 5 was already checked by the loop, so it
  // needs no ok flag. Example: "cpu 10 0 5 80 5" gives total 100 and idle 85.
  unsigned long long idleSum = fields[4].toULongLong(&ok);
  if (!ok) return false;
  if (fields.size() > 5) idleSum += fields[5].toULongLong();
  *total = sum;
  *idle = idleSum;
  return true;
}

}  // namespace

// Works from the differences between two samples. Example: totals 1000 then 1200 and idles 800
// then 950 give 200 and 150, so the result is 50 * 100 / 200 = 25 percent.
double CpuMeter::BusyPercent(const QString& before, const QString& after) {
  unsigned long long t0 = 0, i0 = 0, t1 = 0, i1 = 0;
  if (!ParseCpuLine(before, &t0, &i0) || !ParseCpuLine(after, &t1, &i1)) return -1;
  // Gives -1 when the total did not grow (no time passed, or the counters restarted) or when idle
  // went backwards, so the subtractions below never wrap.
  if (t1 <= t0 || i1 < i0) return -1;
  const unsigned long long total = t1 - t0;
  // Idle is clamped to the total, so the result stays within 0..100.
  const unsigned long long idle = std::min(i1 - i0, total);
  return static_cast<double>(total - idle) * 100.0 / static_cast<double>(total);
}

double CpuMeter::Sample() {
  QFile file(QStringLiteral("/proc/stat"));
  // Without a readable /proc/stat the sample is -1 and m_last keeps its old line.
  if (!file.open(QIODevice::ReadOnly)) return -1;
  // Reads only the first line (up to 512 bytes), which is the aggregate "cpu" line.
  const QString line = QString::fromLatin1(file.readLine(512));
  // The first sample has no baseline: it only primes m_last and returns -1.
  const double percent = m_last.isEmpty() ? -1 : BusyPercent(m_last, line);
  // The line is kept even when BusyPercent failed, so an unreadable line is replaced at the next
  // sample.
  m_last = line;
  return percent;
}

int CMainFrame::ReadStoredLook() {
  const std::unique_ptr<QSettings> settings = OpenAppSettings();
  // Moves the stored look over only when the current settings do not have it yet.
  if (!settings->contains(kLookKey)) {
    // Earlier versions kept the look in a file of its own, "Quelm Pro.conf": it moves into
    // the settings file once.
    QSettings earlier(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Dravel by Halvern"),
                      GetAppTitle());
    if (earlier.contains(kLookKey)) {
      settings->setValue(kLookKey, earlier.value(kLookKey));
      // Removing the key from the earlier file makes the move happen once.
      earlier.remove(kLookKey);
    }
  }
  // Falls back to kDefaultLook (216) when neither file has the key.
  return settings->value(kLookKey, kDefaultLook).toInt();
}

// The main client's frame. The protected constructor below lets a secondary monitor's frame choose
// its reduced ribbon.
CMainFrame::CMainFrame(CYolProApp& app, CYolProDoc& doc) : CMainFrame(app, doc, RibbonKind::Main) {}

CMainFrame::CMainFrame(CYolProApp& app, CYolProDoc& doc, RibbonKind ribbon)
    : m_app(app),
      m_doc(doc),
      m_window(*this),
      m_titleWindow(*this),
      m_runner(app.SettingsQuery(), app.EventQuery()),
      m_events(&app.Lang()),
      m_health(app, doc) {
  // ApplyLook below paints this look and writes it back to the settings.
  m_look = ReadStoredLook();
  // The title the application publishes: the main client's, or a secondary monitor's.
  setWindowTitle(app.WindowTitle());
  // The message window starts at the minimum size; the title window has no area and exists only to
  // receive other processes' messages.
  m_window.Create(nullptr, RECT{0, 0, kMinWidth, kMinHeight});
  m_titleWindow.Create(nullptr, RECT{0, 0, 0, 0});
  ApplyLook(m_look);
  // The view must exist before CreatePanes, whose UpdateCommandStates reads its cycle mode.
  m_view = new CYolProView(doc, this);
  // The view hands the commands it does not take back to the frame.
  m_view->frameCommand = [this](int id) { OnCommand(id); };
  setCentralWidget(m_view);
  m_wait = new CWaitBox(this);
  BuildRibbon(ribbon);
  BuildStatusBar(ribbon);
  CreatePanes();
  setMinimumSize(kMinWidth, kMinHeight);
  // Fills the primary screen's available area, or falls back to the minimum size when there is no
  // screen.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    setGeometry(screen->availableGeometry());
  } else {
    resize(kMinWidth, kMinHeight);
  }
  // Fires once: after kStartDelayMs it asks the loader over the bus to load the group.
  // SendBusCommand drops the request once quitting has begun.
  m_timer102.setSingleShot(true);
  connect(&m_timer102, &QTimer::timeout, this, [this] {
    if (statusBar() != nullptr) SendBusCommand(LBC_LOAD_GROUP);
  });
  // The periodic timers are only connected here; StartTimers starts them.
  connect(&m_timer100, &QTimer::timeout, this, [this] { OnTimer100(); });
  connect(&m_timer101, &QTimer::timeout, this, [this] { OnTimer101(); });
}

CMainFrame::~CMainFrame() {
  // The panes report their hiding while the base class destroys them: not to this frame.
  for (QObject* pane : {static_cast<QObject*>(m_dvrPane), static_cast<QObject*>(m_ptzPane),
                        static_cast<QObject*>(m_logPane)}) {
    // Detaching first keeps the panes' visibilityChanged from calling UpdateCommandStates on a
    // frame that is being torn down.
    if (pane) disconnect(pane, nullptr, this, nullptr);
  }
  // The ribbon and the view keep callbacks into this frame, so both are cleared before anything
  // else goes.
  if (m_ribbon) m_ribbon->SetCommandHandler(nullptr);
  if (m_view) m_view->frameCommand = nullptr;
  m_timer100.stop();
  m_timer101.stop();
  m_timer102.stop();
  // Does nothing when closeEvent already ran it.
  Shutdown();
  // Hides the wait box that Shutdown shows.
  OnWaitDialog(false, 0);
  // The title window goes first, so foreign messages stop before the frame's own window is
  // destroyed.
  m_titleWindow.Destroy();
  m_window.Destroy();
}

CMainFrame::TitleWindow::~TitleWindow() {
  // Destroys only a window that was actually created.
  if (Handle()) Destroy();
}

LRESULT CMainFrame::TitleWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Messages the frame takes are answered with 0. Everything else falls through to the default
  // procedure.
  if (m_frame.OnForeignMessage(msg, wParam, lParam)) return 0;
  // Unhandled messages in the user range are logged before the default procedure.
  if (msg >= WM_USER) WriteDebugText(QStringLiteral("Message %1 from another process dropped").arg(msg));
  return Window::WindowProc(msg, wParam, lParam);
}

bool CMainFrame::OnForeignMessage(UINT msg, WPARAM, LPARAM) {
  // Only WM_BRING_TO_FRONT is taken; a minimised window is restored before being raised and
  // activated.
  if (msg != WM_BRING_TO_FRONT) return false;
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  return true;
}

void CMainFrame::BuildRibbon(RibbonKind kind) {
  const bool secondary = kind == RibbonKind::Secondary;
  m_ribbon = new CRibbonBar(this);
  m_ribbon->SetCommandHandler([this](int id) { OnCommand(id); });
  m_ribbon->SetAppButton(RibbonImage(kAppButtonImage, 0));
  // Looks up a language text by id and row.
  auto text = [this](int id, int row) { return m_app.LangText(id, row); };

  // Every category repeats the live panel. Only the main client's categories also get the group
  // panel, whose select button opens the open-group and exit menu.
  auto commonPanels = [&](int category) {
    if (!secondary) {
      CRibbonPanel* group = m_ribbon->AddPanel(category, text(3315, 51));
      auto* select = new QMenu;
      select->addAction(text(3360, 90), this, [this] { OnCommand(kCmdOpenGroup); });
      select->addAction(text(3448, 172), this, [this] { OnCommand(kCmdExit); });
      group->AddButton(kCmdSelect, text(3345, 143), 2, select);
      group->AddButton(kCmdManagement, text(3348, 37), 17);
    }
    CRibbonPanel* live = m_ribbon->AddPanel(category, text(3236, 17));
    live->AddButton(CYolProDoc::kCmdConnectAll, text(3362, 92), 3);
    live->AddButton(CYolProDoc::kCmdDisconnectAll, text(3363, 93), 4);
  };

  // The application's own category.
  const int main = m_ribbon->AddCategory(QStringLiteral("&") + kTitle);
  commonPanels(main);
  m_ribbon->AddPanel(main, text(3364, 94))->AddButton(kCmdRemoteSearch, text(3365, 95), 19);
  m_ribbon->AddPanel(main, text(3000, 1))->AddButton(kCmdRemoteSetup, text(3361, 91), 20);
  CRibbonPanel* screens = m_ribbon->AddPanel(main, text(3368, 97));
  screens->AddSplitGrid(kCmdSplitGrid, text(3367, 96), 5);
  screens->AddSeparator();
  // Each split count becomes the id kCmdSplitBase plus the count, the label is the number, and the
  // image is 6 plus its index. For example 37 gives kCmdSplitBase + 37 with image 15.
  const int splits[] = {8, 10, 11, 13, 20, 21, 28, 29, 32, 37};
  for (int i = 0; i < 10; ++i) {
    screens->AddButton(kCmdSplitBase + splits[i], QString::number(splits[i]), 6 + i);
  }
  CRibbonPanel* view = m_ribbon->AddPanel(main, text(3370, 25));
  view->AddButton(kCmdFullScreen, text(3019, 12), 18);
  view->AddSeparator();
  view->AddCheckBox(kCmdPaneGroup, text(3315, 51));
  view->AddCheckBox(kCmdPaneLog, text(3021, 14));
  view->AddCheckBox(kCmdPanePtz, text(3316, 52));
  view->AddCheckBox(kCmdStatusBar, text(3022, 15));

  // Control.
  const int control = m_ribbon->AddCategory(QStringLiteral("&") + text(3243, 34));
  commonPanels(control);
  CRibbonPanel* alarm = m_ribbon->AddPanel(control, text(241, 144));
  alarm->AddButton(kCmdAlarmOn, text(3241, 145), 21);
  alarm->AddButton(kCmdAlarmOff, text(3246, 146), 22);
  CRibbonPanel* pause = m_ribbon->AddPanel(control, text(3243, 34));
  pause->AddButton(kCmdPause, text(3242, 24), 26);
  pause->AddButton(kCmdCapture, text(3237, 18), 24);
  if (!secondary) {
    CRibbonPanel* audio = m_ribbon->AddPanel(control, text(3238, 19));
    audio->AddLabel(text(3239, 20));
    // OnCommand accepts this slider's value only within 0..15.
    audio->AddSlider(kCmdVolume, 100, 0, 15, 4, 7);
    m_ribbon->AddPanel(control, text(3240, 21))->AddButton(kCmdMicrophone, text(3241, 145), 23);
  }
  CRibbonPanel* sequence = m_ribbon->AddPanel(control, text(3369, 98));
  sequence->AddButton(kCmdCycleChannel, text(3371, 26), 16);
  // Both sequence buttons share image 16; UpdateCommandStates checks them from the view's cycle
  // mode 1 or 2.
  sequence->AddButton(kCmdCycleSplit, text(3003, 3), 16);

  // Health and events.
  const QString healthText = text(3384, 147) + QStringLiteral("/") + text(3008, 141);
  const int health = m_ribbon->AddCategory(QStringLiteral("&") + healthText);
  commonPanels(health);
  CRibbonPanel* manage = m_ribbon->AddPanel(health, healthText + QStringLiteral(" ") + text(3348, 37));
  manage->AddButton(kCmdHealthAll, text(3390, 148), 25);
  manage->AddSeparator();
  // OnRefreshHealth fills this box with the site names.
  manage->AddComboBox(kCmdHealthCombo, 120, QStringLiteral("    "));
  manage->AddSmallButton(kCmdHealthSite, text(3391, 149) + QStringLiteral("        &"), 0);
  // A secondary monitor's ribbon ends after three categories: it gets no language, monitor or
  // About entries.
  if (secondary) {
    m_ribbon->SetCurrentCategory(main);
    setMenuWidget(m_ribbon);
    return;
  }

  // Language.
  const int language = m_ribbon->AddCategory(QStringLiteral("&Language"));
  commonPanels(language);
  CRibbonPanel* languages = m_ribbon->AddPanel(language, QStringLiteral("LANGUAGE"));
  QComboBox* names = languages->AddComboBox(kCmdLanguageCombo, 100, QStringLiteral("    "));
  names->addItems({QStringLiteral("English"), QStringLiteral("Russian"), QStringLiteral("Persian")});
  // Clamping keeps an out-of-range stored language index on one of the three names.
  names->setCurrentIndex(std::clamp(GetLanguageIndex(), 0, 2));
  languages->AddSmallButton(kCmdLanguage, text(3397, 152), 1);

  // Secondary monitors.
  const int monitors = m_ribbon->AddCategory(QStringLiteral("&") + text(3455, 179));
  commonPanels(monitors);
  CRibbonPanel* monitor = m_ribbon->AddPanel(monitors, text(3455, 179));
  // FillGroupCombo fills this box with the group names.
  monitor->AddComboBox(kCmdGroupCombo, 130, QString());
  auto* which = new QMenu;
  // Adds three actions with ids kCmdMonitorBase + 1..3; OnCommand turns each id back into a
  // monitor number.
  for (int n = 1; n <= 3; ++n) {
    const int id = kCmdMonitorBase + n;
    which->addAction(text(3455, 179) + QStringLiteral(" %1  ").arg(n), this, [this, id] { OnCommand(id); });
  }
  monitor->AddSmallButton(kCmdMonitorSelect, text(61202, 177), 0, which);

  m_ribbon->AddTabRowButton(kCmdAbout, QStringLiteral("a"), RibbonImage(kPanelImages, 0));
  // The main category is selected only after all the categories exist.
  m_ribbon->SetCurrentCategory(main);
  setMenuWidget(m_ribbon);
}

// "Find Site: " in white, centred, on the status bar's dark face.
class CMyRibbonLabel : public QLabel {
 public:
  explicit CMyRibbonLabel(const QString& text) : QLabel(text + QStringLiteral(": ")) {
    setAlignment(Qt::AlignCenter);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
  }
};

void CMainFrame::BuildStatusBar(RibbonKind ribbon) {
  QStatusBar* bar = statusBar();
  // Without autofill the status bar's Window colour would not be painted.
  bar->setAutoFillBackground(true);
  QPalette palette = bar->palette();
  palette.setColor(QPalette::Window, QColor(52, 56, 64));
  palette.setColor(QPalette::WindowText, QColor(235, 235, 235));
  bar->setPalette(palette);
  bar->addWidget(new CMyRibbonLabel(m_app.LangText(3311, 47)));
  m_findEdit = new QLineEdit;
  m_findEdit->setFixedWidth(80);
  // The commandId properties tie the status-bar widgets to their command ids.
  m_findEdit->setProperty("commandId", kCmdFindEdit);
  // Enter in the box finds as the button does.
  connect(m_findEdit, &QLineEdit::returnPressed, this, [this] { OnCommand(kCmdFind); });
  bar->addWidget(m_findEdit);
  auto* find = new QToolButton;
  find->setIcon(QIcon(RibbonImage(kStatusImages, 2)));
  find->setAutoRaise(true);
  find->setFocusPolicy(Qt::NoFocus);
  find->setProperty("commandId", kCmdFind);
  connect(find, &QToolButton::clicked, this, [this] { OnCommand(kCmdFind); });
  bar->addWidget(find);
  // OnTimer100 replaces this text at every tick.
  m_ips = new QLabel(QStringLiteral("0 IPS"));
  // The pane keeps the width of its widest text (the secondary's, of fewer screens, is narrower).
  m_ips->setMinimumWidth(m_ips->fontMetrics().horizontalAdvance(
      ribbon == RibbonKind::Main ? QStringLiteral("0000000 IPS &") : QStringLiteral("& 0000 IPS\t .&")));
  m_ips->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  bar->addPermanentWidget(m_ips);
  auto* separator = new QFrame;
  separator->setFrameShape(QFrame::VLine);
  bar->addPermanentWidget(separator);
  bar->addPermanentWidget(new QLabel(QStringLiteral("CPU: ")));
  m_cpuBar = new CRibbonProgress;
  // The range matches the 0..100 percent that ShowCpuSample puts in.
  m_cpuBar->SetRange(0, 100);
  m_cpuBar->SetPos(0);
  bar->addPermanentWidget(m_cpuBar);
}

void CMainFrame::CreatePanes() {
  m_dvrPane = new CDVRPane(m_doc, StandAloneText(m_app.LangText(3315, 51)), this);
  addDockWidget(Qt::LeftDockWidgetArea, m_dvrPane);
  // The group pane starts 240 pixels wide; the log pane starts at its size hint's height.
  resizeDocks({m_dvrPane}, {240}, Qt::Horizontal);
  m_ptzPane = new CPtzPane(m_doc, m_app.LangText(3316, 52), this);
  addDockWidget(Qt::RightDockWidgetArea, m_ptzPane);
  m_logPane = new CLogPane(m_app, StandAloneText(m_app.LangText(3021, 14)), this);
  addDockWidget(Qt::BottomDockWidgetArea, m_logPane);
  resizeDocks({m_logPane}, {m_logPane->sizeHint().height()}, Qt::Vertical);
  // The log and camera panes start hidden, which matches the default m_logWasVisible and
  // m_ptzWasVisible.
  m_logPane->hide();
  m_ptzPane->hide();
  // The group's tree and the log's rows are texts of their own: in Persian they read right
  // to left (the panes' captions are set apart as such; the camera pad keeps its drawn
  // arrows where they are).
  SetListDirection(m_dvrPane->Tree());
  SetListDirection(m_logPane->widget());
  for (QDockWidget* pane : {static_cast<QDockWidget*>(m_dvrPane), static_cast<QDockWidget*>(m_ptzPane),
                            static_cast<QDockWidget*>(m_logPane)}) {
    // The check boxes follow a pane however it is hidden or shown, including by its own close
    // button.
    connect(pane, &QDockWidget::visibilityChanged, this, [this] { UpdateCommandStates(); });
  }
  ConnectPanes();
  // Sets the ribbon's first check states once the panes exist.
  UpdateCommandStates();
}

void CMainFrame::UpdateCommandStates() {
  // May run before the ribbon or the view exists, for example from a pane signal while the frame
  // is still being built.
  if (!m_ribbon) return;
  m_ribbon->SetChecked(kCmdPaneGroup, m_dvrPane && !m_dvrPane->isHidden());
  m_ribbon->SetChecked(kCmdPaneLog, m_logPane && !m_logPane->isHidden());
  m_ribbon->SetChecked(kCmdPanePtz, m_ptzPane && !m_ptzPane->isHidden());
  m_ribbon->SetChecked(kCmdStatusBar, !statusBar()->isHidden());
  if (m_view) {
    m_ribbon->SetChecked(kCmdCycleChannel, m_view->CycleMode() == 1);
    m_ribbon->SetChecked(kCmdCycleSplit, m_view->CycleMode() == 2);
  }
  // Then the states of the commands in main_frame_commands.cpp.
  UpdateFrameCommandStates();
}

void CMainFrame::ApplyLook(int look) {
  // The wait cursor is set and restored within this call.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  m_look = look;
  // The looks are tints of one palette: the basic and the light ones, and the dark face of
  // the default look.
  QColor face;
  // Look 216, the default, is not listed, so it takes the default dark face, as every unknown
  // value does.
  switch (look) {
    case 210: face = QColor(212, 208, 200); break;
    case 211: face = QColor(236, 233, 216); break;
    case 212: face = QColor(241, 239, 226); break;
    case 213: face = QColor(221, 236, 254); break;
    case 214: face = QColor(238, 238, 242); break;
    case 215: face = QColor(209, 223, 240); break;
    case 217: face = QColor(221, 224, 229); break;
    case 218: face = QColor(214, 232, 238); break;
    default: face = QColor(83, 83, 83); break;
  }
  QPalette palette = style()->standardPalette();
  palette.setColor(QPalette::Window, face);
  palette.setColor(QPalette::Button, face);
  // Text is light on a dark face and dark on a light one. Example: face (83, 83, 83) has lightness
  // below 128, so the text is (240, 240, 240).
  const QColor text = face.lightness() < 128 ? QColor(240, 240, 240) : QColor(20, 20, 20);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::ButtonText, text);
  setPalette(palette);
  update();
  // The look is stored each time it is applied, including from the constructor.
  OpenAppSettings()->setValue(kLookKey, look);
  QApplication::restoreOverrideCursor();
}

void CMainFrame::StartTimers() {
  // Nothing starts without a status bar.
  if (statusBar() == nullptr) return;
  m_timer100.start(kSyncIntervalMs);
  m_timer101.start(kClockIntervalMs);
  m_timer102.start(kStartDelayMs);
  // This primes the CPU meter, so the first tick of timer 100 already has a baseline.
  m_cpu.Sample();
  // Hidden once the group is loaded, which only the bus brings: without one the start's
  // box said that no group is loaded, and nothing would take the wait box away.
  if (m_app.OwnBusPort() != 0) OnWaitDialog(true, WAIT_OPENING);
}

void CMainFrame::SendBusCommand(int code) {
  // Once the quit flag is set, bus commands are dropped.
  if (m_app.QuitFlag() != 0) return;
  // Only the code is filled in; every other field of the command is zero.
  m_app.SendLoopbackCommand(LoopbackCommand{code, 0, 0, 0, 0, 0});
}

QString CMainFrame::IpsText() const { return m_ips ? m_ips->text() : QString(); }

void CMainFrame::OnTimer100() {
  SendBusCommand(LBC_SYNC_SITES);
  // Skipped while a follow-up turn is already queued, so two storing turns never overlap.
  if (!m_keptTurnPosted) StoreKeptEvents();
  m_ips->setText(QStringLiteral("%1 IPS").arg(m_doc.GetTotalIps()));
  const double cpu = m_cpu.Sample();
  // Skips -1, which means no baseline yet or an unreadable counter file.
  if (cpu >= 0) ShowCpuSample(cpu);
  UpdateCommandStates();
}

void CMainFrame::ShowCpuSample(double percent) {
  // Truncates rather than rounds: 37.9 shows as 37.
  const int value = static_cast<int>(percent);
  m_cpuBar->SetPos(value);
  m_cpuBar->SetText(QString::number(value));
}

void CMainFrame::OnTimer101() {
  // Starts as local time. The document call receives the name, the time and dls through pointers.
  SYSTEMTIME now = LocalSystemTime();
  QString name;
  int dls = 0;
  m_doc.GetSelectedScreenClock(&name, &now, &dls);
  if (m_dvrPane) m_dvrPane->Header()->ShowSiteClock(name, now, dls);
}

void CMainFrame::OnCommand(int id) {
  // Once the closing began (Yes), no command starts: the closing's pumps run the event loop.
  if (m_shutDown) return;
  // A command the view handles only refreshes the check states.
  if (m_view && m_view->OnCommand(id)) {
    UpdateCommandStates();
    return;
  }
  switch (id) {
    case kCmdSplitGrid:
      if (m_view) m_view->OnSplitGrid(CSplitGrid::Highlighted());
      break;
    case CYolProDoc::kCmdConnectAll:
    case CYolProDoc::kCmdDisconnectAll:
      m_doc.OnCommand(id);
      break;
    case kCmdFullScreen:
      ToggleFullScreen();
      break;
    case kCmdExit:
      close();
      break;
    case kCmdOpenGroup: {
      // When the dialog is accepted, the loader is asked over the bus to reload the group.
      CDlgOpenGroup dialog(m_app, &m_app.GroupInfoSet().session, m_doc.GetGroupName(), m_monitorGroups, this);
      dialog.Load();
      if (RunModal(dialog) == QDialog::Accepted) SendBusCommand(LBC_RELOAD_GROUP);
      break;
    }
    case kCmdManagement: RunSettingsDialog(); break;
    case kCmdMonitorBase + 1:
    case kCmdMonitorBase + 2:
    case kCmdMonitorBase + 3:
      // Maps the id back to monitor 1..3.
      OpenSecondaryMonitor(id - kCmdMonitorBase);
      break;
    case kCmdPaneGroup: TogglePane(m_dvrPane); break;
    case kCmdPaneLog: TogglePane(m_logPane); break;
    case kCmdPanePtz: TogglePane(m_ptzPane); break;
    // The status bar toggles the same way as a pane.
    case kCmdStatusBar: TogglePane(statusBar()); break;
    case kCmdHealthAll:
      m_health.ShowManager();
      break;
    case kCmdHealthSite:
      if (QComboBox* sites = m_ribbon ? m_ribbon->ComboBox(kCmdHealthCombo) : nullptr) {
        // An empty combo box has index -1, and then nothing is shown.
        if (sites->currentIndex() >= 0) m_health.ShowSite(sites->currentText());
      }
      break;
    case kCmdVolume:
      if (QSlider* slider = m_ribbon->Slider(kCmdVolume)) {
        const int pos = slider->value();
        // Out-of-range values are ignored.
        if (pos >= 0 && pos <= 15) m_doc.SetAudioVolume(pos);
      }
      break;
    default:
      // Any remaining id goes to the frame's own commands; an unknown id does nothing.
      RunFrameCommand(id);
      break;
  }
  // Every path through the switch ends by refreshing the ribbon's check states.
  UpdateCommandStates();
}

void CMainFrame::TogglePane(QWidget* pane) {
  if (pane == nullptr) return;
  // Uses isHidden, the widget's own flag, so a toggle also works while the window is minimised or
  // not shown yet.
  pane->setVisible(pane->isHidden());
  UpdateCommandStates();
}

void CMainFrame::ToggleFullScreen() {
  if (!m_fullScreen) {
    // Remembers what was shown so that leaving full screen puts each pane and the status bar back.
    // The ribbon is always hidden and always shown again.
    m_statusWasVisible = !statusBar()->isHidden();
    m_dvrWasVisible = !m_dvrPane->isHidden();
    m_logWasVisible = !m_logPane->isHidden();
    m_ptzWasVisible = !m_ptzPane->isHidden();
    m_dvrPane->hide();
    m_logPane->hide();
    m_ptzPane->hide();
    statusBar()->hide();
    m_ribbon->hide();
    // The place and size of the client area: the frame's size is the window manager's
    // guess (none at all without one), and restoring through it moved the window down by
    // the guessed caption, the status bar off the screen.
    m_savedGeometry = geometry();
    m_savedMaximized = isMaximized();
    m_fullScreen = true;
    // The whole monitor, without the window's frame and caption.
    setMinimumSize(0, 0);
    showFullScreen();
    // The view takes focus, but its keys still reach keyPressEvent below, which leaves full
    // screen.
    if (m_view) m_view->setFocus();
  } else {
    // The flag is cleared first, so UpdateCommandStates and the keys see the normal window.
    m_fullScreen = false;
    statusBar()->setVisible(m_statusWasVisible);
    m_ribbon->show();
    m_dvrPane->setVisible(m_dvrWasVisible);
    m_logPane->setVisible(m_logWasVisible);
    m_ptzPane->setVisible(m_ptzWasVisible);
    // The minimum size comes back before the saved geometry is applied.
    setMinimumSize(kMinWidth, kMinHeight);
    if (m_savedMaximized) {
      showMaximized();
    } else {
      showNormal();
      // Applied after showNormal, so the normal state does not override the saved geometry.
      setGeometry(m_savedGeometry);
    }
  }
  UpdateCommandStates();
}

void CMainFrame::keyPressEvent(QKeyEvent* event) {
  // Escape, Return or Enter leaves full screen; the key still goes on to the base class.
  if (m_fullScreen && (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
                       event->key() == Qt::Key_Enter)) {
    ToggleFullScreen();
  }
  QMainWindow::keyPressEvent(event);
}

QString CMainFrame::MonitorGroup(int monitor) const {
  // Monitor n uses slot n - 1; anything outside 1..kMaxMonitors gives "".
  return monitor >= 1 && monitor <= kMaxMonitors ? m_monitorGroups[monitor - 1] : QString();
}

namespace {

QString MonitorTitle(const QString& word, int monitor) {
  // Example: with word W and monitor 2, the title is kTitle followed by " - W2".
  return QStringLiteral("%1 - %2%3").arg(kTitle, word).arg(monitor);
}

}  // namespace

QString CMainFrame::MonitorWindowTitle(int monitor) const {
  return MonitorTitle(m_app.LangText(3455, 179), monitor);
}

QStringList CMainFrame::MonitorWindowTitles(int monitor) const {
  QStringList titles{MonitorWindowTitle(monitor)};
  // Adds the title in each language from 0 to kLanguagePersian, skipping duplicates, after this
  // client's own title.
  for (int language = 0; language <= kLanguagePersian; ++language) {
    const QString title = MonitorTitle(GetLangTextIn(language, 3455, &m_app.Lang(), 179), monitor);
    if (!titles.contains(title)) titles.push_back(title);
  }
  return titles;
}

void CMainFrame::PostToMonitorWindow(int monitor, UINT msg) {
  // Posts to every candidate title, since the secondary's language cannot be known from here.
  for (const QString& title : MonitorWindowTitles(monitor)) PostMessageByTitle(title.toStdString(), msg, 0, 0);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // The question is asked only while the closing has not begun; answering No keeps the window
  // open.
  if (!m_shutDown && !AskYesNo(m_app.LangText(3314, 50) + QStringLiteral("\n\r"), kTitle)) {
    event->ignore();
    return;
  }
  if (!m_shutDown) {
    // Asks every secondary monitor window to close, in every language, 10 ms apart.
    for (int monitor = 1; monitor <= kMaxMonitors; ++monitor) {
      PostToMonitorWindow(monitor, WM_CLOSE);
      Sleep(10);
    }
  }
  // Shutdown then runs the rest of the closing, and the event is accepted.
  Shutdown();
  event->accept();
}

void CMainFrame::Shutdown() {
  if (m_shutDown) return;
  // Set first, so OnCommand and any call back into this method stop right away.
  m_shutDown = true;
  // A box that waited for the close question would come up under the closing box and hold
  // the closing until answered.
  DropWaitingBoxes();
  // The window takes no more input while the closing pumps the event loop.
  for (QWidget* part : {menuWidget(), centralWidget(), static_cast<QWidget*>(statusBar()),
                        static_cast<QWidget*>(m_dvrPane), static_cast<QWidget*>(m_ptzPane),
                        static_cast<QWidget*>(m_logPane)}) {
    if (part != nullptr) part->setEnabled(false);
  }
  // The health windows close before the wait box comes up over the frame.
  m_health.CloseAll();
  OnWaitDialog(true, WAIT_SHUTDOWN);
  m_timer100.stop();
  m_timer101.stop();
  m_timer102.stop();
  // Virtual: a frame may close its own way before the loader thread stops.
  SaveLayoutOnClose();
  // The quit flag is set before the threads stop, so no bus command follows.
  m_app.SetQuitFlag();
  m_doc.SiteTable().StopLoadProc();
  m_doc.StopReceiveEventProc();
  // The statements that came over the bus and wait for a locked database: waited for now,
  // where the operator has nothing left to do.
  m_runner.Flush();
}

void CMainFrame::SaveLayoutOnClose() {
  // Disconnects every site and saves the layout.
  m_doc.DisconnectAllAndSaveLayout();
  // Runs the event loop for 300 ms before Shutdown goes on to stop the loader.
  PumpMessagesFor(300);
}

// --- the loader thread's messages

QString CMainFrame::PickStartGroup() {
  CSQLQuery& query = m_app.SettingsQuery();
  QStringList all;
  QString chosen;
  bool failed = false;
  {
    // One session lock covers both queries and the final reset.
    MutexLock guard(query.SessionLock());
    query.Reset();
    query.SetSQL(QStringLiteral("SELECT f_groupName FROM t_groupInfo"));
    if (query.ExecuteLocked()) {
      QString name;
      while (query.ReadString(name)) all.push_back(name);
      query.Reset();
      // The first group marked connected becomes the choice; only one name is read.
      query.SetSQL(QStringLiteral("SELECT f_groupName FROM t_groupInfo \t\t\t\t\t   WHERE f_connected > 0"));
      if (query.ExecuteLocked()) {
        query.ReadString(chosen);
      } else {
        failed = true;
      }
    } else {
      failed = true;
    }
    query.Reset();
  }
  // The queries worked but there is no group: the settings dialog opens and nothing is loaded.
  if (!failed && all.isEmpty()) {
    // No group at all: the operator makes one in the settings.
    OnWaitDialog(false, 0);
    OnCommand(kCmdManagement);
    return QString();
  }
  // Groups exist but none is marked connected, so the operator picks one. On cancel or an empty
  // pick, the tree and the site table are cleared and the pane gets its no-group caption.
  if (!failed && chosen.isEmpty()) {
    OnWaitDialog(false, 0);
    CDlgOpenGroup dialog(m_app, &m_app.GroupInfoSet().session, QString(), m_monitorGroups, this);
    dialog.Load();
    if (RunModal(dialog) == QDialog::Accepted) chosen = dialog.ChosenGroup();
    if (chosen.isEmpty()) {
      OnTreeClear();
      m_doc.SiteTable().ResetSiteTable();
      m_dvrPane->setWindowTitle(StandAloneText(m_app.LangText(3373, 28)));
      return QString();
    }
  }
  // A failed query leaves the choice empty: the wait box goes and nothing is loaded.
  if (chosen.isEmpty()) {
    OnWaitDialog(false, 0);
    return QString();
  }
  // The pane's caption names the group before the document takes its name.
  m_dvrPane->setWindowTitle(StandAloneText(m_app.LangText(3315, 51) + QStringLiteral(": ") + chosen));
  m_doc.SetGroupName(chosen);
  return chosen;
}

void CMainFrame::OnOpenGroup() {
  const QString group = PickStartGroup();
  // The status row is logged with code 0 even when no group was chosen.
  m_logPane->AddStatusLogRow(0, QString(), group);
}

void CMainFrame::OnSetSelectPos(int splitMode, int firstPos) {
  // The screen is selected only when its index lies within kScreens; the split mode is set either
  // way.
  if (firstPos >= 0 && firstPos < kScreens) m_doc.SelectScreen(firstPos);
  if (m_view) m_view->SetSplitMode(splitMode);
}

void CMainFrame::OnInitScreenPositions(const int32_t* positions) { m_doc.InitScreenPositions(positions); }

void CMainFrame::OnReconnectSites() { m_doc.ReconnectFlaggedSites(); }

void CMainFrame::OnHealthStatus(int site, const HealthSiteStatus& status) { m_health.OnHealthStatus(site, status); }

void CMainFrame::OnRefreshHealth() {
  m_health.OnGroupLoaded();
  QComboBox* sites = m_ribbon ? m_ribbon->ComboBox(kCmdHealthCombo) : nullptr;
  if (sites == nullptr) return;
  sites->clear();
  const CLoadDB& table = m_doc.SiteTable();
  // The count is clamped to 0..kMaxSites.
  const int count = std::clamp(table.CountSites(), 0, kMaxSites);
  for (int site = 0; site < count; ++site) sites->addItem(table.GetSiteName(site));
  sites->setCurrentIndex(0);
  // Shows about 500 pixels of rows. Example: with a font height of 16, that is 500 / 20 = 25 rows.
  sites->setMaxVisibleItems(500 / std::max(1, sites->fontMetrics().height() + 4));
  // The group combo box is refilled along with the sites.
  FillGroupCombo();
}

void CMainFrame::FillGroupCombo() {
  QComboBox* groups = m_ribbon ? m_ribbon->ComboBox(kCmdGroupCombo) : nullptr;
  if (groups == nullptr) return;
  groups->clear();
  CSQLQuery& query = m_app.SettingsQuery();
  QStringList names;
  {
    // The settings query is shared, so it is used only under its session lock and reset on both
    // sides.
    MutexLock guard(query.SessionLock());
    query.Reset();
    query.SetSQL(QStringLiteral("Select f_groupName From t_groupInfo ORDER BY f_index"));
    if (query.ExecuteLocked()) {
      QString name;
      while (query.ReadString(name)) {
        // Empty names are skipped; the order follows f_index.
        if (!name.isEmpty()) names.push_back(name);
      }
    }
    query.Reset();
  }
  groups->addItems(names);
  // Shows about 250 pixels of rows. Example: with a font height of 16, that is 12 rows.
  groups->setMaxVisibleItems(250 / std::max(1, groups->fontMetrics().height() + 4));
  groups->setCurrentIndex(0);
}

QString CMainFrame::WaitKindText(int kind) const {
  switch (kind) {
    case WAIT_SHUTDOWN: return m_app.LangText(3352, 82);
    case WAIT_CONNECTING: return m_app.LangText(3353, 83);
    case WAIT_OPENING: return m_app.LangText(3354, 84);
    case WAIT_DISCONNECTING: return m_app.LangText(3355, 85);
    // Any kind not listed above gets the general text.
    default: return QStringLiteral("Connecting sites... Plase wait!");
  }
}

QString CMainFrame::WaitText() const { return m_wait && m_wait->Shown() ? m_wait->Text() : QString(); }

void CMainFrame::OnWaitDialog(bool show, int textKind) {
  // No wait box exists yet, for example early in construction, so nothing is done.
  if (!m_wait) return;
  if (show) {
    m_wait->ShowText(WaitKindText(textKind));
  } else {
    m_wait->HideBox();
  }
}

void CMainFrame::OnEventDatagram(const EventDatagram& event) {
  // The event store writes the record using the site table and both queries.
  m_events.InsertEventRecord(event, m_doc.SiteTable(), m_app.SettingsQuery(), m_app.EventQuery());
}

void CMainFrame::StoreKeptEvents() {
  // Cleared at entry, so this turn may queue the next one.
  m_keptTurnPosted = false;
  const size_t before = m_events.KeptRecords();
  if (before == 0) return;
  m_events.StoreKeptRecords(m_app.EventQuery());
  const size_t after = m_events.KeptRecords();
  // Stops when nothing is left or when this turn stored nothing. Example: 50 kept and 20 stored
  // leaves 30, so another turn is queued. If that turn stores none, the 30 wait for the next tick
  // of timer 100.
  if (after == 0 || after == before) return;
  m_keptTurnPosted = true;
  // A zero-delay timer lets the event loop run between turns.
  QTimer::singleShot(0, this, [this] { StoreKeptEvents(); });
}

// The runner executes this statement; Shutdown flushes what is still waiting.
void CMainFrame::OnEventLogSql(const QString& sql) { m_runner.RunEventLog(sql); }

void CMainFrame::OnGroupInfoSql(const QString& sql) { m_runner.RunGroupInfo(sql); }

void CMainFrame::OnMonitorClosed(int monitor) {
  // Frees the slot so its monitor can be opened again.
  if (monitor >= 1 && monitor <= kMaxMonitors) m_monitorGroups[monitor - 1].clear();
}

// --- start-up

bool CMainWindowFactoryImpl::CreateFrameAndView(CYolProApp& app, CYolProDoc& doc, UiLinks* links) {
  // The language is read by now: Qt's own texts (the boxes' buttons) follow it from here on.
  InstallQtLanguage(GetLanguageIndex());
  // Virtual, so another program can supply its own frame.
  m_frame = MakeFrame(app, doc);
  // Any missing native handle discards the frame and makes start-up fail.
  if (m_frame->Handle() == nullptr || m_frame->View() == nullptr || m_frame->View()->Handle() == nullptr) {
    m_frame.reset();
    return false;
  }
  // The native handles and the view's call interface are handed to the application.
  links->frame = m_frame->Handle();
  links->view = m_frame->View()->Handle();
  links->viewCalls = m_frame->View();
  links->title = m_frame->TitleHandle();
  return true;
}

std::unique_ptr<CMainFrame> CMainWindowFactoryImpl::MakeFrame(CYolProApp& app, CYolProDoc& doc) {
  return std::make_unique<CMainFrame>(app, doc);
}

void CMainWindowFactoryImpl::InitialUpdate() {
  // Does nothing when no frame was made.
  if (m_frame) m_frame->View()->InitialUpdate();
}

void CMainWindowFactoryImpl::ShowMainWindow() {
  if (!m_frame) return;
  // The frame is shown before the timers start, so the one-second group delay counts from the
  // moment it appears.
  m_frame->show();
  m_frame->StartTimers();
}

}  // namespace client
