// The main dialog's tools: the snapshot request with the Capture button, Print, the screen
// lock, Remote Setup, the right-click menu with its "Video size" submenu, the event list, the PTZ panel with its numbers and repeat, live
// pause, audio, microphone, alarm output, the channel status and the frame-rate line.
#include <QContextMenuEvent>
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
#include "client/widgets/capture_dialog.h"
#include "client/widgets/prompter.h"
#include "client/widgets/skin_bitmaps.h"
#include "client/widgets/skin_button.h"
#include "platform/win/thread.h"
#include "search/ui/capture_dialog.h"
#include "search/ui/print_dialog.h"
#include "search/core/remote_setup.h"
#include "search/ui/screen_lock.h"
#include "search/ui/search_dialog.h"
#include "search/core/search_logic.h"
#include "search/core/search_strings.h"
#include "search/ui/search_widgets.h"
#include "viewer/yolctrl/yolctrl_ids.h"

#include "client/widgets/cal_wnd.h"

namespace search {
namespace {

// The event list's images: a strip of 16 x 16 images.
constexpr int kEventImagesBitmap = 361, kEventImageSize = 16;

// One entry of the PTZ panel table: the button's control id, its caption's string id, the symbol
// shown when that id is 0, and its grid cell. Entries of different groups share cells (rows 5 to
// 7), so the layout stacks them and only the visibility chosen by ShownInGroup keeps one group's
// buttons visible in each cell.
struct PanelButton {
  int id;
  int text;  // the caption's string id; 0 for a button that shows its symbol
  // The caption used only when text is 0; every entry with a string id carries "" here.
  const char* symbol;
  int row, column;
};

// The PTZ panel: every button of every group in one grid; the group decides which show.
constexpr PanelButton kPanelButtons[] = {
    {IDC_PTZ_PT, IDS_PTZ_PAN_TILT, "", 0, 0},         {IDC_PTZ_ZF, IDS_PTZ_ZOOM_FOCUS, "", 0, 1},
    {IDC_PTZ_PRESET, IDS_PTZ_PRESET, "", 0, 2},       {IDC_PTZ_TOUR, IDS_PTZ_TOUR, "", 0, 3},
    {IDC_PTZ_SCAN, IDS_PTZ_SCAN, "", 1, 0},           {IDC_PTZ_MENU, IDS_PTZ_MENU, "", 1, 1},
    {IDC_PTZ_LEFT_UP, 0, "\\", 2, 0},                 {IDC_PTZ_UP, 0, "^", 2, 1},
    {IDC_PTZ_RIGHT_UP, 0, "/", 2, 2},                 {IDC_PTZ_LEFT, 0, "<", 3, 0},
    {IDC_PTZ_RIGHT, 0, ">", 3, 2},                    {IDC_PTZ_LEFT_DOWN, 0, "/", 4, 0},
    {IDC_PTZ_DOWN, 0, "v", 4, 1},                     {IDC_PTZ_RIGHT_DOWN, 0, "\\", 4, 2},
    {IDC_PTZ_ZOOM_IN, IDS_PTZ_ZOOM_IN, "", 2, 3},     {IDC_PTZ_ZOOM_OUT, IDS_PTZ_ZOOM_OUT, "", 3, 3},
    {IDC_PTZ_FOCUS_IN, IDS_PTZ_FOCUS_IN, "", 4, 3},   {IDC_PTZ_FOCUS_OUT, IDS_PTZ_FOCUS_OUT, "", 5, 3},
    {IDC_PRESET_MEM, IDS_PTZ_MEMORY, "", 5, 0},       {IDC_PRESET_GO, IDS_PTZ_GO, "", 5, 1},
    {IDC_PRESET_UP, 0, "+", 5, 2},                    {IDC_PRESET_DOWN, 0, "-", 6, 2},
    {IDC_TOUR_START, IDS_PTZ_ON, "", 5, 0},           {IDC_TOUR_STOP, IDS_PTZ_OFF, "", 5, 1},
    {IDC_TOUR_UP, 0, "+", 5, 2},                      {IDC_TOUR_DOWN, 0, "-", 6, 2},
    {IDC_SCAN_START, IDS_PTZ_ON, "", 5, 0},           {IDC_SCAN_STOP, IDS_PTZ_OFF, "", 5, 1},
    {IDC_SCAN_UP, 0, "+", 5, 2},                      {IDC_SCAN_DOWN, 0, "-", 6, 2},
    {IDC_MENU_ENTER, IDS_PTZ_ENTER, "", 5, 0},        {IDC_MENU_EXIT, IDS_PTZ_ESCAPE, "", 5, 1},
    {IDC_MENU_UP, 0, "^", 6, 0},                      {IDC_MENU_DOWN, 0, "v", 6, 1},
    {IDC_MENU_LEFT, 0, "<", 7, 0},                    {IDC_MENU_RIGHT, 0, ">", 7, 1},
};

// The buttons each group shows besides the group buttons.
bool ShownInGroup(int id, int group, int subMode) {
  // The six group buttons show in every state. Each group's own buttons show only while that group
  // is selected. The zoom and focus buttons, and the direction buttons that fall to the default,
  // show only with no group selected, depending on the sub-mode. For example, in the preset group
  // the panel shows the six group buttons plus Memory, Go, + and -, and hides both the zoom and
  // the direction buttons. An id missing from the table also reaches the default.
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

// Maps each +/- number button of the preset, tour and scan groups to its group and sets *up. Any
// other id, including the menu group's arrows, returns kPtzNoGroup and leaves *up untouched, so
// every caller sets up before the call.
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
  // Makes one skinned 41 x 39 button with a 10-pixel font, named "b<id>". It records the button in
  // m_buttons, the list that eventFilter searches to turn a watched widget back into its id.
  auto button = [this](QWidget* parent, int id, const QString& caption, const QString& tip,
                       Glyph glyph = Glyph::kNone) {
    auto* b = new CGlyphButton(parent);
    b->SetSkin(kFaceNormal, kFaceDown, kFaceOver, kFaceSelected);
    b->setText(caption);
    b->SetGlyph(glyph);
    QFont font = b->font();
    font.setPixelSize(10);
    b->setFont(font);
    b->setToolTip(tip);
    b->resize(41, 39);
    b->setObjectName(QStringLiteral("b%1").arg(id));
    m_buttons.emplace_back(id, b);
    return b;
  };
  // The four tool buttons carry only a glyph and a tooltip; RefreshTools later replaces the
  // tooltips to match the state.
  connect(button(this, IDC_CAPTURE, QString(), SearchText(IDS_CAPTURE), Glyph::kCapture), &QAbstractButton::clicked,
          this, [this] { OnCapture(); });
  connect(button(this, IDC_LIVE_PAUSE, QString(), SearchText(IDS_PAUSE), Glyph::kPause), &QAbstractButton::clicked,
          this, [this] { OnLivePause(); });
  connect(button(this, IDC_AUDIO, QString(), SearchText(IDS_AUDIO_OFF), Glyph::kAudio), &QAbstractButton::clicked,
          this, [this] { OnAudioButton(); });
  connect(button(this, IDC_ALARM, QString(), SearchText(IDS_ALARM_ON), Glyph::kAlarm), &QAbstractButton::clicked,
          this, [this] { OnAlarmButton(); });
  // PlaceToolControls later moves these buttons and hides them in full screen.
  for (int id : {IDC_CAPTURE, IDC_LIVE_PAUSE, IDC_AUDIO, IDC_ALARM}) Button(id)->show();

  // The frame-rate line; RefreshTools copies State().frameRateText into it.
  m_fpsLine = new QLabel(this);
  m_fpsLine->setObjectName(QStringLiteral("fps"));
  m_fpsLine->setStyleSheet(QStringLiteral("color: rgb(222,223,227);"));
  m_fpsLine->show();

  m_ptzPanel = new QWidget(this);
  m_ptzPanel->setObjectName(QStringLiteral("ptz"));
  auto* grid = new QGridLayout(m_ptzPanel);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(1);
  // Each table entry becomes a panel button in its row and column, so the panel holds every
  // group's buttons at once.
  for (const PanelButton& p : kPanelButtons) {
    CGlyphButton* b =
        button(m_ptzPanel, p.id, p.text != 0 ? SearchText(p.text) : QString::fromLatin1(p.symbol), QString());
    // A fixed 41 x 20 size overrides the 41 x 39 set by the lambda, so the panel rows stay low.
    b->setFixedSize(41, 20);
    grid->addWidget(b, p.row, p.column);
    const int id = p.id;
    bool up = true;
    // Directions act on the press, not on the click; the number buttons repeat while held.
    if (PtzPressCode(id) >= 0 || GroupOfNumberButton(id, &up) != kPtzNoGroup) b->installEventFilter(this);
    // Only buttons without a press code get a click handler, so a button driven by the press path
    // never reaches OnPtzButton. The number buttons get both the filter and the click.
    if (PtzPressCode(id) < 0) connect(b, &QAbstractButton::clicked, this, [this, id] { OnPtzButton(id); });
  }
  // The number label spans row 6, columns 0 and 1, the same cells as the menu group's up and down
  // arrows. RefreshTools fills it from State().ptzNumberText.
  m_ptzNumber = new QLabel(m_ptzPanel);
  m_ptzNumber->setObjectName(QStringLiteral("number%1").arg(IDC_PTZ_NUMBER));
  m_ptzNumber->setStyleSheet(QStringLiteral("color: rgb(222,223,227);"));
  grid->addWidget(m_ptzNumber, 6, 0, 1, 2);
  // Single-shot: OnPtzRepeatTick starts it again with the delay until the next step, and a release
  // stops it.
  m_ptzRepeatTimer.setSingleShot(true);
  connect(&m_ptzRepeatTimer, &QTimer::timeout, this, [this] { OnPtzRepeatTick(GetTickCount64()); });
  // Sets the panel's first visibility. While locked, OnPtzGroup returns before it touches any
  // button.
  OnPtzGroup(kPtzPanTilt);

  // The event list (the program adds no rows to it): its 16-pixel images, white
  // transparent, and four columns; placed with the main areas.
  auto* events = new QTreeWidget(this);
  events->setObjectName(QStringLiteral("events"));
  events->setRootIsDecorated(false);
  events->setSelectionBehavior(QAbstractItemView::SelectRows);
  events->setAllColumnsShowFocus(true);
  events->setIconSize(QSize(kEventImageSize, kEventImageSize));
  // Reads images from the strip until the first null one, so the bitmap alone decides the count;
  // with no image at all the list stays empty.
  for (int i = 0;; ++i) {
    const QPixmap image = client::SkinStripImage(kEventImagesBitmap, i, kEventImageSize);
    if (image.isNull()) break;
    m_eventImages.push_back(image);
  }
  events->setHeaderLabels({SearchText(IDS_TYPE), SearchText(IDS_SITE), SearchText(IDS_EVENT), SearchText(IDS_DATE_TIME)});
  events->header()->setStretchLastSection(false);
  // The four columns take 720 of the list's 812 pixels. The last section does not stretch, so the
  // rest of the width stays blank.
  for (auto [column, w] : {std::pair{0, 100}, {1, 160}, {2, 300}, {3, 160}}) events->setColumnWidth(column, w);
  // A starting place only; PlaceToolControls moves the list for the actual client size.
  events->setGeometry(15, 647, 812, 110);
  m_eventList = events;
}

// cw and ch are the client width and height. The call does nothing until CreateToolControls has
// made the panel. The tool buttons sit at x = 16, 61, 106 and 151, and a missing button still
// takes its 45-pixel step, so the frame-rate line always starts at 206.
void COmbrelDlg::PlaceToolControls(int cw, int ch) {
  if (!m_ptzPanel) return;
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
  // For a 1024 x 768 client the 170 x 180 panel sits at (844, 412). It is visible only in mode 1
  // and not in full screen.
  m_ptzPanel->setGeometry(cw - 180, ch - 356, 170, 180);
  m_ptzPanel->setVisible(!m_fullScreen && m_ctl->State().mode == 1);
  // The event list lies where the search modes show the time line.
  m_eventList->setGeometry(15, ch - 121, cw - 212, 110);
  m_eventList->setVisible(!m_fullScreen && m_ctl->State().mode <= 1);
}

// Copies the controller's state onto the buttons' selected looks and tooltips. The audio button is
// inverted: it looks selected while audio is off.
void COmbrelDlg::RefreshTools() {
  const CSearchController& c = *m_ctl;
  SetButtonSelected(IDC_LIVE_PAUSE, c.State().livePause);
  Button(IDC_LIVE_PAUSE)->setToolTip(SearchText(c.State().livePause ? IDS_PLAY : IDS_PAUSE));
  SetButtonSelected(IDC_AUDIO, !c.State().audioOn);
  Button(IDC_AUDIO)->setToolTip(SearchText(c.State().audioOn ? IDS_AUDIO_OFF : IDS_AUDIO_ON));
  SetButtonSelected(IDC_ALARM, c.State().alarmOut);
  Button(IDC_ALARM)->setToolTip(SearchText(c.State().alarmOut ? IDS_ALARM_OFF : IDS_ALARM_ON));
  // In mode 2 the Recording button stands for the backup, so it is never selected there, whatever
  // the local recording flag says.
  if (c.State().mode == 2) {
    SetButtonSelected(IDC_RECORD, false);
    Button(IDC_RECORD)->setToolTip(SearchText(IDS_BACKUP));
  } else {
    SetButtonSelected(IDC_RECORD, c.State().localRecording);
    Button(IDC_RECORD)->setToolTip(SearchText(c.State().localRecording ? IDS_RECORD_OFF : IDS_RECORD_ON));
  }
  SetButtonSelected(IDC_MARK_IN, c.State().marks.in);
  SetButtonSelected(IDC_MARK_OUT, c.State().marks.out);
  Button(IDC_TIME_SEARCH)->setToolTip(SearchText(m_ctl->TimeLine().HourView() ? IDS_HOUR : IDS_MINUTE_VIEW));
  // The volume bar takes no input while locked or while audio is off.
  m_volume->SetDisabled(c.State().Locked() || !c.State().audioOn);
  m_fpsLine->setText(c.State().frameRateText);
  m_ptzNumber->setText(c.State().ptzNumberText);
}

// --- Snapshot -------------------------------------------------------------------------------

bool COmbrelDlg::RepeatedHourMark() {
  // In mode 1 the mark comes from the control's stream mode being 2. In every other mode it comes
  // from the controller's repeated-hour flag. SaveControlSnapshot turns the result into the mark
  // value 2 or 0.
  if (m_ctl->State().mode == 1) return Control().StreamMode() == 2;
  return m_ctl->RepeatedHourShown();
}

// BeginSnapshot runs in every mode, even mode 0, where no save follows. Modes 1 and 2 stamp the
// picture with the shown play time; mode 3 stamps the wall clock and never a repeated-hour mark.
void COmbrelDlg::SaveControlSnapshot(const QString& path) {
  Control().BeginSnapshot();
  switch (m_ctl->State().mode) {
    case 1:
    case 2:
      Control().SaveSnapshot(path, m_ctl->State().shownPlayTime, RepeatedHourMark() ? 2 : 0);
      break;
    case 3:
      Control().SaveSnapshot(path, LocalWallClock(), 0);
      break;
    default:
      break;
  }
}

void COmbrelDlg::OnCapture() {
  const CSearchController& c = *m_ctl;
  // Nothing happens while locked, in mode 0, or when no picture is shown. An empty temporary path
  // also ends it before any file work.
  if (c.State().Locked() || c.State().mode == 0 || c.State().noPicture) return;
  const QString temp = m_captureFile.Path();
  if (temp.isEmpty()) return;
  m_captureFile.Remove();  // a picture of an earlier press is not this one
  SaveControlSnapshot(temp);
  m_captureFile.Seal();
  SYSTEMTIME at{};
  // The dialog shows the play time only in mode 2 with a positive play time. In mode 1 it shows
  // the wall clock, although the picture itself carries the play time.
  TimeToSystemTime(c.State().mode == 2 && c.State().shownPlayTime > 0 ? c.State().shownPlayTime : LocalWallClock(), &at);
  CDlgCapture dialog(SiteStorageFolder(QStringLiteral("Capture"), c.Site().siteName), at, RepeatedHourMark(), this);
  if (client::RunModal(dialog) == QDialog::Accepted) {
    // The dialog can be accepted even though the control wrote no file; that case gets an error
    // box in place of a copy.
    if (!QFile::exists(temp)) {
      ShowMessageBox(SearchText(IDS_NO_VIDEO_DATA), SearchText(IDS_ERROR), BoxIcon::Error);
    } else {
      QString folder = dialog.Folder();
      // With an empty folder the files go to StorageFolder(). The path gets its trailing slash and
      // is created before the JPEG or BMP name is appended.
      if (folder.isEmpty()) folder = StorageFolder();
      if (!folder.endsWith(u'/')) folder += u'/';
      QDir().mkpath(folder);
      QString error;
      if (dialog.FormatIndex() == CDlgCapture::kJpeg) {
        ConvertBitmapFileToJpeg(temp, folder + dialog.FileName() + QStringLiteral(".jpg"), nullptr, &error);
      } else if (!client::CDlgCapture::CopyInChunks(temp, folder + dialog.FileName() + QStringLiteral(".bmp"),
                                                     &error)) {
        qCWarning(lcSearch, "snapshot not stored: %s", qUtf8Printable(error));
      }
    }
  }
  // The temporary picture is removed on every path, cancel included.
  m_captureFile.Remove();
}

// --- Print, lock, remote setup ----------------------------------------------------------------

void COmbrelDlg::OnPrint() {
  const CSearchController& c = *m_ctl;
  // Only a shown picture, of a connected channel or of the stopped screens.
  if (c.State().Locked() || c.State().noPicture || !(c.State().mode == 3 || m_ctl->Connections().ConnectedMask() != 0)) return;
  // The print label is the site name, or the address when the site has no name.
  const QString label = m_ctl->Site().siteName.isEmpty() ? m_ctl->Site().address : m_ctl->Site().siteName;
  // The dialog asks for each picture through this callback; it saves the snapshot and returns only
  // after PumpMessagesFor(100).
  CDlgPrint dialog(label, [this](const QString& path) {
    SaveControlSnapshot(path);
    PumpMessagesFor(100);
  }, this);
  client::RunModal(dialog);
}

// The current lock state picks the dialog's form. A cancel leaves the lock as it was; an accept
// asks SetLock for the opposite state with the typed password.
void COmbrelDlg::OnLock() {
  const bool unlocking = Locked();
  CDlgLock dialog(unlocking ? kUnlockMode : kLockMode, m_ctl->State().lockText, this);
  if (client::RunModal(dialog) != QDialog::Accepted) return;
  m_ctl->SetLock(!unlocking, dialog.Password());
}

void COmbrelDlg::OnRemoteSetup() {
  const CSearchController& c = *m_ctl;
  // Nothing happens while no channel is connected.
  if (m_ctl->Connections().ConnectedMask() == 0) return;
  if (DeviceClass() == kDirectDevice) {
    if (!Control().RemoteSetupAllowed()) return;
    const QString dir = m_programDir.isEmpty() ? GetProgramDirectory() : m_programDir;
    // The address and the password are cut to one character less than kOvikSetupFieldBytes. A
    // false result shows an error box naming kOvikSetupLibrary. With no folder set, the folder
    // falls back to GetProgramDirectory().
    if (!RunOvikSetup(dir, c.Site().address.left(kOvikSetupFieldBytes - 1), c.Site().port,
                      c.Site().password.left(kOvikSetupFieldBytes - 1)))
      ShowMessageBox(SearchText(IDS_NO_SETUP_TOOL).arg(QString::fromLatin1(kOvikSetupLibrary)), GetSearchAppTitle(),
                     BoxIcon::Error);
    return;
  }
  // The web port goes in as a lambda, so the control is asked for it only when PlanWebSetup calls
  // the lambda.
  const WebSetupPlan plan = PlanWebSetup(c.Site().userId, DeviceClass(), c.Site().address,
                                         [this] { return Control().WebPort(); });
  if (plan.step == WebSetupStep::kUnauthorized) {
    ShowMessageBox(SearchText(IDS_UNAUTHORIZED_ID), GetSearchAppTitle(), BoxIcon::Error);
    return;
  }
  // A page that cannot be opened is said so, not passed over.
  if (plan.step != WebSetupStep::kOpen || !m_openWebSetup) {
    // With no page planned the message is IDS_NO_SETUP_PAGE; with a page but no opener set, it is
    // IDS_NO_WEB_VIEW.
    ShowMessageBox(SearchText(plan.step != WebSetupStep::kOpen ? IDS_NO_SETUP_PAGE : IDS_NO_WEB_VIEW),
                   GetSearchAppTitle(), BoxIcon::Error);
    return;
  }
  m_openWebSetup(plan.url);
  update();
}

// --- Right-click menu -------------------------------------------------------------------------

std::vector<MenuItemState> COmbrelDlg::ContextMenu() const {
  // Control() is non-const, and the family and protocol questions need it; nothing else is changed
  // through self.
  auto* self = const_cast<COmbrelDlg*>(this);
  const CSearchController& c = *m_ctl;
  MenuInputs in;
  in.mode = c.State().mode;
  in.anyConnected = m_ctl->Connections().ConnectedMask() != 0;
  in.locked = c.State().Locked();
  in.fullScreen = m_fullScreen;
  in.noPicture = c.State().noPicture;
  in.directDevice = DeviceClass() == kDirectDevice;
  in.micOn = c.State().mic;
  // The IFrame Only inputs are filled only in mode 2; every other mode leaves MenuInputs' defaults
  // for them.
  if (c.State().mode == 2) {
    in.iframeCapable = self->Control().DeviceFamily() == 1 && self->Control().ProtocolVersion() >= 12;
    in.iframeAll = AllKeyFramesOnly(c.State().iframeFlags, ChannelCount());
  }
  return ContextMenuStates(in);
}

namespace {

// An id of 0 becomes a separator. A submenu keeps its id on its menuAction and is filled
// recursively. Only checked items are made checkable, so an unchecked item shows no check box.
// Connect is the default action.
void AddMenuItems(QMenu& menu, const std::vector<MenuItemState>& items) {
  for (const MenuItemState& item : items) {
    if (item.id == 0) {
      menu.addSeparator();
      continue;
    }
    if (!item.submenu.empty()) {
      QMenu* sub = menu.addMenu(item.text);
      sub->setObjectName(QStringLiteral("menu%1").arg(item.id));
      sub->menuAction()->setData(item.id);
      sub->setEnabled(item.enabled);
      AddMenuItems(*sub, item.submenu);
      continue;
    }
    QAction* a = menu.addAction(item.text);
    a->setData(item.id);
    a->setEnabled(item.enabled);
    a->setCheckable(item.checked);
    a->setChecked(item.checked);
    if (item.id == ID_MENU_CONNECT) menu.setDefaultAction(a);
  }
}

}  // namespace

void COmbrelDlg::ShowContextMenu(const QPoint& globalPos) {
  int command = 0;
  {
    // The menu and its submenu are gone before the command runs (it may open a dialog).
    QMenu menu(this);
    AddMenuItems(menu, ContextMenu());
    QAction* chosen = client::RunMenu(menu, globalPos);
    // A disabled action, or one that opens a submenu, gives no command.
    if (chosen && chosen->isEnabled() && !chosen->menu()) command = chosen->data().toInt();
  }
  // The command runs after the menu's scope has ended, as the comment above requires.
  if (command != 0) OnMenuCommand(command);
}

void COmbrelDlg::contextMenuEvent(QContextMenuEvent* event) { ShowContextMenu(event->globalPos()); }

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
    case ID_MENU_HIDE:
      // Hide is checked against the lock here; the other commands' handlers make their own checks.
      if (!Locked()) showMinimized();
      break;
    case ID_MENU_SIZE_SAME: m_ctl->Live(&CLiveControls::OnVideoSize, PlaybackControl::VideoSize::kSameAsControl); break;
    case ID_MENU_SIZE_50: m_ctl->Live(&CLiveControls::OnVideoSize, PlaybackControl::VideoSize::kHalf); break;
    case ID_MENU_SIZE_100: m_ctl->Live(&CLiveControls::OnVideoSize, PlaybackControl::VideoSize::kActual); break;
    case ID_MENU_SIZE_200: m_ctl->Live(&CLiveControls::OnVideoSize, PlaybackControl::VideoSize::kDouble); break;
    default: break;
  }
}

// --- PTZ ----------------------------------------------------------------------------------

QString COmbrelDlg::PtzNumberText() const { return m_ptzNumber ? m_ptzNumber->text() : QString(); }

QString COmbrelDlg::FrameRateText() const { return m_fpsLine ? m_fpsLine->text() : QString(); }

// While locked the group stays as it was. Visibility follows the controller's Group() and
// SubMode() after SelectPtzGroup, not the argument itself. Only the preset, tour, scan and menu
// buttons take a selected look.
void COmbrelDlg::OnPtzGroup(int g) {
  if (Locked()) return;
  m_ctl->Live(&CLiveControls::SelectPtzGroup, g);
  const CPtzState& ptz = m_ctl->Ptz();
  for (const PanelButton& p : kPanelButtons)
    if (auto* b = Button(p.id)) b->setVisible(ShownInGroup(p.id, ptz.Group(), ptz.SubMode()));
  for (auto [id, group] : {std::pair{IDC_PTZ_PRESET, kPtzPresetGroup}, {IDC_PTZ_TOUR, kPtzTourGroup},
                           {IDC_PTZ_SCAN, kPtzScanGroup}, {IDC_PTZ_MENU, kPtzMenuGroup}})
    SetButtonSelected(id, ptz.Group() == group);
}

void COmbrelDlg::OnPtzPress(int id) {
  if (Locked()) return;
  bool up = true;
  if (GroupOfNumberButton(id, &up) != kPtzNoGroup) {
    // A number button starts repeating only in mode 1 with at least one connected channel; its
    // first timer delay is CPtzRepeat::kFirstMs. Its press never falls through to the press code.
    if (m_ctl->State().mode == 1 && m_ctl->Connections().ConnectedMask() != 0) {
      m_ptzRepeat.Press(up, GetTickCount64());
      m_ptzRepeatTimer.start(static_cast<int>(CPtzRepeat::kFirstMs));
    }
    return;
  }
  const int code = PtzPressCode(id);
  if (code >= 0) m_ctl->Live(&CLiveControls::PtzPressed, code);
}

// No lock check here, so a hold that began before the lock still ends. A number button stops the
// repeat; a button with a press code sends PTZ_STOP.
void COmbrelDlg::OnPtzRelease(int id) {
  bool up = true;
  if (GroupOfNumberButton(id, &up) != kPtzNoGroup) {
    m_ptzRepeat.Release();
    m_ptzRepeatTimer.stop();
    return;
  }
  if (PtzPressCode(id) >= 0) m_ctl->Live(&CLiveControls::PtzCommand, PTZ_STOP, 0);
}

// An inactive repeat neither steps nor starts the timer again, which ends the cycle. StepsDue can
// be above 1 when the tick comes late, and each step goes to the current channel in the current
// group. If the next step is due at 1150 and now is 1000, the timer is set to 150 ms; an overdue
// step gives 0.
void COmbrelDlg::OnPtzRepeatTick(uint64_t now) {
  if (!m_ptzRepeat.Active()) return;
  const int steps = m_ptzRepeat.StepsDue(now);
  const int channel = Control().CurrentChannel();
  for (int i = 0; i < steps; ++i)
    m_ctl->Live(&CLiveControls::StepPtzNumber, m_ctl->Ptz().Group(), channel, m_ptzRepeat.Up());
  const uint64_t next = m_ptzRepeat.NextDue();
  m_ptzRepeatTimer.start(static_cast<int>(next > now ? next - now : 0));
}

void COmbrelDlg::OnPtzButton(int id) {
  if (Locked()) return;
  CSearchController& c = *m_ctl;
  const CPtzState& ptz = c.Ptz();
  const int channel = Control().CurrentChannel();
  const bool connected = m_ctl->Connections().ConnectedMask() != 0;
  switch (id) {
    // The group buttons work even without a connection.
    case IDC_PTZ_ZF: OnPtzGroup(kPtzZoomFocus); return;
    case IDC_PTZ_PT: OnPtzGroup(kPtzPanTilt); return;
    case IDC_PTZ_PRESET: OnPtzGroup(kPtzPresetGroup); return;
    case IDC_PTZ_TOUR: OnPtzGroup(kPtzTourGroup); return;
    case IDC_PTZ_SCAN: OnPtzGroup(kPtzScanGroup); return;
    case IDC_PTZ_MENU:
      // The device's menu opens once; a second press returns the panel to zoom and focus
      // or to pan and tilt.
      if (ptz.Group() != kPtzMenuGroup) c.Live(&CLiveControls::PtzCommand, PTZ_CURSOR_MENU, 0);
      OnPtzGroup(kPtzMenuGroup);
      return;
    default: break;
  }
  // Without a connection only preset + and - act, and only outside mode 0: they change the stored
  // number without sending anything.
  if (!connected) {
    if (id == IDC_PRESET_UP || id == IDC_PRESET_DOWN) {
      if (c.State().mode != 0) c.Live(&CLiveControls::StepPtzNumber, kPtzPresetGroup, channel, id == IDC_PRESET_UP);
    }
    return;
  }
  switch (id) {
    // Each command carries the stored number of its own group for the current channel.
    case IDC_PRESET_MEM: c.Live(&CLiveControls::PtzCommand, PTZ_PRESET_MEM, ptz.Number(kPtzPresetGroup, channel)); break;
    case IDC_PRESET_GO: c.Live(&CLiveControls::PtzCommand, PTZ_PRESET_GO, ptz.Number(kPtzPresetGroup, channel)); break;
    case IDC_MENU_ENTER: c.Live(&CLiveControls::PtzCommand, PTZ_CURSOR_ENTER, 0); break;
    case IDC_MENU_EXIT: c.Live(&CLiveControls::PtzCommand, PTZ_CURSOR_ESC, 0); break;
    case IDC_TOUR_START: c.Live(&CLiveControls::PtzCommand, PTZ_TOUR_ON, ptz.Number(kPtzTourGroup, channel)); break;
    case IDC_TOUR_STOP: c.Live(&CLiveControls::PtzCommand, PTZ_TOUR_OFF, ptz.Number(kPtzTourGroup, channel)); break;
    case IDC_SCAN_START: c.Live(&CLiveControls::PtzCommand, PTZ_AUTO_PAN, ptz.Number(kPtzScanGroup, channel)); break;
    case IDC_SCAN_STOP: c.Live(&CLiveControls::PtzCommand, PTZ_AUTO_PAN_OFF, ptz.Number(kPtzScanGroup, channel)); break;
    default: {
      bool up = true;
      const int group = GroupOfNumberButton(id, &up);
      // The preset number does not step in mode 0. Any id that maps to kPtzNoGroup does nothing
      // here.
      if (group == kPtzPresetGroup && c.State().mode == 0) break;
      if (group != kPtzNoGroup) c.Live(&CLiveControls::StepPtzNumber, group, channel, up);
      break;
    }
  }
}

// Only the left button counts. A double click counts as a press. The watched widget is looked up
// in m_buttons by a linear search.
bool COmbrelDlg::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::MouseButtonRelease) {
    auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() == Qt::LeftButton) {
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
  // The event is passed on and not consumed, so the button still presses and still emits clicked.
  return QWidget::eventFilter(watched, event);
}

// --- Live pause, audio, microphone, alarm -------------------------------------------------------

void COmbrelDlg::OnAudioButton() {
  // Turning audio off saves the bar's position and moves the bar to 0. Turning it on passes the
  // saved value and restores it. For example, a position of 40 goes off as bar 0 with 40 saved,
  // then comes back on as SetAudio(true, 40) with the bar at 40. Before any off, the saved value
  // is 0.
  if (Locked()) return;
  const bool on = !m_ctl->State().audioOn;
  if (!on) m_savedVolume = m_volume->Pos();
  m_ctl->Live(&CLiveControls::SetAudio, on, m_savedVolume);
  m_volume->SetPos(on ? m_savedVolume : 0);
}

}  // namespace search
