// The viewer control: a windowed control with the dispatch interface Ivms_ctrl and the
// event interface _Ivms_ctrlEvents. It owns the network engine, the display and the
// timer between its window's creation and destruction, and fires every result of the
// engine as vms_ctrl_event on its window's thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/ax/control_window.h"
#include "platform/com/com.h"
#include "platform/com/connpoint.h"
#include "platform/mutex.h"
#include "platform/win/window.h"
#include "viewer/commands.h"
#include "viewer/display/screen_stats.h"
#include "viewer/protocol/protocol.h"
#include "viewer/vms_methods.h"

namespace vms {

class CVmsNetEngine;
class CMMTimer;
class CWaveIn;
class CAudioTalk;
class CVmsDisplay;
class RenderWidget;
struct SystemTime;

struct Ivms_ctrl : public IDispatch {
#define VMS_DECLARE_PURE(id, name, params) virtual HRESULT name params = 0;
  VMS_METHOD_LIST(VMS_DECLARE_PURE)
#undef VMS_DECLARE_PURE
  // In the function table only; not reachable through IDispatch.
  virtual HRESULT vms_setmultidisplay(LONG flag, LONG* ret_val) = 0;

 protected:
  ~Ivms_ctrl() = default;
};

class Cvms_ctrl final : public Ivms_ctrl,
                        public IConnectionPointContainer,
                        public IControlWindow,
                        public IVmsScreenStats,
                        public Window {
 public:
  Cvms_ctrl();
  ~Cvms_ctrl() override;

  // IUnknown
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // IDispatch
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT, LCID, void** info) override;
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT* argErr) override;
  // IConnectionPointContainer
  HRESULT EnumConnectionPoints(void** out) override;
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override;
  // IControlWindow
  HRESULT CreateControlWindow(HWND parent, void* nativeParent, const RECT& rc, HWND* created) override;
  HRESULT DestroyControlWindow() override;
  HRESULT SetObjectRect(const RECT& rc) override;
  // IVmsScreenStats
  HRESULT GetScreenStats(LONG screen, VmsScreenStats* out) override;

  // Ivms_ctrl
#define VMS_DECLARE_OVERRIDE(id, name, params) HRESULT name params override;
  VMS_METHOD_LIST(VMS_DECLARE_OVERRIDE)
#undef VMS_DECLARE_OVERRIDE
  HRESULT vms_setmultidisplay(LONG flag, LONG* ret_val) override;

  // vms_connect with the choice whether the session retries a failed or lost connection by
  // itself (vms_connect: it does). For controls built on this one.
  LONG ConnectSite(LONG site, BSTR addr, LONG port, BSTR id, BSTR pwd, LONG type, LONG mode, bool retries);
  // The site's address as resolved for its connection ("a.b.c.d"), empty before.
  std::string ResolvedAddress(LONG site);
  // A copy of the status record of a site's channel as the device last reported it
  // (cleaned for its version and mode); false without engine or with an index out of range.
  bool ChannelStatusRecord(LONG site, LONG ch, vmsproto::StatusRecord* out);
  // Writes the display's snapshot as a BMP file now, on the window's thread, with the
  // time stamp of t and dlsFlag (none when both are 0). 0 once the file is whole, -1 when
  // nothing was written.
  LONG WriteSnapshotNow(const std::u16string& path, LONG t, LONG dlsFlag);
  // A status text drawn over the view (line 0 or 1); 0, -1 without display or for another
  // line.
  LONG ShowStatusText(LONG line, const std::u16string& text);
  // The pictures' size in their screens (CVmsDisplay::SetPictureScale); 0, -1 without
  // display or for another value.
  LONG SetPictureScale(LONG percent);
  // The recorded position a site's channel's latest sender report gave: its Unix seconds,
  // its milliseconds (-1 when the report's are not a millisecond) and when the report came
  // (GetTickCount64). False without engine, with an index out of range or before a report.
  bool PlaybackPosition(LONG site, LONG ch, int64_t* seconds, int* milliseconds, uint64_t* tick);
  // The access units and their bytes a site's channel has received since the site was
  // made; false without engine or with an index out of range.
  bool ReceivedCounts(LONG site, LONG ch, uint64_t* units, uint64_t* bytes);
  // The access units queued for a site's channel, for a control built on this one that
  // writes them to a file itself: the oldest one taken into out (its length; -1 when none
  // was taken: none queued, no engine, an index out of range), the bytes still queued, and
  // all of them dropped (false without engine or with an index out of range).
  int PopQueuedFrame(LONG site, LONG ch, uint8_t* out, size_t cap, uint32_t* rtpTime = nullptr);
  size_t QueuedFrameBytes(LONG site, LONG ch);
  bool DropQueuedFrames(LONG site, LONG ch);

  // Event firing; each returns the result of the last sink's Invoke, 0 without sinks.
  HRESULT FireCtrlEvent(LONG code, LONG site, LONG p1, LONG p2, LONG p3, LONG p4);
  HRESULT FireCtrlClick(LONG x, LONG y);
  HRESULT FireCtrlDblClick(LONG x, LONG y);

  int LockCountAtCreate() const { return m_nLockCountAtCreate; }
  // The engine and the display while the window exists, for tests. On the window's thread,
  // which alone changes them: no lock.
  CVmsNetEngine* EngineForTest() NO_THREAD_SAFETY_ANALYSIS { return m_pEngine.get(); }
  CVmsDisplay* DisplayForTest() NO_THREAD_SAFETY_ANALYSIS { return m_pDisplay.get(); }

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  LRESULT OnCreate();
  LRESULT OnDestroy();
  LRESULT OnStatus(WPARAM wParam, LPARAM lParam);
  LRESULT OnReply(UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT OnSize();
  LRESULT OnMouse(UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT OnCapture(WPARAM wParam, LPARAM lParam);
  void SetCursorShape(int shape);
  // After a site's login that follows a lost connection: the live video of the channels
  // its screens show and the device audio that was on, asked for again.
  void AskAgainAfterReconnect(int site);
  // The site's screens show its pictures (live) or the idle picture (not live).
  void SetScreensLive(int site, bool live);

  class DisplayLink;
  friend class DisplayLink;

  // A command through its descriptor (command_table.h): its arguments in the method's
  // order; minVersion is what a form of the command needs beyond the command itself. 0,
  // -1 for a site or channel out of range or without engine, -32 for an older device.
  LONG Command(LocalCommandCode code, LONG site, std::initializer_list<int64_t> args, int minVersion = 0);
  // The site's device protocol version now; -1 without engine or with a bad site.
  int ProtocolVersion(LONG site);
  LONG SendCommand(LocalCommand& cmd, int minVersion = 0);
  LONG StateByte(LONG site, LONG ch, int what);
  // The playback time of a site's channel's latest sender report (year 0 before one) and
  // when it came; false without engine or with an index out of range.
  bool LatestReport(LONG site, LONG ch, SystemTime* time, uint64_t* tick);

  std::atomic<ULONG> m_refs{0};
  ConnectionPoint m_events;
  // Methods run on any thread: they use the child objects under the shared lock, and
  // WM_DESTROY takes the objects away under the exclusive lock.
  mutable SharedMutex m_objectsLock;
  std::unique_ptr<CMMTimer> m_pTimer GUARDED_BY(m_objectsLock);
  std::unique_ptr<CVmsNetEngine> m_pEngine GUARDED_BY(m_objectsLock);
  std::unique_ptr<CVmsDisplay> m_pDisplay GUARDED_BY(m_objectsLock);
  std::unique_ptr<DisplayLink> m_displayLink GUARDED_BY(m_objectsLock);  // what the display uses of this control
  // The widget that shows the frames, made in the container's widget when there is one.
  // Created and deleted on the window's thread; the render thread reaches it under the lock.
  Mutex m_renderWndLock;
  RenderWidget* m_pRenderWnd GUARDED_BY(m_renderWndLock) = nullptr;
  void* m_nativeParent = nullptr;
  int m_nLockCountAtCreate = 0;
  // Snapshot requests (vms_capture) waiting for the window thread, oldest first, each with
  // its own path and time; at most kMaxCaptureRequests. A message posted per request has
  // the window thread write them in turn (m_capturing while it does, window thread only).
  struct CaptureRequest {
    uint64_t id = 0;
    std::u16string path;  // at most 259 characters
    int32_t t = 0;
    LONG dlsFlag = 0;
  };
  static constexpr size_t kMaxCaptureRequests = 16;
  Mutex m_captureLock;
  std::deque<CaptureRequest> m_captureRequests GUARDED_BY(m_captureLock);
  uint64_t m_captureSerial GUARDED_BY(m_captureLock) = 0;
  bool m_capturing = false;
  std::atomic<LONG> m_nIps{0};
  std::atomic<LONG> m_nOemVariant{0};
  std::atomic<LONG> m_nTimeFormat{0};
  std::shared_ptr<CAudioTalk> m_talk;
  // Per site: the engine retries a lost connection and has not logged in again since
  // (window thread only).
  bool m_siteLost[kMaxSites] = {};
  // Per site: the channels whose device audio is switched on, bit n for channel n.
  std::array<std::atomic<uint32_t>, kMaxSites> m_audioOn{};
  std::shared_ptr<CWaveIn> m_waveIn;
};

}  // namespace vms
