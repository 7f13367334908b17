#include "search/ui/time_picker.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

namespace search {

CTimePicker::CTimePicker(const QTime& time, QWidget* parent) : QTimeEdit(time, parent) {
  setDisplayFormat(QStringLiteral("HH : mm : ss"));
  // The pointer's clicks reach the field's text, not the field.
  lineEdit()->installEventFilter(this);
}

void CTimePicker::SelectSection(int index) {
  setCurrentSectionIndex(index);
  setSelectedSection(currentSection());
}

void CTimePicker::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  const bool separator = text.size() == 1 && (text == u":" || text == u"." || text == u" ");
  if (separator && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    // The field moved on already when the section filled; otherwise the separator ends
    // the section typed.
    if (!m_movedOn && currentSectionIndex() + 1 < sectionCount()) SelectSection(currentSectionIndex() + 1);
    m_movedOn = false;
    event->accept();
    return;
  }
  const int before = currentSectionIndex();
  QTimeEdit::keyPressEvent(event);
  const bool digit = text.size() == 1 && text.at(0).isDigit();
  m_movedOn = digit && currentSectionIndex() != before;
}

bool CTimePicker::focusNextPrevChild(bool next) {
  if (next && m_movedOn && hasFocus()) {
    // Tab after a section that filled: the field is at the next section already.
    m_movedOn = false;
    return true;
  }
  m_movedOn = false;
  return QTimeEdit::focusNextPrevChild(next);
}

bool CTimePicker::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !lineEdit()->hasSelectedText()) {
    // The press put the cursor into a section, where a digit typed would make the section
    // too long and be refused: the click picks the whole section instead. A dragged
    // selection stays as it is.
    m_movedOn = false;
    SelectSection(currentSectionIndex());
  }
  return QTimeEdit::eventFilter(watched, event);
}

void CTimePicker::focusInEvent(QFocusEvent* event) {
  m_movedOn = false;
  QTimeEdit::focusInEvent(event);
}

}  // namespace search
