#include "client/core/app/bus_bounds.h"

#include "client/core/db/maintenance.h"
#include "client/core/util/app_helpers.h"
#include "platform/win/thread.h"

namespace client {

namespace {

// Settings tables: a statement of the clients adds at most one row. The fastest sender is
// the group-management page's Apply, one statement every 10 ms at the most (100 a second),
// and a secondary client's Apply may run beside it; an account import is sent the same
// way, and a group reload's ~130 texts add no row at all.
constexpr int kSettingsRowsPerSecond = 512;
// Event records: every kind of event (sensor, alarm, motion, video loss) starting at once
// on every channel of 64 recorders is 4096 records in one poll of a second; a channel's
// event starts again only after it has ended.
constexpr int kEventRowsPerSecond = 64 * 16 * 4;

const BusTableBounds kBounds[] = {
    // 64 groups of 64 sites each, every one a different site.
    {"t_siteList", kSettingsRowsPerSecond, 64 * 64},
    // 1024 groups of 64 members.
    {"t_groupList", kSettingsRowsPerSecond, 1024 * 64},
    {"t_groupInfo", kSettingsRowsPerSecond, 1024},
    // The language setting is one row.
    {"t_appSetup", kSettingsRowsPerSecond, 16},
    // Events are kept for the purge's 91 days: their times bound them, not a count.
    {"t_event", kEventRowsPerSecond, 0},
    // One row a day that holds events: eleven years.
    {"t_time", kSettingsRowsPerSecond, 4096},
};

constexpr uint64_t kSecondMs = 1000;

}  // namespace

const BusTableBounds* FindBusTableBounds(const QString& table) {
  for (const BusTableBounds& b : kBounds) {
    if (table.compare(QLatin1StringView(b.table), Qt::CaseInsensitive) == 0) return &b;
  }
  return nullptr;
}

QString StoredTimeText(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

EventTimeWindow EventTimeWindowAt(const QDateTime& now) {
  return EventTimeWindow{StoredTimeText(QDateTime(EventPurgeCutOff(now), QTime(0, 0))),
                         StoredTimeText(now.addDays(kEventLeadDays))};
}

void CBurstLog::Dropped(uint64_t nowMs) {
  Passed(nowMs);
  if (!m_running) {
    WriteDebugText(QStringLiteral("Bus: dropping %1 (written once for the burst)").arg(m_what));
    ++m_lines;
    m_running = true;
    m_count = 0;
  }
  ++m_count;
  m_last = nowMs;
}

void CBurstLog::Passed(uint64_t nowMs) {
  if (m_running && nowMs - m_last >= kQuietMs) End();
}

void CBurstLog::End() {
  WriteDebugText(QStringLiteral("Bus: %1 dropped: %2").arg(m_what).arg(m_count));
  ++m_lines;
  m_running = false;
}

CBusBounds::CBusBounds() = default;

uint64_t CBusBounds::Ticks() const { return m_ticks ? m_ticks() : GetTickCount64(); }

QDateTime CBusBounds::Now() const { return m_now ? m_now() : QDateTime::currentDateTime(); }

CBurstLog& CBusBounds::Log(const QString& reason) {
  auto it = m_logs.find(reason);
  if (it == m_logs.end()) it = m_logs.emplace(reason, CBurstLog(reason)).first;
  return it->second;
}

CBusBounds::Second* CBusBounds::SecondOf(const QString& table, const BusTableBounds** bounds) {
  *bounds = FindBusTableBounds(table);
  if (*bounds == nullptr) return nullptr;
  const uint64_t now = Ticks();
  Second& s = m_seconds[QString::fromLatin1((*bounds)->table)];
  if (now - s.start >= kSecondMs) {
    s.start = now;
    s.rows = 0;
  }
  return &s;
}

bool CBusBounds::RoomFor(const QString& table, int rows) {
  const BusTableBounds* b = nullptr;
  const Second* s = SecondOf(table, &b);
  if (s == nullptr || rows <= 0) return true;
  CBurstLog& log =
      Log(QStringLiteral("rows of %1 beyond %2 a second").arg(QLatin1StringView(b->table)).arg(b->rowsPerSecond));
  if (s->rows + rows > b->rowsPerSecond) {
    log.Dropped(Ticks());
    return false;
  }
  log.Passed(Ticks());
  return true;
}

bool CBusBounds::TakeRows(const QString& table, int rows) {
  if (!RoomFor(table, rows)) return false;
  const BusTableBounds* b = nullptr;
  if (Second* s = SecondOf(table, &b); s != nullptr && rows > 0) s->rows += rows;
  return true;
}

void CBusBounds::Dropped(const QString& reason) { Log(reason).Dropped(Ticks()); }

int CBusBounds::LogLines() const {
  int lines = 0;
  for (const auto& [reason, log] : m_logs) lines += log.Lines();
  return lines;
}

}  // namespace client
