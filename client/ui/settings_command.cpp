// The frame's settings command (419): the settings dialog, then the secondary monitors are
// told of applied changes and the main window reloads its group when it was changed or
// another group was chosen.
#include <QComboBox>

#include "client/core/app/messages.h"
#include "client/core/app/secondary_launch.h"
#include "client/core/doc/yolpro_doc.h"
#include "client/ui/main_frame.h"
#include "client/widgets/prompter.h"
#include "client/ui/settings_dialog.h"
#include "platform/win/instance.h"

namespace client {

void CMainFrame::RunSettingsDialog() {
  CDlgVmsSettings dialog(m_app, &m_app.GroupInfoSet().session, &m_doc.SiteTable(), m_monitorGroups, this);
  RunModal(dialog);
  const QStringList changed = dialog.GetChangedGroups();
  const bool applied = dialog.Result();
  const bool connect = dialog.ConnectRequested();
  if (applied) {
    for (int monitor = 1; monitor <= kMaxMonitors; ++monitor) PostToMonitorWindow(monitor, UM_MAIN_SETTINGS_CHANGED);
  }
  const QString current = m_doc.GetGroupName();
  bool currentChanged = false;
  for (const QString& name : changed) {
    if (!current.isEmpty() && name.compare(current, Qt::CaseInsensitive) == 0) currentChanged = true;
  }
  if ((applied && currentChanged) || connect) SendBusCommand(LBC_RELOAD_GROUP);
  setFocus();
  FillGroupCombo();
}

}  // namespace client
