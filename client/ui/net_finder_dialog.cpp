/*
 * Lists the recorders that answer a network discovery and lets the operator pick one. Construction
 * builds the list, creates a hidden message window and starts the search with that window's
 * handle. Each device report arrives as UM_NETFINDER_DEVICE through MessageWindow::WindowProc to
 * OnDeviceFound, which keeps a copy in m_devices and adds a row. Clicking a row stores its address
 * and port for ChosenAddress and ChosenPort, and m_searching lets reports that come after
 * StopSearch be dropped. The sort column and direction live at file scope, so every finder dialog
 * of the process shares them.
 */
#include "client/ui/net_finder_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <cstring>

#include "client/core/app/yolpro_app.h"
#include "client/widgets/list_sort.h"
#include "client/widgets/skin_bitmaps.h"
#include "client/widgets/skin_button.h"
#include "client/widgets/qt_language.h"

namespace client {

namespace {

// The sort state of the list, shared by every finder dialog of the process.
int g_sortColumn = -1;
// With g_sortColumn at -1, the first click on any column sorts ascending.
bool g_ascending = true;

// The device fields are fixed-size char arrays that may not end in a terminator, so strnlen caps
// the read at the array size.
QString FieldText(const char* field, size_t size) {
  return QString::fromLocal8Bit(field, static_cast<qsizetype>(strnlen(field, size)));
}

}  // namespace

// Any message other than a device report goes to the base window procedure.
LRESULT CDlgNetFinder::MessageWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == netfind::UM_NETFINDER_DEVICE) return m_owner.OnDeviceFound(wParam, lParam);
  return Window::WindowProc(msg, wParam, lParam);
}

CDlgNetFinder::CDlgNetFinder(CYolProApp& app, QWidget* parent)
    : CSkinDlg(IDD_NET_FINDER, parent), m_list(new QTreeWidget), m_window(*this) {
  SetTitle(app.LangText(3359, 89));
  m_list->setColumnCount(4);
  m_list->setHeaderLabels({app.LangText(3244, 35), app.LangText(3245, 36), QStringLiteral("Mac"), app.LangText(3392, 104)});
  const int widths[] = {150, 80, 170, 150};
  for (int c = 0; c < 4; ++c) m_list->setColumnWidth(c, widths[c]);
  m_list->setRootIsDecorated(false);
  SetListDirection(m_list);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->header()->setSectionsClickable(true);
  connect(m_list->header(), &QHeaderView::sectionClicked, this, [this](int c) { OnColumnClick(c); });
  connect(m_list, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* row) { OnListClick(row, false); });
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* row) { OnListClick(row, true); });
  m_list->viewport()->installEventFilter(this);

  auto* refresh = new CxSkinButton;
  auto* ok = new CxSkinButton;
  auto* cancel = new CxSkinButton;
  refresh->setText(app.LangText(3420, 122));
  ok->setText(QStringLiteral("OK"));
  cancel->setText(app.LangText(3408, 101));
  for (CxSkinButton* b : {refresh, ok, cancel}) {
    b->SetSkin(IDB_SKIN_PUSH, IDB_SKIN_PUSH_DOWN, IDB_SKIN_PUSH_OVER, 0);
    b->setFixedSize(75, 23);
  }
  connect(refresh, &QAbstractButton::clicked, this, [this] { OnRefresh(); });
  connect(ok, &QAbstractButton::clicked, this, [this] { accept(); });
  connect(cancel, &QAbstractButton::clicked, this, [this] { reject(); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(refresh);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kSideWidth + 12, kCaptionHeight + 10, kSideWidth + 12, kBottomHeight + 6);
  layout->addWidget(m_list, 1);
  layout->addLayout(buttons);
  resize(600, 380);

  // Created after the list exists and before StartSearch, which hands this window's handle to the
  // discovery.
  m_window.Create(nullptr, RECT{0, 0, 0, 0});
  StartSearch();
}

CDlgNetFinder::~CDlgNetFinder() { StopSearch(); }

void CDlgNetFinder::StartSearch() {
  m_list->clear();
  // Empties the table so that no record from an earlier search stays behind.
  m_devices.fill(netfind::NetFinderDevice{});
  m_searching = true;
  BraskDiscover(m_window.Handle());
}

void CDlgNetFinder::StopSearch() {
  // Devices the search reports while it is being stopped are not listed.
  m_searching = false;
  BraskDiscoverStop();
}

// Every way of closing (OK, Cancel, double click) passes through here, so the search stops before
// the dialog goes.
void CDlgNetFinder::done(int result) {
  StopSearch();
  CSkinDlg::done(result);
}

LRESULT CDlgNetFinder::OnDeviceFound(WPARAM index, LPARAM record) {
  // WPARAM is unsigned, so a negative index becomes huge and fails this one upper check. The
  // result is 1 on every path. A repeated index overwrites its slot but adds a second row.
  if (!m_searching || record == 0 || index >= static_cast<WPARAM>(netfind::kMaxDevices)) return 1;
  netfind::NetFinderDevice& slot = m_devices[index];
  // Copies the whole record, and the row's texts are read from this copy rather than from the
  // sender's buffer.
  std::memcpy(&slot, reinterpret_cast<const void*>(record), sizeof(slot));
  auto* row = new QTreeWidgetItem(m_list);
  row->setText(0, FieldText(slot.address, sizeof(slot.address)));
  row->setText(1, QString::number(slot.port));
  row->setText(2, FieldText(slot.mac, sizeof(slot.mac)));
  row->setText(3, FieldText(slot.model, sizeof(slot.model)));
  return 1;
}

void CDlgNetFinder::OnRefresh() {
  StopSearch();
  StartSearch();
}

void CDlgNetFinder::OnColumnClick(int column) {
  if (column < 0 || column > 3) return;
  // Clicking column 1 twice sorts ascending, then descending; clicking column 0 next starts
  // ascending again.
  g_ascending = column == g_sortColumn ? !g_ascending : true;
  g_sortColumn = column;
  // The port column sorts as numbers, so 554 comes before 8000; as text, 8000 would come first.
  // The sign of type gives the direction.
  const int type = column == 1 ? CListSort::kInteger : CListSort::kText;
  CListSort(m_list, column).Sort(g_ascending ? type : -type);
}

void CDlgNetFinder::OnListClick(QTreeWidgetItem* row, bool doubleClick) {
  if (row == nullptr) {
    m_address.clear();
    m_port = 0;
    return;
  }
  m_address = row->text(0);
  // A port text that is not a number gives 0.
  m_port = row->text(1).toInt();
  if (doubleClick) accept();
}

bool CDlgNetFinder::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == m_list->viewport() && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // A left click on no row clears the choice. A double click there passes true, but a null row
    // returns before accept.
    if (mouse->button() == Qt::LeftButton && m_list->itemAt(mouse->position().toPoint()) == nullptr) {
      OnListClick(nullptr, type == QEvent::MouseButtonDblClick);
    }
  }
  // The event is always passed on, so the list still sees every click.
  return CSkinDlg::eventFilter(watched, event);
}

void CDlgNetFinder::keyPressEvent(QKeyEvent* event) {
  // Enter never closes the dialog; the choice is confirmed with OK or a double click.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
  CSkinDlg::keyPressEvent(event);
}

}  // namespace client
