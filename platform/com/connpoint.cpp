/*
 * Keeps the sinks advised to one connection point in slots guarded by mutex_, with live_ counting
 * the filled slots and nextCookie_ handing out increasing cookies. Advise fills the first empty
 * slot or appends one, Unadvise empties the slot holding a cookie, and FireDispatchEvent walks the
 * slots by index through SlotCount and SinkAt, holding its own reference to each sink so Invoke
 * runs with the lock released. Sink references are released outside the lock, in Unadvise and in
 * the destructor, and reference counting is delegated to the container.
 */
#include "platform/com/connpoint.h"

ConnectionPoint::ConnectionPoint(IConnectionPointContainer* container, REFIID eventIid)
    : container_(container), iid_(eventIid) {}

ConnectionPoint::~ConnectionPoint() {
  // Slots are moved out under the lock and released after it, so no sink's Release runs while the
  // lock is held.
  std::vector<Slot> slots;
  {
    MutexLock lock(mutex_);
    slots.swap(slots_);
    live_ = 0;
  }
  for (const Slot& slot : slots) {
    if (slot.sink != nullptr) slot.sink->Release();
  }
}

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG ConnectionPoint::AddRef() { return container_->AddRef(); }

ULONG ConnectionPoint::Release() { return container_->Release(); }

HRESULT ConnectionPoint::GetConnectionInterface(IID* pIID) {
  if (pIID == nullptr) return E_POINTER;
  *pIID = iid_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
  if (ppCPC == nullptr) return E_POINTER;
  container_->AddRef();
  *ppCPC = container_;
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (cookie == nullptr) return E_POINTER;
  *cookie = 0;
  if (sink == nullptr) return E_POINTER;
  // The sink's own code runs here: not under the lock.
  void* found = nullptr;
  // The interface found carries the reference this point keeps for the sink; Unadvise, the
  // destructor or the limit path below gives it back.
  if (FAILED(sink->QueryInterface(iid_, &found)) || found == nullptr) {
    found = nullptr;
    if (FAILED(sink->QueryInterface(IID_IDispatch, &found)) || found == nullptr) return CONNECT_E_CANNOTCONNECT;
  }
  auto* dispatch = static_cast<IDispatch*>(found);
  {
    MutexLock lock(mutex_);
    // nextCookie_ is 0 only after the DWORD counter has wrapped; from then on Advise refuses
    // rather than hand out 0 or a cookie already used.
    if (live_ < kMaxSinks && nextCookie_ != 0) {
      Slot* slot = nullptr;
      for (Slot& s : slots_) {
        if (s.sink == nullptr) {
          slot = &s;
          break;
        }
      }
      if (slot == nullptr) {
        slots_.emplace_back();
        slot = &slots_.back();
      }
      slot->sink = dispatch;
      slot->cookie = nextCookie_++;
      ++live_;
      *cookie = slot->cookie;
      return S_OK;
    }
  }
  dispatch->Release();
  return CONNECT_E_ADVISELIMIT;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
  IDispatch* sink = nullptr;
  {
    MutexLock lock(mutex_);
    if (cookie != 0) {
      for (Slot& slot : slots_) {
        if (slot.cookie == cookie && slot.sink != nullptr) {
          sink = slot.sink;
          // Resetting the whole slot clears its cookie too, so a second Unadvise with the same
          // cookie finds nothing and gives CONNECT_E_NOCONNECTION.
          slot = Slot{};
          --live_;
          break;
        }
      }
    }
  }
  if (sink == nullptr) return CONNECT_E_NOCONNECTION;
  sink->Release();
  return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(void** ppEnum) {
  if (ppEnum != nullptr) *ppEnum = nullptr;
  return E_NOTIMPL;
}

size_t ConnectionPoint::SlotCount() const {
  MutexLock lock(mutex_);
  return slots_.size();
}

IDispatch* ConnectionPoint::SinkAt(size_t index) {
  MutexLock lock(mutex_);
  if (index >= slots_.size() || slots_[index].sink == nullptr) return nullptr;
  // The reference is taken under the lock, so an Unadvise right after this returns cannot free the
  // sink while the caller uses it.
  slots_[index].sink->AddRef();
  return slots_[index].sink;
}

HRESULT FireDispatchEvent(ConnectionPoint& point, DISPID id, const LONG* args, size_t count) {
  if (count > kMaxEventArgs || (count > 0 && args == nullptr)) return E_INVALIDARG;
  HRESULT last = S_OK;
  VARIANT values[kMaxEventArgs];
  // SlotCount is read on every pass: a slot appended by a sink during the loop is visited, and a
  // sink unadvised before its turn shows as an empty slot and is skipped.
  for (size_t index = 0; index < point.SlotCount(); ++index) {
    IDispatch* sink = point.SinkAt(index);
    if (sink == nullptr) continue;
    // Fresh arguments for every sink: one sink cannot change what the next one sees.
    for (size_t i = 0; i < count; ++i) {
      VariantInit(&values[i]);
      values[i].vt = VT_I4;
      // Reversed into Invoke's order: args {10, 20, 30} give values[0]=30, values[1]=20,
      // values[2]=10.
      values[i].lVal = args[count - 1 - i];
    }
    DISPPARAMS params{count > 0 ? values : nullptr, nullptr, static_cast<UINT>(count), 0};
    VARIANT result;
    VariantInit(&result);
    // Each sink's HRESULT replaces the one before, so only the last sink called decides the return
    // value.
    last = sink->Invoke(id, IID_NULL, 1024, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    // Frees whatever BSTR or interface a sink put in the result.
    VariantClear(&result);
    sink->Release();
  }
  return last;
}
