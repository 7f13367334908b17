// Two threads on one session, each holding the session's lock for its whole statement
// cycle, never see each other's statements; two connections to one file (two programs)
// both get their writes through; a database another program holds locked.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "client/core/db/databases.h"
#include "tests/client/core/test_support.h"
#include "tests/support/qt_app.h"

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

// Another program holds the settings database locked (BEGIN EXCLUSIVE). A statement of the
// user-interface thread (the application object's thread) gives up while the lock is still
// held, with "database is locked" in its box; a statement of another thread waits for the
// lock and gets its write through once it is let go.
TEST(SessionThreadsTest, OnlyTheUserInterfaceThreadGivesUpOnALockedDatabase) {
  testing_support::App();
  TakeBoxes();
  DataDir data(true, false);
  CConnectionSet ui, worker;
  ASSERT_TRUE(OpenGroupInfoDatabase(&ui.session, &ui.props, &ui.dataSource, data.Path()));
  ASSERT_TRUE(OpenGroupInfoDatabase(&worker.session, &worker.props, &worker.dataSource, data.Path()));

  std::mutex m;
  std::condition_variable changed;
  bool locked = false, uiReturned = false, workerStarted = false;
  auto set = [&](bool& flag) {
    std::lock_guard<std::mutex> g(m);
    flag = true;
    changed.notify_all();
  };
  // The other program lets the lock go once the UI thread's statement has returned and the
  // worker's has started, or after a time shorter than a thread outside the UI waits.
  std::thread other([&] {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(data.GroupInfo().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    set(locked);
    {
      std::unique_lock<std::mutex> g(m);
      changed.wait_for(g, std::chrono::seconds(8), [&] { return uiReturned && workerStarted; });
    }
    EXPECT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  });
  {
    std::unique_lock<std::mutex> g(m);
    changed.wait(g, [&] { return locked; });
  }
  bool workerOk = false;
  std::thread workerThread([&] {
    worker.query.SetSQL(QStringLiteral("update t_version set f_version = 'worker'"));
    set(workerStarted);
    workerOk = worker.query.Execute();
  });

  ui.query.SetSQL(QStringLiteral("update t_version set f_version = 'ui'"));
  EXPECT_FALSE(ui.query.Execute());
  set(uiReturned);
  EXPECT_EQ(ui.query.GetErrorText(), QStringLiteral("database is locked\n"));
  workerThread.join();
  other.join();
  EXPECT_TRUE(workerOk) << worker.query.GetErrorText().toStdString();
  EXPECT_EQ(RawRows(data.GroupInfo(), "SELECT f_version FROM t_version")[0][0], "worker");
  const auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("database is locked\n"));
}

}  // namespace
