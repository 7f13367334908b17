/*
 * Reads interface texts from the language workbook with freexl and picks, for each string id,
 * either a translated cell or the built-in string. Each constructor runs Load once. Load opens the
 * file, selects the sheet named "Sheet1" and records its size; on any failure it closes the
 * handle, shows an error box and leaves the table without a sheet. CellText reads single cells
 * under the lock, and GetLangTextIn maps the process-wide language index to a column, falling back
 * to LoadResourceString when no text is found.
 */
#include "client/core/lang/language_table.h"

#include <freexl.h>

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

#include <atomic>
#include <cstring>

#include "client/core/util/app_helpers.h"
#include "client/core/util/message_box.h"

namespace {

// Atomic so that any thread can read the index; relaxed order is enough because no other data is
// published with it.
std::atomic<int> g_languageIndex{0};

// The library hands every text as UTF-8; an 8-bit cell comes decoded as Latin-1. When every
// character fits in 8 bits, the cell's own bytes are rebuilt; when they are valid UTF-8 they
// are read as such (the workbook's 8-bit texts are UTF-8), limited to 259 characters.
QString DecodeCell(const char* utf8) {
  const QString decoded = QString::fromUtf8(utf8, static_cast<qsizetype>(std::strlen(utf8)));
  QByteArray bytes;
  bytes.reserve(decoded.size());
  for (QChar c : decoded) {
    // A character above 0xFF means the text did not come from 8-bit bytes, so it is returned
    // unchanged, and untruncated.
    if (c.unicode() > 0xFF) return decoded;  // a UTF-16 cell
    bytes.append(static_cast<char>(c.unicode()));
  }
  QStringDecoder toUtf16(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = toUtf16(bytes);
  if (toUtf16.hasError()) return decoded;  // 8-bit text that is not UTF-8
  if (text.size() > LanguageTable::kMaxCellChars) {
    qsizetype cut = LanguageTable::kMaxCellChars;
    // Keeps a surrogate pair whole. If character 259 is a high surrogate, the cut is made at 258
    // rather than leaving half a pair.
    if (text[cut - 1].isHighSurrogate()) --cut;
    text.truncate(cut);
  }
  return text;
}

}  // namespace

int GetLanguageIndex() { return g_languageIndex.load(std::memory_order_relaxed); }

void SetLanguageIndex(int index) { g_languageIndex.store(index, std::memory_order_relaxed); }

int LanguageColumn(int index) {
  if (index <= 0) return -1;
  // Column 2 is never used: index 2 maps to column 3 and index 3 to column 4.
  return index == 1 ? 1 : index + 1;
}

LanguageTable::LanguageTable() { Load(GetProgramDirectory() + QStringLiteral("/Lang/Language")); }

LanguageTable::LanguageTable(const QString& path) { Load(path); }

LanguageTable::~LanguageTable() {
  if (handle_ != nullptr) freexl_close(handle_);
}

void LanguageTable::Load(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  const void* handle = nullptr;
  bool ok = QFile::exists(path) && freexl_open(name.constData(), &handle) == FREEXL_OK;
  if (ok) {
    unsigned int sheets = 0;
    ok = freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) == FREEXL_OK;
    bool found = false;
    // The bound of 0xFFFF keeps i within the unsigned short that the sheet calls take.
    for (unsigned int i = 0; ok && !found && i < sheets && i <= 0xFFFF; ++i) {
      const char* sheetName = nullptr;
      if (freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &sheetName) ==
              FREEXL_OK &&
          sheetName != nullptr && std::strcmp(sheetName, "Sheet1") == 0) {
        found = freexl_select_active_worksheet(handle, static_cast<unsigned short>(i)) == FREEXL_OK;
      }
    }
    unsigned int rows = 0;
    unsigned short columns = 0;
    // A failed sheet count leaves found false, so ok stays false and the failure branch runs.
    ok = found && freexl_worksheet_dimensions(handle, &rows, &columns) == FREEXL_OK;
    if (ok) {
      rows_ = rows;
      columns_ = columns;
    }
  }
  if (!ok) {
    if (handle != nullptr) freexl_close(handle);
    ShowMessageBox(QStringLiteral("Load Failed: Lang"), GetAppTitle(), BoxIcon::Error);
    return;
  }
  MutexLock guard(lock_);
  handle_ = handle;
  hasSheet_ = true;
}

QString LanguageTable::CellText(unsigned row, unsigned column) const {
  // Read without the lock because these fields are written only during construction.
  if (!hasSheet_ || row >= rows_ || column >= columns_) return QString();
  MutexLock guard(lock_);
  FreeXL_CellValue cell{};
  if (freexl_get_cell_value(handle_, row, static_cast<unsigned short>(column), &cell) != FREEXL_OK) {
    return QString();
  }
  if ((cell.type != FREEXL_CELL_TEXT && cell.type != FREEXL_CELL_SST_TEXT) ||
      cell.value.text_value == nullptr) {
    return QString();
  }
  return DecodeCell(cell.value.text_value);
}

QString GetLangText(int id, const LanguageTable* table, int row) {
  return GetLangTextIn(GetLanguageIndex(), id, table, row);
}

QString GetLangTextIn(int languageIndex, int id, const LanguageTable* table, int row) {
  // Loaded first, so it is ready for every early return and for an empty cell.
  const QString fallback = LoadResourceString(id);
  if (table == nullptr || !table->HasSheet()) return fallback;
  const int column = LanguageColumn(languageIndex);
  if (column < 0 || row < 0) return fallback;
  const QString text = table->CellText(static_cast<unsigned>(row), static_cast<unsigned>(column));
  return text.isEmpty() ? fallback : text;
}
