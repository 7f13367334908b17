// The control's network engine: the loopback command channel and its single executor
// thread, the per-site state blocks, device command rings and engine threads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "platform/net/socket.h"
#include "platform/win/thread.h"
#include "platform/win/types.h"
#include "viewer/commands.h"
#include "viewer/site_state.h"

namespace vms {

// One engine thread: run flag (1 while the thread may run; the stopper sets 0), the thread
// and the manual-reset events made for it. A slot without a thread has none of these.
struct ThreadSlot {
  std::atomic<int32_t> run{0};
  std::unique_ptr<Thread> thread;
  uint32_t id = 0;
  std::vector<std::unique_ptr<Event>> events;

  bool HasThread() const { return thread != nullptr; }
  // Starts body suspended, stores it with one manual-reset event, then resumes it.
  bool Start(std::function<unsigned()> body);
  // Clears the run flag and waits (serving messages sent to this thread's windows) until
  // the thread has ended, then releases the thread and its events.
  void Stop();
};

class CVmsNetEngine {
 public:
  // owner: the control's window; engine threads send and post their messages to it.
  explicit CVmsNetEngine(HWND owner);
  ~CVmsNetEngine();
  CVmsNetEngine(const CVmsNetEngine&) = delete;
  CVmsNetEngine& operator=(const CVmsNetEngine&) = delete;

  // Sends the record to the command port; 0, or -1 without socket or port, or on failure.
  int SendLocalCommand(const LocalCommand& cmd);
  int StartCommandThread();
  void StopCommandThread();
  // Queues one device command for the site; dropped when the ring is full or the site's
  // connection thread is not running.
  void PushDeviceCommand(int site, const DeviceCommand& cmd);
  // 0 and the oldest command, or -1 when the site's ring is empty.
  int PopDeviceCommand(int site, DeviceCommand* out);
  // Teardown, on the owner window's thread: every site is disconnected, every thread ends.
  void Stop();

  uint16_t CommandPort() const { return m_nCommandPort.load(); }
  bool Quitting() const { return m_bQuit.load() != 0; }
  HWND Owner() const { return m_owner.load(); }

  // Per-site access for the engine threads and the control's getters.
  SiteState& State(int site) { return *m_sites[site].state; }
  const SiteState& State(int site) const { return *m_sites[site].state; }
  std::mutex& StateLock(int site) { return m_sites[site].stateLock; }
  std::mutex& FrameLock(int site) { return m_sites[site].frameLock; }
  ThreadSlot& ConnectSlot(int site) { return m_sites[site].connect; }
  ThreadSlot& RecvSlot(int site) { return m_sites[site].recv; }
  ThreadSlot& SendSlot(int site) { return m_sites[site].send; }
  bool SiteStopping(int site) const { return Quitting() || Load(m_sites[site].state->stop) != 0; }
  int QueuedCommands(int site);

  // Reports a connection status to the owner synchronously (event 1).
  void SendStatus(int site, int32_t status);
  // Posts a device reply message (WM_USER+102..116) to the owner.
  void PostReply(UINT msg, int site, int low, WPARAM value);

  // Datagrams refused by the command thread (foreign sender, bad code or site).
  uint32_t RefusedDatagrams() const { return m_refused.load(); }

 private:
  struct Site {
    std::mutex frameLock;
    std::mutex stateLock;
    std::unique_ptr<SiteState> state;
    std::mutex ringLock;
    int32_t ringRead = 0;
    int32_t ringWrite = 0;
    int32_t ringCapacity = kRingCommands;
    std::unique_ptr<uint8_t[]> ring;
    ThreadSlot connect;
    ThreadSlot recv;
    ThreadSlot send;
  };

  unsigned CommandRecvProc();
  void Execute(LocalCommand& cmd);
  void StartSiteConnection(const LocalCommand& cmd);
  void StopSiteConnection(int site);
  void BuildDeviceCommand(const LocalCommand& cmd);
  void ClearState(int site);

  std::atomic<HWND> m_owner;
  std::atomic<int32_t> m_bQuit{0};
  std::array<Site, kMaxSites> m_sites;
  ThreadSlot m_command;
  std::atomic<uint16_t> m_nCommandPort{0};
  Event m_portSettled;  // set once the command thread bound its port or gave up
  std::shared_mutex m_sendLock;  // shared by senders, exclusive while the socket closes
  SOCKET m_hSendSocket = INVALID_SOCKET;
  std::atomic<uint16_t> m_sendPort{0};
  std::atomic<uint32_t> m_refused{0};
  bool m_stopped = false;
};

// Ports of the command channel on the loopback address.
constexpr uint16_t kFirstCommandPort = 15555;
constexpr uint16_t kLastCommandPort = 19999;

}  // namespace vms
