// The access units of a stream: the pure depacketiser builds the unit of one
// marker-delimited packet list; the unit goes to the channel's frame queue here.
#include "viewer/protocol/h264_depacketizer.h"
#include "viewer/site_session.h"

namespace vms {

int CSiteSession::DepacketizeH264(int n, const vmsproto::RtpPacketView* packets, size_t count, uint8_t* unit,
                                  size_t unitCapacity) {
  SiteState& st = State();
  vmsproto::H264StreamState gates;
  gates.unitStarted = true;  // the receive thread's collector took the list
  gates.spsSeen = Load(st.spsSeen[n]) != 0;
  const vmsproto::H264Unit u = vmsproto::DepacketizeH264(gates, packets, count, unit, unitCapacity);
  Store(st.spsSeen[n], gates.spsSeen ? 1 : 0);
  switch (u.result) {
    case vmsproto::H264Result::Unit: {
      // The RTP header's time stamp (bytes 4 to 7, network order) of the unit's first packet.
      const uint8_t* h = packets[0].data;
      const uint32_t rtpTime = count > 0 && packets[0].length >= 12
                                   ? uint32_t{h[4]} << 24 | uint32_t{h[5]} << 16 | uint32_t{h[6]} << 8 | h[7]
                                   : 0;
      const int channel = Load(st.channelNumbers[n]);
      if (PushFrame(channel, unit, u.size, rtpTime) == 0) {
        m_host.CountPicture();
        m_host.ChannelUpdated(m_site, channel);
      }
      return 0;
    }
    case vmsproto::H264Result::Malformed:
    case vmsproto::H264Result::TooLarge:
      return -1;
    default:  // no picture, waiting for an SPS, a lost fragment
      return 0;
  }
}

}  // namespace vms
