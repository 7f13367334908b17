// A connection point container and an event sink for the connection point tests.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/com/connpoint.h"

// {6C1D2E3F-4A5B-4C6D-8E9F-A0B1C2D3E4F5}
inline constexpr IID DIID_TestEvents = {0x6C1D2E3F, 0x4A5B, 0x4C6D, {0x8E, 0x9F, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5}};

// Lives on the stack; counts the references its connection point forwards to it.
class TestContainer : public IConnectionPointContainer {
 public:
  // The embedded connection point is built with a pointer back to this container and the event
  // interface id, and FindConnectionPoint hands out that one point.
  TestContainer() : point(this, DIID_TestEvents) {}
  // IUnknown and IConnectionPointContainer get the same pointer plus a reference; any other id
  // gets a null pointer and E_NOINTERFACE.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IConnectionPointContainer) {
      *ppv = static_cast<IConnectionPointContainer*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // AddRef and Release only move the counter and never delete, so tests can compare refs with its
  // starting value of 1 to find unbalanced references.
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT EnumConnectionPoints(void**) override { return E_NOTIMPL; }
  // Only DIID_TestEvents is found, and the point gains a reference that the caller must release.
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** out) override {
    if (!(riid == DIID_TestEvents)) return CONNECT_E_NOCONNECTION;
    *out = &point;
    point.AddRef();
    return S_OK;
  }

  std::atomic<ULONG> refs{1};
  ConnectionPoint point;
};

// Lives on the stack; records its calls.
class TestSink : public IDispatch {
 public:
  // One Invoke as the sink saw it, copied out of the DISPPARAMS.
  struct Call {
    DISPID id;
    WORD flags;
    LCID lcid;
    std::vector<VARIANT> args;  // as received: last argument first
    UINT namedArgs;
  };

  // Which interfaces QueryInterface answers.
  bool answersEvents = false;
  // QueryInterface always answers IUnknown; these two flags decide whether it also answers
  // IDispatch and the event interface.
  bool answersDispatch = true;
  // Every Invoke returns this, so a test can make the sink report failure.
  HRESULT reply = S_OK;
  // It runs after the call is recorded and outside mutex_, so it may call CallCount or the
  // connection point without blocking on this sink's lock.
  std::function<void()> onInvoke;  // runs inside Invoke

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Every requested id is recorded in order under the lock, including ids that are refused.
      asked.push_back(riid);
    }
    if (riid == IID_IUnknown || (riid == IID_IDispatch && answersDispatch) || (riid == DIID_TestEvents && answersEvents)) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    // With a null params the call records no arguments and zero named arguments.
    Call call{id, flags, lcid, {}, params ? params->cNamedArgs : 0};
    if (params) call.args.assign(params->rgvarg, params->rgvarg + params->cArgs);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls.push_back(call);
    }
    if (result) {
      // The caller clears the result (leak check).
      result->vt = VT_BSTR;
      result->bstrVal = SysAllocString(u"ignored");
    }
    if (onInvoke) onInvoke();
    return reply;
  }

  // Takes the lock so another thread can poll it while Invoke appends.
  size_t CallCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls.size();
  }

  std::atomic<ULONG> refs{1};
  // Appended to under mutex_; read these directly only once no other thread can call the sink.
  std::vector<Call> calls;
  std::vector<IID> asked;

 private:
  std::mutex mutex_;
};
