/*
 * Builds the folders and file names under which pictures and backups are stored, and runs the
 * temporary file that a snapshot passes through. The storage root comes from a user-scope INI
 * setting, or falls back to ~/Storage. A site name is reduced to one folder component before it is
 * appended under a kind folder. PrivateSnapshotFile makes its private folder on the first Path()
 * call, and Seal and Remove then act on the same file inside it.
 */
#include "search/core/snapshot_files.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace search {

QString StorageFolder() {
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Dravel by Halvern"),
                     QStringLiteral("Quelm Pro"));
  QString folder = settings.value(QStringLiteral("Storage/Folder")).toString();
  if (folder.isEmpty()) folder = QDir::homePath() + QStringLiteral("/Storage");
  while (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
  return folder;
}

QString SiteFolderComponent(const QString& site) {
  QString name = site;
  for (QChar& c : name)
    if (c == u'/' || c == u'\\' || c == QChar(0)) c = u'_';
  // An empty name never counts as dots only; ".." becomes "__", so the component cannot step out
  // of the kind folder.
  bool onlyDots = !name.isEmpty();
  for (QChar c : name) onlyDots = onlyDots && c == u'.';
  if (onlyDots) name.fill(u'_');
  return name;
}

QString SiteStorageFolder(const QString& kind, const QString& site) {
  QString folder = StorageFolder() + u'/' + kind;
  const QString component = SiteFolderComponent(site);
  // An empty site adds no level, giving <storage>/<kind>.
  if (!component.isEmpty()) folder += u'/' + component;
  return folder;
}

QString CaptureFileName(const SYSTEMTIME& t, bool repeatedHour) {
  QString name = QString::asprintf("%04d_%02d%02d_%02d%02d%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
                                   t.wMinute, t.wSecond);
  // Index 12 falls just after the hour digits: "2024_0302_013015" becomes "2024_0302_01'3015".
  if (repeatedHour) name.insert(12, u'\'');
  return name;
}

PrivateSnapshotFile::PrivateSnapshotFile(const QString& name) : m_name(name) {}

QString PrivateSnapshotFile::Path() {
  // If the folder is missing or no longer valid it is remade; a failure resets the pointer so that
  // the next call tries again.
  if (!m_dir || !m_dir->isValid()) {
    // QTemporaryDir makes the folder with mode 0700.
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quelm-search-XXXXXX"));
    if (!m_dir->isValid()) {
      m_dir.reset();
      return QString();
    }
  }
  return m_dir->filePath(m_name);
}

bool PrivateSnapshotFile::Seal() {
  const QString path = Path();
  if (path.isEmpty() || !QFile::exists(path)) return false;
  return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

void PrivateSnapshotFile::Remove() {
  // Unlike Seal, Remove never creates the folder.
  if (m_dir && m_dir->isValid()) QFile::remove(m_dir->filePath(m_name));
}

}  // namespace search
