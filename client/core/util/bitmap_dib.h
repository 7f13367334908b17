// Bitmap files and packed device-independent bitmaps, read with every size checked.
//
// A BMP file (from the control's snapshot, or any file a user points at) is hostile until
// checked: ReadBitmapFile bounds width and height, bit count, colour table and rows against
// the bytes it was given before it allocates anything. A packed DIB is the in-memory form
// the JPEG writer takes: a 40-byte BITMAPINFOHEADER, the colour table (2^bits entries of
// blue, green, red, 0 for 1, 4 and 8 bits; none for 16, 24 and 32), then the rows, bottom
// row first, each padded to a multiple of 4 bytes. No Qt here: the BMP fuzz target builds
// this file alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The largest width and height a bitmap may have.
inline constexpr int32_t kMaxBitmapSide = 16384;
// The largest bitmap file read: a 32-bit bitmap of the largest side, with headers.
inline constexpr size_t kMaxBitmapFileBytes = size_t{kMaxBitmapSide} * kMaxBitmapSide * 4 + 4096;
inline constexpr size_t kBitmapInfoHeaderSize = 40;

// A bitmap as read from a file: rows bottom-up, padded to 4 bytes.
struct BitmapImage {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bitCount = 0;
  // 2^bitCount entries for 1, 4 and 8 bits (those the file does not give are black).
  std::vector<uint8_t> colourTable;
  std::vector<uint8_t> rows;
};

// The bytes of one row of width pixels at bitCount bits, padded to 4; 0 when too large.
size_t DibRowBytes(int32_t width, uint16_t bitCount);

// Reads an uncompressed BMP (BI_RGB, 1, 4, 8, 16, 24 or 32 bits, bottom-up or top-down).
// False, with *error set and *image untouched, for anything else or anything cut short.
bool ReadBitmapFile(const uint8_t* data, size_t size, BitmapImage* image, std::string* error);

// The packed DIB of image; empty when image is not a valid bitmap.
std::vector<uint8_t> BitmapToPackedDib(const BitmapImage& image);

// Fills rows (height rows of rowBytes bytes, top row first) with red, green, blue from the
// packed DIB dib of dibSize bytes. Failure texts: "Invalid input data" (no DIB, a row
// length of 0 or less or shorter than width x 3, a header or data cut short) and "Invalid
// bitmap bit count".
bool DibRowsToRgb(uint8_t* const* rows, const uint8_t* dib, size_t dibSize, int rowBytes,
                  std::string* error);

// Width and height of a packed DIB (bottom-up, height > 0), after the checks of
// DibRowsToRgb on its header; false for a header that does not fit them.
bool PackedDibSize(const uint8_t* dib, size_t dibSize, int32_t* width, int32_t* height);
