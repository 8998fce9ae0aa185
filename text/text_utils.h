// The shared string routines: numbers, comparisons, wildcards and the walk
// over raw message text (narrow, CR LF line ends).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <text/strings.h>

namespace derur {

// A space or a TAB: what folds and separates header words.
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }
constexpr bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Optional sign, then decimal digits; stops at the first non-digit; no
// leading blanks skipped; no digits give 0. Saturates instead of overflowing.
long long ParseInt(std::string_view text);

// ASCII case folding only; every other character compares unchanged.
bool StrEqualNoCase(std::string_view a, std::string_view b);
bool StrEqualNoCase(WView a, WView b);
// True when the first n characters are equal (or both end together before n).
bool StrEqualNoCaseN(std::string_view a, std::string_view b, std::size_t n);
bool StrEqualNoCaseN(WView a, WView b, std::size_t n);
// text begins with prefix, ASCII case folded.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool StartsWithNoCase(WView text, WView prefix);
// Whole-text wildcard match with "*" and "?", ASCII case folded. In the wide
// form "?" takes a surrogate pair whole. Never exponential: at worst the
// pattern length times the text length.
bool WildMatch(std::string_view pattern, std::string_view text);
bool WildMatch(WView pattern, WView text);
// Position of the first occurrence of word in text, or text.size() when none.
// caseSensitive false folds letters of every common script by simple case
// mapping (Latin, Greek, Cyrillic, Armenian, Roman numerals, circled and
// full-width Latin); kana and width are never folded. Never matches inside
// a surrogate pair.
std::size_t FindText(WView text, WView word, bool caseSensitive);
// Every TAB becomes a space, every CR and LF is removed.
void StripLineBreaks(WStr& text);
// What a server said, made safe for a terminal, the status bar and the log:
// every control character (C0, DEL, C1) but TAB becomes "?". With
// keepLineBreaks an LF stays, and so does a CR right before one.
WStr MaskControls(WView text, bool keepLineBreaks);
// Copies at most n-1 UTF-16 units, never splitting a surrogate pair.
WStr CopyMax(WView text, std::size_t n);
// The part before the delimiter, and the position just after it (or the end).
std::size_t CopyUntil(WView text, std::size_t from, char16_t delimiter, WStr* out);
std::size_t CopyUntil(std::string_view text, std::size_t from, char delimiter, std::string* out);
// Appends narrow text (CP932) to a wide buffer until it holds limit units.
void AppendNarrow(WStr& buffer, std::string_view narrow, std::size_t limit);

// Raw message text. Positions are offsets into text.
// Start of the next logical header line (after continuations), or text.size().
std::size_t NextHeaderLine(std::string_view text, std::size_t pos);
// True when the line at pos is a header field: a name of printable ASCII,
// optional blanks, a colon.
bool IsHeaderFieldLine(std::string_view text, std::size_t pos);
// Offset of the value of the first field named name, after the blanks that
// follow it; npos when absent. A name that ends in its colon also finds the
// obsolete form with blanks before the colon. The search starts at from (a
// line start; 0 is the start of the message) and stops where the header
// ends: at the empty line, or at a line that is neither a field nor a
// continuation. A text that opens with an empty line has no header.
std::size_t FindHeader(std::string_view header, std::string_view name, std::size_t from = 0);
// Offset of the first body line of a raw message: after the empty line that
// ends the header, or the line that ends it by being no field; npos when the
// text holds nothing but header.
std::size_t FindMessageBody(std::string_view text);
// Length of the value at pos up to the CR LF that is not a fold.
// foldMode 1 keeps inner CR LF and their whitespace; 0 drops CR, LF and one
// blank; 2 drops only CR and LF (RFC 5322), and the blank as well where a
// blank before the fold already separates an encoded word after it.
std::size_t HeaderValueLength(std::string_view text, std::size_t pos, int foldMode);
std::string CopyHeaderValue(std::string_view text, std::size_t pos, int foldMode);
// Offset just after the first CR LF CR LF, or npos.
std::size_t FindBody(std::string_view text);
// Keeps "<...>" when the text holds a "<" with a ">" after it.
void ExtractAngleAddr(std::string& text);
void ExtractAngleAddr(WStr& text);
// One identifier of a References value: which 1 = previous-to-last, else last.
std::size_t ReferenceIdLength(std::string_view value, int which);
std::string CopyReferenceId(std::string_view value, int which);

}  // namespace derur
