// The snapshot's bitmap reader: the bytes as a BMP file, and the bytes as the fields and
// pixels of a file whose headers are mostly right (so that the run reaches the colour table
// and the rows); then the packed DIB and its rows as RGB, as the JPEG writer takes them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/core/util/bitmap_dib.h"

namespace {

void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

void ReadAndConvert(const uint8_t* data, size_t size, size_t cutSeed) {
  BitmapImage image;
  std::string error;
  if (!ReadBitmapFile(data, size, &image, &error)) return;
  const std::vector<uint8_t> dib = BitmapToPackedDib(image);
  if (dib.empty()) __builtin_trap();  // a bitmap the reader took always packs
  const size_t rowBytes = static_cast<size_t>(image.width) * 3;
  std::vector<uint8_t> rgb(rowBytes * static_cast<size_t>(image.height));
  std::vector<uint8_t*> rows(static_cast<size_t>(image.height));
  for (size_t r = 0; r < rows.size(); ++r) rows[r] = rgb.data() + r * rowBytes;
  if (!DibRowsToRgb(rows.data(), dib.data(), dib.size(), static_cast<int>(rowBytes), &error)) __builtin_trap();
  // The DIB is read as hostile too: cut anywhere, it is refused, never overread.
  DibRowsToRgb(rows.data(), dib.data(), cutSeed % (dib.size() + 1), static_cast<int>(rowBytes), &error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadAndConvert(data, size, size);
  if (size < 8) return 0;
  // Fields from the first bytes: width, height (both signs), bit count (some invalid),
  // colours used, pixel offset slack, information header size; the rest is the body.
  static const uint16_t kBits[] = {1, 4, 8, 16, 24, 32, 2, 0};
  const int32_t width = 1 + data[0] % 40;
  const int32_t height = static_cast<int32_t>(data[1] % 40) - 20;
  const uint16_t bits = kBits[data[2] % 8];
  const uint32_t used = data[3] < 250 ? data[3] : 0xFFFFFF00u + data[3];
  const uint32_t infoSize = data[5] % 2 == 0 ? 40 : (data[5] % 4 == 1 ? 124 : data[5]);
  std::vector<uint8_t> f(14 + 40 + (size - 8), 0);
  f[0] = 'B';
  f[1] = 'M';
  Put32(f, 2, static_cast<uint32_t>(f.size()));
  Put32(f, 10, static_cast<uint32_t>(14 + 40 + data[4]));
  Put32(f, 14, infoSize);
  Put32(f, 18, static_cast<uint32_t>(width));
  Put32(f, 22, static_cast<uint32_t>(height));
  f[26] = 1;
  f[28] = static_cast<uint8_t>(bits);
  f[30] = data[6] % 16 == 0 ? data[7] : 0;  // now and then a compression
  Put32(f, 46, used);
  std::memcpy(f.data() + 54, data + 8, size - 8);
  ReadAndConvert(f.data(), f.size(), data[7]);
  return 0;
}
