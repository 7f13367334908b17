/*
 * Hosts a web view that fills the whole dialog and loads the URL set beforehand; the view is built
 * lazily by Open on the first show. While the view exists, the dialog filters every event of the
 * application and swallows Enter, Return and Escape whenever the key event targets the dialog or
 * any of its descendants. As a result, neither the dialog's default buttons nor the page react to
 * those keys. The destructor removes the filter again.
 */
#include "search/ui/web_setup_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWebEngineView>

#include "search/core/search_strings.h"

namespace search {

namespace {
constexpr int kViewId = 2011;
}

void PrepareWebSetupViews() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); }

CDlgIPCamSetup::CDlgIPCamSetup(QWidget* parent) : QDialog(parent) {
  setWindowTitle(SearchText(IDS_WEB_SETUP));
  resize(1000, 700);
}

CDlgIPCamSetup::~CDlgIPCamSetup() {
  if (qApp) qApp->removeEventFilter(this);
}

void CDlgIPCamSetup::Open() {
  // Later calls, including every show after the first, return here, so the view, layout and filter
  // are made once.
  if (m_view) return;
  m_view = new QWebEngineView(this);
  m_view->setObjectName(QStringLiteral("view%1").arg(kViewId));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_view);
  // The page's own widgets get the keys first: the filter sits on the application.
  qApp->installEventFilter(this);
  // An empty URL leaves the view blank, and a URL set after the first show is not loaded by this
  // method.
  if (!m_url.isEmpty()) m_view->load(m_url);
}

void CDlgIPCamSetup::showEvent(QShowEvent* event) {
  Open();
  QDialog::showEvent(event);
}

bool CDlgIPCamSetup::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease ||
      event->type() == QEvent::ShortcutOverride) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
      // Walks up the parent chain, so keys aimed at the view's inner widgets are caught too, while
      // keys for other windows pass through.
      for (QObject* o = watched; o != nullptr; o = o->parent())
        if (o == this) return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace search
