// One device connection of the control: a site's session.
//
// Layout of the engine (who owns what, which thread runs what):
//   CVmsNetEngine   owns the command thread, its loopback socket and the 64 sessions; it
//                   is the sessions' SessionHost (owner window, quit flag, timings,
//                   counters, audio filter, picture counter) and nothing more to them.
//   CSiteSession    owns one site's state block and state lock, device command ring, frame
//                   queues (and their lock), the connection, receive and keep-alive thread
//                   slots and the player of the site's audio.
//   command thread  executes local commands: connect/disconnect start and stop a session,
//                   every other command becomes a device command in the session's ring.
//   ConnectProc     (connection thread) resolves, connects, does the first stream's
//                   handshake, opens the further streams, starts RecvProc and retries.
//   RecvProc        (receive thread) reads every stream: RTSP replies, RTCP, device
//                   replies, RTP into access units; starts SendProc once logged in.
//   SendProc        (keep-alive thread) keeps the streams alive and sends queued commands.
//
// Trips, each one way:
//   command:  method -> LocalCommand datagram -> command thread -> DeviceCommand in the
//             session ring -> keep-alive thread -> payload -> stream socket, every step
//             read from the command's descriptor (command_table.h)
//   packet:   stream socket -> receive thread -> reply/RTCP/depacketiser ->
//             state block / frame queue / event to the owner window
//   picture:  frame queue -> display (PopFrame, on the display's threads, woken by
//             SessionHost::ChannelUpdated)
//   getters:  control -> session -> state block (under the state lock where written so)
//
// Waits: the keep-alive thread waits on the sender's wake event (a push to the ring or
// the sender's stop sets it) between its keep-alives; the connection thread waits for
// the receive thread's end, and between attempts on its slot's stop event.
//
// The lock rules of site_state.h hold: the block's cells through Load/Store, text fields and
// records under the state lock. The frame-queue lock guards only the frame queues; the
// ring lock only the command ring. No lock of a session is held while another is taken,
// except the frame-queue lock over a Store of the state's error or key-frame gate.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mutex.h"
#include "platform/net/socket.h"
#include "platform/win/thread.h"
#include "platform/win/types.h"
#include "viewer/audio.h"
#include "viewer/commands.h"
#include "viewer/protocol/h264_depacketizer.h"
#include "viewer/settings.h"
#include "viewer/site_state.h"

namespace vms {

// One engine thread: run flag (1 while the thread may run; the stopper sets 0), the thread
// and the manual-reset events made for it. A slot without a thread has none of these.
// The first event is the slot's stop: set with the run flag cleared, so that the thread
// waits on it (WaitStop) instead of looking at the flag on a clock.
struct ThreadSlot {
  std::atomic<int32_t> run{0};
  std::unique_ptr<Thread> thread;
  uint32_t id = 0;
  std::vector<std::unique_ptr<Event>> events;

  bool HasThread() const { return thread != nullptr; }
  // Starts body suspended, stores it with one manual-reset event, then resumes it.
  bool Start(std::function<unsigned()> body);
  // Clears the run flag, sets the stop event and waits (serving messages sent to this
  // thread's windows) until the thread has ended, then releases the thread and its events.
  void Stop();
  // On the slot's own thread: waits at most ms for the stop; true when it came.
  bool WaitStop(unsigned ms);
};

// What a session uses of its engine.
class SessionHost {
 public:
  // The control's window that receives status and replies; null once the engine stops.
  virtual HWND Owner() const = 0;
  virtual bool Quitting() const = 0;
  virtual const EngineTimings& Timings() const = 0;
  // Counts a device reply refused as short or lying, or a frame refused as malformed.
  virtual void CountRefusedReply() = 0;
  // Whether audio of (site, channel) is to be heard now; must not block.
  virtual bool AudioWanted(int site, int channel) = 0;
  // Counts one access unit queued.
  virtual void CountPicture() = 0;
  // The channel has something new for the screens that show it: an access unit queued or
  // a new status. On the receive thread, with no lock of the session held; must not block.
  virtual void ChannelUpdated(int site, int channel) = 0;

 protected:
  ~SessionHost() = default;
};

// Request writers of stream n.
enum class Request { Options, Describe, Setup, Play };

// What a binary reply body meant for its caller.
struct ReplyOutcome {
  int code = 0;           // the reply's command code, 0 when the body was ignored or refused
  int loginResult = 0;    // login: the signed result
  int replyVersion = 0;   // login: the reply's version byte
};

// What a session's purpose (live, playback, backup: the connect command's mode) and its
// caller make of it. A live session's pictures are decoded at the display's pace; a
// recording is decoded at the pace the device sends it, which is faster than recorded
// when it is played fast. A session retries a lost or failed connection by itself unless
// its caller retries (the playback control's workers do).
struct SessionProfile {
  bool pacedDecoding = true;
  bool retries = true;
};
SessionProfile ProfileFor(const LocalCommand& connect);

// The session identifier of a SETUP reply's header (status line to blank line), without
// its parameters; empty when the header has none or is malformed.
std::string SessionId(std::string_view header);

// What the requests of a stream carry from the texts of the state block.
struct RequestTexts {
  std::string address;
  std::string session;    // the first stream's
  std::string trackName;  // the stream's track to set up next, empty when none is left
};

class CSiteSession {
 public:
  CSiteSession(SessionHost& host, int site);
  ~CSiteSession();
  CSiteSession(const CSiteSession&) = delete;
  CSiteSession& operator=(const CSiteSession&) = delete;

  int Site() const { return m_site; }
  // The profile of the current connection, from its connect command; any thread.
  SessionProfile Profile() const {
    return SessionProfile{m_pacedDecoding.load(std::memory_order_relaxed), Load(m_state->mayRetry) != 0};
  }

  // The state block, for the engine threads and the control's getters.
  SiteState& State() { return *m_state; }
  const SiteState& State() const { return *m_state; }
  Mutex& StateLock() RETURN_CAPABILITY(m_stateLock) { return m_stateLock; }
  // The texts and whole records, with the state lock held.
  SiteTexts& Texts() REQUIRES(m_stateLock) { return *m_texts; }
  // A stream's tracks are forgotten: none named, none set up.
  void ClearTracks(int n) REQUIRES(m_stateLock) {
    Store(m_state->tracks[n].setUpIndex, 0);
    Store(m_state->tracks[n].trackCount, 0);
    std::memset(m_texts->trackNames[n], 0, sizeof m_texts->trackNames[n]);
  }
  ThreadSlot& ConnectSlot() { return m_connect; }
  ThreadSlot& SendSlot() { return m_send; }
  // Ends the keep-alive thread, which may be waiting for a command (its wake event).
  void StopSender();
  // The engine quits or the site was told to stop.
  bool StopRequested() const { return m_host.Quitting() || Load(m_state->stop) != 0; }

  // Life cycle, on the command thread. Start: the connection thread runs with the
  // command's address, credentials and mode (status -30 when one already runs). Stop: the
  // connection ends, the ring is emptied and the block cleared (status 4 to a living owner).
  void Start(const LocalCommand& cmd);
  void Stop();
  // Teardown at the engine's end: the connection ends, the block is cleared.
  void Shutdown();
  // After Shutdown, once no message is pending: queues, threads and the ring released.
  void Release();

  // Device command ring: Push drops the command when the ring is full or the connection
  // thread is not running; Pop gives 0 and the oldest command, or -1 when empty.
  void PushCommand(const DeviceCommand& cmd) EXCLUDES(m_ringLock);
  int PopCommand(DeviceCommand* out) EXCLUDES(m_ringLock);
  int QueuedCommands() EXCLUDES(m_ringLock);

  // Frame queues of access units, one per channel, under the frame-queue lock.
  // Push: 0, or -28 when the queue's buffer cannot be had (the site's error becomes -28).
  // The unit keeps the RTP time stamp of its first packet.
  int PushFrame(int channel, const uint8_t* unit, size_t length, uint32_t rtpTime = 0) EXCLUDES(m_frameLock);
  // The access units and their bytes the channel has received (pushed) since the session
  // was made.
  void ReceivedCounts(int channel, uint64_t* units, uint64_t* bytes) const;
  // Pop: the length of the oldest access unit copied to out (its RTP time stamp to
  // rtpTime when given), or -1 (site error, empty queue, a unit held back by the
  // key-frame gate, or a unit larger than cap).
  int PopFrame(int channel, uint8_t* out, size_t cap, uint32_t* rtpTime = nullptr) EXCLUDES(m_frameLock);
  void FreeFrameQueues() EXCLUDES(m_frameLock);
  size_t QueuedFrameBytes(int channel) EXCLUDES(m_frameLock);

  // The player of the site's device audio.
  CWaveOut& Player() { return *m_player; }

  // Reports a connection status to the owner synchronously (event 1); low is the stream.
  void SendStatus(int32_t status, int low = 0);
  // Posts a device reply message (WM_USER+102..116) to the owner.
  void PostReply(UINT msg, int low, WPARAM value);

  // Thread bodies.
  unsigned ConnectProc();
  unsigned RecvProc();
  unsigned SendProc();

  // A connected TCP socket to host:port, or INVALID_SOCKET with the site's error set where
  // the cause has a status (-23 not resolved, -24 no answer in 3 s, -26 socket error).
  SOCKET ConnectTcp(const char* host, int port, int stream);
  // Sends all bytes: 0; -1 not writable within 3 s; -20 send error (the site's error
  // becomes -20); -2 abandoned because the site is stopping, has failed or the engine quits.
  int SendOnStream(SOCKET s, const void* bytes, size_t length);
  // Request writers of stream n: 0 when sent (the stream's request state is then set), or
  // the negative result of the send (request state 0).
  int SendRequest(int n, Request what);
  // GET_PARAMETER with the body of `code` and its payload; code 0 is the plain keep-alive
  // without body. -1 when stream n has no socket.
  int SendParamCommand(int n, int code, const vmsproto::CommandPayload& payload = {});
  // The login of stream n with the site's credentials; the stream's device information is
  // cleared for its reply.
  int SendLogin(int n);
  // Live video of stream n off: after each login, until the client asks for the channel.
  int SendLiveVideoOff(int n);
  // A channel's log information is forgotten when its day is asked for anew.
  void ForgetLogInfo(int channel);
  // Reads the reply to the request just sent on stream n during the first stream's
  // handshake and takes what it says into the site's state: 0 or a negative status.
  int ReadHandshakeReply(int n);
  // Takes one reply body received on stream n into the site's state and posts its event.
  // During the handshake only the replies that can arrive then are taken.
  ReplyOutcome HandleReplyBody(int n, const uint8_t* body, size_t length, bool duringHandshake);
  // Takes one RTCP frame of stream n (the whole interleaved frame, its 4-byte header
  // included) into the site's state.
  void HandleRtcp(int n, const uint8_t* frame, size_t length);
  // Rebuilds the access unit of one marker-delimited list of RTP packets of stream n in
  // Annex-B form and queues it for the stream's channel. 0, or -1 for a malformed packet.
  int DepacketizeH264(int n, const vmsproto::RtpPacketView* packets, size_t count, uint8_t* unit, size_t unitCapacity);

  SessionHost& Host() { return m_host; }

  // Sets the site's error unless an earlier failure already did, and then writes the
  // cause (never a request's text) to the engine's log.
  void Fail(int32_t status, int stream, const char* why);
  // Counts a refused reply or frame of stream n and writes why (the first few of each
  // connection attempt as warnings, the rest at debug level).
  void RefuseReply(int n, const char* why);
  static constexpr uint32_t kRefusalsLogged = 4;

 private:
  struct FrameQueue {
    std::unique_ptr<uint8_t[]> buffer;
    int32_t read = 0;
    int32_t write = 0;
  };

  // Stream n is open to carry a command; the cause is logged when it is not.
  bool StreamOpen(int n, int code);
  // The connection thread's own: stopping, one attempt and its steps.
  bool Stopping() const;
  int StreamOf(SOCKET s) const;
  void CloseStreams();
  void Attempt();
  bool Step(int n, int sent);
  int SendText(int n, std::string& text, bool ok, int32_t state, uint32_t cseq);
  void TakeStatus(int n, const uint8_t* bytes, size_t length, bool replaceLiveTime, bool fromReport);
  void Clear() EXCLUDES(m_stateLock);
  RequestTexts TextsOfRequests(int n) EXCLUDES(m_stateLock);
  void ClearLocked() REQUIRES(m_stateLock);

  SessionHost& m_host;
  const int m_site;
  Mutex m_frameLock;
  FrameQueue m_queues[kMaxChannels] GUARDED_BY(m_frameLock);
  std::atomic<uint64_t> m_receivedUnits[kMaxChannels] = {};
  std::atomic<uint64_t> m_receivedBytes[kMaxChannels] = {};
  // The state block's texts and whole records (site_state.h); also held when the block is
  // cleared.
  Mutex m_stateLock;
  std::unique_ptr<SiteState> m_state;
  std::unique_ptr<SiteTexts> m_texts PT_GUARDED_BY(m_stateLock);
  Mutex m_ringLock;
  int32_t m_ringRead GUARDED_BY(m_ringLock) = 0;
  int32_t m_ringWrite GUARDED_BY(m_ringLock) = 0;
  int32_t m_ringCapacity GUARDED_BY(m_ringLock) = kRingCommands;
  std::atomic<bool> m_pacedDecoding{true};
  std::atomic<uint32_t> m_refusedLogged{0};  // refused replies written to the log
  bool m_playing[kMaxChannels] = {};  // the connection thread's: PLAY answered in this attempt
  std::unique_ptr<uint8_t[]> m_ring GUARDED_BY(m_ringLock);
  Event m_sendWake{false, false};  // auto-reset: a command queued, or the sender's stop
  ThreadSlot m_connect;
  ThreadSlot m_recv;
  ThreadSlot m_send;
  std::unique_ptr<CWaveOut> m_player;
};

// Frame queues: the buffer of one channel, and the content above which it is emptied.
constexpr size_t kFrameQueueBytes = 0x100100;
constexpr size_t kFrameQueueLimit = 0xC00C0;
// The largest access unit the depacketiser builds and a decoder takes.
constexpr size_t kAccessUnitBytes = 512 * 1024;

}  // namespace vms
