/*
 * Builds a device's web setup URL with QUrl's setters, returning an empty QUrl for an unknown
 * class, for a bad port on classes 2 and 3, or for an address that QUrl does not keep as its host.
 */
#include "client/core/util/web_setup_url.h"

QUrl BuildWebSetupPage(int deviceClass, const QString& address, int webPort) {
  if (deviceClass < 1 || deviceClass > 3) return QUrl();
  // Class 1 takes no port, so webPort is ignored there and the URL keeps the default HTTP port.
  if (deviceClass > 1 && (webPort <= 0 || webPort > 65535)) return QUrl();
  QUrl page;
  page.setScheme(QStringLiteral("http"));
  // The stored address is a host name or an address, never a piece of a URL.
  page.setHost(address, QUrl::StrictMode);
  // Comparing the host back with address, ignoring case, refuses any address that QUrl emptied or
  // rewrote.
  if (!page.isValid() || page.host().isEmpty() || page.host().compare(address, Qt::CaseInsensitive) != 0)
    return QUrl();
  if (deviceClass == 1) {
    page.setPath(QStringLiteral("/index.html"));
    page.setQuery(QStringLiteral("setup"));
  } else if (deviceClass == 2) {
    page.setPort(webPort);
    page.setPath(QStringLiteral("/index.html"));
    page.setQuery(QStringLiteral("client"));
  } else {
    page.setPort(webPort);
    page.setPath(QStringLiteral("/cgi-bin/websetup.cgi"));
  }
  return page.isValid() ? page : QUrl();
}
