// The screen lock: CDlgLock sets the lock password (lock) or asks for it (unlock). The
// password lives only in memory and is compared as typed.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QString>

namespace search {

enum LockMode : int { kUnlockMode = 0, kLockMode = 1 };

// 4 to 8 characters, each a-z, A-Z or 0-9.
bool LockPasswordFormOk(const QString& entry);
// Whether OK with entry closes the dialog in mode, the lock password being lockPassword.
// Lock: empty, or of the form above. Unlock: empty when the lock password is empty too, or
// equal to it (letter case counts) and of the form above.
bool LockEntryAccepted(int mode, const QString& entry, const QString& lockPassword);

class CDlgLock : public QDialog {
 public:
  // password: the lock password (copied in before the dialog opens).
  CDlgLock(int mode, const QString& password, QWidget* parent = nullptr);

  // OK: a refused entry shows "Password is incorrect" and the dialog stays.
  bool Confirm();
  // After a lock's OK: the password set (unchanged for an empty entry).
  QString Password() const { return m_password; }
  QLineEdit* Entry() const { return m_entry; }

 private:
  int m_mode;
  QString m_password;
  QLineEdit* m_entry;
};

}  // namespace search
