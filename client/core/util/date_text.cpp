/*
 * Parses, validates and formats the databases' date and time texts through DateTimeFields.
 * ParseDateTimeText reads digit groups with ReadNumber and separators with Expect, then checks
 * that the calendar values exist. StoredDateText and FormatDateTimeFields write the fields
 * zero-padded, the latter by the tokens of a pattern.
 */
#include "client/core/util/date_text.h"

namespace {

// Example: 2000 is a leap year and 1900 is not.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int MonthDays(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

// Reads 1..maxDigits ASCII digits at *pos.
bool ReadNumber(QStringView s, qsizetype* pos, int maxDigits, int* value) {
  int v = 0;
  int n = 0;
  // Example: with maxDigits 4, "12345" reads 1234, then the next check sees the 5 and fails.
  while (*pos < s.size() && n < maxDigits && s[*pos] >= u'0' && s[*pos] <= u'9') {
    v = v * 10 + (s[*pos].unicode() - u'0');
    ++*pos;
    ++n;
  }
  if (n == 0) return false;
  // More digits than allowed.
  if (*pos < s.size() && s[*pos] >= u'0' && s[*pos] <= u'9') return false;
  *value = v;
  return true;
}

bool Expect(QStringView s, qsizetype* pos, QChar c) {
  if (*pos >= s.size() || s[*pos] != c) return false;
  ++*pos;
  return true;
}

void AppendPadded(QString* out, int value, int width) {
  // rightJustified pads but does not cut, so a value wider than width keeps all its digits.
  out->append(QString::number(value).rightJustified(width, u'0'));
}

bool TokenAt(QStringView pattern, qsizetype pos, const char* token) {
  const qsizetype n = static_cast<qsizetype>(qstrlen(token));
  if (pos + n > pattern.size()) return false;
  return pattern.mid(pos, n).compare(QLatin1StringView(token), Qt::CaseInsensitive) == 0;
}

}  // namespace

bool ParseDateTimeText(QStringView text, DateTimeFields* out) {
  const QStringView s = text.trimmed();
  qsizetype pos = 0;
  DateTimeFields t;
  if (!ReadNumber(s, &pos, 4, &t.year)) return false;
  // The first separator found must also come after the month, so "2024-01/05" fails.
  if (pos >= s.size() || (s[pos] != u'-' && s[pos] != u'/')) return false;
  const QChar sep = s[pos++];
  if (!ReadNumber(s, &pos, 2, &t.month) || !Expect(s, &pos, sep) ||
      !ReadNumber(s, &pos, 2, &t.day)) {
    return false;
  }
  if (pos < s.size()) {
    // Something other than a blank right after the day, as in "2024-1-5x", fails.
    if (!IsBlank(s[pos])) return false;
    while (pos < s.size() && IsBlank(s[pos])) ++pos;
    if (!ReadNumber(s, &pos, 2, &t.hour) || !Expect(s, &pos, u':') ||
        !ReadNumber(s, &pos, 2, &t.minute)) {
      return false;
    }
    // Seconds are optional; whatever follows the minutes must be ":S", and nothing may come after
    // it. Example: "2024/1/5 7:03" gives 7, 3, 0.
    if (pos < s.size() && (!Expect(s, &pos, u':') || !ReadNumber(s, &pos, 2, &t.second))) {
      return false;
    }
    if (pos != s.size()) return false;
  }
  // A year under 100, such as "24-1-1", fails, and so do days past the month's end, such as Feb 29
  // in 2023.
  if (t.year < 100 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > MonthDays(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59) {
    return false;
  }
  // With out null, this only checks the text.
  if (out != nullptr) *out = t;
  return true;
}

QString StoredDateText(const DateTimeFields& t) {
  QString s;
  s.reserve(19);
  AppendPadded(&s, t.year, 4);
  s.append(u'-');
  AppendPadded(&s, t.month, 2);
  s.append(u'-');
  AppendPadded(&s, t.day, 2);
  s.append(u' ');
  AppendPadded(&s, t.hour, 2);
  s.append(u':');
  AppendPadded(&s, t.minute, 2);
  s.append(u':');
  AppendPadded(&s, t.second, 2);
  return s;
}

// Example: "dd/mm/yyyy" gives "05/01/2024", and "HH:NN" works as well, since case is ignored.
QString FormatDateTimeFields(const DateTimeFields& t, QStringView pattern) {
  QString out;
  qsizetype pos = 0;
  while (pos < pattern.size()) {
    // yyyy is tried first; a lone "y" or "yy" matches no token and is copied as is.
    if (TokenAt(pattern, pos, "yyyy")) {
      AppendPadded(&out, t.year, 4);
      pos += 4;
    } else if (TokenAt(pattern, pos, "mm")) {
      AppendPadded(&out, t.month, 2);
      pos += 2;
    } else if (TokenAt(pattern, pos, "dd")) {
      AppendPadded(&out, t.day, 2);
      pos += 2;
    } else if (TokenAt(pattern, pos, "hh")) {
      AppendPadded(&out, t.hour, 2);
      pos += 2;
    } else if (TokenAt(pattern, pos, "nn")) {
      AppendPadded(&out, t.minute, 2);
      pos += 2;
    } else if (TokenAt(pattern, pos, "ss")) {
      AppendPadded(&out, t.second, 2);
      pos += 2;
    } else {
      // Example: "mmm" writes the month and then a literal "m".
      out.append(pattern[pos++]);
    }
  }
  return out;
}
