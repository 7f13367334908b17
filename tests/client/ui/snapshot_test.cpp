// Snapshots: the bounded BMP reader, the DIB rows as RGB for every bit count, the JPEG
// writer read back by Qt, and the snapshot dialog's BMP copy and its failures.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "client/core/util/bitmap_dib.h"
#include "client/core/util/jpeg_writer.h"
#include "client/widgets/capture_dialog.h"
#include "tests/client/ui/ui_fixture.h"

namespace ui_test {
namespace {

void PutLe16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void PutLe32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + static_cast<size_t>(i)] = static_cast<uint8_t>(x >> (8 * i));
}

// A BMP file: headers, colour table (entries as given) and the rows as given (bottom-up,
// already padded).
std::vector<uint8_t> BmpFile(int32_t width, int32_t height, uint16_t bits, const std::vector<uint8_t>& table,
                             const std::vector<uint8_t>& rows) {
  // The 54 bytes are the 14-byte file header plus the 40-byte info header. Every field not set
  // below stays zero, compression and image size among them, and zero compression is plain
  // uncompressed BI_RGB.
  std::vector<uint8_t> f(54 + table.size() + rows.size(), 0);
  f[0] = 'B';
  f[1] = 'M';
  PutLe32(f, 2, static_cast<uint32_t>(f.size()));
  // The pixel offset points straight past the colour table, so the rows follow it with no gap.
  PutLe32(f, 10, static_cast<uint32_t>(54 + table.size()));
  PutLe32(f, 14, 40);
  PutLe32(f, 18, static_cast<uint32_t>(width));
  PutLe32(f, 22, static_cast<uint32_t>(height));
  PutLe16(f, 26, 1);
  PutLe16(f, 28, bits);
  // Colours used is the table's entry count, at 4 bytes an entry, so an empty table writes 0 here.
  PutLe32(f, 46, static_cast<uint32_t>(table.size() / 4));
  std::copy(table.begin(), table.end(), f.begin() + 54);
  std::copy(rows.begin(), rows.end(), f.begin() + 54 + static_cast<std::ptrdiff_t>(table.size()));
  return f;
}

// The RGB rows of a BMP file through the reader, the packed DIB and DibRowsToRgb.
std::vector<std::vector<uint8_t>> Rgb(const std::vector<uint8_t>& file, std::string* error) {
  BitmapImage image;
  if (!ReadBitmapFile(file.data(), file.size(), &image, error)) return {};
  const std::vector<uint8_t> dib = BitmapToPackedDib(image);
  // Every output byte starts as 0xEE, so a pixel that DibRowsToRgb never writes shows up as 0xEE
  // rather than as a plausible black.
  std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(image.height),
                                         std::vector<uint8_t>(static_cast<size_t>(image.width) * 3, 0xEE));
  std::vector<uint8_t*> pointers;
  for (auto& r : rows) pointers.push_back(r.data());
  // The stride passed is exactly width times 3 bytes. Any failure, in reading or in converting,
  // returns an empty vector, which callers catch by its size while error holds the text.
  if (!DibRowsToRgb(pointers.data(), dib.data(), dib.size(), image.width * 3, error)) return {};
  return rows;
}

// Colour table of n entries: entry i is (blue i*10+1, green i*10+2, red i*10+3).
std::vector<uint8_t> Table(int n) {
  // Entries are stored blue, green, red, zero, so entry i reads back as RGB (i*10+3, i*10+2,
  // i*10+1). Entry 0 is 3,2,1 and entry 15 is 153,152,151; from i = 25 on, the bytes wrap past
  // 255.
  std::vector<uint8_t> t;
  for (int i = 0; i < n; ++i) {
    t.push_back(static_cast<uint8_t>(i * 10 + 1));
    t.push_back(static_cast<uint8_t>(i * 10 + 2));
    t.push_back(static_cast<uint8_t>(i * 10 + 3));
    t.push_back(0);
  }
  return t;
}

std::vector<uint8_t> Px(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int x : v) out.push_back(static_cast<uint8_t>(x));
  return out;
}

// Each case has height 2, so the rows are stored bottom-up, and the result lists the top row
// first. For 1 bit and 9 wide, the bottom bytes 0x80 0x80 give pixels 0 and 8 entry 1 (13,12,11)
// and the rest entry 0; the top bytes 0x7F 0x00 invert that. For 4 bits, 0x12 0x30 give entries 1,
// 2 and 3.
TEST(DibRows, EveryBitCountWithAnOddWidthComesOutTopRowFirst) {
  struct Case {
    const char* name;
    int32_t width;
    uint16_t bits;
    std::vector<uint8_t> table;
    std::vector<uint8_t> rows;  // bottom row first, padded to 4
    std::vector<uint8_t> top;   // RGB of the top row
    std::vector<uint8_t> bottom;
  } cases[] = {
      // 1 bit, 9 wide: two bytes a row; the most significant bit first.
      {"1 bit", 9, 1, Table(2), Px({0x80, 0x80, 0, 0, /*top*/ 0x7F, 0x00, 0, 0}),
       Px({3, 2, 1, 13, 12, 11, 13, 12, 11, 13, 12, 11, 13, 12, 11, 13, 12, 11, 13, 12, 11, 13, 12, 11, 3, 2, 1}),
       Px({13, 12, 11, 3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 13, 12, 11})},
      // 4 bits, 3 wide: the high nibble first.
      {"4 bits", 3, 4, Table(16), Px({0x12, 0x30, 0, 0, /*top*/ 0xF0, 0x50, 0, 0}),
       Px({153, 152, 151, 3, 2, 1, 53, 52, 51}), Px({13, 12, 11, 23, 22, 21, 33, 32, 31})},
      // 8 bits, 3 wide, a table of 3 entries given: index 200 is black.
      {"8 bits", 3, 8, Table(3), Px({2, 1, 200, 0, /*top*/ 0, 0, 1, 0}), Px({3, 2, 1, 3, 2, 1, 13, 12, 11}),
       Px({23, 22, 21, 13, 12, 11, 0, 0, 0})},
      // 16 bits (5-5-5), 3 wide: 0x7FFF white, 0x0421 is 16, 16, 16, red alone.
      {"16 bits", 3, 16, {}, Px({0xFF, 0x7F, 0x21, 0x04, 0x00, 0x7C, 0, 0, /*top*/ 0x1F, 0, 0xE0, 0x03, 0, 0, 0, 0}),
       Px({0, 0, 255, 0, 255, 0, 0, 0, 0}), Px({255, 255, 255, 16, 16, 16, 255, 0, 0})},
      // 24 bits, 3 wide: blue, green, red; rows padded to 12 bytes.
      {"24 bits", 3, 24, {}, Px({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, /*top*/ 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0}),
       Px({7, 8, 9, 4, 5, 6, 1, 2, 3}), Px({3, 2, 1, 6, 5, 4, 9, 8, 7})},
      // 32 bits, 3 wide: the fourth byte is ignored.
      {"32 bits", 3, 32, {}, Px({1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99, /*top*/ 10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0}),
       Px({30, 20, 10, 60, 50, 40, 90, 80, 70}), Px({3, 2, 1, 6, 5, 4, 9, 8, 7})},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto rows = Rgb(BmpFile(c.width, 2, c.bits, c.table, c.rows), &error);
    // The ASSERT ends the whole test at the first case that fails to read, printing its name and
    // the reader's text; the EXPECTs below then compare rows without stopping.
    ASSERT_EQ(rows.size(), 2u) << c.name << ": " << error;
    EXPECT_EQ(rows[0], c.top) << c.name;
    EXPECT_EQ(rows[1], c.bottom) << c.name;
  }
}

TEST(DibRows, BadInputIsRefusedWithItsText) {
  BitmapImage image;
  image.width = 3;
  image.height = 1;
  image.bitCount = 24;
  // Three pixels of 3 bytes make 9, padded to 12 bytes for the single row.
  image.rows.assign(12, 0);
  std::vector<uint8_t> dib = BitmapToPackedDib(image);
  ASSERT_FALSE(dib.empty());
  uint8_t row[9];
  uint8_t* rows[] = {row};
  std::string error;
  // A null buffer of size zero is refused before any row is touched.
  EXPECT_FALSE(DibRowsToRgb(rows, nullptr, 0, 9, &error));
  EXPECT_EQ(error, "Invalid input data");
  EXPECT_FALSE(DibRowsToRgb(rows, dib.data(), dib.size(), 0, &error));
  EXPECT_EQ(error, "Invalid input data");
  // 8 bytes cannot hold three 24-bit pixels. Only the refusal is checked here, not its text.
  EXPECT_FALSE(DibRowsToRgb(rows, dib.data(), dib.size(), 8, &error));  // shorter than 3 x 3
  // One byte short of the packed DIB leaves the last row incomplete.
  EXPECT_FALSE(DibRowsToRgb(rows, dib.data(), dib.size() - 1, 9, &error));  // rows cut short
  EXPECT_EQ(error, "Invalid input data");
  // A packed DIB starts with the info header, whose bit count sits at offset 14. That is the same
  // field BmpFile writes at file offset 28, and 2 is no supported depth.
  dib[14] = 2;  // 2 bits a pixel
  EXPECT_FALSE(DibRowsToRgb(rows, dib.data(), dib.size(), 9, &error));
  EXPECT_EQ(error, "Invalid bitmap bit count");
}

TEST(BitmapReader, RefusesWhatDoesNotFitTheFileBeforeAllocating) {
  // The base file is 3 wide, 2 high and 24 bits, at 12 bytes a row, so 78 bytes in all; each case
  // spoils one thing. A pixel offset of 60 needs 60 + 24 = 84 bytes, and a height of 16384 needs
  // 196608 bytes of rows against the 24 present.
  const std::vector<uint8_t> good = BmpFile(3, 2, 24, {}, std::vector<uint8_t>(24, 7));
  struct Case {
    const char* name;
    size_t at;       // where to write
    uint32_t value;  // 32-bit little endian (16-bit for at 26 and 28)
    size_t cut;      // bytes taken off the end
  } cases[] = {
      {"width above 16384", 18, 16385, 0},
      {"width 0", 18, 0, 0},
      {"height 0", 22, 0, 0},
      {"height far below zero", 22, static_cast<uint32_t>(-16385), 0},
      {"bit count 2", 28, 2, 0},
      {"two planes", 26, 2, 0},
      {"run-length compressed", 30, 1, 0},
      {"pixels past the end", 10, 60, 0},
      {"huge height for the bytes", 22, 16384, 0},
      {"rows cut short", 0, 0, 1},
      {"old 12-byte header", 14, 12, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> f = good;
    // Planes and bit count are 16-bit fields; a 32-bit write at 26 would also zero the bit count
    // beside it.
    if (c.at == 26 || c.at == 28) {
      PutLe16(f, c.at, static_cast<uint16_t>(c.value));
    } else if (c.at != 0) {
      PutLe32(f, c.at, c.value);
    }
    f.resize(f.size() - c.cut);
    BitmapImage image;
    std::string error;
    EXPECT_FALSE(ReadBitmapFile(f.data(), f.size(), &image, &error)) << c.name;
    // Every refusal must also say why.
    EXPECT_FALSE(error.empty()) << c.name;
  }
  // An 8-bit file claiming 300 colours.
  std::vector<uint8_t> f = BmpFile(3, 1, 8, Table(4), Px({0, 1, 2, 0}));
  // 300 entries would need 1200 bytes of table where the file has 16, and 8 bits can index only
  // 256.
  PutLe32(f, 46, 300);
  BitmapImage image;
  std::string error;
  EXPECT_FALSE(ReadBitmapFile(f.data(), f.size(), &image, &error));
  // A top-down file reads as the same picture as its bottom-up twin.
  std::vector<uint8_t> down = BmpFile(3, 2, 24, {}, Px({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0}));
  std::vector<uint8_t> up = BmpFile(3, 2, 24, {}, Px({9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}));
  // A negative height marks top-down storage. So down lists its top row 1..9 first while up stores
  // that same top row last, and both must give identical RGB.
  PutLe32(down, 22, static_cast<uint32_t>(-2));
  EXPECT_EQ(Rgb(down, &error), Rgb(up, &error));
}

// The quantisation values of every DQT segment of a JPEG file.
std::vector<int> QuantisationValues(const QByteArray& jpeg) {
  std::vector<int> values;
  // The test i + 4 < size keeps the two length bytes after the marker readable.
  for (qsizetype i = 0; i + 4 < jpeg.size(); ++i) {
    if (static_cast<uint8_t>(jpeg[i]) != 0xFF || static_cast<uint8_t>(jpeg[i + 1]) != 0xDB) continue;
    // The big-endian segment length counts its own two bytes but not the FF DB marker, so the
    // segment ends at i + 2 + length.
    const int length = (static_cast<uint8_t>(jpeg[i + 2]) << 8) | static_cast<uint8_t>(jpeg[i + 3]);
    qsizetype p = i + 4;
    const qsizetype end = i + 2 + length;
    while (p < end && p < jpeg.size()) {
      // The high nibble of each table's first byte is its precision: 0 means 64 one-byte values,
      // anything else 64 two-byte big-endian values.
      const int precision = static_cast<uint8_t>(jpeg[p]) >> 4;
      ++p;
      for (int k = 0; k < 64 && p < jpeg.size(); ++k) {
        values.push_back(precision ? (static_cast<uint8_t>(jpeg[p]) << 8) | static_cast<uint8_t>(jpeg[p + 1])
                                   : static_cast<uint8_t>(jpeg[p]));
        p += precision ? 2 : 1;
      }
    }
    // This jumps past the whole segment, so table bytes that happen to read FF DB are never taken
    // for a marker.
    i = end - 1;
  }
  return values;
}

TEST(JpegWriter, WritesQualityHundredThatQtReadsBackWithItsColours) {
  ui_test::UiApp();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // 48 x 33 at 32 bits: three flat 16-pixel-wide bands (red, green, blue).
  const int w = 48, h = 33;
  // The file stores rows bottom-up, but all 33 rows are the same, so their order does not matter.
  std::vector<uint8_t> rows;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The band edges at x 16 and 32 are multiples of 8 and 16, so they fall on block edges and
      // each probed block holds one flat colour. The height of 33 leaves a partial last block row.
      const int band = x / 16;
      rows.push_back(band == 2 ? 200 : 0);  // blue
      rows.push_back(band == 1 ? 180 : 0);  // green
      rows.push_back(band == 0 ? 220 : 0);  // red
      // The fourth byte of each 32-bit pixel is ignored, as the 32-bit case above shows.
      rows.push_back(0);
    }
  }
  const std::vector<uint8_t> bmp = BmpFile(w, h, 32, {}, rows);
  const QString bmpPath = dir.filePath(QStringLiteral("in.bmp"));
  QFile out(bmpPath);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(reinterpret_cast<const char*>(bmp.data()), static_cast<qint64>(bmp.size()));
  out.close();

  const QString jpegPath = dir.filePath(QStringLiteral("out.jpg"));
  bool written = false;
  // The converter returns 1 and sets written on success; both are required.
  ASSERT_EQ(ConvertBitmapFileToJpeg(bmpPath, jpegPath, &written), 1);
  ASSERT_TRUE(written);
  QImage image(jpegPath);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(w, h));
  const struct {
    int x;
    QColor colour;
  } probes[] = {{8, QColor(220, 0, 0)}, {24, QColor(0, 180, 0)}, {40, QColor(0, 0, 200)}};
  for (const auto& p : probes) {
    // Probes sit mid-band at x 8, 24 and 40, each at three heights; the tolerance of 3 allows for
    // colour-space rounding.
    for (int y : {4, 16, 28}) {
      const QColor c = image.pixelColor(p.x, y);
      EXPECT_NEAR(c.red(), p.colour.red(), 3) << p.x << "," << y;
      EXPECT_NEAR(c.green(), p.colour.green(), 3) << p.x << "," << y;
      EXPECT_NEAR(c.blue(), p.colour.blue(), 3) << p.x << "," << y;
    }
  }
  QFile jpeg(jpegPath);
  ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly));
  const std::vector<int> q = QuantisationValues(jpeg.readAll());
  // The tables must come out whole, at 64 entries each; an empty result would mean no DQT segment
  // was found.
  ASSERT_EQ(q.size() % 64, 0u);
  ASSERT_FALSE(q.empty());
  // Quality 100 must leave every quantisation step at 1.
  for (int v : q) EXPECT_EQ(v, 1);
}

TEST(JpegWriter, FailuresSayWhyAndLeaveNoFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QString error;
  EXPECT_FALSE(WriteJpegFile(&error, {}, dir.filePath(QStringLiteral("a.jpg"))));
  EXPECT_EQ(error, QStringLiteral("Invalid input data"));
  BitmapImage image;
  image.width = 2;
  image.height = 2;
  image.bitCount = 24;
  // Two pixels of 3 bytes pad to 8, so the two rows take 16 bytes.
  image.rows.assign(16, 0);
  const QString target = dir.filePath(QStringLiteral("no-such-folder/a.jpg"));
  // The writer makes no missing folders; it reports the full target path and leaves nothing
  // behind.
  EXPECT_FALSE(WriteJpegFile(&error, BitmapToPackedDib(image), target));
  EXPECT_EQ(error, QStringLiteral("Cannot open ") + target);
  EXPECT_FALSE(QFile::exists(target));
}

class CaptureDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    UiApp();
    ASSERT_TRUE(dir.isValid());
    data = std::make_unique<client_test::DataDir>();
    // OpenTestApp asserts inside itself; ASSERT_NO_FATAL_FAILURE carries its failure out of SetUp,
    // so the test body is skipped.
    ASSERT_NO_FATAL_FAILURE(client_test::OpenTestApp(*data, &app));
    temp = dir.filePath(QStringLiteral("snapshot.bmp"));
    // This discards message boxes recorded while the app opened, so each test counts only its own.
    client_test::TakeBoxes();
  }
  // Draining leftover boxes keeps them from reaching the next test.
  void TearDown() override { client_test::TakeBoxes(); }
  // An ASSERT failure here only returns from this helper. The file is flushed and closed when f
  // goes out of scope.
  void WriteTemp(const std::vector<uint8_t>& bytes) {
    QFile f(temp);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  }

  // Declared first, so destroyed last, after app and data are gone.
  QTemporaryDir dir;
  std::unique_ptr<client_test::DataDir> data;
  std::unique_ptr<client::CYolProApp> app;
  // temp names the picture the dialog takes as its source; it exists only after WriteTemp writes
  // it.
  QString temp;
};

TEST_F(CaptureDialog, TheBmpCopyGoesInChunksAndTheTemporaryFileGoesAfterIt) {
  std::vector<uint8_t> bytes(1000000);
  // The pattern i*7 + i/251 shifts every 251 bytes, so a chunk written twice or out of order would
  // not compare equal.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  WriteTemp(bytes);
  std::vector<qint64> chunks;
  QString error;
  const QString copy = dir.filePath(QStringLiteral("copy.bmp"));
  ASSERT_TRUE(client::CDlgCapture::CopyInChunks(temp, copy, &error, &chunks)) << error.toStdString();
  // 1000000 bytes in 51200-byte chunks gives 19 full chunks (972800 bytes) plus a last chunk of
  // 27200.
  ASSERT_EQ(chunks.size(), 20u);
  for (size_t i = 0; i < 19; ++i) EXPECT_EQ(chunks[i], 51200);
  EXPECT_EQ(chunks[19], 27200);
  QFile in(copy);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  EXPECT_TRUE(in.readAll() == QByteArray(reinterpret_cast<const char*>(bytes.data()), 1000000));

  // The dialog: stored under folder and name, the temporary file gone, the dialog done.
  client::CDlgCapture dialog(app->Lang(), QStringLiteral("Capture"), temp);
  // The folder shots/new does not exist yet, so Confirm must create it.
  dialog.PathEdit()->setText(dir.filePath(QStringLiteral("shots/new")));
  // The name is used untrimmed, giving the file "  .bmp".
  dialog.NameEdit()->setText(QStringLiteral("  "));  // blanks are a name
  ASSERT_TRUE(dialog.Confirm());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("shots/new/  .bmp"))));
  EXPECT_FALSE(QFile::exists(temp));
  // Success shows no message box.
  EXPECT_TRUE(client_test::TakeBoxes().empty());
}

TEST_F(CaptureDialog, AnUnwritableTargetKeepsThePictureSaysWhyAndStaysOpen) {
  // The source must be a valid 24-bit BMP, since the JPEG path has to decode it.
  WriteTemp(BmpFile(3, 2, 24, {}, std::vector<uint8_t>(24, 9)));
  // A folder path that runs through a plain file cannot be made or written, whoever runs.
  QFile plain(dir.filePath(QStringLiteral("plain")));
  // plain is a regular file, so plain/sub can be neither created nor written.
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  // Format 0 is BMP and 1 is JPEG. Each failure must keep temp, show exactly one box starting
  // "Cannot open ", and leave Confirm false.
  for (int format : {0, 1}) {
    client::CDlgCapture dialog(app->Lang(), QStringLiteral("Capture"), temp);
    dialog.PathEdit()->setText(dir.filePath(QStringLiteral("plain/sub")));
    dialog.FormatCombo()->setCurrentIndex(format);
    EXPECT_FALSE(dialog.Confirm()) << format;
    EXPECT_TRUE(QFile::exists(temp)) << format;
    const auto boxes = client_test::TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u) << format;
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Cannot open "))) << boxes[0].text.toStdString();
    // The JPEG failure carries its own caption, while the BMP one uses the application's.
    EXPECT_EQ(boxes[0].caption, format == 1 ? QStringLiteral("JPEG Error") : QStringLiteral("Quelm Pro"));
  }
  // The JPEG path, then, into a folder that can be written: stored, temporary file gone.
  client::CDlgCapture dialog(app->Lang(), QStringLiteral("Capture"), temp);
  // The target is the existing temporary folder itself, with the name shot and the JPEG format.
  dialog.PathEdit()->setText(dir.path());
  dialog.NameEdit()->setText(QStringLiteral("shot"));
  dialog.FormatCombo()->setCurrentIndex(1);
  ASSERT_TRUE(dialog.Confirm());
  EXPECT_FALSE(QImage(dir.filePath(QStringLiteral("shot.jpg"))).isNull());
  EXPECT_FALSE(QFile::exists(temp));
}

TEST_F(CaptureDialog, NoNameOrNoPictureIsReportedAndTheDialogStays) {
  client::CDlgCapture dialog(app->Lang(), QStringLiteral("Capture"), temp);
  // With neither a name nor a picture, only the name check is reported, as the first box shows.
  dialog.NameEdit()->clear();
  EXPECT_FALSE(dialog.Confirm());
  dialog.NameEdit()->setText(QStringLiteral("x"));
  // temp was never written in this test, so once a name is given the missing picture is reported.
  EXPECT_FALSE(dialog.Confirm());
  const auto boxes = client_test::TakeBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("Please check the file name."));
  EXPECT_EQ(boxes[1].text, QStringLiteral("No Video Data"));
  // The folder browser goes through the prompter.
  client::SetFolderHandler([](QWidget*, const QString&, const QString&) { return QStringLiteral("/srv/shots"); });
  // The installed handler stands in for the folder prompt and returns a fixed path, which
  // BrowseFolder puts into the path field. The handler is cleared again before the check.
  dialog.BrowseFolder();
  client::SetFolderHandler(nullptr);
  EXPECT_EQ(dialog.PathEdit()->text(), QStringLiteral("/srv/shots"));
}

}  // namespace
}  // namespace ui_test

// LeakSanitizer looks up this C-named hook for its default suppressions. extern "C" keeps the name
// unmangled and default visibility keeps it visible, and leaks reported inside libfontconfig are
// then not counted.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
