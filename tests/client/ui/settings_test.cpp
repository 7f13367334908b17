// The settings dialog on a real bus, loader and frame runner over fresh SQLite files: the
// page's edits reach the rows only through Apply, names are compared as the database
// compares them, stored layouts follow removed members, and the site dialog checks what
// was typed and pings without a shell.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <optional>

#include "client/core/util/app_helpers.h"
#include "client/ui/net_finder_dialog.h"
#include "client/ui/settings_dialog.h"
#include "client/ui/site_dialog.h"
#include "tests/client/ui/ui_fixture.h"

namespace ui_test {
namespace {

using client::CDlgDevice_Add;
using client::CDlgVmsSettings;
using client::CTabGroupManagement;
using testing_support::RunUntil;
using Rows = std::vector<std::vector<std::string>>;

// What the operator types into the site dialog; an unset field keeps what the dialog shows.
struct SiteForm {
  using Text = std::optional<QString>;
  SiteForm(Text n = std::nullopt, Text a = std::nullopt, Text p = std::nullopt, Text i = std::nullopt,
           Text w = std::nullopt, bool d = false)
      : name(std::move(n)), address(std::move(a)), port(std::move(p)), id(std::move(i)), password(std::move(w)), ddns(d) {}
  Text name, address, port, id, password;
  bool ddns = false;
};

class Settings : public UiFixture {
 public:
  // Installs one dialog handler for the whole fixture, so each modal dialog the page opens is
  // answered here instead of waiting for an operator. A test that needs other answers replaces it,
  // as the applied-then-dropped test does.
  void SetUp() override {
    UiFixture::SetUp();
    client::SetDialogHandler([this](QDialog& dialog) -> int {
      // A site dialog first records what it showed on opening. It then takes the next queued form.
      // With no form left it is rejected, so an edit that opens more dialogs than forms were
      // queued sees a cancel.
      if (auto* site = dynamic_cast<CDlgDevice_Add*>(&dialog)) {
        siteDialogs.push_back({site->NameEdit()->text(), site->AddressEdit()->text(), site->PortEdit()->text(),
                               site->IdEdit()->text(), site->PasswordEdit()->text(), site->DdnsBox()->isChecked()});
        if (forms.empty()) return QDialog::Rejected;
        const SiteForm form = forms.front();
        forms.pop_front();
        Fill(*site, form);
        // The dialog's own OK check decides the answer, so a refused form comes back as Rejected
        // and its message box stays queued for the test to take.
        return site->OnOK() ? QDialog::Accepted : QDialog::Rejected;
      }
      // A settings dialog opened by the frame counts as one run. The test's script drives its
      // page, and it closes through CloseDialog so the close question and the Apply logic run as
      // they would for the operator.
      if (auto* settings = dynamic_cast<CDlgVmsSettings*>(&dialog)) {
        ++settingsRuns;
        if (script) script(*settings->Page());
        settings->CloseDialog();
        return QDialog::Rejected;
      }
      // A net finder is rejected like any other dialog. It never opens a window.
      if (dynamic_cast<client::CDlgNetFinder*>(&dialog) != nullptr) return QDialog::Rejected;
      return QDialog::Rejected;
    });
  }

  // Only fields that hold a value overwrite the dialog, so {QStringLiteral("Portal")} renames and
  // keeps the shown address, port, ID and password.
  static void Fill(CDlgDevice_Add& site, const SiteForm& form) {
    if (form.name) site.NameEdit()->setText(*form.name);
    if (form.address) site.AddressEdit()->setText(*form.address);
    if (form.port) site.PortEdit()->setText(*form.port);
    if (form.id) site.IdEdit()->setText(*form.id);
    if (form.password) site.PasswordEdit()->setText(*form.password);
    // click() emits the box's clicked signal as a press would, which setChecked would not; it is
    // sent only when the wanted state differs, so an unset ddns unticks a ticked box.
    if (form.ddns != site.DdnsBox()->isChecked()) site.DdnsBox()->click();
  }

  // Each call builds a fresh dialog over the current files. Reassigning the returned pointer
  // destroys the previous dialog first.
  std::unique_ptr<CDlgVmsSettings> Open() {
    return std::make_unique<CDlgVmsSettings>(*app, &app->GroupInfoSet().session, &doc->SiteTable(), monitors);
  }

  // Waits until everything sent on the bus before has been run: a marker row through the
  // frame's event-log runner.
  bool Settle() {
    // The marker's year cycles through 1980 to 1989 with the counter. The third call, for example,
    // inserts "1983/01/01 00:00:00", a date no test row uses.
    const std::string marker = "198" + std::to_string(++markers_ % 10) + "/01/01 00:00:00";
    // Sent as loopback text, the insert queues behind every earlier message on the bus, so its row
    // only appears after those have run.
    app->SendLoopbackText(QString::fromStdString("$EVENTLOG:INSERT INTO t_time (f_date) VALUES (#" + marker + "#)"));
    // Polls the event log for up to 30 seconds and returns false if the marker never lands.
    return RunUntil([&] { return !EventRows("SELECT f_date FROM t_time WHERE f_date LIKE '198" +
                                             std::to_string(markers_ % 10) + "%'").empty(); },
                    30000);
  }

  Rows GroupRows(const std::string& sql) { return client_test::RawRows(data->GroupInfo(), sql); }

  // Writes straight into the event log file, not over the bus. The rename and delete cases then
  // read t_event to see whether site edits carried over to events.
  void AddEvent(const std::string& site) {
    client_test::RawExec(data->EventLog(), "INSERT INTO t_event (f_siteName, f_datetime, f_channel, f_sensor, f_alarm, "
                                           "f_motion, f_videoloss) VALUES ('" + site + "', '2026-05-01 12:00:00', 1, 0, 0, 1, 0)");
  }

  // Matches items by their first column's exact text. It clears the selection first so a selection
  // from an earlier step does not add extra sites.
  static void SelectSites(CTabGroupManagement& page, const QStringList& names) {
    QTreeWidget* list = page.SiteList();
    list->clearSelection();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      if (names.contains(list->topLevelItem(i)->text(0))) list->topLevelItem(i)->setSelected(true);
    }
  }
  // An ASSERT here only leaves this helper, which is why the parameterised test checks HasFailure
  // after running an edit. A member of -1 selects the group row itself.
  static void SelectGroup(CTabGroupManagement& page, const QString& group, int member = -1) {
    QTreeWidgetItem* item = page.FindGroup(group);
    ASSERT_NE(item, nullptr) << group.toStdString();
    page.GroupTree()->setCurrentItem(member < 0 ? item : item->child(member));
  }

  // Three monitor entries passed to the dialog. A group named here counts as in use, as the
  // secondary-monitor test shows.
  QString monitors[3];
  std::deque<SiteForm> forms;
  // Pushed in the handler before Fill, so an entry holds the dialog's own defaults or the fields
  // it was opened with.
  std::vector<SiteForm> siteDialogs;  // what each site dialog showed when it opened
  std::function<void(CTabGroupManagement&)> script;
  int settingsRuns = 0;
  int markers_ = 0;
};

// --- a table of edits, each applied and read back from the files

struct EditCase {
  // Also serves as the generated test name and as the printed parameter.
  const char* name;
  std::function<void(Settings&, CTabGroupManagement&)> edit;
  const char* query;        // on the settings database
  Rows rows;
  // When null, the event log is not checked for that case.
  const char* eventQuery;   // on the event log, or nullptr
  Rows eventRows;
};

// Without this, gtest would print the parameter as raw bytes in failure messages.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class Edits : public Settings, public ::testing::WithParamInterface<EditCase> {};

TEST_P(Edits, ReachTheRowsOnlyThroughApply) {
  const EditCase& c = GetParam();
  // Yard gets Gate and Door and a stored layout {0, 1, 100, 101}. In the rewrite cases below,
  // entries 0 and 1 belong to member 0 (Gate) and 100 and 101 to member 1 (Door).
  MakeGroup("Yard", {"Gate", "Door"}, false, 4, {}, 0, {0, 1, 100, 101});
  MakeGroup("Lobby", {"Desk"}, false);
  AddEvent("Gate");
  AddEvent("Door");
  // Read before the dialog opens, so the comparison after Settle shows that the edit alone changed
  // nothing on disk.
  const Rows before = GroupRows(c.query);
  auto dialog = Open();
  CTabGroupManagement& page = *dialog->Page();
  // Three sites spread over the two groups, and two top-level group items.
  ASSERT_EQ(page.SiteList()->topLevelItemCount(), 3);
  ASSERT_EQ(page.GroupTree()->topLevelItemCount(), 2);
  c.edit(*this, page);
  // Assertions inside the edit lambda only return from the lambda, so a failed ASSERT there is
  // caught here before the rest runs on a half-done edit.
  ASSERT_FALSE(HasFailure());
  EXPECT_TRUE(page.Modified());
  EXPECT_TRUE(page.ApplyButton()->isEnabled());
  // Settle drains the bus first, so a statement sent before Apply would already be visible in the
  // rows compared next.
  ASSERT_TRUE(Settle());
  EXPECT_EQ(GroupRows(c.query), before) << "written before Apply";
  // Apply sends the queued statements; the next Settle waits until they have run on the files.
  page.ApplyGroupChanges();
  ASSERT_TRUE(Settle());
  EXPECT_FALSE(page.ApplyButton()->isEnabled());
  EXPECT_EQ(GroupRows(c.query), c.rows);
  if (c.eventQuery != nullptr) {
    EXPECT_EQ(EventRows(c.eventQuery), c.eventRows);
  }
  // Any message box an edit raised and did not expect would be left in the queue and fail here.
  EXPECT_TRUE(client_test::TakeBoxes().empty());
}

const char kSites[] = "SELECT f_siteName, f_addr, f_id, f_pwd, f_port FROM t_siteList ORDER BY f_index";
const char kMembers[] = "SELECT f_groupName, f_siteName FROM t_groupList ORDER BY f_index";
const char kGroups[] = "SELECT f_groupName, f_splitMode, f_connectedPos_1 FROM t_groupInfo ORDER BY f_index";
// Ordered by rowid, so the events come back in AddEvent's order: Gate, then Door.
const char kEvents[] = "SELECT f_siteName FROM t_event ORDER BY rowid";

// Builds the 32-item layout list that t_groupInfo stores, with each item followed by the
// separator. Screens({-1, -1, 0, 1}) gives "-1§-1§0§1§" and then 28 more "-1§".
std::string Screens(const std::vector<int>& first) {
  std::string s;
  for (int i = 0; i < 32; ++i) s += std::to_string(i < static_cast<int>(first.size()) ? first[i] : -1) + "§";
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Edits,
    ::testing::Values(
        EditCase{"AddSite",
                 [](Settings& t, CTabGroupManagement& page) {
                   // Positional fields: name, address, port, ID, password.
                   t.forms.push_back({QStringLiteral("Hall"), QStringLiteral("10.1.2.3"), QStringLiteral("8000"),
                                      QStringLiteral("op"), QStringLiteral("pw")});
                   // Opens the site dialog through the fixture's handler, which fills in the
                   // queued form. The expected row takes port 8000 from the form; the 16 channels
                   // and their CH-n names come from the page, since the form sets neither.
                   page.AddSite(QString(), 0);
                 },
                 "SELECT f_siteName, f_addr, f_id, f_pwd, f_port, f_maxCh, f_image, f_useChannelName, f_channelName "
                 "FROM t_siteList WHERE f_siteName = 'Hall'",
                 {{"Hall", "10.1.2.3", "op", "pw", "8000", "16", "0", "1",
                   "CH-1§CH-2§CH-3§CH-4§CH-5§CH-6§CH-7§CH-8§CH-9§CH-10§CH-11§CH-12§CH-13§CH-14§CH-15§CH-16§"}},
                 nullptr, {}},
        EditCase{"RenameSiteRenamesMembersAndEvents",
                 [](Settings& t, CTabGroupManagement& page) {
                   Settings::SelectSites(page, {QStringLiteral("Gate")});
                   // Only the name changes, so the address, port, ID and password keep what the
                   // dialog showed for Gate.
                   t.forms.push_back({QStringLiteral("Portal")});
                   page.EditSite();
                   // The tree shows the new member name before Apply. Only Yard is reported
                   // changed because Lobby has no Gate.
                   EXPECT_EQ(page.FindGroup(QStringLiteral("Yard"))->child(0)->text(0), QStringLiteral("Portal"));
                   EXPECT_EQ(page.GetChangedGroups(), QStringList{QStringLiteral("Yard")});
                 },
                 kMembers, {{"Yard", "Portal"}, {"Yard", "Door"}, {"Lobby", "Desk"}}, kEvents, {{"Portal"}, {"Door"}}},
        EditCase{"PasswordOnlyLeavesTheEvents",
                 [](Settings& t, CTabGroupManagement& page) {
                   Settings::SelectSites(page, {QStringLiteral("Door")});
                   // The fifth field is the password. The name is unchanged, so no event statement
                   // is queued and t_event keeps both rows.
                   t.forms.push_back({std::nullopt, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("9876")});
                   page.EditSite();
                   EXPECT_TRUE(page.EventQueue().empty());
                 },
                 kSites,
                 {{"Gate", "127.0.0.1", "admin", "1234", "5445"},
                  {"Door", "127.0.0.1", "admin", "9876", "5445"},
                  {"Desk", "127.0.0.1", "admin", "1234", "5445"}},
                 kEvents, {{"Gate"}, {"Door"}}},
        EditCase{"DeleteTwoSitesWithOneQuestion",
                 [](Settings&, CTabGroupManagement& page) {
                   // Both selected sites go with one delete. The queue holds one statement per
                   // site, and Yard is left with no members in the tree; on disk their member rows
                   // and events go too, while Lobby and Desk stay.
                   Settings::SelectSites(page, {QStringLiteral("Gate"), QStringLiteral("Door")});
                   page.DeleteSites();
                   EXPECT_EQ(page.SiteQueue().size(), 2u);
                   EXPECT_EQ(page.FindGroup(QStringLiteral("Yard"))->childCount(), 0);
                 },
                 kMembers, {{"Lobby", "Desk"}}, kEvents, {}},
        EditCase{"NewGroupTakesSitesInListOrder",
                 [](Settings&, CTabGroupManagement& page) {
                   // The new group is named Group_1. The selected sites land in it, as the next
                   // case reads back.
                   page.NewGroup();
                   // Desk is selected before Gate. The members are still stored as Gate, Desk, the
                   // order of the site list that MakeGroup built.
                   Settings::SelectSites(page, {QStringLiteral("Desk"), QStringLiteral("Gate")});
                   page.AddSitesToGroup();
                 },
                 "SELECT i.f_groupName, i.f_splitMode, i.f_firstPos, i.f_connected FROM t_groupInfo i "
                 "WHERE i.f_groupName = 'Group_1'",
                 {{"Group_1", "64", "0", "0"}}, nullptr, {}},
        EditCase{"NewGroupMembers",
                 [](Settings&, CTabGroupManagement& page) {
                   page.NewGroup();
                   Settings::SelectSites(page, {QStringLiteral("Desk"), QStringLiteral("Gate")});
                   page.AddSitesToGroup();
                 },
                 "SELECT f_siteName FROM t_groupList WHERE f_groupName = 'Group_1' ORDER BY f_index", {{"Gate"}, {"Desk"}},
                 nullptr, {}},
        EditCase{"GroupWithAQuote",
                 [](Settings&, CTabGroupManagement& page) {
                   // The apostrophes check that group and member names survive the statements the
                   // page writes. An ASSERT failure here is caught by the HasFailure check in the
                   // test.
                   QTreeWidgetItem* group = page.AddGroupItem(QStringLiteral("Lobby's"));
                   ASSERT_NE(group, nullptr);
                   page.AddSiteToGroupItem(QStringLiteral("Door"), group);
                   Settings::SelectGroup(page, QStringLiteral("Yard"));
                   // FinishRename commits the rename directly, without an editor open.
                   page.FinishRename(page.FindGroup(QStringLiteral("Yard")), QStringLiteral("Yard's"));
                 },
                 kMembers, {{"Yard's", "Gate"}, {"Yard's", "Door"}, {"Lobby", "Desk"}, {"Lobby's", "Door"}}, nullptr, {}},
        EditCase{"DeleteGroupKeepsItsSites",
                 [](Settings& t, CTabGroupManagement& page) {
                   Settings::SelectGroup(page, QStringLiteral("Yard"));
                   page.DeleteGroup();
                   // The 22-character prefix reaches far enough to name t_groupInfo rather than
                   // t_groupList, so the group row's delete is the first statement queued.
                   EXPECT_EQ(page.GroupQueue().front().left(22), QStringLiteral("DELETE FROM t_groupInf"));
                   (void)t;
                 },
                 "SELECT (SELECT COUNT(*) FROM t_siteList), (SELECT COUNT(*) FROM t_groupInfo), "
                 "(SELECT COUNT(*) FROM t_groupList)",
                 {{"3", "1", "1"}}, nullptr, {}},
        EditCase{"RemovedMemberTakesItsScreensAlong",
                 [](Settings&, CTabGroupManagement& page) {
                   // Member 0 of Yard is Gate. Its entries 0 and 1 become -1, and Door's 100 and
                   // 101 move down to 0 and 1, giving Screens({-1, -1, 0, 1}).
                   Settings::SelectGroup(page, QStringLiteral("Yard"), 0);
                   page.RemoveSiteFromGroup();
                 },
                 kGroups, {{"Yard", "16", Screens({-1, -1, 0, 1})}, {"Lobby", "16", Screens({})}}, nullptr, {}}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// --- closing

TEST_F(Settings, ClosingWithPendingEditsAsksAndNoDropsThem) {
  MakeGroup("Yard", {"Gate"}, false);
  // The round with No runs first. It leaves only Yard, so the Yes round's new group is also named
  // Group_1.
  for (bool yes : {false, true}) {
    answerYes = yes;
    auto dialog = Open();
    dialog->Page()->NewGroup();
    dialog->CloseDialog();
    ASSERT_TRUE(Settle());
    // Result is true only when the pending edits were applied on closing.
    EXPECT_EQ(dialog->Result(), yes);
    EXPECT_EQ(GroupRows("SELECT f_groupName FROM t_groupInfo ORDER BY f_index"),
              (yes ? Rows{{"Yard"}, {"Group_1"}} : Rows{{"Yard"}}));
  }
  // After Apply nothing is asked and the result stays set.
  answerYes = false;
  // Group_1 now exists from the Yes round, so this new group is Group_2. Because Apply ran before
  // the close, the No answer set above is never asked for.
  auto dialog = Open();
  dialog->Page()->NewGroup();
  dialog->Page()->ApplyGroupChanges();
  dialog->CloseDialog();
  EXPECT_TRUE(dialog->Result());
  ASSERT_TRUE(Settle());
  EXPECT_EQ(GroupRows("SELECT f_groupName FROM t_groupInfo ORDER BY f_index"),
            (Rows{{"Yard"}, {"Group_1"}, {"Group_2"}}));
}

TEST_F(Settings, ClosingByTheWindowManagerAsksAsCloseDoes) {
  MakeGroup("Yard", {"Gate"}, false);
  int questions = 0;
  // Counts questions and checks their text; answering yes means the pending group should be
  // written.
  client::SetAskHandler([&](const QString& text, const QString&) {
    ++questions;
    EXPECT_EQ(text, QStringLiteral("Do you wish to apply the group management settings?"));
    return true;
  });
  auto dialog = Open();
  // The dialog must really be shown for close() to go through the window system's close event.
  dialog->show();
  ASSERT_TRUE(RunUntil([&] { return dialog->isVisible(); }, 60000));
  dialog->Page()->NewGroup();
  // Alt+F4 or the title bar's close: a close event from the window system.
  EXPECT_TRUE(dialog->close());
  EXPECT_EQ(questions, 1);
  EXPECT_TRUE(dialog->Result());
  ASSERT_TRUE(Settle());
  EXPECT_EQ(GroupRows("SELECT f_groupName FROM t_groupInfo ORDER BY f_index"), (Rows{{"Yard"}, {"Group_1"}}));
}

// A group renamed and applied, then a member taken out and applied: the member's screens
// are cleared in the stored layout of the group under its new name.
TEST_F(Settings, ARemovalAfterAnAppliedRenameRewritesTheRenamedGroup) {
  MakeGroup("Yard", {"Gate", "Door"}, false, 4, {}, 0, {0, 1, 100, 101});
  auto dialog = Open();
  CTabGroupManagement& page = *dialog->Page();
  // The rename is applied and settled on its own before the removal, so the later statement must
  // target the stored row under its new name Court.
  page.FinishRename(page.FindGroup(QStringLiteral("Yard")), QStringLiteral("Court"));
  page.ApplyGroupChanges();
  ASSERT_TRUE(Settle());
  ASSERT_EQ(GroupRows("SELECT f_groupName FROM t_groupInfo"), (Rows{{"Court"}}));
  SelectGroup(page, QStringLiteral("Court"), 0);
  page.RemoveSiteFromGroup();
  page.ApplyGroupChanges();
  ASSERT_TRUE(Settle());
  // Gate was member 0 of {0, 1, 100, 101}, so the same rewrite as in the table case applies under
  // the name Court.
  EXPECT_EQ(GroupRows(kGroups), (Rows{{"Court", "16", Screens({-1, -1, 0, 1})}}));
  EXPECT_EQ(GroupRows(kMembers), (Rows{{"Court", "Door"}}));
}

TEST_F(Settings, NewGroupAfterAGroupNamedInOtherLetterCase) {
  // A lower-case group_1 counts as Group_1, so the first new group is Group_2 and the second
  // Group_3. No clash is reported.
  MakeGroup("group_1", {"Gate"}, false);
  auto dialog = Open();
  CTabGroupManagement& page = *dialog->Page();
  page.NewGroup();
  page.NewGroup();
  EXPECT_TRUE(client_test::TakeBoxes().empty());
  EXPECT_EQ(page.GroupNames(),
            (QStringList{QStringLiteral("group_1"), QStringLiteral("Group_2"), QStringLiteral("Group_3")}));
}

// --- names compare without regard to letter case

TEST_F(Settings, NamesThatDifferOnlyInCaseAreOneName) {
  MakeGroup("Yard", {"Hall", "Door"}, false);
  MakeGroup("Lobby", {}, false);
  auto dialog = Open();
  CTabGroupManagement& page = *dialog->Page();
  // A new site "hall" beside "Hall" is refused; the dialog stays open.
  forms.push_back({QStringLiteral("hall"), QStringLiteral("10.0.0.1")});
  // The dialog is refused on OK, so the site list keeps its two sites, Hall and Door.
  page.AddSite(QString(), 0);
  auto boxes = client_test::TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("Site name is already registered."));
  EXPECT_EQ(page.SiteList()->topLevelItemCount(), 2);
  // A group renamed to "lobby" is refused and the operator told; "Hall" is already a
  // member in any case.
  page.FinishRename(page.FindGroup(QStringLiteral("Yard")), QStringLiteral("lobby"));
  // A refused rename queues nothing.
  EXPECT_TRUE(page.GroupQueue().empty());
  boxes = client_test::TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("The name entered is already in use enter a unique name."));
  SelectSites(page, {QStringLiteral("Hall")});
  SelectGroup(page, QStringLiteral("Yard"));
  // Hall is already a member of Yard, so adding it again leaves two children.
  page.AddSitesToGroup();
  EXPECT_EQ(page.FindGroup(QStringLiteral("Yard"))->childCount(), 2);
  // A member stored as "hall" follows its site "Hall": the statement rewrites it too.
  Exec("UPDATE t_groupList SET f_siteName = 'hall' WHERE f_siteName = 'Hall'");
  // Reassigning destroys the first dialog with its unapplied state before the new one reads the
  // files.
  dialog = Open();
  CTabGroupManagement& again = *dialog->Page();
  SelectSites(again, {QStringLiteral("Hall")});
  forms.push_back({QStringLiteral("Aula")});
  again.EditSite();
  // The tree member follows the site even though its stored case differs, and Apply rewrites that
  // row.
  EXPECT_EQ(again.FindGroup(QStringLiteral("Yard"))->child(0)->text(0), QStringLiteral("Aula"));
  again.ApplyGroupChanges();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(GroupRows(kMembers), (Rows{{"Yard", "Aula"}, {"Yard", "Door"}}));
}

// A rename onto another group's name in any letter case is refused with a word and
// changes nothing; the group's own name in other letter case is a rename.
TEST_F(Settings, ARenameOntoAnotherGroupsNameIsRefusedAndTold) {
  MakeGroup("Demo", {"Hall"}, false);
  MakeGroup("Demo 2", {"Door"}, false);
  MakeGroup("Group_1", {}, false);
  auto dialog = Open();
  CTabGroupManagement& page = *dialog->Page();
  struct Case {
    const char* typed;
    const char* shown;  // the group's name afterwards
    bool refused;
  } cases[] = {
      {"DEMO", "Group_1", true},
      {"DEMO 2", "Group_1", true},
      {"demo", "Group_1", true},
      {"Demo", "Group_1", true},
      {"GROUP_1", "GROUP_1", false},
  };
  // The same item is renamed in each case in turn, so each refused case must leave it as the
  // previous accepted name, Group_1.
  QTreeWidgetItem* group = page.FindGroup(QStringLiteral("Group_1"));
  ASSERT_NE(group, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const size_t queued = page.GroupQueue().size();
    page.FinishRename(group, QString::fromUtf8(c.typed));
    EXPECT_EQ(group->text(0), QString::fromUtf8(c.shown));
    // An accepted rename adds two statements to the queue; a refused one adds none.
    EXPECT_EQ(page.GroupQueue().size(), queued + (c.refused ? 0 : 2));
    const auto boxes = client_test::TakeBoxes();
    ASSERT_EQ(boxes.size(), c.refused ? 1u : 0u);
    if (c.refused) {
      EXPECT_EQ(boxes[0].text, QStringLiteral("The name entered is already in use enter a unique name."));
    }
  }
  // The refused names never reach the file; only the case-changing rename to GROUP_1 is stored.
  page.ApplyGroupChanges();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(GroupRows("SELECT f_groupName FROM t_groupInfo ORDER BY f_index"),
            (Rows{{"Demo"}, {"Demo 2"}, {"GROUP_1"}}));
}

// --- limits

TEST_F(Settings, TheSixtyFifthMemberIsRefused) {
  std::vector<std::string> sites;
  // 63 members, one short of the 64 the box below names.
  for (int i = 0; i < 63; ++i) sites.push_back("S" + std::to_string(i));
  MakeGroup("Big", sites, false);
  MakeGroup("Spare", {"X1", "X2"}, false);
  auto dialog = Open();
  CTabGroupManagement& page = *dialog->Page();
  SelectSites(page, {QStringLiteral("X1"), QStringLiteral("X2")});
  SelectGroup(page, QStringLiteral("Big"));
  // X1 fits as the 64th member and X2 is refused. The single queued statement comes from X1's
  // addition.
  page.AddSitesToGroup();
  EXPECT_EQ(page.FindGroup(QStringLiteral("Big"))->childCount(), 64);
  EXPECT_EQ(page.FindGroup(QStringLiteral("Big"))->child(63)->text(0), QStringLiteral("X1"));
  const auto boxes = client_test::TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("Max Site: 64"));
  EXPECT_EQ(page.GroupQueue().size(), 1u);
}

TEST_F(Settings, AnEditThatWouldNotFitOneDatagramIsRefusedNotQueued) {
  MakeGroup("Yard", {"Gate"}, false);
  auto dialog = Open();
  CTabGroupManagement& page = *dialog->Page();
  // A long name, as an account's device title can be: the member is not added.
  const QString longName = QString(600, QLatin1Char('\''));
  page.AddSiteToGroupItem(longName, page.FindGroup(QStringLiteral("Yard")));
  // The member is refused before anything is queued, and one message box is raised.
  EXPECT_EQ(page.FindGroup(QStringLiteral("Yard"))->childCount(), 1);
  EXPECT_TRUE(page.GroupQueue().empty());
  EXPECT_EQ(client_test::TakeBoxes().size(), 1u);
  // Group names: no list separator, at most 100 bytes, and the longest of them still fits.
  EXPECT_FALSE(client::IsValidGroupName(QStringLiteral("A§B")));
  // 101 single-byte characters are one over the 100-byte limit.
  EXPECT_FALSE(client::IsValidGroupName(QString(101, QLatin1Char('g'))));
  // The longest allowed name, built from apostrophes as the longest case once quoted. It is still
  // accepted and queued as one statement.
  const QString longest(client::kMaxGroupNameBytes, QLatin1Char('\''));
  ASSERT_TRUE(client::IsValidGroupName(longest));
  EXPECT_NE(page.AddGroupItem(longest), nullptr);
  EXPECT_EQ(page.GroupQueue().size(), 1u);
  // A name with the list separator is refused and queues nothing, so the queue stays at one.
  EXPECT_EQ(page.AddGroupItem(QStringLiteral("A§B")), nullptr);
  EXPECT_EQ(page.GroupQueue().size(), 1u);
}

// --- stored layouts follow the members

struct RewriteCase {
  // Member indexes removed one after another; each index counts the members left after the earlier
  // removals.
  std::vector<int> removed;
  int32_t entry;
  int32_t expected;
};

TEST(RewriteStoredLayouts, EveryRemovalInOrderMovesLaterMembersDown) {
  // Traced: with {2}, 305 becomes 205 because member 3 moves down to 2. With {2, 0}, 305 becomes
  // 105 and then 5 after the second removal. With {0, 0}, 100 becomes 0 after the first removal,
  // and the second removal takes that member, giving -1. An empty list keeps 1203.
  const RewriteCase cases[] = {
      {{2}, 203, -1},   {{2}, 215, -1},  {{2}, 101, 101}, {{2}, 305, 205},  {{2}, -1, -1},
      {{2, 0}, 3, -1},  {{2, 0}, 305, 105}, {{2, 0}, 200, -1}, {{2, 0}, 105, 5}, {{0, 0}, 100, -1},
      {{0, 0}, 205, 5}, {{63}, 6315, -1}, {{}, 1203, 1203},
  };
  for (const RewriteCase& c : cases) {
    EXPECT_EQ(client::RewriteScreenEntry(c.entry, c.removed), c.expected) << c.entry;
  }
  // Items that are no screen entry of a site become empty screens; the list keeps 32 items.
  QString list = QStringLiteral("0§201§300§junk§99999§-7§");
  for (int i = 6; i < 32; ++i) list += QStringLiteral("-1§");
  // Traced with {2}: 0 stays 0, 201 belongs to the removed member and becomes -1, 300 moves to
  // 200, and "junk", 99999 and -7 become -1.
  const QString out = client::RewriteScreenList(list, {2});
  EXPECT_TRUE(out.startsWith(QStringLiteral("0§-1§200§-1§-1§-1§-1§"))) << out.toStdString();
  // Counts the separator character: the list still holds exactly 32 items.
  EXPECT_EQ(out.count(QChar(0x00A7)), 32);
}

TEST_F(Settings, TheShownGroupsScreenMapFollowsItsMembers) {
  // Yard is connected and loaded, so the site table holds its screen map {0, 100, 200, 201}.
  MakeGroup("Yard", {"Gate", "Door", "Shed"}, true, 4, {}, 0, {0, 100, 200, 201});
  ASSERT_TRUE(LoadGroup(QStringLiteral("Yard"), QStringLiteral("Gate")));
  ASSERT_EQ(doc->SiteTable().GetScreenMapEntry(2), 200);
  auto dialog = Open();
  CTabGroupManagement& page = *dialog->Page();
  // Member 1 is Door.
  SelectGroup(page, QStringLiteral("Yard"), 1);
  page.RemoveSiteFromGroup();
  // The shown map changes only on Apply, not on the tree edit.
  EXPECT_EQ(doc->SiteTable().GetScreenMapEntry(1), 100) << "not before Apply";
  page.ApplyGroupChanges();
  // After Apply, Door's entry 100 becomes -1, and Shed's 200 and 201 move down to 100 and 101.
  EXPECT_EQ(doc->SiteTable().GetScreenMapEntry(0), 0);
  EXPECT_EQ(doc->SiteTable().GetScreenMapEntry(1), -1);
  EXPECT_EQ(doc->SiteTable().GetScreenMapEntry(2), 100);
  EXPECT_EQ(doc->SiteTable().GetScreenMapEntry(3), 101);
}

TEST(NextGroupNumber, LargestPlusOne) {
  struct Case {
    QStringList names;
    int expected;
  } cases[] = {
      {{}, 1},
      {{QStringLiteral("Lobby")}, 1},
      {{QStringLiteral("Group_1"), QStringLiteral("Group_7"), QStringLiteral("Lobby")}, 8},
      {{QStringLiteral("Group_x")}, 1},
      {{QStringLiteral("Group_12abc")}, 13},
      {{QStringLiteral("Group_99999999999999")}, 1000000000},
      // Group names compare without letter case.
      {{QStringLiteral("group_1")}, 2},
      {{QStringLiteral("GROUP_7"), QStringLiteral("Group_3")}, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(client::NextGroupNumber(c.names, QStringLiteral("Group")), c.expected) << c.names.join(',').toStdString();
  }
}

// --- the frame's command 419

TEST_F(Settings, AStartWithoutAnyGroupOpensTheSettingsAndShowsTheGroupMadeThere) {
  // A site row without any group, so the frame finds no group to load.
  Exec("INSERT INTO t_siteList (f_siteName, f_siteType, f_addr, f_id, f_pwd, f_port, f_maxCh, f_image, "
       "f_useChannelName, f_channelName, f_useNubraDDNS) VALUES ('Gate', 0, '127.0.0.1', 'admin', '', 5445, 4, 0, 1, '', 0)");
  // Runs inside the settings dialog the frame opens: it makes Group_1, adds Gate and asks to
  // connect the group.
  script = [](CTabGroupManagement& page) {
    page.NewGroup();
    SelectSites(page, {QStringLiteral("Gate")});
    page.AddSitesToGroup();
    page.ConnectGroup();
  };
  // The load command with all other fields zero. Finding no group, the frame opens the settings
  // dialog, and the group made there is then loaded.
  app->SendLoopbackCommand(client::LoopbackCommand{client::LBC_LOAD_GROUP, 0, 0, 0, 0, 0});
  ASSERT_TRUE(RunUntil([&] { return doc->GetGroupName() == QStringLiteral("Group_1"); }, 60000));
  EXPECT_EQ(settingsRuns, 1);
  ASSERT_TRUE(RunUntil([&] { return doc->SiteTable().GetSiteName(0) == QStringLiteral("Gate"); }, 30000));
  ASSERT_TRUE(Settle());
  // Settle first, so the connected flag written over the bus is on disk before the query.
  EXPECT_EQ(GroupRows("SELECT f_groupName FROM t_groupInfo WHERE f_connected = 1"), (Rows{{"Group_1"}}));
  QComboBox* combo = frame->Ribbon()->ComboBox(client::kCmdGroupCombo);
  ASSERT_NE(combo, nullptr);
  // The ribbon's group list is refilled with the one group.
  EXPECT_TRUE(RunUntil([&] { return combo->count() == 1; }, 30000));
}

// Apply, one more edit, and No at the close question: what was applied is shown, the
// edit made after it is dropped.
TEST_F(Settings, WhatWasAppliedIsShownWhenTheLaterEditsAreDropped) {
  // Yard is connected with layout {0, 100}, so Door holds screen 1.
  MakeGroup("Yard", {"Gate", "Door"}, true, 4, {}, 0, {0, 100});
  ASSERT_TRUE(LoadGroup(QStringLiteral("Yard"), QStringLiteral("Gate")));
  ASSERT_EQ(doc->SiteTable().GetSiteName(1), QStringLiteral("Door"));
  answerYes = false;
  bool result = true;
  QStringList changed;
  client::SetDialogHandler([&](QDialog& dialog) -> int {
    auto* settings = dynamic_cast<CDlgVmsSettings*>(&dialog);
    if (settings == nullptr) return QDialog::Rejected;
    CTabGroupManagement& page = *settings->Page();
    // Removes Door and applies it. The new group made afterwards is left pending, and the No
    // answer set above drops it on close.
    SelectGroup(page, QStringLiteral("Yard"), 1);
    page.RemoveSiteFromGroup();
    page.ApplyGroupChanges();
    page.NewGroup();
    settings->CloseDialog();
    // Read before the dialog is destroyed. The Result is still true, since Apply ran, and only
    // Yard is reported as changed.
    result = settings->Result();
    changed = settings->GetChangedGroups();
    return QDialog::Rejected;
  });
  // The command opens the settings dialog, so the handler above runs inside this call.
  frame->OnCommand(client::kCmdManagement);
  EXPECT_TRUE(result);
  EXPECT_EQ(changed, QStringList{QStringLiteral("Yard")});
  // The main window reloads its group: Door is gone from the site table and the tree.
  EXPECT_TRUE(RunUntil([&] {
    return doc->SiteTable().CountSites() == 1 && doc->SiteTable().GetSiteName(0) == QStringLiteral("Gate") &&
           doc->GetGroupName() == QStringLiteral("Yard");
  }, 60000)) << doc->SiteTable().GetSiteName(1).toStdString();
  // Only the applied removal is stored. The dropped new group never reaches t_groupInfo.
  ASSERT_TRUE(Settle());
  EXPECT_EQ(GroupRows("SELECT f_groupName FROM t_groupInfo ORDER BY f_index"), (Rows{{"Yard"}}));
  EXPECT_EQ(GroupRows("SELECT f_siteName FROM t_groupList ORDER BY f_index"), (Rows{{"Gate"}}));
}

TEST_F(Settings, ConnectingAGroupOnASecondaryMonitorIsRefused) {
  MakeGroup("Yard", {"Gate"}, false);
  MakeGroup("Spare", {"Shed"}, false);
  // Spare counts as shown on the second monitor.
  monitors[1] = QStringLiteral("Spare");
  auto dialog = Open();
  SelectGroup(*dialog->Page(), QStringLiteral("Spare"));
  // The connect is refused, and so are the rename and delete that follow, each with the same box.
  dialog->Page()->ConnectGroup();
  EXPECT_FALSE(dialog->Page()->ConnectRequested());
  dialog->Page()->RenameGroup();
  dialog->Page()->DeleteGroup();
  const auto boxes = client_test::TakeBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  for (const auto& box : boxes) EXPECT_EQ(box.text, QStringLiteral("The group is already in use."));
  EXPECT_TRUE(dialog->Page()->GroupQueue().empty());
}

// --- the site dialog

struct SiteCase {
  const char* name;
  SiteForm form;
  QStringList existing;
  const char* remembered;  // the name the dialog was opened with (edit mode) or nullptr
  const char* box;         // the refusal, or nullptr when OK closes the dialog
  const char* address;     // on OK: the address given back
};

TEST_F(Settings, SiteDialogChecksWhatWasTyped) {
  // The ddns case's expected address is written out with this suffix; the suffix itself is checked
  // after the table.
  const QString suffix = GetDdnsDomainSuffix();
  const SiteCase cases[] = {
      {"plain", {QStringLiteral("Hall"), QStringLiteral("10.0.0.1")}, {}, nullptr, nullptr, "10.0.0.1"},
      {"quotes removed", {QStringLiteral("O'Hara"), QStringLiteral("10.0.0.'2")}, {}, nullptr, nullptr, "10.0.0.2"},
      {"empty name", {QString(), QStringLiteral("10.0.0.1")}, {}, nullptr, "Check Site name.", nullptr},
      {"empty address", {QStringLiteral("Hall"), QString()}, {}, nullptr, "Check IP.", nullptr},
      {"empty port", {QStringLiteral("Hall"), QStringLiteral("h"), QString()}, {}, nullptr, "Check Port.", nullptr},
      {"port zero", {QStringLiteral("Hall"), QStringLiteral("h"), QStringLiteral("0")}, {}, nullptr, "Check Port.", nullptr},
      {"port above 65535", {QStringLiteral("Hall"), QStringLiteral("h"), QStringLiteral("70000")}, {}, nullptr,
       "Check Port.", nullptr},
      {"51 bytes", {QString(17, QChar(0x20AC)), QStringLiteral("h")}, {}, nullptr,
       "Check Site name.", nullptr},
      {"24 bytes", {QStringLiteral("éééééééééééé"), QStringLiteral("h")}, {}, nullptr, nullptr, "h"},
      // The list separator would shift the items of the search program's command line.
      {"list separator", {QStringLiteral("Lab\u00a7admin\u00a7x"), QStringLiteral("h")}, {}, nullptr,
       "Check Site name.", nullptr},
      {"list separator on editing", {QStringLiteral("Hall\u00a7"), QStringLiteral("h")}, {QStringLiteral("Hall")}, "Hall",
       "Check Site name.", nullptr},
      {"login id of 22 bytes", {QStringLiteral("Hall"), QStringLiteral("h"), std::nullopt, QStringLiteral("ééééééééééé")},
       {}, nullptr, "The ID and the password hold at most 20 bytes.", nullptr},
      {"duplicate", {QStringLiteral("Hall"), QStringLiteral("h")}, {QStringLiteral("Hall")}, nullptr,
       "Site name is already registered.", nullptr},
      {"duplicate in other case", {QStringLiteral("HALL"), QStringLiteral("h")}, {QStringLiteral("Hall")}, nullptr,
       "Site name is already registered.", nullptr},
      {"own name kept", {QStringLiteral("hall"), QStringLiteral("h")}, {QStringLiteral("Hall"), QStringLiteral("Gate")},
       "Hall", nullptr, "h"},
      {"renamed onto another", {QStringLiteral("Gate"), QStringLiteral("h")}, {QStringLiteral("Hall"), QStringLiteral("Gate")},
       "Hall", "Site name is already registered.", nullptr},
      {"ddns", {QStringLiteral("Cam"), QStringLiteral("cam1"), std::nullopt, std::nullopt, std::nullopt, true}, {},
       nullptr, nullptr, "cam1.maker-ddns.example"},
  };
  ASSERT_EQ(suffix, QStringLiteral(".maker-ddns.example"));
  for (const SiteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A case with a remembered name opens in edit mode with that name. The others open in add
    // mode.
    CDlgDevice_Add dialog(*app, c.remembered ? CDlgDevice_Add::kEdit : CDlgDevice_Add::kAdd);
    dialog.SetExistingNames(c.existing);
    if (c.remembered) {
      // The last argument is the DDNS flag; 1 opens a DDNS site, as at the end of this test.
      dialog.SetSiteFields(QString::fromUtf8(c.remembered), QStringLiteral("x"), 5445, QStringLiteral("admin"), QString(), 0, 0);
    }
    // Both modes show port 5445 and ID admin before Fill, so unset form fields submit these.
    EXPECT_EQ(dialog.PortEdit()->text(), QStringLiteral("5445"));
    EXPECT_EQ(dialog.IdEdit()->text(), QStringLiteral("admin"));
    Fill(dialog, c.form);
    const bool ok = dialog.OnOK();
    const auto boxes = client_test::TakeBoxes();
    if (c.box == nullptr) {
      EXPECT_TRUE(ok);
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      EXPECT_EQ(dialog.Address(), QString::fromUtf8(c.address));
      EXPECT_FALSE(dialog.Name().contains(QLatin1Char('\'')));
    } else {
      EXPECT_FALSE(ok);
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, QString::fromUtf8(c.box));
      // A refused OK keeps the name the dialog was opened with for the next attempt.
      EXPECT_EQ(dialog.Name(), c.remembered ? QString::fromUtf8(c.remembered) : QString());
    }
  }
  // The name field drops what a site name may not hold, typed or pasted.
  CDlgDevice_Add dialog(*app, CDlgDevice_Add::kAdd);
  dialog.NameEdit()->setFocus();
  dialog.NameEdit()->insert(QStringLiteral("a/b:c\"d*e?<f>|g\\h'i"));
  // Emitted by the test so the filter connected to textEdited runs as it would on typing. Of the
  // characters inserted, only the apostrophe is kept in the field.
  emit dialog.NameEdit()->textEdited(dialog.NameEdit()->text());
  EXPECT_EQ(dialog.NameEdit()->text(), QStringLiteral("abcdefgh'i"));
  // A DDNS site opens without its suffix, the box ticked and the label shown.
  CDlgDevice_Add edit(*app, CDlgDevice_Add::kEdit);
  // The stored address carries the suffix; the dialog shows it without the suffix.
  edit.SetSiteFields(QStringLiteral("Cam"), QStringLiteral("cam1") + suffix, 80, QStringLiteral("admin"), QString(), 0, 1);
  EXPECT_EQ(edit.AddressEdit()->text(), QStringLiteral("cam1"));
  EXPECT_TRUE(edit.DdnsBox()->isChecked());
  EXPECT_FALSE(edit.DomainLabel()->isHidden());
}

TEST_F(Settings, PingTestPingsTheLoopbackInTheBackground) {
  // A guarded pointer, so the check after the block sees whether the window was deleted with the
  // dialog.
  QPointer<client::CPingWindow> window;
  {
    CDlgDevice_Add dialog(*app, CDlgDevice_Add::kAdd);
    // An empty address is refused with one box and starts nothing.
    EXPECT_FALSE(dialog.OnPingTest());
    ASSERT_EQ(client_test::TakeBoxes().size(), 1u);
    dialog.AddressEdit()->setText(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(dialog.OnPingTest());
    window = dialog.PingWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isWindow());
    // Waits for the ping process to end; the output then holds the summary for four packets.
    ASSERT_TRUE(RunUntil([&] { return dialog.PingProcess()->state() == QProcess::NotRunning; }, 60000));
    EXPECT_TRUE(window->toPlainText().contains(QStringLiteral("4 packets transmitted")))
        << window->toPlainText().toStdString();
  }
  // The output window goes with the site dialog.
  EXPECT_TRUE(window.isNull());
}

TEST_F(Settings, PingTestPassesTheAddressAsOneArgumentWithoutAShell) {
  // A stand-in ping first on the path records its arguments, one per line.
  QTemporaryDir bin;
  ASSERT_TRUE(bin.isValid());
  const QString record = bin.filePath(QStringLiteral("args"));
  QFile script(bin.filePath(QStringLiteral("ping")));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1'; done\n").arg(record).toUtf8());
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QByteArray path = qgetenv("PATH");
  // Put first on PATH, so the dialog's ping resolves to the script.
  qputenv("PATH", bin.path().toUtf8() + ":" + path);
  const QString cwd = QDir::currentPath();
  // Runs in the temporary directory, so a shell that split off "touch X" would create X there.
  QDir::setCurrent(bin.path());

  CDlgDevice_Add dialog(*app, CDlgDevice_Add::kAdd);
  dialog.AddressEdit()->setText(QStringLiteral("127.0.0.1;touch X"));
  const bool started = dialog.OnPingTest();
  const bool ended = started && RunUntil([&] { return dialog.PingProcess()->state() == QProcess::NotRunning; }, 60000);
  // PATH and the working directory are restored before any ASSERT can return, so a failure does
  // not leave them changed for later tests.
  QDir::setCurrent(cwd);
  qputenv("PATH", path);
  ASSERT_TRUE(ended);
  QFile args(record);
  ASSERT_TRUE(args.open(QIODevice::ReadOnly));
  // The address arrives whole as the one argument after "--", with "-c 4" before it.
  EXPECT_EQ(QString::fromUtf8(args.readAll()), QStringLiteral("-c\n4\n--\n127.0.0.1;touch X\n"));
  EXPECT_FALSE(QFile::exists(bin.filePath(QStringLiteral("X"))));
}

}  // namespace
}  // namespace ui_test
