// The look of QuelmPro_Search on an X server (Xvfb), in English and in Russian, against a
// simulated recorder: the main dialog at 1024 x 768, at the screen's size (Maximize) and in
// full screen, and its dialogs opened as an operator opens them (Go to a time, Print and
// Lock from the right-click menu, the backup dialog from a marked range, Connect from an
// idle start). Each window's screenshot is saved under VMS_TEST_ARTIFACTS to be looked at;
// the test itself checks what pixels and window places can show: the pictures on the
// buttons, the window's sizes, and a message box centred on its dialog.
#include "tests/search/search_xvfb_fixture.h"

#include "search/core/search_strings.h"

namespace search_xvfb {
namespace {

class SearchLookOnXvfb : public SearchOnXvfb {
 protected:
  // A window's place and size on the screen.
  static QRect Geometry(const std::string& id) {
    const std::string out = Xdo("getwindowgeometry --shell " + id);
    int x = 0, y = 0, w = 0, h = 0;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      std::sscanf(line.c_str(), "X=%d", &x);
      std::sscanf(line.c_str(), "Y=%d", &y);
      std::sscanf(line.c_str(), "WIDTH=%d", &w);
      std::sscanf(line.c_str(), "HEIGHT=%d", &h);
    }
    return QRect(x, y, w, h);
  }
  // Saves the screen as name once it stops changing (the windows are drawn).
  void SaveSettled(const std::string& name) {
    QImage last;
    int still = 0;
    EXPECT_TRUE(WaitFor([&] {
      const QImage now = Grab();
      still = now == last ? still + 1 : 0;
      last = now;
      return still >= 1;
    }, 20000)) << name << " keeps changing";
    SaveArtifact(name);
  }
  // Runs open (which opens the window of the program's text id), saves the screen as name
  // and closes that window with Escape.
  void OpenShowAndClose(const std::function<void()>& open, int title, const std::string& name) {
    const std::string caption = search::SearchText(title).toStdString();
    open();
    std::vector<std::string> found;
    ASSERT_TRUE(WaitFor([&] { return (found = Windows(caption)).size() == 1; })) << "no window \"" << caption << "\"";
    SaveSettled(name);
    Xdo("windowfocus --sync " + found[0] + " key Escape");
    ASSERT_TRUE(WaitFor([&] { return Windows(caption).empty(); })) << caption << " does not close with Escape";
  }
  // The right-click menu on the picture, then the item keys from its bottom.
  void Menu(const std::string& keys) {
    const size_t shown = Windows().size();
    Xdo("mousemove --sync " + std::to_string(kVideo.center().x()) + " " + std::to_string(kVideo.center().y()) +
        " click 3");
    ASSERT_TRUE(WaitFor([&] { return Windows().size() > shown; })) << "no menu";
    Xdo("key " + keys);
  }
  // The button in column c of the right panel at top (1024 x 768 unless width is given).
  static QPoint Column(int right, int top, int width = 1024) { return QPoint(width - right + 20, top + 19); }
  std::string Lang() const { return language_ == 1 ? "ru" : "en"; }

  // Bright pixels of the glyph colour in a button: its picture.
  static int PicturePixels(const QImage& shot, const QPoint& centre) {
    int n = 0;
    for (int y = centre.y() - 10; y <= centre.y() + 10; ++y)
      for (int x = centre.x() - 10; x <= centre.x() + 10; ++x) {
        const QRgb p = shot.pixel(x, y);
        n += qRed(p) > 220 && qGreen(p) > 220 && qBlue(p) > 220;
      }
    return n;
  }
};

TEST_F(SearchLookOnXvfb, EveryWindowInEnglishAndRussian) {
  for (int language : {0, 1}) {
    language_ = language;
    SCOPED_TRACE(Lang());
    StartProgram();
    ASSERT_FALSE(HasFatalFailure());
    // The test's texts in the program's language.
    if (language == 1)
      ASSERT_TRUE(search::LoadSearchLanguage(1, QString::fromStdString((root_ / "program").string())));
    else
      search::UnloadSearchLanguage();
    // This program's day (the window of the one before may still be on the screen).
    ASSERT_TRUE(WaitFor([&] {
      shot_ = Grab();
      return Log().find("day result") != std::string::npos && Windows().size() == 1 && !shot_.isNull() &&
             Recorded(shot_, 9) && Recorded(shot_, 15);
    })) << "the time line shows no recordings";
    SaveSettled("look_" + Lang() + "_main_1024x768.png");
    shot_ = Grab();
    // The buttons show their pictures: Connect, Search, the window's buttons, Play.
    for (const QPoint& p : {kConnect, Column(search::kColumn1, 160), kExit, Column(search::kColumn0, 4), kPlay})
      EXPECT_GT(PicturePixels(shot_, p), 12) << "no picture on the button at " << p.x() << "," << p.y();

    // Go to a time.
    OpenShowAndClose([&] { Click(Transport(10)); }, search::IDS_TIME_SEARCH, "look_" + Lang() + "_go_to.png");
    ASSERT_FALSE(HasFatalFailure());
    // Print and Lock from the right-click menu (its last items: Exit, Lock, Print) while
    // a picture is shown.
    const size_t played = ShownTimes().size();
    Click(kPlay);
    ASSERT_TRUE(WaitFor([&] {
      shot_ = Grab();
      return ShowsVideo(shot_);
    })) << "no video";
    // Paused, so that the screen settles for its pictures. Play drops a second press within
    // 400 ms of the first, and the picture and its time may come sooner than that: the
    // operator pauses once the shown time has run on by two seconds (over a second of play).
    ASSERT_TRUE(WaitFor([&] {
      const std::vector<int64_t> t = ShownTimes();
      return t.size() > played && t.back() >= t[played] + 2;
    })) << "the shown time does not run";
    Click(kPlay);
    ASSERT_TRUE(WaitFor([&] { return Log().find("play state 16") != std::string::npos; })) << "no pause";
    OpenShowAndClose([&] { Menu("Up Up Up Return"); }, search::IDS_PRINT, "look_" + Lang() + "_print.png");
    ASSERT_FALSE(HasFatalFailure());
    OpenShowAndClose([&] { Menu("Up Up Return"); }, search::IDS_LOCK, "look_" + Lang() + "_lock.png");
    ASSERT_FALSE(HasFatalFailure());
    // The backup dialog of a range marked on the time line.
    auto timeLine = [](double hour) {
      return QPoint(kTimeLineX + kTrackLeft + int(kTrackWidth * hour / 24), kTimeLineY + 5);
    };
    Click(timeLine(9.5));
    Click(Transport(7));
    Click(timeLine(10.5));
    Click(Transport(8));
    OpenShowAndClose([&] { Click(Transport(11)); }, search::IDS_BACKUP, "look_" + Lang() + "_backup.png");
    ASSERT_FALSE(HasFatalFailure());

    // At the screen's size, then back.
    // The main window (full screen makes a new one).
    const auto mainSize = [&] {
      const std::vector<std::string> main = Windows("Lobby - Quelm Pro\\(Search\\)");
      return main.size() == 1 ? Geometry(main[0]).size() : QSize();
    };
    Click(Column(search::kColumn2, 4));
    ASSERT_TRUE(WaitFor([&] { return mainSize() == QSize(1600, 1000); })) << "Maximize does not fill the screen";
    SaveSettled("look_" + Lang() + "_main_maximized.png");
    Click(Column(search::kColumn2, 4, 1600));
    ASSERT_TRUE(WaitFor([&] { return mainSize() == QSize(1024, 768); })) << "Restore does not come back";
    // Full screen: the picture alone; Escape leaves it.
    Click(Column(search::kColumn0, 4));
    ASSERT_TRUE(WaitFor([&] { return mainSize() == QSize(1600, 1000); })) << "no full screen";
    SaveSettled("look_" + Lang() + "_full_screen.png");
    Xdo("windowfocus --sync " + Windows("Lobby - Quelm Pro\\(Search\\)").at(0) + " key Escape");
    ASSERT_TRUE(WaitFor([&] { return mainSize() == QSize(1024, 768); })) << "Escape does not leave full screen";
  }
}

// From an idle start, Connect: the dialog and, for a password of nine characters, the
// "Check Password" box centred on the dialog rather than on the screen.
TEST_F(SearchLookOnXvfb, ConnectDialogAndItsBoxCentredOnIt) {
  StartProgram({}, 0);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitFor([&] { return !Windows().empty() && Log().find("mode 3") != std::string::npos; }))
      << "no idle program";
  SaveArtifact("look_en_idle.png");
  const std::vector<std::string> before = Windows();
  Click(kConnect);
  ConnectPlaces places;
  ASSERT_TRUE(WaitFor([&] { return ConnectDialogPlaces(&places); })) << "no connect dialog";
  // The dialog: the program's one new window, once it has the keyboard (NewWindowHasKeyboard).
  std::vector<std::string> dialog;
  ASSERT_TRUE(WaitFor([&] {
    dialog.clear();
    for (const std::string& id : Windows())
      if (std::find(before.begin(), before.end(), id) == before.end()) dialog.push_back(id);
    return dialog.size() == 1 && HasKeyboard(dialog[0]);
  }));
  Fill(places.address, "127.0.0.1");
  Fill(places.password, "123456789");
  SaveArtifact("look_en_connect.png");
  Click(places.ok);
  std::vector<std::string> box;
  ASSERT_TRUE(WaitFor([&] { return (box = Windows("Error")).size() == 1; })) << "no \"Check Password\" box";
  SaveSettled("look_en_connect_check_password.png");
  // Without a window manager Qt sets a box 10 pixels left of and 40 above the centre, room
  // for the frame a manager would add.
  const QRect d = Geometry(dialog[0]), b = Geometry(box[0]).translated(10, 40);
  EXPECT_LE(std::abs(b.center().x() - d.center().x()), 8) << "box at " << b.x() << "," << b.y() << " dialog at " << d.x()
                                                          << "," << d.y();
  EXPECT_LE(std::abs(b.center().y() - d.center().y()), 8) << "box at " << b.x() << "," << b.y() << " dialog at "
                                                           << d.x() << "," << d.y();
  Xdo("windowfocus --sync " + box[0] + " key Return");
  ASSERT_TRUE(WaitFor([&] { return Windows("Error").empty(); }));
}

}  // namespace
}  // namespace search_xvfb
