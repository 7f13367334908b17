// The pointer, the keyboard and the window list of a test's X server, driven from the test
// process over one X connection (XTest for the input): what the journeys did with one
// xdotool process per step, in a fraction of the time. Run() takes xdotool's own command
// lines, for the commands the journeys use; a line with anything else is left to xdotool.
// Link PkgConfig::XCB and PkgConfig::XCB_XTEST (target vms_test_x_driver).
#pragma once

#include <poll.h>
#include <regex.h>
#include <stdlib.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/command_output.h"
#include "tests/support/xvfb.h"

namespace testing_support {

// A window's place on the screen: its top-left corner in root coordinates and its size.
struct XPlace {
  int x = 0, y = 0, width = 0, height = 0;
};

// Which windows a search returns; the fields compared are those of xdotool's search.
struct XQuery {
  std::string pattern;  // an extended regular expression, case ignored
  bool name = false;       // WM_NAME (a window without one counts as "")
  bool classname = false;  // WM_CLASS, its instance part
  bool className = false;  // WM_CLASS, its class part
  bool onlyVisible = false;
};

class XDriver {
 public:
  XDriver(const XDriver&) = delete;
  XDriver& operator=(const XDriver&) = delete;
  ~XDriver() { xcb_disconnect(c_); }

  // The driver of the display $DISPLAY names, connected on first use and kept for the
  // following calls: a new one when $DISPLAY names another display or the server went
  // away. Null when the server cannot be reached or has no XTest.
  static XDriver* Current() {
    const char* env = getenv("DISPLAY");
    const std::string display = env != nullptr ? env : "";
    std::unique_ptr<XDriver>& held = Held();
    if (held && (held->display_ != display || !held->Alive())) held.reset();
    if (!held && !display.empty()) {
      std::unique_ptr<XDriver> d(new XDriver(display));
      if (d->Usable()) held = std::move(d);
    }
    return held.get();
  }

  // Closes the kept connection, as a test does before its server stops.
  static void Release() { Held().reset(); }

  // The windows matching query in the order xdotool lists them: the root, then level by
  // level below each window, children bottom to top.
  std::vector<uint32_t> Search(const XQuery& query) {
    std::vector<uint32_t> found;
    regex_t re;
    if (regcomp(&re, query.pattern.c_str(), REG_EXTENDED | REG_ICASE | REG_NOSUB) != 0) return found;
    if (Matches(root_, query, re)) found.push_back(root_);
    SearchBelow(root_, query, re, &found);
    regfree(&re);
    return found;
  }

  // A window's place as xdotool's getwindowgeometry tells it: a window inside another one
  // has its offset within its parent counted twice there, and so here.
  bool Place(uint32_t window, XPlace* place) {
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
    xcb_query_tree_reply_t* t = xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr);
    bool ok = g != nullptr && t != nullptr;
    if (ok) {
      place->x = g->x;
      place->y = g->y;
      place->width = g->width;
      place->height = g->height;
      if (t->parent != t->root) {
        xcb_translate_coordinates_reply_t* r =
            xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, t->root, g->x, g->y), nullptr);
        ok = r != nullptr;
        if (ok) {
          place->x = r->dst_x;
          place->y = r->dst_y;
        }
        free(r);
      }
    }
    free(g);
    free(t);
    return ok;
  }

  // The window that has the keyboard: the first of it and its ancestors that a window
  // manager marked (WM_STATE), else the window itself. False when no window has it.
  bool Focused(uint32_t* window) {
    uint32_t focus = RawFocus();
    if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT) return false;
    for (uint32_t w = focus; w != XCB_NONE;) {
      if (!Property(w, Atom("WM_STATE"), XCB_ATOM_ANY).empty()) {
        focus = w;
        break;
      }
      xcb_query_tree_reply_t* t = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
      w = t != nullptr ? t->parent : XCB_NONE;
      free(t);
    }
    *window = focus;
    return true;
  }

  // The process that owns a window, as it tells (_NET_WM_PID); 0 when it does not.
  uint32_t Pid(uint32_t window) {
    const std::string v = Property(window, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    uint32_t pid = 0;
    if (v.size() >= sizeof pid) std::memcpy(&pid, v.data(), sizeof pid);
    return pid;
  }

  // Gives a window the keyboard; with sync, waits up to 15 s for it to have it.
  bool Focus(uint32_t window, bool sync) {
    if (!Check(xcb_set_input_focus_checked(c_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME))) return false;
    for (const auto deadline = Clock::now() + std::chrono::seconds(15); sync && Clock::now() < deadline;) {
      if (RawFocus() == window) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // Raises a window above its siblings.
  bool Raise(uint32_t window) {
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    return Check(xcb_configure_window_checked(c_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above));
  }

  // Moves the pointer to x, y of the screen, as a mouse does; with sync, false unless it is
  // there now.
  bool MoveTo(int x, int y, bool sync) {
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<int16_t>(x),
                        static_cast<int16_t>(y), 0);
    xcb_query_pointer_reply_t* p = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
    const bool there = p != nullptr && (!sync || (p->root_x == x && p->root_y == y));
    free(p);
    return there;
  }

  // Presses or lets go of a mouse button where the pointer is.
  bool Button(int button, bool down) {
    if (button < 1 || button > 255) return false;
    xcb_test_fake_input(c_, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, static_cast<uint8_t>(button),
                        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    return Sync();
  }

  // Clicks a button repeat times, delayMs apart. A click where the last one was, with the
  // same button, waits until that one is longer ago than toolkits' double-click time (Qt's
  // is 400 ms): separate clicks stay separate clicks, as they were when each took a process
  // of its own. Repeats within one call are the double clicks.
  bool Click(int button, int repeat = 1, int delayMs = 100) {
    xcb_query_pointer_reply_t* p = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
    if (p == nullptr) return false;
    const int x = p->root_x, y = p->root_y;
    free(p);
    if (button == lastButton_ && std::abs(x - lastX_) <= 8 && std::abs(y - lastY_) <= 8) {
      std::this_thread::sleep_until(lastClick_ + std::chrono::milliseconds(kDoubleClickMs));
    }
    for (int n = 0; n < repeat; ++n) {
      if (n > 0) Pause(delayMs);
      if (!Button(button, true) || !Button(button, false)) return false;
    }
    lastClick_ = Clock::now();
    lastButton_ = button;
    lastX_ = x;
    lastY_ = y;
    return true;
  }

  // Whether a key of the keyboard gives the key sym (itself or with Shift).
  bool CanPress(uint32_t keysym) {
    const KeyOf k = Key(keysym);
    return k.code != 0 && (!k.shift || shift_ != 0);
  }

  // Presses the key syms of one chord in turn (with Shift where a sym needs it) and lets
  // them go in the reverse order. With clearModifiers the modifiers held before are let go
  // first and pressed again after.
  bool Chord(const std::vector<uint32_t>& keysyms, bool clearModifiers, int delayMs) {
    std::vector<uint8_t> held;
    if (clearModifiers) held = HeldModifiers();
    for (uint8_t code : held) Fake(XCB_KEY_RELEASE, code);
    std::vector<uint8_t> pressed;
    bool ok = true;
    for (uint32_t sym : keysyms) {
      const KeyOf k = Key(sym);
      if (k.code == 0) {
        ok = false;
        break;
      }
      if (k.shift && !std::count(pressed.begin(), pressed.end(), shift_)) {
        Fake(XCB_KEY_PRESS, shift_);
        pressed.push_back(shift_);
      }
      Fake(XCB_KEY_PRESS, k.code);
      pressed.push_back(k.code);
      ok = Sync();
      Pause(delayMs / 2);
    }
    for (auto code = pressed.rbegin(); code != pressed.rend(); ++code) Fake(XCB_KEY_RELEASE, *code);
    for (uint8_t code : held) Fake(XCB_KEY_PRESS, code);
    ok = Sync() && ok;
    Pause(delayMs / 2);
    return ok;
  }

  // Types text (UTF-8) key by key, delayMs per key.
  bool Type(const std::string& text, int delayMs) {
    for (uint32_t sym : TextKeysyms(text)) {
      if (!Chord({sym}, false, delayMs)) return false;
    }
    return true;
  }

  // Asks a window to close as a window manager does (WM_DELETE_WINDOW).
  bool Close(uint32_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom("WM_PROTOCOLS");
    message.data.data32[0] = Atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    return Check(xcb_send_event_checked(c_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                        reinterpret_cast<const char*>(&message)));
  }

  // The key syms of text's characters (UTF-8): Latin-1 as themselves, the rest as Unicode
  // syms, a line end as Return and a tab as Tab; none when text is no UTF-8.
  static std::vector<uint32_t> TextKeysyms(const std::string& text) {
    std::vector<uint32_t> syms;
    for (size_t i = 0; i < text.size();) {
      const auto b = static_cast<unsigned char>(text[i]);
      size_t extra = 0;
      uint32_t cp = b;
      if (b >= 0xF0 && b < 0xF8) {
        extra = 3;
        cp = b & 0x07u;
      } else if (b >= 0xE0) {
        extra = 2;
        cp = b & 0x0Fu;
      } else if (b >= 0xC0) {
        extra = 1;
        cp = b & 0x1Fu;
      } else if (b >= 0x80) {
        return {};
      }
      if (b >= 0xF8 || i + extra >= text.size()) return {};
      for (size_t k = 1; k <= extra; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0u) != 0x80u) return {};
        cp = (cp << 6) | (c & 0x3Fu);
      }
      i += extra + 1;
      syms.push_back(cp == '\n' ? 0xFF0Du : cp == '\t' ? 0xFF09u : cp < 0x100 ? cp : 0x01000000u + cp);
    }
    return syms;
  }

  // Held while a driver is used: one test thread at a time.
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct KeyOf {
    uint8_t code = 0;
    bool shift = false;
  };

  explicit XDriver(const std::string& display) : display_(display) {
    int screen = 0;
    c_ = xcb_connect(display.c_str(), &screen);
    if (xcb_connection_has_error(c_) != 0) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int n = 0; it.rem > 0 && n < screen; ++n) xcb_screen_next(&it);
    if (it.rem > 0) root_ = it.data->root;
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c_, &xcb_test_id);
    xtest_ = xtest != nullptr && xtest->present != 0;
    LoadKeyboard();
  }

  bool Usable() const { return xcb_connection_has_error(c_) == 0 && root_ != XCB_NONE && xtest_; }

  static std::unique_ptr<XDriver>& Held() {
    static std::unique_ptr<XDriver> held;
    return held;
  }

  // The server still answers: the connection has no error and nothing but events waits
  // on it (a server that went away leaves its end readable).
  bool Alive() {
    if (xcb_connection_has_error(c_) != 0) return false;
    pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) free(e);
    }
    return xcb_connection_has_error(c_) == 0;
  }

  static void Pause(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

  // A round trip: the server has handled every request sent before.
  bool Sync() {
    xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    free(r);
    return r != nullptr;
  }

  bool Check(xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_request_check(c_, cookie);
    free(error);
    return error == nullptr && xcb_connection_has_error(c_) == 0;
  }

  void Fake(uint8_t type, uint8_t code) {
    xcb_test_fake_input(c_, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }

  uint32_t RawFocus() {
    xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    const uint32_t focus = r != nullptr ? r->focus : XCB_NONE;
    free(r);
    return focus;
  }

  xcb_atom_t Atom(const char* name) {
    const auto known = atoms_.find(name);
    if (known != atoms_.end()) return known->second;
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r != nullptr ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(r);
    if (atom != XCB_ATOM_NONE) atoms_[name] = atom;
    return atom;
  }

  // A property's bytes (at most 64 KB), "" when the window has none; *type its type.
  std::string Property(uint32_t window, xcb_atom_t property, xcb_atom_t type, xcb_atom_t* typeOut = nullptr) {
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, property, type, 0, 16384), nullptr);
    std::string value;
    if (r != nullptr && r->type != XCB_ATOM_NONE) {
      value.assign(static_cast<const char*>(xcb_get_property_value(r)),
                   static_cast<size_t>(xcb_get_property_value_length(r)));  // in bytes
      if (typeOut != nullptr) *typeOut = r->type;
    }
    free(r);
    return value;
  }

  bool Matches(uint32_t window, const XQuery& query, const regex_t& re) {
    if (query.onlyVisible) {
      xcb_get_window_attributes_reply_t* a =
          xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr);
      const bool viewable = a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE;
      free(a);
      if (!viewable) return false;
    }
    auto match = [&](const std::string& s) { return regexec(&re, s.c_str(), 0, nullptr, 0) == 0; };
    if (query.name) {
      xcb_atom_t type = XCB_ATOM_NONE;
      std::string name = Property(window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, &type);
      if (type == XCB_ATOM_STRING) {
        name = Latin1ToUtf8(name);
      } else if (type != XCB_ATOM_NONE && type != Atom("UTF8_STRING")) {
        // Compound text (Xlib's form of a title beyond Latin-1): the same title as UTF-8
        // where the window gives it, as xdotool reads the compound text.
        const std::string utf8 = Property(window, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"));
        if (!utf8.empty()) name = utf8;
      }
      name = name.substr(0, name.find('\0'));
      if (match(name)) return true;
    }
    if (query.classname || query.className) {
      const std::string hint = Property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
      const size_t end = hint.find('\0');
      const std::string instance = hint.substr(0, end);
      const std::string cls = end == std::string::npos ? std::string() : hint.substr(end + 1, hint.find('\0', end + 1) - end - 1);
      if (query.classname && match(instance)) return true;
      if (query.className && match(cls)) return true;
    }
    return false;
  }

  // Level by level: the matching children of window, then those below each child.
  void SearchBelow(uint32_t window, const XQuery& query, const regex_t& re, std::vector<uint32_t>* found) {
    xcb_query_tree_reply_t* t = xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr);
    if (t == nullptr) return;
    const xcb_window_t* children = xcb_query_tree_children(t);
    const std::vector<uint32_t> below(children, children + xcb_query_tree_children_length(t));
    free(t);
    for (uint32_t child : below) {
      if (Matches(child, query, re)) found->push_back(child);
    }
    for (uint32_t child : below) SearchBelow(child, query, re, found);
  }

  static std::string Latin1ToUtf8(const std::string& s) {
    std::string out;
    for (unsigned char ch : s) {
      if (ch < 0x80) {
        out += static_cast<char>(ch);
      } else {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
      }
    }
    return out;
  }

  // The keyboard's keys, read once: each key sym with the key that gives it (levels 1
  // and 2, the second with Shift).
  void LoadKeyboard() {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const uint8_t first = setup->min_keycode, last = setup->max_keycode;
    xcb_get_keyboard_mapping_reply_t* r = xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, first, static_cast<uint8_t>(last - first + 1)), nullptr);
    if (r == nullptr) return;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
    const int per = r->keysyms_per_keycode;
    for (int level = 0; level < std::min(per, 2); ++level) {
      for (int code = first; code <= last; ++code) {
        const xcb_keysym_t sym = syms[(code - first) * per + level];
        if (sym != 0 && keys_.find(sym) == keys_.end()) keys_[sym] = KeyOf{static_cast<uint8_t>(code), level == 1};
      }
    }
    free(r);
    shift_ = Key(0xFFE1).code;  // Shift_L
    xcb_get_modifier_mapping_reply_t* m = xcb_get_modifier_mapping_reply(c_, xcb_get_modifier_mapping(c_), nullptr);
    if (m != nullptr) {
      const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(m);
      for (int i = 0; i < xcb_get_modifier_mapping_keycodes_length(m); ++i) {
        if (codes[i] != 0) modifiers_.push_back(codes[i]);
      }
      free(m);
    }
  }

  KeyOf Key(uint32_t keysym) const {
    const auto k = keys_.find(keysym);
    return k != keys_.end() ? k->second : KeyOf{};
  }

  // The modifier keys held down now.
  std::vector<uint8_t> HeldModifiers() {
    std::vector<uint8_t> held;
    xcb_query_keymap_reply_t* r = xcb_query_keymap_reply(c_, xcb_query_keymap(c_), nullptr);
    if (r == nullptr) return held;
    for (uint8_t code : modifiers_) {
      if ((r->keys[code / 8] >> (code % 8)) & 1) held.push_back(code);
    }
    free(r);
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    return held;
  }

  static constexpr int kDoubleClickMs = 500;

  std::string display_;
  Clock::time_point lastClick_{};
  int lastButton_ = 0, lastX_ = -1, lastY_ = -1;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  bool xtest_ = false;
  std::map<std::string, xcb_atom_t> atoms_;
  std::map<uint32_t, KeyOf> keys_;
  uint8_t shift_ = 0;
  std::vector<uint8_t> modifiers_;
};

// xdotool's command lines for the commands the journeys use, run by the driver.
namespace xdo_line {

// The words of a command line as the shell splits them: blanks apart, '...' and "..."
// quoted, \ escaping the next character outside single quotes. False on an open quote.
inline bool Split(const std::string& line, std::vector<std::string>* words) {
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char ch = line[i];
    if (ch == '\'') {
      const size_t end = line.find('\'', i + 1);
      if (end == std::string::npos) return false;
      word += line.substr(i + 1, end - i - 1);
      inWord = true;
      i = end;
    } else if (ch == '"') {
      size_t j = i + 1;
      for (; j < line.size() && line[j] != '"'; ++j) {
        if (line[j] == '\\' && j + 1 < line.size() && std::strchr("\"\\$`", line[j + 1]) != nullptr) ++j;
        if (line[j] == '$' || line[j] == '`') return false;
        word += line[j];
      }
      if (j >= line.size()) return false;
      inWord = true;
      i = j;
    } else if (ch == '\\') {
      if (i + 1 >= line.size()) return false;
      word += line[++i];
      inWord = true;
    } else if (ch == ' ' || ch == '\t' || ch == '\n') {
      if (inWord) words->push_back(word);
      word.clear();
      inWord = false;
    } else if (std::strchr("|&;<>()$`*?[]{}~#", ch) != nullptr && !inWord) {
      return false;  // the shell's own syntax: left to the shell
    } else {
      word += ch;
      inWord = true;
    }
  }
  if (inWord) words->push_back(word);
  return true;
}

// The key sym of one of xdotool's key names, 0 when this driver does not know it.
inline uint32_t KeysymOf(const std::string& name) {
  static const std::map<std::string, uint32_t> named = {
      {"Return", 0xFF0D}, {"Escape", 0xFF1B}, {"Tab", 0xFF09}, {"BackSpace", 0xFF08}, {"Delete", 0xFFFF},
      {"Home", 0xFF50}, {"Left", 0xFF51}, {"Up", 0xFF52}, {"Right", 0xFF53}, {"Down", 0xFF54},
      {"Prior", 0xFF55}, {"Page_Up", 0xFF55}, {"Next", 0xFF56}, {"Page_Down", 0xFF56}, {"End", 0xFF57},
      {"Insert", 0xFF63}, {"Menu", 0xFF67}, {"KP_Enter", 0xFF8D}, {"space", 0x20}, {"minus", 0x2D},
      {"plus", 0x2B}, {"period", 0x2E}, {"comma", 0x2C}, {"slash", 0x2F}, {"equal", 0x3D},
      {"Shift_L", 0xFFE1}, {"Shift_R", 0xFFE2}, {"Control_L", 0xFFE3}, {"Control_R", 0xFFE4},
      {"Meta_L", 0xFFE7}, {"Alt_L", 0xFFE9}, {"Alt_R", 0xFFEA}, {"Super_L", 0xFFEB},
      {"shift", 0xFFE1}, {"ctrl", 0xFFE3}, {"control", 0xFFE3}, {"meta", 0xFFE7}, {"alt", 0xFFE9},
      {"super", 0xFFEB}};
  const auto k = named.find(name);
  if (k != named.end()) return k->second;
  if (name.size() == 2 && name[0] == 'F' && name[1] >= '1' && name[1] <= '9') return 0xFFBEu + (name[1] - '1');
  if (name.size() == 3 && name[0] == 'F' && name[1] == '1' && name[2] >= '0' && name[2] <= '2')
    return 0xFFC7u + (name[2] - '0');
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) return static_cast<unsigned char>(name[0]);
  return 0;
}

inline bool Number(const std::string& s, long long* v) {
  if (s.empty() || s.size() > 12) return false;
  char* end = nullptr;
  *v = std::strtoll(s.c_str(), &end, 10);
  return *end == '\0';
}

inline const std::vector<std::string>& Commands() {
  static const std::vector<std::string> commands = {
      "search", "getwindowgeometry", "getwindowfocus", "getwindowpid", "windowfocus", "windowraise", "mousemove",
      "click",  "mousedown",         "mouseup",        "key",          "type",        "sleep"};
  return commands;
}
inline bool IsCommand(const std::string& w) {
  return std::find(Commands().begin(), Commands().end(), w) != Commands().end();
}

// One step of a command line, checked whole before any runs.
struct Step {
  std::string command;
  XQuery query;
  bool flag = false;  // --sync, --shell, --clearmodifiers
  long long a = 0, b = 0, repeat = 1, delay = -1;
  uint32_t window = 0;
  std::vector<std::vector<uint32_t>> chords;
  std::string text;
};

// The steps of a command line; false when it holds anything this driver does not run.
inline bool Parse(XDriver& x, const std::vector<std::string>& words, std::vector<Step>* steps) {
  size_t i = 0;
  auto window = [&](Step* s) {
    long long id = 0;
    if (i >= words.size() || !Number(words[i], &id) || id <= 0 || id > 0xFFFFFFFFLL) return false;
    s->window = static_cast<uint32_t>(id);
    ++i;
    return true;
  };
  while (i < words.size()) {
    Step s;
    s.command = words[i++];
    auto option = [&](const char* name) {
      if (i < words.size() && words[i] == name) {
        ++i;
        return true;
      }
      return false;
    };
    auto numberOption = [&](const char* name, long long* v) {
      if (i + 1 < words.size() && words[i] == name && Number(words[i + 1], v) && *v >= 0 && *v <= 600000) {
        i += 2;
        return true;
      }
      return false;
    };
    if (s.command == "search") {
      for (bool more = true; more;) {
        more = true;
        if (option("--onlyvisible")) {
          s.query.onlyVisible = true;
        } else if (option("--name")) {
          s.query.name = true;
        } else if (option("--classname")) {
          s.query.classname = true;
        } else if (option("--class")) {
          s.query.className = true;
        } else {
          more = false;
        }
      }
      if (i >= words.size() || words[i].rfind("--", 0) == 0) return false;
      s.query.pattern = words[i++];
      if (!s.query.name && !s.query.classname && !s.query.className)
        s.query.name = s.query.classname = s.query.className = true;
      if (i != words.size()) return false;  // windows handed on to a next command: xdotool's own
    } else if (s.command == "getwindowgeometry") {
      s.flag = option("--shell");
      if (!s.flag || !window(&s)) return false;
    } else if (s.command == "getwindowfocus") {
      // the window itself or its client, as xdotool without -f
    } else if (s.command == "getwindowpid" || s.command == "windowraise") {
      if (!window(&s)) return false;
    } else if (s.command == "windowfocus") {
      s.flag = option("--sync");
      if (!window(&s)) return false;
    } else if (s.command == "mousemove") {
      s.flag = option("--sync");
      if (i + 1 >= words.size() || !Number(words[i], &s.a) || !Number(words[i + 1], &s.b) || s.a < 0 || s.b < 0 ||
          s.a > 32767 || s.b > 32767) {
        return false;
      }
      i += 2;
    } else if (s.command == "click" || s.command == "mousedown" || s.command == "mouseup") {
      for (bool more = true; more && s.command == "click";) {
        more = numberOption("--repeat", &s.repeat) || numberOption("--delay", &s.delay);
      }
      if (i >= words.size() || !Number(words[i], &s.a) || s.a < 1 || s.a > 9) return false;
      ++i;
    } else if (s.command == "key" || s.command == "type") {
      for (bool more = true; more;) {
        more = numberOption("--delay", &s.delay);
        if (option("--clearmodifiers")) s.flag = more = true;
      }
      if (i >= words.size()) return false;
      for (; i < words.size() && !IsCommand(words[i]); ++i) {
        if (s.command == "type") {
          s.text += words[i];
          for (uint32_t sym : XDriver::TextKeysyms(words[i])) {
            if (!x.CanPress(sym)) return false;
          }
          if (XDriver::TextKeysyms(words[i]).empty() && !words[i].empty()) return false;
          continue;
        }
        std::vector<uint32_t> chord;
        std::string part;
        for (size_t start = 0; start <= words[i].size();) {
          const size_t plus = words[i].find('+', start);
          part = words[i].substr(start, plus == std::string::npos ? std::string::npos : plus - start);
          const uint32_t sym = KeysymOf(part);
          if (sym == 0 || !x.CanPress(sym)) return false;
          chord.push_back(sym);
          if (plus == std::string::npos) break;
          start = plus + 1;
        }
        s.chords.push_back(chord);
      }
      if (s.flag && s.command == "type") return false;  // not used: left to xdotool
    } else if (s.command == "sleep") {
      if (i >= words.size()) return false;
      char* end = nullptr;
      const double seconds = std::strtod(words[i].c_str(), &end);
      if (*end != '\0' || !(seconds >= 0 && seconds <= 60)) return false;
      s.a = static_cast<long long>(seconds * 1000);
      ++i;
    } else {
      return false;
    }
    steps->push_back(s);
  }
  return !steps->empty();
}

// Runs the steps as xdotool does: in turn, stopping at the first that fails. What
// xdotool prints goes to *out. False when a step failed.
inline bool RunSteps(XDriver& x, const std::vector<Step>& steps, std::string* out) {
  for (const Step& s : steps) {
    bool ok = true;
    if (s.command == "search") {
      const std::vector<uint32_t> found = x.Search(s.query);
      for (uint32_t w : found) *out += std::to_string(w) + "\n";
      ok = !found.empty();
    } else if (s.command == "getwindowgeometry") {
      XPlace p;
      ok = x.Place(s.window, &p);
      if (ok) {
        *out += "WINDOW=" + std::to_string(s.window) + "\nX=" + std::to_string(p.x) + "\nY=" + std::to_string(p.y) +
                "\nWIDTH=" + std::to_string(p.width) + "\nHEIGHT=" + std::to_string(p.height) + "\nSCREEN=0\n";
      }
    } else if (s.command == "getwindowfocus") {
      uint32_t w = 0;
      ok = x.Focused(&w);
      if (ok) *out += std::to_string(w) + "\n";
    } else if (s.command == "getwindowpid") {
      const uint32_t pid = x.Pid(s.window);
      ok = pid != 0;
      if (ok) *out += std::to_string(pid) + "\n";
    } else if (s.command == "windowfocus") {
      ok = x.Focus(s.window, s.flag);
    } else if (s.command == "windowraise") {
      ok = x.Raise(s.window);
    } else if (s.command == "mousemove") {
      ok = x.MoveTo(static_cast<int>(s.a), static_cast<int>(s.b), s.flag);
    } else if (s.command == "click") {
      ok = x.Click(static_cast<int>(s.a), static_cast<int>(std::max(1LL, s.repeat)),
                   static_cast<int>(s.delay < 0 ? 100 : s.delay));
    } else if (s.command == "mousedown" || s.command == "mouseup") {
      ok = x.Button(static_cast<int>(s.a), s.command == "mousedown");
    } else if (s.command == "key") {
      for (const auto& chord : s.chords) ok = ok && x.Chord(chord, s.flag, static_cast<int>(s.delay < 0 ? 12 : s.delay));
    } else if (s.command == "type") {
      ok = x.Type(s.text, static_cast<int>(s.delay < 0 ? 12 : s.delay));
    } else if (s.command == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(s.a));
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace xdo_line

// Runs an xdotool command line (its arguments, quoted as for the shell) on $DISPLAY: in
// this process when the driver runs every command of it, else with xdotool itself. What
// xdotool prints goes to *out (when given); true when every command succeeded.
inline bool RunXdo(const std::string& arguments, std::string* out = nullptr) {
  std::lock_guard<std::mutex> hold(XDriver::Lock());
  std::string printed;
  std::vector<std::string> words;
  std::vector<xdo_line::Step> steps;
  XDriver* x = XDriver::Current();
  bool ok = false;
  if (x != nullptr && xdo_line::Split(arguments, &words) && xdo_line::Parse(*x, words, &steps)) {
    ok = xdo_line::RunSteps(*x, steps, &printed);
  } else {
    static const std::string xdotool = FindOnPath("xdotool");
    if (xdotool.empty()) return false;
    printed = CommandOutput(xdotool + " " + arguments + " 2>/dev/null; echo \"=$?\"");
    const size_t status = printed.rfind('=');
    ok = status != std::string::npos && printed.compare(status, std::string::npos, "=0\n") == 0;
    if (status != std::string::npos) printed.erase(status);
  }
  if (out != nullptr) *out = printed;
  return ok;
}

// What an xdotool command line prints (as the shell's $(...) gives it).
inline std::string XdoOutput(const std::string& arguments) {
  std::string out;
  RunXdo(arguments, &out);
  return out;
}

}  // namespace testing_support
