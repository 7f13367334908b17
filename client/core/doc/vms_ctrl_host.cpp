/*
 * Hosts the viewer control: creating or attaching it is followed by subscribing to its event
 * interface, and OnEvent sorts the raw events into the two handlers. The vms_ methods pack their
 * arguments as VARIANTs for CallLong. The handlers are swapped under m_handlerLock and copied out
 * before use.
 */
#include "client/core/doc/vms_ctrl_host.h"

#include "viewer/guids.h"

namespace client {

Cvms_ctrl::~Cvms_ctrl() { Destroy(); }

HRESULT Cvms_ctrl::Create(HWND parent, void* nativeParent, const RECT& rc) {
  const HRESULT hr = AxHost::Create(kVmsProgId, parent, nativeParent, rc);
  // The events are connected only after a successful creation; a failed one returns its HRESULT
  // with nothing advised.
  if (FAILED(hr)) return hr;
  return AdviseEvents();
}

HRESULT Cvms_ctrl::Attach(IDispatch* control) {
  const HRESULT hr = AxHost::Attach(control);
  if (FAILED(hr)) return hr;
  return AdviseEvents();
}

HRESULT Cvms_ctrl::AdviseEvents() {
  return Advise(DIID__Ivms_ctrlEvents, [this](DISPID id, const std::vector<LONG>& args) { OnEvent(id, args); });
}

QString Cvms_ctrl::CallText(DISPID id, std::initializer_list<VARIANT> args) const {
  return QString::fromStdU16String(AxHost::CallText(id, args));
}

void Cvms_ctrl::SetEventHandler(EventHandler handler) {
  MutexLock guard(m_handlerLock);
  m_onEvent = std::move(handler);
}

void Cvms_ctrl::SetDblClickHandler(DblClickHandler handler) {
  MutexLock guard(m_handlerLock);
  m_onDblClick = std::move(handler);
}

void Cvms_ctrl::OnEvent(DISPID id, const std::vector<LONG>& args) {
  // These are copies taken under the lock, so the handler runs without the lock held. A
  // SetEventHandler that happens during the call affects only the next event.
  EventHandler onEvent;
  DblClickHandler onDblClick;
  {
    MutexLock guard(m_handlerLock);
    onEvent = m_onEvent;
    onDblClick = m_onDblClick;
  }
  if (id == DISPID_VMS_CTRL_EVENT && onEvent) {
    // Missing arguments read as 0 and extra ones are dropped, so args {5, 2} call onEvent(5, 2, 0,
    // 0, 0, 0).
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
  const AxText name(text.toStdU16String());
  return CallLong(DISPID_vms_setdisplaychannelname, {AxLong(screen), name.Arg()});
}

}  // namespace client
