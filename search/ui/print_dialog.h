// CDlgPrint: prints the picture that the playback control shows, with a title, the site's
// name, a memo typed by the operator and the date and time. The picture comes from a
// snapshot into a temporary file of this process only; the page is drawn with QPainter at
// the printer's high resolution (PDF at 600 dpi), where the layout's device-pixel places
// keep their order.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QImage>
#include <QPlainTextEdit>

#include <cstdint>
#include <functional>

#include "search/core/snapshot_files.h"

class QMimeData;
class QPrinter;
class QPushButton;

namespace search {

class CMemoEdit;

// The page's texts and picture.
struct PrintPage {
  QString title;  // the program's title, a space and "Print"
  QString label;  // the site name or address
  QString memo;
  QDateTime time;
  QImage picture;
};

// The lowest printer resolution at which the layout is drawn; below it the page is printed
// at kPrintDpi.
inline constexpr int kMinPrintDpi = 300;
inline constexpr int kPrintDpi = 600;

// Prepares printer for the page: its high resolution, at least kMinPrintDpi; a PDF at
// kPrintDpi.
void PreparePrinter(QPrinter& printer);
// Draws the page on printer (one page, document "IMAGE"); false when the printer refuses.
bool DrawPrintPage(QPrinter& printer, const PrintPage& page);

class CDlgPrint : public QDialog {
 public:
  // The memo's limits.
  static constexpr int kMemoMaxChars = 300;
  static constexpr int kMemoLineChars = 40;
  static constexpr int kMemoMaxLines = 8;
  static constexpr uint64_t kReloadGuardMs = 250;

  // takeSnapshot writes the shown picture as a BMP file at the path it is given; label is
  // the site's name (or address).
  CDlgPrint(const QString& label, std::function<void(const QString& path)> takeSnapshot,
            QWidget* parent = nullptr);

  // Takes a new snapshot and shows it; a press within 250 ms of the last one (in this
  // process) is ignored. True when a picture was loaded.
  bool Reload();
  // Asks for a printer (no page numbers or selection; print to file only when the system
  // has no printer) and prints the page; nothing without a picture. True when a page was
  // printed.
  bool Print();

  const QImage& Picture() const { return m_picture; }
  QPlainTextEdit* Memo() const;
  PrintPage Page() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QString m_label;
  std::function<void(const QString&)> m_takeSnapshot;
  PrivateSnapshotFile m_file{QStringLiteral("print.bmp")};
  QImage m_picture;
  CMemoEdit* m_memo;
  QPushButton* m_printButton;
};

// The memo edit: at most 300 characters, typed, pasted or dropped (what does not fit is
// left out); a key other than Enter in a line longer than 40 characters first breaks the
// line, and Enter adds a line unless there are 8 already.
class CMemoEdit : public QPlainTextEdit {
 public:
  explicit CMemoEdit(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
};

}  // namespace search
