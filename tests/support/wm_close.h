// Closing a window as a window manager does (Alt+F4, the title bar's close) on a test's X
// server, which runs none: the WM_DELETE_WINDOW message of its WM_PROTOCOLS. Link
// PkgConfig::XCB.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace testing_support {

// window: the decimal id (as xdotool prints it). False when the X server cannot be reached.
inline bool CloseAsTheWindowManager(const std::string& window) {
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(x) != 0) {
    xcb_disconnect(x);
    return false;
  }
  const auto atom = [x](const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = XCB_ATOM_NONE;
    if (reply != nullptr) a = reply->atom;
    free(reply);
    return a;
  };
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = static_cast<xcb_window_t>(std::strtoul(window.c_str(), nullptr, 10));
  message.type = atom("WM_PROTOCOLS");
  message.data.data32[0] = atom("WM_DELETE_WINDOW");
  message.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(x, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  // A round trip before the connection closes: the server drops a closed connection's
  // requests that it has not read yet, and under load that was the message itself.
  xcb_get_input_focus_reply_t* synced = xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr);
  const bool sent = synced != nullptr;
  free(synced);
  xcb_disconnect(x);
  return sent;
}

}  // namespace testing_support
