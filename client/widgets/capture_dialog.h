// The snapshot dialog: stores the picture that the control wrote into the temporary file,
// as a copy of the BMP or converted to JPEG, under a folder and a file name the operator
// picks. The temporary file goes only once the picture is stored: a target that cannot be
// written keeps it, says why and leaves the dialog open.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QString>

#include <vector>

#include "client/widgets/skin_dialog.h"

class LanguageTable;

namespace client {

inline constexpr int IDD_CAPTURE = 717;

class CDlgCapture : public CSkinDlg {
 public:
  // The BMP copy's buffer.
  static constexpr qint64 kCopyChunk = 51200;

  // lang: the table of the dialog's texts (the program's language).
  CDlgCapture(const LanguageTable& lang, const QString& title, const QString& tempFile, QWidget* parent = nullptr);

  QLineEdit* PathEdit() const { return m_path; }
  QLineEdit* NameEdit() const { return m_name; }
  QComboBox* FormatCombo() const { return m_format; }
  // The folder that an empty path field stands for: the documents folder's
  // "<application title>/Capture/".
  QString DefaultFolder() const;

  // OK: true when the picture was stored (the dialog then ends with Accepted).
  bool Confirm();
  // The "..." button: the chosen folder goes into the path field.
  void BrowseFolder();

  // Copies from to to in chunks of kCopyChunk bytes (the sizes go to chunks when given).
  // On a failure *error says why and no part of to is left.
  static bool CopyInChunks(const QString& from, const QString& to, QString* error,
                           std::vector<qint64>* chunks = nullptr);

 private:
  QString Text(int id, int row) const;

  const LanguageTable& m_lang;
  QString m_tempFile;
  QString m_startFolder;
  QLineEdit* m_path;
  QLineEdit* m_name;
  QComboBox* m_format;
};

}  // namespace client
