// The application object: one client per user across real processes, and the storing of
// event records with the filter of repeats.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/core/app/event_store.h"
#include "client/core/lang/language_table.h"
#include "tests/client/core/harness/core_harness.h"
#include "tests/support/child_process.h"

namespace core_test {
namespace {

using testing_support::ChildProcess;

// The probe's next line that is not a message box.
std::string NextLine(ChildProcess& p) {
  for (;;) {
    const std::string line = p.ReadLine(60000);
    if (line.rfind("box ", 0) != 0) return line;
  }
}

TEST(SingleInstance, ASecondStartBringsTheFirstWindowForwardAndEnds) {
  QTemporaryDir names;
  ASSERT_TRUE(names.isValid());
  setenv("VMS_INSTANCE_DIR", names.path().toLocal8Bit().constData(), 1);
  client_test::DataDir data;
  const std::vector<std::string> args = {INSTANCE_PROBE, data.Path().toStdString(), VMS_TEST_WORKBOOK};

  ChildProcess first;
  ASSERT_TRUE(first.Start(args));
  const std::string started = NextLine(first);
  ASSERT_EQ(started.rfind("started bus=", 0), 0u) << started;
  EXPECT_NE(started, "started bus=0");

  // The second start takes no bus port and opens no database.
  ChildProcess second;
  ASSERT_TRUE(second.Start(args));
  EXPECT_EQ(NextLine(second), "refused bus=0 db=0");
  EXPECT_EQ(NextLine(first), "front");

  // Ended however it ends, the first leaves the name free for the next start.
  first.Stop();
  ChildProcess third;
  ASSERT_TRUE(third.Start(args));
  EXPECT_EQ(NextLine(third).rfind("started bus=", 0), 0u);
  unsetenv("VMS_INSTANCE_DIR");
}

// The probe's whole output (standard error among it), then "exit=N".
std::vector<std::string> RunProbe(const client_test::DataDir& data) {
  ChildProcess p;
  EXPECT_TRUE(p.Start({"/bin/sh", "-c", "\"$0\" \"$@\" 2>&1; echo \"exit=$?\"", INSTANCE_PROBE,
                       data.Path().toStdString(), VMS_TEST_WORKBOOK}));
  std::vector<std::string> lines;
  for (std::string line = p.ReadLine(60000); !line.empty(); line = p.ReadLine(60000)) {
    lines.push_back(line);
    if (line.rfind("exit=", 0) == 0) break;
  }
  return lines;
}

// A start that cannot use the user's folder, or the guard's lock in it, ends at once with
// the reason on standard error and in a box, and a status that is not 0.
TEST(SingleInstance, AFolderOrLockThatCannotBeUsedStopsTheStartAndSaysWhy) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const std::string folder = root.path().toStdString() + "/names";
  setenv("VMS_INSTANCE_DIR", folder.c_str(), 1);
  client_test::DataDir data;
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::string reason;
  };
  const Case cases[] = {
      {"a folder others may enter", [&] { ASSERT_EQ(chmod(folder.c_str(), 0755), 0); },
       "others may enter " + folder + " (mode 0755; it must be 0700)"},
      {"the guard's lock file replaced by a folder",
       [&] {
         ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
         for (const auto& entry : std::filesystem::directory_iterator(folder)) {
           const std::string name = entry.path().filename().string();
           if (name.rfind("m-MUTEX_YOLPRO-", 0) != 0) continue;
           std::filesystem::remove(entry.path());
           std::filesystem::create_directory(entry.path());
         }
       },
       "cannot open " + folder + "/m-MUTEX_YOLPRO-"},
  };
  // The guard's lock file, as a start leaves it behind.
  NamedMutex guard;
  ASSERT_TRUE(guard.Create(client::kInstanceMutexName));
  guard.Close();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil();
    const std::vector<std::string> out = RunProbe(data);
    ASSERT_EQ(out.size(), 4u) << ::testing::PrintToString(out);
    EXPECT_EQ(out[0].rfind("Quelm Pro: cannot start: " + c.reason, 0), 0u) << out[0];
    EXPECT_EQ(out[1].rfind("box Cannot start: " + c.reason, 0), 0u) << out[1];
    EXPECT_EQ(out[2], "refused bus=0 db=0");
    EXPECT_EQ(out[3], "exit=3");
  }
  unsetenv("VMS_INSTANCE_DIR");
}

// A start whose bus cannot be opened (its one port held by another process) goes on
// without a bus, and the operator is told why in a box, in the operator's language.
TEST(SingleInstance, ABusThatCannotBeOpenedIsToldAtStartAndTheClientRunsOn) {
  QTemporaryDir names;
  ASSERT_TRUE(names.isValid());
  setenv("VMS_INSTANCE_DIR", names.path().toLocal8Bit().constData(), 1);
  client_test::DataDir data;
  NamedMutex port;
  ASSERT_TRUE(port.Create("port-21111"));
  const std::string why = "no free port from 21111 to 21111 in " + names.path().toStdString();
  const struct {
    int language;
    std::string box;
  } cases[] = {
      {0, "box The loopback bus cannot be opened, so no group is loaded and no change is saved: " + why},
      {1, "box Локальную шину открыть не удалось, поэтому группа не загружается и изменения не сохраняются: " + why},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    client_test::RawExec(data.GroupInfo(), "UPDATE t_appSetup SET f_language = " + std::to_string(c.language));
    ChildProcess p;
    ASSERT_TRUE(p.Start({INSTANCE_PROBE, data.Path().toStdString(), VMS_TEST_WORKBOOK, "21111", "21111"}));
    std::vector<std::string> boxes;
    std::string line;
    for (line = p.ReadLine(60000); line.rfind("box ", 0) == 0; line = p.ReadLine(60000)) boxes.push_back(line);
    EXPECT_EQ(line, "started bus=0");
    ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
    EXPECT_EQ(boxes[0], c.box);
    p.Stop();
  }
  unsetenv("VMS_INSTANCE_DIR");
}

class EventStoreTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    frame.openGroup = [this] { doc->SetGroupName(QStringLiteral("G")); };
    MakeGroup("G", {"Gate", "O''Hara"});
    app->SendLoopbackCommand(client::LoopbackCommand{client::LBC_LOAD_GROUP, 0, 0, 0, 0, 0});
    ASSERT_TRUE(testing_support::RunUntil([&] { return frame.Count("WAIT 0 0") > 0; }));
    store.Bounds().SetNow([] { return QDateTime(QDate(2024, 5, 31), QTime(13, 0)); });
  }

  client::CEventStore::Result Store(const char* site, const char* time, int channel, int alarm, int motion) {
    EventDatagram e{};
    std::strncpy(e.siteName, site, sizeof e.siteName - 1);
    std::strncpy(e.time, time, sizeof e.time - 1);
    e.channel = channel;
    e.alarm = alarm;
    e.motion = motion;
    return store.InsertEventRecord(e, doc->SiteTable(), app->SettingsQuery(), app->EventQuery());
  }

  client::CEventStore store;
};

TEST_F(EventStoreTest, RepeatsWithinTwoSecondsOfTheLastStoredRecordAreDropped) {
  using R = client::CEventStore::Result;
  struct Case {
    const char* site;
    const char* time;
    int channel, alarm, motion;
    R result;
  };
  const Case cases[] = {
      {"Gate", "2024/05/31 12:00:00", 1, 0, 1, R::Inserted},
      {"Gate", "2024/05/31 12:00:02", 1, 0, 1, R::Repeat},    // within 2 s of 12:00:00
      {"Gate", "2024/05/31 12:00:03", 1, 0, 1, R::Inserted},  // compared with 12:00:00
      {"Gate", "2024/05/31 12:00:04", 1, 0, 1, R::Repeat},    // compared with 12:00:03
      {"Gate", "2024/05/31 12:00:04", 1, 1, 1, R::Inserted},  // the alarm flag changed
      {"Gate", "2024/05/31 12:00:04", 2, 0, 1, R::Inserted},  // another channel
      {"GATE", "2024/05/31 12:00:05", 3, 0, 1, R::Inserted},  // the site in other letters
      {"O'Hara", "2024/05/31 12:00:05", 1, 0, 1, R::Inserted},
      // A saved site of another group, as a secondary monitor forwards its records.
      {"Pier", "2024/05/31 12:00:05", 1, 0, 1, R::Inserted},
      {"Pier", "2024/05/31 12:00:06", 1, 0, 1, R::Repeat},
      {"pier", "2024/05/31 12:00:05", 2, 0, 1, R::Inserted},
      {"", "2024/05/31 12:00:05", 1, 0, 1, R::UnknownSite},
      {"Yard", "2024/05/31 12:00:05", 1, 0, 1, R::UnknownSite},
      {"Gate", "2024/05/31 25:00:00", 1, 0, 1, R::Refused},
  };
  MakeGroup("Other", {"Pier"});
  for (const Case& c : cases) {
    EXPECT_EQ(Store(c.site, c.time, c.channel, c.alarm, c.motion), c.result) << c.site << " " << c.time;
  }
  EXPECT_EQ(client_test::RawRows(data->EventLog(), "SELECT f_siteName, f_datetime, f_channel, f_alarm FROM t_event "
                                                   "ORDER BY rowid"),
            (std::vector<std::vector<std::string>>{{"Gate", "2024-05-31 12:00:00", "1", "0"},
                                                   {"Gate", "2024-05-31 12:00:03", "1", "0"},
                                                   {"Gate", "2024-05-31 12:00:04", "1", "1"},
                                                   {"Gate", "2024-05-31 12:00:04", "2", "0"},
                                                   {"GATE", "2024-05-31 12:00:05", "3", "0"},
                                                   {"O'Hara", "2024-05-31 12:00:05", "1", "0"},
                                                   {"Pier", "2024-05-31 12:00:05", "1", "0"},
                                                   {"pier", "2024-05-31 12:00:05", "2", "0"}}));
  // The day is recorded for the purge.
  EXPECT_EQ(client_test::RawRows(data->EventLog(), "SELECT f_date FROM t_time"),
            (std::vector<std::vector<std::string>>{{"2024-05-31 12:00:05"}}));
}

// Boxes asked for from the event loop, once it has run.
std::vector<client_test::Box> BoxesShown() {
  QCoreApplication::processEvents();
  return client_test::TakeBoxes();
}

// The recorder chooses an event's time: every event of a known site is stored with it, as
// received (the purge at start removes the old ones). A recorder whose clock is more than a
// day from the computer's is told once, in a box naming it.
TEST_F(EventStoreTest, EventsAreStoredWithTheRecordersTimeAndAFarClockIsToldOnce) {
  using R = client::CEventStore::Result;
  BoxesShown();
  const struct {
    const char* site;
    const char* time;
    size_t boxes;  // boxes shown after the record
  } cases[] = {
      {"Gate", "2024/05/31 13:00:00", 0},
      {"Gate", "2024/06/01 13:00:00", 0},  // a day ahead: near enough
      {"Gate", "2024/06/02 13:00:00", 1},  // two days ahead
      {"Gate", "2025/07/05 13:00:00", 0},  // 400 days ahead: told already
      {"Gate", "2024/02/21 13:00:00", 0},  // 100 days back
      {"O'Hara", "1999/10/19 13:00:00", 1},  // 9,000 days back: another recorder
      {"O'Hara", "2024/05/30 12:00:00", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Store(c.site, c.time, 1, 0, 1), R::Inserted) << c.time;
    const std::vector<client_test::Box> boxes = BoxesShown();
    ASSERT_EQ(boxes.size(), c.boxes) << c.time;
    if (!boxes.empty()) {
      EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("\"%1\"").arg(QLatin1StringView(c.site))))
          << Utf8(boxes[0].text);
      EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("clock"))) << Utf8(boxes[0].text);
    }
  }
  EXPECT_EQ(client_test::RawRows(data->EventLog(), "SELECT f_datetime FROM t_event ORDER BY f_datetime"),
            (std::vector<std::vector<std::string>>{{"1999-10-19 13:00:00"},
                                                   {"2024-02-21 13:00:00"},
                                                   {"2024-05-30 12:00:00"},
                                                   {"2024-05-31 13:00:00"},
                                                   {"2024-06-01 13:00:00"},
                                                   {"2024-06-02 13:00:00"},
                                                   {"2025-07-05 13:00:00"}}));
}

// The boxes speak the operator's language: a far clock, told by a store that reads the
// application's language table.
TEST_F(EventStoreTest, AFarClockIsToldInTheOperatorsLanguage) {
  const struct {
    int language;
    QString box;
  } cases[] = {
      {0, QStringLiteral("The clock of the recorder \"Gate\" is far from this computer's clock: it reports "
                         "2024/06/02 13:00:00. Its events are stored with the recorder's time; set its clock.")},
      {1, QStringLiteral("Часы регистратора «Gate» сильно расходятся с часами этого компьютера: он сообщает "
                         "2024/06/02 13:00:00. Его события сохраняются со временем регистратора; установите на нём "
                         "верное время.")},
      {2, QStringLiteral("ساعت ضبط‌کنندهٔ «Gate» با ساعت این رایانه فاصلهٔ زیادی دارد: زمان 2024/06/02 13:00:00 را "
                         "گزارش می‌دهد. رویدادهای آن با زمان ضبط‌کننده ذخیره می‌شوند؛ ساعت آن را تنظیم کنید.")},
  };
  BoxesShown();
  const int before = GetLanguageIndex();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    SetLanguageIndex(c.language);
    client::CEventStore told(&app->Lang());
    told.Bounds().SetNow([] { return QDateTime(QDate(2024, 5, 31), QTime(13, 0)); });
    EventDatagram e{};
    std::strncpy(e.siteName, "Gate", sizeof e.siteName - 1);
    std::strncpy(e.time, "2024/06/02 13:00:00", sizeof e.time - 1);
    e.channel = 1 + c.language;
    e.motion = 1;
    EXPECT_EQ(told.InsertEventRecord(e, doc->SiteTable(), app->SettingsQuery(), app->EventQuery()),
              client::CEventStore::Result::Inserted);
    const std::vector<client_test::Box> boxes = BoxesShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.box) << Utf8(boxes[0].text);
  }
  SetLanguageIndex(before);
}

// t_event renamed away while records come: the records are kept (up to the limit; the rest
// lost and counted) and stored in order once the table is back; the operator is told once
// the failure has lasted two seconds, once per failure, and how many records were lost. A
// moment's failure is told nothing.
TEST_F(EventStoreTest, EventsTheLogCannotTakeAreKeptAndStoredInOrderOnceItCan) {
  using R = client::CEventStore::Result;
  uint64_t ticks = 1000;
  store.Bounds().SetTicks([&ticks] { return ticks; });
  auto rename = [&](const char* from, const char* to) {
    client_test::RawExec(data->EventLog(), std::string("ALTER TABLE ") + from + " RENAME TO " + to);
  };
  auto times = [&] {
    return client_test::RawRows(data->EventLog(), "SELECT f_datetime, f_channel FROM t_event ORDER BY rowid");
  };
  store.SetKeptLimit(3);
  BoxesShown();
  EXPECT_EQ(Store("Gate", "2024/05/31 12:00:00", 1, 0, 1), R::Inserted);
  rename("t_event", "t_eventAway");
  EXPECT_EQ(Store("Gate", "2024/05/31 12:00:10", 1, 0, 1), R::Kept);
  EXPECT_EQ(Store("Gate", "2024/05/31 12:00:20", 2, 0, 1), R::Kept);
  EXPECT_TRUE(BoxesShown().empty()) << "a moment's failure";
  ticks += client::CEventStore::kFailureToldAfterMs;
  store.StoreKeptRecords(app->EventQuery());
  std::vector<client_test::Box> boxes = BoxesShown();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Events cannot be stored in the event log: ")))
      << Utf8(boxes[0].text);
  EXPECT_EQ(boxes[0].icon, BoxIcon::Warning);
  EXPECT_EQ(Store("Gate", "2024/05/31 12:00:30", 3, 0, 1), R::Kept);
  EXPECT_TRUE(BoxesShown().empty()) << "told once";
  EXPECT_EQ(Store("Gate", "2024/05/31 12:00:40", 4, 0, 1), R::Lost);
  EXPECT_EQ(Store("Gate", "2024/05/31 12:00:50", 5, 0, 1), R::Lost);
  boxes = BoxesShown();
  ASSERT_EQ(boxes.size(), 1u) << "the loss told once";
  EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("lost"))) << Utf8(boxes[0].text);
  store.StoreKeptRecords(app->EventQuery());
  EXPECT_EQ(store.KeptRecords(), 3u);

  rename("t_eventAway", "t_event");
  store.StoreKeptRecords(app->EventQuery());
  EXPECT_EQ(store.KeptRecords(), 0u);
  boxes = BoxesShown();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.contains(QStringLiteral(" 2 events could not be kept"))) << Utf8(boxes[0].text);
  EXPECT_EQ(Store("Gate", "2024/05/31 12:01:00", 6, 0, 1), R::Inserted);
  EXPECT_EQ(times(), (std::vector<std::vector<std::string>>{{"2024-05-31 12:00:00", "1"},
                                                            {"2024-05-31 12:00:10", "1"},
                                                            {"2024-05-31 12:00:20", "2"},
                                                            {"2024-05-31 12:00:30", "3"},
                                                            {"2024-05-31 12:01:00", "6"}}));
  EXPECT_TRUE(BoxesShown().empty());

  // A moment's failure: the record that comes once the table is back stores the kept one
  // first, and nothing is told.
  rename("t_event", "t_eventAway");
  EXPECT_EQ(Store("Gate", "2024/05/31 12:02:00", 7, 0, 1), R::Kept);
  rename("t_eventAway", "t_event");
  EXPECT_EQ(Store("Gate", "2024/05/31 12:02:10", 8, 0, 1), R::Inserted);
  EXPECT_TRUE(BoxesShown().empty());
  EXPECT_EQ(times().size(), 7u);
  EXPECT_EQ(times()[5], (std::vector<std::string>{"2024-05-31 12:02:00", "7"}));

  // A failure that lasts again: told again, by a record that comes.
  rename("t_event", "t_eventAway");
  EXPECT_EQ(Store("Gate", "2024/05/31 12:03:00", 9, 0, 1), R::Kept);
  ticks += client::CEventStore::kFailureToldAfterMs;
  EXPECT_EQ(Store("Gate", "2024/05/31 12:03:10", 10, 0, 1), R::Kept);
  EXPECT_EQ(BoxesShown().size(), 1u);
  rename("t_eventAway", "t_event");
  store.StoreKeptRecords(app->EventQuery());
  EXPECT_EQ(times().size(), 9u);
  EXPECT_TRUE(BoxesShown().empty());
}

// 5,000 records in one second, as a runaway sender makes them: those within the second's
// share of t_event are stored, the rest dropped and written once, with their count once the
// burst is over.
TEST_F(EventStoreTest, ABurstOfRecordsIsBoundedPerSecond) {
  using R = client::CEventStore::Result;
  uint64_t ticks = 1000;
  store.Bounds().SetTicks([&ticks] { return ticks; });
  // Each stored row waits for the disk otherwise, which tells nothing here.
  {
    CSQLQuery& events = app->EventQuery();
    MutexLock cycle(events.SessionLock());
    ASSERT_EQ(sqlite3_exec(events.Handle(), "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  int inserted = 0, dropped = 0;
  for (int i = 0; i < 5000; ++i) {
    // Every record a new one: another channel, a second later.
    const QString time = QDateTime(QDate(2024, 5, 31), QTime(8, 0)).addSecs(i).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    const R r = Store("Gate", time.toLatin1().constData(), 1 + i % 16, 0, 1);
    inserted += r == R::Inserted ? 1 : 0;
    dropped += r == R::Dropped ? 1 : 0;
  }
  EXPECT_EQ(inserted, 4096);
  EXPECT_EQ(dropped, 5000 - 4096);
  EXPECT_EQ(client_test::RawRows(data->EventLog(), "SELECT count(*) FROM t_event")[0][0], "4096");
  EXPECT_EQ(store.Bounds().LogLines(), 1);
  // The next second takes records again, and the burst's count is written.
  ticks += 1000;
  EXPECT_EQ(Store("Gate", "2024/05/31 07:59:59", 1, 0, 1), R::Inserted);
  EXPECT_EQ(client_test::RawRows(data->EventLog(), "SELECT count(*) FROM t_event")[0][0], "4097");
  EXPECT_EQ(store.Bounds().LogLines(), 2);
}

}  // namespace
}  // namespace core_test
