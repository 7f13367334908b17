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
// sends would wait behind them and fail. Each sender's datagrams keep their order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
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
// the process, so it stays full only while that queue is). A bus that let a datagram wait
// that long is taken as stalled: later datagrams to it do not wait until one gets through.
inline constexpr unsigned kBusSendWaitMs = 5000;
// The bytes that the queue of the process holds, counting kBusQueueEntryBytes for each
// datagram besides its own bytes: while it is full, datagrams wait in the socket, and the
// senders wait as they would for a bus that does not read.
inline constexpr size_t kBusQueueBytes = 4 << 20;
inline constexpr size_t kBusQueueEntryBytes = 64;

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
  // To the given port, whatever the target; false for port 0 or no bus.
  bool SendCommandTo(const LoopbackCommand& cmd, uint16_t port) const;
  // prefix + statement, in the ANSI code page, without a NUL; refused above 1023 bytes.
  bool SendText(std::string_view text) const;
  bool SendEvent(const EventDatagram& event) const;

  // Waits at most ms for the next datagram and classifies it. Datagrams of another user's
  // processes are dropped (and the first of them logged). None when nothing usable arrived.
  BusMessage Receive(int ms);
  // The datagrams dropped so far because another user's process sent them.
  uint64_t ForeignDatagrams() const { return m_foreign.load(); }

 private:
  // One datagram as it was read, before it is classified; empty bytes: dropped.
  using Datagram = std::vector<uint8_t>;

  bool Send(uint16_t port, const void* data, size_t length) const;
  void StartReader();
  void StopReader();
  unsigned ReaderProc();
  // Moves what the socket holds into the queue while there is room; true when it took
  // at least one datagram.
  bool TakeFromSocketLocked() REQUIRES(m_queueLock);
  // One datagram off the socket without waiting; false when none waits.
  bool ReadSocket(Datagram* out);

  net::LocalDatagramPort m_port;
  uint16_t m_targetPort = 0;
  int m_sendBuffer = 0;
  std::string m_initError;
  mutable std::atomic<uint16_t> m_stalledPort{0};
  mutable Mutex m_refusalLock;
  mutable std::string m_refusal GUARDED_BY(m_refusalLock);  // why the last send was refused
  std::atomic<uint64_t> m_foreign{0};

  // The socket is read under the queue's lock, by the reader thread and by Receive when
  // the queue is empty: what the queue holds always came before what the socket holds.
  Mutex m_queueLock;
  std::condition_variable m_arrived;  // a datagram was queued, or the reader ends
  std::condition_variable m_room;     // the queue has room again, or the reader ends
  std::deque<Datagram> m_queue GUARDED_BY(m_queueLock);
  size_t m_queueBytes GUARDED_BY(m_queueLock) = 0;
  bool m_readerStop GUARDED_BY(m_queueLock) = false;
  int m_wake = -1;  // an eventfd that ends the reader's wait for the socket
  std::unique_ptr<Thread> m_reader;
};

}  // namespace client
