// The full screen of the program "Quelm Pro" as the operator uses it (see program_on_xvfb.h):
// a group in split 16 whose screen 0 shows a 352 x 288 camera of the first recorder and
// screen 1 a 720 x 576 camera of the second, shown thinned out in its small screen. The
// second recorder stalls (its pictures stop); a double click takes its frozen screen into
// the full screen, where it is shown and captured at its own size; choosing the other
// camera in the tree leaves the full screen as it is, and so does its snapshot; a band
// drawn with Shift zooms the snapshot too; a covert camera's snapshot holds no picture. A
// camera of the stalled recorder dropped onto a screen with live video shows no picture
// of the camera before it. Screenshots (full_*.png) go to $VMS_TEST_ARTIFACTS.
#include <gtest/gtest.h>

#include <QImage>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/client/ui_xvfb/program_on_xvfb.h"

namespace {

using namespace ui_xvfb;

// The snapshot the control wrote into the program's temporary folder, once it is complete.
bool ReadSnapshot(const fs::path& tmp, QImage* out) {
  const fs::path bmp = WrittenSnapshot(tmp);
  if (bmp.empty()) return false;
  *out = QImage(QString::fromStdString(bmp.string()), "BMP").convertToFormat(QImage::Format_RGB32);
  return !out->isNull();
}

void RemoveSnapshots(const fs::path& tmp) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(tmp, ec)) {
    if (entry.path().filename().string().rfind("quelm-snapshot-", 0) == 0) fs::remove_all(entry.path(), ec);
  }
}

// Per mille of the pairs of columns (2k, 2k + 1) that are the same pixel, between the name
// at the top and the time stamp at the bottom: a picture thinned out at step 2 and stretched
// back is all such pairs; the test pattern at its own size has a few in a hundred that
// differ.
int SamePairsPerMille(const QImage& img) {
  long long same = 0, all = 0;
  for (int y = 40; y < img.height() - 40; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x + 1 < img.width(); x += 2) {
      ++all;
      same += row[x] == row[x + 1];
    }
  }
  return all == 0 ? 0 : static_cast<int>(same * 1000 / all);
}

class FullScreenOnXvfb : public ProgramOnXvfb {
 protected:
  // Clicks Capture on the ribbon's Control tab and reads the picture the control wrote for
  // the snapshot dialog, which is then cancelled.
  QImage Capture(const std::string& name) {
    QImage picture;
    RemoveSnapshots(root_ / "tmp");
    QRect mainWindow;
    std::string mainId, end;
    EXPECT_TRUE(FindWindow("Quelm Pro", &mainWindow, &mainId));
    QPoint capture;
    shot_ = Grab();
    if (!FindCaptureButton(mainId, &capture)) {
      ADD_FAILURE() << "no Capture button on the ribbon";
      return picture;
    }
    Click(capture);
    bool written = false;
    for (const auto deadline = Clock::now() + milliseconds(kMovingMs); !written && Clock::now() < deadline;) {
      if (!program_.Running(&end)) break;
      std::this_thread::sleep_for(milliseconds(kPollMs));
      written = ReadSnapshot(root_ / "tmp", &picture);
    }
    EXPECT_TRUE(written) << "no snapshot written for " << name;
    SaveArtifact(picture, "full_" + name + "_snapshot");
    // The dialog has the keyboard; Escape cancels it.
    for (const auto deadline = Clock::now() + milliseconds(kMovingMs); Clock::now() < deadline;) {
      std::istringstream focus(Xdo("getwindowfocus"));
      std::string window;
      if ((focus >> window) && window != mainId && WindowShown(window)) {
        Xdo("key --clearmodifiers Escape");
        EXPECT_TRUE(WaitWindowGone(window, kMovingMs)) << "the snapshot dialog stays";
        break;
      }
      std::this_thread::sleep_for(milliseconds(kPollMs));
    }
    return picture;
  }

  // Reads the screen until pred holds for it.
  bool WaitScreen(const std::function<bool(const QImage&)>& pred, int ms = kVideoMs) {
    std::string end;
    for (const auto deadline = Clock::now() + milliseconds(ms); Clock::now() < deadline;) {
      if (!program_.Running(&end)) return false;
      shot_ = Grab();
      if (pred(shot_)) return true;
      std::this_thread::sleep_for(milliseconds(kPollMs));
    }
    return false;
  }
};

TEST_F(FullScreenOnXvfb, TheFullScreenShowsAndCapturesTheScreenItShows) {
  ASSERT_FALSE(testing_support::FindOnPath("xdotool").empty()) << "xdotool is not installed";
  const char* clips = getenv("VMS_CLIP_DIR");
  for (size_t n = 0; n < 2; ++n) {
    configs_[n].channels = 4;
    configs_[n].clip = n == 0 ? clip_ : std::string(clips) + "/d1.h264";
    ASSERT_TRUE(sims_[n].Start(configs_[n])) << sims_[n].LastError();
    ports_.push_back(sims_[n].RtspPort());
  }
  split_ = 16;
  StartProgram(ports_, {0, 101});
  ASSERT_FALSE(HasFatalFailure());

  // Split 16: screens 2 and 3 lead the top row of empty screens; screens 0 and 1 lie left
  // of them, one and two cells further.
  QRect screen[2];
  QPoint origin;  // the top left of screen 0, and of the full screen
  std::vector<QPoint> channels;
  const auto placed = [&](const QImage& shot) {
    const std::vector<QRect> empty = EmptyScreens(shot);
    channels = ChannelRows(shot);
    if (empty.size() != 14 || channels.size() != 8) return false;
    const QRect a = empty[0], b = empty[1];
    const int pitch = b.left() - a.left();
    if (std::abs(a.top() - b.top()) > 2 || pitch <= a.width()) return false;
    for (int n = 0; n < 2; ++n) {
      const QRect cell = a.translated(-(2 - n) * pitch, 0);
      if (n == 0) origin = cell.topLeft();
      screen[n] = cell.adjusted(cell.width() / 10, cell.height() / 10, -cell.width() / 10, -cell.height() / 10);
    }
    return ShowsVideo(Measure(shot, screen[0])) && ShowsVideo(Measure(shot, screen[1]));
  };
  ASSERT_TRUE(WaitScreen(placed)) << Describe(shot_);
  SaveArtifact(shot_, "full_split16");

  // The second recorder stalls: screen 1 stands still.
  recsim::Faults stall;
  stall.stall = true;
  sims_[1].SetFaults(stall);
  QImage before = Grab();
  ASSERT_TRUE(WaitScreen([&](const QImage& shot) {
    const bool still = ChangedPerMille(before, shot, screen[1]) == 0;
    before = shot;
    if (!still) std::this_thread::sleep_for(milliseconds(1000));
    return still;
  }));

  // Into the full screen of screen 1: its frozen picture at its own size, on the screen and
  // in the snapshot.
  Xdo("mousemove --sync " + std::to_string(screen[1].center().x()) + " " + std::to_string(screen[1].center().y()) +
      " click --repeat 2 --delay 80 1");
  QRect full;
  ASSERT_TRUE(WaitScreen([&](const QImage& shot) {
    if (!EmptyScreens(shot).empty()) return false;
    QRect mainWindow;
    if (!FindWindow("Quelm Pro", &mainWindow)) return false;
    full = QRect(screen[0].left(), screen[0].top(), mainWindow.right() - screen[0].left() - 40,
                 mainWindow.bottom() - screen[0].top() - 80);
    return ShowsVideo(Measure(shot, full));
  })) << Describe(shot_);
  SaveArtifact(shot_, "full_frozen");
  const QImage frozenScreen = shot_;
  const QImage frozen = Capture("frozen");
  ASSERT_EQ(frozen.size(), QSize(720, 576));
  EXPECT_TRUE(ShowsVideo(Measure(frozen, frozen.rect())));
  EXPECT_LT(SamePairsPerMille(frozen), 990) << "the full screen's snapshot is the thinned-out picture enlarged";

  // The first recorder's camera chosen in the tree selects screen 0; the full screen and its
  // snapshot stay those of screen 1.
  // The shown screen's name turns from the selected screen's yellow to white.
  const QRect name(origin + QPoint(4, 4), QSize(150, 16));
  EXPECT_EQ(CountColour(frozenScreen, name, qRgb(255, 255, 255)), 0);
  Click(channels[0]);
  ASSERT_TRUE(WaitScreen([&](const QImage& shot) {
    return ShowsVideo(Measure(shot, full)) && CountColour(shot, name, qRgb(255, 255, 255)) > 20;
  })) << "the name of the screen shown stays that of the selected screen";
  SaveArtifact(shot_, "full_tree_chosen");
  const QImage chosen = Capture("tree_chosen");
  EXPECT_EQ(chosen.size(), QSize(720, 576)) << "the snapshot is of the selected screen, not the one shown";
  EXPECT_LT(ChangedPerMille(frozen, chosen, QRect(0, 0, 720, 460)), 20);

  // A band drawn with Shift over the top left of the picture: the snapshot shows that part.
  const QPoint from = full.topLeft() + QPoint(20, 20);
  const QPoint to = full.topLeft() + QPoint(full.width() / 2, full.height() / 2);
  std::ostringstream band;
  band << "mousemove " << from.x() << " " << from.y() << " keydown shift mousedown 1 sleep 0.2";
  for (int step = 1; step <= 10; ++step)
    band << " mousemove " << from.x() + (to.x() - from.x()) * step / 10 << " " << from.y() + (to.y() - from.y()) * step / 10
         << " sleep 0.1";
  band << " mouseup 1 keyup shift";
  ASSERT_TRUE(XDoTool(band.str()));
  ASSERT_TRUE(WaitScreen([&](const QImage& shot) { return ChangedPerMille(frozenScreen, shot, full) > 200; }));
  SaveArtifact(shot_, "full_band");
  const QImage zoomed = Capture("band");
  EXPECT_EQ(zoomed.size(), QSize(720, 576));
  EXPECT_GT(ChangedPerMille(frozen, zoomed, QRect(0, 0, 720, 460)), 300) << "the snapshot ignores the band's zoom";

  // Out of the full screen with a double click; screen 0 (live) takes the stalled second
  // recorder's channel 4, which sends nothing: it shows the empty screen's logo, not the
  // picture of the camera before.
  Xdo("mousemove --sync " + std::to_string(full.center().x()) + " " + std::to_string(full.center().y()) +
      " click --repeat 2 --delay 80 1");
  ASSERT_TRUE(WaitScreen([&](const QImage& shot) { return EmptyScreens(shot).size() == 14; }));
  ASSERT_TRUE(DragWithMouse(channels[7], screen[0].center()));
  EXPECT_TRUE(WaitScreen([&](const QImage& shot) { return EmptyScreens(shot).size() == 15; }, kMovingMs))
      << "the rebound screen keeps a picture: " << Describe(shot_);
  SaveArtifact(shot_, "full_rebound");

  // Covert: the second recorder answers again, its camera 2 turns covert; in the full screen
  // its screen is black with its text, and so is the snapshot.
  sims_[1].SetFaults(recsim::Faults{});
  vmsproto::StatusRecord covert = sims_[1].Status(1);
  covert.covert = 1;
  sims_[1].SetStatus(1, covert);
  Xdo("mousemove --sync " + std::to_string(screen[1].center().x()) + " " + std::to_string(screen[1].center().y()) +
      " click --repeat 2 --delay 80 1");
  ASSERT_TRUE(WaitScreen([&](const QImage& shot) {
    return EmptyScreens(shot).empty() && !ShowsVideo(Measure(shot, full)) && MaxOf(shot.pixel(full.center())) < 40;
  })) << "the covert camera's screen is not black";
  SaveArtifact(shot_, "full_covert");
  const QImage hidden = Capture("covert");
  EXPECT_FALSE(ShowsVideo(Measure(hidden, hidden.rect()))) << "the covert camera's picture is in the snapshot";
}

}  // namespace
