/*
 * Runs the client's loopback datagram bus: a bound local port, a reader thread that moves
 * datagrams from the socket into a bounded in-memory queue that Receive drains, and a sender
 * thread that delivers datagrams for other ports from an outbox. Datagrams to the own port skip
 * the outbox and are sent at once without waiting. The queue, shared under m_queueLock, is shared
 * out by sending process: when it is full the non-own sender holding the most bytes loses first,
 * and drops are gathered into episodes that are logged as notes outside the lock. When the port's
 * place fails, a new socket is bound and the reader adopts it after draining the old one. Init
 * must come before use, and Close stops the sender, then the reader, then the port.
 */
#include "client/core/bus/loopback_bus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <iterator>
#include <utility>

#include "client/core/util/app_helpers.h"

namespace client {

LoopbackBus::~LoopbackBus() { Close(); }

bool LoopbackBus::Init(uint16_t firstPort, uint16_t lastPort, unsigned pauseMs) {
  // Closing first lets Init be called again on a bus already in use.
  Close();
  std::string moved;
  // Bind returns 0 when no port could be bound; any note it leaves in moved is logged whether or
  // not it succeeded.
  const uint16_t port = m_port.Bind(firstPort, lastPort, pauseMs, &m_initError, &moved);
  if (!moved.empty()) qCWarning(lcClientDebug, "Loopback bus: %s", moved.c_str());
  if (port == 0) return false;
  m_initError.clear();
  m_port.SetSendWait(kBusSendWaitMs);
  m_sendBuffer = m_port.AskSendBuffer(kBusSendBuffer);
  if (m_sendBuffer < kBusSendBufferMin) {
    qCWarning(lcClientDebug, "Loopback bus: send buffer of %d bytes only", m_sendBuffer);
  }
  StartReader();
  // The sender starts only when the reader did; a missing thread makes Init fail and undoes
  // everything.
  if (m_reader) StartSender();
  if (!m_reader || !m_sender) {
    m_initError = "the bus's reader or sender thread cannot be started";
    Close();
    return false;
  }
  return true;
}

void LoopbackBus::Close() {
  // The sender stops first, so that its outbox can still be flushed through the open port until
  // its deadline.
  StopSender();
  StopReader();
  {
    MutexLock lock(m_mendLock);
    // A socket that was mended but not yet adopted by the reader is closed here.
    if (m_mended >= 0) close(m_mended);
    m_mended = -1;
  }
  m_port.Close();
  m_sendBuffer = 0;
  m_stalledPort.store(0);
  // Logs how many datagrams to the own port were lost, if any, and resets that count.
  NoteOwnLoss(false, {});
  MutexLock lock(m_refusalLock);
  m_refusal.clear();
}

void LoopbackBus::StartReader() {
  // The eventfd wakes the reader's poll; it is non-blocking so that draining its counter never
  // blocks. Without it no reader starts and Init fails.
  m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_wake < 0) return;
  {
    MutexLock lock(m_queueLock);
    m_readerStop = false;
  }
  m_reader = Thread::CreateSuspended([this] { return ReaderProc(); });
  if (m_reader) m_reader->Resume();
}

void LoopbackBus::StopReader() {
  {
    MutexLock lock(m_queueLock);
    // The flag is set under the queue lock so that neither the reader nor a waiting Receive can
    // miss it; the notify wakes Receive and the eventfd write wakes poll.
    m_readerStop = true;
  }
  m_arrived.notify_all();
  if (m_wake >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(m_wake, &one, sizeof one);
  }
  m_reader.reset();  // joins
  if (m_wake >= 0) close(m_wake);
  m_wake = -1;
  std::vector<std::string> notes;
  {
    MutexLock lock(m_queueLock);
    // A pending drop episode becomes a note before the queue and the per-sender accounts are
    // cleared.
    EndEpisodeLocked();
    notes.swap(m_notes);
    m_queue.clear();
    m_senders.clear();
    m_queueBytes = 0;
    m_queueFull = false;
  }
  LogNotes(std::move(notes));
}

void LoopbackBus::StartSender() {
  {
    MutexLock lock(m_outLock);
    m_outStop = false;
  }
  m_sender = Thread::CreateSuspended([this] { return SenderProc(); });
  if (m_sender) {
    m_sender->Resume();
  } else {
    MutexLock lock(m_outLock);
    m_outStop = true;
  }
}

void LoopbackBus::StopSender() {
  {
    MutexLock lock(m_outLock);
    // The deadline is set only on the first stop, so a second Close does not extend it. Until then
    // the sender keeps sending what the outbox holds.
    if (!m_outStop) m_outDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusSendWaitMs);
    m_outStop = true;
  }
  m_outReady.notify_all();
  m_sender.reset();  // joins, once the outbox is empty
}

size_t LoopbackBus::Unsent() const {
  MutexLock lock(m_outLock);
  // The datagram taken out and still being sent counts as unsent.
  return m_outbox.size() + (m_outBusy ? 1 : 0);
}

unsigned LoopbackBus::SenderProc() const {
  for (;;) {
    Outgoing d;
    uint64_t dropped = 0;
    uint64_t unsent = 0;
    {
      MutexLock lock(m_outLock);
      m_outBusy = false;
      // The count of outbox overflows is reported only once the outbox has emptied, that is, once
      // per run of overflows.
      if (m_outbox.empty()) std::swap(dropped, m_outDropped);
      lock.Wait(m_outReady, [this]() REQUIRES(m_outLock) { return m_outStop || !m_outbox.empty(); });
      // Past the deadline, whatever is left is discarded and counted as lost.
      if (m_outStop && !m_outbox.empty() && std::chrono::steady_clock::now() >= m_outDeadline) {
        unsent = m_outbox.size();
        m_outbox.clear();
        m_outBytes = 0;
      }
      if (!m_outbox.empty()) {
        d = std::move(m_outbox.front());
        m_outbox.pop_front();
        m_outBytes -= d.bytes.size() + kBusQueueEntryBytes;
        m_outBusy = true;
      }
    }
    if (dropped != 0) {
      qCWarning(lcClientDebug, "Loopback bus: %llu datagrams to other ports were dropped: the outbox was full",
                static_cast<unsigned long long>(dropped));
    }
    if (unsent != 0) {
      m_outLost.fetch_add(unsent);
      qCWarning(lcClientDebug, "Loopback bus: %llu datagrams to other ports were not sent before the bus closed",
                static_cast<unsigned long long>(unsent));
    }
    if (d.bytes.empty()) {
      // Going round again reaches the wait, which returns at once after a stop, and then the
      // return below.
      if (unsent != 0 || dropped != 0) continue;  // the outbox is empty now
      return 0;  // stopped, and everything sent
    }
    if (SendNow(d.port, d.bytes.data(), d.bytes.size())) {
      m_outSent.fetch_add(1);
    } else {
      m_outLost.fetch_add(1);
    }
  }
}

unsigned LoopbackBus::ReaderProc() {
  auto lastCheck = std::chrono::steady_clock::now();
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    // The own port's place is checked every kBusPlaceCheck, also while datagrams keep arriving.
    if (now - lastCheck >= kBusPlaceCheck) {
      lastCheck = now;
      CheckOwnPlace();
    }
    bool more = false;
    bool full = false;
    std::vector<std::string> notes;
    {
      MutexLock lock(m_queueLock);
      if (m_readerStop) return 0;
      AdoptMendedLocked();
      // At most kBusReadBatch datagrams per pass; more is true only when the batch was used up,
      // and then the loop runs again without polling.
      if (TakeFromSocketLocked(kBusReadBatch, &more)) m_arrived.notify_all();
      full = m_queueFull;
      // Notes are taken out under the lock and logged outside it.
      notes.swap(m_notes);
    }
    LogNotes(std::move(notes));
    if (more) continue;  // the loader may take from the queue meanwhile
    // While the queue is full, the loader's next take wakes the reader.
    pollfd fds[2] = {{full ? -1 : m_port.Fd(), POLLIN, 0}, {m_wake, POLLIN, 0}};
    constexpr int kCheckMs =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kBusPlaceCheck).count());
    // An interrupted poll just goes round again; any other failure ends the reader with 1.
    if (poll(fds, 2, kCheckMs) < 0 && errno != EINTR) {
      qCWarning(lcClientDebug, "Loopback bus: waiting for datagrams failed: %s", std::strerror(errno));
      return 1;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      uint64_t count = 0;
      // Reading the eventfd resets its counter, so the next poll blocks again.
      [[maybe_unused]] const ssize_t n = read(m_wake, &count, sizeof count);
    }
  }
}

void LoopbackBus::AdoptMendedLocked() {
  int fd = -1;
  {
    MutexLock lock(m_mendLock);
    std::swap(fd, m_mended);
  }
  if (fd < 0) return;
  // What the old socket still holds came before what the new one holds.
  bool more = true;
  while (more) TakeFromSocketLocked(kBusReadBatch, &more);
  m_port.Adopt(fd);
}

bool LoopbackBus::TakeFromSocketLocked(int limit, bool* more) {
  bool took = false;
  if (more != nullptr) *more = false;
  for (int i = 0; i < limit; ++i) {
    // Reading stops at kBusQueueBytes plus the own allowance: others are evicted down to
    // kBusQueueBytes, while own datagrams may use the space above it.
    m_queueFull = m_queueBytes >= kBusQueueBytes + kBusOwnQueueBytes;
    if (m_queueFull) return took;
    Queued d;
    if (!ReadSocket(&d)) return took;
    // An empty datagram is one that ReadSocket dropped; it still uses up one slot of the batch.
    if (d.bytes.empty()) continue;  // dropped
    AddLocked(std::move(d));
    took = true;
  }
  // Set only when the whole batch was used, since the socket may hold more.
  if (more != nullptr) *more = true;
  return took;
}

bool LoopbackBus::ReadSocket(Queued* out) {
  out->bytes.clear();
  // The byte beyond kBusDatagram lets a datagram that is too long be recognised and dropped.
  uint8_t buf[kBusDatagram + 1];
  const net::LocalDatagramPort::Datagram d = m_port.Receive(buf, sizeof buf);
  if (d.length < 0) return false;
  if (!d.hasSender || d.uid != getuid()) {
    // Only the first foreign datagram is logged, since the counter reads 0 only on the first one.
    if (m_foreign.fetch_add(1) == 0) {
      qCWarning(lcClientDebug, "Loopback bus: datagrams of another user's process (uid %u, pid %d) are dropped",
                static_cast<unsigned>(d.uid), static_cast<int>(d.pid));
    }
    return true;
  }
  // Empty, truncated and oversized datagrams are consumed and dropped; true still means the socket
  // was read.
  if (d.length == 0 || d.truncated || static_cast<size_t>(d.length) > kBusDatagram) return true;
  out->bytes.assign(buf, buf + d.length);
  out->sender = d.pid;
  return true;
}

namespace {

// The running programs that this process started, each with a descriptor of its process
// that tells when it has ended (so that a later process given its id is not taken for it).
struct OwnProgram {
  pid_t pid;
  int fd;  // -1: the system gives none; the id is then trusted while a process has it
};
Mutex g_ownLock;
std::vector<OwnProgram> g_own GUARDED_BY(g_ownLock);

bool Ended(const OwnProgram& p) {
  // With no descriptor, signal 0 only tests that the id exists; ESRCH means no process has it.
  if (p.fd < 0) return kill(p.pid, 0) != 0 && errno == ESRCH;
  pollfd fd{p.fd, POLLIN, 0};
  // A process descriptor becomes readable when the process ends; the zero timeout makes this a
  // check that never waits.
  return poll(&fd, 1, 0) != 0;
}

void ForgetEndedLocked() REQUIRES(g_ownLock) {
  for (auto it = g_own.begin(); it != g_own.end();) {
    if (!Ended(*it)) {
      ++it;
      continue;
    }
    if (it->fd >= 0) close(it->fd);
    it = g_own.erase(it);
  }
}

}  // namespace

void LoopbackBus::AddOwnProgram(pid_t pid) {
  if (pid <= 0) return;
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  // ENOSYS means the system has no process descriptors, and the program is kept with fd -1; any
  // other failure means it has already ended.
  if (fd < 0 && errno != ENOSYS) return;  // it has ended already
  MutexLock lock(g_ownLock);
  ForgetEndedLocked();
  // The list holds at most kBusOwnPrograms entries; the oldest gives way.
  if (g_own.size() >= kBusOwnPrograms) {
    if (g_own.front().fd >= 0) close(g_own.front().fd);
    g_own.erase(g_own.begin());
  }
  g_own.push_back(OwnProgram{pid, fd});
}

bool LoopbackBus::IsOwnProcess(pid_t pid) {
  if (pid == getpid()) return true;
  MutexLock lock(g_ownLock);
  const auto it = std::find_if(g_own.begin(), g_own.end(), [pid](const OwnProgram& p) { return p.pid == pid; });
  if (it == g_own.end()) return false;
  // An ended entry is not own any more, and every ended entry is removed.
  if (!Ended(*it)) return true;
  ForgetEndedLocked();
  return false;
}

void LoopbackBus::AddLocked(Queued d) {
  // Each entry is charged kBusQueueEntryBytes on top of its bytes, both here and in RemoveLocked.
  const size_t size = d.bytes.size() + kBusQueueEntryBytes;
  const bool own = IsOwnProcess(d.sender);
  // As long as the new datagram does not fit under kBusQueueBytes, the newest datagram of the
  // non-own sender holding most is evicted.
  while (m_queueBytes + size > kBusQueueBytes) {
    auto heaviest = m_senders.end();
    for (auto s = m_senders.begin(); s != m_senders.end(); ++s) {
      if (!s->second.own && (heaviest == m_senders.end() || s->second.bytes > heaviest->second.bytes)) heaviest = s;
    }
    if (own) {
      // Only own datagrams remain, so an own datagram is queued beyond kBusQueueBytes, within the
      // allowance that TakeFromSocketLocked keeps.
      if (heaviest == m_senders.end()) break;  // beyond the others' share: the own part
    } else {
      const auto self = m_senders.find(d.sender);
      const size_t selfBytes = self == m_senders.end() ? 0 : self->second.bytes;
      // A foreign sender loses its own datagram when it would hold at least as much as the
      // heaviest: holding 2500 bytes against a heaviest of 3000, a 600-byte entry makes 3100 and
      // is dropped. This also covers being the heaviest itself.
      if (heaviest == m_senders.end() || selfBytes + size >= heaviest->second.bytes) {
        DropLocked(d.sender);
        return;
      }
    }
    const pid_t loser = heaviest->first;
    // The evicted datagram counts as a drop for the sender it belonged to.
    RemoveLocked(heaviest->second.held.back());
    DropLocked(loser);
  }
  const pid_t sender = d.sender;
  m_queue.push_back(std::move(d));
  Sender& s = m_senders[sender];
  // held lists a sender's entries oldest first: Receive removes the oldest overall, which is its
  // sender's front, and eviction takes the back.
  s.held.push_back(std::prev(m_queue.end()));
  s.bytes += size;
  s.own = own;
  m_queueBytes += size;
}

LoopbackBus::Datagram LoopbackBus::RemoveLocked(Queue::iterator it) {
  const size_t size = it->bytes.size() + kBusQueueEntryBytes;
  m_queueBytes -= size;
  const auto s = m_senders.find(it->sender);
  if (s != m_senders.end()) {
    Sender& x = s->second;
    x.bytes -= size;
    if (!x.held.empty() && x.held.front() == it) {
      x.held.pop_front();
    } else if (!x.held.empty() && x.held.back() == it) {
      x.held.pop_back();
    }
    // A sender whose bytes reach zero is forgotten, together with its own flag.
    if (x.bytes == 0) m_senders.erase(s);
  }
  // A drop episode ends once the queue has fallen to half of kBusQueueBytes.
  if (m_episode.total != 0 && m_queueBytes <= kBusQueueBytes / 2) EndEpisodeLocked();
  Datagram bytes = std::move(it->bytes);
  m_queue.erase(it);
  return bytes;
}

void LoopbackBus::DropLocked(pid_t sender) {
  DropEpisode& e = m_episode;
  const auto now = std::chrono::steady_clock::now();
  if (e.total++ == 0) e.since = now;
  const auto counted = e.byProcess.find(sender);
  if (counted != e.byProcess.end()) {
    ++counted->second;
  } else if (e.byProcess.size() < kBusEpisodeProcesses) {
    e.byProcess.emplace(sender, 1);
  } else {
    ++e.uncounted;
  }
  // A long episode is summed up every kBusDropLogInterval instead of only at its end.
  if (now - e.since >= kBusDropLogInterval) EndEpisodeLocked();
}

void LoopbackBus::EndEpisodeLocked() {
  DropEpisode& e = m_episode;
  if (e.total == 0) return;
  // The processes that lost most, by name; the others together.
  std::vector<std::pair<uint64_t, pid_t>> most;
  for (const auto& [pid, count] : e.byProcess) most.emplace_back(count, pid);
  constexpr size_t kNamed = 3;
  const size_t named = std::min(most.size(), kNamed);
  std::partial_sort(most.begin(), most.begin() + static_cast<std::ptrdiff_t>(named), most.end(),
                    [](const auto& a, const auto& b) { return a.first > b.first; });
  // Example: with counts 5, 9, 1 and 2 for pids 10, 20, 30 and 40 and none uncounted, the note
  // reads "17 datagrams ... of 4 processes: 9 of process 20, 5 of process 10, 2 of process 40 and
  // 1 of the others".
  std::string note = std::to_string(e.total) + " datagrams beyond their senders' share of the full queue were dropped, of " +
                     std::to_string(e.byProcess.size()) + (e.uncounted != 0 ? " or more" : "") + " processes: ";
  uint64_t rest = e.uncounted;
  for (size_t i = 0; i < most.size(); ++i) {
    if (i < named) {
      note += (i == 0 ? "" : ", ") + std::to_string(most[i].first) + " of process " + std::to_string(most[i].second);
    } else {
      rest += most[i].first;
    }
  }
  if (rest != 0) note += (named == 0 ? "" : " and ") + std::to_string(rest) + " of the others";
  m_notes.push_back(std::move(note));
  e = DropEpisode{};
}

void LoopbackBus::LogNotes(std::vector<std::string> notes) const {
  for (const std::string& note : notes) qCWarning(lcClientDebug, "Loopback bus: %s", note.c_str());
}

void LoopbackBus::NoteOwnLoss(bool lost, const std::string& why) const {
  bool started = false;
  uint64_t ended = 0;
  {
    MutexLock lock(m_refusalLock);
    if (lost) {
      // Only the first loss of a run is logged with its reason; the next call without a loss logs
      // the run's count.
      started = m_ownLost++ == 0;
    } else {
      std::swap(ended, m_ownLost);
    }
  }
  if (started) qCWarning(lcClientDebug, "Loopback bus: datagrams to the own port are lost: %s", why.c_str());
  if (ended != 0) {
    qCWarning(lcClientDebug, "Loopback bus: %llu datagrams to the own port were lost",
              static_cast<unsigned long long>(ended));
  }
}

bool LoopbackBus::BindAgainLocked() const {
  // A mended socket that is still waiting to be adopted is enough; a second one is not bound.
  if (m_mended >= 0) return true;
  std::string did;
  const int fd = m_port.BindAgain(&did);
  if (fd < 0) return false;
  qCWarning(lcClientDebug, "Loopback bus: %s", did.c_str());
  m_mended = fd;
  if (m_wake >= 0) {
    const uint64_t one = 1;
    // The reader is woken so that it adopts the new socket without waiting for poll's timeout.
    [[maybe_unused]] const ssize_t n = write(m_wake, &one, sizeof one);
  }
  return true;
}

void LoopbackBus::CheckOwnPlace() const {
  if (m_port.PlaceFault().empty()) return;
  std::string did;
  if (m_port.CloseFolder(&did)) qCWarning(lcClientDebug, "Loopback bus: %s", did.c_str());
  MutexLock lock(m_mendLock);
  // Checked again under the lock, since another thread may have mended the place in the meantime.
  if (!m_port.PlaceFault().empty()) BindAgainLocked();
}

net::LocalDatagramPort::Sent LoopbackBus::MendAndSend(uint16_t port, const void* data, size_t length, bool wait,
                                                      std::string* why) const {
  using Sent = net::LocalDatagramPort::Sent;
  std::string did;
  if (m_port.CloseFolder(&did)) qCWarning(lcClientDebug, "Loopback bus: %s", did.c_str());
  why->clear();
  // Another port's place belongs to another process, so it is never mended from here.
  if (port != OwnPort()) return m_port.SendTo(port, data, length, wait, why);
  // One thread mends; another that was refused meanwhile finds the place mended.
  MutexLock lock(m_mendLock);
  Sent sent = m_port.SendTo(port, data, length, wait, why);
  // Mending happens only for a refused or unread send to the own port, and only when no mended
  // socket is already waiting.
  if (m_mended >= 0 || (sent != Sent::Refused && sent != Sent::NoReceiver)) return sent;
  if (!BindAgainLocked()) return sent;
  why->clear();
  return m_port.SendTo(port, data, length, wait, why);
}

net::LocalDatagramPort::Sent LoopbackBus::SendWhileMended(uint16_t port, const void* data, size_t length,
                                                          net::LocalDatagramPort::Sent sent, std::string* why) const {
  using Sent = net::LocalDatagramPort::Sent;
  const auto mending = [&] {
    // Waiting goes on while sends are refused, or while nobody reads but the port is still held,
    // which the code takes as that process mending its place.
    return sent == Sent::Refused || (sent == Sent::NoReceiver && net::LocalDatagramPort::Held(port));
  };
  if (!mending()) return sent;
  lockcheck::RefuseWait("a send that waits for a port to be mended");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusSendWaitMs);
  // Pauses grow 2, 4, 8 ms and so on, up to kBusMendPauseMs, and never past the deadline.
  unsigned pauseMs = 2;
  while (mending()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // Marking the port stalled makes later sends to it skip the wait, until one of them gets
      // through.
      m_stalledPort.store(port);
      qCWarning(lcClientDebug, "Loopback bus: the place of port %u was not mended in %u ms", unsigned{port},
                kBusSendWaitMs);
      return sent;
    }
    Sleep(std::min<unsigned>(pauseMs, static_cast<unsigned>(left.count())));
    pauseMs = std::min(pauseMs * 2, kBusMendPauseMs);
    why->clear();
    sent = m_port.SendTo(port, data, length, true, why);
  }
  return sent;
}

bool LoopbackBus::Send(uint16_t port, const void* data, size_t length) const {
  if (port == 0) return false;
  // Own-port datagrams skip the outbox and are sent on the caller's thread.
  if (port == OwnPort()) return SendNow(port, data, length);
  bool first = false;
  {
    MutexLock lock(m_outLock);
    // After Close has begun, nothing more is queued.
    if (m_outStop) return false;
    const size_t size = length + kBusQueueEntryBytes;
    // The outbox is bounded by kBusOutboxBytes, per-entry overhead included; beyond it the
    // datagram is lost and only the first loss of a run is logged.
    if (m_outBytes + size <= kBusOutboxBytes) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      m_outbox.push_back(Outgoing{port, Datagram(bytes, bytes + length)});
      m_outBytes += size;
      m_outReady.notify_one();
      return true;
    }
    m_outLost.fetch_add(1);
    first = m_outDropped++ == 0;
  }
  if (first) qCWarning(lcClientDebug, "Loopback bus: datagrams to port %u are dropped: the outbox is full", unsigned{port});
  return false;
}

bool LoopbackBus::SendNow(uint16_t port, const void* data, size_t length) const {
  using Sent = net::LocalDatagramPort::Sent;
  if (port == 0) return false;
  // The own reader may be the sender, or be waiting on it: a datagram to the own port
  // never waits, the send buffer holds the burst.
  std::string why;
  const bool own = port == OwnPort();
  // No waiting for the own port, nor for a port marked stalled.
  const bool wait = !own && m_stalledPort.load() != port;
  Sent sent = m_port.SendTo(port, data, length, wait, &why);
  if (sent == Sent::Refused || (own && sent == Sent::NoReceiver)) sent = MendAndSend(port, data, length, wait, &why);
  // Another process's place is mended by that process: the datagram waits for it.
  if (!own && wait) sent = SendWhileMended(port, data, length, sent, &why);
  if (sent == Sent::Refused) {
    // Logged once for each reason, until a datagram gets through again.
    bool log = false;
    {
      MutexLock lock(m_refusalLock);
      log = why != m_refusal;
      m_refusal = why;
    }
    if (log) qCWarning(lcClientDebug, "Loopback bus: nothing is sent to port %u: %s", unsigned{port}, why.c_str());
  } else if (sent == Sent::Yes) {
    MutexLock lock(m_refusalLock);
    m_refusal.clear();
  }
  if (own) {
    static const char* const kReasons[] = {"", "the socket's send buffer is full", "nobody reads the port",
                                           "the port's place is not the bus's", "the send failed"};
    // The reasons are indexed by the Sent value; a refusal brings its own reason from the port.
    NoteOwnLoss(sent != Sent::Yes, sent == Sent::Refused ? why : kReasons[static_cast<int>(sent)]);
    return sent == Sent::Yes;
  }
  if (sent == Sent::Yes) {
    uint16_t stalled = port;
    // The mark is cleared only when it names this port.
    m_stalledPort.compare_exchange_strong(stalled, 0);
    return true;
  }
  // A send that waited and found the receiver's buffer still full marks the port stalled, so later
  // sends skip the wait.
  if (sent == Sent::Full && wait) {
    m_stalledPort.store(port);
    qCWarning(lcClientDebug, "Loopback bus: port %u has not read for %u ms", unsigned{port}, kBusSendWaitMs);
  }
  return false;
}

bool LoopbackBus::SendCommand(const LoopbackCommand& cmd) const { return Send(TargetPort(), &cmd, sizeof cmd); }

bool LoopbackBus::SendCommandTo(const LoopbackCommand& cmd, uint16_t port) const {
  return Send(port, &cmd, sizeof cmd);
}

bool LoopbackBus::SendText(std::string_view text) const {
  // At most 1023 bytes are sent, without a NUL; the receiver's zero-filled buffer adds the
  // terminator.
  if (text.empty() || text.size() > kBusDatagram - 1) return false;
  return Send(TargetPort(), text.data(), text.size());
}

bool LoopbackBus::SendEvent(const EventDatagram& event) const { return Send(TargetPort(), &event, sizeof event); }

BusMessage LoopbackBus::Receive(int ms) {
  if (m_port.Fd() < 0) return {};
  // A negative wait counts as zero, so Receive only looks at what is already there.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
  Datagram d;
  std::vector<std::string> notes;
  {
    MutexLock lock(m_queueLock);
    // What the reader has not taken yet comes after what it has.
    if (m_queue.empty()) TakeFromSocketLocked(kBusReadBatch);
    if (!lock.WaitUntil(m_arrived, deadline, [this]() REQUIRES(m_queueLock) { return !m_queue.empty() || m_readerStop; }) ||
        m_queue.empty()) {
      // A timeout, or a stop with the queue empty, gives a message whose read flag stays false.
      return {};
    }
    d = RemoveLocked(m_queue.begin());
    // The reader left the socket while the queue was full: there is room again.
    if (m_queueFull && m_queueBytes < kBusQueueBytes + kBusOwnQueueBytes) {
      m_queueFull = false;
      const uint64_t one = 1;
      if (m_wake >= 0) {
        // Wakes the reader, which stopped watching the socket while the queue was full.
        [[maybe_unused]] const ssize_t n = write(m_wake, &one, sizeof one);
      }
    }
    notes.swap(m_notes);
  }
  LogNotes(std::move(notes));
  // A zero-filled buffer terminates a text that was sent without its NUL.
  uint8_t buf[kBusDatagram + 1];
  std::memset(buf, 0, sizeof buf);
  std::memcpy(buf, d.data(), d.size());
  BusMessage m = ClassifyDatagram(buf, d.size());
  // Set for every datagram taken off the queue, even when its kind stays None.
  m.read = true;
  return m;
}

}  // namespace client
