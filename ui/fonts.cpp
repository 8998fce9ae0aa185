#include <ui/fonts.h>

#include <QStringList>

#include <ui/qt_text.h>

namespace derur {

void InstallFontSubstitutions() {
  const QStringList installed = {QStringLiteral("VL Gothic"), QStringLiteral("Noto Sans CJK JP"),
                                 QStringLiteral("IPAGothic")};
  for (const char16_t* name : {u"ＭＳ ゴシック", u"ＭＳ Ｐゴシック", u"MS UI Gothic", u"ＭＳ 明朝", u"ＭＳ Ｐ明朝",
                               u"MS Gothic", u"MS PGothic"})
    QFont::insertSubstitutions(ToQ(WStr(name)), installed);
}

std::optional<QFont> ListFont(const AppSettings& settings) {
  if (settings.LvFontName.empty()) return std::nullopt;
  QFont font(ToQ(settings.LvFontName));
  if (settings.LvFontSize > 0) font.setPointSize(settings.LvFontSize);
  // Stored weights are on the 1 to 1000 scale Qt uses too; 0 is the default.
  if (settings.LvFontWeight > 0) font.setWeight(static_cast<QFont::Weight>(std::clamp(settings.LvFontWeight, 1, 1000)));
  font.setItalic(settings.LvFontItalic != 0);
  return font;
}

QFont MessageFont(const AppSettings& settings) {
  QFont font(ToQ(settings.FontName));
  if (settings.FontSize > 0) font.setPointSize(settings.FontSize);
  if (settings.FontWeight > 0) font.setWeight(static_cast<QFont::Weight>(std::clamp(settings.FontWeight, 1, 1000)));
  font.setItalic(settings.FontItalic != 0);
  font.setStyleHint(QFont::TypeWriter);
  return font;
}

}  // namespace derur
