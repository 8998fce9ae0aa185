// Fonts from the settings. The stored names are those of the device's
// Japanese fonts; each maps to an installed one.
#pragma once

#include <optional>

#include <QFont>

#include <settings/app_settings.h>

namespace derur {

// Once at start: "ＭＳ ゴシック" and its kin fall back to the installed
// Japanese fonts.
void InstallFontSubstitutions();
// The list font of LvFontName and the other LvFont settings; nullopt when
// LvFontName is empty (the list keeps the desktop's font).
std::optional<QFont> ListFont(const AppSettings& settings);

// The message font of the view and compose windows: FontName and the
// other Font settings.
QFont MessageFont(const AppSettings& settings);

}  // namespace derur
