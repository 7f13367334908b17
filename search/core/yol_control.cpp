/*
 * Wraps a hosted ActiveX control whose methods are called by dispatch id. Create makes the control
 * from its prog id and only then attaches the event handler. Each call packs its numbers into
 * VARIANT longs and its texts into AxText locals built in the calling scope. Calls that return
 * data pass a BSTR or a long by reference and read it after the call. Day results and day tables
 * are accepted only when their byte counts match exactly.
 */
#include "search/core/yol_control.h"

#include <cstring>

#include "viewer/yolctrl/yolctrl_ids.h"

namespace search {
namespace {

// A text argument for the calls of one scope.
AxText Text(const QString& text) { return AxText(text.toStdU16String()); }

}  // namespace

HRESULT YolDispatchControl::Create(HWND parent, void* nativeParent, const RECT& rc,
                                   AxEventSink::Handler handler) {
  // If creation fails, its HRESULT is returned unchanged and no event sink is advised.
  const HRESULT hr = m_host.Create(yol::kYolProgId, parent, nativeParent, rc);
  if (FAILED(hr)) return hr;
  return m_host.Advise(yol::DIID__DYolCtrlEvents, std::move(handler));
}

void YolDispatchControl::Destroy() { m_host.Destroy(); }

bool YolDispatchControl::SetRect(const RECT& rc) const { return m_host.SetRect(rc); }

LONG YolDispatchControl::Call(DISPID id, std::initializer_list<LONG> args) {
  std::vector<VARIANT> variants;
  variants.reserve(args.size());
  // Arguments keep their given order and are all sent as longs.
  for (LONG a : args) variants.push_back(AxLong(a));
  return m_host.CallLong(id, variants);
}

QString YolDispatchControl::CallText(DISPID id, LONG arg) {
  return QString::fromStdU16String(m_host.CallText(id, {AxLong(arg)}));
}

LONG YolDispatchControl::ConnectDevice(const QString& address, LONG port, LONG kind,
                                       const QString& password) {
  const AxText a = Text(address), p = Text(password);
  return m_host.CallLong(yol::kConnectDevice, {a.Arg(), AxLong(port), AxLong(kind), p.Arg()});
}

LONG YolDispatchControl::ConnectChannel(const QString& user, const QString& password,
                                        const QString& address, LONG port, LONG purpose,
                                        LONG channel) {
  const AxText u = Text(user), p = Text(password), a = Text(address);
  // Two fixed 1 arguments sit between the port and the purpose.
  return m_host.CallLong(yol::kConnectChannel, {u.Arg(), p.Arg(), a.Arg(), AxLong(port), AxLong(1), AxLong(1),
                                                AxLong(purpose), AxLong(channel)});
}

LONG YolDispatchControl::SaveSnapshot(const QString& path, LONG time, LONG kind) {
  const AxText p = Text(path);
  return m_host.CallLong(yol::kSaveSnapshot, {p.Arg(), AxLong(time), AxLong(kind)});
}

LONG YolDispatchControl::SetChannelTitle(LONG channel, const QString& title) {
  const AxText t = Text(title);
  return m_host.CallLong(yol::kSetChannelTitle, {AxLong(channel), t.Arg()});
}

LONG YolDispatchControl::ShowStatusText(const QString& text) {
  const AxText t = Text(text);
  return m_host.CallLong(yol::kShowStatusText, {t.Arg()});
}

LONG YolDispatchControl::ShowStatusText2(const QString& text) {
  const AxText t = Text(text);
  return m_host.CallLong(yol::kShowStatusText2, {t.Arg()});
}

LONG YolDispatchControl::StartPlaybackMulti(LONG channel, LONG time, LONG command, LONG keyOnly,
                                            uint64_t mask) {
  // The mask goes out as a 64-bit signed value with the same bit pattern, and the third argument
  // is always 0.
  return m_host.CallLong(yol::kStartPlaybackMulti,
                         {AxLong(channel), AxLong(time), AxLong(0), AxLong(command), AxLong(keyOnly),
                          AxLongLong(static_cast<LONGLONG>(mask))});
}

bool YolDispatchControl::CallBytes(DISPID id, std::initializer_list<LONG> args,
                                   std::vector<uint8_t>* bytes) {
  bytes->clear();
  BSTR out = nullptr;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_BSTR;
  ref.pbstrVal = &out;
  std::vector<VARIANT> variants;
  for (LONG a : args) variants.push_back(AxLong(a));
  // The by-reference BSTR is inserted after the first two arguments for the day table (time, 0),
  // and after the first argument otherwise.
  variants.insert(variants.begin() + (id == yol::kGetDayTable ? 2 : 1), ref);
  // A call counts as successful only when the control returns a positive value.
  const bool called = m_host.CallLong(id, variants) > 0;
  if (called && out != nullptr) {
    // SysStringByteLen counts bytes rather than characters, so the BSTR is read as raw binary
    // data.
    const UINT n = SysStringByteLen(out);
    bytes->assign(reinterpret_cast<const uint8_t*>(out), reinterpret_cast<const uint8_t*>(out) + n);
  }
  // The string is freed on every path; when the control set nothing, out is still null.
  SysFreeString(out);
  return called && !bytes->empty();
}

bool YolDispatchControl::GetDayResult(LONG channel, std::vector<uint8_t>* block) {
  // A block of the wrong size gives false, although the bytes stay in block.
  return CallBytes(yol::kGetDayResult, {channel}, block) &&
         block->size() == static_cast<size_t>(kDayResultBytes);
}

bool YolDispatchControl::GetDayTable(LONG time, DayTable* table) {
  std::vector<uint8_t> bytes;
  // The table is overwritten only when exactly sizeof(DayTable) bytes arrive; otherwise it is left
  // as it was.
  if (!CallBytes(yol::kGetDayTable, {time, 0}, &bytes) || bytes.size() != sizeof(DayTable))
    return false;
  std::memcpy(table->data(), bytes.data(), sizeof(DayTable));
  return true;
}

LONG YolDispatchControl::GetDstState(LONG channel) {
  // The call's result is ignored, so 0 is returned when the control does not write the state.
  LONG state = 0;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &state;
  m_host.CallLong(yol::kGetDstState, {AxLong(channel), ref});
  return state;
}

LONG YolDispatchControl::LocalRecordOff() {
  const AxText empty(std::u16string_view{});
  // Recording is switched off by sending zeros throughout with an empty text.
  return m_host.CallLong(yol::kLocalRecord, {AxLong(0), AxLong(0), AxLong(0), empty.Arg(), AxLong(0), AxLong(0),
                                             AxLong(0)});
}

LONG YolDispatchControl::StartBackup(LONG channel, LONG start, LONG end, const QString& folder, LONG dstEnd) {
  const AxText f = Text(folder);
  // The channel is passed twice, and the last flag is 1 only when a folder is given.
  return m_host.CallLong(yol::kStartBackup, {AxLong(channel), AxLong(channel), AxLong(start), f.Arg(), AxLong(end),
                                             AxLong(dstEnd), AxLong(folder.isEmpty() ? 0 : 1)});
}

LONG YolDispatchControl::StartRemoteBackup(LONG channel, LONG start, LONG end, const QString& folder,
                                           LONG dstEnd, LONG format) {
  const AxText f = Text(folder);
  // The final flag is 0 only when both start and end are 0.
  const LONG on = start == 0 && end == 0 ? 0 : 1;
  return m_host.CallLong(yol::kStartRemoteBackup, {AxLong(channel), AxLong(start), AxLong(end), f.Arg(), AxLong(0),
                                                   AxLong(dstEnd), AxLong(format), AxLong(on)});
}

}  // namespace search
