#include "platform/ax/axhost.h"

#include <algorithm>

#include "platform/com/cocreate.h"

HRESULT AxCreateControl(const char16_t* progId, HWND parent, void* nativeParent, const RECT& rc,
                        IDispatch** dispatch, HWND* controlWnd) {
  if (!dispatch || !controlWnd) return E_POINTER;
  *dispatch = nullptr;
  *controlWnd = nullptr;
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(progId, &clsid);
  if (FAILED(hr)) return hr;
  IDispatch* control = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&control));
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

VARIANT AxBstr(BSTR v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_BSTR;
  r.bstrVal = v;
  return r;
}

HRESULT AxCall(IDispatch* control, DISPID id, std::initializer_list<VARIANT> args, VARIANT* result) {
  if (!control) return E_POINTER;
  // IDispatch takes the arguments last first.
  std::vector<VARIANT> reversed(args.begin(), args.end());
  std::reverse(reversed.begin(), reversed.end());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  if (result) VariantInit(result);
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

HRESULT AxEventSink::Unadvise() {
  if (!m_point) return S_FALSE;
  HRESULT hr = m_point->Unadvise(m_cookie);
  m_point->Release();
  m_point = nullptr;
  m_cookie = 0;
  return hr;
}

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

void AxUnadvise(AxEventSink*& sink) {
  if (!sink) return;
  sink->Unadvise();
  sink->Release();
  sink = nullptr;
}
