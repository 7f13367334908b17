// The program's start: the password from standard input, the window title and the
// I-frame-only flags read from a real settings database.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

#include "search/core/search_start.h"

using namespace search;

namespace {

// Owns both ends of a pipe that stands in for standard input; each end still open is closed when
// the struct goes out of scope, and -1 marks an end already closed.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  // The whole text goes in one write, so the reader finds all of it waiting before
  // ReadPasswordLine is called.
  void Write(const std::string& s) { EXPECT_EQ(write(fds[1], s.data(), s.size()), ssize_t(s.size())); }
  // Closing the writer is what lets the reader see the end of input instead of waiting for more.
  void CloseWriter() {
    close(fds[1]);
    fds[1] = -1;
  }
};

TEST(StdinPasswordTest, OneLineFromAPipe) {
  // Each case gives the pipe's contents, whether the writer is closed, and the result and password
  // expected back.
  struct Case {
    const char* name;
    std::string input;
    bool closeWriter;
    StdinPassword result;
    QString password;
  } cases[] = {
      {"line", "s3cret\nrest", false, StdinPassword::kRead, QStringLiteral("s3cret")},
      {"crlf", "pw\r\n", false, StdinPassword::kRead, QStringLiteral("pw")},
      {"utf-8", "пароль\n", false, StdinPassword::kRead, QStringLiteral("пароль")},
      {"end of input ends the line", "pw", true, StdinPassword::kRead, QStringLiteral("pw")},
      {"empty line", "\n", false, StdinPassword::kNothing, QString()},
      {"nothing before the end", "", true, StdinPassword::kNothing, QString()},
      {"259 characters", std::string(259, 'a') + "\n", false, StdinPassword::kRead,
       QString(259, u'a')},
      {"260 characters are refused whole", std::string(260, 'a') + "\n", false,
       StdinPassword::kTooLong, QString()},
      {"a long line without end", std::string(5000, 'a'), false, StdinPassword::kTooLong,
       QString()},
      {"a writer that says nothing", "", false, StdinPassword::kTimedOut, QString()},
      {"half a line", "pw", false, StdinPassword::kTimedOut, QString()},
  };
  // With the writer left open and no line end, only the 100 passed to ReadPasswordLine bounds the
  // wait, which is why "half a line" and the silent writer come back as kTimedOut.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe p;
    p.Write(c.input);
    if (c.closeWriter) p.CloseWriter();
    // The password starts as "old", so the cases also check that every result but kRead leaves it
    // empty rather than untouched.
    QString pw = QStringLiteral("old");
    EXPECT_EQ(ReadPasswordLine(p.fds[0], 100, &pw), c.result);
    EXPECT_EQ(pw, c.password);
  }
}

// A regular file is refused even though it holds a good line, and so is -1; the password stays
// empty in both cases.
TEST(StdinPasswordTest, OnlyAPipeIsRead) {
  QTemporaryDir dir;
  QFile f(dir.filePath(QStringLiteral("pw")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("secret\n");
  f.close();
  const int fd = open(f.fileName().toLocal8Bit().constData(), O_RDONLY);
  ASSERT_GE(fd, 0);
  QString pw;
  EXPECT_EQ(ReadPasswordLine(fd, 100, &pw), StdinPassword::kNotAPipe);
  EXPECT_TRUE(pw.isEmpty());
  close(fd);
  EXPECT_EQ(ReadPasswordLine(-1, 100, &pw), StdinPassword::kNotAPipe);
}

TEST(StartItemsTest, ThePasswordComesFromStdinOnlyWhenTheItemIsEmpty) {
  // The start items are one string whose fields are ended by kItemEnd; the literals use '|' and
  // replace it so the fields stay readable here.
  const QString e(kItemEnd);
  {
    // The language is 1 and the password field is empty, so the password is taken from the pipe
    // and stdinPassword reports kRead.
    Pipe p;
    p.Write("fromstdin\n");
    const StartItems s = ReadStartItems(
        QStringLiteral("1|Lobby|127.0.0.1|admin||5445|").replace(u'|', kItemEnd), p.fds[0], 1000);
    EXPECT_EQ(s.language, 1);
    EXPECT_EQ(s.result, CommandLineResult::kAccepted);
    EXPECT_EQ(s.site.password, QStringLiteral("fromstdin"));
    EXPECT_EQ(s.stdinPassword, StdinPassword::kRead);
  }
  {
    // A password already given wins: the pipe's line is ignored and stdinPassword stays kNothing.
    Pipe p;
    p.Write("fromstdin\n");
    const StartItems s = ReadStartItems(
        QStringLiteral("0|Lobby|127.0.0.1|admin|given|5445|").replace(u'|', kItemEnd), p.fds[0], 1000);
    EXPECT_EQ(s.site.password, QStringLiteral("given"));
    EXPECT_EQ(s.stdinPassword, StdinPassword::kNothing);
  }
  {
    // A 300-character line is past the 259-character limit tested above, so the whole start is
    // refused and no part of the line becomes the password.
    Pipe p;
    p.Write(std::string(300, 'x') + "\n");
    const StartItems s = ReadStartItems(
        QStringLiteral("0|Lobby|127.0.0.1|admin||5445|").replace(u'|', kItemEnd), p.fds[0], 1000);
    EXPECT_EQ(s.result, CommandLineResult::kRefused);
    EXPECT_TRUE(s.site.password.isEmpty());
  }
  (void)e;
}

TEST(StartItemsTest, WindowTitles) {
  EXPECT_EQ(SearchWindowTitle(QStringLiteral("Lobby")), QStringLiteral("Lobby - Quelm Pro(Search)"));
  EXPECT_EQ(SearchWindowTitle(QString()), QStringLiteral("Quelm Pro(Search)"));
  // The arguments after the program's name are joined with a space, and the two-byte sequence in
  // them comes out as kItemEnd, even at an argument's end.
  char a0[] = "QuelmPro_Search";
  char a1[] = "1\xC2\xA7Lobby";
  char a2[] = "Hall\xC2\xA7";
  char* argv[] = {a0, a1, a2, nullptr};
  EXPECT_EQ(CommandLineText(3, argv), QStringLiteral("1%1Lobby Hall%1").arg(QChar(kItemEnd)));
}

class IFrameMaskTest : public testing::Test {
 protected:
  // The settings database is copied into a fresh directory and made owner-writable, so rows can be
  // added even if the source file is read-only.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::copy(QStringLiteral(VMS_TEST_GROUPINFO_DB),
                            dir.filePath(QStringLiteral("QuelmPro_GroupInfo.db"))));
    QFile::setPermissions(dir.filePath(QStringLiteral("QuelmPro_GroupInfo.db")),
                          QFile::ReadOwner | QFile::WriteOwner);
  }
  void Insert(const char* site, const char* value) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.filePath(QStringLiteral("QuelmPro_GroupInfo.db")).toUtf8().constData(),
                           &db),
              SQLITE_OK);
    // %Q quotes and escapes the site name, while the value goes in unquoted through %s so that
    // numbers such as -1 can be stored as they are.
    char* sql = sqlite3_mprintf(
        "insert into t_groupList (f_groupName, f_siteName, f_IFrame) values ('g', %Q, %s)", site,
        value);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_free(sql);
    sqlite3_close(db);
  }
  QTemporaryDir dir;
};

// Lobby's later row overrides its earlier one, a negative value gives no flags, only the low 16
// bits count, and a site with no row or a directory with no database gives 0.
TEST_F(IFrameMaskTest, TheLastRowOfTheSiteGivesItsFlags) {
  Insert("Lobby", "3");
  Insert("Lobby", "32769");  // 0x8001: channels 0 and 15
  Insert("Hall", "65535");
  Insert("Neg", "-1");
  Insert("Big", "196609");  // 0x30001: bits above 15 set nothing more
  Insert("O'Brien", "4");
  EXPECT_EQ(LoadIFrameMask(QStringLiteral("Lobby"), dir.path()), 0x8001);
  EXPECT_EQ(LoadIFrameMask(QStringLiteral("Neg"), dir.path()), 0);
  EXPECT_EQ(LoadIFrameMask(QStringLiteral("Big"), dir.path()), 0x0001);
  EXPECT_EQ(LoadIFrameMask(QStringLiteral("Nobody"), dir.path()), 0);
  // The site name is quoted: a quote is part of the name, not of the statement.
  EXPECT_EQ(LoadIFrameMask(QStringLiteral("O'Brien"), dir.path()), 4);
  // If the name were pasted into the query unquoted, this text would match Hall's row and give
  // 65535; 0 shows it is taken as one name that no row has.
  EXPECT_EQ(LoadIFrameMask(QStringLiteral("x' or f_siteName = 'Hall"), dir.path()), 0);
  QTemporaryDir none;
  EXPECT_EQ(LoadIFrameMask(QStringLiteral("Lobby"), none.path()), 0);
}

}  // namespace
