/*
 * Wraps one ActiveX control reached through IDispatch. Create makes the control and its window
 * inside a parent and subscribes a handler to its event interface, and Destroy undoes both. The
 * other methods turn typed arguments into VARIANTs and invoke one dispatch id each. Texts go in as
 * BSTR copies that live only for the call. Results come back as a LONG, a QString or a byte block,
 * giving 0, empty or false when no control exists or the call fails or returns another type.
 * Create must come before the calls, and the destructor runs Destroy.
 */
#include "search/yol_control.h"

#include <cstring>

#include "platform/ax/axhost.h"
#include "platform/ax/control_window.h"
#include "viewer/yolctrl/yolctrl_ids.h"

namespace search {
namespace {

// A BSTR copy of a text, freed at the end of the call that borrows it.
class Bstr {
 public:
  // Copies by length rather than up to a terminator, so the BSTR holds exactly the text's UTF-16
  // units.
  explicit Bstr(const QString& text)
      : m_bstr(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.utf16()),
                                 static_cast<UINT>(text.size()))) {}
  ~Bstr() { SysFreeString(m_bstr); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR Get() const { return m_bstr; }

 private:
  BSTR m_bstr;
};

}  // namespace

YolDispatchControl::~YolDispatchControl() { Destroy(); }

HRESULT YolDispatchControl::Create(HWND parent, void* nativeParent, const RECT& rc,
                                   EventHandler handler) {
  // Any earlier control is released first, so calling Create twice leaves one control and one
  // event subscription.
  Destroy();
  IDispatch* control = nullptr;
  HWND window = nullptr;
  const HRESULT hr = AxCreateControl(yol::kYolProgId, parent, nativeParent, rc, &control, &window);
  // On failure the members stay null after Destroy, so later calls return their empty results.
  if (FAILED(hr)) return hr;
  m_dispatch = control;
  m_window = window;
  // The control is kept even if the subscription fails; the caller then sees the subscription's
  // HRESULT.
  return AxAdvise(m_dispatch, yol::DIID__DYolCtrlEvents, std::move(handler), &m_sink);
}

void YolDispatchControl::Destroy() {
  // The event sink is dropped before the control it listens to is destroyed.
  AxUnadvise(m_sink);
  m_window = nullptr;
  AxDestroyControl(m_dispatch);
  m_dispatch = nullptr;
}

bool YolDispatchControl::SetRect(const RECT& rc) const {
  if (m_dispatch == nullptr) return false;
  IControlWindow* window = nullptr;
  // The control-window interface is borrowed for this one call and released; false means no
  // control, no such interface, or a failed resize.
  if (FAILED(m_dispatch->QueryInterface(IID_IControlWindow, reinterpret_cast<void**>(&window))) ||
      window == nullptr)
    return false;
  const bool ok = SUCCEEDED(window->SetObjectRect(rc));
  window->Release();
  return ok;
}

LONG YolDispatchControl::CallVariants(DISPID id, std::initializer_list<VARIANT> args) {
  if (m_dispatch == nullptr) return 0;
  VARIANT r;
  LONG value = 0;
  // Only a VT_I4 result is returned; a failed call or any other result type gives 0, and the
  // result VARIANT is cleared either way.
  if (SUCCEEDED(AxCall(m_dispatch, id, args, &r)) && r.vt == VT_I4) value = r.lVal;
  VariantClear(&r);
  return value;
}

LONG YolDispatchControl::Call(DISPID id, std::initializer_list<LONG> args) {
  if (m_dispatch == nullptr) return 0;
  std::vector<VARIANT> variants;
  variants.reserve(args.size());
  for (LONG a : args) variants.push_back(AxLong(a));
  // IDispatch takes the arguments last first.
  std::vector<VARIANT> reversed(variants.rbegin(), variants.rend());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  VARIANT r;
  VariantInit(&r);
  UINT argErr = 0;
  LONG value = 0;
  if (SUCCEEDED(m_dispatch->Invoke(id, IID_NULL, 1024, DISPATCH_METHOD, &params, &r, nullptr,
                                   &argErr)) &&
      r.vt == VT_I4)
    value = r.lVal;
  VariantClear(&r);
  return value;
}

// Copies the returned BSTR by its stored length; a null BSTR or a result that is not text gives an
// empty string.
QString YolDispatchControl::CallText(DISPID id, LONG arg) {
  if (m_dispatch == nullptr) return {};
  VARIANT r;
  QString text;
  if (SUCCEEDED(AxCall(m_dispatch, id, {AxLong(arg)}, &r)) && r.vt == VT_BSTR &&
      r.bstrVal != nullptr)
    text = QString::fromUtf16(reinterpret_cast<const char16_t*>(r.bstrVal),
                              static_cast<qsizetype>(SysStringLen(r.bstrVal)));
  VariantClear(&r);
  return text;
}

LONG YolDispatchControl::ConnectDevice(const QString& address, LONG port, LONG kind,
                                       const QString& password) {
  Bstr a(address), p(password);
  return CallVariants(yol::kConnectDevice, {AxBstr(a.Get()), AxLong(port), AxLong(kind), AxBstr(p.Get())});
}

LONG YolDispatchControl::ConnectChannel(const QString& user, const QString& password,
                                        const QString& address, LONG port, LONG purpose,
                                        LONG channel) {
  Bstr u(user), p(password), a(address);
  return CallVariants(yol::kConnectChannel,
                      {AxBstr(u.Get()), AxBstr(p.Get()), AxBstr(a.Get()), AxLong(port), AxLong(1),
                       AxLong(1), AxLong(purpose), AxLong(channel)});
}

LONG YolDispatchControl::SaveSnapshot(const QString& path, LONG time, LONG kind) {
  Bstr p(path);
  return CallVariants(yol::kSaveSnapshot, {AxBstr(p.Get()), AxLong(time), AxLong(kind)});
}

LONG YolDispatchControl::SetChannelTitle(LONG channel, const QString& title) {
  Bstr t(title);
  return CallVariants(yol::kSetChannelTitle, {AxLong(channel), AxBstr(t.Get())});
}

LONG YolDispatchControl::ShowStatusText(const QString& text) {
  Bstr t(text);
  return CallVariants(yol::kShowStatusText, {AxBstr(t.Get())});
}

LONG YolDispatchControl::ShowStatusText2(const QString& text) {
  Bstr t(text);
  return CallVariants(yol::kShowStatusText2, {AxBstr(t.Get())});
}

LONG YolDispatchControl::StartPlaybackMulti(LONG channel, LONG time, LONG command, LONG keyOnly,
                                            uint64_t mask) {
  // The third argument is always 0, and the mask goes as a 64-bit integer, the only argument in
  // this file that is not a LONG or a BSTR.
  return CallVariants(yol::kStartPlaybackMulti,
                      {AxLong(channel), AxLong(time), AxLong(0), AxLong(command), AxLong(keyOnly),
                       AxLongLong(static_cast<LONGLONG>(mask))});
}

// Passes a BSTR by reference that the control fills with raw bytes; its byte length, not its
// character count, is what gets copied out.
bool YolDispatchControl::CallBytes(DISPID id, std::initializer_list<LONG> args,
                                   std::vector<uint8_t>* bytes) {
  bytes->clear();
  if (m_dispatch == nullptr) return false;
  BSTR out = nullptr;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_BSTR;
  ref.pbstrVal = &out;
  std::vector<VARIANT> variants;
  for (LONG a : args) variants.push_back(AxLong(a));
  // The out parameter goes second, or third for the day table. For example, GetDayTable's {time,
  // 0} becomes time, 0, out, which is reversed to out, 0, time for Invoke.
  variants.insert(variants.begin() + (id == yol::kGetDayTable ? 2 : 1), ref);
  std::vector<VARIANT> reversed(variants.rbegin(), variants.rend());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  VARIANT r;
  VariantInit(&r);
  UINT argErr = 0;
  // Success needs a positive VT_I4 result, not just a successful Invoke.
  const bool called = SUCCEEDED(m_dispatch->Invoke(id, IID_NULL, 1024, DISPATCH_METHOD, &params,
                                                   &r, nullptr, &argErr)) &&
                      r.vt == VT_I4 && r.lVal > 0;
  VariantClear(&r);
  if (called && out != nullptr) {
    const UINT n = SysStringByteLen(out);
    bytes->assign(reinterpret_cast<const uint8_t*>(out), reinterpret_cast<const uint8_t*>(out) + n);
  }
  // The BSTR is freed on every path, including when the call filled it but reported failure;
  // SysFreeString accepts null.
  SysFreeString(out);
  // An empty byte block counts as failure even when the call itself succeeded.
  return called && !bytes->empty();
}

bool YolDispatchControl::GetDayResult(LONG channel, std::vector<uint8_t>* block) {
  // Also false when the block is any size other than kDayResultBytes; the block then keeps the
  // bytes received.
  return CallBytes(yol::kGetDayResult, {channel}, block) &&
         block->size() == static_cast<size_t>(kDayResultBytes);
}

bool YolDispatchControl::GetDayTable(LONG time, DayTable* table) {
  std::vector<uint8_t> bytes;
  // The table is written only when exactly sizeof(DayTable) bytes arrive; otherwise it is left
  // untouched.
  if (!CallBytes(yol::kGetDayTable, {time, 0}, &bytes) || bytes.size() != sizeof(DayTable))
    return false;
  std::memcpy(table->data(), bytes.data(), sizeof(DayTable));
  return true;
}

LONG YolDispatchControl::GetDstState(LONG channel) {
  if (m_dispatch == nullptr) return 0;
  LONG state = 0;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &state;
  // The state comes back through the LONG passed by reference; the call's own result is ignored,
  // so a call that writes nothing leaves 0.
  CallVariants(yol::kGetDstState, {AxLong(channel), ref});
  return state;
}

LONG YolDispatchControl::LocalRecordOff() {
  Bstr empty{QString()};
  // Switches local recording off with zeros in every numeric slot and an empty text as the path.
  return CallVariants(yol::kLocalRecord, {AxLong(0), AxLong(0), AxLong(0), AxBstr(empty.Get()),
                                          AxLong(0), AxLong(0), AxLong(0)});
}

LONG YolDispatchControl::StartBackup(LONG channel, LONG start, const QString& folder, LONG dstEnd) {
  Bstr f(folder);
  // The channel is sent twice, and the last flag is 1 only when a folder is given.
  return CallVariants(yol::kStartBackup, {AxLong(channel), AxLong(channel), AxLong(start), AxBstr(f.Get()),
                                          AxLong(0), AxLong(dstEnd), AxLong(folder.isEmpty() ? 0 : 1)});
}

LONG YolDispatchControl::StartRemoteBackup(LONG channel, LONG start, LONG end, const QString& folder,
                                           LONG dstEnd, LONG format) {
  Bstr f(folder);
  // Both ends 0 switch the remote backup off; for example, start 0 and end 0 give 0, and any other
  // pair gives 1.
  const LONG on = start == 0 && end == 0 ? 0 : 1;
  return CallVariants(yol::kStartRemoteBackup, {AxLong(channel), AxLong(start), AxLong(end), AxBstr(f.Get()),
                                                AxLong(0), AxLong(dstEnd), AxLong(format), AxLong(on)});
}

}  // namespace search
