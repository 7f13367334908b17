// The loader thread: the only reader of the bus. It hands SQL texts and event records to
// the frame, loads groups into the site table, follows the sites' connections and counts
// down the confirmations of a disconnect of every site.
#include <QByteArray>

#include <algorithm>
#include <optional>

#include "client/core/app/bus_sql.h"
#include "client/core/app/messages.h"
#include "client/core/app/ui_links.h"
#include "client/core/db/access_sql.h"
#include "client/core/loader/site_table.h"
#include "client/core/util/app_helpers.h"
#include "platform/win/window.h"

namespace client {

namespace {

// At shutdown, at most this many queued datagrams are looked at.
constexpr int kDrainLimit = 4096;
constexpr int kSitesPerRead = kMaxSites;
// Values per row: t_siteList's 14 columns, then f_tryConnect (f_streamType, f_IFrame).
constexpr int kSiteColumns = 14;

// A screen-map entry from the database: site*100+channel of a real site and channel, else
// none.
int32_t ScreenMapItem(const QString& item) {
  const int32_t v = ListInt(item);
  return v >= 0 && v / 100 < kMaxSites && v % 100 < kMaxChannels ? v : -1;
}

int32_t ScreenPositionItem(const QString& item) {
  const int32_t v = ListInt(item);
  return v >= 0 && v < kScreens ? v : -1;
}

QString ReadText(CSQLQuery& q) {
  QString s;
  q.ReadString(s);
  return s;
}

int32_t ReadNumber(CSQLQuery& q) {
  int v = 0;
  q.ReadInt(v);
  return v;
}

// The part of a site row that both statements read.
void ReadSiteColumns(CSQLQuery& q, SiteRecord* r, QString* channelNames) {
  r->index = ReadNumber(q);
  r->name = ReadText(q);
  r->type = ReadNumber(q);
  r->address = ReadText(q);
  r->userId = ReadText(q);
  r->password = ReadText(q);
  r->port = ReadNumber(q);
  r->channelCount = ReadNumber(q);
  r->textA = ReadText(q);
  r->image = ReadNumber(q);
  r->useChannelNames = ReadNumber(q);
  *channelNames = ReadText(q);
  r->textB = ReadText(q);
  ReadNumber(q);  // f_useNubraDDNS: read, not kept
  r->tryConnect = ReadNumber(q);
}

}  // namespace

unsigned CLoadDB::LoaderThreadProc() {
  LoopbackBus& bus = m_app.Bus();
  while (m_app.QuitFlag() == 0) {
    if (m_stop->Wait(1) == WaitResult::Signaled) break;
    const BusMessage m = bus.Receive(10);
    if (m_countdown > 0 && GetTickCount64() >= m_countdownDeadline) {
      WriteDebugText(QStringLiteral("Disconnect count-down ended by time-out with %1 missing")
                         .arg(m_countdown));
      FinishCountdown();
    }
    if (m_app.QuitFlag() != 0) break;
    if (!m.read) continue;
    Dispatch(m);
  }
  DrainQueuedTexts();
  // A secondary client's layout and stream settings reach the owner of the databases, and
  // its sites are disconnected, when its window closes.
  if (m_secondary != nullptr) m_doc.DisconnectAllAndSaveLayout();
  m_running.store(0);
  return 1;
}

void CLoadDB::Dispatch(const BusMessage& m) {
  // A secondary client sends its texts and records to the owner: only commands come here.
  if (m_secondary != nullptr && m.kind != BusMessage::Command) return;
  switch (m.kind) {
    case BusMessage::EventLogSql:
    case BusMessage::GroupInfoSql: {
      const QString sql = QString::fromUtf8(m.sql.data(), static_cast<qsizetype>(m.sql.size()));
      WriteDebugText(MaskPasswordForLog(sql) + QLatin1Char('\n'));
      SendTextMessage(Frame(), m.kind == BusMessage::EventLogSql ? UM_EVENTLOG_SQL : UM_GROUPINFO_SQL, sql);
      break;
    }
    case BusMessage::Event:
      if (IsValidEventDatagram(m)) {
        EventDatagram copy = m.event;
        SendMessage(Frame(), UM_EVENT_DATAGRAM, reinterpret_cast<WPARAM>(&copy), 0);
      }
      break;
    case BusMessage::Command:
      if (m_countdown > 0 && m.command.code != LBC_SITE_DISCONNECTED) break;
      HandleCommand(m.command);
      break;
    case BusMessage::None:
      Sleep(1);
      break;
  }
}

bool CLoadDB::NoticeOnce(int site) { return m_doc.TakeNotice(site); }

void CLoadDB::HandleCommand(const LoopbackCommand& c) {
  const int site = c.site;
  switch (c.code) {
    case LBC_CONNECT_ALL: {
      const int n = CountSites();
      for (int s = 0; s < n; ++s) {
        if (IsSiteConnected(s) == 0) m_doc.ConnectSite(s);
      }
      return;
    }
    case LBC_LOAD_GROUP:
      SendMessage(Frame(), UM_OPEN_GROUP, 0, 0);
      LoadGroup();
      return;
    case LBC_SYNC_SITES:
      if (m_app.QuitFlag() != 0) return;
      SyncSites();
      return;
    case LBC_RELOAD_GROUP:
      SendMessage(Frame(), UM_WAIT_DIALOG, 1, WAIT_DISCONNECTING);
      m_countdown = kMaxSites;
      m_afterCountdown = LBC_RELOAD_GROUP;
      m_doc.DisconnectAllAndSaveLayout();
      SendMessage(Frame(), UM_TREE_CLEAR, 0, 0);
      if (m_secondary != nullptr) ResetSiteTable();
      StartCountdown(LBC_RELOAD_GROUP);
      return;
    case LBC_DISCONNECT_ALL:
      SendMessage(Frame(), UM_WAIT_DIALOG, 1, WAIT_DISCONNECTING);
      m_countdown = kMaxSites;
      if (CViewHandlers* view = m_doc.Links().viewCalls) view->KillCycleTimer();
      for (int s = 0; s < kMaxSites; ++s) m_doc.DisconnectSite(s);
      StartCountdown(m_afterCountdown);
      return;
    case LBC_MONITOR_CLOSED:
      if (m_secondary != nullptr) return;  // meant for the main client
      if (site >= 1 && site <= 3) SendMessage(Frame(), UM_MONITOR_CLOSED, static_cast<WPARAM>(site), 0);
      return;
    default:
      break;
  }

  // The remaining codes name a site of the table.
  if (!ValidSite(site)) return;
  const WPARAM w = static_cast<WPARAM>(site);
  switch (c.code) {
    case LBC_SITE_CONNECTING:
      ShowSiteLost(site);
      if (NoticeOnce(site)) SendMessage(View(), UM_SITE_CONNECTING, w, 0);
      break;
    case LBC_STREAM_TYPE: {
      if (!ValidChannel(c.channel)) break;
      int32_t value = c.value;
      if (value == -1) {
        SendMessage(Frame(), UM_LOG_CHANNEL, static_cast<WPARAM>(site * 100 + c.channel), LOG_STREAM_TYPE_REFUSED);
        value = 0;
      }
      SetChannelStreamType(site, c.channel, value);
      break;
    }
    case LBC_SITE_CONNECTED:
      m_doc.ClearNotice(site);
      SetSiteMaxChannels(site, c.info1);
      SetSiteConnection(site, 1);
      SendMessage(Frame(), UM_LOG_STATUS, w, LOG_CONNECTED);
      SendMessage(View(), UM_REQUEST_CHANNEL_NAMES, w, 0);
      break;
    case LBC_ALREADY_IN_USE:
    case LBC_BAD_PASSWORD:
    case LBC_MAX_CLIENT: {
      if (!NoticeOnce(site)) break;
      QString text;
      int code;
      if (c.code == LBC_ALREADY_IN_USE) {
        text = m_app.LangText(3322, 57);
        code = LOG_ALREADY_IN_USE;
      } else if (c.code == LBC_BAD_PASSWORD) {
        text = m_app.LangText(3323, 58);
        code = LOG_BAD_PASSWORD;
      } else {
        text = m_app.LangText(3326, 61);
        code = LOG_MAX_CLIENT;
      }
      SendMessage(Frame(), UM_LOG_STATUS, w, code);
      SendTextMessage(Frame(), UM_TREE_SITE_NOTE, text, site);
      break;
    }
    case LBC_CONNECT_FAILED:
    case LBC_KEEPALIVE_FAILED:
      // A connection lost or an attempt failed: told once until the site is connected again.
      ShowSiteLost(site);
      if (!NoticeOnce(site)) break;
      SendMessage(Frame(), UM_LOG_STATUS, w, LOG_CONNECT_FAILED);
      SendMessage(View(), UM_SITE_CONNECTING, w, 0);
      break;
    case LBC_SITE_DISCONNECTED:
      if (m_secondary != nullptr) SecondarySiteDisconnected(site);
      if (m_countdown <= 0) break;
      --m_countdown;
      m_countdownDeadline = GetTickCount64() + m_countdownTimeoutMs.load();
      if (m_countdown == 0) FinishCountdown();
      break;
    case LBC_CHANNEL_NAME: {
      if (!ValidChannel(c.channel)) break;
      const QString name = m_doc.GetDeviceChannelName(site, c.channel);
      if (name == GetChannelName(site, c.channel)) break;
      SetChannelName(site, c.channel, name);
      RelistShownChannels(site);
      break;
    }
    default:
      break;
  }
}

void CLoadDB::SecondarySiteDisconnected(int site) {
  // The work the main client's document does when it disconnects a site.
  const WPARAM w = static_cast<WPARAM>(site);
  if (GetSiteTryConnect(site) == 1) {
    SendMessage(View(), UM_SCREEN_CLEAR, 0, 0);
    SendMessage(Frame(), UM_LOG_STATUS, w, LOG_DISCONNECTED);
  }
  SetSiteConnectionState(site, 0);
  SetSiteTryConnect(site, 0);
}

void CLoadDB::StartCountdown(int action) {
  m_afterCountdown = action;
  // Counted from now: the confirmations waited in the bus while the sites were being
  // disconnected.
  m_countdownDeadline = GetTickCount64() + m_countdownTimeoutMs.load();
}

void CLoadDB::FinishCountdown() {
  m_countdown = 0;
  SendMessage(Frame(), UM_WAIT_DIALOG, 0, 0);
  if (m_afterCountdown == LBC_RELOAD_GROUP) {
    m_afterCountdown = 0;
    LoopbackCommand load{};
    load.code = LBC_LOAD_GROUP;
    m_app.SendLoopbackCommand(load);
    SendMessage(Frame(), UM_WAIT_DIALOG, 1, WAIT_OPENING);
  }
}

void CLoadDB::LoadGroup() {
  const QString group = GetGroupName();
  if (group.isEmpty()) {
    SendMessage(Frame(), UM_WAIT_DIALOG, 0, 0);
    return;
  }
  // A secondary client resets its table before a reload (LBC_RELOAD_GROUP), not here.
  if (m_secondary == nullptr) ResetSiteTable();

  CSQLQuery& q = m_query;
  const QString quoted = EscapeSqlText(group);
  int32_t splitMode = 64, firstPos = 0;
  QString screenPos, connected1, connected2;
  std::vector<SiteRecord> rows;
  std::vector<QString> names;
  {
    MutexLock session(q.SessionLock());
    q.Reset();
    q.SetSQL(QStringLiteral("UPDATE t_groupList SET f_connection = 0 WHERE f_connection > 0"));
    q.ExecuteLocked();
    q.Reset();
    q.SetSQL(QStringLiteral("SELECT f_splitMode, f_screenPos, f_connectedPos_1, f_connectedPos_2, f_firstPos "
                            "\t\t\t\t\t\t\t\t\t\tFROM t_groupInfo WHERE f_groupName = '%1'")
                 .arg(quoted));
    if (q.ExecuteLocked()) {
      if (q.GetCount() >= 5) {
        splitMode = ReadNumber(q);
        screenPos = ReadText(q);
        connected1 = ReadText(q);
        connected2 = ReadText(q);
        firstPos = ReadNumber(q);
      }
    } else {
      for (int i = 0; i < kScreens; ++i) screenPos += QString::number(i) + QChar(0x00A7);
      for (int i = 0; i < kScreens / 2; ++i) connected1 += QStringLiteral("-1") + QChar(0x00A7);
      connected2 = connected1;
    }
    q.Reset();
    q.SetSQL(QStringLiteral("SELECT t_siteList.*, t_groupList.f_tryConnect, t_groupList.f_streamType, "
                            "t_groupList.f_IFrame \t\t\t\t\t\t\t FROM t_siteList, t_groupList \t\t\t\t\t\t\t "
                            "WHERE t_siteList.f_siteName = t_groupList.f_siteName \t\t\t\t\t\t\t "
                            "AND t_groupList.f_groupName = '%1' ORDER BY t_groupList.f_index")
                 .arg(quoted));
    m_groupUnread = !q.ExecuteLocked();
    if (!m_groupUnread) {
      while (static_cast<int>(rows.size()) < kSitesPerRead && q.GetCount() >= kSiteColumns + 3) {
        SiteRecord r;
        QString list;
        ReadSiteColumns(q, &r, &list);
        const int32_t streamMask = ReadNumber(q);
        int32_t iframeMask = ReadNumber(q);
        if (iframeMask < 0) iframeMask = 0;
        for (int k = 0; k < kMaxChannels; ++k) {
          r.channelNames[k] = NextListItem(list);
          r.streamType[k] = (streamMask >> k) & 1;
          r.iframeOnly[k] = (iframeMask >> k) & 1;
        }
        rows.push_back(r);
      }
    }
    q.Reset();
  }

  std::array<int32_t, kScreens> positions;
  {
    Guard guard(m_lock);
    m_splitMode = splitMode;
    const bool empty = screenPos.isEmpty() || connected1.isEmpty() || connected2.isEmpty();
    for (int i = 0; i < kScreens; ++i) {
      if (empty) {
        m_screenPos[i] = -1;
        m_screenMap[i] = -1;
      } else {
        m_screenPos[i] = ScreenPositionItem(NextListItem(screenPos));
        m_screenMap[i] = ScreenMapItem(NextListItem(i < kScreens / 2 ? connected1 : connected2));
      }
    }
    for (size_t n = 0; n < rows.size(); ++n) m_sites[n] = rows[n];
    std::copy(std::begin(m_screenPos), std::end(m_screenPos), positions.begin());
    const int count = CountSitesLocked();
    for (int s = 0; s < count; ++s) names.push_back(m_sites[static_cast<size_t>(s)].name);
  }

  const HWND frame = Frame();
  SendMessage(frame, UM_INIT_SCREEN_POSITIONS, reinterpret_cast<WPARAM>(positions.data()), 0);
  SendMessage(frame, UM_SET_SELECT_POS, static_cast<WPARAM>(splitMode), firstPos);
  SendMessage(frame, UM_RECONNECT_SITES, 0, 0);
  SendMessage(frame, UM_REFRESH_HEALTH, 0, 0);
  SendMessage(frame, UM_TREE_PANE_SHOW, 0, 0);
  SendMessage(frame, UM_TREE_CLEAR, 0, 0);
  for (const QString& name : names) {
    if (!name.isEmpty()) SendTextMessage(frame, UM_TREE_ADD_SITE, name);
  }
  SendMessage(frame, UM_TREE_PANE_SHOW, 1, 0);
  SendMessage(frame, UM_WAIT_DIALOG, 0, 0);
}

void CLoadDB::SyncSites() {
  const QString group = GetGroupName();
  CSQLQuery& q = m_query;
  std::vector<SiteRecord> rows;
  bool readable = false;
  if (m_secondary != nullptr) {
    // The records in memory are the secondary client's truth.
    Guard guard(m_lock);
    const int count = CountSitesLocked();
    rows.assign(m_sites.begin(), m_sites.begin() + count);
  } else {
    MutexLock session(q.SessionLock());
    q.Reset();
    q.SetSQL(QStringLiteral("SELECT t_siteList.*, t_groupList.f_tryConnect \t\t\t\t\t\t\t "
                            "FROM t_siteList, t_groupList \t\t\t\t\t\t\t "
                            "WHERE t_siteList.f_siteName = t_groupList.f_siteName \t\t\t\t\t\t\t "
                            "AND t_groupList.f_groupName = '%1' ORDER BY t_groupList.f_index")
                 .arg(EscapeSqlText(group)));
    readable = q.ExecuteLocked();
    if (readable) {
      while (static_cast<int>(rows.size()) < kSitesPerRead && q.GetCount() >= kSiteColumns + 1) {
        SiteRecord r;
        QString dropped;
        ReadSiteColumns(q, &r, &dropped);
        rows.push_back(r);
      }
    }
    q.Reset();
  }
  // The group was loaded while its sites could not be read (a table missing for a while):
  // now that they can, it is loaded again, its tree and its screens with it.
  if (readable && m_groupUnread && !group.isEmpty()) {
    LoadGroup();
    return;
  }

  for (size_t n = 0; n < rows.size(); ++n) {
    int32_t state, shown, channels;
    QString names[kMaxChannels];
    int site = static_cast<int>(n);
    {
      Guard guard(m_lock);
      // Each record is refreshed from its own site's row, found by the site's number
      // (f_index), which no statement changes: a renamed site keeps its record. A member
      // taken out of the group (or put in) moves the rows behind it, not the records: each
      // record keeps its site, whose connection, screens and stream settings go with that
      // record's index, until the group is loaded again.
      const std::optional<size_t> record = RecordOfSiteLocked(rows[n].index, n);
      if (!record) continue;
      site = static_cast<int>(*record);
      const SiteRecord& fresh = rows[n];
      SiteRecord& r = m_sites[*record];
      r.index = fresh.index;
      r.name = fresh.name;
      r.type = fresh.type;
      r.address = fresh.address;
      r.userId = fresh.userId;
      r.password = fresh.password;
      r.port = fresh.port;
      r.channelCount = fresh.channelCount;
      r.textA = fresh.textA;
      r.image = fresh.image;
      r.useChannelNames = fresh.useChannelNames;
      r.textB = fresh.textB;
      r.tryConnect = fresh.tryConnect;
      state = r.connection;
      shown = m_lastShown[*record];
      channels = r.channelCount < kMaxChannels ? r.channelCount : kMaxChannels;
      for (int k = 0; k < kMaxChannels; ++k) names[k] = r.channelNames[k];
    }
    if (state == shown || (state != 0 && state != 1)) continue;
    ShowSiteState(site, state, channels, names);
  }
}

std::optional<size_t> CLoadDB::RecordOfSiteLocked(int32_t siteNumber, size_t hint) const {
  const size_t count = static_cast<size_t>(CountSitesLocked());
  if (hint < count && m_sites[hint].index == siteNumber) return hint;
  for (size_t n = 0; n < count; ++n) {
    if (m_sites[n].index == siteNumber) return n;
  }
  return std::nullopt;
}

void CLoadDB::ShowSiteState(int site, int32_t state, int channels, const QString* names) {
  const HWND frame = Frame();
  const WPARAM w = static_cast<WPARAM>(site);
  SendMessage(frame, UM_TREE_PANE_SHOW, 0, 0);
  if (state == 1) {
    SendSiteTextMessage(frame, UM_TREE_REMOVE_CHANNELS, site, QString());
    SendMessage(frame, UM_TREE_SITE_STATE, w, 1);
    const QString joined = AddChannelItems(site, channels, names);
    SendMessage(View(), UM_SITE_CHANNELS, w, 0);
    {
      Guard guard(m_lock);
      m_lastShown[site] = 1;
    }
    SaveChannelNames(site, joined);
  } else {
    SendMessage(frame, UM_TREE_SITE_STATE, w, 0);
    for (int k = 0; k < channels; ++k) SendSiteTextMessage(frame, UM_TREE_REMOVE_CHANNELS, site, names[k]);
    Guard guard(m_lock);
    m_lastShown[site] = 0;
  }
  SendMessage(frame, UM_TREE_PANE_SHOW, 1, 0);
}

void CLoadDB::ShowSiteLost(int site) {
  SetSiteConnection(site, 0);
  int32_t channels = 0;
  QString names[kMaxChannels];
  {
    Guard guard(m_lock);
    // Shown as connected: shown as not connected at once, so that the re-read lists the
    // channels again once the site is back, and before a note goes under the site.
    if (m_lastShown[site] != 1 || m_sites[static_cast<size_t>(site)].connection != 0) return;
    const SiteRecord& r = m_sites[static_cast<size_t>(site)];
    channels = std::clamp<int32_t>(r.channelCount, 0, kMaxChannels);
    for (int k = 0; k < kMaxChannels; ++k) names[k] = r.channelNames[k];
  }
  ShowSiteState(site, 0, channels, names);
}

QString CLoadDB::AddChannelItems(int site, int channels, const QString* names) {
  QString joined;
  for (int k = 0; k < channels; ++k) {
    SendSiteTextMessage(Frame(), UM_TREE_ADD_CHANNEL, site, names[k]);
    joined += names[k] + QChar(0x00A7);
  }
  return joined;
}

void CLoadDB::RelistShownChannels(int site) {
  int32_t channels = 0;
  QString names[kMaxChannels];
  {
    Guard guard(m_lock);
    if (m_lastShown[site] != 1) return;  // listed with the name when it is next shown
    const SiteRecord& r = m_sites[static_cast<size_t>(site)];
    channels = std::clamp<int32_t>(r.channelCount, 0, kMaxChannels);
    for (int k = 0; k < kMaxChannels; ++k) names[k] = r.channelNames[k];
  }
  SendSiteTextMessage(Frame(), UM_TREE_REMOVE_CHANNELS, site, QString());
  SaveChannelNames(site, AddChannelItems(site, channels, names));
  // The screens that show the site's channels are named again; their streams are as the
  // device has them already.
  SendMessage(View(), UM_SCREEN_NAMES, static_cast<WPARAM>(site), 0);
}

void CLoadDB::DrainQueuedTexts() {
  // Texts sent before the stop (the layout saved at shutdown among them) are still run.
  LoopbackBus& bus = m_app.Bus();
  for (int i = 0; i < kDrainLimit; ++i) {
    const BusMessage m = bus.Receive(0);
    if (!m.read) break;
    if (m.kind == BusMessage::EventLogSql || m.kind == BusMessage::GroupInfoSql) Dispatch(m);
  }
}

}  // namespace client
