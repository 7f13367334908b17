// An open database file (CDataSource) and the session that queries run on (CSession).
//
// The files are SQLite databases that several programs open at the same time: they are
// used in write-ahead-log mode, and a statement that finds the file locked by another
// program waits for it: up to kUiBusyTimeoutMs on the user-interface thread (the thread of
// the application object), which the operator watches, up to kBusyTimeoutMs on any other
// thread. A statement that gives up fails with the database's "database is locked".
//
// They hold the devices' passwords, which the programs need as they are to log in: only
// their owner may read them. Opening a database takes every permission from group and
// others on the file and on its -wal, -shm and -journal files (files laid down by an older
// version were readable by every local user); the files SQLite makes later take the
// database's own permissions, whatever the umask.
#pragma once

#include <QString>

#include <memory>

#include "platform/mutex.h"

struct sqlite3;

class CDataSource {
 public:
  static constexpr int kBusyTimeoutMs = 10000;
  static constexpr int kUiBusyTimeoutMs = 200;

  CDataSource() = default;
  ~CDataSource();
  CDataSource(const CDataSource&) = delete;
  CDataSource& operator=(const CDataSource&) = delete;

  // Opens the database file at path for reading and writing, its files made private to
  // their owner first. False when the file does not exist (it is never created here),
  // cannot be opened, is no SQLite database or holds no table. Closes what was open before.
  bool Open(const QString& path);
  void Close();
  bool IsOpen() const { return connection_ != nullptr; }
  const QString& Path() const { return path_; }

 private:
  friend class CSession;
  struct Connection;
  std::shared_ptr<Connection> connection_;
  QString path_;
};

// While an object of this class lives, the calling thread's statements wait at most ms
// for a locked database (start-up's maintenance before any window shows waits as long as
// other threads do; a statement tried again from the event loop does not wait at all).
class BusyWaitLimit {
 public:
  explicit BusyWaitLimit(int ms);
  ~BusyWaitLimit();
  BusyWaitLimit(const BusyWaitLimit&) = delete;
  BusyWaitLimit& operator=(const BusyWaitLimit&) = delete;

 private:
  int before_;
};

class CSession {
 public:
  CSession() = default;
  ~CSession();
  CSession(const CSession&) = delete;
  CSession& operator=(const CSession&) = delete;

  // Binds the session to an open data source (it stays usable when the data source object
  // is closed or destroyed afterwards). False when the data source is not open.
  bool Open(const CDataSource& source) EXCLUDES(lock_);
  void Close() EXCLUDES(lock_);
  bool IsOpen() const EXCLUDES(lock_);

  // The session's lock: held by every statement, and by callers around a whole statement
  // cycle (Reset, SQL text, Execute, reading the results, Reset) so that no two threads
  // run or read statements on one session at the same time.
  Mutex& Lock() const RETURN_CAPABILITY(lock_) { return lock_; }

  // The open connection, or nullptr; for the query classes.
  sqlite3* Handle() const REQUIRES(lock_);
  // The database file's path; empty when the session is not open.
  QString Path() const EXCLUDES(lock_);
  QString PathLocked() const REQUIRES(lock_);

 private:
  friend class CSQLQuery;
  mutable Mutex lock_;  // the session's statements (see Lock)
  std::shared_ptr<CDataSource::Connection> connection_ GUARDED_BY(lock_);
};
