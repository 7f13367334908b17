// An H.264 clip read from an Annex-B file, split into access units and cut into RTP
// payloads (single NAL unit packets, STAP-A for the parameter sets, FU-A for large units).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace recsim {

// Position of one NAL unit (without its start code) in the clip's bytes.
struct NalSpan {
  size_t offset = 0;
  size_t size = 0;
  uint8_t type = 0;  // low 5 bits of the NAL header
};

struct AccessUnit {
  std::vector<NalSpan> nals;
  bool startsStream = false;             // holds an SPS: a decoder can start here
  std::vector<std::string> rtpPayloads;  // the marker goes on the last one
};

// The NAL units of an Annex-B byte stream (3- or 4-byte start codes; trailing zero bytes
// belong to no unit). Empty units are skipped.
std::vector<NalSpan> SplitNalUnits(const uint8_t* data, size_t size);

// first_mb_in_slice of a coded slice (the unsigned exp-Golomb number that follows the
// NAL header), or -1 when the unit is too short to hold it.
int FirstMbInSlice(const uint8_t* nal, size_t size);

// Groups NAL units into access units: a new unit begins, once the current one holds a
// coded slice, at an access unit delimiter, SEI, SPS, PPS (or types 14 to 18), or at a
// slice whose first_mb_in_slice is 0.
std::vector<AccessUnit> GroupAccessUnits(const uint8_t* data, const std::vector<NalSpan>& nals);

// How key units (those with an SPS) go out, as some cameras send them.
struct KeyUnitForm {
  // The SPS once more, in a STAP-A of its own, before the unit: a receiver rebuilds the
  // unit as SPS, SPS, PPS, IDR.
  bool spsAhead = false;
  // An SEI (a recovery point) between the SPS and the PPS that follows it, within their
  // STAP-A.
  bool seiBeforePps = false;
};

// RTP payloads of one access unit, at most payloadSize bytes each: the parameter sets
// that begin the unit aggregated in one STAP-A when they fit, every other unit that fits
// as a single NAL unit packet, larger ones as FU-A fragments. A key unit takes the form.
std::vector<std::string> PacketizeAccessUnit(const uint8_t* data, const AccessUnit& unit,
                                             size_t payloadSize, const KeyUnitForm& form = {});

class Clip {
 public:
  // Reads and cuts the file. Fails (with *error set) for a missing, empty or oversized
  // file, a file without NAL units, or a clip whose first access unit has no SPS.
  bool Load(const std::string& path, size_t payloadSize, std::string* error,
            const KeyUnitForm& form = {});
  bool Empty() const { return units_.empty(); }
  const std::vector<AccessUnit>& Units() const { return units_; }

 private:
  std::vector<AccessUnit> units_;
};

}  // namespace recsim
