// The application object: one client per user across real processes, and the storing of
// event records with the filter of repeats.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QTemporaryDir>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/core/app/event_store.h"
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

class EventStoreTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    frame.openGroup = [this] { doc->SetGroupName(QStringLiteral("G")); };
    MakeGroup("G", {"Gate", "O''Hara"});
    app->SendLoopbackCommand(client::LoopbackCommand{client::LBC_LOAD_GROUP, 0, 0, 0, 0, 0});
    ASSERT_TRUE(testing_support::RunUntil([&] { return frame.Count("WAIT 0 0") > 0; }));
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

}  // namespace
}  // namespace core_test
