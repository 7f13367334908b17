// The dialog in which the operator picks the site group the main window shows: every group
// of the settings database with its sites as a tree. OK marks the chosen group as the one
// shown, by two statements sent over the client's bus, which the loader thread hands back
// to the frame to run.
#pragma once

#include <QIcon>
#include <QString>
#include <QTreeWidget>

#include "client/widgets/skin_dialog.h"

class CSession;

namespace client {

class CYolProApp;

inline constexpr int IDD_OPEN_GROUP = 140;

class CDlgOpenGroup : public CSkinDlg {
 public:
  // monitorGroups: the groups that the three secondary monitors show ("" for a free one).
  CDlgOpenGroup(CYolProApp& app, CSession* settings, const QString& currentGroup,
                const QString (&monitorGroups)[3], QWidget* parent = nullptr);

  // Fills the tree from the database and selects the first group.
  void Load();
  // OK: true when a group was chosen and its statements were sent (the dialog then ends
  // with Accepted); false when the dialog stays open.
  bool Confirm();
  QString ChosenGroup() const { return m_chosen; }
  QTreeWidget* Tree() const { return m_tree; }

 private:
  CYolProApp& m_app;
  CSession* m_settings;
  QString m_current;
  QString m_monitors[3];
  QString m_chosen;
  QTreeWidget* m_tree;
  QIcon m_groupIcon;
  QIcon m_siteIcon;
};

}  // namespace client
