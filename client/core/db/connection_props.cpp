/*
 * Loads one connection set's texts from the application settings and stores or loads six of them
 * on a data stream. Any key that is missing or empty falls back to its built-in default. Each text
 * goes out as a 32-bit unit count followed by its UTF-16 units, each XORed with kScramble. Loading
 * undoes the XOR and stops at the first short read or oversized count.
 */
#include "client/core/db/connection_props.h"

#include <QSettings>

#include "client/core/util/app_helpers.h"

namespace {

constexpr uint16_t kScramble = 0x5A;
// Upper bound on a loaded count. A larger count is taken as a broken stream before any memory is
// reserved for it.
constexpr quint32 kMaxUnits = 32767;

// An absent key and a key stored as an empty text both yield fallback, so the settings cannot
// blank a field.
QString Setting(QSettings& s, const char* key, const QString& fallback) {
  const QString value = s.value(QLatin1StringView(key)).toString();
  return value.isEmpty() ? fallback : value;
}

void WriteText(QDataStream& out, const QString& text) {
  out << static_cast<quint32>(text.size());
  for (QChar c : text) out << static_cast<quint16>(c.unicode() ^ kScramble);
}

bool ReadText(QDataStream& in, QString* text) {
  quint32 count = 0;
  in >> count;
  if (in.status() != QDataStream::Ok || count > kMaxUnits) return false;
  QString result;
  result.reserve(static_cast<qsizetype>(count));
  for (quint32 i = 0; i < count; ++i) {
    quint16 unit = 0;
    in >> unit;
    if (in.status() != QDataStream::Ok) return false;
    result.append(QChar(static_cast<char16_t>(unit ^ kScramble)));
  }
  *text = result;
  return true;
}

}  // namespace

QString CConnectionProps::DefaultServer() {
  return QStringLiteral("account.maker-service.example,53238");
}
QString CConnectionProps::DefaultCatalog() { return QStringLiteral("YolDB"); }
QString CConnectionProps::DefaultUserId() { return QStringLiteral("ZptFtsov"); }
QString CConnectionProps::DefaultPassword() { return QStringLiteral("73958146630"); }

CConnectionProps::CConnectionProps() {
  const std::unique_ptr<QSettings> s = OpenAppSettings();
  server = Setting(*s, "Account/Server", DefaultServer());
  catalog = Setting(*s, "Account/Catalog", DefaultCatalog());
  userId = Setting(*s, "Account/UserId", DefaultUserId());
  password = Setting(*s, "Account/Password", DefaultPassword());
}

bool CConnectionProps::Serialize(QDataStream& archive, bool storing) {
  // Storing and loading walk this one array, so the order on the stream is fixed here. A stream
  // must be loaded with the same order it was stored with.
  QString* const texts[6] = {&first, &catalog, &fourth, &userId, &password, &server};
  if (storing) {
    for (QString* t : texts) WriteText(archive, *t);
    return archive.status() == QDataStream::Ok;
  }
  for (QString* t : texts) {
    if (!ReadText(archive, t)) return false;
  }
  return true;
}
