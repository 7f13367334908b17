// The main dialog on Qt's offscreen platform with a scripted control: the idle start, a
// start from a command line through the connect workers, the month and day search into
// the time line and the automatic playback of the requested channel, the jump message
// posted by title from outside (and what else is refused there), the delayed seek and the
// play button's guard.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <sys/stat.h>

#include <cstdlib>

#include "client/core/util/message_box.h"
#include "client/widgets/cal_wnd.h"
#include "platform/win/instance.h"
#include "platform/win/thread.h"
#include "search/core/search_strings.h"
#include "search/ui/search_app.h"
#include "search/ui/search_dialog.h"
#include "search/ui/search_widgets.h"
#include "tests/search/scripted_control.h"
#include "tests/search/search_test_support.h"

using namespace search;
using search_test::ScriptedControl;

using search_test::RunUntil;
using search_test::Today;

namespace {

StartItems Items(int channel, int64_t time) {
  StartItems s;
  s.result = CommandLineResult::kAccepted;
  s.site = SiteItems{QStringLiteral("Lobby"), QStringLiteral("127.0.0.1"), QStringLiteral("admin"),
                     QStringLiteral("pw"), 5445, channel, time};
  return s;
}

class SearchDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    search_test::EnsureApp("search_dialog_tests");
    ASSERT_TRUE(instanceDir.isValid());
    setenv("VMS_INSTANCE_DIR", instanceDir.path().toUtf8().constData(), 1);
  }
  void TearDown() override {
    dlg.reset();
    unsetenv("VMS_INSTANCE_DIR");
  }

  void Make(const StartItems& start) {
    dlg = std::make_unique<COmbrelDlg>(start, &control, ControllerTiming{ConnectTiming{1, 600000}});
    control.fire = [this](DISPID id, std::vector<LONG> a) { dlg->OnControlEvent(id, a); };
    dlg->show();
    dlg->InitDialog();
  }

  // A device with four channels that connects at once; channel 3 recorded at 10:00 and
  // 11:30 today.
  void PrepareDevice() {
    control.answer = ScriptedControl::kConnect;
    const int day = static_cast<int>(DateOf(Today()).wDay);
    control.monthMask = LONG(1) << (day - 1);
    std::vector<uint8_t> block(kDayResultBytes, 0);
    block[10 * kDayResultRowBytes + 0] = 0x01;       // 10:00:00
    block[11 * kDayResultRowBytes + 15] = 0x01;      // slot 120 of row 11: 11:30:00
    control.dayBlocks[2] = block;
    control.dayBlocks[0] = std::vector<uint8_t>(kDayResultBytes, 0);
    control.dayBlocks[1] = control.dayBlocks[0];
    control.dayBlocks[3] = control.dayBlocks[0];
  }

  // Answers the month with today marked and every channel's day.
  void ConnectAndSearch() {
    ASSERT_TRUE(RunUntil([&] { return control.calls[yol::kSearchMonth] >= 1; }));
    EXPECT_EQ(dlg->State().mode, 2);
    EXPECT_EQ(control.connects, (std::vector<int>{0, 1, 2, 3}));
    dlg->OnControlEvent(yol::kMonthSearchDone, {0, 0});
    ASSERT_TRUE(RunUntil([&] { return control.calls[yol::kSearchDay] >= 4; }));
    for (LONG ch = 0; ch < 4; ++ch) dlg->OnControlEvent(yol::kDaySearchDone, {ch, 0});
  }

  QTemporaryDir instanceDir;
  ScriptedControl control;
  std::unique_ptr<COmbrelDlg> dlg;
};

TEST_F(SearchDialogTest, WithoutItemsTheDialogStaysIdle) {
  Make(StartItems{});
  EXPECT_EQ(dlg->Title(), QStringLiteral("Quelm Pro(Search)"));
  EXPECT_TRUE(dlg->TitlePublished());
  EXPECT_TRUE(FindWindowByTitle("Quelm Pro(Search)"));
  EXPECT_EQ(dlg->State().mode, 3);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(control.connects.empty());
  EXPECT_EQ(dlg->width(), 1024);
  EXPECT_EQ(dlg->height(), 768);

  // A refused command line leaves it idle too, titled with its site as every start is:
  // the clients find the window by that title.
  const QString end(kItemEnd);
  const QString longText(kMaxFieldChars + 1, u'a');
  const struct {
    const char* name;
    QStringList items;
    bool closed;  // the last item is closed
  } refusals[] = {
      {"port 0", {"0", "Lobby", "127.0.0.1", "admin", "pw", "0"}, true},
      {"a port without its item end", {"0", "Lobby", "127.0.0.1", "admin", "pw", "5445"}, false},
      {"an address too long", {"0", "Lobby", longText, "admin", "pw", "5445"}, true},
      {"a password too long", {"0", "Lobby", "127.0.0.1", "admin", longText, "5445"}, true},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    dlg.reset();
    const StartItems refused = ReadStartItems(r.items.join(end) + (r.closed ? end : QString()), -1);
    ASSERT_EQ(refused.result, CommandLineResult::kRefused);
    control.statusTexts.clear();
    Make(refused);
    // The operator is told as for a site that does not answer.
    ASSERT_FALSE(control.statusTexts.empty());
    EXPECT_EQ(control.statusTexts.back(), SearchText(IDS_CONNECT_FAILED));
    EXPECT_EQ(dlg->Title(), QStringLiteral("Lobby - Quelm Pro(Search)"));
    EXPECT_TRUE(dlg->TitlePublished());
    EXPECT_TRUE(FindWindowByTitle("Lobby - Quelm Pro(Search)"));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(control.connects.empty());
    EXPECT_EQ(dlg->State().mode, 3);
  }
}

// Full screen while the screen is locked: the operator's commands keep it, the program's
// reset after a disconnection leaves it and shows the dialog's controls again.
TEST_F(SearchDialogTest, AResetLeavesFullScreenEvenWhenLocked) {
  Make(StartItems{});
  const QRect window = dlg->geometry();
  dlg->OnFullScreen();
  ASSERT_TRUE(dlg->FullScreen());
  EXPECT_TRUE(dlg->Button(IDC_CONNECT)->isHidden());
  dlg->Controller().SetLock(true, QStringLiteral("ab12"));
  dlg->OnFullScreen();
  EXPECT_TRUE(dlg->FullScreen()) << "the lock does not keep full screen against the operator";

  dlg->OnMessage(UM_SEARCH_RESET, 0, kResetReasonLost);
  EXPECT_FALSE(dlg->FullScreen());
  EXPECT_EQ(dlg->geometry(), window);
  EXPECT_FALSE(dlg->Button(IDC_CONNECT)->isHidden());
  EXPECT_FALSE(dlg->Button(IDC_PLAY)->isHidden());
  EXPECT_EQ(dlg->VideoArea()->geometry(), QRect(16, 49, window.width() - 212, window.height() - 210));
  EXPECT_TRUE(dlg->State().Locked()) << "the reset lifts no lock";
}

// A mouse event as the window system gives it to widget to, at a point of the screen: a
// press that the widget ignores goes on to its parent.
void SendMouse(QWidget* to, QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
  const QPointF at(global);
  QMouseEvent e(type, to->mapFromGlobal(at), to->window()->mapFromGlobal(at), at,
                type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(to, &e);
}

// The window without a window manager: a press on its background and a move of the
// pointer move it by exactly that move; a press on its bottom or right edge sizes it by the
// move (not below 1024 x 768). A click on a calendar day is the calendar's: the pointer
// moved afterwards, the window stays. The lock keeps the window where it is.
TEST_F(SearchDialogTest, TheWindowFollowsThePointerFromWhereItWasPressed) {
  Make(StartItems{});
  ASSERT_EQ(dlg->State().mode, 3);
  auto* calendar = dlg->findChild<client::CCalWnd*>(QStringLiteral("calendar"));
  ASSERT_NE(calendar, nullptr);
  ASSERT_TRUE(calendar->isVisible());
  const QPoint origin = dlg->pos();
  const auto global = [&](QPoint inWindow) { return dlg->mapToGlobal(inWindow); };

  // A day clicked on the calendar, then the pointer over the background without a button.
  const SYSTEMTIME today = DateOf(Today());
  const client::CalGeometry g = client::ComputeCalGeometry(calendar->width(), calendar->height());
  const int cell = client::CalMonthOffset(today) + today.wDay - 1;
  const QPoint day = calendar->mapToGlobal(QPoint(g.leftMargin + (cell % 7) * g.cellWidth + g.cellWidth / 2,
                                                  g.gridTop + (cell / 7) * g.cellHeight + g.cellHeight / 2));
  SendMouse(calendar, QEvent::MouseButtonPress, day, Qt::LeftButton);
  SendMouse(calendar, QEvent::MouseButtonRelease, day, Qt::NoButton);
  SendMouse(dlg.get(), QEvent::MouseMove, global(QPoint(600, 25)), Qt::NoButton);
  EXPECT_EQ(dlg->pos(), origin) << "the window moved after a click on the calendar";

  // Dragged by the background +50,+20 in steps.
  const QPoint pressed = global(QPoint(600, 25));
  SendMouse(dlg.get(), QEvent::MouseButtonPress, pressed, Qt::LeftButton);
  for (int i = 1; i <= 5; ++i)
    SendMouse(dlg.get(), QEvent::MouseMove, pressed + QPoint(10 * i, 4 * i), Qt::LeftButton);
  SendMouse(dlg.get(), QEvent::MouseButtonRelease, pressed + QPoint(50, 20), Qt::NoButton);
  EXPECT_EQ(dlg->pos(), origin + QPoint(50, 20));
  SendMouse(dlg.get(), QEvent::MouseMove, pressed + QPoint(90, 90), Qt::NoButton);
  EXPECT_EQ(dlg->pos(), origin + QPoint(50, 20)) << "the window follows the pointer after the release";

  // Sized by its edges.
  const struct {
    const char* name;
    QPoint at;     // in the window
    QPoint moved;  // by the pointer
    QSize size;    // the window's afterwards
  } edges[] = {
      {"right edge", QPoint(1023, 300), QPoint(40, 25), QSize(1064, 768)},
      {"bottom edge", QPoint(500, 767), QPoint(-30, 30), QSize(1064, 798)},
      {"corner", QPoint(1063, 797), QPoint(-20, 12), QSize(1044, 810)},
      {"not below 1024 x 768", QPoint(1043, 809), QPoint(-300, -300), QSize(1024, 768)},
  };
  for (const auto& e : edges) {
    SCOPED_TRACE(e.name);
    const QPoint from = global(e.at);
    SendMouse(dlg.get(), QEvent::MouseButtonPress, from, Qt::LeftButton);
    SendMouse(dlg.get(), QEvent::MouseMove, from + e.moved / 2, Qt::LeftButton);
    SendMouse(dlg.get(), QEvent::MouseMove, from + e.moved, Qt::LeftButton);
    SendMouse(dlg.get(), QEvent::MouseButtonRelease, from + e.moved, Qt::NoButton);
    EXPECT_EQ(dlg->size(), e.size);
    EXPECT_EQ(dlg->pos(), origin + QPoint(50, 20));
  }

  // Locked: the background moves nothing.
  dlg->Controller().SetLock(true, QStringLiteral("ab12"));
  SendMouse(dlg.get(), QEvent::MouseButtonPress, pressed + QPoint(50, 20), Qt::LeftButton);
  SendMouse(dlg.get(), QEvent::MouseMove, pressed + QPoint(150, 120), Qt::LeftButton);
  SendMouse(dlg.get(), QEvent::MouseButtonRelease, pressed + QPoint(150, 120), Qt::NoButton);
  EXPECT_EQ(dlg->pos(), origin + QPoint(50, 20));
}

TEST_F(SearchDialogTest, ARequestedChannelPlaysTenSecondsBeforeItsLastRecording) {
  PrepareDevice();
  Make(Items(3, 0));
  EXPECT_EQ(dlg->Title(), QStringLiteral("Lobby - Quelm Pro(Search)"));
  ConnectAndSearch();
  // After the fourth day result: playback 10 s before channel 3's last recording.
  ASSERT_TRUE(RunUntil([&] {
    return dlg->State().currentChannel == 2 && !control.playbacks.empty() && !dlg->Controller().Settling();
  }));
  // The channel's own screen is asked for that time (a recorder names its channels by the
  // request's mask).
  const int64_t expected = Today() + 11 * 3600 + 1800 - 10;
  bool found = false;
  for (const auto& p : control.playbacks)
    if (p.time == expected && p.command == kPlay && p.mask == 0x4u) found = true;
  EXPECT_TRUE(found);
  EXPECT_EQ(control.playbacks.back().command, kPlay);
  EXPECT_EQ(control.playbacks.back().mask, 0x4u);
  EXPECT_EQ(dlg->State().playState, kPlay);
  EXPECT_EQ(dlg->State().requestedChannel, -1);
  // The time line holds the day and the calendar its marks.
  EXPECT_EQ(dlg->Slider().Table()[11][120], 0x4u);
  EXPECT_EQ(dlg->State().markedDays, (std::vector<int64_t>{Today() / 86400}));
  EXPECT_EQ(dlg->Slider().ChannelMask(), 0x4u);

  // Release of the time line in search mode seeks only after 450 ms; a second release
  // delays it again.
  const size_t before = control.playbacks.size();
  const int at11 = TimeToPosition(11, 0, 0, dlg->Slider().View(), false);
  dlg->Slider().setValue(at11);
  dlg->Controller().OnTimeLineReleased();
  const uint64_t released = GetTickCount64();
  ASSERT_TRUE(RunUntil([&] { return GetTickCount64() - released > 200; }));
  EXPECT_EQ(control.playbacks.size(), before);
  dlg->Controller().OnTimeLineReleased();
  const uint64_t again = GetTickCount64();
  ASSERT_TRUE(RunUntil([&] { return control.playbacks.size() > before; }));
  EXPECT_GE(GetTickCount64() - again, 450u);
  EXPECT_EQ(control.playbacks.back().command, kPlay);
  const int w = dlg->Slider().TrackWidth();
  EXPECT_EQ(control.playbacks.back().time, Today() + int64_t{at11} * 86400 / w);
  // A seek behind the day's last recording pauses instead.
  dlg->Slider().setValue(w - 1);
  dlg->OnMessage(UM_SEARCH_SLIDER_SEEK, 0, 0);
  EXPECT_EQ(dlg->State().playState, kPause);
  EXPECT_EQ(control.playbacks.back().command, kPause);
  dlg->Controller().OnPlay();  // plays again from the next recording... none lies ahead
  EXPECT_EQ(dlg->State().playState, kPause);

  // Two presses of play within 400 ms act once.
  dlg->Slider().setValue(at11);
  const uint64_t pressed = GetTickCount64();
  ASSERT_TRUE(RunUntil([&] { return GetTickCount64() - pressed > 450; }));
  dlg->Controller().OnPlay();
  EXPECT_EQ(dlg->State().playState, kPlay);
  dlg->Controller().OnPlay();
  EXPECT_EQ(dlg->State().playState, kPlay);
}

TEST_F(SearchDialogTest, OtherProcessesReachOnlyTheJumpAndTheFront) {
  Make(StartItems{});
  dlg->Connections().SetChannelCount(4);
  dlg->Connections().SetDeviceClass(kRecorder);
  const std::string title = "Quelm Pro(Search)";
  const int64_t t = Today() + 9 * 3600 + 5;
  const int resets = control.calls[yol::kResetView];
  // Refused: a channel outside 1..16, no time, and any other message.
  EXPECT_TRUE(PostMessageByTitle(title, UM_SEARCH_GOTO, static_cast<WPARAM>(t), 17));
  EXPECT_TRUE(PostMessageByTitle(title, UM_SEARCH_GOTO, 0, 2));
  EXPECT_TRUE(PostMessageByTitle(title, UM_SEARCH_RESET, 0, 2));
  EXPECT_TRUE(PostMessageByTitle(title, UM_SEARCH_GOTO, static_cast<WPARAM>(t), 2));
  ASSERT_TRUE(RunUntil([&] { return !control.playbacks.empty(); }));
  ASSERT_EQ(control.playbacks.size(), 1u);
  EXPECT_EQ(control.playbacks[0].channel, 1);
  EXPECT_EQ(control.playbacks[0].time, t - 5);
  EXPECT_EQ(control.playbacks[0].mask, 0x2u);
  EXPECT_EQ(dlg->State().currentChannel, 1);
  EXPECT_EQ(control.calls[yol::kResetView], resets);

  // The day was known: nothing was searched, and a busy answer of no search asks nothing.
  const int days = control.calls[yol::kSearchDay];
  const int months = control.calls[yol::kSearchMonth];
  for (int i = 0; i < 3; ++i) {
    dlg->OnControlEvent(yol::kMonthSearchDone, {0, -4});
    dlg->OnControlEvent(yol::kDaySearchDone, {0, -4});
  }
  EXPECT_EQ(control.calls[yol::kSearchMonth], months);
  EXPECT_EQ(control.calls[yol::kSearchDay], days);

  // Another day: the day, or its month, is searched first. Its busy answers are asked
  // again five times at most; the search is then given up, and a later one asks nothing.
  const int64_t other = t + 86400 * (DateOf(t).wDay < 20 ? 3 : -3);
  dlg->OnMessage(UM_SEARCH_GOTO, static_cast<WPARAM>(other), 3);
  EXPECT_EQ(dlg->State().requestedChannel, 3);
  EXPECT_EQ(dlg->State().playState, kPause);
  const bool sameMonth = DateOf(other).wMonth == DateOf(t).wMonth;
  const DISPID asked = sameMonth ? yol::kSearchDay : yol::kSearchMonth;
  const DISPID answer = sameMonth ? yol::kDaySearchDone : yol::kMonthSearchDone;
  const int searches = control.calls[asked];
  EXPECT_EQ(searches, sameMonth ? days + 4 : months + 1);
  for (int i = 0; i < 8; ++i) dlg->OnControlEvent(answer, {0, -4});
  EXPECT_EQ(control.calls[asked], searches + 5);
  EXPECT_EQ(dlg->State().requestedChannel, -1);
  dlg->OnControlEvent(answer, {0, -4});
  EXPECT_EQ(control.calls[asked], searches + 5);
}

// The clients find the program, and send it where to play, through its window's name in
// the user's folder: without the folder the program does not start, and says why.
TEST_F(SearchDialogTest, AFolderThatCannotBeUsedStopsTheProgramAndSaysWhy) {
  ASSERT_EQ(chmod(instanceDir.path().toUtf8().constData(), 0755), 0);
  QStringList boxes;
  const MessageBoxHandler previous = SetMessageBoxHandler(
      [&boxes](const QString& text, const QString&, BoxIcon icon) {
        if (icon == BoxIcon::Error) boxes << text;
      });
  COmbrelApp app;
  EXPECT_FALSE(app.InitInstance(QString(), -1));
  SetMessageBoxHandler(previous);
  EXPECT_EQ(app.Dialog(), nullptr);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Cannot start: others may enter ") + instanceDir.path()))
      << boxes[0].toStdString();
}

}  // namespace

// Qt's widgets load fontconfig, which keeps its configuration until the process ends.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

// Entering search disables every transport button, the frame steps and minute jumps too,
// until the day's result gives them back.
TEST_F(SearchDialogTest, EnteringSearchDisablesTheWholeTransportUntilTheDaysResult) {
  PrepareDevice();
  Make(Items(-1, 0));
  const auto transport = [this] {
    std::vector<bool> enabled;
    for (int id : {IDC_REW, IDC_REW_JUMP, IDC_REW_FRAME, IDC_PLAY, IDC_FF_FRAME, IDC_FF_JUMP, IDC_FF, IDC_PB,
                   IDC_TIME_SEARCH}) {
      const auto* b = dlg->findChild<QAbstractButton*>(QStringLiteral("b%1").arg(id));
      enabled.push_back(b && b->isEnabled());
    }
    return enabled;
  };
  ASSERT_TRUE(RunUntil([&] { return control.calls[yol::kSearchMonth] >= 1; }));
  EXPECT_EQ(transport(), std::vector<bool>(9, false));
  ConnectAndSearch();
  ASSERT_TRUE(RunUntil([&] { return transport() == std::vector<bool>(9, true); }));
}
