/*
 * Starts companion program files by a checked full path, feeds any input text through a pipe, and
 * registers each started process with the loopback bus. It also watches for a process's end
 * through a process descriptor. Commands reach the process-wide starter through Starter(), which
 * SetStarter can replace. The ...OrTell helpers turn a failed start or page open into an error box
 * in the host's language.
 */
#include "client/core/app/program_starter.h"

#include <QFileInfo>
#include <QProcess>

#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "client/core/bus/loopback_bus.h"
#include "client/core/loader/site_host.h"
#include "client/core/util/app_helpers.h"
#include "client/core/util/message_box.h"

namespace client {

namespace {

CStarter* g_starter = nullptr;

// Writes all of data to fd; false on a failure.
bool WriteAll(int fd, const QByteArray& data) {
  qsizetype done = 0;
  // A write may take only part of what is left, so the loop resumes at done; an interrupted write
  // is retried rather than reported.
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += n;
  }
  return true;
}

}  // namespace

QString ProgramFilePath(const QString& folder, const QString& program) {
  QString name = program;
  if (name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) name.chop(4);
  // The checks run after the suffix is dropped, so ".exe" alone becomes empty and is refused, and
  // no name can reach outside the folder or carry a NUL.
  if (name.isEmpty() || name == u'.' || name == QStringLiteral("..") || name.contains(u'/') ||
      name.contains(u'\\') || name.contains(QChar(0)))
    return QString();
  // Trailing slashes are trimmed but a lone "/" is kept: folder "/opt/app/" with "Search.EXE"
  // gives "/opt/app/Search", and folder "/" gives "/Search".
  QString base = folder.isEmpty() ? GetProgramDirectory() : folder;
  while (base.size() > 1 && base.endsWith(u'/')) base.chop(1);
  return base == u'/' ? base + name : base + u'/' + name;
}

CProgramStarter::CProgramStarter(const QString& folder) : m_folder(folder) {}

bool CProgramStarter::StartProgram(const QString& program, const QStringList& arguments,
                                   const QString& input) {
  return Start(program, arguments, input, nullptr);
}

bool CProgramStarter::StartProgramWithPid(const QString& program, const QStringList& arguments, qint64* pid) {
  *pid = 0;
  return Start(program, arguments, QString(), pid);
}

bool CProgramStarter::Start(const QString& program, const QStringList& arguments, const QString& input,
                            qint64* startedPid) {
  const QString path = ProgramFilePath(m_folder, program);
  if (path.isEmpty() || !QFileInfo(path).isExecutable()) {
    qCWarning(lcClientDebug) << "Cannot start the program" << program << "(no such program file)";
    return false;
  }
  QProcess process;
  process.setProgram(path);
  process.setArguments(arguments);
  process.setWorkingDirectory(QFileInfo(path).absolutePath());
  // The input goes through a pipe filled and closed before the start: the program reads it
  // and then its end. Both ends are closed on exec, so no other child holds the pipe open.
  int pipeFds[2] = {-1, -1};
  if (!input.isEmpty()) {
    const QByteArray bytes = input.toUtf8() + '\n';
    // Nothing reads the pipe until the program starts, so the whole input has to fit in the pipe's
    // buffer here; the size cap keeps this write from waiting on a reader that does not exist yet.
    if (bytes.size() > kMaxProgramInputBytes) {
      qCWarning(lcClientDebug) << "Cannot start the program" << program << "(input too long)";
      return false;
    }
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    // The write end is closed whether or not the write worked, so the program sees the end of its
    // input right after the text.
    const bool written = WriteAll(pipeFds[1], bytes);
    ::close(pipeFds[1]);
    if (!written) {
      ::close(pipeFds[0]);
      return false;
    }
    // Qt opens the file in this process and hands it to the child as its input.
    process.setStandardInputFile(QStringLiteral("/proc/self/fd/%1").arg(pipeFds[0]));
  } else {
    process.setStandardInputFile(QProcess::nullDevice());
  }
  qint64 pid = 0;
  const bool started = process.startDetached(&pid);
  // Qt has opened the pipe through its /proc path by now, so this process's read end is closed on
  // success and failure alike.
  if (pipeFds[0] >= 0) ::close(pipeFds[0]);
  if (!started) {
    qCWarning(lcClientDebug) << "Cannot start the program" << program << process.errorString();
    return false;
  }
  qCDebug(lcClientDebug) << "Started" << path << "as process" << pid;
  if (startedPid != nullptr) *startedPid = pid;
  // What it sends to the client's bus finds room as the client's own datagrams do.
  LoopbackBus::AddOwnProgram(static_cast<pid_t>(pid));
  return true;
}

CProcessEndWatch::CProcessEndWatch(qint64 pid, std::function<void()> ended) : m_tell(std::move(ended)) {
  if (pid <= 0) return;
  errno = 0;
#ifdef SYS_pidfd_open
  m_fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#endif
  // Without SYS_pidfd_open, m_fd stays -1 and errno stays 0, so the watch is neither watching nor
  // ended; ESRCH from the call means the process is already gone, so Ended() is true at once.
  if (m_fd < 0) {
    m_ended = errno == ESRCH;
    return;
  }
  ::fcntl(m_fd, F_SETFD, FD_CLOEXEC);
  // The descriptor reads as ready once the process has ended.
  m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
  QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
    // A process descriptor stays readable after the end, so the notifier is disabled first;
    // otherwise it would fire again on every pass of the loop.
    m_notifier->setEnabled(false);
    m_ended = true;
    if (m_tell) m_tell();
  });
}

CProcessEndWatch::~CProcessEndWatch() {
  // The notifier goes before the descriptor it watches is closed.
  m_notifier.reset();
  if (m_fd >= 0) ::close(m_fd);
}

bool CProgramStarter::OpenPage(const QUrl& page) {
  qCWarning(lcClientDebug) << "No browser to open" << page.toDisplayString();
  return false;
}

bool StartProgramOrTell(const CClientHost& host, const QString& program, const QStringList& arguments,
                        const QString& input, qint64* pid) {
  // When pid is given, input is not passed on.
  const bool started = pid != nullptr ? Starter().StartProgramWithPid(program, arguments, pid)
                                      : Starter().StartProgram(program, arguments, input);
  if (started) return true;
  QString name = program;
  if (name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) name.chop(4);
  ShowMessageBox(host.LangText(3456, 180).arg(name), GetAppTitle(), BoxIcon::Error);
  return false;
}

bool OpenPageOrTell(const CClientHost& host, const QUrl& page) {
  if (Starter().OpenPage(page)) return true;
  ShowMessageBox(host.LangText(3457, 181).arg(page.toDisplayString()), GetAppTitle(), BoxIcon::Error);
  return false;
}

bool StartProgramWithItems(const CClientHost& host, const QString& program, const QStringList& items,
                           const QString& input) {
  const QChar separator(kListSeparator);
  QString line;
  for (const QString& item : items) {
    if (item.contains(separator)) {
      qCWarning(lcClientDebug) << "Not starting" << program << "an item of its command line holds the separator";
      ShowMessageBox(host.LangText(3458, 182).arg(program, separator), GetAppTitle(), BoxIcon::Error);
      return false;
    }
    // Each item is closed by the separator: items "Lab" and "x" become the single argument
    // "Lab§x§", and no items give one empty argument.
    line += item + separator;
  }
  return StartProgramOrTell(host, program, {line}, input);
}

CStarter& Starter() {
  // Built on first use with an empty folder, so its programs come from the program's own
  // directory.
  static CProgramStarter fallback;
  return g_starter != nullptr ? *g_starter : fallback;
}

CStarter* SetStarter(CStarter* starter) {
  CStarter* before = g_starter;
  g_starter = starter;
  return before;
}

}  // namespace client
