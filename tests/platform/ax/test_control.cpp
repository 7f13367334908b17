// A small windowed control for the host's tests: its window made where the container says,
// a few methods, and one event fired on request.
#include "platform/ax/control_window.h"
#include "platform/com/control_server.h"
#include "platform/com/dispatch_table.h"
#include "platform/win/window.h"
#include "tests/platform/ax/test_control_ids.h"

namespace {

// The one object is the dispatch target, the event source, the window provider and the window
// itself. AddRef and Release go to the private ComObject base.
class AxTestControl final : public IDispatch,
                            public IConnectionPointContainer,
                            public IControlWindow,
                            public Window,
                            private ComObject {
 public:
  // The connection point is tied to this object and to DIID_AxTestEvents, so FindConnectionPoint
  // hands out the same point that Fire raises events through.
  AxTestControl() : m_events(this, DIID_AxTestEvents) {}
  ~AxTestControl() override {
    // Only a window that still exists is destroyed, so a control whose window DestroyControlWindow
    // already took down is not destroyed a second time.
    if (Handle()) Destroy();
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    // IUnknown maps to the IDispatch base, so every IUnknown query returns the same pointer, as
    // COM identity requires.
    return ControlQueryInterface(static_cast<IDispatch*>(this),
                                 {{IID_IUnknown, static_cast<IDispatch*>(this)},
                                  {IID_IDispatch, static_cast<IDispatch*>(this)},
                                  {IID_IConnectionPointContainer, static_cast<IConnectionPointContainer*>(this)},
                                  {IID_IControlWindow, static_cast<IControlWindow*>(this)}},
                                 iid, out);
  }
  ULONG AddRef() override { return InternalAddRef(); }
  ULONG Release() override { return InternalRelease(); }

  HRESULT GetTypeInfoCount(UINT* count) override { return ControlTypeInfoCount(count); }
  HRESULT GetTypeInfo(UINT, LCID, void** info) override { return ControlTypeInfo(info); }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return Table().GetIDsOfNames(names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT* argErr) override {
    // The shared table finds the member for the DISPID and calls it on this object. For example,
    // kAxSubtract with 7 and 2 reaches Subtract, and 5 comes back in result.
    return Table().Invoke(this, id, flags, params, result, argErr);
  }

  HRESULT EnumConnectionPoints(void** out) override { return ControlEnumConnectionPoints(out); }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
    return ControlFindConnectionPoint(m_events, DIID_AxTestEvents, iid, out);
  }

  HRESULT CreateControlWindow(HWND parent, void*, const RECT& rc, HWND* created) override {
    // A control holds at most one window. A second request fails and leaves the first window in
    // place. The created out-parameter may be null.
    if (Handle()) return E_UNEXPECTED;
    const HWND h = Create(parent, rc);
    if (created) *created = h;
    return h ? S_OK : E_FAIL;
  }
  // S_FALSE when Destroy reports that nothing was destroyed.
  HRESULT DestroyControlWindow() override { return Destroy() ? S_OK : S_FALSE; }
  HRESULT SetObjectRect(const RECT& rc) override {
    // Moving needs a window, so without one the call fails.
    if (!Handle()) return E_UNEXPECTED;
    Move(rc);
    return S_OK;
  }

  HRESULT Subtract(LONG a, LONG b, LONG* result) {
    *result = a - b;
    return S_OK;
  }
  HRESULT Echo(BSTR text, BSTR* result) {
    *result = SysAllocStringLen(text, text ? SysStringLen(text) : 0);
    return *result ? S_OK : E_OUTOFMEMORY;
  }
  // Packs the client width into the high 16 bits and the height into the low 16. For example, 320
  // by 240 gives (320 << 16) | 240 = 20971760. The result is -1 when there is no window.
  HRESULT WindowSize(LONG* result) {
    const RECT rc = ClientRect();
    *result = Handle() ? (rc.right << 16) | rc.bottom : -1;
    return S_OK;
  }
  HRESULT IsChildOf(LONGLONG parent, LONG* result) {
    *result = Handle() && Parent() == reinterpret_cast<HWND>(static_cast<intptr_t>(parent)) ? 1 : 0;
    return S_OK;
  }
  HRESULT Fire(LONG a, LONG b, LONG* result) {
    const LONG args[] = {a, b};
    *result = FireDispatchEvent(m_events, kAxEvent, args, 2);
    return S_OK;
  }

 private:
  static const DispatchTable<AxTestControl>& Table() {
    using T = DispatchTable<AxTestControl>;
    // A function-local static is built once, on first use, and shared by every instance. Each
    // entry binds a DISPID and a name to a member.
    static const T table{T::Method(kAxSubtract, u"Subtract", &AxTestControl::Subtract),
                         T::Method(kAxEcho, u"Echo", &AxTestControl::Echo),
                         T::Method(kAxWindowSize, u"WindowSize", &AxTestControl::WindowSize),
                         T::Method(kAxIsChildOf, u"IsChildOf", &AxTestControl::IsChildOf),
                         T::Method(kAxFire, u"Fire", &AxTestControl::Fire)};
    return table;
  }

  ConnectionPoint m_events;
};

// AppID and type library {0E6B2F3A-9C41-4D7E-8A15-3B2C4D5E6F73}, {...74}
constexpr GUID kAppId = {0x0E6B2F3A, 0x9C41, 0x4D7E, {0x8A, 0x15, 0x3B, 0x2C, 0x4D, 0x5E, 0x6F, 0x73}};
constexpr GUID kLibId = {0x0E6B2F3A, 0x9C41, 0x4D7E, {0x8A, 0x15, 0x3B, 0x2C, 0x4D, 0x5E, 0x6F, 0x74}};

// Registration data for the class: its identifiers, ProgIDs and the display names of the class,
// library and interfaces.
const ControlClassInfo kClass{CLSID_AxTestControl,
                              kAppId,
                              kLibId,
                              IID_IDispatch,
                              DIID_AxTestEvents,
                              kAxTestProgId,
                              kAxTestProgIdVersion,
                              "AxTestControl Class",
                              "AxTestControl",
                              "AxTestControl 1.0 type library",
                              "IAxTestControl",
                              "_AxTestEvents"};

}  // namespace

VMS_CONTROL_SERVER_EXPORTS(AxTestControl, CLSID_AxTestControl, kClass)
