// Sorting of list controls by the text of one column.
//
// Usage: construct over the list and the column, call Sort with a type, destroy. The
// texts of the column are taken when the object is built; the items themselves are not
// changed, only their order. The list's own sorting (setSortingEnabled) must be off.
#pragma once

#include <QList>
#include <QString>

#include <vector>

class QListWidget;
class QListWidgetItem;
class QTreeWidget;
class QTreeWidgetItem;

class CListSort {
 public:
  // Sort kinds; a negative type sorts in descending order.
  static constexpr int kInteger = 1;  // decimal conversion that stops at the first non-digit
  static constexpr int kText = 2;     // without regard to letter case
  static constexpr int kDate = 3;     // date and time
  static constexpr int kReal = 4;     // real number

  // The top-level items of a tree or report list, by column.
  CListSort(QTreeWidget* list, int column);
  // The items of a one-column list (the column is always 0).
  explicit CListSort(QListWidget* list);
  virtual ~CListSort();
  CListSort(const CListSort&) = delete;
  CListSort& operator=(const CListSort&) = delete;

  // Reorders the items by type (a stable sort: items that compare equal keep their order);
  // the selection and the current item are kept. False when there is no list.
  bool Sort(int type);

  // The compare function: negative when text1 sorts before text2, positive after, 0 when
  // equal. By |type|: 1 integer, 2 text without regard to letter case, 3 date and time
  // (0 when either text is no date), 4 real; any other type gives 0. A negative type
  // reverses the result.
  static int Compare(const QString& text1, const QString& text2, int type);

 private:
  struct Record {
    void* item;  // QTreeWidgetItem* or QListWidgetItem*
    QString text;
  };
  template <typename Item>
  static QList<Item*> Reordered(const QList<Item*>& items, const std::vector<Record>& sorted);

  QTreeWidget* tree_ = nullptr;
  QListWidget* list_ = nullptr;
  std::vector<Record> records_;
};
