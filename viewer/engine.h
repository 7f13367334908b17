// The control's network engine: the loopback command channel and its single executor
// thread, the per-site state blocks, device command rings and engine threads.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "platform/net/socket.h"
#include "platform/win/thread.h"
#include "platform/win/types.h"
#include "viewer/audio.h"
#include "viewer/commands.h"
#include "viewer/settings.h"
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
  const EngineTimings& Timings() const { return m_timings; }
  int QueuedCommands(int site);

  // Reports a connection status to the owner synchronously (event 1); low is the stream.
  void SendStatus(int site, int32_t status, int low = 0);
  // Posts a device reply message (WM_USER+102..116) to the owner.
  void PostReply(UINT msg, int site, int low, WPARAM value);

  // Records executed by the command thread, and an observer that sees each of them first
  // (on the command thread; for tests of what the methods send).
  uint32_t ExecutedCommands() const { return m_executed.load(); }
  void SetCommandObserver(std::function<void(const LocalCommand&)> observer) {
    std::lock_guard lock(m_hooksLock);
    m_commandObserver = std::move(observer);
  }

  // Datagrams refused by the command thread (foreign sender, bad code or site).
  uint32_t RefusedDatagrams() const { return m_refused.load(); }
  // Device replies refused as short or lying, and frames refused as malformed.
  void CountRefusedReply() { m_refusedReplies.fetch_add(1); }
  uint32_t RefusedReplies() const { return m_refusedReplies.load(); }

  // Frame queues of access units, one per channel, under the site's frame-queue lock.
  // Push: 0, or -28 when the queue's buffer cannot be had (the site's error becomes -28).
  int PushFrame(int site, int channel, const uint8_t* unit, size_t length);
  // Pop: the length of the oldest access unit copied to out, or -1 (site error, empty
  // queue, a unit held back by the key-frame gate, or a unit larger than cap).
  int PopFrame(int site, int channel, uint8_t* out, size_t cap);
  void FreeFrameQueues(int site);
  size_t QueuedFrameBytes(int site, int channel);

  // The player of the site's device audio.
  CWaveOut& Player(int site) { return *m_sites[site].player; }
  // Decides whether audio of (site, channel) is to be heard now: the selected screen shows
  // that channel. Set by the control; read by the receive threads without blocking.
  void SetAudioFilter(std::function<bool(int site, int channel)> filter) {
    std::lock_guard lock(m_hooksLock);
    m_audioFilter = std::move(filter);
  }
  bool AudioWanted(int site, int channel) {
    std::lock_guard lock(m_hooksLock);
    return m_audioFilter && m_audioFilter(site, channel);
  }

  // The pacing timer counts every access unit queued.
  void SetPictureCounter(std::atomic<uint32_t>* counter) { m_pictures.store(counter); }
  void CountPicture() {
    if (std::atomic<uint32_t>* c = m_pictures.load()) c->fetch_add(1, std::memory_order_relaxed);
  }

 private:
  struct FrameQueue {
    std::unique_ptr<uint8_t[]> buffer;
    int32_t read = 0;
    int32_t write = 0;
  };

  struct Site {
    std::mutex frameLock;
    FrameQueue queues[kMaxChannels];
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
    std::unique_ptr<CWaveOut> player;
  };

  unsigned CommandRecvProc();
  void Execute(LocalCommand& cmd);
  void StartSiteConnection(const LocalCommand& cmd);
  void StopSiteConnection(int site);
  void BuildDeviceCommand(const LocalCommand& cmd);
  void ClearState(int site);

  const EngineTimings m_timings;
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
  std::atomic<uint32_t> m_refusedReplies{0};
  std::atomic<std::atomic<uint32_t>*> m_pictures{nullptr};
  std::mutex m_hooksLock;
  std::function<bool(int, int)> m_audioFilter;
  std::function<void(const LocalCommand&)> m_commandObserver;
  std::atomic<uint32_t> m_executed{0};
  bool m_stopped = false;
};

// Frame queues: the buffer of one channel, and the content above which it is emptied.
constexpr size_t kFrameQueueBytes = 0x100100;
constexpr size_t kFrameQueueLimit = 0xC00C0;
// The largest access unit the depacketiser builds and a decoder takes.
constexpr size_t kAccessUnitBytes = 512 * 1024;

// Ports of the command channel on the loopback address.
constexpr uint16_t kFirstCommandPort = 15555;
constexpr uint16_t kLastCommandPort = 19999;

}  // namespace vms
