/*
 * Shows a health monitor whose list is painted row by row from state kept in the dialog.
 * CDlgHealthManager fills the rows from the document's site table and stores a connected flag per
 * row and motion, sensor and video-loss flags per channel, which CImageListCtrl::drawRow reads
 * back through RowState and ChannelIcon. Poller snapshots arrive through UpdateSiteStatus, which
 * updates those flags and repaints one row. Hiding a column group means giving its columns width
 * 0: the dialog's check boxes drive SetShown, and the list's resize handler keeps hidden columns
 * at 0 and caps the channel columns. Polling is switched on when the dialog is built and off in
 * OnCancel.
 */
#include "client/ui/health_manager.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>

#include <algorithm>

#include "client/core/app/yolpro_app.h"
#include "client/core/doc/yolpro_doc.h"
#include "client/core/lang/language_table.h"
#include "client/widgets/skin_bitmaps.h"
#include "client/widgets/qt_language.h"

namespace client {

namespace {

struct ColumnSpec {
  int stringId;     // built-in header text; 0 for the channel columns
  int initial;      // width when the list is built
  int shownAgain;   // width when its check box is ticked again
  int hideKind;     // -1: always shown
};

// Rows follow column order, and for columns 1 to 4 hideKind equals the column minus one; SetShown
// relies on this when it turns a kind into a column.
constexpr ColumnSpec kFixedColumns[kHealthColFirstChannel] = {
    {3261, 170, 170, -1},           // Site
    {3244, 160, 160, kHideAddress},  // Address
    {3245, 55, 55, kHidePort},       // Port
    {3386, 90, 90, kHideNetwork},    // Network
    {3387, 60, 45, kHideDisk},       // HDD
};
// Channel columns start at 43 pixels, come back at 40 when shown again, and can never be dragged
// wider than 43.
constexpr int kChannelInitialWidth = 43;
constexpr int kChannelShownWidth = 40;
constexpr int kChannelMaxWidth = 43;
constexpr int kIconSize = 16;
// Rows are two pixels taller than the 16-pixel icons.
constexpr int kRowHeight = kIconSize + 2;

// A selected row takes the selection colors whatever its state; connected rows are black on white
// and others grey on light grey.
const QColor kSelectedBack(150, 186, 216);
const QColor kSelectedText(37, 71, 99);
const QColor kConnectedBack(255, 255, 255);
const QColor kConnectedText(0, 0, 0);
const QColor kIdleBack(235, 235, 235);
const QColor kIdleText(135, 135, 135);

// Index of a health icon in CImageListCtrl's table.
int IconSlot(int id) { return id - IDB_HEALTH_CONNECTED; }

}  // namespace

// --- CImageListCtrl --------------------------------------------------------------------

CImageListCtrl::CImageListCtrl(const CDlgHealthManager& owner, QWidget* parent) : QTreeWidget(parent), m_owner(owner) {
  setObjectName(QStringLiteral("healthList"));
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setItemsExpandable(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAllColumnsShowFocus(true);
  setColumnCount(kHealthColumns);
  QStringList headers;
  for (const ColumnSpec& c : kFixedColumns) headers << LoadResourceString(c.stringId);
  // Channel headers are numbered from 1, so column 5 is headed "ch1".
  for (int ch = 1; ch <= kMaxChannels; ++ch) headers << QStringLiteral("ch%1").arg(ch);
  setHeaderLabels(headers);
  QHeaderView* h = header();
  h->setStretchLastSection(false);
  // A minimum of 0 lets a section be set to width 0, which is how columns are hidden.
  h->setMinimumSectionSize(0);
  h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  h->setSectionsMovable(false);
  for (int c = 0; c < kHealthColFirstChannel; ++c) h->resizeSection(c, kFixedColumns[c].initial);
  for (int c = kHealthColFirstChannel; c < kHealthColumns; ++c) h->resizeSection(c, kChannelInitialWidth);
  // Relies on the five icon ids being consecutive: 925 to 929 fill slots 0 to 4 of m_icons.
  for (int id = IDB_HEALTH_CONNECTED; id <= IDB_HEALTH_SENSOR; ++id) {
    m_icons[IconSlot(id)] = SkinTransparent(SkinBitmap(id), Qt::white);
  }
  // Connected after the initial widths are set, so building the columns does not run the handler.
  connect(h, &QHeaderView::sectionResized, this, &CImageListCtrl::OnSectionResized);
}

void CImageListCtrl::SetShown(int kind, bool shown) {
  // Out-of-range kinds are ignored.
  if (kind < 0 || kind >= kHideKinds) return;
  m_shown[static_cast<size_t>(kind)] = shown ? 1 : 0;
  QHeaderView* h = header();
  if (kind == kHideEvents) {
    // The events kind covers all the channel columns at once, 40 pixels each when shown.
    for (int c = kHealthColFirstChannel; c < kHealthColumns; ++c) h->resizeSection(c, shown ? kChannelShownWidth : 0);
  } else {
    // Other kinds map to column kind + 1: kHidePort (1) gives column 2, shown again at 55 pixels,
    // and kHideDisk gives column 4 at 45 instead of its initial 60.
    const int column = kind + 1;
    h->resizeSection(column, shown ? kFixedColumns[column].shownAgain : 0);
  }
  // drawRow also checks the shown state, so the whole viewport is repainted.
  viewport()->update();
}

void CImageListCtrl::OnSectionResized(int column, int, int newSize) {
  // A hidden column stays hidden whatever its divider does; channel columns stay narrow.
  if (column >= kHealthColAddress && column <= kHealthColDisk) {
    // Forcing width 0 raises sectionResized again with newSize 0, which this test lets pass, so
    // the handler does not loop; the Site column is outside this range and can be resized freely.
    if (newSize != 0 && !Shown(kFixedColumns[column].hideKind)) header()->resizeSection(column, 0);
  } else if (column >= kHealthColFirstChannel && newSize > kChannelMaxWidth) {
    // The clamp re-signals with 43, which passes; a drag to 60 is set back to 43.
    header()->resizeSection(column, kChannelMaxWidth);
  }
}

void CImageListCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QTreeWidgetItem* item = itemFromIndex(index);
  if (item == nullptr) return;
  // The row number serves as the site index for RowState and ChannelIcon, matching the order in
  // which RefreshSiteList adds rows.
  const int row = index.row();
  const bool selected = selectionModel() != nullptr && selectionModel()->isSelected(index);
  const bool connected = m_owner.RowState(row) == 1;
  const QColor back = selected ? kSelectedBack : (connected ? kConnectedBack : kIdleBack);
  const QColor text = selected ? kSelectedText : (connected ? kConnectedText : kIdleText);
  const QHeaderView* h = header();
  const int top = option.rect.top();
  // Each cell is drawn as for left to right and mirrored inside itself in a right-to-left
  // list, where the header has placed the columns from the right.
  const Qt::LayoutDirection direction = layoutDirection();
  const Qt::Alignment textAlignment = QStyle::visualAlignment(direction, Qt::AlignLeft | Qt::AlignVCenter);
  painter->save();
  for (int column = 0; column < kHealthColumns; ++column) {
    const int width = h->sectionSize(column);
    // Zero-width sections are skipped, so nothing at all is painted for hidden columns.
    if (width <= 0 || h->isSectionHidden(column)) continue;
    const QRect cell(h->sectionViewportPosition(column), top, width, option.rect.height());
    // Clipping to the cell keeps long text and icons from spilling into the next column.
    painter->setClipRect(cell);
    painter->fillRect(cell, back);
    if (column < kHealthColFirstChannel) {
      const int hideKind = kFixedColumns[column].hideKind;
      if (hideKind < 0 || Shown(hideKind)) {
        painter->setPen(text);
        // Site text starts 20 pixels in to leave room for the state icon drawn 2 pixels in; other
        // columns start 5 pixels in.
        painter->drawText(QStyle::visualRect(direction, cell, cell.adjusted(column == kHealthColSite ? 20 : 5, 0, 0, 0)),
                          static_cast<int>(textAlignment) | Qt::TextSingleLine, item->text(column));
      }
      if (column == kHealthColSite) {
        const QPixmap& icon = m_icons[IconSlot(connected ? IDB_HEALTH_CONNECTED : IDB_HEALTH_NOT_CONNECTED)];
        if (!icon.isNull()) {
          const QRect place(QPoint(cell.left() + 2, top), icon.deviceIndependentSize().toSize());
          painter->drawPixmap(QStyle::visualRect(direction, cell, place).topLeft(), icon);
        }
      }
    } else if (Shown(kHideEvents)) {
      const int id = m_owner.ChannelIcon(row, column - kHealthColFirstChannel);
      // Icons start 13 pixels in and are cut to fit: a 40-pixel column shows the whole 16-pixel
      // icon, a 20-pixel column only its left 7 pixels, and a column of 13 pixels or less none.
      const int w = std::min(kIconSize, width - 13);
      if (id != 0 && w > 0) {
        const QPixmap& icon = m_icons[IconSlot(id)];
        if (!icon.isNull()) {
          painter->drawPixmap(QStyle::visualRect(direction, cell, QRect(cell.left() + 13, top, w, kIconSize)), icon,
                              QRect(0, 0, w, kIconSize));
        }
      }
    }
  }
  // Undoes the clip and pen changes made for the cells.
  painter->restore();
}

// --- CDlgHealthManager -----------------------------------------------------------------

CDlgHealthManager::CDlgHealthManager(CYolProApp& app, CYolProDoc& doc, QWidget* parent)
    : CSkinDlg(IDD_HEALTH_MANAGER, parent), m_app(app), m_doc(doc) {
  SetResizable(true);
  setMinimumSize(kMinWidth, kMinHeight);
  SetTitle(app.LangText(3385, 136));
  // The list keeps a reference to this dialog and reads its state arrays while drawing.
  m_list = new CImageListCtrl(*this, this);
  SetListDirection(m_list);

  // The legend: what each channel icon means.
  const struct {
    int id;
    const char* text;
    int x;
  } legend[] = {{IDB_HEALTH_MOTION, "Motion", 40}, {IDB_HEALTH_SENSOR, "Sensor", 150},
                {IDB_HEALTH_VIDEO_LOSS, "Video Loss", 260}};
  // Legend items sit at fixed pixel positions, each label 22 pixels right of its icon.
  for (const auto& l : legend) {
    auto* picture = new QLabel(this);
    picture->setPixmap(SkinTransparent(SkinBitmap(l.id), Qt::white));
    picture->setGeometry(l.x, 70, kIconSize, kIconSize);
    auto* label = new QLabel(QString::fromLatin1(l.text), this);
    label->setGeometry(l.x + 22, 68, 80, 20);
  }

  auto* group = new QGroupBox(QStringLiteral(" Hide Column "), this);
  group->setGeometry(kListLeft, 105, 560, 80);
  const struct {
    int kind;
    const char* text;
    const char* name;
  } boxes[] = {{kHideAddress, "Address", "hideAddress"}, {kHidePort, "Port", "hidePort"},
               {kHideNetwork, "Network", "hideNetwork"}, {kHideEvents, "Event", "hideEvent"},
               {kHideDisk, "HDD", "hideHdd"}};
  // Check boxes are laid out 105 pixels apart, starting at x 20 inside the group box.
  int x = 20;
  for (const auto& b : boxes) {
    auto* box = new QCheckBox(QString::fromLatin1(b.text), group);
    box->setObjectName(QString::fromLatin1(b.name));
    box->setGeometry(x, 35, 100, 22);
    x += 105;
    // All boxes start ticked, matching m_shown starting all at 1; ticked means shown, since the
    // toggle passes its state straight to SetShown.
    box->setChecked(true);
    const int kind = b.kind;
    connect(box, &QCheckBox::toggled, this, [this, kind](bool on) { OnColumnBox(kind, on); });
    // m_boxes is indexed by kind, not by screen order: the HDD box is fifth on screen but kind 3.
    m_boxes[kind] = box;
  }

  // The list is placed before rows are added, and polling starts last, once the rows exist.
  resize(kMinWidth + 300, kMinHeight + 100);
  PlaceList();
  RefreshSiteList();
  m_doc.SetHealthPolling(true);
}

QCheckBox* CDlgHealthManager::ColumnBox(int kind) const {
  // Out-of-range kinds give null.
  return kind >= 0 && kind < kHideKinds ? m_boxes[kind] : nullptr;
}

int CDlgHealthManager::RowState(int site) const {
  // Sites out of range read as not connected.
  return site >= 0 && site < kMaxSites ? m_rowState[static_cast<size_t>(site)] : 0;
}

int CDlgHealthManager::ChannelIcon(int site, int channel) const {
  if (site < 0 || site >= kMaxSites || channel < 0 || channel >= kMaxChannels) return 0;
  const ChannelState& c = m_events[static_cast<size_t>(site)][static_cast<size_t>(channel)];
  // One icon per channel, chosen in the order video loss, motion, sensor; a channel with both
  // motion and a sensor input shows motion.
  if (c.videoLoss != 0) return IDB_HEALTH_VIDEO_LOSS;
  if (c.motion != 0) return IDB_HEALTH_MOTION;
  if (c.sensor != 0) return IDB_HEALTH_SENSOR;
  return 0;
}

QString CDlgHealthManager::StateText(int connection, int tryConnect) {
  // A connection of 1 wins over tryConnect, so a site that is connected but still flagged as
  // trying shows the connected text.
  if (connection == 1) return LoadResourceString(3394);  // "Connected"
  if (tryConnect == 1) return LoadResourceString(3318);  // "Connecting..."
  return LoadResourceString(3393);                       // "Ready"
}

void CDlgHealthManager::RefreshSiteList() {
  // All per-site state is cleared along with the rows, so no flags from an earlier fill are
  // painted.
  m_list->clear();
  m_rowState.fill(0);
  for (auto& site : m_events) site.fill(ChannelState{});
  const CLoadDB& table = m_doc.SiteTable();
  // A negative count gives no rows, and a count above kMaxSites lists only the first kMaxSites
  // sites.
  const int count = std::clamp(table.CountSites(), 0, kMaxSites);
  for (int i = 0; i < count; ++i) {
    const SiteRecord r = table.GetSite(i);
    auto* item = new QTreeWidgetItem(m_list);
    item->setText(kHealthColSite, r.name);
    item->setText(kHealthColAddress, r.address);
    item->setText(kHealthColPort, QString::number(r.port));
    item->setText(kHealthColNetwork, StateText(r.connection, r.tryConnect));
    // With uniform row heights, this one size hint sets the height of every row.
    item->setSizeHint(kHealthColSite, QSize(0, kRowHeight));
    // Row i and m_rowState[i] describe the same site.
    m_rowState[static_cast<size_t>(i)] = r.connection != 0 ? 1 : 0;
  }
  m_list->viewport()->update();
}

void CDlgHealthManager::UpdateSiteStatus(int site, const HealthSiteStatus& status) {
  // The site index comes with the poller's message: only rows the list has are touched.
  if (m_app.QuitFlag() != 0 || site < 0 || site >= kMaxSites || site >= m_list->topLevelItemCount()) return;
  QTreeWidgetItem* item = m_list->topLevelItem(site);
  const auto s = static_cast<size_t>(site);
  item->setText(kHealthColNetwork, StateText(status.connection, status.tryConnect));
  // A snapshot of a disconnected site clears every channel flag, whatever events it reports.
  const bool on = status.connection != 0;
  m_rowState[s] = on ? 1 : 0;
  for (int ch = 0; ch < kMaxChannels; ++ch) {
    ChannelState& c = m_events[s][static_cast<size_t>(ch)];
    c.motion = on && status.motion[ch] != 0 ? 1 : 0;
    c.sensor = on && status.sensor[ch] != 0 ? 1 : 0;
    c.videoLoss = on && status.videoLoss[ch] != 0 ? 1 : 0;
  }
  const int percent = m_doc.GetHddUsagePercent(site);
  // Disk usage shows only when the connection is exactly 1 and the document returns a non-negative
  // percent; 73 shows "73%", and any other case clears the cell.
  item->setText(kHealthColDisk, status.connection == 1 && percent >= 0 ? QStringLiteral("%1%").arg(percent) : QString());
  // Only this row's rectangle is repainted.
  m_list->viewport()->update(m_list->visualItemRect(item));
}

void CDlgHealthManager::OnColumnBox(int kind, bool checked) { m_list->SetShown(kind, checked); }

void CDlgHealthManager::OnCancel() {
  // Polling is switched off before the base handler closes the window.
  m_doc.SetHealthPolling(false);
  CSkinDlg::OnCancel();
}

void CDlgHealthManager::PlaceList() {
  // The list keeps its top-left corner at (25, 200) and fills the rest less fixed margins; a
  // 1100x650 dialog gives a 1050x420 list, and a window narrower than 50 pixels gives width 0.
  m_list->setGeometry(kListLeft, kListTop, std::max(0, width() - 50), std::max(0, height() - 230));
}

void CDlgHealthManager::resizeEvent(QResizeEvent* event) {
  CSkinDlg::resizeEvent(event);
  // Guards against a resize arriving before the list exists.
  if (m_list != nullptr) {
    PlaceList();
    m_list->viewport()->update();
  }
}

}  // namespace client
