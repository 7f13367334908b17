// Sorting of list controls by the text of one column: the compare function of every sort
// kind, and the reordering of a tree and a list that keeps the selection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QTreeWidget>

#include <string>

#include "client/widgets/list_sort.h"
#include "tests/support/qt_widgets_app.h"

namespace {

struct CompareCase {
  const char* a;
  const char* b;
  int type;
  int expected;  // sign
};

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Kinds 0 and 5 compare every pair as equal. Negating a kind reverses the order: "10" against "9"
// is 1 under kind 1 and -1 under kind -1.
TEST(ListSortTest, CompareByType) {
  const CompareCase cases[] = {
      {"10", "9", 1, 1},          {"10", "9", -1, -1},       {"12abc", "12", 1, 0},
      {" -3", "2", 1, -1},        {"x", "0", 1, 0},          {"99999999999", "2147483647", 1, 0},
      {"b", "A", 2, 1},           {"A", "a", 2, 0},          {"Склад", "СКЛАД", 2, 0},
      {"a", "B", -2, 1},          {"2024-03-01 00:00:00", "2024-02-29 23:59:59", 3, 1},
      {"2024/3/1", "2024-03-01 00:00:00", 3, 0},            {"2024-03-01", "2024-03-02", -3, 1},
      {"no date", "2024-03-01", 3, 0},                      {"2.5", "10", 4, -1},
      {"2.50", "2.5", 4, 0},      {"1e3", "999", 4, 1},      {"abc", "0", 4, 0},
      {"-1.5", "-1.25", -4, 1},   {"1", "2", 0, 0},          {"1", "2", 5, 0},
  };
  for (const CompareCase& c : cases) {
    // Names the failing row, since one loop checks every case.
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b + " type " + std::to_string(c.type));
    // Sign reduces the result to -1, 0 or 1, so the table fixes only the order and not the size of
    // the difference.
    EXPECT_EQ(Sign(CListSort::Compare(QString::fromUtf8(c.a), QString::fromUtf8(c.b), c.type)),
              c.expected);
  }
}

TEST(ListSortTest, SortsListsKeepingSelectionAndEqualItemsInOrder) {
  testing_support::WidgetsApp();
  QTreeWidget tree;
  tree.setColumnCount(2);
  tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
  for (const char* row : {"a:10", "b:9", "c:1", "d:9"}) {
    const QStringList parts = QString::fromLatin1(row).split(u':');
    tree.addTopLevelItem(new QTreeWidgetItem(parts));
  }
  // Row "c" holds 1 in column 1. A descending integer sort puts 10, 9, 9, 1 in that order, so "c"
  // goes last, and "b" and "d" tie at 9 and keep their insertion order: "a,b,d,c".
  QTreeWidgetItem* c = tree.topLevelItem(2);
  tree.setCurrentItem(c);
  {
    // The sorter lives only inside this block; the checks below read the tree after it is gone.
    CListSort sort(&tree, 1);
    ASSERT_TRUE(sort.Sort(-CListSort::kInteger));
  }
  QStringList order;
  for (int i = 0; i < tree.topLevelItemCount(); ++i) order << tree.topLevelItem(i)->text(0);
  EXPECT_EQ(order.join(u','), QStringLiteral("a,b,d,c"));
  EXPECT_EQ(tree.currentItem(), c);
  EXPECT_TRUE(c->isSelected());

  QListWidget list;
  list.addItems({QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("a")});
  {
    // A list has one column, so no column is given.
    CListSort sort(&list);
    ASSERT_TRUE(sort.Sort(CListSort::kText));
  }
  QStringList texts;
  for (int i = 0; i < list.count(); ++i) texts << list.item(i)->text();
  // "A" and "a" compare equal under the text kind (see the table), so they keep their order ahead
  // of "b".
  EXPECT_EQ(texts.join(u','), QStringLiteral("A,a,b"));

  // With no control to sort, Sort reports failure.
  CListSort none(static_cast<QTreeWidget*>(nullptr), 0);
  EXPECT_FALSE(none.Sort(1));
}

}  // namespace
