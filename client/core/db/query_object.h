// The values that a query returns: one value per object, all values of all rows in one
// ordered list (row-major).
#pragma once

#include <QString>
#include <QVariant>

#include <deque>
#include <memory>

// One returned value. Its kinds, after the column types of the databases:
//   invalid QVariant  empty or null
//   short             16-bit integer
//   bool              yes/no (true is -1 as an integer)
//   int               32-bit integer
//   qlonglong         integer that does not fit in 32 bits
//   float, double     real
//   QDateTime         date and time (a wall-clock time, kept as UTC without conversion)
//   QString           text
class CQueryObject {
 public:
  CQueryObject() = default;
  explicit CQueryObject(QVariant value) : value_(std::move(value)) {}

  const QVariant& Value() const { return value_; }

  // The value as text: empty or null -> "", short and bool -> "%d" of the 16-bit value
  // (true is -1), int -> "%d", float and double -> "%.2f", a date -> "%d %b.%Y" (English
  // month abbreviations), text -> the text. For any other kind target is left as it was.
  void ToString(QString& target) const;

  // The readers' conversions. ToInt: the 32-bit integer value; 0 for empty or null, for a
  // text or real that does not convert and for a value outside the 32-bit range. ToText: the
  // text; "" for empty or null, integers in decimal, reals with up to 15 significant
  // digits, true "-1", a date as "YYYY-MM-DD HH:MM:SS".
  int32_t ToInt() const;
  QString ToText() const;

 private:
  QVariant value_;
};

// The ordered list of returned values; it owns them.
class CQueryObjectList {
 public:
  CQueryObjectList() = default;
  CQueryObjectList(const CQueryObjectList&) = delete;
  CQueryObjectList& operator=(const CQueryObjectList&) = delete;

  int GetCount() const { return static_cast<int>(items_.size()); }
  void AddTail(std::unique_ptr<CQueryObject> object);
  // Removes the first value and hands it to the caller; nullptr when the list is empty.
  std::unique_ptr<CQueryObject> RemoveHead();
  void RemoveAll() { items_.clear(); }

 private:
  std::deque<std::unique_ptr<CQueryObject>> items_;
};
