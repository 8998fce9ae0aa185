// Byte-level transfer encodings: base64, quoted-printable and the percent
// form of RFC 2231 values and mailto links. Decoders return the bytes
// produced, NULs included.
#pragma once

#include <string>
#include <string_view>

#include <text/strings.h>

namespace derur {

// Every byte of the input, NULs included; no line breaks.
std::string Base64Encode(std::string_view bytes);
// The input up to its first NUL byte ("string mode").
std::string Base64EncodeUntilNul(std::string_view bytes);
// Wide text narrowed through the system code page, encoded, widened again.
WStr Base64EncodeText(WView text);
std::string Base64Decode(std::string_view text);

// lineLimit <= 0: no soft line breaks. bodyMode: keeps blanks literal
// except before a line break or the end of the text (a body is always
// followed by CR LF), and dot-stuffs the lines its soft breaks create.
std::string QpEncode(std::string_view bytes, int lineLimit, bool bodyMode);
std::string QpDecode(std::string_view text);

std::string PercentEncode(std::string_view bytes);
// "+" is a space unless plusIsSpace is false (RFC 2231 values, mailto links);
// a "%" without two hex digits after it is copied as it is.
std::string PercentDecode(std::string_view text, bool plusIsSpace = true);

// "0"-"9" give 0-9, letters 10-35 in either case, anything else 0.
int HexDigitValue(char c);

}  // namespace derur
