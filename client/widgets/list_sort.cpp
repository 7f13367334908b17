/*
 * Sorts the top-level items of a tree widget, or the items of a list widget, by the text of one
 * column. The constructor records each item with its text at that moment. Sort stable-sorts a copy
 * of those records with Compare, which reads each text as an integer, caseless text, date or real
 * number. It then takes every item out of the widget and adds them back in the new order through
 * Reordered, and restores the selection and the current item. Items that were added after
 * construction go at the end, and records of items that were removed are skipped.
 */
#include "client/widgets/list_sort.h"

#include <QDateTime>
#include <QListWidget>
#include <QLocale>
#include <QSet>
#include <QTreeWidget>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "client/core/util/date_text.h"

namespace {

// Leading blanks, an optional sign, then digits up to the first non-digit; 0 when there is
// no digit; clamped to the int range.
int IntegerOf(const QString& text) {
  // Accepts the same prefix as a C-style decimal read, e.g. " -42abc" gives -42 and "abc" gives 0.
  qsizetype i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int64_t v = 0;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
    v = v * 10 + (text[i++].unicode() - u'0');
    // Capping the running value at INT_MAX + 1 keeps a long digit run from overflowing int64_t,
    // and still lets "-2147483648" reach INT_MIN after negation; "99999999999" stops at 2147483648
    // and the final clamp turns it into INT_MAX.
    if (v > static_cast<int64_t>(INT_MAX) + 1) v = static_cast<int64_t>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

// The longest leading part of text that reads as a decimal number (blanks, sign, digits,
// a point, an exponent); 0 when there is none.
double RealOf(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  const qsizetype start = i;
  auto digits = [&] {
    const qsizetype from = i;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') ++i;
    return i - from;
  };
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
  qsizetype count = digits();
  if (i < text.size() && text[i] == u'.') {
    ++i;
    count += digits();
  }
  if (count == 0) return 0.0;
  const qsizetype mantissaEnd = i;
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
    // An 'e' with no exponent digits after it is not part of the number, so "2.5e+x" reads as 2.5.
    if (digits() == 0) i = mantissaEnd;
  }
  bool ok = false;
  // The C locale makes '.' the decimal point whatever the system locale is.
  const double v = QLocale::c().toDouble(QStringView(text).mid(start, i - start), &ok);
  return ok ? v : 0.0;
}

// A date and time as one comparable number; false when the text is no date.
bool DateKeyOf(const QString& text, int64_t* key) {
  // The client's own date parser is tried first, then the system locale's short and long formats,
  // then ISO 8601. The fields are packed as mixed-radix digits (month below 13, day below 32, and
  // so on), so a larger field always outweighs all smaller ones: 2024-01-31 sorts before
  // 2024-02-01 because the month decides before the day is looked at.
  DateTimeFields f;
  if (!ParseDateTimeText(text, &f)) {
    QDateTime dt = QLocale::system().toDateTime(text, QLocale::ShortFormat);
    if (!dt.isValid()) dt = QLocale::system().toDateTime(text, QLocale::LongFormat);
    if (!dt.isValid()) dt = QDateTime::fromString(text, Qt::ISODate);
    if (!dt.isValid()) return false;
    f.year = dt.date().year();
    f.month = dt.date().month();
    f.day = dt.date().day();
    f.hour = dt.time().hour();
    f.minute = dt.time().minute();
    f.second = dt.time().second();
  }
  *key = ((((static_cast<int64_t>(f.year) * 13 + f.month) * 32 + f.day) * 24 + f.hour) * 60 +
          f.minute) * 60 + f.second;
  return true;
}

template <typename T>
int Order(T a, T b) {
  // Only operator< is used, so two values where neither is less than the other give 0.
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

// With a null tree, records_ stays empty and list_ stays null, so Sort returns false.
CListSort::CListSort(QTreeWidget* list, int column) : tree_(list) {
  if (tree_ == nullptr) return;
  const int n = tree_->topLevelItemCount();
  records_.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    QTreeWidgetItem* item = tree_->topLevelItem(i);
    // The text is copied now, so an edit made to the item later does not change its sort key.
    records_.push_back({item, item->text(column)});
  }
}

CListSort::CListSort(QListWidget* list) : list_(list) {
  if (list_ == nullptr) return;
  const int n = list_->count();
  records_.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    QListWidgetItem* item = list_->item(i);
    records_.push_back({item, item->text()});
  }
}

CListSort::~CListSort() = default;

int CListSort::Compare(const QString& text1, const QString& text2, int type) {
  // The sign picks the direction and the magnitude picks the kind, e.g. -3 sorts dates in
  // descending order.
  const int s = type < 0 ? -1 : 1;
  switch (type < 0 ? -type : type) {
    case kInteger:
      return Order(IntegerOf(text1), IntegerOf(text2)) * s;
    case kText: {
      // The result is cut down to -1, 0 or 1 so that multiplying by s gives a plain reversed
      // order.
      const int c = QString::compare(text1, text2, Qt::CaseInsensitive);
      return (c < 0 ? -1 : (c > 0 ? 1 : 0)) * s;
    }
    case kDate: {
      int64_t a = 0;
      int64_t b = 0;
      // A text that is not a date compares equal to any other text.
      if (!DateKeyOf(text1, &a) || !DateKeyOf(text2, &b)) return 0;
      return Order(a, b) * s;
    }
    case kReal:
      return Order(RealOf(text1), RealOf(text2)) * s;
    default:
      return 0;
  }
}

bool CListSort::Sort(int type) {
  if (tree_ == nullptr && list_ == nullptr) return false;
  // Sorting a copy leaves records_ in construction order, so on every call ties keep their
  // construction order rather than the order left by the previous sort.
  std::vector<Record> sorted = records_;
  std::stable_sort(sorted.begin(), sorted.end(), [type](const Record& a, const Record& b) {
    return Compare(a.text, b.text, type) < 0;
  });
  if (tree_ != nullptr) {
    // The current item and the selection are read before the items are taken out, so that both can
    // be put back afterwards.
    QTreeWidgetItem* current = tree_->currentItem();
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    QList<QTreeWidgetItem*> items;
    while (tree_->topLevelItemCount() > 0) items.append(tree_->takeTopLevelItem(0));
    tree_->addTopLevelItems(Reordered(items, sorted));
    for (QTreeWidgetItem* item : selected) item->setSelected(true);
    // NoUpdate makes the item current without changing the selection that was just restored.
    if (current != nullptr) tree_->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
  } else {
    QListWidgetItem* current = list_->currentItem();
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    QList<QListWidgetItem*> items;
    while (list_->count() > 0) items.append(list_->takeItem(0));
    for (QListWidgetItem* item : Reordered(items, sorted)) list_->addItem(item);
    for (QListWidgetItem* item : selected) item->setSelected(true);
    if (current != nullptr) list_->setCurrentItem(current, QItemSelectionModel::NoUpdate);
  }
  return true;
}

// The set's remove succeeds only once per item. Example: records A, B, C sort to A, B, C, and the
// widget now holds C, A, D; B is skipped, giving A, C, then D.
template <typename Item>
QList<Item*> CListSort::Reordered(const QList<Item*>& items, const std::vector<Record>& sorted) {
  // Only items that are still in the list are placed; items added after the construction
  // keep their order at the end.
  QSet<const void*> present;
  for (Item* item : items) present.insert(item);
  QList<Item*> ordered;
  ordered.reserve(items.size());
  for (const Record& r : sorted) {
    if (present.remove(r.item)) ordered.append(static_cast<Item*>(r.item));
  }
  for (Item* item : items) {
    if (present.contains(item)) ordered.append(item);
  }
  return ordered;
}
