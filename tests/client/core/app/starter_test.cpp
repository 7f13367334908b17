// The program starter against a stand-in program that records its arguments and input.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QFile>
#include <QTemporaryDir>

#include <vector>

#include "client/core/app/program_starter.h"
#include "client/core/app/yolpro_app.h"
#include "client/core/util/message_box.h"
#include "tests/support/program_record.h"

namespace {

using testing_support::AwaitRecord;

// A fixture that gives each test a temporary folder holding a copy of the record program, named
// "Stand In" with a space and no ".exe", and points VMS_RECORD_FILE at record.txt in that folder,
// so what the copy was given can be read back with AwaitRecord.
class StarterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    record = folder.filePath(QStringLiteral("record.txt"));
    setenv("VMS_RECORD_FILE", record.toLocal8Bit().constData(), 1);
    ASSERT_TRUE(QFile::copy(QStringLiteral(RECORD_PROGRAM), folder.filePath(QStringLiteral("Stand In"))));
  }
  // The variable is cleared so that later tests in the process do not inherit it.
  void TearDown() override { unsetenv("VMS_RECORD_FILE"); }

  QTemporaryDir folder;
  QString record;
};

TEST_F(StarterTest, RunsTheProgramOfItsFolderWithArgumentsAndInput) {
  client::CProgramStarter starter(folder.path());
  // Arguments go one by one, never through a shell; ".exe" is dropped.
  ASSERT_TRUE(starter.StartProgram(QStringLiteral("Stand In.exe"),
                                   {QStringLiteral("Gate 1"), QStringLiteral(""),
                                    QStringLiteral("a;touch x $(id) 'q'")},
                                   QStringLiteral("s3cret p\u00e4ss")));
  // The record has one "arg:" line per argument, including the empty one, and then the input after
  // "stdin:", so a split, a dropped argument or a changed character would all show here.
  EXPECT_EQ(AwaitRecord(record),
            QStringLiteral("arg:Gate 1\narg:\narg:a;touch x $(id) 'q'\nstdin:s3cret p\u00e4ss\n"));
  // If a shell had read the third argument, its ";touch x" would have created this file.
  EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("x"))));
}

TEST_F(StarterTest, WithoutInputTheProgramReadsNothing) {
  client::CProgramStarter starter(folder.path());
  ASSERT_TRUE(starter.StartProgram(QStringLiteral("Stand In"), {QStringLiteral("-x")}));
  // With no input given, the record ends right after "stdin:".
  EXPECT_EQ(AwaitRecord(record), QStringLiteral("arg:-x\nstdin:"));
}

TEST_F(StarterTest, RefusesWhatIsNotAProgramOfItsFolder) {
  client::CProgramStarter starter(folder.path());
  // None of these names is the copied program in the folder itself: empty, only the suffix, paths
  // that climb out or go into a subfolder, a missing name, and the record file.
  for (const char* name : {"", ".exe", "..", "../Stand In", "sub/Stand In", "Missing", "record.txt"})
    EXPECT_FALSE(starter.StartProgram(QString::fromUtf8(name), {})) << name;
  // An input of exactly kMaxProgramInputBytes one-byte characters is refused, so the limit is
  // exclusive.
  EXPECT_FALSE(starter.StartProgram(QStringLiteral("Stand In"), {},
                                    QString(client::kMaxProgramInputBytes, u'x')));
  // No record file means that no refused call ran the program.
  EXPECT_FALSE(QFile::exists(record));
  // The folder's trailing slash is not doubled and ".exe" is dropped: "/opt/q/" with
  // "QuelmPro_Search.exe" gives "/opt/q/QuelmPro_Search".
  EXPECT_EQ(client::ProgramFilePath(QStringLiteral("/opt/q/"), QStringLiteral("QuelmPro_Search.exe")),
            QStringLiteral("/opt/q/QuelmPro_Search"));
}

TEST(StarterInstance, TestsReplaceTheStarterAndPutTheDefaultBack) {
  struct Recorder : client::CStarter {
    bool StartProgram(const QString& p, const QStringList&, const QString&) override {
      programs << p;
      return true;
    }
    bool OpenPage(const QUrl&) override { return true; }
    QStringList programs;
  } recorder;
  client::CStarter& fallback = client::Starter();
  // SetStarter returns the replacement it displaces, which is nullptr while the default is in use.
  EXPECT_EQ(client::SetStarter(&recorder), nullptr);
  client::Starter().StartProgram(QStringLiteral("P"), {});
  EXPECT_EQ(recorder.programs, QStringList{QStringLiteral("P")});
  // Passing nullptr puts the default back, and Starter() is then the same object as before the
  // replacement.
  EXPECT_EQ(client::SetStarter(nullptr), &recorder);
  EXPECT_EQ(&client::Starter(), &fallback);
  EXPECT_FALSE(fallback.OpenPage(QUrl(QStringLiteral("http://127.0.0.1/"))));
}

// The search program's items are each closed by "§": an item that holds one would shift
// the items after it (a site "Lab§admin§x" would set the password item to "x", and the
// program would not read its standard input). Nothing is started then, and the operator
// is told.
TEST(StarterItems, AnItemHoldingTheSeparatorStartsNothingAndIsReported) {
  struct Recorder : client::CStarter {
    bool StartProgram(const QString& p, const QStringList& args, const QString& input) override {
      started << p + u'|' + args.join(u'|') + u'|' + input;
      return true;
    }
    bool OpenPage(const QUrl&) override { return true; }
    QStringList started;
  } recorder;
  std::vector<QString> boxes;
  // The earlier handler is kept so that it can be restored at the end, after the boxes of this
  // test are collected.
  const MessageBoxHandler before =
      SetMessageBoxHandler([&boxes](const QString& text, const QString&, BoxIcon) { boxes.push_back(text); });
  // The recorder stands in for the starter, so no case runs a real program.
  client::SetStarter(&recorder);
  QTemporaryDir data;
  ASSERT_TRUE(data.isValid());
  client::AppOptions options;
  options.programDir = data.path();
  options.workbook = QStringLiteral(VMS_TEST_WORKBOOK);
  const client::CYolProApp app(options);
  const QString program = QStringLiteral("QuelmPro_Search");
  const QString sep(QChar(0x00a7));
  // The well-formed case has six items with an empty password item; each refused case puts "§"
  // into an item (inside the site, at the end of the address, or as a whole item), and must start
  // nothing and show exactly one box.
  const struct {
    QStringList items;
    bool started;
  } cases[] = {
      {{QStringLiteral("0"), QStringLiteral("Lab"), QStringLiteral("10.0.0.1"), QStringLiteral("admin"), QString(),
        QStringLiteral("5445")},
       true},
      {{QStringLiteral("0"), QStringLiteral("Lab") + sep + QStringLiteral("admin") + sep + QStringLiteral("x"),
        QStringLiteral("10.0.0.1"), QStringLiteral("admin"), QString(), QStringLiteral("5445")},
       false},
      {{QStringLiteral("0"), QStringLiteral("Lab"), QStringLiteral("10.0.0.1") + sep, QStringLiteral("admin")}, false},
      {{QStringLiteral("0"), QStringLiteral("Lab"), QStringLiteral("h"), sep}, false},
  };
  for (const auto& c : cases) {
    recorder.started.clear();
    boxes.clear();
    EXPECT_EQ(client::StartProgramWithItems(app, program, c.items, QStringLiteral("1234")), c.started)
        << c.items.join(u',').toStdString();
    EXPECT_EQ(recorder.started.size(), c.started ? 1 : 0);
    EXPECT_EQ(boxes.size(), c.started ? 0u : 1u);
  }
  // As the search program reads them: six items, the password item empty, on its input.
  client::StartProgramWithItems(app, program, cases[0].items, QStringLiteral("1234"));
  EXPECT_EQ(recorder.started, QStringList{program + u'|' + QStringLiteral("0") + sep + QStringLiteral("Lab") + sep +
                                          QStringLiteral("10.0.0.1") + sep + QStringLiteral("admin") + sep + sep +
                                          QStringLiteral("5445") + sep + QStringLiteral("|1234")});
  client::SetStarter(nullptr);
  SetMessageBoxHandler(before);
}

}  // namespace
