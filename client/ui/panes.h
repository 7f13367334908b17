// The three dockable panes of the main window: the group's sites (left), the camera
// control (right) and the log (bottom). The DVR pane's header shows the clock and the name
// of the site whose video is on the selected screen.
#pragma once

#include <QDockWidget>
#include <QLabel>

#include "client/core/util/systemtime.h"

namespace client {

class CDlgDVRPane : public QWidget {
 public:
  explicit CDlgDVRPane(QWidget* parent = nullptr);

  // Empty name or a year up to 1970: both labels empty. dlsFlag 2 marks daylight-saving
  // time with an apostrophe after the hour.
  void ShowSiteClock(const QString& name, const SYSTEMTIME& time, int dlsFlag);
  QString ClockText() const { return m_clock->text(); }
  QString NameText() const { return m_name->text(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* m_clock;
  QLabel* m_name;
};

class CDVRPane : public QDockWidget {
 public:
  static constexpr int kId = 407;
  explicit CDVRPane(const QString& caption, QWidget* parent = nullptr);
  CDlgDVRPane* Header() const { return m_header; }

 private:
  CDlgDVRPane* m_header;
};

class CPtzPane : public QDockWidget {
 public:
  static constexpr int kId = 362;
  explicit CPtzPane(const QString& caption, QWidget* parent = nullptr);
};

class CLogPane : public QDockWidget {
 public:
  static constexpr int kId = 408;
  explicit CLogPane(const QString& caption, QWidget* parent = nullptr);
};

}  // namespace client
