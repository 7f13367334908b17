// Container side of a control: creation by ProgID or CLSID, in-place window creation, calls
// by DISPID, and an event sink that turns the control's events into calls of a handler.
// AxHost puts them together for one hosted control, under one locking rule; every program
// that hosts a control does it through AxHost.
#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ax/control_window.h"
#include "platform/mutex.h"
#include "platform/com/com.h"
#include "platform/win/types.h"

class Window;

// Creates the control of the class clsid (or of the class registered under progId) and its
// window as a child of parent. On success *dispatch holds a reference and *controlWnd the
// control's window.
HRESULT AxCreateControl(const CLSID& clsid, HWND parent, void* nativeParent, const RECT& rc, IDispatch** dispatch,
                        HWND* controlWnd);
HRESULT AxCreateControl(const char16_t* progId, HWND parent, void* nativeParent, const RECT& rc,
                        IDispatch** dispatch, HWND* controlWnd);
// Destroys the control's window (when it has one) and releases the reference.
void AxDestroyControl(IDispatch*& dispatch);

// Calls a method by DISPID with its arguments given in declaration order. *result is
// initialised first, so that the caller clears it whatever the outcome; E_POINTER without a
// control.
HRESULT AxCall(IDispatch* control, DISPID id, std::span<const VARIANT> args, VARIANT* result);
inline HRESULT AxCall(IDispatch* control, DISPID id, std::initializer_list<VARIANT> args, VARIANT* result) {
  return AxCall(control, id, std::span<const VARIANT>(args.begin(), args.size()), result);
}
VARIANT AxLong(LONG v);
VARIANT AxLongLong(LONGLONG v);
// The VARIANT borrows the BSTR: free it after the call.
VARIANT AxBstr(BSTR v);

// A BSTR made from a text, freed with the object; Arg() lends it to the calls of its scope.
class AxText {
 public:
  explicit AxText(std::u16string_view text);
  explicit AxText(std::string_view utf8);
  ~AxText();
  AxText(const AxText&) = delete;
  AxText& operator=(const AxText&) = delete;
  VARIANT Arg() const { return AxBstr(m_bstr); }

 private:
  BSTR m_bstr;
};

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

// One hosted control: created with its window a child of a parent window (or, without one,
// of a container window of the host's own), placed, called by DISPID, its events handed to
// a handler, and destroyed. A host without a control (not created yet, creation failed, or
// destroyed) calls nothing: each call gives its failure or its fallback.
//
// The count of calls under way keeps a control from going while it is being called. Calls,
// placing and the queries may come from any thread at the same time; each counts itself in
// under the lock, and runs in the control without it (a call may run a message loop, whose
// handlers call again). Create, Attach, Advise and Destroy change what the host holds under
// the lock: Destroy waits for the calls under way, and once it has begun no call reaches
// the control, which goes after the lock is released. These four run on the thread that
// made the control, which is also the thread its events come on; never from inside a call
// or an event handler. A handler may call the control. The waiting thread serves none of
// its messages, so a call must not wait for the thread that destroys the control.
class AxHost {
 public:
  AxHost();
  ~AxHost();  // Destroy
  AxHost(const AxHost&) = delete;
  AxHost& operator=(const AxHost&) = delete;

  // Destroys the control held, then creates the control of the class clsid (or of the class
  // registered under progId) with its window a child of parent at rc; a null parent gives
  // the control a container window of the host's own, destroyed with it. nativeParent: the
  // toolkit widget that shows the control, or null.
  HRESULT Create(const CLSID& clsid, HWND parent, void* nativeParent, const RECT& rc);
  HRESULT Create(const char16_t* progId, HWND parent, void* nativeParent, const RECT& rc);
  // Destroys the control held, then takes a control made elsewhere (adds a reference).
  HRESULT Attach(IDispatch* control);
  // Connects handler to the control's events interface eventsIid, in place of a handler
  // connected before.
  HRESULT Advise(const IID& eventsIid, AxEventSink::Handler handler);
  // Disconnects the events, destroys the control's window and lets the control go.
  void Destroy();

  bool Exists() const;
  // Places the control's window at rc in its parent. False without a control.
  bool SetRect(const RECT& rc) const;
  // Another interface of the control; E_NOINTERFACE without a control.
  HRESULT QueryControl(REFIID iid, void** out) const;

  // A method with its arguments in declaration order (AxCall).
  HRESULT Call(DISPID id, std::span<const VARIANT> args, VARIANT* result) const;
  HRESULT Call(DISPID id, std::initializer_list<VARIANT> args, VARIANT* result) const {
    return Call(id, std::span<const VARIANT>(args.begin(), args.size()), result);
  }
  // The method's long result, or fallback when the call failed or gave no long.
  LONG CallLong(DISPID id, std::span<const VARIANT> args, LONG fallback = 0) const;
  LONG CallLong(DISPID id, std::initializer_list<VARIANT> args, LONG fallback = 0) const {
    return CallLong(id, std::span<const VARIANT>(args.begin(), args.size()), fallback);
  }
  // The method's text result (a BSTR, freed here); empty when the call failed or gave none.
  std::u16string CallText(DISPID id, std::initializer_list<VARIANT> args) const;

 private:
  // The control, counted in as a call under way; nullptr without one.
  IDispatch* BeginCall() const;
  void EndCall() const;

  mutable Mutex m_lock;
  mutable std::condition_variable m_callsEnded;
  mutable int m_calls GUARDED_BY(m_lock) = 0;
  IDispatch* m_dispatch GUARDED_BY(m_lock) = nullptr;
  AxEventSink* m_sink GUARDED_BY(m_lock) = nullptr;
  std::unique_ptr<Window> m_container GUARDED_BY(m_lock);
};
