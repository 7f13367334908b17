/*
 * Runs the search program's frameless main dialog. It builds the skinned buttons, time line,
 * calendar and video area, hosts the playback control and drives it through YolControl, and hands
 * connection work to CSearchConnect. Control events reach OnControlEvent and OnNotify, which
 * mostly post UM_SEARCH_* messages to the dialog's message window so that OnMessage handles them
 * later, one at a time. m_mode carries the state: 3 after ResetToStopped, 1 after OnLiveSetup, 2
 * once search is set up, and SetMode copies it into the connector. Playback goes through
 * StartPlaybackAt or kPlayControl depending on DeviceClass and ProtocolVersion, and play-time
 * reports then move the time text, the slider and the calendar.
 */
#include "search/search_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>

#include "client/ui/wait_box.h"
#include "client/widgets/message_box.h"
#include "client/widgets/skin_button.h"
#include "platform/win/instance.h"
#include "search/avi_backup_dialog.h"
#include "search/connect_dialog.h"
#include "search/gradient_progress.h"
#include "search/goback_dialog.h"
#include "search/search_strings.h"
#include "search/search_widgets.h"
#include "viewer/yolctrl/yolctrl_ids.h"

#include "client/widgets/cal_wnd.h"

namespace search {
namespace {

// The count of channel buttons from IDC_CH1 on; the layouts loop over all of them and hide the
// ones past the device's channel count.
constexpr int kChannelButtons = 16;
// OnSeekTick seeks only once more than this many milliseconds have passed since a release in
// search mode; with the 200 ms tick the seek lands between 450 and 650 ms after the release.
constexpr unsigned kSeekDelayMs = 450;
// This and the next three are the windows in which PressAccepted refuses a repeated press of play,
// frame step, minute jump and PB.
constexpr unsigned kPlayPressMs = 400;
constexpr unsigned kStepPressMs = 200;
constexpr unsigned kJumpPressMs = 1000;
constexpr unsigned kPbPressMs = 900;
// SelectChannel drops a new recorder's switch that comes within this window of the previous one
// while playback runs and no play time has been reported yet.
constexpr unsigned kChannelSwitchMs = 450;
// Bounds the repeats of a month or day search that answers with status -4; the post-increment
// counters allow five repeats, and the sixth such answer is dropped.
constexpr int kMaxBusyRepeats = 5;
// The skin faces of the dialog's buttons (res/skin/make_skin.py): normal, pressed,
// under the mouse, selected.
constexpr int kFaceNormal = 2401, kFaceDown = 2402, kFaceOver = 2403, kFaceSelected = 2404;

// The process-wide time of the last channel switch.
uint64_t g_lastChannelSwitch = 0;
// Stays false until the first switch, so the process's first channel switch is never held back by
// the switch window.
bool g_channelSwitched = false;

// Formats year-month-day hour:minute:second. With prime, an apostrophe goes in at index 13, right
// after the two hour digits when the year has four digits, giving HH':MM:SS; callers pass
// m_repeatedHourFlag as prime.
QString TimeText(const SYSTEMTIME& st, bool prime) {
  QString s = QString::asprintf("%d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay,
                                st.wHour, st.wMinute, st.wSecond);
  if (prime) s.insert(13, u'\'');
  return s;
}

// Refuses a press within ms of the last accepted one. A refused press leaves *last alone, so the
// window counts from the accepted press: with ms 400 and a press taken at tick 1000, a press at
// 1300 is refused and one at 1400 or later is taken and becomes the new *last. *pressed only
// records that some press was taken, so the first press always passes.
bool PressAccepted(uint64_t* last, bool* pressed, unsigned ms) {
  const uint64_t now = GetTickCount64();
  if (*pressed && now - *last < ms) return false;
  *last = now;
  *pressed = true;
  return true;
}

// Delegates to PumpMessagesFor; the handlers use it for the pauses between control commands.
void WaitMs(unsigned ms) { PumpMessagesFor(ms); }

}  // namespace

// --- The dialog's windows of the platform layer -----------------------------------------------

class COmbrelDlg::DialogWindow : public Window {
 public:
  explicit DialogWindow(COmbrelDlg& dlg) : m_dlg(dlg) {}
  // The native window is destroyed only if it was created.
  ~DialogWindow() override {
    if (Handle()) Destroy();
  }
  // Every message goes to COmbrelDlg::OnMessage; PostDialogMessage posts to this window, which is
  // how control events are deferred to the dialog.
  LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override { return m_dlg.OnMessage(msg, w, l); }

 private:
  COmbrelDlg& m_dlg;
};

// Other processes reach the dialog through its title: only the jump to an event and the
// request to come to the front are taken from them.
class COmbrelDlg::ForeignWindow : public Window {
 public:
  explicit ForeignWindow(COmbrelDlg& dlg) : m_dlg(dlg) {}
  ~ForeignWindow() override {
    if (Handle()) Destroy();
  }
  // Any other message gets the default handling instead of OnMessage; those at or above kWmUser
  // are logged as dropped first.
  LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
    if (msg == UM_SEARCH_GOTO || msg == WM_BRING_TO_FRONT) return m_dlg.OnMessage(msg, w, l);
    if (msg >= kWmUser) qCDebug(lcSearch, "message %u from another process dropped", msg);
    return Window::WindowProc(msg, w, l);
  }

 private:
  COmbrelDlg& m_dlg;
};

// --- Wait box ------------------------------------------------------------------------------------

CEndWaitDlg::CEndWaitDlg(QWidget* owner) : m_box(std::make_unique<client::CWaitBox>(owner)) {
  // Starts with the shutdown text; Show replaces it only when the kind has a text of its own.
  m_text = SearchText(IDS_SHUTDOWN_WAIT);
}

CEndWaitDlg::~CEndWaitDlg() = default;

namespace {
// Unknown kinds give an empty text: Show keeps its previous text, while RunModal shows the empty
// one.
QString WaitText(int kind) {
  switch (kind) {
    case CEndWaitDlg::kShutdown: return SearchText(IDS_SHUTDOWN_WAIT);
    case CEndWaitDlg::kDisconnect: return SearchText(IDS_DISCONNECT_WAIT);
    case CEndWaitDlg::kClosingBackup: return SearchText(IDS_CLOSING_BACKUP);
    default: return QString();
  }
}
}  // namespace

// Hides any box already up before showing the text, and keeps the last non-empty text for Text().
void CEndWaitDlg::Show(int kind) {
  const QString text = WaitText(kind);
  if (!text.isEmpty()) m_text = text;
  m_box->HideBox();
  m_box->ShowText(m_text);
  m_shown = true;
}

// Always reports true.
bool CEndWaitDlg::Hide() {
  m_box->HideBox();
  m_shown = false;
  return true;
}

QString CEndWaitDlg::Text() const { return m_text; }

// Uses a box of its own, separate from m_box, shown for 1500 ms of PumpMessagesFor and then
// hidden; OnConnectButton calls it after a disconnect.
void CEndWaitDlg::RunModal(QWidget* owner, int kind) {
  client::CWaitBox box(owner);
  box.ShowText(WaitText(kind));
  PumpMessagesFor(1500);
  box.HideBox();
}

// --- Construction and set-up -----------------------------------------------------------------------

COmbrelDlg::COmbrelDlg(const StartItems& start, YolControl* control, ConnectTiming timing,
                       QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::Window), m_start(start) {
  // Without an injected control the dialog makes and owns a YolDispatchControl. With one,
  // m_ownControl stays empty and the Create, SetRect and Destroy steps below are skipped.
  if (control == nullptr) m_ownControl = std::make_unique<YolDispatchControl>();
  m_control = control ? control : m_ownControl.get();
  // The message window is the target of PostDialogMessage; the foreign window is made with an
  // empty rectangle and exists for the title SetTitle publishes.
  m_window = std::make_unique<DialogWindow>(*this);
  m_window->Create(nullptr, RECT{0, 0, 1024, 768});
  m_foreign = std::make_unique<ForeignWindow>(*this);
  m_foreign->Create(nullptr, RECT{0, 0, 0, 0});
  // The connector gets the control and the dialog by reference; the destructor releases it only
  // after stopping its work and destroying the owned control.
  m_connect = std::make_unique<CSearchConnect>(*m_control, *this, timing);
  // Local wall time: the epoch seconds plus the current UTC offset, converted into m_currentDate.
  TimeToSystemTime(QDateTime::currentDateTime().toSecsSinceEpoch() +
                       QDateTime::currentDateTime().offsetFromUtc(),
                   &m_currentDate);
  setMinimumSize(1024, 768);
  setAttribute(Qt::WA_DeleteOnClose, false);
  // The clock timer posts UM_SEARCH_CLOCK each second, which OnMessage returns from at once.
  m_clockTimer.setInterval(1000);
  connect(&m_clockTimer, &QTimer::timeout, this, [this] { PostDialogMessage(UM_SEARCH_CLOCK, 0); });
  // The 200 ms tick runs on this thread's event loop: a timer thread sending to the dialog
  // would deadlock against the timers' stop at destruction.
  m_seekTimer.setInterval(200);
  connect(&m_seekTimer, &QTimer::timeout, this, [this] { OnMessage(UM_SEARCH_SEEK_TICK, 0, 0); });
}

COmbrelDlg::~COmbrelDlg() {
  // The timers stop first so no tick reaches the dialog during teardown; SetQuit comes before
  // StopAll, so OnNotify skips codes 2 and 22..25 that arrive meanwhile.
  m_clockTimer.stop();
  m_seekTimer.stop();
  m_connect->SetQuit();
  m_connect->StopAll();
  if (m_foreign && m_foreign->Handle()) WithdrawWindowTitle(m_foreign->Handle());
  m_tray.DeleteIcon();
  if (m_ownControl) m_ownControl->Destroy();
  m_connect.reset();
}

// MessageWindow receives PostDialogMessage; TitleWindow carries the published title.
HWND COmbrelDlg::MessageWindow() const { return m_window->Handle(); }
HWND COmbrelDlg::TitleWindow() const { return m_foreign->Handle(); }

// Every Call in this file goes to the injected or owned control through Ctrl().
LONG COmbrelDlg::Call(DISPID id, std::initializer_list<LONG> args) { return Ctrl().Call(id, args); }

int COmbrelDlg::ChannelCount() const { return m_connect->ChannelCount(); }
int COmbrelDlg::ExtraCount() const { return m_connect->ExtraChannelCount(); }
int COmbrelDlg::DeviceClass() const { return m_connect->DeviceClass(); }
// Asked from the control on each use, never cached, so StartPlaybackAt and the split handlers
// query it again every time.
int COmbrelDlg::ProtocolVersion() { return Call(yol::kGetProtocolVersion, {0}); }

// Linear search of the buttons in creation order; nullptr for an id that was never created.
client::CxSkinButton* COmbrelDlg::Button(int id) const {
  for (const auto& [bid, b] : m_buttons)
    if (bid == id) return b;
  return nullptr;
}

// CreateControls must run before the control's Create, which takes m_video's size and parent; the
// control's events then come back through OnControlEvent.
void COmbrelDlg::InitDialog() {
  resize(1024, 768);
  move(0, 0);
  CreateControls();
  if (m_ownControl) {
    const QRect v = m_video->geometry();
    if (FAILED(m_ownControl->Create(m_window->Handle(), m_video, RECT{0, 0, v.width(), v.height()},
                                    [this](DISPID id, const std::vector<LONG>& args) {
                                      OnControlEvent(id, args);
                                    })))
      qCWarning(lcSearch, "the playback control is not registered (run vms-regsvr --user)");
  }
  // Registers UM_SEARCH_NOTIFY with the control as the message it sends.
  Call(yol::kSetNotifyMessage, {0, static_cast<LONG>(UM_SEARCH_NOTIFY)});
  m_waitBox = std::make_unique<CEndWaitDlg>(this);
  m_clockTimer.start();
  m_seekTimer.start();
  // Turns the five live items on; ResetToStopped below and EnterSearch turn the same five off, and
  // OnLiveSetup turns them on again.
  for (DISPID id : {yol::kEnableLiveItem47, yol::kEnableLiveItem46, yol::kEnableLiveItem44,
                    yol::kEnableLiveItem45, yol::kEnableLiveItem48})
    Call(id, {1});
  Ctrl().ShowStatusText(GetSearchAppTitle());
  Ctrl().ShowStatusText2(QString(17, u' '));
  PlaceMainAreas(width(), height());
  // Set only after the first placement, so resizeEvent lays nothing out before the widgets exist
  // and are placed.
  m_layoutDone = true;
  Call(yol::kInitControl, {0});
  Call(yol::kSetOption, {0});
  Call(yol::kResetView);
  // Every start passes through the stopped state, mode 3, whatever the command line says.
  ResetToStopped();

  // An accepted command line connects at once, a refused one is only logged and the dialog stays
  // idle, and any other result does neither.
  const SiteItems& site = m_start.site;
  if (m_start.result == CommandLineResult::kAccepted) {
    // The site's key-frame mask later feeds AllKeyFramesOnly in StartPlaybackAt.
    m_iframeFlags = LoadIFrameMask(site.siteName);
    m_requestedChannel = site.channel;
    // A play time moves the calendar to its day and becomes m_requestedTime, which OnDayResult and
    // OnPlay use to start playback there.
    if (site.playTime > 0) {
      m_requestedTime = site.playTime;
      SYSTEMTIME st = DateOf(site.playTime);
      m_currentDate = st;
      SetCalendarDate(st);
    }
    m_connect->SetSite({site.siteName, site.address, site.userId, site.password, site.port});
    if (auto* b = Button(IDC_CONNECT)) b->setToolTip(SearchText(IDS_DISCONNECT));
    setCursor(Qt::WaitCursor);
    Call(yol::kResetView);
    // A direct-device user connects the device itself (connectKind 1) and waits in mode 3 until
    // notification 3 calls EnterSearch; any other user connects by channels (connectKind 2) and
    // goes straight into search.
    if (IsDirectDeviceUser(site.userId)) {
      m_connect->connectKind = 1;
      m_connect->SetDeviceClass(kDirectDevice);
      Ctrl().ShowStatusText(SearchText(IDS_CONNECTING));
      Ctrl().ConnectDevice(site.address, site.port, 1, site.password);
      m_directConnectStarted = true;
      SetMode(3);
    } else {
      m_connect->connectKind = 2;
      EnterSearch();
      m_connect->Start(Purpose::kSearch);
    }
  } else if (m_start.result == CommandLineResult::kRefused) {
    qCWarning(lcSearch, "command line refused: an address or password over %d characters or a "
                        "port outside 1..65535; staying idle", kMaxFieldChars);
  }
  SetTitle();
}

void COmbrelDlg::SetTitle() {
  // Only an accepted command line puts the site name in the title.
  m_title = SearchWindowTitle(m_start.result == CommandLineResult::kAccepted ? m_start.site.siteName
                                                                              : QString());
  setWindowTitle(m_title);
  // Publishing can fail when another window already holds the title; that is only logged, and
  // m_titlePublished keeps the outcome.
  m_titlePublished = PublishWindowTitle(m_foreign->Handle(), m_title.toStdString());
  if (!m_titlePublished) qCWarning(lcSearch, "the title \"%s\" is held by another window", qUtf8Printable(m_title));
}

void COmbrelDlg::CreateControls() {
  // The video area is a non-native widget painted black; InitDialog creates the control into it.
  m_video = new QWidget(this);
  m_video->setObjectName(QStringLiteral("video"));
  m_video->setAttribute(Qt::WA_NativeWindow, false);
  m_video->setStyleSheet(QStringLiteral("background: rgb(0,0,0);"));
  m_video->setAutoFillBackground(true);
  QPalette pal = m_video->palette();
  pal.setColor(QPalette::Window, Qt::black);
  m_video->setPalette(pal);

  // Every button gets the same four skin faces, a 41x39 size and an object name b<id>, and is
  // recorded in m_buttons for Button().
  auto button = [this](int id, const QString& caption, const QString& tip) {
    auto* b = new client::CxSkinButton(this);
    b->SetSkin(kFaceNormal, kFaceDown, kFaceOver, kFaceSelected);
    b->setText(caption);
    QFont font = b->font();
    font.setPixelSize(10);  // the captions fit the 41-pixel faces
    b->setFont(font);
    b->setToolTip(tip);
    b->resize(41, 39);
    b->setObjectName(QStringLiteral("b%1").arg(id));
    b->show();
    m_buttons.emplace_back(id, b);
    return b;
  };
  connect(button(IDC_CONNECT, SearchText(IDS_CONNECT), SearchText(IDS_CONNECT)),
          &QAbstractButton::clicked, this, [this] { OnConnectButton(); });
  connect(button(IDC_SEARCH, SearchText(IDS_SEARCH), SearchText(IDS_SEARCH)),
          &QAbstractButton::clicked, this, [this] { OnSearchButton(); });
  connect(button(IDC_PB, QStringLiteral("PB"), SearchText(IDS_REMOTE_PLAYBACK)),
          &QAbstractButton::clicked, this, [this] { OnPbButton(); });
  connect(button(IDC_EXIT_SMALL, QStringLiteral("x"), SearchText(IDS_EXIT)),
          &QAbstractButton::clicked, this, [this] { OnExit(); });
  connect(button(IDC_MINIMIZE, QStringLiteral("_"), SearchText(IDS_MINIMIZE)),
          &QAbstractButton::clicked, this, [this] {
            if (!m_locked) showMinimized();
          });
  connect(button(IDC_MAXIMIZE, QStringLiteral("[]"), SearchText(IDS_MAXIMIZE)),
          &QAbstractButton::clicked, this, [this] { OnMaximize(); });
  connect(button(IDC_FULL_SCREEN, QStringLiteral("FS"), SearchText(IDS_FULL_SCREEN)),
          &QAbstractButton::clicked, this, [this] { OnFullScreen(); });
  // The handlers get the 0-based index i, while the captions and tips count from 1.
  for (int i = 0; i < kChannelButtons; ++i)
    connect(button(IDC_CH1 + i, QString::number(i + 1), QStringLiteral("CH-%1").arg(i + 1)),
            &QAbstractButton::clicked, this, [this, i] { SelectChannel(i); });
  // Each split button passes its view size k to OnSplit.
  for (auto [id, k] : {std::pair{IDC_SPLIT4, 4}, {IDC_SPLIT9, 9}, {IDC_SPLIT10, 10}, {IDC_SPLIT16, 16}})
    connect(button(id, QStringLiteral("%1ch").arg(k), QStringLiteral("%1ch").arg(k)),
            &QAbstractButton::clicked, this, [this, k] { OnSplit(k); });
  // The table is a local array, so each handler is copied into its connected lambda; a capture of
  // t would refer to the array after this function returns.
  struct Transport {
    int id;
    const char* caption;
    int tip;
    std::function<void()> fn;
  } transport[] = {
      {IDC_REW, "<<", IDS_REW, [this] { OnRewind(); }},
      {IDC_REW_JUMP, "|<", IDS_ONE_MINUTE, [this] { OnMinuteJump(kMinuteBack); }},
      {IDC_REW_FRAME, "<|", IDS_ONE_FRAME, [this] { OnFrameStep(kFrameBack); }},
      {IDC_PLAY, ">", IDS_PLAY, [this] { OnPlay(); }},
      {IDC_FF_FRAME, "|>", IDS_ONE_FRAME, [this] { OnFrameStep(kFrameForward); }},
      {IDC_FF_JUMP, ">|", IDS_ONE_MINUTE, [this] { OnMinuteJump(kMinuteForward); }},
      {IDC_FF, ">>", IDS_FF, [this] { OnFastForward(); }},
      {IDC_MARK_IN, "[", IDS_MARK_IN, [this] { OnMarkIn(); }},
      {IDC_MARK_OUT, "]", IDS_MARK_OUT, [this] { OnMarkOut(); }},
      {IDC_TIME_SEARCH, "H/M", IDS_MINUTE_VIEW, [this] { OnTimeSearchButton(); }},
      {IDC_GO_BACK, "Go", IDS_TIME_SEARCH, [this] { OnGoBack(); }},
      {IDC_RECORD, "Rec", IDS_BACKUP, [this] { OnRecording(); }},
  };
  for (const Transport& t : transport) {
    auto fn = t.fn;
    connect(button(t.id, QString::fromLatin1(t.caption), SearchText(t.tip)),
            &QAbstractButton::clicked, this, [fn] { fn(); });
  }

  // Slider seeks are posted as UM_SEARCH_SLIDER_SEEK and reach Seek later through OnMessage; a
  // release goes to OnSliderReleased, which defers the seek in search mode.
  m_progress = new CGradientProgressCtrl(this);
  m_progress->setObjectName(QStringLiteral("progress"));
  m_progress->UseBackupColours();
  m_slider = new CSearchSlider(this);
  m_slider->setObjectName(QStringLiteral("timeline"));
  connect(m_slider, &CSearchSlider::seekRequested, this,
          [this] { PostDialogMessage(UM_SEARCH_SLIDER_SEEK, 0); });
  connect(m_slider, &QSlider::sliderReleased, this, [this] { OnSliderReleased(); });
  m_labels = new CHourLabels(*m_slider, this);
  m_labels->setObjectName(QStringLiteral("hours"));
  m_volume = new CVolumeBar(Qt::Horizontal, this);
  m_volume->resize(120, 20);
  // Volume reaches the control only when the handle is released, not while it is dragged.
  connect(m_volume, &QSlider::sliderReleased, this, [this] { OnVolumeChanged(); });
  m_timeText = new QLabel(this);
  m_timeText->setObjectName(QStringLiteral("time"));
  m_timeText->setStyleSheet(QStringLiteral("color: rgb(222,223,227);"));
  m_siteText = new QLabel(this);
  m_siteText->setStyleSheet(QStringLiteral("color: rgb(222,223,227);"));
  m_channelList = new QComboBox(this);
  // Only these three show here; the mode-dependent controls wait for ShowModeControls.
  for (QWidget* w : std::initializer_list<QWidget*>{m_video, m_volume, m_siteText}) w->show();
  // Entry 0 of the channel list means all channels and entry i channel i; OnChannelFilter turns it
  // into the slider's mask.
  connect(m_channelList, &QComboBox::activated, this, [this](int i) { OnChannelFilter(i); });
  m_calendar = new client::CCalWnd(client::SearchCalendarStyle(), this);
  m_calendar->setObjectName(QStringLiteral("calendar"));
  m_calendar->setGeometry(845, 412, 166, 173);
  // In mode 2 each calendar notification starts a search; the month flag chooses a month search
  // over a day search.
  connect(m_calendar, &client::CCalWnd::CalendarNotify, this,
          [this](int what) { OnCalendarNotify(what == client::CCalWnd::kMonthChanged); });
  CreateToolControls();
}

// Positions are fixed offsets from the client size: at 1024x768 the video is 812x558 at (16,49),
// the time text sits at x 839 and the transport row at y 713. The video keeps at least 1 pixel
// each way.
void COmbrelDlg::PlaceMainAreas(int cw, int ch) {
  if (!m_video) return;
  if (m_fullScreen) {
    m_video->setGeometry(0, 0, cw, ch);
  } else {
    m_video->setGeometry(16, 49, std::max(1, cw - 212), std::max(1, ch - 210));
  }
  // The hosted control follows the video widget's new size.
  if (m_ownControl) m_ownControl->SetRect(RECT{0, 0, m_video->width(), m_video->height()});
  m_slider->move(43, ch - 113);
  m_labels->setGeometry(43, ch - 89, 756, 14);
  m_timeText->setGeometry(cw - 185, 150, 170, 20);
  m_siteText->setGeometry(cw - 185, 125, 170, 20);
  m_channelList->setGeometry(cw - 178, ch - 395, 80, 22);
  m_volume->move(cw - 178, ch - 60);
  m_calendar->move(cw - 179, ch - 356);
  auto place = [this](int id, int x, int y) {
    if (auto* b = Button(id)) b->move(x, y);
  };
  place(IDC_MINIMIZE, cw - 120, 8);
  place(IDC_MAXIMIZE, cw - 80, 8);
  place(IDC_EXIT_SMALL, cw - 40, 8);
  place(IDC_FULL_SCREEN, cw - 160, 8);
  place(IDC_CONNECT, cw - 178, 160);
  place(IDC_SEARCH, cw - 136, 160);
  place(IDC_PB, cw - 96, 160);
  const int ty = ch - 55;
  // The twelve transport buttons run left to right 45 pixels apart, the last at x 538.
  int x = 43;
  for (int id : {IDC_REW, IDC_REW_JUMP, IDC_REW_FRAME, IDC_PLAY, IDC_FF_FRAME, IDC_FF_JUMP, IDC_FF,
                 IDC_MARK_IN, IDC_MARK_OUT, IDC_TIME_SEARCH, IDC_GO_BACK, IDC_RECORD}) {
    place(id, x, ty);
    x += 45;
  }
  m_progress->setGeometry(43, ch - 12, 757, 8);
  // Search modes lay out as many channel buttons as the device has, at least 1; other modes lay
  // out all 16.
  LayoutChannelButtons(m_mode >= 2 ? std::max(ChannelCount(), 1) : 16);
  PlaceToolControls(cw, ch);
}

void COmbrelDlg::LayoutChannelButtons(int channels) {
  ChannelButtonLayout l;
  // A count LayoutForChannelCount refuses leaves the previous layout as it was.
  if (!LayoutForChannelCount(channels, &l)) return;
  const int w = width();
  for (int i = 0; i < kChannelButtons; ++i) {
    auto* b = Button(IDC_CH1 + i);
    const ButtonPlace p = ChannelButtonPlace(i);
    // Places are measured from the right edge, so the buttons stay aligned after a resize; full
    // screen hides them all.
    b->move(w - p.right, p.top);
    b->setVisible(!m_fullScreen && i < l.channelButtons);
  }
  for (auto [id, place] : {std::pair{IDC_SPLIT4, l.split4}, {IDC_SPLIT9, l.split9},
                           {IDC_SPLIT10, l.split10}, {IDC_SPLIT16, l.split16}}) {
    auto* b = Button(id);
    if (place.shown) b->move(w - place.right, place.top);
    b->setVisible(!m_fullScreen && place.shown);
  }
}

void COmbrelDlg::SetButtonSelected(int id, bool selected) {
  // Selection swaps the normal face for the selected face; the pressed, hover and selected faces
  // stay the same.
  if (auto* b = Button(id)) b->SetSkin(selected ? kFaceSelected : kFaceNormal, kFaceDown, kFaceOver, kFaceSelected);
}

void COmbrelDlg::ClearSplitAndChannelSelection() {
  // Called before the one current channel or split button is marked.
  for (int i = 0; i < kChannelButtons; ++i) SetButtonSelected(IDC_CH1 + i, false);
  for (int id : {IDC_SPLIT4, IDC_SPLIT9, IDC_SPLIT10, IDC_SPLIT16}) SetButtonSelected(id, false);
}

void COmbrelDlg::ShowModeControls() {
  // The time line, calendar, channel list and transport row show only in modes 2 and above and
  // never in full screen.
  const bool search = m_mode >= 2;
  for (QWidget* w : std::initializer_list<QWidget*>{m_slider, m_labels, m_timeText, m_channelList})
    w->setVisible(!m_fullScreen && search);
  m_calendar->setVisible(!m_fullScreen && search);
  for (int id : {IDC_REW, IDC_REW_JUMP, IDC_REW_FRAME, IDC_PLAY, IDC_FF_FRAME, IDC_FF_JUMP, IDC_FF,
                 IDC_MARK_IN, IDC_MARK_OUT, IDC_TIME_SEARCH, IDC_GO_BACK, IDC_RECORD})
    Button(id)->setVisible(!m_fullScreen && search);
  PlaceToolControls(width(), height());
}

// --- Calendar -----------------------------------------------------------------------------------

void COmbrelDlg::SetCalendarDate(const SYSTEMTIME& date) {
  // The date is read back from the calendar, so m_currentDate holds what the calendar took, not
  // the argument.
  m_calendar->SetDate(date);
  m_currentDate = m_calendar->GetDate();
}

SYSTEMTIME COmbrelDlg::CalendarDate() const { return m_calendar->GetDate(); }

int64_t COmbrelDlg::CalendarTime() const {
  // Local seconds of midnight on the calendar day; the month and day searches and the time-line
  // positions count from it.
  return SystemTimeToTime(AtTime(CalendarDate(), 0, 0, 0));
}

// --- Messages ----------------------------------------------------------------------------------

void COmbrelDlg::PostDialogMessage(UINT msg, LPARAM lParam) {
  // wParam is always 0; the message runs later, when the message window's procedure hands it to
  // OnMessage.
  PostMessage(m_window->Handle(), msg, 0, lParam);
}

void COmbrelDlg::ShowStatusText(const QString& text) { Ctrl().ShowStatusText(text); }

void COmbrelDlg::HideWaitBox() {
  if (m_waitBox) m_waitBox->Hide();
}

bool COmbrelDlg::WaitBoxShown() const { return m_waitBox && m_waitBox->Shown(); }

void COmbrelDlg::SearchConnectEnded() {
  // Any end of the search connector unlocks the dialog.
  m_locked = false;
  // A dropped connection releases the control's screens of its channels: the search
  // connection made again (after a backup) shows the current view again.
  if (m_mode == 2 && AnyChannelConnected()) BindPlayedScreens();
}

void COmbrelDlg::BindPlayedScreens() {
  // Re-applies the current view's mask: view 1 sends the current channel's mask with 201, the 4,
  // 9, 10 and 16 splits send their mask with 200 plus the view, and other views send nothing.
  const int n = ChannelCount();
  if (m_view == 1)
    Call(yol::kSetSplit, {static_cast<LONG>(MaskOfChannel(m_currentChannel, n, ExtraCount())), 201});
  else if (m_view == 4 || m_view == 9 || m_view == 10 || m_view == 16)
    Call(yol::kSetSplit, {static_cast<LONG>(MaskOfSplit(m_view, n, ExtraCount())), 200 + m_view});
}

LRESULT COmbrelDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case UM_SEARCH_CALENDAR_MARKS: MarkCalendar(static_cast<LONG>(lParam)); return 0;
    // lParam 2 puts all channels into mask 2, clears mask 1 and sets mode 2. lParam 1 in mode 2
    // goes back, stopping playback unless a playback mask is pending, and sets mode 1. Any other
    // value, such as the 3 ResetToStopped posts, only repaints.
    case UM_SEARCH_CHANNEL_MASKS: {
      const uint64_t all = MaskOfAllChannels(ChannelCount(), ExtraCount());
      if (lParam == 2) {
        Call(yol::kSetChannelMask, {1, 0});
        Call(yol::kSetChannelMask, {2, static_cast<LONG>(all)});
        SetMode(2);
      } else if (lParam == 1 && m_mode == 2) {
        if (m_playbackMaskPending) {
          Call(yol::kSetChannelMask, {2, 0});
          m_playbackMaskPending = false;
        } else {
          Call(yol::kPlayControl, {0, 0});
          Call(yol::kSetChannelMask, {2, 0});
        }
        Call(yol::kSetChannelMask, {1, static_cast<LONG>(all)});
        SetMode(1);
      }
      update();
      return 0;
    }
    case UM_SEARCH_DAY: StartDaySearch(); return 0;
    case UM_SEARCH_LIVE_SETUP: OnLiveSetup(); return 0;
    case UM_SEARCH_RESET: OnReset(static_cast<int>(lParam)); return 0;
    case UM_SEARCH_RESET_BUTTONS:
      // Clears the transport images, the selection and both marks, and forgets any local
      // recording.
      ResetTransportImages();
      m_slider->ClearSelection();
      m_markIn = m_markOut = false;
      m_localRecording = false;
      return 0;
    case UM_SEARCH_MONTH_RESULT: OnMonthResult(static_cast<LONG>(lParam)); return 0;
    case UM_SEARCH_DAY_RESULT: OnDayResult(); return 0;
    case UM_SEARCH_PLAYBACK_REFUSED: OnPlaybackRefused(); return 0;
    case UM_SEARCH_SETUP: OnSearchSetup(); return 0;
    case UM_SEARCH_PLAY_TIME: OnPlayTimeShown(static_cast<int64_t>(lParam)); return 0;
    case UM_SEARCH_CLOCK: return 0;
    case UM_SEARCH_SEEK_TICK: OnSeekTick(); return 0;
    case UM_SEARCH_PLAY: OnPlay(); return 0;
    case UM_SEARCH_GOTO: OnJump(static_cast<int64_t>(wParam), static_cast<int64_t>(lParam)); return 0;
    case UM_SEARCH_SLIDER_SEEK: Seek(); return 0;
    case UM_SEARCH_BACKUP_START: OnBackupStart(); return 0;
    case UM_SEARCH_BACKUP_END: OnBackupEnd(); return 0;
    case UM_SEARCH_UNSUPPORTED:
      ShowMessageBox(QStringLiteral("Device doesn't support this function."), GetSearchAppTitle(),
                     BoxIcon::Information);
      return 0;
    // The frame-rate handler's value goes back to the poster.
    case UM_SEARCH_FRAME_RATE: return OnFrameRate(wParam, lParam);
    case UM_SEARCH_CONNECT_BUTTON:
      // Restores the connect tooltip and re-enables search; this case and the next two return 1.
      if (auto* b = Button(IDC_CONNECT)) b->setToolTip(SearchText(IDS_CONNECT));
      if (auto* b = Button(IDC_SEARCH)) b->setEnabled(true);
      return 1;
    case UM_SEARCH_CHANNEL_NAMES:
      // Pumps for a second before asking every channel for its name; the answers come back as
      // kChannelNameReady.
      WaitMs(1000);
      for (int ch = 0; ch < ChannelCount(); ++ch) Call(yol::kRequestChannelName, {ch});
      return 1;
    case UM_SEARCH_SET_OPTION: Call(yol::kSetOption, {static_cast<LONG>(lParam)}); return 1;
    case WM_BRING_TO_FRONT:
      // Besides the jump, the only request ForeignWindow passes on from other processes.
      if (isMinimized()) showNormal();
      raise();
      activateWindow();
      return 0;
    default:
      return 0;
  }
}

void COmbrelDlg::OnControlEvent(DISPID id, const std::vector<LONG>& a) {
  // Missing arguments read as 0, so an event with fewer arguments than expected still reaches its
  // handler.
  auto arg = [&a](size_t i) { return i < a.size() ? a[i] : 0; };
  switch (id) {
    case yol::kNotify: OnNotify(arg(0), arg(1), arg(2)); break;
    case yol::kViewChanged: OnViewChanged(); break;
    case yol::kChannelConnected: m_connect->OnChannelConnected(arg(0)); break;
    case yol::kRtspDisconnected: m_connect->OnRtspDisconnected(arg(0)); break;
    case yol::kRtspConnectFailed: m_connect->OnRtspConnectFailed(arg(0), arg(1)); break;
    case yol::kNetworkLost: m_connect->OnNetworkLost(arg(0)); break;
    case yol::kMonthSearchDone: OnMonthSearchDone(arg(0), arg(1)); break;
    case yol::kDaySearchDone: OnDaySearchDone(arg(0), arg(1)); break;
    case yol::kLiveChannelClosed: m_connect->OnLiveChannelClosed(arg(0)); break;
    case yol::kPlaybackEnded: OnPlaybackEnded(arg(1)); break;
    case yol::kChannelStatus: OnChannelStatus(a); break;
    case yol::kAudioStateChanged: OnAudioState(arg(1)); break;
    case yol::kPresetChanged:
      // The PTZ number shows only when unlocked, outside mode 0 and while the PTZ group lies
      // between the preset and scan groups.
      if (!m_locked && m_mode != 0 && m_ptz.Group() >= kPtzPresetGroup && m_ptz.Group() <= kPtzScanGroup)
        ShowPtzNumber(m_ptz.Label(Call(yol::kCurrentChannel)));
      break;
    case yol::kCommandResult:
      // The first status -3 only sets m_deviceSupportsCommands; each later one posts the
      // unsupported-function box.
      if (arg(1) == -3) {
        if (m_deviceSupportsCommands)
          PostDialogMessage(UM_SEARCH_UNSUPPORTED, 0);
        else
          m_deviceSupportsCommands = true;
      }
      break;
    case yol::kPlayTime:
      // Play-time events count only in mode 2 while not stopped; MergePlayTime folds the value
      // into m_lastPlayTime before it is posted for OnPlayTimeShown.
      if (m_mode == 2 && m_playState != kPlayStop) {
        m_lastPlayTime = MergePlayTime(m_lastPlayTime, arg(1), m_playState);
        PostDialogMessage(UM_SEARCH_PLAY_TIME, static_cast<LPARAM>(m_lastPlayTime));
      }
      break;
    case yol::kBackupTime: OnBackupTime(arg(0), arg(1)); break;
    case yol::kBackupChannelDone: OnBackupChannelDone(arg(0), arg(2)); break;
    case yol::kChannelNameReady: {
      const int ch = arg(0);
      // An out-of-range channel is ignored; a name is cut to kMaxFieldChars, and an empty one
      // becomes CH-n with n counted from 1.
      if (ch < 0 || ch >= kMaxChannels) break;
      QString name = Ctrl().CallText(yol::kGetChannelName, ch).left(kMaxFieldChars);
      if (name.isEmpty()) name = QStringLiteral("CH-%1").arg(ch + 1);
      Ctrl().SetChannelTitle(ch, name);
      break;
    }
    default:
      break;
  }
}

void COmbrelDlg::OnNotify(int code, LONG p1, LONG p2) {
  // Codes 2 and 22..25 end the connection unless the connector is quitting; 3 brings the link up
  // with p1 channels and p2 extra channels; 4 posts the month mask in p2; the rest post the
  // matching message or feed the direct backup.
  switch (code) {
    case 1:
      if (!m_fullScreen) m_siteText->show();
      break;
    case 2:
      if (m_connect->Quit()) break;
      // A lost link and a failed connect differ only by whether a channel was connected when the
      // code came.
      Ctrl().ShowStatusText(SearchText(m_connect->ConnectedMask() ? IDS_NETWORK_LOSS : IDS_CONNECT_FAILED));
      m_connect->SetConnectedMask(0);
      PostDialogMessage(UM_SEARCH_RESET, kResetReasonLost);
      break;
    case 3:
      // The extra count, the connected mask and the channel count are all set before the live
      // setup is posted, which reads them.
      m_connect->SetExtraChannelCount(p2);
      m_connect->SetConnectedMask(1);
      m_connect->SetChannelCount(p1);
      Ctrl().ShowStatusText(SearchText(IDS_LINK_CONNECTED));
      PostDialogMessage(UM_SEARCH_LIVE_SETUP, 0);
      if (m_mode == 3) EnterSearch();
      break;
    case 4: PostDialogMessage(UM_SEARCH_MONTH_RESULT, p2); break;
    case 5:
      // The direct connection's day table is complete: the control copies it out now.
      if (Ctrl().GetDayTable(static_cast<LONG>(CalendarTime()), &m_slider->Table()))
        PostDialogMessage(UM_SEARCH_DAY_RESULT, 0);
      break;
    case 6: PostDialogMessage(UM_SEARCH_PLAYBACK_REFUSED, 0); break;
    case 7: PostDialogMessage(UM_SEARCH_SETUP, 0); break;
    case 9: PostDialogMessage(UM_SEARCH_PLAY_TIME, p2); break;
    case yol::kNotifyDirectBackupProgress: OnDirectBackupUnits(p2); break;
    case yol::kNotifyDirectBackupDone: OnDirectBackupChannelDone(p2); break;
    case yol::kNotifyDirectBackupPosition: OnDirectBackupPosition(p1); break;
    // Code 24 resets without a status text; all four pass their own code to OnReset as the reason.
    case 22: case 23: case 24: case 25:
      if (m_connect->Quit()) break;
      m_connect->SetConnectedMask(0);
      if (code == 22) Ctrl().ShowStatusText(SearchText(IDS_WRONG_PASSWORD));
      if (code == 23) Ctrl().ShowStatusText(SearchText(IDS_CONNECT_FAILED));
      if (code == 25) Ctrl().ShowStatusText(SearchText(IDS_CONNECT_LIMIT));
      PostDialogMessage(UM_SEARCH_RESET, code);
      break;
    default:
      break;
  }
}

// --- Modes ---------------------------------------------------------------------------------------

void COmbrelDlg::SetMode(int mode) {
  if (mode != m_mode) qCDebug(lcSearch, "mode %d", mode);
  m_mode = mode;
  // The connector gets the same mode on every change.
  m_connect->mode = mode;
}

void COmbrelDlg::ResetToStopped() {
  // Local recording ends first, and only a dialog leaving mode 2 stops playback; the mode is read
  // before SetMode(3) at the end overwrites it.
  Ctrl().LocalRecordOff();
  m_localRecording = false;
  const int oldMode = m_mode;
  m_playState = kPlayStop;
  Call(yol::kPauseLive, {0});
  Call(yol::kMuteAudio, {0});
  if (oldMode == 2) {
    Call(yol::kPlayControl, {0, 0});
    ResetTransportImages();
  }
  m_siteText->setText(m_start.site.siteName);
  LayoutChannelButtons(16);
  m_channelList->clear();
  m_channelList->addItem(SearchText(IDS_ALL));
  // The idle channel list offers All and 1..kMaxChannels, and every title goes back to CH-n.
  for (int i = 1; i <= kMaxChannels; ++i) m_channelList->addItem(QString::number(i));
  m_channelList->setCurrentIndex(0);
  m_currentDate = CalendarDate();
  m_slider->ClearDayTable();
  for (int ch = 0; ch < kMaxChannels; ++ch)
    Ctrl().SetChannelTitle(ch, QStringLiteral("CH-%1").arg(ch + 1));
  for (DISPID id : {yol::kEnableLiveItem47, yol::kEnableLiveItem46, yol::kEnableLiveItem44,
                    yol::kEnableLiveItem45, yol::kEnableLiveItem48})
    Call(id, {0});
  Call(yol::kSetDisplayMode, {0});
  Call(yol::kResetView);
  m_dst = DstDayInfo{};
  m_slider->SetRepeatedHour(-1);
  SetMode(3);
  // Value 3 makes OnMessage only repaint; no mask is sent.
  PostDialogMessage(UM_SEARCH_CHANNEL_MASKS, 3);
  Call(yol::kSetSplit, {0, 16});
  // Only devices above the direct class are disconnected here.
  if (DeviceClass() > kDirectDevice) m_connect->DisconnectAll();
  ShowModeControls();
}

void COmbrelDlg::EnterSearch() {
  // A camera never enters search.
  if (DeviceClass() == kCamera) return;
  // The six buttons stay disabled until OnDayResult or OnReset enables them again.
  for (int id : {IDC_PLAY, IDC_FF, IDC_REW, IDC_SEARCH, IDC_PB, IDC_TIME_SEARCH}) Button(id)->setEnabled(false);
  Ctrl().LocalRecordOff();
  m_noPicture = true;
  Call(yol::kPauseLive, {0});
  Call(yol::kMuteAudio, {0});
  Call(yol::kSetVolume, {m_volume->GetValue()});
  m_calendar->SetLocked(true);
  SYSTEMTIME d = AtTime(CalendarDate(), 0, 0, 0);
  SetCalendarDate(d);
  m_lastPlayTime = 0;
  m_slider->setValue(0);
  // With the slider at 0 and this flag, the first day result holds playback reports until midnight
  // of the day.
  m_startAtMidnight = true;
  for (DISPID id : {yol::kEnableLiveItem47, yol::kEnableLiveItem46, yol::kEnableLiveItem44,
                    yol::kEnableLiveItem45, yol::kEnableLiveItem48})
    Call(id, {0});
  Call(yol::kPrepareSearch, {0});
  Call(yol::kResetView);
  m_playState = kPlayStop;
  if (m_mode == 3 || m_mode == 1) {
    m_localRecording = false;
    ResetTransportImages();
  }
  // Before channel 0 answers the class is not known yet: a connection by channels is
  // taken as a recorder, so that the search mode is set before the first answer.
  if (DeviceClass() > kDirectDevice || m_connect->connectKind == 2) {
    Call(yol::kSetChannelMask, {2, 0});
    SetMode(2);
  } else {
    PostDialogMessage(UM_SEARCH_CHANNEL_MASKS, 2);
  }
  if (DeviceClass() > kCamera) {
    // With the link already up, every channel is disconnected, 5 ms apart, before the search
    // connection starts.
    if (m_connect->LinkUp()) {
      for (int ch = 0; ch < kMaxChannels; ++ch) {
        Call(yol::kDisconnectChannel, {ch});
        WaitMs(5);
      }
    }
    m_connect->Start(Purpose::kSearch);
  }
  m_siteText->show();
  ShowModeControls();
}

void COmbrelDlg::OnLiveSetup() {
  // In mode 3 the link is only marked up and the tooltips set; otherwise the dialog enters mode 1
  // with all channels in mask 1, names requested and the five live items on.
  m_connect->SetLinkUp(true);
  unsetCursor();
  if (auto* b = Button(IDC_CONNECT)) b->setToolTip(SearchText(IDS_DISCONNECT));
  if (m_mode == 3) {
    if (auto* b = Button(IDC_PB)) b->setToolTip(SearchText(IDS_REMOTE_PLAYBACK));
    return;
  }
  m_siteText->setText(m_start.site.siteName);
  for (int ch = 0; ch < ChannelCount(); ++ch) Call(yol::kRequestChannelName, {ch});
  for (DISPID id : {yol::kEnableLiveItem47, yol::kEnableLiveItem46, yol::kEnableLiveItem44,
                    yol::kEnableLiveItem45, yol::kEnableLiveItem48})
    Call(id, {1});
  SetMode(1);
  Call(yol::kSetChannelMask, {1, static_cast<LONG>(MaskOfAllChannels(ChannelCount(), ExtraCount()))});
  // A camera gets display mode 2 and a split of 16 then 1; other devices get display mode 0.
  if (DeviceClass() == kCamera) {
    Call(yol::kSetDisplayMode, {2});
    Call(yol::kSetSplit, {0, 16});
    Call(yol::kSetSplit, {0, 1});
  } else {
    Call(yol::kSetDisplayMode, {0});
  }
  Call(yol::kSetVolume, {m_volume->GetValue()});
  m_alarmSupported = Call(yol::kGetAlarmSupport, {0}) != 0;
  m_tray.ChangeIcon(kTrayIconConnected);
  if (DeviceClass() > kCamera)
    for (int ch = 0; ch < ChannelCount(); ++ch) Call(yol::kEnableChannel, {ch, 1});
  ShowModeControls();
}

void COmbrelDlg::OnReset(int reason) {
  // Brings everything back to today's date in mode 3, with the calendar unlocked and the six
  // transport buttons enabled again; a full-screen dialog leaves full screen first.
  qCDebug(lcSearch, "reset, reason %d", reason);
  m_tray.ChangeIcon(kTrayIconIdle);
  m_playState = kPlayStop;
  m_connect->SetConnectedMask(0);
  m_markedDays.clear();
  SYSTEMTIME today{};
  // Today's date from the local wall clock, worked out as in the constructor.
  TimeToSystemTime(QDateTime::currentDateTime().toSecsSinceEpoch() +
                       QDateTime::currentDateTime().offsetFromUtc(),
                   &today);
  SetCalendarDate(today);
  if (m_fullScreen) OnFullScreen();
  ResetToStopped();
  ResetTransportImages();
  m_slider->ClearDayTable();
  m_slider->ClearSelection();
  m_labels->SetDay(-1);
  Ctrl().LocalRecordOff();
  m_progress->setValue(0);
  if (auto* b = Button(IDC_CONNECT)) b->setToolTip(SearchText(IDS_CONNECT));
  m_channelList->clear();
  LayoutChannelButtons(16);
  Call(yol::kSetDisplayMode, {0});
  SetMode(3);
  unsetCursor();
  m_calendar->SetLocked(false);
  for (int id : {IDC_SEARCH, IDC_PB, IDC_PLAY, IDC_FF, IDC_REW, IDC_TIME_SEARCH}) Button(id)->setEnabled(true);
}

void COmbrelDlg::OnSearchButton() {
  // Only from mode 1, unlocked, with no live connection running; a camera or a link that is down
  // resets to stopped instead of searching.
  if (m_locked || m_mode != 1 || m_connect->Running(Purpose::kLive)) return;
  if (m_connect->LinkUp() && DeviceClass() != kCamera)
    EnterSearch();
  else
    ResetToStopped();
}

void COmbrelDlg::OnPbButton() {
  // Debounced by 900 ms; it needs the link up and no search connection running, then swaps mode 2
  // for stopped and mode 3 for search, while mode 1 does nothing.
  if (m_locked || !PressAccepted(&m_lastPbPress, &m_pbPressed, kPbPressMs)) return;
  if (!m_connect->LinkUp() || m_connect->Running(Purpose::kSearch)) return;
  if (m_mode == 2)
    ResetToStopped();
  else if (m_mode == 3)
    EnterSearch();
}

void COmbrelDlg::OnConnectButton() {
  if (m_locked) return;
  // With anything connected or connecting this is a disconnect: a device connection is dropped
  // whole; a channel connection has its search and backup work stopped and its channels
  // disconnected, and the device is dropped too when nothing was connected or the mode is 3.
  if (m_connect->LinkUp() || m_connect->AnyRunning() || m_directConnectStarted) {
    if (m_connect->connectKind == 1) {
      Call(yol::kDisconnectDevice);
    } else {
      m_connect->Stop(Purpose::kSearch);
      m_connect->Stop(Purpose::kBackup);
      if (m_connect->ConnectedMask() == 0 || m_mode == 3) Call(yol::kDisconnectDevice);
      m_connect->DisconnectAll();
      Button(IDC_SEARCH)->setEnabled(true);
    }
    m_directConnectStarted = false;
    m_connect->SetLinkUp(false);
    CEndWaitDlg::RunModal(this, CEndWaitDlg::kDisconnect);
    return;
  }
  CConnectDlg dlg(this);
  // A cancelled site dialog changes nothing but re-enabling the button.
  if (dlg.exec() != QDialog::Accepted) {
    Button(IDC_CONNECT)->setEnabled(true);
    return;
  }
  m_connect->SetSite({dlg.siteName, dlg.address, dlg.userId, dlg.password, dlg.port});
  m_start.site.siteName = dlg.siteName;
  if (auto* b = Button(IDC_CONNECT)) b->setToolTip(SearchText(IDS_DISCONNECT));
  setCursor(Qt::WaitCursor);
  m_connect->connectKind = 2;
  Call(yol::kResetView);
  m_connect->SetLastConnectError(0);
  // Mode 1 starts the live connection and mode 3 the search; in mode 2 nothing starts here.
  if (m_mode == 1) {
    m_connect->Start(Purpose::kLive);
  } else if (m_mode == 3) {
    EnterSearch();
  }
}

// --- Search ----------------------------------------------------------------------------------------

void COmbrelDlg::OnSearchSetup() {
  // Runs when notification 7 posts UM_SEARCH_SETUP: mode 2, a month search from the calendar's
  // midnight (a search date for a direct device), the channel list CH-1..CH-n and the names
  // requested.
  SetMode(2);
  m_connect->SetLinkUp(true);
  const int64_t t = CalendarTime();
  m_busyMonthRepeats = 0;
  if (DeviceClass() == kDirectDevice)
    Call(yol::kSetSearchDate, {static_cast<LONG>(t)});
  else
    Call(yol::kSearchMonth, {0, static_cast<LONG>(t)});
  const int n = ChannelCount();
  m_channelList->clear();
  m_channelList->addItem(SearchText(IDS_ALL));
  for (int i = 1; i <= n; ++i) m_channelList->addItem(QStringLiteral("CH-%1").arg(i));
  for (int ch = 0; ch < n; ++ch) Call(yol::kRequestChannelName, {ch});
  m_channelList->setCurrentIndex(0);
  LayoutChannelButtons(n);
  const int view = ViewForChannelCount(n);
  // A new recorder of protocol 7 or below shows channel 0 alone in display mode 2; other devices
  // with more than one channel get the split ViewForChannelCount picks.
  if (DeviceClass() == kNewRecorder && ProtocolVersion() <= 7) {
    SelectChannel(0);
    Call(yol::kSetDisplayMode, {2});
  } else {
    if (n > 1) OnSplit(view);
    Call(yol::kSetDisplayMode, {0});
  }
  ShowModeControls();
}

void COmbrelDlg::OnMonthSearchDone(int channel, int status) {
  // Status -4 on channel 0 repeats the month search at most five times; any other negative status
  // drops the answer; otherwise the channel's month result is posted for MarkCalendar.
  if (status == -4 && channel == 0) {
    if (m_busyMonthRepeats++ < kMaxBusyRepeats)
      Call(yol::kSearchMonth, {0, static_cast<LONG>(CalendarTime())});
    return;
  }
  if (status < 0) return;
  m_busyMonthRepeats = 0;
  PostDialogMessage(UM_SEARCH_MONTH_RESULT, Call(yol::kGetMonthResult, {channel}));
}

void COmbrelDlg::MarkCalendar(LONG mask) {
  // Bit j of the mask marks day j+1 up to the month's length, so mask 5 marks days 1 and 3; -1
  // clears all marks. Each mark is a day number, midnight's seconds divided by 86400.
  m_markedDays.clear();
  const SYSTEMTIME d = CalendarDate();
  if (mask != -1) {
    for (int j = 0; j < 31 && j < GetMonthLength(d.wYear, d.wMonth); ++j) {
      if (!(static_cast<uint32_t>(mask) & (1u << j))) continue;
      SYSTEMTIME day = d;
      day.wDay = static_cast<uint16_t>(j + 1);
      m_markedDays.push_back(SystemTimeToTime(AtTime(day, 0, 0, 0)) / 86400);
    }
  }
  m_calendar->SetMarkedDays(static_cast<int>(m_markedDays.size()), m_markedDays.data());
  // A month search started when playback crossed into another month only refreshes the marks and
  // keeps the play state; otherwise mode 2 becomes paused (stopped for a direct device) and mode 3
  // stopped.
  if (m_keepCalendarView) {
    m_keepCalendarView = false;
    return;
  }
  update();
  if (m_mode == 2) m_playState = DeviceClass() == kDirectDevice ? kPlayStop : kPause;
  if (m_mode == 3) m_playState = kPlayStop;
}

void COmbrelDlg::OnMonthResult(LONG mask) {
  MarkCalendar(mask);
  // A mask of 0 or less cancels the requested automatic playback; the day search runs either way.
  if (mask <= 0) m_requestedChannel = -1;
  StartDaySearch();
}

void COmbrelDlg::StartDaySearch() {
  // A direct device's day table is copied at once and its result posted; other devices get a day
  // search per channel, answered one by one in OnDaySearchDone, with m_dayResults counting the
  // answers for OnDayResult.
  m_slider->ClearDayTable();
  m_dayResults = 0;
  m_busyDayRepeats = 0;
  const LONG t = static_cast<LONG>(CalendarTime());
  if (DeviceClass() == kDirectDevice) {
    if (Ctrl().GetDayTable(t, &m_slider->Table())) PostDialogMessage(UM_SEARCH_DAY_RESULT, 0);
  } else {
    for (int ch = 0; ch < ChannelCount(); ++ch) Call(yol::kSearchDay, {ch, t});
  }
}

void COmbrelDlg::OnDaySearchDone(int channel, int status) {
  // Channels outside 0..kMaxChannels-1 are ignored, and status -4 repeats the search at most five
  // times. A block merges into the slider's table only at exactly kDayResultBytes; every other
  // answer posts UM_SEARCH_DAY_RESULT, so OnDayResult runs once per channel.
  if (channel < 0 || channel >= kMaxChannels) return;
  if (status == -4) {
    if (m_busyDayRepeats++ < kMaxBusyRepeats)
      Call(yol::kSearchDay, {0, static_cast<LONG>(CalendarTime())});
    return;
  }
  if (status < 0) return;
  std::vector<uint8_t> block;
  if (Ctrl().GetDayResult(channel, &block) && block.size() == size_t(kDayResultBytes))
    MergeDayResult(m_slider->Table(), channel, block.data());
  if (channel == 0) {
    // Channel 0 also supplies the DST start and end times that OnDayResult analyses.
    m_dstStart = Call(yol::kGetDstStartTime, {0});
    m_dstEnd = Call(yol::kGetDstEndTime, {0});
  }
  PostDialogMessage(UM_SEARCH_DAY_RESULT, 0);
}

void COmbrelDlg::OnDayResult() {
  // Applies the DST analysis, shows the day view, sets the hold time OnPlayTimeShown waits for,
  // unlocks the calendar and the six buttons, and keeps the slider position only while rewinding.
  const SYSTEMTIME date = CalendarDate();
  if (DeviceClass() > kDirectDevice) m_dst = AnalyseDstDay(m_dstStart, m_dstEnd, date);
  const int repeated = m_dst.endDay ? m_dst.changeHour : -1;
  m_slider->SetRepeatedHour(repeated);
  m_slider->SetHourView(false);
  const TimeOfDay tod = PositionToTimeOfDay(m_slider->value(), m_slider->View(), m_dst.endDay);
  // Right after EnterSearch the hold is midnight; later it is the slider's present time of day.
  SYSTEMTIME hold = m_startAtMidnight ? AtTime(date, 0, 0, 0) : AtTime(date, tod.hour, tod.minute, tod.second);
  m_startAtMidnight = false;
  m_holdTime = SystemTimeToTime(hold);
  m_hold = true;
  m_calendar->SetLocked(false);
  m_searchBusy = false;
  unsetCursor();
  SetShownTimeText(AtTime(date, 0, 0, 0), false);
  m_labels->SetDay(repeated);
  if (m_playState != kRew1x && m_playState != kRew2x && m_playState != kRew4x &&
      m_playState != kRew8x && m_playState != kRew16x)
    m_slider->setValue(0);
  for (int id : {IDC_PLAY, IDC_FF, IDC_REW, IDC_SEARCH, IDC_PB, IDC_TIME_SEARCH}) Button(id)->setEnabled(true);
  m_currentDate = AtTime(date, 0, 0, 0);
  qCDebug(lcSearch, "day result %04d-%02d-%02d: %d rows", date.wYear, date.wMonth, date.wDay,
          m_slider->View().Rows());

  // Automatic playback of a requested channel.
  if (m_requestedChannel > ChannelCount()) m_requestedChannel = -1;
  // A requested channel above the device's count was cleared just above, so only valid requests go
  // on.
  if (m_requestedChannel < 0) return;
  // Automatic playback waits for as many day results as the device has channels; a device
  // connection asks for the live channel count instead.
  const int count = m_connect->connectKind == 1 ? Call(yol::kGetLiveChannelCount)
                                                : Call(yol::kGetChannelCount, {0});
  if (++m_dayResults < count) return;
  m_dayResults = 0;
  int64_t start;
  // Requested channel c uses its own bit 1 << (c-1), so channel 3 uses 4; channel 0 means all
  // sixteen, 0xFFFF.
  const uint32_t mask = m_requestedChannel > 0 ? 1u << (m_requestedChannel - 1) : 0xFFFFu;
  const int last = LastRecordedSecond(m_slider->Table(), mask);
  // With the day's last recording at second 3600 on that mask, lastTime is the calendar's midnight
  // plus 3600; no recording gives 0.
  const int64_t lastTime = last >= 0 ? CalendarTime() + last : 0;
  if (m_requestedChannel > 0) {
    // A requested time starts 5 s before it, otherwise 10 s before the last recording; a start at
    // or before 0 returns and keeps the request for a later result.
    start = m_requestedTime > 0 ? m_requestedTime - 5 : lastTime - 10;
    if (start <= 0) return;
    m_requestedTime = start;
    const int channel = m_requestedChannel - 1;
    OnPlay();
    SelectChannel(channel);
  } else {
    // For all channels the later of the request and the last recording, minus 10 s, becomes the
    // request, played through a posted UM_SEARCH_PLAY.
    start = std::max(m_requestedTime, lastTime) - 10;
    m_requestedTime = start;
    PostDialogMessage(UM_SEARCH_PLAY, 0);
  }
  m_requestedChannel = -1;
}

void COmbrelDlg::OnCalendarNotify(bool monthChanged) {
  // Only mode 2 searches: a month change repeats the month search and a day change the day search.
  // The calendar stays locked and m_searchBusy set until OnDayResult.
  if (m_mode == 2) {
    const int64_t t = CalendarTime();
    if (monthChanged) {
      m_busyMonthRepeats = 0;
      if (DeviceClass() == kDirectDevice)
        Call(yol::kSetSearchDate, {static_cast<LONG>(t)});
      else
        Call(yol::kSearchMonth, {0, static_cast<LONG>(t)});
    } else {
      StartDaySearch();
    }
    m_searchBusy = true;
    m_slider->setValue(0);
    m_calendar->SetLocked(true);
    setCursor(Qt::WaitCursor);
    // Running playback pauses during the new search, or stops on a direct device.
    if (IsRunning(m_playState)) {
      if (DeviceClass() == kDirectDevice) {
        m_playState = kPlayStop;
        Call(yol::kPlayControl, {0, 0});
      } else {
        m_playState = kPause;
        StartPlaybackAt(TransportChannel(), 0, kPause, SplitMaskOfControl());
      }
    }
  }
  // The transport images and marks reset in every mode.
  ResetTransportImages();
  m_markIn = m_markOut = false;
  m_slider->ClearSelection();
  m_noPicture = true;
}

// --- Time line positions ----------------------------------------------------------------------------

int64_t COmbrelDlg::PositionTime(int p, TimeOfDay* out) {
  // Turns a slider position into local seconds on the calendar day and records the repeated-hour
  // and second-pass flags as a side effect; DstCorrected, Seek and the time text read those flags,
  // so PositionTime runs first, as in DstCorrected(PositionTime(...)).
  const bool endDaySearch = m_dst.endDay && m_mode == 2;
  const TimeOfDay tod = PositionToTimeOfDay(p, m_slider->View(), endDaySearch);
  m_repeatedHourFlag = tod.repeatedHour;
  m_secondPass = tod.secondPass;
  if (out) *out = tod;
  return SystemTimeToTime(AtTime(CalendarDate(), tod.hour, tod.minute, tod.second));
}

int64_t COmbrelDlg::DstCorrected(int64_t t, int position) {
  // Under DST a time moves back one hour, except at position 0 on a new recorder, before the start
  // hour on the start day, and on the end day's second pass or from its change hour on; on a plain
  // DST day 10:00 becomes 09:00.
  if (!m_dst.inEffect) return t;
  if (DeviceClass() == kNewRecorder && position == 0) return t;
  const SYSTEMTIME st = DateOf(t);
  if (m_dst.startDay && st.wHour < m_dst.startHour) return t;
  if (m_dst.endDay && (m_secondPass || st.wHour >= m_dst.changeHour)) return t;
  return t - 3600;
}

void COmbrelDlg::SetShownTimeText(const SYSTEMTIME& st, bool prime) {
  m_timeText->setText(TimeText(st, prime));
}

QString COmbrelDlg::ShownTimeText() const { return m_timeText->text(); }

// --- Playback ---------------------------------------------------------------------------------------

void COmbrelDlg::StartPlaybackAt(int channel, int64_t time, int command, uint64_t mask) {
  const int version = ProtocolVersion();
  qCDebug(lcSearch, "play state %d on channel %d from %lld", command, channel,
          static_cast<long long>(time));
  // A new recorder of protocol 12 or above gets the multi-channel call with the key-frame flag,
  // protocol 8 or above the same call without it, and older devices the single-channel
  // kStartPlayback, which takes no mask.
  if (DeviceClass() == kNewRecorder && version >= 12) {
    const bool keyOnly = AllKeyFramesOnly(m_iframeFlags, ChannelCount());
    Ctrl().StartPlaybackMulti(channel, static_cast<LONG>(time), command, keyOnly ? 1 : 0, mask);
  } else if (ProtocolVersion() >= 8) {
    Ctrl().StartPlaybackMulti(channel, static_cast<LONG>(time), command, 0, mask);
  } else {
    Call(yol::kStartPlayback, {channel, static_cast<LONG>(time), 0, command});
  }
}

uint64_t COmbrelDlg::SplitMaskOfControl() {
  // Built from the split count and channel the control reports now, so it follows the view last
  // set on the control.
  return TransportMask(Call(yol::kSplitCount), Call(yol::kCurrentChannel), ChannelCount());
}

int COmbrelDlg::TransportChannel() {
  // Only a new recorder addresses playback to the current channel; other classes use channel 0.
  return DeviceClass() == kNewRecorder ? Call(yol::kCurrentChannel) : 0;
}

void COmbrelDlg::ResetTransportImages() {
  for (int id : {IDC_REW, IDC_REW_JUMP, IDC_REW_FRAME, IDC_PLAY, IDC_FF_FRAME, IDC_FF_JUMP, IDC_FF})
    SetButtonSelected(id, false);
  if (auto* b = Button(IDC_PLAY)) {
    b->setText(QStringLiteral(">"));
    b->setToolTip(SearchText(IDS_PLAY));
  }
  if (auto* b = Button(IDC_FF)) b->setToolTip(SearchText(IDS_FF));
  if (auto* b = Button(IDC_REW)) b->setToolTip(SearchText(IDS_REW));
}

void COmbrelDlg::PausePlayback() {
  // A direct device has no pause here: playback stops instead.
  if (DeviceClass() == kDirectDevice) {
    Call(yol::kPlayControl, {0, 0});
    m_playState = kPlayStop;
  } else {
    StartPlaybackAt(TransportChannel(), 0, kPause, SplitMaskOfControl());
    m_playState = kPause;
  }
  ResetTransportImages();
}

void COmbrelDlg::OnPlay() {
  // Debounced by 400 ms. In mode 2 a running state toggles: play becomes pause on a recorder, stop
  // on a direct device and stays play on a camera, and any other running state returns to play.
  if (m_locked || !PressAccepted(&m_lastPlayPress, &m_playPressed, kPlayPressMs)) return;
  int64_t time = 0;
  if (m_mode == 2) {
    const int cls = DeviceClass();
    if (IsRunning(m_playState)) {
      if (m_playState == kPlay)
        m_playState = cls == kDirectDevice ? kPlayStop : cls == kCamera ? kPlay : kPause;
      else
        m_playState = kPlay;
    } else {
      m_noPicture = false;
      // From a halt, playback starts at the next recorded position; a negative one means nothing
      // is recorded ahead, and the state stays paused or stopped.
      const int found = m_slider->NextRecordPosition();
      if (found < 0) {
        m_playState = cls == kDirectDevice ? kPlayStop : kPause;
        m_noPicture = true;
      } else if (found == m_slider->value()) {
        TimeOfDay tod;
        time = DstCorrected(PositionTime(found, &tod), found);
        m_playState = kPlay;
      } else {
        m_slider->setValue(found);
        time = DstCorrected(PositionTime(found), found);
        m_playState = kPlay;
      }
    }
    if (cls == kDirectDevice) {
      // A pending requested time overrides the slider's time once and is then cleared; the
      // recorder branch below does the same.
      if (m_requestedTime > 0) {
        time = m_requestedTime;
        m_requestedTime = 0;
      }
      Call(yol::kSetPlayTime, {static_cast<LONG>(time)});
      Call(yol::kPlayControl, {m_playState, 0});
    } else if (cls > kCamera) {
      // Recorders get time 0 when pausing or stopping.
      int64_t t = (m_playState == kPlayStop || m_playState == kPause) ? 0 : time;
      if (m_requestedTime > 0) {
        t = m_requestedTime;
        m_requestedTime = 0;
      }
      StartPlaybackAt(TransportChannel(), t, m_playState, SplitMaskOfControl());
    }
    // Lets play-time reports move the slider again.
    m_reportsMoveDisplay = true;
  }
  qCDebug(lcSearch, "play state %d", m_playState);
  if (IsRunning(m_playState)) {
    ResetTransportImages();
    Button(IDC_PLAY)->setText(QStringLiteral("||"));
    Button(IDC_PLAY)->setToolTip(SearchText(IDS_PAUSE));
  } else {
    Button(IDC_PLAY)->setText(QStringLiteral(">"));
    Button(IDC_PLAY)->setToolTip(SearchText(IDS_PLAY));
  }
}

void COmbrelDlg::OnFastForward() {
  // Each press steps NextFastForward from the current state; at the class's top speed the state
  // drops to stopped first so the steps start over. A recorder already running gets time 0 instead
  // of the slider's time.
  if (m_locked) return;
  m_lastPlayTime = 0;
  const int found = m_slider->NextRecordPosition();
  ResetTransportImages();
  const int cls = DeviceClass();
  if (m_mode == 2 &&
      SpeedMagnitude(m_playState) >= TopSpeed(cls, ProtocolVersion(), ChannelCount(), true, Call(yol::kSplitCount)))
    m_playState = kPlayStop;
  const bool running = IsRunning(m_playState);
  m_playState = NextFastForward(m_playState, m_mode == 2);
  if (auto* b = Button(IDC_FF)) b->setToolTip(SpeedText(m_playState));
  // With nothing recorded ahead playback pauses instead; the state ends stopped outside mode 2 or
  // on a direct device, paused otherwise.
  if (found < 0) {
    if (m_mode == 2) PausePlayback();
    m_playState = cls == kDirectDevice || m_mode != 2 ? kPlayStop : kPause;
    ResetTransportImages();
    return;
  }
  int64_t time = DstCorrected(PositionTime(found), found);
  if (cls > kCamera && running) time = 0;
  if (m_mode == 2) {
    if (cls == kDirectDevice) {
      Call(yol::kPlayControl, {m_playState, 0});
      Call(yol::kSetPlayTime, {static_cast<LONG>(time)});
    } else if (cls > kCamera) {
      StartPlaybackAt(TransportChannel(), time, m_playState, SplitMaskOfControl());
    }
    m_slider->setValue(found);
  }
  SetButtonSelected(IDC_FF, true);
  m_noPicture = false;
  qCDebug(lcSearch, "play state %d", m_playState);
}

void COmbrelDlg::OnRewind() {
  // Works like fast forward toward the previous recorded position and returns early when there is
  // none; m_skipOnce makes OnPlayTimeShown drop the next report.
  if (m_locked) return;
  m_lastPlayTime = 0;
  m_skipOnce = true;
  const int found = m_slider->PreviousRecordPosition();
  if (found < 0) return;
  ResetTransportImages();
  const int cls = DeviceClass();
  if (m_mode == 2 &&
      SpeedMagnitude(m_playState) >= TopSpeed(cls, ProtocolVersion(), ChannelCount(), false, Call(yol::kSplitCount)))
    m_playState = kPlayStop;
  const bool running = IsRunning(m_playState);
  m_playState = NextRewind(m_playState);
  if (auto* b = Button(IDC_REW)) b->setToolTip(SpeedText(m_playState));
  int64_t time = DstCorrected(PositionTime(found), found);
  // In mode 3 a m_currentDate with a year from 1971 to 2999 replaces the slider's time.
  if (m_mode == 3 && m_currentDate.wYear > 1970 && m_currentDate.wYear < 3000)
    time = SystemTimeToTime(m_currentDate);
  if (cls > kCamera && running) time = 0;
  if (m_mode == 2) {
    if (cls == kDirectDevice) {
      Call(yol::kSetPlayTime, {static_cast<LONG>(time)});
      Call(yol::kPlayControl, {m_playState, 0});
    } else if (cls > kCamera) {
      StartPlaybackAt(TransportChannel(), time, m_playState, SplitMaskOfControl());
    }
  }
  SetButtonSelected(IDC_REW, true);
  m_noPicture = false;
  qCDebug(lcSearch, "play state %d", m_playState);
}

void COmbrelDlg::OnFrameStep(int code) {
  // Shares its press time with the backward minute jump: a step within 200 ms of a backward jump
  // is refused, and a backward jump within 1000 ms of a step.
  if (m_locked || !PressAccepted(&m_lastJumpBackOrStep, &m_stepPressed, kStepPressMs)) return;
  const int cls = DeviceClass();
  if (m_slider->NextRecordPosition() < 0 && code == kFrameForward) {
    if (m_mode == 2) PausePlayback();
  } else if (m_mode == 2) {
    if (cls == kDirectDevice) {
      // A stopped or paused direct device first gets kPlayControl 1 and then the step.
      if (m_playState == kPlayStop || m_playState == kPause) Call(yol::kPlayControl, {1, 0});
      Call(yol::kPlayControl, {code, 0});
    } else if (cls > kCamera) {
      // A recorder of protocol 8 or above is paused and given 100 ms before the step, unless it is
      // already stepping or paused.
      if (ProtocolVersion() >= 8 && m_playState != kFrameForward && m_playState != kFrameBack &&
          m_playState != kPause) {
        StartPlaybackAt(TransportChannel(), 0, kPause, 0);
        WaitMs(100);
      }
      StartPlaybackAt(TransportChannel(), 0, code, SplitMaskOfControl());
    }
    m_playState = code;
  }
  ResetTransportImages();
  m_noPicture = false;
  qCDebug(lcSearch, "play state %d", m_playState);
}

void COmbrelDlg::OnMinuteJump(int code) {
  // Forward and backward jumps are debounced by 1000 ms each; the jump never goes past 23:59 or
  // before 00:00.
  if (m_locked) return;
  if (code == kMinuteForward) {
    if (!PressAccepted(&m_lastJumpForward, &m_jumpForwardPressed, kJumpPressMs)) return;
  } else if (!PressAccepted(&m_lastJumpBackOrStep, &m_stepPressed, kJumpPressMs)) {
    return;
  }
  m_lastPlayTime = 0;
  TimeOfDay tod;
  PositionTime(m_slider->value(), &tod);
  int minutes = tod.hour * 60 + tod.minute;
  if (code == kMinuteForward && minutes >= 23 * 60 + 59) return;
  if (code == kMinuteBack && minutes == 0) return;
  minutes += code == kMinuteForward ? 1 : -1;
  // The minute count splits back into hour and minute with the seconds kept: 10:30 is 630, one
  // forward gives 631, which is 10:31.
  const int64_t time = SystemTimeToTime(AtTime(CalendarDate(), minutes / 60, minutes % 60, tod.second));
  if (m_mode == 2) {
    // The direct device is sent the computed time; a recorder gets the code with time 0.
    if (DeviceClass() == kDirectDevice) {
      Call(yol::kSetPlayTime, {static_cast<LONG>(time)});
      Call(yol::kPlayControl, {code, 0});
    } else if (DeviceClass() > kCamera) {
      StartPlaybackAt(TransportChannel(), 0, code, SplitMaskOfControl());
    }
  }
  if (m_playState == kPlayStop || m_playState == kPause) ResetTransportImages();
  m_slider->update();
}

void COmbrelDlg::OnPlaybackEnded(int status) {
  // Status -4 or -5 stops playback, and a new recorder sends command 0 to every channel.
  if (status == -4 || status == -5) {
    m_playState = kPlayStop;
    if (DeviceClass() == kNewRecorder)
      for (int i = 0; i < ChannelCount(); ++i) StartPlaybackAt(i, 0, 0, SplitMaskOfControl());
    ResetTransportImages();
  }
  m_lastPlayTime = 0;
  m_reportsMoveDisplay = true;
  // Unless frames are being stepped, OnPlayTimeShown skips its next report.
  if (m_playState != kFrameForward && m_playState != kFrameBack) m_ignoreNextReport = true;
}

void COmbrelDlg::OnPlaybackRefused() {
  // Modes 1 and 2 unlock and re-enable search, mode 2 also leaving full screen and showing the
  // status text; mode 3 shows a message box.
  m_playbackRefused = true;
  if (m_mode == 1) {
    m_locked = false;
    Button(IDC_SEARCH)->setEnabled(true);
  } else if (m_mode == 2) {
    if (m_fullScreen) OnFullScreen();
    Button(IDC_SEARCH)->setEnabled(true);
    m_locked = false;
    Ctrl().ShowStatusText(SearchText(IDS_REMOTE_PRIORITY));
  } else if (m_mode == 3) {
    ShowMessageBox(QStringLiteral("Remote playback is denied."), GetSearchAppTitle(), BoxIcon::Error);
  }
}

// --- Seeking ------------------------------------------------------------------------------------------

void COmbrelDlg::OnSliderReleased() {
  if (m_locked) return;
  // In mode 2 the seek waits for OnSeekTick, and each release restarts the delay; other modes seek
  // at once.
  if (m_mode == 2) {
    m_seekPending = true;
    m_seekTick = GetTickCount64();
  } else {
    Seek();
  }
}

void COmbrelDlg::OnSeekTick() {
  // With the release at tick 1000, a check at 1400 still waits and one at 1600 seeks; while the
  // seek waits, OnPlayTimeShown ignores reports.
  if (m_mode != 2 || !m_seekPending || GetTickCount64() - m_seekTick <= kSeekDelayMs) return;
  m_seekPending = false;
  // Devices above a camera stop moving the display until playback answers the seek.
  if (DeviceClass() > kCamera) m_reportsMoveDisplay = false;
  Seek();
}

void COmbrelDlg::Seek() {
  // The next play report is skipped unless frames are being stepped.
  if (m_playState != kFrameForward && m_playState != kFrameBack) m_ignoreNextReport = true;
  m_lastPlayTime = 0;
  const int position = m_slider->value();
  TimeOfDay tod;
  int64_t t = PositionTime(position, &tod);
  // On a DST end day the hours from the repeated clock hour on move back an hour, and the second
  // pass moves forward one.
  if (m_mode == 2 && m_dst.endDay) {
    if (tod.hour >= RepeatedClockHour(m_dst.changeHour)) t -= 3600;
    if (m_secondPass) t += 3600;
  }
  // In modes 2 and above the shown time and m_currentDate follow the slider.
  if (m_mode >= 2) {
    SetShownTimeText(DateOf(t), m_repeatedHourFlag);
    m_currentDate = DateOf(t);
  }
  if (m_mode == 2) {
    // Nothing recorded ahead pauses; running playback restarts at t, a direct device by stop, set
    // time and play, a recorder by a stop command at t and then its current state at t.
    if (m_slider->NextRecordPosition() < 0) {
      PausePlayback();
    } else if (IsRunning(m_playState)) {
      if (DeviceClass() == kDirectDevice) {
        Call(yol::kPlayControl, {0, 0});
        Call(yol::kSetPlayTime, {static_cast<LONG>(t)});
        Call(yol::kPlayControl, {m_playState, 0});
      } else if (DeviceClass() > kCamera) {
        StartPlaybackAt(TransportChannel(), t, kPlayStop, SplitMaskOfControl());
        StartPlaybackAt(TransportChannel(), t, m_playState, SplitMaskOfControl());
        m_reportsMoveDisplay = false;
      }
    }
  }
  m_lastSliderTime = t;
}

void COmbrelDlg::OnPlayTimeShown(int64_t t) {
  // Reports are filtered in order: the one after a rewind press, any while a seek waits, the one
  // after a seek or end, times that don't convert or fall in 1970 or earlier, and any in mode 2
  // while stopped or paused.
  if (m_skipOnce) {
    m_skipOnce = false;
    return;
  }
  if (m_seekPending) return;
  if (!m_reportsMoveDisplay) {
    // Playback answered the seek: reports move the display again.
    m_reportsMoveDisplay = true;
  }
  if (m_ignoreNextReport && m_playState != kFrameForward && m_playState != kFrameBack) {
    m_ignoreNextReport = false;
    return;
  }
  SYSTEMTIME st{};
  if (!TimeToSystemTime(t, &st) || st.wYear <= 1970) return;
  if (m_mode == 2 && (m_playState == kPlayStop || m_playState == kPause)) return;
  int64_t shown = t;
  // The DST hour is added on a whole DST day always; on the end day before the hour preceding the
  // change hour, which is the repeated one; on the start day from the start hour on, and in the
  // hour before it only for the listed forward and rewind states.
  if (m_mode == 2 && m_dst.inEffect) {
    const int h = st.wHour;
    if (!m_dst.startDay && !m_dst.endDay) {
      shown += 3600;
    } else if (m_dst.endDay) {
      const int r = m_dst.changeHour;
      m_repeatedHourFlag = h == r - 1;
      if (h < r - 1) shown += 3600;
    } else if (m_dst.startDay) {
      const int s = m_dst.startHour;
      if (h == s - 1 && (m_playState == kPlay || m_playState == kRew1x || m_playState == kFf2x ||
                         (m_playState >= kRew2x && m_playState <= kFf32x)))
        shown += 3600;
      else if (h >= s)
        shown += 3600;
    }
  }
  m_shownPlayTime = shown;
  const SYSTEMTIME shownSt = DateOf(shown);
  if (IsRunning(m_playState)) m_currentDate = shownSt;
  SetShownTimeText(shownSt, m_mode == 2 && m_repeatedHourFlag);
  qCDebug(lcSearch, "shown time %s", qUtf8Printable(ShownTimeText()));
  // After a day result the display waits until the reports reach m_holdTime.
  if (m_hold) {
    if (shown < m_holdTime) return;
    m_hold = false;
  }
  if (m_searchBusy || m_mode == 1) return;
  // The slider moves only on a jump of more than 10 s from its last time: at 10:00:00 a report of
  // 10:00:08 leaves it and 10:00:11 moves it; hour 23 of an end day never moves it.
  if (std::llabs(shown - m_lastSliderTime) > 10) {
    const bool after = m_dst.endDay && (m_repeatedHourFlag || shownSt.wHour >= m_dst.changeHour);
    if (!(m_dst.endDay && shownSt.wHour == 23))
      m_slider->SetTimePos(shownSt.wHour, shownSt.wMinute, shownSt.wSecond, after);
    m_lastSliderTime = shown;
  }
  // Playback crossing into another day moves the calendar there and searches that day; crossing
  // into another month also starts a month search, with m_keepCalendarView so MarkCalendar leaves
  // the play state alone.
  if (IsRunning(m_playState)) {
    const SYSTEMTIME cal = CalendarDate();
    if (cal.wYear != shownSt.wYear || cal.wMonth != shownSt.wMonth || cal.wDay != shownSt.wDay) {
      const bool otherMonth = cal.wYear != shownSt.wYear || cal.wMonth != shownSt.wMonth;
      SetCalendarDate(AtTime(shownSt, 0, 0, 0));
      if (otherMonth) {
        m_keepCalendarView = true;
        if (DeviceClass() == kDirectDevice)
          Call(yol::kSetSearchDate, {static_cast<LONG>(CalendarTime())});
        else
          Call(yol::kSearchMonth, {0, static_cast<LONG>(CalendarTime())});
      }
      PostDialogMessage(UM_SEARCH_DAY, 0);
    }
  }
}

// --- Jump message -------------------------------------------------------------------------------------

void COmbrelDlg::OnJump(int64_t t, int64_t c) {
  // DecideJump compares against the calendar's day. Play-now starts the 1-based channel c 5 s
  // before t and selects it.
  const JumpAction action = DecideJump(t, c, CalendarDate().wDay);
  if (action == JumpAction::kIgnore) return;
  const int channel = static_cast<int>(c);
  qCDebug(lcSearch, "jump to channel %d at %lld", channel, static_cast<long long>(t));
  if (action == JumpAction::kPlayNow) {
    StartPlaybackAt(channel - 1, t - 5, m_playState, MaskOfChannel(channel - 1, ChannelCount(), 0));
    SelectChannel(channel - 1);
    return;
  }
  // Otherwise the calendar moves to the day of t minus 5 s, playback pauses, and c and t stay as
  // the request, which OnDayResult turns into a start 5 s before t; the same month searches the
  // day per channel, another month the month first.
  m_requestedChannel = channel;
  const SYSTEMTIME date = DateOf(t - 5);
  const SYSTEMTIME cal = CalendarDate();
  const bool sameMonth = cal.wYear == date.wYear && cal.wMonth == date.wMonth;
  SetCalendarDate(AtTime(date, 0, 0, 0));
  m_requestedTime = t;
  m_playState = kPause;
  StartPlaybackAt(0, 0, kPause, 0);
  ResetTransportImages();
  if (sameMonth) {
    m_slider->ClearDayTable();
    m_dayResults = 0;
    for (int ch = 0; ch < ChannelCount(); ++ch) Call(yol::kSearchDay, {ch, static_cast<LONG>(t)});
  } else {
    Call(yol::kSearchMonth, {0, static_cast<LONG>(t)});
  }
}

// --- Split and channel buttons -------------------------------------------------------------------------

void COmbrelDlg::ApplySpeedLimitOfView() {
  // SpeedAfterViewChange may lower the speed for the new split count; the changed speed updates
  // the tooltip of its direction's button, and an unchanged one does nothing.
  const int next = SpeedAfterViewChange(m_playState, Call(yol::kSplitCount));
  if (next == m_playState) return;
  m_playState = next;
  if (Direction(next) > 0) {
    if (auto* b = Button(IDC_FF)) b->setToolTip(SpeedText(next));
  } else if (auto* b = Button(IDC_REW)) {
    b->setToolTip(SpeedText(next));
  }
}

void COmbrelDlg::SelectChannel(int n) {
  // Refuses the channel already shown alone, out-of-range channels, mode 0, a locked dialog and a
  // search with no channels.
  if ((m_view == 1 && n == m_currentChannel) || n >= ChannelCount() || n < 0 || m_mode == 0 ||
      m_locked || (m_mode == 2 && ChannelCount() == 0))
    return;
  // A new recorder that is playing but has reported no play time yet is held to one switch per 450
  // ms across the whole process.
  if (DeviceClass() == kNewRecorder && m_lastPlayTime == 0 && IsRunning(m_playState) &&
      g_channelSwitched && GetTickCount64() - g_lastChannelSwitch < kChannelSwitchMs)
    return;
  g_lastChannelSwitch = GetTickCount64();
  g_channelSwitched = true;
  m_currentChannel = n;
  m_view = 1;
  if (m_mode >= 2) {
    m_slider->SetChannelMask(1u << n);
    m_channelList->setCurrentIndex(n + 1);
  }
  const uint64_t mask = MaskOfChannel(n, ChannelCount(), ExtraCount());
  // Mode 1 sends the channel mask with 101 unless recording locally; mode 2 sends it with 201 and
  // restarts running playback on the channel.
  if (m_mode == 1) {
    if (!m_localRecording) Call(yol::kSetSplit, {static_cast<LONG>(mask), 101});
    Call(yol::kSetSplit, {n, 1});
  } else if (m_mode == 2) {
    Call(yol::kSetSplit, {static_cast<LONG>(mask), 201});
    Call(yol::kSetSplit, {n, 1});
    Call(yol::kCurrentChannel);
    WaitMs(100);
    if (IsRunning(m_playState)) {
      // Protocol 8 or above pauses, waits 100 ms and resumes in the current state; an older new
      // recorder stops, waits and restarts at play.
      if (ProtocolVersion() > 7) {
        ApplySpeedLimitOfView();
        StartPlaybackAt(n, 0, kPause, mask);
        WaitMs(100);
        StartPlaybackAt(n, 0, m_playState, mask);
      } else if (DeviceClass() == kNewRecorder) {
        StartPlaybackAt(n, 0, kPlayStop, mask);
        WaitMs(100);
        m_playState = kPlay;
        StartPlaybackAt(n, 0, kPlay, mask);
        ResetTransportImages();
        Button(IDC_PLAY)->setToolTip(SearchText(IDS_PAUSE));
      }
    }
  } else if (m_mode == 3) {
    Call(yol::kSetSplit, {n, 1});
  }
  ClearSplitAndChannelSelection();
  SetButtonSelected(IDC_CH1 + n, true);
}

void COmbrelDlg::OnSplit(int k) {
  // Refused in mode 0, when locked, and for a new recorder below protocol 8 in search.
  if (m_mode == 0 || m_locked ||
      (DeviceClass() == kNewRecorder && m_mode == 2 && ProtocolVersion() < 8))
    return;
  // Split 16 keeps the current channel; every other split resets it to 0 and uses the channel the
  // control reports.
  if (k != 16) m_currentChannel = 0;
  m_slider->SetChannelMask(0xFFFF);
  m_channelList->setCurrentIndex(0);
  const int c = k != 16 ? Call(yol::kCurrentChannel) : m_currentChannel;
  const int n = ChannelCount();
  // Four channels on split 4, or eight or nine on split 9, set the control to 16 first.
  if ((k == 4 && n == 4) || (k == 9 && (n == 8 || n == 9))) Call(yol::kSetSplit, {0, 16});
  Call(yol::kSetSplit, {c, k});
  const uint64_t mask = MaskOfSplit(k, n, ExtraCount());
  if (m_mode == 1) {
    if (!m_localRecording) Call(yol::kSetSplit, {static_cast<LONG>(mask), 100 + k});
  } else if (m_mode == 2) {
    Call(yol::kSetSplit, {static_cast<LONG>(mask), 200 + k});
    if (ProtocolVersion() > 7 && IsRunning(m_playState)) {
      ApplySpeedLimitOfView();
      StartPlaybackAt(0, 0, kPause, mask);
      WaitMs(100);
      const int s = Call(yol::kSplitCount);
      // The restart mask uses the split count the control reports after the change, which may
      // differ from k.
      StartPlaybackAt(0, 0, m_playState, MaskOfSplit(s, n, ExtraCount()));
    }
  }
  ClearSplitAndChannelSelection();
  SetButtonSelected(k == 4 ? IDC_SPLIT4 : k == 9 ? IDC_SPLIT9 : k == 10 ? IDC_SPLIT10 : IDC_SPLIT16, true);
  m_view = k;
}

void COmbrelDlg::OnViewChanged() {
  // Follows a view change made in the control itself, mirroring the masks as SelectChannel and
  // OnSplit do and restarting running playback on protocol 8 or above; single-channel devices and
  // mode 0 are ignored.
  if (ChannelCount() == 1 || m_mode == 0) return;
  const int c = Call(yol::kCurrentChannel);
  const int s = Call(yol::kSplitCount);
  ClearSplitAndChannelSelection();
  const int n = ChannelCount();
  m_view = s;
  if (s == 1) {
    // The channel is clamped to 0..15 only to pick a button; the masks use it as reported.
    SetButtonSelected(IDC_CH1 + std::clamp(c, 0, kChannelButtons - 1), true);
    m_currentChannel = c;
    const uint64_t mask = MaskOfChannel(c, n, ExtraCount());
    if (m_mode == 1) {
      if (!m_localRecording) Call(yol::kSetSplit, {static_cast<LONG>(mask), 101});
    } else if (m_mode == 2) {
      Call(yol::kSetSplit, {static_cast<LONG>(mask), 201});
      // A channel outside 0..31 gives an empty slider mask rather than a shift past the width.
      m_slider->SetChannelMask(c >= 0 && c < 32 ? 1u << c : 0);
      m_channelList->setCurrentIndex(c + 1);
      if (ProtocolVersion() >= 8 && IsRunning(m_playState)) {
        StartPlaybackAt(c, 0, kPause, mask);
        WaitMs(100);
        StartPlaybackAt(c, 0, m_playState, MaskOfChannel(Call(yol::kCurrentChannel), n, ExtraCount()));
      }
    }
    return;
  }
  SetButtonSelected(s == 4 ? IDC_SPLIT4 : s == 9 ? IDC_SPLIT9 : s == 10 ? IDC_SPLIT10 : IDC_SPLIT16, true);
  m_currentChannel = c;
  const uint64_t mask = MaskOfSplit(s, n, ExtraCount());
  if (m_mode == 1) {
    if (!m_localRecording) Call(yol::kSetSplit, {static_cast<LONG>(mask), 100 + s});
  } else if (m_mode == 2) {
    Call(yol::kSetSplit, {static_cast<LONG>(mask), 200 + s});
    m_currentChannel = 0;
    m_slider->SetChannelMask(0xFFFF);
    m_channelList->setCurrentIndex(0);
  }
  // A four-channel device is set to 16 and then back to 4 on the current channel.
  if (n == 4) {
    Call(yol::kSetSplit, {0, 16});
    Call(yol::kSetSplit, {c, 4});
  }
  if (m_mode == 2 && ProtocolVersion() >= 8 && IsRunning(m_playState)) {
    ApplySpeedLimitOfView();
    StartPlaybackAt(0, 0, kPause, mask);
    WaitMs(100);
    StartPlaybackAt(0, 0, m_playState, mask);
  }
}

void COmbrelDlg::OnChannelFilter(int entry) {
  // Entries above kMaxChannels leave the mask unchanged.
  if (entry <= 0)
    m_slider->SetChannelMask(0xFFFF);
  else if (entry <= kMaxChannels)
    m_slider->SetChannelMask(1u << (entry - 1));
}

// --- Time line controls ---------------------------------------------------------------------------------

void COmbrelDlg::OnTimeSearchButton() {
  // Toggles the slider between the day and one hour; refused while a seek waits, and in mode 2
  // while playback runs before its first report or while reports don't move the display.
  if (m_locked || m_seekPending) return;
  if (m_mode == 2 && IsRunning(m_playState) && (m_lastPlayTime == 0 || !m_reportsMoveDisplay)) return;
  TimeOfDay tod;
  PositionTime(m_slider->value(), &tod);
  if (!m_slider->HourView()) {
    int hour = tod.hour;
    // The end day's second pass shows as hour 24, which leaving the hour view turns back into 23
    // with the second-pass flag.
    if (m_dst.endDay && m_secondPass) hour = 24;
    m_slider->SetShownHour(hour);
    m_slider->SetHourView(true);
    m_slider->setValue(TimeToPosition(hour, tod.minute, tod.second, m_slider->View(), false));
    m_markIn = m_markOut = false;
    Button(IDC_TIME_SEARCH)->setToolTip(SearchText(IDS_HOUR));
    m_labels->SetMinutes();
  } else {
    m_slider->SetHourView(false);
    const int hour = m_slider->ShownHour();
    m_slider->setValue(TimeToPosition(std::min(hour, 23), tod.minute, tod.second, m_slider->View(),
                                      hour >= 24));
    Button(IDC_TIME_SEARCH)->setToolTip(SearchText(IDS_MINUTE_VIEW));
    m_labels->SetDay(m_slider->RepeatedHour());
  }
  m_slider->update();
  m_labels->update();
}

void COmbrelDlg::OnMarkIn() {
  if (m_locked) return;
  // A mark-in after both marks clears the selection; otherwise the selection starts at the slider
  // as p..p+1.
  if (m_markIn && m_markOut) {
    m_slider->ClearSelection();
    m_markIn = m_markOut = false;
    SetButtonSelected(IDC_MARK_IN, false);
    SetButtonSelected(IDC_MARK_OUT, false);
    return;
  }
  const int p = m_slider->value();
  m_slider->ClearSelection();
  m_slider->SetSelection(p, p + 1);
  m_markIn = true;
  m_markOut = false;
  SetButtonSelected(IDC_MARK_IN, true);
  SetButtonSelected(IDC_MARK_OUT, false);
}

void COmbrelDlg::OnMarkOut() {
  if (m_locked || !m_markIn) return;
  // The end moves to the slider, with -1 passed for the start; it needs a mark-in first.
  m_slider->SetSelection(-1, m_slider->value());
  m_markOut = true;
  SetButtonSelected(IDC_MARK_OUT, true);
}

void COmbrelDlg::OnGoBack() {
  // Only in mode 2 with a channel connected; the dialog's time is handed back as a wall time.
  if (m_mode != 2 || m_connect->ConnectedMask() == 0 || m_locked) return;
  const int64_t at = PositionTime(m_slider->value());
  CDlgGoback dlg(m_dst.endDay, m_dst.changeHour, DateOf(at), this);
  if (dlg.exec() != QDialog::Accepted) return;
  int64_t chosen = SystemTimeToTime(dlg.Chosen());
  const bool secondPass = m_dst.endDay && dlg.SecondPass();
  // The end day's second pass adds the hour back.
  if (secondPass) chosen += 3600;
  const SYSTEMTIME c = DateOf(chosen);
  m_slider->SetTimePos(c.wHour, c.wMinute, c.wSecond, secondPass);
  // A stopped, paused or stepping playback is started first; then playback goes to the
  // DST-corrected time in its state, with frame steps becoming play.
  if (m_playState == kPlayStop || m_playState == kFrameForward || m_playState == kFrameBack ||
      m_playState == kPause) {
    OnPlay();
    WaitMs(100);
  }
  if (m_slider->NextRecordPosition() < 0) {
    ShowMessageBox(QStringLiteral("No Data"), GetSearchAppTitle(), BoxIcon::Information);
    return;
  }
  const int command = m_playState == kFrameForward || m_playState == kFrameBack ? kPlay : m_playState;
  StartPlaybackAt(TransportChannel(), DstCorrected(chosen, m_slider->value()), command,
                  SplitMaskOfControl());
}

void COmbrelDlg::OnVolumeChanged() {
  if (m_locked) return;
  qCDebug(lcSearch, "OnHScroll: %d", m_volume->GetValue());
  Call(yol::kSetVolume, {m_volume->GetValue()});
}

// --- Window --------------------------------------------------------------------------------------------

void COmbrelDlg::OnFullScreen() {
  // Entering saves the geometry, hides every child widget but the video, covers the screen and
  // stays on top; leaving restores the geometry, the fixed buttons and the mode controls; both lay
  // out again.
  if (m_locked) return;
  m_fullScreen = !m_fullScreen;
  if (m_fullScreen) {
    m_fullScreenRect = geometry();
    for (QObject* o : children())
      if (auto* w = qobject_cast<QWidget*>(o); w && w != m_video) w->hide();
    QScreen* screen = this->screen();
    setGeometry(screen ? screen->geometry() : geometry());
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    show();
    PlaceMainAreas(width(), height());
  } else {
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    setGeometry(m_fullScreenRect);
    show();
    for (int id : {IDC_CONNECT, IDC_SEARCH, IDC_PB, IDC_EXIT_SMALL, IDC_MINIMIZE, IDC_MAXIMIZE, IDC_FULL_SCREEN})
      Button(id)->show();
    m_siteText->show();
    m_volume->show();
    ShowModeControls();
    PlaceMainAreas(width(), height());
  }
}

void COmbrelDlg::OnMaximize() {
  if (m_locked) return;
  // Maximising sets the geometry to the whole screen; the second press restores the saved
  // geometry.
  if (!m_maximized) {
    m_maximizedRect = geometry();
    QScreen* screen = this->screen();
    if (screen) setGeometry(screen->geometry());
    Button(IDC_MAXIMIZE)->setToolTip(SearchText(IDS_RESTORE));
  } else {
    setGeometry(m_maximizedRect);
    Button(IDC_MAXIMIZE)->setToolTip(SearchText(IDS_MAXIMIZE));
  }
  m_maximized = !m_maximized;
}

void COmbrelDlg::OnExit() {
  // Runs once, since m_closing blocks repeats and closeEvent. Work stops, local recording ends and
  // the device or each channel, 5 ms apart, is disconnected before SetQuit.
  if (m_locked || m_closing) return;
  Ctrl().ShowStatusText(SearchText(IDS_LINK_DISCONNECTED));
  Button(IDC_EXIT_SMALL)->setEnabled(false);
  m_connect->StopAll();
  Ctrl().LocalRecordOff();
  m_localRecording = false;
  if (m_connect->ConnectedMask() != 0 || m_connect->connectKind == 1) {
    if (m_connect->connectKind == 1) {
      Call(yol::kDisconnectDevice);
    } else {
      for (int ch = 0; ch < kMaxChannels; ++ch) {
        WaitMs(5);
        Call(yol::kDisconnectChannel, {ch});
      }
    }
  }
  m_closing = true;
  m_connect->SetQuit();
  // The wait box shows for 800 ms of pumping; then the timers stop, the title is withdrawn and
  // closed is emitted, with the dialog only hidden.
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
  // A window close goes through the same exit path, once.
  if (!m_closing) OnExit();
  event->accept();
}

void COmbrelDlg::keyPressEvent(QKeyEvent* event) {
  // Enter and Escape never close the dialog; in full screen they leave it.
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (m_fullScreen) OnFullScreen();
    return;
  }
  QWidget::keyPressEvent(event);
}

void COmbrelDlg::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The control hears every resize; the layout runs only after InitDialog and not while minimized,
  // with live paused around it.
  Call(yol::kResize, {width(), height()});
  if (isMinimized() || !m_layoutDone) return;
  Call(yol::kPauseLive, {1});
  PlaceMainAreas(width(), height());
  update();
  Call(yol::kPauseLive, {0});
}

void COmbrelDlg::mousePressEvent(QMouseEvent* event) {
  // A left-button drag moves the frameless window, except when locked or in full screen.
  if (event->button() == Qt::LeftButton && !m_locked && !m_fullScreen) {
    m_dragging = true;
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
  }
}

void COmbrelDlg::mouseMoveEvent(QMouseEvent* event) {
  if (m_dragging) {
    move(event->globalPosition().toPoint() - m_dragOffset);
    // The control is told after each move.
    Call(yol::kParentMoved);
  }
}

void COmbrelDlg::mouseReleaseEvent(QMouseEvent*) { m_dragging = false; }

void COmbrelDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width(), h = height();
  // Draws the background, three framed panels around the video, the transport row and the right
  // column, and in search modes the light strip behind the time line; full screen draws only the
  // background.
  p.fillRect(rect(), QColor(50, 57, 83));
  const QColor panel(26, 32, 46);
  const QColor edge(11, 11, 12);
  p.setPen(edge);
  p.setBrush(panel);
  if (!m_fullScreen) {
    p.drawRect(QRect(QPoint(10, 45), QPoint(w - 191, h - 130)));
    p.drawRect(QRect(QPoint(10, h - 125), QPoint(w - 191, h - 7)));
    p.drawRect(QRect(QPoint(w - 185, 45), QPoint(w - 10, h - 7)));
    if (m_mode >= 2) p.fillRect(QRect(QPoint(15, h - 121), QPoint(828, h - 67)), QColor(222, 224, 225));
  }
  // The control repaints itself after the dialog has drawn.
  Call(yol::kRepaint);
}

}  // namespace search
