// CDlgGoback: the time search dialog. The operator types a time of the day shown on the
// time line and goes there; on the day daylight saving ends, "DLS Endtime" tells the
// second pass of the repeated hour from the first.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QTimeEdit>

#include "client/core/util/systemtime.h"

namespace search {

class CDlgGoback : public QDialog {
 public:
  CDlgGoback(bool endDay, int changeHour, const SYSTEMTIME& start, QWidget* parent = nullptr);

  SYSTEMTIME Chosen() const { return m_chosen; }
  // 1 when the time is in the second pass of the repeated hour.
  int SecondPass() const { return m_secondPass; }
  QTimeEdit* Picker() const { return m_picker; }
  QCheckBox* EndBox() const { return m_box; }
  void OnGo();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnBoxClicked();
  void OnTimeChanged();

  bool m_endDay;
  int m_changeHour;
  SYSTEMTIME m_start;
  SYSTEMTIME m_chosen;
  int m_secondPass = 0;
  QTimeEdit* m_picker;
  QCheckBox* m_box;
  QPushButton* m_go;
};

}  // namespace search
