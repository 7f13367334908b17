// The group-management page's operations on saved sites and on groups. Each changes the
// list and the tree at once and queues the statements that make the same change in the
// settings database (and, for a site's name, in the event log); nothing is written before
// Apply.
#include <QApplication>

#include "client/core/app/yolpro_app.h"
#include "client/core/db/access_sql.h"
#include "client/core/loader/site_table.h"
#include "client/core/util/app_helpers.h"
#include "client/core/util/message_box.h"
#include "client/ui/account_login.h"
#include "client/ui/net_finder_dialog.h"
#include "client/widgets/prompter.h"
#include "client/ui/settings_dialog.h"
#include "client/ui/site_dialog.h"

namespace client {

namespace {

QString Q(const QString& text) { return EscapeSqlText(text); }

// The stored layout of a new group: identity positions, no channel on any screen.
QString IdentityPositions() {
  QString list;
  for (int i = 0; i < kScreens; ++i) list += QStringLiteral("%1§").arg(i);
  return list;
}

QString EmptyScreens() { return QStringLiteral("-1§").repeated(kScreens / 2); }

}  // namespace

// --- sites

void CTabGroupManagement::AddSite(const QString& address, int port) {
  CDlgDevice_Add dialog(m_app, CDlgDevice_Add::kAdd, this);
  dialog.SetTitle(m_app.LangText(3310, 46));
  dialog.SetExistingNames(SiteNames());
  // Prefills the address and port only when the caller supplies both a non-empty address and a
  // positive port; the login then starts as "admin", with an empty password and model index and
  // DDNS at 0.
  if (!address.isEmpty() && port > 0) {
    dialog.SetSiteFields(QString(), address, port, QStringLiteral("admin"), QString(), 0, 0);
  }
  // A cancelled dialog leaves the list, the tree and the queue untouched.
  if (RunModal(dialog) != QDialog::Accepted) return;
  const SiteEntry e = dialog.EnteredSite();
  if (SiteExists(e.name)) return;  // the dialog refuses it; the list may have changed meanwhile
  // New sites are stored with 16 channels, image 0, channel names switched on and the default
  // channel names; only the model index and the DDNS flag come from the dialog.
  const QString insert =
      QStringLiteral("INSERT INTO t_siteList (f_siteName, f_siteType, f_addr, f_id, f_pwd, f_port, f_maxCh, f_image, "
                     "f_useChannelName, f_channelName, f_useNubraDDNS) VALUES ('%1', %2, '%3', '%4', '%5', %6, 16, 0, 1, "
                     "'%7', %8)")
          .arg(Q(e.name))
          .arg(e.modelIndex)
          .arg(Q(e.address), Q(e.loginId), Q(e.password))
          .arg(e.port)
          .arg(DefaultChannelNames())
          .arg(e.ddns);
  // The statement is queued first, and only if queuing succeeds does the row appear and the page
  // become modified, so the list never shows a site that Apply would not store.
  if (!QueueAll({{Queue::Site, insert}})) return;
  QTreeWidgetItem* row = AddSiteRow(e);
  MarkModified();
  m_siteList->scrollToItem(row);
}

void CTabGroupManagement::FindSite() {
  CDlgNetFinder finder(m_app, this);
  if (RunModal(finder) != QDialog::Accepted) return;
  // The finder's result is handed on when it has an address or a nonzero port; AddSite then
  // prefills only if the address is non-empty and the port positive.
  if (!finder.ChosenAddress().isEmpty() || finder.ChosenPort() != 0) AddSite(finder.ChosenAddress(), finder.ChosenPort());
}

void CTabGroupManagement::EditSite() {
  QTreeWidgetItem* row = nullptr;
  // Takes the first selected row in list order; with several rows selected only that one is
  // edited.
  for (int i = 0; i < m_siteList->topLevelItemCount() && row == nullptr; ++i) {
    if (m_siteList->topLevelItem(i)->isSelected()) row = m_siteList->topLevelItem(i);
  }
  if (row == nullptr) return;
  // The row's text is looked up in m_sites; a row without a matching entry is left alone.
  const int index = SiteIndex(row->text(0));
  if (index < 0) return;
  // Copied so the UPDATE can find the stored row by its old name and the rename can be passed on
  // to the group tree after m_sites is overwritten.
  const SiteEntry old = m_sites[static_cast<size_t>(index)];
  CDlgDevice_Add dialog(m_app, CDlgDevice_Add::kEdit, this);
  dialog.SetExistingNames(SiteNames());
  dialog.SetSiteFields(old.name, old.address, old.port, old.loginId, old.password, old.modelIndex, old.ddns);
  if (RunModal(dialog) != QDialog::Accepted) return;
  const SiteEntry e = dialog.EnteredSite();
  // An unchanged dialog queues nothing and asks nothing.
  if (e == old) return;
  if (!AskYesNo(m_app.LangText(3307, 42) + QStringLiteral("\n\r"), GetAppTitle())) return;
  // Order: the site row first, then event rows only on a rename, then group memberships; the
  // membership statement is queued even when only other fields changed, and it then rewrites the
  // same name.
  std::vector<Pending> statements;
  statements.push_back({Queue::Site,
                        QStringLiteral("UPDATE t_siteList \t\t\t\t\t\t   SET f_siteName = '%1', f_siteType = %2, f_addr = '%3', "
                                       "f_id = '%4', f_pwd = '%5', f_port = %6, f_useNubraDDNS = %7\t\t\t\t\t\t   WHERE "
                                       "f_siteName = '%8'")
                            .arg(Q(e.name))
                            .arg(e.modelIndex)
                            .arg(Q(e.address), Q(e.loginId), Q(e.password))
                            .arg(e.port)
                            .arg(e.ddns)
                            .arg(Q(old.name))});
  if (e.name != old.name) {
    statements.push_back(
        {Queue::Event, QStringLiteral("UPDATE t_event \t\t\t\t\t\t\t\tSET f_siteName = '%1' \t\t\t\t\t\t\t\tWHERE f_siteName = '%2'")
                           .arg(Q(e.name), Q(old.name))});
  }
  statements.push_back(
      {Queue::Group, QStringLiteral("UPDATE t_groupList SET f_siteName = '%1' WHERE f_siteName = '%2'").arg(Q(e.name), Q(old.name))});
  // All statements are queued as one set; if that fails, neither the list row, m_sites nor the
  // tree changes.
  if (!QueueAll(statements)) return;
  row->setText(0, e.name);
  MarkModified();
  m_sites[static_cast<size_t>(index)] = e;
  // Mode 1 renames the matching members in every group of the tree.
  UpdateSiteInGroups(1, old.name, e.name);
}

void CTabGroupManagement::DeleteSites() {
  // One confirmation covers every selected row.
  if (!AskYesNo(m_app.LangText(3308, 43) + QStringLiteral("\n\r"), GetAppTitle())) return;
  // Copied before the loop because each row is deleted inside it.
  const QList<QTreeWidgetItem*> selected = m_siteList->selectedItems();
  for (QTreeWidgetItem* row : selected) {
    const QString name = row->text(0);
    // Each site's three deletions are queued as one set; a set that fails to queue skips only that
    // site, which stays listed while the others go.
    if (!QueueAll({{Queue::Site, QStringLiteral("DELETE FROM t_siteList WHERE f_siteName = '%1'").arg(Q(name))},
                   {Queue::Event, QStringLiteral("DELETE FROM t_event WHERE f_siteName = '%1'").arg(Q(name))},
                   {Queue::Group, QStringLiteral("DELETE FROM t_groupList WHERE f_siteName = '%1'").arg(Q(name))}})) {
      continue;
    }
    const int index = SiteIndex(name);
    // m_sites and the list shrink together; a name missing from m_sites still loses its row.
    if (index >= 0) m_sites.erase(m_sites.begin() + index);
    delete row;
    MarkModified();
    // Mode 2 removes the site from every group.
    UpdateSiteInGroups(2, name, QString());
  }
}

// Walks every member of every group; mode 1 renames members matching oldName, any other mode
// deletes them, and each affected group is passed to TouchGroup.
void CTabGroupManagement::UpdateSiteInGroups(int mode, const QString& oldName, const QString& newName) {
  // Members are matched as the statements match them: without regard to letter case.
  for (int g = 0; g < m_tree->topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = m_tree->topLevelItem(g);
    // No increment in the header: after a deletion the next member slides into index m. For
    // example, with members A, B, C and B removed at m = 1, C becomes child 1 and is tested next.
    for (int m = 0; m < group->childCount();) {
      QTreeWidgetItem* member = group->child(m);
      if (member->text(0).compare(oldName, Qt::CaseInsensitive) != 0) {
        ++m;
        continue;
      }
      if (mode == 1) {
        member->setText(0, newName);
        ++m;
      } else {
        // The screens of the members behind it move down one site at Apply.
        if (!StoredName(group).isEmpty()) m_removals.push_back({StoredName(group), m});
        delete member;
      }
      TouchGroup(group->text(0));
      MarkModified();
    }
  }
}

// --- groups

void CTabGroupManagement::AddSitesToGroup() {
  // Each selected site row is offered to the current tree item, which must be a top-level group; a
  // member or no current item ends the loop.
  for (int i = 0; i < m_siteList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = m_siteList->topLevelItem(i);
    if (!row->isSelected()) continue;
    QTreeWidgetItem* group = m_tree->currentItem();
    if (group == nullptr || group->parent() != nullptr) return;
    // The member cap is checked per site, so sites added earlier in the loop stay when the group
    // fills part way.
    if (group->childCount() >= kMaxGroupMembers) {
      ShowMessageBox(m_app.LangText(3351, 44), GetAppTitle(), BoxIcon::Error);
      return;
    }
    bool member = false;
    // Membership is compared without regard to case; a site already in the group is skipped
    // without a message.
    for (int m = 0; m < group->childCount() && !member; ++m) {
      member = group->child(m)->text(0).compare(row->text(0), Qt::CaseInsensitive) == 0;
    }
    if (!member) AddSiteToGroupItem(row->text(0), group);
  }
  MarkModified();
}

void CTabGroupManagement::AddSiteToGroupItem(const QString& siteName, QTreeWidgetItem* group) {
  if (group == nullptr || siteName.isEmpty()) return;
  // A new member starts with connection, try-connect, stream type and I-frame all at 0.
  const QString insert = QStringLiteral("INSERT INTO t_groupList (f_groupName, f_siteName, f_connection, f_tryConnect, "
                                        "f_streamType, f_IFrame) VALUES ('%1', '%2', 0, 0, 0, 0 )")
                             .arg(Q(group->text(0)), Q(siteName));
  // On a queue failure no tree child is created.
  if (!QueueAll({{Queue::Group, insert}})) return;
  auto* member = new QTreeWidgetItem(group, QStringList{siteName});
  member->setIcon(0, m_siteIcon);
  // Expanded so the new member is visible at once.
  group->setExpanded(true);
  TouchGroup(group->text(0));
}

void CTabGroupManagement::RemoveSiteFromGroup() {
  QTreeWidgetItem* member = m_tree->currentItem();
  // Only a member (an item with a parent) can be removed; a selected group does nothing here.
  if (member == nullptr || member->parent() == nullptr) return;
  QTreeWidgetItem* group = member->parent();
  if (!QueueAll({{Queue::Group, QStringLiteral("DELETE FROM t_groupList WHERE f_groupName = '%1' AND f_siteName = '%2'")
                                    .arg(Q(group->text(0)), Q(member->text(0)))}})) {
    return;
  }
  // The index among the group's current children, taken before deletion, as UpdateSiteInGroups
  // records it.
  const int position = group->indexOfChild(member);
  if (!StoredName(group).isEmpty()) m_removals.push_back({StoredName(group), position});
  delete member;
  TouchGroup(group->text(0));
  MarkModified();
}

void CTabGroupManagement::NewGroup() {
  // The number comes from NextGroupNumber over the existing names; a result of 0 or less adds
  // nothing.
  const int n = NextGroupNumber(GroupNames(), QStringLiteral("Group"));
  if (n > 0) AddGroupItem(QStringLiteral("Group_%1").arg(n));
}

QTreeWidgetItem* CTabGroupManagement::AddGroupItem(const QString& name) {
  if (name.isEmpty()) return nullptr;
  // The message depends on the reason: a name already in use gets one text and an invalid name
  // another, and FindGroup is asked again to choose which.
  if (!IsValidGroupName(name) || FindGroup(name) != nullptr) {
    ShowMessageBox(m_app.LangText(FindGroup(name) != nullptr ? 3382 : 3380, FindGroup(name) != nullptr ? 134 : 133),
                   GetAppTitle(), BoxIcon::Error);
    return nullptr;
  }
  // A new group is stored as not connected, with first position 0, split mode 64, identity screen
  // positions and two empty connected-position lists.
  const QString insert = QStringLiteral("INSERT INTO t_groupInfo (f_groupName, f_connected, f_firstPos, f_splitMode, "
                                        "f_screenPos, f_connectedPos_1, f_connectedPos_2) \t\t\t\t   VALUES ('%1', 0, 0, "
                                        "64, '%2', '%3', '%4')")
                             .arg(Q(name), IdentityPositions(), EmptyScreens(), EmptyScreens());
  if (!QueueAll({{Queue::Group, insert}})) return nullptr;
  // m_renaming is true only while the item is created and named, as in FinishRename around its
  // text change.
  m_renaming = true;
  auto* group = new QTreeWidgetItem(m_tree, QStringList{name});
  group->setIcon(0, m_groupIcon);
  // The name is also kept under Qt::UserRole; the editable flag lets RenameGroup open the in-place
  // editor.
  group->setData(0, Qt::UserRole, name);
  group->setFlags(group->flags() | Qt::ItemIsEditable);
  m_renaming = false;
  MarkModified();
  m_tree->scrollToItem(group);
  // Making it current means AddSitesToGroup targets the new group next.
  m_tree->setCurrentItem(group);
  return group;
}

void CTabGroupManagement::RenameGroup() {
  QTreeWidgetItem* item = m_tree->currentItem();
  if (item == nullptr || item->parent() != nullptr) return;
  // A group shown on a monitor cannot be renamed; DeleteGroup makes the same check.
  if (ShownOnMonitor(item->text(0))) {
    ShowMessageBox(m_app.LangText(3454, 178), GetAppTitle(), BoxIcon::Error);
    return;
  }
  // Opens the in-place editor; the edited text arrives in FinishRename.
  m_tree->editItem(item, 0);
}

void CTabGroupManagement::FinishRename(QTreeWidgetItem* item, const QString& newName) {
  // Members and empty names are ignored.
  if (item == nullptr || item->parent() != nullptr || newName.isEmpty()) return;
  const QString oldName = item->text(0);
  // A name that another group has (without regard to case, as the database compares
  // names) is refused and the operator told; the group's own name in other letter case is a
  // rename.
  if (newName == oldName) return;
  QTreeWidgetItem* same = FindGroup(newName);
  if (same != nullptr && same != item) {
    ShowMessageBox(m_app.LangText(3382, 134), GetAppTitle(), BoxIcon::Error);
    return;
  }
  // Validity is tested after the duplicate check, so a name that is both taken and invalid gets
  // the duplicate message.
  if (!IsValidGroupName(newName)) {
    ShowMessageBox(m_app.LangText(3380, 133), GetAppTitle(), BoxIcon::Error);
    return;
  }
  // Both tables are renamed as one set, member rows first; if queuing fails the item keeps its old
  // text.
  if (!QueueAll({{Queue::Group, QStringLiteral("UPDATE t_groupList SET f_groupName = '%1' WHERE f_groupName = '%2'")
                                    .arg(Q(newName), Q(oldName))},
                 {Queue::Group, QStringLiteral("UPDATE t_groupInfo SET f_groupName = '%1' WHERE f_groupName = '%2'")
                                    .arg(Q(newName), Q(oldName))}})) {
    return;
  }
  m_renaming = true;
  item->setText(0, newName);
  item->setData(0, Qt::UserRole, newName);
  m_renaming = false;
  // TouchGroup is given the name the group had before the rename.
  TouchGroup(oldName);
  MarkModified();
}

void CTabGroupManagement::DeleteGroup() {
  QTreeWidgetItem* item = m_tree->currentItem();
  if (item == nullptr || item->parent() != nullptr) return;
  const QString name = item->text(0);
  if (ShownOnMonitor(name)) {
    ShowMessageBox(m_app.LangText(3454, 178), GetAppTitle(), BoxIcon::Error);
    return;
  }
  // The confirmation comes after the monitor check, so a group on a monitor is refused without
  // asking.
  if (!AskYesNo(m_app.LangText(3309, 45) + QStringLiteral("\n\r"), GetAppTitle())) return;
  // Info and member rows are queued together; on failure the item stays in the tree.
  if (!QueueAll({{Queue::Group, QStringLiteral("DELETE FROM t_groupInfo WHERE f_groupName = '%1'").arg(Q(name))},
                 {Queue::Group, QStringLiteral("DELETE FROM t_groupList WHERE f_groupName = '%1'").arg(Q(name))}})) {
    return;
  }
  // The group's stored layout goes with it.
  const QString stored = StoredName(item);
  // Removals recorded for this group are dropped; an item whose stored name is empty drops none.
  std::erase_if(m_removals, [&](const MemberRemoval& r) { return !stored.isEmpty() && r.group == stored; });
  delete item;
  // Uses the name copied before the item was deleted.
  TouchGroup(name);
  MarkModified();
}

void CTabGroupManagement::ImportAccountDevices() {
  CDlgKestoLogin dialog(m_app, HashLibraryPath(), this);
  dialog.SetTitle(QStringLiteral("Kesto ") + m_app.LangText(3315, 51));
  dialog.SetExistingGroups(GroupNames());
  if (RunModal(dialog) != QDialog::Accepted) return;
  // The chosen group is created first; an invalid or duplicate name ends the import before any
  // device is looked at.
  QTreeWidgetItem* group = AddGroupItem(dialog.GetGroupName());
  if (group == nullptr) return;
  for (const AccountDevice& d : dialog.GetDevices()) {
    const QString name = d.SiteName();
    // A device whose site is already listed is only added to the group, under the name as stored
    // in m_sites.
    if (SiteExists(name)) {
      AddSiteToGroupItem(m_sites[static_cast<size_t>(SiteIndex(name))].name, group);
      continue;
    }
    // A device beyond a site's limits is left out (the login dialog has said which).
    int port = 0;
    // ImportableDevice also supplies the port used below.
    if (!ImportableDevice(d, &port, nullptr)) continue;
    SiteEntry e;
    e.name = name;
    e.address = d.Address();
    e.password = d.password;
    e.loginId = d.loginId;
    e.port = port;
    // Imported sites get model index 0 and DDNS 0, where AddSite takes both from its dialog.
    const QString insert =
        QStringLiteral("INSERT INTO t_siteList (f_siteName, f_siteType, f_addr, f_id, f_pwd, f_port, f_maxCh, f_image, "
                       "f_useChannelName, f_channelName, f_useNubraDDNS) VALUES ('%1', 0, '%2', '%3', '%4', %5, 16, 0, 1, "
                       "'%6', 0)")
            .arg(Q(e.name), Q(e.address), Q(e.loginId), Q(e.password))
            .arg(e.port)
            .arg(DefaultChannelNames());
    // A device whose texts do not fit a datagram is left out; QueueAll says so.
    if (!QueueAll({{Queue::Site, insert}})) continue;
    QTreeWidgetItem* row = AddSiteRow(e);
    MarkModified();
    m_siteList->scrollToItem(row);
    m_siteList->setCurrentItem(row);
    // Joins the group only after its row exists; AddSiteToGroupItem queues its own statement, so a
    // failure there leaves the site listed but not a member.
    AddSiteToGroupItem(name, group);
  }
}

}  // namespace client
