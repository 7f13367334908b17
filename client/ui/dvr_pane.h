// The DVR pane: the current group's sites as a tree, one root per site (in site-table
// order, so a root's position is the site's index) and, under a connected site, one item per
// channel. The operator connects a site from its menu, selects a channel to select the screen
// that shows it, and drags sites and channels onto the view's screens.
#pragma once

#include <QDockWidget>
#include <QIcon>
#include <QMimeData>
#include <QPoint>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <vector>

#include "client/ui/panes.h"

namespace client {

class CYolProDoc;

// The tree: multi-selection of items under one parent (Ctrl toggles, Shift takes a range),
// tooltips of the sites, and drags with the private MIME type of drag_mime.h.
class CDragDropTreeCtrl : public QTreeWidget {
 public:
  static constexpr int kId = 409;
  CDragDropTreeCtrl(CYolProDoc& doc, QWidget* parent = nullptr);

  // The multi-selected items, in the order they were selected (the first is the anchor).
  const std::vector<QTreeWidgetItem*>& Selection() const { return m_selection; }
  void ClearSelection();
  // A left press on item with modifiers, as the mouse gives it (also for the tests).
  void PressItem(QTreeWidgetItem* item, Qt::KeyboardModifiers modifiers);
  // The left button's release with modifiers.
  void ReleaseItem(Qt::KeyboardModifiers modifiers);
  // The tooltip of item: address, port, login id and channel count of a site of the group;
  // "" for a channel item or an unknown label.
  QString TooltipText(QTreeWidgetItem* item) const;
  // What a drag of the pressed item carries; nullptr when no drag may start (no selection,
  // or the site is unknown or not connected).
  std::unique_ptr<QMimeData> DragData() const;
  bool Dragging() const { return m_dragging; }
  // Forgets item (about to be deleted) wherever the tree keeps it.
  void Forget(QTreeWidgetItem* item);

  // Set by the pane: the menu of a site label at a screen point.
  std::function<void(const QString& label, const QPoint& globalPos)> showSiteMenu;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void Select(QTreeWidgetItem* item);
  bool SameParentAsSelection(QTreeWidgetItem* item) const;
  QPixmap DragImage() const;
  void BeginDrag();

  CYolProDoc& m_doc;
  std::vector<QTreeWidgetItem*> m_selection;
  QTreeWidgetItem* m_pressed = nullptr;
  QTreeWidgetItem* m_lastClicked = nullptr;
  QPoint m_pressPos;
  bool m_dragging = false;
};

class CDVRPane : public QDockWidget {
 public:
  static constexpr int kId = 407;
  // Images of the tree (bitmap 875): a connected site, a site not connected (also notes),
  // a channel with video, a channel with video loss.
  enum Image { kSiteOn = 0, kSiteOff = 1, kChannel = 2, kChannelLoss = 3 };

  CDVRPane(CYolProDoc& doc, const QString& caption, QWidget* parent = nullptr);
  CDlgDVRPane* Header() const { return m_header; }
  CDragDropTreeCtrl* Tree() const { return m_tree; }

  // The loader's tree messages and the view's and the document's calls (UI thread). Those
  // that take a site do nothing for a site without a node, or once the client quits.
  void ClearTree();
  void AddSiteItem(const QString& name);
  void AddChannelItem(int site, const QString& name);
  void RemoveSiteChannels(int site);
  void ShowSiteNote(int site, const QString& text);
  void ShowConnectingNote(int site);
  void SetSiteConnected(int site, int state);
  void SetChannelVideoLoss(int site, int channel, int loss);
  void SelectSiteNode(int site);
  void SelectChannelItem(int site, int channel);
  // The site node of site, or nullptr.
  QTreeWidgetItem* SiteNode(int site) const;
  int SiteCount() const { return static_cast<int>(m_sites.size()); }
  // The image of an item (Image), -1 for none.
  int ItemImage(QTreeWidgetItem* item) const;

  // The site menu of label: "Connect" or "Disconnect" from the site's try-connect flag;
  // nothing for a label that is no site of the group.
  void ShowSiteMenu(const QString& label, const QPoint& globalPos);
  void OnConnectToggle();

  // Set by the frame: selects the screen that shows (site, channel).
  std::function<void(int site, int channel)> selectScreen;

 private:
  void OnCurrentChanged(QTreeWidgetItem* item);
  bool Usable(int site) const;
  void SetImage(QTreeWidgetItem* item, Image image);
  void RemoveChildren(QTreeWidgetItem* node);

  CYolProDoc& m_doc;
  CDlgDVRPane* m_header;
  CDragDropTreeCtrl* m_tree;
  std::vector<QTreeWidgetItem*> m_sites;
  QIcon m_images[4];
  QString m_menuSite;
  bool m_selectByProgram = false;
};

}  // namespace client
