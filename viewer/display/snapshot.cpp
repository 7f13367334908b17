/*
 * Turns the display's last presented frame into a BMP file. CaptureImage copies that frame or, in
 * full-screen mode, redraws the shown screen's picture at its full size with its marks, and may
 * stamp the time along the bottom; EncodeBmp packs the image and WriteSnapshot writes it to the
 * file that SnapshotFile took from the caller or from the operator. CaptureImage takes the display
 * lock and then the presented frame's lock, in that order. The time helpers do no time-zone
 * change.
 */
#include "viewer/display/snapshot.h"

#include <QApplication>
#include <QFileDialog>
#include <QFont>
#include <QPainter>
#include <QStandardPaths>
#include <QString>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/com/text.h"
#include "platform/mutex.h"
#include "platform/time/calendar.h"
#include "viewer/display/display.h"
#include "viewer/display/layout.h"
#include "viewer/display/render_internal.h"

namespace vms {
namespace {

// The font's pixel height, also the height of the time stamp band along the bottom of a snapshot.
constexpr int kSnapshotFontHeight = 15;

QFont SnapshotFont() {
  QFont f;
  // Tahoma first, DejaVu Sans where Tahoma is not installed.
  f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
  f.setPixelSize(kSnapshotFontHeight);
  f.setWeight(QFont::Black);
  return f;
}

// Low byte first, as the little-endian BMP headers need.
void PutLe16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The folder snapshots go to when the operator chooses: the user's documents, else the
// user's data folder, under VOR/Capture.
std::string DefaultFolder() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (base.isEmpty()) return std::string();
  return base.toStdString() + "/VOR/Capture/";
}

}  // namespace

SnapshotTime TimeToSystemTime(int64_t seconds) {
  int64_t days, rest;
  // Days since the epoch and seconds into the day: a rest of 45296 gives 12:34:56 below
  // (45296/3600 = 12, 45296/60 % 60 = 34, 45296 % 60 = 56).
  calendar::SplitSeconds(seconds, &days, &rest);
  int64_t year = 0;
  int month = 0;
  int day = 0;
  calendar::CivilFromDays(days, &year, &month, &day);
  return SnapshotTime{static_cast<int>(year),          month, day, static_cast<int>(rest / 3600),
                      static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60)};
}

std::string SnapshotTimeText(int32_t t, int dlsFlag, int format) {
  // The added hour is summed in 64 bits, so a t near the int32 limit does not overflow.
  const int64_t when = dlsFlag == 1 ? int64_t{t} + 3600 : int64_t{t};
  const SnapshotTime s = TimeToSystemTime(when);
  // Zero-filled, so a format outside 0..5 leaves the text empty.
  char text[64] = {};
  switch (format) {
    case 0: std::snprintf(text, sizeof text, "%d-%02d-%02d    %02d:%02d:%02d", s.year, s.month, s.day, s.hour, s.minute, s.second); break;
    case 1: std::snprintf(text, sizeof text, "%02d-%02d-%d    %02d:%02d:%02d", s.month, s.day, s.year, s.hour, s.minute, s.second); break;
    case 2: std::snprintf(text, sizeof text, "%02d-%02d-%d    %02d:%02d:%02d", s.day, s.month, s.year, s.hour, s.minute, s.second); break;
    case 3: std::snprintf(text, sizeof text, "%d/%02d/%02d    %02d:%02d:%02d", s.year, s.month, s.day, s.hour, s.minute, s.second); break;
    case 4: std::snprintf(text, sizeof text, "%02d/%02d/%d    %02d:%02d:%02d", s.month, s.day, s.year, s.hour, s.minute, s.second); break;
    case 5: std::snprintf(text, sizeof text, "%02d/%02d/%d    %02d:%02d:%02d", s.day, s.month, s.year, s.hour, s.minute, s.second); break;
    default: break;
  }
  std::string out = text;
  // With a four-digit year every format begins with ten date characters and four spaces, so index
  // 16 falls right after the two hour digits, giving HH':MM:SS; an empty text is too short and
  // stays empty.
  if (dlsFlag == 2 && out.size() >= 16) out = out.substr(0, 16) + "'" + out.substr(16);
  return out;
}

void CreateDirectories(const std::string& path) {
  // For a/b/c.bmp this makes a and then a/b; the text after the last separator is never made, and
  // mkdir failures, such as a folder that already exists, are ignored.
  for (size_t i = 0; i < path.size(); ++i) {
    if ((path[i] != '\\' && path[i] != '/') || (i > 0 && path[i - 1] == ':')) continue;
    if (i == 0) continue;
    ::mkdir(path.substr(0, i).c_str(), 0777);
  }
}

std::vector<uint8_t> EncodeBmp(const QImage& source) {
  // Any other format is converted to RGB32, so each scan line read below is 32-bit QRgb values.
  const QImage img = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
                         ? source
                         : source.convertToFormat(QImage::Format_RGB32);
  const uint32_t w = static_cast<uint32_t>(img.width());
  const uint32_t h = static_cast<uint32_t>(img.height());
  // Four bytes per pixel keeps every row a multiple of four bytes, so BMP rows need no padding:
  // 940 x 520 gives 1,955,200 pixel bytes and a file of 1,955,254.
  const uint32_t pixelBytes = w * h * 4;
  std::vector<uint8_t> out;
  out.reserve(54 + static_cast<size_t>(pixelBytes));
  out.push_back('B');
  out.push_back('M');
  // The 14-byte file header and the 40-byte information header make up the 54 bytes before the
  // pixels.
  PutLe32(out, pixelBytes + 54);
  PutLe16(out, 0);
  PutLe16(out, 0);
  PutLe32(out, 54);
  PutLe32(out, 40);  // information header
  PutLe32(out, w);
  PutLe32(out, h);  // positive: rows bottom-up
  PutLe16(out, 1);
  PutLe16(out, 32);
  PutLe32(out, 0);  // BI_RGB
  PutLe32(out, pixelBytes);
  // Horizontal and vertical resolution, colours used and important colours, all left 0.
  PutLe32(out, 0);
  PutLe32(out, 0);
  PutLe32(out, 0);
  PutLe32(out, 0);
  // Last scan line first, since the positive height makes the file bottom-up; each pixel goes out
  // as blue, green, red, alpha.
  for (uint32_t row = h; row-- > 0;) {
    const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(static_cast<int>(row)));
    for (uint32_t x = 0; x < w; ++x) {
      const QRgb p = line[x];
      out.push_back(static_cast<uint8_t>(qBlue(p)));
      out.push_back(static_cast<uint8_t>(qGreen(p)));
      out.push_back(static_cast<uint8_t>(qRed(p)));
      out.push_back(static_cast<uint8_t>(qAlpha(p)));
    }
  }
  return out;
}

bool CVmsDisplay::CaptureImage(bool printTime, int32_t t, int dlsFlag, int timeFormat, QImage* out) {
  if (out == nullptr) return false;
  // The presented frame is copied under its own lock only; a null frame gives false.
  MutexLock l(m_lock);
  QImage frame;
  {
    MutexLock p(m_presented->lock);
    frame = m_presented->image;
  }
  if (frame.isNull()) return false;
  QImage target;
  // Full screen: the capture is redrawn from the screen's own picture at the size of its full
  // rectangle, or at the frame's size when that rectangle is empty.
  if (m_grid.Mode() == 1) {
    // The screen shown, whichever is selected, with the part of its picture shown.
    const int s = m_grid.PageSlot(0);
    const RECT full = m_nav.Full(s);
    const int w = RectEmpty(full) ? frame.width() : RectWidth(full);
    const int h = RectEmpty(full) ? frame.height() : RectHeight(full);
    target = QImage(w, h, QImage::Format_RGB32);
    if (target.isNull()) return false;
    const RECT whole{0, 0, w, h};
    uint64_t serial = 0;
    const ScreenBinding b = m_bindings[s];
    // A mirror draws its owner's picture; an owner out of range falls back to the screen itself.
    const int owner = b.owner >= 0 && b.owner < kScreens ? b.owner : s;
    const RECT view = m_nav.View(s);
    const RECT src = RectEmpty(view) ? whole : view;
    // A site out of range or marked lost is not live.
    const bool live = b.site >= 0 && b.site < kMaxSites && !m_siteLost[b.site];
    // A covert screen, or one without the authority, is drawn black: its picture is not
    // taken (a mirror has its owner's status).
    const ScreenSlot& status = m_slots[b.decodesItself == 0 ? owner : s];
    const bool hidden = status.covert.load() != 0 || status.noAuthority.load() != 0;
    // Marks are drawn only over a picture that was actually stretched.
    if (live && !hidden && StretchSlotPicture(owner, src, target, whole, whole, &serial)) {
      if (TextAvailable()) {
        const int first = s;
        const ScreenSlot& slot = m_slots[first];
        QPainter painter(&target);
        painter.setFont(SnapshotFont());
        // Each text is drawn from its top-left corner in a box too large to wrap it, unclipped.
        const auto at = [&](int x, int y, const QString& text, const QColor& colour) {
          painter.setPen(colour);
          painter.drawText(QRect(x, y, 4096, 64), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
        };
        if (m_osd[static_cast<int>(OsdFlag::ChannelName)].load() == 1) {
          const size_t n = std::find(std::begin(slot.name), std::end(slot.name), u'\0') - std::begin(slot.name);
          const QString name = n ? QString::fromUtf16(slot.name, static_cast<qsizetype>(n))
                                 : QStringLiteral("Ch-%1").arg(first + 1);
          // A black copy one pixel down and right is the shadow; the name is yellow on the
          // selected screen and white otherwise, and without a name slot 0 reads Ch-1.
          at(6, 6, name, QColor(0, 0, 0));
          at(5, 5, name, first == m_grid.Selected() ? QColor(255, 255, 0) : QColor(255, 255, 255));
        }
        const QColor red(255, 0, 0);
        // Motion outranks the sensor: while motion is set no S appears, even with the motion mark
        // switched off.
        if (slot.motion.load() != 0) {
          if (m_osd[static_cast<int>(OsdFlag::Motion)].load() == 1) at(w - 25, 5, QStringLiteral("M"), red);
        } else if (slot.sensor.load() != 0 && m_osd[static_cast<int>(OsdFlag::Sensor)].load() == 1) {
          at(w - 25, 5, QStringLiteral("S"), red);
        }
        // Alarm at the bottom-left and record at the bottom-right, each 25 pixels up from the
        // bottom edge.
        if (slot.alarm.load() != 0 && m_osd[static_cast<int>(OsdFlag::Alarm)].load() == 1)
          at(5, h - 25, QStringLiteral("A"), red);
        if (slot.record.load() != 0 && m_osd[static_cast<int>(OsdFlag::Record)].load() == 1)
          at(w - 25, h - 25, QStringLiteral("R"), red);
      }
    } else {
      // Not live, hidden, or the stretch failed: the whole presented frame is scaled onto the
      // target, without marks.
      StretchPixels(frame.constBits(), static_cast<int>(frame.bytesPerLine()), RECT{0, 0, frame.width(), frame.height()},
                    target, whole);
    }
  } else {
    // Other modes take a deep copy of the presented frame as it is.
    target = frame.copy();
  }
  if (printTime && TextAvailable()) {
    const QString text = QString::fromStdString(SnapshotTimeText(t, dlsFlag, timeFormat));
    QPainter painter(&target);
    painter.setFont(SnapshotFont());
    painter.setPen(QColor(255, 255, 0));
    // The stamp is centred in a band of the font's height along the bottom edge.
    painter.drawText(QRect(0, target.height() - kSnapshotFontHeight, target.width(), kSnapshotFontHeight),
                     Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextDontClip, text);
  }
  *out = std::move(target);
  return true;
}

bool SnapshotFile(const std::u16string& capturePath, int32_t t, void* dialogParent, std::string* file) {
  const std::string folder = DefaultFolder();
  if (!folder.empty()) CreateDirectories(folder);
  // The default folder is made even when a path is given; for a given path only its folders are
  // made, the last part being the file.
  if (!capturePath.empty()) {
    *file = Utf16ToUtf8(capturePath);
    CreateDirectories(*file);
    return true;
  }
  // The operator picks the file; without a widget application there is no one to ask.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  // The suggested name, year-month-day-hhmmss.bmp, uses t as it is, without the hour that dlsFlag
  // 1 adds to the stamp.
  const SnapshotTime st = TimeToSystemTime(t);
  char defaultName[64];
  std::snprintf(defaultName, sizeof defaultName, "%04d-%02d-%02d-%02d%02d%02d.bmp", st.year, st.month, st.day, st.hour,
                st.minute, st.second);
  QFileDialog dialog(static_cast<QWidget*>(dialogParent), QStringLiteral("Capture Screen"),
                     QString::fromStdString(folder + defaultName),
                     QStringLiteral("Capture File (*.BMP *.*);;All Files (*.*)"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("bmp"));
  lockcheck::RefuseNestedLoop("a file dialog");
  // A cancelled dialog or an empty selection gives false; otherwise the first selected file is
  // used.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  *file = dialog.selectedFiles().first().toStdString();
  return true;
}

bool WriteSnapshot(CVmsDisplay& display, const std::string& file, int32_t t, int dlsFlag, int timeFormat) {
  // Only t = 0 with dlsFlag 0 leaves out the stamp; t = 0 with dlsFlag 1 still prints one.
  const bool printTime = !(t == 0 && dlsFlag == 0);
  QImage image;
  if (!display.CaptureImage(printTime, t, dlsFlag, timeFormat, &image)) return false;
  const std::vector<uint8_t> bytes = EncodeBmp(image);
  FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) return false;
  // fclose is checked as well, since buffered bytes are flushed there and can fail to be written.
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace vms
