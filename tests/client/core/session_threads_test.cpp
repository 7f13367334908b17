// Two threads on one session, each holding the session's lock for its whole statement
// cycle, never see each other's statements; two connections to one file (two programs)
// both get their writes through.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "client/core/db/databases.h"
#include "tests/client/core/test_support.h"

using client_test::DataDir;
using client_test::RawRows;
using client_test::TakeBoxes;

namespace {

constexpr int kRounds = 200;

TEST(SessionThreadsTest, StatementCyclesOfTwoThreadsDoNotInterleave) {
  TakeBoxes();
  DataDir data(true, false);
  CConnectionSet settings;
  ASSERT_TRUE(OpenGroupInfoDatabase(&settings.session, &settings.props, &settings.dataSource,
                                    data.Path()));
  std::atomic<int> mismatches{0};
  std::atomic<int> failures{0};
  auto worker = [&](int id) {
    CSQLQuery query(&settings.session);  // a query of its own on the shared session
    for (int i = 0; i < kRounds; ++i) {
      const QString mine = QStringLiteral("%1-%2").arg(id).arg(i);
      MutexLock cycle(query.SessionLock());
      query.Reset();
      query.SetSQL(QStringLiteral("update t_version set f_version = '%1'").arg(mine));
      if (!query.ExecuteLocked()) ++failures;
      query.Reset();
      query.SetSQL(QStringLiteral("select f_version from t_version"));
      if (!query.ExecuteLocked()) ++failures;
      QString read;
      query.ReadString(read);
      if (read != mine) ++mismatches;
      query.Reset();
    }
  };
  std::thread a(worker, 1);
  std::thread b(worker, 2);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST(SessionThreadsTest, TwoProgramsWriteTheSameFile) {
  TakeBoxes();
  DataDir data(false, true);
  std::atomic<int> failures{0};
  // Each program builds its connection set at start-up, on its main thread.
  CConnectionSet sets[2];
  auto program = [&](int channel) {
    CConnectionSet& events = sets[channel - 1];
    if (!OpenEventLogDatabase(&events.session, &events.props, &events.dataSource, data.Path())) {
      ++failures;
      return;
    }
    for (int i = 0; i < kRounds; ++i) {
      MutexLock cycle(events.query.SessionLock());
      events.query.Reset();
      events.query.SetSQL(QStringLiteral("INSERT INTO t_event(f_siteName, f_datetime, f_channel, "
                                         "f_sensor, f_alarm, f_motion, f_videoloss) VALUES('A', "
                                         "#2024/05/31 12:00:00#, %1, 0, 0, 1, 0)")
                              .arg(channel));
      if (!events.query.ExecuteLocked()) ++failures;
      events.query.Reset();
    }
  };
  std::thread a(program, 1);
  std::thread b(program, 2);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(RawRows(data.EventLog(), "SELECT count(*) FROM t_event")[0][0],
            std::to_string(2 * kRounds));
  EXPECT_TRUE(TakeBoxes().empty());
}

}  // namespace
