/*
 * Builds the time search dialog: a time picker set to the given time, a "DLS Endtime" box shown
 * only on the day daylight saving ends, and a Go button. Ticking the box toggles m_secondPass and
 * moves the picker into the repeated hour; any later change of the hour away from it clears both
 * the pass and the tick. Go keeps the date of start, puts the picked time into Chosen() and
 * accepts.
 */
#include "search/ui/goback_dialog.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "search/core/connect_workers.h"
#include "search/core/search_logic.h"
#include "search/core/search_strings.h"
#include "search/ui/time_picker.h"

namespace search {

CDlgGoback::CDlgGoback(bool endDay, int changeHour, const SYSTEMTIME& start, QWidget* parent)
    : QDialog(parent), m_endDay(endDay), m_changeHour(changeHour), m_start(start), m_chosen(start) {
  setWindowTitle(SearchText(IDS_TIME_SEARCH));
  m_picker = new CTimePicker(QTime(start.wHour, start.wMinute, start.wSecond), this);
  m_box = new QCheckBox(SearchText(IDS_DLS_ENDTIME), this);
  m_box->setChecked(false);
  m_box->setVisible(endDay);
  m_go = new QPushButton(SearchText(IDS_GO), this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_picker);
  layout->addWidget(m_box);
  layout->addWidget(m_go);
  connect(m_go, &QPushButton::clicked, this, [this] { OnGo(); });
  connect(m_box, &QCheckBox::clicked, this, [this] { OnBoxClicked(); });
  connect(m_picker, &QTimeEdit::timeChanged, this, [this] { OnTimeChanged(); });
}

void CDlgGoback::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  const QPoint time = m_picker->mapToGlobal(m_picker->rect().center());
  const QPoint go = m_go->mapToGlobal(m_go->rect().center());
  qCDebug(lcSearch, "time search dialog: time at %d,%d, Go at %d,%d", time.x(), time.y(), go.x(), go.y());
  if (m_endDay) {
    const QPoint box = m_box->mapToGlobal(QPoint(8, m_box->height() / 2));
    qCDebug(lcSearch, "time search dialog: DLS Endtime at %d,%d", box.x(), box.y());
  }
}

void CDlgGoback::OnBoxClicked() {
  // Each click toggles the pass. Unticking clears it but leaves the picker where it is.
  m_secondPass = m_secondPass ? 0 : 1;
  if (m_secondPass) {
    const QTime t = m_picker->time();
    // setTime fires OnTimeChanged, but the hour now equals the repeated hour, so the pass just set
    // survives it.
    m_picker->setTime(QTime(RepeatedClockHour(m_changeHour), t.minute(), t.second()));
  }
}

void CDlgGoback::OnTimeChanged() {
  qCDebug(lcSearch, "time search dialog: %s", qUtf8Printable(m_picker->time().toString(QStringLiteral("HH:mm:ss"))));
  // The repeated hour is the one before the change hour (23 for a change at midnight).
  if (m_secondPass && m_picker->time().hour() != RepeatedClockHour(m_changeHour)) {
    m_box->setChecked(false);
    m_secondPass = 0;
  }
}

void CDlgGoback::OnGo() {
  const QTime t = m_picker->time();
  // Only the clock time is replaced. The second pass is read separately through SecondPass().
  m_chosen = AtTime(m_start, t.hour(), t.minute(), t.second());
  accept();
}

}  // namespace search
