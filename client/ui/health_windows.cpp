/*
 * Keeps the group's health monitor and one health window per site name for the life of this
 * object: each window is made on its first request and is later only shown, hidden or refreshed.
 * Once CloseAll has run, ShowManager and ShowSite return at once. Document polling is switched off
 * when the monitor is hidden by a group load or a close, and back on when an existing monitor is
 * shown again.
 */
#include "client/ui/health_windows.h"

#include "client/core/app/yolpro_app.h"
#include "client/core/doc/yolpro_doc.h"

namespace client {

CHealthWindows::CHealthWindows(CYolProApp& app, CYolProDoc& doc) : m_app(app), m_doc(doc) {}

CHealthWindows::~CHealthWindows() = default;

void CHealthWindows::ShowManager() {
  if (m_closed) return;
  const bool existed = m_manager != nullptr;
  // A top-level window of its own, as if made with the desktop as its parent.
  if (!existed) m_manager = std::make_unique<CDlgHealthManager>(m_app, m_doc);
  m_manager->SetTitle(m_doc.GetGroupName() + QStringLiteral("  -  ") + m_app.LangText(3385, 136));
  m_manager->show();
  m_manager->raise();
  m_manager->activateWindow();
  // Only a monitor that already existed turns polling back on here; a newly made one leaves
  // polling as the document has it.
  if (existed) m_doc.SetHealthPolling(true);
}

void CHealthWindows::ShowSite(const QString& siteName) {
  if (m_closed || siteName.isEmpty()) return;
  // operator[] inserts an empty entry for a new name, and the branch below fills it.
  auto& window = m_sites[siteName];
  if (window) {
    window->SetSiteName(siteName);
  } else {
    window = std::make_unique<CDlgHealthSite>(m_app, m_doc, siteName);
  }
  // A window already shown reads its site again.
  if (window->isVisible()) {
    window->OnShowWindow();
  } else {
    window->show();
  }
  window->raise();
  window->activateWindow();
}

void CHealthWindows::OnHealthStatus(int site, const HealthSiteStatus& status) {
  if (m_manager) m_manager->UpdateSiteStatus(site, status);
}

void CHealthWindows::OnGroupLoaded() {
  if (m_manager) {
    m_manager->hide();
    m_manager->RefreshSiteList();
    m_doc.SetHealthPolling(false);
  }
  for (auto& entry : m_sites) entry.second->hide();
}

void CHealthWindows::CloseAll() {
  m_closed = true;
  if (m_manager) {
    m_doc.SetHealthPolling(false);
    m_manager->hide();
  }
  for (auto& entry : m_sites) entry.second->hide();
}

CDlgHealthSite* CHealthWindows::Site(const QString& siteName) const {
  const auto it = m_sites.find(siteName);
  return it == m_sites.end() ? nullptr : it->second.get();
}

}  // namespace client
