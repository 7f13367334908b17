#include "client/core/app/password_mask.h"

#include <set>
#include <vector>

namespace client {

namespace {

struct Token {
  enum Kind { Word, Quoted, String, Number, Date, Punct } kind;
  qsizetype begin;
  qsizetype end;
};

bool IsWordStart(QChar c) { return c.isLetter() || c == u'_' || c.unicode() >= 0x80; }
bool IsWordChar(QChar c) { return IsWordStart(c) || c.isDigit() || c == u'$'; }

// The end (after the closing character) of the text quoted from i to the next close, a
// doubled close standing for one; -1 when it is not closed.
qsizetype ClosedAt(const QString& s, qsizetype i, QChar close, bool doubled) {
  for (qsizetype j = i + 1; j < s.size(); ++j) {
    if (s[j] != close) continue;
    if (doubled && j + 1 < s.size() && s[j + 1] == close) {
      ++j;
      continue;
    }
    return j + 1;
  }
  return -1;
}

// The statement's tokens without blanks and comments; false when a quote or a comment is
// left open.
bool Tokenize(const QString& s, std::vector<Token>* out) {
  static const char* const kTwoChars[] = {"==", "!=", "<>", "<=", ">=", "||", "<<", ">>"};
  qsizetype i = 0;
  while (i < s.size()) {
    const QChar c = s[i];
    qsizetype end = i + 1;
    Token::Kind kind = Token::Punct;
    if (c.isSpace()) {
      ++i;
      continue;
    }
    if (c == u'-' && i + 1 < s.size() && s[i + 1] == u'-') {
      while (i < s.size() && s[i] != u'\n') ++i;
      continue;
    }
    if (c == u'/' && i + 1 < s.size() && s[i + 1] == u'*') {
      const qsizetype close = s.indexOf(QStringLiteral("*/"), i + 2);
      if (close < 0) return false;
      i = close + 2;
      continue;
    }
    if ((c == u'x' || c == u'X') && i + 1 < s.size() && s[i + 1] == u'\'') {
      end = ClosedAt(s, i + 1, u'\'', false);
      kind = Token::String;
    } else if (IsWordStart(c)) {
      while (end < s.size() && IsWordChar(s[end])) ++end;
      kind = Token::Word;
    } else if (c.isDigit() || (c == u'.' && i + 1 < s.size() && s[i + 1].isDigit())) {
      while (end < s.size() && (s[end].isLetterOrNumber() || s[end] == u'.' ||
                                ((s[end] == u'+' || s[end] == u'-') && (s[end - 1] == u'e' || s[end - 1] == u'E')))) {
        ++end;
      }
      kind = Token::Number;
    } else if (c == u'\'') {
      end = ClosedAt(s, i, u'\'', true);
      kind = Token::String;
    } else if (c == u'"' || c == u'`') {
      end = ClosedAt(s, i, c, true);
      kind = Token::Quoted;
    } else if (c == u'[') {
      end = ClosedAt(s, i, u']', false);
      kind = Token::Quoted;
    } else if (c == u'#' && s.indexOf(u'#', i + 1) > i) {
      end = s.indexOf(u'#', i + 1) + 1;
      kind = Token::Date;
    } else {
      for (const char* two : kTwoChars) {
        if (s.mid(i, 2) == QLatin1StringView(two)) end = i + 2;
      }
    }
    if (end < 0) return false;
    out->push_back(Token{kind, i, end});
    i = end;
  }
  return true;
}

// Words that are part of an expression's grammar, not a value.
bool IsKeyword(const QString& upper) {
  static const std::set<QString> kWords = {
      QStringLiteral("AND"),     QStringLiteral("OR"),    QStringLiteral("NOT"),     QStringLiteral("NULL"),
      QStringLiteral("IS"),      QStringLiteral("IN"),    QStringLiteral("LIKE"),    QStringLiteral("GLOB"),
      QStringLiteral("REGEXP"),  QStringLiteral("MATCH"), QStringLiteral("BETWEEN"), QStringLiteral("ESCAPE"),
      QStringLiteral("COLLATE"), QStringLiteral("SELECT"), QStringLiteral("FROM"),   QStringLiteral("WHERE"),
      QStringLiteral("SET"),     QStringLiteral("VALUES"), QStringLiteral("CASE"),   QStringLiteral("WHEN"),
      QStringLiteral("THEN"),    QStringLiteral("ELSE"),  QStringLiteral("END"),     QStringLiteral("EXISTS"),
      QStringLiteral("DISTINCT"), QStringLiteral("ORDER"), QStringLiteral("GROUP"),  QStringLiteral("BY"),
      QStringLiteral("LIMIT"),   QStringLiteral("RETURNING"), QStringLiteral("ON"),  QStringLiteral("DO"),
      QStringLiteral("UPDATE"),  QStringLiteral("DEFAULT")};
  return kWords.count(upper) != 0;
}

class Masker {
 public:
  explicit Masker(const QString& sql) : s_(sql) {}

  QString Run() {
    if (!Tokenize(s_, &t_)) return MaskUnread();
    bool unexplained = false;
    for (size_t i = 0; i < t_.size(); ++i) {
      if (IsPasswordColumn(i) && !MaskAround(i)) unexplained = true;
    }
    if (unexplained || WholeSiteRows()) MaskAllValues();
    QString out;
    qsizetype at = 0;
    for (size_t i : masked_) {
      out += s_.mid(at, t_[i].begin - at) + QStringLiteral("'***'");
      at = t_[i].end;
    }
    return out + s_.mid(at);
  }

 private:
  QString Text(size_t i) const { return s_.mid(t_[i].begin, t_[i].end - t_[i].begin); }
  QString Upper(size_t i) const { return i < t_.size() && t_[i].kind == Token::Word ? Text(i).toUpper() : QString(); }
  bool IsPunct(size_t i, const char* p) const {
    return i < t_.size() && t_[i].kind == Token::Punct && Text(i) == QLatin1StringView(p);
  }
  // The name an identifier token stands for.
  QString Name(size_t i) const {
    const QString text = Text(i);
    if (t_[i].kind == Token::Word) return text;
    if (t_[i].kind != Token::Quoted || text.size() < 2) return QString();
    QString inner = text.mid(1, text.size() - 2);
    if (text[0] != u'[') inner.replace(QString(2, text[0]), QString(text[0]));
    return inner;
  }
  bool IsPasswordColumn(size_t i) const {
    return (t_[i].kind == Token::Word || t_[i].kind == Token::Quoted) &&
           Name(i).compare(QLatin1StringView("f_pwd"), Qt::CaseInsensitive) == 0;
  }
  bool IsValue(size_t i) const {
    if (i >= t_.size()) return false;
    switch (t_[i].kind) {
      case Token::String:
      case Token::Number:
      case Token::Date:
      case Token::Quoted:
        return true;
      case Token::Word:
        return !IsKeyword(Upper(i)) && !IsPunct(i + 1, "(");
      case Token::Punct:
        return false;
    }
    return false;
  }
  static bool IsComparison(const QString& p) {
    for (const char* op : {"=", "==", "!=", "<>", "<", "<=", ">", ">="}) {
      if (p == QLatin1StringView(op)) return true;
    }
    return false;
  }
  static bool IsBinary(const QString& p) {
    for (const char* op : {"||", "+", "-", "*", "/", "%", "&", "|", "<<", ">>"}) {
      if (p == QLatin1StringView(op)) return true;
    }
    return false;
  }
  void Mask(size_t i) { masked_.insert(i); }
  void MaskValues(size_t from, size_t to) {
    for (size_t i = from; i < to && i < t_.size(); ++i) {
      if (IsValue(i)) Mask(i);
    }
  }

  // The token that closes the parenthesis opened at i (t_.size() when none does).
  size_t Closing(size_t i) const {
    int depth = 0;
    for (size_t j = i; j < t_.size(); ++j) {
      if (IsPunct(j, "(")) ++depth;
      if (IsPunct(j, ")") && --depth == 0) return j;
    }
    return t_.size();
  }
  // The token that opens the parenthesis closed at i (npos when none does).
  size_t Opening(size_t i) const {
    int depth = 0;
    for (size_t j = i + 1; j-- > 0;) {
      if (IsPunct(j, ")")) ++depth;
      if (IsPunct(j, "(") && --depth == 0) return j;
    }
    return npos;
  }

  // Masks the operand that starts at i; the token after it.
  size_t OperandForward(size_t i, bool between) {
    for (;;) {
      while (i < t_.size() && ((t_[i].kind == Token::Punct && (Text(i) == u'-' || Text(i) == u'+' || Text(i) == u'~')) ||
                               Upper(i) == QLatin1StringView("NOT"))) {
        ++i;
      }
      if (IsPunct(i, "(") || (i < t_.size() && t_[i].kind == Token::Word && IsPunct(i + 1, "("))) {
        const size_t open = IsPunct(i, "(") ? i : i + 1;
        const size_t close = Closing(open);
        MaskValues(open + 1, close);
        i = close + 1;
      } else if (IsValue(i)) {
        Mask(i++);
      } else {
        return i;
      }
      if (i < t_.size() && t_[i].kind == Token::Punct && IsBinary(Text(i))) {
        ++i;
      } else if (between && Upper(i) == QLatin1StringView("AND")) {
        between = false;
        ++i;
      } else {
        return i;
      }
    }
  }

  // Masks the operand that ends at i.
  void OperandBackward(size_t i) {
    for (;;) {
      if (i == npos) return;
      if (IsPunct(i, ")")) {
        const size_t open = Opening(i);
        if (open == npos) return;
        MaskValues(open + 1, i);
        i = open == 0 ? npos : open - 1;
        if (i != npos && t_[i].kind == Token::Word && !IsKeyword(Upper(i))) i = i == 0 ? npos : i - 1;
      } else if (IsValue(i)) {
        Mask(i);
        i = i == 0 ? npos : i - 1;
      } else {
        return;
      }
      if (i == npos || t_[i].kind != Token::Punct || !IsBinary(Text(i))) return;
      i = i == 0 ? npos : i - 1;
    }
  }

  // After an operand ending before i: a comparison operator, the token after it, and
  // whether it is BETWEEN; 0 when none stands there.
  size_t ComparisonAfter(size_t i, bool* between) const {
    *between = false;
    if (i < t_.size() && t_[i].kind == Token::Punct && IsComparison(Text(i))) return i + 1;
    size_t j = i;
    if (Upper(j) == QLatin1StringView("IS")) {
      ++j;
      if (Upper(j) == QLatin1StringView("NOT")) ++j;
      return j;
    }
    if (Upper(j) == QLatin1StringView("NOT")) ++j;
    const QString word = Upper(j);
    if (word == QLatin1StringView("BETWEEN")) *between = true;
    for (const char* op : {"LIKE", "GLOB", "REGEXP", "MATCH", "IN", "BETWEEN"}) {
      if (word == QLatin1StringView(op)) return j + 1;
    }
    return 0;
  }

  // A comparison operator that ends at i: true, with *operandEnd the token before it
  // (npos when it stands first).
  bool ComparisonBefore(size_t i, size_t* operandEnd) const {
    if (i == npos) return false;
    size_t j = i;
    if (t_[j].kind != Token::Punct || !IsComparison(Text(j))) {
      if (Upper(j) == QLatin1StringView("NOT") && j > 0 && Upper(j - 1) == QLatin1StringView("IS")) --j;
      bool word = false;
      for (const char* op : {"IS", "LIKE", "GLOB", "REGEXP", "MATCH"}) word = word || Upper(j) == QLatin1StringView(op);
      if (!word) return false;
      if (j > 0 && Upper(j - 1) == QLatin1StringView("NOT")) --j;
    }
    *operandEnd = j == 0 ? npos : j - 1;
    return true;
  }

  // The values of the column at place of a row (a parenthesised list at open).
  void MaskRowItem(size_t open, int place) {
    const size_t close = Closing(open);
    if (Upper(open + 1) == QLatin1StringView("SELECT")) {
      MaskValues(open + 1, close);
      return;
    }
    int item = 0;
    int depth = 0;
    size_t from = open + 1;
    for (size_t j = open + 1; j <= close && j < t_.size() + 1; ++j) {
      const bool end = j == close || j == t_.size();
      if (!end && IsPunct(j, "(")) ++depth;
      if (!end && IsPunct(j, ")")) --depth;
      if (end || (depth == 0 && IsPunct(j, ","))) {
        if (item == place) {
          MaskValues(from, j);
          return;
        }
        ++item;
        from = j + 1;
      }
      if (end) break;
    }
    MaskValues(open + 1, close);  // fewer values than columns: all of them
  }

  // f_pwd as one of a parenthesised list of columns: an INSERT's column list followed by
  // its rows, or a row value compared with or assigned another.
  bool MaskListPlace(size_t i) {
    int depth = 0;
    int place = 0;
    size_t open = npos;
    for (size_t j = i; j-- > 0;) {
      if (IsPunct(j, ")")) ++depth;
      if (IsPunct(j, "(")) {
        if (depth == 0) {
          open = j;
          break;
        }
        --depth;
      }
      if (depth == 0 && IsPunct(j, ",")) ++place;
    }
    if (open == npos) return false;
    const size_t close = Closing(open);
    if (close >= t_.size()) return false;
    size_t next = close + 1;
    if (Upper(next) == QLatin1StringView("VALUES")) {
      for (size_t row = next + 1; IsPunct(row, "(");) {
        MaskRowItem(row, place);
        const size_t end = Closing(row);
        if (!IsPunct(end + 1, ",")) break;
        row = end + 2;
      }
      return true;
    }
    if (Upper(next) == QLatin1StringView("SELECT")) {
      MaskValues(next, t_.size());
      return true;
    }
    bool between = false;
    next = ComparisonAfter(next, &between);
    if (next == 0) return false;
    if (IsPunct(next, "(")) {
      MaskRowItem(next, place);
    } else {
      OperandForward(next, between);
    }
    return true;
  }

  // Masks the value that f_pwd at i is given or compared with; false when f_pwd stands in
  // no such place.
  bool MaskAround(size_t i) {
    bool done = false;
    size_t first = i;
    if (first > 1 && IsPunct(first - 1, ".")) first -= 2;  // its table's name before it
    // Parentheses around the column alone: "(f_pwd) = ...".
    size_t wrapped = 0;
    while (wrapped < first && IsPunct(first - 1 - wrapped, "(") && IsPunct(i + 1 + wrapped, ")")) ++wrapped;
    bool between = false;
    const size_t operand = ComparisonAfter(i + 1 + wrapped, &between);
    if (operand != 0) {
      OperandForward(operand, between);
      done = true;
    }
    const size_t before = first - wrapped;
    size_t operandEnd = npos;
    if (before > 0 && ComparisonBefore(before - 1, &operandEnd)) {
      OperandBackward(operandEnd);
      done = true;
    }
    if (MaskListPlace(i)) done = true;
    return done;
  }

  // An INSERT into t_siteList without a column list gives every column by its place.
  bool WholeSiteRows() const {
    for (size_t i = 0; i + 1 < t_.size(); ++i) {
      if (Upper(i) != QLatin1StringView("INTO")) continue;
      size_t table = i + 1;
      while (IsPunct(table + 1, ".")) table += 2;
      if (table >= t_.size() || Name(table).compare(QLatin1StringView("t_siteList"), Qt::CaseInsensitive) != 0) {
        return false;
      }
      return !IsPunct(table + 1, "(");
    }
    return false;
  }

  // Every value of the statement: its texts, numbers and dates, and its quoted names but
  // those of tables (a double-quoted text may be a value).
  void MaskAllValues() {
    for (size_t i = 0; i < t_.size(); ++i) {
      const Token::Kind k = t_[i].kind;
      if (k == Token::String || k == Token::Number || k == Token::Date) Mask(i);
      if (k != Token::Quoted || IsPunct(i + 1, ".")) continue;
      const QString before = i == 0 ? QString() : Upper(i - 1);
      if (before != QLatin1StringView("INTO") && before != QLatin1StringView("UPDATE") &&
          before != QLatin1StringView("FROM") && !IsPunct(i - 1, ".")) {
        Mask(i);
      }
    }
  }

  // A statement that cannot be read: every quoted text (all that follows a quote left
  // open) and every number masked.
  QString MaskUnread() const {
    QString out;
    for (qsizetype i = 0; i < s_.size();) {
      const QChar c = s_[i];
      const bool quote = c == u'\'' || c == u'"' || c == u'`' || c == u'[';
      const bool number = c.isDigit() && (i == 0 || !IsWordChar(s_[i - 1]));
      if (!quote && !number) {
        out.append(c);
        ++i;
        continue;
      }
      out.append(QStringLiteral("'***'"));
      qsizetype end;
      if (number) {
        end = i;
        while (end < s_.size() && (s_[end].isLetterOrNumber() || s_[end] == u'.')) ++end;
      } else {
        end = ClosedAt(s_, i, c == u'[' ? QChar(u']') : c, c != u'[');
      }
      if (end < 0) break;
      i = end;
    }
    return out;
  }

  static constexpr size_t npos = static_cast<size_t>(-1);
  const QString& s_;
  std::vector<Token> t_;
  std::set<size_t> masked_;
};

}  // namespace

QString MaskPasswordForLog(const QString& sql) {
  if (!sql.contains(QLatin1StringView("f_pwd"), Qt::CaseInsensitive) &&
      !sql.contains(QLatin1StringView("t_siteList"), Qt::CaseInsensitive)) {
    return sql;
  }
  return Masker(sql).Run();
}

}  // namespace client
