/*
 * Creates COM controls by CLSID or ProgID together with their window through IControlWindow,
 * builds VARIANT arguments, calls IDispatch methods, and receives control events through an
 * AxEventSink joined to the control's connection point. AxHost keeps one control, an optional
 * container window of its own and one event sink under m_lock. Its calls go through BeginCall and
 * EndCall, which count the calls under way. Destroy takes the pointers out under the lock, waits
 * for that count to reach zero, and only then releases the control outside the lock. Create and
 * Attach first destroy whatever the host held.
 */
#include "platform/ax/axhost.h"

#include <utility>

#include "platform/com/cocreate.h"
#include "platform/mutex.h"
#include "platform/win/window.h"

// Both outputs are cleared before any work, so on every failure they are null. When the control
// lacks IControlWindow or its window cannot be made, the new control is released and that HRESULT
// is returned. On success the caller owns one reference in *dispatch.
HRESULT AxCreateControl(const CLSID& clsid, HWND parent, void* nativeParent, const RECT& rc, IDispatch** dispatch,
                        HWND* controlWnd) {
  if (!dispatch || !controlWnd) return E_POINTER;
  *dispatch = nullptr;
  *controlWnd = nullptr;
  IDispatch* control = nullptr;
  HRESULT hr =
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&control));
  if (FAILED(hr)) return hr;
  IControlWindow* window = nullptr;
  hr = control->QueryInterface(IID_IControlWindow, reinterpret_cast<void**>(&window));
  if (SUCCEEDED(hr)) {
    hr = window->CreateControlWindow(parent, nativeParent, rc, controlWnd);
    window->Release();
  }
  if (FAILED(hr)) {
    control->Release();
    return hr;
  }
  *dispatch = control;
  return S_OK;
}

// Resolves the ProgID to a CLSID and then follows the CLSID overload.
HRESULT AxCreateControl(const char16_t* progId, HWND parent, void* nativeParent, const RECT& rc,
                        IDispatch** dispatch, HWND* controlWnd) {
  if (!dispatch || !controlWnd) return E_POINTER;
  *dispatch = nullptr;
  *controlWnd = nullptr;
  CLSID clsid;
  const HRESULT hr = CLSIDFromProgID(progId, &clsid);
  if (FAILED(hr)) return hr;
  return AxCreateControl(clsid, parent, nativeParent, rc, dispatch, controlWnd);
}

// Takes the pointer by reference and nulls it. The control's window is destroyed before the last
// reference held here is released.
void AxDestroyControl(IDispatch*& dispatch) {
  if (!dispatch) return;
  IControlWindow* window = nullptr;
  if (SUCCEEDED(dispatch->QueryInterface(IID_IControlWindow, reinterpret_cast<void**>(&window)))) {
    window->DestroyControlWindow();
    window->Release();
  }
  dispatch->Release();
  dispatch = nullptr;
}

VARIANT AxLong(LONG v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_I4;
  r.lVal = v;
  return r;
}

VARIANT AxLongLong(LONGLONG v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_I8;
  r.llVal = v;
  return r;
}

// The VARIANT holds the same BSTR pointer as given, not a copy of the string.
VARIANT AxBstr(BSTR v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_BSTR;
  r.bstrVal = v;
  return r;
}

// Text longer than kMaxBstrBytes / sizeof(OLECHAR) characters leaves m_bstr null and allocates
// nothing.
AxText::AxText(std::u16string_view text)
    : m_bstr(text.size() > kMaxBstrBytes / sizeof(OLECHAR)
                 ? nullptr
                 : SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}

AxText::AxText(std::string_view utf8) : m_bstr(SysAllocStringUtf8(utf8)) {}

AxText::~AxText() { SysFreeString(m_bstr); }

// The result is initialized even when control is null, so a caller may always VariantClear it.
HRESULT AxCall(IDispatch* control, DISPID id, std::span<const VARIANT> args, VARIANT* result) {
  if (result) VariantInit(result);
  if (!control) return E_POINTER;
  // IDispatch takes the arguments last first.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  UINT argErr = 0;
  return control->Invoke(id, IID_NULL, 1024, DISPATCH_METHOD, &params, result, nullptr, &argErr);
}

AxEventSink::AxEventSink(const IID& eventsIid, Handler handler) : m_iid(eventsIid), m_handler(std::move(handler)) {}

HRESULT AxEventSink::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == m_iid) {
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG AxEventSink::AddRef() { return ++m_refs; }

// The count is read before a possible delete, so the return value needs no member of the freed
// object.
ULONG AxEventSink::Release() {
  ULONG r = --m_refs;
  if (r == 0) delete this;
  return r;
}

HRESULT AxEventSink::GetTypeInfoCount(UINT* count) {
  if (count) *count = 0;
  return S_OK;
}

HRESULT AxEventSink::GetTypeInfo(UINT, LCID, void** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT AxEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

// rgvarg holds the arguments last first, so counting i down from cArgs - 1 gives the handler its
// arguments in call order. Any argument that will not convert to VT_I4 arrives as 0. The call
// always returns S_OK.
HRESULT AxEventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
  std::vector<LONG> args;
  if (params) {
    for (UINT i = params->cArgs; i-- > 0;) {
      VARIANT v;
      VariantInit(&v);
      if (SUCCEEDED(VariantChangeType(&v, &params->rgvarg[i], 0, VT_I4))) args.push_back(v.lVal);
      else args.push_back(0);
      VariantClear(&v);
    }
  }
  if (m_handler) m_handler(id, args);
  return S_OK;
}

// A sink holds one connection at a time, so a second Advise gives E_UNEXPECTED. When the point
// refuses the sink, m_point is released and nulled, which leaves the sink free to try again.
HRESULT AxEventSink::Advise(IUnknown* control) {
  if (!control) return E_POINTER;
  if (m_point) return E_UNEXPECTED;
  IConnectionPointContainer* container = nullptr;
  HRESULT hr = control->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
  if (FAILED(hr)) return hr;
  hr = container->FindConnectionPoint(m_iid, &m_point);
  container->Release();
  if (FAILED(hr)) return hr;
  hr = m_point->Advise(static_cast<IDispatch*>(this), &m_cookie);
  if (FAILED(hr)) {
    m_point->Release();
    m_point = nullptr;
  }
  return hr;
}

// Gives S_FALSE when not connected. The point and cookie are dropped even when the point's
// Unadvise fails.
HRESULT AxEventSink::Unadvise() {
  if (!m_point) return S_FALSE;
  HRESULT hr = m_point->Unadvise(m_cookie);
  m_point->Release();
  m_point = nullptr;
  m_cookie = 0;
  return hr;
}

// When Advise fails, the new sink is released and *sink stays null.
HRESULT AxAdvise(IUnknown* control, const IID& eventsIid, AxEventSink::Handler handler, AxEventSink** sink) {
  if (!sink) return E_POINTER;
  *sink = nullptr;
  auto* made = new AxEventSink(eventsIid, std::move(handler));
  const HRESULT hr = made->Advise(control);
  if (FAILED(hr)) {
    made->Release();
    return hr;
  }
  *sink = made;
  return hr;
}

// Disconnects first, then releases the sink, so the point no longer calls into it.
void AxUnadvise(AxEventSink*& sink) {
  if (!sink) return;
  sink->Unadvise();
  sink->Release();
  sink = nullptr;
}

AxHost::AxHost() = default;

AxHost::~AxHost() { Destroy(); }

// With no parent, a container window of the host's own is made and kept. Only the control's
// IDispatch is stored; its window handle is not. The lock is held just for storing the members.
HRESULT AxHost::Create(const CLSID& clsid, HWND parent, void* nativeParent, const RECT& rc) {
  Destroy();
  std::unique_ptr<Window> container;
  if (!parent) {
    container = std::make_unique<Window>();
    parent = container->Create(nullptr, rc);
    if (!parent) return E_FAIL;
  }
  IDispatch* control = nullptr;
  HWND window = nullptr;
  const HRESULT hr = AxCreateControl(clsid, parent, nativeParent, rc, &control, &window);
  if (FAILED(hr)) {
    if (container) container->Destroy();
    return hr;
  }
  MutexLock lock(m_lock);
  m_dispatch = control;
  m_container = std::move(container);
  return S_OK;
}

// A ProgID that does not resolve still drops the control the host held, as the CLSID overload
// would.
HRESULT AxHost::Create(const char16_t* progId, HWND parent, void* nativeParent, const RECT& rc) {
  CLSID clsid;
  const HRESULT hr = CLSIDFromProgID(progId, &clsid);
  if (FAILED(hr)) {
    Destroy();
    return hr;
  }
  return Create(clsid, parent, nativeParent, rc);
}

// The AddRef gives the host a reference of its own, which Destroy releases.
HRESULT AxHost::Attach(IDispatch* control) {
  Destroy();
  if (!control) return E_POINTER;
  control->AddRef();
  MutexLock lock(m_lock);
  m_dispatch = control;
  return S_OK;
}

// Replaces any earlier sink. With no control held, AxAdvise returns E_POINTER and m_sink stays
// null.
HRESULT AxHost::Advise(const IID& eventsIid, AxEventSink::Handler handler) {
  MutexLock lock(m_lock);
  AxUnadvise(m_sink);
  return AxAdvise(m_dispatch, eventsIid, std::move(handler), &m_sink);
}

// Nulling m_dispatch under the lock makes any later BeginCall return null. The wait then lets
// calls already running finish before the control is released. Unadvising, destroying the control
// and destroying the container happen outside the lock, so no call into COM or a window runs under
// m_lock.
void AxHost::Destroy() {
  lockcheck::RefuseWait("a wait for the control's calls under way");
  IDispatch* control;
  AxEventSink* sink;
  std::unique_ptr<Window> container;
  {
    MutexLock lock(m_lock);
    control = std::exchange(m_dispatch, nullptr);
    sink = std::exchange(m_sink, nullptr);
    container = std::move(m_container);
    lock.Wait(m_callsEnded, [this]() REQUIRES(m_lock) { return m_calls == 0; });
  }
  AxUnadvise(sink);
  AxDestroyControl(control);
  if (container) container->Destroy();
}

bool AxHost::Exists() const {
  MutexLock lock(m_lock);
  return m_dispatch != nullptr;
}

// Counts a call only when a control exists. Every non-null return must be matched by one EndCall,
// or Destroy waits forever.
IDispatch* AxHost::BeginCall() const {
  MutexLock lock(m_lock);
  if (m_dispatch) ++m_calls;
  return m_dispatch;
}

void AxHost::EndCall() const {
  MutexLock lock(m_lock);
  if (--m_calls == 0) m_callsEnded.notify_all();
}

bool AxHost::SetRect(const RECT& rc) const {
  IDispatch* control = BeginCall();
  if (!control) return false;
  IControlWindow* window = nullptr;
  bool ok = false;
  if (SUCCEEDED(control->QueryInterface(IID_IControlWindow, reinterpret_cast<void**>(&window))) && window) {
    ok = SUCCEEDED(window->SetObjectRect(rc));
    window->Release();
  }
  EndCall();
  return ok;
}

HRESULT AxHost::QueryControl(REFIID iid, void** out) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  IDispatch* control = BeginCall();
  // With no control held, the reply is E_NOINTERFACE and *out stays null.
  if (!control) return E_NOINTERFACE;
  const HRESULT hr = control->QueryInterface(iid, out);
  EndCall();
  return hr;
}

HRESULT AxHost::Call(DISPID id, std::span<const VARIANT> args, VARIANT* result) const {
  IDispatch* control = BeginCall();
  // With no control, AxCall still initializes *result and returns E_POINTER.
  if (!control) return AxCall(nullptr, id, args, result);
  const HRESULT hr = AxCall(control, id, args, result);
  EndCall();
  return hr;
}

LONG AxHost::CallLong(DISPID id, std::span<const VARIANT> args, LONG fallback) const {
  VARIANT r;
  LONG value = fallback;
  // The fallback is kept when the call fails or the result is not VT_I4. r is cleared in every
  // case, since Call always initializes it.
  if (SUCCEEDED(Call(id, args, &r)) && r.vt == VT_I4) value = r.lVal;
  VariantClear(&r);
  return value;
}

std::u16string AxHost::CallText(DISPID id, std::initializer_list<VARIANT> args) const {
  VARIANT r;
  std::u16string text;
  // Copies SysStringLen characters, so embedded nulls are kept. Any other result type gives empty
  // text.
  if (SUCCEEDED(Call(id, args, &r)) && r.vt == VT_BSTR && r.bstrVal) text.assign(r.bstrVal, SysStringLen(r.bstrVal));
  VariantClear(&r);
  return text;
}
