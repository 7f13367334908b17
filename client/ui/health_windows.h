// The frame's health windows: the one health monitor of the group and one health window
// per site, made at their first command and kept, hidden or shown, until the frame goes.
#pragma once

#include <QString>

#include <map>
#include <memory>

#include "client/core/app/messages.h"
#include "client/ui/health_manager.h"
#include "client/ui/health_site.h"

namespace client {

class CYolProApp;
class CYolProDoc;

class CHealthWindows {
 public:
  CHealthWindows(CYolProApp& app, CYolProDoc& doc);
  ~CHealthWindows();
  CHealthWindows(const CHealthWindows&) = delete;
  CHealthWindows& operator=(const CHealthWindows&) = delete;

  // Command 372: the health monitor, titled with the group's name, shown and polled.
  void ShowManager();
  // Command 375: the health window of the named site (nothing for an empty name).
  void ShowSite(const QString& siteName);
  // The poller's snapshot of one site, for the health monitor's row.
  void OnHealthStatus(int site, const HealthSiteStatus& status);
  // After a group load: the health monitor is hidden, rebuilt and no longer polled; every
  // site window is hidden.
  void OnGroupLoaded();
  // The program closes: the health monitor is no longer polled, every health window is
  // hidden and none is shown again, so that no window of theirs keeps the program up. They
  // are destroyed with the frame, not here: a handler of theirs that pumps messages may be
  // running below the close.
  void CloseAll();

  CDlgHealthManager* Manager() const { return m_manager.get(); }
  // The health window made for siteName, nullptr when there is none.
  CDlgHealthSite* Site(const QString& siteName) const;

 private:
  CYolProApp& m_app;
  CYolProDoc& m_doc;
  std::unique_ptr<CDlgHealthManager> m_manager;
  // By the name the window was made for; a window shows the site it was last given.
  std::map<QString, std::unique_ptr<CDlgHealthSite>> m_sites;
  bool m_closed = false;  // CloseAll ran
};

}  // namespace client
