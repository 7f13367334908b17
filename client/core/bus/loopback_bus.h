// The client's loopback bus: a datagram port of the user's processes (platform/net/
// local_datagram.h) through which every thread and the secondary clients hand requests,
// SQL texts and event records to the loader thread, the bus's only reader. Datagrams are
// handled one at a time in the order they arrive. A port is the socket named after its
// number in the user's private folder: only the user's own processes reach it, and a
// datagram that a process of another user sends all the same (root's, or one through a
// socket handed over) is dropped.
//
// The port's socket is read by a thread of the bus as datagrams arrive, into a queue of
// the process bounded in bytes, whatever the loader thread is doing: its own unread
// datagrams would otherwise fill the socket's short receive queue, and another process's
// sends would wait behind them and fail. Each sender's datagrams keep their order. The
// queue tells its senders apart by process (as the system names it, not as the datagram
// says). The client itself and the programs it started (AddOwnProgram: its secondary
// clients and search programs) always find room: while the queue is full, their datagrams
// take the place of others'. The other processes share what is left: the newest datagram
// of the one that holds most of it is dropped, so a process that sends too much loses
// only its own excess. A drop episode is logged once for all senders together, with
// their counts, and so are the datagrams that the client fails to send to itself.
//
// The port's place is the bus's own: when a send to it is refused because the folder has
// been opened to others, the folder is closed again; when anything but a socket of the
// user's stands at the own port (another user's socket or folder, a file), or nothing, it
// is moved aside and the port bound there again. The bus looks at its port's path about
// once a second, and mends it at every own send that is refused. Each repair is logged,
// and the send then goes through.
//
// A datagram to another process's port (a secondary client's to the main client's) may
// have to wait: for room in that port's receive queue, or, when the send is refused or
// finds nobody while a process holds that port, for that process to mend its place. The
// caller never waits for it: such datagrams are handed to the bus's sender thread, which
// sends them in the order they were handed over and waits in their stead. Its outbox is
// bounded; what does not fit is dropped and logged with its count, and so is what is
// still unsent kBusSendWaitMs after the bus began to close.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/bus/bus_datagram.h"
#include "platform/mutex.h"
#include "platform/net/local_datagram.h"
#include "platform/win/thread.h"

namespace client {

inline constexpr uint16_t kFirstBusPort = 21111;
inline constexpr uint16_t kLastBusPort = 24999;
// The pause after each port of the search that another process holds.
inline constexpr unsigned kBusPortPauseMs = 10;
// What a process sends to its own bus waits in its bus socket's send buffer, whatever the
// length of the receive queue: a reload of a group queues some 130 texts and 64
// confirmations while the loader thread is busy. The system counts about 0.75 KB for a
// command or a text of up to some 190 bytes, 1.3 KB for one of 300 and 2.3 KB for one of
// 1023: a reload of 64 connected sites with names of 30 characters measured 150 KB, and
// one whose texts all had the longest names would need some 350 KB. The buffer asked
// for, forced when the system's limit is lower and the process may; below the minimum
// such a burst may be lost.
inline constexpr int kBusSendBuffer = 4 << 20;
inline constexpr int kBusSendBufferMin = 400 << 10;
// How long a datagram to another process's bus waits while that bus's receive queue is
// full (it holds about ten datagrams; the bus's own thread empties it into the queue of
// the process as they arrive, so it stays full only while that process does not run). A
// bus that let a datagram wait that long is taken as stalled: later datagrams to it do
// not wait until one gets through.
inline constexpr unsigned kBusSendWaitMs = 5000;
// How often the bus looks whether its port's place still holds its socket, and the
// longest pause between the tries of a send that waits for another bus to mend its place.
inline constexpr auto kBusPlaceCheck = std::chrono::seconds(1);
inline constexpr unsigned kBusMendPauseMs = 100;
// The bytes that the queue of the process holds, counting kBusQueueEntryBytes for each
// datagram besides its own bytes. While it is full, the other process that holds most of
// it loses its newest datagrams to the others' (its own new ones first) and to the own
// processes'. The own processes' datagrams may take kBusOwnQueueBytes more; past that the
// socket is not read until the loader has taken some (their senders wait, nothing is lost).
inline constexpr size_t kBusQueueBytes = 4 << 20;
inline constexpr size_t kBusOwnQueueBytes = 4 << 20;
inline constexpr size_t kBusQueueEntryBytes = 64;
// The datagrams that the reader takes off the socket at a time, before the loader may
// take from the queue again.
inline constexpr int kBusReadBatch = 64;
// The bytes that the sender thread's outbox holds (each datagram counting
// kBusQueueEntryBytes besides its own bytes): some 4000 commands or 500 of the longest
// texts, far more than a secondary client sends while the main client reloads a group.
inline constexpr size_t kBusOutboxBytes = 1 << 20;
// A drop episode lasts until the queue is half empty again; one that goes on is logged
// at least this often, with its counts so far.
inline constexpr auto kBusDropLogInterval = std::chrono::seconds(10);
// The processes whose losses an episode counts one by one; the rest are counted together.
inline constexpr size_t kBusEpisodeProcesses = 256;
// The programs started by the client that are known at a time; the oldest is forgotten.
inline constexpr size_t kBusOwnPrograms = 32;

class LoopbackBus {
 public:
  LoopbackBus() = default;
  ~LoopbackBus();
  LoopbackBus(const LoopbackBus&) = delete;
  LoopbackBus& operator=(const LoopbackBus&) = delete;

  // Takes the first free port from firstPort, pauseMs after each taken one. False leaves
  // the client without a bus; InitError then says why.
  bool Init(uint16_t firstPort = kFirstBusPort, uint16_t lastPort = kLastBusPort,
            unsigned pauseMs = kBusPortPauseMs);
  const std::string& InitError() const { return m_initError; }
  void Close();
  // The send buffer the system granted (with its own bookkeeping share), 0 without bus.
  int SendBufferBytes() const { return m_sendBuffer; }

  uint16_t OwnPort() const { return m_port.Port(); }
  // Where the senders send: the own port, or the main client's port for a secondary client.
  void SetTargetPort(uint16_t port) { m_targetPort = port; }
  uint16_t TargetPort() const { return m_targetPort ? m_targetPort : OwnPort(); }

  bool SendCommand(const LoopbackCommand& cmd) const;
  // To the given port, whatever the target; false for port 0 or no bus. The senders
  // return at once: true when a datagram to the own port was sent, or one to another
  // port was handed to the sender thread.
  bool SendCommandTo(const LoopbackCommand& cmd, uint16_t port) const;
  // prefix + statement, in the ANSI code page, without a NUL; refused above 1023 bytes.
  bool SendText(std::string_view text) const;
  bool SendEvent(const EventDatagram& event) const;

  // Waits at most ms for the next datagram and classifies it. Datagrams of another user's
  // processes are dropped (and the first of them logged). None when nothing usable arrived.
  BusMessage Receive(int ms);
  // A program that this process started (a secondary client, a search program): while
  // it runs, its datagrams find room on the buses of this process as the process's own do.
  static void AddOwnProgram(pid_t pid);

  // The datagrams dropped so far because another user's process sent them.
  uint64_t ForeignDatagrams() const { return m_foreign.load(); }
  // The datagrams to other ports that the sender thread still holds, and those that it
  // sent or gave up on so far.
  size_t Unsent() const;
  uint64_t SentToOthers() const { return m_outSent.load(); }
  uint64_t LostToOthers() const { return m_outLost.load(); }

 private:
  // One datagram as it was read, before it is classified; empty bytes: dropped.
  using Datagram = std::vector<uint8_t>;
  struct Queued {
    Datagram bytes;
    pid_t sender = 0;
  };
  using Queue = std::list<Queued>;
  // A process's part of the queue, while it holds some of it.
  struct Sender {
    size_t bytes = 0;
    std::deque<Queue::iterator> held;  // its datagrams in the queue, oldest first
    bool own = false;                  // the client or a program it started
  };
  // The datagrams dropped since the queue was last half empty.
  struct DropEpisode {
    uint64_t total = 0;
    std::map<pid_t, uint64_t> byProcess;  // at most kBusEpisodeProcesses
    uint64_t uncounted = 0;               // of processes beyond those
    std::chrono::steady_clock::time_point since;
  };

  // Sends to the own port at once; hands a datagram to another port to the sender thread.
  bool Send(uint16_t port, const void* data, size_t length) const;
  // Sends one datagram, waiting as the port needs (on the sender thread for another port).
  bool SendNow(uint16_t port, const void* data, size_t length) const;
  void StartSender();
  // Lets the sender thread send what it holds, for at most kBusSendWaitMs more, and ends it.
  void StopSender();
  unsigned SenderProc() const;
  // After a send to port was refused or found nobody: closes the folder again when it was
  // opened, binds the own port's place again when it is port's, and sends once more.
  net::LocalDatagramPort::Sent MendAndSend(uint16_t port, const void* data, size_t length, bool wait,
                                           std::string* why) const;
  // After a send to another process's port ended as sent: while that port's place is
  // being mended (refused, or nobody there while its holder lives), sends again with a
  // growing pause, for at most kBusSendWaitMs; the port is then taken as stalled.
  net::LocalDatagramPort::Sent SendWhileMended(uint16_t port, const void* data, size_t length,
                                               net::LocalDatagramPort::Sent sent, std::string* why) const;
  // Binds the own port's place again for the reader to adopt, unless such a socket waits
  // already; logs it. False when it cannot.
  bool BindAgainLocked() const REQUIRES(m_mendLock);
  // The reader's look at the own port's place: when something else stands there, or
  // nothing, closes the folder again and binds the place again.
  void CheckOwnPlace() const;
  // Counts a datagram that the client failed to send to itself; logs the start and the
  // end of such an episode.
  void NoteOwnLoss(bool lost, const std::string& why) const;
  void StartReader();
  void StopReader();
  unsigned ReaderProc();
  // Moves up to limit datagrams from the socket into the queue; true when it took at
  // least one. *more: the socket may hold more.
  bool TakeFromSocketLocked(int limit, bool* more = nullptr) REQUIRES(m_queueLock);
  // One datagram off the socket without waiting; false when none waits.
  bool ReadSocket(Queued* out);
  // True for this process and the running programs it started.
  static bool IsOwnProcess(pid_t pid);
  // Queues d, dropping while it does not fit the newest datagrams of the other process
  // that holds most of the queue (d itself when it is another's and its sender would
  // then be that process).
  void AddLocked(Queued d) REQUIRES(m_queueLock);
  // Takes an entry off the queue and its sender's part; its bytes.
  Datagram RemoveLocked(Queue::iterator it) REQUIRES(m_queueLock);
  void DropLocked(pid_t sender) REQUIRES(m_queueLock);
  // Ends the drop episode, to be logged.
  void EndEpisodeLocked() REQUIRES(m_queueLock);
  // Writes the drop notes taken under the queue's lock.
  void LogNotes(std::vector<std::string> notes) const;
  // The reader puts the mended port's socket in place of the old one, once it has read
  // what the old one holds.
  void AdoptMendedLocked() REQUIRES(m_queueLock);

  net::LocalDatagramPort m_port;
  uint16_t m_targetPort = 0;
  int m_sendBuffer = 0;
  std::string m_initError;
  mutable std::atomic<uint16_t> m_stalledPort{0};
  mutable Mutex m_refusalLock;
  mutable std::string m_refusal GUARDED_BY(m_refusalLock);  // why the last send was refused
  mutable uint64_t m_ownLost GUARDED_BY(m_refusalLock) = 0;  // in the current episode
  std::atomic<uint64_t> m_foreign{0};
  // A socket bound at the own port's place again, for the reader to adopt; -1: none.
  mutable Mutex m_mendLock;
  mutable int m_mended GUARDED_BY(m_mendLock) = -1;

  // The socket is read under the queue's lock, by the reader thread and by Receive when
  // the queue is empty: what the queue holds always came before what the socket holds.
  Mutex m_queueLock;
  std::condition_variable m_arrived;  // a datagram was queued, or the reader ends
  Queue m_queue GUARDED_BY(m_queueLock);
  size_t m_queueBytes GUARDED_BY(m_queueLock) = 0;
  std::map<pid_t, Sender> m_senders GUARDED_BY(m_queueLock);
  DropEpisode m_episode GUARDED_BY(m_queueLock);
  std::vector<std::string> m_notes GUARDED_BY(m_queueLock);  // drop episodes to be logged
  // The queue holds all it may: the reader leaves the socket until the loader takes some.
  bool m_queueFull GUARDED_BY(m_queueLock) = false;
  bool m_readerStop GUARDED_BY(m_queueLock) = false;
  int m_wake = -1;  // an eventfd that ends the reader's wait for the socket
  std::unique_ptr<Thread> m_reader;

  // Datagrams to other ports, in the order they were handed over, for the sender thread.
  struct Outgoing {
    uint16_t port = 0;
    Datagram bytes;
  };
  mutable Mutex m_outLock;
  mutable std::condition_variable m_outReady;  // a datagram to send, or the sender ends
  mutable std::deque<Outgoing> m_outbox GUARDED_BY(m_outLock);
  mutable size_t m_outBytes GUARDED_BY(m_outLock) = 0;
  mutable bool m_outBusy GUARDED_BY(m_outLock) = false;  // one taken off the outbox is being sent
  mutable uint64_t m_outDropped GUARDED_BY(m_outLock) = 0;  // in the current episode of a full outbox
  bool m_outStop GUARDED_BY(m_outLock) = true;  // no sender thread takes datagrams
  // Once the bus closes: what is still unsent then is dropped.
  std::chrono::steady_clock::time_point m_outDeadline GUARDED_BY(m_outLock);
  mutable std::atomic<uint64_t> m_outSent{0};
  mutable std::atomic<uint64_t> m_outLost{0};
  std::unique_ptr<Thread> m_sender;
};

}  // namespace client
