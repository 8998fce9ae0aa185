#include <ui/qt_japanese_texts.h>

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace derur {

bool InstallJapaneseQtTexts(QCoreApplication& app) {
  // Lives as long as the program; installed once.
  static QTranslator* texts = nullptr;
  if (texts) return true;
  auto* translator = new QTranslator(&app);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qt"), QStringLiteral("_"), folder) ||
      !app.installTranslator(translator)) {
    delete translator;
    return false;
  }
  texts = translator;
  return true;
}

}  // namespace derur
