// Qt's own texts in the operator's language, and the direction of the texts shown in it.
//
// The standard buttons of the boxes ("Yes", "No", "OK", "Cancel") and the other texts that
// Qt itself draws come from Qt's translations that the system holds (Debian's
// qt6-translations-l10n). Persian reads right to left: a box, a pane's caption, a list or a
// ribbon button's menu whose texts are Persian is laid out right to left, so that the
// texts' punctuation stands where a reader looks for it; the windows themselves keep the
// program's layout.
#pragma once

#include <QString>
#include <Qt>

class QWidget;

namespace client {

// The language indexes of the clients: 0 English (the built-in texts), 1 Russian,
// 2 Persian.
inline constexpr int kLanguageRussian = 1;
inline constexpr int kLanguagePersian = 2;

// The name of Qt's translation of a language index ("qtbase_ru", "qtbase_fa"); "" for
// English and for an index that names no language.
QString QtTranslationName(int languageIndex);

// Loads and installs Qt's translation for languageIndex from Qt's translations folder,
// replacing one installed before, and remembers the language's direction for
// LanguageDirection. The application's own layout stays left to right in every language.
// False when the language has no translation or it cannot be loaded (Qt's texts then stay
// English). Needs the QApplication; call it on its thread.
bool InstallQtLanguage(int languageIndex);

// The direction of a text that stands alone in a language: right to left for Persian, left
// to right otherwise.
Qt::LayoutDirection LanguageDirectionOf(int languageIndex);
// That of the language InstallQtLanguage was given last.
Qt::LayoutDirection LanguageDirection();

// Lays a list (its rows, columns and header labels) out in the direction of the language
// the client runs in (GetLanguageIndex): right to left in Persian, so that its rows read as
// the language does. The window around it keeps its layout. Call it once, when the list is
// made.
void SetListDirection(QWidget* list);

// A text shown on its own (a caption, say) inside a left-to-right window: a text that
// begins right to left is set apart as a right-to-left unit (Unicode's isolate marks), so
// that it reads right to left with its punctuation in place; others are returned as they
// are.
QString StandAloneText(const QString& text);

// The label of a widget that underlines its keyboard mnemonic (a tab, a button): a text
// that begins right to left loses its mnemonic markers ('&' before a character), since
// the underlined letter is drawn apart from the letters it joins and so cuts the word in
// two; "&&" (an '&' shown) stays. Others are returned as they are.
QString WholeWords(const QString& label);

// Gives every button inside window (a box's Yes and No) a label of WholeWords.
void WholeWordButtons(QWidget* window);

}  // namespace client
