// The document's table of the sites of the current group (64 records), the group's name
// and screen layout, and the loader thread that keeps them up to date from the loopback
// bus. The user interface reads sites only through the accessors; every accessor takes a
// site index 0..63 and answers an empty value for any other.
#pragma once

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "client/core/bus/loopback_bus.h"
#include "client/core/db/sql_query.h"
#include "client/core/loader/site_host.h"
#include "client/core/util/app_helpers.h"
#include "platform/mutex.h"
#include "platform/win/thread.h"
#include "platform/win/types.h"

namespace client {

inline constexpr int kMaxSites = 64;
inline constexpr int kMaxChannels = 16;
inline constexpr int kScreens = 64;

struct SiteRecord {
  int32_t index = 0;           // t_siteList.f_index
  QString name;                // empty marks a free record
  int32_t type = 0;
  QString address;
  QString userId;
  QString password;
  int32_t port = 5445;
  int32_t channelCount = 16;   // f_maxCh
  QString textA;
  int32_t image = 0;
  int32_t useChannelNames = 1;
  QString channelNames[kMaxChannels];
  QString textB;
  int32_t connection = 0;      // 1 while connected
  int32_t tryConnect = 0;
  int32_t streamType[kMaxChannels] = {};
  int32_t iframeOnly[kMaxChannels] = {};
};

// Lists of the databases: items each followed by "§". NextListItem cuts the first item off
// rest; without a "§" it gives an empty item and leaves rest as it is.
QString NextListItem(QString& rest);
// The decimal value of an item: leading blanks skipped, stops at the first non-digit,
// 0 when there is none, held to the 32-bit range.
int32_t ListInt(const QString& item);

class CLoadDB {
 public:
  // A disconnect count-down ends by itself when no confirmation came for this long.
  static constexpr unsigned kDisconnectTimeoutMs = 10000;
  // The bus's first port.
  static constexpr uint16_t kBusPortBase = kFirstBusPort;

  // Builds the table and starts the loader thread, which serves app's bus from then on.
  // Both hosts outlive the table.
  // secondary: nullptr for the client that owns the databases.
  CLoadDB(CClientHost& app, CSiteHost& doc, const CSecondaryRole* secondary = nullptr);
  ~CLoadDB();
  CLoadDB(const CLoadDB&) = delete;
  CLoadDB& operator=(const CLoadDB&) = delete;

  // --- records
  QString GetSiteName(int site) const EXCLUDES(m_lock);
  QString GetSiteAddress(int site) const EXCLUDES(m_lock);
  QString GetSiteUserId(int site) const EXCLUDES(m_lock);
  QString GetSitePassword(int site) const EXCLUDES(m_lock);
  int32_t GetSitePort(int site) const EXCLUDES(m_lock);
  int32_t GetSiteMaxChannels(int site) const EXCLUDES(m_lock);
  int32_t IsSiteConnected(int site) const EXCLUDES(m_lock);
  int32_t GetSiteTryConnect(int site) const EXCLUDES(m_lock);
  // A secondary client also sends the flag to the owner of the databases.
  void SetSiteTryConnect(int site, int32_t value) EXCLUDES(m_lock);
  const CSecondaryRole* Secondary() const { return m_secondary; }
  // The record's connection state alone, no statement.
  void SetSiteConnectionState(int site, int32_t state) EXCLUDES(m_lock);
  // How many times the site index became connected in this run (a reconnection after a
  // lost link counts as well); never reset, so that a change tells a new connection.
  uint32_t GetSiteConnectionCount(int site) const EXCLUDES(m_lock);
  SiteRecord GetSite(int site) const EXCLUDES(m_lock);  // a copy taken under the lock
  QString GetChannelName(int site, int channel) const EXCLUDES(m_lock);
  void SetChannelName(int site, int channel, const QString& name) EXCLUDES(m_lock);
  int32_t GetChannelStreamType(int site, int channel) const EXCLUDES(m_lock);
  void SetChannelStreamType(int site, int channel, int32_t type) EXCLUDES(m_lock);
  int32_t GetChannelIFrameOnly(int site, int channel) const EXCLUDES(m_lock);
  void SetChannelIFrameOnly(int site, int channel, int32_t value) EXCLUDES(m_lock);
  bool IsSiteIFrameOnly(int site) const EXCLUDES(m_lock);
  // The first record whose name equals name exactly (NoCase: without regard to letter
  // case); -1 when none does.
  int FindSiteByName(const QString& name) const EXCLUDES(m_lock);
  int FindSiteByNameNoCase(const QString& name) const EXCLUDES(m_lock);
  // The index of the first free record, 64 when all are filled.
  int CountSites() const EXCLUDES(m_lock);
  QString GetGroupName() const EXCLUDES(m_lock);
  void SetGroupName(const QString& name) EXCLUDES(m_lock);
  void ResetSiteTable() EXCLUDES(m_lock);

  // --- layout
  int32_t GetSplitMode() const EXCLUDES(m_lock);
  std::array<int32_t, kScreens> GetScreenMap() const EXCLUDES(m_lock);
  int32_t GetScreenMapEntry(int screen) const EXCLUDES(m_lock);  // -1 outside 0..63
  void SetScreenMapEntry(int screen, int32_t value) EXCLUDES(m_lock);

  // --- the loader thread's own statements on the settings database, on a connection of
  // its own (its reads of the group and its sites too) (skipped once the
  // quit flag is set or the thread is gone; a secondary client keeps the channel count and
  // the connection state in memory and stores no channel names)
  void SetSiteMaxChannels(int site, int count) EXCLUDES(m_lock);
  void SetSiteConnection(int site, int32_t state) EXCLUDES(m_lock);
  void SaveChannelNames(int site, const QString& joined);

  // Stops the loader thread: signals it while dispatching the calling thread's messages
  // (the thread's SendMessage calls are served meanwhile), then waits for it. Bus texts
  // already queued are still handed to the frame before the thread ends.
  void StopLoadProc();
  bool IsLoaderRunning() const { return m_running.load() == 1; }
  void SetDisconnectTimeout(unsigned ms) { m_countdownTimeoutMs.store(ms); }

  // Serialises writes of the table with reads that span more than one field. It is never
  // held while a window message is sent, nor while the settings database is locked, nor
  // around a call of the accessors above (they take it themselves).
  Mutex& Lock() const RETURN_CAPABILITY(m_lock) { return m_lock; }

 private:
  using Guard = MutexLock;
  int CountSitesLocked() const REQUIRES(m_lock);
  // The filled record of the site numbered siteNumber (f_index), hint first.
  std::optional<size_t> RecordOfSiteLocked(int32_t siteNumber, size_t hint) const REQUIRES(m_lock);
  static bool ValidSite(int site) { return site >= 0 && site < kMaxSites; }
  static bool ValidChannel(int channel) { return channel >= 0 && channel < kMaxChannels; }
  bool ThreadAlive() const;
  void SetConnectionLocked(int site, int32_t state) REQUIRES(m_lock);

  unsigned LoaderThreadProc();
  void Dispatch(const BusMessage& message);
  void HandleCommand(const LoopbackCommand& command);
  void LoadGroup() EXCLUDES(m_lock);
  void SyncSites() EXCLUDES(m_lock);
  // Adds the site's channel items to the tree, named as given; returns the names joined as
  // the database stores them.
  QString AddChannelItems(int site, int channels, const QString* names);
  // A channel name that changed after the site's channels were listed: the list again, and
  // the names of the screens that show them.
  void RelistShownChannels(int site) EXCLUDES(m_lock);
  // The tree's change of a site to the connection state 1 (its channels listed and placed
  // on their screens) or 0; remembered as the state last shown.
  void ShowSiteState(int site, int32_t state, int channels, const QString* names) EXCLUDES(m_lock);
  // A site whose connection was lost, or whose attempt failed, is not connected; when it
  // was shown connected, the tree shows it so at once.
  void ShowSiteLost(int site) EXCLUDES(m_lock);
  void StartCountdown(int action);
  void FinishCountdown();
  void DrainQueuedTexts();
  void SecondarySiteDisconnected(int site);
  bool NoticeOnce(int site);
  HWND Frame() const;
  HWND View() const;

  CClientHost& m_app;
  CSiteHost& m_doc;
  const CSecondaryRole* m_secondary;
  mutable Mutex m_lock;  // guards the table (see Lock)
  Event m_autoEvent{false, false};
  int32_t m_splitMode GUARDED_BY(m_lock) = 64;
  int32_t m_screenPos[kScreens] GUARDED_BY(m_lock) = {};
  int32_t m_screenMap[kScreens] GUARDED_BY(m_lock) = {};
  // The loader thread's own connection to the settings database: its statements may wait
  // for another program's write without holding up the window's statements.
  CDataSource m_source;
  CSession m_session;
  CSQLQuery m_query{&m_session};
  std::vector<SiteRecord> m_sites GUARDED_BY(m_lock);
  std::unique_ptr<Thread> m_thread;
  std::unique_ptr<Event> m_stop;
  QString m_groupName GUARDED_BY(m_lock);
  int32_t m_lastShown[kMaxSites] GUARDED_BY(m_lock) = {};
  uint32_t m_connections[kMaxSites] GUARDED_BY(m_lock) = {};
  std::atomic<int> m_running{0};

  // Loader thread only.
  bool m_groupUnread = false;  // the group's sites could not be read: again once they can
  int m_countdown = 0;
  int m_afterCountdown = 0;  // 0 none, LBC_RELOAD_GROUP: load the group again
  uint64_t m_countdownDeadline = 0;
  std::atomic<unsigned> m_countdownTimeoutMs{kDisconnectTimeoutMs};
};

}  // namespace client
