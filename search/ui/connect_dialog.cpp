/*
 * Lays out the connect dialog's entry form and buttons, resets the entries each time the dialog is
 * initialised, and checks them on OK before copying them into the public result members. The site
 * name and address lists follow each other's selected index, so picking a saved site also picks
 * its address and the other way round. The model list decides whether the ID box is enabled. The
 * protocol list is never shown; OnInitDialog fills it, and its index goes into the results.
 */
#include "search/ui/connect_dialog.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <QIntValidator>
#include <QKeyEvent>
#include <QPushButton>

#include "client/core/util/message_box.h"
#include "search/core/connect_workers.h"
#include "search/core/search_logic.h"
#include "search/core/search_start.h"
#include "search/core/search_strings.h"

namespace search {

CConnectDlg::CConnectDlg(QWidget* parent) : client::CSkinDlg(135, parent) {
  SetTitle(SearchText(IDS_CONNECT_CAPTION));
  m_model = new QComboBox(this);
  m_site = new QComboBox(this);
  m_site->setEditable(true);
  m_address = new QComboBox(this);
  m_address->setEditable(true);
  // The validator limits the port to 0..65535. An emptied box still passes it, and OK then turns
  // it into port 0.
  m_port = new QLineEdit(QStringLiteral("5445"), this);
  m_port->setValidator(new QIntValidator(0, 65535, m_port));
  m_id = new QLineEdit(this);
  m_password = new QLineEdit(this);
  m_password->setEchoMode(QLineEdit::Password);
  // The password is capped while typing; the other fields are cut to the same length only on OK.
  m_password->setMaxLength(kMaxFieldChars);
  m_protocol = new QComboBox(this);
  m_protocol->hide();
  // The entries in the group box "Connect to remote system.", OK and Cancel of one width
  // under it at the right.
  auto* group = new QGroupBox(SearchText(IDS_CONNECT_GROUP), this);
  m_form = new QFormLayout(group);
  m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  m_form->addRow(SearchText(IDS_MODEL_LABEL), m_model);
  m_form->addRow(SearchText(IDS_SITE_NAME_LABEL), m_site);
  m_form->addRow(SearchText(IDS_ADDRESS_LABEL), m_address);
  m_form->addRow(SearchText(IDS_PORT_LABEL), m_port);
  m_form->addRow(SearchText(IDS_ID_LABEL), m_id);
  m_form->addRow(SearchText(IDS_PASSWORD_LABEL), m_password);
  m_ok = new QPushButton(SearchText(IDS_OK), this);
  auto* cancel = new QPushButton(SearchText(IDS_CANCEL), this);
  // Both buttons get the wider of the two size hints, and are never narrower than 80.
  const int buttonWidth = std::max({80, m_ok->sizeHint().width(), cancel->sizeHint().width()});
  for (QPushButton* b : {m_ok, cancel}) b->setFixedWidth(buttonWidth);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  // The margins leave room for the skin's caption, side and bottom frames around the contents.
  layout->setContentsMargins(kSideWidth + 12, kCaptionHeight + 12, kSideWidth + 12, kBottomHeight + 12);
  layout->addWidget(group);
  layout->addLayout(buttons);
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  // Each of these two connections sets the other list to the same index. The loop stops because
  // QComboBox emits currentIndexChanged only when the index actually changes.
  connect(m_site, &QComboBox::currentIndexChanged, this, [this](int i) { m_address->setCurrentIndex(i); });
  connect(m_address, &QComboBox::currentIndexChanged, this, [this](int i) { m_site->setCurrentIndex(i); });
  connect(m_model, &QComboBox::currentIndexChanged, this,
          [this](int i) { ApplyIdRule(i); });
  // The Model row starts hidden; OnInitDialog shows it only when the list has entries.
  m_form->setRowVisible(m_model, false);
  setMinimumWidth(360);
  adjustSize();
}

bool CConnectDlg::OnInitDialog() {
  if (!client::CSkinDlg::OnInitDialog()) return false;
  m_site->setCurrentText(QString());
  m_address->setCurrentText(QString());
  m_password->clear();
  m_port->setText(QStringLiteral("5445"));
  m_protocol->clear();
  // Four entries with index 1 selected; OK returns only this index in protocolIndex.
  m_protocol->addItems({QStringLiteral("TCP"), QStringLiteral("UDP"), QStringLiteral("TCP"), QStringLiteral("UDP")});
  m_protocol->setCurrentIndex(1);
  // The program offers no device types of its own: an empty Model list is not shown.
  if (m_form->isRowVisible(m_model) != (m_model->count() > 0)) {
    m_form->setRowVisible(m_model, m_model->count() > 0);
    adjustSize();
  }
  // modelIndex is the public result member, so the model of the last accepted OK, or 0 before any,
  // is selected again.
  m_model->setCurrentIndex(modelIndex);
  // An empty list selects nothing (-1): the ID box keeps its state, enabled as created.
  ApplyIdRule(m_model->currentIndex());
  return true;
}

void CConnectDlg::ApplyIdRule(int index) {
  // When the rule yields no value, the ID box is left exactly as it was.
  if (const std::optional<bool> on = IdBoxEnabledForModel(index)) m_id->setEnabled(*on);
}

void CConnectDlg::keyPressEvent(QKeyEvent* event) {
  // Escape is swallowed in the whole dialog.
  if (event->key() == Qt::Key_Escape) return;
  client::CSkinDlg::keyPressEvent(event);
}

void CConnectDlg::showEvent(QShowEvent* event) {
  client::CSkinDlg::showEvent(event);
  auto at = [](const QWidget* w) { return w->mapToGlobal(w->rect().center()); };
  // The centres are mapped to screen coordinates before they are logged.
  const QPoint s = at(m_site), a = at(m_address), p = at(m_port), i = at(m_id), w = at(m_password), ok = at(m_ok);
  qCDebug(lcSearch,
          "connect dialog: site at %d,%d, address at %d,%d, port at %d,%d, ID at %d,%d, password at %d,%d, OK at %d,%d",
          s.x(), s.y(), a.x(), a.y(), p.x(), p.y(), i.x(), i.y(), w.x(), w.y(), ok.x(), ok.y());
}

void CConnectDlg::OnOK() {
  const QString pw = m_password->text();
  // A missing address returns without a message and leaves the dialog open.
  switch (CheckConnectEntries(m_model->currentIndex(), m_address->currentText(), pw)) {
    case ConnectCheck::kSelectDeviceType:
      ShowMessageBox(SearchText(IDS_SELECT_DEVICE_TYPE), GetSearchAppTitle(), BoxIcon::Error);
      return;
    case ConnectCheck::kNoAddress:
      return;
    case ConnectCheck::kCheckPassword:
      ShowMessageBox(SearchText(IDS_CHECK_PASSWORD), SearchText(IDS_ERROR), BoxIcon::Error);
      return;
    case ConnectCheck::kOk:
      break;
  }
  address = m_address->currentText().left(kMaxFieldChars);
  // An empty site name takes the address, already cut to length.
  siteName = m_site->currentText().isEmpty() ? address : m_site->currentText().left(kMaxFieldChars);
  port = m_port->text().toInt();
  password = pw;
  protocolIndex = m_protocol->currentIndex();
  modelIndex = m_model->currentIndex();
  userId = m_id->text().left(kMaxFieldChars);
  accept();
}

}  // namespace search
