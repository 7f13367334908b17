/*
 * Opens the two local SQLite databases by name. Both public openers hand their name to one helper,
 * which closes the old session and data source, builds the file path and binds the session.
 */
#include "client/core/db/databases.h"

#include "client/core/util/app_helpers.h"

namespace {

bool OpenLocal(const QString& name, CSession* session, CDataSource* dataSource,
               const QString& directory) {
  // The session is closed before the data source reopens, so it drops its share of the old
  // connection first.
  if (session != nullptr) session->Close();
  if (dataSource == nullptr) return false;
  dataSource->Close();
  const QString folder = directory.isEmpty() ? GetProgramDirectory() : directory;
  QString path = folder;
  // The separator is added only when missing, so both "dir" and "dir/" give "dir/name.db".
  if (!path.endsWith(u'/')) path.append(u'/');
  path.append(DatabaseFileName(name));
  if (!dataSource->Open(path)) return false;
  if (session != nullptr && !session->Open(*dataSource)) {
    dataSource->Close();
    return false;
  }
  return true;
}

}  // namespace

QString DatabaseFileName(const QString& name) { return name + QStringLiteral(".db"); }

bool OpenGroupInfoDatabase(CSession* session, CConnectionProps*, CDataSource* dataSource,
                           const QString& directory) {
  return OpenLocal(GetGroupDatabaseName(), session, dataSource, directory);
}

bool OpenEventLogDatabase(CSession* session, CConnectionProps*, CDataSource* dataSource,
                          const QString& directory) {
  return OpenLocal(GetEventLogDatabaseName(), session, dataSource, directory);
}
