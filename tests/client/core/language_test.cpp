// The language table on the generated workbooks: the real one (built from res/lang) and one
// written as older tools wrote workbooks (8-bit cells holding UTF-8), with number cells,
// long and empty cells.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>

#include "client/core/lang/language_table.h"
#include "tests/client/core/test_support.h"

using client_test::TakeBoxes;

namespace {

class LanguageTest : public ::testing::Test {
 protected:
  // Drains the boxes left by earlier code, so each test sees only its own.
  void SetUp() override { TakeBoxes(); }
  // The language index is global state, so it is reset to the built-in text for the tests that
  // follow.
  void TearDown() override { SetLanguageIndex(0); }
};

// Repeats the letter string until it is long enough and cuts it to exactly the given count. Used
// for the length-limit expectations.
QString Cyrillic(int letters) {
  const QString alphabet = QStringLiteral("абвгдеёжзийклмнопрстуфхцчшщъыьэюя");
  QString s;
  while (s.size() < letters) s += alphabet;
  return s.left(letters);
}

// Walks the tab-separated source the workbook is generated from. Each line holds five fields: id,
// row, the built-in text, the index 1 text and the index 2 text. Blank lines, lines starting with
// # and the header line are skipped.
TEST_F(LanguageTest, EveryTextOfTheTableInEveryLanguage) {
  const LanguageTable table(QStringLiteral(VMS_TEST_WORKBOOK));
  ASSERT_TRUE(table.HasSheet());
  QFile source(QStringLiteral(VMS_TEST_LANGUAGE_TABLE));
  ASSERT_TRUE(source.open(QIODevice::ReadOnly | QIODevice::Text));
  int texts = 0;
  while (!source.atEnd()) {
    // readLine keeps the newline, so it is removed. Text mode has already turned CRLF into LF.
    const QString line = QString::fromUtf8(source.readLine()).remove(u'\n');
    if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(QStringLiteral("id\t"))) continue;
    const QStringList f = line.split(u'\t');
    ASSERT_EQ(f.size(), 5) << line.toStdString();
    const int id = f[0].toInt();
    const int row = f[1].toInt();
    SCOPED_TRACE(line.toStdString());
    // The table's English is the built-in string, exactly.
    EXPECT_EQ(LoadResourceString(id), f[2]);
    SetLanguageIndex(0);
    EXPECT_EQ(GetLangText(id, &table, row), f[2]);
    SetLanguageIndex(1);
    EXPECT_EQ(GetLangText(id, &table, row), f[3]);
    SetLanguageIndex(2);
    EXPECT_EQ(GetLangText(id, &table, row), f[4]);
    ++texts;
  }
  // More than 100 texts are required, so an empty or truncated source cannot pass.
  EXPECT_GT(texts, 100);
  EXPECT_TRUE(TakeBoxes().empty());
}

struct LookupCase {
  const char* name;
  int index;
  int id;
  int row;  // -2: the sheet's row count
  QString expected;
};

TEST_F(LanguageTest, LookupsOnTheWorkbook) {
  const LanguageTable table(QStringLiteral(VMS_TEST_WORKBOOK));
  ASSERT_TRUE(table.HasSheet());
  // Index 2 reads column 3, not column 2. Rows outside the sheet and negative indexes fall back to
  // the built-in text for the id. Only the row picks the cell, and an empty cell with no built-in
  // string gives an empty text.
  const LookupCase cases[] = {
      {"index 0 is the built-in text", 0, 3315, 51, QStringLiteral("Group")},
      {"index 1 reads column 1", 1, 3315, 51, QStringLiteral("Группа")},
      {"index 2 reads column 3", 2, 3315, 51, QStringLiteral("گروه")},
      {"index 3 reads column 4, beyond the sheet", 3, 3315, 51, QStringLiteral("Group")},
      {"a negative index", -1, 3315, 51, QStringLiteral("Group")},
      {"leading blank kept", 1, 3241, 145, QStringLiteral(" Вкл.")},
      {"a row equal to the row count", 1, 3315, -2, QStringLiteral("Group")},
      {"a row above the sheet", 2, 3315, 70000, QStringLiteral("Group")},
      {"a negative row", 1, 3315, -1, QStringLiteral("Group")},
      {"an empty row and no built-in string", 1, 9999, 100, QString()},
      {"the row decides, not the id", 1, 9999, 51, QStringLiteral("Группа")},
      {"a built-in string that has no row", 1, 3394, 6, QStringLiteral("Connected")},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetLanguageIndex(c.index);
    // The -2 marker becomes the row count, which tries the row just past the last one.
    const int row = c.row == -2 ? static_cast<int>(table.RowCount()) : c.row;
    EXPECT_EQ(GetLangText(c.id, &table, row), c.expected);
  }
}

TEST_F(LanguageTest, CellsOfAnOlderWorkbook) {
  const LanguageTable table(QStringLiteral(VMS_TEST_LEGACY_WORKBOOK));
  ASSERT_TRUE(table.HasSheet());
  EXPECT_EQ(table.RowCount(), 6u);
  EXPECT_EQ(table.ColumnCount(), 4u);
  // The older workbook's 8-bit cells are read as UTF-8. Number cells are not used as text. A cell
  // of 259 letters comes whole, while a longer one gives 258 whole letters. Row 0 holds the column
  // titles.
  const LookupCase cases[] = {
      {"Cyrillic in an 8-bit cell", 1, 3315, 1, QStringLiteral("Группа")},
      {"Persian in an 8-bit cell", 2, 3315, 1, QStringLiteral("گروه")},
      {"an integer cell gives the built-in text", 1, 3315, 2, QStringLiteral("Group")},
      {"a real cell gives the built-in text", 2, 3315, 2, QStringLiteral("Group")},
      {"259 letters come whole", 1, 3315, 3, Cyrillic(259)},
      {"a longer text is cut, never inside a character", 2, 3315, 3, Cyrillic(258)},
      {"an empty cell gives the built-in text", 1, 3315, 4, QStringLiteral("Group")},
      {"the next column of that row", 2, 3315, 4, QStringLiteral("فقط فارسی")},
      {"Latin letters beyond ASCII", 1, 3315, 5, QStringLiteral("café")},
      {"the column titles", 1, 0, 0, QStringLiteral("Русский")},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetLanguageIndex(c.index);
    EXPECT_EQ(GetLangText(c.id, &table, c.row), c.expected);
  }
}

TEST_F(LanguageTest, AMissingOrForeignFileShowsOneBoxAndFallsBack) {
  QTemporaryDir dir;
  // A 4096-byte file of x characters serves as a file that is not a workbook. The first path names
  // a folder that does not exist.
  const QString junk = dir.path() + QStringLiteral("/Language");
  QFile file(junk);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(4096, 'x'));
  file.close();
  for (const QString& path : {dir.path() + QStringLiteral("/Lang/Language"), junk}) {
    SCOPED_TRACE(path.toStdString());
    const LanguageTable table(path);
    EXPECT_FALSE(table.HasSheet());
    const auto boxes = TakeBoxes();
    // Loading fails with exactly one box, shown when the table is built.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Load Failed: Lang"));
    SetLanguageIndex(1);
    // With no sheet, a lookup falls back to the built-in text and shows no further box.
    EXPECT_EQ(GetLangText(3376, &table, 31), QStringLiteral("Database open fail"));
    EXPECT_TRUE(TakeBoxes().empty());  // only once, at load
  }
  SetLanguageIndex(2);
  // A null table falls back the same way.
  EXPECT_EQ(GetLangText(3315, nullptr, 51), QStringLiteral("Group"));
}

TEST_F(LanguageTest, LoadsFromBesideTheProgram) {
  // The tests are built into the programs' folder, where the build lays the workbook down.
  const LanguageTable table;
  EXPECT_TRUE(table.HasSheet());
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST(LanguageColumnTest, ColumnOfEachIndex) {
  // Pairs of index and column: -1 and 0 have no column (-1), 1 maps to column 1, and from 2 upward
  // the column is the index plus one, so column 2 is never used.
  const int expected[][2] = {{-1, -1}, {0, -1}, {1, 1}, {2, 3}, {3, 4}, {7, 8}};
  for (const auto& e : expected) EXPECT_EQ(LanguageColumn(e[0]), e[1]) << e[0];
}

}  // namespace
