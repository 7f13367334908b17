#include "search/core/search_strings.h"

#include <QFileInfo>

#include <memory>

#include "client/core/lang/language_table.h"
#include "platform/mutex.h"

namespace search {
namespace {

struct BuiltinText {
  int id;
  int row;  // the text's row in "Lang/VirOda"
  const char16_t* english;
};

// The program's texts in English, with their rows in the Russian table (res/lang/viroda.tsv).
constexpr BuiltinText kTexts[] = {
    {103, 1, u"Connect"},
    {104, 2, u"Disconnect"},
    {105, 3, u"Exit"},
    {112, 4, u"Audio OFF"},
    {113, 5, u"Maximize"},
    {114, 6, u"Minimize"},
    {119, 7, u"Pause"},
    {120, 8, u"Play"},
    {123, 9, u"Capture"},
    {125, 10, u"Search"},
    {135, 11, u"Full Screen"},
    {136, 12, u"Restore"},
    {137, 13, u"Local priority user access"},
    {138, 14, u"Remote priority user access"},
    {139, 15, u"Closing backup."},
    {142, 16, u"Connect Limit"},
    {143, 17, u"Client access off"},
    {163, 18, u"Invalid ID"},
    {166, 19, u"Unauthorized ID"},
    {167, 20, u"Please select device type"},
    {173, 21, u"Time search"},
    {174, 22, u"Go"},
    {273, 23, u"Network loss"},
    {276, 24, u"Password is incorrect"},
    {277, 25, u"Failed to connect"},
    {281, 26, u"Link connected."},
    {282, 27, u"Link disconnected."},
    {305, 28, u"Error"},
    {309, 29, u"Remote playback"},
    {315, 30, u"All"},
    {317, 31, u"Mark in"},
    {319, 32, u"Mark out"},
    {320, 33, u"Backup"},
    {326, 34, u"FF"},
    {328, 35, u"REW"},
    {340, 36, u"Shutdown application. Please wait..."},
    {341, 37, u"Disconnecting from device. Please wait..."},
    {366, 38, u"Check Password"},
    {367, 39, u"Hour"},
    {368, 40, u"Minute"},
    {369, 41, u"1 Frame"},
    {370, 42, u"1 Minute"},
    {381, 43, u"Connecting..."},
    // The backup, snapshot, print, lock, web setup, PTZ and menu texts (rows from 101).
    {107, 101, u"Type"},
    {108, 102, u"Site"},
    {109, 103, u"Event"},
    {110, 104, u"Date/Time"},
    {111, 105, u"Audio ON"},
    {122, 106, u"AVI backup success."},
    {127, 107, u"Device doesn't support this function."},
    {134, 108, u"NSF backup success."},
    {168, 109, u"AVI file create failed"},
    {169, 110, u"Remote backup connection error."},
    {170, 111, u"Print"},
    {171, 112, u"Reload"},
    {262, 113, u"Alarm ON"},
    {265, 114, u"Select folder"},
    {287, 115, u"Record on"},
    {288, 116, u"Record off"},
    {310, 117, u"Lock"},
    {311, 118, u"Unlock"},
    {312, 119, u"No video data"},
    {318, 120, u"Alarm OFF"},
    {321, 121, u"Record"},
    {336, 122, u"Start time is less than stop time."},
    {338, 123, u"Enter password"},
    {376, 124, u"Mic On"},
    {377, 125, u"Mic Off"},
    {382, 126, u"Partial file %1: %2 of %3."},
    {383, 127, u"Backup cancelled."},
    // The right-click menu's texts whose ids are those of the menu and its commands, and
    // what Remote Setup says when it cannot open the device's setup (rows from 141).
    {374, 141, u"Video size"},
    {32781, 142, u"Same as control"},
    {32785, 143, u"50%"},
    {32786, 144, u"100%"},
    {32787, 145, u"200%"},
    {32773, 146, u"Yol Client Hide"},
    {32789, 147, u"Remote Setup"},
    {32791, 148, u"IFrame Only"},
    {391, 149, u"Remote Setup cannot open the device's setup page: the device reports no web port, or its address is no plain host name or IP address."},
    {392, 150, u"Remote Setup cannot open the device's setup page: this program has no web view."},
    {393, 151, u"Remote Setup cannot run: the setup tool %1 is missing beside the program."},
    // The dialogs' texts, the system menu's, the frame-rate line's, the calendar's month and
    // weekday names and the PTZ panel's captions (rows from 161).
    {400, 161, u"Connect"},
    {401, 162, u"Connect to remote system."},
    {402, 163, u"Model :"},
    {403, 164, u"Site Name :"},
    {404, 165, u"IP Address :"},
    {405, 166, u"Port No :"},
    {406, 167, u"ID :"},
    {407, 168, u"Password :"},
    {408, 169, u"OK"},
    {409, 170, u"Cancel"},
    {411, 171, u"Save still image to file:"},
    {412, 172, u"Save Path:"},
    {413, 173, u"File Name:"},
    {414, 174, u"File Format:"},
    {415, 175, u"Please check the file name."},
    {416, 176, u"BITMAP(*.BMP)"},
    {417, 177, u"JPEG(*.JPG)"},
    {418, 178, u"Ch-%1"},
    {419, 179, u"Start"},
    {420, 180, u"End"},
    {421, 181, u"DLS Endtime"},
    {422, 182, u"About %1"},
    {423, 183, u"&About %1..."},
    {424, 184, u"Version %1"},
    {425, 185, u"Remote setup"},
    {426, 186, u"%1ch"},
    {427, 187, u"CH-%1"},
    {428, 188, u"BitRate : %1 Kbps"},
    {429, 189, u"Remote playback is denied."},
    {430, 190, u"No Data"},
    {431, 191, u"Jan"},
    {432, 192, u"Feb"},
    {433, 193, u"Mar"},
    {434, 194, u"Apr"},
    {435, 195, u"May"},
    {436, 196, u"Jun"},
    {437, 197, u"Jul"},
    {438, 198, u"Aug"},
    {439, 199, u"Sep"},
    {440, 200, u"Oct"},
    {441, 201, u"Nov"},
    {442, 202, u"Dec"},
    {443, 203, u"%1, %2"},
    {444, 204, u"S"},
    {445, 205, u"M"},
    {446, 206, u"T"},
    {447, 207, u"W"},
    {448, 208, u"T"},
    {449, 209, u"F"},
    {450, 210, u"S"},
    {451, 211, u"PT"},
    {452, 212, u"ZF"},
    {453, 213, u"Preset"},
    {454, 214, u"Tour"},
    {455, 215, u"Scan"},
    {456, 216, u"Menu"},
    {457, 217, u"Z+"},
    {458, 218, u"Z-"},
    {459, 219, u"F+"},
    {460, 220, u"F-"},
    {461, 221, u"Mem"},
    {462, 222, u"Go"},
    {463, 223, u"On"},
    {464, 224, u"Off"},
    {465, 225, u"Ent"},
    {466, 226, u"Esc"},
    {467, 227, u"The recorder is busy. Please search again."},
};

Mutex g_lock;
std::unique_ptr<LanguageTable> g_table GUARDED_BY(g_lock);  // the Russian table while language 1 is in use

const BuiltinText* Find(int id) {
  for (const BuiltinText& t : kTexts)
    if (t.id == id) return &t;
  return nullptr;
}

}  // namespace

QString BuiltinSearchText(int id) {
  const BuiltinText* t = Find(id);
  return t ? QString::fromUtf16(t->english) : QString();
}

int SearchTextRow(int id) {
  const BuiltinText* t = Find(id);
  return t ? t->row : -1;
}

std::vector<int> SearchTextIds() {
  std::vector<int> ids;
  for (const BuiltinText& t : kTexts) ids.push_back(t.id);
  return ids;
}

bool LoadSearchLanguage(int languageIndex, const QString& programDirectory) {
  // The table is read without the lock: a workbook that cannot be read shows its box, and
  // what that box's loop draws takes the lock for its texts.
  std::unique_ptr<LanguageTable> table;
  const QString path = programDirectory + QStringLiteral("/Lang/VirOda");
  // A missing table keeps the English texts without a word (the workbook reader would
  // show its "Load Failed" box).
  if (languageIndex == kRussian && QFileInfo(path).isFile()) {
    table = std::make_unique<LanguageTable>(path);
    if (!table->HasSheet()) table.reset();
  }
  const bool loaded = table != nullptr;
  {
    MutexLock guard(g_lock);
    g_table.swap(table);
  }
  return loaded;
}

void UnloadSearchLanguage() {
  MutexLock guard(g_lock);
  g_table.reset();
}

namespace {

// The loaded language's own text of t; "" with English or when the table has none.
QString TranslatedText(const BuiltinText& t) {
  MutexLock guard(g_lock);
  if (!g_table) return QString();
  return g_table->CellText(static_cast<unsigned>(t.row), kRussianColumn);
}

}  // namespace

QString SearchText(int id) {
  const BuiltinText* t = Find(id);
  if (t == nullptr) return QString();
  const QString text = TranslatedText(*t);
  return text.isEmpty() ? QString::fromUtf16(t->english) : text;
}

bool SearchTextTranslated(int id) {
  const BuiltinText* t = Find(id);
  return t != nullptr && !TranslatedText(*t).isEmpty();
}

}  // namespace search
