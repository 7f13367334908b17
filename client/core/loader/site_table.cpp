/*
 * Keeps the records of up to 64 sites, the group name and the screen layout behind one mutex, and
 * starts the loader thread that fills them. Each accessor checks the index first, then takes
 * m_lock and returns a copy, so callers never hold a reference into the table. The setters split
 * by role. The client that owns the databases writes changes as SQL statements through the loader
 * thread's own query, and a secondary client either keeps the value in memory or forwards the
 * statement to the owner. m_lock is always released before the query's session lock is taken.
 */
#include "client/core/loader/site_table.h"

#include <climits>

#include "client/core/db/access_sql.h"
#include "platform/win/window.h"

namespace client {

// Example: rest "a§b§" gives "a" and leaves "b§". A trailing piece with no separator after it is
// never returned.
QString NextListItem(QString& rest) {
  const qsizetype cut = rest.indexOf(QChar(kListSeparator));
  if (cut < 0) return {};
  QString item = rest.left(cut);
  rest.remove(0, cut + 1);
  return item;
}

// Parses by hand and accepts a sign and trailing junk. Example: " -42abc" skips the blank, reads
// 42, stops at 'a' and gives -42. An empty or all-blank item gives 0.
int32_t ListInt(const QString& item) {
  qsizetype i = 0;
  while (i < item.size() && (item[i] == u' ' || item[i] == u'\t' || item[i] == u'\n' ||
                             item[i] == u'\r' || item[i] == u'\v' || item[i] == u'\f')) {
    ++i;
  }
  bool negative = false;
  if (i < item.size() && (item[i] == u'-' || item[i] == u'+')) negative = item[i++] == u'-';
  int64_t value = 0;
  for (; i < item.size() && item[i] >= u'0' && item[i] <= u'9'; ++i) {
    value = value * 10 + (item[i].unicode() - u'0');
    // Capping at INT32_MAX+1 keeps int64 from overflowing on long digit runs, and still lets
    // "-2147483648" come out exact once the sign is applied.
    if (value > static_cast<int64_t>(INT32_MAX) + 1) value = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  // Only a positive value can exceed the range here: "99999999999" is capped at 2147483648 in the
  // loop and ends as 2147483647, and with a minus sign it ends as INT32_MIN.
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

CLoadDB::CLoadDB(CClientHost& app, CSiteHost& doc, const CSecondaryRole* secondary)
    : m_app(app), m_doc(doc), m_secondary(secondary) {
  // The database the application's settings query has open.
  if (const CSession* settings = app.SettingsQuery().Session()) {
    const QString path = settings->Path();
    // When there is no path, or the source fails to open, the session stays unopened and the
    // loader's statements have no connection to run on.
    if (!path.isEmpty() && m_source.Open(path)) m_session.Open(m_source);
  }
  // Fills all 64 records up front, so every later index 0..63 into m_sites is in bounds. Screen i
  // starts at position i and shows no site (-1).
  for (int i = 0; i < kMaxSites; ++i) {
    m_sites.emplace_back();
    m_screenPos[i] = i;
    m_screenMap[i] = -1;
  }
  ResetSiteTable();
  // The thread is created suspended so that m_running and m_stop exist before its procedure first
  // runs. If creation fails, m_running stays 0, so ThreadAlive is false, the database setters do
  // nothing and StopLoadProc returns at once.
  m_thread = Thread::CreateSuspended([this] { return LoaderThreadProc(); });
  if (m_thread) {
    m_running.store(1);
    m_stop = std::make_unique<Event>(true, false);
    m_thread->Resume();
  }
}

CLoadDB::~CLoadDB() { StopLoadProc(); }

// Needs both checks: the thread object stays until StopLoadProc joins it, while m_running may
// already have gone to 0.
bool CLoadDB::ThreadAlive() const { return m_thread != nullptr && m_running.load() == 1; }

HWND CLoadDB::Frame() const { return m_doc.Links().frame; }
HWND CLoadDB::View() const { return m_doc.Links().view; }

// An out-of-range site returns the fallback without taking the lock. Otherwise the field is copied
// out while m_lock is held.
#define SITE_FIELD(field, fallback)         \
  if (!ValidSite(site)) return fallback;   \
  Guard guard(m_lock);                     \
  return m_sites[static_cast<size_t>(site)].field

QString CLoadDB::GetSiteName(int site) const { SITE_FIELD(name, QString()); }
QString CLoadDB::GetSiteAddress(int site) const { SITE_FIELD(address, QString()); }
QString CLoadDB::GetSiteUserId(int site) const { SITE_FIELD(userId, QString()); }
QString CLoadDB::GetSitePassword(int site) const { SITE_FIELD(password, QString()); }
int32_t CLoadDB::GetSitePort(int site) const { SITE_FIELD(port, 0); }
int32_t CLoadDB::GetSiteMaxChannels(int site) const { SITE_FIELD(channelCount, 0); }
int32_t CLoadDB::IsSiteConnected(int site) const { SITE_FIELD(connection, 0); }
int32_t CLoadDB::GetSiteTryConnect(int site) const { SITE_FIELD(tryConnect, 0); }
#undef SITE_FIELD

SiteRecord CLoadDB::GetSite(int site) const {
  if (!ValidSite(site)) return SiteRecord{};
  Guard guard(m_lock);
  return m_sites[static_cast<size_t>(site)];
}

void CLoadDB::SetSiteTryConnect(int site, int32_t value) {
  if (!ValidSite(site)) return;
  if (m_secondary != nullptr) {
    // For a secondary client, quitting or a dead loader thread drops the change entirely, and the
    // memory stays untouched as well. An empty name only skips the message.
    if (m_app.QuitFlag() != 0 || !ThreadAlive()) return;
    const QString name = GetSiteName(site);
    if (!name.isEmpty()) {
      m_secondary->SendToOwner(QStringLiteral("UPDATE t_groupList \t\t\t\t\t  SET f_tryConnect = %1 "
                                              "\t\t\t\t\t  WHERE f_siteName = '%2' AND f_groupName = '%3'")
                                   .arg(value)
                                   .arg(EscapeSqlText(name), EscapeSqlText(GetGroupName())));
    }
  }
  Guard guard(m_lock);
  m_sites[static_cast<size_t>(site)].tryConnect = value;
}

void CLoadDB::SetSiteConnectionState(int site, int32_t state) {
  if (!ValidSite(site)) return;
  Guard guard(m_lock);
  SetConnectionLocked(site, state);
}

// Counts only transitions into state 1. Example: 0→1 gives count 1, a repeated 1→1 leaves it, and
// 1→0→1 gives 2. Any state other than 1 is stored without counting.
void CLoadDB::SetConnectionLocked(int site, int32_t state) {
  SiteRecord& r = m_sites[static_cast<size_t>(site)];
  if (state == 1 && r.connection != 1) ++m_connections[site];
  r.connection = state;
}

uint32_t CLoadDB::GetSiteConnectionCount(int site) const {
  if (!ValidSite(site)) return 0;
  Guard guard(m_lock);
  return m_connections[site];
}

QString CLoadDB::GetChannelName(int site, int channel) const {
  if (!ValidSite(site) || !ValidChannel(channel)) return {};
  Guard guard(m_lock);
  return m_sites[static_cast<size_t>(site)].channelNames[channel];
}

void CLoadDB::SetChannelName(int site, int channel, const QString& name) {
  if (!ValidSite(site) || !ValidChannel(channel)) return;
  Guard guard(m_lock);
  m_sites[static_cast<size_t>(site)].channelNames[channel] = name;
}

int32_t CLoadDB::GetChannelStreamType(int site, int channel) const {
  if (!ValidSite(site) || !ValidChannel(channel)) return 0;
  Guard guard(m_lock);
  return m_sites[static_cast<size_t>(site)].streamType[channel];
}

void CLoadDB::SetChannelStreamType(int site, int channel, int32_t type) {
  if (!ValidSite(site) || !ValidChannel(channel)) return;
  Guard guard(m_lock);
  m_sites[static_cast<size_t>(site)].streamType[channel] = type;
}

int32_t CLoadDB::GetChannelIFrameOnly(int site, int channel) const {
  if (!ValidSite(site) || !ValidChannel(channel)) return 0;
  Guard guard(m_lock);
  return m_sites[static_cast<size_t>(site)].iframeOnly[channel];
}

void CLoadDB::SetChannelIFrameOnly(int site, int channel, int32_t value) {
  if (!ValidSite(site) || !ValidChannel(channel)) return;
  Guard guard(m_lock);
  m_sites[static_cast<size_t>(site)].iframeOnly[channel] = value;
}

bool CLoadDB::IsSiteIFrameOnly(int site) const {
  if (!ValidSite(site)) return false;
  Guard guard(m_lock);
  const SiteRecord& r = m_sites[static_cast<size_t>(site)];
  // A channel count of 0 or below runs no iterations, so such a site reports true.
  const int n = r.channelCount < kMaxChannels ? r.channelCount : kMaxChannels;
  for (int c = 0; c < n; ++c) {
    if (r.iframeOnly[c] != 1) return false;
  }
  return true;
}

int CLoadDB::FindSiteByName(const QString& name) const {
  Guard guard(m_lock);
  for (int i = 0; i < kMaxSites; ++i) {
    if (m_sites[static_cast<size_t>(i)].name == name) return i;
  }
  return -1;
}

int CLoadDB::FindSiteByNameNoCase(const QString& name) const {
  Guard guard(m_lock);
  for (int i = 0; i < kMaxSites; ++i) {
    if (m_sites[static_cast<size_t>(i)].name.compare(name, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

int CLoadDB::CountSites() const {
  Guard guard(m_lock);
  return CountSitesLocked();
}

// Assumes filled records are contiguous from index 0. With names at 0, 1 and 3 and index 2 empty,
// the result is 2 and record 3 is not counted.
int CLoadDB::CountSitesLocked() const {
  for (int i = 0; i < kMaxSites; ++i) {
    if (m_sites[static_cast<size_t>(i)].name.isEmpty()) return i;
  }
  return kMaxSites;
}

QString CLoadDB::GetGroupName() const {
  Guard guard(m_lock);
  return m_groupName;
}

void CLoadDB::SetGroupName(const QString& name) {
  Guard guard(m_lock);
  m_groupName = name;
}

// Blanks every record but carries each record's iframeOnly flags over the reset. channelCount is
// set to 0 rather than the record's default of 16. m_connections is left alone, so connection
// counts keep growing across reloads.
void CLoadDB::ResetSiteTable() {
  Guard guard(m_lock);
  m_splitMode = 64;
  for (int i = 0; i < kMaxSites; ++i) {
    SiteRecord& r = m_sites[static_cast<size_t>(i)];
    int32_t iframeOnly[kMaxChannels];
    std::copy(std::begin(r.iframeOnly), std::end(r.iframeOnly), iframeOnly);
    r = SiteRecord{};
    r.channelCount = 0;
    std::copy(std::begin(iframeOnly), std::end(iframeOnly), r.iframeOnly);
    m_screenPos[i] = i;
    m_screenMap[i] = -1;
    m_lastShown[i] = 0;
  }
}

int32_t CLoadDB::GetSplitMode() const {
  Guard guard(m_lock);
  return m_splitMode;
}

std::array<int32_t, kScreens> CLoadDB::GetScreenMap() const {
  Guard guard(m_lock);
  std::array<int32_t, kScreens> copy;
  std::copy(std::begin(m_screenMap), std::end(m_screenMap), copy.begin());
  return copy;
}

int32_t CLoadDB::GetScreenMapEntry(int screen) const {
  if (screen < 0 || screen >= kScreens) return -1;
  Guard guard(m_lock);
  return m_screenMap[screen];
}

void CLoadDB::SetScreenMapEntry(int screen, int32_t value) {
  if (screen < 0 || screen >= kScreens) return;
  Guard guard(m_lock);
  m_screenMap[screen] = value;
}

void CLoadDB::SetSiteMaxChannels(int site, int count) {
  // The owner path only writes the database and does not change the in-memory channelCount. Only a
  // secondary client stores the count in the record.
  if (m_app.QuitFlag() != 0 || !ThreadAlive() || !ValidSite(site)) return;
  if (m_secondary != nullptr) {
    Guard guard(m_lock);
    m_sites[static_cast<size_t>(site)].channelCount = count;
    return;
  }
  // The name is read, with m_lock taken and released inside GetSiteName, before the session lock
  // is taken, so the two locks are never held together.
  const QString name = GetSiteName(site);
  MutexLock session(m_query.SessionLock());
  m_query.Reset();
  m_query.SetSQL(QStringLiteral("UPDATE t_siteList SET f_maxCh = %1 \t\t\t\t\t  WHERE f_siteName = '%2'")
                     .arg(count)
                     .arg(EscapeSqlText(name)));
  m_query.ExecuteLocked();
  m_query.Reset();
}

void CLoadDB::SetSiteConnection(int site, int32_t state) {
  // The state check, the role check and the copies of name and group are made under one lock. The
  // statement then runs with m_lock released.
  if (m_app.QuitFlag() != 0 || !ThreadAlive() || !ValidSite(site)) return;
  QString name, group;
  {
    Guard guard(m_lock);
    const SiteRecord& r = m_sites[static_cast<size_t>(site)];
    if (r.connection == state) return;
    if (m_secondary != nullptr) {
      SetConnectionLocked(site, state);
      return;
    }
    name = r.name;
    group = m_groupName;
  }
  {
    MutexLock session(m_query.SessionLock());
    m_query.Reset();
    m_query.SetSQL(QStringLiteral("UPDATE t_groupList \t\t\t\t\t  SET f_connection = %1 \t\t\t\t\t  "
                                  "WHERE f_siteName = '%2' AND f_groupName = '%3'")
                       .arg(state)
                       .arg(EscapeSqlText(name), EscapeSqlText(group)));
    m_query.ExecuteLocked();
    m_query.Reset();
  }
  // Memory follows the database only after the statement has run. SetSiteConnectionState counts
  // the connection again under the lock if the state became 1.
  SetSiteConnectionState(site, state);
}

void CLoadDB::SaveChannelNames(int site, const QString& joined) {
  // A secondary client stores no channel names at all, in memory or otherwise.
  if (m_secondary != nullptr || m_app.QuitFlag() != 0 || !ThreadAlive() || !ValidSite(site)) return;
  const QString name = GetSiteName(site);
  MutexLock session(m_query.SessionLock());
  m_query.Reset();
  m_query.SetSQL(QStringLiteral("UPDATE t_siteList \t\t\t\t\t  SET f_channelName = '%1' \t\t\t\t\t  "
                                "WHERE f_siteName = '%2'")
                     .arg(EscapeSqlText(joined), EscapeSqlText(name)));
  m_query.ExecuteLocked();
  m_query.Reset();
}

// A plain Join could wait forever on a loader thread that is itself blocked in SendMessage to this
// thread. Setting the stop event and pumping messages in 10 ms slices lets those calls finish
// until the thread clears m_running.
void CLoadDB::StopLoadProc() {
  if (!m_thread) return;
  while (m_running.load() == 1) {
    m_stop->Set();
    PumpMessagesFor(10);
  }
  m_thread->Join(INFINITE);
  m_thread.reset();
  m_stop.reset();
}

}  // namespace client
