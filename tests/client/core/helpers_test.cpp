// The shared helpers: calendar time conversions, month lengths, nested folders, the fixed
// names, the connection properties and the message boxes of a program without a user
// interface.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "client/core/db/connection_props.h"
#include "client/core/util/app_helpers.h"
#include "client/core/util/message_box.h"
#include "client/core/util/systemtime.h"

namespace {

struct TimeCase {
  int64_t seconds;
  SYSTEMTIME st;  // year, month, day of week, day, hour, minute, second, ms
};

// Each case converts seconds to fields and back again. The day of week counts from Sunday as 0, so
// the epoch, a Thursday, is 4, and 1000000000 (2001-09-09 01:46:40) is 0. The first and last rows
// are the two ends of the accepted range.
TEST(SystemTimeTest, ConversionsWithoutTimeZone) {
  const TimeCase cases[] = {
      {0, {1970, 1, 4, 1, 0, 0, 0, 0}},
      {1000000000, {2001, 9, 0, 9, 1, 46, 40, 0}},
      {-1, {1969, 12, 3, 31, 23, 59, 59, 0}},
      {951782400, {2000, 2, 2, 29, 0, 0, 0, 0}},
      {4102444800, {2100, 1, 5, 1, 0, 0, 0, 0}},
      {-11644473600, {1601, 1, 1, 1, 0, 0, 0, 0}},
      {910670515199, {30827, 12, 5, 31, 23, 59, 59, 0}},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.seconds);
    // Zeroed, so any field the conversion failed to write would show up as a mismatch rather than
    // as leftover stack contents.
    SYSTEMTIME st{};
    ASSERT_TRUE(TimeToSystemTime(c.seconds, &st));
    EXPECT_EQ(st.wYear, c.st.wYear);
    EXPECT_EQ(st.wMonth, c.st.wMonth);
    EXPECT_EQ(st.wDayOfWeek, c.st.wDayOfWeek);
    EXPECT_EQ(st.wDay, c.st.wDay);
    EXPECT_EQ(st.wHour, c.st.wHour);
    EXPECT_EQ(st.wMinute, c.st.wMinute);
    EXPECT_EQ(st.wSecond, c.st.wSecond);
    EXPECT_EQ(st.wMilliseconds, 0);
    // Seeded with a value that no case expects, so the check proves SystemTimeToTime writes its
    // out parameter as well as returning the same seconds.
    int64_t back = 12345;
    EXPECT_EQ(SystemTimeToTime(st, &back), c.seconds);
    EXPECT_EQ(back, c.seconds);
  }
  // One second before 1601-01-01 00:00:00 and one after 30827-12-31 23:59:59 are refused. The
  // sevens in st stay, so a refused conversion leaves its output untouched.
  for (const int64_t outside : {int64_t{-11644473601}, int64_t{910670515200}}) {
    SYSTEMTIME st{7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_FALSE(TimeToSystemTime(outside, &st));
    EXPECT_EQ(st.wYear, 7);
  }
}

// Every field is range-checked, including the day against the month's length in that year. Any
// impossible value gives 0, both as the result and through out. Milliseconds are truncated toward
// zero, so 23:59:58.500 on 1969-12-31, which is -1.5 seconds, gives -1. The 2024-02-29 case passes
// 6 as the day of week although that date is a Thursday.
TEST(SystemTimeTest, TimesThatDoNotExistGiveZero) {
  const struct {
    const char* name;
    SYSTEMTIME st;
    int64_t expected;
  } cases[] = {
      {"month 13", {2024, 13, 0, 1, 0, 0, 0, 0}, 0},
      {"29 February 2023", {2023, 2, 0, 29, 0, 0, 0, 0}, 0},
      {"31 April", {2024, 4, 0, 31, 0, 0, 0, 0}, 0},
      {"hour 24", {2024, 1, 0, 1, 24, 0, 0, 0}, 0},
      {"second 60", {2024, 1, 0, 1, 0, 0, 60, 0}, 0},
      {"year 1600", {1600, 1, 0, 1, 0, 0, 0, 0}, 0},
      {"1000 ms", {2024, 1, 0, 1, 0, 0, 0, 1000}, 0},
      {"milliseconds are dropped", {2024, 1, 0, 1, 0, 0, 1, 999}, 1704067201},
      {"towards zero before 1970", {1969, 12, 0, 31, 23, 59, 58, 500}, -1},
      {"the day of week is not checked", {2024, 2, 6, 29, 0, 0, 0, 0}, 1709164800},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeded with 99, so every case, a refused one included, shows that out is overwritten.
    int64_t out = 99;
    EXPECT_EQ(SystemTimeToTime(c.st, &out), c.expected);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(SystemTimeTest, ADateAndATimeOfDayWithTheDayOfWeek) {
  // ToSystemTime drops the 999 milliseconds and fills in the day of week itself. The overload
  // without an out parameter returns the seconds, here 2024-02-29 23:59:58 counted without a time
  // zone.
  const SYSTEMTIME leap = ToSystemTime(QDate(2024, 2, 29), QTime(23, 59, 58, 999));
  EXPECT_EQ(SystemTimeToTime(leap), 1709251198);
  EXPECT_EQ(leap.wDayOfWeek, 4);  // a Thursday
  EXPECT_EQ(leap.wMilliseconds, 0);
  EXPECT_EQ(ToSystemTime(QDate(2026, 3, 15), QTime(0, 0)).wDayOfWeek, 0);  // a Sunday
}

TEST(SystemTimeTest, LocalTimeIsTheWallClockToTheSecondWithItsDayOfWeek) {
  // Turns a QDateTime into local wall-clock seconds, that is, UTC seconds plus the zone offset.
  // This is the scale that LocalSystemTime and LocalWallClock are compared on.
  auto wallClock = [](const QDateTime& t) { return t.toSecsSinceEpoch() + t.offsetFromUtc(); };
  // The two helpers are read between two samples of the current time, so their seconds must fall
  // inside that window. Because st is read before clock, its seconds cannot exceed clock.
  const QDateTime before = QDateTime::currentDateTime();
  const SYSTEMTIME st = LocalSystemTime();
  const int64_t clock = LocalWallClock();
  const QDateTime after = QDateTime::currentDateTime();
  const int64_t seconds = SystemTimeToTime(st);
  EXPECT_GE(seconds, wallClock(before));
  EXPECT_LE(seconds, clock);
  EXPECT_LE(clock, wallClock(after));
  SYSTEMTIME same{};
  // The day of week that LocalSystemTime reports must match the one TimeToSystemTime computes for
  // the same seconds.
  ASSERT_TRUE(TimeToSystemTime(seconds, &same));
  EXPECT_EQ(st.wDayOfWeek, same.wDayOfWeek);
  EXPECT_EQ(st.wMilliseconds, 0);
}

TEST(SystemTimeTest, DaysInMonthOfTheLocalDate) {
  // Builds a time_t from a local calendar date through mktime. A tm_isdst of -1 lets the library
  // decide whether daylight saving applies.
  auto local = [](int y, int m, int d, int h) {
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&t));
  };
  EXPECT_EQ(DaysInMonth(local(2024, 2, 1, 0)), 29);
  // At 23:00 on the last day of February, the local date is still February even where the UTC date
  // has already moved to March, so the local date decides the answer.
  EXPECT_EQ(DaysInMonth(local(2024, 2, 29, 23)), 29);
  EXPECT_EQ(DaysInMonth(local(2023, 2, 15, 12)), 28);
  // 2100 is a century year that is not a leap year, while 2000, divisible by 400, is one.
  EXPECT_EQ(DaysInMonth(local(2100, 2, 15, 12)), 28);
  EXPECT_EQ(DaysInMonth(local(2000, 2, 15, 12)), 29);
  EXPECT_EQ(DaysInMonth(local(2024, 4, 30, 12)), 30);
  EXPECT_EQ(DaysInMonth(local(2023, 12, 31, 23)), 31);
  // For a time in 1850, DaysInMonth returns 0.
  EXPECT_EQ(DaysInMonth(local(1850, 6, 1, 12)), 0);
}

TEST(NestedDirectoriesTest, CreatesEveryLevelBeforeASeparator) {
  QTemporaryDir dir;
  const QString base = dir.path();
  // A level is created for each separator, and both backslashes and slashes count, so a, b and c
  // are all created here.
  CreateNestedDirectories(base + QStringLiteral("\\a\\b\\c\\"));
  EXPECT_TRUE(QDir(base + QStringLiteral("/a/b/c")).exists());

  // The last component has no separator after it, so z is not created.
  CreateNestedDirectories(base + QStringLiteral("/x/y/z"));
  EXPECT_TRUE(QDir(base + QStringLiteral("/x/y")).exists());
  EXPECT_FALSE(QDir(base + QStringLiteral("/x/y/z")).exists());

  // Existing folders are left alone.
  CreateNestedDirectories(base + QStringLiteral("/x/y/"));
  EXPECT_TRUE(QDir(base + QStringLiteral("/x/y")).exists());

  // Only the first 259 characters count.
  const QString prefix = base + QStringLiteral("/p/");
  // The name is sized so that prefix plus name is 260 characters. Its closing separator therefore
  // lies beyond the first 259, and only the levels up to p are created.
  const QString name(260 - prefix.size(), u'n');
  CreateNestedDirectories(prefix + name + QStringLiteral("/"));
  EXPECT_TRUE(QDir(base + QStringLiteral("/p")).exists());
  EXPECT_FALSE(QDir(prefix + name).exists());
}

TEST(AppNamesTest, FixedNames) {
  const struct {
    QString (*get)();
    const char* expected;
  } cases[] = {
      {GetAppTitle, "Quelm Pro"},
      {GetGroupDatabaseName, "QuelmPro_GroupInfo"},
      {GetEventLogDatabaseName, "eventlog"},
      {GetDefaultModelName, "Tarvo Series"},
      {GetSearchProgramFileName, "QuelmPro_Search.exe"},
      {GetSubProgramName, "Quelm Pro_Sub"},
  };
  // Each row pairs a getter with the exact name it returns.
  for (const auto& c : cases) EXPECT_EQ(c.get().toStdString(), c.expected);
  // Only the leading dot of the suffix is checked.
  EXPECT_TRUE(GetDdnsDomainSuffix().startsWith(u'.'));
  // The workbook has to lie in the program's folder under Lang/Language.
  EXPECT_TRUE(QDir(GetProgramDirectory()).exists(QStringLiteral("Lang/Language")));
}

// A valid name is non-empty and shorter than 50 UTF-8 bytes, so 49 passes and 50 fails. It must
// also hold no § anywhere, whether at the start, the middle or the end. The following character,
// ¨, is accepted, which shows that only § itself is refused.
TEST(SiteNameTest, NoSeparatorAndNoMoreThanTheEventRecordCarries) {
  const struct {
    const char* name;
    bool valid;
  } cases[] = {
      {"Gate", true},
      {"O'Hara 2", true},
      {"\u0421\u043a\u043b\u0430\u0434", true},                      // Cyrillic, two bytes a letter
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true},       // 49 bytes
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},      // 50 bytes
      {"", false},
      {"Lab\u00a7admin\u00a7x", false},  // would shift the search program's items
      {"\u00a7", false},
      {"Lab\u00a7", false},
      {"\u00a7Lab", false},
      {"Lab\u00a8", true},  // the character after it
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidSiteName(QString::fromUtf8(c.name)), c.valid) << c.name;
}

// The debug output is what the rule in the helpers' comment turns on, and nothing else.
TEST(DebugOutputTest, TheDocumentedRuleShowsItAndNothingShowsItWithoutOne) {
  struct Captured {
    QtMsgType type;
    std::string category;
    std::string text;
  };
  // Static, because the handler is a lambda without captures that is turned into a plain
  // QtMessageHandler function pointer, and it can only reach objects with static storage.
  static std::vector<Captured> captured;
  captured.clear();
  const QtMessageHandler before = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context,
                                                            const QString& text) {
    // The context's category pointer may be null, so an empty name is stored in that case.
    captured.push_back({type, context.category ? context.category : "", text.toStdString()});
  });
  // With no rules, the category's debug output stays hidden. Within one rule set, a later rule
  // overrides an earlier one for the same category.
  const struct {
    const char* rules;
    bool shown;
  } cases[] = {
      {"", false},
      {"vms.client.debug=true", true},
      {"vms.*.debug=true", true},
      {"vms.client.debug=true\nvms.client.debug=false", false},
  };
  for (const auto& c : cases) {
    captured.clear();
    QLoggingCategory::setFilterRules(QString::fromLatin1(c.rules));
    WriteDebugText(QStringLiteral("Bus statement refused: DROP TABLE t_event"));
    if (c.shown) {
      ASSERT_EQ(captured.size(), 1u) << c.rules;
      EXPECT_EQ(captured[0].type, QtDebugMsg);
      EXPECT_EQ(captured[0].category, "vms.client");
      EXPECT_EQ(captured[0].text, "Bus statement refused: DROP TABLE t_event");
    } else {
      EXPECT_TRUE(captured.empty()) << c.rules;
    }
  }
  // Clears the filter rules and puts back the earlier handler, so later tests see neither.
  QLoggingCategory::setFilterRules(QString());
  qInstallMessageHandler(before);
}

TEST(ConnectionPropsTest, DefaultsComeFromTheSettings) {
  // The same user-scope INI settings that CConnectionProps reads from. Removing the Account group
  // and syncing makes the first object fall back to its built-in defaults.
  QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                     QStringLiteral("Dravel by Halvern"), QStringLiteral("Quelm Pro"));
  settings.remove(QStringLiteral("Account"));
  settings.sync();
  {
    const CConnectionProps props;
    EXPECT_EQ(props.server, CConnectionProps::DefaultServer());
    // The server is held as host and port separated by a comma.
    EXPECT_TRUE(props.server.endsWith(QStringLiteral(",53238")));
    EXPECT_EQ(props.catalog, QStringLiteral("YolDB"));
    EXPECT_EQ(props.userId, QStringLiteral("ZptFtsov"));
    EXPECT_EQ(props.password, QStringLiteral("73958146630"));
    // The other three texts start out empty.
    EXPECT_TRUE(props.first.isEmpty() && props.fourth.isEmpty() && props.seventh.isEmpty());
  }
  settings.setValue(QStringLiteral("Account/Server"), QStringLiteral("db.example,1433"));
  settings.setValue(QStringLiteral("Account/Catalog"), QStringLiteral("Other"));
  settings.setValue(QStringLiteral("Account/UserId"), QStringLiteral("reader"));
  settings.setValue(QStringLiteral("Account/Password"), QStringLiteral("s3cret"));
  settings.sync();
  {
    // A new object reads the values just synced, so each field is taken from the settings when the
    // object is built.
    const CConnectionProps props;
    EXPECT_EQ(props.server, QStringLiteral("db.example,1433"));
    EXPECT_EQ(props.catalog, QStringLiteral("Other"));
    EXPECT_EQ(props.userId, QStringLiteral("reader"));
    EXPECT_EQ(props.password, QStringLiteral("s3cret"));
  }
  // Leaves the settings without an Account group once the test is done.
  settings.remove(QStringLiteral("Account"));
}

TEST(ConnectionPropsTest, SerializeScramblesSixTextsAndRefusesBadInput) {
  CConnectionProps out;
  out.first = QStringLiteral("one");
  out.catalog = QStringLiteral("cat");
  out.fourth = QStringLiteral("four");
  out.userId = QStringLiteral("user");
  // A letter beyond ASCII shows that the text survives the round trip.
  out.password = QStringLiteral("pässword");
  out.server = QStringLiteral("host,53238");
  // seventh is not serialized, so it is not written here, and on reading the target keeps its own
  // value.
  out.seventh = QStringLiteral("not written");
  QByteArray bytes;
  {
    QDataStream archive(&bytes, QIODevice::WriteOnly);
    // Passing true writes; passing false reads. Both return whether they succeeded.
    ASSERT_TRUE(out.Serialize(archive, true));
  }
  // Neither text appears as it is.
  for (const QString& text : {out.password, out.server}) {
    QByteArray plain;
    QDataStream s(&plain, QIODevice::WriteOnly);
    for (QChar c : text) s << quint16(c.unicode());
    EXPECT_FALSE(bytes.contains(plain)) << text.toStdString();
  }

  CConnectionProps in;
  in.seventh = QStringLiteral("kept");
  {
    QDataStream archive(bytes);
    ASSERT_TRUE(in.Serialize(archive, false));
  }
  EXPECT_EQ(in.first, out.first);
  EXPECT_EQ(in.catalog, out.catalog);
  EXPECT_EQ(in.fourth, out.fourth);
  EXPECT_EQ(in.userId, out.userId);
  EXPECT_EQ(in.password, out.password);
  EXPECT_EQ(in.server, out.server);
  EXPECT_EQ(in.seventh, QStringLiteral("kept"));

  {
    // One byte short, reading fails.
    QDataStream archive(bytes.left(bytes.size() - 1));
    EXPECT_FALSE(in.Serialize(archive, false));
  }
  QByteArray huge;
  {
    QDataStream archive(&huge, QIODevice::WriteOnly);
    // A leading 32-bit count at the largest signed value, with nothing after it, must also make
    // reading fail.
    archive << quint32(0x7FFFFFFF);
  }
  QDataStream archive(huge);
  EXPECT_FALSE(in.Serialize(archive, false));
}

struct LoggedMessage {
  QtMsgType type;
  QString category;
  QString text;
};
// Filled by RecordMessage. It is a global because a plain function pointer is installed as the Qt
// message handler.
std::vector<LoggedMessage> g_logged;

void RecordMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  g_logged.push_back({type, QString::fromLatin1(context.category), text});
}

// Without a handler of its own (no user interface), a box of the data layer is a warning
// of the client's logging category, and nothing waits for a click.
TEST(MessageBoxTest, WithoutAUserInterfaceTheBoxIsLogged) {
  // SetMessageBoxHandler returns the handler it replaces. Installing an empty handler makes
  // ShowMessageBox fall back to logging, and the old handler is put back straight after the call.
  const MessageBoxHandler recording = SetMessageBoxHandler({});
  g_logged.clear();
  const QtMessageHandler previous = qInstallMessageHandler(RecordMessage);
  ShowMessageBox(QStringLiteral("Load Failed: Lang"), QStringLiteral("Quelm Pro"), BoxIcon::Error);
  qInstallMessageHandler(previous);
  SetMessageBoxHandler(recording);

  ASSERT_EQ(g_logged.size(), 1u);
  EXPECT_EQ(g_logged[0].type, QtWarningMsg);
  EXPECT_EQ(g_logged[0].category, QStringLiteral("vms.client"));
  // The logged text is the title, a colon and a space, then the message, at warning level.
  EXPECT_EQ(g_logged[0].text, QStringLiteral("Quelm Pro: Load Failed: Lang"));
}

}  // namespace
