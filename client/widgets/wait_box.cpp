/*
 * Shows a fixed-size, always-on-top, frameless tool window with a centred, bold, word-wrapped
 * label. ShowText and HideBox both check m_shown, so a repeated show keeps the first text and a
 * repeated hide does nothing.
 */
#include "client/widgets/wait_box.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>


namespace client {

CWaitBox::CWaitBox(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_text(new QLabel) {
  setFixedSize(374, 156);
  QFont bold = m_text->font();
  bold.setBold(true);
  bold.setPixelSize(20);
  m_text->setFont(bold);
  m_text->setAlignment(Qt::AlignCenter);
  m_text->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_text);
}

void CWaitBox::ShowText(const QString& text) {
  if (m_shown) return;
  m_shown = true;
  m_text->setText(text);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // The box is centred on the primary screen, not on its owner. With no primary screen, it keeps
    // its last position.
    move(screen->geometry().center() - rect().center());
  }
  show();
  raise();
}

void CWaitBox::HideBox() {
  if (!m_shown) return;
  m_shown = false;
  hide();
}

void CWaitBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(189, 189, 189));
  painter.setPen(Qt::black);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CWaitBox::keyPressEvent(QKeyEvent* event) {
  // Only these three keys are swallowed. Other keys go to QWidget.
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace client
