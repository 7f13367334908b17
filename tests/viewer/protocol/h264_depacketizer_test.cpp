// The H.264 depacketiser: hand-made packet lists for each packetisation and each fault,
// the per-stream and per-queue gates, and real clips cut into packets by the recorder
// simulator's packetiser, which must come back byte for byte.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/viewer/protocol/bytes_util.h"
#include "tools/recorder-sim/clip.h"
#include "viewer/protocol/h264_depacketizer.h"

namespace {

using vmsproto::Collected;
using vmsproto::DepacketizeH264;
using vmsproto::H264Result;
using vmsproto::H264StreamState;
using vmsproto::H264Unit;
using vmsproto::RtpPacketView;
using vmsproto_test::ToHex;
using Bytes = std::vector<uint8_t>;

// Each constant is a whole NAL unit without a start code, header byte first; Fu and the collector
// gates read its type from the low five bits of that byte.
const Bytes kSps = {0x67, 0x42, 0x00, 0x1e, 0xab, 0x40};
const Bytes kPps = {0x68, 0xce, 0x38, 0x80};
const Bytes kSei = {0x06, 0x05, 0x01, 0x80};
const Bytes kAud = {0x09, 0xf0};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x00, 0x33, 0x10, 0x20, 0x30, 0x40};
const Bytes kIdr2 = {0x65, 0x00, 0xa4, 0x11, 0x22};  // a second slice of the same picture
const Bytes kP = {0x41, 0x9a, 0x02, 0x03, 0x04, 0x05};

// An RTP packet: version 2, payload type 96, the marker on request.
Bytes Rtp(const Bytes& payload, uint16_t seq = 1, bool marker = false) {
  // The header is 12 bytes with no CSRC or extension, so the payload starts at byte 12; the
  // sequence number goes big-endian into bytes 2-3, while the timestamp and SSRC stay fixed for
  // every packet.
  Bytes p = {0x80, static_cast<uint8_t>((marker ? 0x80 : 0) | 96), static_cast<uint8_t>(seq >> 8),
             static_cast<uint8_t>(seq), 0, 0, 0x0b, 0xb8, 0x12, 0x34, 0x56, 0x78};
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

// One indicator byte whose low five bits are 24, then each NAL behind a 16-bit big-endian size:
// StapA({kPps}) gives 0x78 0x00 0x04 and the four PPS bytes.
Bytes StapA(const std::vector<Bytes>& nals) {
  Bytes p = {0x78};
  for (const Bytes& n : nals) {
    p.push_back(static_cast<uint8_t>(n.size() >> 8));
    p.push_back(static_cast<uint8_t>(n.size()));
    p.insert(p.end(), n.begin(), n.end());
  }
  return p;
}

// One FU-A fragment of `nal`: bytes [from, to) of its data (after the NAL header).
Bytes Fu(const Bytes& nal, size_t from, size_t to, bool start, bool end) {
  // The indicator keeps the top three bits of the NAL header with type 28, and the FU header holds
  // the S bit 0x80, the E bit 0x40 and the original type. For FuStart this gives 0x7c 0x85, then
  // kIdr[1..3].
  Bytes p = {static_cast<uint8_t>((nal[0] & 0xE0) | 28),
             static_cast<uint8_t>((start ? 0x80 : 0) | (end ? 0x40 : 0) | (nal[0] & 0x1F))};
  p.insert(p.end(), nal.begin() + 1 + static_cast<long>(from), nal.begin() + 1 + static_cast<long>(to));
  return p;
}

// kIdr in three fragments.
Bytes FuStart() { return Fu(kIdr, 0, 3, true, false); }
// The ranges [0,3), [3,6) and [6,8) cover all eight data bytes of kIdr, so the three fragments in
// order must rebuild kIdr exactly.
Bytes FuMiddle() { return Fu(kIdr, 3, 6, false, false); }
Bytes FuEnd() { return Fu(kIdr, 6, 8, false, true); }

// Expected output: each NAL behind the four-byte start code 00 00 00 01, the form the depacketiser
// writes.
Bytes AnnexB(const std::vector<Bytes>& nals) {
  Bytes out;
  for (const Bytes& n : nals) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), n.begin(), n.end());
  }
  return out;
}

// bytes stays empty unless the result is Unit, so failing cases compare equal to an empty expected
// unit.
struct Output {
  H264Unit unit;
  Bytes bytes;
};

// The views point into packets, which the caller holds for the whole call; state is the caller's,
// so a test can read spsSeen afterwards or carry it into later lists.
Output Depacketize(H264StreamState& state, const std::vector<Bytes>& packets, size_t capacity = 4096) {
  std::vector<RtpPacketView> list;
  for (const Bytes& p : packets) list.push_back({p.data(), p.size()});
  // Exactly the capacity, so that a write past it is caught.
  Bytes buffer(capacity);
  Output r;
  r.unit = DepacketizeH264(state, list.data(), list.size(), buffer.data(), buffer.size());
  // Only the first unit.size bytes count; the rest of the buffer is left as it was.
  if (r.unit.result == H264Result::Unit) r.bytes.assign(buffer.begin(), buffer.begin() + static_cast<long>(r.unit.size));
  return r;
}

// spsSeenBefore seeds the stream state and spsSeenAfter is what it must hold afterwards. keyFrame
// and hasSps default to false, so cases that give no unit can leave them out.
struct ListCase {
  const char* name;
  bool spsSeenBefore;
  std::vector<Bytes> packets;  // RTP packets
  H264Result result;
  Bytes unit;                  // Annex-B bytes of a Unit
  bool spsSeenAfter;
  bool keyFrame = false;
  bool hasSps = false;
};

TEST(DepacketizeH264, PacketListsAndWhatTheyGive) {
  // 0x91 keeps version 2 and sets the extension bit with a CSRC count of 1.
  Bytes withCsrcAndExtension = Rtp(kIdr, 1, true);
  withCsrcAndExtension[0] = 0x91;  // one CSRC, header extension
  // Inserted at byte 12: one 4-byte CSRC, then an extension header whose length field 00 01 counts
  // one 32-bit word, then that word. The payload moves to byte 24.
  withCsrcAndExtension.insert(withCsrcAndExtension.begin() + 12,
                              {0xaa, 0xbb, 0xcc, 0xdd, 0xbe, 0xde, 0x00, 0x01, 1, 2, 3, 4});
  Bytes padded = Rtp(kIdr, 1, true);
  // The padding bit makes the last byte a padding count: the appended 0, 0, 3 give a count of 3,
  // so all three bytes are stripped and kIdr remains.
  padded[0] |= 0x20;
  padded.insert(padded.end(), {0, 0, 3});
  Bytes overPadded = Rtp({0x65}, 1, true);
  overPadded[0] |= 0x20;
  // Overwriting the only payload byte with 40 asks for 40 bytes of padding when only one byte
  // follows the header.
  overPadded.back() = 40;
  Bytes version1 = Rtp(kIdr, 1, true);
  // 0x40 puts 1 in the two version bits.
  version1[0] = 0x40;

  // In "rebuilt NAL header", the indicator 0xFC has the forbidden bit set, yet the expected header
  // is 0x65: NRI 0x60 from the indicator plus type 5 from the FU header. The gate cases show that
  // before an SPS, slices pass while PPS and SEI are dropped. Every Lost or Malformed case ends
  // with spsSeen false.
  const ListCase cases[] = {
      {"STAP-A with SPS, PPS and IDR", false, {Rtp(StapA({kSps, kPps, kIdr}), 1, true)}, H264Result::Unit,
       AnnexB({kSps, kPps, kIdr}), true, true, true},
      {"single NAL units", false, {Rtp(kSps), Rtp(kPps), Rtp(kSei), Rtp(kIdr, 4, true)}, H264Result::Unit,
       AnnexB({kSps, kPps, kSei, kIdr}), true, true, true},
      {"several slices of one picture", true, {Rtp(kAud), Rtp(kIdr), Rtp(kIdr2, 2, true)}, H264Result::Unit,
       AnnexB({kAud, kIdr, kIdr2}), true, true, false},
      {"fragmented slice then a single slice", true, {Rtp(FuStart()), Rtp(FuMiddle()), Rtp(FuEnd()), Rtp(kIdr2)},
       H264Result::Unit, AnnexB({kIdr, kIdr2}), true, true, false},
      {"start and end in one fragment", true, {Rtp(Fu(kP, 0, kP.size() - 1, true, true))}, H264Result::Unit,
       AnnexB({kP}), true},
      {"rebuilt NAL header drops the forbidden bit", true,
       {Rtp({0xFC, 0x85, 0xaa}), Rtp({0xFC, 0x45, 0xbb})}, H264Result::Unit, AnnexB({{0x65, 0xaa, 0xbb}}), true,
       true},
      {"CSRC and extension skipped", true, {withCsrcAndExtension}, H264Result::Unit, AnnexB({kIdr}), true, true},
      {"padding stripped", true, {padded}, H264Result::Unit, AnnexB({kIdr}), true, true},
      {"STAP-A of its header alone carries nothing", true, {Rtp({0x78}), Rtp(kP)}, H264Result::Unit,
       AnnexB({kP}), true},

      // The SPS gate of the stream.
      {"a slice passes before any SPS", false, {Rtp(kP, 1, true)}, H264Result::Unit, AnnexB({kP}), false},
      {"parameter sets and SEI before the SPS are dropped", false, {Rtp(kPps), Rtp(kSei), Rtp(kP)},
       H264Result::Unit, AnnexB({kP}), false},
      {"FU-A before any SPS", false, {Rtp(FuStart()), Rtp(FuEnd())}, H264Result::WaitingForSps, {}, false},
      {"FU-A after an SPS of the same list", false, {Rtp(kSps), Rtp(FuStart()), Rtp(FuMiddle()), Rtp(FuEnd())},
       H264Result::Unit, AnnexB({kSps, kIdr}), true, true, true},
      {"parameter sets only", false, {Rtp(StapA({kSps, kPps}))}, H264Result::NoPicture, {}, true},
      {"empty list", true, {}, H264Result::NoPicture, {}, true},

      // Losses: the unit is dropped and the stream waits for an SPS.
      {"lost FU-A start", true, {Rtp(FuMiddle()), Rtp(FuEnd())}, H264Result::Lost, {}, false},
      {"lost FU-A end", true, {Rtp(FuStart()), Rtp(FuMiddle())}, H264Result::Lost, {}, false},
      {"FU-A start after a middle fragment", true,
       {Rtp(FuStart()), Rtp(FuMiddle()), Rtp(FuStart()), Rtp(FuMiddle()), Rtp(FuEnd())}, H264Result::Lost, {},
       false},
      {"slice inside a fragmented unit", true, {Rtp(FuStart()), Rtp(kP), Rtp(FuEnd())}, H264Result::Lost, {},
       false},
      {"parameter set inside a fragmented unit", true, {Rtp(FuStart()), Rtp(kSps), Rtp(FuEnd())},
       H264Result::Lost, {}, false},
      {"STAP-A inside a fragmented unit", true, {Rtp(FuStart()), Rtp(StapA({kPps})), Rtp(FuEnd())},
       H264Result::Lost, {}, false},

      // Malformed packets.
      {"STAP-A size past its end", true, {Rtp({0x78, 0x00, 0x09, 0x67, 0x42}), Rtp(kP)}, H264Result::Malformed,
       {}, false},
      {"STAP-A size field cut short", true, {Rtp([] { Bytes b = StapA({kSps}); b.push_back(0); return b; }())},
       H264Result::Malformed, {}, false},
      {"STAP-A unit of size 0", true, {Rtp({0x78, 0x00, 0x00, 0x00, 0x02, 0x41, 0x9a})}, H264Result::Malformed,
       {}, false},
      {"packet without payload", true, {Rtp(kP), Rtp({})}, H264Result::Malformed, {}, false},
      {"FU-A without its FU header", true, {Rtp({0x7c})}, H264Result::Malformed, {}, false},
      {"shorter than an RTP header", true, {Bytes{0x80, 0x60, 0, 1}}, H264Result::Malformed, {}, false},
      {"not RTP version 2", true, {version1}, H264Result::Malformed, {}, false},
      {"padding past the payload", true, {overPadded}, H264Result::Malformed, {}, false},
  };
  // Each case starts from a fresh state with only spsSeen set, so no case depends on the one
  // before.
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    H264StreamState state;
    state.spsSeen = c.spsSeenBefore;
    const Output r = Depacketize(state, c.packets);
    EXPECT_EQ(r.unit.result, c.result);
    // Compared as hex so that a mismatch prints readable bytes.
    EXPECT_EQ(ToHex(r.bytes.data(), r.bytes.size()), ToHex(c.unit.data(), c.unit.size()));
    // Checked apart from the bytes: for results other than Unit the expected size is 0.
    EXPECT_EQ(r.unit.size, c.unit.size());
    EXPECT_EQ(state.spsSeen, c.spsSeenAfter);
    EXPECT_EQ(r.unit.keyFrame, c.keyFrame);
    EXPECT_EQ(r.unit.hasSps, c.hasSps);
  }
}

TEST(DepacketizeH264, MissingPacketBufferIsRefused) {
  H264StreamState state;
  state.spsSeen = true;
  // A view with null data but length 100 is refused as Malformed, and like other malformed input
  // it clears spsSeen.
  const RtpPacketView list[] = {{nullptr, 100}};
  uint8_t unit[64];
  EXPECT_EQ(DepacketizeH264(state, list, 1, unit, sizeof unit).result, H264Result::Malformed);
  EXPECT_FALSE(state.spsSeen);
  state.spsSeen = true;
  // A null list with a count of 3 is refused the same way.
  EXPECT_EQ(DepacketizeH264(state, nullptr, 3, unit, sizeof unit).result, H264Result::Malformed);
}

// A unit that fills the buffer exactly is written; one byte less room refuses it, for
// each kind of packet that writes.
TEST(DepacketizeH264, UnitLargerThanTheBufferIsRefused) {
  // One list for each path that writes: single NAL packets, a STAP-A, and FU-A fragments. Each
  // begins with an SPS, so a fresh state accepts it.
  const std::vector<std::vector<Bytes>> lists = {
      {Rtp(kSps), Rtp(kIdr, 2, true)},
      {Rtp(StapA({kSps, kPps, kIdr}), 1, true)},
      {Rtp(kSps), Rtp(FuStart()), Rtp(FuMiddle()), Rtp(FuEnd())},
  };
  for (const auto& packets : lists) {
    H264StreamState state;
    const Output whole = Depacketize(state, packets);
    ASSERT_EQ(whole.unit.result, H264Result::Unit);
    const size_t size = whole.unit.size;
    // For the first list the unit is 4+6 + 4+9 = 23 bytes, so capacities 0 to 22 must give
    // TooLarge and 23 must give the unit.
    for (size_t capacity = 0; capacity <= size; ++capacity) {
      SCOPED_TRACE(capacity);
      H264StreamState s;
      const Output r = Depacketize(s, packets, capacity);
      EXPECT_EQ(r.unit.result, capacity == size ? H264Result::Unit : H264Result::TooLarge);
      // A refused unit leaves spsSeen false, as if its SPS had never arrived.
      EXPECT_EQ(s.spsSeen, capacity == size);
      if (capacity == size) {
        EXPECT_EQ(r.bytes, whole.bytes);
      }
    }
  }
}

TEST(H264StreamState, CollectorGates) {
  // Until a first unit begins, TakeFirstPacket admits only an SPS or a STAP-A; a STAP-A passes on
  // its type alone, without its contents being read.
  H264StreamState s;
  // Nothing but an SPS or a STAP-A begins the first unit.
  for (int type : {vmsproto::kNalSlice, vmsproto::kNalIdrSlice, vmsproto::kNalSei, vmsproto::kNalPps,
                   vmsproto::kNalFuA})
    EXPECT_FALSE(s.TakeFirstPacket(type)) << type;
  // Before the first unit, even a marked slice ends nothing.
  EXPECT_FALSE(s.EndsUnit(true, vmsproto::kNalSlice));
  EXPECT_TRUE(s.TakeFirstPacket(vmsproto::kNalStapA));
  EXPECT_TRUE(s.TakeFirstPacket(vmsproto::kNalSlice));  // the first unit has begun
  // Parameter sets and SEI precede their picture: their marker does not end the unit.
  for (int type : {vmsproto::kNalSei, vmsproto::kNalSps, vmsproto::kNalPps}) EXPECT_FALSE(s.EndsUnit(true, type));
  // Once begun, a marked FU-A or slice ends the unit; without the marker nothing ends it.
  EXPECT_TRUE(s.EndsUnit(true, vmsproto::kNalFuA));
  EXPECT_TRUE(s.EndsUnit(true, vmsproto::kNalSlice));
  EXPECT_FALSE(s.EndsUnit(false, vmsproto::kNalSlice));
  s.spsSeen = true;
  // Lost clears spsSeen and closes the first-packet gate again, so a slice is refused and an SPS
  // begins anew.
  s.Lost();
  EXPECT_FALSE(s.spsSeen);
  EXPECT_FALSE(s.TakeFirstPacket(vmsproto::kNalSlice));
  EXPECT_TRUE(s.TakeFirstPacket(vmsproto::kNalSps));
}

TEST(KeyFrameGate, OpensAtSpsOrSei) {
  // The gate opens at a buffer whose first NAL after a four-byte start code is an SPS or an SEI; a
  // PPS or slice first keeps it shut.
  const Bytes sps = AnnexB({kSps, kPps, kIdr});
  const Bytes sei = AnnexB({kSei, kIdr});
  const Bytes pps = AnnexB({kPps, kIdr});
  const Bytes slice = AnnexB({kP});
  Bytes threeByteStart = sps;
  // Dropping the first zero leaves a three-byte start code, which the gate does not take as an
  // opening.
  threeByteStart.erase(threeByteStart.begin());
  vmsproto::KeyFrameGate gate;
  EXPECT_TRUE(gate.Waiting());
  EXPECT_FALSE(gate.Admit(pps.data(), pps.size()));
  EXPECT_FALSE(gate.Admit(slice.data(), slice.size()));
  EXPECT_FALSE(gate.Admit(threeByteStart.data(), threeByteStart.size()));
  EXPECT_FALSE(gate.Admit(sps.data(), 4));  // the start code alone
  EXPECT_FALSE(gate.Admit(nullptr, 0));
  EXPECT_TRUE(gate.Waiting());
  EXPECT_TRUE(gate.Admit(sei.data(), sei.size()));
  // Once open, the gate admits any buffer until Close.
  EXPECT_TRUE(gate.Admit(slice.data(), slice.size()));  // open: everything passes
  gate.Close();
  EXPECT_FALSE(gate.Admit(slice.data(), slice.size()));
  // After Close, an SPS opens the gate again.
  EXPECT_TRUE(gate.Admit(sps.data(), sps.size()));
  EXPECT_FALSE(gate.Waiting());
}

// Real clips, cut into RTP packets by the simulator's packetiser (STAP-A for the leading
// parameter sets, single NAL units, FU-A), collected as the receive thread collects them
// and depacketised: every access unit comes back as the clip holds it.
struct ClipUnit {
  // annexB rebuilds the access unit with four-byte start codes; key is set by any IDR slice, sps
  // by any SPS, and packets are the unit's RTP packets in order.
  Bytes annexB;
  bool key = false;
  bool sps = false;
  std::vector<Bytes> packets;
};

// The whole file is read in 64 KiB chunks; a missing file gives an empty list, which the callers'
// size assertions then report.
std::vector<ClipUnit> CutClip(const std::string& path, size_t payloadSize, const recsim::KeyUnitForm& form = {}) {
  std::vector<ClipUnit> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  Bytes data;
  uint8_t chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) data.insert(data.end(), chunk, chunk + n);
  std::fclose(f);
  const auto nals = recsim::SplitNalUnits(data.data(), data.size());
  // The numbering runs on across units, so a collector sees no gap unless a test skips a packet.
  uint16_t seq = 100;
  for (const recsim::AccessUnit& au : recsim::GroupAccessUnits(data.data(), nals)) {
    ClipUnit u;
    for (const recsim::NalSpan& n : au.nals) {
      u.annexB.insert(u.annexB.end(), {0, 0, 0, 1});
      u.annexB.insert(u.annexB.end(), data.begin() + static_cast<long>(n.offset),
                      data.begin() + static_cast<long>(n.offset + n.size));
      if (n.type == vmsproto::kNalIdrSlice) u.key = true;
      if (n.type == vmsproto::kNalSps) u.sps = true;
    }
    const auto payloads = recsim::PacketizeAccessUnit(data.data(), au, payloadSize, form);
    // Only the last packet of each unit carries the marker, which is what completes a unit in the
    // collector.
    for (size_t i = 0; i < payloads.size(); ++i)
      u.packets.push_back(Rtp(Bytes(payloads[i].begin(), payloads[i].end()), seq++, i + 1 == payloads.size()));
    out.push_back(std::move(u));
  }
  return out;
}

// The receive thread's collection of one stream: the collector it runs, then the
// depacketiser with the stream's SPS gate, which a loss closes.
class Collector {
 public:
  // Takes one packet; true with *unit filled when it completed a unit.
  bool Take(const Bytes& packet, H264Unit* unit) {
    // Only Lost clears spsSeen here; Taken, Skipped, Refused and Dropped just return false without
    // depacketising.
    switch (collector_.Take(packet.data(), packet.size())) {
      case Collected::Lost: state_.spsSeen = false; return false;
      case Collected::Complete: break;
      default: return false;
    }
    state_.unitStarted = true;
    *unit = DepacketizeH264(state_, collector_.Packets(), collector_.Count(), buffer_.data(), buffer_.size());
    return true;
  }
  // Points into buffer_, which the next completed unit overwrites.
  const uint8_t* Unit() const { return buffer_.data(); }

 private:
  // A 1 MiB byte bound for a collected unit and a 512 KiB buffer for the Annex-B output.
  vmsproto::RtpUnitCollector collector_{1024 * 1024};
  H264StreamState state_;
  Bytes buffer_ = Bytes(512 * 1024);
};

// The collector over sequences of packets: what starts a unit, what ends it, and what
// drops it (a sequence gap, the packet count, the byte bound).
TEST(RtpUnitCollector, TableOfSequences) {
  struct Step {
    Bytes packet;
    Collected expect;
    // Read only when the step is Complete.
    size_t packets = 0;  // Complete: the unit's packet count
  };
  struct Case {
    const char* name;
    size_t maxBytes;
    std::vector<Step> steps;
  };
  using C = Collected;
  // First case: the IDR completes three packets (SPS, PPS, IDR), then a marked P alone is one. Gap
  // case: 11 to 13 skips 12, so the unit and FuEnd are lost and the P is skipped until a STAP-A
  // begins again. Wrap: 65535 to 0 is no gap, and a repeated 0 or an older 65534 is taken. Byte
  // bound: Rtp(kSps) is 18 bytes and Rtp(kIdr) 21, so two packets make 39 and a third would make
  // 60.
  const Case cases[] = {
      {"the first unit begins with an SPS",
       1 << 20,
       {{Rtp(kP, 1, true), C::Skipped},
        {Rtp(FuStart(), 2), C::Skipped},
        {Rtp(kSei, 3), C::Skipped},
        {Rtp(kSps, 4), C::Taken},
        {Rtp(kPps, 5, true), C::Taken},  // a parameter set's marker ends nothing
        {Rtp(kIdr, 6, true), C::Complete, 3},
        {Rtp(kP, 7, true), C::Complete, 1}}},
      {"or with a STAP-A",
       1 << 20,
       {{Rtp(kIdr, 1, true), C::Skipped}, {Rtp(StapA({kSps, kPps}), 2), C::Taken}, {Rtp(kIdr, 3, true), C::Complete, 2}}},
      {"a gap drops the unit, the packet, and waits for a new first unit",
       1 << 20,
       {{Rtp(kSps, 10), C::Taken},
        {Rtp(FuStart(), 11), C::Taken},
        {Rtp(FuEnd(), 13, true), C::Lost},
        {Rtp(kP, 14, true), C::Skipped},
        {Rtp(StapA({kSps, kPps}), 15), C::Taken},
        {Rtp(kIdr, 16, true), C::Complete, 2}}},
      {"a gap between units",
       1 << 20,
       {{Rtp(kSps, 1), C::Taken}, {Rtp(kIdr, 2, true), C::Complete, 2}, {Rtp(kP, 4, true), C::Lost},
        {Rtp(kP, 5, true), C::Skipped}}},
      {"sequence numbers wrap; a repeated or older number is no gap",
       1 << 20,
       {{Rtp(kSps, 65535), C::Taken}, {Rtp(kIdr, 0, true), C::Complete, 2}, {Rtp(kP, 0), C::Taken},
        {Rtp(kP, 65534, true), C::Complete, 2}}},
      {"a packet without payload is refused and changes nothing",
       1 << 20,
       {{Rtp(kSps, 1), C::Taken}, {Rtp({}, 9), C::Refused}, {Bytes{0x80, 0x60}, C::Refused},
        {Rtp(kIdr, 2, true), C::Complete, 2}}},
      {"the byte bound drops the unit",
       40,
       {{Rtp(kSps, 1), C::Taken}, {Rtp(kIdr, 2), C::Taken}, {Rtp(kIdr, 3, true), C::Dropped},
        {Rtp(kP, 4, true), C::Skipped}, {Rtp(kSps, 5), C::Taken}}},
  };
  // Each case gets a new collector with its own byte bound.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vmsproto::RtpUnitCollector collector(c.maxBytes);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& st = c.steps[i];
      ASSERT_EQ(collector.Take(st.packet.data(), st.packet.size()), st.expect) << "step " << i;
      if (st.expect != C::Complete) continue;
      ASSERT_EQ(collector.Count(), st.packets) << "step " << i;
      // The unit's packets are the bytes as they came.
      EXPECT_EQ(Bytes(collector.Packets()[collector.Count() - 1].data,
                      collector.Packets()[collector.Count() - 1].data + collector.Packets()[collector.Count() - 1].length),
                st.packet)
          << "step " << i;
    }
  }
}

// A unit of 500 packets is dropped; one of 499 is whole.
TEST(RtpUnitCollector, UnitsOfFiveHundredPacketsAreDropped) {
  // count includes the opening SPS packet and the marked last packet: 499 completes and 500 is
  // dropped.
  for (size_t count : {499u, 500u}) {
    SCOPED_TRACE(count);
    vmsproto::RtpUnitCollector collector(1 << 20);
    uint16_t seq = 0;
    Bytes first = Rtp(kSps, seq++);
    ASSERT_EQ(collector.Take(first.data(), first.size()), Collected::Taken);
    for (size_t i = 1; i + 1 < count; ++i) {
      const Bytes p = Rtp(kP, seq++);
      ASSERT_EQ(collector.Take(p.data(), p.size()), Collected::Taken) << i;
    }
    const Bytes last = Rtp(kP, seq++, true);
    const Collected got = collector.Take(last.data(), last.size());
    EXPECT_EQ(got, count < 500 ? Collected::Complete : Collected::Dropped);
    if (got == Collected::Complete) {
      EXPECT_EQ(collector.Count(), count);
    }
    // After a drop the next unit must begin anew.
    const Bytes next = Rtp(kP, seq++, true);
    // After completion a marked P completes a unit of its own; after a drop the first-unit gate is
    // shut again, so the P is skipped.
    EXPECT_EQ(collector.Take(next.data(), next.size()), count < 500 ? Collected::Complete : Collected::Skipped);
  }
}

TEST(DepacketizeH264, ClipsComeBackByteForByte) {
  const char* dir = std::getenv("VMS_CLIP_DIR");
  ASSERT_NE(dir, nullptr) << "VMS_CLIP_DIR is not set: run tests/clips/make_clips.sh";
  for (const char* name : {"cif", "cif_slices", "hd720_slices"}) {
    // Each clip is cut at two payload sizes, so the packetiser splits the same NAL units at
    // different points.
    for (size_t payloadSize : {1400, 200}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(payloadSize));
      const std::vector<ClipUnit> units = CutClip(std::string(dir) + "/" + name + ".h264", payloadSize);
      // At least 31 units, and the first must hold an SPS so that the fresh Collector's first-unit
      // gate opens at unit 0.
      ASSERT_GT(units.size(), 30u);
      ASSERT_TRUE(units[0].sps);
      Collector c;
      size_t done = 0;
      size_t keys = 0;
      for (const ClipUnit& u : units) {
        H264Unit out;
        bool completed = false;
        // completed keeps only the last packet's answer, so the unit must complete on its final
        // packet and not before.
        for (const Bytes& p : u.packets) completed = c.Take(p, &out);
        ASSERT_TRUE(completed) << "unit " << done;
        ASSERT_EQ(out.result, H264Result::Unit) << "unit " << done;
        ASSERT_EQ(out.size, u.annexB.size()) << "unit " << done;
        // c.Unit() is overwritten by the next completed unit, so it is checked before the next
        // Take.
        ASSERT_TRUE(std::equal(u.annexB.begin(), u.annexB.end(), c.Unit())) << "unit " << done;
        EXPECT_EQ(out.keyFrame, u.key);
        EXPECT_EQ(out.hasSps, u.sps);
        ++done;
        keys += u.key;
      }
      EXPECT_GE(keys, 2u);

      // After a loss (the first packet of the second unit) nothing comes out until a unit
      // that begins with an SPS.
      Collector afterLoss;
      H264Unit out;
      for (const Bytes& p : units[0].packets) afterLoss.Take(p, &out);
      // Starting at packet 1 skips the first packet of unit 1, so the next packet sent makes a
      // sequence gap and the collector reports Lost.
      for (size_t i = 1; i < units[1].packets.size(); ++i) EXPECT_FALSE(afterLoss.Take(units[1].packets[i], &out));
      size_t first = 2;
      // Units without an SPS find the first-unit gate shut and must give nothing.
      while (first < units.size() && !units[first].sps) {
        for (const Bytes& p : units[first].packets) EXPECT_FALSE(afterLoss.Take(p, &out)) << "unit " << first;
        ++first;
      }
      // The clip must hold another unit with an SPS after unit 1.
      ASSERT_LT(first, units.size());
      bool completed = false;
      for (const Bytes& p : units[first].packets) completed = afterLoss.Take(p, &out);
      ASSERT_TRUE(completed);
      EXPECT_EQ(out.result, H264Result::Unit);
      EXPECT_TRUE(out.keyFrame);
    }
  }
}

// The simulator's key units as some cameras send them: the SPS once more in a STAP-A of
// its own, or an SEI between SPS and PPS. The key units come back in that shape, the
// others as the clip holds them.
TEST(DepacketizeH264, KeyUnitFormsComeBackAsCamerasSendThem) {
  const char* dir = std::getenv("VMS_CLIP_DIR");
  ASSERT_NE(dir, nullptr) << "VMS_CLIP_DIR is not set: run tests/clips/make_clips.sh";
  struct Form {
    const char* name;
    recsim::KeyUnitForm form;
    std::vector<int> head;  // the NAL unit types a key unit begins with
  };
  // 7, 8 and 6 are the H.264 NAL types of SPS, PPS and SEI.
  const Form forms[] = {
      {"SPS ahead", {true, false}, {7, 7, 8}},
      {"SEI before the PPS", {false, true}, {7, 6, 8}},
      {"both", {true, true}, {7, 7, 6, 8}},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    const std::vector<ClipUnit> units = CutClip(std::string(dir) + "/cif.h264", 1400, f.form);
    ASSERT_GT(units.size(), 30u);
    Collector c;
    size_t keys = 0;
    for (size_t i = 0; i < units.size(); ++i) {
      const ClipUnit& u = units[i];
      H264Unit out;
      bool completed = false;
      for (const Bytes& p : u.packets) completed = c.Take(p, &out);
      ASSERT_TRUE(completed) << "unit " << i;
      ASSERT_EQ(out.result, H264Result::Unit) << "unit " << i;
      // Units without an SPS are compared byte for byte; units with one are checked by their
      // leading types and their last type, since their packets differ from the clip.
      if (!u.sps) {
        ASSERT_EQ(out.size, u.annexB.size()) << "unit " << i;
        EXPECT_TRUE(std::equal(u.annexB.begin(), u.annexB.end(), c.Unit())) << "unit " << i;
        continue;
      }
      ++keys;
      std::vector<int> types;
      // The output is split again with the simulator's own splitter to read its NAL types in
      // order.
      for (const recsim::NalSpan& n : recsim::SplitNalUnits(c.Unit(), out.size)) types.push_back(n.type);
      ASSERT_GE(types.size(), f.head.size()) << "unit " << i;
      EXPECT_EQ(std::vector<int>(types.begin(), types.begin() + static_cast<long>(f.head.size())), f.head)
          << "unit " << i;
      // The unit must end with an IDR slice.
      EXPECT_EQ(types.back(), vmsproto::kNalIdrSlice) << "unit " << i;
      EXPECT_TRUE(out.keyFrame);
    }
    EXPECT_GE(keys, 2u);
  }
}

}  // namespace
