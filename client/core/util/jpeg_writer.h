// Snapshots as JPEG files: a bitmap file converted with libjpeg at quality 100.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// Writes the packed DIB (bitmap_dib.h) to file as a baseline JPEG of quality 100. On a
// failure *error holds why ("Invalid input data", "Cannot open " and the file name, or
// libjpeg's message) and no file is left behind.
bool WriteJpegFile(QString* error, const std::vector<uint8_t>& dib, const QString& file);

// Reads bitmapFile (bounded, bitmap_dib.h) and writes it to jpegFile. 0 when the bitmap
// cannot be read; otherwise 1, and *written tells whether the JPEG file was written. A
// failure of the JPEG writer is shown in a message box captioned "JPEG Error"; *error, when
// given, holds the reason of either failure.
int ConvertBitmapFileToJpeg(const QString& bitmapFile, const QString& jpegFile, bool* written = nullptr,
                            QString* error = nullptr);
