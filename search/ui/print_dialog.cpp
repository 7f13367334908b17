/*
 * Prints one still picture on a page together with a title, the label, a memo and the print time.
 * On Reload, CDlgPrint has the snapshot callback write the picture into a private file, reads it
 * back and shows it above the memo. Print asks for a printer and draws the page with
 * DrawPrintPage. CMemoEdit keeps the memo within its character, line length and line count limits,
 * both while typing and when pasting.
 */
#include "search/ui/print_dialog.h"

#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include "client/core/util/message_box.h"
#include "client/core/util/systemtime.h"
#include "client/widgets/prompter.h"
#include "platform/win/thread.h"
#include "search/core/connect_workers.h"
#include "search/core/search_start.h"
#include "search/core/search_strings.h"

namespace search {
namespace {

// The process-wide time of the last Reload press.
uint64_t g_lastReload = 0;
// The flag lets the very first press through whatever the tick count is. The guard is shared by
// every print dialog in the process, so a dialog opened within kReloadGuardMs of the last Reload
// also skips its own first load.
bool g_reloaded = false;

bool IsEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

}  // namespace

void PreparePrinter(QPrinter& printer) {
  // The layout's places are device pixels: below about 300 dpi its second frame would run
  // upwards (at 96 dpi from y 1161 to 503).
  // A PDF is drawn at 600 dpi.
  if (printer.resolution() < kMinPrintDpi || printer.outputFormat() == QPrinter::PdfFormat)
    printer.setResolution(kPrintDpi);
  printer.setDocName(QStringLiteral("IMAGE"));
}

bool DrawPrintPage(QPrinter& printer, const PrintPage& page) {
  PreparePrinter(printer);
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  // These sizes are in device pixels after the resolution is set, so the fixed offsets below are
  // pixel places; m is half the page height.
  const int w = painter.device()->width();
  const int h = painter.device()->height();
  const int m = h / 2;
  auto box = [](int l, int t, int right, int bottom) { return QRect(l, t, right - l, bottom - t); };
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
  // The pen widens with the resolution: at 600 dpi it is 4 px wide, and it is never thinner than 1
  // px.
  painter.setPen(QPen(Qt::black, std::max(1, printer.resolution() / 150)));
  painter.drawText(box(100, 50, w - 40, 180), flags, page.title);
  painter.drawLine(20, 200, w - 20, 200);
  painter.drawRect(box(20, 550, w - 20, m + 500));
  // The picture is inset 40 px inside the first frame. Without a picture the frame is drawn empty.
  if (!page.picture.isNull()) painter.drawImage(QRect(60, 590, w - 120, m - 130), page.picture);
  painter.drawRect(box(20, m + 600, w - 20, h - 620));
  painter.drawText(box(100, m + 670, w - 40, h - 640), flags, page.label);
  painter.drawLine(20, m + 800, w - 20, m + 800);
  painter.drawText(box(100, m + 900, w - 40, h - 640), flags, page.memo);
  painter.drawLine(20, h - 240, w - 20, h - 240);
  const QDate d = page.time.date();
  const QTime t = page.time.time();
  painter.drawText(box(100, h - 190, w - 40, h), flags,
                   QString::asprintf("%04d-%02d-%02d  %02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(),
                                     t.minute(), t.second()));
  // The result of end() decides what Print reports as printed.
  return painter.end();
}

CMemoEdit::CMemoEdit(QWidget* parent) : QPlainTextEdit(parent) {}

void CMemoEdit::keyPressEvent(QKeyEvent* event) {
  // The press of Enter is swallowed and the line is added on its release. A held Enter's
  // auto-repeated releases fall through to the base class, so it adds one line in all.
  if (IsEnter(event->key())) {
    event->accept();  // the line is added on release
    return;
  }
  const QString typed = event->text();
  const bool printable = !typed.isEmpty() && typed.at(0).isPrint();
  // The block length counts the block separator, hence the -1. Once the current line is longer
  // than kMemoLineChars, a line break goes in before the typed character, unless the memo is
  // already full.
  if (printable && textCursor().block().length() - 1 > CDlgPrint::kMemoLineChars) {
    if (toPlainText().size() >= CDlgPrint::kMemoMaxChars) return;
    insertPlainText(QStringLiteral("\n"));
  }
  if (printable && toPlainText().size() + typed.size() > CDlgPrint::kMemoMaxChars) return;
  QPlainTextEdit::keyPressEvent(event);
}

void CMemoEdit::keyReleaseEvent(QKeyEvent* event) {
  if (IsEnter(event->key()) && !event->isAutoRepeat()) {
    moveCursor(QTextCursor::End);
    // Enter always moves the cursor to the end, even when the line and character limits keep the
    // new line from being added.
    if (blockCount() < CDlgPrint::kMemoMaxLines && toPlainText().size() < CDlgPrint::kMemoMaxChars)
      insertPlainText(QStringLiteral("\n"));
    event->accept();
    return;
  }
  QPlainTextEdit::keyReleaseEvent(event);
}

void CMemoEdit::insertFromMimeData(const QMimeData* source) {
  if (source == nullptr || !source->hasText()) return;
  // The pasted text replaces the selection; it keeps only what fits in the memo's limit.
  const int room = CDlgPrint::kMemoMaxChars - static_cast<int>(toPlainText().size()) +
                   static_cast<int>(textCursor().selectedText().size());
  if (room <= 0) return;
  QString text = source->text();
  // When the last kept character is a high surrogate, it is dropped as well, so that half of a
  // pair is never inserted.
  if (text.size() > room) text.truncate(text.at(room - 1).isHighSurrogate() ? room - 1 : room);
  insertPlainText(text);
}

CDlgPrint::CDlgPrint(const QString& label, std::function<void(const QString&)> takeSnapshot, QWidget* parent)
    : QDialog(parent),
      m_label(label),
      m_takeSnapshot(std::move(takeSnapshot)),
      m_memo(new CMemoEdit),
      m_printButton(new QPushButton(SearchText(IDS_PRINT))) {
  setWindowTitle(SearchText(IDS_PRINT));
  auto* reload = new QPushButton(SearchText(IDS_RELOAD));
  QPushButton* print = m_printButton;
  reload->setObjectName(QStringLiteral("reload"));
  print->setObjectName(QStringLiteral("print"));
  connect(reload, &QPushButton::clicked, this, [this] { Reload(); });
  connect(print, &QPushButton::clicked, this, [this] { Print(); });
  m_memo->setObjectName(QStringLiteral("memo"));
  m_memo->setFixedHeight(80);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(reload);
  buttons->addWidget(print);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(m_memo, 1);
  bottom->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addStretch(1);  // the preview above
  layout->addLayout(bottom);
  resize(520, 520);
  // The dialog is centred over its parent's geometry.
  if (parent) move(parent->geometry().center() - rect().center());
  // The first picture is taken as soon as the dialog is built.
  Reload();
}

QPlainTextEdit* CDlgPrint::Memo() const { return m_memo; }

bool CDlgPrint::Reload() {
  const uint64_t now = GetTickCount64();
  // Any press within kReloadGuardMs of the previous one is ignored and keeps the current picture.
  if (g_reloaded && now - g_lastReload < kReloadGuardMs) return false;
  g_lastReload = now;
  g_reloaded = true;
  const QString path = m_file.Path();
  if (path.isEmpty()) return false;
  // The file is removed first so that the exists check below can only pass on a picture from this
  // press.
  m_file.Remove();  // a picture of an earlier press is not this one
  if (m_takeSnapshot) m_takeSnapshot(path);
  if (!QFile::exists(path)) {
    ShowMessageBox(SearchText(IDS_NO_VIDEO_DATA), SearchText(IDS_ERROR), BoxIcon::Error);
    return false;
  }
  m_file.Seal();
  // The picture is read from the private file itself, then the file goes.
  QImage picture(path, "BMP");
  // The file goes whether or not it decoded. A picture that fails to decode leaves the earlier
  // m_picture in place.
  m_file.Remove();
  if (picture.isNull()) return false;
  m_picture = std::move(picture);
  update();
  return true;
}

PrintPage CDlgPrint::Page() const {
  // The page is built at print time, so its time is the moment of printing, not of the snapshot.
  return {GetSearchAppTitle() + u' ' + SearchText(IDS_PRINT), m_label, m_memo->toPlainText(),
          QDateTime::currentDateTime(), m_picture};
}

bool CDlgPrint::Print() {
  // Without a picture, no printer dialog opens.
  if (m_picture.isNull()) return false;
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dialog(&printer, this);
  // Printing to a file is offered only on a system without printers, where it is the one
  // way to a page (a PDF).
  dialog.setOption(QAbstractPrintDialog::PrintToFile, QPrinterInfo::availablePrinterNames().isEmpty());
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
  if (client::RunModal(dialog) != QDialog::Accepted) return false;
  const bool printed = DrawPrintPage(printer, Page());
  // The log names the output file when there is one, and the printer otherwise.
  const QString where = printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
  qCDebug(lcSearch, "page %s %s", printed ? "printed on" : "refused by", qUtf8Printable(where));
  return printed;
}

void CDlgPrint::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  const QPoint print = m_printButton->mapToGlobal(m_printButton->rect().center());
  const QPoint memo = m_memo->mapToGlobal(m_memo->rect().center());
  qCDebug(lcSearch, "print dialog: Print at %d,%d, memo at %d,%d", print.x(), print.y(), memo.x(), memo.y());
}

void CDlgPrint::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  if (m_picture.isNull()) return;
  QPainter painter(this);
  // The preview is stretched over the dialog above its 130 px bottom strip, without keeping the
  // picture's aspect ratio.
  painter.drawImage(QRect(10, 10, width() - 20, height() - 130), m_picture);
}

}  // namespace search
