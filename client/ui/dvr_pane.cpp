/*
 * Builds and drives the DVR pane's tree. CDragDropTreeCtrl keeps its own multi-selection in
 * m_selection and mirrors it in the items' selected flags. Mouse presses and releases go through
 * PressItem and ReleaseItem, and a move past the drag distance starts BeginDrag, which packs the
 * pressed item with DragData and pictures the selection with DragImage. CDVRPane keeps one root
 * per site in m_sites, so a root's index is the site's number, and updates the roots and their
 * children on calls from the loader, view and document. Every item it deletes is first passed to
 * the tree's Forget. A change of the current channel item becomes a selectScreen(site, channel)
 * call unless the pane itself caused it.
 */
#include "client/ui/dvr_pane.h"

#include <QApplication>
#include <QDrag>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

#include "client/core/app/yolpro_app.h"
#include "client/core/doc/yolpro_doc.h"
#include "client/ui/drag_mime.h"
#include "client/widgets/prompter.h"
#include "client/widgets/skin_bitmaps.h"
#include "platform/mutex.h"

namespace client {

namespace {

// A skin bitmap whose 16-pixel column i becomes m_images[i], the icon for the Image value i.
constexpr int kTreeImages = 875;  // 64x16: four 16x16 images, white is transparent
// Holds the Image value written by SetImage, so ItemImage can read it back without comparing
// icons.
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kConnectCommand = 32778;

// The position of item among its parent's children (0-based).
int ChildIndex(QTreeWidgetItem* item) {
  // Gives -1 for a null item or a top-level item, which has no parent.
  QTreeWidgetItem* parent = item ? item->parent() : nullptr;
  return parent ? parent->indexOfChild(item) : -1;
}

}  // namespace

// --- the tree

CDragDropTreeCtrl::CDragDropTreeCtrl(CYolProDoc& doc, QWidget* parent) : QTreeWidget(parent), m_doc(doc) {
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(true);
  // The tree keeps its own multi-selection: the selection model only shows it.
  setSelectionMode(QAbstractItemView::MultiSelection);
  // Matches the 16 x 16 images cut from the kTreeImages strip.
  setIconSize(QSize(16, 16));
  setFrameShape(QFrame::StyledPanel);
  setProperty("controlId", kId);
}

// Must run before item is deleted, because m_selection, m_pressed and m_lastClicked hold raw
// pointers that a later press, release or drag would use.
void CDragDropTreeCtrl::Forget(QTreeWidgetItem* item) {
  m_selection.erase(std::remove(m_selection.begin(), m_selection.end(), item), m_selection.end());
  if (m_pressed == item) m_pressed = nullptr;
  if (m_lastClicked == item) m_lastClicked = nullptr;
}

// The flags and the vector are reset together: the view shows the flags, but PressItem reasons
// only from the vector.
void CDragDropTreeCtrl::ClearSelection() {
  for (QTreeWidgetItem* item : m_selection) item->setSelected(false);
  m_selection.clear();
}

void CDragDropTreeCtrl::Select(QTreeWidgetItem* item) {
  item->setSelected(true);
  m_selection.push_back(item);
}

bool CDragDropTreeCtrl::SameParentAsSelection(QTreeWidgetItem* item) const {
  return std::all_of(m_selection.begin(), m_selection.end(),
                     [item](QTreeWidgetItem* s) { return s->parent() == item->parent(); });
}

void CDragDropTreeCtrl::PressItem(QTreeWidgetItem* item, Qt::KeyboardModifiers modifiers) {
  m_pressed = item;
  if (item == nullptr) return;
  // NoUpdate moves the current item, which fires currentItemChanged and so the pane's screen
  // selection, without letting the selection model change the selected flags.
  setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
  if (modifiers & Qt::ControlModifier) {
    // Items under another parent cannot join the selection.
    if (!m_selection.empty() && !SameParentAsSelection(item)) return;
    const auto at = std::find(m_selection.begin(), m_selection.end(), item);
    if (at != m_selection.end()) {
      item->setSelected(false);
      m_selection.erase(at);
    } else {
      Select(item);
    }
    return;
  }
  // With nothing selected, a plain or Shift press just selects item and makes it the anchor.
  if (m_selection.empty()) {
    Select(item);
    return;
  }
  // For example, with the anchor at channel 2, a Shift press on channel 5 clears the selection and
  // selects 2, 3, 4 and 5, in that order, so the anchor stays first.
  if (modifiers & Qt::ShiftModifier) {
    if (!SameParentAsSelection(item)) return;
    QTreeWidgetItem* anchor = m_selection.front();
    ClearSelection();
    // Every visible item from the upper of the two to the lower, in display order.
    const bool anchorFirst = visualItemRect(anchor).top() <= visualItemRect(item).top();
    QTreeWidgetItem* from = anchorFirst ? anchor : item;
    QTreeWidgetItem* to = anchorFirst ? item : anchor;
    // Stops on reaching to, or at the last visible item if to is never met.
    for (QTreeWidgetItem* it = from; it != nullptr; it = itemBelow(it)) {
      Select(it);
      if (it == to) break;
    }
    return;
  }
  // A plain press inside a larger selection keeps that selection, so it can still be dragged;
  // ReleaseItem narrows it to this item if no drag follows.
  m_lastClicked = item;
  if (m_selection.size() == 1) {
    ClearSelection();
    Select(item);
  }
}

void CDragDropTreeCtrl::ReleaseItem(Qt::KeyboardModifiers modifiers) {
  // Finishes the plain press that PressItem deferred. For example, with three items selected,
  // pressing the second and releasing without a drag leaves only the second selected.
  if (!(modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) && m_selection.size() > 1 && m_lastClicked) {
    ClearSelection();
    Select(m_lastClicked);
  }
}

void CDragDropTreeCtrl::mousePressEvent(QMouseEvent* event) {
  setFocus();
  const QPoint pos = event->position().toPoint();
  QTreeWidgetItem* item = itemAt(pos);
  // A right press only moves the current item and opens the menu, leaving the selection as it is.
  // Channel labels are passed too; ShowSiteMenu ignores labels that FindSite does not know.
  if (event->button() == Qt::RightButton) {
    m_pressed = item;
    if (item == nullptr) return;
    setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    if (showSiteMenu) showSiteMenu(item->text(0), event->globalPosition().toPoint());
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  m_pressPos = pos;
  // The expand button of an item goes to the tree's own handling.
  if (item != nullptr && item->childCount() > 0) {
    const QRect row = visualItemRect(item);
    if (pos.x() < row.left()) {
      m_pressed = item;
      item->setExpanded(!item->isExpanded());
      return;
    }
  }
  PressItem(item, event->modifiers());
}

void CDragDropTreeCtrl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) ReleaseItem(event->modifiers());
  // Also clears the flag if a release arrives after a drag.
  m_dragging = false;
  event->accept();
}

void CDragDropTreeCtrl::mouseMoveEvent(QMouseEvent* event) {
  // m_dragging stops a second drag from starting while drag->exec runs its own event loop.
  if (m_dragging || !(event->buttons() & Qt::LeftButton) || m_pressed == nullptr) return;
  if ((event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance()) return;
  BeginDrag();
}

std::unique_ptr<QMimeData> CDragDropTreeCtrl::DragData() const {
  if (m_selection.empty() || m_pressed == nullptr) return nullptr;
  // A channel drags under its parent site's name, and the site must be reported connected (1).
  // Only the pressed item is encoded, not the rest of the selection.
  QTreeWidgetItem* siteItem = m_pressed->parent() ? m_pressed->parent() : m_pressed;
  const QString name = siteItem->text(0);
  const int site = m_doc.FindSite(name);
  if (site < 0 || m_doc.IsSiteConnected(site) != 1) return nullptr;
  // What is dropped is the pressed item: a channel by its position, else the whole site.
  const QByteArray payload = EncodeSiteChannel(name, m_pressed->parent() ? ChildIndex(m_pressed) : -1);
  if (payload.isEmpty()) return nullptr;
  auto data = std::make_unique<QMimeData>();
  data->setData(QString::fromLatin1(kSiteChannelMimeType), payload);
  return data;
}

// One row per selected item: a connector line and the item's icon at 28 x 28, then its label.
QPixmap CDragDropTreeCtrl::DragImage() const {
  const QFontMetrics metrics(font());
  const int h = metrics.height();
  int width = 0;
  // Width is the widest label plus 28 for the icon, then 22 for the margins. For example, labels
  // of 60 and 90 pixels give 90 + 28 + 22 = 140.
  for (QTreeWidgetItem* item : m_selection) width = std::max(width, metrics.horizontalAdvance(item->text(0)) + 28);
  width += 14 + 8;
  const int rows = static_cast<int>(m_selection.size());
  // At least 30, so each row fits the 28-pixel icon.
  const int rowHeight = std::max(h + 2, 30);
  QPixmap image(width, rows * rowHeight + 12);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setPen(QColor(120, 120, 120));
  for (int i = 0; i < rows; ++i) {
    QTreeWidgetItem* item = m_selection[static_cast<size_t>(i)];
    const int top = i * rowHeight;
    // The connector runs down 18 pixels to meet the next row; the last row's stops at 8, where the
    // horizontal stub joins.
    p.drawLine(2, top, 2, top + (i + 1 == rows ? 8 : 18));
    p.drawLine(2, top + 8, 7, top + 8);
    item->icon(0).paint(&p, QRect(10, top, 28, 28));
    p.drawText(QRect(42, top, width - 42, 28), Qt::AlignVCenter | Qt::AlignLeft, item->text(0));
  }
  p.end();
  QPixmap masked = image;
  // White becomes transparent, including any white pixels inside icons or text.
  masked.setMask(image.createMaskFromColor(Qt::white));
  return masked;
}

void CDragDropTreeCtrl::BeginDrag() {
  std::unique_ptr<QMimeData> data = DragData();
  if (!data) return;
  m_dragging = true;
  // The drag is parented to the tree; the MIME data passes to it through release().
  auto* drag = new QDrag(this);
  drag->setMimeData(data.release());
  const QPixmap image = DragImage();
  if (!image.isNull()) {
    drag->setPixmap(image);
    // The negative hot spot places the picture below and to the right of the cursor.
    drag->setHotSpot(QPoint(-5, -5));
  }
  lockcheck::RefuseNestedLoop("a drag");
  drag->exec(Qt::CopyAction);
  m_dragging = false;
  // The release ended the drag: the selection shrinks as after a plain click.
  ReleaseItem(Qt::NoModifier);
}

QString CDragDropTreeCtrl::TooltipText(QTreeWidgetItem* item) const {
  if (item == nullptr || item->parent() != nullptr) return QString();
  const int site = m_doc.FindSite(item->text(0));
  if (site < 0) return QString();
  const CLoadDB& table = m_doc.SiteTable();
  const CYolProApp& app = m_doc.App();
  // The multi-string arg fills the lowest markers first: %1 to %3 here, then the port fills %4,
  // the id and label fill %5 and %6, and the channel count fills %7.
  return QStringLiteral("%1: %2 \n%3: %4 \nID: %5 \n%6: %7")
      .arg(app.LangText(3244, 35), table.GetSiteAddress(site), app.LangText(3245, 36))
      .arg(table.GetSitePort(site))
      .arg(table.GetSiteUserId(site), app.LangText(3377, 32))
      .arg(table.GetSiteMaxChannels(site));
}

bool CDragDropTreeCtrl::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    QTreeWidgetItem* item = itemAt(help->pos());
    const QString text = TooltipText(item);
    // Returning true for every tooltip event keeps the base class's item tooltips away. Empty text
    // hides any tooltip still showing.
    if (text.isEmpty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(help->globalPos(), text, viewport(), visualItemRect(item));
    }
    return true;
  }
  return QTreeWidget::viewportEvent(event);
}

// --- the pane

CDVRPane::CDVRPane(CYolProDoc& doc, const QString& caption, QWidget* parent)
    : QDockWidget(caption, parent), m_doc(doc), m_header(new CDlgDVRPane), m_tree(new CDragDropTreeCtrl(doc)) {
  setObjectName(QStringLiteral("DVRPane"));
  setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  const QPixmap strip = SkinTransparent(SkinBitmap(kTreeImages), Qt::white);
  for (int i = 0; i < 4; ++i) {
    // If the bitmap is missing, the icons stay null.
    if (!strip.isNull()) m_images[i] = QIcon(strip.copy(i * 16, 0, 16, 16));
  }
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_header);
  layout->addWidget(m_tree, 1);
  setWidget(body);
  // The tree only reports right presses; the pane decides the menu and the toggle.
  m_tree->showSiteMenu = [this](const QString& label, const QPoint& pos) { ShowSiteMenu(label, pos); };
  connect(m_tree, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item, QTreeWidgetItem*) { OnCurrentChanged(item); });
}

bool CDVRPane::Usable(int site) const {
  // Refuses every site once the quit flag is set, so the loader's late messages change nothing.
  return m_doc.App().QuitFlag() == 0 && site >= 0 && site < static_cast<int>(m_sites.size());
}

QTreeWidgetItem* CDVRPane::SiteNode(int site) const {
  return site >= 0 && site < static_cast<int>(m_sites.size()) ? m_sites[static_cast<size_t>(site)] : nullptr;
}

void CDVRPane::SetImage(QTreeWidgetItem* item, Image image) {
  item->setIcon(0, m_images[image]);
  item->setData(0, kImageRole, static_cast<int>(image));
}

int CDVRPane::ItemImage(QTreeWidgetItem* item) const {
  if (item == nullptr) return -1;
  bool ok = false;
  const int image = item->data(0, kImageRole).toInt(&ok);
  return ok ? image : -1;
}

void CDVRPane::RemoveChildren(QTreeWidgetItem* node) {
  while (node->childCount() > 0) {
    QTreeWidgetItem* child = node->child(node->childCount() - 1);
    m_tree->Forget(child);
    delete child;
  }
}

void CDVRPane::ClearTree() {
  m_tree->hide();
  m_tree->ClearSelection();
  for (QTreeWidgetItem* node : m_sites) {
    RemoveChildren(node);
    m_tree->Forget(node);
  }
  m_tree->clear();
  m_sites.clear();
  m_tree->show();
}

void CDVRPane::AddSiteItem(const QString& name) {
  // Roots are appended, so the order of calls defines the site indices. Names past kMaxSites are
  // dropped and get no node.
  if (m_doc.App().QuitFlag() != 0 || m_sites.size() >= static_cast<size_t>(kMaxSites)) return;
  auto* node = new QTreeWidgetItem(QStringList{name});
  SetImage(node, kSiteOff);
  m_tree->addTopLevelItem(node);
  m_sites.push_back(node);
}

void CDVRPane::AddChannelItem(int site, const QString& name) {
  if (!Usable(site)) return;
  QTreeWidgetItem* node = SiteNode(site);
  // Channels beyond kMaxChannels are dropped.
  if (node->childCount() >= kMaxChannels) return;
  auto* item = new QTreeWidgetItem(node, QStringList{name});
  SetImage(item, kChannel);
  node->setExpanded(true);
}

void CDVRPane::RemoveSiteChannels(int site) {
  if (!Usable(site)) return;
  RemoveChildren(SiteNode(site));
}

void CDVRPane::ShowSiteNote(int site, const QString& text) {
  if (!Usable(site)) return;
  // The note replaces the site's channel items as its only child.
  m_tree->hide();
  QTreeWidgetItem* node = SiteNode(site);
  RemoveChildren(node);
  auto* note = new QTreeWidgetItem(node, QStringList{text});
  SetImage(note, kSiteOff);
  node->setExpanded(true);
  m_tree->show();
}

void CDVRPane::ShowConnectingNote(int site) { ShowSiteNote(site, m_doc.App().LangText(3318, 54)); }

void CDVRPane::SetSiteConnected(int site, int state) {
  // Other state values are ignored. A disconnect changes only the icon and leaves the channel
  // items.
  if (!Usable(site) || (state != 0 && state != 1)) return;
  QTreeWidgetItem* node = SiteNode(site);
  SetImage(node, state == 1 ? kSiteOn : kSiteOff);
  if (state == 1) node->setExpanded(true);
}

void CDVRPane::SetChannelVideoLoss(int site, int channel, int loss) {
  if (!Usable(site) || (loss != 0 && loss != 1)) return;
  QTreeWidgetItem* node = SiteNode(site);
  // channel is the child's position, as AddChannelItem created them.
  if (channel < 0 || channel >= node->childCount()) return;
  SetImage(node->child(channel), loss == 1 ? kChannelLoss : kChannel);
}

void CDVRPane::SelectSiteNode(int site) {
  if (!Usable(site)) return;
  m_tree->setFocus();
  QTreeWidgetItem* node = SiteNode(site);
  m_tree->ClearSelection();
  // Since the selection was just cleared, PressItem selects only node and makes it current.
  m_tree->PressItem(node, Qt::NoModifier);
  m_tree->scrollToItem(node);
}

void CDVRPane::SelectChannelItem(int site, int channel) {
  if (!Usable(site)) return;
  QTreeWidgetItem* node = SiteNode(site);
  if (node->childCount() == 0 || channel < 0 || channel >= node->childCount()) return;
  QTreeWidgetItem* item = node->child(channel);
  // The screen is selected already: the selection notice must not select it again.
  m_selectByProgram = m_tree->currentItem() != item;
  m_tree->setFocus();
  m_tree->ClearSelection();
  m_tree->PressItem(item, Qt::NoModifier);
  m_tree->scrollToItem(item);
  m_selectByProgram = false;
}

void CDVRPane::OnCurrentChanged(QTreeWidgetItem* item) {
  // Site roots never select a screen; the site's index is its root's position in m_sites.
  if (item == nullptr || item->parent() == nullptr) return;
  const auto at = std::find(m_sites.begin(), m_sites.end(), item->parent());
  if (at == m_sites.end()) return;
  const int site = static_cast<int>(at - m_sites.begin());
  const int channel = ChildIndex(item);
  // The flag is used up by the first notice it blocks.
  if (m_selectByProgram) {
    m_selectByProgram = false;
    return;
  }
  if (selectScreen) selectScreen(site, channel);
}

void CDVRPane::ShowSiteMenu(const QString& label, const QPoint& globalPos) {
  const int site = m_doc.FindSite(label);
  if (site < 0) return;
  const SiteRecord record = m_doc.SiteTable().GetSite(site);
  QMenu menu(this);
  QAction* toggle = menu.addAction(record.tryConnect != 0 ? m_doc.App().LangText(3005, 5)
                                                          : m_doc.App().LangText(3004, 4));
  toggle->setData(kConnectCommand);
  // Holds the label while the menu runs, so OnConnectToggle acts on this site.
  m_menuSite = label;
  if (RunMenu(menu, globalPos) == toggle) OnConnectToggle();
  m_menuSite.clear();
}

void CDVRPane::OnConnectToggle() {
  const int site = m_doc.FindSite(m_menuSite);
  if (site >= 0) {
    // The choice follows the try-connect flag as it stands when the action runs, not when the menu
    // opened.
    if (m_doc.SiteTable().GetSite(site).tryConnect == 0) {
      m_doc.ConnectSite(site);
    } else {
      m_doc.DisconnectSite(site);
    }
  }
  m_menuSite.clear();
}

}  // namespace client
