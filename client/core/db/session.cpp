#include "client/core/db/session.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/stat.h>

#include "client/core/db/access_sql.h"
#include "client/core/util/app_helpers.h"

struct CDataSource::Connection {
  sqlite3* db = nullptr;
  QString path;
  ~Connection() {
    if (db != nullptr) sqlite3_close_v2(db);
  }
};

namespace {

// True when the statement runs without error and its first row's first value is above 0.
bool FirstValuePositive(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return false;
  const bool positive = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int64(st, 0) > 0;
  sqlite3_finalize(st);
  return positive;
}

// Takes every permission from group and others on the database at path and on the files
// SQLite keeps beside it; the owner's stay as they are. A file this user may not change is
// left as it is, with a warning.
void MakeFilesPrivate(const QString& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const QByteArray name = QFile::encodeName(path) + suffix;
    struct stat st {};
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0) continue;
    if (::chmod(name.constData(), st.st_mode & 0700) != 0) {
      qCWarning(lcClientDebug, "Cannot make %s private to its owner", name.constData());
    }
  }
}

// The calling thread's limit set by a BusyWaitLimit; -1: none.
thread_local int t_busyLimitMs = -1;

// How long the calling thread waits for a locked database, in milliseconds.
int BusyLimitMs() {
  if (t_busyLimitMs >= 0) return t_busyLimitMs;
  const QCoreApplication* app = QCoreApplication::instance();
  const bool ui = app != nullptr && QThread::currentThread() == app->thread();
  return ui ? CDataSource::kUiBusyTimeoutMs : CDataSource::kBusyTimeoutMs;
}

// SQLite's busy handler: count is the number of earlier calls for this lock. Short pauses
// first, then 20 ms ones, until the thread's limit is spent.
int WaitForLock(void*, int count) {
  constexpr int kShortPauses = 10, kShortMs = 2, kLongMs = 20;
  const int spent = count <= kShortPauses ? count * kShortMs : kShortPauses * kShortMs + (count - kShortPauses) * kLongMs;
  if (spent >= BusyLimitMs()) return 0;
  sqlite3_sleep(count < kShortPauses ? kShortMs : kLongMs);
  return 1;
}

}  // namespace

BusyWaitLimit::BusyWaitLimit(int ms) : before_(t_busyLimitMs) { t_busyLimitMs = ms < 0 ? 0 : ms; }
BusyWaitLimit::~BusyWaitLimit() { t_busyLimitMs = before_; }

CDataSource::~CDataSource() { Close(); }

bool CDataSource::Open(const QString& path) {
  Close();
  const QFileInfo info(path);
  if (!info.isFile()) return false;
  // Before SQLite opens the files: those it makes take the database's permissions.
  MakeFilesPrivate(path);
  auto connection = std::make_shared<Connection>();
  const QByteArray name = QFile::encodeName(path);
  if (sqlite3_open_v2(name.constData(), &connection->db, SQLITE_OPEN_READWRITE, nullptr) !=
      SQLITE_OK) {
    return false;
  }
  sqlite3_extended_result_codes(connection->db, 1);
  sqlite3_busy_handler(connection->db, WaitForLock, nullptr);
  // Reading the schema also proves that the file is a database; an empty file is one to
  // SQLite but holds none of the tables.
  if (!FirstValuePositive(connection->db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'")) {
    return false;
  }
  // The files are made in this mode; a file made elsewhere is switched when it can be.
  sqlite3_exec(connection->db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
  MakeFilesPrivate(path);
  if (!InstallAccessFunctions(connection->db)) return false;
  connection->path = path;
  connection_ = std::move(connection);
  path_ = path;
  return true;
}

void CDataSource::Close() {
  connection_.reset();
  path_.clear();
}

CSession::~CSession() { Close(); }

bool CSession::Open(const CDataSource& source) {
  MutexLock guard(lock_);
  connection_ = source.connection_;
  return connection_ != nullptr;
}

void CSession::Close() {
  MutexLock guard(lock_);
  connection_.reset();
}

bool CSession::IsOpen() const {
  MutexLock guard(lock_);
  return connection_ != nullptr;
}

QString CSession::Path() const {
  MutexLock guard(lock_);
  return PathLocked();
}

QString CSession::PathLocked() const { return connection_ ? connection_->path : QString(); }

sqlite3* CSession::Handle() const {
  return connection_ ? connection_->db : nullptr;
}
