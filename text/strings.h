// Basic string types shared by every folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace derur {

// Wide text (UTF-16): everything shown and held in settings.
using WStr = std::u16string;
using WView = std::u16string_view;
// Wide text that may be absent: null and empty are different values in the files.
using OptW = std::optional<std::u16string>;
// Narrow (8-bit) text: protocol lines, bodies, file images.
using OptA = std::optional<std::string>;

// Absent or empty: both mean "not set" for a setting.
inline bool IsEmpty(const OptW& text) { return !text || text->empty(); }

// The halves of a UTF-16 surrogate pair; no cut may fall between them.
constexpr bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace derur
