// The log pane: what happened to the connections of the group's sites during this run,
// newest first (group, site, log text, local date and time). It keeps the newest
// kMaxRows rows; older ones are dropped.
#pragma once

#include <QDockWidget>
#include <QTreeWidget>

namespace client {

class CYolProApp;

class CLogPane : public QDockWidget {
 public:
  static constexpr int kId = 408;
  static constexpr int kListId = 412;
  static constexpr int kMaxRows = 10000;
  // The rows the pane shows whole when the frame docks it.
  static constexpr int kShownRows = 5;

  CLogPane(CYolProApp& app, const QString& caption, QWidget* parent = nullptr);

  // A status row: code 0 start-up, 1 connected, 4 disconnected, 5 in use, 6 password, 7
  // connection failed, 9 max client; any other code has an empty log text.
  void AddStatusLogRow(int code, const QString& siteName, const QString& groupName);
  // A channel row: channel is 1-based; code 14 (the stream type refused) is the one raised.
  void AddChannelLogRow(int channel, int code, const QString& siteName, const QString& groupName);
  // The log text of a status code.
  QString StatusText(int code) const;

  QTreeWidget* List() const { return m_list; }
  // The pane's height for kShownRows whole rows under the list's header.
  QSize sizeHint() const override;

 private:
  void AddRow(const QString& groupName, const QString& siteName, const QString& text);

  CYolProApp& m_app;
  QTreeWidget* m_list;
  int m_rowHeight = 0;
};

}  // namespace client
