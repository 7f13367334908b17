// CDlgIPCamSetup: a device's own web setup pages inside the search program. The dialog
// holds one web view (CDialogHTML) over its whole area; Enter and Escape reach neither the
// dialog nor the page, and the dialog closes by its caption's close box.
#pragma once

#include <QDialog>
#include <QUrl>

class QWebEngineView;

namespace search {

class CDlgIPCamSetup : public QDialog {
 public:
  explicit CDlgIPCamSetup(QWidget* parent = nullptr);
  ~CDlgIPCamSetup() override;

  void SetUrl(const QUrl& url) { m_url = url; }
  // Creates the view and opens the URL (done by the first show).
  void Open();
  QWebEngineView* View() const { return m_view; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QUrl m_url;
  QWebEngineView* m_view = nullptr;
};

// Must run before the QApplication is made: the web view shares OpenGL contexts.
void PrepareWebSetupViews();

}  // namespace search
