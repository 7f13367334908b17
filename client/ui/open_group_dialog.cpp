#include "client/ui/open_group_dialog.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/app/yolpro_app.h"
#include "client/core/db/sql_query.h"
#include "client/core/util/message_box.h"

namespace client {

CDlgOpenGroup::CDlgOpenGroup(CYolProApp& app, CSession* settings, const QString& currentGroup,
                             const QString (&monitorGroups)[3], QWidget* parent)
    : QDialog(parent), m_app(app), m_settings(settings), m_current(currentGroup), m_tree(new QTreeWidget) {
  for (int i = 0; i < 3; ++i) m_monitors[i] = monitorGroups[i];
  setWindowTitle(app.LangText(3360, 90));
  setStyleSheet(QStringLiteral("background: white;"));
  auto* heading = new QLabel(app.LangText(3421, 123));
  QFont bold = heading->font();
  bold.setBold(true);
  bold.setPixelSize(20);
  heading->setFont(bold);
  m_tree->setHeaderHidden(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Cancel)->setText(app.LangText(3408, 101));
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { Confirm(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addWidget(m_tree, 1);
  layout->addWidget(buttons);
  resize(360, 420);
}

void CDlgOpenGroup::Load() {
  m_tree->clear();
  CSQLQuery query(m_settings);
  auto guard = query.LockSession();
  query.Reset();
  query.SetSQL(QStringLiteral("SELECT f_groupName FROM t_groupInfo ORDER BY f_index"));
  QStringList groups;
  if (query.Execute()) {
    QString name;
    while (query.ReadString(name)) groups.push_back(name);
  }
  for (const QString& group : groups) {
    auto* item = new QTreeWidgetItem(m_tree, QStringList{group});
    if (group.isEmpty()) continue;
    query.Reset();
    QString escaped = group;
    escaped.replace(QStringLiteral("'"), QStringLiteral("''"));
    query.SetSQL(QStringLiteral("SELECT f_siteName FROM t_groupList WHERE f_groupName = '%1' ORDER BY f_index")
                     .arg(escaped));
    if (query.Execute()) {
      QString site;
      while (query.ReadString(site)) new QTreeWidgetItem(item, QStringList{site});
    }
    item->setExpanded(true);
  }
  query.Reset();
  if (m_tree->topLevelItemCount() > 0) m_tree->setCurrentItem(m_tree->topLevelItem(0));
}

bool CDlgOpenGroup::Confirm() {
  QTreeWidgetItem* item = m_tree->currentItem();
  if (item == nullptr) return false;
  if (item->parent() != nullptr) item = item->parent();
  const QString chosen = item->text(0);
  if (chosen == m_current) return false;
  for (const QString& monitor : m_monitors) {
    if (!monitor.isEmpty() && monitor == chosen) {
      ShowMessageBox(m_app.LangText(3454, 178), QStringLiteral("Quelm Pro"), BoxIcon::Information);
      return false;
    }
  }
  QString escaped = chosen;
  escaped.replace(QStringLiteral("'"), QStringLiteral("''"));
  m_app.SendLoopbackText(QStringLiteral("$GROUPINFO:UPDATE t_groupInfo SET f_connected = 0 WHERE f_connected > 0 "));
  m_app.SendLoopbackText(
      QStringLiteral("$GROUPINFO:UPDATE t_groupInfo SET f_connected = 1 WHERE f_groupName = '%1'").arg(escaped));
  m_chosen = chosen;
  accept();
  return true;
}

void CDlgOpenGroup::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace client
