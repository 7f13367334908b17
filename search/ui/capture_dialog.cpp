/*
 * Builds the snapshot dialog: a path box with a "..." browse button, a file name proposed from the
 * picture's time and repeated-hour flag, and a Bitmap/JPEG format list that starts on Bitmap. OK
 * runs Confirm, which stores the name and folder only when it accepts, so Folder() and FileName()
 * stay empty after Cancel. The format is read straight from the list.
 */
#include "search/ui/capture_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/util/message_box.h"
#include "client/widgets/prompter.h"
#include "search/core/search_strings.h"
#include "search/core/snapshot_files.h"

namespace search {

CDlgCapture::CDlgCapture(const QString& folder, const SYSTEMTIME& time, bool repeatedHour, QWidget* parent)
    : QDialog(parent), m_path(new QLineEdit), m_name(new QLineEdit), m_format(new QComboBox) {
  setWindowTitle(SearchText(IDS_CAPTURE));
  // The folder chooser always starts in the storage folder's Capture folder, not in the proposed
  // folder shown in the path box.
  m_startFolder = StorageFolder() + QStringLiteral("/Capture");
  m_path->setText(folder);
  m_name->setText(CaptureFileName(time, repeatedHour));
  m_format->addItems({SearchText(IDS_FORMAT_BITMAP), SearchText(IDS_FORMAT_JPEG)});
  m_format->setCurrentIndex(kBitmap);

  auto* browse = new QPushButton(QStringLiteral("..."));
  browse->setFixedWidth(30);
  connect(browse, &QPushButton::clicked, this, [this] { BrowseFolder(); });
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(SearchText(IDS_SAVE_STILL_IMAGE)), 0, 0, 1, 3);
  grid->addWidget(new QLabel(SearchText(IDS_SAVE_PATH)), 1, 0);
  grid->addWidget(m_path, 1, 1);
  grid->addWidget(browse, 1, 2);
  grid->addWidget(new QLabel(SearchText(IDS_FILE_NAME)), 2, 0);
  grid->addWidget(m_name, 2, 1, 1, 2);
  grid->addWidget(new QLabel(SearchText(IDS_FILE_FORMAT)), 3, 0);
  grid->addWidget(m_format, 3, 1, 1, 2);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { Confirm(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons);
  resize(420, 170);
}

void CDlgCapture::BrowseFolder() {
  const QString folder = client::ChooseFolder(this, SearchText(IDS_SELECT_FOLDER), m_startFolder);
  // An empty answer, as from a cancelled chooser, keeps whatever path is already typed.
  if (!folder.isEmpty()) m_path->setText(folder);
}

bool CDlgCapture::Confirm() {
  const QString name = m_name->text();
  // Only spaces are stripped, and only for the check: "   " is refused, while " a " is accepted
  // and stored as " a ".
  QString compact = name;
  compact.remove(u' ');
  if (compact.isEmpty()) {
    ShowMessageBox(SearchText(IDS_CHECK_FILE_NAME), SearchText(IDS_ERROR), BoxIcon::Error);
    return false;
  }
  m_nameText = name;
  // The folder is taken as typed; it is not checked here.
  m_folderText = m_path->text();
  accept();
  return true;
}

}  // namespace search
