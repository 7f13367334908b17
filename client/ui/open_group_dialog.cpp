/*
 * Shows the groups of the settings database as a tree with their sites beneath, and opens the
 * chosen one. The caller runs Load to fill the tree, which the constructor does not do. Confirm
 * maps the selection to its group and refuses the group already open or one held by a secondary
 * monitor. It then sends two loopback texts that mark only that group connected, stores it in
 * m_chosen and closes with accept.
 */
#include "client/ui/open_group_dialog.h"

#include <vector>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "client/core/app/yolpro_app.h"
#include "client/core/db/group_tree.h"
#include "client/core/db/sql_query.h"
#include "client/widgets/skin_bitmaps.h"
#include "client/widgets/skin_button.h"
#include "client/core/util/message_box.h"
#include "client/widgets/qt_language.h"

namespace client {

// The three entries of monitorGroups are copied into m_monitors; the group and site icons are
// images 1 and 2 of the tree strip.
CDlgOpenGroup::CDlgOpenGroup(CYolProApp& app, CSession* settings, const QString& currentGroup,
                             const QString (&monitorGroups)[3], QWidget* parent)
    : CSkinDlg(IDD_OPEN_GROUP, parent),
      m_app(app),
      m_settings(settings),
      m_current(currentGroup),
      m_tree(new QTreeWidget),
      m_groupIcon(SkinStripImage(IDB_SKIN_TREE_IMAGES, 1)),
      m_siteIcon(SkinStripImage(IDB_SKIN_TREE_IMAGES, 2)) {
  for (int i = 0; i < 3; ++i) m_monitors[i] = monitorGroups[i];
  SetTitle(app.LangText(3360, 90));
  auto* heading = new QLabel(app.LangText(3421, 123));
  QFont bold = heading->font();
  bold.setBold(true);
  bold.setPixelSize(20);
  heading->setFont(bold);
  m_tree->setHeaderHidden(true);
  m_tree->setIconSize(QSize(16, 16));
  SetListDirection(m_tree);

  auto* ok = new CxSkinButton;
  auto* cancel = new CxSkinButton;
  ok->setText(QStringLiteral("OK"));
  cancel->setText(app.LangText(3408, 101));
  for (CxSkinButton* button : {ok, cancel}) {
    button->SetSkin(IDB_SKIN_PUSH, IDB_SKIN_PUSH_DOWN, IDB_SKIN_PUSH_OVER, 0);
    button->setFixedSize(75, 23);
  }
  connect(ok, &QAbstractButton::clicked, this, [this] { Confirm(); });
  connect(cancel, &QAbstractButton::clicked, this, [this] { OnCancel(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);

  // Inside the skin's caption bar and borders.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kSideWidth + 12, kCaptionHeight + 10, kSideWidth + 12, kBottomHeight + 6);
  layout->addWidget(heading);
  layout->addWidget(m_tree, 1);
  layout->addLayout(buttons);
  resize(360, 420);
}

// Clearing first means a repeated Load does not duplicate rows.
void CDlgOpenGroup::Load() {
  m_tree->clear();
  // Read under the session's lock; the tree is filled after it.
  std::vector<GroupSites> groups;
  {
    // The query lives only in this block, so the lock is released before any widget is built.
    CSQLQuery query(m_settings);
    MutexLock guard(query.SessionLock());
    groups = ReadGroupTree(query);
  }
  for (const GroupSites& g : groups) {
    auto* item = new QTreeWidgetItem(m_tree, QStringList{g.group});
    item->setIcon(0, m_groupIcon);
    // A group with an empty name gets a row but no sites and stays collapsed.
    if (g.group.isEmpty()) continue;
    for (const QString& site : g.sites) {
      auto* siteItem = new QTreeWidgetItem(item, QStringList{site});
      siteItem->setIcon(0, m_siteIcon);
    }
    item->setExpanded(true);
  }
  // The first group starts selected, so OK with no click picks it.
  if (m_tree->topLevelItemCount() > 0) m_tree->setCurrentItem(m_tree->topLevelItem(0));
}

bool CDlgOpenGroup::Confirm() {
  QTreeWidgetItem* item = m_tree->currentItem();
  if (item == nullptr) return false;
  // A site row stands for its group.
  if (item->parent() != nullptr) item = item->parent();
  const QString chosen = item->text(0);
  // Choosing the group already open returns false and leaves the dialog open; the compare is
  // case-sensitive.
  if (chosen == m_current) return false;
  for (const QString& monitor : m_monitors) {
    // Empty monitor slots are skipped, so a free slot never blocks a choice.
    if (!monitor.isEmpty() && monitor == chosen) {
      ShowMessageBox(m_app.LangText(3454, 178), QStringLiteral("Quelm Pro"), BoxIcon::Information);
      return false;
    }
  }
  QString escaped = chosen;
  // Doubling quotes keeps the name inside the SQL literal, e.g. O'Neil becomes 'O''Neil'.
  escaped.replace(QStringLiteral("'"), QStringLiteral("''"));
  // The reset of every flag is sent before the chosen group is set, so the chosen group is the one
  // left at 1 when the texts run in order.
  m_app.SendLoopbackText(QStringLiteral("$GROUPINFO:UPDATE t_groupInfo SET f_connected = 0 WHERE f_connected > 0 "));
  m_app.SendLoopbackText(
      QStringLiteral("$GROUPINFO:UPDATE t_groupInfo SET f_connected = 1 WHERE f_groupName = '%1'").arg(escaped));
  // m_chosen is set only on this successful path.
  m_chosen = chosen;
  accept();
  return true;
}

}  // namespace client
