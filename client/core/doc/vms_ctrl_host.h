// The window object by which the client hosts the viewer control. The control is created
// by its ProgID and reached only through IDispatch by DISPID (the method numbers of
// viewer/vms_methods.h); its events come to the handlers set here, on the thread that made
// the control. Calls may be made from any thread (AxHost's rule: Destroy waits for the
// calls under way).
#pragma once

#include <QString>

#include <functional>
#include <vector>

#include "platform/ax/axhost.h"
#include "platform/mutex.h"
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

class Cvms_ctrl : public AxHost {
 public:
  // vms_ctrl_event: event code, site index and four parameters.
  using EventHandler = std::function<void(LONG code, LONG site, LONG p1, LONG p2, LONG p3, LONG p4)>;
  using DblClickHandler = std::function<void(LONG x, LONG y)>;

  Cvms_ctrl() = default;
  ~Cvms_ctrl();

  // Creates the control registered as "vms_library.vms_ctrl" with its window a child of
  // parent, and connects its events. A failed creation leaves no control: every call then
  // does nothing.
  HRESULT Create(HWND parent, void* nativeParent, const RECT& rc);
  // Takes a control made elsewhere (adds a reference) and connects its events.
  HRESULT Attach(IDispatch* control);

  // For the method whose result is a text (vms_getdevicechannelname); "" on failure.
  QString CallText(DISPID id, std::initializer_list<VARIANT> args) const;

  void SetEventHandler(EventHandler handler);
  void SetDblClickHandler(DblClickHandler handler);

  // The view's four thin methods.
  LONG vms_setsplitchannel(LONG screen, LONG site, LONG channel, LONG onoff) const;
  LONG vms_livevideotransfer(LONG site, LONG channel) const;  // command 1
  LONG vms_screenclear() const;
  LONG vms_setdisplaychannelname(LONG screen, const QString& text) const;

 private:
  HRESULT AdviseEvents();
  void OnEvent(DISPID id, const std::vector<LONG>& args);

  mutable Mutex m_handlerLock;
  EventHandler m_onEvent GUARDED_BY(m_handlerLock);
  DblClickHandler m_onDblClick GUARDED_BY(m_handlerLock);
};

}  // namespace client
