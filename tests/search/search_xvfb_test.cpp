// QuelmPro_Search as a process of its own on an X server that the test starts (Xvfb),
// against a simulated recorder of four channels with a recorded day, the password given on
// its standard input, driven by clicks and keys as an operator would (xdotool): the day is
// marked and its time line drawn at the recorded hours (pixels of the screen), Play and FF
// 2X move the shown time, a jump posted to its title plays the channel 5 s before the
// event with video on the screen, Print from the right-click menu through the print dialog
// and the system's print dialog gives a PDF of the picture with its texts, and Exit leaves
// no connection on the recorder. A backup of two channels ticked in the backup dialog, of a
// range marked on the time line, gives one AVI file per channel that ffprobe reads. The
// screens in four and alone, a minute back and Go to a time are followed on the screens'
// pixels; a recorder that is not there and a wrong password show their texts on the video
// area; the Connect dialog from an idle start reaches video, and again after the recorder
// was lost and is back. Disconnect from the right-click menu and the recorder's own drop of
// its channels leave the program idle as the device has it, and the window dragged by its
// background after a calendar click follows the pointer. Paused at any moment between two
// of the recorder's reports, the shown second is the paused picture's. On a recorder of 16
// channels, four screens from channel 6 play channels 6 to 9.
#include "tests/search/search_xvfb_fixture.h"

#include "client/widgets/cal_wnd.h"
#include "tests/support/x_cursor.h"
#include "viewer/protocol/playback_codes.h"

namespace search_xvfb {
namespace {

TEST_F(SearchOnXvfb, SearchPlayJumpPrintAndExit) {
  // The system's print dialog proposes a PDF in the home folder on a system without
  // printers (the program's folder lies outside it).
  const fs::path home = root_ / "home";
  // The day's time line: recorded at 09:00 and 15:00, not at 05:00 nor at 20:00.
  StartShowing(home, {9, 15});
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(Recorded(shot_, 5));
  EXPECT_FALSE(Recorded(shot_, 20));
  EXPECT_NE(Log().find("day result"), std::string::npos);

  // Play from the first recording, then fast forward 2X: the shown time moves.
  Click(kPlay);
  ASSERT_TRUE(WaitFor([&] {
    const auto t = ShownTimes();
    return t.size() >= 2 && t.back() > t.front() && t.front() >= today_ + 8 * 3600;
  })) << "Play does not move the shown time";
  const size_t played = ShownTimes().size();
  Click(kFastForward);
  ASSERT_TRUE(WaitFor([&] {
    const auto t = ShownTimes();
    return t.size() >= played + 3 && t.back() > t[played];
  })) << "FF 2X does not move the shown time";

  // A jump posted to the title from outside: channel 3 plays 5 s before the event.
  const int64_t event = today_ + 15 * 3600;
  ASSERT_TRUE(PostMessageByTitle("Lobby - Quelm Pro(Search)", search::UM_SEARCH_GOTO,
                                 static_cast<WPARAM>(event), 3));
  ASSERT_TRUE(WaitFor([&] {
    for (int64_t t : ShownTimes())
      if (t >= event - 5 && t < event + 60) return true;
    return false;
  })) << "the jump does not play at the event";
  EXPECT_NE(Log().find("on channel 2 from " + std::to_string(event - 5)), std::string::npos);
  ASSERT_TRUE(WaitFor([&] {
    shot_ = Grab();
    return ShowsVideo(shot_);
  })) << "no video on the screen";

  // Print from the right-click menu on the picture (Print is the third item from the
  // bottom: Exit, Lock, Print).
  const size_t shown = Windows().size();
  ASSERT_GE(shown, 1u);
  Xdo("mousemove --sync " + std::to_string(kVideo.center().x()) + " " + std::to_string(kVideo.center().y()) +
      " click 3");
  ASSERT_TRUE(WaitFor([&] { return Windows().size() > shown; })) << "no menu";
  Xdo("key Up Up Up Return");
  // The print dialog with the picture: a memo, then its Print.
  QPoint printButton, memo;
  ASSERT_TRUE(WaitFor([&] {
    return Windows("Print").size() == 1 && LoggedPoint("print dialog: Print at ", &printButton) &&
           LoggedPoint(", memo at ", &memo);
  })) << "no print dialog";
  const std::vector<std::string> printDialog = Windows("Print");
  ASSERT_TRUE(WaitFor([&] { return HasKeyboard(printDialog[0]); })) << "the print dialog does not take the keyboard";
  Click(memo);
  Xdo("type --delay 20 'Gate left open at noon'");
  SaveArtifact("search_print_dialog_xvfb.png");
  Click(printButton);
  // The system's print dialog, titled "Print" as well: its Print.
  std::string systemDialog;
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& id : Windows("Print"))
      if (id != printDialog[0]) systemDialog = id;
    return !systemDialog.empty();
  })) << "no system print dialog";
  SaveArtifact("search_system_print_dialog_xvfb.png");
  Xdo("windowfocus --sync " + systemDialog + " key Return");
  const fs::path pdf = home / "print.pdf";
  ASSERT_TRUE(WaitFor([&] { return Log().find("page printed on " + pdf.string()) != std::string::npos; }))
      << "no page printed";
  search_test::PrintedLayout layout;
  search_test::ExpectPrintedPage(QString::fromStdString(pdf.string()), QString::fromStdString((root_ / "page").string()),
                                 search::GetSearchAppTitle() + QStringLiteral(" Print"), QStringLiteral("Lobby"),
                                 QStringLiteral("Gate left open at noon"), QDate::currentDate(), &layout);
  ASSERT_FALSE(HasFatalFailure());
  // The picture: the video's many colours inside its frame.
  const QRect picture = layout.Picture();
  std::set<QRgb> colours;
  for (int y = picture.top(); y < picture.bottom(); y += picture.height() / 40)
    for (int x = picture.left(); x < picture.right(); x += picture.width() / 40)
      colours.insert(layout.At(x, y).rgb());
  EXPECT_GT(colours.size(), 200u);
  // The print dialog closes with its Escape; the program goes on.
  Xdo("windowfocus --sync " + printDialog[0] + " key Escape");
  ASSERT_TRUE(WaitFor([&] { return Windows("Print").empty(); })) << "the print dialog stays";

  // Exit: the program ends and the recorder has no connection left.
  Click(kExit);
  std::string end;
  ASSERT_TRUE(WaitFor([&] { return !program_.Running(&end); }, 30000)) << "the program does not end";
  EXPECT_TRUE(WaitFor([&] { return sim_.Connections() == 0; }, 10000)) << sim_.Connections() << " connections left";
}

// The time as the program shows it.
std::string TimeText(int64_t t) {
  const SYSTEMTIME st = search::DateOf(t);
  char s[32];
  std::snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d", st.wYear % 10000, st.wMonth % 100, st.wDay % 100,
                st.wHour % 100, st.wMinute % 100, st.wSecond % 100);
  return s;
}

// Channels, time and screens as an operator uses them: Play in four screens, a channel
// alone and the four screens again, a minute back while playing, and Go to a time when
// only two channels are recorded.
TEST_F(SearchOnXvfb, ChannelsAndTimeAsAnOperatorUsesThem) {
  StartProgram();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitFor([&] {
    shot_ = Grab();
    return !shot_.isNull() && Recorded(shot_, 9) && Recorded(shot_, 15);
  })) << "the time line shows no recordings";

  // Play in four screens: every screen moves.
  Click(kPlay);
  ASSERT_TRUE(WaitFor([&] {
    const auto t = ShownTimes();
    return t.size() >= 2 && t.back() > t.front();
  })) << "Play does not move the shown time";
  ASSERT_TRUE(TilesMove({0, 1, 2, 3}, {})) << "not every screen plays";
  SaveArtifact("search_journey_play_4ch.png");

  // Channel 2 alone, then the four screens again: every screen moves again.
  Click(ChannelButton(1));
  ASSERT_TRUE(WaitFor([&] { return Log().find("play state 1 on channel 1 ") != std::string::npos; }));
  ASSERT_TRUE(TilesMove({-1}, {})) << "channel 2 alone does not play";
  SaveArtifact("search_journey_channel_2.png");
  const size_t beforeSplit = Log().size();
  Click(FourScreens());
  ASSERT_TRUE(WaitFor([&] { return Log().find("play state 1 on channel 0 ", beforeSplit) != std::string::npos; }));
  ASSERT_TRUE(TilesMove({0, 1, 2, 3}, {})) << "after channel 2, the four screens do not all play";
  SaveArtifact("search_journey_back_to_4ch.png");

  // A minute forward, so that a minute of the recording lies behind (playback began at its
  // first second).
  ASSERT_TRUE(WaitFor([&] { return ShownTimes().size() >= 3; }));
  const int64_t start = ShownTimes().back();
  Click(Transport(5));
  ASSERT_TRUE(WaitFor([&] { return ShownTimes().back() >= start + 55; })) << "1 minute forward does not move on";

  // A minute back while playing: the shown time goes 55 to 65 s back and moves on from there.
  ASSERT_TRUE(WaitFor([&] { return ShownTimes().size() >= 3; }));
  const int64_t before = ShownTimes().back();
  const size_t reports = ShownTimes().size();
  Click(Transport(1));
  int64_t back = 0;
  ASSERT_TRUE(WaitFor([&] {
    const auto t = ShownTimes();
    for (size_t i = reports; i < t.size(); ++i) {
      if (back == 0 && t[i] >= before - 65 && t[i] <= before - 55) back = t[i];
      if (back != 0 && t[i] > back) return true;
    }
    return false;
  })) << "the shown time does not go a minute back and on from there (before " << TimeText(before) << ")";
  EXPECT_LE(ShownTimes().back(), before);  // the old position is not shown again
  ASSERT_TRUE(WaitFor([&] {
    shot_ = Grab();
    return Log().find("shown time " + TimeText(ShownTimes().back())) != std::string::npos;
  }));
  SaveArtifact("search_journey_minute_back.png");

  // Go to 15:30, when channels 1 and 3 are recorded: exactly their screens move.
  Click(Transport(10));
  QPoint time, go;
  ASSERT_TRUE(WaitFor([&] { return LoggedPoint("time search dialog: time at ", &time) && LoggedPoint(", Go at ", &go); }))
      << "no time search dialog";
  std::vector<std::string> dialog;
  ASSERT_TRUE(WaitFor([&] { return (dialog = Windows("Time search")).size() == 1; }));
  Xdo("windowfocus --sync " + dialog[0]);
  // The time field has the focus with its hours selected: typed digits fill it section by
  // section.
  Xdo("type --delay 80 '153000'");
  ASSERT_TRUE(WaitFor([&] { return Log().find("time search dialog: 15:30:00") != std::string::npos; }))
      << "the time is not typed";
  SaveArtifact("search_journey_time_search.png");
  Click(go);
  ASSERT_TRUE(WaitFor([&] {
    const auto t = ShownTimes();
    return !t.empty() && t.back() >= today_ + 15 * 3600 + 30 * 60 && t.back() < today_ + 16 * 3600;
  })) << "Go does not play at 15:30";
  ASSERT_TRUE(TilesMove({0, 2}, {1, 3})) << "not exactly the recorded channels' screens play at 15:30";
  // The others show no picture, not a still one that looks live.
  ASSERT_TRUE(WaitFor([&] {
    shot_ = Grab();
    return TileColours(shot_, 1) < 60 && TileColours(shot_, 3) < 60 && TileColours(shot_, 0) > 150;
  })) << "the screens of channels without recordings at 15:30 keep a picture";
  SaveArtifact("search_journey_go_1530.png");
}

// Paused, the time shown is the paused picture's. The recorder reports its place about
// once a second, from a moment after the play command that differs from play to play, and
// nothing on a pause: ten pauses, each at whatever moment between two reports it falls,
// are each held against the recorder's last picture.
TEST_F(SearchOnXvfb, APauseShowsThePausedPicturesSecond) {
  StartProgram();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(DayShown()) << "the time line shows no recordings";
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE("pause " + std::to_string(i + 1));
    // Play: the recorder plays and its reports move the shown time on.
    recsim::Faults reports;
    reports.firstReportAfterMs = 100 + (i * 370) % 900;
    sim_.SetFaults(reports);
    const size_t before = ShownTimes().size();
    Click(kPlay);
    ASSERT_TRUE(WaitFor([&] {
      return sim_.PlayCommand(0) == vmsproto::kPlayForward && ShownTimes().size() >= before + 2;
    })) << "Play does not play";
    // Pause at a moment of the operator's, not just after a report.
    const auto played = std::chrono::steady_clock::now();
    const auto wait = std::chrono::milliseconds(150 + (i * 230) % 800);
    ASSERT_TRUE(WaitFor([&] { return std::chrono::steady_clock::now() - played > wait; }));
    Click(kPlay);
    const auto paused = std::chrono::steady_clock::now();
    ASSERT_TRUE(sim_.WaitUntil([&] { return sim_.PlayCommand(0) == vmsproto::kPlayPause; }, 30000))
        << "Pause does not reach the recorder";
    const int64_t picture = sim_.PlayedPictureMs(0);
    // The shown second is the picture's, within the quarter second the pause may take to
    // reach the recorder.
    auto near = [&](int64_t t) { return t >= (picture - 250) / 1000 && t <= (picture + 250) / 1000; };
    EXPECT_TRUE(WaitFor([&] { return near(ShownTimes().back()); }, 10000))
        << "shown " << TimeText(ShownTimes().back()) << ", the picture at " << TimeText(picture / 1000) << "."
        << picture % 1000;
    if (i == 0) SaveArtifact("search_journey_paused.png");
    // Play again once the press counts: presses of Play within 400 ms act once.
    ASSERT_TRUE(WaitFor([&] { return std::chrono::steady_clock::now() - paused > std::chrono::milliseconds(450); }));
  }
}

// A recorder of 16 channels: channel 6 alone while playing, then 4 screens. The four
// screens are laid out from channel 6, and those four channels are the ones that play:
// every screen shows moving video.
TEST_F(SearchOnXvfb, FourScreensFromChannelSixOfSixteenPlayTheirChannels) {
  config_.channels = 16;
  ASSERT_NO_FATAL_FAILURE(StartOnRecordings(0xFFFF, today_ + 8 * 3600, today_ + 12 * 3600, root_ / "home", 9));
  const size_t before = ShownTimes().size();
  Click(kPlay);
  ASSERT_TRUE(WaitFor([&] { return ShownTimes().size() >= before + 2; })) << "Play does not play";
  Click(ChannelButton(5));
  ASSERT_TRUE(sim_.WaitUntil([&] { return sim_.PlayCommand(5) == vmsproto::kPlayForward; }, kWaitMs))
      << "channel 6 alone does not play";
  ASSERT_TRUE(TilesMove({-1}, {})) << "channel 6 alone shows no moving video";
  Click(FourScreens(16));
  ASSERT_TRUE(sim_.WaitUntil(
      [&] {
        for (int ch = 5; ch <= 8; ++ch)
          if (sim_.PlayCommand(ch) != vmsproto::kPlayForward) return false;
        return true;
      },
      kWaitMs))
      << "channels 6 to 9 do not play in the four screens";
  ASSERT_TRUE(TilesMove({0, 1, 2, 3}, {})) << "not every one of the four screens plays";
  SaveArtifact("search_journey_4_from_channel_6.png");
}

// What the operator sees of a connection that fails: a recorder that is not there and a
// wrong password.
TEST_F(SearchOnXvfb, ConnectionFailuresAreShown) {
  // A port where nothing listens: taken and given back at once.
  int dead = 0;
  {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    dead = ntohs(a.sin_port);
    close(fd);
  }
  struct Case {
    const char* name;
    int port;
    const char* password;
    const char* text;
    const char* artifact;
  } cases[] = {
      {"nothing listening", dead, "1234", "Failed to connect", "search_status_failed_to_connect.png"},
      {"a wrong password", -1, "9999", "Password is incorrect", "search_status_wrong_password.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartProgram({}, c.port, c.password);
    ASSERT_FALSE(HasFatalFailure());
    // The control's own account of the text it shows, and the text on the screen.
    const std::string shown = std::string("status text 0: \"") + c.text + "\"";
    ASSERT_TRUE(WaitFor([&] { return Log().find(shown) != std::string::npos; })) << "no \"" << c.text << "\"";
    ASSERT_TRUE(WaitFor([&] {
      shot_ = Grab();
      return StatusTextPixels(shot_) > 100;
    })) << "\"" << c.text << "\" is not on the screen";
    SaveArtifact(c.artifact);
    // The program is idle again and stays so: no connection left on the recorder.
    EXPECT_TRUE(WaitFor([&] { return Log().find("reset, reason") != std::string::npos; }));
    EXPECT_TRUE(WaitFor([&] { return sim_.Connections() == 0; }, 60000));
  }

}

// An operator's connection from an idle start against a recorder that asks for its login
// id: Connect with every field typed, video; a snapshot while a status text is shown; the
// recorder gone while playing ("Network loss"), started again, and Connect once more up to
// playing the same day, all in one run of the program. The captions and the layout the
// control shows are followed after each step.
TEST_F(SearchOnXvfb, ConnectLoseTheRecorderAndConnectAgain) {
  const fs::path home = root_ / "home";
  fs::create_directories(home);
  StartProgram({"HOME=" + home.string()}, 0);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitFor([&] { return !Windows().empty() && Log().find("mode 3") != std::string::npos; }))
      << "no idle program";
  // Idle: sixteen screens captioned CH-1..CH-16.
  const auto idleView = [&] {
    const ViewState v = ViewOf(Log());
    if (v.layout != 16 || v.captions.size() != 16) return false;
    for (const auto& [ch, caption] : v.captions)
      if (caption != "CH-" + std::to_string(ch + 1)) return false;
    return true;
  };
  EXPECT_TRUE(WaitFor([&] { return idleView(); })) << "the idle view is not sixteen screens CH-1..CH-16";
  // The split buttons of sixteen channels: the 16-screen one is selected, the 4-screen one
  // not (the faces of a button's corner).
  search::ChannelButtonLayout sixteen;
  ASSERT_TRUE(search::LayoutForChannelCount(16, &sixteen));
  const auto corner = [](const search::ButtonPlace& b) { return QPoint(1024 - b.right + 4, b.top + 4); };
  QRgb selectedFace = 0, normalFace = 0;
  EXPECT_TRUE(WaitFor([&] {
    shot_ = Grab();
    selectedFace = shot_.pixel(corner(sixteen.split16));
    normalFace = shot_.pixel(corner(sixteen.split4));
    return selectedFace != normalFace && normalFace != shot_.pixel(1300, 900);  // drawn, not the desktop
  })) << "no split button is selected";
  SaveArtifact("search_idle.png");

  const auto connect = [&](const std::string& artifact) { ConnectThroughDialog("Gate", artifact); };
  // Searched and playing: the day's time line, four screens captioned as the recorder names
  // its channels, every one of them moving.
  const auto playsTheDay = [&](size_t mark, const std::string& artifact) {
    ASSERT_TRUE(WaitFor([&] {
      shot_ = Grab();
      return !shot_.isNull() && Recorded(shot_, 9) && Recorded(shot_, 15);
    })) << "Connect does not search the recorder";
    ASSERT_TRUE(WaitFor([&] {
      if (!LoggedSince(mark, "day result")) return false;
      ViewState v = ViewOf(Log());
      return v.layout == 4 && v.captions[0] == "Camera 1" && v.captions[1] == "Camera 2" &&
             v.captions[2] == "Camera 3" && v.captions[3] == "Camera 4";
    })) << "not four screens captioned Camera 1..4";
    const size_t reports = ShownTimes().size();
    Click(kPlay);
    ASSERT_TRUE(TilesMove({0, 1, 2, 3}, {})) << "no video after Connect";
    ASSERT_TRUE(WaitFor([&] {
      const auto t = ShownTimes();
      return t.size() > reports + 1 && t.back() >= today_ + 8 * 3600 && t.back() < today_ + 24 * 3600;
    })) << "the day does not play";
    SaveArtifact(artifact);
  };

  const size_t first = LogMark();
  connect("search_connect_dialog.png");
  ASSERT_FALSE(HasFatalFailure());
  playsTheDay(first, "search_connect_video.png");
  ASSERT_FALSE(HasFatalFailure());

  // A snapshot while a status text is shown over the view: the file holds the pictures
  // and their captions, not the yellow status text. The text's pixels are yellow with a
  // dark pixel below and right of them (its shadow or its band), which the clip's pattern
  // and the snapshot's time stamp never have.
  const auto yellowUnderText = [](const QImage& img, QPoint origin, int height) {
    int n = 0;
    for (int y = origin.y() + height - 40; y < origin.y() + height - 1; ++y)
      for (int x = origin.x(); x < origin.x() + 200; ++x) {
        const QRgb p = img.pixel(x, y), q = img.pixel(x + 1, y + 1);
        n += qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 80 && qRed(q) < 60 && qGreen(q) < 60 && qBlue(q) < 60;
      }
    return n;
  };
  ASSERT_TRUE(WaitFor([&] {
    shot_ = Grab();
    return yellowUnderText(shot_, kVideo.topLeft(), kVideo.height()) > 30;
  })) << "no status text shown";
  Click(QPoint(16 + 20, 4 + 19));  // Capture
  std::vector<std::string> capture;
  ASSERT_TRUE(WaitFor([&] { return (capture = Windows("Capture")).size() == 1; })) << "no capture dialog";
  Xdo("windowfocus --sync " + capture[0] + " key Return");
  const fs::path folder = home / "Storage" / "Capture" / "Gate";
  fs::path picture;
  ASSERT_TRUE(WaitFor([&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (e.path().extension() == ".bmp" && e.file_size() > 0) picture = e.path();
    return !picture.empty() && Windows("Capture").empty();
  })) << "no snapshot in " << folder;
  QImage snapshot;
  ASSERT_TRUE(WaitFor([&] { return snapshot.load(QString::fromStdString(picture.string())); }));
  if (const char* artifacts = getenv("VMS_TEST_ARTIFACTS"))
    snapshot.save(QString::fromStdString((fs::path(artifacts) / "search_snapshot_with_status_text.png").string()));
  ASSERT_EQ(snapshot.size(), kVideo.size());
  EXPECT_EQ(yellowUnderText(snapshot, QPoint(0, 0), snapshot.height()), 0) << "the status text is in the snapshot";
  std::set<QRgb> colours;
  for (int y = 0; y < snapshot.height(); y += 7)
    for (int x = 0; x < snapshot.width(); x += 7) colours.insert(snapshot.pixel(x, y));
  EXPECT_GT(colours.size(), 200u) << "the snapshot holds no pictures";

  // The recorder goes while playing: "Network loss" on the view, and the program idle
  // again with sixteen screens CH-1..CH-16.
  const size_t lost = LogMark();
  sim_.Stop();
  ASSERT_TRUE(WaitFor([&] { return LoggedSince(lost, "status text 0: \"Network loss\""); })) << "no \"Network loss\"";
  ASSERT_TRUE(WaitFor([&] {
    shot_ = Grab();
    return StatusTextPixels(shot_) > 100;
  })) << "\"Network loss\" is not on the screen";
  EXPECT_TRUE(WaitFor([&] { return LoggedSince(lost, "mode 3") && idleView(); }))
      << "after the loss the view is not sixteen screens CH-1..CH-16";
  EXPECT_TRUE(WaitFor([&] {
    shot_ = Grab();
    return shot_.pixel(corner(sixteen.split16)) == selectedFace && shot_.pixel(corner(sixteen.split4)) == normalFace;
  })) << "after the loss the split buttons do not show the sixteen screens";
  SaveArtifact("search_network_loss.png");

  // The recorder back; Connect again from the emptied dialog plays the same day.
  ASSERT_TRUE(sim_.Start(config_)) << sim_.LastError();
  const size_t again = LogMark();
  connect("search_connect_again_dialog.png");
  ASSERT_FALSE(HasFatalFailure());
  playsTheDay(again, "search_connect_again_video.png");
}

// The captions of the sixteen idle screens on the screen: light text at each screen's top
// left (the selected screen's is yellow).
int CaptionedScreens(const QImage& shot, QPoint window = QPoint(0, 0)) {
  const int w = kVideo.width() / 4, h = kVideo.height() / 4;
  int captioned = 0;
  for (int k = 0; k < 16; ++k) {
    const QPoint at = window + kVideo.topLeft() + QPoint((k % 4) * w, (k / 4) * h);
    int light = 0;
    for (int y = at.y() + 3; y < at.y() + 24; ++y)
      for (int x = at.x() + 3; x < at.x() + 80; ++x)
        light += qRed(shot.pixel(x, y)) > 200 && qGreen(shot.pixel(x, y)) > 200;
    captioned += light >= 20;
  }
  return captioned;
}

// Each end of a connection leaves the program as the device has it: Disconnect from the
// right-click menu while playing, and the recorder's own drop of its channels (a channel
// status of -4 while playing). After each the status text says the link is down, the
// sixteen idle screens are captioned CH-1..CH-16, the 16-screen button is selected, no
// connection is left on the recorder and the Connect button opens the Connect dialog. Then
// a day clicked on the calendar and the window dragged by its background: the window
// follows the pointer exactly, and playback goes on.
TEST_F(SearchOnXvfb, TheConnectionEndsAsTheDeviceHasItAndTheWindowFollowsThePointer) {
  StartProgram();
  ASSERT_FALSE(HasFatalFailure());
  // Searched and playing from a log mark: the time line, then the shown time moving.
  const auto plays = [&](size_t mark, const std::string& artifact) {
    ASSERT_TRUE(WaitFor([&] {
      shot_ = Grab();
      return LoggedSince(mark, "day result") && Recorded(shot_, 9) && Recorded(shot_, 15);
    })) << "the time line shows no recordings";
    const size_t reports = ShownTimes().size();
    Click(kPlay);
    ASSERT_TRUE(WaitFor([&] {
      const auto t = ShownTimes();
      return t.size() >= reports + 3 && t.back() > t[reports];
    })) << "Play does not move the shown time";
    SaveArtifact(artifact);
  };
  // Idle after a connection's end: the status text (the last one shown), the captions and
  // the split as an idle program shows them, and nothing left on the recorder.
  search::ChannelButtonLayout sixteen;
  ASSERT_TRUE(search::LayoutForChannelCount(16, &sixteen));
  const auto corner = [](const search::ButtonPlace& b) { return QPoint(1024 - b.right + 4, b.top + 4); };
  const auto idle = [&](size_t mark, const std::string& status, const std::string& artifact) {
    const std::string shown = "status text 0: \"" + status + "\"";
    // The idle program's layout and captions are logged a moment after its mode.
    const auto idleView = [](const ViewState& v) {
      if (v.layout != 16) return false;
      for (const auto& [ch, caption] : v.captions) {
        if (caption != "CH-" + std::to_string(ch + 1)) return false;
      }
      return true;
    };
    ASSERT_TRUE(WaitFor([&] {
      return LoggedSince(mark, shown) && LoggedSince(mark, "mode 3") && idleView(ViewOf(Log()));
    }))
        << "no \"" << status << "\", no idle program or not its view";
    const std::string log = Log();
    EXPECT_EQ(log.rfind("status text 0: "), log.rfind(shown)) << "another status text follows \"" << status << "\"";
    const ViewState v = ViewOf(log);
    EXPECT_EQ(v.layout, 16);
    for (const auto& [ch, caption] : v.captions) EXPECT_EQ(caption, "CH-" + std::to_string(ch + 1));
    EXPECT_TRUE(WaitFor([&] {
      shot_ = Grab();
      return CaptionedScreens(shot_) == 16 && StatusTextPixels(shot_) > 100 &&
             shot_.pixel(corner(sixteen.split16)) != shot_.pixel(corner(sixteen.split4)) &&
             shot_.pixel(corner(sixteen.split4)) == shot_.pixel(corner(sixteen.split9));
    })) << "not sixteen captioned screens with \"" << status << "\" and the 16-screen button selected ("
        << CaptionedScreens(shot_) << " captioned)";
    SaveArtifact(artifact);
    EXPECT_TRUE(WaitFor([&] { return sim_.Connections() == 0; }, 10000)) << sim_.Connections() << " connections left";
  };
  plays(0, "search_ends_playing.png");
  ASSERT_FALSE(HasFatalFailure());

  // Disconnect, the right-click menu's first item.
  const size_t menuMark = LogMark();
  const size_t windows = Windows().size();
  Xdo("mousemove --sync " + std::to_string(kVideo.center().x()) + " " + std::to_string(kVideo.center().y()) +
      " click 3");
  ASSERT_TRUE(WaitFor([&] { return Windows().size() > windows; })) << "no menu";
  SaveArtifact("search_ends_menu.png");
  Xdo("key Down Return");
  idle(menuMark, "Link disconnected.", "search_ends_disconnected.png");
  ASSERT_FALSE(HasFatalFailure());

  // The button says "Connect" and does so: the Connect dialog, then searched and playing.
  const auto connectAndPlay = [&](const std::string& dialog, const std::string& playing) {
    const size_t mark = LogMark();
    ConnectThroughDialog("Lobby", dialog);
    ASSERT_FALSE(HasFatalFailure());
    plays(mark, playing);
  };
  // Connect again, then the recorder drops the channels itself while playing.
  connectAndPlay("search_ends_connect_dialog.png", "search_ends_playing_again.png");
  ASSERT_FALSE(HasFatalFailure());
  vmsproto::StatusRecord status = sim_.Status(0);
  const vmsproto::StatusRecord normal = status;
  status.status = static_cast<uint8_t>(-4);
  const size_t dropMark = LogMark();
  sim_.SetStatus(0, status);
  ASSERT_TRUE(WaitFor([&] { return LoggedSince(dropMark, "reset, reason"); })) << "the drop does not reset the program";
  sim_.SetStatus(0, normal);
  idle(dropMark, "Link disconnected.", "search_ends_dropped.png");
  ASSERT_FALSE(HasFatalFailure());
  connectAndPlay("search_ends_connect_after_drop.png", "search_ends_playing_third.png");
  ASSERT_FALSE(HasFatalFailure());

  // Today clicked on the calendar: the day searched again; playing again.
  const SYSTEMTIME today = search::DateOf(today_);
  const client::CalGeometry g = client::ComputeCalGeometry(166, 173);
  const int cell = client::CalMonthOffset(today) + today.wDay - 1;
  const QPoint inCalendar(g.leftMargin + (cell % 7) * g.cellWidth + g.cellWidth / 2,
                          g.gridTop + (cell / 7) * g.cellHeight + g.cellHeight / 2);
  ASSERT_EQ(client::CalHitTest(g, client::CalMonthOffset(today), client::CalDaysInMonth(today.wYear, today.wMonth),
                               inCalendar.x(), inCalendar.y()),
            today.wDay);
  const size_t dayMark = LogMark();
  Click(QPoint(1024 - 179, 768 - 356) + inCalendar);
  plays(dayMark, "search_ends_day_clicked.png");
  ASSERT_FALSE(HasFatalFailure());

  // The window dragged by its background, +50,+20 in steps: it moves by exactly that, the
  // release clicks nothing, and playback goes on.
  ASSERT_EQ(MainWindowAt(), QPoint(0, 0));
  const size_t dragMark = LogMark();
  const QPoint background(600, 25);
  Xdo("mousemove --sync " + std::to_string(background.x()) + " " + std::to_string(background.y()) + " mousedown 1");
  for (int i = 0; i < 5; ++i) Xdo("mousemove_relative --sync 10 4");
  Xdo("mouseup 1");
  EXPECT_TRUE(WaitFor([&] { return MainWindowAt() == QPoint(50, 20); }, 10000))
      << "the window is at " << MainWindowAt().x() << "," << MainWindowAt().y();
  const size_t reports = ShownTimes().size();
  EXPECT_TRUE(WaitFor([&] {
    const auto t = ShownTimes();
    return t.size() >= reports + 3 && t.back() > t[reports];
  })) << "playback stops after the drag";
  EXPECT_FALSE(LoggedSince(dragMark, "day result")) << "the drag's release searched a day";
  shot_ = Grab();
  SaveArtifact("search_ends_dragged.png");
  EXPECT_EQ(shot_.pixel(20, 20), qRgb(0, 0, 0)) << "the desktop is not bare where the window was";
}

// ffprobe's codec and counted pictures of a file's video ("h264,N"), or its complaint.
std::string Probe(const fs::path& file) {
  return testing_support::ProbeVideo(file.string(), "stream=codec_name,nb_read_frames");
}

TEST_F(SearchOnXvfb, BackupOfTwoTickedChannels) {
  // Every channel recorded 10:00-10:01 today.
  const fs::path home = root_ / "home";
  StartOnRecordings(0xF, today_ + 10 * 3600, today_ + 10 * 3600 + 60, home, 10);
  ASSERT_FALSE(HasFatalFailure());
  // The arrow over the dialog's background once the day is shown, as the server shows it.
  const QPoint background(600, 25);
  const auto cursorOverDialog = [&] {
    Xdo("mousemove --sync " + std::to_string(background.x()) + " " + std::to_string(background.y()));
    return testing_support::CurrentCursor();
  };
  testing_support::ShownCursor arrow;
  ASSERT_TRUE(WaitFor([&] {
    arrow = cursorOverDialog();
    return arrow.width > 0 && LoggedSince(0, "day result");
  })) << "the server shows no cursor";

  // 09:30 to 10:30 marked on the time line (its upper half moves the thumb without a seek),
  // then Recording.
  auto timeLine = [](double hour) { return QPoint(kTimeLineX + kTrackLeft + int(kTrackWidth * hour / 24), kTimeLineY + 5); };
  const auto transport = [](int index) { return QPoint(43 + index * 45 + 20, 768 - 55 + 19); };
  Click(timeLine(9.5));
  Click(transport(7));  // mark in
  Click(timeLine(10.5));
  Click(transport(8));  // mark out
  const QImage before = Grab();
  Click(transport(11));  // Recording
  QPoint dialog;
  ASSERT_TRUE(BackupDialogShown(before, &dialog)) << "no backup dialog";
  const int dx = dialog.x(), dy = dialog.y();
  // Channels 3 and 4 unticked, then OK.
  for (int ch : {2, 3})
    Click(QPoint(dx + 20 + ch % 4 * 88 + 8, dy + 50 + ch / 4 * 24 + 10));
  Click(QPoint(dx + 205 + 37, dy + 300 + 11));
  ASSERT_TRUE(WaitFor([&] { return Log().find("backup ended: ") != std::string::npos; }, 120000))
      << "the backup does not end";
  EXPECT_NE(Log().find("backup ended: AVI backup success."), std::string::npos);
  // The box that says so, then connected for search again: the four screens keep the
  // recorder's names (a backup's connection knows none).
  std::vector<std::string> box;
  ASSERT_TRUE(WaitFor([&] { return (box = Windows("Quelm Pro - Search")).size() == 1; })) << "no backup box";
  Xdo("windowfocus --sync " + box[0] + " key Return");
  const size_t ended = Log().find("backup ended: ");
  EXPECT_TRUE(WaitFor([&] {
    ViewState v = ViewOf(Log());
    return Log().find("search worker ended", ended) != std::string::npos && v.layout == 4 &&
           v.captions[0] == "Camera 1" &&
           v.captions[1] == "Camera 2" && v.captions[2] == "Camera 3" && v.captions[3] == "Camera 4";
  })) << "after the backup the screens are not four captioned Camera 1..4";
  // ... on the screens too: white text (yellow on the selected screen) at each screen's top
  // left.
  EXPECT_TRUE(WaitFor([&] {
    shot_ = Grab();
    const int w = kVideo.width() / 2, h = kVideo.height() / 2;
    for (int k = 0; k < 4; ++k) {
      int white = 0;
      for (int y = kVideo.top() + (k / 2) * h + 5; y < kVideo.top() + (k / 2) * h + 24; ++y)
        for (int x = kVideo.left() + (k % 2) * w + 5; x < kVideo.left() + (k % 2) * w + 100; ++x)
          white += qRed(shot_.pixel(x, y)) > 230 && qGreen(shot_.pixel(x, y)) > 230;
      if (white < 20) return false;
    }
    return true;
  })) << "after the backup a screen shows no caption";
  SaveArtifact("search_after_backup.png");
  EXPECT_NE(Log().find("backup of channels 0x3 "), std::string::npos);

  const SYSTEMTIME day = search::DateOf(today_);
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", day.wYear, day.wMonth, day.wDay);
  const fs::path folder = home / "Storage" / "Backup" / "Lobby" / date;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].filename().string().substr(0, 5), "CH01_");
  EXPECT_EQ(files[1].filename().string().substr(0, 5), "CH02_");
  for (const fs::path& f : files) {
    EXPECT_EQ(f.extension(), ".avi");
    const std::string probe = Probe(f);
    int pictures = 0;
    ASSERT_EQ(std::sscanf(probe.c_str(), "h264,%d", &pictures), 1) << f << ": " << probe;
    EXPECT_GT(pictures, 25 * 30) << f;  // most of the recorded minute
  }
  if (const char* artifacts = getenv("VMS_TEST_ARTIFACTS")) {
    shot_ = Grab();
    shot_.save(QString::fromStdString((fs::path(artifacts) / "search_backup_xvfb.png").string()));
  }

  // The backup's wait is over: the pointer over the dialog shows the arrow, and a click on
  // today's cell searches the day, which then plays.
  EXPECT_TRUE(WaitFor([&] { return cursorOverDialog() == arrow; })) << "the wait cursor stays after the backup";
  const size_t reports = ShownTimes().size();
  const auto plays = [&](size_t mark, const std::string& artifact) {
    ASSERT_TRUE(WaitFor([&] {
      shot_ = Grab();
      return LoggedSince(mark, "day result") && Recorded(shot_, 10);
    })) << "the day is not searched";
    EXPECT_TRUE(WaitFor([&] { return cursorOverDialog() == arrow; })) << "the wait cursor stays after the search";
    const size_t before = std::max(reports, ShownTimes().size());
    Click(kPlay);
    ASSERT_TRUE(WaitFor([&] {
      const auto t = ShownTimes();
      return t.size() >= before + 3 && t.back() > t[before];
    })) << "Play does not move the shown time";
    SaveArtifact(artifact);
    Click(kPlay);  // paused
  };
  const size_t dayMark = LogMark();
  Click(DayOnCalendar(today_));
  plays(dayMark, "search_backup_then_day.png");
  ASSERT_FALSE(HasFatalFailure());

  // A click on the day and PB at once: search mode ends with the day's search under way;
  // PB again searches the day anew, and it plays.
  const QPoint pb(1024 - search::kColumn2 + 20, 160 + 19);
  const size_t pbMark = LogMark();
  const QPoint cell = DayOnCalendar(today_);
  Xdo("mousemove --sync " + std::to_string(cell.x()) + " " + std::to_string(cell.y()) + " click 1 mousemove --sync " +
      std::to_string(pb.x()) + " " + std::to_string(pb.y()) + " click 1");
  ASSERT_TRUE(WaitFor([&] { return LoggedSince(pbMark, "mode 3"); })) << "PB does not stop the search";
  EXPECT_TRUE(WaitFor([&] { return cursorOverDialog() == arrow; })) << "the wait cursor stays after PB";
  shot_ = Grab();
  SaveArtifact("search_calendar_then_pb.png");
  // PB takes a second press after its guard.
  const auto pressed = Clock::now();
  ASSERT_TRUE(WaitFor([&] { return Clock::now() - pressed > milliseconds(1000); }));
  const size_t againMark = LogMark();
  Click(pb);
  ASSERT_TRUE(WaitFor([&] { return LoggedSince(againMark, "mode 2"); })) << "PB does not search again";
  plays(againMark, "search_pb_again_plays.png");
}

}  // namespace
}  // namespace search_xvfb
