/*
 * Turns the frame's and the view's messages into handler calls on the UI thread. Pointer arguments
 * become QString or record copies, and integers are narrowed through intptr_t. The frame's result
 * is 0 except for UM_REFRESH_HEALTH, and every view message returns 1. The Send helpers pass a
 * QString's UTF-16 buffer, which lives until the receiver has copied it or replied.
 */
#include "client/core/app/ui_links.h"

#include "platform/win/window.h"

namespace client {

namespace {

// The pointer is read up to its NUL and copied; a null pointer gives an empty text.
QString TextOf(uintptr_t value) {
  const auto* text = reinterpret_cast<const char16_t*>(value);
  return text != nullptr ? QString::fromUtf16(text) : QString();
}

// Through intptr_t so that a negative int sent in the wide parameter comes back negative.
int Int(uintptr_t value) { return static_cast<int>(static_cast<intptr_t>(value)); }

// The loader thread waits in its send while the frame handles what came off the bus; once
// the argument is copied it is released, so that the statement never holds the bus.
void ReleaseBusSender() {
  // Only a message sent from another thread gets a reply; the sender then returns from
  // SendMessage, so its buffers must be copied before this call.
  if (InSendMessage()) ReplyMessage(0);
}

}  // namespace

bool DispatchFrameMessage(CFrameHandlers& f, UINT msg, WPARAM w, LPARAM l, LRESULT* result) {
  LRESULT r = 0;
  switch (msg) {
    case UM_OPEN_GROUP: f.OnOpenGroup(); break;
    case UM_SET_SELECT_POS: f.OnSetSelectPos(Int(w), Int(static_cast<uintptr_t>(l))); break;
    case UM_INIT_SCREEN_POSITIONS: f.OnInitScreenPositions(reinterpret_cast<const int32_t*>(w)); break;
    case UM_RECONNECT_SITES: f.OnReconnectSites(); break;
    case UM_TREE_CLEAR: f.OnTreeClear(); break;
    case UM_TREE_ADD_SITE: f.OnTreeAddSite(TextOf(w)); break;
    case UM_TREE_SITE_NOTE: f.OnTreeSiteNote(Int(static_cast<uintptr_t>(l)), TextOf(w)); break;
    case UM_TREE_ADD_CHANNEL: f.OnTreeAddChannel(Int(w), TextOf(static_cast<uintptr_t>(l))); break;
    case UM_TREE_SITE_STATE: f.OnTreeSiteState(Int(w), l != 0); break;
    case UM_TREE_REMOVE_CHANNELS: f.OnTreeRemoveChannels(Int(w), TextOf(static_cast<uintptr_t>(l))); break;
    case UM_LOG_STATUS: f.OnLogStatus(Int(w), Int(static_cast<uintptr_t>(l))); break;
    case UM_LOG_CHANNEL: {
      const int v = Int(w);
      // wParam carries site*100+channel: 1203 gives site 12 and channel 3.
      f.OnLogChannel(v / 100, v % 100, Int(static_cast<uintptr_t>(l)));
      break;
    }
    case UM_WAIT_DIALOG: f.OnWaitDialog(w != 0, Int(static_cast<uintptr_t>(l))); break;
    case UM_REFRESH_HEALTH:
      f.OnRefreshHealth();
      r = 1;
      break;
    case UM_HEALTH_STATUS: {
      const auto* s = reinterpret_cast<const HealthSiteStatus*>(l);
      // The record is used in place, not copied, while the sender still waits.
      if (s != nullptr) f.OnHealthStatus(Int(w), *s);
      break;
    }
    case UM_EVENT_DATAGRAM: {
      const auto* e = reinterpret_cast<const EventDatagram*>(w);
      if (e != nullptr) {
        EventDatagram copy = *e;
        // The copy's text fields are ended at their last byte, so the handler never reads past
        // them even when the sender filled them completely.
        copy.siteName[sizeof copy.siteName - 1] = '\0';
        copy.time[sizeof copy.time - 1] = '\0';
        ReleaseBusSender();
        f.OnEventDatagram(copy);
      }
      break;
    }
    case UM_EVENTLOG_SQL:
    case UM_GROUPINFO_SQL: {
      const QString sql = TextOf(w);
      ReleaseBusSender();
      if (msg == UM_EVENTLOG_SQL) {
        f.OnEventLogSql(sql);
      } else {
        f.OnGroupInfoSql(sql);
      }
      break;
    }
    case UM_TREE_PANE_SHOW: f.OnTreePaneShow(w != 0); break;
    case UM_MONITOR_CLOSED: f.OnMonitorClosed(Int(w)); break;
    case UM_TREE_VIDEO_LOSS: {
      const auto v = static_cast<uintptr_t>(l);
      // The low word is the channel; a nonzero high word sets on.
      f.OnChannelVideoLoss(Int(w), LOWORD(v), HIWORD(v) != 0);
      break;
    }
    default:
      return false;
  }
  if (result != nullptr) *result = r;
  return true;
}

bool DispatchViewMessage(CViewHandlers& v, UINT msg, WPARAM w, LPARAM, LRESULT* result) {
  switch (msg) {
    case UM_SITE_CHANNELS: v.OnSiteChannels(Int(w)); break;
    case UM_SCREEN_NAMES: v.OnScreenNames(Int(w)); break;
    case UM_REQUEST_CHANNEL_NAMES: v.OnRequestChannelNames(Int(w)); break;
    case UM_SITE_CONNECTING: v.OnSiteConnecting(Int(w)); break;
    case UM_DEVICE_UNSUPPORTED: v.OnDeviceUnsupported(); break;
    case UM_SCREEN_CLEAR: v.OnScreenClear(); break;
    default:
      return false;
  }
  if (result != nullptr) *result = 1;
  return true;
}

LRESULT SendTextMessage(HWND hwnd, UINT msg, const QString& text, LPARAM lParam) {
  return SendMessage(hwnd, msg, reinterpret_cast<WPARAM>(text.utf16()), lParam);
}

LRESULT SendSiteTextMessage(HWND hwnd, UINT msg, int site, const QString& text) {
  return SendMessage(hwnd, msg, static_cast<WPARAM>(static_cast<intptr_t>(site)),
                     reinterpret_cast<LPARAM>(text.utf16()));
}

}  // namespace client
