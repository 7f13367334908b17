// RTP H.264 payloads (single NAL units, STAP-A, FU-A) back into Annex-B access units.
//
// The receive thread hands over the packets of one access unit (up to the marker bit).
// A picture may be coded as several slices, each in packets of its own: all of them are
// written into one access unit, which is queued once, when the list is done.
#include <cstring>

#include "platform/win/thread.h"
#include "viewer/site_session.h"

namespace vms {
namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

class UnitWriter {
 public:
  UnitWriter(uint8_t* unit, size_t capacity) : m_unit(unit), m_capacity(capacity) {}
  bool Append(const uint8_t* bytes, size_t length) {
    if (length > m_capacity - m_pos) return false;
    std::memcpy(m_unit + m_pos, bytes, length);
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

bool IsSlice(int type) { return type == 1 || type == 5; }

}  // namespace

bool RtpPayload(const uint8_t* packet, size_t length, const uint8_t** payload, size_t* payloadLength) {
  if (length < 12 || (packet[0] >> 6) != 2) return false;
  size_t at = 12 + 4 * size_t{static_cast<uint8_t>(packet[0] & 0x0F)};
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

int CSiteSession::DepacketizeH264(int n, const RtpPacket* packets, size_t count, uint8_t* unit,
                                  size_t unitCapacity) {
  SiteState& st = State();
  int spsSeen = Load(st.spsSeen[n]);
  UnitWriter w(unit, unitCapacity);
  bool picture = false;     // a whole slice was written
  bool fragmenting = false; // an FU-A start was written and its end is still to come
  int result = 0;

  auto lost = [&](int r) {
    spsSeen = 0;
    picture = false;
    result = r;
  };

  for (size_t i = 0; i < count && result == 0; ++i) {
    const uint8_t* p;
    size_t len;
    if (!packets[i].data || !RtpPayload(packets[i].data, packets[i].length, &p, &len) || len == 0) {
      lost(-1);
      break;
    }
    const int type = p[0] & 0x1F;
    if (IsSlice(type)) {
      if (fragmenting) {
        lost(0);  // a fragmented slice never ended
        break;
      }
      if (!w.Nal(p, len)) {
        lost(-1);
        break;
      }
      picture = true;
    } else if (type == 24) {  // STAP-A
      if (len < 2) continue;
      size_t at = 1;
      while (at + 2 <= len) {
        const size_t size = (size_t{p[at]} << 8) | p[at + 1];
        at += 2;
        if (size == 0 || size > len - at) {
          lost(-1);
          break;
        }
        const int inner = p[at] & 0x1F;
        if (!spsSeen && inner == 7) spsSeen = 1;
        if (!w.Nal(p + at, size)) {
          lost(-1);
          break;
        }
        if (IsSlice(inner)) picture = true;
        at += size;
      }
    } else if (type == 28) {  // FU-A
      if (!spsSeen) return 0;
      if (len < 2) {
        lost(-1);
        break;
      }
      const uint8_t fu = p[1];
      const bool start = fu & 0x80;
      const bool end = fu & 0x40;
      if (start) {
        if (fragmenting) {
          lost(0);  // a start after a middle fragment: the end was lost
          break;
        }
        const uint8_t header = static_cast<uint8_t>((p[0] & 0x60) | (fu & 0x1F));
        if (!w.Append(kStartCode, 4) || !w.Append(&header, 1) || !w.Append(p + 2, len - 2)) {
          lost(-1);
          break;
        }
        fragmenting = true;
      } else {
        if (!fragmenting) {
          lost(0);  // the start fragment was lost
          break;
        }
        if (!w.Append(p + 2, len - 2)) {
          lost(-1);
          break;
        }
      }
      if (end) {
        fragmenting = false;
        if (IsSlice(fu & 0x1F)) picture = true;
      }
    } else {
      // Parameter sets, SEI, delimiters: nothing passes before the first SPS.
      if (!spsSeen) {
        if (type != 7) continue;
        spsSeen = 1;
      }
      if (!w.Nal(p, len)) {
        lost(-1);
        break;
      }
    }
  }
  Store(st.spsSeen[n], spsSeen);
  if (result != 0 || !picture || fragmenting) return result;
  const int channel = Load(st.channelNumbers[n]);
  if (PushFrame(channel, unit, w.Size()) == 0) m_host.CountPicture();
  return 0;
}

}  // namespace vms
