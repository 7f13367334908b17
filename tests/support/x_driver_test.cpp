// The journeys' X driver on an X server of the test's own (Xvfb): the windows it finds and
// the places it tells are those xdotool finds and tells for the same command lines, and
// the keys, buttons and pointer moves it sends reach a window as typed and clicked.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/command_output.h"
#include "tests/support/x_driver.h"
#include "tests/support/xvfb.h"

namespace {

using testing_support::RunXdo;
using testing_support::XdoOutput;

class XDriverTest : public testing::Test {
 protected:
  void SetUp() override {
    xdotool_ = testing_support::FindOnPath("xdotool");
    if (xdotool_.empty()) GTEST_SKIP() << "xdotool is missing";
    dir_ = testing::TempDir() + "x-driver-" + std::to_string(getpid());
    std::filesystem::create_directories(dir_);
    std::string error;
    ASSERT_TRUE(server_.Start(dir_ + "/xvfb.log", &error)) << error;
    setenv("DISPLAY", server_.Display().c_str(), 1);
    c_ = xcb_connect(server_.Display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(c_), 0);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }

  void TearDown() override {
    testing_support::XDriver::Release();
    if (c_ != nullptr) xcb_disconnect(c_);
    server_.Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A window of this client with a title, a class, a process id and the input events.
  uint32_t Window(uint32_t parent, int x, int y, int w, int h, const std::string& title, const std::string& cls,
                  uint32_t pid, bool mapped) {
    const uint32_t id = xcb_generate_id(c_);
    const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
                          XCB_EVENT_MASK_BUTTON_RELEASE;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, parent, static_cast<int16_t>(x), static_cast<int16_t>(y),
                      static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    if (!title.empty()) {
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, Atom("UTF8_STRING"), 8,
                          static_cast<uint32_t>(title.size()), title.data());
    }
    if (!cls.empty()) {
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                          static_cast<uint32_t>(cls.size()), cls.data());
    }
    if (pid != 0) xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    if (mapped) xcb_map_window(c_, id);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    return id;
  }

  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t a = r->atom;
    free(r);
    return a;
  }

  std::string Xdotool(const std::string& args) {
    return testing_support::CommandOutput(xdotool_ + " " + args + " 2>/dev/null");
  }

  // The key syms and modifier states of the key presses that reached this client, in order,
  // and the buttons pressed with where (root x, y): read until count of them arrived.
  struct Received {
    std::vector<std::pair<uint32_t, uint16_t>> keys;
    std::vector<std::pair<int, std::pair<int, int>>> buttons;
    std::vector<uint32_t> times;  // the server's times of the button presses, in ms
  };
  Received Read(size_t keys, size_t buttons) {
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, xcb_get_setup(c_)->min_keycode,
                                     static_cast<uint8_t>(xcb_get_setup(c_)->max_keycode - xcb_get_setup(c_)->min_keycode + 1)),
        nullptr);
    Received r;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         (r.keys.size() < keys || r.buttons.size() < buttons) && std::chrono::steady_clock::now() < deadline;) {
      xcb_generic_event_t* e = xcb_poll_for_event(c_);
      if (e == nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      if ((e->response_type & 0x7F) == XCB_KEY_PRESS) {
        const auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
        const int level = (k->state & XCB_MOD_MASK_SHIFT) ? 1 : 0;
        const uint32_t sym =
            xcb_get_keyboard_mapping_keysyms(map)[(k->detail - xcb_get_setup(c_)->min_keycode) * map->keysyms_per_keycode + level];
        r.keys.emplace_back(sym, k->state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
      } else if ((e->response_type & 0x7F) == XCB_BUTTON_PRESS) {
        const auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
        r.buttons.push_back({b->detail, {b->root_x, b->root_y}});
        r.times.push_back(b->time);
      }
      free(e);
    }
    free(map);
    return r;
  }

  std::string xdotool_;
  std::string dir_;
  testing_support::XvfbServer server_;
  xcb_connection_t* c_ = nullptr;
  uint32_t root_ = 0;
};

// The command lines the journeys read answers from print what xdotool prints: the root,
// named and unnamed windows, mapped and not, nested, a UTF-8 title, case ignored.
TEST_F(XDriverTest, FindsAndPlacesWindowsAsXdotoolDoes) {
  const uint32_t main = Window(root_, 40, 30, 500, 400, "Quelm Pro", std::string("quelm\0Quelm\0", 12), 4242, true);
  const uint32_t inner = Window(main, 10, 20, 100, 80, "", "", 0, true);
  Window(inner, 5, 6, 20, 10, "", "", 0, true);
  Window(root_, 0, 0, 300, 200, "Quelm Pro", "", 0, false);
  const uint32_t russian = Window(root_, 600, 500, 200, 100, "Время", std::string("quelm\0Quelm\0", 12), 0, true);
  Window(root_, 700, 100, 50, 50, "Quelm Pro - Multi Monitor1", "", 0, true);
  // A title beyond Latin-1 as Xlib sets it for Qt: compound text (here ISO 8859-5), and
  // the same title in UTF-8 beside it.
  const uint32_t compound = Window(root_, 100, 700, 80, 40, "", "", 0, true);
  const std::string iso = "\x1b\x2d\x4c\xbf\xde\xd8\xe1\xda";  // "Поиск"
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, compound, XCB_ATOM_WM_NAME, Atom("COMPOUND_TEXT"), 8,
                      static_cast<uint32_t>(iso.size()), iso.data());
  const std::string utf8 = "Поиск";
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, compound, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 8,
                      static_cast<uint32_t>(utf8.size()), utf8.data());
  Window(main, 200, 200, 30, 30, "", "", 0, false);

  const std::vector<std::string> lines = {
      "search --name '^Quelm Pro$'",
      "search --onlyvisible --name '^Quelm Pro$'",
      "search --onlyvisible --name '.*'",
      "search --name '.*'",
      "search --onlyvisible --classname quelm",
      "search --onlyvisible --name '^QUELM PRO - multi monitor1$'",
      "search --onlyvisible --name '^Время$'",
      "search --onlyvisible --name '^Поиск$'",
      "search --name 'nothing of the kind'",
      "getwindowgeometry --shell " + std::to_string(main),
      "getwindowgeometry --shell " + std::to_string(inner),
      "getwindowgeometry --shell " + std::to_string(russian),
      "getwindowpid " + std::to_string(main),
      "getwindowpid " + std::to_string(russian),
  };
  for (const std::string& line : lines) {
    std::string driver;
    std::vector<std::string> words;
    std::vector<testing_support::xdo_line::Step> steps;
    testing_support::XDriver* x = testing_support::XDriver::Current();
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(testing_support::xdo_line::Split(line, &words)) << line;
    ASSERT_TRUE(testing_support::xdo_line::Parse(*x, words, &steps)) << line << ": left to xdotool";
    testing_support::xdo_line::RunSteps(*x, steps, &driver);
    EXPECT_EQ(driver, Xdotool(line)) << line;
  }

  // The titles beyond Latin-1 are found, whichever form they are in.
  EXPECT_EQ(XdoOutput("search --onlyvisible --name '^Поиск$'"), std::to_string(compound) + "\n");
  EXPECT_EQ(XdoOutput("search --onlyvisible --name '^Время$'"), std::to_string(russian) + "\n");

  // The window given the keyboard is the one both tell.
  EXPECT_TRUE(RunXdo("windowfocus --sync " + std::to_string(russian)));
  EXPECT_EQ(XdoOutput("getwindowfocus"), std::to_string(russian) + "\n");
  EXPECT_EQ(Xdotool("getwindowfocus"), std::to_string(russian) + "\n");
  // A window that is gone fails, and stops the line.
  EXPECT_FALSE(RunXdo("windowraise 12345 windowfocus --sync " + std::to_string(main)));
  EXPECT_EQ(XdoOutput("getwindowfocus"), std::to_string(russian) + "\n");
}

// Keys, chords, typed text, clicks and a double click reach the focused window as sent.
TEST_F(XDriverTest, KeysTextAndClicksReachTheWindow) {
  const uint32_t w = Window(root_, 0, 0, 400, 300, "Typed", "", 0, true);
  ASSERT_TRUE(RunXdo("windowfocus --sync " + std::to_string(w) + " type --delay 1 'Ab-/1 z'"));
  ASSERT_TRUE(RunXdo("key --clearmodifiers ctrl+a alt+m Down Return"));
  ASSERT_TRUE(RunXdo("mousemove --sync 30 40 click 1 mousemove 50 60 click --repeat 2 --delay 10 3"));
  ASSERT_TRUE(RunXdo("mousemove --sync 70 80 mousedown 1 sleep 0.01 mousemove 90 100 mouseup 1"));
  // Two clicks of their own at one place: no double click.
  ASSERT_TRUE(RunXdo("mousemove 110 120 click 1"));
  ASSERT_TRUE(RunXdo("mousemove 110 120 click 1"));
  const Received r = Read(14, 6);
  const uint16_t shift = XCB_MOD_MASK_SHIFT, ctrl = XCB_MOD_MASK_CONTROL, alt = XCB_MOD_MASK_1;
  const std::vector<std::pair<uint32_t, uint16_t>> keys = {
      {0xFFE1, 0}, {'A', shift}, {'b', 0}, {'-', 0}, {'/', 0}, {'1', 0}, {' ', 0}, {'z', 0},  // typed
      {0xFFE3, 0}, {'a', ctrl}, {0xFFE9, 0}, {'m', alt}, {0xFF54, 0}, {0xFF0D, 0}};         // chords
  EXPECT_EQ(r.keys, keys);
  const std::vector<std::pair<int, std::pair<int, int>>> buttons = {
      {1, {30, 40}}, {3, {50, 60}}, {3, {50, 60}}, {1, {70, 80}}, {1, {110, 120}}, {1, {110, 120}}};
  EXPECT_EQ(r.buttons, buttons);
  ASSERT_EQ(r.times.size(), 6u);
  EXPECT_LT(r.times[2] - r.times[1], 400u) << "the double click";
  EXPECT_GE(r.times[5] - r.times[4], 400u) << "two clicks taken for a double click";
}

// Lines with what the driver does not run go to xdotool, whose answer counts.
TEST_F(XDriverTest, OtherLinesGoToXdotool) {
  const uint32_t w = Window(root_, 10, 10, 100, 100, "Other", "", 0, true);
  EXPECT_EQ(XdoOutput("getwindowname " + std::to_string(w)), "Other\n");
  EXPECT_TRUE(RunXdo("search --name '^Other$' windowraise"));
  EXPECT_FALSE(RunXdo("no-such-command"));
}

}  // namespace
