/*
 * The add/edit-site dialog, with a name edit that strips certain characters as they are typed and
 * a read-only window for ping output. The dialog keeps each field's text in a member: PutFields
 * copies the members into the edits and TakeFields copies the edits back. SetSiteFields loads an
 * existing site. OnOK checks and normalises the fields, then accepts, after which EnteredSite
 * returns the record. OnPingTest runs one ping process at a time and streams its output into the
 * ping window.
 */
#include "client/ui/site_dialog.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "client/core/app/yolpro_app.h"
#include "client/core/util/app_helpers.h"
#include "client/core/util/message_box.h"
#include "client/ui/settings_dialog.h"
#include "client/widgets/skin_bitmaps.h"
#include "client/widgets/skin_button.h"
#include "client/widgets/qt_language.h"

namespace client {

namespace {

// Characters CMyEdit::Filtered removes from a site name; OnOK applies the same filter before
// saving.
const QString kDropped = QStringLiteral("\\:/*?<>|\"");
// The address edit gives this much of its width to the domain label while DDNS is ticked.
constexpr int kDomainLabelWidth = 130;

}  // namespace

CMyEdit::CMyEdit(QWidget* parent) : QLineEdit(parent) {
  // textEdited fires only for operator edits, not for setText, so the setText below does not
  // re-enter this handler. The cursor moves back by the number of removed characters: typing ":"
  // into "ab" at position 2 gives "ab:" with cursor 3, kept "ab", cursor 2.
  connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
    const QString kept = Filtered(text);
    if (kept == text) return;
    const int cursor = cursorPosition() - static_cast<int>(text.size() - kept.size());
    setText(kept);
    setCursorPosition(std::max(0, cursor));
  });
}

// Keeps every other character in its order; empty text gives empty text.
QString CMyEdit::Filtered(const QString& text) {
  QString kept;
  kept.reserve(text.size());
  for (QChar c : text) {
    if (!kDropped.contains(c)) kept.append(c);
  }
  return kept;
}

// A separate top-level window parented to the dialog, deleted when the operator closes it.
CPingWindow::CPingWindow(const QString& title, QWidget* owner) : QPlainTextEdit(owner) {
  setWindowFlag(Qt::Window);
  setAttribute(Qt::WA_DeleteOnClose);
  setReadOnly(true);
  setWindowTitle(title);
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  resize(560, 260);
}

CDlgDevice_Add::CDlgDevice_Add(CYolProApp& app, int mode, QWidget* parent)
    : CSkinDlg(IDD_DEVICE_ADD, parent),
      m_app(app),
      m_mode(mode),
      m_nameEdit(new CMyEdit),
      m_addressEdit(new QLineEdit),
      m_portEdit(new QLineEdit),
      m_idEdit(new QLineEdit),
      m_passwordEdit(new QLineEdit),
      m_ddnsBox(new QCheckBox(app.LangText(3401, 105))),
      m_domain(new QLabel(GetDdnsDomainSuffix())),
      m_models(new QListWidget) {
  // These lengths count characters, while the login limit is in bytes, so OnOK checks the texts
  // again through CheckSiteFields.
  m_nameEdit->setMaxLength(kMaxSiteNameChars);
  m_addressEdit->setMaxLength(kMaxAddressChars);
  m_portEdit->setMaxLength(5);
  // Accepts zero to five digits, so an empty port, "0" or "99999" still get through here; OnOK
  // refuses them.
  m_portEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), m_portEdit));
  m_idEdit->setMaxLength(kMaxLoginBytes);
  m_passwordEdit->setMaxLength(kMaxLoginBytes);
  m_passwordEdit->setEchoMode(QLineEdit::Password);
  m_ddnsBox->setLayoutDirection(Qt::RightToLeft);
  m_models->addItem(GetDefaultModelName());
  m_models->setCurrentRow(0);
  m_models->setFixedHeight(40);
  SetListDirection(m_models);
  // The domain suffix label stays hidden until DDNS is ticked (OnDdnsCheck, SetSiteFields).
  m_domain->setFixedWidth(kDomainLabelWidth);
  m_domain->hide();
  connect(m_ddnsBox, &QCheckBox::clicked, this, [this] { OnDdnsCheck(); });

  auto* address = new QHBoxLayout;
  address->setContentsMargins(0, 0, 0, 0);
  address->addWidget(m_addressEdit, 1);
  address->addWidget(m_domain);
  auto* form = new QFormLayout;
  form->addRow(app.LangText(3400, 103), m_nameEdit);
  form->addRow(app.LangText(3392, 104), m_models);
  form->addRow(QString(), m_ddnsBox);
  form->addRow(app.LangText(3402, 106), address);
  form->addRow(app.LangText(3245, 36), m_portEdit);
  form->addRow(app.LangText(3403, 107), m_idEdit);
  form->addRow(app.LangText(3404, 108), m_passwordEdit);

  auto* ping = new CxSkinButton;
  auto* ok = new CxSkinButton;
  ping->setText(app.LangText(3405, 109));
  ok->setText(QStringLiteral("OK"));
  for (CxSkinButton* button : {ping, ok}) {
    button->SetSkin(IDB_SKIN_PUSH, IDB_SKIN_PUSH_DOWN, IDB_SKIN_PUSH_OVER, 0);
    button->setFixedSize(75, 23);
  }
  connect(ping, &QAbstractButton::clicked, this, [this] { OnPingTest(); });
  connect(ok, &QAbstractButton::clicked, this, [this] { OnOK(); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ping);
  buttons->addStretch(1);
  buttons->addWidget(ok);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kSideWidth + 12, kCaptionHeight + 10, kSideWidth + 12, kBottomHeight + 6);
  layout->addLayout(form);
  layout->addLayout(buttons);
  resize(380, 330);
  // Shows the members' initial values, all empty, until SetSiteFields loads a site.
  PutFields();
}

// Disconnecting first keeps the output and error handlers from running against a dialog being
// destroyed; kill then waits at most one second for the process to end.
CDlgDevice_Add::~CDlgDevice_Add() {
  if (m_ping != nullptr) {
    m_ping->disconnect();
    m_ping->kill();
    m_ping->waitForFinished(1000);
  }
}

// Meant for after OnOK has accepted: the port is then a checked number, and the address carries
// the DDNS suffix when DDNS was ticked.
SiteEntry CDlgDevice_Add::EnteredSite() const {
  SiteEntry e;
  e.name = m_name;
  e.address = m_address;
  e.port = m_port.toInt();
  e.loginId = m_loginId;
  e.password = m_password;
  e.modelIndex = m_modelIndex;
  e.ddns = m_ddns;
  return e;
}

// ddns is reduced to 0 or 1. A model index outside the list leaves the current row unchanged. With
// DDNS, every occurrence of the suffix is taken out of the address, because the label shows it
// beside the edit.
void CDlgDevice_Add::SetSiteFields(const QString& name, const QString& address, int port, const QString& loginId,
                                   const QString& password, int modelIndex, int ddns) {
  m_name = name;
  m_address = address;
  m_port = QString::number(port);
  m_loginId = loginId;
  m_password = password;
  m_modelIndex = modelIndex;
  m_ddns = ddns != 0 ? 1 : 0;
  if (m_modelIndex >= 0 && m_modelIndex < m_models->count()) m_models->setCurrentRow(m_modelIndex);
  m_ddnsBox->setChecked(m_ddns != 0);
  m_domain->setVisible(m_ddns != 0);
  // With DDNS, the domain suffix is removed from the address here because the label already shows
  // it beside the edit.
  if (m_ddns != 0) m_address.remove(GetDdnsDomainSuffix());
  PutFields();
}

// Only the five text fields; the model and DDNS state are read from their widgets directly.
void CDlgDevice_Add::TakeFields() {
  m_name = m_nameEdit->text();
  m_address = m_addressEdit->text();
  m_port = m_portEdit->text();
  m_loginId = m_idEdit->text();
  m_password = m_passwordEdit->text();
}

void CDlgDevice_Add::PutFields() {
  m_nameEdit->setText(m_name);
  m_addressEdit->setText(m_address);
  m_portEdit->setText(m_port);
  m_idEdit->setText(m_loginId);
  m_passwordEdit->setText(m_password);
}

void CDlgDevice_Add::OnDdnsCheck() {
  m_ddns = m_ddnsBox->isChecked() ? 1 : 0;
  m_domain->setVisible(m_ddns != 0);
}

bool CDlgDevice_Add::OnOK() {
  // The name held before this attempt, which is the site's current name when editing. refuse
  // restores it, so each attempt compares against the same name.
  const QString remembered = m_name;
  TakeFields();
  const QString title = GetAppTitle();
  auto refuse = [&](const QString& text) {
    m_name = remembered;
    ShowMessageBox(text, title, BoxIcon::Error);
    return false;
  };
  // These emptiness checks run on the raw texts, before apostrophes and filtered characters are
  // removed.
  if (m_name.isEmpty()) return refuse(m_app.LangText(3015, 8));
  if (m_address.isEmpty()) return refuse(m_app.LangText(3016, 9));
  if (m_port.isEmpty()) return refuse(m_app.LangText(3017, 10));
  const QString typedName = m_name;
  // For example, a typed name "a'b:c" becomes "abc" after this line and the filter below.
  for (QString* text : {&m_name, &m_address, &m_loginId, &m_password}) text->remove(QLatin1Char('\''));
  m_name = CMyEdit::Filtered(m_name);
  // The edits are rewritten only when something was removed, so the operator sees what will be
  // saved.
  if (m_name != typedName || m_address != m_addressEdit->text() || m_loginId != m_idEdit->text() ||
      m_password != m_passwordEdit->text()) {
    PutFields();
  }
  // The name is shown in 20 characters, sent in the event record's 49 bytes and holds no
  // "§" (an item of the search program's command line); the device login carries 20 bytes
  // of login id and of password.
  if (!IsValidSiteName(m_name) || m_name.size() > kMaxSiteNameChars) {
    return refuse(m_app.LangText(3015, 8));
  }
  switch (CheckSiteFields(m_address, m_port, m_loginId, m_password, nullptr)) {
    case SiteFieldFault::Address: return refuse(m_app.LangText(3016, 9));
    case SiteFieldFault::Port: return refuse(m_app.LangText(3017, 10));
    case SiteFieldFault::Login: return refuse(QStringLiteral("The ID and the password hold at most 20 bytes."));
    case SiteFieldFault::None: break;
  }
  // Names compare as the database compares them: without regard to letter case.
  for (const QString& existing : m_existing) {
    // Example: while editing "Lobby", renaming it to "LOBBY" passes because the remembered name
    // matches; a new site named "lobby" is refused.
    if (existing.compare(m_name, Qt::CaseInsensitive) == 0 && remembered.compare(m_name, Qt::CaseInsensitive) != 0) {
      return refuse(m_app.LangText(3023, 16));
    }
  }
  // currentRow is -1 when nothing is selected, which becomes model 0.
  m_modelIndex = std::max(0, m_models->currentRow());
  // The suffix is appended only after every check has passed, so a refused attempt never shows it
  // in the address edit.
  if (m_ddnsBox->isChecked()) {
    m_address += GetDdnsDomainSuffix();
    PutFields();
  }
  accept();
  return true;
}

bool CDlgDevice_Add::OnPingTest() {
  TakeFields();
  if (m_address.isEmpty()) {
    ShowMessageBox(m_app.LangText(3016, 9), GetAppTitle(), BoxIcon::Error);
    return false;
  }
  // A second click while ping is still running does nothing and returns false.
  if (m_ping != nullptr && m_ping->state() != QProcess::NotRunning) return false;
  const QString target = m_address + (m_ddnsBox->isChecked() ? GetDdnsDomainSuffix() : QString());
  // The window is created once and reused; each run clears it and retitles it with the new target.
  if (m_pingWindow == nullptr) {
    m_pingWindow = new CPingWindow(QStringLiteral("ping ") + target, this);
    m_pingWindow->show();
  }
  m_pingWindow->clear();
  m_pingWindow->setWindowTitle(QStringLiteral("ping ") + target);
  // The process and its handlers are created once. Output is decoded with the local 8-bit codec
  // and appended as it arrives.
  if (m_ping == nullptr) {
    m_ping = new QProcess(this);
    m_ping->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_ping, &QProcess::readyRead, this, [this] {
      const QByteArray out = m_ping->readAll();
      if (m_pingWindow != nullptr) m_pingWindow->insertPlainText(QString::fromLocal8Bit(out));
    });
    connect(m_ping, &QProcess::errorOccurred, this, [this](QProcess::ProcessError) {
      if (m_pingWindow != nullptr) m_pingWindow->appendPlainText(m_ping->errorString());
    });
  }
  // An argument vector, never a shell: the address is one argument, after "--".
  m_ping->start(QStringLiteral("ping"), {QStringLiteral("-c"), QStringLiteral("4"), QStringLiteral("--"), target});
  return true;
}

void CDlgDevice_Add::keyPressEvent(QKeyEvent* event) {
  // Enter runs OnOK, which closes the dialog only when every check passes; Escape is swallowed, so
  // it never closes the dialog.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    OnOK();
    return;
  }
  if (event->key() == Qt::Key_Escape) return;
  CSkinDlg::keyPressEvent(event);
}

}  // namespace client
