// The search program's texts: the built-in English matches its table, language 1 reads
// the Russian table beside the program, anything else keeps English.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include "search/core/search_strings.h"

using namespace search;

namespace {

// One line of the tab-separated text table; its fifth field is read but not kept.
struct TableRow {
  int id;
  int row;
  QString english;
  QString russian;
};

std::vector<TableRow> ReadTable() {
  std::vector<TableRow> rows;
  QFile f(QStringLiteral(VMS_TEST_VIRODA_TABLE));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
  QTextStream in(&f);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    // Blank lines, lines starting with '#' and the header line starting with "id" and a tab are
    // not rows.
    if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(QStringLiteral("id\t"))) continue;
    const QStringList fields = line.split(u'\t');
    // A line without exactly five fields fails the test and is left out of the rows.
    EXPECT_EQ(fields.size(), 5) << line.toStdString();
    if (fields.size() != 5) continue;
    rows.push_back({fields[0].toInt(), fields[1].toInt(), fields[2], fields[3]});
  }
  return rows;
}

TEST(SearchStringsTest, TheTableMatchesTheBuiltInTexts) {
  const std::vector<TableRow> rows = ReadTable();
  // The table must hold exactly one row for each built-in text id, so a text added on only one
  // side fails here.
  ASSERT_EQ(rows.size(), SearchTextIds().size());
  for (const TableRow& r : rows) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(BuiltinSearchText(r.id), r.english);
    EXPECT_EQ(SearchTextRow(r.id), r.row);
    EXPECT_FALSE(r.russian.isEmpty());
  }
}

TEST(SearchStringsTest, LanguageOneReadsTheRussianTableBesideTheProgram) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Lang")));
  // The Russian table is looked for under Lang/VirOda in the directory passed to
  // LoadSearchLanguage.
  ASSERT_TRUE(QFile::copy(QStringLiteral(VMS_TEST_VIRODA), dir.path() + QStringLiteral("/Lang/VirOda")));

  ASSERT_TRUE(LoadSearchLanguage(1, dir.path()));
  EXPECT_EQ(SearchText(IDS_CONNECT_FAILED), QStringLiteral("Не удалось подключиться"));
  EXPECT_EQ(SearchText(IDS_ALL), QStringLiteral("Все"));
  // An id that is not in the table reads as an empty text and does not count as translated.
  EXPECT_EQ(SearchText(9999), QString());
  EXPECT_TRUE(SearchTextTranslated(IDS_ALL));
  EXPECT_FALSE(SearchTextTranslated(9999));

  // Another language, or no table, keeps English.
  EXPECT_FALSE(LoadSearchLanguage(2, dir.path()));
  EXPECT_EQ(SearchText(IDS_CONNECT_FAILED), QStringLiteral("Failed to connect"));
  EXPECT_FALSE(SearchTextTranslated(IDS_CONNECT_FAILED));
  QTemporaryDir empty;
  EXPECT_FALSE(LoadSearchLanguage(1, empty.path()));
  EXPECT_EQ(SearchText(IDS_ALL), QStringLiteral("All"));
  // A file that is no workbook is no table either.
  QTemporaryDir broken;
  ASSERT_TRUE(QDir(broken.path()).mkpath(QStringLiteral("Lang")));
  QFile junk(broken.path() + QStringLiteral("/Lang/VirOda"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a workbook");
  junk.close();
  EXPECT_FALSE(LoadSearchLanguage(1, broken.path()));
  EXPECT_EQ(SearchText(IDS_ALL), QStringLiteral("All"));
  // Unloading resets the shared language so that later tests start from English.
  UnloadSearchLanguage();
}

}  // namespace
