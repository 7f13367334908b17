// CDlgCapture of the search program: collects the folder, the file name and the format of
// a snapshot; the snapshot command (COmbrelDlg::OnCapture) writes the file.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>

#include "client/core/util/systemtime.h"

namespace search {

class CDlgCapture : public QDialog {
 public:
  enum Format { kBitmap = 0, kJpeg = 1 };

  // folder: the proposed folder; time and repeatedHour: the picture's time and whether it
  // lies in the second pass of a repeated hour.
  CDlgCapture(const QString& folder, const SYSTEMTIME& time, bool repeatedHour, QWidget* parent = nullptr);

  QString Folder() const { return m_folderText; }
  QString FileName() const { return m_nameText; }
  int FormatIndex() const { return m_format->currentIndex(); }
  QLineEdit* PathEdit() const { return m_path; }
  QLineEdit* NameEdit() const { return m_name; }
  QComboBox* FormatCombo() const { return m_format; }

  // OK: a name of blanks only is refused ("Please check the file name.") and the dialog
  // stays; otherwise the dialog ends with Accepted.
  bool Confirm();
  // The "..." button.
  void BrowseFolder();

 private:
  QString m_startFolder;
  QString m_folderText, m_nameText;
  QLineEdit* m_path;
  QLineEdit* m_name;
  QComboBox* m_format;
};

}  // namespace search
