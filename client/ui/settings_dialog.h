// The settings dialog and its one page, "Group Management": every saved site beside every
// group with its member sites. Each edit shows at once in the two lists and is queued as a
// statement; nothing is written while editing. Apply sends the queues over the client's
// bus, one datagram per statement (group statements, then site statements, then event-log
// statements), and the frame runs them on the UI thread as they arrive. The page reads the
// settings database itself but never writes it.
//
// Names: sites and groups are found by name in every statement, and the database compares
// names without regard to letter case, so the page does too: two sites or two groups whose
// names differ only in case are refused. A statement that would not fit one bus datagram
// is refused with a message when the edit is made, never queued.
#pragma once

#include <QFont>
#include <QIcon>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>

#include <deque>
#include <utility>
#include <vector>

#include "client/core/util/app_helpers.h"
#include "client/widgets/skin_dialog.h"

class CSession;
class CSQLQuery;

namespace client {

class CYolProApp;
class CLoadDB;
class CDlgVmsSettings;

inline constexpr int IDD_VMS_SETTINGS = 846;
inline constexpr int IDD_TAB_GROUP_MANAGEMENT = 847;

// Command ids of the page's buttons and menus.
enum GroupManagementCommand {
  kCmdSiteNew = 474,
  kCmdSiteEdit = 475,
  kCmdSiteDelete = 483,
  kCmdSiteFind = 533,
  kCmdAddToGroup = 454,
  kCmdRemoveFromGroup = 469,
  kCmdGroupNew = 478,
  kCmdGroupRename = 458,
  kCmdGroupDelete = 456,
  kCmdApply = 479,
  kCmdAccountImport = 536,
  kCmdMenuSiteNew = 32798,
  kCmdMenuSiteEdit = 32799,
  kCmdMenuSiteDelete = 32797,
  kCmdMenuGroupNew = 32804,
  kCmdMenuGroupRename = 32803,
  kCmdMenuGroupDelete = 32805,
  kCmdMenuGroupConnect = 32806,
};

// The page's record of one saved site, one per row of the site list, in its order.
struct SiteEntry {
  QString name;
  QString address;
  QString password;
  QString loginId;
  int modelIndex = 0;
  int port = 0;
  int ddns = 0;

  bool operator==(const SiteEntry&) const = default;
};

// A member taken out of a group before Apply: its group (as the database names it) and the
// member's position in the group at that moment.
struct MemberRemoval {
  QString group;
  int position = 0;
};

// Limits of the texts the page writes. A site name is shown in 20 characters (and is a
// valid site name, IsValidSiteName); the device login carries 20 bytes of login id and of
// password. A group name holds no list separator and stays short enough that its longest
// statement fits one datagram.
inline constexpr int kMaxSiteNameChars = 20;
inline constexpr int kMaxLoginBytes = 20;
inline constexpr int kMaxAddressChars = 50;
inline constexpr int kMaxGroupNameBytes = 100;
inline constexpr int kMaxGroupMembers = 64;

// The limit of a site's fields that a site breaks (None: it may be saved): the address
// (without the DDNS domain suffix) at most kMaxAddressChars and not empty, the port a
// number 1..65535, the login id and the password at most kMaxLoginBytes each. The site
// dialog and the account import hold the same limits; *port receives the port's value.
enum class SiteFieldFault { None, Address, Port, Login };
SiteFieldFault CheckSiteFields(const QString& address, const QString& portText, const QString& loginId,
                               const QString& password, int* port);

// The sixteen default channel names of a new site.
QString DefaultChannelNames();
// The longest a statement may be: its datagram prefix and the statement in UTF-8.
bool FitsOneDatagram(const QString& prefix, const QString& statement);
// True for a group name the page may write: not empty, no "§", at most kMaxGroupNameBytes.
bool IsValidGroupName(const QString& name);
// The largest number n of a group text holding prefix + "_" in any letter case (read
// after its first prefix + 1 characters, 0 when no number starts there), plus 1; 1 when
// none holds it.
int NextGroupNumber(const QStringList& groupNames, const QString& prefix);
// A stored screen list rewritten for removals in order: an entry site*100+channel of a
// removed position becomes -1, entries of later sites move down one site. Items are "%d§".
QString RewriteScreenList(const QString& list, const std::vector<int>& removedPositions);
int32_t RewriteScreenEntry(int32_t entry, const std::vector<int>& removedPositions);

class CTabGroupManagement : public QWidget {
 public:
  // monitorGroups: the groups the three secondary monitors show ("" for a free slot).
  CTabGroupManagement(CYolProApp& app, CSession* settings, CLoadDB* siteTable,
                      const QString (&monitorGroups)[3], QWidget* parent = nullptr);
  ~CTabGroupManagement() override;

  void SetOwner(CDlgVmsSettings* owner) { m_owner = owner; }
  // Fills the list and the tree from the database and selects the first group.
  void LoadSitesAndGroups();
  // A command of a button or a menu.
  void OnCommand(int id);

  // Apply: the layout rewrites, then the queues in their order.
  void ApplyGroupChanges();
  void RewriteStoredLayouts();
  // Marks the selected group as the shown one and closes the dialog.
  void ConnectGroup();

  // --- site operations
  void AddSite(const QString& address, int port);
  void FindSite();
  void EditSite();
  void DeleteSites();
  void UpdateSiteInGroups(int mode, const QString& oldName, const QString& newName);

  // --- group operations
  void AddSitesToGroup();
  void RemoveSiteFromGroup();
  void NewGroup();
  QTreeWidgetItem* AddGroupItem(const QString& name);
  void AddSiteToGroupItem(const QString& siteName, QTreeWidgetItem* group);
  void RenameGroup();
  // The end of a label edit of item with text newName.
  void FinishRename(QTreeWidgetItem* item, const QString& newName);
  void DeleteGroup();
  // The account import (command 536).
  void ImportAccountDevices();

  // --- state read by the dialog, the frame and the tests
  bool Modified() const { return m_modified; }
  bool ConnectRequested() const { return m_connectRequested; }
  QStringList GetChangedGroups() const { return m_changedGroups; }
  // Whether an Apply has sent anything, and the changed groups as they stood at the last
  // such Apply: what the databases and the shown group's screen map hold even when the
  // edits made after it are dropped.
  bool Applied() const { return m_applied; }
  QStringList GetAppliedGroups() const { return m_appliedGroups; }
  bool HasQueuedSiteOrGroupStatements() const { return !m_siteQueue.empty() || !m_groupQueue.empty(); }
  const std::deque<QString>& SiteQueue() const { return m_siteQueue; }
  const std::deque<QString>& GroupQueue() const { return m_groupQueue; }
  const std::deque<QString>& EventQueue() const { return m_eventQueue; }
  const std::vector<SiteEntry>& Sites() const { return m_sites; }
  QTreeWidget* SiteList() const { return m_siteList; }
  QTreeWidget* GroupTree() const { return m_tree; }
  QPushButton* ApplyButton() const { return m_apply; }
  QStringList GroupNames() const;
  // The group item of a name (without regard to case), or nullptr.
  QTreeWidgetItem* FindGroup(const QString& name) const;

 private:
  enum class Queue { Site, Group, Event };
  struct Pending {
    Queue queue;
    QString statement;
  };
  // Queues every statement when all of them fit a datagram; otherwise shows why and queues
  // nothing.
  bool QueueAll(const std::vector<Pending>& statements);
  void MarkModified();
  void TouchGroup(const QString& name);
  void SendStatement(const QString& prefix, const QString& statement);
  bool ShownOnMonitor(const QString& group) const;
  int SiteIndex(const QString& name) const;  // without regard to case; -1 when none
  bool SiteExists(const QString& name) const { return SiteIndex(name) >= 0; }
  QStringList SiteNames() const;
  QTreeWidgetItem* AddSiteRow(const SiteEntry& entry);
  // The name the database holds for a group item (empty for a group made on this page).
  static QString StoredName(const QTreeWidgetItem* group);
  void ShowSiteMenu(const QPoint& pos);
  void ShowGroupMenu(const QPoint& pos);

  CYolProApp& m_app;
  CSQLQuery* m_query;
  CLoadDB* m_siteTable;
  QString m_monitors[3];
  CDlgVmsSettings* m_owner = nullptr;
  QTreeWidget* m_siteList;
  QTreeWidget* m_tree;
  QPushButton* m_apply = nullptr;
  QIcon m_groupIcon;
  QIcon m_siteIcon;
  std::vector<SiteEntry> m_sites;
  std::deque<QString> m_siteQueue;
  std::deque<QString> m_groupQueue;
  std::deque<QString> m_eventQueue;
  bool m_modified = false;
  bool m_connectRequested = false;
  bool m_renaming = false;
  bool m_applied = false;
  QStringList m_changedGroups;
  QStringList m_appliedGroups;
  std::vector<MemberRemoval> m_removals;
};

class CDlgVmsSettings : public CSkinDlg {
 public:
  CDlgVmsSettings(CYolProApp& app, CSession* settings, CLoadDB* siteTable, const QString (&monitorGroups)[3],
                  QWidget* parent = nullptr);

  CTabGroupManagement* Page() const { return m_page; }
  // The changed groups; when the operator dropped the pending edits, those of what was
  // applied before.
  QStringList GetChangedGroups() const { return m_dropped ? m_page->GetAppliedGroups() : m_page->GetChangedGroups(); }
  // Set as the dialog closes: the page's modified flag; when the operator dropped the
  // pending edits, whether an earlier Apply sent anything (what was applied is shown).
  bool Result() const { return m_result; }
  bool ConnectRequested() const { return m_page->ConnectRequested(); }
  // Close, the skin's close button and ConnectGroup: asks whether to apply pending edits.
  void CloseDialog();

 protected:
  void OnCancel() override;
  void keyPressEvent(QKeyEvent* event) override;
  // Closed by the window manager (Alt+F4, the title bar): as Close.
  void closeEvent(QCloseEvent* event) override;

 private:
  CYolProApp& m_app;
  QTabWidget* m_tabs;
  CTabGroupManagement* m_page;
  bool m_result = false;
  bool m_dropped = false;
  bool m_closed = false;
};

}  // namespace client
