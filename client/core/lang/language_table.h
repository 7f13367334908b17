// User-interface texts in the chosen language.
//
// Every text has a built-in English form (LoadResourceString) and may have translations in
// the language workbook "Lang/Language" beside the program: an Excel 97-2003 workbook whose
// sheet "Sheet1" holds one text per row and one language per column. A caller passes the
// text's string id together with its fixed row.
#pragma once

#include <QString>

#include "platform/mutex.h"

// The language index: 0 English (the built-in texts), 1 Russian, 2 Persian. 0 until the
// stored setting is read at start-up; it does not change while the program runs.
int GetLanguageIndex();
void SetLanguageIndex(int index);

// The workbook column of a language index: 1 for 1, index + 1 from 2 on; -1 for 0 and
// below (no column).
int LanguageColumn(int index);

class LanguageTable {
 public:
  static constexpr int kMaxCellChars = 259;

  // Loads "Lang/Language" from the program's folder.
  LanguageTable();
  // Loads the workbook at path.
  explicit LanguageTable(const QString& path);
  ~LanguageTable();
  LanguageTable(const LanguageTable&) = delete;
  LanguageTable& operator=(const LanguageTable&) = delete;

  // False when the workbook is missing, unreadable or has no sheet "Sheet1" (the box
  // "Load Failed: Lang" was shown once, at construction).
  bool HasSheet() const { return hasSheet_; }
  unsigned RowCount() const { return rows_; }
  unsigned ColumnCount() const { return columns_; }

  // The text of the cell: an 8-bit text is read as UTF-8 (its first 259 characters), a
  // UTF-16 text as it stands; "" for an empty cell, a cell of any other kind and a cell
  // outside the sheet.
  QString CellText(unsigned row, unsigned column) const;

 private:
  void Load(const QString& path) EXCLUDES(lock_);

  // Serialises the reads of the workbook (freexl's handle keeps state).
  mutable Mutex lock_;
  const void* handle_ GUARDED_BY(lock_) = nullptr;
  bool hasSheet_ = false;
  unsigned rows_ = 0;
  unsigned columns_ = 0;
};

// The text of string id in the current language: the workbook's cell (row, column of the
// language index) when the table has its sheet, the index is above 0, the cell lies inside
// the sheet and holds a text; the built-in string otherwise.
QString GetLangText(int id, const LanguageTable* table, int row);

// The built-in English string of id; "" when there is none.
QString LoadResourceString(int id);

// The text of string id in the language languageIndex, as GetLangText gives it in the
// current one.
QString GetLangTextIn(int languageIndex, int id, const LanguageTable* table, int row);
