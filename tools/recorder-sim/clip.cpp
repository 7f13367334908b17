// H.264 clip reading and RTP payload cutting.
#include "tools/recorder-sim/clip.h"

#include <cstdio>

namespace recsim {

namespace {

// Clips are capped at 256 MiB; Load refuses a larger file rather than cutting it short.
constexpr size_t kMaxClipSize = 256u << 20;

// Reads bits of a NAL unit's payload, skipping emulation prevention bytes (00 00 03).
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // -1 at the end of the data.
  int Bit() {
    // A new byte is fetched only after all 8 bits of the previous one are used. Bits come out most
    // significant first.
    if (bit_ == 0) {
      if (pos_ >= size_) return -1;
      // After two zero bytes, a 03 byte is an emulation prevention byte. It is dropped and the
      // zero count restarts, so 00 00 03 01 reads as 00 00 01.
      if (zeros_ >= 2 && data_[pos_] == 3) {
        zeros_ = 0;
        if (++pos_ >= size_) return -1;
      }
      current_ = data_[pos_];
      zeros_ = current_ == 0 ? zeros_ + 1 : 0;
      ++pos_;
      bit_ = 8;
    }
    --bit_;
    return (current_ >> bit_) & 1;
  }

  // Unsigned exp-Golomb; -1 when the data ends or the number is beyond 31 bits.
  long Ue() {
    // Counts zero bits up to the first 1, then reads that many more bits: 1 is 0, 010 is 1, 011 is
    // 2, 00100 is 3. More than 30 zeros is refused, which keeps the result below 2^31.
    int zeros = 0;
    for (;;) {
      const int b = Bit();
      if (b < 0) return -1;
      if (b == 1) break;
      if (++zeros > 30) return -1;
    }
    long value = 0;
    for (int i = 0; i < zeros; ++i) {
      const int b = Bit();
      if (b < 0) return -1;
      value = value << 1 | b;
    }
    return (1L << zeros) - 1 + value;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  int bit_ = 0;
  uint8_t current_ = 0;
  int zeros_ = 0;
};

bool IsSlice(uint8_t type) { return type >= 1 && type <= 5; }

// NAL types that open a new access unit, but only once the current unit already holds a slice.
bool BeginsAccessUnit(uint8_t type) {
  return type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18);
}

// SEI with one recovery point message: recovery_frame_cnt 0, exact match, no broken link.
constexpr uint8_t kRecoveryPointSei[] = {0x06, 0x06, 0x01, 0xC4, 0x80};

void AppendNal(std::string* out, const uint8_t* nal, size_t size) {
  out->append(reinterpret_cast<const char*>(nal), size);
}

}  // namespace

std::vector<NalSpan> SplitNalUnits(const uint8_t* data, size_t size) {
  std::vector<NalSpan> nals;
  size_t start = 0;  // first byte of the current unit
  // Bytes before the first start code belong to no unit, because inUnit is still false the first
  // time finish runs.
  bool inUnit = false;  // a start code has been seen
  auto finish = [&](size_t end) {  // end: first byte of the next start code
    while (end > start && data[end - 1] == 0) --end;  // trailing zero bytes
    if (inUnit && end > start) nals.push_back({start, end - start, static_cast<uint8_t>(data[start] & 0x1F)});
  };
  for (size_t i = 0; i + 2 < size;) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      finish(i);
      start = i + 3;
      inUnit = true;
      i += 3;
    } else {
      ++i;
    }
  }
  if (inUnit) finish(size);
  return nals;
}

int FirstMbInSlice(const uint8_t* nal, size_t size) {
  if (size < 2) return -1;
  // The reader skips the one-byte NAL header, because first_mb_in_slice is the first number of the
  // slice header.
  BitReader reader(nal + 1, size - 1);
  const long value = reader.Ue();
  return value < 0 || value > 0x7FFFFFFF ? -1 : static_cast<int>(value);
}

std::vector<AccessUnit> GroupAccessUnits(const uint8_t* data, const std::vector<NalSpan>& nals) {
  std::vector<AccessUnit> units;
  AccessUnit current;
  bool hasSlice = false;
  for (const NalSpan& nal : nals) {
    bool begins = false;
    if (hasSlice) {
      if (BeginsAccessUnit(nal.type)) {
        begins = true;
      } else if (IsSlice(nal.type) && nal.type != 3 && nal.type != 4) {
        begins = FirstMbInSlice(data + nal.offset, nal.size) == 0;
      }
    }
    // A unit is closed only after it holds a slice, so parameter sets and SEI that come before the
    // first slice stay in that slice's unit.
    if (begins) {
      units.push_back(std::move(current));
      current = AccessUnit{};
      hasSlice = false;
    }
    current.nals.push_back(nal);
    // Load requires the first unit to carry this flag.
    if (nal.type == 7) current.startsStream = true;
    if (IsSlice(nal.type)) hasSlice = true;
  }
  if (!current.nals.empty()) units.push_back(std::move(current));
  return units;
}

std::vector<std::string> PacketizeAccessUnit(const uint8_t* data, const AccessUnit& unit,
                                             size_t payloadSize, const KeyUnitForm& form) {
  std::vector<std::string> payloads;
  size_t i = 0;
  const bool key = unit.startsStream;

  // A STAP-A: its header byte (the highest NRI of its units, type 24), then size and unit
  // for each.
  auto stap = [](const std::vector<std::string_view>& nals) {
    std::string out(1, '\0');
    uint8_t nri = 0;
    for (std::string_view nal : nals) {
      const uint8_t header = static_cast<uint8_t>(nal[0]);
      // NRI is bits 5 and 6 of the NAL header; the STAP-A header takes the largest NRI among its
      // units.
      if ((header & 0x60) > nri) nri = header & 0x60;
      // Each unit's size goes out as two big-endian bytes.
      out += static_cast<char>(nal.size() >> 8);
      out += static_cast<char>(nal.size() & 0xFF);
      out.append(nal);
    }
    out[0] = static_cast<char>(nri | 24);
    return out;
  };
  auto view = [data](const NalSpan& nal) {
    return std::string_view(reinterpret_cast<const char*>(data + nal.offset), nal.size);
  };

  // The 3 bytes of overhead are the STAP-A header byte and one two-byte size.
  if (key && form.spsAhead && !unit.nals.empty() && unit.nals[0].type == 7 &&
      3 + unit.nals[0].size <= payloadSize) {
    payloads.push_back(stap({view(unit.nals[0])}));
  }

  // Leading parameter sets in one STAP-A, with the SEI of the form after the SPS.
  const std::string_view sei(reinterpret_cast<const char*>(kRecoveryPointSei), sizeof kRecoveryPointSei);
  size_t stapEnd = 0;
  size_t stapSize = 1;
  std::vector<std::string_view> aggregated;
  // stapSize starts at 1 for the STAP-A header byte, and each unit adds 2 size bytes plus its own
  // length. Aggregation stops at the first unit that is neither SPS nor PPS, or that would
  // overflow payloadSize.
  while (stapEnd < unit.nals.size() &&
         (unit.nals[stapEnd].type == 7 || unit.nals[stapEnd].type == 8) &&
         stapSize + 2 + unit.nals[stapEnd].size <= payloadSize) {
    const NalSpan& nal = unit.nals[stapEnd];
    stapSize += 2 + nal.size;
    aggregated.push_back(view(nal));
    ++stapEnd;
    const bool ppsNext = stapEnd < unit.nals.size() && unit.nals[stapEnd].type == 8;
    if (key && form.seiBeforePps && nal.type == 7 && ppsNext && stapSize + 2 + sei.size() <= payloadSize) {
      stapSize += 2 + sei.size();
      aggregated.push_back(sei);
    }
  }
  // A lone parameter set is not wrapped: i stays 0, and the set goes out below as a single NAL
  // unit packet.
  if (aggregated.size() >= 2) {
    payloads.push_back(stap(aggregated));
    i = stapEnd;
  }

  for (; i < unit.nals.size(); ++i) {
    const NalSpan& nal = unit.nals[i];
    const uint8_t* p = data + nal.offset;
    if (nal.size <= payloadSize) {
      payloads.emplace_back(reinterpret_cast<const char*>(p), nal.size);
      continue;
    }
    // FU-A: indicator (F and NRI of the unit, type 28), FU header (S, E, type), fragment.
    const uint8_t indicator = static_cast<uint8_t>((p[0] & 0xE0) | 28);
    // Each fragment holds 2 FU bytes and up to payloadSize - 2 bytes of the unit, counted from pos
    // 1 so the header byte is left out. A 2500-byte unit at payloadSize 1200 gives fragments of
    // 1198, 1198 and 103 bytes.
    const size_t chunk = payloadSize - 2;
    for (size_t pos = 1; pos < nal.size; pos += chunk) {
      const size_t n = nal.size - pos < chunk ? nal.size - pos : chunk;
      uint8_t fu = nal.type;
      // The unit exceeds payloadSize, so it always yields at least two fragments and the S and E
      // bits never fall on the same one.
      if (pos == 1) fu |= 0x80;
      if (pos + n == nal.size) fu |= 0x40;
      std::string packet;
      packet += static_cast<char>(indicator);
      packet += static_cast<char>(fu);
      AppendNal(&packet, p + pos, n);
      payloads.push_back(std::move(packet));
    }
  }
  return payloads;
}

bool Clip::Load(const std::string& path, size_t payloadSize, std::string* error, const KeyUnitForm& form) {
  // Cleared first, so a failed load leaves the clip empty.
  units_.clear();
  std::vector<uint8_t> bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = "cannot open the clip " + path;
    return false;
  }
  uint8_t buffer[65536];
  bool tooLarge = false;
  for (;;) {
    const size_t n = std::fread(buffer, 1, sizeof(buffer), file);
    // fread returns 0 both at end of file and on error; ferror below tells the two apart.
    if (n == 0) break;
    if (bytes.size() + n > kMaxClipSize) {
      tooLarge = true;
      break;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  const bool readError = std::ferror(file) != 0;
  std::fclose(file);
  if (readError || tooLarge) {
    *error = readError ? "cannot read the clip " + path : "the clip " + path + " is over 256 MB";
    return false;
  }

  // The payloads are copies: the file's bytes are not kept.
  const std::vector<NalSpan> nals = SplitNalUnits(bytes.data(), bytes.size());
  std::vector<AccessUnit> units = GroupAccessUnits(bytes.data(), nals);
  if (units.empty()) {
    *error = "the clip " + path + " holds no H.264 NAL units";
    return false;
  }
  if (!units.front().startsStream) {
    *error = "the clip " + path + " does not begin with a sequence parameter set";
    return false;
  }
  for (AccessUnit& unit : units) {
    unit.rtpPayloads = PacketizeAccessUnit(bytes.data(), unit, payloadSize, form);
  }
  units_ = std::move(units);
  return true;
}

}  // namespace recsim
