/*
 * A dialog that logs into an online account and imports its devices as a group. The constructor
 * loads the hash library by full path, and the destructor unloads it. OnLogin resolves HashString
 * at each login, hashes the password, queries the account's devices, fills the list and proposes
 * the ID as the group name. OnInsert then checks that the name is free, warns about devices that
 * fail the site checks, records the name in m_chosen and closes the dialog. Enter triggers OnLogin
 * and Escape is swallowed.
 */
#include "client/ui/account_login.h"

#include <QDesktopServices>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <dlfcn.h>

#include "client/core/app/yolpro_app.h"
#include "client/core/util/app_helpers.h"
#include "client/core/util/message_box.h"
#include "client/ui/settings_dialog.h"
#include "client/widgets/qt_language.h"

namespace client {

namespace {

// HashString(text, out, outBytes): the hash of text as NUL-terminated UTF-16 in out.
using HashStringFn = int (*)(const char*, char16_t*, size_t);
// 1024 UTF-16 units, far more than the 40 digits and NUL of a SHA-1 hex string.
constexpr size_t kHashBufferBytes = 2048;
constexpr int kMaxInputChars = 259;
const QString kServiceSite = QStringLiteral("https://account.maker-service.example/");

}  // namespace

// The library is looked for only in the program's folder.
QString HashLibraryPath() { return GetProgramDirectory() + QStringLiteral("/libsha1.so"); }

CDlgKestoLogin::CDlgKestoLogin(CYolProApp& app, const QString& hashLibrary, QWidget* parent)
    : CSkinDlg(IDD_KESTO_LOGIN, parent),
      m_app(app),
      m_id(new QLineEdit),
      m_password(new QLineEdit),
      m_group(new QLineEdit),
      m_list(new QTreeWidget) {
  m_id->setMaxLength(kMaxInputChars);
  m_password->setMaxLength(kMaxInputChars);
  m_password->setEchoMode(QLineEdit::Password);
  m_list->setColumnCount(5);
  m_list->setHeaderLabels({app.LangText(3261, 40), app.LangText(3244, 35), app.LangText(3245, 36),
                           app.LangText(3000, 1), QStringLiteral("Mac")});
  const int widths[] = {115, 180, 65, 100, 115};
  for (int c = 0; c < 5; ++c) m_list->setColumnWidth(c, widths[c]);
  m_list->setRootIsDecorated(false);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  SetListDirection(m_list);

  auto* box = new QGroupBox(QStringLiteral("Kesto Login"));
  auto* form = new QFormLayout(box);
  form->addRow(QStringLiteral("ID: "), m_id);
  form->addRow(QStringLiteral("Password :"), m_password);
  auto* login = new QPushButton(QStringLiteral("Login"));
  connect(login, &QPushButton::clicked, this, [this] { OnLogin(); });
  auto* link = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(kServiceSite));
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  connect(link, &QLabel::linkActivated, this, [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });
  form->addRow(login, link);
  auto* insert = new QPushButton(QStringLiteral("Insert Group/Site"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  connect(insert, &QPushButton::clicked, this, [this] { OnInsert(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel(QStringLiteral("Group Name:")));
  bottom->addWidget(m_group, 1);
  bottom->addWidget(insert);
  bottom->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  // The margins leave room for the skin's side, caption and bottom areas.
  layout->setContentsMargins(kSideWidth + 12, kCaptionHeight + 10, kSideWidth + 12, kBottomHeight + 6);
  layout->addWidget(box);
  layout->addWidget(m_list, 1);
  layout->addLayout(bottom);
  resize(640, 480);

  // By its full path only: never a library of the same name found elsewhere.
  m_library = dlopen(hashLibrary.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
  // The dialog is still built without the library; only OnLogin fails later.
  if (m_library == nullptr) ShowMessageBox(QStringLiteral("sha1.dll not found."), GetAppTitle(), BoxIcon::Error);
}

CDlgKestoLogin::~CDlgKestoLogin() {
  if (m_library != nullptr) dlclose(m_library);
}

bool CDlgKestoLogin::OnLogin() {
  const QString id = m_id->text().left(kMaxInputChars);
  const QString password = m_password->text().left(kMaxInputChars);
  if (id.isEmpty() || password.isEmpty()) return false;
  // Also capped in bytes, since the local 8-bit text can be longer than the characters: 259
  // two-byte characters would give 518 bytes, cut here to 259.
  const QByteArray text = password.toLocal8Bit().left(kMaxInputChars);
  auto hashString = m_library ? reinterpret_cast<HashStringFn>(dlsym(m_library, "HashString")) : nullptr;
  if (hashString == nullptr) {
    ShowMessageBox(QStringLiteral("sha1.dll not Link."), GetAppTitle(), BoxIcon::Error);
    return false;
  }
  // The buffer is zeroed, so a hash call that writes nothing leaves buffer[0] at 0 and the login
  // stops below. HashString's return value is not checked; an empty buffer is the only failure
  // test.
  char16_t buffer[kHashBufferBytes / sizeof(char16_t)] = {};
  hashString(text.constData(), buffer, sizeof(buffer));
  // The forced last NUL keeps fromUtf16 within the buffer whatever the library wrote.
  buffer[std::size(buffer) - 1] = 0;
  if (buffer[0] == 0) return false;
  if (!QueryAccountDevices(id, QString::fromUtf16(buffer))) return false;
  FillDeviceList();
  // The password is cleared only after a successful query; a failed one leaves it for another try.
  m_password->clear();
  // The ID is proposed as the group name only when the account has devices.
  if (!m_devices.empty()) m_group->setText(id);
  return true;
}

bool CDlgKestoLogin::QueryAccountDevices(const QString& id, const QString& hash) {
  QString error;
  const AccountResult r = client::QueryAccountDevices(m_app.AccountSet().props, id, hash, &m_devices, &error);
  // Three outcomes: wrong credentials show the language text, a failure is logged and shown with
  // its error text, and anything else counts as success with the query having filled m_devices.
  if (r == AccountResult::WrongCredentials) {
    ShowMessageBox(m_app.LangText(3379, 135), GetAppTitle(), BoxIcon::Error);
    return false;
  }
  if (r == AccountResult::Failed) {
    WriteDebugText(QStringLiteral("Account query failed: ") + error);
    ShowMessageBox(error, QStringLiteral("CSQLQuery"), BoxIcon::Error);
    return false;
  }
  return true;
}

void CDlgKestoLogin::FillDeviceList() {
  m_list->clear();
  for (const AccountDevice& d : m_devices) {
    // The columns follow the constructor's headers: title, address, port, product name and MAC.
    new QTreeWidgetItem(m_list, {d.title, d.Address(), d.PortText(), d.productName, d.mac});
  }
}

bool ImportableDevice(const AccountDevice& device, int* port, QString* why) {
  QString address = device.Address();
  // The DDNS suffix is cut only for a device with a DDNS host whose address ends with it, so the
  // address check sees the bare name.
  if (!device.ddnsHost.isEmpty() && address.endsWith(GetDdnsDomainSuffix())) {
    address.chop(GetDdnsDomainSuffix().size());
  }
  QString fault;
  if (!IsValidSiteName(device.SiteName())) {
    fault = QStringLiteral("site name");
  } else {
    // CheckSiteFields also stores the parsed port into *port.
    switch (CheckSiteFields(address, device.PortText(), device.loginId, device.password, port)) {
      case SiteFieldFault::Address: fault = QStringLiteral("address"); break;
      case SiteFieldFault::Port: fault = QStringLiteral("port"); break;
      case SiteFieldFault::Login: fault = QStringLiteral("ID or password"); break;
      case SiteFieldFault::None: return true;
    }
  }
  // *why is written only on failure and only when why is given.
  if (why != nullptr) *why = fault;
  return false;
}

bool CDlgKestoLogin::OnInsert() {
  // Nothing has been listed yet, so the click does nothing and shows no box.
  if (m_devices.empty()) return false;
  const QString name = m_group->text();
  if (name.isEmpty()) {
    ShowMessageBox(m_app.LangText(3380, 133), GetAppTitle(), BoxIcon::Error);
    return false;
  }
  for (const QString& g : m_groups) {
    // The name is compared case-insensitively with m_groups, so "Shop" is refused when "shop"
    // exists.
    if (g.compare(name, Qt::CaseInsensitive) == 0) {
      ShowMessageBox(m_app.LangText(3382, 134), GetAppTitle(), BoxIcon::Error);
      return false;
    }
  }
  // A device that no site may be saved as is left out of the import; the operator is told
  // which, and why.
  QStringList left;
  for (const AccountDevice& d : m_devices) {
    QString why;
    int port = 0;
    if (!ImportableDevice(d, &port, &why)) left << QStringLiteral("%1 (%2)").arg(d.title, why);
  }
  // Each failing device is listed as "title (reason)" in a warning, and the dialog is still
  // accepted.
  if (!left.isEmpty()) {
    ShowMessageBox(QStringLiteral("These devices are not imported: a site name holds no \"\u00a7\" and at most %1 "
                                  "bytes, an address at most %2 characters, a port is a number from 1 to 65535, "
                                  "the ID and the password hold at most %3 bytes.\n\n%4")
                       .arg(kMaxSiteNameBytes)
                       .arg(kMaxAddressChars)
                       .arg(kMaxLoginBytes)
                       .arg(left.join(u'\n')),
                   GetAppTitle(), BoxIcon::Warning);
  }
  m_chosen = name;
  accept();
  return true;
}

void CDlgKestoLogin::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Enter logs in from any field and is not passed on, so it never reaches the base dialog's own
    // handling.
    OnLogin();
    return;
  }
  // Escape is dropped here, so it never reaches CSkinDlg; Cancel is the only way to reject.
  if (event->key() == Qt::Key_Escape) return;
  CSkinDlg::keyPressEvent(event);
}

}  // namespace client
