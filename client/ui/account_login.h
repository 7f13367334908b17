// The account login: the operator signs in to the maker's account service, the account's
// devices are listed, and the operator names the group that the import makes of them. The
// password is hashed by HashString of libsha1.so, loaded from the program's folder.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QTreeWidget>

#include <vector>

#include "client/core/db/account_db.h"
#include "client/widgets/skin_dialog.h"

namespace client {

class CYolProApp;

inline constexpr int IDD_KESTO_LOGIN = 719;

// The program's libsha1.so, by full path.
QString HashLibraryPath();

// Whether a device may be imported as a site: its name a valid site name and its address,
// port, login id and password within the site dialog's limits. Otherwise *why names what
// is beyond them. *port receives the port's value.
bool ImportableDevice(const AccountDevice& device, int* port, QString* why);

class CDlgKestoLogin : public CSkinDlg {
 public:
  // hashLibrary: the hashing library's full path (HashLibraryPath() for the program's).
  CDlgKestoLogin(CYolProApp& app, const QString& hashLibrary, QWidget* parent = nullptr);
  ~CDlgKestoLogin() override;

  void SetExistingGroups(const QStringList& groups) { m_groups = groups; }
  QString GetGroupName() const { return m_chosen; }
  std::vector<AccountDevice> GetDevices() const { return m_devices; }

  // Login (button 540, or Enter): true when the account's devices were read.
  bool OnLogin();
  // "Insert Group/Site": true when the dialog ended with OK.
  bool OnInsert();
  bool QueryAccountDevices(const QString& id, const QString& hash);
  void FillDeviceList();

  QLineEdit* IdEdit() const { return m_id; }
  QLineEdit* PasswordEdit() const { return m_password; }
  QLineEdit* GroupEdit() const { return m_group; }
  QTreeWidget* List() const { return m_list; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  CYolProApp& m_app;
  QStringList m_groups;
  std::vector<AccountDevice> m_devices;
  QString m_chosen;
  QLineEdit* m_id;
  QLineEdit* m_password;
  QLineEdit* m_group;
  QTreeWidget* m_list;
  void* m_library = nullptr;
};

}  // namespace client
