// The mail form of Japanese text, converted to and from CP932 by our own
// codec: it carries the NEC and IBM rows and half-width katakana, which
// glibc's ISO-2022-JP rejects or garbles.
#pragma once

#include <string>
#include <string_view>

namespace derur {

// Half-width katakana become full-width JIS X 0208 codes, a following sound
// mark joined in (ｶﾞ gives ガ). The output grows as needed.
std::string SjisToIso2022Jp(std::string_view sjis);
// JIS X 0201 katakana (ESC ( I, ESC * I with ESC N, SO/SI) become half-width
// katakana bytes; bytes of 0x80 and above pass through unchanged.
std::string Iso2022JpToSjis(std::string_view jis);

// The same as SystemCodePage::ToWide(Iso2022JpToSjis(jis)), in one pass
// where the text is plain JIS X 0208 and ASCII (the usual mail body).
std::u16string Iso2022JpToWide(std::string_view jis);

// Row/cell arithmetic between a Shift_JIS pair and a JIS X 0208 code,
// returned and taken as (high << 8) | low.
unsigned SjisPairToJis(unsigned char lead, unsigned char trail);
unsigned JisPairToSjis(unsigned char row, unsigned char cell);

}  // namespace derur
