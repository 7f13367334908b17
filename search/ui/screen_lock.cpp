/*
 * Checks lock and unlock entries against the password rules and runs the password dialog.
 * CDlgLock's OK goes through Confirm, which asks LockEntryAccepted and then either closes the
 * dialog or keeps it open for another try. A lock's accepted non-empty entry replaces the held
 * password, which Password() then returns.
 */
#include "search/ui/screen_lock.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "client/core/util/message_box.h"
#include "search/core/search_strings.h"

namespace search {

bool LockPasswordFormOk(const QString& entry) {
  // The length is counted in UTF-16 code units, so "abc" (3) and "abcdefghi" (9) fail before any
  // character is looked at.
  if (entry.size() < 4 || entry.size() > 8) return false;
  for (QChar c : entry) {
    const char16_t u = c.unicode();
    // Only ASCII letters and digits pass: "ab-12" fails at '-', and any accented or other
    // non-ASCII character fails too.
    if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9'))) return false;
  }
  return true;
}

bool LockEntryAccepted(int mode, const QString& entry, const QString& lockPassword) {
  // Lock mode ignores the held password; an empty entry is accepted and, through Confirm, leaves
  // the old password in place.
  if (mode == kLockMode) return entry.isEmpty() || LockPasswordFormOk(entry);
  // An empty entry unlocks only when no lock password is held.
  if (entry.isEmpty()) return lockPassword.isEmpty();
  // The form check applies to the held password as well: one that breaks the rules is refused even
  // when typed exactly.
  return entry == lockPassword && LockPasswordFormOk(entry);
}

CDlgLock::CDlgLock(int mode, const QString& password, QWidget* parent)
    : QDialog(parent), m_mode(mode), m_password(password), m_entry(new QLineEdit) {
  setWindowTitle(SearchText(mode == kLockMode ? IDS_LOCK : IDS_UNLOCK));
  m_entry->setEchoMode(QLineEdit::Password);
  m_entry->setObjectName(QStringLiteral("password"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  // OK goes through Confirm rather than straight to accept, so a refused entry leaves the dialog
  // open.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { Confirm(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(SearchText(IDS_ENTER_PASSWORD)));
  layout->addWidget(m_entry);
  layout->addWidget(buttons);
}

bool CDlgLock::Confirm() {
  const QString entry = m_entry->text();
  if (!LockEntryAccepted(m_mode, entry, m_password)) {
    ShowMessageBox(SearchText(IDS_WRONG_PASSWORD), SearchText(IDS_ERROR), BoxIcon::Error);
    // Another try: the entry takes the keys again (OK clicked took the focus), and they
    // replace what was refused.
    m_entry->setFocus(Qt::OtherFocusReason);
    m_entry->selectAll();
    return false;
  }
  // Only a lock changes the password, and only with a non-empty entry.
  if (m_mode == kLockMode && !entry.isEmpty()) m_password = entry;
  accept();
  return true;
}

}  // namespace search
