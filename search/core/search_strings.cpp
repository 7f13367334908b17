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
  MutexLock guard(g_lock);
  g_table.reset();
  if (languageIndex != kRussian) return false;
  const QString path = programDirectory + QStringLiteral("/Lang/VirOda");
  // A missing table keeps the English texts without a word (the workbook reader would
  // show its "Load Failed" box).
  if (!QFileInfo(path).isFile()) return false;
  auto table = std::make_unique<LanguageTable>(path);
  if (!table->HasSheet()) return false;
  g_table = std::move(table);
  return true;
}

void UnloadSearchLanguage() {
  MutexLock guard(g_lock);
  g_table.reset();
}

QString SearchText(int id) {
  const BuiltinText* t = Find(id);
  if (t == nullptr) return QString();
  MutexLock guard(g_lock);
  if (g_table) {
    const QString text = g_table->CellText(static_cast<unsigned>(t->row), kRussianColumn);
    if (!text.isEmpty()) return text;
  }
  return QString::fromUtf16(t->english);
}

}  // namespace search
