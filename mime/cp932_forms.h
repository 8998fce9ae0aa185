// Seven characters that JIS-based systems (Linux input methods, EUC-JP and
// ISO-2022-JP mail from them) write with other code points than CP932 does:
// U+301C WAVE DASH against U+FF5E, and so on. CP932 holds only its own form.
#pragma once

#include <string>

#include <text/strings.h>

namespace derur {

// The text with each JIS form replaced by the CP932 form of the same
// character, so that it does not go out as "?".
WStr ToCp932Forms(WView text);
// The CP932 form of one JIS form; any other unit is returned as it is.
char16_t Cp932Form(char16_t unit);
// SystemCodePage::ToNarrow(ToCp932Forms(text)) in one pass.
std::string ToNarrowCp932Forms(WView text);

}  // namespace derur
