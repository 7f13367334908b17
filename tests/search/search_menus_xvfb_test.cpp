// QuelmPro_Search on an X server that the test starts (Xvfb), against a simulated recorder
// of four channels, driven by the right-click menu as an operator would (xdotool): its
// "Video size" submenu shows the pictures of the four screens at 50 %, 100 % and 200 % of
// their size, centred on black, and "Same as control" fills the screens again, followed on
// the screens' pixels; Remote Setup and the microphone stay greyed outside live view.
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
  ASSERT_TRUE(WaitFor([&] {
    shot_ = Grab();
    return !shot_.isNull() && Recorded(shot_, 9);
  })) << "the time line shows no recordings";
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

}  // namespace
}  // namespace search_xvfb
