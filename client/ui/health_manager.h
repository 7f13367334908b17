// The health monitor: a modeless window listing every site of the current group with its
// address, port, connection state, the recorder's disk usage and, per channel, an icon for
// video loss, motion or a sensor input. The event poller's snapshots keep the rows up to
// date while polling is on; the frame owns the one window.
#pragma once

#include <QCheckBox>
#include <QPixmap>
#include <QTreeWidget>

#include <array>

#include "client/core/app/messages.h"
#include "client/core/loader/site_table.h"
#include "client/widgets/skin_dialog.h"

namespace client {

class CYolProApp;
class CYolProDoc;
class CDlgHealthManager;

inline constexpr int IDD_HEALTH_MANAGER = 720;
inline constexpr int IDC_HEALTH_LIST = 544;

// Icons of the list, 16x16, white transparent.
inline constexpr int IDB_HEALTH_CONNECTED = 925;
inline constexpr int IDB_HEALTH_VIDEO_LOSS = 926;
inline constexpr int IDB_HEALTH_MOTION = 927;
inline constexpr int IDB_HEALTH_NOT_CONNECTED = 928;
inline constexpr int IDB_HEALTH_SENSOR = 929;

// Columns of the list.
enum HealthColumn : int {
  kHealthColSite = 0,
  kHealthColAddress = 1,
  kHealthColPort = 2,
  kHealthColNetwork = 3,
  kHealthColDisk = 4,
  kHealthColFirstChannel = 5,  // ch1 .. ch16: 5 .. 20
  kHealthColumns = 21,
};

// The hideable column groups, each with its check box.
enum HealthHide : int {
  kHideAddress = 0,  // check box 553
  kHidePort,         // 554
  kHideNetwork,      // 556
  kHideDisk,         // 558
  kHideEvents,       // 557: the sixteen channel columns
  kHideKinds,
};

// The report list of the health monitor, drawn row by row from its dialog's states.
class CImageListCtrl : public QTreeWidget {
 public:
  explicit CImageListCtrl(const CDlgHealthManager& owner, QWidget* parent = nullptr);

  // The column group kind is shown (true) or hidden: its columns get their widths for
  // being shown again, or 0.
  void SetShown(int kind, bool shown);
  bool Shown(int kind) const { return kind >= 0 && kind < kHideKinds && m_shown[kind] != 0; }

 protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  void OnSectionResized(int column, int oldSize, int newSize);

  const CDlgHealthManager& m_owner;
  std::array<int, kHideKinds> m_shown{1, 1, 1, 1, 1};
  QPixmap m_icons[5];  // 925..929
};

class CDlgHealthManager : public CSkinDlg {
 public:
  static constexpr int kMinWidth = 800;
  static constexpr int kMinHeight = 550;
  static constexpr int kListLeft = 25;
  static constexpr int kListTop = 200;

  CDlgHealthManager(CYolProApp& app, CYolProDoc& doc, QWidget* parent = nullptr);

  // Rebuilds every row from the site table; disk and channel columns empty.
  void RefreshSiteList();
  // Refreshes row site from the poller's snapshot. Nothing while the program quits, for a
  // site outside 0..63 or for a row the list does not have.
  void UpdateSiteStatus(int site, const HealthSiteStatus& status);

  CImageListCtrl* List() const { return m_list; }
  // The check box of a hideable column group.
  QCheckBox* ColumnBox(int kind) const;
  // Row states (1 connected) and the icon a channel shows: 926, 927, 929 or 0.
  int RowState(int site) const;
  int ChannelIcon(int site, int channel) const;

  // The state text of a site: "Connected", "Connecting..." or "Ready".
  static QString StateText(int connection, int tryConnect);

 protected:
  // The close button: polling off, the window hidden.
  void OnCancel() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct ChannelState {
    int motion = 0;
    int sensor = 0;
    int videoLoss = 0;
  };
  void PlaceList();
  void OnColumnBox(int kind, bool checked);

  CYolProApp& m_app;
  CYolProDoc& m_doc;
  CImageListCtrl* m_list = nullptr;
  QCheckBox* m_boxes[kHideKinds] = {};
  std::array<int, kMaxSites> m_rowState{};
  std::array<std::array<ChannelState, kMaxChannels>, kMaxSites> m_events{};
};

}  // namespace client
