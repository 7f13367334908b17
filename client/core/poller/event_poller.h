// The event poller: the control keeps each site's channel states (video loss, alarm,
// motion, sensor input) but fires no event when they change. This thread of the document
// reads them about once a second, sends one event record over the bus for every flag that
// rose to 1, marks video loss in the site tree and hands changed per-site snapshots to the
// health monitor while it polls.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

#include "client/core/loader/site_table.h"
#include "client/core/poller/poller_host.h"
#include "platform/win/thread.h"

namespace client {

// Copies text into a field of size bytes as UTF-8, cut at a character boundary so that
// the terminating NUL fits; the rest of the field is zero.
void CopyUtf8Field(char* field, size_t size, const QString& text);

class CEventPoller {
 public:
  // host outlives the poller.
  explicit CEventPoller(CPollerHost& host);
  ~CEventPoller();  // Stop
  CEventPoller(const CEventPoller&) = delete;
  CEventPoller& operator=(const CEventPoller&) = delete;

  bool Start();
  // Signals the thread while dispatching the calling thread's messages, then waits for it.
  void Stop();
  // One poll of every filled site.
  void PollSites();

 private:
  unsigned ReceiveEventProc();
  void PollSite(int site);
  // A site connected anew since the last poll (a lost link that came back as well): the
  // flags seen before say nothing of the recorder now, so they are forgotten and a flag
  // still set is an event again.
  void ForgetFlagsOfANewConnection(int site);
  void SendEvent(int site, int channel, int kind);

  CPollerHost& m_doc;
  std::unique_ptr<Thread> m_thread;
  Event m_stop{true, false};
  std::atomic<int> m_running{0};
  // The thread's own per-site values.
  int32_t m_changed[kMaxSites] = {};
  int32_t m_lastConnection[kMaxSites] = {};
  int32_t m_lastTryConnect[kMaxSites] = {};
  int32_t m_lastDisk[kMaxSites] = {};
};

}  // namespace client
