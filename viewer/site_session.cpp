/*
 * Runs one site's session: its thread slots, the life cycle called from the command thread, the
 * device command ring from the command thread to the keep-alive thread, and the per-channel frame
 * queues from the receive thread to the display. Start fills the state block and launches the
 * connection thread. Stop and Shutdown raise the stop flag before joining that thread, and Release
 * frees the queues, the threads and the ring last. Each queue is a flat buffer with read and write
 * offsets that drop to zero when it is emptied and move to the start only when the tail has no
 * room.
 */
#include "viewer/site_session.h"

#include <chrono>
#include <thread>

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/win/window.h"
#include "viewer/engine_log.h"

namespace vms {

Q_LOGGING_CATEGORY(lcEngine, "vms.engine", QtWarningMsg)

namespace {

constexpr size_t kRingBytes = kRingCommands * sizeof(DeviceCommand);

// Copies a text into a fixed field of the state block, always terminated.
void CopyText(char (&dst)[kTextField], const char* src) {
  std::snprintf(dst, sizeof dst, "%s", src);
}

// A queue entry: seven 32-bit fields (the unit's length at 3, its channel at 5), then the unit.
constexpr size_t kEntryHeader = 7 * sizeof(int32_t);

}  // namespace

bool ThreadSlot::Start(std::function<unsigned()> body) {
  // Created suspended so that the thread, its id, its stop event and the run flag are all in place
  // before the body's first line runs.
  std::unique_ptr<Thread> t = Thread::CreateSuspended(std::move(body));
  if (!t) return false;
  events.clear();
  events.push_back(std::make_unique<Event>(true, false));
  run.store(1);
  id = t->Id();
  thread = std::move(t);
  thread->Resume();
  return true;
}

void ThreadSlot::Stop() {
  if (thread) {
    run.store(0);
    // The run flag is cleared before the event is set, so a thread woken from WaitStop already
    // sees 0.
    events.front()->Set();
    thread->Join(INFINITE);
    thread.reset();
  }
  events.clear();
  run.store(0);
  id = 0;
}

bool ThreadSlot::WaitStop(unsigned ms) {
  // A slot with no events counts as stopped, so the call returns true at once.
  return events.empty() || events.front()->Wait(ms) == WaitResult::Signaled;
}

CSiteSession::CSiteSession(SessionHost& host, int site)
    : m_host(host),
      m_site(site),
      m_state(std::make_unique<SiteState>()),
      m_texts(std::make_unique<SiteTexts>()),
      m_ring(std::make_unique<uint8_t[]>(kRingBytes)),
      m_player(std::make_unique<CWaveOut>()) {  // the player opens its device on the first audio
  ZeroState(*m_state);
}

CSiteSession::~CSiteSession() {
  Shutdown();
  Release();
}

void CSiteSession::Clear() {
  MutexLock lock(m_stateLock);
  ClearLocked();
}

void CSiteSession::ClearLocked() {
  ZeroState(*m_state);
  *m_texts = SiteTexts{};
}

void CSiteSession::ForgetLogInfo(int channel) {
  if (channel < 0 || channel >= kMaxChannels) return;
  MutexLock lock(m_stateLock);
  LogRecord& log = Texts().logs[channel];
  std::memset(log.info, 0, sizeof log.info);
  log.hasInfo = 0;
}

SessionProfile ProfileFor(const LocalCommand& connect) {
  SessionProfile p;
  p.pacedDecoding = connect.mode == vmsproto::kModeLive;
  p.retries = connect.noRetry == 0;
  return p;
}

void CSiteSession::Start(const LocalCommand& cmd) {
  // A second connect while the connection thread exists gets STATUS_IN_USE and leaves the running
  // session untouched.
  if (m_connect.HasThread()) {
    SendStatus(STATUS_IN_USE);
    return;
  }
  {
    MutexLock lock(m_stateLock);
    SiteState& st = *m_state;
    // The whole block is zeroed under the state lock before the new values go in, so nothing of
    // the previous connection survives.
    ClearLocked();
    CopyText(Texts().address, cmd.address);
    CopyText(Texts().userId, cmd.userId);
    CopyText(Texts().password, cmd.password);
    Store(st.port, cmd.port);
    Store(st.resolvedAddress, 0xFFFFFFFFu);
    Store(st.stop, 0);
    const SessionProfile profile = ProfileFor(cmd);
    Store(st.mayRetry, profile.retries ? 1 : 0);
    m_pacedDecoding.store(profile.pacedDecoding, std::memory_order_relaxed);
    // An arbitrary 16-bit start for the RTSP sequence counters.
    const int32_t cseqStart = static_cast<int32_t>((GetTickCount64() * 2654435761u) & 0x7FFF) + 1;
    for (int n = 0; n < kMaxChannels; ++n) {
      Store(st.requestState[n], REQ_NONE);
      Store(st.waitForSps[n], 1);
      Store(st.mode[n], cmd.mode);
      Store(st.getParameterSupported[n], 0);
      Store(st.sessionFromSetup[n], 1);
      Store(st.channelNumbers[n], n);
      Store(st.type[n], cmd.type);
      Store(st.urlForm[n], cmd.type != 3 ? 1 : 0);
      Store(st.cseq[n], cseqStart);
      Store(st.sockets[n], -1);
    }
  }
  if (!m_connect.Start([this] { return ConnectProc(); })) SendStatus(STATUS_IN_USE);
}

void CSiteSession::Stop() {
  // The stop flag is raised before the join, so the connection thread's StopRequested checks end
  // its loops.
  Store(m_state->stop, 1);
  if (m_connect.HasThread()) m_connect.Stop();
  {
    MutexLock lock(m_ringLock);
    m_ringRead = m_ringWrite = 0;
  }
  Clear();
  if (m_host.Owner() != nullptr) SendStatus(STATUS_DISCONNECTED);
}

void CSiteSession::Shutdown() {
  Store(m_state->stop, 1);
  if (m_connect.HasThread()) m_connect.Stop();
  Clear();
}

void CSiteSession::Release() {
  FreeFrameQueues();
  m_recv.Stop();
  StopSender();
  MutexLock lock(m_ringLock);
  m_ring.reset();
  m_ringRead = m_ringWrite = 0;
}

void CSiteSession::PushCommand(const DeviceCommand& cmd) {
  {
    MutexLock lock(m_ringLock);
    if (!m_ring || m_connect.run.load() != 1) return;
    // Full once the queued bytes reach kRingCommands whole commands; a new command is then dropped
    // without notice.
    if (m_ringWrite - m_ringRead >= m_ringCapacity * static_cast<int32_t>(sizeof(DeviceCommand))) return;
    std::memcpy(m_ring.get() + m_ringWrite, &cmd, sizeof cmd);
    m_ringWrite += sizeof cmd;
  }
  m_sendWake.Set();
}

void CSiteSession::StopSender() {
  m_send.run.store(0);
  // The wake is set after the flag is cleared, so a sender waiting for a command returns and sees
  // that it must stop.
  m_sendWake.Set();
  m_send.Stop();
}

int CSiteSession::PopCommand(DeviceCommand* out) {
  MutexLock lock(m_ringLock);
  const int32_t queued = m_ringWrite - m_ringRead;
  if (!m_ring || queued < static_cast<int32_t>(sizeof(DeviceCommand))) return -1;
  std::memcpy(out, m_ring.get() + m_ringRead, sizeof *out);
  // The remaining commands move to the buffer's start on every pop, so between calls the read
  // offset is 0 and the write offset equals the queued bytes.
  std::memmove(m_ring.get(), m_ring.get() + m_ringRead + sizeof *out, queued - sizeof *out);
  m_ringWrite = queued - static_cast<int32_t>(sizeof *out);
  m_ringRead = 0;
  return 0;
}

int CSiteSession::QueuedCommands() {
  MutexLock lock(m_ringLock);
  return (m_ringWrite - m_ringRead) / static_cast<int>(sizeof(DeviceCommand));
}

void CSiteSession::SendStatus(int32_t status, int low) {
  HWND w = m_host.Owner();
  qCInfo(lcEngine, "site %d stream %d: status %d", m_site, low, status);
  // SendMessage blocks until the owner has handled the status; the cast through intptr_t keeps
  // negative statuses signed in WPARAM.
  if (w) ::SendMessage(w, UM_VMS_STATUS, static_cast<WPARAM>(static_cast<intptr_t>(status)), SiteLParam(m_site, low));
}

void CSiteSession::PostReply(UINT msg, int low, WPARAM value) {
  HWND w = m_host.Owner();
  if (w) ::PostMessage(w, msg, value, SiteLParam(m_site, low));
}

int CSiteSession::PushFrame(int channel, const uint8_t* unit, size_t length, uint32_t rtpTime) {
  if (channel < 0 || channel >= kMaxChannels) return -1;
  // Counted before any drop, so these totals include units the queue later discards.
  m_receivedUnits[channel].fetch_add(1, std::memory_order_relaxed);
  m_receivedBytes[channel].fetch_add(length, std::memory_order_relaxed);
  // A backup keeps every unit: the receive thread waits for the writer (and the device for
  // the receive thread) instead of emptying the queue.
  if (Load(m_state->mode[0]) == vmsproto::kModeBackup) {
    // Polls every 1 ms without the frame lock, so PopFrame can drain the queue; it ends on stop,
    // on a site error, or for a unit too large to queue at all.
    while (!StopRequested() && Load(m_state->error) == 0 && length <= kAccessUnitBytes &&
           QueuedFrameBytes(channel) + kEntryHeader + length > kFrameQueueLimit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  MutexLock lock(m_frameLock);
  FrameQueue& q = m_queues[channel];
  SiteState& st = *m_state;
  // Allocated on the channel's first unit; nothrow turns a failed allocation into status -28 on
  // the site instead of an exception.
  if (!q.buffer) {
    q.buffer.reset(new (std::nothrow) uint8_t[kFrameQueueBytes]);
    q.read = q.write = 0;
    if (!q.buffer) {
      Store(st.error, STATUS_QUEUE_ALLOC_FAILED);
      return STATUS_QUEUE_ALLOC_FAILED;
    }
  }
  const size_t entry = kEntryHeader + length;
  const size_t queued = static_cast<size_t>(q.write - q.read);
  // An oversized unit, or one the free space cannot hold, empties the whole queue and rearms the
  // key-frame gate; the unit is dropped and 0 is still returned.
  if (length > kAccessUnitBytes || entry > kFrameQueueBytes - queued) {
    q.read = q.write = 0;
    Store(st.waitForSps[channel], 1);
    return 0;
  }
  // Example: read 900000, write 1000000, entry 100028: the tail has 1048832 − 1000000 = 48832
  // bytes, too few, so the 100000 queued bytes move to offset 0 and the entry goes at 100000.
  if (entry > kFrameQueueBytes - static_cast<size_t>(q.write)) {
    // The units still queued move to the buffer's start, once for many pops.
    std::memmove(q.buffer.get(), q.buffer.get() + q.read, queued);
    q.read = 0;
    q.write = static_cast<int32_t>(queued);
  }
  int32_t header[7] = {static_cast<int32_t>(rtpTime), 0, 0, static_cast<int32_t>(length), 0, channel, 0};
  std::memcpy(q.buffer.get() + q.write, header, kEntryHeader);
  std::memcpy(q.buffer.get() + q.write + kEntryHeader, unit, length);
  q.write += static_cast<int32_t>(entry);
  // Checked after the write, so the unit just queued is discarded with the rest; e.g. 700000
  // queued plus a 100028-byte entry gives 800028, above the 786624 limit.
  if (static_cast<size_t>(q.write - q.read) > kFrameQueueLimit) {
    // The decoder does not keep up: start again at the next key frame.
    q.read = q.write = 0;
    Store(st.waitForSps[channel], 1);
  }
  return 0;
}

void CSiteSession::ReceivedCounts(int channel, uint64_t* units, uint64_t* bytes) const {
  const bool ok = channel >= 0 && channel < kMaxChannels;
  if (units) *units = ok ? m_receivedUnits[channel].load(std::memory_order_relaxed) : 0;
  if (bytes) *bytes = ok ? m_receivedBytes[channel].load(std::memory_order_relaxed) : 0;
}

int CSiteSession::PopFrame(int channel, uint8_t* out, size_t cap, uint32_t* rtpTime) {
  if (channel < 0 || channel >= kMaxChannels) return -1;
  MutexLock lock(m_frameLock);
  FrameQueue& q = m_queues[channel];
  SiteState& st = *m_state;
  if (Load(st.error) != 0 || !q.buffer || q.write - q.read < static_cast<int32_t>(kEntryHeader)) return -1;
  int32_t header[7];
  std::memcpy(header, q.buffer.get() + q.read, kEntryHeader);
  const size_t length = static_cast<size_t>(header[3]);
  const size_t entry = kEntryHeader + length;
  const bool fits = length <= cap;
  // A unit larger than cap is not copied but is still consumed below, so it is lost rather than
  // kept for a larger buffer.
  if (fits) std::memcpy(out, q.buffer.get() + q.read + kEntryHeader, length);
  // The entry is consumed where it lies; an emptied queue starts again at the buffer's
  // start, a full one is moved there by the push that needs the room.
  q.read += static_cast<int32_t>(entry);
  // Taking the last entry returns both offsets to 0, so the next pushes use the buffer from its
  // start without a move.
  if (q.read == q.write) q.read = q.write = 0;
  if (!fits) return -1;
  if (Load(st.waitForSps[channel])) {
    // Key-frame gate: after a loss the first unit handed out starts with an SPS or an SEI.
    const int type = length > 4 ? out[4] & 0x1F : -1;
    if (length < 5 || out[0] != 0 || out[1] != 0 || out[2] != 0 || out[3] != 1 || (type != 7 && type != 6)) return -1;
    Store(st.waitForSps[channel], 0);
  }
  if (rtpTime) *rtpTime = static_cast<uint32_t>(header[0]);
  return static_cast<int>(length);
}

void CSiteSession::FreeFrameQueues() {
  MutexLock lock(m_frameLock);
  for (FrameQueue& q : m_queues) {
    q.buffer.reset();
    q.read = q.write = 0;
  }
}

size_t CSiteSession::QueuedFrameBytes(int channel) {
  if (channel < 0 || channel >= kMaxChannels) return 0;
  MutexLock lock(m_frameLock);
  // The count includes each entry's 28-byte header, which is what the backup wait in PushFrame
  // compares with the limit.
  return static_cast<size_t>(m_queues[channel].write - m_queues[channel].read);
}

}  // namespace vms
