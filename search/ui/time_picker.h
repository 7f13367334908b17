// CTimePicker: the "HH : mm : ss" time field of the program's dialogs, for typing. A
// section that is full moves on to the next one by itself; the separator or Tab that the
// operator types after it then only confirms that move, so that "10:30:00" and
// "10<Tab>30<Tab>00" both give 10:30:00 and the focus stays in the field until its last
// section is typed. A click picks the section under the pointer, whose digits the next keys
// replace.
#pragma once

#include <QTimeEdit>

namespace search {

class CTimePicker : public QTimeEdit {
 public:
  explicit CTimePicker(const QTime& time, QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void focusInEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SelectSection(int index);
  // The last key filled a section and the field moved on to the next by itself.
  bool m_movedOn = false;
};

}  // namespace search
