/*
 * Converts the QVariant of one returned value into text or a 32-bit integer, and keeps returned
 * values in a first-in, first-out list that owns them. Null and invalid variants are treated alike
 * as empty. Each conversion switches on the stored type and gives an empty or zero result for
 * types it does not handle.
 */
#include "client/core/db/query_object.h"

#include <QDateTime>

#include <climits>
#include <cmath>

namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

int32_t FromReal(double d) {
  if (!std::isfinite(d)) return 0;
  const double r = std::nearbyint(d);  // ties to even, as the default rounding mode does
  if (r < static_cast<double>(INT32_MIN) || r > static_cast<double>(INT32_MAX)) return 0;
  return static_cast<int32_t>(r);
}

}  // namespace

void CQueryObject::ToString(QString& target) const {
  if (IsNull(value_)) {
    target.clear();
    return;
  }
  switch (value_.typeId()) {
    case QMetaType::Short:
      target = QString::number(value_.value<short>());
      return;
    case QMetaType::Bool:
      target = QString::number(value_.toBool() ? -1 : 0);
      return;
    case QMetaType::Int:
      target = QString::number(value_.toInt());
      return;
    case QMetaType::Float:
    case QMetaType::Double:
      // Reals keep two decimals, so 3.14159 becomes "3.14". LongLong values reach the default case
      // and leave target unchanged.
      target = QString::asprintf("%.2f", value_.toDouble());
      return;
    case QMetaType::QDateTime: {
      const QDate d = value_.toDateTime().date();
      // An invalid date leaves target as it was, whereas null clears it.
      if (!d.isValid()) return;
      // For a valid date month() is 1..12, so the index month() - 1 stays within kMonths.
      target = QString::asprintf("%d %s.%d", d.day(), kMonths[d.month() - 1], d.year());
      return;
    }
    case QMetaType::QString:
      target = value_.toString();
      return;
    default:
      return;
  }
}

int32_t CQueryObject::ToInt() const {
  if (IsNull(value_)) return 0;
  switch (value_.typeId()) {
    case QMetaType::Short:
      return value_.value<short>();
    case QMetaType::Bool:
      return value_.toBool() ? -1 : 0;
    case QMetaType::Int:
      return value_.toInt();
    case QMetaType::LongLong: {
      const qlonglong v = value_.toLongLong();
      return v >= INT32_MIN && v <= INT32_MAX ? static_cast<int32_t>(v) : 0;
    }
    case QMetaType::Float:
    case QMetaType::Double:
      return FromReal(value_.toDouble());
    case QMetaType::QString: {
      const QString text = value_.toString().trimmed();
      bool ok = false;
      // Integer parsing comes first, so " 42 " gives 42 after trimming. A text such as "4.6" fails
      // it and is rounded as a real to 5.
      const qlonglong v = text.toLongLong(&ok);
      if (ok) return v >= INT32_MIN && v <= INT32_MAX ? static_cast<int32_t>(v) : 0;
      const double d = text.toDouble(&ok);
      return ok ? FromReal(d) : 0;
    }
    default:
      return 0;
  }
}

QString CQueryObject::ToText() const {
  if (IsNull(value_)) return QString();
  switch (value_.typeId()) {
    case QMetaType::Short:
      return QString::number(value_.value<short>());
    case QMetaType::Bool:
      return value_.toBool() ? QStringLiteral("-1") : QStringLiteral("0");
    case QMetaType::Int:
      return QString::number(value_.toInt());
    case QMetaType::LongLong:
      return QString::number(value_.toLongLong());
    case QMetaType::Float:
    case QMetaType::Double:
      // With 15 significant digits, 0.1 prints as "0.1" without binary noise.
      return QString::number(value_.toDouble(), 'g', 15);
    case QMetaType::QDateTime:
      return value_.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QString:
      return value_.toString();
    default:
      return QString();
  }
}

void CQueryObjectList::AddTail(std::unique_ptr<CQueryObject> object) {
  // A null pointer is dropped, so GetCount counts only real values.
  if (object) items_.push_back(std::move(object));
}

std::unique_ptr<CQueryObject> CQueryObjectList::RemoveHead() {
  if (items_.empty()) return nullptr;
  std::unique_ptr<CQueryObject> head = std::move(items_.front());
  items_.pop_front();
  return head;
}

