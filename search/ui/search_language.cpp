#include "search/ui/search_language.h"

#include <QCoreApplication>
#include <QTranslator>

#include <memory>

#include "client/widgets/qt_language.h"
#include "search/core/search_strings.h"

namespace search {
namespace {

// The standard buttons' texts from the program's table: Qt's own translation gives "OK"
// unchanged beside its "Cancel". It is asked before Qt's (installed last) and answers
// nothing else.
class StandardButtonTexts : public QTranslator {
 public:
  QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                    int /*n*/) const override {
    if (context == nullptr || source == nullptr || qstrcmp(context, "QPlatformTheme") != 0) return QString();
    if (qstrcmp(source, "OK") == 0) return SearchText(IDS_OK);
    if (qstrcmp(source, "Cancel") == 0) return SearchText(IDS_CANCEL);
    return QString();
  }
  bool isEmpty() const override { return false; }
};

// Installed while the Russian texts are in use (UI thread only).
std::unique_ptr<StandardButtonTexts> g_buttons;

void RemoveButtonTexts() {
  if (!g_buttons) return;
  QCoreApplication::removeTranslator(g_buttons.get());
  g_buttons.reset();
}

}  // namespace

bool InstallSearchLanguage(int languageIndex, const QString& programDirectory) {
  RemoveButtonTexts();
  const bool russian = LoadSearchLanguage(languageIndex, programDirectory);
  client::InstallQtLanguage(russian ? client::kLanguageRussian : 0);
  if (russian && QCoreApplication::instance() != nullptr) {
    g_buttons = std::make_unique<StandardButtonTexts>();
    QCoreApplication::installTranslator(g_buttons.get());
  }
  return russian;
}

void RemoveSearchLanguage() {
  RemoveButtonTexts();
  client::InstallQtLanguage(0);
  UnloadSearchLanguage();
}

client::CalStyle SearchCalendarLook() {
  client::CalStyle s = client::SearchCalendarStyle();
  for (size_t m = 0; m < s.monthNames.size(); ++m) s.monthNames[m] = SearchText(IDS_JANUARY + static_cast<int>(m));
  s.titleForm = SearchText(IDS_CALENDAR_TITLE);
  // The background carries the English captions; another language's are drawn over the
  // background without them, all seven or none.
  bool own = true;
  for (int d = 0; d < 7; ++d) own = own && SearchTextTranslated(IDS_SUNDAY + d);
  if (own)
    for (size_t d = 0; d < s.weekdayNames.size(); ++d) s.weekdayNames[d] = SearchText(IDS_SUNDAY + static_cast<int>(d));
  return s;
}

}  // namespace search
