#include "viewer/protocol/h264_depacketizer.h"

#include <cstring>

namespace vmsproto {
namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
// FU header bits.
constexpr uint8_t kFuStart = 0x80;
constexpr uint8_t kFuEnd = 0x40;
// Forbidden bit and NRI of a NAL header byte.
constexpr uint8_t kNriBits = 0x60;

class UnitWriter {
 public:
  UnitWriter(uint8_t* unit, size_t capacity) : m_unit(unit), m_capacity(capacity) {}
  bool Append(const uint8_t* bytes, size_t length) {
    if (length > m_capacity - m_pos) return false;
    if (length > 0) std::memcpy(m_unit + m_pos, bytes, length);
    m_pos += length;
    return true;
  }
  bool Nal(const uint8_t* nal, size_t length) { return Append(kStartCode, 4) && Append(nal, length); }
  size_t Size() const { return m_pos; }

 private:
  uint8_t* m_unit;
  size_t m_capacity;
  size_t m_pos = 0;
};

bool IsSlice(int type) { return type == kNalSlice || type == kNalIdrSlice; }

}  // namespace

bool RtpPayload(const uint8_t* packet, size_t length, const uint8_t** payload, size_t* payloadLength) {
  if (packet == nullptr || length < kRtpHeaderSize || (packet[0] >> 6) != 2) return false;
  size_t at = kRtpHeaderSize + 4 * size_t{static_cast<uint8_t>(packet[0] & 0x0F)};
  if (at > length) return false;
  if (packet[0] & 0x10) {  // header extension
    if (at + 4 > length) return false;
    const size_t words = (size_t{packet[at + 2]} << 8) | packet[at + 3];
    at += 4 + 4 * words;
    if (at > length) return false;
  }
  size_t end = length;
  if (packet[0] & 0x20) {  // padding
    const size_t pad = packet[length - 1];
    if (pad == 0 || pad > end - at) return false;
    end -= pad;
  }
  *payload = packet + at;
  *payloadLength = end - at;
  return true;
}

bool H264StreamState::TakeFirstPacket(int nalType) {
  if (unitStarted) return true;
  if (nalType != kNalStapA && nalType != kNalSps) return false;
  unitStarted = true;
  return true;
}

bool H264StreamState::EndsUnit(bool marker, int nalType) const {
  return marker && unitStarted && nalType != kNalSei && nalType != kNalSps && nalType != kNalPps;
}

void RtpUnitCollector::DropUnit() {
  m_arena.clear();
  m_packets.clear();
}

Collected RtpUnitCollector::Take(const uint8_t* packet, size_t length) {
  if (!m_views.empty()) {  // the unit completed last time has been handed on
    m_views.clear();
    m_arena.clear();
  }
  const uint8_t* payload;
  size_t payloadLength;
  if (!RtpPayload(packet, length, &payload, &payloadLength) || payloadLength == 0) return Collected::Refused;
  const uint16_t seq = static_cast<uint16_t>((packet[2] << 8) | packet[3]);
  const bool marker = packet[1] & 0x80;
  const int type = NalType(payload[0]);
  const bool gap = m_haveSeq && static_cast<int16_t>(static_cast<uint16_t>(seq - m_lastSeq)) > 1;
  m_haveSeq = true;
  m_lastSeq = seq;
  if (gap) {
    DropUnit();
    m_gates.Lost();
    return Collected::Lost;
  }
  if (m_packets.empty() && !m_gates.TakeFirstPacket(type)) return Collected::Skipped;
  if (m_arena.size() + length > m_maxBytes || m_packets.size() + 1 >= kMaxPackets) {
    DropUnit();
    m_gates.unitStarted = false;
    return Collected::Dropped;
  }
  m_packets.emplace_back(m_arena.size(), length);
  m_arena.insert(m_arena.end(), packet, packet + length);
  if (!m_gates.EndsUnit(marker, type)) return Collected::Taken;
  for (const auto& [offset, size] : m_packets) m_views.push_back(RtpPacketView{m_arena.data() + offset, size});
  // The arena keeps the bytes the views point at until the next Take.
  m_packets.clear();
  return Collected::Complete;
}

H264Unit DepacketizeH264(H264StreamState& state, const RtpPacketView* packets, size_t count,
                         uint8_t* unit, size_t capacity) {
  H264Unit out;
  UnitWriter w(unit, capacity);
  bool picture = false;      // a whole slice was written
  bool fragmenting = false;  // an FU-A start was written and its end is still to come
  bool spsSeen = state.spsSeen;

  // Ends the list without a unit; a loss or a refusal closes the stream's SPS gate.
  auto stop = [&](H264Result r) {
    if (r != H264Result::WaitingForSps) spsSeen = false;
    state.spsSeen = spsSeen;
    out = H264Unit{};
    out.result = r;
    return out;
  };
  auto wrote = [&](int type) {
    if (type == kNalIdrSlice) out.keyFrame = true;
    if (type == kNalSps) out.hasSps = true;
    if (IsSlice(type)) picture = true;
  };

  if (packets == nullptr && count > 0) return stop(H264Result::Malformed);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p;
    size_t len;
    if (!RtpPayload(packets[i].data, packets[i].length, &p, &len) || len == 0)
      return stop(H264Result::Malformed);
    const int type = NalType(p[0]);
    // Between the start and the end of a fragmented NAL unit only its fragments may come.
    if (fragmenting && type != kNalFuA) return stop(H264Result::Lost);

    if (type == kNalStapA) {
      if (len < 2) continue;  // an empty aggregate carries nothing
      size_t at = 1;
      while (at < len) {
        if (len - at < 2) return stop(H264Result::Malformed);  // a size field cut short
        const size_t size = (size_t{p[at]} << 8) | p[at + 1];
        at += 2;
        if (size == 0 || size > len - at) return stop(H264Result::Malformed);
        const int inner = NalType(p[at]);
        if (inner == kNalSps) spsSeen = true;
        if (!w.Nal(p + at, size)) return stop(H264Result::TooLarge);
        wrote(inner);
        at += size;
      }
    } else if (type == kNalFuA) {
      if (!spsSeen) return stop(H264Result::WaitingForSps);
      if (len < 2) return stop(H264Result::Malformed);
      const uint8_t fu = p[1];
      const int inner = NalType(fu);
      if (fu & kFuStart) {
        // A start after a middle fragment: the end of the previous NAL unit was lost.
        if (fragmenting) return stop(H264Result::Lost);
        const uint8_t header = static_cast<uint8_t>((p[0] & kNriBits) | inner);
        if (!w.Append(kStartCode, 4) || !w.Append(&header, 1) || !w.Append(p + 2, len - 2))
          return stop(H264Result::TooLarge);
        fragmenting = true;
      } else {
        if (!fragmenting) return stop(H264Result::Lost);  // the start fragment was lost
        if (!w.Append(p + 2, len - 2)) return stop(H264Result::TooLarge);
      }
      if (fu & kFuEnd) {
        fragmenting = false;
        wrote(inner);
      }
    } else if (IsSlice(type)) {
      // A coded slice as a single NAL unit passes the SPS gate: only the start of a
      // fragmented one or a parameter set must follow an SPS.
      if (!w.Nal(p, len)) return stop(H264Result::TooLarge);
      wrote(type);
    } else {
      // Parameter sets, SEI, delimiters: nothing passes before the first SPS.
      if (!spsSeen) {
        if (type != kNalSps) continue;
        spsSeen = true;
      }
      if (!w.Nal(p, len)) return stop(H264Result::TooLarge);
      wrote(type);
    }
  }
  // A list that ends inside a fragmented NAL unit lost its end fragment.
  if (fragmenting) return stop(H264Result::Lost);
  state.spsSeen = spsSeen;
  if (!picture) {
    out = H264Unit{};
    return out;
  }
  out.result = H264Result::Unit;
  out.size = w.Size();
  return out;
}

bool KeyFrameGate::Admit(const uint8_t* unit, size_t length) {
  if (!m_waiting) return true;
  if (unit == nullptr || length < 5 || std::memcmp(unit, kStartCode, 4) != 0) return false;
  const int type = NalType(unit[4]);
  if (type != kNalSps && type != kNalSei) return false;
  m_waiting = false;
  return true;
}

}  // namespace vmsproto
