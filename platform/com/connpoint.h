// The event source of a control: one connection point for one event interface, kept as a
// member of the control that is its container.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/com/com.h"
#include "platform/mutex.h"

class ConnectionPoint : public IConnectionPoint {
 public:
  // Most sinks one connection point accepts; Advise beyond it gives CONNECT_E_ADVISELIMIT.
  static constexpr size_t kMaxSinks = 1024;

  // The container is not AddRef'd: the connection point lives inside it.
  ConnectionPoint(IConnectionPointContainer* container, REFIID eventIid);
  ~ConnectionPoint();  // releases the sinks still advised
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;   // the container's
  ULONG Release() override;  // the container's

  HRESULT GetConnectionInterface(IID* pIID) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
  // Asks the sink for the event interface, else IDispatch. Cookies start at 1 and are
  // never reused.
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;
  HRESULT EnumConnections(void** ppEnum) override;  // E_NOTIMPL

  // Slots keep their index while sinks come and go; an unadvised slot stays empty until a
  // later Advise fills it.
  size_t SlotCount() const;
  // The sink in a slot, AddRef'd; nullptr for an empty slot or an index out of range.
  IDispatch* SinkAt(size_t index);

 private:
  struct Slot {
    DWORD cookie = 0;
    IDispatch* sink = nullptr;
  };

  IConnectionPointContainer* container_;
  IID iid_;
  mutable Mutex mutex_;
  std::vector<Slot> slots_ GUARDED_BY(mutex_);
  size_t live_ GUARDED_BY(mutex_) = 0;
  DWORD nextCookie_ GUARDED_BY(mutex_) = 1;
};

// Most arguments FireDispatchEvent passes.
inline constexpr size_t kMaxEventArgs = 32;

// Calls Invoke(id, DISPATCH_METHOD) on every sink, with args[0..count) as VT_I4 values
// (passed last one first, as Invoke expects). The lock is not held while a sink runs, so a
// sink may Unadvise itself. Returns the last sink's HRESULT, S_OK when there was none;
// E_INVALIDARG for more than kMaxEventArgs arguments or null args with a count.
HRESULT FireDispatchEvent(ConnectionPoint& point, DISPID id, const LONG* args, size_t count);
