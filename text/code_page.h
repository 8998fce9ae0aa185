// The system code page: CP932 (Windows-31J), so files move byte for byte
// between the original device and this program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <text/strings.h>

namespace derur {

class SystemCodePage {
 public:
  // Bytes to UTF-16. An invalid byte becomes U+FFFD and conversion goes on.
  static WStr ToWide(std::string_view narrow);
  // UTF-16 to bytes. An unmappable code point becomes one "?".
  static std::string ToNarrow(WView wide);
  // The same, but a unit without a CP932 form is first replaced by
  // standIn(unit) (when standIn is not null), and "?" only when that has
  // none either. A surrogate pair is still one "?".
  static std::string ToNarrow(WView wide, char16_t (*standIn)(char16_t));
  // Length in bytes that ToNarrow would produce.
  static std::size_t NarrowLength(WView wide);
  // True when every code point has a CP932 form.
  static bool CanEncode(WView wide);
  static bool IsLeadByte(unsigned char byte);
  // A byte that may follow a lead byte (0x40..0xFC without 0x7F).
  static bool IsTrailByte(unsigned char byte);
  // The two bytes (high, low) or the single byte of one UTF-16 unit; 0 when unmappable.
  static unsigned EncodeUnit(char16_t unit);
};

}  // namespace derur
