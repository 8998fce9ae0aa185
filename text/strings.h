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

}  // namespace derur
