/*
 * Implements the search program's frameless main window, COmbrelDlg, and its wait box. The
 * constructor chains the playback control, PlaybackControl, CSearchController and CBackupRun, and
 * makes a zero-sized platform window that other processes reach by its title. InitDialog must
 * follow construction: it builds the controls, creates an owned playback control inside the video
 * area, starts both timers and the controller, redraws everything and publishes the title. Refresh
 * takes a bit mask that picks which parts are redrawn from the controller's State(). The window
 * moves and sizes itself from mouse presses, remembers its geometry for leaving full screen or
 * maximized, and closes through OnExit, which emits closed.
 */
#include "search/ui/search_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QLabel>
#include <QVBoxLayout>
#include <QSettings>
#include <QPushButton>
#include <QMenu>
#include <QWindow>

#include <algorithm>

#include "client/widgets/wait_box.h"
#include "client/widgets/message_box.h"
#include "client/widgets/prompter.h"
#include "client/widgets/skin_button.h"
#include "platform/win/instance.h"
#include "search/ui/avi_backup_dialog.h"
#include "search/ui/connect_dialog.h"
#include "search/ui/gradient_progress.h"
#include "search/ui/goback_dialog.h"
#include "search/core/search_strings.h"
#include "search/ui/search_language.h"
#include "search/ui/search_widgets.h"
#include "viewer/yolctrl/yolctrl_ids.h"

#include "client/widgets/cal_wnd.h"

namespace search {

// Shown in the About box that OnSysCommand builds.
constexpr char kSearchVersion[] = "1.0.0";

namespace {

// The channel buttons are IDC_CH1 to IDC_CH1 + 15, and every loop over them looks them up with
// Button(IDC_CH1 + i).
constexpr int kChannelButtons = 16;
// The transport row under the time line: its twelve buttons from x 43, 45 pixels apart, the
// time line's channel filter after them.
constexpr int kTransportLeft = 43, kTransportStep = 45, kTransportButtons = 12;

// Any count other than 4, 9 or 10 maps to the 16-screen button, so a count of 6 selects
// IDC_SPLIT16.
int SplitButton(int screens) {
  return screens == 4 ? IDC_SPLIT4 : screens == 9 ? IDC_SPLIT9 : screens == 10 ? IDC_SPLIT10 : IDC_SPLIT16;
}

}  // namespace

// --- The dialog's window of the platform layer -------------------------------------------------

// Other processes reach the dialog through its title: only the jump to an event and the
// request to come to the front are taken from them.
class COmbrelDlg::ForeignWindow : public Window {
 public:
  explicit ForeignWindow(COmbrelDlg& dlg) : m_dlg(dlg) {}
  ~ForeignWindow() override {
    // Destroy is called only when Create gave the window a handle.
    if (Handle()) Destroy();
  }
  LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
    // Only these two messages reach the dialog. Other messages at or above kWmUser are logged, and
    // every other message goes to the default handling.
    if (msg == UM_SEARCH_GOTO || msg == WM_BRING_TO_FRONT) return m_dlg.OnMessage(msg, w, l);
    if (msg >= kWmUser) qCDebug(lcSearch, "message %u from another process dropped", msg);
    return Window::WindowProc(msg, w, l);
  }

 private:
  COmbrelDlg& m_dlg;
};

// --- Wait box ------------------------------------------------------------------------------------

CEndWaitDlg::CEndWaitDlg(QWidget* owner) : m_box(std::make_unique<client::CWaitBox>(owner)) {
  // The shutdown text is the starting text, so it is shown when Show gets an unknown kind before
  // any known one.
  m_text = SearchText(IDS_SHUTDOWN_WAIT);
}

CEndWaitDlg::~CEndWaitDlg() = default;

namespace {
// An unknown kind gives an empty string, which Show treats as "keep the last text".
QString WaitText(int kind) {
  switch (kind) {
    case CEndWaitDlg::kShutdown: return SearchText(IDS_SHUTDOWN_WAIT);
    case CEndWaitDlg::kDisconnect: return SearchText(IDS_DISCONNECT_WAIT);
    case CEndWaitDlg::kClosingBackup: return SearchText(IDS_CLOSING_BACKUP);
    default: return QString();
  }
}
}  // namespace

void CEndWaitDlg::Show(int kind) {
  const QString text = WaitText(kind);
  // Show keeps the previous text when kind is unknown, so a repeated or unknown call shows the
  // last message again.
  if (!text.isEmpty()) m_text = text;
  m_box->HideBox();
  m_box->ShowText(m_text);
  m_shown = true;
}

bool CEndWaitDlg::Hide() {
  m_box->HideBox();
  m_shown = false;
  // Always true; m_shown is what WaitBoxShown reports.
  return true;
}

QString CEndWaitDlg::Text() const { return m_text; }

// Uses a box of its own, separate from m_box. It is shown for 1500 ms while messages are pumped,
// then hidden. An unknown kind shows an empty text here.
void CEndWaitDlg::RunModal(QWidget* owner, int kind) {
  client::CWaitBox box(owner);
  box.ShowText(WaitText(kind));
  PumpMessagesFor(1500);
  box.HideBox();
}

// --- Construction and set-up -----------------------------------------------------------------------

COmbrelDlg::COmbrelDlg(const StartItems& start, YolControl* control, ControllerTiming timing, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::Window) {
  // Without a caller's control the dialog makes one and owns it. A caller-given control is used as
  // it is and is never destroyed by the dialog.
  if (control == nullptr) m_ownControl = std::make_unique<YolDispatchControl>();
  m_control = control ? control : m_ownControl.get();
  m_playback = std::make_unique<PlaybackControl>(*m_control);
  // Construction order matters: the controller needs the playback wrapper, and the backup run
  // needs both the controller and the playback wrapper.
  m_ctl = std::make_unique<CSearchController>(*m_playback, *this, start, timing);
  m_run = std::make_unique<CBackupRun>(*m_ctl, *m_playback, *this);
  m_foreign = std::make_unique<ForeignWindow>(*this);
  // Created with an empty rectangle; SetTitle later gives it the title that clients look up.
  m_foreign->Create(nullptr, RECT{0, 0, 0, 0});
  setMinimumSize(kMinWindowWidth, kMinWindowHeight);
  setMouseTracking(true);  // the sizing cursors over the frame
  // Alt+Space: the window's system menu, whichever of its controls has the focus.
  auto* systemMenu = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
  connect(systemMenu, &QShortcut::activated, this, [this] { ShowSystemMenu(); });
  // Closing never deletes the dialog; its owner's pointer destroys it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  m_clockTimer.setInterval(1000);
  // Each second the clock update goes through the controller's message posting, not a direct call.
  connect(&m_clockTimer, &QTimer::timeout, this, [this] { m_ctl->PostDialogMessage(UM_SEARCH_CLOCK, 0); });
  // The 200 ms tick runs on this thread's event loop: a timer thread sending to the dialog
  // would deadlock against the timers' stop at destruction.
  m_seekTimer.setInterval(200);
  connect(&m_seekTimer, &QTimer::timeout, this, [this] { OnMessage(UM_SEARCH_SEEK_TICK, 0, 0); });
}

COmbrelDlg::~COmbrelDlg() {
  // The window's size as it was last, kept for the program's next run.
  if (m_layoutDone) {
    QSettings profile(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Dravel by Halvern"),
                      QStringLiteral("QuelmPro_Search"));
    profile.setValue(QStringLiteral("cx"), width());
    profile.setValue(QStringLiteral("cy"), height());
  }
  m_clockTimer.stop();
  m_seekTimer.stop();
  // The time line's change callback uses this dialog's slider. It is cleared before the
  // connections stop, so nothing still running calls back into the dialog as it is torn down.
  m_ctl->TimeLine().SetChanged({});
  // The connections are told to quit before StopAll stops them.
  m_ctl->Connections().SetQuit();
  m_ctl->Connections().StopAll();
  // Withdrawing the title means clients no longer find this window.
  if (m_foreign && m_foreign->Handle()) WithdrawWindowTitle(m_foreign->Handle());
  m_tray.DeleteIcon();
  if (m_ownControl) m_ownControl->Destroy();
  // The backup run was built from the controller, so it is reset first.
  m_run.reset();
  m_ctl.reset();
}

HWND COmbrelDlg::MessageWindow() const { return m_ctl->MessageWindow(); }
HWND COmbrelDlg::TitleWindow() const { return m_foreign->Handle(); }

// Linear search over m_buttons; an id that was never made gives nullptr. Callers that dereference
// the result depend on CreateControls having made that id.
CGlyphButton* COmbrelDlg::Button(int id) const {
  for (const auto& [bid, b] : m_buttons)
    if (bid == id) return b;
  return nullptr;
}

// The controls must exist before the playback control is created inside m_video and before
// PlaceMainAreas places them. The controller starts only after the layout is done, and
// Refresh(~0u) sets every part bit, so the whole view is drawn once.
void COmbrelDlg::InitDialog() {
  resize(1024, 768);
  move(0, 0);
  CreateControls();
  // Only an owned control is created here. If creation fails, a warning is logged and the dialog
  // carries on without a picture.
  if (m_ownControl) {
    const QRect v = m_video->geometry();
    // The rectangle is the video area's size in its own coordinates, starting at 0,0.
    if (FAILED(m_ownControl->Create(m_ctl->MessageWindow(), m_video, RECT{0, 0, v.width(), v.height()},
                                    [this](DISPID id, const std::vector<LONG>& args) {
                                      OnControlEvent(id, args);
                                    })))
      qCWarning(lcSearch, "the playback control is not registered (run vms-regsvr --user)");
  }
  // The wait box exists only from here on, which is why HideWaitBox and WaitBoxShown check it for
  // null.
  m_waitBox = std::make_unique<CEndWaitDlg>(this);
  m_clockTimer.start();
  m_seekTimer.start();
  PlaceMainAreas(width(), height());
  // This flag gates resizeEvent's relayout and the destructor's saving of the size.
  m_layoutDone = true;
  m_ctl->Start();
  Refresh(~0u);
  SetTitle();
}

void COmbrelDlg::SetTitle() {
  const StartItems& start = m_ctl->StartItemsGiven();
  // A refused command line still names its site: the clients find the window by it.
  m_title = SearchWindowTitle(start.site.siteName);
  setWindowTitle(m_title);
  // Published through the foreign window's handle. If the title is already held by another window,
  // this is only logged and the dialog keeps running.
  m_titlePublished = PublishWindowTitle(m_foreign->Handle(), m_title.toStdString());
  if (!m_titlePublished) qCWarning(lcSearch, "the title \"%s\" is held by another window", qUtf8Printable(m_title));
}

void COmbrelDlg::CreateControls() {
  m_video = new QWidget(this);
  m_video->setObjectName(QStringLiteral("video"));
  m_video->setAttribute(Qt::WA_NativeWindow, false);
  m_video->setStyleSheet(QStringLiteral("background: rgb(0,0,0);"));
  m_video->setAutoFillBackground(true);
  QPalette pal = m_video->palette();
  pal.setColor(QPalette::Window, Qt::black);
  m_video->setPalette(pal);

  // Buttons with a picture; the channel buttons show their numbers.
  auto button = [this](int id, Glyph glyph, const QString& tip, const QString& caption = QString()) {
    auto* b = new CGlyphButton(this);
    b->SetSkin(kFaceNormal, kFaceDown, kFaceOver, kFaceSelected);
    b->setText(caption);
    b->SetGlyph(glyph);
    b->setToolTip(tip);
    b->resize(41, 39);
    b->setObjectName(QStringLiteral("b%1").arg(id));
    b->show();
    m_buttons.emplace_back(id, b);
    return b;
  };
  CSearchController& c = *m_ctl;
  connect(button(IDC_CONNECT, Glyph::kConnect, SearchText(IDS_CONNECT)), &QAbstractButton::clicked, this,
          [this] { OnConnectButton(); });
  connect(button(IDC_SEARCH, Glyph::kSearch, SearchText(IDS_SEARCH)), &QAbstractButton::clicked, this,
          [&c] { c.OnSearchButton(); });
  connect(button(IDC_PB, Glyph::kRemotePlayback, SearchText(IDS_REMOTE_PLAYBACK)), &QAbstractButton::clicked, this,
          [&c] { c.OnPbButton(); });
  connect(button(IDC_EXIT_SMALL, Glyph::kExit, SearchText(IDS_EXIT)), &QAbstractButton::clicked, this,
          [this] { OnExit(); });
  connect(button(IDC_MINIMIZE, Glyph::kMinimize, SearchText(IDS_MINIMIZE)), &QAbstractButton::clicked, this,
          [this] {
            // Minimizing is refused while locked.
            if (!Locked()) showMinimized();
          });
  connect(button(IDC_MAXIMIZE, Glyph::kMaximize, SearchText(IDS_MAXIMIZE)), &QAbstractButton::clicked, this,
          [this] { OnMaximize(); });
  connect(button(IDC_FULL_SCREEN, Glyph::kFullScreen, SearchText(IDS_FULL_SCREEN)), &QAbstractButton::clicked,
          this, [this] { OnFullScreen(); });
  for (int i = 0; i < kChannelButtons; ++i) {
    // The tooltip and caption count from 1, while the index given to SelectChannel counts from 0:
    // button "1" selects channel 0.
    auto* b = button(IDC_CH1 + i, Glyph::kNone, SearchText(IDS_CHANNEL).arg(i + 1), QString::number(i + 1));
    QFont font = b->font();
    font.setPixelSize(12);
    font.setBold(true);
    b->setFont(font);
    connect(b, &QAbstractButton::clicked, this, [&c, i] { c.Screens(&CScreens::SelectChannel, i); });
  }
  // k is copied into the lambda explicitly (k = k) because C++17 cannot capture a structured
  // binding.
  for (auto [id, k, glyph] : {std::tuple{IDC_SPLIT4, 4, Glyph::kSplit4}, {IDC_SPLIT9, 9, Glyph::kSplit9},
                              {IDC_SPLIT10, 10, Glyph::kSplit10}, {IDC_SPLIT16, 16, Glyph::kSplit16}})
    connect(button(id, glyph, SearchText(IDS_SPLIT_SCREENS).arg(k)), &QAbstractButton::clicked, this,
            [&c, k = k] { c.Screens(&CScreens::OnSplit, k); });
  struct Transport {
    int id;
    Glyph glyph;
    int tip;
    std::function<void()> fn;
  } transport[] = {
      {IDC_REW, Glyph::kRewind, IDS_REW, [&c] { c.OnRewind(); }},
      {IDC_REW_JUMP, Glyph::kMinuteBack, IDS_ONE_MINUTE, [&c] { c.OnMinuteJump(kMinuteBack); }},
      {IDC_REW_FRAME, Glyph::kFrameBack, IDS_ONE_FRAME, [&c] { c.OnFrameStep(kFrameBack); }},
      {IDC_PLAY, Glyph::kPlay, IDS_PLAY, [&c] { c.OnPlay(); }},
      {IDC_FF_FRAME, Glyph::kFrameForward, IDS_ONE_FRAME, [&c] { c.OnFrameStep(kFrameForward); }},
      {IDC_FF_JUMP, Glyph::kMinuteForward, IDS_ONE_MINUTE, [&c] { c.OnMinuteJump(kMinuteForward); }},
      {IDC_FF, Glyph::kFastForward, IDS_FF, [&c] { c.OnFastForward(); }},
      {IDC_MARK_IN, Glyph::kMarkIn, IDS_MARK_IN, [&c] { c.OnMarkIn(); }},
      {IDC_MARK_OUT, Glyph::kMarkOut, IDS_MARK_OUT, [&c] { c.OnMarkOut(); }},
      {IDC_TIME_SEARCH, Glyph::kMinuteView, IDS_MINUTE_VIEW, [&c] { c.OnTimeSearchButton(); }},
      {IDC_GO_BACK, Glyph::kTimeSearch, IDS_TIME_SEARCH, [this] { OnGoBack(); }},
      {IDC_RECORD, Glyph::kRecord, IDS_BACKUP, [this] { OnRecording(); }},
  };
  for (const Transport& t : transport) {
    // fn is copied into the lambda because the transport array is local and is gone once
    // CreateControls returns.
    auto fn = t.fn;
    connect(button(t.id, t.glyph, SearchText(t.tip)), &QAbstractButton::clicked, this, [fn] { fn(); });
  }

  m_progress = new CGradientProgressCtrl(this);
  m_progress->setObjectName(QStringLiteral("progress"));
  m_progress->UseBackupColours();
  m_slider = new CSearchSlider(c.TimeLine(), this);
  m_slider->setObjectName(QStringLiteral("timeline"));
  // The slider follows each time-line change; the destructor clears this callback.
  c.TimeLine().SetChanged([this] { m_slider->FollowModel(); });
  connect(m_slider, &CSearchSlider::moved, this, [&c](int position) { c.OnTimeLineMoved(position); });
  connect(m_slider, &CSearchSlider::seekRequested, this, [&c] { c.OnTimeLineSeek(); });
  connect(m_slider, &QSlider::sliderReleased, this, [&c] { c.OnTimeLineReleased(); });
  m_labels = new CHourLabels(*m_slider, this);
  m_labels->setObjectName(QStringLiteral("hours"));
  m_volume = new CVolumeBar(Qt::Horizontal, this);
  m_volume->resize(120, 20);
  // The volume is sent to the controller only when the slider is released, not while it is
  // dragged.
  connect(m_volume, &QSlider::sliderReleased, this, [this] { m_ctl->Live(&CLiveControls::OnVolumeChanged, m_volume->GetValue()); });
  m_timeText = new QLabel(this);
  m_timeText->setObjectName(QStringLiteral("time"));
  m_timeText->setStyleSheet(QStringLiteral("color: rgb(222,223,227);"));
  m_siteText = new QLabel(this);
  m_siteText->setStyleSheet(QStringLiteral("color: rgb(222,223,227);"));
  m_channelList = new QComboBox(this);
  // Only these three are shown here; ShowModeControls and the layout decide the visibility of the
  // search controls and buttons.
  for (QWidget* w : std::initializer_list<QWidget*>{m_video, m_volume, m_siteText}) w->show();
  connect(m_channelList, &QComboBox::activated, this, [&c](int i) { c.Screens(&CScreens::OnChannelFilter, i); });
  m_calendar = new client::CCalWnd(SearchCalendarLook(), this);
  m_calendar->setObjectName(QStringLiteral("calendar"));
  // Only a first place: PlaceMainAreas moves the calendar to 179 from the right and 356 from the
  // bottom.
  m_calendar->setGeometry(845, 412, 166, 173);
  connect(m_calendar, &client::CCalWnd::CalendarNotify, this, [this](int what) {
    // The second argument is true when only the month was changed.
    m_ctl->OnCalendarChosen(m_calendar->GetDate(), what == client::CCalWnd::kMonthChanged);
  });
  CreateToolControls();
  // Set last, so any Refresh before every control exists does nothing.
  m_controlsReady = true;
}

// Everything is placed relative to the right and bottom edges. At 1024x768 the video area is at
// 16,49 with size 812x558, and the time line is at 43,655.
void COmbrelDlg::PlaceMainAreas(int cw, int ch) {
  // Before CreateControls there is nothing to place.
  if (!m_video) return;
  if (m_fullScreen) {
    m_video->setGeometry(0, 0, cw, ch);
  } else {
    // The std::max(1, ...) keeps the size positive when the window is narrower than 212 or lower
    // than 210 pixels.
    m_video->setGeometry(16, 49, std::max(1, cw - 212), std::max(1, ch - 210));
  }
  // The owned playback control is kept to the video area's size.
  if (m_ownControl) m_ownControl->SetRect(RECT{0, 0, m_video->width(), m_video->height()});
  m_slider->move(43, ch - 113);
  m_labels->setGeometry(43, ch - 89, 756, 14);
  // The site and the shown time above the Connect, Search and PB row (at y 160).
  m_siteText->setGeometry(cw - kColumn0, 110, 166, 20);
  m_timeText->setGeometry(cw - kColumn0, 134, 166, 20);
  ShowSiteName();
  // Placed after the twelve transport buttons: x = 43 + 12 * 45 + 8 = 591, and y = ch - 46.
  m_channelList->setGeometry(kTransportLeft + kTransportButtons * kTransportStep + 8, ch - 55 + 9, 80, 22);
  m_volume->move(cw - kColumn0, ch - 60);
  m_calendar->move(cw - 179, ch - 356);
  auto place = [this](int id, int x, int y) {
    if (auto* b = Button(id)) b->move(x, y);
  };
  place(IDC_FULL_SCREEN, cw - kColumn0, 4);
  place(IDC_MINIMIZE, cw - kColumn1, 4);
  place(IDC_MAXIMIZE, cw - kColumn2, 4);
  place(IDC_EXIT_SMALL, cw - kColumn3, 4);
  place(IDC_CONNECT, cw - kColumn0, 160);
  place(IDC_SEARCH, cw - kColumn1, 160);
  place(IDC_PB, cw - kColumn2, 160);
  // The transport row sits 55 pixels above the bottom. At a height of 768 it is at y 713, and its
  // buttons run from x 43 to x 538.
  const int ty = ch - 55;
  int x = kTransportLeft;
  for (int id : {IDC_REW, IDC_REW_JUMP, IDC_REW_FRAME, IDC_PLAY, IDC_FF_FRAME, IDC_FF_JUMP, IDC_FF, IDC_MARK_IN,
                 IDC_MARK_OUT, IDC_TIME_SEARCH, IDC_GO_BACK, IDC_RECORD}) {
    place(id, x, ty);
    x += kTransportStep;
  }
  m_progress->setGeometry(43, ch - 12, 757, 8);
  // The channel and split buttons come last; LayoutChannelButtons reads width() itself.
  LayoutChannelButtons();
  PlaceToolControls(cw, ch);
}

void COmbrelDlg::LayoutChannelButtons() {
  ChannelButtonLayout l;
  // If the count has no layout, the buttons keep their last places and visibility.
  if (!LayoutForChannelCount(m_ctl->State().channelButtons, &l)) return;
  const int w = width();
  for (int i = 0; i < kChannelButtons; ++i) {
    auto* b = Button(IDC_CH1 + i);
    const ButtonPlace p = ChannelButtonPlace(i);
    b->move(w - p.right, p.top);
    // Button i is shown only when i is below the layout's count and the window is not full screen.
    // With a count of 8, buttons "9" to "16" are hidden.
    b->setVisible(!m_fullScreen && i < l.channelButtons);
  }
  for (auto [id, place] :
       {std::pair{IDC_SPLIT4, l.split4}, {IDC_SPLIT9, l.split9}, {IDC_SPLIT10, l.split10}, {IDC_SPLIT16, l.split16}}) {
    auto* b = Button(id);
    // A hidden split button keeps its old place.
    if (place.shown) b->move(w - place.right, place.top);
    b->setVisible(!m_fullScreen && place.shown);
  }
}

void COmbrelDlg::SetButtonSelected(int id, bool selected) {
  if (auto* b = Button(id)) b->SetSkin(selected ? kFaceSelected : kFaceNormal, kFaceDown, kFaceOver, kFaceSelected);
}

void COmbrelDlg::ShowModeControls() {
  // A mode of 2 or more counts as search; below that, the time line, calendar and transport row
  // are hidden.
  const bool search = m_ctl->State().mode >= 2;
  for (QWidget* w : std::initializer_list<QWidget*>{m_slider, m_labels, m_timeText, m_channelList})
    w->setVisible(!m_fullScreen && search);
  m_calendar->setVisible(!m_fullScreen && search);
  for (int id : {IDC_REW, IDC_REW_JUMP, IDC_REW_FRAME, IDC_PLAY, IDC_FF_FRAME, IDC_FF_JUMP, IDC_FF, IDC_MARK_IN,
                 IDC_MARK_OUT, IDC_TIME_SEARCH, IDC_GO_BACK, IDC_RECORD})
    Button(id)->setVisible(!m_fullScreen && search);
  // The tool controls are placed again because the visibility around them has changed.
  PlaceToolControls(width(), height());
}

// --- What the controller shows -----------------------------------------------------------------

void COmbrelDlg::Refresh(unsigned parts) {
  if (!m_controlsReady) return;
  const CSearchController& c = *m_ctl;
  if (parts & kModeControls) {
    ShowSiteName();
    m_siteText->setVisible(!m_fullScreen && c.State().siteTextShown);
    QStringList entries;
    for (const QString& e : c.State().filterEntries) entries << e;
    QStringList now;
    for (int i = 0; i < m_channelList->count(); ++i) now << m_channelList->itemText(i);
    // The list is rebuilt only when its entries differ, so a refresh that changes nothing keeps
    // the user's current choice.
    if (now != entries) {
      m_channelList->clear();
      m_channelList->addItems(entries);
    }
    LayoutChannelButtons();
    ShowModeControls();
    update();
  }
  if (parts & kTime) m_timeText->setText(c.State().shownTimeText);
  if (parts & kTransport) ShowTransport();
  if (parts & kSelection) ShowSelection();
  if (parts & kCalendar) {
    const SYSTEMTIME d = c.State().calendarDate;
    const SYSTEMTIME shown = m_calendar->GetDate();
    // Only the year, month and day are compared; the calendar is set only when one of them
    // differs.
    if (d.wYear != shown.wYear || d.wMonth != shown.wMonth || d.wDay != shown.wDay) m_calendar->SetDate(d);
    // The calendar takes marks only once a month was searched.
    if (c.State().marksGiven && (!m_marksShown || m_shownMarks != c.State().markedDays)) {
      m_shownMarks = c.State().markedDays;
      m_marksShown = true;
      // A copy is kept so the next refresh can tell whether the marks changed.
      m_calendar->SetMarkedDays(static_cast<int>(m_shownMarks.size()), m_shownMarks.data());
    }
    m_calendar->SetLocked(c.State().CalendarClosed());
  }
  if (parts & kButtons) {
    for (int id : {IDC_REW, IDC_REW_JUMP, IDC_REW_FRAME, IDC_PLAY, IDC_FF_FRAME, IDC_FF_JUMP, IDC_FF, IDC_PB,
                   IDC_TIME_SEARCH, IDC_MARK_IN, IDC_MARK_OUT, IDC_GO_BACK, IDC_RECORD})
      Button(id)->setEnabled(c.State().transportEnabled);
    Button(IDC_SEARCH)->setEnabled(c.State().searchEnabled);
    Button(IDC_CONNECT)->setToolTip(SearchText(c.State().connectShowsDisconnect ? IDS_DISCONNECT : IDS_CONNECT));
    if (c.State().Busy())
      setCursor(Qt::WaitCursor);
    else
      unsetCursor();
    m_tray.ChangeIcon(c.State().trayIcon);
    // While locked, the channel filter and the video area take no input.
    m_channelList->setEnabled(!c.State().Locked());
    m_video->setEnabled(!c.State().Locked());
  }
  if (parts & kTools) RefreshTools();
}

void COmbrelDlg::ShowTransport() {
  const TransportFaces& t = m_ctl->State().transport;
  // Every face is first set to unselected, and then FF and REW are set from the state.
  for (int id : {IDC_REW_JUMP, IDC_REW_FRAME, IDC_PLAY, IDC_FF_FRAME, IDC_FF_JUMP}) SetButtonSelected(id, false);
  SetButtonSelected(IDC_FF, t.forward);
  SetButtonSelected(IDC_REW, t.rewind);
  auto* play = Button(IDC_PLAY);
  play->SetGlyph(t.playing ? Glyph::kPause : Glyph::kPlay);
  play->setToolTip(SearchText(t.playing ? IDS_PAUSE : IDS_PLAY));
  const QString ff = SpeedText(t.forwardSpeed);
  const QString rew = SpeedText(t.rewindSpeed);
  // An empty speed text falls back to the plain FF or REW tooltip.
  Button(IDC_FF)->setToolTip(ff.isEmpty() ? SearchText(IDS_FF) : ff);
  Button(IDC_REW)->setToolTip(rew.isEmpty() ? SearchText(IDS_REW) : rew);
}

void COmbrelDlg::ShowSelection() {
  const CSearchController& c = *m_ctl;
  for (int i = 0; i < kChannelButtons; ++i) SetButtonSelected(IDC_CH1 + i, false);
  for (int id : {IDC_SPLIT4, IDC_SPLIT9, IDC_SPLIT10, IDC_SPLIT16}) SetButtonSelected(id, false);
  // View 1 is a single channel, clamped to 0 to 15, so a channel of 20 selects button "16". Views
  // above 1 go through SplitButton, and 0 or below selects no button.
  if (c.State().selectedView == 1)
    SetButtonSelected(IDC_CH1 + std::clamp(c.State().currentChannel, 0, kChannelButtons - 1), true);
  else if (c.State().selectedView > 1)
    SetButtonSelected(SplitButton(c.State().selectedView), true);
  // An index outside the list leaves the current choice as it is.
  if (c.State().filterIndex >= 0 && c.State().filterIndex < m_channelList->count()) m_channelList->setCurrentIndex(c.State().filterIndex);
}

void COmbrelDlg::ShowSiteName() {
  // A long name is cut with an ellipsis to the label; the whole name is its tooltip.
  const QString name = m_ctl->Site().siteName;
  // The name is cut to the label's width at the time of the call, which is why PlaceMainAreas
  // calls this after sizing the label.
  m_siteText->setText(m_siteText->fontMetrics().elidedText(name, Qt::ElideRight, m_siteText->width()));
  m_siteText->setToolTip(name);
}

QString COmbrelDlg::ShownTimeText() const { return m_timeText->text(); }

int COmbrelDlg::Volume() const { return m_volume ? m_volume->GetValue() : 0; }

void COmbrelDlg::ShowProgress(int percent) {
  if (m_progress) m_progress->setValue(percent);
}

void COmbrelDlg::HideWaitBox() {
  if (m_waitBox) m_waitBox->Hide();
}

bool COmbrelDlg::WaitBoxShown() const { return m_waitBox && m_waitBox->Shown(); }

// Any message not handled here returns 0.
LRESULT COmbrelDlg::OnViewMessage(UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case UM_SEARCH_BACKUP_START: OnBackupStart(); return 0;
    case UM_SEARCH_BACKUP_END: return m_run->End(static_cast<unsigned>(wParam)) ? kBackupEndRunCloses : 0;
    case WM_BRING_TO_FRONT:
      // A minimized window is restored before it is raised and activated.
      if (isMinimized()) showNormal();
      raise();
      activateWindow();
      return 0;
    default:
      return 0;
  }
}

// --- Connect and Go back -------------------------------------------------------------------------

void COmbrelDlg::OnConnectButton() {
  // While locked, the button does nothing.
  if (Locked()) return;
  if (m_ctl->ConnectButtonDisconnects()) {
    // After disconnecting, a wait box stays up for 1500 ms.
    m_ctl->Disconnect();
    CEndWaitDlg::RunModal(this, CEndWaitDlg::kDisconnect);
    return;
  }
  CConnectDlg dlg(this);
  if (client::RunModal(dlg) != QDialog::Accepted) {
    // A cancelled dialog enables the Connect button again and connects nothing.
    Button(IDC_CONNECT)->setEnabled(true);
    return;
  }
  m_ctl->Connect({dlg.siteName, dlg.address, dlg.userId, dlg.password, dlg.port});
}

void COmbrelDlg::OnGoBack() {
  // The dialog opens on the date of the controller's time-search start, with that state's
  // daylight-saving end day and change hour.
  if (!m_ctl->GoBackAllowed()) return;
  const DstDayInfo dst = m_ctl->State().dst;
  const int64_t at = m_ctl->TimeSearchStart();
  CDlgGoback dlg(dst.endDay, dst.changeHour, DateOf(at), this);
  if (client::RunModal(dlg) != QDialog::Accepted) return;
  // The chosen time is converted to the controller's time type together with the dialog's
  // second-pass flag.
  m_ctl->GoTo(SystemTimeToTime(dlg.Chosen()), dlg.SecondPass());
}

// --- Window --------------------------------------------------------------------------------------------

void COmbrelDlg::LeaveFullScreen() {
  // The program's own way out (a reset, a refusal): the lock does not keep it.
  if (m_fullScreen) SetFullScreen(false);
}

void COmbrelDlg::OnFullScreen() {
  if (Locked()) return;
  // Toggles full screen, refused while locked; LeaveFullScreen skips the lock check.
  SetFullScreen(!m_fullScreen);
}

void COmbrelDlg::SetFullScreen(bool on) {
  m_fullScreen = on;
  if (m_fullScreen) {
    // The normal geometry is saved on entering full screen and restored on leaving it.
    m_fullScreenRect = geometry();
    // Every child widget except the video area is hidden.
    for (QObject* o : children())
      if (auto* w = qobject_cast<QWidget*>(o); w && w != m_video) w->hide();
    QScreen* screen = this->screen();
    // Without a screen, the current geometry is kept.
    setGeometry(screen ? screen->geometry() : geometry());
    // In Qt, changing a window flag hides the window, so show() must follow it on both paths.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    show();
    PlaceMainAreas(width(), height());
  } else {
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    setGeometry(m_fullScreenRect);
    show();
    // Only the top and right buttons, the site text and the volume bar are shown here.
    // ShowModeControls and PlaceMainAreas, through LayoutChannelButtons, decide the rest.
    for (int id : {IDC_CONNECT, IDC_SEARCH, IDC_PB, IDC_EXIT_SMALL, IDC_MINIMIZE, IDC_MAXIMIZE, IDC_FULL_SCREEN})
      Button(id)->show();
    m_siteText->show();
    m_volume->show();
    ShowModeControls();
    PlaceMainAreas(width(), height());
  }
}

void COmbrelDlg::OnMaximize() {
  if (Locked()) return;
  // The current geometry is saved so the second press can restore it. Without a screen, the
  // geometry stays as it is while the state and glyph still toggle.
  if (!m_maximized) {
    m_maximizedRect = geometry();
    QScreen* screen = this->screen();
    if (screen) setGeometry(screen->geometry());
    Button(IDC_MAXIMIZE)->setToolTip(SearchText(IDS_RESTORE));
    Button(IDC_MAXIMIZE)->SetGlyph(Glyph::kRestore);
  } else {
    setGeometry(m_maximizedRect);
    Button(IDC_MAXIMIZE)->setToolTip(SearchText(IDS_MAXIMIZE));
    Button(IDC_MAXIMIZE)->SetGlyph(Glyph::kMaximize);
  }
  m_maximized = !m_maximized;
}

// Refused while locked or already closing; m_closing makes a second call, such as from closeEvent,
// do nothing.
void COmbrelDlg::OnExit() {
  if (Locked() || m_closing) return;
  Button(IDC_EXIT_SMALL)->setEnabled(false);
  // The controller is shut down first. Then the wait box stays up for 800 ms of pumped messages
  // before the timers stop, the title is withdrawn and closed is emitted.
  m_ctl->Shutdown();
  m_closing = true;
  m_waitBox->Show(CEndWaitDlg::kShutdown);
  PumpMessagesFor(800);
  m_waitBox->Hide();
  m_clockTimer.stop();
  m_seekTimer.stop();
  WithdrawWindowTitle(m_foreign->Handle());
  hide();
  emit closed();
}

void COmbrelDlg::closeEvent(QCloseEvent* event) {
  // The window manager's close (Alt+F4) is the Exit command: refused while locked.
  if (!m_closing) OnExit();
  // When OnExit refused because the window is locked, m_closing is still false and the close is
  // ignored.
  if (m_closing) {
    event->accept();
  } else {
    qCDebug(lcSearch, "window close refused: locked");
    event->ignore();
  }
}

void COmbrelDlg::OnSysCommand(unsigned id) {
  // Only command 0x0010 (after the low four bits are masked) is handled; it is the one
  // ShowSystemMenu sends for About.
  if ((id & 0xFFF0) != 0x0010) return;
  // The About box: the program's title and version.
  QDialog about(this);
  about.setWindowTitle(SearchText(IDS_ABOUT_CAPTION).arg(SearchWindowTitle(QString())));
  auto* title = new QLabel(SearchWindowTitle(QString()));
  QFont font = title->font();
  font.setPixelSize(20);
  font.setBold(true);
  title->setFont(font);
  auto* version = new QLabel(SearchText(IDS_VERSION).arg(QString::fromLatin1(kSearchVersion)));
  auto* ok = new QPushButton(SearchText(IDS_OK));
  connect(ok, &QPushButton::clicked, &about, &QDialog::accept);
  auto* layout = new QVBoxLayout(&about);
  layout->addWidget(title, 0, Qt::AlignHCenter);
  layout->addWidget(version, 0, Qt::AlignHCenter);
  layout->addWidget(ok, 0, Qt::AlignRight);
  qCDebug(lcSearch, "about box");
  // The labels and button belong to the layout on about, so they are freed when about goes out of
  // scope.
  client::RunModal(about);
}

void COmbrelDlg::ShowSystemMenu() {
  qCDebug(lcSearch, "system menu");
  QMenu menu(this);
  QAction* about = menu.addAction(SearchText(IDS_ABOUT_MENU).arg(SearchWindowTitle(QString())));
  // The menu opens at the window's top-left corner; dismissing it or picking nothing does nothing.
  if (client::RunMenu(menu, mapToGlobal(QPoint(0, 0))) == about) OnSysCommand(0x0010);
}

void COmbrelDlg::keyPressEvent(QKeyEvent* event) {
  // Enter and Escape never close the dialog; in full screen they leave it.
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // In full screen these keys toggle back out of it; otherwise they are swallowed.
    if (m_fullScreen) OnFullScreen();
    return;
  }
  QWidget::keyPressEvent(event);
}

void COmbrelDlg::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The playback wrapper is resized even when minimized or before the layout is done; only the
  // relayout waits.
  m_playback->Resize(width(), height());
  if (isMinimized() || !m_layoutDone) return;
  // Live pictures pause while the dialog lays itself out.
  m_ctl->Live(&CLiveControls::PauseForLayout, true);
  PlaceMainAreas(width(), height());
  update();
  m_ctl->Live(&CLiveControls::PauseForLayout, false);
}

void COmbrelDlg::mousePressEvent(QMouseEvent* event) {
  // Only the left button moves or sizes the window.
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  // Only the dialog's own background, its static texts and the gaps of the PTZ panel are
  // handles of the window: a control that lets a press through to the dialog (the
  // calendar acts on the release, the video area is the control's) keeps the press and
  // the release for itself.
  QWidget* under = childAt(at);
  // A press on any other child, such as a button or the video area, is left to that child.
  if (under != nullptr && qobject_cast<QLabel*>(under) == nullptr && under != m_labels && under != m_ptzPanel) return;
  const FrameHit hit = HitTestFrame(at.x(), at.y(), width(), height(), !m_maximized && !m_fullScreen);
  // A locked window cannot be dragged but can still be sized by its frame. In full screen, frame
  // hits are off, so nothing happens.
  if (hit == FrameHit::kClient && (Locked() || m_fullScreen)) return;
  // A window manager moves or sizes the window itself; without one the program does, by
  // how far the pointer has gone from where it was pressed.
  QWindow* window = windowHandle();
  if (hit != FrameHit::kClient) {
    const Qt::Edges edges = hit == FrameHit::kRight    ? Qt::Edges(Qt::RightEdge)
                            : hit == FrameHit::kBottom ? Qt::Edges(Qt::BottomEdge)
                                                       : (Qt::RightEdge | Qt::BottomEdge);
    // When the window manager takes the resize, nothing is tracked here.
    if (window != nullptr && window->startSystemResize(edges)) return;
    m_sizing = hit;
    // The size at the press is kept, so each move sizes from it and not from the last step.
    m_sizeFrom = size();
  } else {
    if (window != nullptr && window->startSystemMove()) return;
    m_dragging = true;
    m_dragStart = pos();
  }
  // The press point is kept for both fallbacks; moves are measured from it in screen coordinates.
  m_pressedAt = event->globalPosition().toPoint();
}

void COmbrelDlg::mouseMoveEvent(QMouseEvent* event) {
  // The button let go where the dialog did not hear of it ends the move or the sizing.
  if (!(event->buttons() & Qt::LeftButton)) EndWindowTracking();
  // Pressed at 100,100 and now at 130,90, d is (30,-10), and a drag moves the window by that from
  // m_dragStart.
  const QPoint d = event->globalPosition().toPoint() - m_pressedAt;
  if (m_sizing != FrameHit::kClient) {
    int w = 0, h = 0;
    SizeByFrame(m_sizing, m_sizeFrom.width(), m_sizeFrom.height(), d.x(), d.y(), &w, &h);
    // Resizing happens only when the computed size differs, which avoids a relayout on every move.
    if (QSize(w, h) != size()) resize(w, h);
    return;
  }
  if (m_dragging) {
    move(m_dragStart + d);
    // The playback wrapper is told each time the window moves.
    m_playback->ParentMoved();
    return;
  }
  const QPoint at = event->position().toPoint();
  switch (HitTestFrame(at.x(), at.y(), width(), height(), !m_maximized && !m_fullScreen)) {
    case FrameHit::kBottomRight: setCursor(Qt::SizeFDiagCursor); break;
    case FrameHit::kBottom: setCursor(Qt::SizeVerCursor); break;
    case FrameHit::kRight: setCursor(Qt::SizeHorCursor); break;
    case FrameHit::kClient: unsetCursor(); break;
  }
}

void COmbrelDlg::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) EndWindowTracking();
}

void COmbrelDlg::EndWindowTracking() {
  if (m_dragging) qCDebug(lcSearch, "window moved to %d,%d", x(), y());
  // Both flags are logged and then cleared, whichever was active.
  if (m_sizing != FrameHit::kClient) qCDebug(lcSearch, "window sized to %dx%d", width(), height());
  m_dragging = false;
  m_sizing = FrameHit::kClient;
}

void COmbrelDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width(), h = height();
  // Three panels are drawn: the video panel, the bottom panel and the right column. At 1024x768
  // the video panel runs from 10,45 to 833,638.
  p.fillRect(rect(), QColor(50, 57, 83));
  const QColor panel(26, 32, 46);
  const QColor edge(11, 11, 12);
  p.setPen(edge);
  p.setBrush(panel);
  if (!m_fullScreen) {
    p.drawRect(QRect(QPoint(10, 45), QPoint(w - 191, h - 130)));
    p.drawRect(QRect(QPoint(10, h - 125), QPoint(w - 191, h - 7)));
    p.drawRect(QRect(QPoint(w - 185, 45), QPoint(w - 10, h - 7)));
    // In search mode a light strip is drawn behind the transport row; its right end stays at x 828
    // whatever the width.
    if (m_ctl->State().mode >= 2) p.fillRect(QRect(QPoint(15, h - 121), QPoint(828, h - 67)), QColor(222, 224, 225));
  }
  // The playback wrapper repaints after the dialog's background, so its picture is not covered.
  m_playback->Repaint();
}

}  // namespace search
