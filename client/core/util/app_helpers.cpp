/*
 * Gives the application's fixed names, settings store, program and documents directories,
 * directory creation, the site-name check and the debug log output. The functions keep no state
 * between calls.
 */
#include "client/core/util/app_helpers.h"

#include <QLoggingCategory>
#include <QStandardPaths>

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <system_error>

// A rule's last part names the message type: "vms.client.debug=true" turns on the debug
// messages of "vms.client" (a category named "vms.client.debug" would need
// "vms.client.debug.debug=true").
Q_LOGGING_CATEGORY(lcClientDebug, "vms.client", QtWarningMsg)

namespace {

constexpr int kMaxPathChars = 259;

bool IsSeparator(QChar c) { return c == u'\\' || c == u'/'; }

}  // namespace

QString GetAppTitle() { return QStringLiteral("Quelm Pro"); }
QString GetGroupDatabaseName() { return QStringLiteral("QuelmPro_GroupInfo"); }
QString GetEventLogDatabaseName() { return QStringLiteral("eventlog"); }
std::unique_ptr<QSettings> OpenAppSettings() {
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Dravel by Halvern"),
                                     GetAppTitle());
}

QString GetDdnsDomainSuffix() { return QStringLiteral(".maker-ddns.example"); }
QString GetDefaultModelName() { return QStringLiteral("Tarvo Series"); }
QString GetSearchProgramFileName() { return QStringLiteral("QuelmPro_Search.exe"); }
QString GetSubProgramName() { return QStringLiteral("Quelm Pro_Sub"); }

// Resolves the running executable through /proc/self/exe and strips the file name. Example:
// "/opt/x/bin/app" gives "/opt/x/bin". A failed lookup, a path with no slash or a file directly
// under the root gives "/".
QString GetProgramDirectory() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return QStringLiteral("/");
  const QString path = QString::fromStdString(exe.string());
  const qsizetype cut = path.lastIndexOf(u'/');
  if (cut <= 0) return QStringLiteral("/");
  return path.left(cut);
}

// On false, path keeps whatever it held before.
bool GetMyDocumentsPath(QString& path) {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (documents.isEmpty()) return false;
  path = documents;
  return true;
}

// Only characters up to the first 259 are looked at. Each prefix that ends just before a separator
// becomes one mkdir call, so "a/b/c" creates "a" and "a/b" but not "a/b/c". Failures, such as a
// folder that already exists, are ignored.
void CreateNestedDirectories(const QString& path) {
  const QString text = path.left(kMaxPathChars);
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!IsSeparator(text[i])) continue;
    // A separator right after a colon ends a drive prefix, not a folder, so no folder is created
    // for it.
    if (i > 0 && text[i - 1] == u':') continue;
    if (i == 0) continue;  // the root itself
    QString folder = text.left(i);
    folder.replace(u'\\', u'/');
    ::mkdir(folder.toLocal8Bit().constData(), 0777);
  }
}

// A name containing the separator would split in two when read back with NextListItem. The byte
// limit counts UTF-8 bytes, not characters.
bool IsValidSiteName(const QString& name) {
  return !name.isEmpty() && !name.contains(QChar(kListSeparator)) && name.toUtf8().size() <= kMaxSiteNameBytes;
}

// Passing the text as a "%s" argument keeps percent signs in it from being read as format
// directives. The category's default threshold is warning, so nothing is written unless a logging
// rule turns on its debug messages.
void WriteDebugText(const QString& text) {
  qCDebug(lcClientDebug, "%s", qUtf8Printable(text));
}
