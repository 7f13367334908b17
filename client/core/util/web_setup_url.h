// The address of a device's web setup pages.
#pragma once

#include <QString>
#include <QUrl>

// The web setup page of a device of class 1 ("http://HOST/index.html?setup"), 2
// ("http://HOST:PORT/index.html?client") or 3 ("http://HOST:PORT/cgi-bin/websetup.cgi"),
// built with QUrl's setters from address, which must be a plain host name or an IP
// literal, and webPort (1..65535, classes 2 and 3). Anything else gives an empty URL.
QUrl BuildWebSetupPage(int deviceClass, const QString& address, int webPort);
