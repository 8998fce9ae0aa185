#include <text/text_utils.h>

#include <algorithm>
#include <climits>

#include <text/code_page.h>

namespace derur {
namespace {

template <typename Ch>
Ch FoldAscii(Ch c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Ch>(c + ('a' - 'A')) : c;
}

// Units taken by the character at i: a surrogate pair counts as one character.
std::size_t CharLen(std::string_view, std::size_t) { return 1; }
// An unpaired half counts as one character, so the result is at least 1 and the matcher always
// moves on.
std::size_t CharLen(WView s, std::size_t i) {
  return (IsHighSurrogate(s[i]) && i + 1 < s.size() && IsLowSurrogate(s[i + 1])) ? 2 : 1;
}

// After a star only a position that holds the pattern's next literal can
// go on matching, so the star jumps straight there.
template <typename View>
std::size_t NextCandidate(View p, std::size_t pi, View t, std::size_t ti) {
  // With no literal to look for, the star stays at ti. A low surrogate is not searched for either,
  // since the jump could land in the middle of a pair.
  if (pi >= p.size() || p[pi] == '*' || p[pi] == '?' || IsLowSurrogate(p[pi])) return ti;
  const auto c = FoldAscii(p[pi]);
  while (ti < t.size() && FoldAscii(t[ti]) != c) ++ti;
  // If the literal is missing this is t.size(), which ends the matching loop with pattern left
  // over, so the match fails.
  return ti;
}

// "*" matches any run of characters, "?" one character, everything else
// itself with ASCII case folded. On a mismatch only the last star is moved
// on by one character: earlier stars can never do better, because the last
// star can already absorb whatever an earlier one would.
template <typename View>
bool WildMatchImpl(View p, View t) {
  // Example: "*ab" against "aab" puts the star at 0, matches "a", then fails on "b" against the
  // second "a". The star moves to 1, and "ab" matches from there.
  std::size_t pi = 0, ti = 0;
  std::size_t starP = View::npos, starT = 0;
  while (ti < t.size()) {
    // The star is tested before the literals, so a "*" in the pattern stays a wildcard even when
    // the text holds a "*" at that place.
    if (pi < p.size() && p[pi] == '*') {
      starP = ++pi;
      starT = ti = NextCandidate(p, pi, t, ti);
      continue;
    }
    if (pi < p.size() && p[pi] == '?') {
      ++pi;
      ti += CharLen(t, ti);
      continue;
    }
    if (pi < p.size() && FoldAscii(p[pi]) == FoldAscii(t[ti])) {
      ++pi;
      ++ti;
      continue;
    }
    if (starP == View::npos) return false;
    // The step is a whole character, so a retry never starts between the halves of a pair.
    starT = NextCandidate(p, starP, t, starT + CharLen(t, starT));
    pi = starP;
    ti = starT;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // Trailing stars match nothing and were skipped; any other rest fails, as "a?" does against "a".
  return pi == p.size();
}

// Texts that end together before n are equal, but one that ends first is not: "ab" and "AB" are
// equal for n = 5, "ab" and "abc" are not.
template <typename View>
bool EqualNoCaseN(View a, View b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    bool endA = i >= a.size(), endB = i >= b.size();
    if (endA || endB) return endA && endB;
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// Simple (one unit to one unit) lower-case mapping for the letters of the
// scripts mail is written in: Latin, Greek, Cyrillic, Armenian, the Roman
// numerals and circled letters of the Japanese character set, and full-width
// Latin. Kana and width are never folded, so ａ and a stay different.
char16_t FoldLetter(char16_t c) {
  // For blocks where the capital is even and its small letter follows: 0x100 and 0x101 both give
  // 0x101.
  auto pairEvenOdd = [](char16_t u) { return static_cast<char16_t>(u | 1); };
  // For blocks where the capital is odd: 0x139 gives 0x13A, and 0x13A stays as it is.
  auto pairOddEven = [](char16_t u) { return static_cast<char16_t>(u + (u & 1)); };
  if (c < 0x80) return FoldAscii(c);
  if (c < 0x100) {
    // 0xD7 is the multiplication sign, which sits among the capitals and has no small form.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
    return c;
  }
  if (c < 0x180) {
    // These three have partners that the pair rules cannot reach, so the ranges below leave them
    // out.
    if (c == 0x130) return u'i';
    if (c == 0x178) return 0xFF;
    if (c == 0x17F) return u's';
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
      return pairEvenOdd(c);
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return pairOddEven(c);
    return c;
  }
  if (c >= 0x370 && c < 0x400) {
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<char16_t>(c + 0x20);
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return static_cast<char16_t>(c + 0x25);
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return static_cast<char16_t>(c + 0x3F);
    if (c == 0x3C2) return 0x3C3;  // final sigma
    if (c >= 0x3D8 && c <= 0x3EF) return pairEvenOdd(c);
    return c;
  }
  if (c >= 0x400 && c < 0x530) {
    if (c <= 0x40F) return static_cast<char16_t>(c + 0x50);
    if (c <= 0x42F) return static_cast<char16_t>(c + 0x20);
    // The gap from 0x482 to 0x489 holds a sign and combining marks, not letter pairs.
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
      return pairEvenOdd(c);
    // The partner of 0x4C0 lies at the end of the run, which is why the pairs between them start
    // on odd codes.
    if (c == 0x4C0) return 0x4CF;
    if (c >= 0x4C1 && c <= 0x4CE) return pairOddEven(c);
    return c;
  }
  if (c >= 0x531 && c <= 0x556) return static_cast<char16_t>(c + 0x30);
  if (c >= 0x1E00 && c <= 0x1EFF) {
    if (c <= 0x1E95 || c >= 0x1EA0) return pairEvenOdd(c);
    return c;
  }
  if (c >= 0x2160 && c <= 0x216F) return static_cast<char16_t>(c + 0x10);
  if (c >= 0x24B6 && c <= 0x24CF) return static_cast<char16_t>(c + 0x1A);
  if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c + 0x20);
  return c;
}

// A null out only moves the position on. The result is text.size() both for a missing delimiter
// and for one that is the last character, so "a" and "a," both end the walk.
template <typename Str, typename View, typename Ch>
std::size_t CopyUntilImpl(View text, std::size_t from, Ch delimiter, Str* out) {
  if (from > text.size()) from = text.size();
  std::size_t end = text.find(delimiter, from);
  std::size_t stop = end == View::npos ? text.size() : end;
  if (out) out->assign(text.substr(from, stop - from));
  return end == View::npos ? text.size() : end + 1;
}

// The search for ">" starts at the "<", so an earlier ">" does no harm. The brackets are kept:
// "Taro <t@x>" becomes "<t@x>".
template <typename Str>
void ExtractAngleAddrImpl(Str& text) {
  std::size_t lt = text.find('<');
  if (lt == Str::npos) return;
  std::size_t gt = text.find('>', lt);
  if (gt == Str::npos) return;
  text = text.substr(lt, gt - lt + 1);
}

bool IsFoldAt(std::string_view text, std::size_t i) {
  return i + 2 < text.size() && text[i] == '\r' && text[i + 1] == '\n' && IsBlank(text[i + 2]);
}
bool IsLineEndAt(std::string_view text, std::size_t i) {
  return i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n';
}

// Start of the item ReferenceIdLength selects.
std::size_t ReferenceStart(std::string_view value, int which) {
  // Each ">" with something after its blanks starts a new item. In "<a> <b> <c>" the starts move
  // to 4 and then 8, so previous is 4 and last is 8; with a single item both stay 0.
  std::size_t last = 0, previous = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '>') continue;
    std::size_t j = i + 1;
    while (j < value.size() && IsBlank(value[j])) ++j;
    if (j < value.size()) {
      previous = last;
      last = j;
    }
  }
  return which == 1 ? previous : last;
}

}  // namespace

long long ParseInt(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Accumulate the magnitude, capped just past what the sign allows.
  const unsigned long long cap =
      negative ? static_cast<unsigned long long>(LLONG_MAX) + 1 : static_cast<unsigned long long>(LLONG_MAX);
  unsigned long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    unsigned digit = static_cast<unsigned>(text[i] - '0');
    // The test is made before multiplying, so the product cannot overflow. Once value equals cap,
    // each further digit leaves it there.
    value = (value > (cap - digit) / 10) ? cap : value * 10 + digit;
  }
  if (!negative) return static_cast<long long>(value);
  // The magnitude of LLONG_MIN does not fit in a long long, so it is returned directly instead of
  // being negated.
  return value == cap ? LLONG_MIN : -static_cast<long long>(value);
}

bool StrEqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && EqualNoCaseN(a, b, a.size());
}

bool StrEqualNoCaseN(std::string_view a, std::string_view b, std::size_t n) {
  return EqualNoCaseN(a, b, n);
}

bool StrEqualNoCaseN(WView a, WView b, std::size_t n) {
  // A count that ends inside a surrogate pair takes the whole pair.
  if (n > 0 && n < a.size() && IsHighSurrogate(a[n - 1]) && IsLowSurrogate(a[n])) ++n;
  else if (n > 0 && n < b.size() && IsHighSurrogate(b[n - 1]) && IsLowSurrogate(b[n])) ++n;
  return EqualNoCaseN(a, b, n);
}

bool WildMatch(std::string_view pattern, std::string_view text) { return WildMatchImpl(pattern, text); }
bool WildMatch(WView pattern, WView text) { return WildMatchImpl(pattern, text); }

std::size_t FindText(WView text, WView word, bool caseSensitive) {
  if (word.empty()) return 0;
  if (word.size() > text.size()) return text.size();
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    // A match may neither start at the low half of a pair nor, by the next test, end after the
    // high half.
    if (i > 0 && IsLowSurrogate(text[i]) && IsHighSurrogate(text[i - 1])) continue;
    std::size_t end = i + word.size();
    if (end < text.size() && IsLowSurrogate(text[end]) && IsHighSurrogate(text[end - 1])) continue;
    bool equal = true;
    for (std::size_t k = 0; k < word.size() && equal; ++k) {
      char16_t a = text[i + k], b = word[k];
      equal = caseSensitive ? a == b : FoldLetter(a) == FoldLetter(b);
    }
    if (equal) return i;
  }
  return text.size();
}

// Works in place: o never gets ahead of the character being read, so nothing is overwritten before
// it is used.
void StripLineBreaks(WStr& text) {
  std::size_t o = 0;
  for (char16_t c : text) {
    if (c == u'\r' || c == u'\n') continue;
    text[o++] = c == u'\t' ? u' ' : c;
  }
  text.resize(o);
}

WStr MaskControls(WView text, bool keepLineBreaks) {
  WStr out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char16_t c = out[i];
    if (c == u'\t' || (c >= 0x20 && c < 0x7F) || c > 0x9F) continue;
    const bool lineBreak = c == u'\n' || (c == u'\r' && i + 1 < out.size() && out[i + 1] == u'\n');
    if (!(keepLineBreaks && lineBreak)) out[i] = u'?';
  }
  return out;
}

// n counts like a buffer size with room for a terminator, so n = 1 gives an empty text, and n = 0
// is caught before n - 1 can wrap round.
WStr CopyMax(WView text, std::size_t n) {
  if (n == 0) return WStr();
  std::size_t len = std::min(text.size(), n - 1);
  if (len > 0 && len < text.size() && IsHighSurrogate(text[len - 1]) && IsLowSurrogate(text[len])) --len;
  return WStr(text.substr(0, len));
}

std::size_t CopyUntil(WView text, std::size_t from, char16_t delimiter, WStr* out) {
  return CopyUntilImpl(text, from, delimiter, out);
}

std::size_t CopyUntil(std::string_view text, std::size_t from, char delimiter, std::string* out) {
  return CopyUntilImpl(text, from, delimiter, out);
}

// The limit applies to the whole buffer, not to the added part. A buffer already at or over it is
// left alone, which also keeps the subtraction from wrapping.
void AppendNarrow(WStr& buffer, std::string_view narrow, std::size_t limit) {
  if (buffer.size() >= limit) return;
  WStr wide = SystemCodePage::ToWide(narrow);
  std::size_t room = limit - buffer.size();
  std::size_t take = std::min(room, wide.size());
  if (take > 0 && take < wide.size() && IsHighSurrogate(wide[take - 1]) && IsLowSurrogate(wide[take])) --take;
  buffer.append(wide, 0, take);
}

std::size_t NextHeaderLine(std::string_view text, std::size_t pos) {
  std::size_t i = pos;
  while (i < text.size()) {
    std::size_t crlf = text.find("\r\n", i);
    if (crlf == std::string_view::npos) return text.size();
    i = crlf + 2;
    // A line that starts with a blank continues the field, so the search goes on to the next CR
    // LF.
    if (i >= text.size() || !IsBlank(text[i])) return i;
  }
  return text.size();
}

bool IsHeaderFieldLine(std::string_view text, std::size_t pos) {
  std::size_t i = pos;
  while (i < text.size() && text[i] > ' ' && text[i] < 0x7F && text[i] != ':') ++i;
  if (i == pos) return false;
  while (i < text.size() && IsBlank(text[i])) ++i;
  return i < text.size() && text[i] == ':';
}

namespace {

// Where the header fields begin: a Unix mailbox's "From " envelope line in
// front of them is no field, yet it does not end the header either.
std::size_t FirstFieldLine(std::string_view text) {
  return text.starts_with("From ") && !IsHeaderFieldLine(text, 0) ? NextHeaderLine(text, 0) : 0;
}

// The header goes on at a field line or a continuation; an empty line, or
// any other line, is where the body begins.
bool HeaderGoesOnAt(std::string_view text, std::size_t pos) {
  return pos < text.size() && (IsBlank(text[pos]) || IsHeaderFieldLine(text, pos));
}

}  // namespace

std::size_t FindHeader(std::string_view header, std::string_view name, std::size_t from) {
  // Readers accept blanks between a field's name and its colon ("Subject :").
  const bool colon = name.ends_with(':');
  const std::string_view bare = colon ? name.substr(0, name.size() - 1) : name;
  for (std::size_t pos = from == 0 ? FirstFieldLine(header) : from; HeaderGoesOnAt(header, pos);
       pos = NextHeaderLine(header, pos)) {
    if (!StrEqualNoCaseN(header.substr(pos), bare, bare.size())) continue;
    std::size_t v = std::min(pos + bare.size(), header.size());
    while (v < header.size() && IsBlank(header[v])) ++v;
    if (colon) {
      if (v >= header.size() || header[v] != ':') continue;
      ++v;
      while (v < header.size() && IsBlank(header[v])) ++v;
    }
    return v;
  }
  return std::string_view::npos;
}

std::size_t FindMessageBody(std::string_view text) {
  std::size_t pos = FirstFieldLine(text);
  while (HeaderGoesOnAt(text, pos)) pos = NextHeaderLine(text, pos);
  if (pos >= text.size()) return std::string_view::npos;
  return IsLineEndAt(text, pos) ? pos + 2 : pos;
}

namespace {

// Mode 2 keeps the blank of a fold, as RFC 5322 unfolds; only a blank
// after a blank in front of an encoded word goes (older senders fold
// "Re: " CR LF " =?..." and mean one blank).
bool DropsFoldBlank(std::string_view text, std::size_t fold, int foldMode) {
  if (foldMode != 2) return foldMode == 0;
  bool blankBefore = fold > 0 && IsBlank(text[fold - 1]);
  // A fold has at least three characters, so fold + 3 is at most text.size() and substr cannot
  // throw.
  return blankBefore && text.substr(fold + 3, 2) == "=?";
}

// Hands the value to sink in pieces that are views into text. "Hello" CR LF " World" gives 13
// characters in mode 1, "HelloWorld" in mode 0 and "Hello World" in mode 2.
template <typename Sink>
void WalkHeaderValue(std::string_view text, std::size_t pos, int foldMode, Sink&& sink) {
  for (std::size_t i = pos; i < text.size();) {
    // Folds are tested before line ends, because a fold also begins with CR LF and would otherwise
    // end the value.
    if (IsFoldAt(text, i)) {
      if (foldMode == 1) sink(text.substr(i, 3));
      else if (!DropsFoldBlank(text, i, foldMode)) sink(text.substr(i + 2, 1));
      i += 3;
      continue;
    }
    if (IsLineEndAt(text, i)) break;
    // Starting one past i lets a lone CR through as ordinary text and makes sure the loop
    // advances.
    std::size_t end = i + 1;
    while (end < text.size() && text[end] != '\r') ++end;
    sink(text.substr(i, end - i));
    i = end;
  }
}

}  // namespace

std::size_t HeaderValueLength(std::string_view text, std::size_t pos, int foldMode) {
  std::size_t len = 0;
  WalkHeaderValue(text, pos, foldMode, [&](std::string_view part) { len += part.size(); });
  return len;
}

std::string CopyHeaderValue(std::string_view text, std::size_t pos, int foldMode) {
  std::string out;
  WalkHeaderValue(text, pos, foldMode, [&](std::string_view part) { out.append(part); });
  return out;
}

std::size_t FindBody(std::string_view text) {
  std::size_t p = text.find("\r\n\r\n");
  // The offset equals text.size() when nothing follows the empty line.
  return p == std::string_view::npos ? p : p + 4;
}

void ExtractAngleAddr(std::string& text) { ExtractAngleAddrImpl(text); }
void ExtractAngleAddr(WStr& text) { ExtractAngleAddrImpl(text); }

// Counts from the start of the chosen item to the end of value. For "<a> <b>" and which 1 that is
// 7, while CopyReferenceId cuts the text down to "<a>".
std::size_t ReferenceIdLength(std::string_view value, int which) {
  return value.size() - ReferenceStart(value, which);
}

std::string CopyReferenceId(std::string_view value, int which) {
  std::string id(value.substr(ReferenceStart(value, which)));
  ExtractAngleAddr(id);
  return id;
}

bool StrEqualNoCase(WView a, WView b) { return a.size() == b.size() && StrEqualNoCaseN(a, b, a.size()); }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && StrEqualNoCaseN(text, prefix, prefix.size());
}

// If the prefix ends on the high half of a pair that text completes, the count grows by one and
// the comparison fails, so half a character is no prefix.
bool StartsWithNoCase(WView text, WView prefix) {
  return text.size() >= prefix.size() && StrEqualNoCaseN(text, prefix, prefix.size());
}

}  // namespace derur
