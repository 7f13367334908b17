/*
 * Process-wide support for the data-layer tests. A static Setup object, built at static
 * initialization before any test runs, points XDG_CONFIG_HOME at a folder named after the process
 * id and installs a message-box handler that appends each box to a list under a mutex instead of
 * showing it. TakeBoxes swaps that list out, so each call returns only the boxes raised since the
 * previous call. DataDir copies the generated database files from the test-data folder into its
 * own temporary folder. RawExec and RawRows open those files with SQLite directly, outside the
 * layer under test, with one connection per call.
 */
#include "tests/client/core/test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <QFile>

#include <filesystem>
#include <mutex>

namespace client_test {
namespace {

// Guards every access to g_boxes: the handler appends to it and TakeBoxes swaps it out.
std::mutex g_boxLock;
std::vector<Box> g_boxes;

// Installed before any test: no box is ever displayed, and the settings come from a
// folder of this process alone.
struct Setup {
  // The process id in the name keeps test processes running at the same time from sharing one
  // settings folder.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vms-client-settings-" + std::to_string(getpid()));

  Setup() {
    std::filesystem::create_directories(dir);
    // The last argument 1 replaces any XDG_CONFIG_HOME already set, so settings never come from
    // the user's own folder.
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    SetMessageBoxHandler([](const QString& text, const QString& caption, BoxIcon icon) {
      std::lock_guard<std::mutex> guard(g_boxLock);
      g_boxes.push_back({text, caption, icon});
    });
  }
  ~Setup() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};
// Its constructor runs before any test, and its destructor removes the settings folder when the
// process ends.
const Setup g_setup;

bool CopyFresh(const char* name, const QString& dir) {
  const QString from = QStringLiteral(VMS_TEST_DATA_DIR "/") + QLatin1StringView(name);
  const QString to = dir + QLatin1Char('/') + QLatin1StringView(name);
  // QFile::copy fails if the target exists, which a fresh temporary folder rules out; the
  // permissions make the copy writable by its owner whatever the source's mode was.
  return QFile::copy(from, to) &&
         QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
}

}  // namespace

std::vector<Box> TakeBoxes() {
  std::lock_guard<std::mutex> guard(g_boxLock);
  std::vector<Box> boxes;
  // Swapping hands back the boxes in the order they were recorded and leaves the shared list
  // empty.
  boxes.swap(g_boxes);
  return boxes;
}

DataDir::DataDir(bool groupInfo, bool eventLog) {
  EXPECT_TRUE(dir_.isValid());
  if (groupInfo) {
    EXPECT_TRUE(CopyFresh("QuelmPro_GroupInfo.db", dir_.path()));
  }
  if (eventLog) {
    EXPECT_TRUE(CopyFresh("eventlog.db", dir_.path()));
  }
}

QString DataDir::GroupInfo() const { return dir_.path() + QStringLiteral("/QuelmPro_GroupInfo.db"); }
QString DataDir::EventLog() const { return dir_.path() + QStringLiteral("/eventlog.db"); }

void RawExec(const QString& database, const std::string& sql) {
  sqlite3* db = nullptr;
  // READWRITE without CREATE makes a missing file an error instead of a new empty database.
  ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READWRITE,
                            nullptr),
            SQLITE_OK);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  // SQLite's error text and the statement go into the failure message; the test itself goes on.
  EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "") << " in: " << sql;
  sqlite3_free(message);
  sqlite3_close(db);
}

std::vector<std::vector<std::string>> RawRows(const QString& database, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3* db = nullptr;
  // Opened read-only, so a check query can never change the file it inspects.
  if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY,
                      nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << database.toStdString();
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db) << " in: " << sql;
    sqlite3_close(db);
    return rows;
  }
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      const unsigned char* text = sqlite3_column_text(st, i);
      // A column that is SQL NULL gives a null pointer, written as "NULL", the same text the
      // statement test uses for a null from the layer.
      row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

}  // namespace client_test
