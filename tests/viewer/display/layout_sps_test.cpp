// The pieces of the display that need no threads: split layouts, the reader of sequence
// parameter sets, the snapshot's time stamps, folders and bitmap file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QImage>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "viewer/display/decoder.h"
#include "viewer/display/layout.h"
#include "viewer/display/snapshot.h"

namespace vms {
namespace {

struct Cell {
  int row, column, size;
};

std::vector<Cell> Cells(const std::string& text) {
  std::vector<Cell> cells;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ';')) {
    Cell c{};
    std::sscanf(item.c_str(), "%d,%d,%d", &c.row, &c.column, &c.size);
    cells.push_back(c);
  }
  return cells;
}

// Every split mode: its grid and the cell block of each position, in position order.
// An empty cell list is a regular N x N mode (row-major, one cell each).
struct LayoutCase {
  int mode;
  int grid;
  const char* cells;
};

const LayoutCase kLayouts[] = {
    {1, 1, ""},
    {4, 2, ""},
    {8, 4, "0,0,3;0,3,1;1,3,1;2,3,1;3,0,1;3,1,1;3,2,1;3,3,1"},
    {9, 3, ""},
    {10, 4, "0,0,1;0,1,1;0,2,1;0,3,1;1,0,1;1,1,1;1,2,1;1,3,1;2,0,2;2,2,2"},
    {11, 8, "0,0,3;0,3,3;3,0,3;3,3,3;0,6,2;2,6,2;4,6,2;6,0,2;6,2,2;6,4,2;6,6,2"},
    {13, 4, "1,1,2;0,0,1;0,1,1;0,2,1;0,3,1;1,0,1;1,3,1;2,0,1;2,3,1;3,0,1;3,1,1;3,2,1;3,3,1"},
    {16, 4, ""},
    {20, 10, "0,0,9;0,9,1;1,9,1;2,9,1;3,9,1;4,9,1;5,9,1;6,9,1;7,9,1;8,9,1;9,0,1;9,1,1;9,2,1;9,3,1;9,4,1;9,5,1;9,6,1;"
             "9,7,1;9,8,1;9,9,1"},
    {21, 6, "0,0,4;0,4,1;0,5,1;1,4,1;1,5,1;2,4,1;2,5,1;3,4,1;3,5,1;4,0,1;4,1,1;4,2,1;4,3,1;4,4,1;4,5,1;5,0,1;5,1,1;"
            "5,2,1;5,3,1;5,4,1;5,5,1"},
    {25, 5, ""},
    {28, 10, "0,0,3;0,3,3;0,6,3;3,0,3;3,3,3;3,6,3;6,0,3;6,3,3;6,6,3;0,9,1;1,9,1;2,9,1;3,9,1;4,9,1;5,9,1;6,9,1;7,9,1;"
             "8,9,1;9,0,1;9,1,1;9,2,1;9,3,1;9,4,1;9,5,1;9,6,1;9,7,1;9,8,1;9,9,1"},
    {29, 8, "1,1,6;0,0,1;0,1,1;0,2,1;0,3,1;0,4,1;0,5,1;0,6,1;0,7,1;1,0,1;1,7,1;2,0,1;2,7,1;3,0,1;3,7,1;4,0,1;4,7,1;"
            "5,0,1;5,7,1;6,0,1;6,7,1;7,0,1;7,1,1;7,2,1;7,3,1;7,4,1;7,5,1;7,6,1;7,7,1"},
    {32, 8, "1,1,3;1,4,3;4,1,3;4,4,3;0,0,1;0,1,1;0,2,1;0,3,1;0,4,1;0,5,1;0,6,1;0,7,1;1,0,1;1,7,1;2,0,1;2,7,1;3,0,1;"
            "3,7,1;4,0,1;4,7,1;5,0,1;5,7,1;6,0,1;6,7,1;7,0,1;7,1,1;7,2,1;7,3,1;7,4,1;7,5,1;7,6,1;7,7,1"},
    {36, 6, ""},
    {37, 8, "1,1,2;1,3,2;1,5,2;3,1,2;3,3,2;3,5,2;5,1,2;5,3,2;5,5,2;0,0,1;0,1,1;0,2,1;0,3,1;0,4,1;0,5,1;0,6,1;0,7,1;"
            "1,0,1;1,7,1;2,0,1;2,7,1;3,0,1;3,7,1;4,0,1;4,7,1;5,0,1;5,7,1;6,0,1;6,7,1;7,0,1;7,1,1;7,2,1;7,3,1;7,4,1;"
            "7,5,1;7,6,1;7,7,1"},
    {49, 7, ""},
    {64, 8, ""},
};

TEST(SplitLayout, EveryModePlacesItsPositionsOnItsGrid) {
  const int sizes[][2] = {{1000, 1000}, {1921, 1081}, {800, 600}};
  ASSERT_EQ(std::size(kLayouts), std::size(kSplitModes));
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode);
    EXPECT_TRUE(IsSplitMode(c.mode));
    std::vector<Cell> cells = Cells(c.cells);
    if (cells.empty())
      for (int i = 0; i < c.mode; ++i) cells.push_back({i / c.grid, i % c.grid, 1});
    ASSERT_EQ(static_cast<int>(cells.size()), c.mode);
    for (const auto& wh : sizes) {
      const int cw = wh[0] / c.grid;
      const int ch = wh[1] / c.grid;
      std::vector<int> covered(static_cast<size_t>(c.grid * c.grid), 0);
      for (int i = 0; i < c.mode; ++i) {
        const Cell& k = cells[static_cast<size_t>(i)];
        const RECT r = GetScreenRect(i, c.mode, wh[0], wh[1]);
        EXPECT_EQ(r.left, k.column * cw) << "position " << i;
        EXPECT_EQ(r.top, k.row * ch) << "position " << i;
        EXPECT_EQ(r.right, (k.column + k.size) * cw) << "position " << i;
        EXPECT_EQ(r.bottom, (k.row + k.size) * ch) << "position " << i;
        for (int y = k.row; y < k.row + k.size; ++y)
          for (int x = k.column; x < k.column + k.size; ++x) ++covered[static_cast<size_t>(y * c.grid + x)];
      }
      // The screens of every layout tile the grid: each cell belongs to exactly one.
      for (int n : covered) EXPECT_EQ(n, 1);
      EXPECT_TRUE(RectEmpty(GetScreenRect(c.mode, c.mode, wh[0], wh[1])));
    }
  }
}

TEST(SplitLayout, CellsAreWholePixelsAndTheRestStaysAtTheEdges) {
  EXPECT_EQ(RectWidth(GetScreenRect(0, 16, 1000, 1000)), 250);
  const RECT last9 = GetScreenRect(8, 9, 1000, 1000);
  EXPECT_EQ(last9.right, 999);  // a one-pixel strip at the right and bottom
  EXPECT_EQ(last9.bottom, 999);
  for (int bad : {0, 2, 5, 12, 65, -1}) EXPECT_FALSE(IsSplitMode(bad)) << bad;
  EXPECT_TRUE(RectEmpty(GetScreenRect(0, 5, 1000, 1000)));
  EXPECT_TRUE(RectEmpty(GetScreenRect(-1, 4, 1000, 1000)));
  EXPECT_TRUE(RectEmpty(GetScreenRect(0, 4, -10, 1000)));
}

// ---------------------------------------------------------------------------------------
// Sequence parameter sets, written bit by bit.

class BitWriter {
 public:
  void Bits(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) Bit((v >> i) & 1);
  }
  void Bit(int b) {
    if (m_bit == 0) m_bytes.push_back(0);
    if (b) m_bytes.back() |= static_cast<uint8_t>(0x80 >> m_bit);
    m_bit = (m_bit + 1) % 8;
  }
  void Ue(uint64_t v) {
    const uint64_t x = v + 1;
    int len = 0;
    while ((x >> len) > 1) ++len;
    Bits(0, len);
    Bits(x, len + 1);
  }
  void Se(int64_t v) { Ue(v > 0 ? static_cast<uint64_t>(2 * v - 1) : static_cast<uint64_t>(-2 * v)); }
  std::vector<uint8_t> Done() {
    Bit(1);  // stop bit
    return m_bytes;
  }

 private:
  std::vector<uint8_t> m_bytes;
  int m_bit = 0;
};

struct SpsFields {
  int profile = 77;
  uint64_t id = 0;
  int chroma = 1;
  bool scaling = false;
  std::vector<int64_t> deltas;  // the first list's deltas when scaling
  uint64_t pocType = 0;
  uint64_t widthMbs = 44;  // minus 1 is written
  uint64_t heightUnits = 36;
  bool frameMbsOnly = true;
};

std::vector<uint8_t> MakeSps(const SpsFields& s) {
  BitWriter w;
  w.Bits(0x67, 8);  // header: nal_ref_idc 3, type 7
  w.Bits(static_cast<uint64_t>(s.profile), 8);
  w.Bits(0, 8);  // constraint flags and reserved bits
  w.Bits(30, 8);
  w.Ue(s.id);
  if (s.profile >= 100) {
    w.Ue(static_cast<uint64_t>(s.chroma));
    if (s.chroma == 3) w.Bit(0);
    w.Ue(0);
    w.Ue(0);
    w.Bit(0);
    w.Bit(s.scaling ? 1 : 0);
    if (s.scaling) {
      const int lists = s.chroma == 3 ? 12 : 8;
      for (int i = 0; i < lists; ++i) {
        w.Bit(i == 0 ? 1 : 0);
        if (i == 0)
          for (int64_t d : s.deltas) w.Se(d);
      }
    }
  }
  w.Ue(0);  // log2_max_frame_num_minus4
  w.Ue(s.pocType);
  if (s.pocType == 0) w.Ue(2);
  if (s.pocType == 1) {
    w.Bit(0);
    w.Se(-3);
    w.Se(5);
    w.Ue(2);
    w.Se(1);
    w.Se(-1);
  }
  w.Ue(2);  // reference frames
  w.Bit(0);
  w.Ue(s.widthMbs - 1);
  w.Ue(s.heightUnits - 1);
  w.Bit(s.frameMbsOnly ? 1 : 0);
  return w.Done();
}

struct SpsCase {
  const char* name;
  SpsFields spec;
  int result;
  int width;
  int height;
};

TEST(ParseSps, ReadsThePictureSizeOfEveryForm) {
  SpsFields high;
  high.profile = 100;
  SpsFields scaled = high;
  scaled.scaling = true;
  // 16 deltas whose running scale never reaches zero: the whole list is read.
  scaled.deltas = {2, -1, 3, -2, 1, 1, -3, 8, 2, -1, 1, 1, -2, 3, 1, -1};
  SpsFields scaledDefault = high;
  scaledDefault.scaling = true;
  // -8 brings the next scale to 0 at once: the default list, one delta. Read without its
  // sign it would not end the list, and the size would come from the wrong bits.
  scaledDefault.deltas = {-8};
  SpsFields chroma444 = scaled;
  chroma444.profile = 244;
  chroma444.chroma = 3;
  SpsFields poc1;
  poc1.pocType = 1;
  SpsFields poc2;
  poc2.pocType = 2;
  SpsFields fields;
  fields.frameMbsOnly = false;
  fields.heightUnits = 18;
  SpsFields hd;
  hd.widthMbs = 120;
  hd.heightUnits = 68;
  SpsFields badId;
  badId.id = 32;
  SpsFields badPoc;
  badPoc.pocType = 3;
  SpsFields huge;
  huge.widthMbs = 1u << 20;  // would be 16 million pixels wide
  SpsFields huger;
  huger.heightUnits = uint64_t{1} << 31;

  const SpsCase cases[] = {
      {"main", SpsFields{}, 0, 704, 576},
      {"high without scaling lists", high, 0, 704, 576},
      {"high with a scaling list", scaled, 0, 704, 576},
      {"high with a default list", scaledDefault, 0, 704, 576},
      {"4:4:4 with twelve lists", chroma444, 0, 704, 576},
      {"picture order type 1", poc1, 0, 704, 576},
      {"picture order type 2", poc2, 0, 704, 576},
      {"coded as fields", fields, 0, 704, 576},
      {"1920 x 1088", hd, 0, 1920, 1088},
      {"id of 32", badId, -1, 0, 0},
      {"picture order type 3", badPoc, -1, 0, 0},
      {"too wide", huge, -1, 0, 0},
      {"too high", huger, -1, 0, 0},
  };
  for (const SpsCase& c : cases) {
    const std::vector<uint8_t> nal = MakeSps(c.spec);
    int w = 0;
    int h = 0;
    EXPECT_EQ(ParseSps(nal.data(), nal.size(), &w, &h), c.result) << c.name;
    EXPECT_EQ(w, c.width) << c.name;
    EXPECT_EQ(h, c.height) << c.name;
  }
}

TEST(ParseSps, OtherUnitsAndCutSetsAreHandled) {
  int w = -5;
  int h = -5;
  const uint8_t pps[] = {0x68, 0xEE, 0x3C, 0x80};
  EXPECT_EQ(ParseSps(pps, sizeof pps, &w, &h), 0);
  EXPECT_EQ(w, -5);  // not an SPS: nothing written
  const uint8_t cut[] = {0x67, 0x4D};  // ends inside the profile's bytes, before the id
  EXPECT_EQ(ParseSps(cut, sizeof cut, &w, &h), -1);
  EXPECT_EQ(ParseSps(nullptr, 0, &w, &h), 0);
}

TEST(UnescapeNal, DropsEmulationPreventionBytesButTheLast) {
  const uint8_t in[] = {0x67, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03};
  uint8_t out[32];
  const size_t n = UnescapeNal(in, sizeof in, out, sizeof out);
  const std::vector<uint8_t> expect = {0x67, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03};
  EXPECT_EQ(std::vector<uint8_t>(out, out + n), expect);
  EXPECT_EQ(UnescapeNal(in, sizeof in, out, 3), 3u);  // cut at the room given
}

// Access units: the leading NAL unit, behind any delimiters and SEI, tells a key unit
// (a sequence parameter set) from the others.

std::vector<uint8_t> Unit(const std::vector<std::vector<uint8_t>>& nals, bool longStartCodes = true) {
  std::vector<uint8_t> u;
  for (const auto& n : nals) {
    if (longStartCodes) u.push_back(0);
    u.insert(u.end(), {0, 0, 1});
    u.insert(u.end(), n.begin(), n.end());
  }
  return u;
}

struct LeadCase {
  const char* name;
  std::vector<uint8_t> unit;
  int type;  // of the leading NAL unit, -1 when none is found
};

TEST(FindLeadingNal, KeyUnitsAreFoundBehindDelimitersAndSei) {
  const std::vector<uint8_t> aud = {0x09, 0xF0};
  const std::vector<uint8_t> sei = {0x06, 0x05, 0x02, 0x00, 0x00, 0x03, 0x01, 0x80};  // with an escaped 00 00
  const std::vector<uint8_t> sps = {0x67, 0x42, 0xC0, 0x1E, 0xD9, 0x01, 0x60, 0x96};
  const std::vector<uint8_t> pps = {0x68, 0xCE, 0x3C, 0x80};
  const std::vector<uint8_t> slice = {0x41, 0x9A, 0x22};
  const std::vector<uint8_t> unreferenced = {0x01, 0x9E, 0x11};
  std::vector<uint8_t> bigSei(1000, 0x55);
  bigSei[0] = 0x06;
  std::vector<uint8_t> hugeSei(5000, 0x55);
  hugeSei[0] = 0x06;
  std::vector<std::vector<uint8_t>> eightDelimiters(8, aud);
  eightDelimiters.push_back(sps);
  std::vector<std::vector<uint8_t>> nineDelimiters(9, aud);
  nineDelimiters.push_back(sps);
  std::vector<uint8_t> cutAfterDelimiter = Unit({aud});
  cutAfterDelimiter.insert(cutAfterDelimiter.end(), {0, 0, 0, 1});

  const LeadCase cases[] = {
      {"SPS first", Unit({sps, pps, slice}), 7},
      {"SPS first behind short start codes", Unit({sps, pps, slice}, false), 7},
      {"AUD, SPS", Unit({aud, sps, pps, slice}), 7},
      {"SEI, SEI, SPS", Unit({sei, sei, sps, pps, slice}), 7},
      {"AUD, SEI, SPS", Unit({aud, sei, sps, pps, slice}), 7},
      {"AUD, SEI, SPS behind short start codes", Unit({aud, sei, sps, pps}, false), 7},
      {"a long SEI, SPS", Unit({bigSei, sps, pps}), 7},
      {"eight delimiters, SPS", Unit(eightDelimiters), 7},
      {"AUD then a slice only", Unit({aud, slice}), 1},
      {"AUD then a slice no picture refers to", Unit({aud, unreferenced}), 1},
      {"a slice alone", Unit({slice}), 1},
      {"nine delimiters before the SPS", Unit(nineDelimiters), -1},
      {"an SEI longer than the bound before the SPS", Unit({hugeSei, sps, pps}), -1},
      {"cut after the delimiter's start code", cutAfterDelimiter, -1},
      {"cut inside the delimiter", {0, 0, 0, 1, 0x09}, -1},
      {"AUD and SEI only", Unit({aud, sei}), -1},
      {"a start code alone", {0, 0, 0, 1}, -1},
      {"shorter than a start code", {0, 0, 1}, -1},
      {"no start code first", {0x67, 0x42, 0, 0, 0, 1, 0x67}, -1},
      {"empty", {}, -1},
  };
  for (const LeadCase& c : cases) {
    const int lead = FindLeadingNal(c.unit.data(), c.unit.size());
    if (c.type < 0) {
      EXPECT_EQ(lead, -1) << c.name;
      continue;
    }
    ASSERT_GE(lead, 3) << c.name;
    ASSERT_LT(static_cast<size_t>(lead), c.unit.size()) << c.name;
    EXPECT_EQ(c.unit[static_cast<size_t>(lead)] & 0x1F, c.type) << c.name;
    EXPECT_EQ(c.unit[static_cast<size_t>(lead) - 1], 1) << c.name;  // right behind a start code
  }
  // The header byte itself tells an unreferenced slice.
  const std::vector<uint8_t> u = Unit({aud, unreferenced});
  EXPECT_EQ(u[static_cast<size_t>(FindLeadingNal(u.data(), u.size()))], 0x01);
  EXPECT_EQ(FindLeadingNal(nullptr, 16), -1);
}

// The key unit shapes recorders send. A unit starts decoding when its picture parameter set
// comes within its head, whatever lies between it and the SPS: cameras repeat the SPS (a
// STAP-A of its own before the key unit) or put SEI there. Without a PPS in the head (an
// SPS alone, or one whose PPS lies past the bound) the unit cannot open a decoder: it is
// dropped and the screen waits for the next key unit.
struct SpsEndCase {
  const char* name;
  std::vector<uint8_t> unit;
  int spsEnd;  // -1: the unit cannot start decoding
};

TEST(FindSpsEnd, ThePictureParameterSetIsLookedForInTheUnitsHead) {
  const std::vector<uint8_t> aud = {0x09, 0xF0};
  const std::vector<uint8_t> sei = {0x06, 0x06, 0x01, 0xC4, 0x80};  // a recovery point
  const std::vector<uint8_t> sps = {0x67, 0x42, 0xC0, 0x1E, 0xD9, 0x01, 0x60, 0x96};
  const std::vector<uint8_t> otherSps = {0x67, 0x4D, 0x40, 0x1E, 0xE8, 0x0B, 0x04, 0xB2};
  const std::vector<uint8_t> pps = {0x68, 0xCE, 0x3C, 0x80};
  const std::vector<uint8_t> idr = {0x65, 0x88, 0x84, 0x00};
  // An SEI of n bytes whose bytes make no start code.
  auto filler = [](size_t n) {
    std::vector<uint8_t> f(n, 0x55);
    f[0] = 0x06;
    return f;
  };
  // After a four-byte start code and the SPS (12 bytes) and the SEI's start code, 112
  // bytes of SEI put the PPS's start code at byte 128 (113: at 129); with three-byte
  // start codes 114 and 115.
  const SpsEndCase cases[] = {
      {"SPS, PPS, IDR", Unit({sps, pps, idr}), 12},
      {"SPS, SPS, PPS, IDR (the SPS repeated in a STAP-A before the key unit)", Unit({sps, sps, pps, idr}), 12},
      {"SPS, another SPS, PPS, IDR", Unit({sps, otherSps, pps, idr}), 12},
      {"SPS, SEI, PPS, IDR", Unit({sps, sei, pps, idr}), 12},
      {"AUD, SPS, PPS, IDR", Unit({aud, sps, pps, idr}), 18},
      {"AUD, SPS, PPS behind short start codes", Unit({aud, sps, pps}, false), 16},
      {"the PPS's start code at byte 128", Unit({sps, filler(112), pps, idr}), 12},
      {"the PPS's short start code at byte 128", Unit({sps, filler(114), pps, idr}, false), 11},
      {"SPS alone", Unit({sps}), -1},
      {"SPS and IDR without a PPS", Unit({sps, idr}), -1},
      {"SPS, SEI, IDR", Unit({sps, sei, idr}), -1},
      {"the PPS's start code at byte 129", Unit({sps, filler(113), pps, idr}), -1},
      {"the PPS's short start code at byte 129", Unit({sps, filler(115), pps, idr}, false), -1},
      {"the PPS's header byte cut off", [&] {
         std::vector<uint8_t> u = Unit({sps});
         u.insert(u.end(), {0, 0, 0, 1});
         return u;
       }(), -1},
  };
  for (const SpsEndCase& c : cases) {
    const int lead = FindLeadingNal(c.unit.data(), c.unit.size());
    ASSERT_GE(lead, 0) << c.name;
    const int end = FindSpsEnd(c.unit.data(), c.unit.size(), static_cast<size_t>(lead));
    EXPECT_EQ(end, c.spsEnd) << c.name;
    if (end < 0 || c.spsEnd < 0) continue;
    // Exactly the first SPS.
    EXPECT_EQ(std::vector<uint8_t>(c.unit.begin() + lead, c.unit.begin() + end), sps) << c.name;
  }
  EXPECT_EQ(FindSpsEnd(nullptr, 16, 4), -1);
  const std::vector<uint8_t> u = Unit({sps, pps});
  EXPECT_EQ(FindSpsEnd(u.data(), u.size(), u.size()), -1);
}

// The decoders' log lets a few lines through per window and tells how many it held back
// with the next line it lets through.
TEST(LogRateLimit, AFewLinesPerWindowAndTheCountOfTheOthersWithTheNext) {
  struct Step {
    int64_t ms;
    bool taken;
    int64_t heldBack;  // told with a taken line
  };
  const Step steps[] = {
      {1000, true, 0},  {1001, true, 0},  {1500, true, 0},   // the burst of 3
      {1600, false, 0}, {10999, false, 0},                  // held back to the window's end
      {11000, true, 2}, {11001, true, 0}, {11002, true, 0},  // a new window, the count told once
      {11003, false, 0},
      {40000, true, 1},                                     // after a quiet spell
      {39000, true, 0},                                     // the clock going back starts a window
  };
  LogRateLimit limit(3, 10000);
  for (const Step& s : steps) {
    int64_t heldBack = -1;
    EXPECT_EQ(limit.Take(s.ms, &heldBack), s.taken) << s.ms;
    if (s.taken) {
      EXPECT_EQ(heldBack, s.heldBack) << s.ms;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Snapshot pieces

TEST(SnapshotTime, FormatsAndDaylightSaving) {
  const int32_t t = 1342528496;  // 2012-07-17 12:34:56
  struct Case {
    int format;
    int dls;
    const char* text;
  } cases[] = {
      {0, 0, "2012-07-17    12:34:56"}, {1, 0, "07-17-2012    12:34:56"}, {2, 0, "17-07-2012    12:34:56"},
      {3, 0, "2012/07/17    12:34:56"}, {4, 0, "07/17/2012    12:34:56"}, {5, 0, "17/07/2012    12:34:56"},
      {0, 1, "2012-07-17    13:34:56"}, {0, 2, "2012-07-17    12':34:56"}, {6, 0, ""},
      {-1, 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SnapshotTimeText(t, c.dls, c.format), c.text) << c.format << "/" << c.dls;
  const SnapshotTime epoch = TimeToSystemTime(0);
  EXPECT_EQ(epoch.year, 1970);
  EXPECT_EQ(epoch.month, 1);
  EXPECT_EQ(epoch.day, 1);
  const SnapshotTime before = TimeToSystemTime(-1);
  EXPECT_EQ(before.year, 1969);
  EXPECT_EQ(before.second, 59);
}

TEST(SnapshotFolders, TheChainIsMadeButNotTheLastPart) {
  const std::filesystem::path base = std::filesystem::temp_directory_path() / ("vms-dirs-" + std::to_string(getpid()));
  std::filesystem::remove_all(base);
  CreateDirectories((base / "a" / "b" / "shot.bmp").string());
  EXPECT_TRUE(std::filesystem::is_directory(base / "a" / "b"));
  EXPECT_FALSE(std::filesystem::exists(base / "a" / "b" / "shot.bmp"));
  CreateDirectories(base.string() + "/c\\d\\e");  // both separators count
  EXPECT_TRUE(std::filesystem::is_directory(base.string() + "/c\\d"));
  std::filesystem::remove_all(base);
}

TEST(SnapshotBitmap, HeadersAndBottomUpRows) {
  QImage img(3, 2, QImage::Format_RGB32);
  img.setPixel(0, 0, qRgb(10, 20, 30));
  img.setPixel(2, 1, qRgb(200, 100, 50));
  const std::vector<uint8_t> bmp = EncodeBmp(img);
  ASSERT_EQ(bmp.size(), 54u + 3 * 2 * 4);
  auto le32 = [&](size_t at) {
    return static_cast<uint32_t>(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | static_cast<uint32_t>(bmp[at + 3]) << 24);
  };
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(le32(2), bmp.size());
  EXPECT_EQ(le32(10), 54u);
  EXPECT_EQ(le32(14), 40u);
  EXPECT_EQ(le32(18), 3u);
  EXPECT_EQ(le32(22), 2u);
  EXPECT_EQ(bmp[28], 32);
  EXPECT_EQ(le32(30), 0u);
  EXPECT_EQ(le32(34), 24u);
  // The last row of the image comes first.
  EXPECT_EQ(bmp[54 + 8], 50);   // (2, 1): blue
  EXPECT_EQ(bmp[54 + 10], 200);  // red
  EXPECT_EQ(bmp[54 + 12], 30);  // (0, 0) begins the second row
  QImage back;
  ASSERT_TRUE(back.loadFromData(bmp.data(), static_cast<int>(bmp.size()), "BMP"));
  EXPECT_EQ(back.pixel(0, 0) & 0xFFFFFF, qRgb(10, 20, 30) & 0xFFFFFFu);
  EXPECT_EQ(back.pixel(2, 1) & 0xFFFFFF, qRgb(200, 100, 50) & 0xFFFFFFu);
}

}  // namespace
}  // namespace vms
