// Starting the client's companion programs and opening web pages.
//
// Every program and page the client opens goes through one replaceable starter: the
// program part starts a program file from a folder (the program's own by default) by its
// full path with an argument vector, never through a shell; the page part is installed by
// a program with a user interface (client/widgets/desktop_starter.h opens pages with the
// desktop's browser). Tests install a starter of their own to record the calls.
#pragma once

#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace client {

class CClientHost;

class CStarter {
 public:
  virtual ~CStarter() = default;

  // Starts the program file named program (a file name, no folder; a ".exe" suffix is
  // dropped) with arguments. input, when not empty, is written to the program's standard
  // input followed by a newline, and the input is closed. The program runs detached and
  // outlives the client. False when it could not be started.
  virtual bool StartProgram(const QString& program, const QStringList& arguments,
                            const QString& input = QString()) = 0;
  // As StartProgram without input; *pid receives the started process's id, 0 when it is
  // not known (then nobody can watch for its end).
  virtual bool StartProgramWithPid(const QString& program, const QStringList& arguments, qint64* pid) {
    *pid = 0;
    return StartProgram(program, arguments);
  }

  // Opens page with the desktop's browser. False when nothing was opened.
  virtual bool OpenPage(const QUrl& page) = 0;
};

// The program part on Qt Core: programs from folder (the program's folder when empty).
// OpenPage opens nothing here and says so in the log.
class CProgramStarter : public CStarter {
 public:
  explicit CProgramStarter(const QString& folder = QString());

  bool StartProgram(const QString& program, const QStringList& arguments,
                    const QString& input = QString()) override;
  bool StartProgramWithPid(const QString& program, const QStringList& arguments, qint64* pid) override;
  bool OpenPage(const QUrl& page) override;

 private:
  bool Start(const QString& program, const QStringList& arguments, const QString& input, qint64* pid);
  QString m_folder;
};

// Tells once, from the event loop of the thread that made it, that the process pid ended
// (through the process's descriptor, so a later process under the same number is never
// taken for it). Nothing is told once the watch is destroyed, which ended itself must not
// do. Ended() is true at once when
// the process is gone already; Watching() false when its end cannot be watched (pid 0, a
// system without process descriptors).
class CProcessEndWatch {
 public:
  CProcessEndWatch(qint64 pid, std::function<void()> ended);
  ~CProcessEndWatch();
  CProcessEndWatch(const CProcessEndWatch&) = delete;
  CProcessEndWatch& operator=(const CProcessEndWatch&) = delete;

  bool Watching() const { return m_notifier != nullptr; }
  bool Ended() const { return m_ended; }

 private:
  int m_fd = -1;
  bool m_ended = false;
  std::unique_ptr<QSocketNotifier> m_notifier;
  std::function<void()> m_tell;
};

// Starter().StartProgram and Starter().OpenPage for a command of the operator: what could
// not be started or opened is said in an error box, in host's language. The result is the
// starter's.
// pid, when not null, receives the started process's id (0 when not known); the program
// then gets no input.
bool StartProgramOrTell(const CClientHost& host, const QString& program, const QStringList& arguments,
                        const QString& input = QString(), qint64* pid = nullptr);
bool OpenPageOrTell(const CClientHost& host, const QUrl& page);

// The longest standard input text StartProgram takes, in UTF-8 bytes with its newline.
inline constexpr int kMaxProgramInputBytes = 4096;

// The full path that StartProgram runs: folder + "/" + program without ".exe"; empty
// when program is empty or names a folder ("/", "\", ".", "..").
QString ProgramFilePath(const QString& folder, const QString& program);

// Starts program as StartProgramOrTell does, with one argument made of items, each closed
// by "§" (the search program's command line). An item that holds "§" would shift the items
// after it (a site named "Lab§admin§x" would hand the program a password of its own): then
// nothing is started and the operator is told in a box. input as for StartProgram. False
// when nothing was started.
bool StartProgramWithItems(const CClientHost& host, const QString& program, const QStringList& items,
                           const QString& input = QString());

// The starter every command uses: the one installed last, else a CProgramStarter.
CStarter& Starter();
// Installs starter (nullptr brings the default back); returns the one installed before
// (nullptr for the default). Not thread-safe: called at start and by tests.
CStarter* SetStarter(CStarter* starter);

}  // namespace client
