// Header values: RFC 2047 encoded words out and in, RFC 2231 file name
// parameters, and the raw header lookups the item builder uses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <text/strings.h>

namespace derur {

// Header encoding types, shared with the settings and the items.
enum HeaderEncodingType { kEncoding7bit = 0, kEncoding8bit = 1, kEncodingBase64 = 2, kEncodingQuotedPrintable = 3 };

// True when the unit has no CP932 form or its form begins with a byte of 0x80 or above.
bool IsNonAscii(char16_t unit);

// A header value on one line, as a reader unfolds it: a fold (CR LF and a
// blank) leaves its blank, every other CR and LF becomes a space, so that no
// line break can end the header early or hide inside an encoded word.
WStr UnfoldLineBreaks(WView value);

// The 8-bit-safe form of a header value, folded with CR LF and a space. A
// fold in the value is undone first, every other line break is a space.
// addressMode treats quoted strings, "(", ")", ",", "<" and ">" as tokens.
WStr EncodeHeader(WView value, bool addressMode, WView charset, int type);
// The same as bytes: raw 8-bit values (types 0 and 1) in a charset other
// than the system code page survive only in this form.
std::string EncodeHeaderBytes(WView value, bool addressMode, WView charset, int type);
// The same words on one line (a quoted parameter cannot be folded).
WStr EncodeHeaderOneLine(WView value, bool addressMode, WView charset, int type);
// Encoded words decoded, the rest through the system code page.
WStr DecodeHeader(std::string_view value);

// The first occurrence's value, unfolded; null when the field is missing.
OptA GetHeaderValue(std::string_view header, std::string_view name);
// Every occurrence's value, unfolded, joined with ",".
OptA GetHeaderValues(std::string_view header, std::string_view name);
OptW GetDecodedHeader(std::string_view header, std::string_view name, bool allOccurrences);

// Text that may stand inside a quoted parameter value: a line break becomes
// a space, and a quote or backslash is escaped. Wide, so a CP932 trail byte
// 0x5C is never taken for a backslash.
WStr QuotedParamText(WView text);
// The filename parameter(s) of a Content-Disposition, each led by CR LF and a space.
WStr EncodeFilenameParam(WView name, WView charset);
// An RFC 2231 value (charset'language'percent-text) to system-code-page bytes.
std::string DecodeParamValue(std::string_view value);

}  // namespace derur
