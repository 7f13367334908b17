// The settings database's groups with their sites, as the group lists show them.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

#include "client/core/db/sql_query.h"

struct GroupSites {
  QString group;
  QStringList sites;
};

// Every group of t_groupInfo in its order, each with the sites t_groupList gives it in
// their order (none for a group without a name). Runs in the caller's statement cycle, so
// that the lists are filled after the lock is let go; a failed statement leaves its part
// empty and its box waits for the cycle's end (ExecuteLocked).
std::vector<GroupSites> ReadGroupTree(CSQLQuery& query) REQUIRES(query.SessionLock());
