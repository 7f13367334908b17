// The control's network engine: the loopback command channel and its single executor
// thread, and the sessions of the 64 sites (see site_session.h for the layout).
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>

#include "platform/mutex.h"
#include "platform/net/socket.h"
#include "platform/win/thread.h"
#include "platform/win/types.h"
#include "viewer/commands.h"
#include "viewer/settings.h"
#include "viewer/site_session.h"

namespace vms {

class CVmsNetEngine final : public SessionHost {
 public:
  // owner: the control's window; engine threads send and post their messages to it.
  // The timings are the control's settings unless given.
  explicit CVmsNetEngine(HWND owner);
  CVmsNetEngine(HWND owner, const EngineTimings& timings);
  ~CVmsNetEngine();
  CVmsNetEngine(const CVmsNetEngine&) = delete;
  CVmsNetEngine& operator=(const CVmsNetEngine&) = delete;

  // Sends the record to the command port; 0, or -1 without socket or port, or on failure.
  int SendLocalCommand(const LocalCommand& cmd);
  int StartCommandThread();
  void StopCommandThread();
  // Teardown, on the owner window's thread: every site is disconnected, every thread ends.
  void Stop();

  uint16_t CommandPort() const { return m_nCommandPort.load(); }

  // The session of a site (0 <= site < kMaxSites).
  CSiteSession& Session(int site) { return *m_sites[site]; }
  const CSiteSession& Session(int site) const { return *m_sites[site]; }

  // An observer that sees each record the command thread executes, first (on the command
  // thread; for tests of what the methods send).
  void SetCommandObserver(std::function<void(const LocalCommand&)> observer) {
    MutexLock lock(m_hooksLock);
    m_commandObserver = std::move(observer);
  }

  // Datagrams refused by the command thread (foreign sender, bad code or site).
  uint32_t RefusedDatagrams() const { return m_refused.load(); }
  uint32_t RefusedReplies() const { return m_refusedReplies.load(); }

  // Decides whether audio of (site, channel) is to be heard now: the selected screen shows
  // that channel. Set by the control; read by the receive threads without blocking.
  void SetAudioFilter(std::function<bool(int site, int channel)> filter) {
    MutexLock lock(m_hooksLock);
    m_audioFilter = std::move(filter);
  }
  // The pacing timer counts every access unit queued.
  void SetPictureCounter(std::atomic<uint32_t>* counter) { m_pictures.store(counter); }
  // Told of every access unit queued and every status taken, by site and channel (the
  // display wakes the decode thread of the pair). Set by the control; called by the
  // receive threads under the hooks lock, so it must not block.
  void SetChannelListener(std::function<void(int site, int channel)> listener) {
    MutexLock lock(m_hooksLock);
    m_channelListener = std::move(listener);
  }

  // SessionHost.
  HWND Owner() const override { return m_owner.load(); }
  bool Quitting() const override { return m_bQuit.load() != 0; }
  const EngineTimings& Timings() const override { return m_timings; }
  void CountRefusedReply() override { m_refusedReplies.fetch_add(1); }
  bool AudioWanted(int site, int channel) override {
    MutexLock lock(m_hooksLock);
    return m_audioFilter && m_audioFilter(site, channel);
  }
  void CountPicture() override {
    if (std::atomic<uint32_t>* c = m_pictures.load()) c->fetch_add(1, std::memory_order_relaxed);
  }
  void ChannelUpdated(int site, int channel) override {
    MutexLock lock(m_hooksLock);
    if (m_channelListener) m_channelListener(site, channel);
  }

 private:
  unsigned CommandRecvProc();
  // Executes one record as its descriptor says (command_table.h).
  void Execute(LocalCommand& cmd);
  // The stream mask: live video of each channel asked for (live), all channels played
  // (playback); nothing in backup mode.
  void ExpandStreamMask(CSiteSession& session, const LocalCommand& cmd);

  const EngineTimings m_timings;
  std::atomic<HWND> m_owner;
  std::atomic<int32_t> m_bQuit{0};
  std::array<std::unique_ptr<CSiteSession>, kMaxSites> m_sites;
  ThreadSlot m_command;
  std::atomic<uint16_t> m_nCommandPort{0};
  Event m_portSettled;  // set once the command thread bound its port or gave up
  SharedMutex m_sendLock;  // shared by senders, exclusive while the socket closes
  SOCKET m_hSendSocket GUARDED_BY(m_sendLock) = INVALID_SOCKET;
  std::atomic<uint16_t> m_sendPort{0};
  std::atomic<uint32_t> m_refused{0};
  std::atomic<uint32_t> m_refusedReplies{0};
  std::atomic<std::atomic<uint32_t>*> m_pictures{nullptr};
  Mutex m_hooksLock;
  std::function<bool(int, int)> m_audioFilter GUARDED_BY(m_hooksLock);
  std::function<void(const LocalCommand&)> m_commandObserver GUARDED_BY(m_hooksLock);
  std::function<void(int, int)> m_channelListener GUARDED_BY(m_hooksLock);
  bool m_stopped = false;
};

// Ports of the command channel on the loopback address.
constexpr uint16_t kFirstCommandPort = 15555;
constexpr uint16_t kLastCommandPort = 19999;

}  // namespace vms
