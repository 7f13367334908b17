// The header of the DVR pane (dvr_pane.h): the clock and the name of the site whose video
// is on the selected screen. The main window's three dockable panes are the DVR pane (left),
// the camera control (right, ptz_pane.h) and the log (bottom, log_pane.h).
#pragma once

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

}  // namespace client
