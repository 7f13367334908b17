// The search program's language: its own texts (search/core/search_strings.h), Qt's texts
// with the standard buttons' "OK" and "Cancel" taken from the program's own, and the
// calendar's month and weekday names.
#pragma once

#include <QString>

#include "client/widgets/cal_wnd.h"

namespace search {

// Loads the program's texts for languageIndex from programDirectory and Qt's texts of the
// same language; true when the Russian texts are in use. Every other index, or a missing
// table, keeps every text English as built in. Needs the QApplication; call it on its thread.
bool InstallSearchLanguage(int languageIndex, const QString& programDirectory);
// Back to the built-in English texts.
void RemoveSearchLanguage();

// The search program's calendar in the loaded language.
client::CalStyle SearchCalendarLook();

}  // namespace search
