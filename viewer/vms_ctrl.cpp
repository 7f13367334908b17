#include "viewer/vms_ctrl.h"

#include "platform/com/dispatch_table.h"
#include "platform/com/module.h"
#include "viewer/audio.h"
#include "viewer/engine.h"
#include "viewer/guids.h"
#include "viewer/mmtimer.h"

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

int LiveControls() { return g_liveControls.load(); }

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
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_Ivms_ctrl) {
    *out = static_cast<Ivms_ctrl*>(this);
  } else if (iid == IID_IConnectionPointContainer) {
    *out = static_cast<IConnectionPointContainer*>(this);
  } else if (iid == IID_IControlWindow) {
    *out = static_cast<IControlWindow*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG Cvms_ctrl::AddRef() { return ++m_refs; }

ULONG Cvms_ctrl::Release() {
  const ULONG r = --m_refs;
  if (r == 0) delete this;
  return r;
}

HRESULT Cvms_ctrl::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT Cvms_ctrl::GetTypeInfo(UINT, LCID, void** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT Cvms_ctrl::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return Table().GetIDsOfNames(names, count, ids);
}

HRESULT Cvms_ctrl::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                          EXCEPINFO*, UINT* argErr) {
  return Table().Invoke(this, id, flags, params, result, argErr);
}

HRESULT Cvms_ctrl::EnumConnectionPoints(void** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

HRESULT Cvms_ctrl::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
  if (!out) return E_POINTER;
  if (!(iid == DIID__Ivms_ctrlEvents)) {
    *out = nullptr;
    return CONNECT_E_NOCONNECTION;
  }
  *out = &m_events;
  m_events.AddRef();
  return S_OK;
}

HRESULT Cvms_ctrl::CreateControlWindow(HWND parent, void*, const RECT& rc, HWND* created) {
  if (Handle()) return E_UNEXPECTED;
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
    case WM_SIZE:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_MOUSEWHEEL:
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_LBUTTONDOWN:
      FireCtrlClick(static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam)));
      return 0;
    case WM_LBUTTONDBLCLK:
      FireCtrlDblClick(static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam)));
      return 0;
    case UM_VMS_STATUS:
      return OnStatus(wParam, lParam);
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
  {
    std::unique_lock lock(m_objectsLock);
    m_pTimer = std::move(timer);
    m_pEngine = std::move(engine);
  }
  // The microphone and the uplink sender are the process's: the first control creates
  // them, and each control holds them until its window goes.
  m_talk = AcquireAudioTalk(Handle());
  m_waveIn = AcquireWaveIn();
  return 0;
}

LRESULT Cvms_ctrl::OnDestroy() {
  m_waveIn.reset();
  m_talk.reset();
  std::unique_ptr<CMMTimer> timer;
  std::unique_ptr<CVmsNetEngine> engine;
  {
    std::unique_lock lock(m_objectsLock);
    timer = std::move(m_pTimer);
    engine = std::move(m_pEngine);
  }
  // Both may be waiting in a SendMessage to this window: their stops keep serving it.
  timer.reset();
  if (engine) engine->Stop();
  engine.reset();
  return 0;
}

LRESULT Cvms_ctrl::OnStatus(WPARAM wParam, LPARAM lParam) {
  // The engine thread that sent the status goes on at once.
  if (InSendMessage()) ReplyMessage(1);
  const LONG status = static_cast<LONG>(static_cast<intptr_t>(wParam));
  FireCtrlEvent(VMS_EV_STATUS, SiteOfLParam(lParam), 0, 0, 0, status);
  return 0;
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
