/*
 * The settings dialog's group-management page. It lists the sites of t_siteList and the groups
 * with their member sites, and it turns edits into SQL statements held in three queues: site,
 * group and event. ApplyGroupChanges sends those statements as loopback text, each behind its
 * prefix, after it rewrites the stored screen layouts of groups that lost members. The free
 * functions validate fields, measure statements against one datagram, number new groups and
 * renumber screen entries. CDlgVmsSettings holds the page in its single tab and, when it closes,
 * asks whether to apply what is still queued.
 */
#include "client/ui/settings_dialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <map>

#include "client/core/app/yolpro_app.h"
#include "client/core/bus/bus_datagram.h"
#include "client/core/db/access_sql.h"
#include "client/core/db/group_tree.h"
#include "client/core/db/sql_query.h"
#include "client/core/loader/site_table.h"
#include "client/core/util/app_helpers.h"
#include "client/core/util/message_box.h"
#include "client/widgets/prompter.h"
#include "client/widgets/skin_bitmaps.h"
#include "client/widgets/qt_language.h"
#include "platform/win/window.h"

namespace client {

namespace {

// The database's name of a group item, kept beside its shown text.
constexpr int kStoredNameRole = Qt::UserRole + 1;

}  // namespace

// Builds "CH-1§CH-2§…" up to kMaxChannels, with a § after every name including the last; with two
// channels the result is "CH-1§CH-2§".
QString DefaultChannelNames() {
  QString names;
  for (int ch = 1; ch <= kMaxChannels; ++ch) names += QStringLiteral("CH-%1§").arg(ch);
  return names;
}

// The checks run in order (address, port, login) and the first one that fails is returned. The
// port text is trimmed first, so " 80 " gives 80. Login id and password are measured in UTF-8
// bytes, not characters. *port is written only when every check passes.
SiteFieldFault CheckSiteFields(const QString& address, const QString& portText, const QString& loginId,
                               const QString& password, int* port) {
  if (address.isEmpty() || address.size() > kMaxAddressChars) return SiteFieldFault::Address;
  bool ok = false;
  const int value = portText.trimmed().toInt(&ok);
  if (!ok || value < 1 || value > 65535) return SiteFieldFault::Port;
  if (loginId.toUtf8().size() > kMaxLoginBytes || password.toUtf8().size() > kMaxLoginBytes) {
    return SiteFieldFault::Login;
  }
  if (port != nullptr) *port = value;
  return SiteFieldFault::None;
}

// The UTF-8 byte count of prefix plus statement may be at most kBusDatagram - 1, so one byte of
// the datagram is held back.
bool FitsOneDatagram(const QString& prefix, const QString& statement) {
  return (prefix + statement).toUtf8().size() <= static_cast<qsizetype>(kBusDatagram - 1);
}

// § is refused because it separates the items of the stored lists (see RewriteScreenList); the
// length limit counts UTF-8 bytes.
bool IsValidGroupName(const QString& name) {
  return !name.isEmpty() && !name.contains(QChar(0x00A7)) && name.toUtf8().size() <= kMaxGroupNameBytes;
}

// Example: prefix "Group" with names {"Group_3", "group_12"} gives the largest number 12 and
// returns 13. A matching name with no digits counts as 0, so any match returns at least 1. With no
// match at all, the result is 1.
int NextGroupNumber(const QStringList& groupNames, const QString& prefix) {
  const QString marker = prefix + QLatin1Char('_');
  int largest = 0;
  bool found = false;
  for (const QString& text : groupNames) {
    // Without regard to letter case, as group names are compared: "group_1" counts too.
    if (!text.contains(marker, Qt::CaseInsensitive)) continue;
    found = true;
    // The number after the first prefix + 1 characters; at most nine digits, so that the
    // next number stays an int.
    const QString rest = text.mid(marker.size());
    int value = 0;
    // isDigit also accepts digits of other scripts; the unicode() < 128 test keeps the '0'-based
    // arithmetic right.
    for (qsizetype i = 0; i < rest.size() && i < 9 && rest[i].isDigit() && rest[i].unicode() < 128; ++i) {
      value = value * 10 + (rest[i].unicode() - '0');
    }
    largest = std::max(largest, value);
  }
  return found ? largest + 1 : 1;
}

// Site = entry / 100. Removed positions are applied in order, and each counts positions as they
// stand after the earlier removals. Example: entry 512 with removed {2, 4}. At p = 2 the site is
// 5, which is past 2, so the entry becomes 412. At p = 4 the site is 4, so the screen is cleared
// and -1 is returned. A negative entry stays -1.
int32_t RewriteScreenEntry(int32_t entry, const std::vector<int>& removedPositions) {
  for (int p : removedPositions) {
    if (entry < 0) return -1;
    const int32_t site = entry / 100;
    if (site == p) return -1;
    if (site > p) entry -= 100;
  }
  return entry < 0 ? -1 : entry;
}

// Empty items are skipped. At most kScreens / 2 items are read; the rest are dropped. An item that
// is not a number, or lies outside 0..kMaxSites*100-1, becomes -1 before it is rewritten. Every
// output item ends with §. Example: "105§abc§" with removed {1} gives "-1§-1§".
QString RewriteScreenList(const QString& list, const std::vector<int>& removedPositions) {
  QString out;
  const QStringList items = list.split(QChar(0x00A7), Qt::SkipEmptyParts);
  for (qsizetype i = 0; i < items.size() && i < kScreens / 2; ++i) {
    bool ok = false;
    const int value = items[i].trimmed().toInt(&ok);
    const int32_t entry = ok && value >= 0 && value < kMaxSites * 100 ? value : -1;
    out += QStringLiteral("%1§").arg(RewriteScreenEntry(entry, removedPositions));
  }
  return out;
}

// --- the page

CTabGroupManagement::CTabGroupManagement(CYolProApp& app, CSession* settings, CLoadDB* siteTable,
                                         const QString (&monitorGroups)[3], QWidget* parent)
    : QWidget(parent),
      m_app(app),
      m_query(new CSQLQuery(settings)),
      m_siteTable(siteTable),
      m_siteList(new QTreeWidget),
      m_tree(new QTreeWidget),
      m_groupIcon(SkinStripImage(IDB_SKIN_TREE_IMAGES, 1)),
      m_siteIcon(SkinStripImage(IDB_SKIN_TREE_IMAGES, 2)) {
  // The names of the groups shown on the three secondary monitors; ConnectGroup refuses any of
  // them.
  for (int i = 0; i < 3; ++i) m_monitors[i] = monitorGroups[i];
  auto text = [&app](int id, int row) { return app.LangText(id, row); };
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  white.setColor(QPalette::Highlight, QColor(51, 153, 255));
  white.setColor(QPalette::HighlightedText, Qt::white);
  setPalette(white);

  // The dialog font: bold 16 px titles, 15 px captions.
  QFont titleFont = font();
  titleFont.setPixelSize(16);
  titleFont.setBold(true);
  QFont captionFont = font();
  captionFont.setPixelSize(15);
  auto label = [](const QString& s, const QFont& f) {
    auto* l = new QLabel(s);
    l->setFont(f);
    l->setWordWrap(true);
    return l;
  };

  m_siteList->setColumnCount(1);
  m_siteList->setHeaderLabels({text(3000, 1)});
  m_siteList->setColumnWidth(0, 235);
  m_siteList->setRootIsDecorated(false);
  m_siteList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_siteList->setContextMenuPolicy(Qt::CustomContextMenu);
  m_tree->setHeaderHidden(true);
  m_tree->setIconSize(QSize(16, 16));
  // Group names are edited only by clicking an already selected item or by pressing the edit key;
  // a double click does not start an edit.
  m_tree->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
  SetListDirection(m_siteList);
  SetListDirection(m_tree);
  connect(m_siteList, &QTreeWidget::itemDoubleClicked, this, [this] { EditSite(); });
  connect(m_siteList, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { ShowSiteMenu(p); });
  connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { ShowGroupMenu(p); });
  connect(m_tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
    // A label edit ended: the item's text is the typed one, its stored old text the name.
    if (m_renaming || item->parent() != nullptr) return;
    const QString typed = item->text(0);
    const QString old = item->data(0, Qt::UserRole).toString();
    if (typed == old) return;
    m_renaming = true;
    item->setText(0, old);
    m_renaming = false;
    FinishRename(item, typed);
  });

  // Each button carries its command id as the "commandId" property, and a click routes that id
  // through OnCommand, the same path the context menus use.
  auto button = [this](const QString& s, int id) {
    auto* b = new QPushButton(s);
    b->setProperty("commandId", id);
    connect(b, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    return b;
  };
  auto* siteButtons = new QHBoxLayout;
  siteButtons->addWidget(button(text(3435, 114), kCmdSiteNew));
  siteButtons->addWidget(button(text(3306, 41), kCmdSiteEdit));
  siteButtons->addWidget(button(text(3002, 2), kCmdSiteDelete));
  siteButtons->addWidget(button(text(3438, 120), kCmdSiteFind));
  auto* groupButtons = new QHBoxLayout;
  groupButtons->addWidget(button(text(3435, 114), kCmdGroupNew));
  groupButtons->addWidget(button(text(3436, 116), kCmdGroupRename));
  groupButtons->addWidget(button(text(3002, 2), kCmdGroupDelete));
  m_apply = button(text(3437, 121), kCmdApply);
  m_apply->setEnabled(false);
  QPushButton* account = button(QStringLiteral("Kesto Group"), kCmdAccountImport);
  account->hide();
  groupButtons->addWidget(m_apply);
  groupButtons->addWidget(account);
  auto* moves = new QVBoxLayout;
  moves->addStretch(1);
  moves->addWidget(button(QStringLiteral(">>>"), kCmdAddToGroup));
  moves->addWidget(button(QStringLiteral("<<<"), kCmdRemoveFromGroup));
  moves->addStretch(1);

  // Three columns: sites on the left, the move buttons in the middle and groups on the right.
  // Titles go in row 0, captions in rows 1 and 2, the lists in row 3 and the buttons in row 4.
  auto* grid = new QGridLayout(this);
  grid->addWidget(label(text(3430, 132), titleFont), 0, 0);
  grid->addWidget(label(text(3439, 113), titleFont), 0, 2);
  grid->addWidget(label(text(3431, 117), captionFont), 1, 0);
  grid->addWidget(label(text(3433, 119), captionFont), 1, 2);
  grid->addWidget(label(text(3432, 118), captionFont), 2, 0);
  grid->addWidget(label(text(3432, 118), captionFont), 2, 2);
  grid->addWidget(m_siteList, 3, 0);
  grid->addLayout(moves, 3, 1);
  grid->addWidget(m_tree, 3, 2);
  grid->addLayout(siteButtons, 4, 0);
  grid->addLayout(groupButtons, 4, 2);
}

// m_query is owned as a raw pointer and freed here.
CTabGroupManagement::~CTabGroupManagement() { delete m_query; }

QStringList CTabGroupManagement::GroupNames() const {
  QStringList names;
  for (int i = 0; i < m_tree->topLevelItemCount(); ++i) names.push_back(m_tree->topLevelItem(i)->text(0));
  return names;
}

// The first group whose shown text matches, ignoring letter case, or null.
QTreeWidgetItem* CTabGroupManagement::FindGroup(const QString& name) const {
  for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* group = m_tree->topLevelItem(i);
    if (group->text(0).compare(name, Qt::CaseInsensitive) == 0) return group;
  }
  return nullptr;
}

// The name under which the database knows the group. After a rename it differs from the shown text
// until ApplyGroupChanges copies the text over.
QString CTabGroupManagement::StoredName(const QTreeWidgetItem* group) {
  return group->data(0, kStoredNameRole).toString();
}

// m_sites runs parallel to the rows of m_siteList, because AddSiteRow appends to both together;
// the result indexes m_sites, or is -1.
int CTabGroupManagement::SiteIndex(const QString& name) const {
  for (size_t i = 0; i < m_sites.size(); ++i) {
    if (m_sites[i].name.compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  }
  return -1;
}

QStringList CTabGroupManagement::SiteNames() const {
  QStringList names;
  for (int i = 0; i < m_siteList->topLevelItemCount(); ++i) names.push_back(m_siteList->topLevelItem(i)->text(0));
  return names;
}

QTreeWidgetItem* CTabGroupManagement::AddSiteRow(const SiteEntry& entry) {
  m_sites.push_back(entry);
  auto* row = new QTreeWidgetItem(m_siteList, QStringList{entry.name});
  return row;
}

// Reading stops at the first read that fails, and the fields are read in the SELECT's column
// order. The same SiteEntry is reused for every row and copied into sites each time.
void CTabGroupManagement::LoadSitesAndGroups() {
  m_siteList->clear();
  m_tree->clear();
  m_sites.clear();
  // Read under the session's lock; the lists are filled after it, as their signals reach
  // handlers that run statements of their own.
  std::vector<SiteEntry> sites;
  std::vector<GroupSites> groups;
  {
    MutexLock guard(m_query->SessionLock());
    m_query->Reset();
    m_query->SetSQL(QStringLiteral(
        "SELECT f_siteName, f_addr, f_id, f_pwd, f_port, f_siteType, f_useNubraDDNS FROM t_siteList ORDER BY f_index"));
    if (m_query->ExecuteLocked()) {
      SiteEntry e;
      while (m_query->ReadString(e.name) && m_query->ReadString(e.address) && m_query->ReadString(e.loginId) &&
             m_query->ReadString(e.password) && m_query->ReadInt(e.port) && m_query->ReadInt(e.modelIndex) &&
             m_query->ReadInt(e.ddns)) {
        sites.push_back(e);
      }
    }
    groups = ReadGroupTree(*m_query);
  }
  for (const SiteEntry& e : sites) AddSiteRow(e);
  // Every setData call emits itemChanged; m_renaming keeps the rename handler out while the tree
  // is filled. Qt::UserRole holds the text to compare against after an edit, and kStoredNameRole
  // holds the database name.
  m_renaming = true;
  for (const GroupSites& g : groups) {
    const QString& name = g.group;
    auto* group = new QTreeWidgetItem(m_tree, QStringList{name});
    group->setIcon(0, m_groupIcon);
    group->setData(0, kStoredNameRole, name);
    group->setData(0, Qt::UserRole, name);
    group->setFlags(group->flags() | Qt::ItemIsEditable);
    // A group with an empty name gets no member items and stays collapsed.
    if (name.isEmpty()) continue;
    for (const QString& site : g.sites) {
      auto* member = new QTreeWidgetItem(group, QStringList{site});
      member->setIcon(0, m_siteIcon);
    }
    group->setExpanded(true);
  }
  m_renaming = false;
  // The first group becomes current, so group commands have a target without a click.
  if (m_tree->topLevelItemCount() > 0) m_tree->setCurrentItem(m_tree->topLevelItem(0));
}

// Button ids and context-menu ids lead to the same handlers; an unknown id does nothing.
void CTabGroupManagement::OnCommand(int id) {
  switch (id) {
    case kCmdSiteNew:
    case kCmdMenuSiteNew: AddSite(QString(), 0); break;
    case kCmdSiteEdit:
    case kCmdMenuSiteEdit: EditSite(); break;
    case kCmdSiteDelete:
    case kCmdMenuSiteDelete: DeleteSites(); break;
    case kCmdSiteFind: FindSite(); break;
    case kCmdAddToGroup: AddSitesToGroup(); break;
    case kCmdRemoveFromGroup: RemoveSiteFromGroup(); break;
    case kCmdGroupNew:
    case kCmdMenuGroupNew: NewGroup(); break;
    case kCmdGroupRename:
    case kCmdMenuGroupRename: RenameGroup(); break;
    case kCmdGroupDelete:
    case kCmdMenuGroupDelete: DeleteGroup(); break;
    case kCmdMenuGroupConnect: ConnectGroup(); break;
    case kCmdApply: ApplyGroupChanges(); break;
    case kCmdAccountImport: ImportAccountDevices(); break;
    default: break;
  }
}

// All or nothing: every statement is measured before any is queued, so one that is too long leaves
// all three queues unchanged. Event statements are measured with the event-log prefix; site and
// group statements use the group-info prefix, the same one ApplyGroupChanges sends them with.
bool CTabGroupManagement::QueueAll(const std::vector<Pending>& statements) {
  for (const Pending& p : statements) {
    const char* prefix = p.queue == Queue::Event ? kEventLogPrefix : kGroupInfoPrefix;
    if (!FitsOneDatagram(QString::fromLatin1(prefix), p.statement)) {
      WriteDebugText(QStringLiteral("Edit refused, its statement does not fit one datagram"));
      ShowMessageBox(QStringLiteral("The names are too long for this change; it was not made."), GetAppTitle(),
                     BoxIcon::Error);
      return false;
    }
  }
  for (const Pending& p : statements) {
    switch (p.queue) {
      case Queue::Site: m_siteQueue.push_back(p.statement); break;
      case Queue::Group: m_groupQueue.push_back(p.statement); break;
      case Queue::Event: m_eventQueue.push_back(p.statement); break;
    }
  }
  return true;
}

void CTabGroupManagement::MarkModified() {
  m_modified = true;
  if (m_apply) m_apply->setEnabled(true);
}

// Duplicates are kept; the list records each touch of a group name.
void CTabGroupManagement::TouchGroup(const QString& name) { m_changedGroups.push_back(name); }

// Empty monitor entries never match. Names are compared without regard to letter case.
bool CTabGroupManagement::ShownOnMonitor(const QString& group) const {
  for (const QString& monitor : m_monitors) {
    if (!monitor.isEmpty() && monitor.compare(group, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

void CTabGroupManagement::SendStatement(const QString& prefix, const QString& statement) {
  // Every queued statement was measured when it was queued; a text that still does not fit
  // is logged by the sender and not sent cut.
  m_app.SendLoopbackText(prefix + statement);
}

// m_applied and m_appliedGroups are set only when there are removals or site or group statements;
// queued events alone do not count. Layouts are rewritten first. The group queue then goes out
// before the site queue, and events go last, with 10 ms of message pumping after each send. Queued
// events are sent only when site or group statements were sent too.
void CTabGroupManagement::ApplyGroupChanges() {
  m_query->Reset();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (!m_removals.empty() || !m_groupQueue.empty() || !m_siteQueue.empty()) {
    m_applied = true;
    m_appliedGroups = m_changedGroups;
  }
  if (!m_removals.empty()) RewriteStoredLayouts();
  if (!m_groupQueue.empty() || !m_siteQueue.empty()) {
    const QString groupInfo = QString::fromLatin1(kGroupInfoPrefix);
    const QString eventLog = QString::fromLatin1(kEventLogPrefix);
    for (auto* queue : {&m_groupQueue, &m_siteQueue}) {
      while (!queue->empty()) {
        SendStatement(groupInfo, queue->front());
        queue->pop_front();
        PumpMessagesFor(10);
      }
    }
    while (!m_eventQueue.empty()) {
      SendStatement(eventLog, m_eventQueue.front());
      m_eventQueue.pop_front();
      PumpMessagesFor(10);
    }
    if (m_apply) m_apply->setEnabled(false);
    // The database now names every group as the tree does: a later removal is recorded
    // under the name a renamed group has now.
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
      QTreeWidgetItem* group = m_tree->topLevelItem(i);
      group->setData(0, kStoredNameRole, group->text(0));
    }
  }
  m_query->Reset();
  PumpMessagesFor(500);
  QApplication::restoreOverrideCursor();
}

// Removals are grouped by case-folded name, while order keeps the first spelling seen, so "Hall"
// and "hall" share one list of positions.
void CTabGroupManagement::RewriteStoredLayouts() {
  // The removals of each group in the order they were made: each clears its position's
  // screens and moves the screens of the members behind it down one site, as the group's
  // sites take their new indexes at the next load.
  std::vector<QString> order;
  std::map<QString, std::vector<int>> byGroup;
  for (const MemberRemoval& r : m_removals) {
    const QString key = r.group.toCaseFolded();
    if (byGroup.find(key) == byGroup.end()) order.push_back(r.group);
    byGroup[key].push_back(r.position);
  }
  m_removals.clear();
  const QString current = m_siteTable != nullptr ? m_siteTable->GetGroupName() : QString();
  for (const QString& group : order) {
    const std::vector<int>& removed = byGroup[group.toCaseFolded()];
    // The group loaded in the site table is rewritten in memory across all kScreens entries, not
    // in the database, and the loop moves on to the next group.
    if (m_siteTable != nullptr && !current.isEmpty() && current.compare(group, Qt::CaseInsensitive) == 0) {
      for (int screen = 0; screen < kScreens; ++screen) {
        const int32_t entry = m_siteTable->GetScreenMapEntry(screen);
        m_siteTable->SetScreenMapEntry(screen, RewriteScreenEntry(entry, removed));
      }
      continue;
    }
    QString one, two;
    bool found = false;
    {
      MutexLock guard(m_query->SessionLock());
      m_query->Reset();
      m_query->SetSQL(QStringLiteral("SELECT f_connectedPos_1, f_connectedPos_2 FROM t_groupInfo WHERE f_groupName = '%1'")
                          .arg(EscapeSqlText(group)));
      if (m_query->ExecuteLocked()) found = m_query->ReadString(one) && m_query->ReadString(two);
      m_query->Reset();
    }
    // Nothing is sent when the group has no row, or when either stored list is empty.
    if (!found || one.isEmpty() || two.isEmpty()) {
      WriteDebugText(QStringLiteral("No stored layout of group %1 to rewrite").arg(group));
      continue;
    }
    SendStatement(QString::fromLatin1(kGroupInfoPrefix),
                  QStringLiteral("UPDATE t_groupInfo SET f_connectedPos_1 = '%1', f_connectedPos_2 = '%2' WHERE f_groupName = '%3'")
                      .arg(RewriteScreenList(one, removed), RewriteScreenList(two, removed), EscapeSqlText(group)));
    PumpMessagesFor(10);
  }
}

// Only a group item is connected, and not one already shown on a secondary monitor. Pending
// changes are applied first. Then every group flagged 1 or 2 is cleared, and only after that is
// this group set to 1, so in the end it is the only one connected. m_connectRequested makes
// CloseDialog skip its question about applying.
void CTabGroupManagement::ConnectGroup() {
  QTreeWidgetItem* item = m_tree->currentItem();
  if (item == nullptr || item->parent() != nullptr) return;
  const QString name = item->text(0);
  if (ShownOnMonitor(name)) {
    ShowMessageBox(m_app.LangText(3454, 178), GetAppTitle(), BoxIcon::Error);
    return;
  }
  const QString statement =
      QStringLiteral("UPDATE t_groupInfo SET f_connected = 1 WHERE f_groupName = '%1'").arg(EscapeSqlText(name));
  ApplyGroupChanges();
  m_app.SendLoopbackText(QString::fromLatin1(kGroupInfoPrefix) +
                         QStringLiteral("UPDATE t_groupInfo SET f_connected = 0 WHERE f_connected = 1 OR f_connected = 2"));
  PumpMessagesFor(10);
  m_app.SendLoopbackText(QString::fromLatin1(kGroupInfoPrefix) + statement);
  m_connectRequested = true;
  if (m_owner) m_owner->CloseDialog();
  PumpMessagesFor(500);
}

// The menu appears only with a selection and a current row that has text. Each action carries a
// menu command id that OnCommand maps.
void CTabGroupManagement::ShowSiteMenu(const QPoint& pos) {
  QTreeWidgetItem* row = m_siteList->currentItem();
  if (m_siteList->selectedItems().isEmpty() || row == nullptr || row->text(0).isEmpty()) return;
  QMenu menu;
  menu.addAction(m_app.LangText(3435, 114))->setData(static_cast<int>(kCmdMenuSiteNew));
  menu.addAction(m_app.LangText(3306, 41))->setData(static_cast<int>(kCmdMenuSiteEdit));
  menu.addAction(m_app.LangText(3002, 2))->setData(static_cast<int>(kCmdMenuSiteDelete));
  if (QAction* chosen = RunMenu(menu, m_siteList->viewport()->mapToGlobal(pos))) OnCommand(chosen->data().toInt());
}

// A right-click makes the group current before the menu opens, so the chosen command acts on it. A
// site item or an empty-named group gets no menu.
void CTabGroupManagement::ShowGroupMenu(const QPoint& pos) {
  QTreeWidgetItem* item = m_tree->itemAt(pos);
  if (item == nullptr || item->parent() != nullptr) return;
  m_tree->setCurrentItem(item);
  if (item->text(0).isEmpty()) return;
  QMenu menu;
  menu.addAction(m_app.LangText(3435, 114))->setData(static_cast<int>(kCmdMenuGroupNew));
  menu.addAction(m_app.LangText(3436, 116))->setData(static_cast<int>(kCmdMenuGroupRename));
  menu.addAction(m_app.LangText(3002, 2))->setData(static_cast<int>(kCmdMenuGroupDelete));
  menu.addAction(m_app.LangText(3004, 4))->setData(static_cast<int>(kCmdMenuGroupConnect));
  if (QAction* chosen = RunMenu(menu, m_tree->viewport()->mapToGlobal(pos))) OnCommand(chosen->data().toInt());
}

// --- the dialog

CDlgVmsSettings::CDlgVmsSettings(CYolProApp& app, CSession* settings, CLoadDB* siteTable,
                                 const QString (&monitorGroups)[3], QWidget* parent)
    : CSkinDlg(IDD_VMS_SETTINGS, parent), m_app(app), m_tabs(new QTabWidget) {
  // The page gets this dialog as its owner so that ConnectGroup can close it. The lists are loaded
  // last, once the whole page is built.
  SetTitle(app.LangText(3348, 37));
  m_page = new CTabGroupManagement(app, settings, siteTable, monitorGroups);
  m_page->SetOwner(this);
  m_tabs->addTab(m_page, app.LangText(3349, 38));
  auto* close = new CxSkinButton;
  close->setText(app.LangText(3399, 102));
  close->SetSkin(IDB_SKIN_PUSH, IDB_SKIN_PUSH_DOWN, IDB_SKIN_PUSH_OVER, 0);
  close->setFixedSize(75, 23);
  // The close button's command id is 2.
  close->setProperty("commandId", 2);
  connect(close, &QAbstractButton::clicked, this, [this] { CloseDialog(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  // The margins leave room for the skin's side borders, caption and bottom strip.
  layout->setContentsMargins(kSideWidth + 8, kCaptionHeight + 8, kSideWidth + 8, kBottomHeight + 6);
  layout->addWidget(m_tabs, 1);
  layout->addLayout(buttons);
  resize(700, 560);
  m_page->LoadSitesAndGroups();
}

// m_closed lets only the first call act, so hide(), closeEvent and OnCancel cannot run this twice.
// The result starts as "modified". If the user declines to apply, the queues are dropped and the
// result becomes true only if an earlier apply happened. The dialog always ends Rejected, so
// callers read Result(), as RunSettingsDialog does.
void CDlgVmsSettings::CloseDialog() {
  if (m_closed) return;
  m_closed = true;
  hide();
  m_result = m_page->Modified();
  if (m_page->Modified() && m_page->HasQueuedSiteOrGroupStatements() && !m_page->ConnectRequested()) {
    if (AskYesNo(m_app.LangText(3350, 39), GetAppTitle())) {
      m_page->ApplyGroupChanges();
    } else {
      m_dropped = true;
      m_result = m_page->Applied();
    }
  }
  done(QDialog::Rejected);
}

void CDlgVmsSettings::OnCancel() { CloseDialog(); }

// The event is accepted after CloseDialog has decided on applying, so the window closes either
// way.
void CDlgVmsSettings::closeEvent(QCloseEvent* event) {
  CloseDialog();
  event->accept();
}

void CDlgVmsSettings::keyPressEvent(QKeyEvent* event) {
  // Enter and Esc do not close the dialog; Enter still ends a label edit in the tree.
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
  // Every other key goes to the skin dialog's handling.
  CSkinDlg::keyPressEvent(event);
}

}  // namespace client
