/*
 * Reads bitmap files into BitmapImage, turns them into packed DIBs, and converts packed DIBs to
 * rows of red, green, blue, checking every header field against the bytes given before anything is
 * copied. ReadBitmapFile stores the rows bottom-up whatever the file's order, and always with a
 * colour table of the full size. BitmapToPackedDib lays that out as a 40-byte header, the table
 * and the rows. DibRowsToRgb checks the header through PackedDibSize, then reads the same layout
 * back. All three use DibRowBytes, so their row lengths agree.
 */
#include "client/core/util/bitmap_dib.h"

#include <cstring>

namespace {

// BITMAPFILEHEADER: "BM", the file size, reserved bytes, and at offset 10 the offset of the
// pixels.
constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kBiRgb = 0;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Only these depths are read; any other fails as "Invalid bitmap bit count" or gives a row length
// of 0.
bool KnownBitCount(uint16_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// 2, 16 or 256 entries for 1, 4 or 8 bits; depths above 8 carry no table, so 0.
size_t TableEntries(uint16_t bits) { return bits <= 8 ? (size_t{1} << bits) : 0; }

// Sets *error only when the caller asked for it, and returns false, so a failure check can return
// this directly.
bool Fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

// A 5-bit channel to 8 bits: 0 stays 0, 31 becomes 255, the rest 8 x v + 8.
uint8_t Expand5(unsigned v) {
  if (v == 0) return 0;
  if (v >= 31) return 255;
  return static_cast<uint8_t>(8 * v + 8);
}

}  // namespace

// Rounds the row's bits up to whole 32-bit words. Example: width 5 at 24 bits is 120 bits, (120 +
// 31) / 32 = 4 words, so 16 bytes; width 10 at 1 bit gives 1 word, so 4 bytes.
size_t DibRowBytes(int32_t width, uint16_t bitCount) {
  if (width <= 0 || width > kMaxBitmapSide || !KnownBitCount(bitCount)) return 0;
  const uint64_t bits = static_cast<uint64_t>(width) * bitCount;
  return static_cast<size_t>(((bits + 31) / 32) * 4);
}

bool ReadBitmapFile(const uint8_t* data, size_t size, BitmapImage* image, std::string* error) {
  // 14 + 40 = 54 bytes at least, so both headers can be read before their fields are trusted.
  if (data == nullptr || size < kFileHeaderSize + kBitmapInfoHeaderSize) return Fail(error, "File too short");
  if (size > kMaxBitmapFileBytes) return Fail(error, "File too large");
  if (data[0] != 'B' || data[1] != 'M') return Fail(error, "Not a bitmap file");
  // Checked against the table and the file size further down, before it is used.
  const uint32_t pixelOffset = Le32(data + 10);
  const uint8_t* info = data + kFileHeaderSize;
  const uint32_t infoSize = Le32(info);
  // The information header and its later versions (52, 56, 108, 124 bytes); not the old
  // 12-byte core header.
  if (infoSize < kBitmapInfoHeaderSize || infoSize > 124 || infoSize > size - kFileHeaderSize)
    return Fail(error, "Bad information header");
  const int32_t width = static_cast<int32_t>(Le32(info + 4));
  const int32_t rawHeight = static_cast<int32_t>(Le32(info + 8));
  const uint16_t planes = Le16(info + 12);
  const uint16_t bits = Le16(info + 14);
  const uint32_t compression = Le32(info + 16);
  const uint32_t coloursUsed = Le32(info + 32);
  // A negative height marks a top-down bitmap, so the bound is checked on both sides of 0.
  if (width <= 0 || width > kMaxBitmapSide || rawHeight == 0 || rawHeight < -kMaxBitmapSide ||
      rawHeight > kMaxBitmapSide)
    return Fail(error, "Bad bitmap size");
  if (planes != 1 || !KnownBitCount(bits)) return Fail(error, "Invalid bitmap bit count");
  if (compression != kBiRgb) return Fail(error, "Compressed bitmaps are not read");
  const bool topDown = rawHeight < 0;
  const int32_t height = topDown ? -rawHeight : rawHeight;

  // The colour table follows the information header and ends before the pixels.
  const size_t maxEntries = TableEntries(bits);
  // A count of 0 in the file means a full table; depths above 8 take none, whatever the file says.
  // Example: 8 bits with 16 colours used copies 16 entries, and the other 240 stay black.
  const size_t given = maxEntries == 0 ? 0 : (coloursUsed == 0 ? maxEntries : coloursUsed);
  if (given > maxEntries) return Fail(error, "Bad colour table");
  const size_t tableStart = kFileHeaderSize + infoSize;
  // The table must fit in the file, and the pixels must start after it. The subtraction cannot
  // wrap because infoSize was bounded by size - 14.
  if (given * 4 > size - tableStart || pixelOffset < tableStart + given * 4) return Fail(error, "Bad colour table");

  const size_t rowBytes = DibRowBytes(width, bits);
  const uint64_t pixelBytes = static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(height);
  // pixelOffset is compared with size first, so that size - pixelOffset cannot wrap.
  if (pixelOffset > size || pixelBytes > size - pixelOffset) return Fail(error, "Bitmap rows cut short");

  BitmapImage out;
  out.width = width;
  out.height = height;
  out.bitCount = bits;
  out.colourTable.assign(maxEntries * 4, 0);
  if (given > 0) std::memcpy(out.colourTable.data(), data + tableStart, given * 4);
  // The fourth byte of each entry is reserved, so it is zeroed whatever the file held.
  for (size_t i = 0; i < maxEntries; ++i) out.colourTable[i * 4 + 3] = 0;
  out.rows.resize(static_cast<size_t>(pixelBytes));
  const uint8_t* pixels = data + pixelOffset;
  if (!topDown) {
    std::memcpy(out.rows.data(), pixels, out.rows.size());
  } else {
    // Flips the rows into bottom-up order. Example: with height 3, output row 0 takes source row
    // 2.
    for (int32_t r = 0; r < height; ++r)
      std::memcpy(out.rows.data() + static_cast<size_t>(r) * rowBytes,
                  pixels + static_cast<size_t>(height - 1 - r) * rowBytes, rowBytes);
  }
  *image = std::move(out);
  return true;
}

// Writes the image back with a positive height, because ReadBitmapFile always stores the rows
// bottom-up.
std::vector<uint8_t> BitmapToPackedDib(const BitmapImage& image) {
  const size_t rowBytes = DibRowBytes(image.width, image.bitCount);
  if (rowBytes == 0 || image.height <= 0 || image.height > kMaxBitmapSide) return {};
  const size_t table = TableEntries(image.bitCount) * 4;
  const size_t pixelBytes = rowBytes * static_cast<size_t>(image.height);
  // The table must be of the full size, as DibRowsToRgb expects one of 2^bits entries after the
  // header.
  if (image.colourTable.size() != table || image.rows.size() != pixelBytes) return {};
  std::vector<uint8_t> dib(kBitmapInfoHeaderSize + table + pixelBytes, 0);
  uint8_t* h = dib.data();
  PutLe32(h, kBitmapInfoHeaderSize);
  PutLe32(h + 4, static_cast<uint32_t>(image.width));
  PutLe32(h + 8, static_cast<uint32_t>(image.height));
  PutLe16(h + 12, 1);
  PutLe16(h + 14, image.bitCount);
  PutLe32(h + 16, kBiRgb);
  // The size of the pixel data: the padded rows times the height.
  PutLe32(h + 20, static_cast<uint32_t>(pixelBytes));
  if (table > 0) std::memcpy(h + kBitmapInfoHeaderSize, image.colourTable.data(), table);
  std::memcpy(h + kBitmapInfoHeaderSize + table, image.rows.data(), pixelBytes);
  return dib;
}

bool PackedDibSize(const uint8_t* dib, size_t dibSize, int32_t* width, int32_t* height) {
  if (dib == nullptr || dibSize < kBitmapInfoHeaderSize) return false;
  const uint16_t headerSize = Le16(dib);  // its 16-bit size field
  const int32_t w = static_cast<int32_t>(Le32(dib + 4));
  const int32_t h = static_cast<int32_t>(Le32(dib + 8));
  if (headerSize < kBitmapInfoHeaderSize || headerSize > dibSize) return false;
  // A negative height, which would mean a top-down DIB, is refused.
  if (w <= 0 || w > kMaxBitmapSide || h <= 0 || h > kMaxBitmapSide) return false;
  *width = w;
  *height = h;
  return true;
}

bool DibRowsToRgb(uint8_t* const* rows, const uint8_t* dib, size_t dibSize, int rowBytes, std::string* error) {
  int32_t width = 0, height = 0;
  if (rows == nullptr || rowBytes <= 0 || !PackedDibSize(dib, dibSize, &width, &height))
    return Fail(error, "Invalid input data");
  const uint16_t bits = Le16(dib + 14);
  if (!KnownBitCount(bits)) return Fail(error, "Invalid bitmap bit count");
  // Each output row must hold 3 bytes per pixel.
  if (static_cast<int64_t>(rowBytes) < static_cast<int64_t>(width) * 3) return Fail(error, "Invalid input data");
  const size_t headerSize = Le16(dib);
  // Assumes a table of the full size, the layout BitmapToPackedDib writes.
  const size_t table = TableEntries(bits) * 4;
  const size_t stride = DibRowBytes(width, bits);
  // Worked in 64 bits, so that a header that claims too much fails here and does not wrap.
  const uint64_t need = headerSize + table + static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
  if (need > dibSize) return Fail(error, "Invalid input data");
  const uint8_t* colours = dib + headerSize;
  const uint8_t* pixels = colours + table;

  // Table entries are stored blue, green, red; the output wants red, green, blue.
  auto fromTable = [colours](unsigned index, uint8_t* out) {
    const uint8_t* c = colours + static_cast<size_t>(index) * 4;  // index < 2^bits: inside the table
    out[0] = c[2];
    out[1] = c[1];
    out[2] = c[0];
  };
  for (int32_t r = 0; r < height; ++r) {
    // The DIB holds the bottom row first and the output wants the top row first, so output row r
    // reads source row height - 1 - r.
    const uint8_t* in = pixels + static_cast<size_t>(height - 1 - r) * stride;
    uint8_t* out = rows[r];
    for (int32_t x = 0; x < width; ++x, out += 3) {
      switch (bits) {
        case 1:
          // The leftmost pixel is the high bit. Example: x = 10 is bit 5 of byte 1.
          fromTable((in[x / 8] >> (7 - x % 8)) & 1u, out);
          break;
        case 4:
          // Even pixels sit in the high nibble. Example: x = 3 is the low nibble of byte 1.
          fromTable((x % 2 == 0 ? in[x / 2] >> 4 : in[x / 2]) & 0x0Fu, out);
          break;
        case 8:
          fromTable(in[x], out);
          break;
        case 16: {
          const unsigned v = Le16(in + static_cast<size_t>(x) * 2);
          // Five bits each for red, green and blue, highest first, with the top bit ignored.
          // Example: 0x7FFF gives 255, 255, 255.
          out[0] = Expand5((v >> 10) & 0x1F);
          out[1] = Expand5((v >> 5) & 0x1F);
          out[2] = Expand5(v & 0x1F);
          break;
        }
        case 24:
        case 32: {
          const uint8_t* p = in + static_cast<size_t>(x) * (bits / 8);
          out[0] = p[2];
          out[1] = p[1];
          out[2] = p[0];
          break;
        }
      }
    }
  }
  return true;
}
