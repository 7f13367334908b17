// The main frame and the view as the client's core sees them.
//
// The core never calls into a window directly from its threads: the loader thread, the
// document and the event poller send the messages of messages.h to the two windows, and
// the platform's SendMessage carries them to the UI thread. There the frame's and the
// view's window procedures hand every message to DispatchFrameMessage or
// DispatchViewMessage, which unpack the arguments (texts and records copied) and call the
// handlers below. Only KillCycleTimer is a direct call, made from any thread. The loader
// thread is released from its send as soon as an event record or a bus statement is
// copied, and what the frame does with it opens no box (bus_sql.h, event_store.h): a
// failing sender never holds the bus.
#pragma once

#include <QString>

#include <cstdint>

#include "client/core/app/messages.h"
#include "client/core/bus/loopback_bus.h"
#include "platform/win/types.h"
#include "platform/win/window.h"

namespace client {

class CFrameHandlers {
 public:
  virtual ~CFrameHandlers() = default;

  // Choose the group to load and store its name with CYolProDoc::SetGroupName.
  virtual void OnOpenGroup() = 0;
  virtual void OnSetSelectPos(int splitMode, int firstPos) = 0;
  // positions: the 64 screen positions of the loaded layout, or nullptr.
  virtual void OnInitScreenPositions(const int32_t* positions) = 0;
  virtual void OnReconnectSites() = 0;
  virtual void OnTreeClear() = 0;
  virtual void OnTreeAddSite(const QString& name) = 0;
  virtual void OnTreeSiteNote(int site, const QString& note) = 0;
  virtual void OnTreeAddChannel(int site, const QString& name) = 0;
  virtual void OnTreeSiteState(int site, bool connected) = 0;
  virtual void OnTreeRemoveChannels(int site, const QString& name) = 0;
  virtual void OnLogStatus(int site, int code) = 0;
  virtual void OnLogChannel(int site, int channel, int code) = 0;
  virtual void OnWaitDialog(bool show, int textKind) = 0;
  virtual void OnRefreshHealth() = 0;
  virtual void OnHealthStatus(int site, const HealthSiteStatus& status) = 0;
  // Store the event: CEventStore::InsertEventRecord (event_store.h).
  virtual void OnEventDatagram(const EventDatagram& event) = 0;
  // Run the statement: CBusSqlRunner (bus_sql.h).
  virtual void OnEventLogSql(const QString& sql) = 0;
  virtual void OnGroupInfoSql(const QString& sql) = 0;
  virtual void OnTreePaneShow(bool show) = 0;
  // Forget the group name remembered for secondary monitor 1..3.
  virtual void OnMonitorClosed(int monitor) = 0;
  virtual void OnChannelVideoLoss(int site, int channel, bool on) = 0;
};

class CViewHandlers {
 public:
  virtual ~CViewHandlers() = default;

  virtual void OnSiteChannels(int site) = 0;
  // The site's channel names changed: the screens that show its channels are named again,
  // and nothing else is asked of the device.
  virtual void OnScreenNames(int site) = 0;
  virtual void OnRequestChannelNames(int site) = 0;
  virtual void OnSiteConnecting(int site) = 0;
  virtual void OnDeviceUnsupported() = 0;
  virtual void OnScreenClear() = 0;
  // Stops screen cycling. Called from any thread, the loader thread among them.
  virtual void KillCycleTimer() = 0;
};

// For the window procedures: true, with *result set, when msg is one of the frame's
// (the view's) messages and was handed to its handler; false for any other message.
bool DispatchFrameMessage(CFrameHandlers& frame, UINT msg, WPARAM wParam, LPARAM lParam,
                          LRESULT* result);
bool DispatchViewMessage(CViewHandlers& view, UINT msg, WPARAM wParam, LPARAM lParam,
                         LRESULT* result);

// The window of the platform layer that the core sends to: its messages go to the
// handlers through Dispatch, every other message to the default procedure.
template <class Handlers, bool (*Dispatch)(Handlers&, UINT, WPARAM, LPARAM, LRESULT*)>
class HandlerWindow : public Window {
 public:
  explicit HandlerWindow(Handlers& handlers) : m_handlers(handlers) {}
  ~HandlerWindow() override {
    if (Handle()) Destroy();
  }
  LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
    LRESULT result = 0;
    if (Dispatch(m_handlers, msg, w, l, &result)) return result;
    return Window::WindowProc(msg, w, l);
  }

 private:
  Handlers& m_handlers;
};
using FrameMessageWindow = HandlerWindow<CFrameHandlers, DispatchFrameMessage>;
using ViewMessageWindow = HandlerWindow<CViewHandlers, DispatchViewMessage>;

// Where the core sends: the two windows and the view's direct call.
struct UiLinks {
  HWND frame = nullptr;
  HWND view = nullptr;
  CViewHandlers* viewCalls = nullptr;
  // The window that other processes reach through the published title: it takes only the
  // few integer-only messages meant for them. The frame when null.
  HWND title = nullptr;
};

// Senders of the messages that carry a text (as NUL-terminated UTF-16): in wParam, or in
// lParam with the site in wParam.
LRESULT SendTextMessage(HWND hwnd, UINT msg, const QString& text, LPARAM lParam = 0);
LRESULT SendSiteTextMessage(HWND hwnd, UINT msg, int site, const QString& text);

}  // namespace client
