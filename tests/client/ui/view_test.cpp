// The view over a scripted control: screen cycling and its refusals, the split commands,
// the screen menu (items by protocol version, removal, quality and I-frame commands), the
// mouse over the control's window, drops from the DVR tree and the drag payload.
#include <gtest/gtest.h>

#include <QAction>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

#include <array>
#include <atomic>
#include <thread>

#include "client/ui/drag_mime.h"
#include "tests/client/core/harness/core_harness.h"
#include "tests/client/ui/ui_fixture.h"

namespace ui_test {
namespace {

using client::CYolProView;
using testing_support::RunUntil;
using Args = std::vector<LONG>;

// What the scripted control answers. Read on the cycling timer's thread too.
struct Script {
  // Each answer is an atomic because the cycling timer reads the script on its own thread while
  // the test thread changes it between cases.
  std::atomic<LONG> split{16};
  std::atomic<LONG> firstPos{0};
  std::atomic<LONG> selected{0};
  std::atomic<LONG> protocol{12};
  std::atomic<LONG> noAuthority{0};
  std::atomic<LONG> liveType{0};
  std::atomic<LONG> maxVideo{0};
  // Every position query gets this one screen, whatever point is passed, so a test picks the
  // target screen by storing it here.
  std::atomic<LONG> hitScreen{3};      // the screen under any point
  // Holds 64 entries, one per screen; a screen with nothing on it answers -1.
  std::array<std::atomic<LONG>, 64> info;  // what each screen shows, -1 nothing

  // Every screen starts empty, so only the screens a test fills with Show report a site and
  // channel.
  Script() {
    for (auto& i : info) i.store(-1);
  }
  // Packs the site into the high 16 bits and the channel into the low ones; for example, Show(3,
  // 1, 2) stores 65538 for screen 3.
  void Show(int screen, int site, int channel) { info[static_cast<size_t>(screen)].store((site << 16) | channel); }

  // Maps each query the view makes to the current script value; setters and unknown ids answer 0,
  // which the recorded calls make harmless.
  LONG Answer(DISPID id, const Args& a) const {
    switch (id) {
      case client::DISPID_vms_getsplitmode: return split.load();
      case client::DISPID_vms_getfirstdrawpos: return firstPos.load();
      case client::DISPID_vms_getselectpos: return selected.load();
      case client::DISPID_vms_getprotocolversion: return protocol.load();
      case client::DISPID_vms_getevent_isnoauthority: return noAuthority.load();
      case client::DISPID_vms_getlivestreamtype: return liveType.load();
      case client::DISPID_vms_getmaxvideo: return maxVideo.load();
      case client::DISPID_vms_getpositionofchannel: return hitScreen.load();
      // Echoes the first argument, so a decoder position is the same as the screen number; with no
      // arguments it answers -1.
      case client::DISPID_vms_getdecposition: return a.empty() ? -1 : a[0];
      case client::DISPID_vms_getdisplayinfobyscreen:
        // Indexes outside 0..63 answer -1 instead of reading past the array, just like an empty
        // screen.
        return !a.empty() && a[0] >= 0 && a[0] < 64 ? info[static_cast<size_t>(a[0])].load() : -1;
      default: return 0;
    }
  }
};

// A widget inside the view, as the control's window is; it takes left presses itself.
class ControlWindowStandIn : public QWidget {
 public:
  using QWidget::QWidget;
  // Counts the presses that reach this window, so a test can check that the view's handling did
  // not swallow them.
  int presses = 0;

 protected:
  // Accepting the press marks it as handled by this widget.
  void mousePressEvent(QMouseEvent* event) override {
    ++presses;
    event->accept();
  }
};

// The frame's view with a scripted control, on a group "Yard" of sites Gate (0) and
// Door (1) with four channels each, Door connected.
class View : public UiFixture {
 protected:
  // Builds the group, waits for the loader, then installs the scripted control; the order matters
  // because the loader's layout messages must not reach the fake.
  void SetUp() override {
    UiFixture::SetUp();
    if (HasFatalFailure()) return;
    MakeGroup("Yard", {"Gate", "Door"}, true);
    ASSERT_TRUE(LoadGroup(QStringLiteral("Yard"), QStringLiteral("Gate")));
    // The group is loaded from Gate, so the test waits until the table also names site 1 before
    // using Door.
    ASSERT_TRUE(RunUntil([&] { return doc->SiteTable().GetSiteName(1) == QStringLiteral("Door"); }, 30000));
    // The loader's layout messages for the group are handled before the control is set.
    app->SendLoopbackText(QStringLiteral("$EVENTLOG:INSERT INTO t_time (f_date) VALUES (#1999/01/01 00:00:00#)"));
    ASSERT_TRUE(RunUntil([&] { return !EventRows("SELECT f_date FROM t_time WHERE f_date LIKE '1999%'").empty(); },
                         30000));
    // Door is marked connected by hand; the cases that need a site without a connection set state
    // 0 again.
    doc->SiteTable().SetSiteConnectionState(1, 1);
    fake = new core_test::FakeControl;
    // Every call the view makes on the control is recorded by the fake and answered from the
    // script, so tests read results back with Since.
    fake->SetAnswer([this](DISPID id, const Args& a) { return script.Answer(id, a); });
    host = std::make_shared<client::Cvms_ctrl>();
    host->Attach(fake);
    fake->Release();
    // From here on the document's calls go to the fake through host.
    doc->SetControl(host);
    view = frame->View();
    // The tree and frame callbacks are replaced by recorders, so tests check which item would be
    // selected and which frame command would run.
    view->selectTreeItem = [this](int site, int channel) { treeSelections.push_back({site, channel}); };
    view->frameCommand = [this](int id) { frameCommands.push_back(id); };
    // The menu is never shown; the handler counts it and returns the action whose command is pick,
    // or nullptr when no action carries that id.
    client::SetMenuHandler([this](QMenu& menu, const QPoint&) -> QAction* {
      ++menusShown;
      return Find(menu, pick);
    });
    frame->show();
  }
  void TearDown() override {
    // The timer is stopped first, so no cycling step can run on its thread while the callbacks and
    // the control are being cleared below.
    if (view) {
      view->KillCycleTimer();
      view->selectTreeItem = nullptr;
      view->frameCommand = nullptr;
    }
    // The global menu handler would otherwise keep capturing this fixture after it is destroyed.
    client::SetMenuHandler(nullptr);
    if (doc) doc->SetControl(nullptr);
    if (host) host->Destroy();
    UiFixture::TearDown();
  }

  // The action of a command id in menu or its submenus.
  static QAction* Find(QMenu& menu, int id) {
    // Searches depth first into submenus, so ids placed under the quality and I-frame submenus are
    // found from the top menu.
    for (QAction* action : menu.actions()) {
      if (action->menu() != nullptr) {
        if (QAction* inner = Find(*action->menu(), id)) return inner;
      } else if (!action->isSeparator() && action->data().toInt() == id) {
        return action;
      }
    }
    // When no action carries the id, the result is nullptr; the menu handler then chooses nothing.
    return nullptr;
  }

  // The arguments of the calls of id made since call number from.
  std::vector<Args> Since(size_t from, DISPID id) {
    // Takes a copy of the whole call log, then keeps only the calls at or after index from, in the
    // order they were made.
    const auto calls = fake->Calls();
    std::vector<Args> out;
    for (size_t i = from; i < calls.size(); ++i) {
      if (calls[i].id == id) out.push_back(calls[i].args);
    }
    return out;
  }
  // Pass the value returned here to Since later, so that only the calls made after this point are
  // seen.
  size_t Mark() { return fake->Calls().size(); }

  // A right-button release at a point of widget w (the view or a widget inside it).
  static void RightRelease(QWidget* w, QPoint at) {
    // A release carries the button that changed (right) and, as the buttons still held, none.
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
  }
  static void LeftPress(QWidget* w, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
  }

  // Declared before fake, so it outlives nothing the answer lambda needs during the fixture's
  // lifetime.
  Script script;
  core_test::FakeControl* fake = nullptr;
  std::shared_ptr<client::Cvms_ctrl> host;
  CYolProView* view = nullptr;
  std::vector<std::pair<int, int>> treeSelections;
  std::vector<int> frameCommands;
  // Menu cases set pick before the click so the handler picks that command as if the user did.
  int pick = 0;  // the command the menu handler chooses, 0 none
  int menusShown = 0;
};

// --- screen cycling

struct StepCase {
  // split is the layout in force, first the position the control reports, next the position one
  // step must set.
  int command;  // 483 single screens, 484 pages
  LONG split;
  LONG first;
  LONG next;
};

// Each case starts cycling, runs one timer step, checks the position it moved to, then stops
// cycling with the same command.
TEST_F(View, CyclingStepsToTheNextPosition) {
  // The expected positions follow (first + step) mod 64, with a step of 1 for 483 and of split for
  // 484; for example, 56 + 16 = 72 gives 8, and 48 + 16 = 64 gives 0.
  const StepCase cases[] = {
      {483, 1, 0, 1},   {483, 1, 62, 63}, {483, 1, 63, 0},   {484, 16, 56, 8}, {484, 16, 0, 16},
      {484, 16, 48, 0}, {484, 4, 60, 0},  {484, 9, 9, 18},   {484, 36, 36, 8}, {484, 4, 0, 4},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.command << " split " << c.split << " from " << c.first);
    script.split = c.split;
    script.firstPos = c.first;
    const size_t mark = Mark();
    // The mode reads 1 after 483 and 2 after 484.
    ASSERT_TRUE(view->OnCommand(c.command));
    ASSERT_EQ(view->CycleMode(), c.command == 483 ? 1 : 2);
    // The step is called directly so the result does not depend on the timer's period.
    view->CycleScreensTimerProc();
    // The timer may have stepped too; every step reads the same answers.
    const auto splits = Since(mark, client::DISPID_vms_setsplitmode);
    const auto selects = Since(mark, client::DISPID_vms_setselectpos);
    ASSERT_FALSE(splits.empty());
    ASSERT_EQ(selects.size(), splits.size());
    for (const Args& a : splits) EXPECT_EQ(a, (Args{c.next, c.split}));
    for (const Args& a : selects) EXPECT_EQ(a, Args{c.next});
    // The same command again ends cycling; a step then does nothing.
    ASSERT_TRUE(view->OnCommand(c.command));
    ASSERT_EQ(view->CycleMode(), 0);
    const size_t stopped = Mark();
    view->CycleScreensTimerProc();
    EXPECT_TRUE(Since(stopped, client::DISPID_vms_setsplitmode).empty());
  }
}

// One case per command, split and connection combination, with the mode the view should be in
// afterwards.
struct RefusalCase {
  const char* name;
  int command;
  LONG split;
  bool connected;  // Door connected
  // 0 means the command was refused, 1 single screens, 2 pages.
  int mode;        // the mode afterwards
};

// A refusal still counts the command as handled: OnCommand returns true and only the mode shows
// the refusal.
TEST_F(View, CyclingCommandsAreRefusedInTheWrongSplitOrWithoutAConnectedSite) {
  // Pages are refused at split 1 and 64, single screens at any split other than 1, and both when
  // no site is connected.
  const RefusalCase cases[] = {
      {"pages in split 1", 484, 1, true, 0},       {"pages in split 64", 484, 64, true, 0},
      {"pages in split 16", 484, 16, true, 2},     {"single in split 4", 483, 4, true, 0},
      {"single in split 64", 483, 64, true, 0},    {"single in split 1", 483, 1, true, 1},
      {"single with no site connected", 483, 1, false, 0},
      {"pages with no site connected", 484, 9, false, 0},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    script.split = c.split;
    // Site 0 is never connected in this fixture, so clearing Door leaves no site connected at all.
    doc->SiteTable().SetSiteConnectionState(1, c.connected ? 1 : 0);
    EXPECT_TRUE(view->OnCommand(c.command));
    EXPECT_EQ(view->CycleMode(), c.mode);
    // Clears any mode left by a case before the next case runs.
    view->KillCycleTimer();
    EXPECT_EQ(view->CycleMode(), 0);
  }
}

// Each stop route must set the mode back to 0 and leave the next timer step doing nothing, not
// even reading the first position.
TEST_F(View, CyclingStopsOnSplitChangesAndOnTheLoadersCall) {
  struct Stop {
    const char* name;
    // The last route stops cycling from another thread, as the loader does; join makes it finish
    // before the check.
    std::function<void()> stop;
  } stops[] = {
      {"SetSplitMode", [&] { view->SetSplitMode(4); }},
      {"split command", [&] { view->OnCommand(50009); }},
      {"split grid", [&] { view->OnSplitGrid(2); }},
      {"KillCycleTimer on another thread", [&] { std::thread([&] { view->KillCycleTimer(); }).join(); }},
  };
  for (const Stop& s : stops) {
    SCOPED_TRACE(s.name);
    script.split = 16;
    ASSERT_TRUE(view->OnCommand(484));
    ASSERT_EQ(view->CycleMode(), 2);
    // After the stop the mode must read 0 even when the timer has not yet fired.
    s.stop();
    EXPECT_EQ(view->CycleMode(), 0);
    const size_t stopped = Mark();
    view->CycleScreensTimerProc();
    // A stopped step must not even ask for the first drawn position, which shows it returns before
    // any work.
    EXPECT_TRUE(Since(stopped, client::DISPID_vms_getfirstdrawpos).empty());
  }
  // Single screens switch to pages directly, and back.
  script.split = 1;
  ASSERT_TRUE(view->OnCommand(483));
  script.split = 16;
  ASSERT_TRUE(view->OnCommand(484));
  EXPECT_EQ(view->CycleMode(), 2);
}

// Lets the real timer fire, starting single-screen cycling from position 5, and expects 6 as the
// first step.
TEST_F(View, TheCyclingTimerStepsOnItsOwn) {
  script.split = 1;
  script.firstPos = 5;
  const size_t mark = Mark();
  ASSERT_TRUE(view->OnCommand(483));
  // One period of the timer, with room for a loaded machine.
  ASSERT_TRUE(RunUntil([&] { return !Since(mark, client::DISPID_vms_setselectpos).empty(); }, 60000));
  // Only the first step is checked; later steps may already have run with the same answers.
  EXPECT_EQ(Since(mark, client::DISPID_vms_setsplitmode)[0], (Args{6, 1}));
  EXPECT_EQ(Since(mark, client::DISPID_vms_setselectpos)[0], Args{6});
  view->KillCycleTimer();
  EXPECT_EQ(view->CycleMode(), 0);
}

// --- split commands

TEST_F(View, SplitCommandsStartAtTheSelectedScreen) {
  // Every split command starts the new layout at the screen selected here, 7.
  script.selected = 7;
  // Each case lists the exact split and select calls it must make, with an empty list meaning
  // none.
  struct Case {
    const char* name;
    std::function<bool()> run;
    std::vector<Args> splits;
    std::vector<Args> selects;
  } cases[] = {
      {"split 9 button", [&] { return view->OnCommand(50009); }, {{7, 9}}, {}},
      {"split 37 button", [&] { return view->OnCommand(50037); }, {{7, 37}}, {}},
      {"grid 3", [&] { view->OnSplitGrid(3); return true; }, {{7, 9}}, {}},
      {"grid 8", [&] { view->OnSplitGrid(8); return true; }, {{7, 64}}, {{0}}},
      {"grid 0", [&] { view->OnSplitGrid(0); return true; }, {}, {}},
      {"grid 9", [&] { view->OnSplitGrid(9); return true; }, {}, {}},
      {"50038 is not the view's", [&] { return !view->OnCommand(50038); }, {}, {}},
      {"405 needs its size", [&] { return !view->OnCommand(405); }, {}, {}},
  };
  // Grid n asks for split n×n; grid 8 gives 64 and also selects screen 0, and grids 0 and 9 are
  // outside the range the view accepts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t mark = Mark();
    // The last two cases negate OnCommand, so passing means the view did not claim 50038 or 405.
    EXPECT_TRUE(c.run());
    EXPECT_EQ(Since(mark, client::DISPID_vms_setsplitmode), c.splits);
    EXPECT_EQ(Since(mark, client::DISPID_vms_setselectpos), c.selects);
  }
}

// --- screen menu

struct MenuCase {
  const char* name;
  LONG protocol;
  LONG noAuthority;
  bool connected;
  // Setting N marks channels 0..N-1, so the target channel 2 is I-frame-only from 3 upward and the
  // whole site only at 4.
  int iframeChannels;  // Door's channels 0.. set I-frame-only (the target is channel 2)
  bool quality;        // the six quality items enabled
  bool iframe;         // the three I-frame items enabled
  bool siteChecked;
  bool channelChecked;
};

// Building the menu also selects the screen under the point and the tree item of what it shows,
// before any item is chosen.
TEST_F(View, ScreenMenuItemsFollowTheDevicesProtocolAndAuthority) {
  // Quality needs protocol 11 or above, authority and a connected site; the I-frame items need
  // protocol 12; the checks appear only where the I-frame items exist.
  const MenuCase cases[] = {
      {"version 10", 10, 0, true, 0, false, false, false, false},
      {"version 11", 11, 0, true, 0, true, false, false, false},
      {"version 11, I-frame flags not shown", 11, 0, true, 4, true, false, false, false},
      {"version 12", 12, 0, true, 0, true, true, false, false},
      {"version 12, channel I-frame-only", 12, 0, true, 3, true, true, false, true},
      {"version 12, site I-frame-only", 12, 0, true, 4, true, true, true, true},
      {"version 12, no authority", 12, 1, true, 0, false, true, false, false},
      {"version 12, site not connected", 12, 0, false, 0, false, true, false, false},
  };
  // Screen 3 shows Door channel 2; that is the menu's target in every case.
  script.Show(3, 1, 2);
  script.hitScreen = 3;
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.name);
    script.protocol = c.protocol;
    script.noAuthority = c.noAuthority;
    doc->SiteTable().SetSiteConnectionState(1, c.connected ? 1 : 0);
    // All four flags are set in every case, so the previous case leaves nothing behind.
    for (int ch = 0; ch < 4; ++ch) doc->SiteTable().SetChannelIFrameOnly(1, ch, ch < c.iframeChannels ? 1 : 0);
    treeSelections.clear();
    const size_t mark = Mark();
    // The global point maps back to view coordinates (40, 30), which is the point the position
    // query must receive.
    std::unique_ptr<QMenu> menu = view->BuildScreenMenu(view->mapToGlobal(QPoint(40, 30)));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Since(mark, client::DISPID_vms_getpositionofchannel), (std::vector<Args>{{40, 30}}));
    EXPECT_EQ(Since(mark, client::DISPID_vms_setselectpos), (std::vector<Args>{{3}}));
    EXPECT_EQ(treeSelections, (std::vector<std::pair<int, int>>{{1, 2}}));

    // These five items are present and enabled whatever the protocol, authority or connection.
    const struct {
      int id;
      const char* text;
    } always[] = {{32815, "Remove Ch"}, {32826, "Remove Site"}, {32816, "Remove All"},
                  {32828, "Remote Setup"}, {32827, "Remote Search"}};
    for (const auto& item : always) {
      QAction* action = Find(*menu, item.id);
      ASSERT_NE(action, nullptr) << item.id;
      EXPECT_EQ(action->text(), QString::fromLatin1(item.text));
      EXPECT_TRUE(action->isEnabled());
    }
    // Each submenu holds the same three items, listed all sites, selected site, selected channel.
    const struct {
      const char* title;
      int ids[3];
      bool enabled;
    } subs[] = {{"High Quality", {32835, 32837, 32836}, c.quality},
                {"Normal Quality", {32838, 32839, 32840}, c.quality},
                {"IFrame Only", {32845, 32846, 32847}, c.iframe}};
    const char* itemTexts[3] = {"All Site", "Selected Site", "Selected Channel"};
    for (const auto& sub : subs) {
      for (int i = 0; i < 3; ++i) {
        QAction* action = Find(*menu, sub.ids[i]);
        ASSERT_NE(action, nullptr) << sub.ids[i];
        EXPECT_EQ(action->text(), QString::fromLatin1(itemTexts[i]));
        EXPECT_EQ(action->isEnabled(), sub.enabled) << sub.ids[i];
        // The owning menu's title shows which submenu the item sits in.
        QMenu* owner = qobject_cast<QMenu*>(action->parent());
        ASSERT_NE(owner, nullptr);
        EXPECT_EQ(owner->title(), QString::fromLatin1(sub.title));
      }
    }
    // Selected Site is checked only when all four of Door's channels are I-frame-only.
    EXPECT_EQ(Find(*menu, 32846)->isChecked(), c.siteChecked);
    EXPECT_EQ(Find(*menu, 32847)->isChecked(), c.channelChecked);
  }
}

// Screen 7 shows nothing in the script, so the click only selects it.
TEST_F(View, RightClickOnAnEmptyScreenSelectsItWithoutAMenu) {
  script.hitScreen = 7;
  const size_t mark = Mark();
  // The release comes on the view itself, not over a control window.
  RightRelease(view, QPoint(12, 18));
  EXPECT_EQ(menusShown, 0);
  EXPECT_EQ(Since(mark, client::DISPID_vms_setselectpos), (std::vector<Args>{{7}}));
  EXPECT_TRUE(treeSelections.empty());
  // No target was stored: the menu's commands do nothing.
  const size_t after = Mark();
  // With no stored target these handled commands return true but reach neither the split channel
  // nor the I-frame setter.
  EXPECT_TRUE(view->OnCommand(32815));
  EXPECT_TRUE(view->OnCommand(32826));
  EXPECT_TRUE(view->OnCommand(32847));
  EXPECT_TRUE(Since(after, client::DISPID_vms_setsplitchannel).empty());
  EXPECT_TRUE(Since(after, client::DISPID_vms_setliveiframeonly).empty());
}

// Each case gives the removal calls and stream type resets the command must cause.
struct RemoveCase {
  const char* name;
  int command;
  // Only this channel's type is set by the case, so the expected resets name only it.
  int storedType;  // stored stream type of the target, Door's channel 2
  std::vector<Args> removed;
  std::vector<Args> typeSet;
};

// Door (1) channel 2 on screen 3 (the target), Door channel 0 on 5, Gate (0) channel 1 on 9.
TEST_F(View, RemovalFromTheScreenMenuSetsHighQualityBackToNormal) {
  // A removal clears a screen as (screen, site, channel, 0); channel, site and all reach 1, 2 and
  // 3 screens.
  const RemoveCase cases[] = {
      {"channel of type 1", 32815, 1, {{3, 1, 2, 0}}, {{1, 2, 0}}},
      {"channel of type 0", 32815, 0, {{3, 1, 2, 0}}, {}},
      {"site", 32826, 1, {{3, 1, 2, 0}, {5, 1, 0, 0}}, {{1, 2, 0}}},
      {"all", 32816, 1, {{3, 1, 2, 0}, {5, 1, 0, 0}, {9, 0, 1, 0}}, {{1, 2, 0}}},
  };
  // The map entries below encode site × 100 + channel, so 102 is Door channel 2 and 1 is Gate
  // channel 1.
  client::CLoadDB& table = doc->SiteTable();
  script.hitScreen = 3;
  script.protocol = 11;
  // The control reports the high stream, which is why a removed type-1 channel is set back to 0.
  script.liveType = 1;
  auto* controlWindow = new ControlWindowStandIn(view);
  controlWindow->setGeometry(view->rect());
  controlWindow->show();
  for (const RemoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The screens are refilled each case, because the previous removal cleared them.
    script.Show(3, 1, 2);
    script.Show(5, 1, 0);
    script.Show(9, 0, 1);
    table.SetScreenMapEntry(3, 102);
    table.SetScreenMapEntry(5, 100);
    table.SetScreenMapEntry(9, 1);
    table.SetChannelStreamType(1, 2, c.storedType);
    pick = c.command;
    const size_t mark = Mark();
    // The right click comes over the control's window.
    RightRelease(controlWindow, QPoint(30, 20));
    EXPECT_EQ(menusShown, 1);
    menusShown = 0;
    EXPECT_EQ(Since(mark, client::DISPID_vms_setsplitchannel), c.removed);
    EXPECT_EQ(Since(mark, client::DISPID_vms_setlivestreamtype), c.typeSet);
    // Each removed screen's map entry reads -1 afterwards.
    for (const Args& r : c.removed) EXPECT_EQ(table.GetScreenMapEntry(static_cast<int>(r[0])), -1);
    // The screen clear comes last and exactly once, after all removals.
    EXPECT_EQ(fake->Calls().back().id, client::DISPID_vms_screenclear);
    EXPECT_EQ(Since(mark, client::DISPID_vms_screenclear).size(), 1u);
  }
  delete controlWindow;
}

struct QualityCase {
  const char* name;
  int command;
  std::vector<Args> typeSet;
  std::vector<Args> iframeSet;
};

// The cases share state: the I-frame flags set by one case are what the next case toggles from.
TEST_F(View, QualityAndIFrameCommandsReachTheScreensTheyName) {
  // Stream type calls carry (site, channel, type) and I-frame calls (site, channel, flag), one per
  // screen the command names.
  const QualityCase cases[] = {
      {"high, all sites", 32835, {{1, 2, 1}, {1, 0, 1}, {0, 1, 1}}, {}},
      {"high, selected site", 32837, {{1, 2, 1}, {1, 0, 1}}, {}},
      {"high, selected channel", 32836, {{1, 2, 1}}, {}},
      {"normal, all sites: already normal", 32838, {}, {}},
      {"I-frame, all sites", 32845, {}, {{1, 2, 1}, {1, 0, 1}, {0, 1, 1}}},
      // After the previous case Door's shown channels are I-frame-only, but not the whole site.
      {"I-frame, selected site", 32846, {}, {{1, 2, 1}, {1, 0, 1}}},
      {"I-frame, selected channel: toggled off", 32847, {}, {{1, 2, 0}}},
  };
  // Gate is connected here so the all sites commands reach screen 9 as well.
  doc->SiteTable().SetSiteConnectionState(0, 1);
  script.Show(3, 1, 2);
  script.Show(5, 1, 0);
  script.Show(9, 0, 1);
  script.hitScreen = 3;
  // The normal stream is already live, so the normal quality case finds nothing to change.
  script.liveType = 0;
  // Building the menu stores screen 3 as the target for the commands below.
  ASSERT_NE(view->BuildScreenMenu(view->mapToGlobal(QPoint(5, 5))), nullptr);  // the target: screen 3
  for (const QualityCase& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t mark = Mark();
    EXPECT_TRUE(view->OnCommand(c.command));
    EXPECT_EQ(Since(mark, client::DISPID_vms_setlivestreamtype), c.typeSet);
    EXPECT_EQ(Since(mark, client::DISPID_vms_setliveiframeonly), c.iframeSet);
  }
  // Only the target channel was toggled off; the other shown channels keep the flag from all
  // sites.
  EXPECT_EQ(doc->SiteTable().GetChannelIFrameOnly(1, 2), 0);
  EXPECT_EQ(doc->SiteTable().GetChannelIFrameOnly(1, 0), 1);
  EXPECT_EQ(doc->SiteTable().GetChannelIFrameOnly(0, 1), 1);

  // Remote search and setup are the frame's commands.
  EXPECT_TRUE(view->OnCommand(32827));
  EXPECT_TRUE(view->OnCommand(32828));
  EXPECT_EQ(frameCommands, (std::vector<int>{363, 364}));
}

// A site's channels on 16 screens, each channel on four, asked for high quality and key
// frames only. Placing them sets up each channel's stream once, however many screens show
// it; the names the device then reports name the screens again and set up nothing: no
// command the device already has goes into its ring.
TEST_F(View, ChannelNamesRenameTheScreensWithoutSettingTheStreamsUpAgain) {
  // The map gives screen p to channel p mod 4 of site 1, so each channel appears on four of the 16
  // screens.
  client::CLoadDB& table = doc->SiteTable();
  constexpr int kSite = 1;
  constexpr int kChannels = 4;
  for (int p = 0; p < 16; ++p) table.SetScreenMapEntry(p, kSite * 100 + p % kChannels);
  for (int c = 0; c < kChannels; ++c) {
    table.SetChannelStreamType(kSite, c, 1);
    table.SetChannelIFrameOnly(kSite, c, 1);
  }
  script.liveType = 0;  // the device sends the normal stream
  // The device reports four videos, matching the four channels placed.
  script.maxVideo = kChannels;
  const DISPID setUp[] = {client::DISPID_vms_setlivestreamtype, client::DISPID_vms_setliveiframeonly,
                          client::DISPID_vms_setsplitchannel, client::DISPID_vms_livevideotransfer};
  // Everything the loader was sent before has been handled once a marker statement ran.
  int markers = 0;
  // Sends a new marker with a date of day markers + 10 and waits for markers + 1 rows from 1999,
  // the extra one being the SetUp marker; the first call waits for 2 rows.
  auto settle = [&] {
    ++markers;
    app->SendLoopbackText(
        QStringLiteral("$EVENTLOG:INSERT INTO t_time (f_date) VALUES (#1999/02/%1 00:00:00#)").arg(markers + 10));
    return RunUntil([&] {
      return EventRows("SELECT f_date FROM t_time WHERE f_date LIKE '1999%'").size() == static_cast<size_t>(markers) + 1;
    }, 30000);
  };

  // The re-read shows the connected site: its channels are placed.
  size_t mark = Mark();
  // The sync makes the view place every mapped screen; screen clear marks the end of that pass.
  ASSERT_TRUE(app->SendLoopbackCommand(client::LoopbackCommand{client::LBC_SYNC_SITES, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(RunUntil([&] { return !Since(mark, client::DISPID_vms_screenclear).empty(); }, 30000));
  const std::vector<Args> iframes = Since(mark, client::DISPID_vms_setliveiframeonly);
  // Four I-frame calls, one per channel, in channel order, although 16 screens show them.
  EXPECT_EQ(iframes, (std::vector<Args>{{kSite, 0, 1}, {kSite, 1, 1}, {kSite, 2, 1}, {kSite, 3, 1}}));
  EXPECT_EQ(Since(mark, client::DISPID_vms_setlivestreamtype).size(), static_cast<size_t>(kChannels));
  EXPECT_EQ(Since(mark, client::DISPID_vms_setsplitchannel).size(), 16u);

  // The device reports a new name for each channel.
  mark = Mark();
  // Every channel name query from now on answers with this name.
  fake->channelName = u"Lobby";
  for (int c = 0; c < kChannels; ++c) {
    ASSERT_TRUE(app->SendLoopbackCommand(client::LoopbackCommand{client::LBC_CHANNEL_NAME, kSite, 0, 0, c, 0}));
  }
  // Waits for the loader to finish all four name reports before reading the log.
  ASSERT_TRUE(settle());
  // None of the setup calls may appear after the names arrive.
  for (DISPID id : setUp) EXPECT_TRUE(Since(mark, id).empty()) << "DISPID " << id;
  // Each screen was named again with each change, and ends with the new name.
  std::vector<std::string> last(16);
  size_t renames = 0;
  const std::vector<core_test::FakeControl::Call> calls = fake->Calls();
  // Counts every rename and keeps the last text each screen was given.
  for (size_t i = mark; i < calls.size(); ++i) {
    const core_test::FakeControl::Call& call = calls[i];
    if (call.id != client::DISPID_vms_setdisplaychannelname || call.args.empty() || call.texts.empty()) continue;
    ++renames;
    if (call.args[0] >= 0 && call.args[0] < 16) last[static_cast<size_t>(call.args[0])] = call.texts[0];
  }
  // Each of the four reports renames all 16 screens, 16 × 4 = 64.
  EXPECT_EQ(renames, 16u * kChannels);
  // The shown name is the site name with the channel name in parentheses.
  EXPECT_EQ(last, std::vector<std::string>(16, "Door(Lobby)"));
  EXPECT_EQ(table.GetChannelName(kSite, 3), QStringLiteral("Lobby"));
}

TEST_F(View, ALeftPressOverTheControlSelectsTheTreeItemAndReachesTheControl) {
  auto* controlWindow = new ControlWindowStandIn(view);
  controlWindow->setGeometry(view->rect());
  controlWindow->show();
  script.Show(4, 1, 3);
  script.hitScreen = 4;
  const size_t mark = Mark();
  LeftPress(controlWindow, QPoint(25, 35));
  // The press still reaches the control's window after the view has used it.
  EXPECT_EQ(controlWindow->presses, 1);
  // Screen 4 shows Door channel 3, so the tree selects site 1 channel 3.
  EXPECT_EQ(treeSelections, (std::vector<std::pair<int, int>>{{1, 3}}));
  EXPECT_EQ(Since(mark, client::DISPID_vms_getpositionofchannel), (std::vector<Args>{{25, 35}}));
  // An empty screen: no tree selection.
  script.hitScreen = 6;
  // Screen 6 shows nothing, so this press adds no selection.
  LeftPress(controlWindow, QPoint(25, 35));
  EXPECT_EQ(controlWindow->presses, 2);
  EXPECT_EQ(treeSelections.size(), 1u);
  delete controlWindow;
}

// Door channel 2 is on screens 5 and 9; only the first, 5, is selected.
TEST_F(View, SelectingAChannelSelectsTheFirstScreenShowingIt) {
  script.Show(5, 1, 2);
  script.Show(9, 1, 2);
  script.Show(2, 0, 2);
  struct Case {
    int site;
    int channel;
    std::vector<Args> selects;
  } cases[] = {{1, 2, {{5}}}, {1, 3, {}}, {0, 2, {}} /* not connected */, {-1, 2, {}}, {1, -1, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.site << "/" << c.channel);
    const size_t mark = Mark();
    view->SelectScreenOfChannel(c.site, c.channel);
    EXPECT_EQ(Since(mark, client::DISPID_vms_setselectpos), c.selects);
  }
}

// --- drops

TEST_F(View, ADropOfTheTreesDataPlacesTheSiteOrChannelUnderThePoint) {
  // Split 4 means a whole site's four channels fill four consecutive screens.
  script.split = 4;
  script.hitScreen = 2;
  // Returns whether the enter event was accepted; the drop itself is always sent.
  const auto drop = [&](const QByteArray& payload, const char* format, QPoint at) {
    QMimeData data;
    data.setData(QString::fromLatin1(format), payload);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &dropped);
    return enter.isAccepted();
  };
  const char* mime = client::kSiteChannelMimeType;

  // A whole site: its channels fill screens 2..5 (drag-and-drop order = screen order).
  size_t mark = Mark();
  // Channel -1 asks for the whole site.
  EXPECT_TRUE(drop(client::EncodeSiteChannel(QStringLiteral("Door"), -1), mime, QPoint(100, 50)));
  EXPECT_EQ(Since(mark, client::DISPID_vms_getpositionofchannel), (std::vector<Args>{{100, 50}}));
  // Placement calls carry (screen, site, channel, 1), in channel order starting at the screen
  // under the point.
  EXPECT_EQ(Since(mark, client::DISPID_vms_setsplitchannel),
            (std::vector<Args>{{2, 1, 0, 1}, {3, 1, 1, 1}, {4, 1, 2, 1}, {5, 1, 3, 1}}));
  // Entry 5 reads 103, Door (1 × 100) plus channel 3.
  EXPECT_EQ(doc->SiteTable().GetScreenMapEntry(5), 103);

  // One channel: on the screen under the point, with its live stream.
  script.hitScreen = 9;
  mark = Mark();
  EXPECT_TRUE(drop(client::EncodeSiteChannel(QStringLiteral("Gate"), 3), mime, QPoint(60, 70)));
  EXPECT_EQ(Since(mark, client::DISPID_vms_setsplitchannel), (std::vector<Args>{{9, 0, 3, 1}}));
  // A single channel also starts its live stream as (site, channel, 1).
  EXPECT_EQ(Since(mark, client::DISPID_vms_livevideotransfer), (std::vector<Args>{{0, 3, 1}}));
  // Entry 9 reads 3, Gate (0 × 100) plus channel 3.
  EXPECT_EQ(doc->SiteTable().GetScreenMapEntry(9), 3);

  // Nothing for another format, an unknown site or a point off the view.
  mark = Mark();
  // Only the enter of the wrong format is checked as refused; the other two enter but place
  // nothing.
  EXPECT_FALSE(drop(QByteArray("Door"), "text/plain", QPoint(100, 50)));
  drop(client::EncodeSiteChannel(QStringLiteral("Nobody"), 1), mime, QPoint(100, 50));
  drop(client::EncodeSiteChannel(QStringLiteral("Door"), -1), mime, QPoint(-3, 50));
  EXPECT_TRUE(Since(mark, client::DISPID_vms_setsplitchannel).empty());
}

// Encoding refuses empty names, names over the limit and channel 16; decoding refuses malformed
// input and then leaves both outputs untouched.
TEST(DragPayload, OnlyWellFormedPayloadsAreRead) {
  // A name at the limit, used both as the longest accepted and, with one more character, as too
  // long.
  const QString longName(client::kMaxDragSiteChars, QChar(u'x'));
  EXPECT_TRUE(client::EncodeSiteChannel(QString(), 0).isEmpty());
  EXPECT_TRUE(client::EncodeSiteChannel(longName + QStringLiteral("x"), 0).isEmpty());
  EXPECT_TRUE(client::EncodeSiteChannel(QStringLiteral("Door"), 16).isEmpty());

  struct Case {
    const char* name;
    QByteArray data;
    bool ok;
    QString site;
    int channel;
  } cases[] = {
      {"whole site", client::EncodeSiteChannel(QStringLiteral("Door"), -1), true, QStringLiteral("Door"), -1},
      {"channel 15", client::EncodeSiteChannel(QStringLiteral("Tür 2"), 15), true, QStringLiteral("Tür 2"), 15},
      {"longest name", client::EncodeSiteChannel(longName, 0), true, longName, 0},
      {"empty", QByteArray(), false, {}, 0},
      {"no name", QByteArray("\0\0\0\1", 4), false, {}, 0},
      {"channel 16", QByteArray("\0\0\0\x10" "A", 5), false, {}, 0},
      {"channel -2", QByteArray("\xff\xff\xff\xfe" "A", 5), false, {}, 0},
      {"bad UTF-8", QByteArray("\0\0\0\1" "A\xc3", 6), false, {}, 0},
      {"NUL in name", QByteArray("\0\0\0\1" "A\0B", 7), false, {}, 0},
      {"name too long", QByteArray("\0\0\0\1", 4) + QByteArray(client::kMaxDragSiteChars + 1, 'x'), false, {}, 0},
      {"payload too long", QByteArray("\0\0\0\1", 4) + QByteArray(client::kMaxDragSiteBytes + 1, 'x'), false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sentinels show whether a failed decode wrote anything.
    QString site = QStringLiteral("untouched");
    int channel = 99;
    EXPECT_EQ(client::DecodeSiteChannel(c.data, &site, &channel), c.ok);
    EXPECT_EQ(site, c.ok ? c.site : QStringLiteral("untouched"));
    EXPECT_EQ(channel, c.ok ? c.channel : 99);
  }
}

}  // namespace
}  // namespace ui_test

// Qt's widgets load fontconfig, which keeps its configuration until the process ends.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  // The sanitizer reads this list and ignores leaks whose stack is in that library.
  return "leak:libfontconfig.so\n";
}
