// QuelmPro_Search on an X server that the test starts (Xvfb), against a simulated recorder
// of four channels, driven by the right-click menu as an operator would (xdotool): its
// "Video size" submenu shows the pictures of the four screens at 50 %, 100 % and 200 % of
// their size, centred on black, and "Same as control" fills the screens again, followed on
// the screens' pixels; Remote Setup and the microphone stay greyed outside live view. The
// window is sized by its corner and edges, shows its About box and keeps its size.
#include "tests/search/search_xvfb_fixture.h"

namespace search_xvfb {
namespace {

class MenusOnXvfb : public SearchOnXvfb {
 protected:
  // The inside of screen k of the four (within its 2-pixel border) and its middle, where
  // the control centres the picture.
  static QRect Screen(int k) {
    const int w = kVideo.width() / 2, h = kVideo.height() / 2;
    return QRect(kVideo.left() + (k % 2) * w + 2, kVideo.top() + (k / 2) * h + 2, w - 4, h - 4);
  }
  static QPoint Middle(int k) {
    const QRect r = Screen(k);
    return QPoint(r.left() + r.width() / 2, r.top() + r.height() / 2);
  }
  static bool Black(QRgb p) { return qRed(p) < 16 && qGreen(p) < 16 && qBlue(p) < 16; }

  // The right-click menu on screen 1, its "Video size" submenu open (the second item, as
  // the keys reach it), and the keys that follow in it.
  void VideoSize(const std::string& keys, const std::string& artifact = {}) {
    const size_t before = Windows().size();
    const QPoint at = Middle(1);
    Xdo("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 3");
    ASSERT_TRUE(WaitFor([&] { return Windows().size() > before; })) << "no menu";
    Xdo("key Down Down Right");
    ASSERT_TRUE(WaitFor([&] { return Windows().size() > before + 1; })) << "no video size menu";
    if (!artifact.empty()) SaveArtifact(artifact);
    Xdo("key " + keys);
    ASSERT_TRUE(WaitFor([&] { return Windows().size() == before; })) << "the menu stays";
  }

  // The share of black pixels on a horizontal and a vertical line through screen k's
  // middle, at distances from the middle given by dx and dy.
  static bool BlackAt(const QImage& shot, int k, int dx, int dy) { return Black(shot.pixel(Middle(k) + QPoint(dx, dy))); }
  // Colours around screen k's middle: the clip's pattern has many.
  static size_t MiddleColours(const QImage& shot, int k, int half) {
    std::set<QRgb> colours;
    const QPoint m = Middle(k);
    for (int y = -half; y <= half; y += 3)
      for (int x = -half; x <= half; x += 3) colours.insert(shot.pixel(m + QPoint(x, y)));
    return colours.size();
  }
  // Black pixels along the inside edges of screen k, as a share of those looked at.
  static double BlackEdges(const QImage& shot, int k) {
    const QRect r = Screen(k).adjusted(3, 30, -3, -30);  // clear of the channel's name
    int black = 0, all = 0;
    for (int y = r.top(); y <= r.bottom(); y += 4, all += 2)
      black += Black(shot.pixel(r.left(), y)) + Black(shot.pixel(r.right(), y));
    return double(black) / all;
  }
};

TEST_F(MenusOnXvfb, TheVideoSizesFromTheRightClickMenu) {
  StartProgram();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(DayShown()) << "the time line shows no recordings";
  Click(kPlay);
  ASSERT_TRUE(TilesMove({0, 1, 2, 3}, {})) << "not every screen plays";
  // Filling its screen, the picture reaches the screen's edges.
  for (int k = 0; k < 4; ++k) EXPECT_LT(BlackEdges(shot_, k), 0.1) << k;

  // 50 %: the 352 x 288 picture in 176 x 144 at each screen's middle, black around it, and
  // playing on.
  VideoSize("Down Return", "search_menus_video_size_menu.png");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitFor([&] {
    shot_ = Grab();
    for (int k = 0; k < 4; ++k) {
      if (!BlackAt(shot_, k, -100, 0) || !BlackAt(shot_, k, 100, 0) || !BlackAt(shot_, k, 0, -85) ||
          !BlackAt(shot_, k, 0, 85) || MiddleColours(shot_, k, 60) < 40)
        return false;
    }
    return true;
  })) << "the pictures are not at half their size";
  SaveArtifact("search_menus_video_50.png");
  const QImage half = shot_;
  ASSERT_TRUE(WaitFor([&] {
    shot_ = Grab();
    return !SameArea(half, shot_, QRect(Middle(0) - QPoint(60, 50), Middle(0) + QPoint(60, 50)));
  })) << "the half-size picture does not move";

  // Paused, the same picture at 100 % and at 200 %: what lies at d from the middle at
  // 100 % lies at 2d at 200 %.
  Click(kPlay);
  ASSERT_TRUE(WaitFor([&] {
    const QImage a = Grab();
    std::this_thread::sleep_for(milliseconds(500));
    shot_ = Grab();
    return SameArea(a, shot_, Screen(0));
  })) << "the pause does not hold the picture";
  VideoSize("Down Down Return");
  ASSERT_FALSE(HasFatalFailure());
  // 100 %: 352 wide in the screen's 402 (black strips of 25 at the sides).
  ASSERT_TRUE(WaitFor([&] {
    shot_ = Grab();
    return BlackAt(shot_, 0, -190, 0) && BlackAt(shot_, 0, 190, 0) && !BlackAt(shot_, 0, -170, 0) &&
           BlackEdges(shot_, 0) > 0.9;
  })) << "the picture is not at its own size";
  SaveArtifact("search_menus_video_100.png");
  const QImage actual = shot_;
  VideoSize("Down Down Down Return");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitFor([&] {
    shot_ = Grab();
    return BlackEdges(shot_, 0) < 0.1 && !BlackAt(shot_, 0, -190, 0);
  })) << "the picture is not at twice its size";
  SaveArtifact("search_menus_video_200.png");
  const QImage twice = shot_;
  int same = 0, all = 0;
  const QPoint m = Middle(0);
  for (int dy = -50; dy <= 50; dy += 5)
    for (int dx = -50; dx <= 50; dx += 5, ++all) {
      const QRgb a = actual.pixel(m + QPoint(dx, dy)), b = twice.pixel(m + QPoint(2 * dx, 2 * dy));
      same += std::abs(qRed(a) - qRed(b)) < 24 && std::abs(qGreen(a) - qGreen(b)) < 24 &&
              std::abs(qBlue(a) - qBlue(b)) < 24;
    }
  EXPECT_GT(same, all * 8 / 10) << same << " of " << all << " points of the 100 % picture at twice the distance";

  // Same as control: each picture fills its screen again.
  VideoSize("Return");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitFor([&] {
    shot_ = Grab();
    for (int k = 0; k < 4; ++k)
      if (BlackEdges(shot_, k) > 0.1 || SameArea(twice, shot_, QRect(m - QPoint(50, 50), m + QPoint(50, 50))))
        return false;
    return true;
  })) << "the pictures do not fill their screens again";
  SaveArtifact("search_menus_video_same.png");
  EXPECT_NE(Log().find("video size"), std::string::npos);
}

// The window without a caption: dragged larger by its bottom-right corner, its controls
// follow (the video area grows, Exit stays at the right edge); Alt+Space opens its system
// menu with the About box; on Exit the size it had is kept as "cx" and "cy".
TEST_F(MenusOnXvfb, SizedByItsCornerWithAnAboutBoxAndTheSizeKept) {
  const fs::path home = root_ / "home";
  fs::create_directories(home);
  StartProgram({"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string()}, 0);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitFor([&] { return !Windows().empty() && Log().find("mode 3") != std::string::npos; }))
      << "no idle program";
  // The corner dragged 150 right and 100 down: 1174 x 868.
  Xdo("mousemove --sync 1022 766 mousedown 1");
  Xdo("mousemove --sync 1100 820");
  Xdo("mousemove --sync 1172 866 mouseup 1");
  ASSERT_TRUE(WaitFor([&] { return Log().find("window sized to 1174x868") != std::string::npos; }))
      << "the corner does not size the window";
  // The window's right part moved with its edge: the frame's panel edge, the Exit button.
  ASSERT_TRUE(WaitFor([&] {
    shot_ = Grab();
    // The video area's panel now reaches 150 pixels further; below the old window nothing
    // of the desktop's black is left where the window grew.
    return shot_.pixel(1174 - 5, 868 - 5) != shot_.pixel(1300, 950) && shot_.pixel(1100, 800) != shot_.pixel(1300, 950);
  })) << "the window is not drawn at its new size";
  SaveArtifact("search_sized_by_corner.png");
  // The bottom edge alone sizes only the height, and never below 768.
  Xdo("mousemove --sync 600 867 mousedown 1");
  Xdo("mousemove --sync 600 400 mouseup 1");
  ASSERT_TRUE(WaitFor([&] { return Log().find("window sized to 1174x768") != std::string::npos; }))
      << "the bottom edge does not size the window to its least height";

  // Alt+Space: the system menu, its About item, the About box.
  std::vector<std::string> main;
  ASSERT_TRUE(WaitFor([&] { return (main = Windows("Quelm Pro\\(Search\\)")).size() == 1; }));
  const size_t shown = Windows().size();
  Xdo("windowfocus --sync " + main[0]);
  Xdo("key alt+space");
  ASSERT_TRUE(WaitFor([&] { return Log().find("system menu") != std::string::npos && Windows().size() > shown; }))
      << "no system menu";
  SaveArtifact("search_system_menu.png");
  Xdo("key Down Return");
  std::vector<std::string> about;
  ASSERT_TRUE(WaitFor([&] { return (about = Windows("About Quelm Pro\\(Search\\)")).size() == 1; }))
      << "no About box";
  SaveArtifact("search_about_box.png");
  Xdo("windowfocus --sync " + about[0] + " key Return");
  ASSERT_TRUE(WaitFor([&] { return Windows("About Quelm Pro\\(Search\\)").empty(); })) << "the About box stays";

  // Exit keeps the size.
  Click(QPoint(1174 - search::kColumn3 + 20, 4 + 19));
  std::string end;
  ASSERT_TRUE(WaitFor([&] { return !program_.Running(&end); }, 30000)) << "the program does not end";
  std::ifstream ini(home / ".config" / "Dravel by Halvern" / "QuelmPro_Search.ini");
  std::stringstream text;
  text << ini.rdbuf();
  EXPECT_NE(text.str().find("cx=1174"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("cy=768"), std::string::npos) << text.str();
}

// Recording pressed without marks, its box closed with Return: Alt+Space then opens the
// system menu, not Recording again (the button keeps the focus), in English and Russian.
TEST_F(MenusOnXvfb, AltSpaceAfterRecordingsBoxOpensTheSystemMenu) {
  for (int language : {0, 1}) {
    SCOPED_TRACE(language);
    language_ = language;
    StartProgram();
    ASSERT_FALSE(HasFatalFailure());
    // This program's day (the window of the one before may still be on the screen).
    std::vector<std::string> main;
    ASSERT_TRUE(WaitFor([&] {
      shot_ = Grab();
      return Log().find("day result") != std::string::npos && (main = Windows()).size() == 1 && Recorded(shot_, 9);
    })) << "the time line shows no recordings";
    Click(Transport(11));
    const auto boxHasKeyboard = [&] {
      for (const std::string& id : Windows())
        if (id != main[0] && HasKeyboard(id)) return true;
      return false;
    };
    ASSERT_TRUE(WaitFor(boxHasKeyboard)) << "no box";
    SaveArtifact("search_recording_box_" + std::to_string(language) + ".png");
    Xdo("key Return");
    ASSERT_TRUE(WaitFor([&] { return Windows() == main; })) << "the box stays";
    const size_t mark = LogMark();
    const QImage before = Grab();
    Xdo("key alt+space");
    ASSERT_TRUE(WaitFor([&] { return LoggedSince(mark, "system menu") && Windows().size() == 2; }, 10000))
        << "no system menu";
    // The menu drawn at the window's top left.
    EXPECT_TRUE(WaitFor([&] { return !SameArea(before, Grab(), QRect(2, 2, 200, 14)); })) << "the system menu is not drawn";
    SaveArtifact("search_system_menu_after_box_" + std::to_string(language) + ".png");
    Xdo("key Escape");
    ASSERT_TRUE(WaitFor([&] { return Windows() == main; })) << "the system menu stays";
  }
}

}  // namespace
}  // namespace search_xvfb
