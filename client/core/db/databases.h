// The two local databases and the connection sets that the programs hold.
//
// The settings database "QuelmPro_GroupInfo" and the event-log database "eventlog" are
// SQLite files with the extension ".db" in the program's folder, laid down by the
// installer (the build) from the schemas in res/db. The programs never create them.
#pragma once

#include <QString>

#include "client/core/db/connection_props.h"
#include "client/core/db/session.h"
#include "client/core/db/sql_query.h"

// The file name of a database: name + ".db".
QString DatabaseFileName(const QString& name);

// Open the settings or the event-log database of directory (the program's folder when
// directory is empty) into dataSource and, when session is not null, bind session to it.
// What the two held before is released first. False when the file is missing or is no
// database; no message is shown (the caller reports it in its own words). props is not
// used by the local databases, whose place and credentials the opener knows.
bool OpenGroupInfoDatabase(CSession* session, CConnectionProps* props, CDataSource* dataSource,
                           const QString& directory = QString());
bool OpenEventLogDatabase(CSession* session, CConnectionProps* props, CDataSource* dataSource,
                          const QString& directory = QString());

// One connection set: its properties, the data source, the session and one query bound to
// that session.
struct CConnectionSet {
  CConnectionProps props;
  CDataSource dataSource;
  CSession session;
  CSQLQuery query{&session};
};
