/*
 * Gathers what the search program takes at start: fixed titles, the argument text, a password line
 * read from a pipe within a deadline, and a site's I-frame mask read from the group database.
 * ReadStartItems ties these together: the language item is taken off the line first, the rest is
 * parsed into site items, and standard input is read only when the line is accepted but its
 * password is empty.
 */
#include "search/core/search_start.h"

#include <QStringList>

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "client/core/db/access_sql.h"
#include "client/core/db/databases.h"

namespace search {

QString GetSearchAppTitle() { return QStringLiteral("Quelm Pro - Search"); }

QString SearchWindowTitle(const QString& siteName) {
  if (siteName.isEmpty()) return QStringLiteral("Quelm Pro(Search)");
  return siteName + QStringLiteral(" - Quelm Pro(Search)");
}

QString CommandLineText(int argc, char** argv) {
  QStringList args;
  // argv[0], the program's name, is skipped.
  for (int i = 1; i < argc; ++i) args << QString::fromUtf8(argv[i]);
  return args.join(u' ');
}

StdinPassword ReadPasswordLine(int fd, unsigned deadlineMs, QString* password) {
  password->clear();
  struct stat st {};
  // Terminals and files are not read, and a closed or invalid fd counts the same as not a pipe.
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return StdinPassword::kNotAPipe;
  // A UTF-8 character takes at most four bytes; a line end two.
  constexpr size_t kMaxBytes = kMaxFieldChars * 4 + 2;
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
  bool ended = false;
  while (!ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left is worked out again on each pass, so retries after EINTR do not extend the
    // deadline.
    if (left.count() <= 0) return StdinPassword::kTimedOut;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A poll error other than EINTR is also reported as a time-out.
    if (ready <= 0) return StdinPassword::kTimedOut;
    char buf[256];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of input: what came is the line
    for (ssize_t i = 0; i < n; ++i) {
      // Bytes after the first newline are dropped.
      if (buf[i] == '\n') {
        ended = true;
        break;
      }
      line.push_back(buf[i]);
      // The byte cap stops reading early, and the character count is checked again after UTF-8
      // decoding.
      if (line.size() > kMaxBytes) return StdinPassword::kTooLong;
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // A bare line end counts as no password.
  if (line.empty()) return StdinPassword::kNothing;
  const QString text = QString::fromUtf8(line);
  if (text.size() > kMaxFieldChars) return StdinPassword::kTooLong;
  *password = text;
  return StdinPassword::kRead;
}

uint16_t LoadIFrameMask(const QString& siteName, const QString& directory) {
  CConnectionSet set;
  // A database that cannot be opened gives mask 0.
  if (!OpenGroupInfoDatabase(&set.session, &set.props, &set.dataSource, directory)) return 0;
  CSQLQuery& query = set.query;
  query.SetShowErrors(false);
  // The session lock is held across the execution and every read.
  MutexLock lock(query.SessionLock());
  query.Reset();
  // The site name is escaped before it goes into the SQL text.
  query.SetSQL(QStringLiteral("select f_IFrame from t_groupList where f_siteName = '%1'")
                   .arg(EscapeSqlText(siteName)));
  int mask = 0;
  if (query.ExecuteLocked()) {
    int value = 0;
    while (query.ReadInt(value)) mask = value;
  }
  query.Reset();
  // A negative value gives 0; otherwise only the low 16 bits are kept.
  return mask < 0 ? 0 : static_cast<uint16_t>(mask & 0xFFFF);
}

StartItems ReadStartItems(const QString& commandLine, int stdinFd, unsigned deadlineMs) {
  StartItems start;
  QString rest = commandLine;
  start.language = TakeLanguageItem(rest);
  start.result = ParseCommandRest(rest, &start.site);
  if (start.result == CommandLineResult::kAccepted && start.site.password.isEmpty()) {
    start.stdinPassword = ReadPasswordLine(stdinFd, deadlineMs, &start.site.password);
    // Only a line that is too long refuses the start; no pipe, a time-out or an empty line leaves
    // it accepted with an empty password.
    if (start.stdinPassword == StdinPassword::kTooLong) start.result = CommandLineResult::kRefused;
  }
  return start;
}

}  // namespace search
