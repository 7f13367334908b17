// The dialog in which the operator types or changes one saved site: name, model, address
// (optionally a host of the maker's DDNS service), port, login id and password. It checks
// what was typed and writes nothing; the group-management page turns the result into
// statements. Ping Test runs the system's ping on the typed address in the background and
// shows its output in a window of its own.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "client/widgets/skin_dialog.h"

namespace client {

class CYolProApp;
struct SiteEntry;

inline constexpr int IDD_DEVICE_ADD = 706;

// The name field: the characters \ : / * ? < > | and the double quote are dropped as they
// are typed or pasted.
class CMyEdit : public QLineEdit {
 public:
  explicit CMyEdit(QWidget* parent = nullptr);
  static QString Filtered(const QString& text);
};

// The window that shows a ping's output as it comes.
class CPingWindow : public QPlainTextEdit {
 public:
  // A window of its own that belongs to owner: it goes when the owner goes.
  CPingWindow(const QString& title, QWidget* owner);
};

class CDlgDevice_Add : public CSkinDlg {
 public:
  enum Mode { kAdd = 0, kEdit = 1 };

  CDlgDevice_Add(CYolProApp& app, int mode, QWidget* parent = nullptr);
  ~CDlgDevice_Add() override;

  void SetExistingNames(const QStringList& names) { m_existing = names; }
  // Presets every field; a DDNS site shows its address without the domain suffix.
  void SetSiteFields(const QString& name, const QString& address, int port, const QString& loginId,
                     const QString& password, int modelIndex, int ddns);

  // OK: true when every field passed and the dialog ended with Accepted; false when it
  // stays open (a box says why).
  bool OnOK();
  void OnDdnsCheck();
  // Starts "ping -c 4 -- ADDRESS" without waiting for it; false when nothing was started
  // (empty address, or ping is still running).
  bool OnPingTest();

  // The results, valid after OK.
  QString Name() const { return m_name; }
  QString Address() const { return m_address; }  // with the DDNS suffix when ticked
  QString PortText() const { return m_port; }
  QString Password() const { return m_password; }
  // All of them as one site, the port as a number.
  SiteEntry EnteredSite() const;

  QLineEdit* NameEdit() const { return m_nameEdit; }
  QLineEdit* AddressEdit() const { return m_addressEdit; }
  QLineEdit* PortEdit() const { return m_portEdit; }
  QLineEdit* IdEdit() const { return m_idEdit; }
  QLineEdit* PasswordEdit() const { return m_passwordEdit; }
  QCheckBox* DdnsBox() const { return m_ddnsBox; }
  QLabel* DomainLabel() const { return m_domain; }
  QProcess* PingProcess() const { return m_ping; }
  CPingWindow* PingWindow() const { return m_pingWindow; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void TakeFields();  // the edits into the members
  void PutFields();   // the members into the edits

  CYolProApp& m_app;
  [[maybe_unused]] int m_mode;  // 0 add, 1 edit: as given; nothing shown depends on it
  QStringList m_existing;
  QString m_name;
  QString m_address;
  QString m_port = QStringLiteral("5445");
  QString m_loginId = QStringLiteral("admin");
  QString m_password;
  int m_modelIndex = 0;
  int m_ddns = 0;
  CMyEdit* m_nameEdit;
  QLineEdit* m_addressEdit;
  QLineEdit* m_portEdit;
  QLineEdit* m_idEdit;
  QLineEdit* m_passwordEdit;
  QCheckBox* m_ddnsBox;
  QLabel* m_domain;
  QListWidget* m_models;
  QProcess* m_ping = nullptr;
  QPointer<CPingWindow> m_pingWindow;
};

}  // namespace client
