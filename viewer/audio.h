// The control's audio, G.711 mu-law at 8000 samples per second in both directions.
//
// Device audio of a site is played by that site's CWaveOut. The microphone (CWaveIn) and
// the talk-back uplink (CAudioTalk) are the process's, shared by every control: each
// control holds a reference from its window's creation to its destruction, and the last
// reference to go destroys the object.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/wave.h"
#include "platform/mutex.h"
#include "platform/net/socket.h"
#include "platform/win/thread.h"
#include "platform/win/types.h"

namespace vms {

// One site's player. The sound device is opened at the first Write; the player keeps a
// block of 1024 bytes and hands the device whole blocks (128 ms), of which the device
// holds at most five: beyond that, audio is dropped.
class CWaveOut {
 public:
  static constexpr int kDefaultVolume = 10;
  static constexpr int kMaxVolume = 15;
  static constexpr size_t kBlockBytes = 1024;
  static constexpr size_t kDeviceBlocks = 5;

  CWaveOut();
  ~CWaveOut();
  CWaveOut(const CWaveOut&) = delete;
  CWaveOut& operator=(const CWaveOut&) = delete;

  // Queues mu-law bytes for playing and returns at once. False when the player has no
  // device or some of the bytes were dropped. From one thread only (the site's receive
  // thread).
  bool Write(const uint8_t* mulaw, size_t len);
  // volume 0..15; any other value changes nothing (false). Any thread.
  bool SetVolume(int volume);
  int Volume() const;

 private:
  std::atomic<uint16_t> m_level;  // both channels: volume * 65535 / 15
  bool m_tried = false;           // the device has been asked for
  std::unique_ptr<wave::Output> m_device;
  uint8_t m_block[kBlockBytes];
  size_t m_fill = 0;
};

// Sender of the talk-back uplink to one device at a time. Its thread connects to the
// device's port (the site's RTSP port + 1) and sends each microphone block there as one
// packet of 984 bytes or two of 504, by the device's type; the device's answers and the
// loss of the connection reach the window that switched the uplink on as
// UM_VMS_AUDIOUPLOAD (wParam: the device's signed result, 0 when the connection failed
// or ended; lParam: site << 16).
class CAudioTalk {
 public:
  static constexpr size_t kHeaderBytes = 24;
  static constexpr size_t kAudioBytes = 960;
  static constexpr size_t kLongPacket = kHeaderBytes + kAudioBytes;       // 984
  static constexpr size_t kShortPacket = kHeaderBytes + kAudioBytes / 2;  // 504
  static constexpr int kLongPacketDeviceType = 200;
  static constexpr size_t kReplyRead = 20;

  // The device type of a site (the login's device type byte). Called on the talk thread
  // while a packet is built: it must not block.
  using DeviceTypeFn = std::function<int(int site)>;

  // owner: the control that created the sender. Starts the talk thread.
  explicit CAudioTalk(HWND owner);
  // Stops the talk thread (a pumping wait) and closes the connection.
  ~CAudioTalk();
  CAudioTalk(const CAudioTalk&) = delete;
  CAudioTalk& operator=(const CAudioTalk&) = delete;
  HWND Owner() const { return m_owner; }

  // Switches the uplink on for ownerWindow: (re)connects to address (dotted, or a name to
  // look up; empty: no connection, reported as a failed one) and port, and sends the
  // microphone there for site.
  // deviceType is kept until the uplink is switched off. Any thread; does not wait.
  void Start(const std::string& address, uint16_t port, HWND ownerWindow, int site, DeviceTypeFn deviceType);
  // Switches the uplink off when window is the one that switched it on; otherwise does
  // nothing. Once it returns, the deviceType given to Start is no longer called.
  void StopFor(HWND window);
  // The uplink's site while its connection is up, else -1.
  int UsingIndex() const;
  // A microphone block of 960 bytes: copied into the next packet while the uplink is on,
  // discarded otherwise.
  void OnMicData(const uint8_t* bytes, size_t len);

 private:
  unsigned TalkProc();
  void Connect();
  void CloseSocket();
  void Fail();
  void Send();
  bool SendPacket(const uint8_t* data, size_t len);
  void FlushPending();
  void ServeSocket();
  void ReadReply();
  void PostResult(int result);

  const HWND m_owner;

  // What the uplink should do, set by Start and StopFor.
  mutable Mutex m_lock;
  HWND m_ownerWindow GUARDED_BY(m_lock) = nullptr;  // 0: off
  std::string m_address GUARDED_BY(m_lock);
  uint16_t m_port GUARDED_BY(m_lock) = 0;
  int m_site GUARDED_BY(m_lock) = 0;
  DeviceTypeFn m_deviceType GUARDED_BY(m_lock);
  uint64_t m_connectSeq GUARDED_BY(m_lock) = 0;  // one more per Start
  int32_t m_abortLookup = 0;  // ends a name look-up (written under m_lock, read atomically)

  // The packet, filled by the microphone and sent by the talk thread.
  Mutex m_packetLock;  // taken before m_lock, never after
  uint8_t m_packet[kLongPacket] GUARDED_BY(m_packetLock);
  bool m_send GUARDED_BY(m_packetLock) = false;  // the packet holds a block not sent yet

  // The talk thread's own.
  SOCKET m_socket = INVALID_SOCKET;
  uint64_t m_handledSeq = 0;
  std::vector<uint8_t> m_pending;  // the unsent end of the last packet

  std::atomic<bool> m_connected{false};
  std::atomic<int> m_usingSite{0};
  std::atomic<bool> m_stop{false};
  Event m_wake{false, false};
  std::unique_ptr<Thread> m_thread;
};

// Microphone capture, one per process: captures 960-byte blocks (120 ms) from the moment
// it is made and hands each to the process's uplink sender. Without a capture device it
// stays idle, so that the uplink sends nothing, and the log tells why (once per process).
class CWaveIn {
 public:
  static constexpr size_t kBlockBytes = 960;

  CWaveIn();
  ~CWaveIn();
  CWaveIn(const CWaveIn&) = delete;
  CWaveIn& operator=(const CWaveIn&) = delete;

  bool Capturing() const { return m_input != nullptr; }
  // A captured block; on the capture thread.
  void OnData(const uint8_t* bytes, size_t len);

 private:
  std::unique_ptr<wave::Input> m_input;
};

// The work of vms_mic_onoff for the control whose window is control (site 0..63). On:
// the uplink connects to address and sitePort + 1 for site; a site without an address
// (empty) is taken as off. Off: control gets
// UM_VMS_AUDIOUPLOAD with wParam 0 for site, and the uplink goes off if control switched
// it on.
void MicOnOff(CAudioTalk& talk, HWND control, int site, bool on, const std::string& address, uint16_t sitePort,
              CAudioTalk::DeviceTypeFn deviceType);

// The process's objects, created on first use.
std::shared_ptr<CWaveIn> AcquireWaveIn();
std::shared_ptr<CAudioTalk> AcquireAudioTalk(HWND owner);
// How many of each are alive in the process (0 or 1).
int LiveWaveIns();
int LiveAudioTalks();

}  // namespace vms
