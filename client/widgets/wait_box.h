// The small box that asks the operator to wait while the sites are opened, connected,
// disconnected or the client shuts down. It has no caption and no button: Enter and Esc do
// not close it; the frame hides it.
#pragma once

#include <QLabel>
#include <QWidget>

namespace client {

class CWaitBox : public QWidget {
 public:
  explicit CWaitBox(QWidget* owner);

  // Shows text; nothing while already shown (the text shown stays).
  void ShowText(const QString& text);
  void HideBox();
  QString Text() const { return m_text->text(); }
  bool Shown() const { return m_shown; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QLabel* m_text;
  bool m_shown = false;
};

}  // namespace client
