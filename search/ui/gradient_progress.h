// CGradientProgressCtrl: a progress bar filled with colour bands from a start to an end
// colour over a background colour, with the percentage written on it when asked. The
// backup dialog shows a run's progress with it.
#pragma once

#include <QColor>
#include <QProgressBar>

namespace search {

class CGradientProgressCtrl : public QProgressBar {
 public:
  explicit CGradientProgressCtrl(QWidget* parent = nullptr);

  void ShowPercent(bool on) { m_showPercent = on; update(); }
  // The colours of the backup dialog and the disk gauge.
  void UseBackupColours();
  // The percentage text ("%.1f%%"), as drawn.
  QString PercentText() const;

  // The number of colour bands: the largest difference of the red, green and blue parts
  // of the start and end colours (at least 1).
  int Steps() const;
  // The colour of band i of Steps(), between the start and the end colour.
  QColor BandColour(int i) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor m_start{255, 0, 0};
  QColor m_end{0, 0, 255};
  QColor m_background;
  QColor m_text{255, 255, 255};
  bool m_showPercent = false;
};

}  // namespace search
