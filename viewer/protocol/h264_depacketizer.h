// RTP H.264 payloads (single NAL units, STAP-A, FU-A) back into Annex-B access units.
//
// Pure code: the caller collects the RTP packets of one access unit (up to the packet with
// the marker bit), hands the list over with a buffer of its own, and queues what comes
// out. The gates that make a stream start at a parameter set after a loss live in small
// state objects the caller owns, one per stream (H264StreamState) and one per frame queue
// (KeyFrameGate).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vmsproto {

// Size of the fixed RTP header.
inline constexpr size_t kRtpHeaderSize = 12;

// NAL unit types the depacketiser and its callers tell apart.
inline constexpr int kNalSlice = 1;
inline constexpr int kNalIdrSlice = 5;
inline constexpr int kNalSei = 6;
inline constexpr int kNalSps = 7;
inline constexpr int kNalPps = 8;
inline constexpr int kNalStapA = 24;
inline constexpr int kNalFuA = 28;

// The type in the low 5 bits of a NAL header byte.
constexpr int NalType(uint8_t header) { return header & 0x1F; }

// The RTP payload of a packet (after the fixed header, CSRCs and extension, without
// padding), or false when the packet is malformed (too short, not version 2, CSRCs,
// extension or padding past its end, a padding count of 0).
bool RtpPayload(const uint8_t* packet, size_t length, const uint8_t** payload, size_t* payloadLength);

// One RTP packet of a list, its fixed header included.
struct RtpPacketView {
  const uint8_t* data = nullptr;
  size_t length = 0;
};

// The gates of one stream. A new stream, and a stream after a loss, shows nothing until a
// sequence parameter set has come.
struct H264StreamState {
  // The collector takes no packet into its first unit before one of NAL type STAP-A or
  // SPS; cleared on a loss and when a unit is dropped for its size.
  bool unitStarted = false;
  // The depacketiser writes no FU-A and no NAL unit other than a slice before an SPS
  // (alone or in a STAP-A); cleared on a loss and on a malformed list.
  bool spsSeen = false;

  // A packet was lost (a gap in the sequence numbers): both gates close.
  void Lost() {
    unitStarted = false;
    spsSeen = false;
  }
  // The collector's gate for a packet arriving while its list is empty: true when the
  // packet is to be taken (and the first unit has begun with it), false to drop it.
  bool TakeFirstPacket(int nalType);
  // Whether a collected packet ends the unit: it carries the marker bit, a unit has
  // started, and it is not an SEI or a parameter set (those always precede the picture).
  bool EndsUnit(bool marker, int nalType) const;
};

// What the collector of a stream did with one RTP video packet.
enum class Collected {
  Refused,   // not an RTP packet with a payload: nothing changed
  Lost,      // a gap in the sequence numbers: the unit being collected and the packet are
             // dropped and the collector waits for a new first unit
  Skipped,   // before the first unit, a packet that cannot begin one: dropped
  Dropped,   // the unit grew to its packet or byte bound: the unit and the packet are dropped
  Taken,     // added to the unit being collected
  Complete,  // added, and it ends the unit: Packets() hold the unit until the next Take
};

// Collects the RTP video packets of one stream into the packet list of one access unit,
// as they arrive: a lost packet (sequence jump above 1) drops the unit, the first unit of
// the stream (and the first after a loss) begins only with a STAP-A or an SPS, and a unit
// of kMaxPackets packets or more than maxBytes bytes is dropped.
class RtpUnitCollector {
 public:
  static constexpr size_t kMaxPackets = 500;

  explicit RtpUnitCollector(size_t maxBytes) : m_maxBytes(maxBytes) {}
  Collected Take(const uint8_t* packet, size_t length);
  // The packets of the unit completed by the last Take, in order.
  const RtpPacketView* Packets() const { return m_views.data(); }
  size_t Count() const { return m_views.size(); }
  // Packets of the unit being collected.
  size_t Collecting() const { return m_packets.size(); }

 private:
  void DropUnit();

  size_t m_maxBytes;
  H264StreamState m_gates;  // only the collector's gate (unitStarted) is used here
  bool m_haveSeq = false;
  uint16_t m_lastSeq = 0;
  std::vector<uint8_t> m_arena;                       // the unit's packets, one after another
  std::vector<std::pair<size_t, size_t>> m_packets;   // offset, length in the arena
  std::vector<RtpPacketView> m_views;                 // of the completed unit
};

enum class H264Result {
  Unit,           // an access unit was written: see H264Unit::size and its flags
  NoPicture,      // no whole slice in the list (parameter sets only, ...): nothing to queue
  WaitingForSps,  // FU-A before the stream's first SPS: the list is dropped
  Lost,           // a fragmented slice lost its start or its end: dropped, the stream waits for an SPS
  Malformed,      // a bad RTP packet, an empty NAL unit, a STAP-A unit past its end: refused
  TooLarge,       // the unit does not fit the caller's buffer: refused like a malformed one
};

struct H264Unit {
  H264Result result = H264Result::NoPicture;
  size_t size = 0;         // bytes written to the unit buffer (Unit only)
  bool keyFrame = false;   // holds an IDR slice
  bool hasSps = false;     // holds a sequence parameter set
};

// Writes the access unit of one list of RTP packets into unit[0..capacity) in Annex-B form
// (each NAL unit behind the start code 00 00 00 01): single NAL unit packets as they are,
// STAP-A units one by one, FU-A fragments joined behind the rebuilt NAL header. Several
// slices of one picture make one unit. `state` is the stream's and is updated (SPS seen,
// or cleared on Lost, Malformed and TooLarge).
H264Unit DepacketizeH264(H264StreamState& state, const RtpPacketView* packets, size_t count,
                         uint8_t* unit, size_t capacity);

// The key-frame gate of a channel's frame queue: after the queue was emptied (or when it
// is new) the first unit handed to the decoder must begin with a start code followed by
// an SPS or an SEI; units before it are discarded.
class KeyFrameGate {
 public:
  // The queue lost units: wait for the next unit that opens the gate.
  void Close() { m_waiting = true; }
  bool Waiting() const { return m_waiting; }
  // Whether the unit may go to the decoder; a unit that opens the gate opens it.
  bool Admit(const uint8_t* unit, size_t length);

 private:
  bool m_waiting = true;
};

}  // namespace vmsproto
