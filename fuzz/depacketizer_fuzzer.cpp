// Feeds arbitrary packet lists to the receive thread's RTP collector and to the H.264
// depacketiser. The input's first byte chooses the unit buffer's size and the stream's SPS
// gate; the rest is cut into packets, each behind a 1-byte length and, when that length's
// top bit is set, behind a valid RTP header so that the payload parsing is reached. Every packet and the unit buffer are exact-size copies,
// so any access past them is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "viewer/protocol/h264_depacketizer.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // One exact-size buffer per capacity, made once: a fresh 512 KB buffer per input would
  // cost more than the depacketising.
  static const size_t kCapacities[] = {0, 4, 5, 16, 64, 256, 4096, 512 * 1024};
  static std::vector<uint8_t> buffers[8];
  const size_t capacity = kCapacities[data[0] & 7];
  std::vector<uint8_t>& unit = buffers[data[0] & 7];
  if (unit.size() != capacity) unit.resize(capacity);
  vmsproto::H264StreamState state;
  state.spsSeen = data[0] & 0x08;
  state.unitStarted = data[0] & 0x10;

  std::vector<std::vector<uint8_t>> packets;
  size_t at = 1;
  while (at < size && packets.size() < 500) {
    const size_t length = data[at] & 0x7F;
    const bool withHeader = data[at] & 0x80;
    ++at;
    const size_t n = length < size - at ? length : size - at;
    std::vector<uint8_t> p;
    if (withHeader) p = {0x80, 0x60, 0, static_cast<uint8_t>(packets.size()), 0, 0, 0, 0, 0, 0, 0, 1};
    p.insert(p.end(), data + at, data + at + n);
    at += n;
    packets.push_back(std::move(p));
  }
  // The same packets through the receive thread's collector, as they would arrive: every
  // unit it completes is whole packets of the input, at most kMaxPackets of them.
  vmsproto::RtpUnitCollector collector(capacity + 64);
  for (const auto& p : packets) {
    if (collector.Take(p.data(), p.size()) != vmsproto::Collected::Complete) continue;
    Check(collector.Count() >= 1 && collector.Count() < vmsproto::RtpUnitCollector::kMaxPackets);
    size_t bytes = 0;
    for (size_t i = 0; i < collector.Count(); ++i) bytes += collector.Packets()[i].length;
    Check(bytes <= capacity + 64);
    Check(collector.Packets()[collector.Count() - 1].length == p.size());
  }

  std::vector<vmsproto::RtpPacketView> list;
  for (const auto& p : packets) {
    list.push_back({p.data(), p.size()});
    const uint8_t* payload;
    size_t payloadLength;
    if (vmsproto::RtpPayload(p.data(), p.size(), &payload, &payloadLength)) {
      Check(payload >= p.data() && payload + payloadLength <= p.data() + p.size());
      if (payloadLength > 0) state.EndsUnit(p[1] & 0x80, vmsproto::NalType(payload[0]));
    }
  }

  const vmsproto::H264Unit out = vmsproto::DepacketizeH264(state, list.data(), list.size(), unit.data(), unit.size());
  switch (out.result) {
    case vmsproto::H264Result::Unit: {
      Check(out.size >= 5 && out.size <= capacity);
      Check(unit[0] == 0 && unit[1] == 0 && unit[2] == 0 && unit[3] == 1);
      vmsproto::KeyFrameGate gate;
      gate.Admit(unit.data(), out.size);
      break;
    }
    case vmsproto::H264Result::Lost:
    case vmsproto::H264Result::Malformed:
    case vmsproto::H264Result::TooLarge:
      Check(!state.spsSeen && out.size == 0 && !out.keyFrame && !out.hasSps);
      break;
    default:
      Check(out.size == 0);
      break;
  }
  return 0;
}
