/*
 * Builds the snapshot dialog's path, name and format fields and its skinned OK and Cancel buttons,
 * and stores the temporary picture on OK. Confirm checks the name and the temporary file and
 * completes the folder. It then either copies the BMP with CopyInChunks or passes it to
 * ConvertBitmapFileToJpeg. Only a stored picture removes the temporary file and accepts the
 * dialog. Any failure shows a message box and leaves the dialog open with the temporary file in
 * place.
 */
#include "client/widgets/capture_dialog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/lang/language_table.h"
#include "client/core/util/app_helpers.h"
#include "client/core/util/jpeg_writer.h"
#include "client/core/util/message_box.h"
#include "client/widgets/prompter.h"
#include "client/widgets/skin_bitmaps.h"
#include "client/widgets/skin_button.h"

namespace client {

QString CDlgCapture::Text(int id, int row) const { return GetLangText(id, &m_lang, row); }

CDlgCapture::CDlgCapture(const LanguageTable& lang, const QString& title, const QString& tempFile,
                         QWidget* parent)
    : CSkinDlg(IDD_CAPTURE, parent),
      m_lang(lang),
      m_tempFile(tempFile),
      m_path(new QLineEdit),
      m_name(new QLineEdit),
      m_format(new QComboBox) {
  SetTitle(title);
  // DefaultFolder ends in "/Capture/"; chopping one character leaves the folder without its
  // trailing slash, for the field and for the browse dialog's start.
  m_startFolder = DefaultFolder();
  m_startFolder.chop(1);
  const QDateTime now = QDateTime::currentDateTime();
  m_path->setText(m_startFolder);
  // The default name is the current local time, zero-padded as year_monthday_hourminutesecond, so
  // names sort by time.
  m_name->setText(QString::asprintf("%04d_%02d%02d_%02d%02d%02d", now.date().year(), now.date().month(),
                                    now.date().day(), now.time().hour(), now.time().minute(), now.time().second()));
  // Index 0 is BMP; Confirm treats any other index as JPEG.
  m_format->addItems({QStringLiteral("BITMAP(*.BMP)"), QStringLiteral("JPEG(*.JPG)")});
  m_format->setCurrentIndex(0);

  auto* browse = new QPushButton(QStringLiteral("..."));
  browse->setFixedWidth(30);
  connect(browse, &QPushButton::clicked, this, [this] { BrowseFolder(); });
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(Text(3406, 110)), 0, 0);
  grid->addWidget(m_path, 0, 1);
  grid->addWidget(browse, 0, 2);
  grid->addWidget(new QLabel(Text(3407, 111)), 1, 0);
  grid->addWidget(m_name, 1, 1);
  grid->addWidget(m_format, 1, 2);

  auto* ok = new CxSkinButton;
  auto* cancel = new CxSkinButton;
  ok->setText(QStringLiteral("OK"));
  cancel->setText(Text(3408, 101));
  for (CxSkinButton* button : {ok, cancel}) {
    button->SetSkin(IDB_SKIN_PUSH, IDB_SKIN_PUSH_DOWN, IDB_SKIN_PUSH_OVER, 0);
    button->setFixedSize(75, 23);
  }
  connect(ok, &QAbstractButton::clicked, this, [this] { Confirm(); });
  connect(cancel, &QAbstractButton::clicked, this, [this] { OnCancel(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kSideWidth + 12, kCaptionHeight + 10, kSideWidth + 12, kBottomHeight + 6);
  layout->addLayout(grid);
  layout->addStretch(1);
  layout->addLayout(buttons);
  resize(460, 190);
}

// Falls back to the home directory when the documents folder cannot be found.
QString CDlgCapture::DefaultFolder() const {
  QString documents;
  if (!GetMyDocumentsPath(documents)) documents = QDir::homePath();
  return documents + u'/' + GetAppTitle() + QStringLiteral("/Capture/");
}

void CDlgCapture::BrowseFolder() {
  const QString folder = ChooseFolder(this, Text(3358, 88), m_startFolder);
  if (!folder.isEmpty()) m_path->setText(folder);
}

// Reads at most kCopyChunk bytes per round, so a 120000-byte file goes as 51200, 51200 and 17600.
// A short or failed read or write ends the loop, and the target is then closed and removed, with
// *error carrying the file's error string. An empty source writes an empty target and succeeds.
bool CDlgCapture::CopyInChunks(const QString& from, const QString& to, QString* error, std::vector<qint64>* chunks) {
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("Cannot read ") + from;
    return false;
  }
  QFile out(to);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    *error = QStringLiteral("Cannot open ") + to + QStringLiteral(": ") + out.errorString();
    return false;
  }
  std::vector<char> buffer(static_cast<size_t>(kCopyChunk));
  qint64 left = in.size();
  bool ok = true;
  while (left > 0 && ok) {
    const qint64 n = in.read(buffer.data(), std::min(left, kCopyChunk));
    ok = n > 0 && out.write(buffer.data(), n) == n;
    if (ok && chunks) chunks->push_back(n);
    left -= n;
  }
  ok = ok && out.flush();
  if (!ok) {
    *error = QStringLiteral("Cannot write ") + to + QStringLiteral(": ") + out.errorString();
    out.close();
    out.remove();
  }
  return ok;
}

// The checks run in order, empty name and then missing temporary file, each with its own message
// and with no file touched.
bool CDlgCapture::Confirm() {
  const QString name = m_name->text();
  QString folder = m_path->text();
  if (name.isEmpty()) {
    ShowMessageBox(Text(3356, 86), GetAppTitle(), BoxIcon::Error);
    return false;
  }
  if (!QFileInfo::exists(m_tempFile)) {
    ShowMessageBox(Text(3357, 87), GetAppTitle(), BoxIcon::Error);
    return false;
  }
  // An empty path stands for DefaultFolder; a typed path gets a trailing slash so the name and
  // extension can be appended.
  if (folder.isEmpty()) {
    folder = DefaultFolder();
  } else if (!folder.endsWith(u'/')) {
    folder += u'/';
  }
  // Creates the folder and any missing parents before either writer runs.
  QDir().mkpath(folder);
  QString error;
  bool stored = false;
  if (m_format->currentIndex() != 0) {
    bool written = false;
    // A failure of the JPEG writer shows itself in the "JPEG Error" box.
    if (ConvertBitmapFileToJpeg(m_tempFile, folder + name + QStringLiteral(".jpg"), &written, &error) == 0)
      ShowMessageBox(error, GetAppTitle(), BoxIcon::Error);
    // Whether the picture was stored is taken from written, whatever the call returned.
    stored = written;
  } else {
    stored = CopyInChunks(m_tempFile, folder + name + QStringLiteral(".bmp"), &error);
    if (!stored) ShowMessageBox(error, GetAppTitle(), BoxIcon::Error);
  }
  if (!stored) return false;  // the picture stays in the temporary file for another try
  // Removed only after a successful store; the dialog then closes as Accepted.
  QFile::remove(m_tempFile);
  accept();
  return true;
}

}  // namespace client
