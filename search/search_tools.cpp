// The main dialog's tools: the snapshot request with the Capture button, Print, the screen
// lock, Remote Setup, the right-click menu, the PTZ panel with its numbers and repeat, live
// pause, audio, microphone, alarm output, the channel status and the frame-rate line.
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeWidget>

#include "client/core/util/app_helpers.h"
#include "client/core/util/jpeg_writer.h"
#include "client/core/util/message_box.h"
#include "client/ui/capture_dialog.h"
#include "client/ui/prompter.h"
#include "client/widgets/skin_button.h"
#include "platform/win/thread.h"
#include "search/capture_dialog.h"
#include "search/print_dialog.h"
#include "search/remote_setup.h"
#include "search/screen_lock.h"
#include "search/search_dialog.h"
#include "search/search_logic.h"
#include "search/search_strings.h"
#include "search/search_widgets.h"
#include "viewer/yolctrl/yolctrl_ids.h"

#include "client/widgets/cal_wnd.h"

namespace search {
namespace {

// The skin faces of the buttons (as the dialog's other buttons).
constexpr int kFaceNormal = 2401, kFaceDown = 2402, kFaceOver = 2403, kFaceSelected = 2404;

// One PTZ panel button: its control id, its caption and its row and column in the panel's grid.
struct PanelButton {
  int id;
  const char* caption;
  int row, column;
};

// The PTZ panel: every button of every group in one grid; the group decides which show.
constexpr PanelButton kPanelButtons[] = {
    {IDC_PTZ_PT, "PT", 0, 0},          {IDC_PTZ_ZF, "ZF", 0, 1},
    {IDC_PTZ_PRESET, "Preset", 0, 2},  {IDC_PTZ_TOUR, "Tour", 0, 3},
    {IDC_PTZ_SCAN, "Scan", 1, 0},      {IDC_PTZ_MENU, "Menu", 1, 1},
    {IDC_PTZ_LEFT_UP, "\\", 2, 0},     {IDC_PTZ_UP, "^", 2, 1},
    {IDC_PTZ_RIGHT_UP, "/", 2, 2},     {IDC_PTZ_LEFT, "<", 3, 0},
    {IDC_PTZ_RIGHT, ">", 3, 2},        {IDC_PTZ_LEFT_DOWN, "/", 4, 0},
    {IDC_PTZ_DOWN, "v", 4, 1},         {IDC_PTZ_RIGHT_DOWN, "\\", 4, 2},
    {IDC_PTZ_ZOOM_IN, "Z+", 2, 3},     {IDC_PTZ_ZOOM_OUT, "Z-", 3, 3},
    {IDC_PTZ_FOCUS_IN, "F+", 4, 3},    {IDC_PTZ_FOCUS_OUT, "F-", 5, 3},
    {IDC_PRESET_MEM, "Mem", 5, 0},     {IDC_PRESET_GO, "Go", 5, 1},
    {IDC_PRESET_UP, "+", 5, 2},        {IDC_PRESET_DOWN, "-", 6, 2},
    {IDC_TOUR_START, "On", 5, 0},      {IDC_TOUR_STOP, "Off", 5, 1},
    {IDC_TOUR_UP, "+", 5, 2},          {IDC_TOUR_DOWN, "-", 6, 2},
    {IDC_SCAN_START, "On", 5, 0},      {IDC_SCAN_STOP, "Off", 5, 1},
    {IDC_SCAN_UP, "+", 5, 2},          {IDC_SCAN_DOWN, "-", 6, 2},
    {IDC_MENU_ENTER, "Ent", 5, 0},     {IDC_MENU_EXIT, "Esc", 5, 1},
    {IDC_MENU_UP, "^", 6, 0},          {IDC_MENU_DOWN, "v", 6, 1},
    {IDC_MENU_LEFT, "<", 7, 0},        {IDC_MENU_RIGHT, ">", 7, 1},
};

// The buttons each group shows besides the group buttons.
bool ShownInGroup(int id, int group, int subMode) {
  // The six group buttons always show. Each number group shows its own buttons, and zoom and focus
  // show only with no group in the zoom-focus sub mode. The default case covers every other id,
  // the eight directions among them, so any id not listed shows only with no group in the pan-tilt
  // sub mode.
  switch (id) {
    case IDC_PTZ_PT: case IDC_PTZ_ZF: case IDC_PTZ_PRESET: case IDC_PTZ_TOUR: case IDC_PTZ_SCAN:
    case IDC_PTZ_MENU:
      return true;
    case IDC_PRESET_MEM: case IDC_PRESET_GO: case IDC_PRESET_UP: case IDC_PRESET_DOWN:
      return group == kPtzPresetGroup;
    case IDC_TOUR_START: case IDC_TOUR_STOP: case IDC_TOUR_UP: case IDC_TOUR_DOWN:
      return group == kPtzTourGroup;
    case IDC_SCAN_START: case IDC_SCAN_STOP: case IDC_SCAN_UP: case IDC_SCAN_DOWN:
      return group == kPtzScanGroup;
    case IDC_MENU_ENTER: case IDC_MENU_EXIT: case IDC_MENU_UP: case IDC_MENU_DOWN: case IDC_MENU_LEFT:
    case IDC_MENU_RIGHT:
      return group == kPtzMenuGroup;
    case IDC_PTZ_ZOOM_IN: case IDC_PTZ_ZOOM_OUT: case IDC_PTZ_FOCUS_IN: case IDC_PTZ_FOCUS_OUT:
      return group == kPtzNoGroup && subMode == kPtzZoomFocus;
    default:  // the directions
      return group == kPtzNoGroup && subMode == kPtzPanTilt;
  }
}

// Returns the group of a + or - number button and sets *up; for any other id it returns
// kPtzNoGroup and leaves *up untouched, so callers start it at true.
int GroupOfNumberButton(int id, bool* up) {
  switch (id) {
    case IDC_PRESET_UP: *up = true; return kPtzPresetGroup;
    case IDC_PRESET_DOWN: *up = false; return kPtzPresetGroup;
    case IDC_TOUR_UP: *up = true; return kPtzTourGroup;
    case IDC_TOUR_DOWN: *up = false; return kPtzTourGroup;
    case IDC_SCAN_UP: *up = true; return kPtzScanGroup;
    case IDC_SCAN_DOWN: *up = false; return kPtzScanGroup;
    default: return kPtzNoGroup;
  }
}

}  // namespace

// --- Controls -------------------------------------------------------------------------------

void COmbrelDlg::CreateToolControls() {
  // Each button is added to m_buttons, where Button(id) and eventFilter find it by id; the panel's
  // buttons are added there too.
  auto button = [this](QWidget* parent, int id, const QString& caption, const QString& tip) {
    auto* b = new client::CxSkinButton(parent);
    b->SetSkin(kFaceNormal, kFaceDown, kFaceOver, kFaceSelected);
    b->setText(caption);
    QFont font = b->font();
    font.setPixelSize(10);
    b->setFont(font);
    b->setToolTip(tip);
    b->resize(41, 39);
    b->setObjectName(QStringLiteral("b%1").arg(id));
    m_buttons.emplace_back(id, b);
    return b;
  };
  connect(button(this, IDC_CAPTURE, QStringLiteral("Cap"), SearchText(IDS_CAPTURE)), &QAbstractButton::clicked,
          this, [this] { OnCapture(); });
  connect(button(this, IDC_LIVE_PAUSE, QStringLiteral("||"), SearchText(IDS_PAUSE)), &QAbstractButton::clicked,
          this, [this] { OnLivePause(); });
  connect(button(this, IDC_AUDIO, QStringLiteral("Aud"), SearchText(IDS_AUDIO_OFF)), &QAbstractButton::clicked,
          this, [this] { OnAudioButton(); });
  connect(button(this, IDC_ALARM, QStringLiteral("Alm"), SearchText(IDS_ALARM_ON)), &QAbstractButton::clicked,
          this, [this] { OnAlarmButton(); });
  for (int id : {IDC_CAPTURE, IDC_LIVE_PAUSE, IDC_AUDIO, IDC_ALARM}) Button(id)->show();

  m_fpsLine = new QLabel(this);
  m_fpsLine->setObjectName(QStringLiteral("fps"));
  m_fpsLine->setStyleSheet(QStringLiteral("color: rgb(222,223,227);"));
  m_fpsLine->show();
  // Writes the zero line at once, so the label has text before the first frame-rate message.
  OnFrameRate(0, 0);

  m_ptzPanel = new QWidget(this);
  m_ptzPanel->setObjectName(QStringLiteral("ptz"));
  auto* grid = new QGridLayout(m_ptzPanel);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(1);
  for (const PanelButton& p : kPanelButtons) {
    client::CxSkinButton* b = button(m_ptzPanel, p.id, QString::fromLatin1(p.caption), QString());
    b->setFixedSize(41, 20);
    grid->addWidget(b, p.row, p.column);
    const int id = p.id;
    bool up = true;
    // Directions act on the press, not on the click; the number buttons repeat while held.
    if (PtzPressCode(id) >= 0 || GroupOfNumberButton(id, &up) != kPtzNoGroup) b->installEventFilter(this);
    // Direction buttons get no clicked handler; their command goes out on press and the stop on
    // release through eventFilter.
    if (PtzPressCode(id) < 0) connect(b, &QAbstractButton::clicked, this, [this, id] { OnPtzButton(id); });
  }
  m_ptzNumber = new QLabel(m_ptzPanel);
  m_ptzNumber->setObjectName(QStringLiteral("number%1").arg(IDC_PTZ_NUMBER));
  m_ptzNumber->setStyleSheet(QStringLiteral("color: rgb(222,223,227);"));
  grid->addWidget(m_ptzNumber, 6, 0, 1, 2);
  // Single-shot, because each tick restarts it with the delay to the next due step.
  m_ptzRepeatTimer.setSingleShot(true);
  connect(&m_ptzRepeatTimer, &QTimer::timeout, this, [this] { OnPtzRepeatTick(GetTickCount64()); });
  // Starts in the pan-tilt sub mode with no group, so the direction buttons are the ones shown.
  OnPtzGroup(kPtzPanTilt);

  auto* events = new QTreeWidget(this);
  events->setObjectName(QStringLiteral("events"));
  events->setRootIsDecorated(false);
  events->setSelectionBehavior(QAbstractItemView::SelectRows);
  events->setHeaderLabels({SearchText(IDS_TYPE), SearchText(IDS_SITE), SearchText(IDS_EVENT), SearchText(IDS_DATE_TIME)});
  for (auto [column, w] : {std::pair{0, 100}, {1, 160}, {2, 300}, {3, 160}}) events->setColumnWidth(column, w);
  events->setGeometry(15, 647, 812, 110);
  events->hide();  // the program adds no rows to it
  m_eventList = events;
}

void COmbrelDlg::PlaceToolControls(int cw, int ch) {
  // The layout can run before CreateToolControls has made the panel.
  if (!m_ptzPanel) return;
  // With four buttons 45 px apart the buttons sit at x 16, 61, 106 and 151, x ends at 196 and the
  // frame-rate line starts at 206.
  int x = 16;
  for (int id : {IDC_CAPTURE, IDC_LIVE_PAUSE, IDC_AUDIO, IDC_ALARM}) {
    if (auto* b = Button(id)) {
      b->move(x, 4);
      b->setVisible(!m_fullScreen);
    }
    x += 45;
  }
  m_fpsLine->setGeometry(x + 10, 14, 300, 20);
  m_fpsLine->setVisible(!m_fullScreen);
  m_ptzPanel->setGeometry(cw - 180, ch - 356, 170, 180);
  // The PTZ panel is anchored 180 px from the right and 356 px from the bottom edge, and it shows
  // only in live mode outside full screen.
  m_ptzPanel->setVisible(!m_fullScreen && m_mode == 1);
}

// --- Snapshot -------------------------------------------------------------------------------

int64_t COmbrelDlg::NowWallClock() const {
  // Local wall time in seconds: the UTC epoch seconds plus the zone offset, so at UTC+2 it adds
  // 7200.
  const QDateTime now = QDateTime::currentDateTime();
  return now.toSecsSinceEpoch() + now.offsetFromUtc();
}

bool COmbrelDlg::RepeatedHourMark() {
  // In live mode the control's stream mode 2 marks the repeated hour; in search mode it needs a
  // DST end day and the repeated-hour flag.
  if (m_mode == 1) return Call(yol::kGetStreamMode) == 2;
  return m_mode == 2 && m_dst.endDay && m_repeatedHourFlag;
}

bool COmbrelDlg::AnyChannelConnected() { return m_connect->ConnectedMask() != 0; }

void COmbrelDlg::SaveControlSnapshot(const QString& path) {
  // The snapshot is started before the save. Modes 1 and 2 stamp it with the shown play time and
  // mode 3 with the wall clock, and mode 0 saves nothing.
  Call(yol::kBeginSnapshot, {0});
  switch (m_mode) {
    case 1:
    case 2:
      // Mark 2 tags the picture as taken in the repeated hour of a DST change.
      Ctrl().SaveSnapshot(path, static_cast<LONG>(m_shownPlayTime), RepeatedHourMark() ? 2 : 0);
      break;
    case 3:
      Ctrl().SaveSnapshot(path, static_cast<LONG>(NowWallClock()), 0);
      break;
    default:
      break;
  }
}

void COmbrelDlg::OnCapture() {
  if (m_locked || m_mode == 0 || m_noPicture) return;
  const QString temp = m_captureFile.Path();
  if (temp.isEmpty()) return;
  m_captureFile.Remove();  // a picture of an earlier press is not this one
  SaveControlSnapshot(temp);
  // The temporary picture is written between clearing the old file and sealing the new one; the
  // dialog below then reads that file.
  m_captureFile.Seal();
  SYSTEMTIME at{};
  // The capture dialog's time is the shown play time in search mode once one exists, else the
  // current wall clock.
  TimeToSystemTime(m_mode == 2 && m_shownPlayTime > 0 ? m_shownPlayTime : NowWallClock(), &at);
  CDlgCapture dialog(SiteStorageFolder(QStringLiteral("Capture"), m_start.site.siteName), at, RepeatedHourMark(),
                     this);
  if (client::RunModal(dialog) == QDialog::Accepted) {
    // The save may leave no file, for instance when the control has no picture to give.
    if (!QFile::exists(temp)) {
      ShowMessageBox(SearchText(IDS_NO_VIDEO_DATA), SearchText(IDS_ERROR), BoxIcon::Error);
    } else {
      QString folder = dialog.Folder();
      // An empty folder from the dialog falls back to the storage folder, and a trailing slash is
      // added before the file name is joined.
      if (folder.isEmpty()) folder = StorageFolder();
      if (!folder.endsWith(u'/')) folder += u'/';
      QDir().mkpath(folder);
      QString error;
      // JPEG converts the temporary bitmap; BMP copies it in chunks, and only that copy's failure
      // is logged.
      if (dialog.FormatIndex() == CDlgCapture::kJpeg) {
        ConvertBitmapFileToJpeg(temp, folder + dialog.FileName() + QStringLiteral(".jpg"), nullptr, &error);
      } else if (!client::CDlgCapture::CopyInChunks(temp, folder + dialog.FileName() + QStringLiteral(".bmp"),
                                                     &error)) {
        qCWarning(lcSearch, "snapshot not stored: %s", qUtf8Printable(error));
      }
    }
  }
  // The temporary picture is removed whether the dialog was accepted or not.
  m_captureFile.Remove();
}

// --- Print, lock, remote setup ----------------------------------------------------------------

void COmbrelDlg::OnPrint() {
  if (m_locked) return;
  // The print label is the site name, or the address when no name is set.
  const QString label = m_start.site.siteName.isEmpty() ? m_start.site.address : m_start.site.siteName;
  // The print dialog calls back with its own path; the snapshot is written there and messages are
  // pumped for 100 ms before the dialog goes on.
  CDlgPrint dialog(label, [this](const QString& path) {
    SaveControlSnapshot(path);
    PumpMessagesFor(100);
  }, this);
  client::RunModal(dialog);
}

void COmbrelDlg::OnLock() {
  // One dialog serves both directions; on unlock the stored password goes to the dialog, and a
  // cancelled dialog leaves every state unchanged.
  const bool unlocking = m_locked;
  CDlgLock dialog(unlocking ? kUnlockMode : kLockMode, m_lockPassword, this);
  if (client::RunModal(dialog) != QDialog::Accepted) return;
  m_locked = !unlocking;
  // Locking stores the new password and unlocking clears it.
  m_lockPassword = unlocking ? QString() : dialog.Password();
  // Locking disables the calendar, slider, volume bar, channel list and video area; the buttons
  // check m_locked in their own handlers.
  m_calendar->SetLocked(m_locked);
  m_slider->SetLocked(m_locked);
  m_volume->SetDisabled(m_locked);
  m_channelList->setEnabled(!m_locked);
  m_video->setEnabled(!m_locked);
}

void COmbrelDlg::OnIFrameOnly() {
  if (m_locked || m_mode != 2) return;
  // Only a recorder of family 1 with protocol version 12 or more takes the key-frames-only flags.
  if (Call(yol::kGetDeviceFamily, {0}) != 1 || ProtocolVersion() < 12) return;
  m_iframeFlags = ToggledKeyFrameFlags(m_iframeFlags, ChannelCount());
  qCDebug(lcSearch, "key frames only: 0x%x", unsigned{m_iframeFlags});
  // Playback goes on from where it is, asking for the new frames.
  StartPlaybackAt(0, 0, m_playState, 0);
}

void COmbrelDlg::OnRemoteSetup() {
  if (!AnyChannelConnected()) return;
  const SiteItems& site = m_start.site;
  // A direct device gets the outside setup tool, run from the program's folder unless another
  // folder was set.
  if (DeviceClass() == kDirectDevice) {
    if (Call(yol::kIsRemoteSetupAllowed) == 0) return;
    const QString dir = m_programDir.isEmpty() ? GetProgramDirectory() : m_programDir;
    // Address and password are cut to one character less than the tool's field size.
    RunOvikSetup(dir, site.address.left(kOvikSetupFieldBytes - 1), site.port,
                 site.password.left(kOvikSetupFieldBytes - 1));
    return;
  }
  // Other devices get a web setup plan; the web port is asked of the control only when the plan
  // needs it.
  const WebSetupPlan plan = PlanWebSetup(site.userId, DeviceClass(), site.address,
                                         [this] { return static_cast<int>(Call(yol::kGetWebPort, {0})); });
  if (plan.step == WebSetupStep::kUnauthorized) {
    ShowMessageBox(SearchText(IDS_UNAUTHORIZED_ID), GetSearchAppTitle(), BoxIcon::Error);
    return;
  }
  // Any step other than unauthorized or open ends here without a message.
  if (plan.step != WebSetupStep::kOpen) return;
  if (m_openWebSetup) m_openWebSetup(plan.url);
  update();
}

// --- Right-click menu -------------------------------------------------------------------------

std::vector<MenuItemState> COmbrelDlg::ContextMenu() const {
  // AnyChannelConnected, Call and ProtocolVersion are not const, so this const method reaches them
  // through a cast.
  auto* self = const_cast<COmbrelDlg*>(this);
  MenuInputs in;
  in.mode = m_mode;
  in.anyConnected = self->AnyChannelConnected();
  in.locked = m_locked;
  in.fullScreen = m_fullScreen;
  in.noPicture = m_noPicture;
  // The key-frame inputs are filled only in search mode, the one mode that can enable that item.
  if (m_mode == 2) {
    in.iframeCapable = self->Call(yol::kGetDeviceFamily, {0}) == 1 && self->ProtocolVersion() >= 12;
    in.iframeAll = AllKeyFramesOnly(m_iframeFlags, ChannelCount());
  }
  return ContextMenuStates(in);
}

void COmbrelDlg::ShowContextMenu(const QPoint& globalPos) {
  QMenu menu(this);
  for (const MenuItemState& item : ContextMenu()) {
    // Items with id 0 become separators.
    if (item.id == 0) {
      menu.addSeparator();
      continue;
    }
    QAction* a = menu.addAction(item.text);
    a->setData(item.id);
    a->setEnabled(item.enabled);
    a->setCheckable(item.checked);
    a->setChecked(item.checked);
    // Connect is the default action of the menu.
    if (item.id == ID_MENU_CONNECT) menu.setDefaultAction(a);
  }
  QAction* chosen = client::RunMenu(menu, globalPos);
  // Only an enabled chosen item runs its command, by the id stored in the action's data.
  if (chosen && chosen->isEnabled()) OnMenuCommand(chosen->data().toInt());
}

void COmbrelDlg::contextMenuEvent(QContextMenuEvent* event) { ShowContextMenu(event->globalPos()); }

// The microphone and remote setup ids are handled here too, though ContextMenuStates does not list
// them.
void COmbrelDlg::OnMenuCommand(int id) {
  switch (id) {
    case ID_MENU_CONNECT: OnConnectButton(); break;
    case ID_MENU_FULL_SCREEN: OnFullScreen(); break;
    case ID_MENU_IFRAME_ONLY: OnIFrameOnly(); break;
    case ID_MENU_PRINT: OnPrint(); break;
    case ID_MENU_LOCK: OnLock(); break;
    case ID_MENU_EXIT: OnExit(); break;
    case ID_MENU_MIC: OnMicrophone(); break;
    case ID_MENU_REMOTE_SETUP: OnRemoteSetup(); break;
    default: break;
  }
}

// --- PTZ ----------------------------------------------------------------------------------

void COmbrelDlg::PtzCommand(int channel, int code, int value) {
  if (!AnyChannelConnected()) return;
  // A direct device takes the code alone, with no channel or value.
  if (DeviceClass() == kDirectDevice) {
    Call(yol::kPtzCommand, {code});
    return;
  }
  // Other devices are asked for the channel's model code; a model without PTZ posts the
  // unsupported message and sends nothing.
  if (!ModelHasPtz(Call(yol::kGetModelCode, {channel}))) {
    PostDialogMessage(UM_SEARCH_UNSUPPORTED, 0);
    return;
  }
  Call(yol::kPtzChannelCommand, {channel, code, value});
}

void COmbrelDlg::ShowPtzNumber(int number) {
  // Only 1 to 99 is shown; any other number, such as the -1 used to clear it, blanks the label.
  m_ptzNumber->setText(number >= 1 && number <= 99 ? QString::number(number) : QString());
}

QString COmbrelDlg::PtzNumberText() const { return m_ptzNumber ? m_ptzNumber->text() : QString(); }

void COmbrelDlg::OnPtzGroup(int g) {
  if (m_locked) return;
  // SelectGroup takes both groups and the pan-tilt and zoom-focus sub modes; the panel reads the
  // result back through Group and SubMode.
  const int shown = m_ptz.SelectGroup(g);
  (void)shown;
  const int channel = Call(yol::kCurrentChannel);
  for (const PanelButton& p : kPanelButtons)
    if (auto* b = Button(p.id)) b->setVisible(ShownInGroup(p.id, m_ptz.Group(), m_ptz.SubMode()));
  for (auto [id, group] : {std::pair{IDC_PTZ_PRESET, kPtzPresetGroup}, {IDC_PTZ_TOUR, kPtzTourGroup},
                           {IDC_PTZ_SCAN, kPtzScanGroup}, {IDC_PTZ_MENU, kPtzMenuGroup}})
    SetButtonSelected(id, m_ptz.Group() == group);
  // The number shows only for the groups from preset to scan and only with a connection, using the
  // current channel's number.
  if (m_ptz.Group() >= kPtzPresetGroup && m_ptz.Group() <= kPtzScanGroup && AnyChannelConnected())
    ShowPtzNumber(m_ptz.Label(channel));
  else
    ShowPtzNumber(-1);
}

void COmbrelDlg::OnPtzPress(int id) {
  if (m_locked) return;
  bool up = true;
  // Holding a number button starts the repeat only in live mode with a connection; the first step
  // is due after kFirstMs.
  if (GroupOfNumberButton(id, &up) != kPtzNoGroup) {
    if (m_mode == 1 && AnyChannelConnected()) {
      m_ptzRepeat.Press(up, GetTickCount64());
      m_ptzRepeatTimer.start(static_cast<int>(CPtzRepeat::kFirstMs));
    }
    return;
  }
  const int code = PtzPressCode(id);
  if (code < 0) return;
  // Some press codes clear the device's command-support flag before the command goes out.
  if (PtzPressClearsSupportFlag(code)) m_deviceSupportsCommands = false;
  PtzCommand(Call(yol::kCurrentChannel), code, 0);
}

// Release is not blocked by the lock, so a held direction still gets its stop and a held number
// button still ends its repeat.
void COmbrelDlg::OnPtzRelease(int id) {
  bool up = true;
  if (GroupOfNumberButton(id, &up) != kPtzNoGroup) {
    m_ptzRepeat.Release();
    m_ptzRepeatTimer.stop();
    return;
  }
  if (PtzPressCode(id) >= 0) PtzCommand(Call(yol::kCurrentChannel), PTZ_STOP, 0);
}

void COmbrelDlg::OnPtzRepeatTick(uint64_t now) {
  if (!m_ptzRepeat.Active()) return;
  // A late tick may owe more than one step; each step moves the group's number for the current
  // channel and shows it.
  const int steps = m_ptzRepeat.StepsDue(now);
  const int channel = Call(yol::kCurrentChannel);
  for (int i = 0; i < steps; ++i) ShowPtzNumber(m_ptz.Step(m_ptz.Group(), channel, m_ptzRepeat.Up()));
  const uint64_t next = m_ptzRepeat.NextDue();
  // The next tick waits for the remaining time, or fires at once when the next step is already
  // due.
  m_ptzRepeatTimer.start(static_cast<int>(next > now ? next - now : 0));
}

void COmbrelDlg::OnPtzButton(int id) {
  if (m_locked) return;
  const int channel = Call(yol::kCurrentChannel);
  const bool connected = AnyChannelConnected();
  switch (id) {
    // Group buttons only switch the panel and send nothing.
    case IDC_PTZ_ZF: OnPtzGroup(kPtzZoomFocus); return;
    case IDC_PTZ_PT: OnPtzGroup(kPtzPanTilt); return;
    case IDC_PTZ_PRESET: OnPtzGroup(kPtzPresetGroup); return;
    case IDC_PTZ_TOUR: OnPtzGroup(kPtzTourGroup); return;
    case IDC_PTZ_SCAN: OnPtzGroup(kPtzScanGroup); return;
    case IDC_PTZ_MENU:
      // The menu button sends the cursor-menu code once, when the menu group is not already
      // selected.
      if (m_ptz.Group() != kPtzMenuGroup) PtzCommand(channel, PTZ_CURSOR_MENU, 0);
      if (m_ptz.Group() != kPtzMenuGroup) OnPtzGroup(kPtzMenuGroup);
      return;
    default: break;
  }
  // Without a connection only the preset + and - buttons act, stepping the number outside mode 0.
  if (!connected) {
    if (id == IDC_PRESET_UP || id == IDC_PRESET_DOWN) {
      if (m_mode != 0) ShowPtzNumber(m_ptz.Step(kPtzPresetGroup, channel, id == IDC_PRESET_UP));
    }
    return;
  }
  switch (id) {
    // Memory, go, tour and scan commands carry the current channel's number for their group.
    case IDC_PRESET_MEM: PtzCommand(channel, PTZ_PRESET_MEM, m_ptz.Number(kPtzPresetGroup, channel)); break;
    case IDC_PRESET_GO: PtzCommand(channel, PTZ_PRESET_GO, m_ptz.Number(kPtzPresetGroup, channel)); break;
    case IDC_MENU_ENTER: PtzCommand(channel, PTZ_CURSOR_ENTER, 0); break;
    case IDC_MENU_EXIT: PtzCommand(channel, PTZ_CURSOR_ESC, 0); break;
    case IDC_TOUR_START: PtzCommand(channel, PTZ_TOUR_ON, m_ptz.Number(kPtzTourGroup, channel)); break;
    case IDC_TOUR_STOP: PtzCommand(channel, PTZ_TOUR_OFF, m_ptz.Number(kPtzTourGroup, channel)); break;
    case IDC_SCAN_START: PtzCommand(channel, PTZ_AUTO_PAN, m_ptz.Number(kPtzScanGroup, channel)); break;
    case IDC_SCAN_STOP: PtzCommand(channel, PTZ_AUTO_PAN_OFF, m_ptz.Number(kPtzScanGroup, channel)); break;
    default: {
      bool up = true;
      const int group = GroupOfNumberButton(id, &up);
      // Number buttons also reach this case on click; the preset number does not move in mode 0.
      if (group == kPtzPresetGroup && m_mode == 0) break;
      if (group != kPtzNoGroup) ShowPtzNumber(m_ptz.Step(group, channel, up));
      break;
    }
  }
}

bool COmbrelDlg::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  // Press and double-click both count as presses, so a fast second click still sends the direction
  // again.
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::MouseButtonRelease) {
    auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() == Qt::LeftButton) {
      // The watched object is looked up in m_buttons to learn its id.
      for (const auto& [id, b] : m_buttons) {
        if (b != watched) continue;
        if (type == QEvent::MouseButtonRelease)
          OnPtzRelease(id);
        else
          OnPtzPress(id);
        break;
      }
    }
  }
  // The event is passed on, so the buttons still get their clicked signal.
  return QWidget::eventFilter(watched, event);
}

// --- Live pause, audio, microphone, alarm -------------------------------------------------------

void COmbrelDlg::OnLivePause() {
  if (m_locked || m_mode == 0) return;
  m_livePause = !m_livePause;
  auto* b = Button(IDC_LIVE_PAUSE);
  // Pausing the live view also mutes audio.
  if (m_livePause) {
    b->setToolTip(SearchText(IDS_PLAY));
    SetButtonSelected(IDC_LIVE_PAUSE, true);
    Call(yol::kPauseLive, {1});
    Call(yol::kMuteAudio, {1});
  } else {
    b->setToolTip(SearchText(IDS_PAUSE));
    SetButtonSelected(IDC_LIVE_PAUSE, false);
    Call(yol::kPauseLive, {0});
    // Resuming unmutes only when the audio button is on, so a mute set by the audio button stays.
    if (m_audioOn) Call(yol::kMuteAudio, {0});
  }
}

void COmbrelDlg::OnAudioButton() {
  if (m_locked) return;
  auto* b = Button(IDC_AUDIO);
  if (m_audioOn) {
    b->setToolTip(SearchText(IDS_AUDIO_ON));
    SetButtonSelected(IDC_AUDIO, true);
    // The volume position is kept so that turning audio back on restores it.
    m_savedVolume = m_volume->Pos();
    // While live is paused audio is already muted.
    if (!m_livePause) Call(yol::kMuteAudio, {1});
    m_volume->SetPos(0);
    m_volume->SetDisabled(true);
    m_audioOn = false;
  } else {
    b->setToolTip(SearchText(IDS_AUDIO_OFF));
    SetButtonSelected(IDC_AUDIO, false);
    Call(yol::kMuteAudio, {0});
    Call(yol::kSetVolume, {m_savedVolume});
    m_volume->SetPos(m_savedVolume);
    m_volume->SetDisabled(false);
    m_audioOn = true;
  }
}

void COmbrelDlg::OnMicrophone() {
  // The microphone acts only in live mode with a connection.
  if (m_locked || m_mode != 1 || !AnyChannelConnected()) return;
  const int cls = DeviceClass();
  if (cls == kDirectDevice) {
    // A direct device toggles the flag here and enables or disables audio at once.
    m_mic = !m_mic;
    Call(yol::kEnableAudio, {m_mic ? 1 : 0});
  } else if (cls == kCamera) {
    // The flag follows the device's answer.
    if (m_mic)
      Call(yol::kSetChannelAudio, {Call(yol::kCurrentChannel), 0});
    else
      for (int i = 0; i < 16; ++i) Call(yol::kSetChannelAudio, {i, 1});
  } else if (m_mic) {
    // Other devices use channel 0; turning off also disables audio.
    Call(yol::kSetChannelAudio, {0, 0});
    Call(yol::kEnableAudio, {0});
  } else {
    Call(yol::kSetChannelAudio, {0, 1});
  }
}

void COmbrelDlg::OnAudioState(int state) {
  // State 1 turns the microphone on and state 0 turns it off; any other state clears the flag
  // without calling the control.
  if (state == 1) {
    m_mic = true;
    Call(yol::kEnableAudio, {1});
  } else if (state == 0) {
    m_mic = false;
    Call(yol::kEnableAudio, {0});
  } else {
    m_mic = false;
  }
}

void COmbrelDlg::OnAlarmButton() {
  if (m_locked) return;
  // The unsupported message is posted before the mode check, so it also shows in mode 0.
  if (!m_alarmSupported) {
    PostDialogMessage(UM_SEARCH_UNSUPPORTED, 0);
    return;
  }
  if (m_mode == 0) return;
  const bool direct = DeviceClass() == kDirectDevice;
  // A family 2 recorder with protocol version 5 or more takes the three-argument call.
  const bool third = !direct && Call(yol::kGetDeviceFamily, {0}) == 2 && ProtocolVersion() >= 5;
  const bool on = !m_alarmOut;
  if (direct)
    Call(yol::kSetAlarmOut, {on ? 0 : 1});
  else if (third)
    Call(yol::kSetAlarmOut3, {0, on ? 1 : 0, 1});
  else
    Call(yol::kSetAlarmOut2, {0, on ? 1 : 0});
  m_alarmOut = on;
  SetButtonSelected(IDC_ALARM, on);
  Button(IDC_ALARM)->setToolTip(SearchText(on ? IDS_ALARM_OFF : IDS_ALARM_ON));
}

// --- Status -------------------------------------------------------------------------------------

void COmbrelDlg::OnChannelStatus(const std::vector<LONG>& a) {
  // A short report reads its missing entries as 0.
  auto arg = [&a](size_t i) { return i < a.size() ? a[i] : 0; };
  const int c = arg(0);
  // Channels outside 0 to kMaxChannels - 1 are dropped, so the shift below stays in range.
  if (c < 0 || c >= kMaxChannels) return;
  const uint32_t bit = 1u << c;
  const LONG t = arg(1);
  OnDiskUse(arg(9));
  // Video loss and return are posted only when the channel's bit changes.
  if (arg(2) == 0 && !(m_videoLostMask & bit)) {
    m_videoLostMask |= bit;
    PostDialogMessage(UM_SEARCH_VIDEO_LOST, bit);
  } else if (arg(2) != 0 && (m_videoLostMask & bit)) {
    m_videoLostMask &= ~bit;
    PostDialogMessage(UM_SEARCH_VIDEO_BACK, bit);
  }
  // Motion posts the channel's bit only on a rising edge and is cleared without a message.
  if (arg(5) != 0 && !(m_motionMask & bit)) {
    m_motionMask |= bit;
    PostDialogMessage(UM_SEARCH_MOTION, bit);
  } else if (arg(5) == 0) {
    m_motionMask &= ~bit;
  }
  if (arg(4) != 0 && !(m_sensorMask & bit)) {
    m_sensorMask |= bit;
    // The sensor message carries the whole sensor mask, not the channel's bit.
    PostDialogMessage(UM_SEARCH_SENSOR, m_sensorMask);
  } else if (arg(4) == 0) {
    m_sensorMask &= ~bit;
  }
  LONG alarm = arg(7);
  if (DeviceClass() != kDirectDevice && Call(yol::kGetDeviceFamily, {0}) == 2 && ProtocolVersion() >= 5)
    alarm = (alarm & 0x0F) & ((alarm >> 4) & 0x0F);
  if (alarm != 0 && !(m_alarmMask & bit)) {
    m_alarmMask |= bit;
    PostDialogMessage(UM_SEARCH_ALARM, m_alarmMask);
  } else if (alarm == 0 && (m_alarmMask & bit)) {
    m_alarmMask &= ~bit;
    // When the last alarm channel clears, the alarm output button goes back to its off state.
    if (m_alarmMask == 0) {
      m_alarmOut = false;
      SetButtonSelected(IDC_ALARM, false);
      Button(IDC_ALARM)->setToolTip(SearchText(IDS_ALARM_ON));
    }
  }
  if (m_mode == 1 && (m_connect->ConnectedMask() & bit) && t > 0) {
    // In live mode a report more than 1800 s from the shown time resets it; shown 1000 and t 4000
    // give a difference of 3000, so 4000 is shown. Shown 1000 and t 900 keep 1000.
    if (m_shownPlayTime != 0 && std::llabs(int64_t{t} - m_shownPlayTime) > 1800) m_shownPlayTime = 0;
    if (m_shownPlayTime == 0 || t > m_shownPlayTime) {
      m_shownPlayTime = t;
      PostDialogMessage(UM_SEARCH_PLAY_TIME, t);
    }
  }
  if (m_mode == 2) {
    const LONG status = arg(10);
    // In search mode a status of -3 or -4 disconnects every channel, if any channel is connected
    // or the live worker is not running.
    if (status == -3 || status == -4) {
      if (AnyChannelConnected() || !m_connect->Running(Purpose::kLive))
        for (int ch = 0; ch < kMaxChannels; ++ch) Call(yol::kDisconnectChannel, {ch});
    }
  }
}

LRESULT COmbrelDlg::OnFrameRate(WPARAM fps, LPARAM bytes) {
  const bool zero = m_livePause || fps == 0 || bytes == 0;
  const double f = zero ? 0.0 : static_cast<double>(fps);
  // Bytes per second times 8 over 1024 gives Kbps: 128000 bytes/s shows 1000.0 Kbps. A paused live
  // view or a zero value shows zeros.
  const double k = zero ? 0.0 : static_cast<double>(bytes) * 8.0 / 1024.0;
  m_fpsLine->setText(QString::asprintf("FPS : %3.f\t  BitRate : %4.1f Kbps", f, k));
  return m_livePause ? 0 : 1;
}

// Empty until CreateToolControls has made the line.
QString COmbrelDlg::FrameRateText() const { return m_fpsLine ? m_fpsLine->text() : QString(); }

}  // namespace search
