#include "client/core/doc/vms_ctrl_host.h"

#include "viewer/guids.h"

namespace client {

ScopedBstr::ScopedBstr(const QString& text)
    : m_bstr(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.utf16()),
                               static_cast<UINT>(text.size()))) {}

ScopedBstr::~ScopedBstr() { SysFreeString(m_bstr); }

Cvms_ctrl::~Cvms_ctrl() { Destroy(); }

HRESULT Cvms_ctrl::Create(HWND parent, void* nativeParent, const RECT& rc) {
  Destroy();
  IDispatch* control = nullptr;
  HWND window = nullptr;
  const HRESULT hr = AxCreateControl(kVmsProgId, parent, nativeParent, rc, &control, &window);
  if (FAILED(hr)) return hr;
  {
    std::unique_lock<std::shared_mutex> guard(m_callLock);
    m_dispatch = control;
    m_window = window;
  }
  return Advise();
}

HRESULT Cvms_ctrl::Attach(IDispatch* control) {
  Destroy();
  if (control == nullptr) return E_POINTER;
  control->AddRef();
  {
    std::unique_lock<std::shared_mutex> guard(m_callLock);
    m_dispatch = control;
  }
  return Advise();
}

HRESULT Cvms_ctrl::Advise() {
  return AxAdvise(m_dispatch, DIID__Ivms_ctrlEvents,
                  [this](DISPID id, const std::vector<LONG>& args) { OnEvent(id, args); }, &m_sink);
}

void Cvms_ctrl::Destroy() {
  AxUnadvise(m_sink);
  IDispatch* control;
  {
    std::unique_lock<std::shared_mutex> guard(m_callLock);
    control = m_dispatch;
    m_dispatch = nullptr;
    m_window = nullptr;
  }
  AxDestroyControl(control);
}

bool Cvms_ctrl::SetRect(const RECT& rc) const {
  std::shared_lock<std::shared_mutex> guard(m_callLock);
  if (m_dispatch == nullptr) return false;
  IControlWindow* window = nullptr;
  if (FAILED(m_dispatch->QueryInterface(IID_IControlWindow, reinterpret_cast<void**>(&window))) ||
      window == nullptr)
    return false;
  const bool ok = SUCCEEDED(window->SetObjectRect(rc));
  window->Release();
  return ok;
}

HRESULT Cvms_ctrl::QueryControl(REFIID iid, void** out) const {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  std::shared_lock<std::shared_mutex> guard(m_callLock);
  if (m_dispatch == nullptr) return E_NOINTERFACE;
  return m_dispatch->QueryInterface(iid, out);
}

bool Cvms_ctrl::Exists() const {
  std::shared_lock<std::shared_mutex> guard(m_callLock);
  return m_dispatch != nullptr;
}

HWND Cvms_ctrl::Window() const {
  std::shared_lock<std::shared_mutex> guard(m_callLock);
  return m_window;
}

bool Cvms_ctrl::Call(DISPID id, std::initializer_list<VARIANT> args, LONG* result) const {
  std::shared_lock<std::shared_mutex> guard(m_callLock);
  if (m_dispatch == nullptr) return false;
  VARIANT r;
  if (FAILED(AxCall(m_dispatch, id, args, &r))) {
    VariantClear(&r);
    return false;
  }
  bool ok = false;
  if (r.vt == VT_I4) {
    if (result != nullptr) *result = r.lVal;
    ok = true;
  }
  VariantClear(&r);
  return ok;
}

LONG Cvms_ctrl::CallLong(DISPID id, std::initializer_list<VARIANT> args, LONG fallback) const {
  LONG v = fallback;
  return Call(id, args, &v) ? v : fallback;
}

QString Cvms_ctrl::CallText(DISPID id, std::initializer_list<VARIANT> args) const {
  std::shared_lock<std::shared_mutex> guard(m_callLock);
  if (m_dispatch == nullptr) return {};
  VARIANT r;
  QString text;
  if (SUCCEEDED(AxCall(m_dispatch, id, args, &r)) && r.vt == VT_BSTR && r.bstrVal != nullptr) {
    text = QString::fromUtf16(reinterpret_cast<const char16_t*>(r.bstrVal),
                              static_cast<qsizetype>(SysStringLen(r.bstrVal)));
  }
  VariantClear(&r);
  return text;
}

void Cvms_ctrl::SetEventHandler(EventHandler handler) {
  std::lock_guard<std::mutex> guard(m_handlerLock);
  m_onEvent = std::move(handler);
}

void Cvms_ctrl::SetDblClickHandler(DblClickHandler handler) {
  std::lock_guard<std::mutex> guard(m_handlerLock);
  m_onDblClick = std::move(handler);
}

void Cvms_ctrl::OnEvent(DISPID id, const std::vector<LONG>& args) {
  EventHandler onEvent;
  DblClickHandler onDblClick;
  {
    std::lock_guard<std::mutex> guard(m_handlerLock);
    onEvent = m_onEvent;
    onDblClick = m_onDblClick;
  }
  if (id == DISPID_VMS_CTRL_EVENT && onEvent) {
    LONG a[6] = {};
    for (size_t i = 0; i < 6 && i < args.size(); ++i) a[i] = args[i];
    onEvent(a[0], a[1], a[2], a[3], a[4], a[5]);
  } else if (id == DISPID_VMS_CTRL_DBLCLICK && onDblClick) {
    onDblClick(args.size() > 0 ? args[0] : 0, args.size() > 1 ? args[1] : 0);
  }
}

LONG Cvms_ctrl::vms_setsplitchannel(LONG screen, LONG site, LONG channel, LONG onoff) const {
  return CallLong(DISPID_vms_setsplitchannel, {AxLong(screen), AxLong(site), AxLong(channel), AxLong(onoff)});
}

LONG Cvms_ctrl::vms_livevideotransfer(LONG site, LONG channel) const {
  return CallLong(DISPID_vms_livevideotransfer, {AxLong(site), AxLong(channel), AxLong(1)});
}

LONG Cvms_ctrl::vms_screenclear() const { return CallLong(DISPID_vms_screenclear, {}); }

LONG Cvms_ctrl::vms_setdisplaychannelname(LONG screen, const QString& text) const {
  ScopedBstr b(text);
  return CallLong(DISPID_vms_setdisplaychannelname, {AxLong(screen), AxBstr(b.Get())});
}

}  // namespace client
