// What the search program's tests share: one widgets application for the test program,
// the main thread's loop run (Qt's events and the windows' messages) until a condition
// holds, today's midnight on the device's clock, and a printed page read back from its PDF
// (pdftotext and pdftoppm) with the checks of its texts and of its picture's frame.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QDate>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QWidget>
#include <QProcess>
#include <QRect>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "client/core/util/systemtime.h"
#include "platform/win/thread.h"
#include "platform/win/window.h"
#include "search/core/search_logic.h"

namespace search_test {

// Makes the application once; programName is its name for the whole run.
inline void EnsureApp(const char* programName) {
  static std::string name;
  static int argc = 1;
  static char* argv[] = {nullptr, nullptr};
  if (QCoreApplication::instance() != nullptr) return;
  name = programName;
  argv[0] = name.data();
  new QApplication(argc, argv);
}

inline bool RunUntil(const std::function<bool()>& pred, int timeoutMs = 20000) {
  const uint64_t deadline = GetTickCount64() + static_cast<uint64_t>(timeoutMs);
  while (!pred()) {
    if (GetTickCount64() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    PumpPendingMessages();
  }
  return true;
}

// Today at 00:00:00 as the device's wall clock in Unix seconds (local time taken as UTC).
// The operator's typing: each character of keys as a key press and release to the widget
// that has the focus at that moment ('\t' is Tab), as the keyboard sends it. The window of
// first is shown active and first gets the focus before.
inline bool TypeInto(QWidget* first, const QString& keys) {
  QWidget* window = first->window();
  window->show();
  window->activateWindow();
  if (!RunUntil([&] { return QApplication::activeWindow() == window; })) return false;
  first->setFocus(Qt::OtherFocusReason);
  for (QChar c : keys) {
    QWidget* to = QApplication::focusWidget();
    if (to == nullptr) return false;
    const int key = c == u'\t' ? int(Qt::Key_Tab) : c == u':' ? int(Qt::Key_Colon) : int(c.unicode());
    const QString text = c == u'\t' ? QString() : QString(c);
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(to, &down);
    QCoreApplication::sendEvent(to, &up);
  }
  return true;
}

inline int64_t Today() { return ::SystemTimeToTime(search::AtTime(::LocalSystemTime(), 0, 0, 0)); }

// --- A printed page read back ----------------------------------------------------------------

// What pdftotext finds in a PDF, the layout kept; "" when it cannot read it.
inline QString PdfText(const QString& pdf) {
  QProcess text;
  text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  if (!text.waitForFinished(60000) || text.exitCode() != 0) return {};
  return QString::fromUtf8(text.readAllStandardOutput());
}

// The PDF's first page drawn by pdftoppm at dpi into work + ".png"; null when it cannot.
inline QImage RenderPdf(const QString& pdf, int dpi, const QString& work) {
  QProcess render;
  render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                                            QStringLiteral("-singlefile"), pdf, work});
  if (!render.waitForFinished(60000) || render.exitCode() != 0) return {};
  return QImage(work + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

// The print layout (device pixels of a printer at 600 dpi, w x h) on a page drawn at dpi,
// found from the layout's first line (y 200, x 20 to w - 20) and its last (y h - 240), so
// that it holds whatever the paper's size and margins.
struct PrintedLayout {
  QImage page;
  double scale = 0;  // page pixels per layout pixel
  double x0 = 0, y0 = 0;  // the layout's origin on the page
  int w = 0, h = 0;

  QColor At(int x, int y) const {
    const int px = std::clamp(int(x0 + x * scale), 0, page.width() - 1);
    const int py = std::clamp(int(y0 + y * scale), 0, page.height() - 1);
    return page.pixelColor(px, py);
  }
  // Where the picture is stretched to: (60, 590) sized w - 120 by h / 2 - 130.
  QRect Picture() const { return QRect(60, 590, w - 120, h / 2 - 130); }
};

// The longest run of dark pixels in row y: its first and last x.
inline int DarkRun(const QImage& page, int y, int* first, int* last) {
  int best = 0;
  const auto* row = reinterpret_cast<const QRgb*>(page.constScanLine(y));
  for (int x = 0; x < page.width();) {
    if (qGray(row[x]) >= 100) {
      ++x;
      continue;
    }
    int end = x;
    while (end + 1 < page.width() && qGray(row[end + 1]) < 100) ++end;
    if (end - x + 1 > best) {
      best = end - x + 1;
      *first = x;
      *last = end;
    }
    x = end + 1;
  }
  return best;
}

inline bool FindPrintedLayout(const QImage& page, int dpi, PrintedLayout* out) {
  if (page.isNull()) return false;
  const int longRun = page.width() * 3 / 5;
  int top = -1, bottom = -1, left = 0, right = 0;
  for (int y = 0; y < page.height(); ++y) {
    int first = 0, last = 0;
    if (DarkRun(page, y, &first, &last) < longRun) continue;
    if (top < 0) {
      top = y;
      left = first;
      right = last;
    }
    bottom = y;
  }
  if (top < 0 || bottom <= top) return false;
  PrintedLayout l;
  l.page = page;
  l.scale = dpi / 600.0;
  // The lines' pen is 4 layout pixels wide with square ends.
  l.x0 = left - 18 * l.scale;
  l.y0 = top - 198 * l.scale;
  l.w = int((right - left + 1) / l.scale) + 36;
  l.h = int((bottom - l.y0) / l.scale) + 242;
  *out = l;
  return true;
}

// The checks of a printed page: pdftotext finds the title, site, memo and date; the page
// drawn at 300 dpi holds the layout, with white paper between the picture's frame and the
// picture and below that frame, and the frame's left edge at x 20. The layout found is
// left in layout for the picture's own checks.
inline void ExpectPrintedPage(const QString& pdf, const QString& work, const QString& title, const QString& site,
                              const QString& memo, const QDate& date, PrintedLayout* layout) {
  const QString words = PdfText(pdf);
  EXPECT_TRUE(words.contains(title)) << words.toStdString();
  EXPECT_TRUE(words.contains(site)) << words.toStdString();
  EXPECT_TRUE(words.contains(memo)) << words.toStdString();
  EXPECT_TRUE(words.contains(date.toString(QStringLiteral("yyyy-MM-dd")))) << words.toStdString();

  constexpr int kDpi = 300;
  ASSERT_TRUE(FindPrintedLayout(RenderPdf(pdf, kDpi, work), kDpi, layout)) << "no page or no lines on it";
  const PrintedLayout& l = *layout;
  const int m = l.h / 2;
  EXPECT_EQ(l.At(40, m).rgb() | 0xFF000000u, 0xFFFFFFFFu);
  EXPECT_EQ(l.At(l.w - 40, m).rgb() | 0xFF000000u, 0xFFFFFFFFu);
  EXPECT_EQ(l.At(l.w / 2, m + 550).rgb() | 0xFF000000u, 0xFFFFFFFFu);
  int darkest = 255;
  for (int x = 8; x <= 32; x += 2) darkest = std::min(darkest, l.At(x, m).lightness());
  EXPECT_LT(darkest, 160);
}

}  // namespace search_test
