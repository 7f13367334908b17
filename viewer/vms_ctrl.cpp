#include "viewer/vms_ctrl.h"

#include <QApplication>
#include <QWidget>

#include <cstring>
#include <utility>

#include "platform/com/control_server.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/module.h"
#include "viewer/audio.h"
#include "viewer/command_table.h"
#include "viewer/display/display.h"
#include "viewer/display/display_host.h"
#include "viewer/display/render_widget.h"
#include "viewer/display/snapshot.h"
#include "viewer/engine.h"
#include "viewer/guids.h"
#include "viewer/mmtimer.h"
#include "viewer/vms_status.h"

namespace vms {
namespace {

std::atomic<int> g_liveControls{0};

const DispatchTable<Cvms_ctrl>& Table() {
#define VMS_TABLE_ENTRY(id, name, params) DispatchTable<Cvms_ctrl>::Method(id, u## #name, &Cvms_ctrl::name),
  static const DispatchTable<Cvms_ctrl> table{VMS_METHOD_LIST(VMS_TABLE_ENTRY)};
#undef VMS_TABLE_ENTRY
  return table;
}

}  // namespace

// What the display uses of the control: the engine's queues and state, the timer, and the
// control's window. The engine and the timer outlive the display (WM_DESTROY stops the
// display first), so the link holds them without the control's object lock.
class Cvms_ctrl::DisplayLink final : public DisplayHost {
 public:
  DisplayLink(Cvms_ctrl* ctrl, CVmsNetEngine* engine, CMMTimer* timer)
      : m_ctrl(ctrl), m_engine(engine), m_timer(timer) {}

  bool HasEngine() override { return m_engine != nullptr; }
  int ChannelCount(int site) override {
    return Load(m_engine->Session(site).State().deviceInfo[0], &DeviceInfo::channelCount);
  }
  bool HighResolutionDevice(int site) override { return Load(m_engine->Session(site).State().fixedSizeDevice) != 0; }
  void ReadChannelStatus(int site, int channel, ChannelStatusCopy* out) override {
    StatusRecord r;
    int32_t disk;
    {
      MutexLock lock(m_engine->Session(site).StateLock());
      const SiteState& st = m_engine->Session(site).State();
      r = LoadRecord(st.status[channel]);
      disk = Load(st.status[0], &StatusRecord::diskSpace);
    }
    out->videoLoss = r.videoLoss;
    out->alarm = r.alarm;
    out->motion = r.motion;
    out->sensor = r.sensor;
    out->record = r.recordingState;
    out->covert = r.covert;
    out->noAuthority = r.noAuthority;
    out->diskSpace = disk;
    out->liveTime = r.liveTime;
  }
  int PopAccessUnit(int site, int channel, uint8_t* out, size_t cap) override {
    return m_engine->Session(site).PopFrame(channel, out, cap);
  }
  bool IsConnected(int site) override { return Load(m_engine->Session(site).State().connected) != 0; }
  bool LiveMode(int site) override { return Load(m_engine->Session(site).State().mode[0]) == 1; }
  bool PacedDecoding(int site) override { return m_engine->Session(site).Profile().pacedDecoding; }
  void LiveVideo(int site, int channel, int on) override {
    // Straight to the engine: the display asks from inside the control's methods, which
    // hold the objects' lock already.
    m_engine->SendLocalCommand(MakeLocalCommand(CommandFor(LC_LIVE_VIDEO), site, {channel, on}));
  }
  bool HasTimer() override { return m_timer != nullptr; }
  uint64_t Ticks() override { return m_timer->Ticks(); }
  void CountPicture() override { m_timer->CountPicture(); }
  int OemVariant() override { return m_ctrl->m_nOemVariant.load(); }
  ClientSize GetClientSize() override {
    const RECT rc = m_ctrl->ClientRect();
    return ClientSize{rc.right - rc.left, rc.bottom - rc.top};
  }
  void Present() override {
    MutexLock lock(m_ctrl->m_renderWndLock);
    if (m_ctrl->m_pRenderWnd) m_ctrl->m_pRenderWnd->RequestUpdate();
  }

 private:
  Cvms_ctrl* m_ctrl;
  CVmsNetEngine* m_engine;
  CMMTimer* m_timer;
};

Cvms_ctrl::Cvms_ctrl() : m_events(static_cast<IConnectionPointContainer*>(this), DIID__Ivms_ctrlEvents) {
  ComModuleLock();
  // The first control of the process is the one that sees 1 here.
  m_nLockCountAtCreate = g_liveControls.fetch_add(1) + 1;
}

Cvms_ctrl::~Cvms_ctrl() {
  if (Handle()) Destroy();
  g_liveControls.fetch_sub(1);
  ComModuleUnlock();
}

HRESULT Cvms_ctrl::QueryInterface(REFIID iid, void** out) {
  return ControlQueryInterface(static_cast<Ivms_ctrl*>(this),
                               {{IID_IUnknown, static_cast<Ivms_ctrl*>(this)},
                                {IID_IDispatch, static_cast<Ivms_ctrl*>(this)},
                                {IID_Ivms_ctrl, static_cast<Ivms_ctrl*>(this)},
                                {IID_IConnectionPointContainer, static_cast<IConnectionPointContainer*>(this)},
                                {IID_IControlWindow, static_cast<IControlWindow*>(this)},
                                {IID_IVmsScreenStats, static_cast<IVmsScreenStats*>(this)}},
                               iid, out);
}

ULONG Cvms_ctrl::AddRef() { return ++m_refs; }

ULONG Cvms_ctrl::Release() {
  const ULONG r = --m_refs;
  if (r == 0) delete this;
  return r;
}

HRESULT Cvms_ctrl::GetTypeInfoCount(UINT* count) { return ControlTypeInfoCount(count); }

HRESULT Cvms_ctrl::GetTypeInfo(UINT, LCID, void** info) { return ControlTypeInfo(info); }

HRESULT Cvms_ctrl::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return Table().GetIDsOfNames(names, count, ids);
}

HRESULT Cvms_ctrl::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                          EXCEPINFO*, UINT* argErr) {
  return Table().Invoke(this, id, flags, params, result, argErr);
}

HRESULT Cvms_ctrl::EnumConnectionPoints(void** out) { return ControlEnumConnectionPoints(out); }

HRESULT Cvms_ctrl::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
  return ControlFindConnectionPoint(m_events, DIID__Ivms_ctrlEvents, iid, out);
}

HRESULT Cvms_ctrl::CreateControlWindow(HWND parent, void* nativeParent, const RECT& rc, HWND* created) {
  if (Handle()) return E_UNEXPECTED;
  // WM_CREATE makes the picture's widget in the container's widget, when it gave one.
  m_nativeParent = nativeParent;
  HWND h = Create(parent, rc);
  if (created) *created = h;
  return h ? S_OK : E_FAIL;
}

HRESULT Cvms_ctrl::DestroyControlWindow() {
  if (!Handle()) return S_FALSE;
  return Destroy() ? S_OK : E_FAIL;
}

HRESULT Cvms_ctrl::SetObjectRect(const RECT& rc) {
  if (!Handle()) return E_UNEXPECTED;
  Move(rc);
  return S_OK;
}

HRESULT Cvms_ctrl::FireCtrlEvent(LONG code, LONG site, LONG p1, LONG p2, LONG p3, LONG p4) {
  const LONG args[] = {code, site, p1, p2, p3, p4};
  return FireDispatchEvent(m_events, DISPID_VMS_CTRL_EVENT, args, 6);
}

HRESULT Cvms_ctrl::FireCtrlClick(LONG x, LONG y) {
  const LONG args[] = {x, y};
  return FireDispatchEvent(m_events, DISPID_VMS_CTRL_CLICK, args, 2);
}

HRESULT Cvms_ctrl::FireCtrlDblClick(LONG x, LONG y) {
  const LONG args[] = {x, y};
  return FireDispatchEvent(m_events, DISPID_VMS_CTRL_DBLCLICK, args, 2);
}

LRESULT Cvms_ctrl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      return OnCreate();
    case WM_DESTROY:
      return OnDestroy();
    case WM_MOVE:
      return 0;
    case WM_SIZE:
      return OnSize();
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
      return OnMouse(msg, wParam, lParam);
    case UM_VMS_STATUS:
      return OnStatus(wParam, lParam);
    case UM_VMS_SNAPSHOT:
      return OnCapture(wParam, lParam);
    case UM_VMS_IPS:
      m_nIps.store(static_cast<LONG>(wParam));
      return 0;
    default:
      if (msg >= UM_VMS_FIRST_REPLY && msg <= UM_VMS_LAST_REPLY) return OnReply(msg, wParam, lParam);
      return Window::WindowProc(msg, wParam, lParam);
  }
}

LRESULT Cvms_ctrl::OnCreate() {
  auto timer = std::make_unique<CMMTimer>(0);
  timer->SetTarget(Handle());
  timer->Start(1, false);
  auto engine = std::make_unique<CVmsNetEngine>(Handle());
  engine->SetPictureCounter(timer->PictureCounter());
  // The picture is shown in the container's widget when it gave one (and is a widget
  // application); without one the frames are composed all the same.
  const RECT rc = ClientRect();
  if (m_nativeParent && qobject_cast<QApplication*>(QCoreApplication::instance())) {
    auto* widget = new RenderWidget(static_cast<QWidget*>(m_nativeParent), Handle());
    // The container may delete its widget, and ours with it, before this window goes.
    widget->SetOnGone([this] {
      MutexLock lock(m_renderWndLock);
      m_pRenderWnd = nullptr;
    });
    widget->setGeometry(0, 0, rc.right, rc.bottom);
    widget->show();
    MutexLock lock(m_renderWndLock);
    m_pRenderWnd = widget;
  }
  auto link = std::make_unique<DisplayLink>(this, engine.get(), timer.get());
  auto display = std::make_unique<CVmsDisplay>(link.get());
  {
    MutexLock lock(m_renderWndLock);
    if (m_pRenderWnd) m_pRenderWnd->SetFrames(display->Frames());
  }
  display->SignalReset();
  {
    WriterLock lock(m_objectsLock);
    m_pTimer = std::move(timer);
    m_pEngine = std::move(engine);
    m_displayLink = std::move(link);
    m_pDisplay = std::move(display);
  }
  // Device audio is heard while the selected screen shows its channel.
  {
    ReaderLock lock(m_objectsLock);
    CVmsDisplay* d = m_pDisplay.get();
    m_pEngine->SetAudioFilter([d](int site, int channel) {
      return d->GetScreenInfo(d->Selected()) == ((site << 16) | channel);
    });
    // A unit queued or a status taken wakes the decode thread that reads the pair.
    m_pEngine->SetChannelListener([d](int site, int channel) { d->ChannelUpdated(site, channel); });
  }
  // The microphone and the uplink sender are the process's: the first control creates
  // them, and each control holds them until its window goes.
  std::shared_ptr<CAudioTalk> talk = AcquireAudioTalk(Handle());
  std::shared_ptr<CWaveIn> waveIn = AcquireWaveIn();
  WriterLock lock(m_objectsLock);
  m_talk = std::move(talk);
  m_waveIn = std::move(waveIn);
  return 0;
}

LRESULT Cvms_ctrl::OnDestroy() {
  std::shared_ptr<CAudioTalk> talk;
  std::shared_ptr<CWaveIn> waveIn;
  std::unique_ptr<CMMTimer> timer;
  std::unique_ptr<CVmsNetEngine> engine;
  std::unique_ptr<CVmsDisplay> display;
  std::unique_ptr<DisplayLink> link;
  {
    WriterLock lock(m_objectsLock);
    talk = std::move(m_talk);
    waveIn = std::move(m_waveIn);
    timer = std::move(m_pTimer);
    engine = std::move(m_pEngine);
    display = std::move(m_pDisplay);
    link = std::move(m_displayLink);
  }
  // An uplink this control switched on ends with it; the shared objects stay for others.
  if (talk) talk->StopFor(Handle());
  talk.reset();
  waveIn.reset();
  // The receive threads stop asking the display about audio, and telling it of units,
  // before it goes.
  if (engine) {
    engine->SetAudioFilter(nullptr);
    engine->SetChannelListener(nullptr);
  }
  // The timer and the engine may be waiting in a SendMessage to this window: their stops
  // keep serving it. The timer stops ticking first; the display's threads still read its
  // count and the engine's queues, so both go only after the display.
  if (timer) timer->Stop();
  if (display) display->Stop();
  display.reset();
  link.reset();
  if (engine) engine->Stop();
  engine.reset();
  timer.reset();
  RenderWidget* widget;
  {
    MutexLock lock(m_renderWndLock);
    widget = m_pRenderWnd;
    m_pRenderWnd = nullptr;
  }
  if (widget) widget->SetOnGone(nullptr);
  delete widget;
  return 0;
}

LRESULT Cvms_ctrl::OnSize() {
  const RECT rc = ClientRect();
  {
    MutexLock lock(m_renderWndLock);
    if (m_pRenderWnd) m_pRenderWnd->setGeometry(rc.left, rc.top, rc.right, rc.bottom);
  }
  ReaderLock lock(m_objectsLock);
  if (m_pDisplay) m_pDisplay->SignalReset();
  return 0;
}

void Cvms_ctrl::SetCursorShape(int shape) {
  MutexLock lock(m_renderWndLock);
  if (!m_pRenderWnd) return;
  if (shape == static_cast<int>(MouseCursor::Hand)) m_pRenderWnd->setCursor(Qt::PointingHandCursor);
  if (shape == static_cast<int>(MouseCursor::Arrow)) m_pRenderWnd->setCursor(Qt::ArrowCursor);
}

LRESULT Cvms_ctrl::OnMouse(UINT msg, WPARAM wParam, LPARAM lParam) {
  const int x = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
  const int y = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
  MouseCursor cursor = MouseCursor::Unchanged;
  {
    ReaderLock lock(m_objectsLock);
    CVmsDisplay* d = m_pDisplay.get();
    if (d) {
      switch (msg) {
        case WM_LBUTTONDOWN:
          cursor = d->OnLButtonDown(x, y, wParam);
          break;
        case WM_MOUSEMOVE:
          cursor = d->OnMouseMove(x, y, wParam);
          break;
        case WM_LBUTTONUP:
          cursor = d->OnLButtonUp(x, y, wParam);
          break;
        case WM_MOUSEWHEEL:
          d->OnMouseWheel(static_cast<int16_t>(HIWORD(wParam)));
          break;
        case WM_LBUTTONDBLCLK:
          d->OnLButtonDblClk(x, y);
          break;
        default:
          break;
      }
    }
  }
  if (msg == WM_LBUTTONDOWN) {
    {
      MutexLock lock(m_renderWndLock);
      if (m_pRenderWnd) m_pRenderWnd->setFocus();
    }
    SetCursorShape(static_cast<int>(cursor));
    FireCtrlClick(x, y);
  } else if (msg == WM_LBUTTONDBLCLK) {
    FireCtrlDblClick(x, y);
  } else {
    SetCursorShape(static_cast<int>(cursor));
  }
  return 0;
}

LRESULT Cvms_ctrl::OnCapture(WPARAM, LPARAM) {
  // A Save dialog runs the event loop: the requests that come meanwhile are written by
  // this call after it, one after another, never from a second dialog inside the first.
  if (m_capturing) return 0;
  m_capturing = true;
  for (;;) {
    CaptureRequest request;
    {
      MutexLock lock(m_captureLock);
      if (m_captureRequests.empty()) break;
      request = std::move(m_captureRequests.front());
      m_captureRequests.pop_front();
    }
    void* parent = nullptr;
    {
      MutexLock lock(m_renderWndLock);
      parent = m_pRenderWnd;
    }
    // The file first: a dialog runs the event loop, and this window may go meanwhile.
    std::string file;
    if (!SnapshotFile(request.path, request.t, parent, &file)) continue;
    ReaderLock lock(m_objectsLock);
    if (!m_pDisplay) break;
    WriteSnapshot(*m_pDisplay, file, request.t, static_cast<int>(request.dlsFlag), m_nTimeFormat.load());
  }
  m_capturing = false;
  return 0;
}

HRESULT Cvms_ctrl::GetScreenStats(LONG screen, VmsScreenStats* out) {
  if (!out || screen < 0 || screen >= kMaxScreens) return E_INVALIDARG;
  ReaderLock lock(m_objectsLock);
  if (!m_pDisplay) return E_FAIL;
  const ScreenBinding b = m_pDisplay->Binding(screen);
  const ScreenStats st = m_pDisplay->Stats(screen);
  out->site = b.site;
  out->channel = b.channel;
  out->decoded = static_cast<LONG>(st.decoded);
  out->dropped = static_cast<LONG>(st.dropped);
  out->errors = static_cast<LONG>(st.errors);
  out->width = st.width;
  out->height = st.height;
  return S_OK;
}

LRESULT Cvms_ctrl::OnStatus(WPARAM wParam, LPARAM lParam) {
  // The engine thread that sent the status goes on at once.
  if (InSendMessage()) ReplyMessage(1);
  const LONG status = static_cast<LONG>(static_cast<intptr_t>(wParam));
  const int site = SiteOfLParam(lParam);
  if (status == STATUS_DISCONNECTED) {
    ReaderLock lock(m_objectsLock);
    if (m_pDisplay) m_pDisplay->ReleaseSiteScreens(site);
  }
  // The device forgets at every login what it was sending: after a lost connection the
  // screens' streams and the audio are asked for again, once the site is live again.
  // A picture of a lost connection is not shown as if it were live: the site's screens show
  // the idle picture from the end of the attempt until the site is live again.
  if (site >= 0 && site < kMaxSites) {
    switch (status) {
      case STATUS_RETRYING:
        m_siteLost[site] = true;
        SetScreensLive(site, false);
        break;
      case STATUS_DISCONNECTED:
        m_siteLost[site] = false;
        m_audioOn[site].store(0);
        SetScreensLive(site, true);
        break;
      case STATUS_LIVE:
        SetScreensLive(site, true);
        if (std::exchange(m_siteLost[site], false)) AskAgainAfterReconnect(site);
        break;
      case STATUS_PLAYBACK:
      case STATUS_BACKUP:
        m_siteLost[site] = false;
        SetScreensLive(site, true);
        break;
      case STATUS_IN_USE:
        // A connect asked of a site that is still connecting or connected.
        break;
      default:
        // Every other status ends an attempt: the connection was lost or could not be made.
        if (status < 0) SetScreensLive(site, false);
        break;
    }
  }
  FireCtrlEvent(VMS_EV_STATUS, site, 0, 0, 0, status);
  return 0;
}

void Cvms_ctrl::SetScreensLive(int site, bool live) {
  ReaderLock lock(m_objectsLock);
  if (m_pDisplay) m_pDisplay->SetSiteLive(site, live);
}

LRESULT Cvms_ctrl::OnReply(UINT msg, WPARAM wParam, LPARAM lParam) {
  const LONG code = static_cast<LONG>(msg - (WM_USER + 100));
  LONG p1;
  switch (code) {
    case VMS_EV_LOGINFO:
      p1 = static_cast<LONG>(lParam);
      break;
    case VMS_EV_LOGDATE:
    case VMS_EV_PERMISSION:
    case VMS_EV_REPLY64:
      p1 = 0;
      break;
    default:
      p1 = static_cast<LONG>(lParam & 0xFF);
      break;
  }
  FireCtrlEvent(code, SiteOfLParam(lParam), p1, 0, 0, static_cast<LONG>(static_cast<intptr_t>(wParam)));
  return 0;
}

}  // namespace vms
