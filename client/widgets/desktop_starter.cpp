/*
 * Opens web pages in the desktop's browser and installs one starter for the whole program.
 */
#include "client/widgets/desktop_starter.h"

#include <QDesktopServices>

#include "client/core/util/app_helpers.h"

// URLs that are invalid or have no host are rejected with a warning before the browser is asked.
bool CDesktopStarter::OpenPage(const QUrl& page) {
  if (!page.isValid() || page.host().isEmpty()) {
    qCWarning(lcClientDebug) << "Not a page to open:" << page.toDisplayString();
    return false;
  }
  return QDesktopServices::openUrl(page);
}

void InstallDesktopStarter() {
  static CDesktopStarter starter;
  client::SetStarter(&starter);
}
