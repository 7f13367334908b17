// Container side of a control: creation by ProgID, in-place window creation, and an
// event sink that turns the control's events into calls of a handler.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "platform/ax/control_window.h"
#include "platform/com/com.h"
#include "platform/win/types.h"

// Creates the control registered under progId and its window as a child of parent.
// On success *dispatch holds a reference and *controlWnd the control's window.
HRESULT AxCreateControl(const char16_t* progId, HWND parent, void* nativeParent, const RECT& rc,
                        IDispatch** dispatch, HWND* controlWnd);
// Destroys the control's window (when it has one) and releases the reference.
void AxDestroyControl(IDispatch*& dispatch);

// Calls a method by DISPID with 32-bit arguments (given in declaration order) and returns
// its long result through *result. Other argument kinds are built by the caller.
HRESULT AxCall(IDispatch* control, DISPID id, std::initializer_list<VARIANT> args, VARIANT* result);
VARIANT AxLong(LONG v);
VARIANT AxLongLong(LONGLONG v);
// The VARIANT borrows the BSTR: free it after the call.
VARIANT AxBstr(BSTR v);

// An IDispatch sink that forwards every event (DISPID and its 32-bit arguments in
// declaration order) to a handler. Reference-counted; starts with one reference.
class AxEventSink : public IDispatch {
 public:
  using Handler = std::function<void(DISPID id, const std::vector<LONG>& args)>;
  AxEventSink(const IID& eventsIid, Handler handler);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT, LCID, void** info) override;
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT* argErr) override;

  // Connects to the control's connection point for the events interface.
  HRESULT Advise(IUnknown* control);
  HRESULT Unadvise();

 private:
  virtual ~AxEventSink() = default;
  std::atomic<ULONG> m_refs{1};
  IID m_iid;
  Handler m_handler;
  IConnectionPoint* m_point = nullptr;
  DWORD m_cookie = 0;
};

// Makes a sink for the control's events interface and connects it. On success *sink holds
// the connected sink (one reference); on failure *sink is null.
HRESULT AxAdvise(IUnknown* control, const IID& eventsIid, AxEventSink::Handler handler, AxEventSink** sink);
// Disconnects and releases a sink made by AxAdvise and leaves it null; a null sink is left alone.
void AxUnadvise(AxEventSink*& sink);
