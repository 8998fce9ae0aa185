// UTF-8 <-> UTF-16, for file names on disk, terminal output and encoded words.
#pragma once

#include <string>
#include <string_view>

#include <text/strings.h>

namespace derur {

// Invalid sequences become U+FFFD.
WStr Utf8ToWide(std::string_view utf8);
// A lone surrogate becomes U+FFFD.
std::string WideToUtf8(WView wide);

}  // namespace derur
