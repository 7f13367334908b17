#include "client/widgets/qt_language.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QHeaderView>
#include <QStyle>
#include <QTranslator>
#include <QTreeView>
#include <QWidget>

#include <atomic>
#include <memory>

#include "client/core/lang/language_table.h"
#include "client/core/util/app_helpers.h"

namespace client {

namespace {

// The translator installed last; it lives as long as the program (UI thread only).
std::unique_ptr<QTranslator> g_translator;
std::atomic<int> g_direction{Qt::LeftToRight};

}  // namespace

QString QtTranslationName(int languageIndex) {
  switch (languageIndex) {
    case kLanguageRussian: return QStringLiteral("qtbase_ru");
    case kLanguagePersian: return QStringLiteral("qtbase_fa");
    default: return QString();
  }
}

bool InstallQtLanguage(int languageIndex) {
  g_direction.store(LanguageDirectionOf(languageIndex));
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return false;
  // Qt turns a whole application right to left when a right-to-left translation comes in;
  // the program's windows are laid out for left to right, so only the texts that stand
  // alone take the language's direction (LanguageDirection).
  if (qobject_cast<QGuiApplication*>(app) != nullptr) QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  if (g_translator) {
    QCoreApplication::removeTranslator(g_translator.get());
    g_translator.reset();
  }
  const QString name = QtTranslationName(languageIndex);
  if (name.isEmpty()) return false;
  auto translator = std::make_unique<QTranslator>();
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(name, folder)) {
    qCWarning(lcClientDebug, "Qt's texts stay English: no %s in %s", qPrintable(name), qPrintable(folder));
    return false;
  }
  QCoreApplication::installTranslator(translator.get());
  g_translator = std::move(translator);
  return true;
}

Qt::LayoutDirection LanguageDirectionOf(int languageIndex) {
  return languageIndex == kLanguagePersian ? Qt::RightToLeft : Qt::LeftToRight;
}

void SetListDirection(QWidget* list) {
  if (list == nullptr) return;
  const Qt::LayoutDirection direction = LanguageDirectionOf(GetLanguageIndex());
  list->setLayoutDirection(direction);
  // A header's labels stand where the rows' texts begin; its own alignment is not mirrored.
  auto* tree = qobject_cast<QTreeView*>(list);
  if (tree != nullptr && direction == Qt::RightToLeft) {
    QHeaderView* header = tree->header();
    header->setDefaultAlignment(QStyle::visualAlignment(direction, header->defaultAlignment()));
  }
}

QString StandAloneText(const QString& text) {
  if (!text.isRightToLeft()) return text;
  return QChar(0x2067) + text + QChar(0x2069);  // RIGHT-TO-LEFT ISOLATE ... POP DIRECTIONAL ISOLATE
}

QString WholeWords(const QString& label) {
  if (!label.isRightToLeft()) return label;
  QString whole;
  whole.reserve(label.size());
  for (qsizetype i = 0; i < label.size(); ++i) {
    if (label[i] != u'&') {
      whole += label[i];
    } else if (i + 1 < label.size() && label[i + 1] == u'&') {
      whole += QStringLiteral("&&");
      ++i;
    }
  }
  return whole;
}

void WholeWordButtons(QWidget* window) {
  if (window == nullptr) return;
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) button->setText(WholeWords(button->text()));
}

Qt::LayoutDirection LanguageDirection() { return static_cast<Qt::LayoutDirection>(g_direction.load()); }

}  // namespace client
