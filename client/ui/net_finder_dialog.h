// The dialog that lists the recorders answering on the local network (BraskNetFind), so
// that the operator can add one as a site without typing its address.
#pragma once

#include <QString>
#include <QTreeWidget>

#include <array>

#include "client/netfind/brask_netfind.h"
#include "client/widgets/skin_dialog.h"
#include "platform/win/window.h"

namespace client {

class CYolProApp;

inline constexpr int IDD_NET_FINDER = 718;

class CDlgNetFinder : public CSkinDlg {
 public:
  explicit CDlgNetFinder(CYolProApp& app, QWidget* parent = nullptr);
  ~CDlgNetFinder() override;

  // The window the finder reports to.
  HWND Handle() const { return m_window.Handle(); }
  // UM_NETFINDER_DEVICE: copies the record into its slot and adds a row; returns 1.
  LRESULT OnDeviceFound(WPARAM index, LPARAM record);
  // Stops the search, empties the list and the table, and searches again.
  void OnRefresh();
  void OnColumnClick(int column);
  // A click on the list (row nullptr: outside any row); a double click on a row also
  // closes the dialog with OK.
  void OnListClick(QTreeWidgetItem* row, bool doubleClick);

  QString ChosenAddress() const { return m_address; }
  int ChosenPort() const { return m_port; }
  QTreeWidget* List() const { return m_list; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void done(int result) override;
  // A click on the list's empty area, which chooses nothing.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class MessageWindow : public Window {
   public:
    explicit MessageWindow(CDlgNetFinder& owner) : m_owner(owner) {}
    ~MessageWindow() override { Destroy(); }
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

   private:
    CDlgNetFinder& m_owner;
  };

  void StartSearch();
  void StopSearch();

  QTreeWidget* m_list;
  std::array<netfind::NetFinderDevice, netfind::kMaxDevices> m_devices{};
  QString m_address;
  int m_port = 0;
  bool m_searching = false;
  MessageWindow m_window;
};

}  // namespace client
