// CConnectDlg: asks for the device to connect to when the Connect button is pressed while
// nothing is connected. The entries are checked on OK and returned in its members.
#pragma once

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include "client/widgets/skin_dialog.h"

namespace search {

class CConnectDlg : public client::CSkinDlg {
 public:
  explicit CConnectDlg(QWidget* parent = nullptr);

  // Results once the dialog closed with OK.
  QString siteName;
  QString address;
  int port = 5445;
  QString password;
  QString userId;
  int modelIndex = 0;
  int protocolIndex = 0;

  QComboBox* Model() const { return m_model; }
  QComboBox* SiteNames() const { return m_site; }
  QComboBox* Addresses() const { return m_address; }
  QLineEdit* PortBox() const { return m_port; }
  QLineEdit* PasswordBox() const { return m_password; }
  QLineEdit* IdBox() const { return m_id; }

  // OK: the checks; closes with Accepted when they pass.
  void OnOK();

 protected:
  bool OnInitDialog() override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void ApplyIdRule(int index);

  QComboBox* m_model;
  QComboBox* m_site;
  QComboBox* m_address;
  QComboBox* m_protocol;
  QLineEdit* m_port;
  QLineEdit* m_id;
  QLineEdit* m_password;
  QPushButton* m_ok;
  QFormLayout* m_form;
};

}  // namespace search
