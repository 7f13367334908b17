// The health monitor and the per-site health window on fresh databases and a real bus:
// rows from the site table and from the poller's snapshots (as the poller sends them, to
// the frame's window), hideable columns, the per-site window over a real event-log file,
// and the search program opened at an event through the title layer.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLocale>
#include <QTemporaryDir>
#include <QTreeView>
#include <QWidget>

#include <string>
#include <vector>

#include "client/core/app/messages.h"
#include "client/core/app/program_starter.h"
#include "client/core/lang/language_table.h"
#include "client/ui/health_manager.h"
#include "client/ui/health_site.h"
#include "client/ui/health_windows.h"
#include "client/ui/account_login.h"
#include "client/ui/open_group_dialog.h"
#include "client/ui/settings_dialog.h"
#include "client/ui/site_dialog.h"
#include "client/widgets/skin_bitmaps.h"
#include "platform/win/instance.h"
#include "platform/win/window.h"
#include "tests/client/ui/ui_fixture.h"
#include "tests/support/system_time.h"

namespace {

using testing_support::Date;

using client::CDlgHealthManager;
using client::CDlgHealthSite;
using client::HealthSiteStatus;

class Health : public ui_test::UiFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(names.isValid());
    setenv("VMS_INSTANCE_DIR", names.path().toLocal8Bit().constData(), 1);
    UiFixture::SetUp();
    client::CDlgHealthSite::ResetProcessState();
    client::CDlgHealthSite::SetTickSource([this] { return ticks; });
  }
  void TearDown() override {
    client::CDlgHealthSite::SetTickSource(nullptr);
    client::CDlgHealthSite::ResetProcessState();
    UiFixture::TearDown();
    unsetenv("VMS_INSTANCE_DIR");
  }

  // Group "G" of sites A, B and C (B marked to connect), loaded into the site table.
  void LoadSites() {
    MakeGroup("G", {"A", "B", "O''Brien"}, true, 4, {5445, 6000, 7000});
    Exec("UPDATE t_groupList SET f_tryConnect = 1 WHERE f_siteName = 'B'");
    ASSERT_TRUE(LoadGroup(QStringLiteral("G"), QStringLiteral("A")));
    ASSERT_TRUE(testing_support::RunUntil([&] { return doc->SiteTable().CountSites() == 3; }));
  }

  void AddEvent(const std::string& site, const std::string& time, int channel, int sensor, int alarm, int motion,
                int videoLoss) {
    client_test::RawExec(data->EventLog(),
                         "INSERT INTO t_event (f_siteName, f_datetime, f_channel, f_sensor, f_alarm, f_motion, "
                         "f_videoloss) VALUES ('" + site + "', '" + time + "', " + std::to_string(channel) + ", " +
                             std::to_string(sensor) + ", " + std::to_string(alarm) + ", " + std::to_string(motion) +
                             ", " + std::to_string(videoLoss) + ")");
  }

  std::vector<std::string> Rows(const QTreeWidget* list) {
    std::vector<std::string> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = list->topLevelItem(i);
      QStringList cells;
      for (int c = 0; c < list->columnCount(); ++c) cells << item->text(c);
      rows.push_back(cells.join(QLatin1Char('|')).toStdString());
    }
    return rows;
  }

  // Whether the health monitor's list shows icon in the cell (row, column) of shot, offset
  // pixels from the cell's leading edge: its left one, its right one in a right-to-left list.
  static bool CellHas(const QTreeWidget* list, const QImage& shot, const QRect& row, int column, int offset,
                      const QImage& icon) {
    const QHeaderView* header = list->header();
    const int left = list->layoutDirection() == Qt::RightToLeft
                         ? header->sectionViewportPosition(column) + header->sectionSize(column) - offset - 16
                         : header->sectionViewportPosition(column) + offset;
    for (int y = 0; y < std::min(16, row.height()); ++y) {
      for (int x = 0; x < 16; ++x) {
        const QRgb want = icon.pixel(x, y);
        if ((want & 0xFFFFFF) == 0xFFFFFF) continue;  // transparent
        if ((shot.pixel(left + x, row.top() + y) & 0xFFFFFF) != (want & 0xFFFFFF)) return false;
      }
    }
    return true;
  }

  QTemporaryDir names;
  int64_t ticks = 100000;
};

// --- Health monitor ---------------------------------------------------------------------

TEST_F(Health, RowsComeFromTheSiteTable) {
  ASSERT_NO_FATAL_FAILURE(LoadSites());
  frame->OnCommand(client::kCmdHealthAll);
  CDlgHealthManager* manager = frame->Health().Manager();
  ASSERT_NE(manager, nullptr);
  EXPECT_TRUE(manager->isVisible());
  EXPECT_TRUE(doc->HealthPolling());
  EXPECT_EQ(manager->Title().toStdString(), "G  -  Health Manager");
  EXPECT_EQ(Rows(manager->List()).size(), 3u);
  const QTreeWidgetItem* b = manager->List()->topLevelItem(1);
  EXPECT_EQ(b->text(client::kHealthColSite).toStdString(), "B");
  EXPECT_EQ(b->text(client::kHealthColAddress).toStdString(), "127.0.0.1");
  EXPECT_EQ(b->text(client::kHealthColPort).toStdString(), "6000");
  EXPECT_EQ(b->text(client::kHealthColNetwork).toStdString(), "Connecting...");
  EXPECT_EQ(manager->List()->topLevelItem(2)->text(client::kHealthColSite).toStdString(), "O'Brien");
  EXPECT_EQ(manager->List()->topLevelItem(2)->text(client::kHealthColNetwork).toStdString(), "Ready");

  // Closing stops the polling; the next group load hides the window and rebuilds it.
  manager->CaptionButton(client::ID_SKIN_CLOSE)->click();
  EXPECT_FALSE(manager->isVisible());
  EXPECT_FALSE(doc->HealthPolling());
  frame->OnCommand(client::kCmdHealthAll);
  EXPECT_TRUE(doc->HealthPolling());
  frame->OnRefreshHealth();
  EXPECT_FALSE(manager->isVisible());
  EXPECT_FALSE(doc->HealthPolling());
  EXPECT_EQ(Rows(manager->List()).size(), 3u);
}

TEST_F(Health, StatusRecordsGiveTheRowTextAndOneIconPerChannel) {
  ASSERT_NO_FATAL_FAILURE(LoadSites());
  frame->OnCommand(client::kCmdHealthAll);
  CDlgHealthManager* manager = frame->Health().Manager();
  ASSERT_NE(manager, nullptr);
  doc->SiteTable().SetSiteConnectionState(0, 1);  // the disk percentage is read for a connected site

  struct Case {
    const char* name;
    int connection, tryConnect;
    int videoLoss, motion, sensor;  // channel bits 0..3
    const char* state;
    int rowState;
    int icons[4];
    const char* disk;
  };
  const Case cases[] = {
      // Channel 0: all three; 1: motion and sensor; 2: sensor; 3: none.
      {"connected", 1, 0, 0b0001, 0b0011, 0b0111, "Connected", 1, {926, 927, 929, 0}, "0%"},
      {"lost, reconnecting", 5, 1, 0b0001, 0b0011, 0b0111, "Connecting...", 1, {926, 927, 929, 0}, ""},
      {"disconnected, to connect", 0, 1, 0b1111, 0b1111, 0b1111, "Connecting...", 0, {0, 0, 0, 0}, ""},
      {"disconnected", 0, 0, 0b1111, 0b1111, 0b1111, "Ready", 0, {0, 0, 0, 0}, ""},
      {"connected again", 1, 0, 0, 0b1000, 0, "Connected", 1, {0, 0, 0, 927}, "0%"},
      {"odd flag values", 1, 7, 0, 0, 0b0100, "Connected", 1, {0, 0, 929, 0}, "0%"},
  };
  for (const Case& c : cases) {
    HealthSiteStatus s;
    s.connection = c.connection;
    s.tryConnect = c.tryConnect;
    for (int ch = 0; ch < 4; ++ch) {
      s.videoLoss[ch] = (c.videoLoss >> ch) & 1;
      s.motion[ch] = (c.motion >> ch) & 1;
      s.sensor[ch] = ((c.sensor >> ch) & 1) * (c.connection == 1 && c.tryConnect == 7 ? -3 : 1);
    }
    // As the poller sends it: to the frame's window, which hands it to the monitor.
    SendMessage(frame->Handle(), client::UM_HEALTH_STATUS, 0, reinterpret_cast<LPARAM>(&s));
    const QTreeWidgetItem* row = manager->List()->topLevelItem(0);
    EXPECT_EQ(row->text(client::kHealthColNetwork).toStdString(), c.state) << c.name;
    EXPECT_EQ(row->text(client::kHealthColDisk).toStdString(), c.disk) << c.name;
    EXPECT_EQ(manager->RowState(0), c.rowState) << c.name;
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(manager->ChannelIcon(0, ch), c.icons[ch]) << c.name << " ch" << ch;
    // The other rows are untouched.
    EXPECT_EQ(manager->List()->topLevelItem(1)->text(client::kHealthColNetwork).toStdString(), "Connecting...");
  }
}

TEST_F(Health, SiteIndexOfAMessageIsBoundedToTheFilledRows) {
  ASSERT_NO_FATAL_FAILURE(LoadSites());
  frame->OnCommand(client::kCmdHealthAll);
  CDlgHealthManager* manager = frame->Health().Manager();
  HealthSiteStatus s;
  s.connection = 1;
  s.motion[0] = 1;
  for (int site : {-1, 3, 63, 64, 1000, INT32_MIN}) {
    SendMessage(frame->Handle(), client::UM_HEALTH_STATUS, static_cast<WPARAM>(site), reinterpret_cast<LPARAM>(&s));
    manager->UpdateSiteStatus(site, s);
  }
  EXPECT_EQ(Rows(manager->List()).size(), 3u);
  for (int site = 0; site < 64; ++site) EXPECT_EQ(manager->ChannelIcon(site, 0), 0) << site;
  EXPECT_EQ(manager->List()->topLevelItem(2)->text(client::kHealthColNetwork).toStdString(), "Ready");
}

TEST_F(Health, HiddenColumnsStayHiddenUnderDividerDragsAndComeBackAtTheirWidths) {
  ASSERT_NO_FATAL_FAILURE(LoadSites());
  frame->OnCommand(client::kCmdHealthAll);
  CDlgHealthManager* manager = frame->Health().Manager();
  QHeaderView* header = manager->List()->header();
  EXPECT_EQ(header->sectionSize(client::kHealthColDisk), 60);
  EXPECT_EQ(header->sectionSize(client::kHealthColFirstChannel), 43);

  manager->ColumnBox(client::kHideDisk)->click();
  EXPECT_EQ(header->sectionSize(client::kHealthColDisk), 0);
  header->resizeSection(client::kHealthColDisk, 80);  // what a drag of its divider does
  EXPECT_EQ(header->sectionSize(client::kHealthColDisk), 0);
  manager->ColumnBox(client::kHideDisk)->click();
  EXPECT_EQ(header->sectionSize(client::kHealthColDisk), 45);
  header->resizeSection(client::kHealthColDisk, 80);  // shown, it may grow
  EXPECT_EQ(header->sectionSize(client::kHealthColDisk), 80);

  manager->ColumnBox(client::kHideAddress)->click();
  header->resizeSection(client::kHealthColAddress, 30);
  EXPECT_EQ(header->sectionSize(client::kHealthColAddress), 0);
  manager->ColumnBox(client::kHideAddress)->click();
  EXPECT_EQ(header->sectionSize(client::kHealthColAddress), 160);

  manager->ColumnBox(client::kHideEvents)->click();
  for (int c = client::kHealthColFirstChannel; c < client::kHealthColumns; ++c) EXPECT_EQ(header->sectionSize(c), 0) << c;
  manager->ColumnBox(client::kHideEvents)->click();
  for (int c = client::kHealthColFirstChannel; c < client::kHealthColumns; ++c) EXPECT_EQ(header->sectionSize(c), 40) << c;
  header->resizeSection(client::kHealthColFirstChannel + 3, 90);
  EXPECT_EQ(header->sectionSize(client::kHealthColFirstChannel + 3), 43);
}

TEST_F(Health, RowsAreDrawnWithTheirIcons) {
  ASSERT_NO_FATAL_FAILURE(LoadSites());
  frame->OnCommand(client::kCmdHealthAll);
  CDlgHealthManager* manager = frame->Health().Manager();
  HealthSiteStatus s;
  s.connection = 1;
  s.videoLoss[1] = 1;
  s.motion[1] = 1;
  s.motion[2] = 1;
  manager->UpdateSiteStatus(0, s);
  QTreeWidget* list = manager->List();
  const QImage shot = list->viewport()->grab().toImage();
  const QRect row = list->visualItemRect(list->topLevelItem(0));
  auto cellHas = [&](int column, const QImage& icon) { return CellHas(list, shot, row, column, 13, icon); };
  const QImage videoLoss = client::SkinBitmap(client::IDB_HEALTH_VIDEO_LOSS).toImage();
  const QImage motion = client::SkinBitmap(client::IDB_HEALTH_MOTION).toImage();
  ASSERT_FALSE(videoLoss.isNull());
  EXPECT_TRUE(cellHas(client::kHealthColFirstChannel + 1, videoLoss));
  EXPECT_TRUE(cellHas(client::kHealthColFirstChannel + 2, motion));
  EXPECT_FALSE(cellHas(client::kHealthColFirstChannel + 0, motion));
  // The connected row is white, a row never connected light grey.
  EXPECT_EQ(QColor(shot.pixel(list->header()->sectionViewportPosition(client::kHealthColPort) + 2, row.top() + 1)),
            QColor(255, 255, 255));
  const QRect second = list->visualItemRect(list->topLevelItem(1));
  EXPECT_EQ(QColor(shot.pixel(list->header()->sectionViewportPosition(client::kHealthColPort) + 2, second.top() + 1)),
            QColor(235, 235, 235));
}

// --- Per-site health --------------------------------------------------------------------

class HealthSite : public Health {
 protected:
  void SetUp() override {
    Health::SetUp();
    ASSERT_NO_FATAL_FAILURE(LoadSites());
    AddEvent("A", "2024-02-10 08:00:00", 2, 0, 1, 1, 0);   // alarm and motion
    AddEvent("A", "2024-02-10 09:30:00", 10, 0, 0, 1, 0);  // motion
    AddEvent("A", "2024-02-20 10:00:00", 3, 1, 0, 0, 0);   // sensor
    AddEvent("A", "2024-02-20 11:00:05", 1, 0, 0, 0, 1);   // video loss
    AddEvent("A", "2024-03-01 00:00:00", 4, 0, 0, 1, 0);   // another month
    AddEvent("B", "2024-02-15 12:00:00", 1, 0, 0, 1, 0);
    AddEvent("O''Brien", "2023-12-31 23:59:59", 5, 0, 0, 1, 0);
  }

  CDlgHealthSite* Open(const char* site) {
    auto* combo = frame->Ribbon()->ComboBox(client::kCmdHealthCombo);
    EXPECT_TRUE(testing_support::RunUntil([&] { return combo->findText(QString::fromUtf8(site)) >= 0; }))
        << combo->count();
    combo->setCurrentIndex(combo->findText(QString::fromUtf8(site)));
    frame->OnCommand(client::kCmdHealthSite);
    return frame->Health().Site(QString::fromUtf8(site));
  }
};

// Every list of the client's dialogs reads right to left in Persian, as the group's tree
// and the log do, and left to right in English and Russian, while the dialogs keep their
// layout. The health monitor draws its rows itself: in Persian each cell is mirrored, the
// site's state icon and its name at the right end of the site's cell, a channel's event
// icon likewise. Screenshots of the health monitor go to $VMS_TEST_ARTIFACTS.
TEST_F(HealthSite, EveryListReadsRightToLeftInPersianOnly) {
  const int before = GetLanguageIndex();
  QString monitors[3];
  const QImage connected = client::SkinBitmap(client::IDB_HEALTH_CONNECTED).toImage();
  const QImage motion = client::SkinBitmap(client::IDB_HEALTH_MOTION).toImage();
  for (const int language : {0, 1, 2}) {
    SCOPED_TRACE(language);
    SetLanguageIndex(language);
    const Qt::LayoutDirection wanted = language == 2 ? Qt::RightToLeft : Qt::LeftToRight;
    CDlgHealthManager manager(*app, *doc);
    CDlgHealthSite site(*app, *doc, QStringLiteral("A"));
    client::CDlgVmsSettings settings(*app, &app->GroupInfoSet().session, &doc->SiteTable(), monitors);
    client::CDlgOpenGroup open(*app, &app->GroupInfoSet().session, QStringLiteral("G"), monitors);
    client::CDlgDevice_Add device(*app, 0);
    client::CDlgKestoLogin login(*app, QString());
    const struct {
      const char* name;
      QWidget* dialog;
      int lists;
    } dialogs[] = {{"health monitor", &manager, 1}, {"site health", &site, 1}, {"settings", &settings, 2},
                   {"open group", &open, 1},        {"site", &device, 1},     {"account login", &login, 1}};
    const char* artifacts = getenv("VMS_TEST_ARTIFACTS");
    if (artifacts != nullptr) QDir().mkpath(QString::fromLocal8Bit(artifacts));
    for (const auto& d : dialogs) {
      EXPECT_EQ(d.dialog->layoutDirection(), Qt::LeftToRight) << d.name;
      int lists = 0;
      for (const QAbstractItemView* view : d.dialog->findChildren<QAbstractItemView*>()) {
        // A header goes with its list; a combo box's drop-down list is the combo box's.
        if (qobject_cast<const QHeaderView*>(view) != nullptr) continue;
        bool inCombo = false;
        for (const QObject* up = view->parent(); up != nullptr && !inCombo; up = up->parent()) {
          inCombo = qobject_cast<const QComboBox*>(up) != nullptr;
        }
        if (inCombo) continue;
        ++lists;
        EXPECT_EQ(view->layoutDirection(), wanted) << d.name << " " << view->objectName().toStdString();
        // Its header's labels stand where its rows' texts begin.
        if (const auto* tree = qobject_cast<const QTreeView*>(view)) {
          const Qt::Alignment side = tree->header()->defaultAlignment() & Qt::AlignHorizontal_Mask;
          EXPECT_EQ(side, language == 2 ? (Qt::AlignRight | Qt::AlignAbsolute) : Qt::AlignLeft) << d.name;
        }
      }
      EXPECT_EQ(lists, d.lists) << d.name;
      if (artifacts != nullptr && d.dialog != &manager) {
        d.dialog->grab().save(QStringLiteral("%1/lists_%2_%3.png")
                                  .arg(QString::fromLocal8Bit(artifacts), QString::fromLatin1(d.name), QString::number(language)));
      }
    }

    // The health monitor's first row, connected, with motion on channel 2.
    HealthSiteStatus s;
    s.connection = 1;
    s.motion[1] = 1;
    manager.UpdateSiteStatus(0, s);
    manager.show();
    QTreeWidget* list = manager.List();
    const QImage shot = list->viewport()->grab().toImage();
    if (artifacts != nullptr) {
      manager.grab().save(QStringLiteral("%1/lists_health monitor_%2.png").arg(QString::fromLocal8Bit(artifacts)).arg(language));
    }
    const QRect row = list->visualItemRect(list->topLevelItem(0));
    EXPECT_TRUE(CellHas(list, shot, row, client::kHealthColSite, 2, connected));
    EXPECT_TRUE(CellHas(list, shot, row, client::kHealthColFirstChannel + 1, 13, motion));
    EXPECT_FALSE(CellHas(list, shot, row, client::kHealthColFirstChannel, 13, motion));
    // The site's name ("A") stands at the cell's leading end, after the icon.
    const int left = list->header()->sectionViewportPosition(client::kHealthColSite);
    const int width = list->header()->sectionSize(client::kHealthColSite);
    auto dark = [&](int x0, int x1) {
      int n = 0;
      for (int y = row.top(); y <= row.bottom(); ++y) {
        for (int x = x0; x < x1; ++x) n += qGray(shot.pixel(x, y)) < 96 ? 1 : 0;
      }
      return n;
    };
    const int leftHalf = dark(left, left + width / 2);
    const int rightHalf = dark(left + width / 2, left + width);
    EXPECT_GT(language == 2 ? rightHalf : leftHalf, 0);
    EXPECT_EQ(language == 2 ? leftHalf : rightHalf, 0);
  }
  SetLanguageIndex(before);
}

TEST_F(HealthSite, ShowingReadsTheRangeAndMarksTheMonthOfTheLatestEvent) {
  CDlgHealthSite* a = Open("A");
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->isVisible());
  EXPECT_EQ(a->Title().toStdString(), "A");
  EXPECT_EQ(a->RangeLabel()->text(), QStringLiteral(" 2024-02-10 ") + QChar(0x223C) + QStringLiteral(" 2024-03-01 "));
  EXPECT_EQ(a->FirstLabel()->text().toStdString(), "2024-02-10 08:00:00");
  EXPECT_EQ(a->LastLabel()->text().toStdString(), "2024-03-01 00:00:00");
  EXPECT_TRUE(a->Calendar()->isEnabled());
  // Not connected: the latest event's time; its day is marked, so the calendar selects it.
  const SYSTEMTIME shown = a->Calendar()->GetDate();
  EXPECT_EQ(shown.wYear, 2024);
  EXPECT_EQ(shown.wMonth, 3);
  EXPECT_EQ(shown.wDay, 1);
  EXPECT_GE(a->Calendar()->FindMarkedDay(Date(2024, 3, 1)), 0);
  EXPECT_EQ(a->ToDate()->date(), QDate(2024, 3, 1));
  EXPECT_EQ(a->ToTime()->time(), QTime(0, 0, 0));
  EXPECT_EQ(a->FromDate()->date(), QDate(2024, 2, 29));
  EXPECT_EQ(a->FromTime()->time(), QTime(23, 0, 0));

  // February: the 10th and the 20th, not B's 15th.
  a->MarkMonth(Date(2024, 2, 15));
  EXPECT_EQ(a->Calendar()->MarkedCount(), 2);
  EXPECT_GE(a->Calendar()->FindMarkedDay(Date(2024, 2, 10)), 0);
  EXPECT_GE(a->Calendar()->FindMarkedDay(Date(2024, 2, 20)), 0);
  EXPECT_EQ(a->Calendar()->FindMarkedDay(Date(2024, 2, 15)), -1);

  // A quote in the site's name reaches SQL escaped.
  CDlgHealthSite* quoted = Open("O'Brien");
  ASSERT_NE(quoted, nullptr);
  EXPECT_EQ(quoted->FirstLabel()->text().toStdString(), "2023-12-31 23:59:59");
  EXPECT_EQ(quoted->Calendar()->MarkedCount(), 1);
}

TEST_F(HealthSite, ASiteWithoutEventsShowsNoBackup) {
  CDlgHealthSite* a = Open("A");
  ASSERT_NE(a, nullptr);
  client_test::RawExec(data->EventLog(), "DELETE FROM t_event WHERE f_siteName = 'A'");
  a->ShowEventRange();
  EXPECT_EQ(a->RangeLabel()->text().toStdString(), "No Backup");
  EXPECT_EQ(a->FirstLabel()->text().toStdString(), "  -  ");
  EXPECT_EQ(a->LastLabel()->text().toStdString(), "  -  ");
  EXPECT_FALSE(a->Calendar()->isEnabled());
  EXPECT_EQ(a->FirstEvent().wYear, 0);
  // First Day with no events leaves the pickers as they are.
  const QDate before = a->FromDate()->date();
  a->OnFirstDay();
  EXPECT_EQ(a->FromDate()->date(), before);
}

TEST_F(HealthSite, EventsAreListedOnceByTheTickedKinds) {
  CDlgHealthSite* a = Open("A");
  ASSERT_NE(a, nullptr);
  struct Case {
    bool motion, sensor, videoLoss, alarm;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {true, true, true, true,
       {"1|Video Loss|2024-02-20 11:00:05", "3|Sensor In|2024-02-20 10:00:00", "10|Motion Detection|2024-02-10 09:30:00",
        "2|Alarm On|2024-02-10 08:00:00"}},
      {true, false, false, false,
       {"10|Motion Detection|2024-02-10 09:30:00", "2|Motion Detection|2024-02-10 08:00:00"}},
      {false, false, false, true, {"2|Alarm On|2024-02-10 08:00:00"}},
      {false, true, true, false, {"1|Video Loss|2024-02-20 11:00:05", "3|Sensor In|2024-02-20 10:00:00"}},
      {false, false, false, false, {}},
  };
  for (const Case& c : cases) {
    a->KindBox(CDlgHealthSite::kMotion)->setChecked(c.motion);
    a->KindBox(CDlgHealthSite::kSensor)->setChecked(c.sensor);
    a->KindBox(CDlgHealthSite::kVideoLoss)->setChecked(c.videoLoss);
    a->KindBox(CDlgHealthSite::kAlarm)->setChecked(c.alarm);
    a->ListEvents(Date(2024, 2, 1), Date(2024, 2, 29, 23, 59, 59));
    EXPECT_EQ(Rows(a->EventList()), c.rows) << c.motion << c.sensor << c.videoLoss << c.alarm;
  }
}

TEST_F(HealthSite, SearchAndDayClicksListTheirRangesAndChannelsSortAsNumbers) {
  CDlgHealthSite* a = Open("A");
  ASSERT_NE(a, nullptr);
  a->FromDate()->setDate(QDate(2024, 2, 10));
  a->FromTime()->setTime(QTime(9, 0, 0));
  a->ToDate()->setDate(QDate(2024, 2, 20));
  a->ToTime()->setTime(QTime(10, 0, 0));
  ASSERT_TRUE(a->OnSearch());
  EXPECT_EQ(Rows(a->EventList()), (std::vector<std::string>{"3|Sensor In|2024-02-20 10:00:00",
                                                            "10|Motion Detection|2024-02-10 09:30:00"}));
  // A second press within 450 ms is dropped, any window's press counts.
  ticks += 449;
  EXPECT_FALSE(a->OnSearch());
  ticks += 1;
  EXPECT_TRUE(a->OnSearch());

  // A click on a day lists that day from the calendar's time to 23:59:59.
  a->Calendar()->SetDate(Date(2024, 2, 10));
  a->OnCalendarNotify(client::CCalWnd::kDayClicked);
  ASSERT_EQ(Rows(a->EventList()).size(), 2u);

  a->ListEvents(Date(2024, 1, 1), Date(2024, 12, 31, 23, 59, 59));
  auto channels = [&] {
    std::vector<int> out;
    for (int i = 0; i < a->EventList()->topLevelItemCount(); ++i) out.push_back(a->EventList()->topLevelItem(i)->text(0).toInt());
    return out;
  };
  a->OnSortColumn(0);
  EXPECT_EQ(channels(), (std::vector<int>{1, 2, 3, 4, 10}));
  a->OnSortColumn(0);
  EXPECT_EQ(channels(), (std::vector<int>{10, 4, 3, 2, 1}));
  a->OnSortColumn(2);  // another column starts ascending
  EXPECT_EQ(a->EventList()->topLevelItem(0)->text(2).toStdString(), "2024-02-10 08:00:00");
}

// A window of this process under the search program's title, as a running search program
// publishes it; it records what is posted to it.
// The shown windows that keep the application up: Qt ends its event loop when the last of
// them closes.
std::vector<QWidget*> WindowsKeepingTheProgramUp() {
  std::vector<QWidget*> up;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->parentWidget() == nullptr && w->testAttribute(Qt::WA_QuitOnClose) &&
        w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip) {
      up.push_back(w);
    }
  }
  return up;
}

// Closing the program with the health windows open: at No they stay as they are; at Yes
// they go with the frame, the monitor stops polling, and none can be shown again, so that the
// program ends.
TEST_F(HealthSite, ClosingTheProgramTakesTheHealthWindowsAlong) {
  CDlgHealthSite* a = Open("A");
  ASSERT_NE(a, nullptr);
  frame->OnCommand(client::kCmdHealthAll);
  CDlgHealthManager* manager = frame->Health().Manager();
  ASSERT_NE(manager, nullptr);
  ASSERT_TRUE(manager->isVisible());
  ASSERT_TRUE(a->isVisible());
  ASSERT_TRUE(doc->HealthPolling());

  answerYes = false;
  EXPECT_FALSE(frame->close());
  EXPECT_TRUE(manager->isVisible());
  EXPECT_TRUE(a->isVisible());
  EXPECT_TRUE(doc->HealthPolling());

  answerYes = true;
  EXPECT_TRUE(frame->close());
  EXPECT_FALSE(manager->isVisible());
  EXPECT_FALSE(a->isVisible());
  EXPECT_FALSE(doc->HealthPolling());
  EXPECT_TRUE(WindowsKeepingTheProgramUp().empty()) << WindowsKeepingTheProgramUp().front()->windowTitle().toStdString();

  // A health command that comes while the program ends shows nothing.
  frame->OnCommand(client::kCmdHealthAll);
  EXPECT_EQ(Open("B"), nullptr);
  Open("A");
  EXPECT_FALSE(manager->isVisible());
  EXPECT_FALSE(a->isVisible());
  EXPECT_FALSE(doc->HealthPolling());
  EXPECT_TRUE(WindowsKeepingTheProgramUp().empty());
}

class SearchWindowStandIn : public Window {
 public:
  LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
    if (msg == client::UM_SEARCH_GOTO) jumps.push_back({static_cast<int64_t>(w), static_cast<int64_t>(l)});
    if (msg == WM_BRING_TO_FRONT) ++fronts;
    return 0;
  }
  ~SearchWindowStandIn() override { Destroy(); }
  std::vector<std::pair<int64_t, int64_t>> jumps;
  int fronts = 0;
};

TEST_F(HealthSite, PlaybackStartsTheSearchProgramOnceThenJumpsInTheRunningOne) {
  // A day-first locale must not change how the row's time is read.
  const QLocale locale;
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
  CDlgHealthSite* a = Open("A");
  ASSERT_NE(a, nullptr);
  // The stand-in search program in a folder of its own records how it was started.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString record = folder.filePath(QStringLiteral("record.txt"));
  setenv("VMS_RECORD_FILE", record.toLocal8Bit().constData(), 1);
  const QString program = folder.filePath(QStringLiteral("QuelmPro_Search"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(RECORD_PROGRAM), program));
  QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  client::CProgramStarter starter(folder.path());
  client::CStarter* before = client::SetStarter(&starter);
  auto readRecord = [&] {
    QFile f(record);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  };

  a->ListEvents(Date(2024, 2, 10), Date(2024, 2, 10, 23, 59, 59));
  ASSERT_EQ(a->EventList()->topLevelItemCount(), 2);
  QTreeWidgetItem* row = a->EventList()->topLevelItem(0);  // ch 10 at 09:30:00
  const int64_t t = SystemTimeToTime(Date(2024, 2, 10, 9, 30, 0));

  EXPECT_EQ(a->PlayRow(row), CDlgHealthSite::Playback::Started);
  ASSERT_TRUE(testing_support::RunUntil([&] { return QFile::exists(record); }));
  const QString sep(QChar(0x00A7));
  EXPECT_EQ(readRecord().toStdString(), (QStringLiteral("arg:0") + sep + "A" + sep + "127.0.0.1" + sep + "admin" +
                                         sep + sep + "5445" + sep + "10" + sep + QString::number(t) + sep +
                                         "\nstdin:1234\n")
                                            .toStdString());
  QFile::remove(record);
  // Within 2 s a second request is dropped, even from another row.
  ticks += 1999;
  EXPECT_EQ(a->PlayRow(a->EventList()->topLevelItem(1)), CDlgHealthSite::Playback::Dropped);

  // The search program has published its title: the jump message goes to it.
  SearchWindowStandIn standIn;
  ASSERT_NE(standIn.Create(nullptr, RECT{0, 0, 10, 10}), nullptr);
  ASSERT_TRUE(PublishWindowTitle(standIn.Handle(), CDlgHealthSite::SearchWindowTitle("A").toStdString()));
  ticks += 1;
  EXPECT_EQ(a->PlayRow(row), CDlgHealthSite::Playback::Jumped);
  ASSERT_TRUE(testing_support::RunUntil([&] { return !standIn.jumps.empty(); }));
  EXPECT_EQ(standIn.jumps[0], (std::pair<int64_t, int64_t>{t, 10}));
  EXPECT_EQ(standIn.fronts, 1);

  // Rows without a time or channel start nothing.
  ticks += 5000;
  QTreeWidgetItem empty(QStringList{QStringLiteral("3"), QStringLiteral("Motion Detection"), QString()});
  EXPECT_EQ(a->PlayRow(&empty), CDlgHealthSite::Playback::Ignored);
  ticks += 5000;
  EXPECT_EQ(a->OpenPlaybackForSite(QString(), Date(2024, 2, 10)), CDlgHealthSite::Playback::Ignored);
  ticks += 5000;
  EXPECT_EQ(a->OpenPlaybackForSite(QStringLiteral("17"), Date(2024, 2, 10)), CDlgHealthSite::Playback::Ignored);
  WithdrawWindowTitle(standIn.Handle());
  // Nothing else was started: no request but the first reached the stand-in.
  EXPECT_FALSE(QFile::exists(record));
  client::SetStarter(before);
  unsetenv("VMS_RECORD_FILE");
  QLocale::setDefault(locale);
}

}  // namespace

// Qt's widgets load fontconfig, which keeps its configuration until the process ends.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
