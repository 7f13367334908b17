/*
 * Runs a worker thread that polls the control, roughly every hundred 10 ms passes, for each filled
 * site's per-channel flags. It compares them with the last seen values in the host's
 * ChannelStates, which are shared with the document and read and written under the site table's
 * lock. Events are sent only after that lock is released, because the site table's accessors take
 * it themselves. A new connection count for a site clears that site's remembered flags first, so a
 * flag still set reports again.
 */
#include "client/core/poller/event_poller.h"

#include <QByteArray>

#include <cstdio>
#include <cstring>

#include "client/core/app/messages.h"
#include "platform/win/window.h"

namespace client {

namespace {

enum EventKind { kSensor, kAlarm, kMotion, kVideoLoss };

// Polling happens when pass is a multiple of this, about once per hundred passes of at least 11 ms
// each: up to 1 ms waiting on m_stop plus a 10 ms sleep.
constexpr unsigned kPassesPerPoll = 100;

}  // namespace

void CopyUtf8Field(char* field, size_t size, const QString& text) {
  std::memset(field, 0, size);
  if (size == 0) return;
  const QByteArray bytes = text.toUtf8();
  size_t n = static_cast<size_t>(bytes.size());
  // Example: size 4 and text "abé" give UTF-8 bytes 61 62 C3 A9. n becomes 3, but byte 3 (A9) is a
  // continuation byte, so n backs off to 2 and the field holds "ab" followed by zeros.
  if (n > size - 1) {
    n = size - 1;
    // Back off continuation bytes so that no character is cut in two.
    while (n > 0 && (static_cast<unsigned char>(bytes[static_cast<qsizetype>(n)]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(field, bytes.constData(), n);
}

CEventPoller::CEventPoller(CPollerHost& host) : m_doc(host) {}

CEventPoller::~CEventPoller() { Stop(); }

bool CEventPoller::Start() {
  // Calling Start again while the thread exists does nothing and reports success.
  if (m_thread) return true;
  m_thread = Thread::CreateSuspended([this] { return ReceiveEventProc(); });
  if (!m_thread) return false;
  m_running.store(1);
  // Clears a stop signal left over from an earlier Stop. Otherwise a restarted thread would end on
  // its first wait.
  m_stop.Reset();
  m_thread->Resume();
  return true;
}

void CEventPoller::Stop() {
  if (!m_thread) return;
  // PollSite sends window messages to the frame with SendMessage, so the caller keeps pumping
  // messages until the thread clears m_running. Only then does it join.
  while (m_running.load() == 1) {
    m_stop.Set();
    PumpMessagesFor(10);
  }
  m_thread->Join(INFINITE);
  m_thread.reset();
}

unsigned CEventPoller::ReceiveEventProc() {
  unsigned pass = 0;
  CClientHost& app = m_doc.Client();
  while (app.QuitFlag() == 0) {
    // Stops on the stop event or on the application's quit flag. Either way, m_running is cleared
    // below so that Stop's loop can end.
    if (m_stop.Wait(1) == WaitResult::Signaled) break;
    if (m_doc.TakeResetStates()) {
      for (int s = 0; s < kMaxSites; ++s) {
        m_changed[s] = m_lastConnection[s] = m_lastTryConnect[s] = m_lastDisk[s] = 0;
      }
    }
    Sleep(10);
    // pass advances only on non-polling passes and after a poll. On a polling pass with no control
    // or no sites it stays put, so the next pass retries at once instead of waiting another
    // hundred passes.
    if (pass % kPassesPerPoll != 0) {
      ++pass;
      continue;
    }
    if (!m_doc.Control() || m_doc.SiteTable().CountSites() == 0) continue;
    PollSites();
    ++pass;
  }
  m_running.store(0);
  return 1;
}

void CEventPoller::PollSites() {
  const int count = m_doc.SiteTable().CountSites();
  for (int s = 0; s < count; ++s) PollSite(s);
}

// The steps depend on their order: a new connection first wipes old flags, then channel flags are
// compared, then the site summary is compared, and a snapshot goes to the health monitor only when
// something changed.
void CEventPoller::PollSite(int s) {
  auto ctl = m_doc.Control();
  if (!ctl) return;
  CLoadDB& table = m_doc.SiteTable();
  ChannelStates& last = m_doc.States();
  const HWND frame = m_doc.Links().frame;

  ForgetFlagsOfANewConnection(s);
  LONG n = ctl->CallLong(DISPID_vms_getmaxvideo, {AxLong(s)});
  // A site the table does not mark connected is read with no channels. It still gets the summary
  // check below, and the count is capped to the 16 channel slots.
  if (table.IsSiteConnected(s) == 0) n = 0;
  if (n > kMaxChannels) n = kMaxChannels;
  for (int c = 0; c < n; ++c) {
    // The first channel without a keepalive ends the scan, so higher channels keep their old
    // values until the next poll.
    if (ctl->CallLong(DISPID_vms_isrecvkeepalive, {AxLong(s), AxLong(c)}) == 0) break;
    const LONG v = ctl->CallLong(DISPID_vms_getevent_videoloss, {AxLong(s), AxLong(c)});
    const LONG a = ctl->CallLong(DISPID_vms_getevent_alarm, {AxLong(s), AxLong(c)});
    const LONG m = ctl->CallLong(DISPID_vms_getevent_motion, {AxLong(s), AxLong(c)});
    const LONG i = ctl->CallLong(DISPID_vms_getevent_sensor, {AxLong(s), AxLong(c)});
    bool alarmRose = false, motionRose = false, sensorRose = false, lossChanged = false;
    {
      // Only the comparison and the update happen under the lock. The events and messages go out
      // after it is released, because SendEvent calls GetSiteName, which takes the same lock.
      MutexLock guard(table.Lock());
      // Alarm changes are not marked in m_changed, because the health snapshot carries no alarm
      // values. Video loss, motion and sensor changes are marked.
      if (a != last.alarm[s][c]) {
        alarmRose = a == 1;
        last.alarm[s][c] = a;
      }
      if (m != last.motion[s][c]) {
        motionRose = m == 1;
        last.motion[s][c] = m;
        m_changed[s] = 1;
      }
      if (i != last.sensor[s][c]) {
        sensorRose = i == 1;
        last.sensor[s][c] = i;
        m_changed[s] = 1;
      }
      if (v != last.videoLoss[s][c]) {
        lossChanged = true;
        last.videoLoss[s][c] = v;
        m_changed[s] = 1;
      }
    }
    if (alarmRose) SendEvent(s, c, kAlarm);
    if (motionRose) SendEvent(s, c, kMotion);
    if (sensorRose) SendEvent(s, c, kSensor);
    // Video loss reports an event only when it rises to 1, but the tree is told of changes both to
    // 1 and to 0. Any other value is only remembered.
    if (lossChanged) {
      if (v == 1) SendEvent(s, c, kVideoLoss);
      if (v == 1 || v == 0) {
        SendMessage(frame, UM_TREE_VIDEO_LOSS, static_cast<WPARAM>(s),
                    MAKELPARAM(static_cast<uint32_t>(c), v == 1 ? 1u : 0u));
      }
    }
  }

  const int32_t connection = table.IsSiteConnected(s);
  const int32_t tryConnect = table.GetSiteTryConnect(s);
  const int32_t disk = ctl->CallLong(DISPID_vms_gethddspace, {AxLong(s)});
  if (connection != m_lastConnection[s] || tryConnect != m_lastTryConnect[s] || disk != m_lastDisk[s]) {
    m_lastConnection[s] = connection;
    m_lastTryConnect[s] = tryConnect;
    m_lastDisk[s] = disk;
    m_changed[s] = 1;
  }

  // The flag stays set while the health monitor is not polling, so the snapshot goes out as soon
  // as polling starts.
  if (m_doc.HealthPolling() && m_changed[s] != 0) {
    HealthSiteStatus status;
    status.connection = connection;
    status.tryConnect = tryConnect;
    {
      MutexLock guard(table.Lock());
      for (int c = 0; c < kMaxChannels; ++c) {
        status.videoLoss[c] = last.videoLoss[s][c];
        status.sensor[c] = last.sensor[s][c];
        status.motion[c] = last.motion[s][c];
      }
    }
    status.diskSpace = disk;
    // Passing a pointer to a local works here because SendMessage returns only after the frame has
    // handled the message.
    SendMessage(frame, UM_HEALTH_STATUS, static_cast<WPARAM>(s), reinterpret_cast<LPARAM>(&status));
    m_changed[s] = 0;
  }
}

void CEventPoller::ForgetFlagsOfANewConnection(int s) {
  CLoadDB& table = m_doc.SiteTable();
  const uint32_t connections = table.GetSiteConnectionCount(s);
  ChannelStates& last = m_doc.States();
  MutexLock guard(table.Lock());
  // The count is read before the lock is taken because GetSiteConnectionCount locks by itself.
  // Example: stored 2 and table 3 mean the site reconnected, so every flag drops to 0 and a flag
  // still at 1 is a rising edge on this poll.
  if (last.connection[s] == connections) return;
  last.connection[s] = connections;
  for (int c = 0; c < kMaxChannels; ++c) {
    last.videoLoss[s][c] = 0;
    last.alarm[s][c] = 0;
    last.sensor[s][c] = 0;
    last.motion[s][c] = 0;
  }
}

void CEventPoller::SendEvent(int s, int c, int kind) {
  const SYSTEMTIME t = m_doc.GetSiteTime(s);
  const QString name = m_doc.SiteTable().GetSiteName(s);
  // Drops the event when the site's clock is unusable, which the host reports as all zero, or when
  // the record has no name.
  if (t.wYear <= 1970 || t.wMonth == 0 || t.wDay == 0 || name.isEmpty()) return;
  EventDatagram e;
  std::memset(&e, 0, sizeof e);
  e.kind = 0;
  // Channels go out numbered from 1, while the loop counts from 0.
  e.channel = c + 1;
  e.sensor = kind == kSensor ? 1 : 0;
  e.alarm = kind == kAlarm ? 1 : 0;
  e.motion = kind == kMotion ? 1 : 0;
  e.videoLoss = kind == kVideoLoss ? 1 : 0;
  CopyUtf8Field(e.siteName, sizeof e.siteName, name);
  std::snprintf(e.time, sizeof e.time, "%04u/%02u/%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond);
  m_doc.Client().SendEventDatagram(e);
}

}  // namespace client
