// The client's starter with the page part: pages open in the desktop's browser.
#pragma once

#include "client/core/app/program_starter.h"

class CDesktopStarter : public client::CProgramStarter {
 public:
  using client::CProgramStarter::CProgramStarter;

  // QDesktopServices::openUrl (xdg-open, which honours BROWSER without a desktop).
  bool OpenPage(const QUrl& page) override;
};

// Installs one CDesktopStarter for the whole program (client::Starter()).
void InstallDesktopStarter();
