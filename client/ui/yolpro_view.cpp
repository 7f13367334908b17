/*
 * The view hosts the viewer control as a child of its own message window and turns notifications
 * from the core (the CViewHandlers overrides), screen-menu commands, mouse presses and tree drops
 * into calls on the control's screens. Every control call goes through Ctrl, which uses the
 * control the document holds and gives 0 while there is none. The site table's screen map keeps
 * each screen's channel as site * 100 + channel, or -1 for an empty screen, while the control
 * reports what a screen shows as (site << 16) | channel. Screen cycling ticks on a PeriodicTimer
 * thread, and m_cycleLock guards its mode, generation and timer.
 */
#include "client/ui/yolpro_view.h"

#include <QAction>
#include <QChildEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include "client/core/app/yolpro_app.h"
#include "client/core/doc/yolpro_doc.h"
#include "client/core/util/message_box.h"
#include "client/ui/drag_mime.h"
#include "client/widgets/prompter.h"
#include "platform/ax/axhost.h"
#include "platform/win/mmtimer.h"

namespace client {

// The message window is created first because InitialUpdate makes the control as a child of its
// handle. Drops are accepted for the DVR tree's drags.
CYolProView::CYolProView(CYolProDoc& doc, QWidget* parent) : QWidget(parent), m_doc(doc), m_window(*this) {
  setMinimumSize(320, 240);
  setAcceptDrops(true);
  m_window.Create(nullptr, RECT{0, 0, 640, 480});
}

CYolProView::~CYolProView() {
  // No cycling step runs once this returns, so none reaches the control destroyed below.
  KillCycleTimer();
  if (m_control) {
    // The document's control is cleared only while it is still this view's control, so a control
    // set on the document by other code is left in place.
    if (m_doc.Control() == m_control) m_doc.SetControl(nullptr);
    m_control->Destroy();
    m_control.reset();
  }
  // The window goes last, after the control that was created inside it.
  m_window.Destroy();
}

void CYolProView::InitialUpdate() {
  auto control = std::make_shared<Cvms_ctrl>();
  // Each size is at least 1, so a 0 x 0 view still gives the control a 1 x 1 rect.
  const RECT rc{0, 0, std::max(1, width()), std::max(1, height())};
  // A failed Create only warns. The control is still stored and handed to the document below.
  if (FAILED(control->Create(m_window.Handle(), this, rc))) {
    ShowMessageBox(QStringLiteral("The viewer control is not registered (run vms-regsvr --user)."),
                   QStringLiteral("Quelm Pro"), BoxIcon::Warning);
  }
  m_control = control;
  // A double click on any screen stops screen cycling.
  control->SetDblClickHandler([this](LONG, LONG) { KillCycleTimer(); });
  m_doc.SetControl(control);
  // The client switches the placed channels' streams on itself.
  m_doc.SetAutoLiveStreaming(0);
  m_doc.SetOemLogo(0);
  m_doc.SetAudioVolume(7);
  control->SetRect(rc);
}

// Uses the document's control rather than m_control. With no control the result is 0, which
// callers cannot tell apart from a real 0 reply.
LONG CYolProView::Ctrl(DISPID id, std::initializer_list<VARIANT> args) const {
  const std::shared_ptr<Cvms_ctrl> control = m_doc.Control();
  return control ? control->CallLong(id, args, 0) : 0;
}

void CYolProView::SetScreenName(int screen, int site, int channel) const {
  if (const std::shared_ptr<Cvms_ctrl> control = m_doc.Control())
    control->vms_setdisplaychannelname(screen, ScreenName(site, channel));
}

void CYolProView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (m_control) m_control->SetRect(RECT{0, 0, std::max(1, width()), std::max(1, height())});
}

void CYolProView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(83, 83, 83));
}

// Values of 0 or less are ignored, and cycling is stopped before the layout changes.
void CYolProView::SetSplitMode(int split) {
  if (split <= 0) return;
  KillCycleTimer();
  const LONG selected = Ctrl(DISPID_vms_getselectpos, {});
  // The selected position is read before the 64-screen case moves the selection to 0.
  if (split == 64) Ctrl(DISPID_vms_setselectpos, {AxLong(0)});
  Ctrl(DISPID_vms_setsplitmode, {AxLong(selected), AxLong(split)});
}

// For example, site "Lobby" with channel "CH-1" gives "Lobby(CH-1)".
QString CYolProView::ScreenName(int site, int channel) const {
  const CLoadDB& table = m_doc.SiteTable();
  return table.GetSiteName(site) + QStringLiteral("(") + table.GetChannelName(site, channel) + QStringLiteral(")");
}

// Three conditions must hold: the site is connected, its protocol version is above 10, and the
// control reports 0 for the missing-authority event on that channel.
bool CYolProView::StreamTypeAllowed(int site, int channel) const {
  if (!m_doc.SiteTable().IsSiteConnected(site)) return false;
  if (Ctrl(DISPID_vms_getprotocolversion, {AxLong(site)}) <= 10) return false;
  return Ctrl(DISPID_vms_getevent_isnoauthority, {AxLong(site), AxLong(channel)}) == 0;
}

void CYolProView::ApplyStreamType(int site, int channel, int type) {
  if (!StreamTypeAllowed(site, channel)) return;
  // The set call is sent only when the current type differs, so repeating a request costs one
  // query.
  if (Ctrl(DISPID_vms_getlivestreamtype, {AxLong(site), AxLong(channel)}) != type)
    Ctrl(DISPID_vms_setlivestreamtype, {AxLong(site), AxLong(channel), AxLong(type)});
}

// I-frame-only needs protocol version 12 or later. The site table records the flag only after the
// control has been told.
void CYolProView::ApplyIFrameOnly(int site, int channel, int flag) {
  if (!m_doc.SiteTable().IsSiteConnected(site)) return;
  if (Ctrl(DISPID_vms_getprotocolversion, {AxLong(site)}) < 12) return;
  Ctrl(DISPID_vms_setliveiframeonly, {AxLong(site), AxLong(channel), AxLong(flag)});
  m_doc.SiteTable().SetChannelIFrameOnly(site, channel, flag);
}

// Only a saved high stream (1) and a nonzero I-frame flag are reapplied. A normal stream is left
// as the control has it.
void CYolProView::ShowChannel(int screen, int site, int channel) {
  CLoadDB& table = m_doc.SiteTable();
  Ctrl(DISPID_vms_setsplitchannel, {AxLong(screen), AxLong(site), AxLong(channel), AxLong(1)});
  SetScreenName(screen, site, channel);
  if (table.GetChannelStreamType(site, channel) == 1) ApplyStreamType(site, channel, 1);
  const int32_t iframe = table.GetChannelIFrameOnly(site, channel);
  if (iframe != 0) ApplyIFrameOnly(site, channel, iframe);
}

// Restores the screens that the screen map gives to this site after it connects, and drops map
// entries the site cannot show.
void CYolProView::OnSiteChannels(int site) {
  if (site < 0 || site >= kMaxSites) return;
  CLoadDB& table = m_doc.SiteTable();
  uint32_t streamsSet = 0;  // a channel on several screens gets its stream set-up once
  for (int p = 0; p < kScreens; ++p) {
    const int32_t entry = table.GetScreenMapEntry(p);
    // For example, entry 305 is site 3, channel 5.
    if (entry < 0 || entry / 100 != site) continue;
    const int channel = entry % 100;
    // When the control reports 0 videos, for example because there is no control, every entry of
    // this site is cleared.
    if (channel >= kMaxChannels || channel >= Ctrl(DISPID_vms_getmaxvideo, {AxLong(site)})) {
      table.SetScreenMapEntry(p, -1);
      continue;
    }
    // A screen that kept its channel through a lost connection: the control asks for its
    // video again itself when the site is back.
    const LONG pair = (static_cast<LONG>(site) << 16) | channel;
    // For site 3, channel 5 the pair is (3 << 16) | 5 = 196613. A screen already showing it is not
    // placed again.
    if (Ctrl(DISPID_vms_getdisplayinfobyscreen, {AxLong(p)}) != pair) {
      Ctrl(DISPID_vms_setsplitchannel, {AxLong(p), AxLong(site), AxLong(channel), AxLong(1)});
      Ctrl(DISPID_vms_livevideotransfer, {AxLong(site), AxLong(channel), AxLong(1)});
    }
    SetScreenName(p, site, channel);
    // Uses one bit per channel, so a channel shown on several screens has its stream type and
    // I-frame flag sent once.
    if ((streamsSet & (1u << channel)) != 0) continue;
    streamsSet |= 1u << channel;
    if (table.GetChannelStreamType(site, channel) == 1) ApplyStreamType(site, channel, 1);
    const int32_t iframe = table.GetChannelIFrameOnly(site, channel);
    if (iframe != 0) ApplyIFrameOnly(site, channel, iframe);
  }
  // The control's screen-clear call follows all placements.
  Ctrl(DISPID_vms_screenclear, {});
}

// Only the names are refreshed. Nothing is placed or streamed.
void CYolProView::OnScreenNames(int site) {
  if (site < 0 || site >= kMaxSites) return;
  CLoadDB& table = m_doc.SiteTable();
  for (int p = 0; p < kScreens; ++p) {
    const int32_t entry = table.GetScreenMapEntry(p);
    if (entry >= 0 && entry / 100 == site) SetScreenName(p, site, entry % 100);
  }
}

void CYolProView::OnRequestChannelNames(int site) {
  if (site < 0 || site >= kMaxSites) return;
  // The count is capped at kMaxChannels. A negative reply to the name request sets the default
  // name, so channel 0 becomes "CH-1".
  const LONG count = std::min<LONG>(Ctrl(DISPID_vms_getmaxvideo, {AxLong(site)}), kMaxChannels);
  for (LONG c = 0; c < count; ++c) {
    if (Ctrl(DISPID_vms_reqdevicechannelname, {AxLong(site), AxLong(c)}) < 0)
      m_doc.SiteTable().SetChannelName(site, c, QStringLiteral("CH-%1").arg(c + 1));
  }
}

void CYolProView::OnSiteConnecting(int site) {
  // Does nothing until the frame sets showConnecting.
  if (showConnecting) showConnecting(site);
}

void CYolProView::OnDeviceUnsupported() {
  ShowMessageBox(m_doc.App().LangText(3374, 29), QStringLiteral("Quelm Pro"), BoxIcon::Information);
}

void CYolProView::OnScreenClear() { Ctrl(DISPID_vms_screenclear, {}); }

// --- screen cycling

int CYolProView::CycleMode() const {
  // Read under the lock, because the cycling calls on other threads change the mode.
  MutexLock guard(m_cycleLock);
  return m_cycleMode;
}

// Returns early when no timer runs. Otherwise the mode goes to 0 and the generation is bumped
// under the lock, so a tick already waiting sees a stale generation.
void CYolProView::KillCycleTimer() {
  std::unique_ptr<PeriodicTimer> old;
  {
    MutexLock guard(m_cycleLock);
    if (!m_cycleTimer) return;
    m_cycleMode = 0;
    ++m_cycleGeneration;
    old = std::move(m_cycleTimer);
  }
  // The timer's thread is joined without the lock: a tick waiting for the lock finds its
  // generation ended and returns at once.
  old.reset();
}

// The old timer is always taken out and the generation bumped. The same mode again turns cycling
// off, and a different mode switches to it directly: running 1, then ToggleCycling(2) gives pages.
// A timer that fails to start is dropped and the mode stays 0.
void CYolProView::ToggleCycling(int mode) {
  std::unique_ptr<PeriodicTimer> old;
  {
    MutexLock guard(m_cycleLock);
    old = std::move(m_cycleTimer);
    const uint64_t generation = ++m_cycleGeneration;
    if (m_cycleMode == mode) {
      m_cycleMode = 0;
    } else {
      auto timer = std::make_unique<PeriodicTimer>();
      // Each tick captures the generation it was started for and steps only while that generation
      // is still current.
      const bool started = timer->Start(kCyclePeriodMs, kCyclePeriodMs, false, [this, generation] {
        MutexLock tickGuard(m_cycleLock);
        if (generation == m_cycleGeneration) CycleStepLocked();
      });
      m_cycleMode = started ? mode : 0;
      if (started) m_cycleTimer = std::move(timer);
    }
  }
  // As in KillCycleTimer, the old timer's thread is joined outside the lock.
  old.reset();
}

// Unlike the timer's own ticks, this call has no generation check. It still does nothing while the
// mode is 0.
void CYolProView::CycleScreensTimerProc() {
  MutexLock guard(m_cycleLock);
  CycleStepLocked();
}

// The control is called with the lock held, on the timer's thread. Nothing happens when the first
// drawn screen is out of range.
void CYolProView::CycleStepLocked() {
  if (m_cycleMode == 0) return;
  const LONG first = Ctrl(DISPID_vms_getfirstdrawpos, {});
  const LONG split = Ctrl(DISPID_vms_getsplitmode, {});
  if (first < 0 || first >= kScreens) return;
  LONG next = 0;
  if (m_cycleMode == 1) {
    // Mode 1 steps one screen and wraps, so kScreens - 1 goes to 0.
    next = first + 1;
    if (next >= kScreens) next = 0;
    Ctrl(DISPID_vms_setsplitmode, {AxLong(next), AxLong(1)});
  } else {
    if (split <= 0 || split > kScreens) return;
    // Mode 2 steps one page. For example, first kScreens - 4 with split 4 wraps to 0.
    next = first + split;
    if (next >= kScreens) next -= kScreens;
    Ctrl(DISPID_vms_setsplitmode, {AxLong(next), AxLong(split)});
  }
  Ctrl(DISPID_vms_setselectpos, {AxLong(next)});
}

// --- commands

void CYolProView::OnSplitGrid(int n) {
  // For example, n = 3 gives a split of 9. Sizes outside 1..8 are ignored.
  if (n < 1 || n > 8) return;
  SetSplitMode(n * n);
}

// Like SetSplitMode, but with no check on split and no special case for 64.
void CYolProView::SplitCommand(int split) {
  KillCycleTimer();
  const LONG selected = Ctrl(DISPID_vms_getselectpos, {});
  Ctrl(DISPID_vms_setsplitmode, {AxLong(selected), AxLong(split)});
}

bool CYolProView::OnCommand(int id) {
  // The "IFrame Only" entries carry the ids the frame gave them.
  if (id >= kMenuIFrameAll && id <= kMenuIFrameChannel && m_iframeMenuFirst != kMenuIFrameAll) return false;
  // Maps the frame's three ids onto kMenuIFrameAll..Channel. For example, with first = F, id F + 1
  // becomes kMenuIFrameSite.
  if (id >= m_iframeMenuFirst && id < m_iframeMenuFirst + 3) id = kMenuIFrameAll + (id - m_iframeMenuFirst);
  if (id >= kCmdSplitFirst && id <= kCmdSplitLast) {
    // For example, id 50016 becomes split 16.
    SplitCommand(id - 50000);
    return true;
  }
  CLoadDB& table = m_doc.SiteTable();
  const auto anyConnected = [&table] {
    for (int s = 0; s < kMaxSites; ++s) {
      if (table.IsSiteConnected(s)) return true;
    }
    return false;
  };
  // Runs fn only when the last screen menu stored a target.
  const auto forTarget = [this](const std::function<void()>& fn) {
    if (HasTarget()) fn();
  };
  switch (id) {
    case kCmdCycleScreens: {
      // Single-screen cycling needs a split of 1 and some connected site. Otherwise the command is
      // still taken but does nothing.
      if (!anyConnected() || Ctrl(DISPID_vms_getsplitmode, {}) != 1) return true;
      ToggleCycling(1);
      return true;
    }
    case kCmdCyclePages: {
      if (!anyConnected()) return true;
      const LONG split = Ctrl(DISPID_vms_getsplitmode, {});
      // Page cycling is refused for 64 and for 1, where one page holds every screen or a single
      // screen.
      if (split == 64 || split == 1) return true;
      ToggleCycling(2);
      return true;
    }
    case kMenuRemoveChannel:
      forTarget([this] {
        RemoveFromScreen(m_targetScreen, m_targetSite, m_targetChannel);
        Ctrl(DISPID_vms_screenclear, {});
      });
      return true;
    case kMenuRemoveSite:
    case kMenuRemoveAll:
      forTarget([this, id] {
        // Site -1 makes ForEachShown visit every shown screen.
        ForEachShown(id == kMenuRemoveSite ? m_targetSite : -1,
                     [this](int screen, int site, int channel) { RemoveFromScreen(screen, site, channel); });
        Ctrl(DISPID_vms_screenclear, {});
      });
      return true;
    case kMenuRemoteSearch:
    case kMenuRemoteSetup:
      if (frameCommand) frameCommand(id == kMenuRemoteSearch ? kFrameCmdRemoteSearch : kFrameCmdRemoteSetup);
      return true;
    case kMenuHighAll:
    case kMenuNormalAll: {
      const int type = id == kMenuHighAll ? 1 : 0;
      // A channel on several screens is visited once per screen, but ApplyStreamType skips the
      // repeats.
      ForEachShown(-1, [this, type](int, int site, int channel) { ApplyStreamType(site, channel, type); });
      return true;
    }
    case kMenuHighSite:
    case kMenuNormalSite:
      forTarget([this, id] {
        const int type = id == kMenuHighSite ? 1 : 0;
        ForEachShown(m_targetSite, [this, type](int, int site, int channel) { ApplyStreamType(site, channel, type); });
      });
      return true;
    case kMenuHighChannel:
    case kMenuNormalChannel:
      forTarget([this, id] { ApplyStreamType(m_targetSite, m_targetChannel, id == kMenuHighChannel ? 1 : 0); });
      return true;
    case kMenuIFrameAll:
      // All-sites always turns I-frame-only on, while the site and channel entries below toggle
      // the stored flag.
      ForEachShown(-1, [this](int, int site, int channel) { ApplyIFrameOnly(site, channel, 1); });
      return true;
    case kMenuIFrameSite:
      forTarget([this, &table] {
        const int flag = table.IsSiteIFrameOnly(m_targetSite) ? 0 : 1;
        ForEachShown(m_targetSite, [this, flag](int, int site, int channel) { ApplyIFrameOnly(site, channel, flag); });
      });
      return true;
    case kMenuIFrameChannel:
      forTarget([this, &table] {
        ApplyIFrameOnly(m_targetSite, m_targetChannel,
                        table.GetChannelIFrameOnly(m_targetSite, m_targetChannel) != 0 ? 0 : 1);
      });
      return true;
    default:
      return false;
  }
}

int CYolProView::ScreenAt(const QPoint& viewPos) const {
  return Ctrl(DISPID_vms_getpositionofchannel, {AxLong(viewPos.x()), AxLong(viewPos.y())});
}

// A negative reply means an empty screen. A site or channel out of range also gives false, and the
// outputs are left unchanged.
bool CYolProView::ScreenShows(int screen, int* site, int* channel) const {
  const LONG info = Ctrl(DISPID_vms_getdisplayinfobyscreen, {AxLong(screen)});
  if (info < 0) return false;
  // The high 16 bits are the site and the low 16 the channel, so 196613 is site 3, channel 5.
  const int s = static_cast<int>(info >> 16);
  const int c = static_cast<int>(info & 0xFFFF);
  if (s >= kMaxSites || c >= kMaxChannels) return false;
  *site = s;
  *channel = c;
  return true;
}

// Walks what the control reports for each screen, not the site table's screen map.
void CYolProView::ForEachShown(int site, const std::function<void(int, int, int)>& fn) const {
  for (int i = 0; i < kScreens; ++i) {
    int s = -1;
    int c = -1;
    if (!ScreenShows(i, &s, &c)) continue;
    if (site != -1 && s != site) continue;
    fn(i, s, c);
  }
}

void CYolProView::RemoveFromScreen(int screen, int site, int channel) {
  CLoadDB& table = m_doc.SiteTable();
  // A high stream is set back to normal before the channel leaves the screen. The final 0 of the
  // call takes it off.
  if (table.GetChannelStreamType(site, channel) == 1) ApplyStreamType(site, channel, 0);
  table.SetScreenMapEntry(screen, -1);
  Ctrl(DISPID_vms_setsplitchannel, {AxLong(screen), AxLong(site), AxLong(channel), AxLong(0)});
}

// --- screen menu

std::unique_ptr<QMenu> CYolProView::BuildScreenMenu(const QPoint& globalPos) {
  const int screen = ScreenAt(mapFromGlobal(globalPos));
  // The screen is selected even when it turns out to be empty.
  Ctrl(DISPID_vms_setselectpos, {AxLong(screen)});
  int site = -1;
  int channel = -1;
  // An empty screen returns before the target is written, so the previous menu's target stays.
  if (!ScreenShows(screen, &site, &channel)) return nullptr;
  m_targetScreen = screen;
  m_targetSite = site;
  m_targetChannel = channel;
  if (selectTreeItem) selectTreeItem(site, channel);

  const CYolProApp& app = m_doc.App();
  auto menu = std::make_unique<QMenu>(this);
  // The command id goes into the action's data, and ShowScreenMenu reads it back.
  const auto add = [](QMenu* to, int id, const QString& text) {
    QAction* action = to->addAction(text);
    action->setData(id);
    return action;
  };
  add(menu.get(), kMenuRemoveChannel, app.LangText(3440, 165));
  add(menu.get(), kMenuRemoveSite, app.LangText(3441, 166));
  add(menu.get(), kMenuRemoveAll, app.LangText(3442, 167));
  menu->addSeparator();
  add(menu.get(), kMenuRemoteSearch, app.LangText(3365, 95));
  add(menu.get(), kMenuRemoteSetup, app.LangText(3361, 91));
  menu->addSeparator();
  const bool streams = StreamTypeAllowed(site, channel);
  // Above 11 is the same test as ApplyIFrameOnly's minimum of 12.
  const bool iframe = Ctrl(DISPID_vms_getprotocolversion, {AxLong(site)}) > 11;
  struct Sub {
    const char* title;
    int all, selectedSite, selectedChannel;
    bool enabled;
  };
  const Sub subs[] = {{"High Quality", kMenuHighAll, kMenuHighSite, kMenuHighChannel, streams},
                      {"Normal Quality", kMenuNormalAll, kMenuNormalSite, kMenuNormalChannel, streams},
                      {"IFrame Only", m_iframeMenuFirst, m_iframeMenuFirst + 1, m_iframeMenuFirst + 2, iframe}};
  for (const Sub& sub : subs) {
    QMenu* submenu = menu->addMenu(QString::fromLatin1(sub.title));
    QAction* all = add(submenu, sub.all, app.LangText(3390, 148));
    QAction* ofSite = add(submenu, sub.selectedSite, app.LangText(3391, 149));
    QAction* ofChannel = add(submenu, sub.selectedChannel, app.LangText(3447, 150));
    for (QAction* action : {all, ofSite, ofChannel}) action->setEnabled(sub.enabled);
    // Only the enabled I-frame submenu gets checkmarks, on its site and channel entries. The
    // all-sites entry has none.
    if (sub.all == m_iframeMenuFirst && sub.enabled) {
      const CLoadDB& table = m_doc.SiteTable();
      ofSite->setCheckable(true);
      ofSite->setChecked(table.IsSiteIFrameOnly(site));
      ofChannel->setCheckable(true);
      ofChannel->setChecked(table.GetChannelIFrameOnly(site, channel) != 0);
    }
  }
  return menu;
}

void CYolProView::ShowScreenMenu(const QPoint& globalPos) {
  std::unique_ptr<QMenu> menu = BuildScreenMenu(globalPos);
  if (!menu) return;
  QAction* chosen = RunMenu(*menu, globalPos);
  // A dismissed menu gives id 0, and no command runs.
  const int id = chosen ? chosen->data().toInt() : 0;
  // The menu is destroyed before the chosen command runs.
  menu.reset();
  if (id != 0) OnCommand(id);
}

// --- mouse and drops

void CYolProView::OnLeftPress(const QPoint& viewPos) {
  int site = -1;
  int channel = -1;
  if (ScreenShows(ScreenAt(viewPos), &site, &channel) && selectTreeItem) selectTreeItem(site, channel);
}

void CYolProView::mousePressEvent(QMouseEvent* event) {
  // A press over a child widget was seen by eventFilter already.
  const QPoint pos = event->position().toPoint();
  if (event->button() == Qt::LeftButton && childAt(pos) == nullptr) OnLeftPress(pos);
  QWidget::mousePressEvent(event);
}

void CYolProView::mouseReleaseEvent(QMouseEvent* event) {
  // A right release over the view itself opens the menu. Releases over children reach the menu
  // through eventFilter.
  if (event->button() == Qt::RightButton && childAt(event->position().toPoint()) == nullptr) {
    event->accept();
    ShowScreenMenu(event->globalPosition().toPoint());
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

// Installs the filter on object and all of its present descendants.
void CYolProView::WatchTree(QObject* object) {
  if (object == nullptr) return;
  object->installEventFilter(this);
  for (QObject* child : object->children()) WatchTree(child);
}

void CYolProView::childEvent(QChildEvent* event) {
  if (event->added()) WatchTree(event->child());
  QWidget::childEvent(event);
}

bool CYolProView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ChildAdded) {
    // A child added later to a watched object is hooked in the same way, and the event goes on.
    WatchTree(static_cast<QChildEvent*>(event)->child());
    return false;
  }
  if (!watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  // The view's own events go to its handlers, and only widgets inside it are filtered here.
  if (widget == this || !isAncestorOf(widget)) return false;
  if (event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // The widget goes on with the press: the control selects the screen itself.
    if (mouse->button() == Qt::LeftButton) OnLeftPress(widget->mapTo(this, mouse->position().toPoint()));
    return false;
  }
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::RightButton) return false;
    ShowScreenMenu(mouse->globalPosition().toPoint());
    // The right release is consumed, so the child widget does not handle it as well.
    return true;
  }
  return false;
}

namespace {

bool ReadDrag(const QMimeData* mime, QString* site, int* channel) {
  // Needs the tree's MIME format. DecodeSiteChannel then decides whether the data is readable.
  if (mime == nullptr || !mime->hasFormat(QString::fromLatin1(kSiteChannelMimeType))) return false;
  return DecodeSiteChannel(mime->data(QString::fromLatin1(kSiteChannelMimeType)), site, channel);
}

// A drag is accepted while it carries a readable site or channel of the tree.
void AcceptTreeDrag(QDragMoveEvent* event) {
  QString site;
  int channel = -1;
  // The decoded values are not used here. Only whether they decode matters.
  if (ReadDrag(event->mimeData(), &site, &channel)) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

}  // namespace

void CYolProView::dragEnterEvent(QDragEnterEvent* event) { AcceptTreeDrag(event); }

void CYolProView::dragMoveEvent(QDragMoveEvent* event) { AcceptTreeDrag(event); }

void CYolProView::dropEvent(QDropEvent* event) {
  QString site;
  int channel = -1;
  if (!ReadDrag(event->mimeData(), &site, &channel)) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // The drop's position is the cursor's at the release of the tree's drag.
  const QPoint cursor = event->position().toPoint();
  // A negative channel means the whole site was dragged.
  if (channel < 0) {
    DropSiteAtCursor(site, cursor);
  } else {
    DropChannelAtCursor(site, channel, cursor);
  }
}

// The control's window fills the view (resizeEvent).
void CYolProView::DropSiteAtCursor(const QString& siteName, const QPoint& cursor) {
  if (rect().contains(cursor)) PlaceSiteFromScreen(siteName, ScreenAt(cursor));
}

void CYolProView::DropChannelAtCursor(const QString& siteName, int channel, const QPoint& cursor) {
  // A drop outside the view's rect, or with a negative channel, is ignored.
  if (channel >= 0 && rect().contains(cursor)) AssignChannelToScreen(siteName, channel, ScreenAt(cursor));
}

// The site name is looked up in the document. For example, site 2, channel 7 is stored as 207, and
// its live stream is started.
void CYolProView::AssignChannelToScreen(const QString& siteName, int channel, int position) {
  if (position < 0 || position >= kScreens || channel < 0 || channel >= kMaxChannels) return;
  const int site = m_doc.FindSite(siteName);
  if (site < 0 || site >= kMaxSites) return;
  CLoadDB& table = m_doc.SiteTable();
  table.SetScreenMapEntry(position, site * 100 + channel);
  Ctrl(DISPID_vms_setsplitchannel, {AxLong(position), AxLong(site), AxLong(channel), AxLong(1)});
  Ctrl(DISPID_vms_livevideotransfer, {AxLong(site), AxLong(channel), AxLong(1)});
  SetScreenName(position, site, channel);
  if (table.GetChannelStreamType(site, channel) == 1) ApplyStreamType(site, channel, 1);
  const int32_t iframe = table.GetChannelIFrameOnly(site, channel);
  if (iframe != 0) ApplyIFrameOnly(site, channel, iframe);
  Ctrl(DISPID_vms_screenclear, {});
}

void CYolProView::SelectScreenOfChannel(int site, int channel) {
  if (site < 0 || channel < 0 || site >= kMaxSites || channel >= kMaxChannels) return;
  if (!m_doc.SiteTable().IsSiteConnected(site)) return;
  // Only the first screen showing the pair is selected. Nothing happens when none does.
  const LONG wanted = (static_cast<LONG>(site) << 16) | channel;
  for (int i = 0; i < kScreens; ++i) {
    if (Ctrl(DISPID_vms_getdisplayinfobyscreen, {AxLong(i)}) == wanted) {
      Ctrl(DISPID_vms_setselectpos, {AxLong(i)});
      return;
    }
  }
}

void CYolProView::PlaceSiteFromScreen(const QString& siteName, int position) {
  if (position < 0 || position >= kScreens) return;
  const int site = m_doc.FindSite(siteName);
  if (site < 0 || site >= kMaxSites) return;
  CLoadDB& table = m_doc.SiteTable();
  const LONG split = Ctrl(DISPID_vms_getsplitmode, {});
  const int count = std::clamp<int>(table.GetSiteMaxChannels(site), 0, kMaxChannels);
  // Channels go to the screens whose drag-and-drop positions follow that of the dropped screen.
  // For example, with split 4, position p and 8 channels, channels 0..3 go to the screens at
  // p..p+3.
  const LONG first = Ctrl(DISPID_vms_getdecposition, {AxLong(position)});
  for (int i = 0; i < count && i < split; ++i) {
    int screen = -1;
    for (int j = 0; j < kScreens && screen < 0; ++j) {
      if (Ctrl(DISPID_vms_getdecposition, {AxLong(j)}) == first + i) screen = j;
    }
    // When no screen has the wanted position, that channel is skipped.
    if (screen < 0) continue;
    table.SetScreenMapEntry(screen, site * 100 + i);
    ShowChannel(screen, site, i);
  }
  // Live video is started for all of the site's channels, placed or not.
  for (int c = 0; c < count; ++c) Ctrl(DISPID_vms_livevideotransfer, {AxLong(site), AxLong(c), AxLong(1)});
  Ctrl(DISPID_vms_screenclear, {});
}

}  // namespace client
