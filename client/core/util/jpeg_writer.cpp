/*
 * Converts bitmap snapshots to JPEG files through libjpeg. ConvertBitmapFileToJpeg reads the file
 * with ReadBitmapFile and packs it with BitmapToPackedDib. WriteJpegFile converts the packed rows
 * to RGB and hands them to CompressRows. Fatal libjpeg errors come back through LeaveJpeg's
 * longjmp to the setjmp in CompressRows; warnings are kept by KeepJpegMessage and also count as
 * failure.
 */
#include "client/core/util/jpeg_writer.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>
#include <cstring>

// libjpeg's header wants FILE and size_t declared first.
#include <jpeglib.h>

#include "client/core/util/app_helpers.h"
#include "client/core/util/bitmap_dib.h"
#include "client/core/util/message_box.h"

namespace {

constexpr int kJpegQuality = 100;

// libjpeg's standard error manager, with the message kept and a jump back out for a fatal
// error: libjpeg must never be returned into after one.
struct JpegErrors {
  // Must stay the first member: the handlers cast cinfo->err back to JpegErrors.
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// The output_message handler; only the first message is kept, and any kept message makes
// WriteJpegFile fail.
extern "C" void KeepJpegMessage(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  if (errors->message[0] == '\0') (*cinfo->err->format_message)(cinfo, errors->message);
}

extern "C" void LeaveJpeg(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  // A fatal error replaces any warning kept before it.
  errors->message[0] = '\0';
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

// The whole compression, in a function that holds no C++ object, so that the jump of a
// fatal error skips no destructor. 1 on success; 0 after a libjpeg error (the message is
// in errors); the object is destroyed either way.
int CompressRows(FILE* out, JSAMPARRAY rows, int width, int height, JpegErrors* errors) {
  jpeg_compress_struct cinfo;
  // Zeroed, so that the destroy in the jump branch finds a defined object whatever point the jump
  // came from.
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&errors->base);
  errors->base.error_exit = LeaveJpeg;
  errors->base.output_message = KeepJpegMessage;
  errors->message[0] = '\0';
  // setjmp returns nonzero when LeaveJpeg jumps back here.
  if (setjmp(errors->jump) != 0) {
    jpeg_destroy_compress(&cinfo);
    return 0;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // TRUE keeps the quantization values within baseline limits.
  jpeg_set_quality(&cinfo, kJpegQuality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  jpeg_write_scanlines(&cinfo, rows, static_cast<JDIMENSION>(height));
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return 1;
}

}  // namespace

bool WriteJpegFile(QString* error, const std::vector<uint8_t>& dib, const QString& file) {
  int32_t width = 0, height = 0;
  if (dib.empty() || file.isEmpty() || !PackedDibSize(dib.data(), dib.size(), &width, &height)) {
    *error = QStringLiteral("Invalid input data");
    return false;
  }
  // The width is at most 16384, so 3 bytes per pixel fits in an int.
  const int rowBytes = width * 3;
  std::vector<uint8_t> rgb(static_cast<size_t>(rowBytes) * static_cast<size_t>(height));
  std::vector<JSAMPROW> rows(static_cast<size_t>(height));
  // Every row pointer points into the one rgb buffer, top row first, which is the order
  // jpeg_write_scanlines takes.
  for (int32_t r = 0; r < height; ++r) rows[static_cast<size_t>(r)] = rgb.data() + static_cast<size_t>(r) * rowBytes;
  std::string rowError;
  if (!DibRowsToRgb(rows.data(), dib.data(), dib.size(), rowBytes, &rowError)) {
    *error = QString::fromStdString(rowError);
    return false;
  }
  const QByteArray name = QFile::encodeName(file);
  FILE* out = std::fopen(name.constData(), "wb");
  if (out == nullptr) {
    *error = QStringLiteral("Cannot open ") + file;
    return false;
  }
  JpegErrors errors{};
  const int compressed = CompressRows(out, rows.data(), width, height, &errors);
  // The close is checked too, since buffered bytes are written out only when the file is closed.
  const bool closed = std::fclose(out) == 0;
  if (compressed == 1 && closed && errors.message[0] == '\0') return true;
  // A half-written file is no picture.
  std::remove(name.constData());
  *error = errors.message[0] != '\0' ? QString::fromLocal8Bit(errors.message) : QStringLiteral("Cannot write ") + file;
  return false;
}

int ConvertBitmapFileToJpeg(const QString& bitmapFile, const QString& jpegFile, bool* written, QString* error) {
  if (written) *written = false;
  QFile in(bitmapFile);
  // The size is checked before readAll, so an oversized file is never loaded.
  if (!in.open(QIODevice::ReadOnly) || static_cast<uint64_t>(in.size()) > kMaxBitmapFileBytes) {
    if (error) *error = QStringLiteral("Cannot read ") + bitmapFile;
    return 0;
  }
  const QByteArray bytes = in.readAll();
  BitmapImage image;
  std::string readError;
  if (!ReadBitmapFile(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()), &image,
                      &readError)) {
    qCWarning(lcClientDebug) << "Snapshot" << bitmapFile << "is not a usable bitmap:" << readError.c_str();
    if (error) *error = QString::fromStdString(readError);
    return 0;
  }
  const std::vector<uint8_t> dib = BitmapToPackedDib(image);
  if (dib.empty()) {
    if (error) *error = QStringLiteral("Invalid input data");
    return 0;
  }
  QString jpegError;
  const bool ok = WriteJpegFile(&jpegError, dib, jpegFile);
  // The reason is both shown in the box and returned in *error.
  if (!ok) ShowMessageBox(jpegError, QStringLiteral("JPEG Error"), BoxIcon::Error);
  if (written) *written = ok;
  if (error) *error = jpegError;
  // 1 even when the JPEG failed: the bitmap was read, and *written tells the rest.
  return 1;
}
