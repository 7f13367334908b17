/*
 * Rewrites statements of the programs' dialect into SQLite's and registers the SQL function and
 * collation that the dialect relies on. TranslateAccessSql walks the statement once, moving one
 * position forward through the small scanners below. It copies quoted runs untouched and rewrites
 * date literals and COUNTER as it goes. InstallAccessFunctions must run on each connection before
 * a statement calls Format or compares by NOCASE.
 */
#include "client/core/db/access_sql.h"

#include <sqlite3.h>

#include "client/core/util/date_text.h"

namespace {

bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Copies a quoted run that starts at text[*pos] (the opening character) and ends with
// close; a doubled closing character inside stays part of the run. An unterminated run is
// copied to the end (the database reports it).
void CopyQuoted(const QString& text, qsizetype* pos, QChar close, QString* out) {
  // Scanning starts after the opening character. A doubled closing quote is skipped, so 'it''s' is
  // copied whole. For a bracketed name the first ] always ends the run.
  qsizetype i = *pos + 1;
  while (i < text.size()) {
    if (text[i] == close) {
      if (close != u']' && i + 1 < text.size() && text[i + 1] == close) {
        i += 2;
        continue;
      }
      ++i;
      out->append(QStringView(text).mid(*pos, i - *pos));
      *pos = i;
      return;
    }
    ++i;
  }
  // With no closing character the rest is copied and *pos set to the end, which ends the caller's
  // loop.
  out->append(QStringView(text).mid(*pos));
  *pos = text.size();
}

void SkipBlanks(const QString& text, qsizetype* pos) {
  while (*pos < text.size() && text[*pos].isSpace()) ++*pos;
}

// The word at *pos (letters, digits, _), moving past it.
QStringView ReadWord(const QString& text, qsizetype* pos) {
  const qsizetype start = *pos;
  while (*pos < text.size() && IsWordChar(text[*pos])) ++*pos;
  return QStringView(text).mid(start, *pos - start);
}

bool IsWord(QStringView word, const char* expected) {
  return word.compare(QLatin1StringView(expected), Qt::CaseInsensitive) == 0;
}

// After COUNTER: when "PRIMARY KEY" follows, the position after it; otherwise from.
qsizetype AfterPrimaryKey(const QString& text, qsizetype from) {
  qsizetype pos = from;
  SkipBlanks(text, &pos);
  // ReadWord returns an empty word at a non-word character, which never matches, so anything but
  // these two words leaves the position at from.
  if (!IsWord(ReadWord(text, &pos), "PRIMARY")) return from;
  SkipBlanks(text, &pos);
  if (!IsWord(ReadWord(text, &pos), "KEY")) return from;
  return pos;
}

// --- SQL functions --------------------------------------------------------------------

void FormatFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL ||
      sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  // Numbers and blobs come back as they were; only text is tried as a date.
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    sqlite3_result_value(ctx, argv[0]);
    return;
  }
  const auto* valueText = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const int valueBytes = sqlite3_value_bytes(argv[0]);
  DateTimeFields t;
  if (valueText == nullptr || !ParseDateTimeText(QString::fromUtf8(valueText, valueBytes), &t)) {
    sqlite3_result_value(ctx, argv[0]);
    return;
  }
  const auto* patternText = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
  const int patternBytes = sqlite3_value_bytes(argv[1]);
  const QByteArray result =
      FormatDateTimeFields(t, QString::fromUtf8(patternText, patternBytes)).toUtf8();
  // SQLITE_TRANSIENT makes SQLite copy the bytes, since result is freed when the function returns.
  sqlite3_result_text(ctx, result.constData(), static_cast<int>(result.size()), SQLITE_TRANSIENT);
}

// Registered for UTF-8, the databases' encoding: SQLite prefers a collation of the
// database's own encoding, so one for another encoding would leave its built-in NOCASE in
// use.
int CompareNoCase(void*, int bytes1, const void* text1, int bytes2, const void* text2) {
  const QString a = QString::fromUtf8(static_cast<const char*>(text1), bytes1);
  const QString b = QString::fromUtf8(static_cast<const char*>(text2), bytes2);
  const int c = QString::compare(a, b, Qt::CaseInsensitive);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

bool TranslateAccessSql(const QString& statement, QString* translated, QString* error) {
  QString out;
  out.reserve(statement.size() + 32);
  qsizetype pos = 0;
  // COUNTER is a type only in statements that define tables.
  qsizetype first = 0;
  SkipBlanks(statement, &first);
  const QStringView firstWord = ReadWord(statement, &first);
  const bool definesTables = IsWord(firstWord, "CREATE") || IsWord(firstWord, "ALTER");

  while (pos < statement.size()) {
    const QChar c = statement[pos];
    if (c == u'\'' || c == u'"') {
      CopyQuoted(statement, &pos, c, &out);
    } else if (c == u'[') {
      CopyQuoted(statement, &pos, u']', &out);
    } else if (c == u'#') {
      // The literal runs to the next #, and all between must parse as a date. A lone # or text
      // that is no date fails the whole statement.
      const qsizetype close = statement.indexOf(u'#', pos + 1);
      DateTimeFields t;
      if (close < 0 ||
          !ParseDateTimeText(QStringView(statement).mid(pos + 1, close - pos - 1), &t)) {
        if (error != nullptr) *error = QStringLiteral("Syntax error in date in query expression.");
        return false;
      }
      out.append(u'\'').append(StoredDateText(t)).append(u'\'');
      pos = close + 1;
    } else if ((c == u'-' && pos + 1 < statement.size() && statement[pos + 1] == u'-') ||
               (c == u'/' && pos + 1 < statement.size() && statement[pos + 1] == u'*')) {
      if (error != nullptr) *error = QStringLiteral("Comments are not accepted in a statement.");
      return false;
    } else if (IsWordChar(c)) {
      const QStringView word = ReadWord(statement, &pos);
      // A whole word is read, so COUNTERS or MY_COUNTER stay as they are. ID COUNTER PRIMARY KEY
      // becomes ID INTEGER PRIMARY KEY AUTOINCREMENT, with no doubled key.
      if (definesTables && IsWord(word, "COUNTER")) {
        out.append(QLatin1StringView("INTEGER PRIMARY KEY AUTOINCREMENT"));
        pos = AfterPrimaryKey(statement, pos);
      } else {
        out.append(word);
      }
    } else {
      out.append(c);
      ++pos;
    }
  }
  // translated is written only on success; on failure it keeps its former value.
  if (translated != nullptr) *translated = out;
  return true;
}

bool InstallAccessFunctions(sqlite3* db) {
  if (db == nullptr) return false;
  // When Format cannot be registered, the collation is not tried.
  if (sqlite3_create_function_v2(db, "Format", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                 FormatFunction, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return false;
  }
  return sqlite3_create_collation_v2(db, "NOCASE", SQLITE_UTF8, nullptr, CompareNoCase,
                                     nullptr) == SQLITE_OK;
}

QString EscapeSqlText(const QString& text) {
  QString out = text;
  // it's becomes it''s; this is fit only for a single-quoted run.
  out.replace(QStringLiteral("'"), QStringLiteral("''"));
  return out;
}
