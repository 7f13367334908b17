// The window object by which the client hosts the viewer control. The control is created
// by its ProgID and reached only through IDispatch by DISPID (the method numbers of
// viewer/vms_methods.h); its events come to the handlers set here, on the thread that made
// the control. Calls may be made from any thread; Destroy waits for calls under way.
#pragma once

#include <QString>

#include <functional>
#include <initializer_list>
#include <mutex>
#include <shared_mutex>

#include "platform/ax/axhost.h"
#include "platform/com/com.h"
#include "platform/win/types.h"
#include "viewer/vms_methods.h"

namespace client {

// DISPIDs of the control's methods.
enum VmsDispid : DISPID {
#define VMS_DISPID_ENTRY(dispid, name, params) DISPID_##name = dispid,
  VMS_METHOD_LIST(VMS_DISPID_ENTRY)
#undef VMS_DISPID_ENTRY
};

class Cvms_ctrl {
 public:
  // vms_ctrl_event: event code, site index and four parameters.
  using EventHandler = std::function<void(LONG code, LONG site, LONG p1, LONG p2, LONG p3, LONG p4)>;
  using DblClickHandler = std::function<void(LONG x, LONG y)>;

  static constexpr int kControlId = 1000;

  Cvms_ctrl() = default;
  ~Cvms_ctrl();
  Cvms_ctrl(const Cvms_ctrl&) = delete;
  Cvms_ctrl& operator=(const Cvms_ctrl&) = delete;

  // Creates the control registered as "vms_library.vms_ctrl" with its window a child of
  // parent, and connects its events. A failed creation leaves no control: every call then
  // does nothing.
  HRESULT Create(HWND parent, void* nativeParent, const RECT& rc);
  // Takes a control made elsewhere (adds a reference) and connects its events.
  HRESULT Attach(IDispatch* control);
  // Disconnects the events, destroys the control's window and lets the control go.
  void Destroy();

  bool Exists() const;
  HWND Window() const;
  // Places the control's window at rc in its parent (UI thread). False without a control.
  bool SetRect(const RECT& rc) const;
  // Another interface of the control (diagnostics); E_NOINTERFACE without a control.
  HRESULT QueryControl(REFIID iid, void** out) const;

  // Calls a method with 32-bit and text arguments in declaration order. False, with
  // *result untouched, when there is no control or the call failed.
  bool Call(DISPID id, std::initializer_list<VARIANT> args, LONG* result) const;
  // The long result, or fallback when the call could not be made.
  LONG CallLong(DISPID id, std::initializer_list<VARIANT> args, LONG fallback = 0) const;
  // For the methods whose result is a text (a BSTR the caller takes over); "" on failure.
  QString CallText(DISPID id, std::initializer_list<VARIANT> args) const;

  void SetEventHandler(EventHandler handler);
  void SetDblClickHandler(DblClickHandler handler);

  // The view's four thin methods.
  LONG vms_setsplitchannel(LONG screen, LONG site, LONG channel, LONG onoff) const;
  LONG vms_livevideotransfer(LONG site, LONG channel) const;  // command 1
  LONG vms_screenclear() const;
  LONG vms_setdisplaychannelname(LONG screen, const QString& text) const;

 private:
  HRESULT Advise();
  void OnEvent(DISPID id, const std::vector<LONG>& args);

  mutable std::shared_mutex m_callLock;  // shared by calls, exclusive for Destroy
  IDispatch* m_dispatch = nullptr;
  HWND m_window = nullptr;
  AxEventSink* m_sink = nullptr;
  mutable std::mutex m_handlerLock;  // guards m_onEvent and m_onDblClick
  EventHandler m_onEvent;
  DblClickHandler m_onDblClick;
};

// A BSTR made from text for one call (freed by the object).
class ScopedBstr {
 public:
  explicit ScopedBstr(const QString& text);
  ~ScopedBstr();
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;
  BSTR Get() const { return m_bstr; }

 private:
  BSTR m_bstr;
};

}  // namespace client
