/*
 * Reads the group names in one statement, then runs one statement per named group to get its
 * sites. All of them run on the caller's query, under the session lock the caller holds.
 */
#include "client/core/db/group_tree.h"

#include "client/core/db/access_sql.h"

std::vector<GroupSites> ReadGroupTree(CSQLQuery& query) {
  std::vector<GroupSites> tree;
  query.Reset();
  query.SetSQL(QStringLiteral("SELECT f_groupName FROM t_groupInfo ORDER BY f_index"));
  if (query.ExecuteLocked()) {
    QString name;
    while (query.ReadString(name)) tree.push_back({name, {}});
  }
  for (GroupSites& g : tree) {
    if (g.group.isEmpty()) continue;
    query.Reset();
    // The group name is pasted into the SQL text, so it is escaped first.
    query.SetSQL(QStringLiteral("SELECT f_siteName FROM t_groupList WHERE f_groupName = '%1' ORDER BY f_index")
                     .arg(EscapeSqlText(g.group)));
    if (query.ExecuteLocked()) {
      QString site;
      while (query.ReadString(site)) g.sites.push_back(site);
    }
  }
  query.Reset();
  return tree;
}
