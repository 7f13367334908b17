/*
 * A dock pane listing connection log rows newest first, each stamped with the local time when it
 * is added. Status codes map to language texts through StatusText. Channel rows carry text for one
 * code only, and the list is capped at kMaxRows by dropping the oldest rows. The pane's height
 * hint comes from a row height measured once in the constructor.
 */
#include "client/ui/log_pane.h"

#include <QDateTime>
#include <QHeaderView>

#include "client/core/app/messages.h"
#include "client/core/app/yolpro_app.h"

namespace client {

CLogPane::CLogPane(CYolProApp& app, const QString& caption, QWidget* parent)
    : QDockWidget(caption, parent), m_app(app), m_list(new QTreeWidget) {
  setObjectName(QStringLiteral("LogPane"));
  setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  m_list->setRootIsDecorated(false);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setUniformRowHeights(true);
  m_list->setProperty("controlId", kListId);
  m_list->setHeaderLabels({app.LangText(3315, 51), app.LangText(3261, 40), app.LangText(3021, 14),
                           app.LangText(3378, 33)});
  const int widths[] = {120, 170, 350, 180};
  for (int i = 0; i < 4; ++i) m_list->setColumnWidth(i, widths[i]);
  m_list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Every row is as high as one of sample texts.
  m_list->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("Group"), QStringLiteral("Site"),
                                                          StatusText(0), QStringLiteral("2000-01-01 00:00:00")}));
  m_rowHeight = m_list->sizeHintForRow(0);
  m_list->clear();
  setWidget(m_list);
}

QSize CLogPane::sizeHint() const {
  // The dock's own hint holds its title and margins around the list's hint.
  QSize hint = QDockWidget::sizeHint();
  // For example, a frame of 1, a header of 20 and rows of 18 give 2 + 20 + 5 × 18 = 112 pixels for
  // the list.
  const int list = 2 * m_list->frameWidth() + m_list->header()->sizeHint().height() + kShownRows * m_rowHeight;
  hint.setHeight(hint.height() - m_list->sizeHint().height() + list);
  return hint;
}

// Any code not listed gives an empty string; the row is still added.
QString CLogPane::StatusText(int code) const {
  switch (code) {
    case 0: return m_app.LangText(3320, 55);
    case LOG_CONNECTED: return m_app.LangText(3321, 56);
    case LOG_DISCONNECTED: return m_app.LangText(3325, 60);
    case LOG_ALREADY_IN_USE: return m_app.LangText(3322, 57);
    case LOG_BAD_PASSWORD: return m_app.LangText(3323, 58);
    case LOG_CONNECT_FAILED: return m_app.LangText(3324, 59);
    case LOG_MAX_CLIENT: return m_app.LangText(3326, 61);
    default: return QString();
  }
}

void CLogPane::AddStatusLogRow(int code, const QString& siteName, const QString& groupName) {
  AddRow(groupName, siteName, StatusText(code));
}

void CLogPane::AddChannelLogRow(int channel, int code, const QString& siteName, const QString& groupName) {
  // The built-in English text, whatever the language.
  const QString text = code == LOG_STREAM_TYPE_REFUSED
                           ? QStringLiteral("ch: %1,  Mainstream could not be sent.").arg(channel)
                           : QString();
  AddRow(groupName, siteName, text);
}

void CLogPane::AddRow(const QString& groupName, const QString& siteName, const QString& text) {
  const QDateTime now = QDateTime::currentDateTime();
  const QString time = QString::asprintf("%d-%02d-%02d %02d:%02d:%02d", now.date().year(), now.date().month(),
                                         now.date().day(), now.time().hour(), now.time().minute(),
                                         now.time().second());
  // Inserting at index 0 keeps the newest row at the top.
  m_list->insertTopLevelItem(0, new QTreeWidgetItem(QStringList{groupName, siteName, text, time}));
  // The oldest rows go: a long run keeps a bounded list.
  while (m_list->topLevelItemCount() > kMaxRows) delete m_list->takeTopLevelItem(m_list->topLevelItemCount() - 1);
}

}  // namespace client
